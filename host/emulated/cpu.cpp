// The emulated CPU: Unicorn in 32-bit x86 mode with a Windows thread's set-up.
#include "host/base/message_format.h"
#include "host/emulated/cpu.h"
#include "host/emulated/engine_store_path.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>

#include <sys/mman.h>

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
  d |= uint64_t(1) << 47;                 // present
  d |= uint64_t((limit >> 16) & 0xF) << 48;
  d |= uint64_t(1) << 54;                 // 32-bit
  if (pages) d |= uint64_t(1) << 55;
  d |= uint64_t(base >> 24) << 56;
  return d;
}

void Check(uc_err e, const char* what) {
  if (e != UC_ERR_OK) throw HostError(std::string("emulator: ") + what + ": " + uc_strerror(e));
}

uint32_t PageUp(uint64_t v) { return static_cast<uint32_t>((v + 0xFFF) & ~uint64_t(0xFFF)); }

// The Cpu whose call is running on this thread, for the engine's store path to ask about.
thread_local Cpu* runningCpu = nullptr;

// The `until` address of every run, which the engine ignores with exits enabled (the Cpu's
// constructor): never mapped all the same, in case it did not. A run ends at the
// return-to-host stub.
constexpr uint64_t NeverReached = 0xFFFFFFF0;

// Why the watchdog stopped a call.
const std::string RunawayFault = "ran for more than " + std::to_string(Watchdog::BudgetMs / 1000) +
                                 " s of CPU time without returning (a runaway loop)";

