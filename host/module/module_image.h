// module_image.h: a gauge module loaded by this host's runner, and checked access to its
// memory, so that a malformed module is refused with a message instead of crashing us.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/module_runner.h"

namespace gaugehost {

class ModuleImage {
 public:
  // Loads the module; throws HostError when the file is missing or is no loadable module.
  explicit ModuleImage(const std::string& path, const RunnerOptions& options = {});

  const std::string& path() const { return runner_->path(); }
  ModuleRunner& runner() { return *runner_; }
  const ModuleRunner& runner() const { return *runner_; }

  // Address of an exported symbol, 0 when the module does not export it.
  uintptr_t exportAddress(const char* name) const { return runner_->exportAddress(name); }
  // Every exported name, for checking a module exports nothing else.
  std::vector<std::string> exportNames() const { return runner_->exportNames(); }

  bool readable(uintptr_t address, size_t length) const { return runner_->readable(address, length); }
  bool writable(uintptr_t address, size_t length) const { return runner_->writable(address, length); }
  bool executable(uintptr_t address) const { return runner_->executable(address); }

  // Checked reads and writes: throw HostError naming `what` when out of the image.
  uint32_t u32(uintptr_t address, const char* what) const;
  int32_t i32(uintptr_t address, const char* what) const { return static_cast<int32_t>(u32(address, what)); }
  double f64(uintptr_t address, const char* what) const;
  std::string cstring(uintptr_t address, size_t maxLength, const char* what) const;
  // Up to `length` bytes, stopping at the first NUL, of a fixed-size text field.
  std::string field(uintptr_t address, size_t length, const char* what) const;
  void write32(uintptr_t address, uint32_t value, const char* what);

  // A bitmap resource by number, as the DIB bytes (header, palette, pixels), or nothing.
  std::optional<std::vector<uint8_t>> bitmapResource(uint16_t id) const { return runner_->bitmapResource(id); }

 private:
  [[noreturn]] void outside(uintptr_t address, const char* what, const char* why) const;
  std::unique_ptr<ModuleRunner> runner_;
};

}  // namespace gaugehost
