// A module as the system's dynamic loader maps it: dlopen, its loaded segments, and what the
// loader does not give: the ELF file's export names, needed libraries and our bitmap sections.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/inprocess/system_module.h"
#include "platform/library_loader.h"

namespace gaugehost::inprocess {

namespace {

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr const char* BitmapSectionPrefix = ".gauge_bitmap.";
constexpr size_t BmpFileHeaderSize = 14;

// The parts of an ELF file the loader does not give us: its export names and our
// bitmap sections, which travel in the module file itself.
struct ElfExtras {
  std::vector<std::string> exports;
  std::vector<std::string> needed;                   // libraries the loader must find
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
    } else if (std::string name = sectionName(s);
               name.rfind(BitmapSectionPrefix, 0) == 0 && fits(s.sh_offset, s.sh_size)) {
      unsigned long id = std::strtoul(name.c_str() + std::strlen(BitmapSectionPrefix), nullptr, 10);
      if (id <= 0xffff)
        out.bitmaps[static_cast<uint16_t>(id)].assign(file.begin() + s.sh_offset,
                                                      file.begin() + s.sh_offset + s.sh_size);
    }
  }
  return out;
}

}  // namespace

SystemModule OpenSystemModule(const std::string& path) {
  RequireFile(path);
  ElfExtras extras = ReadElfExtras(path);
  std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  SystemModule m;
  m.handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) throw HostError(path + ": not a loadable module (" + dlerror() + ")");
  m.bitmaps = std::move(extras.bitmaps);
  m.exports = std::move(extras.exports);
  link_map* map = nullptr;
  try {
    if (dlinfo(m.handle, RTLD_DI_LINKMAP, &map) != 0 || !map) throw HostError(path + ": loader gave no link map");
    struct Search {
      link_map* map;
      std::vector<Segment>* segments;
    } search{map, &m.segments};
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
    if (m.segments.empty()) throw HostError(path + ": loader gave no segments");
  } catch (...) {
    dlclose(m.handle);
    throw;
  }
  return m;
}

void CloseSystemModule(const SystemModule& module) { dlclose(module.handle); }

uintptr_t SystemExport(const SystemModule& module, const char* name) {
  return reinterpret_cast<uintptr_t>(dlsym(module.handle, name));
}

std::vector<std::string> SystemExportNames(const SystemModule& module) { return module.exports; }

// A bitmap section holds the .bmp file; the resource is the DIB after its file header.
std::optional<std::vector<uint8_t>> SystemBitmap(const SystemModule& module, uint16_t id) {
  auto it = module.bitmaps.find(id);
  if (it == module.bitmaps.end() || it->second.size() < BmpFileHeaderSize || it->second[0] != 'B' ||
      it->second[1] != 'M')
    return std::nullopt;
  return std::vector<uint8_t>(it->second.begin() + BmpFileHeaderSize, it->second.end());
}

namespace {
std::string Folder;
}

// Modules load "GaugeSound" through our POSIX stand-in for the Windows loader, linked into
// each of them; it asks the program for this folder first (GaugeHostLibraryFolder).
void SetLibraryFolder(const std::string& dir) { Folder = dir; }

std::string LibraryFolder() { return Folder; }

bool LibraryLoaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

}  // namespace gaugehost::inprocess

// What our POSIX loader stand-in in each module asks for: the folder it searches first.
extern "C" __attribute__((visibility("default"))) const char* GaugeHostLibraryFolder() {
  static std::string folder;
  folder = gaugehost::inprocess::LibraryFolder();
  return folder.c_str();
}

namespace gaugehost {

// An ELF module names the libraries it needs; it carries no version resource.
ModuleFileFacts ReadModuleFile(const std::string& path) {
  inprocess::RequireFile(path);
  ModuleFileFacts facts;
  facts.format = "ELF32 shared object";
  facts.importsRead = true;
  for (const std::string& lib : inprocess::ReadElfExtras(path).needed) facts.imports.emplace_back(lib, "");
  return facts;
}

}  // namespace gaugehost