// Appends `v` to code the host writes for the module, little-endian, in `bytes` bytes.
void le(std::vector<uint8_t>& code, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Unicorn computes the x87 transcendental instructions in double precision (and FSCALE and
// FPREM wrongly at some edges): where a module's code holds one, the host CPU runs it with the
// module's control word and the result goes back onto the emulated register stack.
void HostX87(uc_engine* uc, uint32_t address) {
  uint8_t op[2];
  if (uc_mem_read(uc, address, op, 2) != UC_ERR_OK || op[0] != 0xD9) return;
  uint32_t fpsw = 0, fptag = 0, fpcw = 0;
  uc_reg_read(uc, UC_X86_REG_FPSW, &fpsw);
  uc_reg_read(uc, UC_X86_REG_FPTAG, &fptag);
  uc_reg_read(uc, UC_X86_REG_FPCW, &fpcw);
  long double st0 = 0, st1 = 0, r0 = 0, r1 = 0;
  uint8_t raw[10];
  uc_reg_read(uc, UC_X86_REG_ST0, raw);
  std::memcpy(&st0, raw, 10);
  uc_reg_read(uc, UC_X86_REG_ST1, raw);
  std::memcpy(&st1, raw, 10);
  uint16_t savedCw = 0, moduleCw = static_cast<uint16_t>(fpcw | 0x3F), sw = 0;
  int depth = 0;  // -1 pops, +1 pushes
  __asm__ volatile("fnstcw %0" : "=m"(savedCw));
  __asm__ volatile("fldcw %0" : : "m"(moduleCw));
  switch (op[1]) {
    case 0xF0: __asm__ volatile("f2xm1" : "=t"(r0) : "0"(st0)); break;
    case 0xF1: __asm__ volatile("fyl2x" : "=t"(r0) : "0"(st0), "u"(st1) : "st(1)"); depth = -1; break;
    case 0xF2: __asm__ volatile("fptan\n\tfnstsw %%ax\n\tfstp %%st(0)" : "=t"(r0), "=a"(sw) : "0"(st0)); r1 = 1.0L; depth = 1; break;
    case 0xF3: __asm__ volatile("fpatan" : "=t"(r0) : "0"(st0), "u"(st1) : "st(1)"); depth = -1; break;
    case 0xF5: __asm__ volatile("fprem1\n\tfnstsw %%ax" : "=t"(r0), "=a"(sw) : "0"(st0), "u"(st1)); break;
    case 0xF8: __asm__ volatile("fprem\n\tfnstsw %%ax" : "=t"(r0), "=a"(sw) : "0"(st0), "u"(st1)); break;
    case 0xF9: __asm__ volatile("fyl2xp1" : "=t"(r0) : "0"(st0), "u"(st1) : "st(1)"); depth = -1; break;
    case 0xFB: __asm__ volatile("fsincos\n\tfnstsw %%ax" : "=t"(r1), "=u"(r0), "=a"(sw) : "0"(st0)); depth = 1; break;
    case 0xFD: __asm__ volatile("fscale" : "=t"(r0) : "0"(st0), "u"(st1)); break;
    case 0xFE: __asm__ volatile("fsin\n\tfnstsw %%ax" : "=t"(r0), "=a"(sw) : "0"(st0)); break;
    case 0xFF: __asm__ volatile("fcos\n\tfnstsw %%ax" : "=t"(r0), "=a"(sw) : "0"(st0)); break;
    default:
      __asm__ volatile("fldcw %0" : : "m"(savedCw));
      return;
  }
  __asm__ volatile("fnclex");
  __asm__ volatile("fldcw %0" : : "m"(savedCw));
  // Condition codes C0 to C3 as the host CPU left them (partial remainder, out of range).
  fpsw = (fpsw & ~0x4700u) | (sw & 0x4700u);
  uint32_t top = (fpsw >> 11) & 7;
  std::memset(raw, 0, sizeof raw);
  if (depth < 0) {  // result in ST1, then pop
    std::memcpy(raw, &r0, 10);
    uc_reg_write(uc, UC_X86_REG_ST1, raw);
    fptag |= 3u << (2 * top);
    top = (top + 1) & 7;
  } else {
    std::memcpy(raw, &r0, 10);
    uc_reg_write(uc, UC_X86_REG_ST0, raw);
    if (depth > 0) {  // push the second result
      top = (top - 1) & 7;
      fptag &= ~(3u << (2 * top));
    }
  }
  fpsw = (fpsw & ~0x3800u) | (top << 11);
  uc_reg_write(uc, UC_X86_REG_FPSW, &fpsw);
  uc_reg_write(uc, UC_X86_REG_FPTAG, &fptag);
  if (depth > 0) {
    std::memcpy(raw, &r1, 10);
    uc_reg_write(uc, UC_X86_REG_ST0, raw);
  }
  uint32_t next = address + 2;
  uc_reg_write(uc, UC_X86_REG_EIP, &next);
}

// Unicorn's callbacks, given the Cpu as their user data.
struct CpuHooks {
  static void Stub(uc_engine*, uint64_t address, uint32_t, void* data) {
    static_cast<Cpu*>(data)->onStub(static_cast<uint32_t>(address));
  }
  // The module's own instructions: the host's code in the stub region is not counted.
  static void Code(uc_engine*, uint64_t address, uint32_t, void* data) {
    if (address - StubBase >= StubSize) ++static_cast<Cpu*>(data)->instructions_;
  }
  static void X87(uc_engine* uc, uint64_t address, uint32_t, void*) { HostX87(uc, static_cast<uint32_t>(address)); }
  static void Write(uc_engine* uc, uc_mem_type, uint64_t address, int size, int64_t, void* data) {
    Cpu* cpu = static_cast<Cpu*>(data);
    if (address >= StackBase && address < StackBase + StackSize) return;
    if (address >= HeapBase && address < HeapBase + HeapSize) return;
    if (!cpu->writeWatcher_) return;
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    // The host's own return code, leaving a call's results in its frame.
    if (address - cpu->callFrame_ < Cpu::FrameSize && eip - StubBase < StubSize) return;
    cpu->writeWatcher_(static_cast<uint32_t>(address), static_cast<uint32_t>(size), eip);
  }
  static bool Invalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t, void* data) {
    Cpu* cpu = static_cast<Cpu*>(data);
    const char* kind = type == UC_MEM_READ_UNMAPPED || type == UC_MEM_READ_PROT     ? "read"
                       : type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "write"
                                                                                     : "instruction fetch";
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    if (cpu->pendingFault_.empty())
      cpu->pendingFault_ = std::string("bad memory access: ") + kind + " of " + std::to_string(size) + " bytes at " +
                           Hex(static_cast<uint32_t>(address), 8) + " (instruction at " + Hex(eip, 8) + ")";
    return false;
  }
  static bool InvalidInstruction(uc_engine* uc, void* data) {
    Cpu* cpu = static_cast<Cpu*>(data);
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    if (cpu->pendingFault_.empty()) cpu->pendingFault_ = "invalid instruction at " + Hex(eip, 8);
    return false;
  }
  static void Interrupt(uc_engine* uc, uint32_t number, void* data) {
    Cpu* cpu = static_cast<Cpu*>(data);
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    if (cpu->pendingFault_.empty())
      cpu->pendingFault_ = "CPU exception " + std::to_string(number) + " near " + Hex(eip, 8) +
                           (number == 0 ? " (integer division by zero)" : number == 3 ? " (breakpoint)" : "");
    uc_emu_stop(uc);
  }
};

uint32_t StubCall::arg(int i) const { return cpu_.read32(esp_ + 4 + 4 * static_cast<uint32_t>(i)); }

double StubCall::argDouble(int i) const {
  double d;
  cpu_.read(esp_ + 4 + 4 * static_cast<uint32_t>(i), &d, 8);
  return d;
}

// The emulator reserves this much address space for the code it translates, whatever the
// module needs, and ends the program with words of its own when it cannot.
constexpr size_t TranslationBuffer = size_t(1) << 30;

// Asks the system for the emulator's reservation first, so that a process without the
// address space for it (a ulimit -v, a crowded 32-bit host) hears why in our words.
void RequireAddressSpace() {
  void* probe = mmap(nullptr, TranslationBuffer, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED)
    throw HostError("emulator: not enough address space to start an emulated CPU, which reserves " +
                    std::to_string(TranslationBuffer >> 20) +
                    " MiB for the code it translates (is a limit such as ulimit -v set?)");
  munmap(probe, TranslationBuffer);
}

Cpu::Cpu() {
  RequireAddressSpace();
  void* table = mmap(nullptr, PageCount * sizeof *pageRegion_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (table == MAP_FAILED) throw HostError("emulator: no host memory for the page table");
  pageRegion_ = static_cast<const Region**>(table);
  void* perms = mmap(nullptr, PageCount, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (perms == MAP_FAILED) {
    munmap(pageRegion_, PageCount * sizeof *pageRegion_);
  munmap(pagePerms_, PageCount);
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

  uc_hook h;
  Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&CpuHooks::Stub), this, StubBase,
                    StubBase + StubEntries - 1),
        "stub hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&CpuHooks::Invalid), this, 1, 0),
        "memory hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&CpuHooks::InvalidInstruction), this, 1, 0),
        "instruction hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&CpuHooks::Interrupt), this, 1, 0),
        "interrupt hook");

  stubs_.reserve(StubEntries / 16);  // all it can hold: stubs stay where they are
  stubResult_ = allocateData(StubResultSize);
  // Reaching this address ends a call: the return sequences end with a jump to it.
  returnMagic_ = addStub("<return to host>", 0, nullptr);
  sequenceNext_ = addStub("<next call>", 0, nullptr);
  makeCallCode();
}

void Cpu::makeCallCode() {
  callFrame_ = allocateData(FrameSize);
  std::vector<uint8_t> entry = {0x8B, 0x25};  // mov esp, [frame.esp]
  le(entry, callFrame_ + FrameEsp, 4);
  entry.insert(entry.end(), {0x31, 0xED, 0xFF, 0x25});  // xor ebp, ebp; jmp [frame.target]
  le(entry, callFrame_ + FrameTarget, 4);
  callEntry_ = addCode(entry);
  for (int kind = 0; kind < ReturnKinds; ++kind) {
    std::vector<uint8_t> code = {0xA3};  // mov [frame.eax], eax
    le(code, callFrame_ + FrameEax, 4);
    code.insert(code.end(), {0x89, 0x25});  // mov [frame.espAfter], esp
    le(code, callFrame_ + FrameEspAfter, 4);
    if (kind == ReturnDoubleAndResetFpu || kind == ReturnDoubleToNext) {
      code.insert(code.end(), {0xDD, 0x1D});  // fstp qword [frame.st0]
      le(code, callFrame_ + FrameSt0, 4);
    }
    if (kind != ReturnOnly) {
      // What resetFpu() sets: every call starts on an empty x87 stack, the double popped.
      code.insert(code.end(), {0xDB, 0xE3, 0xD9, 0x2D});  // fninit; fldcw [frame.fpcw]
      le(code, callFrame_ + FrameFpcw, 4);
      code.insert(code.end(), {0x0F, 0xAE, 0x15});  // ldmxcsr [frame.mxcsr]
      le(code, callFrame_ + FrameMxcsr, 4);
    }
    code.push_back(0xE9);  // jmp returnMagic_, or in a sequence to the stub between calls
    const uint32_t end = kind == ReturnDoubleToNext ? sequenceNext_ : returnMagic_;
    le(code, end - (codeNext_ + static_cast<uint32_t>(code.size()) + 4), 4);
    callReturn_[kind] = addCode(code);
  }
  // Past its hook, the stub between a sequence's calls jumps where the hook said.
  std::vector<uint8_t> next = {0xFF, 0x25};  // jmp [frame.next]
  le(next, callFrame_ + FrameNext, 4);
  next.resize(16, 0xF4);
  write(sequenceNext_, next.data(), next.size());
  write32(callFrame_ + FrameMxcsr, 0x1F80);
  write32(callFrame_ + FrameFpcw, fpcw_);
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
  gdt[2] = Descriptor(0, 0xFFFFFFFF, false, 0);  // SS 0x10
  gdt[3] = Descriptor(0, 0xFFFFFFFF, true, 3);   // CS 0x1B
  gdt[4] = Descriptor(0, 0xFFFFFFFF, false, 3);  // DS, ES 0x23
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
    case X87Precision::Single24: fpcw_ = 0x007F; break;
    case X87Precision::Extended64: fpcw_ = 0x037F; break;
    default: fpcw_ = 0x027F; break;
  }
  uint32_t fpcw = fpcw_;
  uc_reg_write(uc_, UC_X86_REG_FPCW, &fpcw);
  write32(callFrame_ + FrameFpcw, fpcw_);
}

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
  for (uint64_t p = address; p < uint64_t(address) + size; p += 0x1000) codePages_[p >> 18] |= uint64_t(1) << ((p >> 12) & 63);
  forgetPageMappings();
}

