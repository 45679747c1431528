// The emulated process: loading DLLs as Windows does, with use counts, and initialising them.
#include "host/emulated/process.h"

#include "host/base/file_names.h"
#include "host/emulated/fault_report.h"
#include "host/emulated/standins/standin.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>

namespace gaugehost::emu {

namespace {

// Windows adds ".dll" to a name with no extension.
std::string WithExtension(const std::string& name) {
  // The dot is looked for only in BaseName's result, so "a.b/gauge" becomes "a.b/gauge.dll" while
  // "gauge.bin" stays as it is.
  std::string base = BaseName(name);
  return base.find('.') == std::string::npos ? name + ".dll" : name;
}

// Reason codes passed as the second argument to entry points and TLS callbacks, after the image
// base.
constexpr uint32_t DllProcessDetach = 0, DllProcessAttach = 1;
constexpr uint32_t TlsSlots = SystemBase + 0x3000;  // as the thread block names it
// 0x1000 / 4 gives 1024 words; slot i's word, at TlsSlots + 4 * i, holds the static TLS block of
// the module with index i, so index 2 is at TlsSlots + 8.
constexpr uint32_t TlsSlotCount = 0x1000 / 4;       // the slot array is one page

}  // namespace

// The heap's range is mapped read/write in the CPU so module code can read and write the blocks
// the heap hands out.
Process::Process(const RunnerOptions& options) : options_(options), heap_(HeapBase, HeapSize) {
  cpu_.map(HeapBase, HeapSize, PermRead | PermWrite, "heap");
  cpu_.setX87Precision(options.x87);
  addStandIns();
}

Process::~Process() = default;

std::string Process::search(const std::string& file) const {
  // A module that finds no sound library asks again at every update: the answer is kept
  // for the process's life, as the folders it searches do not change under a running panel.
  auto known = searched_.find(Lower(file));
  if (known != searched_.end()) return known->second;
  std::string found = searchFolders(file);
  // Empty answers are kept too, so a file found nowhere is searched for only once; keys are lower
  // case, so "Sound.DLL" and "sound.dll" share one entry.
  searched_[Lower(file)] = found;
  return found;
}

std::string Process::searchFolders(const std::string& file) const {
  namespace fs = std::filesystem;
  // Folders in order: the configured sound folder if set, the host executable's folder when
  // /proc/self/exe can be read, the working folder, then each PATH entry; the first hit wins.
  std::vector<std::string> dirs;
  if (!options_.soundDir.empty()) dirs.push_back(options_.soundDir);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) dirs.push_back(exe.parent_path().string());
  dirs.push_back(".");
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    // `at <= p.size()` lets the last entry be read, and empty entries are skipped:
    // "/usr/bin::/bin:" yields "/usr/bin" and "/bin" only.
    for (size_t at = 0; at <= p.size();) {
      size_t end = p.find(':', at);
      if (end == std::string::npos) end = p.size();
      if (end > at) dirs.push_back(p.substr(at, end - at));
      at = end + 1;
    }
  }
  for (const std::string& d : dirs) {
    fs::path candidate = fs::path(d) / file;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
    // Windows names are case-blind; look for the file under any case.
    for (const auto& entry : fs::directory_iterator(d, ec))
      if (Lower(entry.path().filename().string()) == Lower(file) && entry.is_regular_file(ec))
        return entry.path().string();
  }
  return {};
}

const LoadedPe* Process::moduleByName(const std::string& name) const {
  // "dir/Gauge" is looked up as "gauge.dll": extension added, folders dropped, case ignored.
  std::string wanted = Lower(BaseName(WithExtension(name)));
  for (const auto& m : modules_)
    if (Lower(m->name) == wanted) return m.get();
  return nullptr;
}

const LoadedPe* Process::moduleAt(uint32_t address) const {
  for (const auto& m : modules_)
    if (m->contains(address)) return m.get();
  return nullptr;
}

LoadedPe* Process::module(uint32_t handle) {
  for (auto& m : modules_)
    if (m->base == handle) return m.get();
  return nullptr;
}

uint32_t Process::moduleHandle(const std::string& name) const {
  if (const LoadedPe* m = moduleByName(name)) return m->base;
  auto it = standInHandles_.find(Lower(BaseName(WithExtension(name))));
  return it == standInHandles_.end() ? 0 : it->second;
}

uint32_t Process::procAddress(uint32_t handle, const std::string& name) const {
  for (const auto& m : modules_)
    if (m->base == handle) {
      auto it = m->exports.find(name);
      return it == m->exports.end() ? 0 : it->second;
    }
  for (const auto& [dll, h] : standInHandles_)
    if (h == handle) {
      auto it = standIns_.at(dll).find(name);
      return it == standIns_.at(dll).end() ? 0 : it->second.address;
    }
  return 0;
}

