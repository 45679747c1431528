// cpu.h: a 32-bit x86 CPU emulated by Unicorn, set up as Windows sets up a thread: a flat
// GDT, FS on a thread block, the x87 unit and MXCSR as a new thread finds them. The host calls
// module routines on it and serves the module's calls out through stubs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/emulated/watchdog.h"
#include "host/module_runner.h"

struct uc_struct;

namespace gaugehost::emu {

// The memory plan of the emulated process. Modules go at their preferred base when it is
// free; these fixed regions keep to the low addresses no linker prefers.
constexpr uint32_t StackBase = 0x00100000, StackSize = 0x00100000;    // grows down from the top
constexpr uint32_t SystemBase = 0x00200000, SystemSize = 0x00010000;  // GDT, thread and process blocks
constexpr uint32_t StubBase = 0x00210000, StubSize = 0x00010000;      // code the host serves or wrote
constexpr uint32_t StubEntries = 0xC000;  // the first part: stub entries, each served by the host; then code
constexpr uint32_t DataBase = 0x00220000, DataSize = 0x00100000;  // host data the module may see
constexpr uint32_t HeapBase = 0x01000000, HeapSize = 0x01000000;  // the C runtime's heap

enum Perm : uint32_t { PermRead = 1, PermWrite = 2, PermExec = 4 };

class Cpu;

// A call out of the module into a stub: the arguments on the emulated stack, and how to
// return. A stub that does not return explicitly returns 0 and pops `argBytes` (stdcall).
class StubCall {
 public:
  StubCall(Cpu& cpu, uint32_t esp) : cpu_(cpu), esp_(esp) {}
  Cpu& cpu() { return cpu_; }
  // The i-th 32-bit argument word (0 is the first argument).
  uint32_t arg(int i) const;
  // The double at argument word i (two words).
  double argDouble(int i) const;
  uint32_t argAddress(int i) const { return esp_ + 4 + 4 * static_cast<uint32_t>(i); }

 private:
  Cpu& cpu_;
  uint32_t esp_;
};

// What a stub gives back: an integer in EAX (and EDX), or a double on the x87 stack.
struct StubResult {
  uint64_t value = 0;
  bool isDouble = false;
  double number = 0.0;
  static StubResult Int(uint64_t v) { return {v, false, 0.0}; }
  static StubResult Double(double d) { return {0, true, d}; }
};

using StubFn = std::function<StubResult(StubCall&)>;

class Cpu {
 public:
  Cpu();
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // Memory. Regions are whole pages; `free` tells whether a range touches no region.
  void map(uint32_t address, uint32_t size, uint32_t perms, const std::string& name);
  void unmap(uint32_t address, uint32_t size);
  void protect(uint32_t address, uint32_t size, uint32_t perms);
  bool free(uint32_t address, uint32_t size) const;
  // The lowest free, 64 KiB aligned range of `size` at or above `from`.
  uint32_t findFree(uint32_t size, uint32_t from) const;
  // Whether [address, address + length) lies in mapped memory with all of `perms`.
  bool accessible(uint32_t address, uint64_t length, uint32_t perms) const;
  uint32_t permsAt(uint32_t address) const;
  void read(uint32_t address, void* out, size_t length) const;
  void write(uint32_t address, const void* in, size_t length);
  uint32_t read32(uint32_t address) const;
  void write32(uint32_t address, uint32_t value);
  std::string readString(uint32_t address, size_t maxLength = 4096) const;

  // Host data the module may read and write: zeroed, 16-byte aligned, kept until released
  // (a runner gives back what it took when its module goes, so that a process loading
  // modules again and again does not fill the region).
  uint32_t allocateData(size_t bytes);
  void releaseData(uint32_t address, size_t bytes);
  uint32_t putString(const std::string& text);

  // A stub the module can call: `argBytes` are popped on return (stdcall); 0 for cdecl.
  uint32_t addStub(const std::string& name, uint32_t argBytes, StubFn fn);
  // Gives a stub's entry back for a later addStub; a call that still reaches it faults.
  void removeStub(uint32_t address);
  // Code that returns `value` in EDX:EAX and pops `argBytes`, as a stub would, without a call
  // into the host.
  uint32_t addAnswer(uint64_t value, uint32_t argBytes);
  // Machine code placed in the stub region, for helpers that must run as module code.
  uint32_t addCode(const std::vector<uint8_t>& code);
  // A stub that stops the module with a fault naming `why`.
  uint32_t addTrap(const std::string& why);

  void setX87Precision(X87Precision precision);
  // Runs the x87 instructions Unicorn computes wrongly (FSCALE, FPREM, FPREM1 and the
  // transcendental ones) found in [begin, begin + size) on the host CPU instead. Returns the
  // hooks that do it, for removeHooks() when the code is unloaded.
  std::vector<size_t> runX87OnTheHost(uint32_t begin, uint32_t size);
  void removeHooks(const std::vector<size_t>& hooks);