void Cpu::forgetPageMappings() {
#if GAUGES_ENGINE_STORE_PATH
  if (engineCpu_) FlushEngineTlb(engineCpu_);
#endif
}

bool StoresMayHitCode(void* engineCpu, uint64_t address) {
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

void* KnownTranslation(void* engineCpu, uint64_t pc, uint64_t csBase, uint32_t flags, uint32_t cfMask) {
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

void RememberTranslation(void* engineCpu, uint64_t pc, void* block) {
  Cpu* cpu = runningCpu;
  if (cpu && cpu->engineCpu_ == engineCpu) cpu->knownBlocks_[Cpu::knownIndex(pc)] = {pc, block};
}

uint32_t Cpu::permsAt(uint32_t address) const {
  return pagePerms_[address >> 12] & ~PageMapped;
}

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
    throw HostError("emulator: write of " + std::to_string(length) + " bytes at " + Hex(address, 8) + " outside memory");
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
  uint32_t at = (dataNext_ + 15) & ~15u;
  if (uint64_t(at) + bytes > uint64_t(DataBase) + DataSize) throw HostError("emulator: host data region is full");
  dataNext_ = at + static_cast<uint32_t>(bytes);
  return at;
}

uint32_t Cpu::putString(const std::string& text) {
  uint32_t at = allocateData(text.size() + 1);
  write(at, text.c_str(), text.size() + 1);
  return at;
}

uint32_t Cpu::addStub(const std::string& name, uint32_t argBytes, StubFn fn) {
  if (stubNext_ + 16 > StubBase + StubEntries) throw HostError("emulator: stub region is full");
  uint32_t at = stubNext_;
  stubNext_ += 16;
  // The hook serves the stub at its first byte, a jump to the code that returns the result
  // the stub left; past the jump, hlt: a fault if ever reached.
  uint8_t code[16];
  std::memset(code, 0xF4, sizeof code);
  code[0] = 0xE9;  // jmp rel32
  uint32_t rel = stubReturn(argBytes) - (at + 5);
  std::memcpy(code + 1, &rel, 4);
  write(at, code, sizeof code);
  stubs_.push_back({name, argBytes, std::move(fn)});
  return at;
}

uint32_t Cpu::stubReturn(uint32_t argBytes) {
  if (auto it = stubReturns_.find(argBytes); it != stubReturns_.end()) return it->second;
  std::vector<uint8_t> code = {0xA1};  // mov eax, [result]
  le(code, stubResult_ + StubResultLow, 4);
  code.insert(code.end(), {0x8B, 0x15});  // mov edx, [result + 4]
  le(code, stubResult_ + StubResultHigh, 4);
  code.insert(code.end(), {0x80, 0x3D});  // cmp byte [result + 8], 0
  le(code, stubResult_ + StubResultIsDouble, 4);
  code.insert(code.end(), {0x00, 0x74, 0x06});  // je past the load
  code.insert(code.end(), {0xDD, 0x05});        // fld qword [result + 16]
  le(code, stubResult_ + StubResultNumber, 4);
  code.push_back(0xC2);  // ret argBytes
  le(code, argBytes, 2);
  return stubReturns_[argBytes] = addCode(code);
}

uint32_t Cpu::addAnswer(uint64_t value, uint32_t argBytes) {
  std::vector<uint8_t> code = {0xB8};  // mov eax, low word
  le(code, static_cast<uint32_t>(value), 4);
  code.push_back(0xBA);  // mov edx, high word
  le(code, static_cast<uint32_t>(value >> 32), 4);
  code.push_back(0xC2);  // ret argBytes
  le(code, argBytes, 2);
  return addCode(code);
}

uint32_t Cpu::addCode(const std::vector<uint8_t>& code) {
  uint32_t size = (static_cast<uint32_t>(code.size()) + 15) & ~15u;
  if (codeNext_ + size > StubBase + StubSize) throw HostError("emulator: stub region is full");
  uint32_t at = codeNext_;
  codeNext_ += size;
  write(at, code.data(), code.size());
  return at;
}

uint32_t Cpu::addTrap(const std::string& why) {
  return addStub(why, 0, [why](StubCall& call) -> StubResult {
    call.cpu().fail(why);
    return StubResult::Int(0);
  });
}

void Cpu::fail(const std::string& why) {
  if (pendingFault_.empty()) pendingFault_ = why;
  uc_emu_stop(uc_);
}

std::vector<size_t> Cpu::runX87OnTheHost(uint32_t begin, uint32_t size) {
  std::vector<uint8_t> code(size);
  read(begin, code.data(), size);
  std::vector<size_t> hooks;
  for (uint32_t i = 0; i + 1 < size; ++i) {
    uint8_t b = code[i + 1];
    bool wanted = code[i] == 0xD9 && (b == 0xF0 || b == 0xF1 || b == 0xF2 || b == 0xF3 || b == 0xF5 || b == 0xF8 ||
                                      b == 0xF9 || b == 0xFB || b == 0xFD || b == 0xFE || b == 0xFF);
    if (!wanted) continue;
    // A hook fires only where an instruction begins, so bytes inside others cost nothing.
    uc_hook h;
    Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&CpuHooks::X87), this, begin + i, begin + i),
          "x87 hook");
    hooks.push_back(h);
  }
  return hooks;
}

