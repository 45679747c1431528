// file_names.h: file names as Windows compares them: case-blind, either slash.
#pragma once
#include <cctype>
#include <string>

namespace gaugehost {

inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The name after the last '/' or '\'.
inline std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace gaugehost
