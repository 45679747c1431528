// The in-process way of running a module: the 32-bit hosts (gaugehost.exe on Windows and the
// linux32 host) load it with the system's loader (system_module.h) and call it directly. Every
// access is still bounded by the image the loader mapped, so a malformed module is refused,
// not followed.
//
//   Host function tables   a pair per live runner, trampolines bound to its slot
//   The runner             calls at the set x87 precision, memory within the mapped image
//   The sound library      what our stand-in reports to this program, and its folder
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <utility>

#include "host/inprocess/system_module.h"
#include "host/module_runner.h"

#define HOST_CALL __attribute__((stdcall))
#ifdef _WIN32
#define PROGRAM_EXPORT extern "C" __declspec(dllexport)
#else
#define PROGRAM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

static_assert(sizeof(void*) == 4, "modules run in this process only in a 32-bit host");

namespace gaugehost {

namespace inprocess {

// A module file that can be read; throws HostError naming what the path is instead.
void RequireFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw HostError(path + ": a folder, not a module file");
  std::ifstream f(path, std::ios::binary);
  if (!f.good()) throw HostError(path + ": no such file");
}

}  // namespace inprocess

namespace {

using namespace inprocess;

// ---- The host function tables: a pair of identical tables per live runner ------------------

constexpr size_t TableEntries = 128;  // 0x200 bytes: well past every entry a module may name

// The module calls a table entry with no context of ours, so each live runner gets a slot
// whose pair of tables has trampolines bound to that slot: a panel of several modules runs
// them side by side, up to as many modules as a crowded panel window names.
constexpr size_t RunnerSlots = 32;
HostEntries* SlotEntries[RunnerSlots] = {};
void* SlotHandles[RunnerSlots] = {};

[[noreturn]] void Trap(uint32_t offset) {
  std::fprintf(stderr,
               "gaugehost: the module called host function table entry +0x%x, which this host does not "
               "provide (only RefreshVariable +0xa0 and TriggerKeyEvent +0x90); stopping\n",
               offset);
  std::fflush(stderr);
  std::_Exit(70);
}

template <size_t Index>
void HOST_CALL TrapEntry() {
  Trap(static_cast<uint32_t>(Index * 4));
}

template <size_t Slot, int Table>
void HOST_CALL RefreshEntry(void* record) {
  if (SlotEntries[Slot] && SlotEntries[Slot]->refresh)
    SlotEntries[Slot]->refresh(reinterpret_cast<uintptr_t>(record), Table);
}

template <size_t Slot, int Table>
void HOST_CALL KeyEventEntry(uint32_t id, uint32_t value) {
  if (SlotEntries[Slot] && SlotEntries[Slot]->keyEvent) SlotEntries[Slot]->keyEvent(id, value, Table);
}

using Table = std::array<void*, TableEntries>;

template <size_t Slot, int Which, size_t... I>
Table MakeTable(std::index_sequence<I...>) {
  Table t = {reinterpret_cast<void*>(&TrapEntry<I>)...};
  t[HostTableRefreshVariable / 4] = reinterpret_cast<void*>(&RefreshEntry<Slot, Which>);
  t[HostTableTriggerKeyEvent / 4] = reinterpret_cast<void*>(&KeyEventEntry<Slot, Which>);
  return t;
}

template <size_t... S>
std::array<std::array<Table, 2>, RunnerSlots> MakeTables(std::index_sequence<S...>) {
  return {{{MakeTable<S, 0>(std::make_index_sequence<TableEntries>()),
            MakeTable<S, 1>(std::make_index_sequence<TableEntries>())}...}};
}

std::array<std::array<Table, 2>, RunnerSlots> Tables = MakeTables(std::make_index_sequence<RunnerSlots>());

// Takes a free slot for the runner whose loaded module is `handle`. The loader hands out one
// image per module file, so a second runner of the same module would share its records.
size_t TakeSlot(void* handle, HostEntries* entries, const std::string& path) {
  for (void* h : SlotHandles)
    if (h == handle) throw HostError(path + ": this module is already running in this process");
  for (size_t i = 0; i < RunnerSlots; ++i)
    if (!SlotEntries[i]) {
      SlotEntries[i] = entries;
      SlotHandles[i] = handle;
      return i;
    }
  throw HostError(path + ": more than " + std::to_string(RunnerSlots) + " modules at once in this process");
}

void FreeSlot(size_t slot) {
  SlotEntries[slot] = nullptr;
  SlotHandles[slot] = nullptr;
}

// Sets the x87 precision-control field for the duration of a call into the module.
class X87Scope {
 public:
  explicit X87Scope(X87Precision p) : active_(p != X87Precision::Unchanged) {
    if (!active_) return;
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    uint16_t bits = p == X87Precision::Single24 ? 0x000 : p == X87Precision::Double53 ? 0x200 : 0x300;
    uint16_t word = static_cast<uint16_t>((saved_ & ~0x300) | bits);
    __asm__ volatile("fldcw %0" : : "m"(word));
  }
  ~X87Scope() {
    if (active_) __asm__ volatile("fldcw %0" : : "m"(saved_));
  }
  X87Scope(const X87Scope&) = delete;
  X87Scope& operator=(const X87Scope&) = delete;