void Cpu::removeHooks(const std::vector<size_t>& hooks) {
  for (size_t h : hooks) uc_hook_del(uc_, h);
}

void Cpu::countInstructions(bool on) {
  if (on == (hookCodeHandle_ != 0)) return;
  if (on) {
    uc_hook h;
    Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&CpuHooks::Code), this, 1, 0), "code hook");
    hookCodeHandle_ = h;
  } else {
    uc_hook_del(uc_, hookCodeHandle_);
    hookCodeHandle_ = 0;
  }
  // Code translated before this point carries the old hooks: translate it again.
  dropTranslations();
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

void Cpu::watchWrites(WriteWatcher watcher) {
  writeWatcher_ = std::move(watcher);
  bool on = static_cast<bool>(writeWatcher_);
  if (on == (hookWriteHandle_ != 0)) return;
  if (on) {
    uc_hook h;
    Check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&CpuHooks::Write), this, 1, 0), "write hook");
    hookWriteHandle_ = h;
  } else {
    uc_hook_del(uc_, hookWriteHandle_);
    hookWriteHandle_ = 0;
  }
  // Code translated before the hook stores straight to pages whose mapping says they hold no
  // code; mapped again, every page sends its stores through the hook (and, unwatched, no longer).
  forgetPageMappings();
}

