// The emulating host's own parts against fixture modules of ours: the PE loader, faults in
// module code, msvcrt's formatter and USER32's wsprintfA as the modules meet them, the heap.
#include <gtest/gtest.h>

#include "tests/scratch.h"

#include <sys/resource.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "host/emulated/cpu.h"
#include "host/emulated/heap.h"
#include "host/emulated/msvcrt_format.h"
#include "host/emulated/pe_image.h"
#include "host/emulated/process.h"
#include "host/window/panel_window.h"
#include "tests/fixture/fixture_gauge.h"

using namespace gaugehost;

namespace {

std::string Gauge(const std::string& name) { return std::string(GAUGES_DIR) + "/" + name + ".gau"; }
std::string Broken(const std::string& name) { return std::string(BROKEN_DIR) + "/" + name + ".gau"; }

std::string RefusalOf(const std::string& path) {
  VariableStore vars;
  try {
    LoadedGauge panel(path, vars);
  } catch (const HostError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(EmulatedLoader, RelocatesAModuleWhosePreferredBaseIsTaken) {
  // Linked at the emulated heap's address, so the loader must move it and apply relocations.
  VariableStore vars;
  vars.set(FixtureTokenA, 2.5);
  vars.set(FixtureTokenB, 4);
  vars.set(FixtureTokenNeedle, 50);
  PanelWindow s(Gauge("Kv_Relocated"), vars);
  uintptr_t linkage = s.module().image().exportAddress("Linkage");
  EXPECT_TRUE(linkage < 0x01000000 || linkage >= 0x02000000) << std::hex << linkage;
  s.frames(1);
  const auto& e = s.module().elements();
  EXPECT_EQ(e[1].text, "10") << "pointers in the records and the code were relocated";
  EXPECT_EQ(e[4].value[0], 50.0);
  EXPECT_EQ(s.module().layout().chain[4].table.size(), 2u);
  EXPECT_EQ(s.module().layout().chain[4].table[1].value, 100.0);
}

TEST(EmulatedLoader, RefusesWhatItCannotLoadWithTheReason) {
  const struct {
    std::string path, reason;
  } cases[] = {
      {Broken("Kv_Broken6"), "imports what this host does not provide: KERNEL32.dll!Beep"},
      {Broken("Kv_Broken5"), "entry point returned FALSE"},
      {Broken("NotAModule"), "not a PE32 module (no MZ header"},
      {std::string(SOUND_DIR) + "/GaugeSound.dll", "does not export Linkage"},
  };
  for (const auto& c : cases) EXPECT_NE(RefusalOf(c.path).find(c.reason), std::string::npos) << RefusalOf(c.path);
}

TEST(EmulatedFaults, AFaultInTheModuleNamesTheCallAndWhereItHappened) {
  const struct {
    FixtureTrap trap;
    const char* what;
  } cases[] = {
      {FixtureTrapBadWrite, "bad memory access: write of 4 bytes at 0x00000010"},
      {FixtureTrapRunaway, "without returning (a runaway loop)"},
      {FixtureTrapMissingEntry, "host function table entry +0x10"},
  };
  for (const auto& c : cases) {
    VariableStore vars;
    vars.set(FixtureTokenTrap, c.trap);
    LoadedGauge panel(Gauge("Kv_TestFixture"), vars);
    try {
      panel.service(6);
      ADD_FAILURE() << "trap " << c.trap << " went unnoticed";
    } catch (const ModuleFault& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("in the service callback (code 6)"), std::string::npos) << message;
      EXPECT_NE(message.find(c.what), std::string::npos) << message;
    }
    // The host goes on: the same module still answers once the fault is gone.
    vars.set(FixtureTokenTrap, 0);
    vars.set(FixtureTokenA, 7);
    panel.clearCalls();
    EXPECT_NO_THROW(panel.service(6));
    ASSERT_FALSE(panel.keyEvents().empty());
    EXPECT_EQ(panel.keyEvents().back().value, 7u);
  }
}

// What msvcrt.dll writes, with its own rounding of decimal digits (half up) and its own
// texts for infinities and NaNs; glibc would write 0, 2 and 0.12 for the first three.
// A copy of `path` whose imports `a` and `b` are bound the other way round: each call to one
// reaches the other, as in a module damaged on the way to the user.
std::string WithImportsSwapped(const std::string& path, const std::string& a, const std::string& b) {
  emu::PeFile pe(path);
  std::vector<uint8_t> bytes = pe.bytes();
  auto offsetOf = [&](uint32_t rva) -> size_t {
    for (const emu::PeSection& sec : pe.sections())
      if (rva >= sec.rva && rva < sec.rva + sec.rawSize) return sec.rawOffset + (rva - sec.rva);
    throw std::runtime_error("RVA outside the file");
  };
  auto word = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto name = [&](uint32_t rva) { return std::string(reinterpret_cast<const char*>(bytes.data() + offsetOf(rva))); };
  std::vector<size_t> slots[2];  // file offsets of the lookup and address entries of a and b
  for (uint32_t d = pe.directory(emu::DirImport).first; word(offsetOf(d + 12)); d += 20)
    for (uint32_t table : {word(offsetOf(d)), word(offsetOf(d + 16))})
      for (uint32_t at = table; word(offsetOf(at)); at += 4) {
        std::string n = name(word(offsetOf(at)) + 2);
        if (n == a) slots[0].push_back(offsetOf(at));
        if (n == b) slots[1].push_back(offsetOf(at));
      }
  if (slots[0].size() != 2 || slots[1].size() != 2) throw std::runtime_error("imports not found");
  for (int k = 0; k < 2; ++k) {
    uint32_t va = word(slots[0][k]), vb = word(slots[1][k]);
    std::memcpy(bytes.data() + slots[0][k], &vb, 4);
    std::memcpy(bytes.data() + slots[1][k], &va, 4);
  }
  std::string out = (ScratchFolder("swapped") += "-" + std::filesystem::path(path).filename().string()).string();
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out;
}

TEST(EmulatedFaults, AFaultWhileTheGaugeIsRemovedIsReportedLikeAnyOther) {
  // Every call to GetModuleHandleA reaches VirtualProtect, which takes 16 bytes of arguments
  // to its 4: the service callback breaks its stack at the first update, and again at removal.
  std::string damaged = WithImportsSwapped(Gauge("Kv_PitotDial"), "GetModuleHandleA", "VirtualProtect");
  {
    PanelWindow s(damaged, VariableStore{});
    EXPECT_THROW(s.frames(3), ModuleFault);
    try {
      s.close();
      ADD_FAILURE() << "the removal's fault went unnoticed";
    } catch (const ModuleFault& e) {
      EXPECT_NE(std::string(e.what()).find("the service callback (code 12)"), std::string::npos) << e.what();
    }
  }
  {
    // Left to the destructor while the first fault is on its way, the second is only reported.
    try {
      PanelWindow s(damaged, VariableStore{});
      s.frames(3);
    } catch (const ModuleFault& e) {
      EXPECT_NE(std::string(e.what()).find("the service callback (code 6)"), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove(damaged);
}

TEST(MsvcrtStandIn, FormatsAsMsvcrtDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double indefinite;
  const uint64_t indefiniteBits = 0xFFF8000000000000ull;
  std::memcpy(&indefinite, &indefiniteBits, 8);
  enum { F, F0, F1, F2, E, G, W5F1, Z5F1, F3, UE, UG, PF1 };
  const struct {
    int format;
    double value;
    const char* text;
  } cases[] = {
      {F0, 0.5, "1"},
      {F0, 2.5, "3"},
      {F2, 0.125, "0.13"},
      {F2, 2.675, "2.67"},
      {F0, 1.5, "2"},
      {F, 1180591620717411303424.0, "1180591620717411300000.000000"},
      {F0, 1e20, "100000000000000000000"},
      {E, 1.0, "1.000000e+000"},
      {UE, 12345.678, "1.234568E+004"},
      {G, 1e20, "1e+020"},
      {G, 0.0001, "0.0001"},
      {UG, 0.00001234, "1.234E-005"},
      {F, inf, "1.#INF00"},
      {F, -inf, "-1.#INF00"},
      {F2, inf, "1.#J"},
      {F0, inf, "1"},
      {F, nan, "1.#QNAN0"},
      {F1, nan, "1.$"},
      {F, indefinite, "-1.#IND00"},
      {E, inf, "1.#INF00e+000"},
      {G, nan, "1.#QNAN"},
      {W5F1, -0.04, " -0.0"},
      {Z5F1, 2.5, "002.5"},
      {F3, 1.0005, "1.000"},
      {PF1, 3.25, "+3.3"},
  };
  VariableStore vars;
  LoadedGauge panel(Gauge("Kv_MsvcrtFormat"), vars);
  for (const auto& c : cases) {
    vars.set(701, c.format);
    vars.set(702, c.value);
    panel.service(6);
    EXPECT_EQ(panel.runElements()[1].text, c.text) << "format " << c.format << " of " << c.value;
  }
}

TEST(WsprintfStandIn, FormatsIntegersAndStringsOnly) {
  // Windows' integer formatter: no floating conversions, 1023 characters at most.
  const uint32_t words[] = {7, static_cast<uint32_t>(-42), 0xBEEF, 9};
  int next = 0;
  emu::FormatArgs args{[&]() { return words[next++ % 4]; }, [](uint32_t) { return std::string("abc"); }};
  EXPECT_EQ(emu::FormatWsprintf("1%d%d.%d%d", args), "17-42.488799");
  next = 0;
  EXPECT_EQ(emu::FormatWsprintf("[%5d|%-4d|%#x|%04u]", args), "[    7|-42 |0xbeef|0009]");
  next = 0;
  EXPECT_EQ(emu::FormatWsprintf("%f %s", args), "f abc");
  EXPECT_EQ(emu::FormatWsprintf(std::string(2000, 'x'), args).size(), 1023u);
}

// A process that loads modules again and again (a panel listed window by window, a live
// panel rebuilt at every change of a file) gets back what each one took: its host function
// table entries, its text buffers, its thread-local slot. Before, a load some 1,500 loads on
// found the stub region full, and the TLS slots ran past their page after 1,024.
TEST(EmulatedProcess, ModulesLoadedAgainAndAgainGiveBackWhatTheyTook) {
  RunnerOptions options;
  options.group = NewProcessGroup();
  VariableStore vars;
  for (int i = 0; i < 1600; ++i) {  // past the 1,536 loads the stub region held at most
    LoadedGauge gauge(Gauge("Kv_TestFixture"), vars, options);
    if (i % 400 == 0) gauge.runElements();
  }
  LoadedGauge last(Gauge("Kv_TestFixture"), vars, options);
  EXPECT_NO_THROW(last.runElements());
}

// The most memory this process has held, in MiB.
long PeakMiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Lengths and widths a module got wrong (a negative count, a swapped argument) fault the call
// at once, in the host's words, before the host allocates or copies anything of that size;
// wsprintfA stops at its 1,024 characters as Windows' does.
TEST(EmulatedStandIns, LengthsAModuleGotWrongCostNothingAndFaultInTheHostsWords) {
  emu::Process process({});
  emu::Cpu& cpu = process.cpu();
  const uint32_t msvcrt = process.loadLibrary("msvcrt.dll"), user32 = process.loadLibrary("USER32.dll"),
                 kernel32 = process.loadLibrary("KERNEL32.dll");
  const uint32_t buffer = process.heap().allocate(2048), other = process.heap().allocate(2048);
  auto text = [&](const std::string& t) { return cpu.putString(t); };
  const uint32_t list = process.heap().allocate(8);  // a va_list: INT32_MIN, 5
  const uint32_t words[] = {0x80000000u, 5};
  cpu.write(list, words, sizeof words);
  const uint32_t out = process.msvcrt().iobAddress + emu::MsvcrtState::IobEntrySize;  // stdout
  const struct {
    uint32_t dll;
    const char* name;
    std::vector<uint32_t> args;
    const char* fault;  // nullptr: no fault
  } cases[] = {
      {msvcrt, "memset", {buffer, 0, 0xFFFFFFF0u}, "memset: writes 4294967280 bytes at "},
      {msvcrt, "memcpy", {buffer, 0x10, 0xFFFFFF00u}, "memcpy: reads 4294967040 bytes at 0x00000010"},
      {msvcrt, "memmove", {buffer, other, 0x7FFFFFFFu}, "memmove: reads 2147483647 bytes at "},
      {msvcrt, "memcmp", {buffer, other, 0xFFFFFFFFu}, nullptr},  // differs within the buffers
      {msvcrt, "strncpy", {buffer, text("abc"), 0xFFFFFFFFu}, "strncpy: writes 4294967295 bytes at "},
      {msvcrt, "vfprintf", {out, text("%*d"), list}, "vfprintf: a field of 2147483647 characters, more than"},
      {msvcrt, "sprintf", {buffer, text("%2147483648d"), 1}, "sprintf: a field of 2147483647 characters"},
      {msvcrt, "sprintf", {buffer, text("%.999999999f"), 0, 0}, "sprintf: a field of 999999999 characters"},
      {user32, "wsprintfA", {buffer, text("%999999999s"), text("x")}, nullptr},
      {kernel32, "MultiByteToWideChar", {0, 0, buffer, 0x7FFFFFFFu, other, 8}, "reads 2147483647 bytes at "},
  };
  cpu.write(other, "b", 2);
  const long before = PeakMiB();
  for (const auto& c : cases) {
    const uint32_t routine = process.procAddress(c.dll, c.name);
    ASSERT_NE(routine, 0u) << c.name;
    std::string fault = "(none)";
    uint32_t eax = 0;
    try {
      eax = cpu.call(routine, c.args, "the test's call", nullptr, std::string(c.name) != "MultiByteToWideChar");
    } catch (const ModuleFault& e) {
      fault = e.what();
    }
    if (c.fault) {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
      EXPECT_EQ(fault.find("std::"), std::string::npos) << fault;
    } else {
      EXPECT_EQ(fault, "(none)") << c.name;
    }
    if (std::string(c.name) == "wsprintfA") {
      EXPECT_EQ(eax, 1023u) << "Windows' wsprintfA writes 1,023 characters and the NUL at most";
      EXPECT_EQ(cpu.readString(buffer, 2048).size(), 1023u);
    }
  }
  EXPECT_LT(PeakMiB() - before, 64) << "MiB the stand-ins took for lengths of gigabytes";
}

// The x87 instructions Unicorn gets wrong give what this machine's own x87 unit gives, with
// the stack as the instruction leaves it (popped, pushed or unchanged).
long double HostX87(uint8_t op, long double st0, long double st1) {
  long double r = 0, other = 0;
  switch (op) {
    case 0xF0:
      __asm__("f2xm1" : "=t"(r) : "0"(st0));
      break;
    case 0xF1:
      __asm__("fyl2x" : "=t"(r) : "0"(st0), "u"(st1) : "st(1)");
      break;
    case 0xF3:
      __asm__("fpatan" : "=t"(r) : "0"(st0), "u"(st1) : "st(1)");
      break;
    case 0xF8:
      __asm__("fprem" : "=t"(r) : "0"(st0), "u"(st1));
      break;
    case 0xFB:
      __asm__("fsincos" : "=t"(r), "=u"(other) : "0"(st0));
      break;
    case 0xFD:
      __asm__("fscale" : "=t"(r) : "0"(st0), "u"(st1));
      break;
    case 0xFE:
      __asm__("fsin" : "=t"(r) : "0"(st0));
      break;
    case 0xFF:
      __asm__("fcos" : "=t"(r) : "0"(st0));
      break;
  }
  return r;
}

TEST(EmulatedCpu, X87InstructionsGiveTheHostCpusResults) {
  const struct {
    uint8_t op;
    double st0, st1;
  } cases[] = {{0xF0, 0.5, 0},    {0xF1, 3.0, 2.5}, {0xF3, 3.0, 2.5}, {0xF8, 1e300, 7.0}, {0xFB, 0.7, 0},
               {0xFD, 3.0, -1.5}, {0xFE, 1e10, 0},  {0xFE, 0.5, 0},   {0xFF, 1e5, 0}};
  emu::Cpu cpu;
  const uint32_t data = cpu.allocateData(32);
  auto le = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  for (const auto& c : cases) {
    cpu.write(data, &c.st0, 8);
    cpu.write(data + 8, &c.st1, 8);
    // fld st1; fld st0; the instruction; fstp tbyte [data+16]; ret
    std::vector<uint8_t> code = {0xDD, 0x05};
    for (uint8_t b : le(data + 8)) code.push_back(b);
    code.insert(code.end(), {0xDD, 0x05});
    for (uint8_t b : le(data)) code.push_back(b);
    code.insert(code.end(), {0xD9, c.op, 0xDB, 0x3D});
    for (uint8_t b : le(data + 16)) code.push_back(b);
    code.push_back(0xC3);
    uint32_t at = cpu.addCode(code);
    cpu.runX87OnTheHost(at, static_cast<uint32_t>(code.size()));
    cpu.call(at, {}, "x87 code", nullptr, true);
    long double emulated = 0;
    cpu.read(data + 16, &emulated, 10);
    long double host = HostX87(c.op, c.st0, c.st1);
    EXPECT_EQ(std::memcmp(&emulated, &host, 10), 0)
        << std::hex << int(c.op) << std::dec << " of " << c.st0 << ", " << c.st1 << ": "
        << static_cast<double>(emulated) << " against " << static_cast<double>(host);
  }
}

// Stores take the emulator's store path, which the host replaces in part
// (engine_store_path.cpp): code that rewrites the instruction after the store must still run
// the new instruction, every time, and ordinary stores must go on working afterwards. Leaving
// the block being rewritten is the one way out of that path that frees memory behind the
// host's back, so a slip there shows as a double free on the second rewrite.
TEST(EmulatedCpu, CodeThatRewritesItselfRunsTheNewInstruction) {
  emu::Cpu cpu;
  const uint32_t page = cpu.findFree(0x1000, 0x00400000);
  cpu.map(page, 0x1000, emu::PermRead | emu::PermWrite | emu::PermExec, "self-modifying code");
  auto le = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  // mov eax, [esp+4]; mov [next+1], al; next: mov eax, 0; ret 4
  const uint32_t next = page + 4 + 5;
  std::vector<uint8_t> code = {0x8B, 0x44, 0x24, 0x04, 0xA2};
  for (uint8_t b : le(next + 1)) code.push_back(b);
  code.insert(code.end(), {0xB8, 0, 0, 0, 0, 0xC2, 4, 0});
  cpu.write(page, code.data(), code.size());
  for (uint32_t value : {7u, 9u, 9u, 42u}) EXPECT_EQ(cpu.call(page, {value}, "self-modifying code"), value);

  // push ecx; pop ecx, a stack store, a thousand times; then the count left in eax.
  const std::vector<uint8_t> stores = {0xB9, 0xE8, 0x03, 0, 0, 0x51, 0x59, 0x49, 0x75, 0xFB, 0x89, 0xC8, 0xC3};
  const uint32_t loop = cpu.addCode(stores);
  EXPECT_EQ(cpu.call(loop, {}, "stack stores"), 0u);
  EXPECT_EQ(cpu.call(page, {5}, "self-modifying code"), 5u);

  // Code rewritten while its page may not run (as an unpacker does between VirtualProtect
  // calls), then run again: the new instruction, not the one translated before.
  const uint32_t other = cpu.findFree(0x1000, page + 0x1000);
  cpu.map(other, 0x1000, emu::PermRead | emu::PermWrite | emu::PermExec, "rewritten code");
  const std::vector<uint8_t> one = {0xB8, 1, 0, 0, 0, 0xC3};  // mov eax, 1; ret
  cpu.write(other, one.data(), one.size());
  EXPECT_EQ(cpu.call(other, {}, "rewritten code"), 1u);
  cpu.protect(other, 0x1000, emu::PermRead | emu::PermWrite);
  std::vector<uint8_t> rewrite = {0xC7, 0x05};  // mov dword [other+1], 2; ret
  for (uint8_t b : le(other + 1)) rewrite.push_back(b);
  rewrite.insert(rewrite.end(), {2, 0, 0, 0, 0xC3});
  cpu.call(cpu.addCode(rewrite), {}, "rewriting code");
  cpu.protect(other, 0x1000, emu::PermRead | emu::PermExec);
  EXPECT_EQ(cpu.call(other, {}, "rewritten code"), 2u);
}

// A stand-in may call back into the module for a double (a sequence made from inside a call
// comes down to this): the double reaches it, and the interrupted call's own x87 stack is
// there when the stand-in returns.
TEST(EmulatedCpu, ADoubleCalledForFromInsideAStubReachesIt) {
  emu::Cpu cpu;
  const uint32_t echo = cpu.addCode({0xDB, 0x44, 0x24, 0x04, 0xC2, 4, 0});  // fild dword [esp+4]; ret 4
  const uint32_t stub = cpu.addStub("inner", 0, [echo](emu::StubCall& c) {
    double inner = 0;
    c.cpu().call(echo, {21}, "the inner call", &inner);
    return emu::StubResult::Int(static_cast<uint64_t>(inner));
  });
  std::vector<uint8_t> outer = {0xD9, 0xE8, 0xB8};  // fld1; mov eax, stub; call eax; ret
  for (int i = 0; i < 4; ++i) outer.push_back(static_cast<uint8_t>(stub >> (8 * i)));
  outer.insert(outer.end(), {0xFF, 0xD0, 0xC3});
  double st0 = 0;
  EXPECT_EQ(cpu.call(cpu.addCode(outer), {}, "the outer call", &st0), 21u);
  EXPECT_EQ(st0, 1.0) << "the outer call's fld1";
}

// The engine's search for translated code goes through a cache of the host's own
// (engine_lookup.cpp) when the engine's cache, 64 places a page, misses. A block remembered
// there and then written over must not run again: routines at the start of a page and at
// +0x41 take the same place in the engine's cache, so calling them in turn sends every call
// through the host's; the first is then rewritten and called again.
TEST(EmulatedCpu, CodeWrittenOverIsNotFoundTranslatedAsItWas) {
  emu::Cpu cpu;
  const uint32_t page = cpu.findFree(0x1000, 0x00400000);
  cpu.map(page, 0x1000, emu::PermRead | emu::PermWrite | emu::PermExec, "code");
  const uint32_t first = page, second = page + 0x41;
  auto returning = [&](uint32_t at, uint8_t value) {
    const uint8_t code[] = {0xB8, value, 0, 0, 0, 0xC3};  // mov eax, value; ret
    cpu.write(at, code, sizeof code);
  };
  returning(first, 1);
  returning(second, 100);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(cpu.call(first, {}, "first"), 1u);
    EXPECT_EQ(cpu.call(second, {}, "second"), 100u);
  }
  returning(first, 2);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(cpu.call(second, {}, "second"), 100u);
    EXPECT_EQ(cpu.call(first, {}, "first"), 2u) << "round " << round;
  }
  // Unmapped, and mapped again with other code, as a module loaded where another was.
  cpu.unmap(page, 0x1000);
  cpu.map(page, 0x1000, emu::PermRead | emu::PermWrite, "other code");
  returning(first, 3);
  cpu.protect(page, 0x1000, emu::PermRead | emu::PermExec);
  EXPECT_EQ(cpu.call(first, {}, "first"), 3u);
}

// A stub's result reaches the module (EAX, or a double in ST0, with its arguments popped), and
// the instruction count is the module's own: the host's code that returns it is not counted.
TEST(EmulatedCpu, StubResultsReachTheModuleAndOnlyItsInstructionsCount) {
  emu::Cpu cpu;
  const uint32_t plusOne =
      cpu.addStub("plus one", 4, [](emu::StubCall& c) { return emu::StubResult::Int(c.arg(0) + 1); });
  const uint32_t half =
      cpu.addStub("half", 4, [](emu::StubCall& c) { return emu::StubResult::Double(c.arg(0) / 2.0); });
  const uint32_t page = cpu.findFree(0x1000, 0x00400000);
  cpu.map(page, 0x1000, emu::PermRead | emu::PermExec, "module code");
  auto call = [](std::vector<uint8_t>& code, uint32_t from, uint32_t to) {
    const uint32_t rel = to - (from + static_cast<uint32_t>(code.size()) + 5);
    code.push_back(0xE8);  // call rel32
    for (int i = 0; i < 4; ++i) code.push_back(uint8_t(rel >> (8 * i)));
  };
  // push [esp+4]; call plusOne; push eax; call half; ret 4: four instructions and a return.
  std::vector<uint8_t> code = {0xFF, 0x74, 0x24, 0x04};
  call(code, page, plusOne);
  code.push_back(0x50);
  call(code, page, half);
  code.insert(code.end(), {0xC2, 4, 0});
  cpu.write(page, code.data(), code.size());
  // Uncounted, then counted: code translated before the count was asked for is counted too.
  for (uint32_t arg : {41u, 9u, 99u}) {
    if (arg == 9) cpu.countInstructions(true);
    const uint64_t before = cpu.instructions();
    double st0 = 0;
    EXPECT_EQ(cpu.call(page, {arg}, "caller", &st0), 0u) << "a stub returning a double leaves EAX 0";
    EXPECT_EQ(st0, (arg + 1) / 2.0);
    EXPECT_EQ(cpu.instructions() - before, arg == 41 ? 0u : 5u);
  }
}

// Every call starts on the FPU a new thread gets, with the precision the host set: whatever
// the call before left (values on the stack, a flag raised, its own control word), and
// whether its double was taken or not. The host's return code puts it back.
TEST(EmulatedCpu, EveryCallStartsOnANewThreadsFpu) {
  emu::Cpu cpu;
  cpu.setX87Precision(X87Precision::Single24);
  // fld1; fld1; fldz; fdivp st1, st (1/0: the zero-divide flag); fldcw [esp+4]; ret 4
  const uint32_t messy =
      cpu.addCode({0xD9, 0xE8, 0xD9, 0xE8, 0xD9, 0xEE, 0xDE, 0xF9, 0xD9, 0x6C, 0x24, 0x04, 0xC2, 4, 0});
  // fnstcw [esp-4]; movzx eax, word [esp-4]; shl eax, 16; fnstsw ax; ret: control word, status word
  const uint32_t probe =
      cpu.addCode({0xD9, 0x7C, 0x24, 0xFC, 0x0F, 0xB7, 0x44, 0x24, 0xFC, 0xC1, 0xE0, 0x10, 0xDF, 0xE0, 0xC3});
  const uint32_t asNew = 0x007F0000;  // 24-bit precision, every exception masked; no flag, stack empty
  EXPECT_EQ(cpu.call(probe, {}, "probe"), asNew);
  double st0 = 0;
  cpu.call(messy, {0x0F7F}, "messy", &st0);
  EXPECT_EQ(st0, std::numeric_limits<double>::infinity()) << "the double on top is the result";
  EXPECT_EQ(cpu.call(probe, {}, "probe"), asNew) << "after a call whose double was taken";
  cpu.call(messy, {0x0F7F}, "messy");
  EXPECT_EQ(cpu.call(probe, {}, "probe"), asNew) << "after a call whose result was not a double";
}

// A sequence of calls runs in one entry into the CPU, with the host's work between calls: each
// result reaches the host in order, a fault names the call it happened in and ends the
// sequence, an error of the host's ends it too, and the CPU goes on afterwards.
TEST(EmulatedCpu, ASequenceOfCallsEndsAtItsFirstFaultNamingThatCall) {
  emu::Cpu cpu;
  const uint32_t echo = cpu.addCode({0xDB, 0x44, 0x24, 0x04, 0xC2, 4, 0});            // fild dword [esp+4]; ret 4
  const uint32_t keepsArgs = cpu.addCode({0xDB, 0x44, 0x24, 0x04, 0xC3});             // fild dword [esp+4]; ret
  const uint32_t crash = cpu.addCode({0xA3, 0x10, 0, 0, 0, 0xD9, 0xEE, 0xC2, 4, 0});  // mov [0x10], eax; fldz
  const std::string names[] = {"call 1", "call 2", "call 3"};
  const struct {
    uint32_t second;    // the routine of the second call; the first and third echo
    bool hostThrows;    // the host's work after the first call throws
    const char* error;  // what ends the sequence, or nothing
    size_t results;     // results the host received
  } cases[] = {
      {echo, false, nullptr, 3},
      {keepsArgs, false, "in call 2 (called at", 1},
      {crash, false, "bad memory access: write of 4 bytes at 0x00000010", 1},
      {echo, true, "the host's own error", 1},
  };
  for (const auto& c : cases) {
    std::vector<double> results;
    size_t asked = 0;
    std::string error;
    try {
      cpu.callSequence([&](const double* result, SequencedCall& call) {
        if (result) results.push_back(*result);
        if (result && c.hostThrows) throw HostError("the host's own error");
        if (asked == 3) return false;
        call = {asked == 1 ? c.second : echo, static_cast<uint32_t>(10 * (asked + 1)), &names[asked]};
        ++asked;
        return true;
      });
    } catch (const HostError& e) {
      error = e.what();
    }
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      if (!c.hostThrows) {
        EXPECT_NE(error.find("call 2"), std::string::npos) << error;
      }
    } else {
      EXPECT_EQ(error, "");
    }
    ASSERT_EQ(results.size(), c.results) << error;
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], 10.0 * (i + 1));
    // The CPU goes on: a single call and a new sequence.
    double st0 = 0;
    cpu.call(echo, {7}, "after", &st0);
    EXPECT_EQ(st0, 7.0);
    int more = 0;
    cpu.callSequence([&](const double* result, SequencedCall& call) {
      if (result) {
        EXPECT_EQ(*result, 5.0);
      }
      call = {echo, 5, &names[0]};
      return more++ < 2;
    });
    EXPECT_EQ(more, 3);
  }
}

