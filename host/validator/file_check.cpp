// The module file: its imports and its version resource (VS_VERSIONINFO).
#include "host/validator/file_check.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/base/file_names.h"

namespace gaugehost::validation {

namespace {

// This holds what ParseVersionBlock gathers: whether the fixed block was found, the file and
// product versions as two words each, and the String entries by key.
struct VersionInfo {
  bool fixed = false;
  uint32_t file[2] = {0, 0}, product[2] = {0, 0};
  std::map<std::string, std::string> strings;
};

// VS_VERSIONINFO: nested blocks of length, value length, type, UTF-16 key, 4-aligned value
// and children. Returns false for a malformed resource.
bool ParseVersionBlock(const std::vector<uint8_t>& b, size_t at, size_t end, int depth, VersionInfo& info) {
  // Bytes are read little-endian: b[o] is the low byte.
  auto u16 = [&](size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); };
  auto align = [](size_t o) { return (o + 3) & ~size_t(3); };
  // Nesting deeper than four levels, or room for less than the 6-byte header, makes the resource
  // malformed. The depth cap also bounds the recursion.
  if (depth > 4 || at + 6 > end) return false;
  size_t length = u16(at), valueLength = u16(at + 2), type = u16(at + 4);
  // Each block is checked against its parent's end, so a block never reads past its parent.
  if (length < 6 || at + length > end) return false;
  size_t blockEnd = at + length;
  std::string key;
  size_t o = at + 6;
  // The key ends at a zero word or at the block's end. Characters of 128 and above become '?'.
  for (; o + 2 <= blockEnd && u16(o); o += 2) key.push_back(u16(o) < 128 ? static_cast<char>(u16(o)) : '?');
  // This steps over the terminating zero, then pads to a 4-byte boundary, where the value starts.
  o = align(o + 2);
  // Type 1 marks text, whose length counts 16-bit words; any other type counts bytes.
  size_t valueBytes = type == 1 ? 2 * valueLength : valueLength;
  // A value that claims more than the block holds is cut to what remains rather than failing.
  if (o + valueBytes > blockEnd) valueBytes = o < blockEnd ? blockEnd - o : 0;
  // Only the root's value is read as the fixed block: a signature at offset 0, file version at 8
  // and 12, and product version at 16 and 20.
  if (depth == 0 && valueBytes >= 24) {
    auto u32 = [&](size_t p) { return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16; };
    // A root value without this signature leaves fixed false, which CheckModuleFile warns about.
    if (u32(o) == 0xFEEF04BD) {
      info.fixed = true;
      info.file[0] = u32(o + 8);
      info.file[1] = u32(o + 12);
      info.product[0] = u32(o + 16);
      info.product[1] = u32(o + 20);
    }
  }
  // Depth-3 blocks are leaves, read as text up to the first zero word. A repeated key keeps its
  // first value, because emplace does not overwrite.
  if (depth == 3) {  // VS_VERSIONINFO / StringFileInfo / StringTable / String
    std::string value;
    for (size_t v = o; v + 2 <= o + valueBytes && u16(v); v += 2)
      value.push_back(u16(v) < 128 ? static_cast<char>(u16(v)) : '?');
    info.strings.emplace(key, value);
    return true;
  }
  if (depth == 1 && key != "StringFileInfo") return true;  // VarFileInfo holds no texts
  // Children start after the aligned value. A zero length ends the list, because otherwise the
  // loop would revisit the same offset forever.
  for (size_t child = align(o + valueBytes); child + 6 <= blockEnd;) {
    size_t childLength = u16(child);
    if (childLength == 0) break;
    // One malformed child fails the whole resource.
    if (!ParseVersionBlock(b, child, blockEnd, depth + 1, info)) return false;
    child = align(child + childLength);
  }
  return true;
}

std::string VersionText(const uint32_t v[2]) {
  return std::to_string(v[0] >> 16) + "." + std::to_string(v[0] & 0xFFFF) + "." + std::to_string(v[1] >> 16) + "." +
         std::to_string(v[1] & 0xFFFF);
}

}  // namespace

void CheckModuleFile(const ModuleFileFacts& facts, Reporter& r) {
  // Windows names are compared in lower case; ELF names are compared exactly.
  static const std::set<std::string> windowsLibraries = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
  static const std::set<std::string> elfLibraries = {"libc.so.6", "libm.so.6"};
  std::set<std::string> libraries;
  // Collecting into a set first means each library is warned about once, however many functions it
  // supplies.
  for (const auto& [library, function] : facts.imports) libraries.insert(library);
  for (const std::string& library : libraries) {
    // A format beginning with "PE" selects the Windows list; any other format selects the ELF
    // list.
    bool pe = facts.format.rfind("PE", 0) == 0;
    if (pe && !windowsLibraries.count(Lower(library)))
      r.warning("file", "imports from " + library + "; a gauge module needs only KERNEL32, USER32 and msvcrt");
    if (!pe && !elfLibraries.count(library))
      r.warning("file", "needs " + library + "; a gauge module needs only the C library");
  }
  for (const std::string& missing : facts.unprovided)
    r.error("file", "imports " + missing + ", which no host of this kind provides: the module cannot load");
  if (!facts.importsRead) r.note("file", "imports are bound by the system's loader here; the native host lists them");

  // Formats without a version resource get a note, and the version checks stop here.
  if (!facts.carriesVersion) {
    r.note("file", "an " + facts.format + " carries no version resource; the Windows build of the module does");
    return;
  }
  if (!facts.versionResource) {
    r.warning("file", "carries no version resource");
    return;
  }
  VersionInfo info;
  if (!ParseVersionBlock(*facts.versionResource, 0, facts.versionResource->size(), 0, info)) {
    r.warning("file", "its version resource is malformed");
    return;
  }
  const uint32_t one[2] = {0x00010000, 0};
  if (!info.fixed)
    r.warning("file", "its version resource has no fixed version block");
  else {
    if (info.file[0] != one[0] || info.file[1] != one[1])
      r.warning("file", "its file version is " + VersionText(info.file) + ", not 1.0.0.0");
    if (info.product[0] != one[0] || info.product[1] != one[1])
      r.warning("file", "its product version is " + VersionText(info.product) + ", not 1.0.0.0");
  }
  // Each of these four texts must be present and non-empty.
  for (const char* key : {"CompanyName", "FileDescription", "ProductName", "FileVersion"}) {
    auto it = info.strings.find(key);
    if (it == info.strings.end() || it->second.empty())
      r.warning("file", std::string("its version resource has no ") + key);
  }
  if (auto it = info.strings.find("FileVersion");
      it != info.strings.end() && !it->second.empty() && it->second.rfind("1.0", 0) != 0)
    r.warning("file", "its FileVersion text is \"" + it->second + "\", not 1.0");
}

}  // namespace gaugehost::validation
