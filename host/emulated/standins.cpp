// Our stand-ins for what modules of this kind import: the C runtime's start-up and the frame
// call into KERNEL32 (library loader, memory, critical sections, TLS, errors), USER32
// (wsprintfA) and msvcrt (heap, start-up tables, strings, formatting). Anything else a module
// imports is refused at load by name.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/emulated/msvcrt_format.h"
#include "host/emulated/process.h"

namespace gaugehost::emu {

namespace {

constexpr uint32_t Cdecl = 0;
// _iob holds three such entries; fileStream treats those at +32 and +64 as streams 1 and 2.
constexpr int IobEntrySize = 32;  // msvcrt's FILE

StubResult Int(uint64_t v) { return StubResult::Int(v); }

// Reads 16-bit units up to a zero unit or `max` of them; units above 0xFF become '?', so units
// 0x41, 0x3A9 give "A?".
std::string WideString(Cpu& cpu, uint32_t at, size_t max = 4096) {
  std::string out;
  for (size_t i = 0; i < max; ++i) {
    uint16_t c;
    cpu.read(at + 2 * static_cast<uint32_t>(i), &c, 2);
    if (!c) break;
    out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  }
  return out;
}

// The longest prefix of `text` msvcrt's decimal parser reads, and its value.
double ParseDecimal(const std::string& text, size_t* used) {
  // Skips spaces and \t through \r, then takes a sign, digits and one point; with no digit at all
  // nothing counts as used and 0 comes back.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (!digits) {
    if (used) *used = 0;
    return 0.0;
  }
  // An e or d exponent, either case, counts only when digits follow: in "2e+" only "2" is used. d
  // becomes e for strtod, so " 1.5d2x" gives 150 with 6 characters used, counted from the text's
  // start.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) {
      while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
      i = e;
    }
  }
  std::string number = text.substr(start, i - start);
  for (char& c : number)
    if (c == 'd' || c == 'D') c = 'e';
  if (used) *used = i;
  return std::strtod(number.c_str(), nullptr);
}

// Arguments of a variadic call, from argument word `first` on.
FormatArgs VarArgs(StubCall& call, int first) {
  // The counter is shared so every copy of the reader advances together, each read taking the next
  // stack argument; the reader holds `call` by reference, so it is valid only during the stub
  // call. A null string pointer formats as "(null)".
  auto index = std::make_shared<int>(first);
  Cpu* cpu = &call.cpu();
  return {[&call, index]() { return call.arg((*index)++); },
          [cpu](uint32_t at) { return at ? cpu->readString(at) : std::string("(null)"); }};
}

// Arguments of a va_list: a pointer to successive words.
FormatArgs ListArgs(Cpu& cpu, uint32_t list) {
  // Each read takes the word at the list pointer and moves the pointer on by 4.
  auto at = std::make_shared<uint32_t>(list);
  Cpu* c = &cpu;
  return {[c, at]() {
            uint32_t v = c->read32(*at);
            *at += 4;
            return v;
          },
          [c](uint32_t s) { return s ? c->readString(s) : std::string("(null)"); }};
}

// Writes `text` into a buffer of `size` bytes as _snprintf does: no NUL when it fills the
// buffer, -1 when cut.
int32_t WriteCounted(Cpu& cpu, uint32_t buffer, uint32_t size, const std::string& text) {
  // With size 5: "abc" is written with its NUL and gives 3, "abcde" fills all 5 bytes without NUL
  // and gives 5, "abcdef" is cut to "abcde" and gives -1.
  if (text.size() < size) {
    cpu.write(buffer, text.c_str(), text.size() + 1);
    return static_cast<int32_t>(text.size());
  }
  cpu.write(buffer, text.data(), size);
  return text.size() == size ? static_cast<int32_t>(size) : -1;
}

}  // namespace

uint32_t Process::fileStream(uint32_t stream) const {
  if (stream == iobAddress_ + IobEntrySize) return 1;
  if (stream == iobAddress_ + 2 * IobEntrySize) return 2;
  return 0;
}

