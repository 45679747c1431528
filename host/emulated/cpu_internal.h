// cpu_internal.h: what the files of the emulated CPU share and nothing else includes: the
// engine's error check, page rounding, the Cpu running on this thread, the end of every run,
// the runaway message, and the little-endian writer of the host's own machine code.
#pragma once
#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/emulated/cpu.h"

namespace gaugehost::emu {

inline void Check(uc_err e, const char* what) {
  if (e != UC_ERR_OK) throw HostError(std::string("emulator: ") + what + ": " + uc_strerror(e));
}

inline uint32_t PageUp(uint64_t v) { return static_cast<uint32_t>((v + 0xFFF) & ~uint64_t(0xFFF)); }

// The Cpu whose call is running on this thread, for the engine's store path to ask about
// (set by Cpu::enter, cpu_calls.cpp).
extern thread_local Cpu* runningCpu;

// The `until` address of every run, which the engine ignores with exits enabled (the Cpu's
// constructor): never mapped all the same, in case it did not. A run ends at the
// return-to-host stub.
constexpr uint64_t NeverReached = 0xFFFFFFF0;

// Appends `v` to code the host writes for the module, little-endian, in `bytes` bytes.
inline void le(std::vector<uint8_t>& code, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The top of the stack for a call the host makes (not one from inside a stub).
constexpr uint32_t CallStackTop = StackBase + StackSize - 64;

}  // namespace gaugehost::emu