std::optional<uint32_t> Process::resolve(const std::string& dllLower, const std::string& name) const {
  auto dll = standIns_.find(dllLower);
  if (dll == standIns_.end()) return std::nullopt;
  auto it = dll->second.find(name);
  if (it == dll->second.end()) return std::nullopt;
  return it->second.address;
}

uint32_t Process::loadLibrary(const std::string& nameOrPath, std::string* why, bool asGiven) {
  std::string file = asGiven ? nameOrPath : WithExtension(nameOrPath);
  if (LoadedPe* loaded = const_cast<LoadedPe*>(moduleByName(file))) {
    ++loaded->useCount;
    return loaded->base;
  }
  if (uint32_t standIn = moduleHandle(file)) return standIn;
  std::string path = asGiven || file.find_first_of("/\\") != std::string::npos ? file : search(file);
  if (path.empty() || !std::filesystem::exists(path)) {
    if (why) *why = nameOrPath + ": no such file";
    return 0;
  }
  // Reading the file and MapPe throw HostError for a file that is no PE32 DLL or has an unbindable
  // import, so these failures leave by exception, not as a 0 return.
  auto pe = std::make_unique<LoadedPe>(path);
  MapPe(cpu_, *pe, [this](const std::string& dll, const std::string& name) { return resolve(dll, name); });
  // Listed and counted before initialise, so code run from its TLS callbacks or entry point can
  // already find it by address, name or handle.
  LoadedPe& m = *modules_.emplace_back(std::move(pe));
  m.useCount = 1;
  for (const PeSection& s : m.file.sections())
    if (s.perms() & PermExec) {
      // The larger of virtual and raw size is covered, e.g. 0x1800 and 0x2000 give 0x2000 bytes;
      // the hooks are kept so they are removed with the image.
      std::vector<size_t> hooks = cpu_.runX87OnTheHost(m.base + s.rva, std::max(s.virtualSize, s.rawSize));
      m.hooks.insert(m.hooks.end(), hooks.begin(), hooks.end());
    }
  try {
    initialise(m);
  } catch (...) {
    cpu_.removeHooks(m.hooks);
    cpu_.unmap(m.base, m.file.imageSize());
    modules_.pop_back();
    throw;
  }
  return m.base;
}

void Process::initialise(LoadedPe& pe) {
  // Static TLS: a block copied from the template, its index written where the module asks.
  auto [tlsRva, tlsSize] = pe.file.directory(DirTls);
  // Words of the mapped TLS directory: template start and end at +0 and +4, where to store the
  // index at +8, zero-fill size at +16.
  if (tlsRva) {
    uint32_t dir = pe.base + tlsRva;
    uint32_t start = cpu_.read32(dir), end = cpu_.read32(dir + 4), indexAt = cpu_.read32(dir + 8);
    uint32_t zeroFill = cpu_.read32(dir + 16);
    uint32_t length = end >= start ? end - start : 0;
    if (length > 0x100000 || zeroFill > 0x100000)
      throw HostError(pe.file.path() + ": TLS template of unreasonable size");
    // Checked before anything is allocated, so a refused module takes neither a block nor a slot.
    if (freeTlsSlots_.empty() && nextTlsSlot_ >= TlsSlotCount)
      throw HostError(pe.file.path() + ": more modules with thread-local data at once than a thread has slots for (" +
                      std::to_string(TlsSlotCount) + ")");
    // Template, zero-fill area and 16 more bytes; the size is kept so freeLibrary gives back
    // exactly this much.
    uint32_t block = cpu_.allocateData(length + zeroFill + 16);
    pe.tlsBlock = block;
    pe.tlsBytes = length + zeroFill + 16;
    if (length) {
      std::vector<uint8_t> bytes(length);
      cpu_.read(start, bytes.data(), length);
      cpu_.write(block, bytes.data(), length);
    }
    if (!freeTlsSlots_.empty()) {
      pe.tlsIndex = static_cast<int>(freeTlsSlots_.back());
      freeTlsSlots_.pop_back();
    } else {
      pe.tlsIndex = static_cast<int>(nextTlsSlot_++);
    }
    cpu_.write32(TlsSlots + 4 * static_cast<uint32_t>(pe.tlsIndex), block);
    if (indexAt && cpu_.accessible(indexAt, 4, PermRead)) cpu_.write32(indexAt, static_cast<uint32_t>(pe.tlsIndex));
  }
  const std::string name = pe.name;
  // TLS callbacks run before the entry point; a fault in either throws to loadLibrary, which takes
  // the image away again.
  for (uint32_t cb : pe.tlsCallbacks) cpu_.call(cb, {pe.base, DllProcessAttach, 0}, name + "'s TLS callback");
  if (uint32_t entry = pe.entry()) {
    uint32_t ok = cpu_.call(entry, {pe.base, DllProcessAttach, 0}, name + "'s entry point (DLL_PROCESS_ATTACH)");
    // A zero return refuses the load, and loadLibrary then removes the module without any detach
    // call.
    if (!ok) throw HostError(pe.file.path() + ": not a loadable module (its entry point returned FALSE at load)");
  }
  pe.initialised = true;
}