// The write watch sees every store made while it is on, by code translated before it was
// turned on too, and none once it is off.
TEST(EmulatedCpu, TheWriteWatchSeesStoresOfCodeThatRanBeforeIt) {
  emu::Cpu cpu;
  const uint32_t data = cpu.findFree(0x1000, 0x00400000);
  cpu.map(data, 0x1000, emu::PermRead | emu::PermWrite, "data");
  // mov eax, [esp+4]; mov [data+8], eax; ret 4
  std::vector<uint8_t> store = {0x8B, 0x44, 0x24, 0x04, 0xA3};
  for (int i = 0; i < 4; ++i) store.push_back(uint8_t((data + 8) >> (8 * i)));
  store.insert(store.end(), {0xC2, 4, 0});
  const uint32_t code = cpu.addCode(store);
  std::vector<uint32_t> seen;
  for (uint32_t value : {1u, 2u, 3u}) {
    if (value == 2) cpu.watchWrites([&](uint32_t address, uint32_t size, uint32_t) { seen.push_back(address + size); });
    if (value == 3) cpu.watchWrites(nullptr);
    cpu.call(code, {value}, "store");
    EXPECT_EQ(cpu.read32(data + 8), value);
  }
  EXPECT_EQ(seen, std::vector<uint32_t>{data + 12}) << "one 4-byte store at data+8, made while watched";
}

TEST(EmulatedHeap, FreedBlocksAreJoinedAndReused) {
  emu::Heap heap(0x1000000, 0x10000);
  uint32_t a = heap.allocate(0x4000), b = heap.allocate(0x4000), c = heap.allocate(0x8000);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(heap.allocate(1), 0u) << "the region is full";
  EXPECT_TRUE(heap.release(a));
  EXPECT_TRUE(heap.release(b));
  EXPECT_FALSE(heap.release(b)) << "a double free is refused";
  EXPECT_EQ(heap.allocate(0x8000), a) << "the two neighbours were joined into one block";
  EXPECT_TRUE(heap.release(c));
  for (int i = 0; i < 1000; ++i) {
    uint32_t x = heap.allocate(0x7000);
    ASSERT_NE(x, 0u) << "round " << i;
    heap.release(x);
  }
  EXPECT_EQ(heap.liveBlocks(), 1u);
}

}  // namespace