void Cpu::onStub(uint32_t address) {
  const uint32_t index = (address - StubBase) / 16;
  // Inside code placed in the stub region: runs as it is.
  if ((address - StubBase) % 16 || index >= stubs_.size()) return;
  if (address == sequenceNext_) {
    nextInSequence();
    return;
  }
  if (address == returnMagic_) {
    // The call returned to the host. The run is stopped here rather than by uc_emu_start's
    // `until` address: Unicorn translates the block at that address anew at every start, and
    // its translation buffer keeps every copy until it is full, a gigabyte later.
    returned_ = true;
    uc_emu_stop(uc_);
    return;
  }
  uint32_t esp = 0;
  uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
  StubCall call(*this, esp);
  StubResult result;
  const uint64_t nestedBefore = nestedRuns_;
  const uint32_t argBytes = stubs_[index].argBytes;
  try {
    result = stubs_[index].fn(call);  // the table never moves: a stand-in may add stubs
  } catch (const std::exception& e) {
    fail(stubs_[index].name + ": " + e.what());
    return;
  }
  if (!pendingFault_.empty()) return;
  // The stub's jump goes on to code that loads the result and pops the arguments. Setting
  // the registers here instead would make the engine leave its translated code and look up
  // the caller's anew, which cost more than the call's own work.
  uint8_t slot[StubResultSize] = {};
  std::memcpy(slot + StubResultLow, &result.value, 8);  // low word, then high word
  slot[StubResultIsDouble] = result.isDouble ? 1 : 0;
  std::memcpy(slot + StubResultNumber, &result.number, 8);
  write(stubResult_, slot, sizeof slot);
  if (nestedRuns_ != nestedBefore) {
    // Module code ran from inside the stub and the engine's state is the one restored after
    // it, at the stub: go on at that return code from a fresh start.
    uint32_t eip = stubReturn(argBytes);
    uc_reg_write(uc_, UC_X86_REG_EIP, &eip);
  }
}

