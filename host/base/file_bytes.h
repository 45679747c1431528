// file_bytes.h: a whole file read into memory in one go.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gaugehost {

// The bytes of the file at `path`; false when it cannot be opened or read. A file whose size
// the system tells is read in one call (a module is read at every load); a pipe, byte by byte.
inline bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return false;
  const std::streamoff size = f.tellg();
  if (size < 0) {
    f.clear();
    f.seekg(0);
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
  }
  out.resize(static_cast<size_t>(size));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(out.data()), size);
  return static_cast<bool>(f) || f.gcount() == size;
}

}  // namespace gaugehost
