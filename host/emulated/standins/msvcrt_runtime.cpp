// msvcrt: the C runtime's start-up tables, locale, exit, and the heap.
#include <vector>

#include "host/emulated/process.h"
#include "host/emulated/standins/standin.h"

namespace gaugehost::emu {

namespace {

constexpr uint32_t LconvBytes = 64, LconvTexts = 10, LconvCharMaxAt = 40;

// _initterm runs module code: it is module-side code itself, so no call nests.
const std::vector<uint8_t> InittermCode = {
    0x56,                    // push esi
    0x57,                    // push edi
    0x8B, 0x74, 0x24, 0x0C,  // mov esi, [esp+12]: first entry
    0x8B, 0x7C, 0x24, 0x10,  // mov edi, [esp+16]: end
    0x39, 0xFE,              // loop: cmp esi, edi
    0x73, 0x0D,              // jae done
    0x8B, 0x06,              // mov eax, [esi]
    0x85, 0xC0,              // test eax, eax
    0x74, 0x02,              // jz next
    0xFF, 0xD0,              // call eax
    0x83, 0xC6, 0x04,        // next: add esi, 4
    0xEB, 0xEF,              // jmp loop
    0x5F,                    // done: pop edi
    0x5E,                    // pop esi
    0xC3,                    // ret
};

void Start(Process& p) {
  Cpu& cpu = p.cpu();
  MsvcrtState& m = p.msvcrt();
  m.errnoAddress = cpu.allocateData(4);
  m.iobAddress = cpu.allocateData(3 * MsvcrtState::IobEntrySize);
  uint32_t mbCurMax = cpu.allocateData(4);
  cpu.write32(mbCurMax, 1);
  // struct lconv of the "C" locale: "." as decimal point, everything else empty.
  m.lconvAddress = cpu.allocateData(LconvBytes);
  uint32_t point = cpu.putString("."), empty = cpu.putString("");
  for (uint32_t i = 0; i < LconvTexts; ++i) cpu.write32(m.lconvAddress + 4 * i, i == 0 ? point : empty);
  std::vector<uint8_t> charMax(8, 127);
  cpu.write(m.lconvAddress + LconvCharMaxAt, charMax.data(), charMax.size());
  m.cLocale = cpu.putString("C");
  p.exportData("msvcrt.dll", "_iob", m.iobAddress);
  p.exportData("msvcrt.dll", "__mb_cur_max", mbCurMax);
  p.exportData("msvcrt.dll", "_initterm", cpu.addCode(InittermCode));
}

StubResult Fail(Process& p, const std::string& why) {
  p.cpu().fail(why);
  return Int(0);
}

// Functions registered to run at exit run when their module is detached.
StubResult OnExit(Process& p, StubCall& c) {
  p.msvcrt().onExit.push_back(c.arg(0));
  return Int(c.arg(0));
}

StubResult Calloc(Process& p, StubCall& c) {
  uint64_t bytes = uint64_t(c.arg(0)) * c.arg(1);
  if (bytes > HeapSize) return Int(0);
  uint32_t at = p.heap().allocate(static_cast<uint32_t>(bytes));
  if (at) {
    std::vector<uint8_t> zero(bytes, 0);
    p.cpu().write(at, zero.data(), zero.size());
  }
  return Int(at);
}

StubResult Realloc(Process& p, StubCall& c) {
  Heap& heap = p.heap();
  uint32_t old = c.arg(0), bytes = c.arg(1);
  if (!old) return Int(heap.allocate(bytes));
  uint32_t oldSize = heap.sizeOf(old);
  if (!oldSize) return Fail(p, "realloc of " + std::to_string(old) + ", which is no live heap block");
  if (!bytes) {
    heap.release(old);
    return Int(0);
  }
  uint32_t at = heap.allocate(bytes);
  if (!at) return Int(0);
  std::vector<uint8_t> copy(std::min(oldSize, bytes));
  p.cpu().read(old, copy.data(), copy.size());
  p.cpu().write(at, copy.data(), copy.size());
  heap.release(old);
  return Int(at);
}

StubResult Free(Process& p, StubCall& c) {
  uint32_t at = c.arg(0);
  if (at && !p.heap().release(at)) return Fail(p, "free of " + std::to_string(at) + ", which is no live heap block");
  return Int(0);
}

constexpr auto C = Convention::Cdecl;

const StandIn Rows[] = {
    // name                  bytes conv body
    {"_lock", 4, C, ReturnZero, Fixed},
    {"_unlock", 4, C, ReturnZero, Fixed},
    {"_errno", 0, C, [](Process& p, StubCall&) { return Int(p.msvcrt().errnoAddress); }, Fixed},
    {"__p__iob", 0, C, [](Process& p, StubCall&) { return Int(p.msvcrt().iobAddress); }, Fixed},
    {"___mb_cur_max_func", 0, C, ReturnOne, Fixed},
    {"___lc_codepage_func", 0, C, ReturnZero, Fixed},
    {"localeconv", 0, C, [](Process& p, StubCall&) { return Int(p.msvcrt().lconvAddress); }, Fixed},
    {"setlocale", 8, C, [](Process& p, StubCall&) { return Int(p.msvcrt().cLocale); }},
    {"_amsg_exit", 4, C,
     [](Process& p, StubCall& c) {
       return Fail(p, "the module's C runtime stopped it (_amsg_exit " + std::to_string(c.arg(0)) + ")");
     }},
    {"abort", 0, C, [](Process& p, StubCall&) { return Fail(p, "the module called abort()"); }},
    {"exit", 4, C,
     [](Process& p, StubCall& c) {
       return Fail(p, "the module called exit(" + std::to_string(static_cast<int32_t>(c.arg(0))) + ")");
     }},
    {"_onexit", 4, C, OnExit},
    {"atexit", 4, C,
     [](Process& p, StubCall& c) {
       OnExit(p, c);
       return Int(0);
     }},
    {"malloc", 4, C, [](Process& p, StubCall& c) { return Int(p.heap().allocate(c.arg(0))); }},
    {"calloc", 8, C, Calloc},
    {"realloc", 8, C, Realloc},
    {"free", 4, C, Free},
    {"_msize", 4, C, [](Process& p, StubCall& c) { return Int(p.heap().sizeOf(c.arg(0))); }},
};

}  // namespace

const StandInLibrary MsvcrtRuntimeStandIns = Library("msvcrt.dll", Rows, Start);

}  // namespace gaugehost::emu