Cpu::Placed Cpu::place(uint32_t routine, std::span<const uint32_t> args, const std::string& what, uint32_t esp,
                       bool cdecl, ReturnKind kind) {
  // The return address, then the arguments, first argument lowest.
  esp -= 4 * static_cast<uint32_t>(args.size() + 1);
  write32(esp, callReturn_[kind]);
  write(esp + 4, args.data(), 4 * args.size());
  const uint32_t expected = cdecl ? esp + 4 : esp + 4 + 4 * static_cast<uint32_t>(args.size());
  // Where to start; EAX and the stack after left 0, so that a module that jumps to
  // returnMagic_ without the return code fails the stack check.
  const uint32_t entry[4] = {esp, routine, 0, 0};
  static_assert(FrameEsp == 0 && FrameTarget == 4 && FrameEax == 8 && FrameEspAfter == 12);
  write(callFrame_ + FrameEsp, entry, sizeof entry);
  watchdog_->started();
  return {routine, esp, expected, args.size(), &what};
}

Cpu::Back Cpu::back() const {
  Back b;
  static_assert(FrameEspAfter == FrameEax + 4 && FrameSt0 == FrameEax + 8 && sizeof b == 16);
  read(callFrame_ + FrameEax, &b, sizeof b);
  return b;
}

std::string Cpu::stackFault(const Placed& call, const Back& back) {
  if (back.esp == call.expected) return {};
  const int32_t off = static_cast<int32_t>(back.esp - (call.esp + 4));
  return "returned with the stack off by " + std::to_string(off) + " bytes: a stdcall routine removes its " +
         std::to_string(4 * call.argCount) + " bytes of arguments";
}

std::string Cpu::enter() {
  pendingFault_.clear();
  if (depth_ == 0 && dropAllPending_) dropAll();
  if (depth_ == 0) watchdog_->entering();
  ++depth_;
  Cpu* outer = runningCpu;
  runningCpu = this;
  fpuAsNew_ = false;
  returned_ = false;
  uc_err err = uc_emu_start(uc_, callEntry_, NeverReached, 0, 0);
  const bool returned = returned_;
  returned_ = false;  // an enclosing call has not returned yet
  runningCpu = outer;
  --depth_;
  if (depth_ == 0) watchdog_->left();
  std::string fault = pendingFault_;
  pendingFault_.clear();
  if (fault.empty() && !returned && watchdog_->fired()) fault = RunawayFault;
  if (fault.empty() && (err != UC_ERR_OK || !returned)) {
    uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    fault = err != UC_ERR_OK ? std::string(uc_strerror(err)) + " at " + Hex(eip, 8)
                             : "stopped at " + Hex(eip, 8) + " without returning";
  }
  return fault;
}

