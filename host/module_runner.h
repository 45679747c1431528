// module_runner.h: the one seam between the host core and the two ways of running a gauge
// module: in this process (the 32-bit hosts, host/inprocess/) or in an emulated 32-bit x86
// CPU (the native 64-bit host, host/emulated/). Everything above this line (records, layout,
// gauges, windows, drawing, clicks, reports, CLI) is the same code for both.
//
// Who calls: the host core above the seam (module/, gauge/), never the modules. Which thread:
// any, one call at a time per runner, and per ProcessGroup where runners share one. A runner
// keeps no affinity to a thread: `gaugehost serve` calls from its frame thread and from its
// HTTP threads, always under the live panel's one lock; `validate --jobs` runs each module on
// a worker thread of its own, in a process group of its own. The entries below say where they
// differ. The module calls back (HostEntries) on the thread that called into it, during that
// call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/base/message_format.h"

namespace gaugehost {

// A module that crashed, hung or broke its calling convention while the host called it.
// The message names what was being called and where; the CLI exits 70 on it.
struct ModuleFault : HostError {
  using HostError::HostError;
  // Set by the runner where the call ran away (a loop stopped by the host's time limit): a
  // validation calls the module no more, since every later call would most likely loop too.
  bool runaway = false;
  // Where the module stopped, for a report a gauge maker can act on: the instruction's
  // address and the words on its stack (both 0 / empty where the runner cannot tell).
  uintptr_t instruction = 0;
  std::vector<uint32_t> stack;
  // "Kv_X.gau+0x1a2b in .text; called from Kv_X.gau+0x11f0, ...": filled by the runner.
  std::string where;
};

// x87 precision the host sets around every call into the module, as real hosts may.
enum class X87Precision { Unchanged, Single24, Double53, Extended64 };

// Modules loaded with the same group run in one process, as a simulator's panel runs all its
// gauges in its own: one address space and, where modules run emulated, one emulated CPU
// (the emulator reserves a gigabyte for each). Defined by each way of running modules; a
// runner that runs every module in this process has nothing to share.
struct ProcessGroup;
std::shared_ptr<ProcessGroup> NewProcessGroup();

struct RunnerOptions {
  std::string soundDir;  // where modules may find "GaugeSound" first; each runner honours it its
                         // own way. Empty: the usual search only
  X87Precision x87 = X87Precision::Unchanged;
  // The process to load into; none: a process of the module's own. The first module of a
  // group sets the process up with its options.
  std::shared_ptr<ProcessGroup> group;
};

struct SoundLibraryState {
  bool loaded = false;
  long loads = 0, unloads = 0, terminateCalls = 0;
};

// The two entries of the host function table a module calls, as byte offsets into the table;
// every other entry is a trap.
constexpr uint32_t HostTableTriggerKeyEvent = 0x90, HostTableRefreshVariable = 0xa0;

// What the module reaches through the host function table: the two entries above of either
// of our two identical tables (0 or 1).
struct HostEntries {
  std::function<void(uintptr_t record, int table)> refresh;
  std::function<void(uint32_t id, uint32_t value, int table)> keyEvent;
};

// One call of a sequence (callDoubles): a stdcall routine of one 32-bit argument returning a
// double, as a gauge element's callbacks are.
struct SequencedCall {
  uintptr_t routine = 0;
  uint32_t arg = 0;
  const std::string* what = nullptr;  // names it in a fault; lives until the sequence ends
};

class ModuleRunner {
 public:
  virtual ~ModuleRunner() = default;

  // The module file as loaded. Any thread.
  virtual const std::string& path() const = 0;
  // Address of an export by name, 0 when the module has none of that name.
  virtual uintptr_t exportAddress(const char* name) const = 0;
  virtual std::vector<std::string> exportNames() const = 0;

  // The module's own mapped image, section by section. Between calls, or from inside one (a
  // host entry or a write watcher) on the calling thread.
  virtual bool readable(uintptr_t address, size_t length) const = 0;
  virtual bool writable(uintptr_t address, size_t length) const = 0;
  virtual bool executable(uintptr_t address) const = 0;
  // Raw access to module-visible memory (the image or host memory given to the module);
  // the caller has checked the range.
  virtual void read(uintptr_t address, void* out, size_t length) const = 0;
  virtual void write(uintptr_t address, const void* in, size_t length) = 0;

  // A bitmap resource by number as DIB bytes (header, palette, pixels), or nothing.
  virtual std::optional<std::vector<uint8_t>> bitmapResource(uint16_t id) const = 0;