void Process::addStandIns() {
  const char* libraries[] = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
  uint32_t handle = 0x7FF00000;
  // kernel32.dll, user32.dll and msvcrt.dll get 0x7FF10000, 0x7FF20000 and 0x7FF30000 in turn.
  for (const char* dll : libraries) standInHandles_[dll] = handle += 0x10000;
  addKernel32();
  addUser32();
  addMsvcrt();
}

void Process::addKernel32() {
  const std::string k = "KERNEL32.dll";
  // Each name's number is the bytes its stub pops, the stdcall argument bytes: 4 for one pointer.
  auto nothing = [](StubCall&) { return Int(0); };
  auto yes = [](StubCall&) { return Int(1); };
  // One thread, no locks needed.
  for (const char* name : {"InitializeCriticalSection", "DeleteCriticalSection", "EnterCriticalSection",
                           "LeaveCriticalSection", "Sleep"})
    fn(k, name, 4, nothing);
  fn(k, "InitializeCriticalSectionAndSpinCount", 8, yes);
  fn(k, "GetLastError", 0, [this](StubCall&) { return Int(lastError_); });
  fn(k, "SetLastError", 4, [this](StubCall& c) {
    lastError_ = c.arg(0);
    return Int(0);
  });

  fn(k, "LoadLibraryA", 4, [this](StubCall& c) {
    uint32_t name = c.arg(0);
    if (!name) return Int(0);
    std::string why;
    uint32_t h = 0;
    // Faults in the loaded module's code still propagate; a HostError, such as a refused entry
    // point or an unbindable import, becomes 0 with error 126.
    try {
      h = loadLibrary(cpu_.readString(name, 260), &why);
    } catch (const ModuleFault&) {
      throw;
    } catch (const HostError&) {
      h = 0;  // a library that cannot be loaded is simply not there for the caller
    }
    lastError_ = h ? 0 : 126;  // ERROR_MOD_NOT_FOUND
    return Int(h);
  });
  fn(k, "FreeLibrary", 4, [this](StubCall& c) { return Int(freeLibrary(c.arg(0)) ? 1 : 0); });
  fn(k, "GetModuleHandleA", 4, [this](StubCall& c) {
    uint32_t name = c.arg(0);
    // A null name asks for the program itself; the earliest module still loaded answers for it, or
    // 0 when none is.
    if (!name) return Int(modules_.empty() ? 0 : modules_.front()->base);
    return Int(moduleHandle(cpu_.readString(name, 260)));
  });
  fn(k, "GetModuleHandleW", 4, [this](StubCall& c) {
    uint32_t name = c.arg(0);
    if (!name) return Int(modules_.empty() ? 0 : modules_.front()->base);
    return Int(moduleHandle(WideString(cpu_, name, 260)));
  });
  fn(k, "GetProcAddress", 8, [this](StubCall& c) {
    uint32_t name = c.arg(1);
    if (name < 0x10000) return Int(0);  // by ordinal: none of ours has one
    return Int(procAddress(c.arg(0), cpu_.readString(name, 256)));
  });

  // Memory queries, for the runtime's pseudo-relocations.
  fn(k, "VirtualQuery", 12, [this](StubCall& c) {
    // Fills seven words: page, allocation base, protection, region size, a state, the protection
    // again and a type; a buffer under 28 bytes gets nothing and 0.
    uint32_t address = c.arg(0), info = c.arg(1), size = c.arg(2);
    if (size < 28) return Int(0);
    uint32_t page = address & ~0xFFFu, perms = cpu_.permsAt(page);
    uint32_t end = page;
    while (end < 0xFFFFF000u && cpu_.permsAt(end) == perms && perms) end += 0x1000;
    uint32_t protect = !perms ? 1 /* PAGE_NOACCESS */
                       : (perms & PermExec) ? ((perms & PermWrite) ? 0x40 : 0x20)
                       : (perms & PermWrite) ? 0x04 : 0x02;
    // Inside a loaded image the allocation base is the module's: 0x10001234 in a module at
    // 0x10000000 gives page 0x10001000 and base 0x10000000.
    uint32_t base = page;
    for (const auto& m : modules_)
      if (m->contains(address)) base = m->base;
    uint32_t words[7] = {page, base, protect, perms ? end - page : 0x1000, perms ? 0x1000u : 0x10000u, protect,
                         perms ? 0x1000000u : 0u};
    cpu_.write(info, words, sizeof words);
    return Int(28);
  });
  fn(k, "VirtualProtect", 16, [this](StubCall& c) {
    uint32_t address = c.arg(0), size = c.arg(1), protect = c.arg(2), old = c.arg(3);
    uint32_t before = cpu_.permsAt(address);
    // The old protection comes from the first page only, mapped as VirtualQuery maps mapped pages.
    uint32_t oldProtect = (before & PermExec) ? ((before & PermWrite) ? 0x40 : 0x20) : (before & PermWrite) ? 0x04 : 0x02;
    uint32_t perms = PermRead;
    if (protect & (0x04 | 0x08 | 0x40 | 0x80)) perms |= PermWrite;
    if (protect & (0x10 | 0x20 | 0x40 | 0x80)) perms |= PermExec;
    // A size of 0 is checked as one byte; a range the CPU does not report accessible fails with 0
    // and nothing changed.
    if (!cpu_.accessible(address, size ? size : 1, 0)) return Int(0);
    // Rounded up from the address's page offset so every touched page is covered: offset 0xFF0
    // with size 0x20 gives 0x2000.
    cpu_.protect(address, ((address & 0xFFF) + size + 0xFFF) & ~0xFFFu, perms);
    if (old) cpu_.write32(old, oldProtect);
    return Int(1);
  });

  // TLS slots of the TlsAlloc kind.
  fn(k, "TlsAlloc", 0, [this](StubCall&) { return Int(nextTlsIndex_++); });
  fn(k, "TlsFree", 4, yes);
  fn(k, "TlsGetValue", 4, [this](StubCall& c) {
    auto it = tlsValues_.find(c.arg(0));
    // Every lookup clears the last error; an index never set reads as 0.
    lastError_ = 0;
    return Int(it == tlsValues_.end() ? 0 : it->second);
  });
  fn(k, "TlsSetValue", 8, [this](StubCall& c) {
    tlsValues_[c.arg(0)] = c.arg(1);
    return Int(1);
  });

  fn(k, "IsDBCSLeadByteEx", 8, nothing);
  fn(k, "MultiByteToWideChar", 24, [this](StubCall& c) {
    // Source, count, destination and room are argument words 2 to 5; a negative count reads to the
    // NUL and counts it, so "ab" needs 3 units.
    uint32_t src = c.arg(2), dst = c.arg(4), room = c.arg(5);
    int32_t count = static_cast<int32_t>(c.arg(3));
    std::string text = count < 0 ? cpu_.readString(src) + '\0' : std::string(count, '\0');
    if (count >= 0) cpu_.read(src, text.data(), static_cast<size_t>(count));
    // A null destination or zero room asks only for the size; too little room gives 0. Each byte
    // becomes the unit of the same value.
    if (!dst || !room) return Int(text.size());
    if (text.size() > room) return Int(0);
    for (size_t i = 0; i < text.size(); ++i) {
      uint16_t w = static_cast<unsigned char>(text[i]);
      cpu_.write(dst + 2 * static_cast<uint32_t>(i), &w, 2);
    }
    return Int(text.size());
  });
  fn(k, "WideCharToMultiByte", 32, [this](StubCall& c) {
    uint32_t src = c.arg(2), dst = c.arg(4), room = c.arg(5);
    int32_t count = static_cast<int32_t>(c.arg(3));
    // Same rules the other way; room counts bytes and units above 0xFF become '?'.
    std::string text = count < 0 ? WideString(cpu_, src) + '\0' : std::string();
    if (count >= 0)
      for (int32_t i = 0; i < count; ++i) {
        uint16_t w;
        cpu_.read(src + 2 * static_cast<uint32_t>(i), &w, 2);
        text.push_back(w < 0x100 ? static_cast<char>(w) : '?');
      }
    if (!dst || !room) return Int(text.size());
    if (text.size() > room) return Int(0);
    cpu_.write(dst, text.data(), text.size());
    return Int(text.size());
  });

  // The environment is the host's: the sound stand-in keeps its counts there.
  fn(k, "GetEnvironmentVariableA", 12, [this](StubCall& c) {
    // The value comes from the host's environment, so what SetEnvironmentVariableA set is seen
    // here.
    const char* value = std::getenv(cpu_.readString(c.arg(0), 1024).c_str());
    if (!value) {
      lastError_ = 203;  // ERROR_ENVVAR_NOT_FOUND
      return Int(0);
    }
    std::string v = value;
    uint32_t room = c.arg(2);
    // Too little room returns the size with the NUL and writes nothing: "abc" with room 3 gives 4;
    // with room 4 it is written and gives 3.
    if (v.size() + 1 > room) return Int(v.size() + 1);
    cpu_.write(c.arg(1), v.c_str(), v.size() + 1);
    return Int(v.size());
  });
  fn(k, "SetEnvironmentVariableA", 8, [this](StubCall& c) {
    std::string name = cpu_.readString(c.arg(0), 1024);
    // A null value removes the variable.
    if (c.arg(1))
      setenv(name.c_str(), cpu_.readString(c.arg(1), 32768).c_str(), 1);
    else
      unsetenv(name.c_str());
    return Int(1);
  });

  fn(k, "GetCurrentProcessId", 0, [](StubCall&) { return Int(0x100); });
  fn(k, "GetCurrentThreadId", 0, [](StubCall&) { return Int(0x104); });
  fn(k, "GetCurrentProcess", 0, [](StubCall&) { return Int(0xFFFFFFFF); });
  fn(k, "GetTickCount", 0, [](StubCall&) { return Int(100000); });
  fn(k, "QueryPerformanceCounter", 4, [this](StubCall& c) {
    uint64_t v = 1000000;
    cpu_.write(c.arg(0), &v, 8);
    return Int(1);
  });
  fn(k, "GetSystemTimeAsFileTime", 4, [this](StubCall& c) {
    uint64_t v = 0x01D0000000000000ull;  // a fixed moment: runs repeat exactly
    cpu_.write(c.arg(0), &v, 8);
    return Int(0);
  });
  fn(k, "SetUnhandledExceptionFilter", 4, nothing);
  fn(k, "IsDebuggerPresent", 0, nothing);
  fn(k, "TerminateProcess", 8, [this](StubCall&) {
    cpu_.fail("the module ended the process (TerminateProcess)");
    return Int(0);
  });
  fn(k, "ExitProcess", 4, [this](StubCall& c) {
    cpu_.fail("the module ended the process (ExitProcess " + std::to_string(c.arg(0)) + ")");
    return Int(0);
  });
}

