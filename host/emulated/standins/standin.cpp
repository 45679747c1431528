// Helpers the stand-in tables share.
#include "host/emulated/standins/standin.h"

#include <memory>

namespace gaugehost::emu {

std::string WideString(Cpu& cpu, uint32_t at, size_t max) {
  std::string out;
  for (size_t i = 0; i < max; ++i) {
    uint16_t c;
    cpu.read(at + 2 * static_cast<uint32_t>(i), &c, 2);
    if (!c) break;
    out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  }
  return out;
}

FormatArgs VarArgs(StubCall& call, int first) {
  auto index = std::make_shared<int>(first);
  Cpu* cpu = &call.cpu();
  return {[&call, index]() { return call.arg((*index)++); },
          [cpu](uint32_t at) { return at ? cpu->readString(at) : std::string("(null)"); }};
}

// A va_list is a pointer to successive argument words.
FormatArgs ListArgs(Cpu& cpu, uint32_t list) {
  auto at = std::make_shared<uint32_t>(list);
  Cpu* c = &cpu;
  return {[c, at]() {
            uint32_t v = c->read32(*at);
            *at += 4;
            return v;
          },
          [c](uint32_t s) { return s ? c->readString(s) : std::string("(null)"); }};
}

}  // namespace gaugehost::emu
