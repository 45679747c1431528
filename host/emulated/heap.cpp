/*
 * Keeps two maps from block start to size, one for free blocks and one for used blocks, both
 * ordered by address. allocate carves the lowest-addressed free block that is large enough and
 * records it as used. release moves a block back and joins it with free neighbours on either side.
 */
#include "host/emulated/heap.h"

namespace gaugehost::emu {

uint32_t Heap::allocate(uint32_t bytes) {
  uint32_t need = bytes == 0 ? 16 : (bytes + 15) & ~15u;
  // A request within 15 of 2^32 wraps to a smaller size (0xFFFFFFF8 rounds to 0), so it is refused
  // here.
  if (need < bytes) return 0;
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < need) continue;
    uint32_t at = it->first, rest = it->second - need;
    free_.erase(it);
    if (rest) free_[at + need] = rest;
    used_[at] = need;
    return at;
  }
  return 0;
}

bool Heap::release(uint32_t address) {
  auto it = used_.find(address);
  if (it == used_.end()) return false;
  uint32_t at = it->first, size = it->second;
  used_.erase(it);
  auto next = free_.lower_bound(at);
  if (next != free_.end() && at + size == next->first) {
    size += next->second;
    free_.erase(next);
  }
  auto prev = free_.lower_bound(at);
  if (prev != free_.begin()) {
    --prev;
    if (prev->first + prev->second == at) {
      prev->second += size;
      return true;
    }
  }
  free_[at] = size;
  return true;
}

uint32_t Heap::sizeOf(uint32_t address) const {
  auto it = used_.find(address);
  return it == used_.end() ? 0 : it->second;
}

uint64_t Heap::liveBytes() const {
  uint64_t n = 0;
  for (const auto& [at, size] : used_) n += size;
  return n;
}

}  // namespace gaugehost::emu
