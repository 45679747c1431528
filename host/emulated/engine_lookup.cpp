// The emulator's search for translated code, given a second cache (linked in with --wrap
// beside the store path; see cmake/NativeHost.cmake).
//
// Why: at every return and indirect jump the translated code asks the engine for the block at
// the new address. The engine first looks in a small cache that gives each guest page only 64
// slots (so that a page's entries can be dropped together), and code pages of a module that
// return to many places overflow it: the engine display missed it 145 times a frame, and each
// miss is a hash-table search with a page walk, about a tenth of an emulated frame in all.
// Every miss goes through tb_htable_lookup; ours looks first in a larger cache the Cpu keeps
// (Cpu::TranslationCache), keyed by guest address alone.
//
// A remembered block is taken only if it still is what the engine would return: the same
// address, code segment base, flags and compile flags, and not invalidated (a block whose code
// was written over is marked so, and is never freed but by a flush of everything, after which
// its memory holds other blocks or code that cannot match all of these). The Cpu forgets all
// it remembers whenever it maps, unmaps or protects memory or drops translations, the events
// after which the engine would compare a block's physical page as well.
#include "host/emulated/engine_store_path.h"

#include <cstdint>

extern "C" {

struct CPUState;

// The engine's own, under --wrap.
void* __real_tb_htable_lookup_x86_64(CPUState* cpu, uint64_t pc, uint64_t csBase, uint32_t flags, uint32_t cfMask);

// Called by the translated code's lookup when the engine's own cache missed.
void* __wrap_tb_htable_lookup_x86_64(CPUState* cpu, uint64_t pc, uint64_t csBase, uint32_t flags, uint32_t cfMask) {
  if (void* block = gaugehost::emu::KnownTranslation(cpu, pc, csBase, flags, cfMask)) return block;
  void* block = __real_tb_htable_lookup_x86_64(cpu, pc, csBase, flags, cfMask);
  if (block) gaugehost::emu::RememberTranslation(cpu, pc, block);
  return block;
}

}  // extern "C"
