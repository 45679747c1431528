// heap.h: the emulated C runtime's heap: first fit over one region, with neighbouring free
// blocks joined again, so that a module that frees what it allocates runs for ever.
#pragma once
#include <cstdint>
#include <map>

namespace gaugehost::emu {

class Heap {
 public:
  Heap(uint32_t base, uint32_t size) { free_[base] = size; }
  // 16-byte aligned; 0 when no block is large enough.
  uint32_t allocate(uint32_t bytes);
  // False for an address that is no live block (a double free or a stray pointer).
  bool release(uint32_t address);
  // The size of a live block, 0 for anything else.
  uint32_t sizeOf(uint32_t address) const;
  uint32_t liveBlocks() const { return static_cast<uint32_t>(used_.size()); }
  uint64_t liveBytes() const;

 private:
  std::map<uint32_t, uint32_t> free_;  // start -> size
  std::map<uint32_t, uint32_t> used_;  // start -> size
};

}  // namespace gaugehost::emu