  // Host-owned memory the module may read and write (text buffers); lives as long as the
  // runner, zero-filled. Between calls.
  virtual uintptr_t hostMemory(size_t bytes) = 0;
  // Our function table `table` (0 or 1), calling `entries`. Set before the first call; the
  // entries run on the calling thread, inside the call that reached them.
  virtual uintptr_t functionTable(int table) = 0;
  virtual void setHostEntries(HostEntries entries) = 0;

  // Calls a stdcall routine of the module with 32-bit arguments; `what` names it in a fault.
  // One at a time; a host entry may call in again, and that nested call returns before the
  // entry does.
  virtual void callVoid(uintptr_t routine, const std::vector<uint32_t>& args, const std::string& what) = 0;
  virtual uint32_t callInt(uintptr_t routine, const std::vector<uint32_t>& args, const std::string& what) = 0;
  virtual double callDouble(uintptr_t routine, const std::vector<uint32_t>& args, const std::string& what) = 0;

  // A frame's calls, made one after another: `next(nullptr, call)` names the first and
  // `next(&result, call)` takes each call's double and names the one after; it returns false
  // when none is left. The host's work between two calls is done inside `next`, in its place
  // between them. An exception `next` throws ends the sequence and is thrown on; a fault ends
  // it as callDouble's would. An emulating runner enters its CPU once for the whole sequence.
  using NextCall = std::function<bool(const double* result, SequencedCall& call)>;
  virtual void callDoubles(const NextCall& next) {
    SequencedCall call;
    for (bool more = next(nullptr, call); more;) {
      const double result = callDouble(call.routine, {call.arg}, *call.what);
      more = next(&result, call);
    }
  }

  // What the "GaugeSound" library has done in the module's process: whether it is loaded
  // now, and how often it was loaded, unloaded and asked to stop its sounds. The runner
  // learns it from the library itself (our stand-in reports to the program that runs it),
  // never through the environment. Between calls.
  virtual SoundLibraryState soundLibrary() const = 0;
  // Counting the instructions run in the module slows it down; false where it cannot be done.
  virtual bool countInstructions(bool) { return false; }
  // Instructions counted since counting began; 0 where nobody counts them.
  virtual uint64_t instructionsRun() const { return 0; }
  // Reports every write module code makes, outside its own stack and the memory its C runtime
  // allocated for it, to `watcher` (an empty function stops watching), with the address of the
  // instruction that wrote. False where this runner cannot see writes (in process). The
  // watcher runs on the calling thread, inside the call.
  virtual bool watchWrites(std::function<void(uintptr_t address, size_t size, uintptr_t instruction)> watcher) {
    (void)watcher;
    return false;
  }
  // An address of code as a gauge maker looks it up: "Kv_X.gau+0x14c4 in .text" where this
  // runner knows the libraries' layout, else the address in hex. For reports only.
  virtual std::string placeOf(uintptr_t address) const { return Hex(address, 8); }
  // Unloads the module now, the library's own teardown run (its entry point's detach, its
  // exit routines), so that a fault there is thrown as a ModuleFault instead of lost in the
  // destructor. Called once, last: nothing of the module is read after it. Where the system's
  // loader runs the module (in process) it cannot be caught, and the destructor unloads.
  virtual void unloadModule() {}
};

// What a module file says of itself, read without loading it, so that a module this host
// cannot load is still checked.
struct ModuleFileFacts {
  std::string format;        // "PE32 DLL", "ELF32 shared object"
  bool importsRead = false;  // whether `imports` lists what the file imports
  // (library, function); the function is empty where the format names libraries only (ELF).
  std::vector<std::pair<std::string, std::string>> imports;
  std::vector<std::string> unprovided;                  // LIBRARY!function that this host cannot bind
  bool carriesVersion = false;                          // whether the format has version resources at all
  std::optional<std::vector<uint8_t>> versionResource;  // RT_VERSION 1 as stored
};

// Throws HostError when the file is not a module of this host's kind. Any thread.
ModuleFileFacts ReadModuleFile(const std::string& path);

// Loads the module the way this host runs modules; throws HostError when it cannot. Any
// thread; loads into one ProcessGroup one at a time.
std::unique_ptr<ModuleRunner> LoadModuleRunner(const std::string& path, const RunnerOptions& options);

// Which way this host runs modules, for people: "in-process" or "emulated".
const char* RunnerKind();

// What this host's way of running modules can do; callers ask these, never the kind's name.
struct RunnerCapabilities {
  bool survivesModuleCrash = false;  // a module that crashes or hangs is stopped with a ModuleFault
                                     // and the host goes on (else it takes the process with it)
  bool watchesWrites = false;        // watchWrites() sees every write module code makes
  bool runsCopiesApart = false;      // one module file loads more than once, each with its globals
  bool countsInstructions = false;   // countInstructions() counts
};
RunnerCapabilities Capabilities();

}  // namespace gaugehost
