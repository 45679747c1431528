// The in-process way of running a module: the 32-bit hosts (gaugehost.exe on Windows and the
// linux32 host) load it with the system's loader and call it directly. Every access is still
// bounded by the image the loader mapped, so a malformed module is refused, not followed.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "host/module_runner.h"
#include "host/records.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include "platform/library_loader.h"
#endif

#define HOST_CALL __attribute__((stdcall))

static_assert(sizeof(void*) == 4, "modules run in this process only in a 32-bit host");

namespace gaugehost {

namespace {

// A module file that can be read; throws HostError naming what the path is instead.
void RequireFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw HostError(path + ": a folder, not a module file");
  std::ifstream f(path, std::ios::binary);
  if (!f.good()) throw HostError(path + ": no such file");
}

#ifdef _WIN32
// Windows' loader would name any file it cannot map by an error number: a file without the
// headers of a Windows DLL is said to be what it is not, whatever its name.
void RequirePeHeaders(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  char head[64] = {};
  f.read(head, sizeof head);
  uint32_t nt = 0;
  std::memcpy(&nt, head + 0x3C, 4);
  char sig[4] = {};
  bool mz = f.gcount() == sizeof head && head[0] == 'M' && head[1] == 'Z';
  if (mz && f.seekg(nt) && f.read(sig, 4) && std::memcmp(sig, "PE\0\0", 4) == 0) return;
  throw HostError(path + ": not a PE32 module (" + (mz ? "no PE header" : "no MZ header") + ": it is not a Windows DLL)");
}
#endif

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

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
  if (SlotEntries[Slot] && SlotEntries[Slot]->refresh) SlotEntries[Slot]->refresh(reinterpret_cast<uintptr_t>(record), Table);
}

template <size_t Slot, int Table>
void HOST_CALL KeyEventEntry(uint32_t id, uint32_t value) {
  if (SlotEntries[Slot] && SlotEntries[Slot]->keyEvent) SlotEntries[Slot]->keyEvent(id, value, Table);
}

using Table = std::array<void*, TableEntries>;

template <size_t Slot, int Which, size_t... I>
Table MakeTable(std::index_sequence<I...>) {
  Table t = {reinterpret_cast<void*>(&TrapEntry<I>)...};
  t[rec::HostRefreshVariable / 4] = reinterpret_cast<void*>(&RefreshEntry<Slot, Which>);
  t[rec::HostTriggerKeyEvent / 4] = reinterpret_cast<void*>(&KeyEventEntry<Slot, Which>);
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

#ifndef _WIN32
constexpr const char* BitmapSectionPrefix = ".gauge_bitmap.";
constexpr size_t BmpFileHeaderSize = 14;

// The parts of an ELF file the loader does not give us: its export names and our
// bitmap sections, which travel in the module file itself.
struct ElfExtras {
  std::vector<std::string> exports;
  std::vector<std::string> needed;  // libraries the loader must find
  std::map<uint16_t, std::vector<uint8_t>> bitmaps;  // by resource number: the .bmp file bytes
};

ElfExtras ReadElfExtras(const std::string& path) {
  // One read of the whole file into one block: modules with their bitmaps run to megabytes.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> file(f ? static_cast<size_t>(f.tellg()) : 0);
  f.seekg(0);
  if (!file.empty()) f.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ElfExtras out;
  auto fits = [&](uint64_t offset, uint64_t length) { return offset <= file.size() && length <= file.size() - offset; };
  if (!fits(0, sizeof(Elf32_Ehdr)) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 || file[EI_CLASS] != ELFCLASS32)
    throw HostError(path + ": not an ELF32 module (no 32-bit ELF header: it is no shared object of this host)");
  auto eh = Load<Elf32_Ehdr>(file.data());
  if (eh.e_shentsize != sizeof(Elf32_Shdr) || !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf32_Shdr)) ||
      eh.e_shstrndx >= eh.e_shnum)
    throw HostError(path + ": malformed section table");
  std::vector<Elf32_Shdr> sections(eh.e_shnum);
  for (unsigned i = 0; i < eh.e_shnum; ++i)
    sections[i] = Load<Elf32_Shdr>(file.data() + eh.e_shoff + i * sizeof(Elf32_Shdr));
  auto sectionName = [&](const Elf32_Shdr& s) -> std::string {
    const Elf32_Shdr& names = sections[eh.e_shstrndx];
    if (s.sh_name >= names.sh_size || !fits(names.sh_offset, names.sh_size)) return {};
    const char* p = reinterpret_cast<const char*>(file.data() + names.sh_offset + s.sh_name);
    return std::string(p, strnlen(p, names.sh_size - s.sh_name));
  };
  for (const Elf32_Shdr& s : sections) {
    if (s.sh_type == SHT_DYNSYM && s.sh_link < sections.size() && fits(s.sh_offset, s.sh_size)) {
      const Elf32_Shdr& strtab = sections[s.sh_link];
      if (!fits(strtab.sh_offset, strtab.sh_size)) continue;
      for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= s.sh_size; at += sizeof(Elf32_Sym)) {
        auto sym = Load<Elf32_Sym>(file.data() + s.sh_offset + at);
        unsigned bind = ELF32_ST_BIND(sym.st_info);
        if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) || sym.st_name >= strtab.sh_size)
          continue;
        const char* p = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + sym.st_name);
        out.exports.emplace_back(p, strnlen(p, strtab.sh_size - sym.st_name));
      }
    } else if (s.sh_type == SHT_DYNAMIC && s.sh_link < sections.size() && fits(s.sh_offset, s.sh_size)) {
      const Elf32_Shdr& strtab = sections[s.sh_link];
      if (!fits(strtab.sh_offset, strtab.sh_size)) continue;
      for (uint32_t at = 0; at + sizeof(Elf32_Dyn) <= s.sh_size; at += sizeof(Elf32_Dyn)) {
        auto dyn = Load<Elf32_Dyn>(file.data() + s.sh_offset + at);
        if (dyn.d_tag == DT_NULL) break;
        if (dyn.d_tag != DT_NEEDED || dyn.d_un.d_val >= strtab.sh_size) continue;
        const char* p = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + dyn.d_un.d_val);
        out.needed.emplace_back(p, strnlen(p, strtab.sh_size - dyn.d_un.d_val));
      }
    } else if (std::string name = sectionName(s); name.rfind(BitmapSectionPrefix, 0) == 0 && fits(s.sh_offset, s.sh_size)) {
      unsigned long id = std::strtoul(name.c_str() + std::strlen(BitmapSectionPrefix), nullptr, 10);
      if (id <= 0xffff)
        out.bitmaps[static_cast<uint16_t>(id)].assign(file.begin() + s.sh_offset, file.begin() + s.sh_offset + s.sh_size);
    }
  }
  return out;
}
#endif

