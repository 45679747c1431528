// Reading and mapping PE32 DLLs. Every offset and size read from the file is checked before
// it is used: a malformed file is refused with a reason, never followed.
#include "host/emulated/pe_image.h"
#include "host/base/file_bytes.h"
#include "host/base/file_names.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace gaugehost::emu {

namespace {

// Section characteristic flags as the PE section header stores them; perms() turns them into the
// Cpu's permissions.
constexpr uint32_t ScnExecute = 0x20000000, ScnRead = 0x40000000, ScnWrite = 0x80000000;

// Copies sizeof(T) bytes from offset `at` with no alignment needs and no bounds check, so every
// caller first proves those bytes lie inside `b`.
template <typename T>
T Get(const std::vector<uint8_t>& b, size_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

}  // namespace

// Any of the three flags makes a section readable, so a section marked only executable or only
// writable still gets PermRead.
uint32_t PeSection::perms() const {
  uint32_t p = 0;
  if (characteristics & (ScnRead | ScnWrite | ScnExecute)) p |= PermRead;
  if (characteristics & ScnWrite) p |= PermWrite;
  if (characteristics & ScnExecute) p |= PermExec;
  return p;
}

PeFile::PeFile(const std::string& path) : path_(path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw HostError(path + ": a folder, not a module file");
  if (!ReadFileBytes(path, file_)) throw HostError(path + ": no such file");
  auto refuse = [&](const std::string& why) { throw HostError(path + ": not a loadable module (" + why + ")"); };
  // Compares n with what is left after `at` instead of adding the two, so an offset and a size
  // near 2^64 cannot wrap into a false fit.
  auto fits = [&](uint64_t at, uint64_t n) { return at <= file_.size() && n <= file_.size() - at; };
  // Whatever its name says, a file without these headers is no Windows module at all.
  auto notPe = [&](const std::string& why) { throw HostError(path + ": not a PE32 module (" + why + ")"); };
  if (!fits(0, 64) || file_[0] != 'M' || file_[1] != 'Z') notPe("no MZ header: it is not a Windows DLL");
  uint32_t nt = Get<uint32_t>(file_, 0x3C);
  if (!fits(nt, 24) || std::memcmp(file_.data() + nt, "PE\0\0", 4) != 0) notPe("no PE header: it is not a Windows DLL");
  if (Get<uint16_t>(file_, nt + 4) != 0x14C) refuse("not 32-bit x86 code");
  uint16_t sectionCount = Get<uint16_t>(file_, nt + 6);
  uint16_t optionalSize = Get<uint16_t>(file_, nt + 20);
  uint16_t characteristics = Get<uint16_t>(file_, nt + 22);
  if (!(characteristics & 0x2000)) refuse("an executable, not a DLL");
  uint32_t opt = nt + 24;
  // 96 bytes is the fixed part of the PE32 optional header; the data directories follow it, 8
  // bytes each.
  if (optionalSize < 96 || !fits(opt, optionalSize) || Get<uint16_t>(file_, opt) != 0x10B)
    refuse("no PE32 optional header");
  entry_ = Get<uint32_t>(file_, opt + 16);
  imageBase_ = Get<uint32_t>(file_, opt + 28);
  imageSize_ = Get<uint32_t>(file_, opt + 56);
  headersSize_ = Get<uint32_t>(file_, opt + 60);
  // Bounded both by the count the header claims and by the room its size leaves: a 224-byte header
  // holds (224 - 96) / 8 = 16.
  uint32_t dirCount = std::min<uint32_t>(Get<uint32_t>(file_, opt + 92), (optionalSize - 96) / 8);
  for (uint32_t i = 0; i < dirCount; ++i)
    directories_.emplace_back(Get<uint32_t>(file_, opt + 96 + 8 * i), Get<uint32_t>(file_, opt + 100 + 8 * i));
  if (imageBase_ & 0xFFFF) refuse("image base not 64 KiB aligned");
  if (imageSize_ == 0 || imageSize_ > 0x10000000) refuse("image size " + std::to_string(imageSize_));
  uint32_t table = opt + optionalSize;
  if (!fits(table, uint64_t(sectionCount) * 40)) refuse("section table outside the file");
  for (uint16_t i = 0; i < sectionCount; ++i) {
    size_t s = table + 40u * i;
    PeSection section;
    section.name.assign(reinterpret_cast<const char*>(file_.data() + s),
                        strnlen(reinterpret_cast<const char*>(file_.data() + s), 8));
    section.virtualSize = Get<uint32_t>(file_, s + 8);
    section.rva = Get<uint32_t>(file_, s + 12);
    section.rawSize = Get<uint32_t>(file_, s + 16);
    section.rawOffset = Get<uint32_t>(file_, s + 20);
    section.characteristics = Get<uint32_t>(file_, s + 36);
    uint32_t span = std::max(section.virtualSize, section.rawSize);
    // Each section starts on a 4 KiB page past the headers and ends inside the image, judged by
    // the larger of its virtual and raw sizes.
    if ((section.rva & 0xFFF) || uint64_t(section.rva) + span > imageSize_ || section.rva < headersSize_)
      refuse("section " + section.name + " lies outside the image");
    if (section.rawSize && !fits(section.rawOffset, section.rawSize))
      refuse("section " + section.name + " outside the file");
    sections_.push_back(section);
  }
  if (headersSize_ > imageSize_ || !fits(0, std::min<uint32_t>(headersSize_, static_cast<uint32_t>(file_.size()))))
    refuse("headers larger than the image");
}

std::pair<uint32_t, uint32_t> PeFile::directory(int index) const {
  return index < static_cast<int>(directories_.size()) ? directories_[index] : std::pair<uint32_t, uint32_t>{0, 0};
}

// Gives a file offset only where the whole range lies in the bytes a section has in the file (its
// span works out to rawSize). A range inside the headers maps to itself, and anything else, such
// as zero-filled virtual space, has no offset.
std::optional<uint32_t> PeFile::offsetOf(uint32_t rva, uint32_t size) const {
  for (const PeSection& s : sections_) {
    uint32_t span = std::min(s.rawSize, std::max(s.virtualSize, s.rawSize));
    if (rva >= s.rva && uint64_t(rva) + size <= uint64_t(s.rva) + span) return s.rawOffset + (rva - s.rva);
  }
  if (uint64_t(rva) + size <= std::min<uint64_t>(headersSize_, file_.size())) return rva;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> PeFile::bytesAt(uint32_t rva, uint32_t size) const {
  auto at = offsetOf(rva, size);
  if (!at) return std::nullopt;
  return std::vector<uint8_t>(file_.begin() + *at, file_.begin() + *at + size);
}

// Every word and name goes through offsetOf, so a pointer off the file's bytes throws instead of
// reading past them; a name with no NUL within 256 bytes throws too.
std::vector<PeImport> PeFile::imports() const {
  std::vector<PeImport> out;
  auto [importRva, importSize] = directory(DirImport);
  if (!importRva) return out;
  auto malformed = [&] { throw HostError(path_ + ": its import table lies outside the file"); };
  auto word = [&](uint32_t rva) {
    auto at = offsetOf(rva, 4);
    if (!at) malformed();
    return Get<uint32_t>(file_, *at);
  };
  auto text = [&](uint32_t rva) {
    std::string s;
    for (uint32_t i = 0; i < 256; ++i) {
      auto at = offsetOf(rva + i, 1);
      if (!at) break;
      if (!file_[*at]) return s;
      s.push_back(static_cast<char>(file_[*at]));
    }
    malformed();
    return s;
  };
  // Descriptors of 20 bytes up to an empty one; each names its library and two parallel
  // thunk arrays (names to look up, slots to bind), the first optional.
  for (uint32_t d = importRva, count = 0; count < 4096; d += 20, ++count) {
    // The lookup, name and bind RVAs sit at offsets 0, 12 and 16 of each descriptor; after 4096
    // descriptors without an empty one the loop ends and the table counts as malformed.
    uint32_t lookup = word(d), nameRva = word(d + 12), bind = word(d + 16);
    if (!nameRva && !bind) return out;
    std::string dll = text(nameRva);
    // Without a lookup array the names are read from the bind array itself.
    uint32_t thunks = lookup ? lookup : bind;
    for (uint32_t i = 0; i < 65536; ++i) {
      uint32_t thunk = word(thunks + 4 * i);
      if (!thunk) break;
      // A thunk with its top bit set imports by ordinal, kept as "#" and the low 16 bits;
      // otherwise it is the RVA of a 2-byte hint followed by the name.
      std::string name = (thunk & 0x80000000u) ? "#" + std::to_string(thunk & 0xFFFF) : text(thunk + 2);
      // The slot is the matching entry of the bind array, which MapPe overwrites with the resolved
      // address.
      out.push_back({dll, name, bind + 4 * i});
    }
  }
  malformed();
  return out;
}

// Walks three directory levels: type, then id, then the first language, with offsets relative to
// the directory's start. A set top bit marks a subdirectory and a clear one a data entry holding
// an RVA and size. Any miss gives nullopt, not an error.
std::optional<std::vector<uint8_t>> PeFile::resource(uint32_t type, uint32_t id) const {
  auto [root, rootSize] = directory(DirResource);
  if (!root || !rootSize) return std::nullopt;
  auto dir = bytesAt(root, rootSize);
  if (!dir) return std::nullopt;
  const std::vector<uint8_t>& d = *dir;
  // Finds the entry with `wanted` id (or the first, for wanted == ~0) in the directory at `at`.
  auto find = [&](uint32_t at, uint32_t wanted) -> std::optional<uint32_t> {
    if (uint64_t(at) + 16 > d.size()) return std::nullopt;
    // Named entries come first, then id entries; both are scanned, but a named entry (top bit set)
    // never matches an id.
    uint32_t count = uint32_t(Get<uint16_t>(d, at + 12)) + Get<uint16_t>(d, at + 14);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t e = at + 16 + 8 * i;
      if (uint64_t(e) + 8 > d.size()) return std::nullopt;
      uint32_t name = Get<uint32_t>(d, e), offset = Get<uint32_t>(d, e + 4);
      if (wanted == ~0u || (!(name & 0x80000000u) && name == wanted)) return offset;
    }
    return std::nullopt;
  };
  auto types = find(0, type);
  if (!types || !(*types & 0x80000000u)) return std::nullopt;
  auto ids = find(*types & 0x7FFFFFFF, id);
  if (!ids || !(*ids & 0x80000000u)) return std::nullopt;
  auto language = find(*ids & 0x7FFFFFFF, ~0u);
  if (!language || (*language & 0x80000000u) || uint64_t(*language) + 16 > d.size()) return std::nullopt;
  uint32_t dataRva = Get<uint32_t>(d, *language), dataSize = Get<uint32_t>(d, *language + 4);
  return bytesAt(dataRva, dataSize);
}

// Maps the image read-write and copies in its headers and section bytes. It then relocates, binds
// imports, collects exports and TLS callbacks, and only then protects. Later steps read back
// through the Cpu and so see relocated values; any throw unmaps the image.
void MapPe(Cpu& cpu, LoadedPe& pe, const ImportResolver& resolve) {
  const PeFile& f = pe.file;
  const std::string& path = f.path();
  pe.name = BaseName(path);
  uint32_t size = f.imageSize();
  // The preferred base when that range is free, else whatever findFree returns; a changed base
  // makes the relocation step mandatory.
  pe.base = cpu.free(f.imageBase(), size) ? f.imageBase() : cpu.findFree(size, 0x20000000);
  cpu.map(pe.base, size, PermRead | PermWrite, pe.name);
  try {
    auto load = [&](uint32_t rva) { return cpu.read32(pe.base + rva); };
    cpu.write(pe.base, f.bytes().data(), std::min<size_t>(f.headersSize(), f.bytes().size()));
    for (const PeSection& s : f.sections())
      if (s.rawSize)
        cpu.write(pe.base + s.rva, f.bytes().data() + s.rawOffset,
                  std::min(s.rawSize, std::max(s.virtualSize, s.rawSize)));

    auto inImage = [&](uint32_t rva, uint32_t n) { return uint64_t(rva) + n <= size; };

    // Relocations, when the image does not sit at its preferred base.
    int64_t delta = int64_t(pe.base) - int64_t(f.imageBase());
    // For example, preferred base 0x10000000 loaded at 0x10200000 gives a delta of 0x200000, added
    // to each 32-bit word a relocation names.
    if (delta) {
      auto [rva, length] = f.directory(DirBaseReloc);
      if (!rva)
        throw HostError(path + ": not a loadable module (its preferred base is taken and it has no relocations)");
      if (!inImage(rva, length)) throw HostError(path + ": relocations outside the image");
      // Each block holds a page RVA and its byte size, then 2-byte entries with the type in the
      // top 4 bits and the page offset in the low 12. A block under 8 bytes would never advance
      // `at`, so it is refused.
      for (uint32_t at = rva; at + 8 <= rva + length;) {
        uint32_t page = load(at), blockSize = load(at + 4);
        if (blockSize < 8 || at + blockSize > rva + length) throw HostError(path + ": malformed relocation block");
        for (uint32_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
          uint16_t entry;
          cpu.read(pe.base + e, &entry, 2);
          uint32_t type = entry >> 12, target = page + (entry & 0xFFF);
          // Type 0 is padding; only type 3, a whole 32-bit address, is applied.
          if (type == 0) continue;
          if (type != 3 || !inImage(target, 4))
            throw HostError(path + ": relocation of type " + std::to_string(type) + " this loader does not apply");
          cpu.write32(pe.base + target, static_cast<uint32_t>(load(target) + delta));
        }
        at += blockSize;
      }
    }

    // Imports: every name bound or the whole load refused, naming what is missing.
    std::vector<std::string> missing;
    for (const PeImport& import : f.imports()) {
      if (!inImage(import.slotRva, 4)) throw HostError(path + ": import thunks outside the image");
      std::optional<uint32_t> address = resolve(Lower(import.dll), import.name);
      if (address)
        cpu.write32(pe.base + import.slotRva, *address);
      else
        missing.push_back(import.dll + "!" + import.name);
    }
    // Every import is tried before failing, so the error lists all the missing names at once.
    if (!missing.empty()) {
      std::string list;
      for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
      throw HostError(path + ": imports what this host does not provide: " + list);
    }

    // Exports by name.
    auto [exportRva, exportSize] = f.directory(DirExport);
    if (exportRva) {
      if (!inImage(exportRva, 40)) throw HostError(path + ": export table outside the image");
      // The export directory holds the function count at 20 and the name count at 24, then the
      // RVAs of the function, name and ordinal arrays.
      uint32_t functions = load(exportRva + 28), names = load(exportRva + 32), ordinals = load(exportRva + 36);
      uint32_t functionCount = load(exportRva + 20), nameCount = load(exportRva + 24);
      if (nameCount > 65536 || !inImage(names, 4 * nameCount) || !inImage(ordinals, 2 * nameCount) ||
          !inImage(functions, 4 * functionCount))
        throw HostError(path + ": export table outside the image");
      for (uint32_t i = 0; i < nameCount; ++i) {
        uint16_t ordinal;
        cpu.read(pe.base + ordinals + 2 * i, &ordinal, 2);
        // Names whose ordinal is out of range or whose text lies outside the image are skipped,
        // not refused; a duplicate name keeps the last address.
        if (ordinal >= functionCount) continue;
        uint32_t nameRva = load(names + 4 * i);
        if (!inImage(nameRva, 1)) continue;
        pe.exports[cpu.readString(pe.base + nameRva, 256)] = pe.base + load(functions + 4 * ordinal);
      }
    }

    // TLS callbacks (addresses, already relocated).
    auto [tlsRva, tlsSize] = f.directory(DirTls);
    if (tlsRva && inImage(tlsRva, 24)) {
      uint32_t callbacks = load(tlsRva + 12);
      // The callback array holds absolute addresses, so it is bounded by the module's range and by
      // 64 entries, and it ends at a zero.
      for (uint32_t at = callbacks; at && pe.contains(at) && pe.tlsCallbacks.size() < 64; at += 4) {
        uint32_t cb = cpu.read32(at);
        if (!cb) break;
        pe.tlsCallbacks.push_back(cb);
      }
    }

    // Protections last: the loader itself wrote into read-only sections above.
    cpu.protect(pe.base, (f.headersSize() + 0xFFF) & ~0xFFFu, PermRead);
    // Spans round up to whole pages: a virtualSize of 0x1234 protects 0x2000 bytes.
    for (const PeSection& s : f.sections()) {
      uint32_t span = (std::max(s.virtualSize, s.rawSize) + 0xFFF) & ~0xFFFu;
      if (span) cpu.protect(pe.base + s.rva, span, s.perms());
    }
  } catch (...) {
    // A refused load leaves nothing mapped before the error goes on.
    cpu.unmap(pe.base, size);
    throw;
  }
}

}  // namespace gaugehost::emu
