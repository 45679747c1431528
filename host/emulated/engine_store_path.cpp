// The emulator's store path, made cheap (linked in with --wrap; see cmake/NativeHost.cmake).
//
// Why: Unicorn 2.0.x keeps no dirty-page bits, so every page of guest RAM counts as one that
// may hold translated code, and every store the guest makes leaves the translated fast path
// for notdirty_write(). There the engine (1) builds a "page collection" (a heap block and a
// balanced tree), (2) looks the page up to drop any translated code the store hits, and (3)
// frees the collection. For the engine display that is about 5,000 times a frame, and it was
// most of an emulated frame's time.
//
// Divisions:
//   1. The collection. Page locks are no-ops in this engine, so the collection carries
//      nothing: the lock hands out one empty collection per thread and the unlock keeps it.
//      (Unicorn dropped the collection upstream after 2.0.1; Debian 12 ships 2.0.1.)
//   2. Pages that cannot hold code. A page the guest was never allowed to execute holds no
//      translated code, so its stores need no check: when the engine maps such a page for the
//      CPU, the page's "not dirty" mark is taken off again (the engine's own tlb_set_dirty)
//      and its stores stay on the fast path. Which pages those are is the Cpu's to say (it
//      knows each page's permissions); when a page becomes executable the Cpu flushes these
//      mappings.
//      A store into an executable page still takes the full check, and while the Cpu watches
//      writes every store does (the engine calls write hooks only on the checked path).
//
// The one place the engine frees a collection itself: a store into the very block being run
// (self-modifying code) unlocks the collection and leaves by longjmp to re-run from the store.
// The invalidation below marks when it is inside the engine; finding the mark still set on the
// next lock means the engine left that way, and the collection it freed is not handed out again.
#include "host/emulated/engine_store_path.h"

#include <cstdint>

extern "C" {

struct page_collection;
struct uc_struct;
struct CPUState;
struct MemTxAttrs {  // the engine's transaction attributes: a 32-bit bit field, passed by value
  uint32_t bits;
};

// The engine's own, under --wrap.
page_collection* __real_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end);
void __real_page_collection_unlock_x86_64(page_collection* set);
void __real_tb_invalidate_phys_page_fast_x86_64(uc_struct* uc, page_collection* pages, uint64_t start, int len,
                                                uintptr_t retaddr);
void __real_tlb_set_page_with_attrs_x86_64(CPUState* cpu, uint64_t vaddr, uint64_t paddr, MemTxAttrs attrs, int prot,
                                           int mmu_idx, uint64_t size);
// The engine's own, called as they are.
void tlb_set_dirty_x86_64(CPUState* cpu, uint64_t vaddr);
void tlb_flush_x86_64(CPUState* cpu);
}

// Ours, defined below with C linkage (extern "C" on each): what --wrap sends the engine's calls to.

// ---- 1. The collection

namespace {

struct SpareCollection {
  page_collection* set = nullptr;
  bool inside = false;  // within the engine's invalidation for a store
  ~SpareCollection() {
    if (set && !inside) __real_page_collection_unlock_x86_64(set);
  }
};
thread_local SpareCollection spare;

}  // namespace

// Called by notdirty_write() before each checked store, with the store's range.
extern "C" page_collection* __wrap_page_collection_lock_x86_64(uc_struct* uc, uint64_t, uint64_t) {
  if (spare.inside) {  // the last invalidation freed the collection and left by longjmp
    spare.set = nullptr;
    spare.inside = false;
  }
  // Page 0 is never mapped, so the collection holds no page.
  if (!spare.set) spare.set = __real_page_collection_lock_x86_64(uc, 0, 0);
  return spare.set;
}

// Called by notdirty_write() after the store's invalidation returned.
extern "C" void __wrap_page_collection_unlock_x86_64(page_collection*) {}

// Called by notdirty_write() between the two: drops translations the store hits.
extern "C" void __wrap_tb_invalidate_phys_page_fast_x86_64(uc_struct* uc, page_collection* pages, uint64_t start,
                                                           int len, uintptr_t retaddr) {
  spare.inside = true;
  __real_tb_invalidate_phys_page_fast_x86_64(uc, pages, start, len, retaddr);
  spare.inside = false;
}

// ---- 2. Pages that cannot hold code

// Called by the engine's x86 page walk (tlb_fill) when it maps a guest page for the CPU.
extern "C" void __wrap_tlb_set_page_with_attrs_x86_64(CPUState* cpu, uint64_t vaddr, uint64_t paddr, MemTxAttrs attrs,
                                                      int prot, int mmu_idx, uint64_t size) {
  __real_tlb_set_page_with_attrs_x86_64(cpu, vaddr, paddr, attrs, prot, mmu_idx, size);
  if (!gaugehost::emu::StoresMayHitCode(cpu, vaddr)) tlb_set_dirty_x86_64(cpu, vaddr);
}

namespace gaugehost::emu {

void FlushEngineTlb(void* engineCpu) { tlb_flush_x86_64(static_cast<CPUState*>(engineCpu)); }

}  // namespace gaugehost::emu
