// pe_image.h: a 32-bit Windows DLL (PE32) read from its file and loaded into the emulated
// CPU as the Windows loader loads it: sections with their protections, base relocations,
// imports bound to the host's stand-ins, TLS, exports by name, resources from the file.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/emulated/cpu.h"

namespace gaugehost::emu {

struct PeSection {
  std::string name;
  uint32_t rva = 0, virtualSize = 0, rawOffset = 0, rawSize = 0, characteristics = 0;
  uint32_t perms() const;
};

struct PeImport {
  std::string dll, name;
  uint32_t slotRva = 0;
};

// The file as read, before loading: headers, sections and the directories the loader uses.
class PeFile {
 public:
  // Throws HostError naming the path when the file is no 32-bit x86 PE DLL.
  explicit PeFile(const std::string& path);

  const std::string& path() const { return path_; }
  uint32_t imageBase() const { return imageBase_; }
  uint32_t imageSize() const { return imageSize_; }
  uint32_t headersSize() const { return headersSize_; }
  uint32_t entryPoint() const { return entry_; }  // an RVA, 0 for none
  const std::vector<PeSection>& sections() const { return sections_; }
  // A data directory's RVA and size (0, 0 when absent).
  std::pair<uint32_t, uint32_t> directory(int index) const;
  // Bytes of the file at an RVA, or nothing when the range is not in the file.
  std::optional<std::vector<uint8_t>> bytesAt(uint32_t rva, uint32_t size) const;
  const std::vector<uint8_t>& bytes() const { return file_; }

  // The import table as the file holds it, in order: each function's library (as spelt),
  // name ("#N" for an ordinal) and the RVA of the slot the loader binds. Throws HostError
  // naming the path when the table or a name lies outside the file.
  std::vector<struct PeImport> imports() const;

  // Resources by type and number, as stored (a bitmap is a DIB without file header).
  std::optional<std::vector<uint8_t>> resource(uint32_t type, uint32_t id) const;

 private:
  std::optional<uint32_t> offsetOf(uint32_t rva, uint32_t size) const;

  std::string path_;
  std::vector<uint8_t> file_;
  uint32_t imageBase_ = 0, imageSize_ = 0, headersSize_ = 0, entry_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> directories_;
  std::vector<PeSection> sections_;
};

// What a DLL imports, by library (lower case) and name: the address to bind, or nothing.
using ImportResolver = std::function<std::optional<uint32_t>(const std::string& dll, const std::string& name)>;

enum DirectoryIndex { DirExport = 0, DirImport = 1, DirResource = 2, DirBaseReloc = 5, DirTls = 9 };
enum ResourceType : uint32_t { ResourceBitmap = 2, ResourceVersion = 16 };

// A PE32 DLL mapped into the emulated CPU (not yet initialised: see Process).
struct LoadedPe {
  PeFile file;
  std::string name;  // the file name, as the loader matches it
  uint32_t base = 0;
  std::map<std::string, uint32_t> exports;  // by name: the address
  std::vector<uint32_t> tlsCallbacks;
  std::vector<size_t> hooks;  // the CPU's hooks on this image's code, removed with it
  int tlsIndex = -1;
  uint32_t tlsBlock = 0, tlsBytes = 0;  // its static TLS block in host data, given back as it goes
  int useCount = 0;
  bool initialised = false;

  explicit LoadedPe(const std::string& path) : file(path) {}
  uint32_t entry() const { return file.entryPoint() ? base + file.entryPoint() : 0; }
  bool contains(uint32_t address) const { return address >= base && address - base < file.imageSize(); }
};

// Maps the sections, applies relocations when the preferred base is taken, binds imports
// through `resolve` and reads exports and TLS. Throws HostError for anything malformed or
// any import `resolve` cannot bind, naming each as DLL!function.
void MapPe(Cpu& cpu, LoadedPe& pe, const ImportResolver& resolve);

}  // namespace gaugehost::emu
