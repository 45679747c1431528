// Guest memory of the emulated CPU (see cpu.cpp for the files of the Cpu): the regions the
// Cpu maps itself and lends the engine, the page table, checked reads and writes straight
// into them, and the engine's translations dropped where the host writes over code.
#include <algorithm>
#include <cstring>

#include <sys/mman.h>

#include "host/base/message_format.h"
#include "host/emulated/cpu_internal.h"
#include "host/emulated/engine_store_path.h"

namespace gaugehost::emu {

void Cpu::map(uint32_t address, uint32_t size, uint32_t perms, const std::string& name) {
  size = PageUp(size);
  forgetBlocks();
  if (!free(address, size)) throw HostError("emulator: " + name + " at " + Hex(address, 8) + " overlaps mapped memory");
  void* host = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (host == MAP_FAILED) throw HostError("emulator: no host memory for " + name);
  if (uc_err e = uc_mem_map_ptr(uc_, address, size, perms, host); e != UC_ERR_OK) {
    munmap(host, size);
    Check(e, ("mapping " + name).c_str());
  }
  const Region& region = regions_[address] = {address, size, name, static_cast<uint8_t*>(host)};
  for (uint64_t p = address; p < uint64_t(address) + size; p += 0x1000) {
    pagePerms_[p >> 12] = static_cast<uint8_t>(PageMapped | perms);
    pageRegion_[p >> 12] = &region;
  }
  if (perms & PermExec) markCode(address, size);
}

void Cpu::unmap(uint32_t address, uint32_t size) {
  size = PageUp(size);
  // What ran there must not run for what is mapped there next; then the pages hold no code.
  dropTranslationsOf(address, size);
  for (uint64_t p = address; p < uint64_t(address) + size; p += 0x1000)
    codePages_[p >> 18] &= ~(uint64_t(1) << ((p >> 12) & 63));
  forgetBlocks();
  uc_mem_unmap(uc_, address, size);
  if (auto r = regions_.find(address); r != regions_.end()) {
    munmap(r->second.host, r->second.size);
    for (uint64_t p = address; p < uint64_t(address) + r->second.size; p += 0x1000) pageRegion_[p >> 12] = nullptr;
    regions_.erase(r);
  }
  for (uint64_t p = address; p < uint64_t(address) + size; p += 0x1000) pagePerms_[p >> 12] = 0;
}

void Cpu::protect(uint32_t address, uint32_t size, uint32_t perms) {
  address &= ~0xFFFu;
  size = PageUp(size);
  forgetBlocks();
  Check(uc_mem_protect(uc_, address, size, perms), "protect");
  for (uint64_t p = address; p < uint64_t(address) + size; p += 0x1000)
    pagePerms_[p >> 12] = static_cast<uint8_t>(PageMapped | perms);
  if (perms & PermExec) markCode(address, size);
}

void Cpu::markCode(uint32_t address, uint32_t size) {
  for (uint64_t p = address; p < uint64_t(address) + size; p += 0x1000)
    codePages_[p >> 18] |= uint64_t(1) << ((p >> 12) & 63);
  forgetPageMappings();
}

void Cpu::forgetPageMappings() {
#if GAUGES_ENGINE_STORE_PATH
  if (engineCpu_) FlushEngineTlb(engineCpu_);
#endif
}

uint32_t Cpu::permsAt(uint32_t address) const { return pagePerms_[address >> 12] & ~PageMapped; }

bool Cpu::free(uint32_t address, uint32_t size) const {
  uint64_t end = uint64_t(address) + size;
  if (address == 0 || end > 0xFFFF0000ull) return false;
  for (const auto& [start, r] : regions_)
    if (address < uint64_t(start) + r.size && start < end) return false;
  return true;
}

uint32_t Cpu::findFree(uint32_t size, uint32_t from) const {
  for (uint64_t a = (from + 0xFFFFu) & ~0xFFFFu; a + size <= 0x7FFF0000ull; a += 0x10000)
    if (free(static_cast<uint32_t>(a), size)) return static_cast<uint32_t>(a);
  throw HostError("emulator: no free address range of " + std::to_string(size) + " bytes");
}

bool Cpu::accessible(uint32_t address, uint64_t length, uint32_t perms) const {
  uint64_t end = uint64_t(address) + (length ? length : 1);
  if (end > 0x100000000ull) return false;
  for (uint64_t page = address & ~0xFFFull; page < end; page += 0x1000) {
    const uint8_t state = pagePerms_[page >> 12];
    if (!(state & PageMapped) || (state & perms) != perms) return false;
  }
  return true;
}

uint8_t* Cpu::hostBytes(uint32_t address, size_t length) const {
  const Region* r = pageRegion_[address >> 12];
  if (!r || uint64_t(address) + length > uint64_t(r->start) + r->size) return nullptr;
  return r->host + (address - r->start);
}

void Cpu::read(uint32_t address, void* out, size_t length) const {
  if (!length) return;
  if (const uint8_t* bytes = hostBytes(address, length)) {
    std::memcpy(out, bytes, length);
    return;
  }
  // Across regions, or outside memory: the engine's walk tells which.
  if (uc_mem_read(uc_, address, out, length) != UC_ERR_OK)
    throw HostError("emulator: read of " + std::to_string(length) + " bytes at " + Hex(address, 8) + " outside memory");
}

void Cpu::write(uint32_t address, const void* in, size_t length) {
  if (!length) return;
  // Straight into the memory the CPU lent the engine, then what was translated from it is
  // dropped. Through the engine instead, a write into a page the guest may not write costs two
  // rebuilds of its memory map (it lifts the protection and puts it back), and keeps the
  // translations it overwrites all the same.
  if (uint8_t* bytes = hostBytes(address, length)) {
    std::memcpy(bytes, in, length);
  } else if (uc_mem_write(uc_, address, in, length) != UC_ERR_OK) {  // across regions
    throw HostError("emulator: write of " + std::to_string(length) + " bytes at " + Hex(address, 8) +
                    " outside memory");
  }
  const uint64_t last = uint64_t(address) + length - 1;
  if (mayHoldCode(address) || mayHoldCode(static_cast<uint32_t>(last)) || (last >> 12) - (address >> 12) > 1)
    dropTranslationsOf(address, length);
}

void Cpu::dropTranslationsOf(uint32_t address, size_t length) {
  const uint64_t end = uint64_t(address) + length;
  for (uint64_t page = address & ~0xFFFull; page < end; page += 0x1000) {
    if (!mayHoldCode(static_cast<uint32_t>(page))) continue;
    if (permsAt(static_cast<uint32_t>(page)) & PermExec)
      Check(uc_ctl_remove_cache(uc_, std::max<uint64_t>(page, address), std::min<uint64_t>(page + 0x1000, end)),
            "dropping translated code");
    else
      dropAllPending_ = true;  // a page that may no longer run cannot be named to the engine
  }
  if (dropAllPending_ && depth_ == 0) dropAll();
}

void Cpu::dropAll() {
  uc_ctl_flush_tlb(uc_);
  forgetBlocks();
  dropAllPending_ = false;
}

uint32_t Cpu::read32(uint32_t address) const {
  uint32_t v;
  read(address, &v, 4);
  return v;
}

void Cpu::write32(uint32_t address, uint32_t value) { write(address, &value, 4); }

std::string Cpu::readString(uint32_t address, size_t maxLength) const {
  std::string out;
  char chunk[64];
  while (out.size() < maxLength) {
    size_t n = std::min<size_t>(sizeof chunk, 0x1000 - (address & 0xFFF));
    if (!accessible(address, n, PermRead)) break;
    read(address, chunk, n);
    for (size_t i = 0; i < n; ++i) {
      if (!chunk[i] || out.size() >= maxLength) return out;
      out.push_back(chunk[i]);
    }
    address += static_cast<uint32_t>(n);
  }
  return out;
}

uint32_t Cpu::allocateData(size_t bytes) {
  const uint64_t size = (uint64_t(bytes) + 15) & ~uint64_t(15);
  // A released block first, the first that fits; what it has over goes back.
  for (size_t i = 0; i < freeData_.size(); ++i) {
    auto [at, room] = freeData_[i];
    if (room < size) continue;
    if (room > size)
      freeData_[i] = {at + static_cast<uint32_t>(size), room - static_cast<uint32_t>(size)};
    else
      freeData_.erase(freeData_.begin() + static_cast<std::ptrdiff_t>(i));
    std::vector<uint8_t> zero(static_cast<size_t>(size), 0);
    write(at, zero.data(), zero.size());
    return at;
  }
  uint32_t at = (dataNext_ + 15) & ~15u;
  if (uint64_t(at) + size > uint64_t(DataBase) + DataSize) throw HostError("emulator: host data region is full");
  dataNext_ = at + static_cast<uint32_t>(size);
  return at;
}

void Cpu::releaseData(uint32_t address, size_t bytes) {
  if (!bytes) return;
  freeData_.push_back({address, static_cast<uint32_t>((bytes + 15) & ~size_t(15))});
}

uint32_t Cpu::putString(const std::string& text) {
  uint32_t at = allocateData(text.size() + 1);
  write(at, text.c_str(), text.size() + 1);
  return at;
}

void Cpu::dropTranslations() {
  // Dropping the whole translation buffer would have the engine clear all of it, a gigabyte
  // touched: only what the executable pages hold is dropped. A page that held code but may no
  // longer run cannot be named to the engine (it looks the page up as code), so then all goes.
  forgetBlocks();
  std::vector<uint32_t> pages;
  for (size_t word = 0; word < codePages_.size(); ++word)
    for (uint64_t bits = codePages_[word]; bits; bits &= bits - 1) {
      const uint32_t page = static_cast<uint32_t>((word * 64 + static_cast<size_t>(__builtin_ctzll(bits))) << 12);
      if (!(permsAt(page) & PermExec)) {
        dropAll();
        return;
      }
      pages.push_back(page);
    }
  for (size_t i = 0; i < pages.size();) {
    size_t j = i + 1;
    while (j < pages.size() && pages[j] == pages[j - 1] + 0x1000) ++j;
    Check(uc_ctl_remove_cache(uc_, pages[i], uint64_t(pages[j - 1]) + 0x1000), "dropping translated code");
    i = j;
  }
}

}  // namespace gaugehost::emu
