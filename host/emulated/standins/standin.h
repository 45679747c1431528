// standin.h: our stand-ins for the Windows libraries modules of this kind import, as tables.
//
// Each library (or a group of one library's functions) is one file holding one table; each
// row is one export: its name, its argument bytes, its calling convention and its body, side
// by side. Process::Process registers every table listed in AllStandInLibraries; anything a
// module imports that no row names is refused at load, by name.
//
//   program.cpp          gaugehost.exe: what the "GaugeSound" stand-in reports to
//   kernel32.cpp         KERNEL32: library loader, memory, TLS, text, environment, process
//   user32.cpp           USER32: wsprintfA, wvsprintfA
//   msvcrt_runtime.cpp   msvcrt: start-up tables, locale, exit, heap
//   msvcrt_strings.cpp   msvcrt: strings, memory, numbers from text
//   msvcrt_output.cpp    msvcrt: formatting into buffers, stdout and stderr
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/emulated/cpu.h"
#include "host/emulated/msvcrt_format.h"

namespace gaugehost::emu {

class Process;

enum class Convention {
  Stdcall,  // the stand-in pops argBytes on return (the Windows API's own)
  Cdecl,    // the caller pops; argBytes only documents the fixed arguments (the C runtime's)
};

// One export of an emulated library.
struct StandIn {
  const char* name;   // the export's name, as modules import it
  uint32_t argBytes;  // bytes of (fixed) arguments on the stack
  Convention convention;
  // Run by the CPU when the module calls the export: reads its arguments from `call`,
  // acts on the process, and gives back EAX (or ST0).
  StubResult (*body)(Process& process, StubCall& call);
  // Fixed: the body has no effect and gives the same integer at every call once the library
  // has started. Its answer is then returned by module-side code of its own, without the
  // host: calls such as EnterCriticalSection come many times a frame.
  bool fixed = false;
};
inline constexpr bool Fixed = true;

// One table of stand-ins of one library.
struct StandInLibrary {
  const char* dll;  // as Windows names it ("KERNEL32.dll")
  const StandIn* rows;
  size_t count;
  // Called once when the process starts, before the rows are registered: lays out the data
  // the library exports and the memory its rows keep (null when there is none).
  void (*start)(Process& process);
};

extern const StandInLibrary ProgramStandIns, Kernel32StandIns, User32StandIns, MsvcrtRuntimeStandIns,
    MsvcrtStringStandIns, MsvcrtOutputStandIns;
inline const StandInLibrary* const AllStandInLibraries[] = {&ProgramStandIns,      &Kernel32StandIns,
                                                            &User32StandIns,       &MsvcrtRuntimeStandIns,
                                                            &MsvcrtStringStandIns, &MsvcrtOutputStandIns};

template <size_t N>
constexpr StandInLibrary Library(const char* dll, const StandIn (&rows)[N], void (*start)(Process&) = nullptr) {
  return {dll, rows, N, start};
}

// Shared by the rows.
inline StubResult Int(uint64_t v) { return StubResult::Int(v); }
inline StubResult ReturnZero(Process&, StubCall&) { return Int(0); }
inline StubResult ReturnOne(Process&, StubCall&) { return Int(1); }
// Throws HostError, in the host's words, unless [address, address + length) is the module's
// memory with `perms` (PermRead, PermWrite): checked before any work, so that a length a
// module got wrong (a swapped argument, a negative count) faults the call at once instead of
// making the host allocate or copy gigabytes first.
void NeedMemory(Cpu& cpu, uint32_t address, uint64_t length, uint32_t perms);
// memmove, memset and memcmp on module memory, through a fixed buffer: ranges checked first.
void MoveMemory(Cpu& cpu, uint32_t to, uint32_t from, uint32_t length);
void FillMemory(Cpu& cpu, uint32_t to, uint8_t byte, uint32_t length);
int CompareMemory(Cpu& cpu, uint32_t a, uint32_t b, uint32_t length);
// A UTF-16 string at `at`, characters above 0xFF as '?'.
std::string WideString(Cpu& cpu, uint32_t at, size_t max = 4096);
// The arguments of a variadic call from argument word `first` on, and of a va_list.
FormatArgs VarArgs(StubCall& call, int first);
FormatArgs ListArgs(Cpu& cpu, uint32_t list);

}  // namespace gaugehost::emu
