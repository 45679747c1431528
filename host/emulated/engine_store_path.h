// engine_store_path.h: between the emulated CPU (cpu.h) and our replacements of parts of the
// emulator: its store path (engine_store_path.cpp) and its search for translated code
// (engine_lookup.cpp), linked in where the build found the engine they were written for:
// GAUGES_ENGINE_STORE_PATH is 1 there.
#pragma once
#include <cstdint>

#ifndef GAUGES_ENGINE_STORE_PATH
#define GAUGES_ENGINE_STORE_PATH 0
#endif

namespace gaugehost::emu {

// Asked by the store path each time the engine maps a guest page for the CPU running on this
// thread: whether stores there must be checked against translated code. `engineCpu` is the
// engine's own CPU, which the running Cpu keeps for FlushEngineTlb. Defined in engine_glue.cpp.
bool StoresMayHitCode(void* engineCpu, uint64_t address);

// Drops every guest page mapping the engine holds for `engineCpu`; the next access to each
// page asks StoresMayHitCode again. Called by Cpu when a page becomes executable.
void FlushEngineTlb(void* engineCpu);

// The translated block the running Cpu remembers for guest address `pc`, when it is still the
// one the engine would find for these (the engine's own tb_htable_lookup arguments), or null.
// RememberTranslation keeps what the engine found. Defined in engine_glue.cpp.
void* KnownTranslation(void* engineCpu, uint64_t pc, uint64_t csBase, uint32_t flags, uint32_t cfMask);
void RememberTranslation(void* engineCpu, uint64_t pc, void* block);

}  // namespace gaugehost::emu
