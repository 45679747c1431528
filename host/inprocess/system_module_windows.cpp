// A module as Windows' own loader maps it: LoadLibraryEx, the PE headers of the mapped image
// for its sections and exports, its resources for bitmaps and the version.
#include <windows.h>

#include <cstring>
#include <fstream>

#include "host/inprocess/system_module.h"

namespace gaugehost::inprocess {

namespace {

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
  throw HostError(path + ": not a PE32 module (" + (mz ? "no PE header" : "no MZ header") +
                  ": it is not a Windows DLL)");
}

}  // namespace

SystemModule OpenSystemModule(const std::string& path) {
  RequireFile(path);
  RequirePeHeaders(path);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The altered search order (the module's own folder first) needs a full path.
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string loadPath = n && n < sizeof full ? std::string(full, n) : path;
  HMODULE h = LoadLibraryExA(loadPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!h) throw HostError(path + ": not a loadable module (Windows error " + std::to_string(GetLastError()) + ")");
  SystemModule m;
  m.handle = h;
  auto base = reinterpret_cast<const uint8_t*>(h);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(base) + section->VirtualAddress;
    uint32_t size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
    m.segments.push_back({begin, begin + size, (section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0,
                          (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0});
  }
  return m;
}

void CloseSystemModule(const SystemModule& module) { FreeLibrary(static_cast<HMODULE>(module.handle)); }

uintptr_t SystemExport(const SystemModule& module, const char* name) {
  return reinterpret_cast<uintptr_t>(GetProcAddress(static_cast<HMODULE>(module.handle), name));
}

std::vector<std::string> SystemExportNames(const SystemModule& module) {
  std::vector<std::string> names;
  auto base = reinterpret_cast<const uint8_t*>(module.handle);
  auto nt =
      reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (!dir.VirtualAddress) return names;
  auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
  return names;
}

std::optional<std::vector<uint8_t>> SystemBitmap(const SystemModule& module, uint16_t id) {
  HMODULE h = static_cast<HMODULE>(module.handle);
  HRSRC found = FindResourceA(h, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(h, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  DWORD size = SizeofResource(h, found);
  if (!data || !size) return std::nullopt;
  auto bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

namespace {
std::string Folder;
}

// The loader's own search order gains the folder, as SetDllDirectory gives it.
void SetLibraryFolder(const std::string& dir) {
  Folder = dir;
  SetDllDirectoryA(dir.empty() ? nullptr : dir.c_str());
}

std::string LibraryFolder() { return Folder; }

bool LibraryLoaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

}  // namespace gaugehost::inprocess

namespace gaugehost {

// Windows' own loader binds the imports; only the version resource is read here.
ModuleFileFacts ReadModuleFile(const std::string& path) {
  inprocess::RequireFile(path);
  inprocess::RequirePeHeaders(path);
  ModuleFileFacts facts;
  facts.format = "PE32 DLL";
  facts.carriesVersion = true;
  HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!h) throw HostError(path + ": not a loadable module (Windows error " + std::to_string(GetLastError()) + ")");
  if (HRSRC found = FindResourceA(h, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16) /* RT_VERSION */)) {
    HGLOBAL loaded = LoadResource(h, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(h, found);
    if (data && size)
      facts.versionResource.emplace(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }
  FreeLibrary(h);
  return facts;
}

}  // namespace gaugehost
