// Checked access to a loaded module's image: every read is bounded by what the runner mapped.
#include "host/module/module_image.h"
#include "host/base/message_format.h"

#include "host/base/text_encoding.h"

#include <cstdio>

namespace gaugehost {

namespace {}  // namespace

// The runner does the loading, and every accessor below goes through it.
ModuleImage::ModuleImage(const std::string& path, const RunnerOptions& options)
    : runner_(LoadModuleRunner(path, options)) {}

// Every failed checked access ends here. The HostError message carries the module's path, the name
// of the value, its address in hexadecimal and the reason.
void ModuleImage::outside(uintptr_t address, const char* what, const char* why) const {
  throw HostError(path() + ": " + what + " at " + Hex(address, 8) + " " + why);
}

uint32_t ModuleImage::u32(uintptr_t address, const char* what) const {
  // The bounds are checked before the runner reads, so an address outside the image is reported
  // instead of being read.
  if (!readable(address, 4)) outside(address, what, "lies outside the module");
  uint32_t v;
  runner_->read(address, &v, 4);
  return v;
}

double ModuleImage::f64(uintptr_t address, const char* what) const {
  if (!readable(address, 8)) outside(address, what, "lies outside the module");
  double v;
  runner_->read(address, &v, 8);
  return v;
}

// Reads byte by byte, so a text may end right at the image's edge. Reaching an unreadable byte, or
// maxLength bytes with no NUL, throws.
std::string ModuleImage::cstring(uintptr_t address, size_t maxLength, const char* what) const {
  std::string out;
  for (size_t i = 0; i < maxLength; ++i) {
    if (!readable(address + i, 1)) break;
    char c;
    runner_->read(address + i, &c, 1);
    if (c == '\0') return AsUtf8(out);
    out.push_back(c);
  }
  outside(address, what, "is not a NUL-terminated text inside the module");
}

std::string ModuleImage::field(uintptr_t address, size_t length, const char* what) const {
  if (!readable(address, length)) outside(address, what, "lies outside the module");
  std::string out(length, '\0');
  runner_->read(address, out.data(), length);
  // The text is cut at the first NUL; when there is none, all length bytes are kept.
  out.resize(out.find('\0') == std::string::npos ? length : out.find('\0'));
  return AsUtf8(out);
}

void ModuleImage::write32(uintptr_t address, uint32_t value, const char* what) {
  if (!writable(address, 4)) outside(address, what, "is not writable module data");
  runner_->write(address, &value, 4);
}

}  // namespace gaugehost
