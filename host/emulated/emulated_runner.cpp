// The emulated way of running a module: the native 64-bit host loads the PE32 module into an
// emulated process and calls it on the emulated CPU.
#include <cstring>
#include <deque>

#include "host/emulated/fault_report.h"
#include "host/emulated/process.h"
#include "host/module_runner.h"

namespace gaugehost {

namespace {

using namespace emu;

constexpr uint32_t TableEntries = 128;  // 0x200 bytes: well past every entry a module may name

}  // namespace

// One emulated process, shared by the modules of a group, with the host function table
// entries every module's tables share: the traps of the entries this host does not provide.
struct ProcessGroup {
  std::shared_ptr<Process> process;
  std::vector<uint32_t> traps;  // by entry index; 0 for the two entries each module gets its own

  Process& get(const RunnerOptions& options) {
    if (!process) {
      RunnerOptions own = options;
      own.group.reset();  // the process is the group's, not the other way round
      process = std::make_shared<Process>(own);
    }
    if (traps.empty()) {
      for (uint32_t i = 0; i < TableEntries; ++i) {
        uint32_t offset = i * 4;
        if (offset == HostTableRefreshVariable || offset == HostTableTriggerKeyEvent) {
          traps.push_back(0);
          continue;
        }
        char why[200];
        std::snprintf(why, sizeof why,
                      "the module called host function table entry +0x%x, which this host does not provide "
                      "(only RefreshVariable +0xa0 and TriggerKeyEvent +0x90)",
                      offset);
        traps.push_back(process->cpu().addTrap(why));
      }
    }
    return *process;
  }
};

std::shared_ptr<ProcessGroup> NewProcessGroup() { return std::make_shared<ProcessGroup>(); }

namespace {

class EmulatedRunner final : public ModuleRunner {
 public:
  EmulatedRunner(const std::string& path, const RunnerOptions& options)
      : group_(options.group ? options.group : NewProcessGroup()), process_(group_->get(options)), path_(path) {
    // Our two identical function tables: the two entries a module uses, traps elsewhere.
    for (int t = 0; t < 2; ++t) {
      tables_[t] = hostMemory(TableEntries * 4);
      for (uint32_t i = 0; i < TableEntries; ++i) {
        uint32_t offset = i * 4, entry = group_->traps[i];
        if (offset == HostTableRefreshVariable) {
          entry = process_.cpu().addStub("RefreshVariable", 4, [this, t](StubCall& c) {
            if (entries_.refresh) entries_.refresh(c.arg(0), t);
            return StubResult::Int(0);
          });
          stubs_.push_back(entry);
        } else if (offset == HostTableTriggerKeyEvent) {
          entry = process_.cpu().addStub("TriggerKeyEvent", 8, [this, t](StubCall& c) {
            if (entries_.keyEvent) entries_.keyEvent(c.arg(0), c.arg(1), t);
            return StubResult::Int(0);
          });
          stubs_.push_back(entry);
        }
        process_.cpu().write32(tables_[t] + offset, entry);
      }
    }
    std::string why;
    base_ = located([&] { return process_.loadLibrary(path, &why, true); });
    if (!base_) throw HostError(why.empty() ? path + ": not a loadable module" : why);
    module_ = process_.module(base_);
  }

  ~EmulatedRunner() override {
    try {
      if (module_) process_.freeLibrary(base_);
    } catch (const HostError&) {
      // A module that faults while it is unloaded is gone all the same.
    }
    // What this runner took from the process goes back, for the next module it loads.
    for (uint32_t stub : stubs_) process_.cpu().removeStub(stub);
    for (auto [at, bytes] : data_) process_.cpu().releaseData(at, bytes);
  }

