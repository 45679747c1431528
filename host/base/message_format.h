// message_format.h: numbers as the host's messages print them: addresses and words in hex,
// byte offsets as ranges, values to ten significant digits, arguments as a shell reads them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gaugehost {

// "0x" and lower-case digits, padded to `digits` when given (8 for an address).
inline std::string Hex(uint64_t value, int digits = 0) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// Byte offsets, ascending, as "+16..+23, +36": the first four runs.
inline std::string Ranges(const std::vector<uint32_t>& offsets) {
  std::string out;
  size_t shown = 0;
  for (size_t i = 0; i < offsets.size() && shown < 4; ++shown) {
    size_t j = i;
    while (j + 1 < offsets.size() && offsets[j + 1] == offsets[j] + 1) ++j;
    out += (out.empty() ? "" : ", ") + std::string("+") + std::to_string(offsets[i]);
    if (j > i) out += "..+" + std::to_string(offsets[j]);
    i = j + 1;
  }
  return out;
}

// A value as findings quote it: up to ten significant digits, "inf" and "nan" as such.
inline std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// A command-line argument as a POSIX shell reads it back: as it is where it holds only
// characters no shell treats specially, else in single quotes.
inline std::string ShellWord(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string("_./+,:=@%-").find(c) != std::string::npos);
  if (plain) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace gaugehost
