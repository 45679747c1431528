// process.h: the emulated Windows process a module runs in: one CPU, the C runtime's heap,
// the DLLs loaded with their use counts, and our stand-ins for exactly what modules of this
// kind import from KERNEL32, USER32 and msvcrt.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/emulated/cpu.h"
#include "host/emulated/heap.h"
#include "host/emulated/pe_image.h"

namespace gaugehost::emu {

// What KERNEL32's stand-ins keep between calls (standins/kernel32.cpp).
struct Kernel32State {
  uint32_t lastError = 0;                          // GetLastError
  std::map<uint32_t, uint32_t> tlsValues;          // TlsGetValue/TlsSetValue, by index
  uint32_t nextTlsIndex = 0;                       // TlsAlloc
  std::map<std::string, std::string> environment;  // the process's own, empty at start
};

// What msvcrt's stand-ins keep between calls (standins/msvcrt_*.cpp).
struct MsvcrtState {
  static constexpr uint32_t IobEntrySize = 32;  // msvcrt's FILE
  uint32_t errnoAddress = 0, iobAddress = 0, lconvAddress = 0, cLocale = 0;
  std::map<int, uint32_t> strerrorTexts;  // strerror's texts, put in the process once
  std::vector<uint32_t> onExit;           // _onexit/atexit, run as their module detaches
};

class Process {
 public:
  explicit Process(const RunnerOptions& options);
  ~Process();

  Cpu& cpu() { return cpu_; }
  const Cpu& cpu() const { return cpu_; }
  Heap& heap() { return heap_; }

  // LoadLibraryA: by path, or by name searched as Windows searches (the host program's
  // folder, the working folder, then PATH; ".dll" added to a name without extension).
  // Counts one use; runs TLS callbacks and the entry point on the first. Returns the
  // module's base, or 0 when not found or refused; `why` says why.
  // asGiven: the path names the file exactly, as a host names the module it runs; no ".dll"
  // is added to it.
  uint32_t loadLibrary(const std::string& nameOrPath, std::string* why = nullptr, bool asGiven = false);
  // FreeLibrary: gives back one use; the last one detaches and unmaps the DLL.
  bool freeLibrary(uint32_t handle);
  // GetModuleHandleA: a loaded DLL (or a stand-in library) by name; the count is unchanged.
  uint32_t moduleHandle(const std::string& name) const;
  uint32_t procAddress(uint32_t handle, const std::string& name) const;
  LoadedPe* module(uint32_t handle);
  const LoadedPe* moduleByName(const std::string& name) const;
  // The loaded DLL whose image holds `address`, or nullptr.
  const LoadedPe* moduleAt(uint32_t address) const;

  // The stand-ins' names, for reports: "KERNEL32.dll!LoadLibraryA" and so on.
  std::vector<std::string> standInNames() const;

  // What the "GaugeSound" library reported doing in this process, and whether it is loaded.
  SoundLibraryState soundLibrary() const;

  // The program the modules run in, as GetModuleHandle(NULL) names it.
  static constexpr const char* ProgramName = "gaugehost.exe";

  // For the stand-ins (standins/): their libraries' state, and where they count what the
  // sound library reports.
  Kernel32State& kernel32() { return kernel32_; }
  MsvcrtState& msvcrt() { return msvcrt_; }
  SoundLibraryState& soundReports() { return soundReports_; }
  // Makes `address` the export `name` of the stand-in library `dll`.
  void exportData(const std::string& dll, const std::string& name, uint32_t address);

 private:
  struct Export {
    std::string dll;  // as Windows names it
    uint32_t address;
  };
  void addStandIns();
  std::optional<uint32_t> resolve(const std::string& dllLower, const std::string& name) const;
  std::string search(const std::string& file) const;
  std::string searchFolders(const std::string& file) const;
  void initialise(LoadedPe& pe);
  void detach(LoadedPe& pe);

  RunnerOptions options_;
  Cpu cpu_;
  Heap heap_;
  std::vector<std::unique_ptr<LoadedPe>> modules_;
  std::map<std::string, std::map<std::string, Export>> standIns_;  // dll (lower) -> name -> stub
  std::map<std::string, uint32_t> standInHandles_;                 // dll (lower) -> fake handle
  uint32_t nextTlsSlot_ = 0;                                       // static TLS of the loaded modules
  std::vector<uint32_t> freeTlsSlots_;                             // slots of modules since unloaded
  Kernel32State kernel32_;
  MsvcrtState msvcrt_;
  SoundLibraryState soundReports_;
  mutable std::map<std::string, std::string> searched_;  // file name (lower case) -> path, "" if none
};

}  // namespace gaugehost::emu