 private:
  bool active_;
  uint16_t saved_ = 0;
};

typedef void(HOST_CALL* Fn0)();
typedef void(HOST_CALL* Fn1)(uint32_t);
typedef void(HOST_CALL* Fn2)(uint32_t, uint32_t);
typedef void(HOST_CALL* Fn3)(uint32_t, uint32_t, uint32_t);
typedef uint32_t(HOST_CALL* IntFn0)();
typedef uint32_t(HOST_CALL* IntFn1)(uint32_t);
typedef uint32_t(HOST_CALL* IntFn2)(uint32_t, uint32_t);
typedef uint32_t(HOST_CALL* IntFn3)(uint32_t, uint32_t, uint32_t);
typedef double(HOST_CALL* DoubleFn1)(uint32_t);

// ---- The sound library ------------------------------------------------------------------

// What our "GaugeSound" stand-in reported to this program: one process, one library.
SoundLibraryState SoundReports;

// ---- The runner ------------------------------------------------------------------------------

class InProcessRunner final : public ModuleRunner {
 public:
  InProcessRunner(const std::string& path, const RunnerOptions& options) : path_(path), options_(options) {
    module_ = OpenSystemModule(path);
    try {
      slot_ = TakeSlot(module_.handle, &entries_, path);
    } catch (...) {
      CloseSystemModule(module_);
      throw;
    }
    // The folder where this module may find "GaugeSound", while it runs.
    previousFolder_ = LibraryFolder();
    if (!options_.soundDir.empty()) {
      std::error_code ec;
      std::filesystem::path full = std::filesystem::absolute(options_.soundDir, ec);
      SetLibraryFolder(ec ? options_.soundDir : full.string());
    }
  }
  ~InProcessRunner() override {
    CloseSystemModule(module_);
    FreeSlot(slot_);
    if (!options_.soundDir.empty()) SetLibraryFolder(previousFolder_);
  }

  const std::string& path() const override { return path_; }
  uintptr_t exportAddress(const char* name) const override { return SystemExport(module_, name); }
  std::vector<std::string> exportNames() const override { return SystemExportNames(module_); }
  bool readable(uintptr_t address, size_t length) const override { return segmentFor(address, length) != nullptr; }
  bool writable(uintptr_t address, size_t length) const override {
    const Segment* s = segmentFor(address, length);
    return s && s->write;
  }
  bool executable(uintptr_t address) const override {
    const Segment* s = segmentFor(address, 1);
    return s && s->exec;
  }
  void read(uintptr_t address, void* out, size_t length) const override {
    std::memcpy(out, reinterpret_cast<const void*>(address), length);
  }
  void write(uintptr_t address, const void* in, size_t length) override {
    std::memcpy(reinterpret_cast<void*>(address), in, length);
  }
  std::optional<std::vector<uint8_t>> bitmapResource(uint16_t id) const override { return SystemBitmap(module_, id); }
  uintptr_t hostMemory(size_t bytes) override {
    blocks_.emplace_back(bytes, uint8_t{0});
    return reinterpret_cast<uintptr_t>(blocks_.back().data());
  }
  uintptr_t functionTable(int table) override { return reinterpret_cast<uintptr_t>(Tables[slot_][table & 1].data()); }
  void setHostEntries(HostEntries entries) override { entries_ = std::move(entries); }

  void callVoid(uintptr_t routine, const std::vector<uint32_t>& args, const std::string& what) override {
    callInt(routine, args, what);
  }
  uint32_t callInt(uintptr_t routine, const std::vector<uint32_t>& args, const std::string&) override {
    X87Scope scope(options_.x87);
    void* f = reinterpret_cast<void*>(routine);
    switch (args.size()) {
      case 0:
        return reinterpret_cast<IntFn0>(f)();
      case 1:
        return reinterpret_cast<IntFn1>(f)(args[0]);
      case 2:
        return reinterpret_cast<IntFn2>(f)(args[0], args[1]);
      case 3:
        return reinterpret_cast<IntFn3>(f)(args[0], args[1], args[2]);
      default:
        throw HostError("no module routine takes " + std::to_string(args.size()) + " arguments");
    }
  }
  double callDouble(uintptr_t routine, const std::vector<uint32_t>& args, const std::string&) override {
    if (args.size() != 1) throw HostError("element callbacks take one argument");
    X87Scope scope(options_.x87);
    return reinterpret_cast<DoubleFn1>(routine)(args[0]);
  }
  SoundLibraryState soundLibrary() const override {
    SoundLibraryState s = SoundReports;
    s.loaded = LibraryLoaded("GaugeSound");
    return s;
  }

 private:
  const Segment* segmentFor(uintptr_t address, size_t length) const {
    for (const Segment& s : module_.segments)
      if (address >= s.begin && address < s.end && length <= s.end - address) return &s;
    return nullptr;
  }

  std::string path_;
  RunnerOptions options_;
  SystemModule module_;
  std::deque<std::vector<uint8_t>> blocks_;
  HostEntries entries_;
  size_t slot_ = 0;
  std::string previousFolder_;
};

}  // namespace

std::unique_ptr<ModuleRunner> LoadModuleRunner(const std::string& path, const RunnerOptions& options) {
  return std::make_unique<InProcessRunner>(path, options);
}

// Every module runs in this process: a group has nothing to share.
struct ProcessGroup {};
std::shared_ptr<ProcessGroup> NewProcessGroup() { return std::make_shared<ProcessGroup>(); }

const char* RunnerKind() { return "in-process"; }

RunnerCapabilities Capabilities() { return {false, false, false, false}; }

}  // namespace gaugehost

// Where our "GaugeSound" stand-in reports what it did (1 loaded, 2 unloaded, 3 TerminateSounds).
PROGRAM_EXPORT void GaugeSoundObserved(int event) {
  gaugehost::SoundLibraryState& s = gaugehost::SoundReports;
  if (event == 1) ++s.loads;
  if (event == 2) ++s.unloads;
  if (event == 3) ++s.terminateCalls;
}