void Process::addUser32() {
  // wsprintfA is cdecl: the caller removes the format's arguments.
  fn("USER32.dll", "wsprintfA", Cdecl, [this](StubCall& c) {
    // Buffer in word 0, format in word 1, its arguments from word 2; the text goes out with its
    // NUL, and its length without the NUL is returned.
    std::string text = FormatWsprintf(cpu_.readString(c.arg(1)), VarArgs(c, 2));
    cpu_.write(c.arg(0), text.c_str(), text.size() + 1);
    return Int(text.size());
  });
  // Stdcall, popping its three words; the format's arguments come from the va_list pointer in word
  // 2.
  fn("USER32.dll", "wvsprintfA", 12, [this](StubCall& c) {
    std::string text = FormatWsprintf(cpu_.readString(c.arg(1)), ListArgs(cpu_, c.arg(2)));
    cpu_.write(c.arg(0), text.c_str(), text.size() + 1);
    return Int(text.size());
  });
}

void Process::addMsvcrt() {
  const std::string m = "msvcrt.dll";
  errnoAddress_ = cpu_.allocateData(4);
  iobAddress_ = cpu_.allocateData(3 * IobEntrySize);
  uint32_t mbCurMax = cpu_.allocateData(4);
  cpu_.write32(mbCurMax, 1);
  data(m, "_iob", iobAddress_);
  data(m, "__mb_cur_max", mbCurMax);
  // struct lconv of the "C" locale: "." as decimal point, everything else empty.
  lconvAddress_ = cpu_.allocateData(64);
  uint32_t point = cpu_.putString("."), empty = cpu_.putString("");
  for (uint32_t i = 0; i < 10; ++i) cpu_.write32(lconvAddress_ + 4 * i, i == 0 ? point : empty);
  std::vector<uint8_t> charMax(8, 127);
  cpu_.write(lconvAddress_ + 40, charMax.data(), charMax.size());
  uint32_t cLocale = cpu_.putString("C");

  auto nothing = [](StubCall&) { return Int(0); };
  fn(m, "_lock", Cdecl, nothing);
  fn(m, "_unlock", Cdecl, nothing);
  fn(m, "_errno", Cdecl, [this](StubCall&) { return Int(errnoAddress_); });
  fn(m, "__p__iob", Cdecl, [this](StubCall&) { return Int(iobAddress_); });
  fn(m, "___mb_cur_max_func", Cdecl, [](StubCall&) { return Int(1); });
  fn(m, "___lc_codepage_func", Cdecl, nothing);
  fn(m, "localeconv", Cdecl, [this](StubCall&) { return Int(lconvAddress_); });
  fn(m, "setlocale", Cdecl, [cLocale](StubCall&) { return Int(cLocale); });
  fn(m, "_amsg_exit", Cdecl, [this](StubCall& c) {
    cpu_.fail("the module's C runtime stopped it (_amsg_exit " + std::to_string(c.arg(0)) + ")");
    return Int(0);
  });
  fn(m, "abort", Cdecl, [this](StubCall&) {
    cpu_.fail("the module called abort()");
    return Int(0);
  });
  fn(m, "exit", Cdecl, [this](StubCall& c) {
    cpu_.fail("the module called exit(" + std::to_string(static_cast<int32_t>(c.arg(0))) + ")");
    return Int(0);
  });

  // _initterm runs module code: it is module-side code itself, so no call nests.
  uint32_t initterm = cpu_.addCode({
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
  });
  // Exported as data, so the module's import slot holds this code's address and its call runs the
  // code directly.
  data(m, "_initterm", initterm);
  // Functions registered to run at exit; run when the module is detached.
  auto onexit = [this](StubCall& c) {
    onExit_.push_back(c.arg(0));
    return Int(c.arg(0));
  };
  fn(m, "_onexit", Cdecl, onexit);
  fn(m, "atexit", Cdecl, [this](StubCall& c) {
    onExit_.push_back(c.arg(0));
    return Int(0);
  });

  // The heap.
  fn(m, "malloc", Cdecl, [this](StubCall& c) { return Int(heap_.allocate(c.arg(0))); });
  fn(m, "calloc", Cdecl, [this](StubCall& c) {
    // Multiplied in 64 bits so the whole product is compared with HeapSize: 0x10000 items of
    // 0x10000 bytes are 0x100000000, not a wrapped 0.
    uint64_t bytes = uint64_t(c.arg(0)) * c.arg(1);
    if (bytes > HeapSize) return Int(0);
    uint32_t at = heap_.allocate(static_cast<uint32_t>(bytes));
    if (at) {
      std::vector<uint8_t> zero(bytes, 0);
      cpu_.write(at, zero.data(), zero.size());
    }
    return Int(at);
  });
  fn(m, "realloc", Cdecl, [this](StubCall& c) {
    // A null block allocates, an unknown one is reported, and size 0 frees and gives 0; otherwise
    // a new block gets min(old, new) bytes, e.g. 16 to 8 copies 8, and the old one is freed only
    // once that allocation succeeds.
    uint32_t old = c.arg(0), bytes = c.arg(1);
    if (!old) return Int(heap_.allocate(bytes));
    uint32_t oldSize = heap_.sizeOf(old);
    if (!oldSize) {
      cpu_.fail("realloc of " + std::to_string(old) + ", which is no live heap block");
      return Int(0);
    }
    if (!bytes) {
      heap_.release(old);
      return Int(0);
    }
    uint32_t at = heap_.allocate(bytes);
    if (!at) return Int(0);
    std::vector<uint8_t> copy(std::min(oldSize, bytes));
    cpu_.read(old, copy.data(), copy.size());
    cpu_.write(at, copy.data(), copy.size());
    heap_.release(old);
    return Int(at);
  });
  fn(m, "free", Cdecl, [this](StubCall& c) {
    uint32_t at = c.arg(0);
    // A null pointer does nothing; any other that is no live block is reported.
    if (at && !heap_.release(at)) cpu_.fail("free of " + std::to_string(at) + ", which is no live heap block");
    return Int(0);
  });
  fn(m, "_msize", Cdecl, [this](StubCall& c) { return Int(heap_.sizeOf(c.arg(0))); });

  // Strings and memory.
  fn(m, "strlen", Cdecl, [this](StubCall& c) { return Int(cpu_.readString(c.arg(0), 1u << 24).size()); });
  fn(m, "wcslen", Cdecl, [this](StubCall& c) { return Int(WideString(cpu_, c.arg(0), 1u << 20).size()); });
  fn(m, "strcmp", Cdecl, [this](StubCall& c) {
    int r = std::strcmp(cpu_.readString(c.arg(0)).c_str(), cpu_.readString(c.arg(1)).c_str());
    // Reduced to -1, 0 or 1 and returned as a 32-bit word, so -1 reads as 0xFFFFFFFF.
    return Int(static_cast<uint32_t>(r < 0 ? -1 : r > 0));
  });
  fn(m, "strncmp", Cdecl, [this](StubCall& c) {
    uint32_t n = c.arg(2);
    int r = std::strncmp(cpu_.readString(c.arg(0), n).c_str(), cpu_.readString(c.arg(1), n).c_str(), n);
    return Int(static_cast<uint32_t>(r < 0 ? -1 : r > 0));
  });
  fn(m, "strchr", Cdecl, [this](StubCall& c) {
    std::string s = cpu_.readString(c.arg(0), 1u << 24);
    char ch = static_cast<char>(c.arg(1));
    // Searching for NUL finds the terminator: for "abc" at 0x1000, 0 gives 0x1003 and 'c' gives
    // 0x1002. The character is its low byte.
    if (!ch) return Int(c.arg(0) + s.size());
    size_t at = s.find(ch);
    return Int(at == std::string::npos ? 0 : c.arg(0) + at);
  });
  fn(m, "strrchr", Cdecl, [this](StubCall& c) {
    std::string s = cpu_.readString(c.arg(0), 1u << 24);
    char ch = static_cast<char>(c.arg(1));
    if (!ch) return Int(c.arg(0) + s.size());
    size_t at = s.rfind(ch);
    return Int(at == std::string::npos ? 0 : c.arg(0) + at);
  });
  fn(m, "strstr", Cdecl, [this](StubCall& c) {
    size_t at = cpu_.readString(c.arg(0), 1u << 24).find(cpu_.readString(c.arg(1)));
    return Int(at == std::string::npos ? 0 : c.arg(0) + at);
  });
  fn(m, "strcpy", Cdecl, [this](StubCall& c) {
    std::string s = cpu_.readString(c.arg(1), 1u << 24);
    cpu_.write(c.arg(0), s.c_str(), s.size() + 1);
    return Int(c.arg(0));
  });
  fn(m, "strncpy", Cdecl, [this](StubCall& c) {
    uint32_t n = c.arg(2);
    std::string s = cpu_.readString(c.arg(1), n);
    // Padded with NULs to n; a source of n bytes or more leaves no NUL.
    s.resize(n, '\0');
    cpu_.write(c.arg(0), s.data(), n);
    return Int(c.arg(0));
  });
  fn(m, "strcat", Cdecl, [this](StubCall& c) {
    uint32_t end = c.arg(0) + static_cast<uint32_t>(cpu_.readString(c.arg(0), 1u << 24).size());
    std::string s = cpu_.readString(c.arg(1), 1u << 24);
    cpu_.write(end, s.c_str(), s.size() + 1);
    return Int(c.arg(0));
  });
  // Copied through a buffer, so overlapping ranges move as memmove wants.
  auto copy = [this](StubCall& c) {
    std::vector<uint8_t> bytes(c.arg(2));
    cpu_.read(c.arg(1), bytes.data(), bytes.size());
    cpu_.write(c.arg(0), bytes.data(), bytes.size());
    return Int(c.arg(0));
  };
  fn(m, "memcpy", Cdecl, copy);
  fn(m, "memmove", Cdecl, copy);
  fn(m, "memset", Cdecl, [this](StubCall& c) {
    std::vector<uint8_t> bytes(c.arg(2), static_cast<uint8_t>(c.arg(1)));
    cpu_.write(c.arg(0), bytes.data(), bytes.size());
    return Int(c.arg(0));
  });
  fn(m, "memcmp", Cdecl, [this](StubCall& c) {
    std::vector<uint8_t> a(c.arg(2)), b(c.arg(2));
    cpu_.read(c.arg(0), a.data(), a.size());
    cpu_.read(c.arg(1), b.data(), b.size());
    int r = std::memcmp(a.data(), b.data(), a.size());
    return Int(static_cast<uint32_t>(r < 0 ? -1 : r > 0));
  });
  fn(m, "strerror", Cdecl, [this](StubCall& c) {
    int n = static_cast<int32_t>(c.arg(0));
    auto it = strerrorTexts_.find(n);
    // Each number's text is put into memory once and reused, so repeated calls return the same
    // pointer.
    if (it == strerrorTexts_.end()) it = strerrorTexts_.emplace(n, cpu_.putString(std::strerror(n))).first;
    return Int(it->second);
  });

  // Numbers from text.
  fn(m, "atoi", Cdecl, [this](StubCall& c) {
    // Up to 256 bytes, base 10, low 32 bits kept as a signed value; atol does the same.
    return Int(static_cast<uint32_t>(static_cast<int32_t>(std::strtol(cpu_.readString(c.arg(0), 256).c_str(), nullptr, 10))));
  });
  fn(m, "atol", Cdecl, [this](StubCall& c) {
    return Int(static_cast<uint32_t>(static_cast<int32_t>(std::strtol(cpu_.readString(c.arg(0), 256).c_str(), nullptr, 10))));
  });
  fn(m, "strtol", Cdecl, [this](StubCall& c) {
    std::string s = cpu_.readString(c.arg(0), 1024);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, static_cast<int>(c.arg(2)));
    // Clamped to 32 bits: "99999999999" gives INT32_MAX. The end pointer is the source plus the
    // bytes parsed.
    if (v > INT32_MAX || v < INT32_MIN) v = v > 0 ? INT32_MAX : INT32_MIN;
    if (c.arg(1)) cpu_.write32(c.arg(1), c.arg(0) + static_cast<uint32_t>(end - s.c_str()));
    return Int(static_cast<uint32_t>(static_cast<int32_t>(v)));
  });
  fn(m, "strtoul", Cdecl, [this](StubCall& c) {
    std::string s = cpu_.readString(c.arg(0), 1024);
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, static_cast<int>(c.arg(2)));
    // A negative text parses as a huge value and is clamped: "-1" gives UINT32_MAX.
    if (v > UINT32_MAX) v = UINT32_MAX;
    if (c.arg(1)) cpu_.write32(c.arg(1), c.arg(0) + static_cast<uint32_t>(end - s.c_str()));
    return Int(static_cast<uint32_t>(v));
  });
  // Both go through ParseDecimal, so the d exponent is accepted; strtod's end pointer is the
  // source itself when no digit is found.
  fn(m, "atof", Cdecl, [this](StubCall& c) { return StubResult::Double(ParseDecimal(cpu_.readString(c.arg(0), 1024), nullptr)); });
  fn(m, "strtod", Cdecl, [this](StubCall& c) {
    std::string s = cpu_.readString(c.arg(0), 1024);
    size_t used = 0;
    double v = ParseDecimal(s, &used);
    if (c.arg(1)) cpu_.write32(c.arg(1), c.arg(0) + static_cast<uint32_t>(used));
    return StubResult::Double(v);
  });

  // Formatting into buffers.
  fn(m, "sprintf", Cdecl, [this](StubCall& c) {
    // The whole text is written with its NUL and its length without the NUL returned; _snprintf
    // below bounds it by its size.
    std::string text = FormatMsvcrt(cpu_.readString(c.arg(1)), VarArgs(c, 2));
    cpu_.write(c.arg(0), text.c_str(), text.size() + 1);
    return Int(text.size());
  });
  fn(m, "vsprintf", Cdecl, [this](StubCall& c) {
    std::string text = FormatMsvcrt(cpu_.readString(c.arg(1)), ListArgs(cpu_, c.arg(2)));
    cpu_.write(c.arg(0), text.c_str(), text.size() + 1);
    return Int(text.size());
  });
  fn(m, "_snprintf", Cdecl, [this](StubCall& c) {
    std::string text = FormatMsvcrt(cpu_.readString(c.arg(2)), VarArgs(c, 3));
    // Size in word 1, format in word 2, its arguments from word 3.
    return Int(static_cast<uint32_t>(WriteCounted(cpu_, c.arg(0), c.arg(1), text)));
  });
  fn(m, "_vsnprintf", Cdecl, [this](StubCall& c) {
    std::string text = FormatMsvcrt(cpu_.readString(c.arg(2)), ListArgs(cpu_, c.arg(3)));
    return Int(static_cast<uint32_t>(WriteCounted(cpu_, c.arg(0), c.arg(1), text)));
  });

  // Output: the module's stdout and stderr both go to the host's stderr, which keeps the
  // host's own output (PNG names, JSON) clean.
  auto emit = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return Int(text.size());
  };
  fn(m, "printf", Cdecl, [this, emit](StubCall& c) { return emit(FormatMsvcrt(cpu_.readString(c.arg(0)), VarArgs(c, 1))); });
  fn(m, "vprintf", Cdecl, [this, emit](StubCall& c) {
    return emit(FormatMsvcrt(cpu_.readString(c.arg(0)), ListArgs(cpu_, c.arg(1))));
  });
  fn(m, "fprintf", Cdecl, [this, emit](StubCall& c) {
    // A stream other than stdout or stderr fails with -1.
    if (!fileStream(c.arg(0))) return Int(static_cast<uint32_t>(-1));
    return emit(FormatMsvcrt(cpu_.readString(c.arg(1)), VarArgs(c, 2)));
  });
  fn(m, "vfprintf", Cdecl, [this, emit](StubCall& c) {
    if (!fileStream(c.arg(0))) return Int(static_cast<uint32_t>(-1));
    return emit(FormatMsvcrt(cpu_.readString(c.arg(1)), ListArgs(cpu_, c.arg(2))));
  });
  fn(m, "fputc", Cdecl, [this, emit](StubCall& c) {
    if (!fileStream(c.arg(1))) return Int(static_cast<uint32_t>(-1));
    emit(std::string(1, static_cast<char>(c.arg(0))));
    return Int(c.arg(0) & 0xFF);
  });
  fn(m, "fputs", Cdecl, [this, emit](StubCall& c) {
    if (!fileStream(c.arg(1))) return Int(static_cast<uint32_t>(-1));
    emit(cpu_.readString(c.arg(0), 1u << 20));
    return Int(0);
  });
  fn(m, "puts", Cdecl, [this, emit](StubCall& c) {
    emit(cpu_.readString(c.arg(0), 1u << 20) + "\n");
    return Int(0);
  });
  fn(m, "fwrite", Cdecl, [this, emit](StubCall& c) {
    if (!fileStream(c.arg(3))) return Int(0);
    // Capped at 1 MiB, whole items written are returned: size 3 count 2 gives 2; size 1000 count
    // 2000 is cut to 1048576 bytes and gives 1048; size 0 gives 0.
    uint64_t bytes = uint64_t(c.arg(1)) * c.arg(2);
    if (bytes > (1u << 20)) bytes = 1u << 20;
    std::string text(bytes, '\0');
    cpu_.read(c.arg(0), text.data(), text.size());
    emit(text);
    return Int(c.arg(1) ? bytes / c.arg(1) : 0);
  });
  // emit hands text straight to the host's stderr, so nothing of the module's waits to be flushed.
  fn(m, "fflush", Cdecl, [](StubCall&) { return Int(0); });
}

}  // namespace gaugehost::emu