void Process::detach(LoadedPe& pe) {
  // Cleared first, so detaching the same module again does nothing.
  if (!pe.initialised) return;
  pe.initialised = false;
  if (uint32_t entry = pe.entry())
    cpu_.call(entry, {pe.base, DllProcessDetach, 0}, pe.name + "'s entry point (DLL_PROCESS_DETACH)");
  // What the module registered to run at exit runs as it goes, last registered first.
  std::vector<uint32_t>& onExit = msvcrt_.onExit;
  // Walks backward, so the last routine registered runs first; each entry is erased before its
  // call, and erasing at i or appending during the call leaves the entries below i in place.
  for (size_t i = onExit.size(); i-- > 0;) {
    if (!pe.contains(onExit[i])) continue;
    uint32_t fn = onExit[i];
    onExit.erase(onExit.begin() + static_cast<long>(i));
    cpu_.call(fn, {}, pe.name + "'s exit routine", nullptr, true);
  }
  for (uint32_t cb : pe.tlsCallbacks) cpu_.call(cb, {pe.base, DllProcessDetach, 0}, pe.name + "'s TLS callback");
}

bool Process::freeLibrary(uint32_t handle) {
  for (auto it = modules_.begin(); it != modules_.end(); ++it) {
    LoadedPe& m = **it;
    if (m.base != handle) continue;
    if (--m.useCount > 0) return true;
    // A library that faults while it detaches is unmapped all the same, then the fault told.
    std::exception_ptr fault;
    try {
      detach(m);
    } catch (const ModuleFault& f) {
      fault = std::make_exception_ptr(Located(*this, f));  // while the library is still mapped
    } catch (...) {
      fault = std::current_exception();
    }
    cpu_.removeHooks(m.hooks);
    cpu_.unmap(m.base, m.file.imageSize());
    if (m.tlsIndex >= 0) {  // its slot and block, for the next module
      // Cleared so the table never points at the block given back just after.
      cpu_.write32(TlsSlots + 4 * static_cast<uint32_t>(m.tlsIndex), 0);
      freeTlsSlots_.push_back(static_cast<uint32_t>(m.tlsIndex));
      cpu_.releaseData(m.tlsBlock, m.tlsBytes);
    }
    modules_.erase(it);
    if (fault) std::rethrow_exception(fault);
    return true;
  }
  for (const auto& [dll, h] : standInHandles_)
    if (h == handle) return true;
  return false;
}

std::vector<std::string> Process::standInNames() const {
  std::vector<std::string> names;
  for (const auto& [dll, fns] : standIns_)
    for (const auto& [name, s] : fns) names.push_back(s.dll + "!" + name);
  return names;
}

void Process::addStandIns() {
  // Handles start at 0x7FF10000 and step by 0x10000 per distinct lower-case library; a library
  // listed twice keeps its first handle.
  uint32_t handle = 0x7FF00000;
  for (const StandInLibrary* library : AllStandInLibraries) {
    uint32_t& h = standInHandles_[Lower(library->dll)];
    if (!h) h = handle += 0x10000;
    if (library->start) library->start(*this);
    for (size_t i = 0; i < library->count; ++i) {
      const StandIn& row = library->rows[i];
      // The stub pops what a stdcall callee pops; a cdecl caller cleans up after itself.
      uint32_t pops = row.convention == Convention::Stdcall ? row.argBytes : 0;
      auto body = row.body;
      uint32_t address = 0;
      // A fixed row's body runs once, here, and its value becomes a constant answer; other rows
      // get a stub that calls the body on each call.
      if (row.fixed) {
        StubCall none(cpu_, 0);  // a fixed body reads no argument
        address = cpu_.addAnswer(body(*this, none).value, pops);
      } else {
        address = cpu_.addStub(std::string(library->dll) + "!" + row.name, pops,
                               [this, body](StubCall& call) { return body(*this, call); });
      }
      standIns_[Lower(library->dll)][row.name] = {library->dll, address};
    }
  }
}

SoundLibraryState Process::soundLibrary() const {
  SoundLibraryState s = soundReports_;
  s.loaded = moduleByName("GaugeSound") != nullptr;
  return s;
}

void Process::exportData(const std::string& dll, const std::string& name, uint32_t address) {
  standIns_[Lower(dll)][name] = {dll, address};
}

}  // namespace gaugehost::emu