typedef void(HOST_CALL* Fn0)();
typedef void(HOST_CALL* Fn1)(uint32_t);
typedef void(HOST_CALL* Fn2)(uint32_t, uint32_t);
typedef void(HOST_CALL* Fn3)(uint32_t, uint32_t, uint32_t);
typedef uint32_t(HOST_CALL* IntFn0)();
typedef uint32_t(HOST_CALL* IntFn1)(uint32_t);
typedef uint32_t(HOST_CALL* IntFn2)(uint32_t, uint32_t);
typedef uint32_t(HOST_CALL* IntFn3)(uint32_t, uint32_t, uint32_t);
typedef double(HOST_CALL* DoubleFn1)(uint32_t);

class InProcessRunner final : public ModuleRunner {
 public:
  InProcessRunner(const std::string& path, const RunnerOptions& options);
  ~InProcessRunner() override;

  const std::string& path() const override { return path_; }
  uintptr_t exportAddress(const char* name) const override;
  std::vector<std::string> exportNames() const override;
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
  std::optional<std::vector<uint8_t>> bitmapResource(uint16_t id) const override;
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
      case 0: return reinterpret_cast<IntFn0>(f)();
      case 1: return reinterpret_cast<IntFn1>(f)(args[0]);
      case 2: return reinterpret_cast<IntFn2>(f)(args[0], args[1]);
      case 3: return reinterpret_cast<IntFn3>(f)(args[0], args[1], args[2]);
      default: throw HostError("no module routine takes " + std::to_string(args.size()) + " arguments");
    }
  }
  double callDouble(uintptr_t routine, const std::vector<uint32_t>& args, const std::string&) override {
    if (args.size() != 1) throw HostError("element callbacks take one argument");
    X87Scope scope(options_.x87);
    return reinterpret_cast<DoubleFn1>(routine)(args[0]);
  }
  bool soundLibraryLoaded() const override { return GetModuleHandleA("GaugeSound") != nullptr; }

 private:
  struct Segment {
    uintptr_t begin, end;
    bool write, exec;
  };
  const Segment* segmentFor(uintptr_t address, size_t length) const {
    for (const Segment& s : segments_)
      if (address >= s.begin && address < s.end && length <= s.end - address) return &s;
    return nullptr;
  }

  std::string path_;
  RunnerOptions options_;
  void* handle_ = nullptr;
  std::vector<Segment> segments_;
  std::map<uint16_t, std::vector<uint8_t>> resources_;
  std::vector<std::string> exports_;  // read from the file at load
  std::deque<std::vector<uint8_t>> blocks_;
  HostEntries entries_;
  size_t slot_ = 0;
};

#ifdef _WIN32

