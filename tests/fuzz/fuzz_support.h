// fuzz_support.h: what the fuzz targets share: a scratch folder of their own, and writing the
// fuzzer's bytes to a file there, for the readers that take a path as users give them one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fuzz {

// A folder for this process's files, made once and removed when the fuzzer exits (a finding
// keeps its input in the artifact folder, not here).
inline const std::filesystem::path& Scratch() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      path =
          std::filesystem::temp_directory_path() / ("gaugehost-fuzz-" + std::to_string(static_cast<long>(::getpid())));
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder dir;
  return dir.path;
}

inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::filesystem::path p = Scratch() / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return p.string();
}

// Reads fuzzer bytes in turn; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
    return v;
  }
  double number() {
    uint64_t bits = uint64_t(word()) | uint64_t(word()) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_, at_ = 0;
};

}  // namespace fuzz
