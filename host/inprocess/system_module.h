// system_module.h: a module as this system's own loader maps it, for the in-process runner.
// One file per system: system_module_windows.cpp (LoadLibrary, PE headers, resources) and
// system_module_elf.cpp (dlopen, ELF sections, our bitmap sections).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/module_runner.h"

namespace gaugehost::inprocess {

// A mapped part of the module's image, with what module code may do there.
struct Segment {
  uintptr_t begin, end;
  bool write, exec;
};

struct SystemModule {
  void* handle = nullptr;
  std::vector<Segment> segments;
  std::vector<std::string> exports;                  // read from the file at load (ELF), or empty
  std::map<uint16_t, std::vector<uint8_t>> bitmaps;  // ELF: our bitmap sections, as .bmp files
};

// A module file that can be read; throws HostError naming what the path is instead.
void RequireFile(const std::string& path);

// Loads `path` with the system's loader; throws HostError, naming the path, when it cannot.
SystemModule OpenSystemModule(const std::string& path);
void CloseSystemModule(const SystemModule& module);
uintptr_t SystemExport(const SystemModule& module, const char* name);
std::vector<std::string> SystemExportNames(const SystemModule& module);
std::optional<std::vector<uint8_t>> SystemBitmap(const SystemModule& module, uint16_t id);

// The folder the loader searches first for a library a module loads by name ("GaugeSound");
// empty: the system's search alone.
void SetLibraryFolder(const std::string& dir);
std::string LibraryFolder();
// Whether the library `name` (no extension) is loaded in this process now.
bool LibraryLoaded(const char* name);

}  // namespace gaugehost::inprocess
