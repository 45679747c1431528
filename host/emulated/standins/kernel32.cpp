// KERNEL32: what the C runtime's start-up and the frame call. One thread and no locks, a
// fixed clock (runs repeat exactly), and a process environment of its own.
#include "host/emulated/process.h"
#include "host/emulated/standins/standin.h"

namespace gaugehost::emu {

namespace {

constexpr uint32_t ErrorModNotFound = 126, ErrorEnvvarNotFound = 203;
constexpr uint32_t PageNoAccess = 0x01, PageReadOnly = 0x02, PageReadWrite = 0x04, PageExecuteRead = 0x20,
                   PageExecuteReadWrite = 0x40;
constexpr uint32_t MemoryInfoBytes = 28;  // MEMORY_BASIC_INFORMATION

// Maps the emulator's page permissions onto a Windows page-protection value. Only the write and
// exec bits are checked, so exec-only memory reports as PageExecuteRead, and zero reports as
// PageNoAccess.
uint32_t ProtectOf(uint32_t perms) {
  if (!perms) return PageNoAccess;
  if (perms & PermExec) return (perms & PermWrite) ? PageExecuteReadWrite : PageExecuteRead;
  return (perms & PermWrite) ? PageReadWrite : PageReadOnly;
}

// --- The library loader --------------------------------------------------------------------

StubResult LoadLibraryA(Process& p, StubCall& c) {
  uint32_t name = c.arg(0);
  if (!name) return Int(0);
  uint32_t h = 0;
  try {
    // The name is read with a 260-byte limit.
    h = p.loadLibrary(p.cpu().readString(name, 260));
  } catch (const ModuleFault&) {
    // ModuleFault is re-thrown so that it still reaches the caller. Any other HostError only means
    // the library is absent.
    throw;
  } catch (const HostError&) {
    h = 0;  // a library that cannot be loaded is simply not there for the caller
  }
  // Success also sets lastError, clearing it to 0.
  p.kernel32().lastError = h ? 0 : ErrorModNotFound;
  return Int(h);
}

// No name: the program that runs the modules, whose entries only we provide.
StubResult GetModuleHandleA(Process& p, StubCall& c) {
  uint32_t name = c.arg(0);
  return Int(name ? p.moduleHandle(p.cpu().readString(name, 260)) : p.moduleHandle(Process::ProgramName));
}

StubResult GetModuleHandleW(Process& p, StubCall& c) {
  uint32_t name = c.arg(0);
  // The wide name is converted with WideString and goes through the same moduleHandle lookup as
  // the narrow form.
  return Int(name ? p.moduleHandle(WideString(p.cpu(), name, 260)) : p.moduleHandle(Process::ProgramName));
}

StubResult GetProcAddress(Process& p, StubCall& c) {
  uint32_t name = c.arg(1);
  // A name pointer below 0x10000 is treated as an ordinal, not as a string address.
  if (name < 0x10000) return Int(0);  // by ordinal: none of ours has one
  return Int(p.procAddress(c.arg(0), p.cpu().readString(name, 256)));
}

// --- Memory, for the runtime's pseudo-relocations --------------------------------------------

StubResult VirtualQuery(Process& p, StubCall& c) {
  Cpu& cpu = p.cpu();
  uint32_t address = c.arg(0), info = c.arg(1), size = c.arg(2);
  // A buffer smaller than the 28-byte structure gets nothing written, and the call returns 0.
  if (size < MemoryInfoBytes) return Int(0);
  // The region grows page by page while the permissions stay equal. For example, address 0x401234
  // starts at page 0x401000. If the next two pages match and the third differs, end is 0x403000
  // and the size is 0x2000. For an unmapped page the loop never runs, and the size is one page.
  uint32_t page = address & ~0xFFFu, perms = cpu.permsAt(page);
  uint32_t end = page;
  while (end < 0xFFFFF000u && cpu.permsAt(end) == perms && perms) end += 0x1000;
  uint32_t protect = ProtectOf(perms);
  const LoadedPe* owner = p.moduleAt(address);
  // Inside a loaded module, the allocation base is that module's base. Anywhere else it is the
  // page itself.
  uint32_t base = owner ? owner->base : page;
  uint32_t words[7] = {
      page, base, protect, perms ? end - page : 0x1000, perms ? 0x1000u : 0x10000u, protect, perms ? 0x1000000u : 0u};
  cpu.write(info, words, sizeof words);
  return Int(MemoryInfoBytes);
}

StubResult VirtualProtect(Process& p, StubCall& c) {
  Cpu& cpu = p.cpu();
  uint32_t address = c.arg(0), size = c.arg(1), protect = c.arg(2), old = c.arg(3);
  // PermRead is added before mapping, so the old protection written back is never PageNoAccess.
  uint32_t oldProtect = ProtectOf(cpu.permsAt(address) | PermRead);
  // New permissions always include read. A request for no access therefore becomes read-only.
  uint32_t perms = PermRead;
  if (protect & (0x04 | 0x08 | 0x40 | 0x80)) perms |= PermWrite;
  if (protect & (0x10 | 0x20 | 0x40 | 0x80)) perms |= PermExec;
  // An inaccessible range returns 0 and leaves both the permissions and the old value untouched.
  if (!cpu.accessible(address, size ? size : 1, 0)) return Int(0);
  // The length is measured from the start of the first page, so a range that crosses a boundary
  // covers both pages. For example, offset 0xF00 plus size 0x200 rounds to 0x2000.
  cpu.protect(address, ((address & 0xFFF) + size + 0xFFF) & ~0xFFFu, perms);
  if (old) cpu.write32(old, oldProtect);
  return Int(1);
}

// --- TLS slots of the TlsAlloc kind -----------------------------------------------------------

StubResult TlsGetValue(Process& p, StubCall& c) {
  Kernel32State& k = p.kernel32();
  auto it = k.tlsValues.find(c.arg(0));
  // lastError is cleared so that a stored zero can be told apart from a failure. Slots that were
  // never set read as 0.
  k.lastError = 0;
  return Int(it == k.tlsValues.end() ? 0 : it->second);
}

// --- Text between code pages: Latin-1 both ways ------------------------------------------------

StubResult MultiByteToWideChar(Process& p, StubCall& c) {
  Cpu& cpu = p.cpu();
  uint32_t src = c.arg(2), dst = c.arg(4), room = c.arg(5);
  // A negative count means the input is NUL-terminated. The NUL is then included in the result:
  // "ab" yields 3 characters.
  int32_t count = static_cast<int32_t>(c.arg(3));
  if (count >= 0) NeedMemory(cpu, src, static_cast<uint32_t>(count), PermRead);
  std::string text = count < 0 ? cpu.readString(src) + '\0' : std::string(static_cast<size_t>(count), '\0');
  if (count >= 0) cpu.read(src, text.data(), static_cast<size_t>(count));
  // With no output buffer or no room, the call only reports how many characters are needed.
  if (!dst || !room) return Int(text.size());
  // Too little room writes nothing and returns 0.
  if (text.size() > room) return Int(0);
  for (size_t i = 0; i < text.size(); ++i) {
    // Each byte is zero-extended, which treats the input as Latin-1.
    uint16_t w = static_cast<unsigned char>(text[i]);
    cpu.write(dst + 2 * static_cast<uint32_t>(i), &w, 2);
  }
  return Int(text.size());
}

StubResult WideCharToMultiByte(Process& p, StubCall& c) {
  Cpu& cpu = p.cpu();
  uint32_t src = c.arg(2), dst = c.arg(4), room = c.arg(5);
  int32_t count = static_cast<int32_t>(c.arg(3));
  if (count >= 0) NeedMemory(cpu, src, 2 * uint64_t(count), PermRead);
  std::string text = count < 0 ? WideString(cpu, src) + '\0' : std::string();
  for (int32_t i = 0; i < count; ++i) {
    uint16_t w;
    cpu.read(src + 2 * static_cast<uint32_t>(i), &w, 2);
    // Characters above 0xFF cannot be represented and become '?'.
    text.push_back(w < 0x100 ? static_cast<char>(w) : '?');
  }
  if (!dst || !room) return Int(text.size());
  // Here room counts bytes, one for each output character.
  if (text.size() > room) return Int(0);
  cpu.write(dst, text.data(), text.size());
  return Int(text.size());
}

// --- The process's own environment, empty at start: what a module sets stays in its process,
// and the host's environment is none of its business. ---------------------------------------

StubResult GetEnvironmentVariableA(Process& p, StubCall& c) {
  Kernel32State& k = p.kernel32();
  auto it = k.environment.find(p.cpu().readString(c.arg(0), 1024));
  if (it == k.environment.end()) {
    k.lastError = ErrorEnvvarNotFound;
    return Int(0);
  }
  const std::string& v = it->second;
  uint32_t room = c.arg(2);
  // If the buffer is too small, the result is the size needed including the NUL. For example,
  // "abc" with room 3 returns 4. With room 4 it writes 4 bytes and returns 3, without the NUL.
  // Success does not clear lastError.
  if (v.size() + 1 > room) return Int(v.size() + 1);
  p.cpu().write(c.arg(1), v.c_str(), v.size() + 1);
  return Int(v.size());
}

StubResult SetEnvironmentVariableA(Process& p, StubCall& c) {
  std::string name = p.cpu().readString(c.arg(0), 1024);
  // A null value pointer removes the variable instead of setting it.
  if (c.arg(1))
    p.kernel32().environment[name] = p.cpu().readString(c.arg(1), 32768);
  else
    p.kernel32().environment.erase(name);
  return Int(1);
}

// --- The clock: a fixed moment ------------------------------------------------------------------

StubResult QueryPerformanceCounter(Process& p, StubCall& c) {
  // The counter never advances, so any two readings differ by zero.
  uint64_t v = 1000000;
  p.cpu().write(c.arg(0), &v, 8);
  return Int(1);
}

StubResult GetSystemTimeAsFileTime(Process& p, StubCall& c) {
  // The same time value is returned on every call, which keeps runs identical.
  uint64_t v = 0x01D0000000000000ull;
  p.cpu().write(c.arg(0), &v, 8);
  return Int(0);
}

constexpr auto S = Convention::Stdcall;

// Each row gives the export name, the number of argument bytes the stdcall callee pops (4 per
// 32-bit argument), the calling convention and the body.
const StandIn Rows[] = {
    // name                                  bytes conv body
    {"LoadLibraryA", 4, S, LoadLibraryA},
    {"FreeLibrary", 4, S, [](Process& p, StubCall& c) { return Int(p.freeLibrary(c.arg(0)) ? 1 : 0); }},
    {"GetModuleHandleA", 4, S, GetModuleHandleA},
    {"GetModuleHandleW", 4, S, GetModuleHandleW},
    {"GetProcAddress", 8, S, GetProcAddress},
    {"VirtualQuery", 12, S, VirtualQuery},
    {"VirtualProtect", 16, S, VirtualProtect},
    {"InitializeCriticalSection", 4, S, ReturnZero, Fixed},
    {"InitializeCriticalSectionAndSpinCount", 8, S, ReturnOne, Fixed},
    {"DeleteCriticalSection", 4, S, ReturnZero, Fixed},
    {"EnterCriticalSection", 4, S, ReturnZero, Fixed},
    {"LeaveCriticalSection", 4, S, ReturnZero, Fixed},
    {"Sleep", 4, S, ReturnZero, Fixed},
    {"TlsAlloc", 0, S, [](Process& p, StubCall&) { return Int(p.kernel32().nextTlsIndex++); }},
    {"TlsFree", 4, S, ReturnOne, Fixed},
    {"TlsGetValue", 4, S, TlsGetValue},
    {"TlsSetValue", 8, S,
     [](Process& p, StubCall& c) {
       // Slot indices come from TlsAlloc's ever-rising counter. TlsFree releases nothing, so
       // values stay in place.
       p.kernel32().tlsValues[c.arg(0)] = c.arg(1);
       return Int(1);
     }},
    {"GetLastError", 0, S, [](Process& p, StubCall&) { return Int(p.kernel32().lastError); }},
    {"SetLastError", 4, S,
     [](Process& p, StubCall& c) {
       p.kernel32().lastError = c.arg(0);
       return Int(0);
     }},
    {"IsDBCSLeadByteEx", 8, S, ReturnZero, Fixed},
    {"MultiByteToWideChar", 24, S, MultiByteToWideChar},
    {"WideCharToMultiByte", 32, S, WideCharToMultiByte},
    {"GetEnvironmentVariableA", 12, S, GetEnvironmentVariableA},
    {"SetEnvironmentVariableA", 8, S, SetEnvironmentVariableA},
    {"GetCurrentProcessId", 0, S, [](Process&, StubCall&) { return Int(0x100); }, Fixed},
    {"GetCurrentThreadId", 0, S, [](Process&, StubCall&) { return Int(0x104); }, Fixed},
    {"GetCurrentProcess", 0, S, [](Process&, StubCall&) { return Int(0xFFFFFFFF); }, Fixed},
    {"GetTickCount", 0, S, [](Process&, StubCall&) { return Int(100000); }},
    {"QueryPerformanceCounter", 4, S, QueryPerformanceCounter},
    {"GetSystemTimeAsFileTime", 4, S, GetSystemTimeAsFileTime},
    {"SetUnhandledExceptionFilter", 4, S, ReturnZero, Fixed},
    {"IsDebuggerPresent", 0, S, ReturnZero, Fixed},
    {"TerminateProcess", 8, S,
     [](Process& p, StubCall&) {
       // Ending the process is turned into a failure reported by the cpu, not carried out.
       p.cpu().fail("the module ended the process (TerminateProcess)");
       return Int(0);
     }},
    {"ExitProcess", 4, S,
     [](Process& p, StubCall& c) {
       // The exit code is included in the failure text.
       p.cpu().fail("the module ended the process (ExitProcess " + std::to_string(c.arg(0)) + ")");
       return Int(0);
     }},
};

}  // namespace

// Registers these rows under the library name KERNEL32.dll.
const StandInLibrary Kernel32StandIns = Library("KERNEL32.dll", Rows);

}  // namespace gaugehost::emu
