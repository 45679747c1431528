// Helpers the stand-in tables share.
#include "host/emulated/standins/standin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/base/error.h"
#include "host/base/message_format.h"

namespace gaugehost::emu {

namespace {

// The most bytes each read or write moves at a time; it also sets the size of MoveMemory's buffer
// and FillMemory's pattern.
constexpr uint32_t Chunk = 64 * 1024;

}  // namespace

void NeedMemory(Cpu& cpu, uint32_t address, uint64_t length, uint32_t perms) {
  // A zero length never faults, whatever the address.
  if (!length || cpu.accessible(address, length, perms)) return;
  throw HostError(std::string(perms & PermWrite ? "writes " : "reads ") + std::to_string(length) + " bytes at " +
                  Hex(address, 8) + ", beyond the module's memory");
}

void MoveMemory(Cpu& cpu, uint32_t to, uint32_t from, uint32_t length) {
  // Both ranges are checked before any byte moves, so a bad range fails the call with the
  // destination untouched.
  NeedMemory(cpu, from, length, PermRead);
  NeedMemory(cpu, to, length, PermWrite);
  // Allocated once per thread and reused by every later call.
  static thread_local std::vector<uint8_t> buffer(Chunk);
  // Overlapping with the target above the source: from the end, as memmove does.
  const bool backwards = to > from && to - from < length;
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = std::min(Chunk, length - done);
    const uint32_t at = backwards ? length - done - n : done;
    cpu.read(from + at, buffer.data(), n);
    cpu.write(to + at, buffer.data(), n);
    done += n;
  }
}

void FillMemory(Cpu& cpu, uint32_t to, uint8_t byte, uint32_t length) {
  NeedMemory(cpu, to, length, PermWrite);
  // The pattern holds at most one chunk; a zero length gives an empty pattern and no writes.
  const std::vector<uint8_t> bytes(std::min(Chunk, length), byte);
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = std::min(Chunk, length - done);
    cpu.write(to + done, bytes.data(), n);
    done += n;
  }
}

int CompareMemory(Cpu& cpu, uint32_t a, uint32_t b, uint32_t length) {
  uint8_t x[4096], y[4096];
  for (uint32_t done = 0; done < length;) {
    // Only as far as the first difference, as memcmp reads: the rest may lie anywhere.
    const uint32_t n = std::min<uint32_t>(sizeof x, length - done);
    // Each 4096-byte block is checked just before it is read, so an equal prefix never faults on
    // memory past the first difference.
    NeedMemory(cpu, a + done, n, PermRead);
    NeedMemory(cpu, b + done, n, PermRead);
    cpu.read(a + done, x, n);
    cpu.read(b + done, y, n);
    // std::memcmp compares unsigned bytes, so the sign comes from the first differing byte, as
    // memcmp's does.
    if (int r = std::memcmp(x, y, n)) return r;
    done += n;
  }
  return 0;
}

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
  // The position is shared, so every copy of the getter moves one index forward; `call` is held by
  // reference and must outlive the FormatArgs.
  auto index = std::make_shared<int>(first);
  Cpu* cpu = &call.cpu();
  return {[&call, index]() { return call.arg((*index)++); },
          [cpu](uint32_t at) { return at ? cpu->readString(at) : std::string("(null)"); }};
}

// A va_list is a pointer to successive argument words.
FormatArgs ListArgs(Cpu& cpu, uint32_t list) {
  // Each argument word read moves the shared pointer on by 4 bytes.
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