  const std::string& path() const override { return path_; }
  uintptr_t exportAddress(const char* name) const override {
    auto it = module_->exports.find(name);
    return it == module_->exports.end() ? 0 : it->second;
  }
  std::vector<std::string> exportNames() const override {
    std::vector<std::string> names;
    for (const auto& [name, address] : module_->exports) names.push_back(name);
    return names;
  }
  bool readable(uintptr_t address, size_t length) const override {
    return inModule(address, length) && process_.cpu().accessible(static_cast<uint32_t>(address), length, PermRead);
  }
  bool writable(uintptr_t address, size_t length) const override {
    return inModule(address, length) && process_.cpu().accessible(static_cast<uint32_t>(address), length, PermWrite);
  }
  bool executable(uintptr_t address) const override {
    return inModule(address, 1) && process_.cpu().accessible(static_cast<uint32_t>(address), 1, PermExec);
  }
  void read(uintptr_t address, void* out, size_t length) const override {
    process_.cpu().read(static_cast<uint32_t>(address), out, length);
  }
  void write(uintptr_t address, const void* in, size_t length) override {
    process_.cpu().write(static_cast<uint32_t>(address), in, length);
  }
  std::optional<std::vector<uint8_t>> bitmapResource(uint16_t id) const override {
    return module_->file.resource(ResourceBitmap, id);
  }
  uintptr_t hostMemory(size_t bytes) override {
    const uint32_t at = process_.cpu().allocateData(bytes);
    data_.push_back({at, bytes});
    return at;
  }
  uintptr_t functionTable(int table) override { return tables_[table & 1]; }
  void setHostEntries(HostEntries entries) override { entries_ = std::move(entries); }

  void callVoid(uintptr_t routine, const std::vector<uint32_t>& args, const std::string& what) override {
    callInt(routine, args, what);
  }
  uint32_t callInt(uintptr_t routine, const std::vector<uint32_t>& args, const std::string& what) override {
    return located([&] { return process_.cpu().call(static_cast<uint32_t>(routine), args, what); });
  }
  double callDouble(uintptr_t routine, const std::vector<uint32_t>& args, const std::string& what) override {
    double st0 = 0;
    located([&] { return process_.cpu().call(static_cast<uint32_t>(routine), args, what, &st0); });
    return st0;
  }
  void callDoubles(const NextCall& next) override {
    located([&] {
      // From inside a call (a stand-in running module code) the calls go one at a time.
      if (process_.cpu().inCall())
        ModuleRunner::callDoubles(next);
      else
        process_.cpu().callSequence(next);
      return 0u;
    });
  }
  SoundLibraryState soundLibrary() const override { return process_.soundLibrary(); }
  bool countInstructions(bool on) override {
    process_.cpu().countInstructions(on);
    return true;
  }
  uint64_t instructionsRun() const override { return process_.cpu().instructions(); }
  std::string placeOf(uintptr_t address) const override {
    return PlaceOf(process_, static_cast<uint32_t>(address), true);
  }
  bool watchWrites(std::function<void(uintptr_t address, size_t size, uintptr_t instruction)> watcher) override {
    if (!watcher) {
      process_.cpu().watchWrites(nullptr);
      return true;
    }
    // What another loaded library (the sound library and the C runtime linked into it) writes
    // into its own image is its own business, not the gauge's.
    process_.cpu().watchWrites([this, watcher = std::move(watcher)](uint32_t address, uint32_t size, uint32_t pc) {
      if (!module_->contains(pc))
        if (const emu::LoadedPe* writer = process_.moduleAt(pc); writer && writer->contains(address)) return;
      watcher(address, size, pc);
    });
    return true;
  }

  void unloadModule() override {
    if (!module_) return;
    module_ = nullptr;  // gone, fault or not
    located([&] { return process_.freeLibrary(base_); });
  }

  Process& process() { return process_; }

 private:
  template <typename Call>
  auto located(const Call& call) -> decltype(call()) {
    try {
      return call();
    } catch (const ModuleFault& fault) {
      throw Located(process_, fault);
    }
  }

  bool inModule(uintptr_t address, size_t length) const {
    return address >= base_ && address - base_ < module_->file.imageSize() &&
           length <= module_->file.imageSize() - (address - base_);
  }

  std::shared_ptr<ProcessGroup> group_;  // keeps the process alive while this module is in it
  Process& process_;
  std::string path_;
  uint32_t base_ = 0;
  LoadedPe* module_ = nullptr;
  uint32_t tables_[2] = {0, 0};
  std::vector<uint32_t> stubs_;                    // the table entries added for this runner
  std::vector<std::pair<uint32_t, size_t>> data_;  // host memory it handed out
  HostEntries entries_;
};

}  // namespace

std::unique_ptr<ModuleRunner> LoadModuleRunner(const std::string& path, const RunnerOptions& options) {
  return std::make_unique<EmulatedRunner>(path, options);
}

const char* RunnerKind() { return "emulated"; }

RunnerCapabilities Capabilities() { return {true, true, true, true}; }

}  // namespace gaugehost
