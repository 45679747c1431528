// engine_glue.cpp: the one place where the emulator's own code reaches the Cpu running on
// this thread. The store path (engine_store_path.cpp) asks whether stores to a page must be
// checked against translated code; the search for translated code (engine_lookup.cpp) asks
// the Cpu's cache of blocks first and tells it what the engine found. Cpu::EngineGlue is the
// Cpu's one door for them; nothing else of the Cpu's inside is open.
#include "host/emulated/cpu_internal.h"
#include "host/emulated/engine_store_path.h"

namespace gaugehost::emu {

struct Cpu::EngineGlue {
  static bool StoresMayHitCode(void* engineCpu, uint64_t address);
  static void* KnownTranslation(void* engineCpu, uint64_t pc, uint64_t csBase, uint32_t flags, uint32_t cfMask);
  static void RememberTranslation(void* engineCpu, uint64_t pc, void* block);
};

bool Cpu::EngineGlue::StoresMayHitCode(void* engineCpu, uint64_t address) {
  Cpu* cpu = runningCpu;
  if (!cpu) return true;
  cpu->engineCpu_ = engineCpu;
  // A watched store must reach the write hook, which only the checked path calls.
  if (cpu->hookWriteHandle_) return true;
  // Translated code outlives its page's permission to run (it is dropped only when a store
  // hits it), so a page that was ever executable stays checked.
  uint32_t page = static_cast<uint32_t>(address) & ~0xFFFu;
  return cpu->mayHoldCode(page) || !(cpu->pagePerms_[page >> 12] & Cpu::PageMapped);
}

namespace {

// The head of the engine's translated block (Unicorn 2.0's TranslationBlock): what its own
// search compares, and the compile flags it compares them under.
struct EngineBlockHead {
  uint64_t pc, csBase;
  uint32_t flags;
  uint16_t size, icount;
  uint32_t cflags;
};
static_assert(sizeof(EngineBlockHead) == 28 || sizeof(EngineBlockHead) == 32);
constexpr uint32_t BlockInvalid = 0x00040000;  // written over: never to run again
constexpr uint32_t BlockHashMask = 0x00007FFF | 0x00008000 | 0x00020000 | 0x00080000 | 0xFF000000;

}  // namespace

void* Cpu::EngineGlue::KnownTranslation(void* engineCpu, uint64_t pc, uint64_t csBase, uint32_t flags,
                                        uint32_t cfMask) {
  const Cpu* cpu = runningCpu;
  if (!cpu || cpu->engineCpu_ != engineCpu) return nullptr;
  const Cpu::KnownBlock& known = cpu->knownBlocks_[Cpu::knownIndex(pc)];
  if (known.pc != pc || !known.block) return nullptr;
  const auto* head = static_cast<const EngineBlockHead*>(known.block);
  if (head->pc != pc || head->csBase != csBase || head->flags != flags ||
      (head->cflags & (BlockHashMask | BlockInvalid)) != cfMask)
    return nullptr;
  return known.block;
}

void Cpu::EngineGlue::RememberTranslation(void* engineCpu, uint64_t pc, void* block) {
  Cpu* cpu = runningCpu;
  if (cpu && cpu->engineCpu_ == engineCpu) cpu->knownBlocks_[Cpu::knownIndex(pc)] = {pc, block};
}

bool StoresMayHitCode(void* engineCpu, uint64_t address) {
  return Cpu::EngineGlue::StoresMayHitCode(engineCpu, address);
}

void* KnownTranslation(void* engineCpu, uint64_t pc, uint64_t csBase, uint32_t flags, uint32_t cfMask) {
  return Cpu::EngineGlue::KnownTranslation(engineCpu, pc, csBase, flags, cfMask);
}

void RememberTranslation(void* engineCpu, uint64_t pc, void* block) {
  Cpu::EngineGlue::RememberTranslation(engineCpu, pc, block);
}

}  // namespace gaugehost::emu