  // Calls a stdcall (or, with cdecl, caller-cleans) routine with 32-bit arguments. Returns
  // EAX, or with `st0` also the double in ST0, popped. Throws ModuleFault naming `what`.
  uint32_t call(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, double* st0 = nullptr,
                bool cdecl = false);
  // The same from inside a stub, keeping the interrupted call's state.
  uint32_t callNested(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, bool cdecl = false,
                      double* st0 = nullptr);
  // Calls the routines `next` names, one after another in one run of the engine (see
  // ModuleRunner::callDoubles): between two calls the module returns to code that jumps to a
  // stub, where the host checks the call that ended and runs `next` for the one to start.
  // Not from inside a call (a stub): there, calls are made one at a time.
  using NextCall = ModuleRunner::NextCall;
  void callSequence(const NextCall& next);
  // Whether a call is running: the host is inside a stub or between a sequence's calls.
  bool inCall() const { return depth_ > 0; }

  // Stops the running call with a fault; used by stubs.
  void fail(const std::string& why);

  // Every write emulated code makes outside the thread's stack and the C runtime's heap (memory
  // the module allocated is its own), as (address, size, address of the writing instruction);
  // an empty function stops watching. Writes the host makes through write() are not reported.
  using WriteWatcher = std::function<void(uint32_t address, uint32_t size, uint32_t pc)>;
  void watchWrites(WriteWatcher watcher);

  // Counting every instruction slows the CPU down; it is on only when asked.
  void countInstructions(bool on);
  uint64_t instructions() const { return instructions_; }

 private:
  // Guest memory lives in host memory the Cpu maps itself and lends the engine, so the host
  // reads and writes it directly rather than through the engine's address-space walk.
  struct Region {
    uint32_t start, size;
    std::string name;
    uint8_t* host;  // `size` bytes, mmap'd by map(), unmapped with the region
  };
  // The host bytes behind [address, address + length), where one region holds them all.
  uint8_t* hostBytes(uint32_t address, size_t length) const;
  struct Stub {
    std::string name;
    uint32_t argBytes;
    StubFn fn;
  };
  // The stub result slot: EAX and EDX, whether the result is a double, and the double.
  static constexpr uint32_t StubResultLow = 0, StubResultHigh = 4, StubResultIsDouble = 8, StubResultNumber = 16,
                            StubResultSize = 24;
  // The code that returns a stub's result and pops `argBytes`, made once for each count.
  uint32_t stubReturn(uint32_t argBytes);
  // A call's frame in guest memory. The host fills the entry half and starts the engine at
  // callEntry_, which loads the stack and jumps to the routine; the routine returns into one
  // of the return sequences, which leave EAX, ESP and (for a double) ST0 here and put the FPU
  // back as new. Registers set and read through the engine's API cost more than the call.
  // In a sequence, the stub after each call goes on to the address at FrameNext: the entry
  // again, or the end.
  static constexpr uint32_t FrameEsp = 0, FrameTarget = 4, FrameEax = 8, FrameEspAfter = 12, FrameSt0 = 16,
                            FrameFpcw = 24, FrameMxcsr = 28, FrameNext = 32, FrameSize = 36;
  enum ReturnKind { ReturnOnly, ReturnAndResetFpu, ReturnDoubleAndResetFpu, ReturnDoubleToNext, ReturnKinds };
  void makeCallCode();
  // A call placed on the stack and in the frame: where it starts, and where its stack must
  // end up when it returns.
  struct Placed {
    uint32_t routine, esp, expected;
    size_t argCount;
    const std::string* what;
  };
  Placed place(uint32_t routine, std::span<const uint32_t> args, const std::string& what, uint32_t esp, bool cdecl,
               ReturnKind kind);
  // What the routine left in the frame: EAX, the stack after it and the double.
  struct Back {
    uint32_t eax, esp;
    double st0;
  };
  Back back() const;
  // Why a call that returned broke its convention, or empty.
  static std::string stackFault(const Placed& call, const Back& back);
  // Runs the engine from the call entry until the return stub; the fault that stopped it, if any.
  std::string enter();
  [[noreturn]] void throwFault(const Placed& call, const std::string& fault);
  // The stub between a sequence's calls.
  void nextInSequence();
  void setUpThread();
  // The hooks the Cpu keeps for its whole life: stubs, bad memory, bad instructions, CPU
  // exceptions.
  void addLastingHooks();
  void resetFpu();
  void onStub(uint32_t address);
  uint32_t run(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, uint32_t esp, bool cdecl,
               ReturnKind kind, double* st0);
  // The sequence running, if any: who names its calls, the call running, and what `next`
  // threw.
  struct Sequence {
    const NextCall* next = nullptr;
    Placed current{};
    std::exception_ptr thrown;
  };
  Sequence sequence_;
  uint32_t sequenceNext_ = 0;  // the stub between a sequence's calls