InProcessRunner::InProcessRunner(const std::string& path, const RunnerOptions& options) : path_(path), options_(options) {
  RequireFile(path);
  RequirePeHeaders(path);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The altered search order (the module's own folder first) needs a full path.
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string loadPath = n && n < sizeof full ? std::string(full, n) : path;
  HMODULE h = LoadLibraryExA(loadPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!h) throw HostError(path + ": not a loadable module (Windows error " + std::to_string(GetLastError()) + ")");
  handle_ = h;
  auto base = reinterpret_cast<const uint8_t*>(h);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(base) + section->VirtualAddress;
    uint32_t size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
    segments_.push_back({begin, begin + size, (section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0,
                         (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0});
  }
  try {
    slot_ = TakeSlot(handle_, &entries_, path);
  } catch (...) {
    FreeLibrary(h);
    throw;
  }
}

InProcessRunner::~InProcessRunner() {
  FreeLibrary(static_cast<HMODULE>(handle_));
  FreeSlot(slot_);
}

uintptr_t InProcessRunner::exportAddress(const char* name) const {
  return reinterpret_cast<uintptr_t>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::vector<std::string> InProcessRunner::exportNames() const {
  std::vector<std::string> names;
  auto base = reinterpret_cast<const uint8_t*>(handle_);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (!dir.VirtualAddress) return names;
  auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
  return names;
}

std::optional<std::vector<uint8_t>> InProcessRunner::bitmapResource(uint16_t id) const {
  HMODULE h = static_cast<HMODULE>(handle_);
  HRSRC found = FindResourceA(h, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(h, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  DWORD size = SizeofResource(h, found);
  if (!data || !size) return std::nullopt;
  auto bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

#else

InProcessRunner::InProcessRunner(const std::string& path, const RunnerOptions& options) : path_(path), options_(options) {
  RequireFile(path);
  ElfExtras extras = ReadElfExtras(path);
  std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw HostError(path + ": not a loadable module (" + dlerror() + ")");
  resources_ = std::move(extras.bitmaps);
  exports_ = std::move(extras.exports);
  link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) throw HostError(path + ": loader gave no link map");
  struct Search {
    link_map* map;
    std::vector<Segment>* segments;
  } search{map, &segments_};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->map->l_addr || std::strcmp(info->dlpi_name, s->map->l_name) != 0) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          s->segments->push_back({begin, begin + ph.p_memsz, (ph.p_flags & PF_W) != 0, (ph.p_flags & PF_X) != 0});
        }
        return 1;
      },
      &search);
  try {
    if (segments_.empty()) throw HostError(path + ": loader gave no segments");
    slot_ = TakeSlot(handle_, &entries_, path);
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

InProcessRunner::~InProcessRunner() {
  dlclose(handle_);
  FreeSlot(slot_);
}

uintptr_t InProcessRunner::exportAddress(const char* name) const {
  return reinterpret_cast<uintptr_t>(dlsym(handle_, name));
}

std::vector<std::string> InProcessRunner::exportNames() const { return exports_; }

// A bitmap section holds the .bmp file; the resource is the DIB after its file header.
std::optional<std::vector<uint8_t>> InProcessRunner::bitmapResource(uint16_t id) const {
  auto it = resources_.find(id);
  if (it == resources_.end() || it->second.size() < BmpFileHeaderSize || it->second[0] != 'B' || it->second[1] != 'M')
    return std::nullopt;
  return std::vector<uint8_t>(it->second.begin() + BmpFileHeaderSize, it->second.end());
}

#endif

}  // namespace

std::unique_ptr<ModuleRunner> LoadModuleRunner(const std::string& path, const RunnerOptions& options) {
  return std::make_unique<InProcessRunner>(path, options);
}

#ifdef _WIN32
// Windows' own loader binds the imports; only the version resource is read here.
ModuleFileFacts ReadModuleFile(const std::string& path) {
  RequireFile(path);
  RequirePeHeaders(path);
  ModuleFileFacts facts;
  facts.format = "PE32 DLL";
  facts.carriesVersion = true;
  HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!h) throw HostError(path + ": not a loadable module (Windows error " + std::to_string(GetLastError()) + ")");
  if (HRSRC found = FindResourceA(h, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16) /* RT_VERSION */)) {
    HGLOBAL loaded = LoadResource(h, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(h, found);
    if (data && size) facts.versionResource.emplace(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }
  FreeLibrary(h);
  return facts;
}
#else
// An ELF module names the libraries it needs; it carries no version resource.
ModuleFileFacts ReadModuleFile(const std::string& path) {
  RequireFile(path);
  ModuleFileFacts facts;
  facts.format = "ELF32 shared object";
  facts.importsRead = true;
  for (const std::string& lib : ReadElfExtras(path).needed) facts.imports.emplace_back(lib, "");
  return facts;
}
#endif

// Every module runs in this process: a group has nothing to share.
struct ProcessGroup {};
std::shared_ptr<ProcessGroup> NewProcessGroup() { return std::make_shared<ProcessGroup>(); }

const char* RunnerKind() { return "in-process"; }

RunnerCapabilities Capabilities() { return {false, false, false, false}; }

bool SoundLibraryLoadedNow() { return GetModuleHandleA("GaugeSound") != nullptr; }

}  // namespace gaugehost
