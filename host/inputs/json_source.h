// json_source.h: a JSON input file of ours (panel file, scenario) kept with the line of
// every field, so that each complaint about it names file, line and field:
//   "scenario.json:12: timeline[3].set.61: expected a number or "nan"".
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "host/base/error.h"
#include "host/simulator/variables.h"

namespace gaugehost {

class JsonSource {
 public:
  using Json = nlohmann::ordered_json;

  // Reads and parses the file; a syntax error throws InputError at its line.
  explicit JsonSource(const std::string& path);

  const std::string& path() const { return path_; }
  const Json& root() const { return root_; }
  // The line where `field` ("timeline[3].set") stands; for a field that is not in the
  // file, the line of its nearest enclosing field.
  int line(const std::string& field) const;
  // "path:line: field", for messages made later (a run's outputs, a replay).
  std::string where(const std::string& field) const { return path_ + ":" + std::to_string(line(field)) + ": " + field; }
  // InputError "path:line: field: message" (no field: "path:line: message" at line 1).
  [[noreturn]] void fail(const std::string& field, const std::string& message) const;

  // Checked readers of one member of an object; `field` names the object.
  static std::string Member(const std::string& field, const std::string& key) {
    return field.empty() ? key : field + "." + key;
  }
  static std::string Item(const std::string& field, size_t index) { return field + "[" + std::to_string(index) + "]"; }
  // Complains about any key of the object at `field` not in `known`.
  void onlyKeys(const Json& object, const std::string& field, std::initializer_list<const char*> known) const;
  const Json& object(const Json& value, const std::string& field) const;
  const Json& array(const Json& value, const std::string& field) const;
  long long integer(const Json& value, const std::string& field, long long lo, long long hi) const;
  // A string holding no NUL character: every string of ours names a file or says something,
  // and a NUL would cut a file name short where the system reads it.
  std::string string(const Json& value, const std::string& field) const;
  // A finite number.
  double number(const Json& value, const std::string& field) const;
  bool boolean(const Json& value, const std::string& field) const;
  // A host variable token as an object key: decimal or 0x hex, from 1.
  uint32_t token(const std::string& key, const std::string& field) const;
  // A host variable's value: a number, "nan", "inf", "-inf", "0xHEX" or "int:N" (integers).
  VariableValue variable(const Json& value, const std::string& field) const;

 private:
  std::string path_, text_;
  Json root_;
  std::map<std::string, int> lines_;
};

}  // namespace gaugehost