  uc_struct* uc_ = nullptr;
  std::map<uint32_t, Region> regions_;
  // Every page's Perm bits, with PageMapped where it is mapped, one byte a page of the 4 GiB
  // space (lent by the system as the region table is).
  static constexpr uint8_t PageMapped = 0x80;
  uint8_t* pagePerms_ = nullptr;
  std::vector<Stub> stubs_;                              // the stub at StubBase + 16 * i is stubs_[i]
  std::vector<uint32_t> freeStubs_;                      // removed entries, reused first
  std::vector<std::pair<uint32_t, uint32_t>> freeData_;  // released data blocks: start, size
  uint32_t stubNext_ = StubBase, codeNext_ = StubBase + StubEntries, dataNext_ = DataBase;
  // Where a stub leaves its result for the module-side code that returns it (see onStub), and
  // that code, one copy for each number of argument bytes popped.
  uint32_t stubResult_ = 0;
  std::map<uint32_t, uint32_t> stubReturns_;
  uint64_t nestedRuns_ = 0;   // calls run from inside a stub, so far
  uint32_t returnMagic_ = 0;  // a stub address no module calls: reaching it ends a call
  bool returned_ = false;     // the running call reached returnMagic_ (set by its hook)
  uint32_t callFrame_ = 0, callEntry_ = 0, callReturn_[ReturnKinds] = {};
  uint16_t fpcw_ = 0x027F;
  bool fpuAsNew_ = false;  // no code has run since resetFpu(): the next call need not reset again
  std::string pendingFault_;
  uint32_t faultEip_ = 0, faultEsp_ = 0;  // where the last call that faulted stopped
  uint64_t instructions_ = 0;
  // Stops a call that runs away; made before the engine and stopped before it is closed.
  std::unique_ptr<Watchdog> watchdog_;
  size_t hookCodeHandle_ = 0;  // the instruction counter's, while it counts
  WriteWatcher writeWatcher_;
  size_t hookWriteHandle_ = 0;  // the write watcher's, while it watches
  int depth_ = 0;
  void* engineCpu_ = nullptr;  // the engine's own CPU, once its store path has asked about a page
  // Makes the engine map every page again, asking StoresMayHitCode: after a page became
  // executable, or the write watch changed.
  void forgetPageMappings();
  // Drops every translation, so that code runs with the hooks now set.
  void dropTranslations();
  // Drops what was translated from [address, address + length), which the host wrote over or
  // unmaps. Unicorn keeps translations across its own writes and unmapping.
  void dropTranslationsOf(uint32_t address, size_t length);
  // Drops every translation: at once, or while the engine runs (it cannot drop the code it is
  // running) before it next starts.
  void dropAll();
  bool dropAllPending_ = false;
  // Marks pages that may now hold translated code (they stay marked until unmapped), and
  // forgets mappings.
  void markCode(uint32_t address, uint32_t size);
  // Pages ever executable, one bit per page of the 4 GiB space.
  std::vector<uint64_t> codePages_ = std::vector<uint64_t>((uint64_t(1) << 20) / 64);
  bool mayHoldCode(uint32_t address) const { return (codePages_[address >> 18] >> ((address >> 12) & 63)) & 1; }
  // The region of every page of the 4 GiB space, or null: hostBytes() in one look. The system
  // lends zero pages until an entry is written, so only mapped stretches cost memory.
  static constexpr size_t PageCount = size_t(1) << 20;
  const Region** pageRegion_ = nullptr;
  // Translated blocks the engine's search found, by guest address (engine_lookup.cpp): its
  // own cache gives a page of code too few places. Forgotten when memory or code changes.
  struct KnownBlock {
    uint64_t pc = 0;
    void* block = nullptr;
  };
  static constexpr size_t KnownBlocks = size_t(1) << 14;
  static size_t knownIndex(uint64_t pc) { return (pc ^ (pc >> 14)) & (KnownBlocks - 1); }
  std::vector<KnownBlock> knownBlocks_ = std::vector<KnownBlock>(KnownBlocks);
  void forgetBlocks() { std::fill(knownBlocks_.begin(), knownBlocks_.end(), KnownBlock{}); }
  // Unicorn's callbacks, given the Cpu as their user data (cpu_hooks.cpp).
  struct Hooks;

 public:
  // The emulator's own code (its store path and its search for translated code) reaches the
  // running Cpu through this, and through nothing else (engine_glue.cpp).
  struct EngineGlue;
};

}  // namespace gaugehost::emu
