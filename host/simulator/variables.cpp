/*
 * Holds the host's variable values by token and parses "TOKEN=VALUE" text into them. assign splits
 * at the first '=' and reads the token with ParseInteger. It then stores an integer word for 0x or
 * int: values, an infinity or NaN for the words NonFiniteWord knows, and a finite double for
 * anything else. Every path ends in set or setInteger, which replaces the token's earlier value of
 * either form. Every rejection throws std::invalid_argument before the store changes.
 */
#include "host/simulator/variables.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace gaugehost {

VariableValue VariableStore::get(uint32_t token) const {
  auto it = values_.find(token);
  return it == values_.end() ? VariableValue{} : it->second;
}

namespace {

// Base 0 lets strtoll take decimal, 0x hex and leading-zero octal, so "010" is 8. Leading spaces
// are skipped; trailing text, overflow and empty text throw.
long long ParseInteger(const std::string& text, const std::string& whole) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end || errno) throw std::invalid_argument("bad integer '" + text + "' in '" + whole + "'");
  return v;
}

}  // namespace

std::optional<double> NonFiniteWord(const std::string& text) {
  std::string t;
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (t == "inf" || t == "+inf") return std::numeric_limits<double>::infinity();
  if (t == "-inf") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

void VariableStore::assign(const std::string& text) {
  auto eq = text.find('=');
  if (eq == std::string::npos) throw std::invalid_argument("expected TOKEN=VALUE, got '" + text + "'");
  long long token = ParseInteger(text.substr(0, eq), text);
  if (token <= 0 || token > 0xffffffffLL) throw std::invalid_argument("token out of range in '" + text + "'");
  std::string value = text.substr(eq + 1);
  // BCD frequencies and codes are written in hex, and the host delivers them as integers:
  // "0x2345" alone is enough. Decimal integers need "int:", plain decimals stay doubles.
  bool hex = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0;
  if (hex || value.rfind("int:", 0) == 0) {
    long long v = ParseInteger(hex ? value : value.substr(4), text);
    // Both signed and unsigned 32-bit spellings pass. 0xFFFFFFFF is stored through the uint32_t
    // cast as -1.
    if (v < INT32_MIN || v > UINT32_MAX) throw std::invalid_argument("integer out of 32-bit range in '" + text + "'");
    setInteger(static_cast<uint32_t>(token), static_cast<int32_t>(static_cast<uint32_t>(v)));
    return;
  }
  // What a panel maker tries on a gauge: the words, not an overflowing number.
  if (std::optional<double> special = NonFiniteWord(value)) {
    set(static_cast<uint32_t>(token), *special);
    return;
  }
  char* end = nullptr;
  double v = std::strtod(value.c_str(), &end);
  // Overflowing text such as 1e999 parses to infinity and is refused, so the words above are the
  // only way to store a non-finite value.
  if (value.empty() || *end || !std::isfinite(v))
    throw std::invalid_argument("bad number '" + value + "' in '" + text + "'");
  set(static_cast<uint32_t>(token), v);
}

}  // namespace gaugehost
