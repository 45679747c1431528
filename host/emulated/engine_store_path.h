// engine_store_path.h: between the emulated CPU (cpu.cpp) and our replacement of part of the
// emulator's store path (engine_store_path.cpp, linked in where the build found the engine it
// was written for: GAUGES_ENGINE_STORE_PATH is 1 there).
#pragma once
#include <cstdint>

#ifndef GAUGES_ENGINE_STORE_PATH
#define GAUGES_ENGINE_STORE_PATH 0
#endif

namespace gaugehost::emu {

// Asked by the store path each time the engine maps a guest page for the CPU running on this
// thread: whether stores there must be checked against translated code. `engineCpu` is the
// engine's own CPU, which the running Cpu keeps for FlushEngineTlb. Defined in cpu.cpp.
bool StoresMayHitCode(void* engineCpu, uint64_t address);

// Drops every guest page mapping the engine holds for `engineCpu`; the next access to each
// page asks StoresMayHitCode again. Called by Cpu when a page becomes executable.
void FlushEngineTlb(void* engineCpu);

}  // namespace gaugehost::emu
