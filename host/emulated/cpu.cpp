// The emulated CPU (cpu.h): Unicorn in 32-bit x86 mode with a Windows thread's set-up. The Cpu
// is written in six files, one concern each:
//
//   cpu.cpp          its life: the address-space check, the engine opened and closed, the
//                    thread's descriptors and thread block, the FPU as a new thread finds it
//   cpu_memory.cpp   guest memory: regions, the page table, reads and writes, translations
//                    dropped where the host writes over code
//   cpu_stubs.cpp    stubs: the module's calls out into the host, and the code that returns
//   cpu_calls.cpp    the host's calls in: one call, a call from inside a stub, a sequence
//   cpu_hooks.cpp    Unicorn's callbacks: stubs, faults, the write watch, counting, x87 on
//                    the host CPU
//   engine_glue.cpp  where the engine's own code asks the running Cpu (store path, lookup)
#include "host/emulated/cpu.h"

#include <cstring>

#include <sys/mman.h>

#include "host/emulated/cpu_internal.h"

namespace gaugehost::emu {

namespace {

// Flat descriptors as Windows gives a 32-bit thread: ring 3 code and data over 4 GiB, a
// ring 0 stack segment (Unicorn insists on SS matching the CPL it starts in), and FS over
// the thread block.
constexpr uint32_t GdtAddress = SystemBase;
constexpr uint32_t TebAddress = SystemBase + 0x1000;
constexpr uint32_t PebAddress = SystemBase + 0x2000;
constexpr uint32_t TlsSlotsAddress = SystemBase + 0x3000;  // the thread's TLS slot array
constexpr uint16_t CodeSelector = 0x1B, DataSelector = 0x23, StackSelector = 0x10, FsSelector = 0x3B;

uint64_t Descriptor(uint32_t base, uint32_t limit, bool code, int dpl) {
  uint64_t d = 0;
  bool pages = limit > 0xFFFFF;
  if (pages) limit >>= 12;
  d |= limit & 0xFFFF;
  d |= uint64_t(base & 0xFFFFFF) << 16;
  d |= uint64_t(code ? 0xB : 0x3) << 40;  // execute/read accessed, or read/write accessed
  d |= uint64_t(1) << 44;                 // code or data, not system
  d |= uint64_t(dpl & 3) << 45;
  d |= uint64_t(1) << 47;  // present
  d |= uint64_t((limit >> 16) & 0xF) << 48;
  d |= uint64_t(1) << 54;  // 32-bit
  if (pages) d |= uint64_t(1) << 55;
  d |= uint64_t(base >> 24) << 56;
  return d;
}

}  // namespace

thread_local Cpu* runningCpu = nullptr;

// The emulator reserves this much address space for the code it translates, whatever the
// module needs, and ends the program with words of its own when it cannot.
static constexpr size_t TranslationBuffer = size_t(1) << 30;

// Asks the system for the emulator's reservation first, so that a process without the
// address space for it (a ulimit -v, a crowded 32-bit host) hears why in our words.
static void RequireAddressSpace() {
  void* probe = mmap(nullptr, TranslationBuffer, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED)
    throw HostError("emulator: not enough address space to start an emulated CPU, which reserves " +
                    std::to_string(TranslationBuffer >> 20) +
                    " MiB for the code it translates (is a limit such as ulimit -v set?)");
  munmap(probe, TranslationBuffer);
}

Cpu::Cpu() {
  RequireAddressSpace();
  void* table = mmap(nullptr, PageCount * sizeof *pageRegion_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (table == MAP_FAILED) throw HostError("emulator: no host memory for the page table");
  pageRegion_ = static_cast<const Region**>(table);
  void* perms = mmap(nullptr, PageCount, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (perms == MAP_FAILED) {
    munmap(pageRegion_, PageCount * sizeof *pageRegion_);
    throw HostError("emulator: no host memory for the page table");
  }
  pagePerms_ = static_cast<uint8_t*>(perms);
  Check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "open");
  watchdog_ = std::make_unique<Watchdog>([this] { uc_emu_stop(uc_); });
  // No exit address: a run ends at the return-to-host stub (onStub). With one, the engine
  // drops and translates again the code at it at every start.
  Check(uc_ctl_exits_enable(uc_), "exits");
  map(StackBase, StackSize, PermRead | PermWrite, "stack");
  map(SystemBase, SystemSize, PermRead | PermWrite, "thread");
  map(StubBase, StubSize, PermRead | PermExec, "stubs");
  map(DataBase, DataSize, PermRead | PermWrite, "host data");
  setUpThread();

  addLastingHooks();

  stubs_.reserve(StubEntries / 16);  // all it can hold: stubs stay where they are
  stubResult_ = allocateData(StubResultSize);
  // Reaching this address ends a call: the return sequences end with a jump to it.
  returnMagic_ = addStub("<return to host>", 0, nullptr);
  sequenceNext_ = addStub("<next call>", 0, nullptr);
  makeCallCode();
}

Cpu::~Cpu() {
  watchdog_.reset();
  if (uc_) uc_close(uc_);
  for (const auto& [start, r] : regions_) munmap(r.host, r.size);
  munmap(pageRegion_, PageCount * sizeof *pageRegion_);
  munmap(pagePerms_, PageCount);
}

void Cpu::setUpThread() {
  uint64_t gdt[8] = {};
  gdt[2] = Descriptor(0, 0xFFFFFFFF, false, 0);      // SS 0x10
  gdt[3] = Descriptor(0, 0xFFFFFFFF, true, 3);       // CS 0x1B
  gdt[4] = Descriptor(0, 0xFFFFFFFF, false, 3);      // DS, ES 0x23
  gdt[7] = Descriptor(TebAddress, 0xFFF, false, 3);  // FS 0x3B
  write(GdtAddress, gdt, sizeof gdt);
  uc_x86_mmr gdtr{};
  gdtr.base = GdtAddress;
  gdtr.limit = sizeof gdt - 1;
  Check(uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr), "GDTR");
  uint32_t cs = CodeSelector, ds = DataSelector, ss = StackSelector, fs = FsSelector;
  Check(uc_reg_write(uc_, UC_X86_REG_CS, &cs), "CS");
  Check(uc_reg_write(uc_, UC_X86_REG_DS, &ds), "DS");
  Check(uc_reg_write(uc_, UC_X86_REG_ES, &ds), "ES");
  Check(uc_reg_write(uc_, UC_X86_REG_SS, &ss), "SS");
  Check(uc_reg_write(uc_, UC_X86_REG_FS, &fs), "FS");

  // The thread block: no exception handler, the stack's bounds, itself, TLS slots, the process.
  write32(TebAddress + 0x00, 0xFFFFFFFF);
  write32(TebAddress + 0x04, StackBase + StackSize);
  write32(TebAddress + 0x08, StackBase);
  write32(TebAddress + 0x18, TebAddress);
  write32(TebAddress + 0x2C, TlsSlotsAddress);
  write32(TebAddress + 0x30, PebAddress);
  resetFpu();
}

void Cpu::resetFpu() {
  // What Windows gives a new thread: 53-bit x87 with every exception masked, an empty
  // register stack, and SSE with every exception masked and no flush-to-zero.
  uint32_t fpcw = fpcw_, fpsw = 0, fptag = 0xFFFF, mxcsr = 0x1F80;
  uc_reg_write(uc_, UC_X86_REG_FPCW, &fpcw);
  uc_reg_write(uc_, UC_X86_REG_FPSW, &fpsw);
  uc_reg_write(uc_, UC_X86_REG_FPTAG, &fptag);
  uc_reg_write(uc_, UC_X86_REG_MXCSR, &mxcsr);
  fpuAsNew_ = true;
}

void Cpu::setX87Precision(X87Precision precision) {
  switch (precision) {
    case X87Precision::Single24:
      fpcw_ = 0x007F;
      break;
    case X87Precision::Extended64:
      fpcw_ = 0x037F;
      break;
    default:
      fpcw_ = 0x027F;
      break;
  }
  uint32_t fpcw = fpcw_;
  uc_reg_write(uc_, UC_X86_REG_FPCW, &fpcw);
  write32(callFrame_ + FrameFpcw, fpcw_);
}

}  // namespace gaugehost::emu
