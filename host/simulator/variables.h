// variables.h: the host's simulator variables, a value per token, as RefreshVariable
// delivers them: a double, or a 32-bit integer in the first four bytes of Value.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace gaugehost {

struct VariableValue {
  bool isInteger = false;
  double number = 0.0;
  int32_t integer = 0;
};

class VariableStore {
 public:
  void set(uint32_t token, double value) { values_[token] = {false, value, 0}; }
  void setInteger(uint32_t token, int32_t value) { values_[token] = {true, 0.0, value}; }
  // Either of the two, as the value says.
  void put(uint32_t token, const VariableValue& value) {
    if (value.isInteger)
      setInteger(token, value.integer);
    else
      set(token, value.number);
  }
  // Unset tokens read as the double 0.0.
  VariableValue get(uint32_t token) const;
  // "TOKEN=VALUE" (a double, or nan, inf, -inf), "TOKEN=0xHEX" or "TOKEN=int:VALUE" (32-bit integer, decimal
  // or 0x hex); TOKEN decimal or 0x hex. Throws std::invalid_argument with a message on bad text.
  void assign(const std::string& text);
  const std::map<uint32_t, VariableValue>& all() const { return values_; }

 private:
  std::map<uint32_t, VariableValue> values_;
};

// "nan", "inf", "+inf" or "-inf" (any case) as that double; nothing for any other text.
std::optional<double> NonFiniteWord(const std::string& text);

}  // namespace gaugehost
