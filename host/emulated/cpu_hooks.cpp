// Unicorn's callbacks into the emulated CPU (see cpu.cpp for the files of the Cpu): stubs,
// faults, the write watch and the instruction count; and the x87 instructions the engine
// computes wrongly, run on the host CPU instead.
#include <cstring>

#include "host/base/message_format.h"
#include "host/emulated/cpu_internal.h"
#include "host/emulated/engine_store_path.h"

namespace gaugehost::emu {

namespace {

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
    case 0xF0:
      __asm__ volatile("f2xm1" : "=t"(r0) : "0"(st0));
      break;
    case 0xF1:
      __asm__ volatile("fyl2x" : "=t"(r0) : "0"(st0), "u"(st1) : "st(1)");
      depth = -1;
      break;
    case 0xF2:
      __asm__ volatile("fptan\n\tfnstsw %%ax\n\tfstp %%st(0)" : "=t"(r0), "=a"(sw) : "0"(st0));
      r1 = 1.0L;
      depth = 1;
      break;
    case 0xF3:
      __asm__ volatile("fpatan" : "=t"(r0) : "0"(st0), "u"(st1) : "st(1)");
      depth = -1;
      break;
    case 0xF5:
      __asm__ volatile("fprem1\n\tfnstsw %%ax" : "=t"(r0), "=a"(sw) : "0"(st0), "u"(st1));
      break;
    case 0xF8:
      __asm__ volatile("fprem\n\tfnstsw %%ax" : "=t"(r0), "=a"(sw) : "0"(st0), "u"(st1));
      break;
    case 0xF9:
      __asm__ volatile("fyl2xp1" : "=t"(r0) : "0"(st0), "u"(st1) : "st(1)");
      depth = -1;
      break;
    case 0xFB:
      __asm__ volatile("fsincos\n\tfnstsw %%ax" : "=t"(r1), "=u"(r0), "=a"(sw) : "0"(st0));
      depth = 1;
      break;
    case 0xFD:
      __asm__ volatile("fscale" : "=t"(r0) : "0"(st0), "u"(st1));
      break;
    case 0xFE:
      __asm__ volatile("fsin\n\tfnstsw %%ax" : "=t"(r0), "=a"(sw) : "0"(st0));
      break;
    case 0xFF:
      __asm__ volatile("fcos\n\tfnstsw %%ax" : "=t"(r0), "=a"(sw) : "0"(st0));
      break;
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

}  // namespace

// Unicorn's callbacks, given the Cpu as their user data.
struct Cpu::Hooks {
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
                           (number == 0   ? " (integer division by zero)"
                            : number == 3 ? " (breakpoint)"
                                          : "");
    uc_emu_stop(uc);
  }
};

void Cpu::addLastingHooks() {
  uc_hook h;
  Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Hooks::Stub), this, StubBase,
                    StubBase + StubEntries - 1),
        "stub hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Hooks::Invalid), this, 1, 0), "memory hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&Hooks::InvalidInstruction), this, 1, 0),
        "instruction hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Hooks::Interrupt), this, 1, 0), "interrupt hook");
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
    Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Hooks::X87), this, begin + i, begin + i),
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
    Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Hooks::Code), this, 1, 0), "code hook");
    hookCodeHandle_ = h;
  } else {
    uc_hook_del(uc_, hookCodeHandle_);
    hookCodeHandle_ = 0;
  }
  // Code translated before this point carries the old hooks: translate it again.
  dropTranslations();
}

void Cpu::watchWrites(WriteWatcher watcher) {
  writeWatcher_ = std::move(watcher);
  bool on = static_cast<bool>(writeWatcher_);
  if (on == (hookWriteHandle_ != 0)) return;
  if (on) {
    uc_hook h;
    Check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Hooks::Write), this, 1, 0), "write hook");
    hookWriteHandle_ = h;
  } else {
    uc_hook_del(uc_, hookWriteHandle_);
    hookWriteHandle_ = 0;
  }
  // Code translated before the hook stores straight to pages whose mapping says they hold no
  // code; mapped again, every page sends its stores through the hook (and, unwatched, no longer).
  forgetPageMappings();
}

}  // namespace gaugehost::emu