void Cpu::throwFault(const Placed& call, const std::string& fault) {
  resetFpu();
  throw ModuleFault("the module faulted in " + *call.what + " (called at " + Hex(call.routine, 8) + "): " + fault);
}

uint32_t Cpu::run(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, uint32_t esp,
                  bool cdecl, ReturnKind kind, double* st0) {
  const Placed call = place(routine, args, what, esp, cdecl, kind);
  std::string fault = enter();
  const Back b = back();
  if (fault.empty()) fault = stackFault(call, b);
  if (!fault.empty()) throwFault(call, fault);
  if (kind != ReturnOnly) fpuAsNew_ = true;
  if (st0) *st0 = b.st0;
  return b.eax;
}

// The top of the stack for a call the host makes (not one from inside a stub).
constexpr uint32_t CallStackTop = StackBase + StackSize - 64;

void Cpu::callSequence(const NextCall& next) {
  if (inCall()) throw HostError("emulator: a sequence of calls started from inside a call");
  SequencedCall call;
  if (!next(nullptr, call)) return;
  if (!fpuAsNew_) resetFpu();
  sequence_ = {&next, place(static_cast<uint32_t>(call.routine), {&call.arg, 1}, *call.what, CallStackTop, false,
                            ReturnDoubleToNext), nullptr};
  const std::string fault = enter();
  const Sequence ended = sequence_;
  sequence_ = {};
  if (ended.thrown) {
    fpuAsNew_ = true;  // the last call returned through the reset
    std::rethrow_exception(ended.thrown);
  }
  if (!fault.empty()) throwFault(ended.current, fault);
  fpuAsNew_ = true;
}

void Cpu::nextInSequence() {
  // The call that ended left its results in the frame and the FPU as new.
  const Back b = back();
  std::string fault = watchdog_->fired() ? RunawayFault : stackFault(sequence_.current, b);
  if (!fault.empty()) {
    write32(callFrame_ + FrameNext, returnMagic_);
    fail(fault);
    return;
  }
  SequencedCall call;
  bool more = false;
  try {
    more = (*sequence_.next)(&b.st0, call);
  } catch (...) {
    sequence_.thrown = std::current_exception();
    write32(callFrame_ + FrameNext, returnMagic_);
    uc_emu_stop(uc_);
    return;
  }
  if (!more) {
    write32(callFrame_ + FrameNext, returnMagic_);
    return;
  }
  sequence_.current = place(static_cast<uint32_t>(call.routine), {&call.arg, 1}, *call.what, CallStackTop, false,
                            ReturnDoubleToNext);
  write32(callFrame_ + FrameNext, callEntry_);
}

uint32_t Cpu::call(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, double* st0,
                   bool cdecl) {
  // A stand-in that runs module code (a library's entry point) calls from inside a call.
  if (depth_ > 0) return callNested(routine, args, what, cdecl, st0);
  if (!fpuAsNew_) resetFpu();
  // The returned double is popped: every call starts on an empty x87 stack.
  return run(routine, args, what, CallStackTop, cdecl,
             st0 ? ReturnDoubleAndResetFpu : ReturnAndResetFpu, st0);
}

uint32_t Cpu::callNested(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, bool cdecl,
                         double* st0) {
  ++nestedRuns_;
  uc_context* saved = nullptr;
  Check(uc_context_alloc(uc_, &saved), "context");
  uc_context_save(uc_, saved);
  uint32_t esp = 0;
  uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
  uint32_t eax = 0;
  try {
    // The double's return code resets the FPU; the interrupted call's comes back with its context.
    eax = run(routine, args, what, (esp - 256) & ~15u, cdecl, st0 ? ReturnDoubleAndResetFpu : ReturnOnly, st0);
  } catch (...) {
    uc_context_restore(uc_, saved);
    uc_context_free(saved);
    throw;
  }
  uc_context_restore(uc_, saved);
  uc_context_free(saved);
  return eax;
}

}  // namespace gaugehost::emu
