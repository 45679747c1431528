// The module validator: a static reading of every record that goes on past faults, then a
// run of the gauge with hostile values, clicks and load cycles in which every fault of the
// module is caught and reported.
#include "host/file_names.h"
#include "host/validator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "host/dib.h"
#include "host/layout.h"
#include "host/module_image.h"
#include "host/panel.h"
#include "host/records.h"
#include "host/report.h"

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace gaugehost {

namespace {

// Bounds the element walk in several ways: elements read in total, nesting depth of the recursion,
// entries in one children list and entries in one failure list. A module whose pointers never end
// still finishes.
constexpr size_t MaxElements = 4096;
// Mouse area entries read before the list is declared endless.
constexpr size_t MaxAreas = 4096;
// Length limit passed to each cstring read of module text, the gauge name and the tooltip text.
constexpr size_t MaxText = 256;
// Distinct write findings listed before report() adds one closing note and goes quiet.
constexpr size_t MaxWriteFindings = 20;
// Module faults counted by call(). Once this many are reached, stopped() ends the rounds, frames
// and click loops early.
constexpr size_t MaxFaults = 20;

// A HostError's message names the module's path first; findings are listed under it.
std::string WithoutPath(const std::string& message, const std::string& path) {
  // With path "g/Clock.gau", "g/Clock.gau: bad header" becomes "bad header". A message that does
  // not start with the path and ": " is returned whole.
  return message.rfind(path + ": ", 0) == 0 ? message.substr(path.size() + 2) : message;
}

// Prints ten significant digits: 359.9999999 prints as itself and 1e300 as "1e+300".
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Shows the hex of the id's low 32 bits beside its signed decimal, so -1 gives the hex of
// 0xFFFFFFFF followed by "(-1)".
std::string BitmapName(int64_t id) { return Hex(static_cast<uint64_t>(id) & 0xFFFFFFFF) + " (" + std::to_string(id) + ")"; }

// Byte ranges as "+16..+23, +36".
std::string Ranges(const std::vector<uint32_t>& offsets) {
  std::string out;
  size_t shown = 0;
  // Each pass consumes one run of consecutive offsets, and after four runs the loop stops, leaving
  // later offsets unmentioned. {1,2,3,7,9,10} gives "+1..+3, +7, +9..+10". Offsets must be
  // ascending, as every caller collects them.
  for (size_t i = 0; i < offsets.size() && shown < 4; ++shown) {
    size_t j = i;
    while (j + 1 < offsets.size() && offsets[j + 1] == offsets[j] + 1) ++j;
    out += (out.empty() ? "" : ", ") + std::string("+") + std::to_string(offsets[i]);
    if (j > i) out += "..+" + std::to_string(offsets[j]);
    i = j + 1;
  }
  return out;
}

// A byte span [offset, offset + width) that a record's format defines, so zeroExcept does not
// demand zeros there.
struct Field {
  uint32_t offset, width;
};

// Writes all of `text` to the descriptor, looping over partial writes.
void WriteAll(int fd, const std::string& text) {
#ifdef _WIN32
  (void)fd;
  (void)text;
#else
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A failed or zero-length write drops the rest silently. The parent then sees a cut-off stream
    // and judges the child by how it ended.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
#endif
}

// What the reading of a module's records gives the run: where every record lies, and the
// bytes of each at load.
struct Record {
  // Half-open address range [begin, end) of the record in the loaded module.
  uintptr_t begin = 0, end = 0;
  std::string name;   // "element 3 (string)", "the gauge header"
  // -1 for records that are not element records; hostOwned uses the index to find the element's
  // host-written bytes.
  int element = -1;   // index in the chain, for element records
};

// `progress`: where a validation isolated in a child process streams its findings and the
// call it is in, one JSON line each, so that the parent can report a crash; -1 for none.
class Reporter {
 public:
  // Findings go into `out` and, when `progress` is a descriptor, also down the pipe.
  Reporter(Validation& out, int progress) : out_(out), progress_(progress) {}
  // A finding is reported once: `context` (the values it was seen with) is not part of
  // what makes it the same finding.
  void add(Severity severity, const std::string& check, const std::string& message, const std::string& context = "") {
    // The key joins check and message with a newline and leaves context out. A fault seen again
    // under another hostile value is therefore not repeated, and the context first seen is the one
    // kept.
    if (!seen_.insert(check + "\n" + message).second) return;
    out_.findings.push_back({severity, check, message + context});
    // Severity travels as its integer, which the parent casts back to Severity.
    stream({{"finding", {{"severity", static_cast<int>(severity)}, {"check", check}, {"message", message + context}}}});
  }
  void calling(const std::string& what) {
    // Streamed before each module call, so that if the child dies the parent can name the last
    // call it entered.
    if (progress_ >= 0) stream({{"calling", what}});
  }
  void stream(const nlohmann::json& line) {
    if (progress_ < 0) return;
    // One JSON document per line. dump() escapes newlines inside strings, so the parent can split
    // the stream on '\n'.
    std::string text = line.dump() + "\n";
    WriteAll(progress_, text);
  }
  void error(const std::string& check, const std::string& message, const std::string& context = "") {
    add(Severity::Error, check, message, context);
  }
  void warning(const std::string& check, const std::string& message, const std::string& context = "") {
    add(Severity::Warning, check, message, context);
  }
  void note(const std::string& check, const std::string& message) { add(Severity::Note, check, message); }
  // Counts the Error findings made so far; ValidateHere compares the count before and after the
  // reading of records.
  size_t errors() const { return out_.count(Severity::Error); }

 private:
  Validation& out_;
  int progress_;
  std::set<std::string> seen_;
};

// ---- The file: imports and version resource ---------------------------------------------

struct VersionInfo {
  // Set only once a fixed block whose value begins with the expected signature word was found.
  bool fixed = false;
  // Each version as two words; VersionText prints the high and low 16 bits of each word as the
  // four dotted parts.
  uint32_t file[2] = {0, 0}, product[2] = {0, 0};
  // Texts from the string table by key; the first value of a repeated key is kept.
  std::map<std::string, std::string> strings;
};

// VS_VERSIONINFO: nested blocks of length, value length, type, UTF-16 key, 4-aligned value
// and children. Returns false for a malformed resource.
bool ParseVersionBlock(const std::vector<uint8_t>& b, size_t at, size_t end, int depth, VersionInfo& info) {
  // Little-endian 16-bit read. Each use below checks its bounds against `end` or the block first.
  auto u16 = [&](size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); };
  auto align = [](size_t o) { return (o + 3) & ~size_t(3); };
  // A block deeper than four levels, or too short for its three header words, is malformed; the
  // depth cap also bounds the recursion.
  if (depth > 4 || at + 6 > end) return false;
  size_t length = u16(at), valueLength = u16(at + 2), type = u16(at + 4);
  // A length below the 6-byte header, or one running past the enclosing block, is malformed.
  if (length < 6 || at + length > end) return false;
  size_t blockEnd = at + length;
  std::string key;
  size_t o = at + 6;
  // The key is UTF-16 up to its NUL. Non-ASCII units become '?', so only ASCII keys such as
  // "StringFileInfo" compare reliably.
  for (; o + 2 <= blockEnd && u16(o); o += 2) key.push_back(u16(o) < 128 ? static_cast<char>(u16(o)) : '?');
  // Skips the NUL and pads to 4 bytes. At 0 with the 15-character key "VS_VERSION_INFO", the NUL
  // sits at 36 and the value starts at align(38) = 40.
  o = align(o + 2);
  // Type 1 marks a text value whose length counts 16-bit units, so a length of 5 means 10 bytes.
  // Any other type counts bytes.
  size_t valueBytes = type == 1 ? 2 * valueLength : valueLength;
  // A value running past its block is cut to what the block holds rather than rejected.
  if (o + valueBytes > blockEnd) valueBytes = o < blockEnd ? blockEnd - o : 0;
  // Only the outermost block is searched for the fixed block, and it needs at least 24 value bytes
  // for the words read below.
  if (depth == 0 && valueBytes >= 24) {
    auto u32 = [&](size_t p) { return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16; };
    // The version words are taken only when the value begins with the fixed block's signature;
    // otherwise `fixed` stays false.
    if (u32(o) == 0xFEEF04BD) {
      info.fixed = true;
      info.file[0] = u32(o + 8);
      info.file[1] = u32(o + 12);
      info.product[0] = u32(o + 16);
      info.product[1] = u32(o + 20);
    }
  }
  if (depth == 3) {  // VS_VERSIONINFO / StringFileInfo / StringTable / String
    std::string value;
    for (size_t v = o; v + 2 <= o + valueBytes && u16(v); v += 2) value.push_back(u16(v) < 128 ? static_cast<char>(u16(v)) : '?');
    // emplace keeps the first value when a key repeats.
    info.strings.emplace(key, value);
    return true;
  }
  // At depth 1 only the StringFileInfo branch is descended into; other branches are accepted
  // unread.
  if (depth == 1 && key != "StringFileInfo") return true;  // VarFileInfo holds no texts
  for (size_t child = align(o + valueBytes); child + 6 <= blockEnd;) {
    size_t childLength = u16(child);
    // A zero length would leave `child` where it is, so it ends the children instead of looping.
    if (childLength == 0) break;
    // One malformed child makes the whole resource malformed.
    if (!ParseVersionBlock(b, child, blockEnd, depth + 1, info)) return false;
    child = align(child + childLength);
  }
  return true;
}

std::string VersionText(const uint32_t v[2]) {
  return std::to_string(v[0] >> 16) + "." + std::to_string(v[0] & 0xFFFF) + "." + std::to_string(v[1] >> 16) + "." +
         std::to_string(v[1] & 0xFFFF);
}

void CheckFile(const ModuleFileFacts& facts, Reporter& r) {
  // PE import names are compared lowercased, so KERNEL32.dll matches; ELF names must match
  // exactly.
  static const std::set<std::string> windowsLibraries = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
  static const std::set<std::string> elfLibraries = {"libc.so.6", "libm.so.6"};
  std::set<std::string> libraries;
  // Collected into a set, so each library is warned about once however many functions it supplies.
  for (const auto& [library, function] : facts.imports) libraries.insert(library);
  for (const std::string& library : libraries) {
    // Any format text starting with "PE" is judged against the Windows list, and every other
    // format against the ELF list.
    bool pe = facts.format.rfind("PE", 0) == 0;
    if (pe && !windowsLibraries.count(Lower(library)))
      r.warning("file", "imports from " + library + "; a gauge module needs only KERNEL32, USER32 and msvcrt");
    if (!pe && !elfLibraries.count(library))
      r.warning("file", "needs " + library + "; a gauge module needs only the C library");
  }
  // Each unprovided import is its own error; ValidateHere stops after CheckFile when there is any.
  for (const std::string& missing : facts.unprovided)
    r.error("file", "imports " + missing + ", which no host of this kind provides: the module cannot load");
  if (!facts.importsRead) r.note("file", "imports are bound by the system's loader here; the native host lists them");

  // A format that cannot hold a version resource leaves nothing more to check here.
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
  // Each missing or empty key is a separate warning.
  for (const char* key : {"CompanyName", "FileDescription", "ProductName", "FileVersion"}) {
    auto it = info.strings.find(key);
    if (it == info.strings.end() || it->second.empty())
      r.warning("file", std::string("its version resource has no ") + key);
  }
  if (auto it = info.strings.find("FileVersion"); it != info.strings.end() && !it->second.empty() &&
                                                   it->second.rfind("1.0", 0) != 0)
    r.warning("file", "its FileVersion text is \"" + it->second + "\", not 1.0");
}

// ---- The records, read tolerantly ------------------------------------------------------------

class RecordChecker {
 public:
  // Reads through ModuleImage only; findings go to `r` and the gauge name into `out`.
  RecordChecker(const ModuleImage& m, Reporter& r, Validation& out) : m_(m), r_(r), out_(out) {}

  // The order carries data. The exports give Linkage and ImportTable, Linkage gives the header,
  // and the header gives the root element and the mouse list. The chain walk gathers the bitmap
  // uses, and checkBitmaps measures the root bitmap that checkAreas then checks child boxes
  // against.
  void run() {
    checkExports();
    // Without either export there is nothing to follow, so nothing further is read.
    if (!linkage_ || !importTable_) return;
    part("linkage", [&] { checkLinkage(); });
    part("linkage", [&] { checkImportTable(); });
    // header_ stays 0 when Linkage was unreadable or listed no gauge. When the header itself is
    // unreadable, root_ and mouseList_ stay 0 and those parts are skipped.
    if (!header_) return;
    part("header", [&] { checkHeader(); });
    if (root_) part("chain", [&] { walk(root_, -1, 0); });
    part("bitmaps", [&] { checkBitmaps(); });
    if (mouseList_) part("mouse", [&] { checkAreas(); });
  }

 private:
  // A part stops at an unreadable pointer; the other parts go on.
  void part(const char* check, const std::function<void()>& body) {
    try {
      body();
    } catch (const HostError& e) {
      r_.error(check, WithoutPath(e.what(), m_.path()));
    }
  }

  // Address 0 is never readable, so a null pointer fails every check that uses this.
  bool readable(uintptr_t a, size_t n) const { return a && m_.readable(a, n); }

  // Every byte a record's format does not list is 0 at load.
  void zeroExcept(const std::string& check, const std::string& what, uintptr_t a, uint32_t size,
                  const std::vector<Field>& listed) {
    std::vector<uint8_t> bytes(size);
    m_.runner().read(a, bytes.data(), size);
    std::vector<uint32_t> bad;
    for (uint32_t i = 0; i < size; ++i) {
      if (!bytes[i]) continue;
      bool isListed = std::any_of(listed.begin(), listed.end(),
                                  [&](const Field& f) { return i >= f.offset && i < f.offset + f.width; });
      if (!isListed) bad.push_back(i);
    }
    if (!bad.empty()) r_.warning(check, what + ": bytes " + Ranges(bad) + " are not 0 at load, though the format has nothing there");
  }

  // A null address passes silently; callers that need a routine report its absence themselves.
  void code(const std::string& check, uintptr_t address, const std::string& what) {
    if (address && !m_.executable(address)) r_.error(check, what + " " + Hex(address, 8) + " is not code of the module");
  }

  // A zero export address counts as a missing export, here and in run().
  void checkExports() {
    linkage_ = m_.exportAddress("Linkage");
    importTable_ = m_.exportAddress("ImportTable");
    if (!linkage_) r_.error("exports", "does not export Linkage: not a gauge module");
    if (!importTable_) r_.error("exports", "does not export ImportTable: not a gauge module");
    // Any export beyond those two is a warning, not an error.
    for (const std::string& name : m_.exportNames())
      if (name != "Linkage" && name != "ImportTable")
        r_.warning("exports", "exports " + name + "; a gauge module exports only Linkage and ImportTable");
  }

  void checkLinkage() {
    if (!readable(linkage_, rec::LinkageSize)) {
      r_.error("linkage", "Linkage runs outside the module");
      // Cleared so that run() reads nothing through it.
      linkage_ = 0;
      return;
    }
    // Recorded before the field checks, so the run's snapshots cover Linkage even when a field is
    // wrong.
    records_.push_back({linkage_, linkage_ + rec::LinkageSize, "Linkage"});
    if (uint32_t v = m_.u32(linkage_, "Linkage"); v != 0x13) r_.error("linkage", "Linkage starts with " + Hex(v) + ", not 0x13");
    if (uint32_t v = m_.u32(linkage_ + rec::LinkageVersion, "Linkage"); v != 0x800)
      r_.warning("linkage", "Linkage's word +20 is " + Hex(v) + ", not 0x800");
    zeroExcept("linkage", "Linkage", linkage_, rec::LinkageSize, {{0, 12}, {20, 12}});
    code("linkage", m_.u32(linkage_ + rec::LinkageInit, "Linkage"), "the module-init routine");
    code("linkage", m_.u32(linkage_ + rec::LinkageDeinit, "Linkage"), "the module-deinit routine");
    // The first gauge slot. A nonzero second slot is only warned about and never read.
    header_ = m_.u32(linkage_ + rec::LinkageGauges, "Linkage");
    if (!header_) r_.error("linkage", "Linkage lists no gauge");
    if (m_.u32(linkage_ + rec::LinkageGauges + 4, "Linkage"))
      r_.warning("linkage", "Linkage lists more than one gauge; a module holds exactly one");
  }

  void checkImportTable() {
    // The record is 16 bytes: the host's entry and, from +8, a second entry that must be all zero
    // to end the table.
    if (!readable(importTable_, 16)) {
      r_.error("linkage", "ImportTable runs outside the module");
      return;
    }
    records_.push_back({importTable_, importTable_ + 16, "ImportTable"});
    // The host fills in the table address at load, so the record must lie in writable memory.
    if (!m_.writable(importTable_, 16)) r_.error("linkage", "ImportTable is not writable: the host writes its function table there");
    if (uint32_t v = m_.u32(importTable_, "ImportTable"); v != rec::ImportHostTableId)
      r_.error("linkage", "ImportTable's entry id is " + Hex(v) + ", not 0xf");
    // The word the host writes, which must start at 0; hostOwned later exempts it from the change
    // comparison.
    if (m_.u32(importTable_ + rec::ImportAddress, "ImportTable"))
      r_.warning("linkage", "ImportTable's host table address is not 0 at load");
    if (m_.u32(importTable_ + 8, "ImportTable") || m_.u32(importTable_ + 12, "ImportTable"))
      r_.error("linkage", "ImportTable's second entry is not all 0: the table does not end");
  }

  // Reads the header's fixed fields, then follows its name, service callback, mouse list and root
  // slot pointers.
  void checkHeader() {
    if (!readable(header_, rec::HeaderSize)) {
      header_ = 0;
      r_.error("header", "the gauge header runs outside the module");
      return;
    }
    records_.push_back({header_, header_ + rec::HeaderSize, "the gauge header"});
    if (uint32_t v = m_.u32(header_, "header"); v != 800)
      r_.error("header", "the gauge header starts with " + std::to_string(v) + ", not 800");
    if (uint32_t v = m_.u32(header_ + rec::HeaderWord44, "header"); v != 100)
      r_.warning("header", "the gauge header's word +44 is " + std::to_string(v) + ", not 100");
    zeroExcept("header", "the gauge header", header_, rec::HeaderSize, {{0, 12}, {44, 4}, {80, 8}});
    uintptr_t name = m_.u32(header_ + rec::HeaderName, "header");
    if (!name) {
      r_.error("header", "the gauge header names no gauge");
    } else {
      // Stored in out_.gauge, which the summary line and the JSON report show.
      out_.gauge = m_.cstring(name, MaxText, "the gauge name");
      // The record includes the terminating NUL, so a write onto it is caught too.
      records_.push_back({name, name + out_.gauge.size() + 1, "the gauge name"});
      std::string file = BaseName(m_.path());
      // The suffix is compared case-insensitively, so "Clock.GAU" passes.
      if (file.size() < 4 || Lower(file.substr(file.size() - 4)) != ".gau")
        r_.warning("header", "the file name does not end in .gau");
      // With no dot, rfind gives npos and the whole name is the stem; "Clock.gau" gives "Clock".
      std::string stem = file.substr(0, file.rfind('.'));
      // A difference in case only is a warning; any other difference is an error.
      if (out_.gauge != stem) {
        if (Lower(out_.gauge) == Lower(stem))
          r_.warning("header", "the gauge name \"" + out_.gauge + "\" differs from the file name in case only");
        else
          r_.error("header", "the gauge name \"" + out_.gauge + "\" is not the file name \"" + stem + "\"");
      }
    }
    uintptr_t service = m_.u32(header_ + rec::HeaderService, "header");
    if (!service) r_.error("header", "the gauge header names no service callback");
    code("header", service, "the service callback");
    mouseList_ = m_.u32(header_ + rec::HeaderMouseAreas, "header");
    // checkAreas is skipped when this is 0.
    if (!mouseList_) r_.warning("header", "the gauge header names no mouse area list (even a gauge without areas has one)");
    uintptr_t slot = m_.u32(header_ + rec::HeaderRootSlot, "header");
    if (!slot) {
      r_.error("header", "the gauge header has no root slot");
      return;
    }
    // The root element is read through the slot. The slot is itself recorded as a 4-byte record,
    // so a callback that rewrites it is caught.
    root_ = m_.u32(slot, "the root slot");
    records_.push_back({slot, slot + 4, "the root slot"});
    if (!root_) r_.error("chain", "the root slot holds no element");
  }

  // 1-based numbering as the findings show it: index 0 is "element 1".
  std::string elementName(size_t index, uint32_t kind) const {
    return "element " + std::to_string(index + 1) + " (" + KindName(kind) + ")";
  }

  // Depth first, each element before its children, as the host draws; `parent` is the
  // index of the element whose Children led here.
  void walk(uintptr_t a, int parent, size_t depth) {
    // index_ knows every address already walked, and path_ holds the current ancestors. An address
    // met again is reported as a loop if it is an ancestor and as a join otherwise. It is not
    // walked twice, so each element gets exactly one index.
    if (auto it = index_.find(a); it != index_.end()) {
      bool ancestor = std::find(path_.begin(), path_.end(), it->second) != path_.end();
      r_.error("chain", std::string("element chain ") + (ancestor ? "loops" : "joins") + ": element " +
                            std::to_string(parent + 1) + "'s children lead back to element " +
                            std::to_string(it->second + 1) + " (" + Hex(a, 8) + ")");
      return;
    }
    // The depth test also bounds the recursion when a chain nests instead of branching.
    if (elements_.size() >= MaxElements || depth >= MaxElements) {
      r_.error("chain", "element chain has more than " + std::to_string(MaxElements) + " elements");
      return;
    }
    size_t index = elements_.size();
    // The index is taken before reading, so even an unreadable element occupies a number and a
    // later pointer to it is reported as a join.
    index_[a] = index;
    std::string at = "element " + std::to_string(index + 1);
    if (!readable(a, 60)) {
      r_.error("chain", at + " at " + Hex(a, 8) + " lies outside the module");
      // ~0u keeps elements_ aligned with the indices; no bitmap use is added for such an element.
      elements_.push_back({a, ~0u});
      return;
    }
    uint32_t kind = m_.u32(a, "element kind");
    elements_.push_back({a, kind});
    // Kinds run from 0 to KindMoving and index KindSizes, so a larger value is rejected before
    // that table is read.
    if (kind > rec::KindMoving) {
      r_.error("chain", at + " has unknown kind " + std::to_string(kind));
      return;
    }
    uint32_t size = rec::KindSizes[kind];
    std::string name = elementName(index, kind);
    if (!readable(a, size)) {
      r_.error("chain", name + " runs outside the module: its record is " + std::to_string(size) + " bytes");
      return;
    }
    records_.push_back({a, a + size, name, static_cast<int>(index)});
    // The host writes into element records, so a read-only one is an error.
    if (!m_.writable(a, size)) r_.error("chain", name + " lies in read-only memory; the host writes into element records");
    checkElement(index, a, kind, name);
    uintptr_t children = m_.u32(a + rec::ElemChildren, "children");
    if (!children) return;
    std::vector<uintptr_t> list;
    // A zero-terminated list of element pointers. Every entry must be readable, and more than
    // MaxElements entries count as a list with no end.
    for (uintptr_t c = children;; c += 4) {
      if (!readable(c, 4)) {
        r_.error("chain", name + "'s children list runs outside the module");
        return;
      }
      uintptr_t child = m_.u32(c, "children");
      if (!child) break;
      list.push_back(child);
      if (list.size() > MaxElements) {
        r_.error("chain", name + "'s children list has no end");
        return;
      }
    }
    // The recorded span includes the terminating zero word, so 3 children give 16 bytes.
    records_.push_back({children, children + 4 * (list.size() + 1), name + "'s children list"});
    // The element counts as an ancestor while its children are walked, and only then.
    path_.push_back(index);
    // Children are walked depth first in list order, which fixes each element's index.
    for (uintptr_t child : list) walk(child, static_cast<int>(index), depth + 1);
    path_.pop_back();
  }

  void checkElement(size_t index, uintptr_t a, uint32_t kind, const std::string& name) {
    // Spans every kind defines. Each case below adds its own, and after the switch the whole
    // record is checked for stray bytes.
    std::vector<Field> listed = {{0, 16}, {24, 12}, {40, 12}};
    // Marks a 4-byte variable field at `offset` as defined.
    auto var = [&](uint32_t offset) { listed.push_back({offset, 4}); };
    uintptr_t callbacks[2] = {0, 0};
    // Every element must point back at the one gauge header; a mismatch is a warning.
    if (uintptr_t g = m_.u32(a + rec::ElemGauge, "gauge"); g != header_)
      r_.warning("chain", name + "'s Gauge field is " + Hex(g, 8) + ", not the gauge header " + Hex(header_, 8));
    if (uintptr_t f = m_.u32(a + rec::ElemFailures, "failures"); !f) {
      r_.warning("chain", name + " has no failure list");
    } else {
      size_t n = 0;
      // Entries are read until one whose first three words are all zero; that end entry is
      // included in the recorded span.
      for (;; ++n) {
        uintptr_t e = f + n * rec::FailureEntrySize;
        // More than MaxElements entries, or an entry leaving the module, count as a list with no
        // end, and nothing is recorded then.
        if (n > MaxElements || !readable(e, rec::FailureEntrySize)) {
          r_.error("chain", name + "'s failure list has no end entry inside the module");
          break;
        }
        if (!m_.u32(e, "failure") && !m_.u32(e + 4, "failure") && !m_.u32(e + 8, "failure")) {
          records_.push_back({f, e + rec::FailureEntrySize, name + "'s failure list"});
          break;
        }
      }
    }
    // Read signed, so -1 stays -1 for the string check and for the bitmap ids.
    int32_t bitmap = m_.i32(a + rec::ElemBitmap, "bitmap");
    switch (kind) {
      case rec::KindStatic:
        uses_.push_back({index, bitmap, "its bitmap"});
        break;
      case rec::KindNeedle: {
        var(rec::NeedleVar);
        listed.push_back({rec::NeedleTable, 8});
        listed.push_back({rec::NeedleCallback, 4});
        callbacks[0] = m_.u32(a + rec::NeedleCallback, "callback");
        uses_.push_back({index, bitmap, "its needle"});
        uintptr_t table = m_.u32(a + rec::NeedleTable, "table");
        uint32_t count = m_.u32(a + rec::NeedleCount, "count");
        // An empty table is only a warning, and nothing is recorded for it.
        if (!count) {
          r_.warning("chain", name + " has an empty calibration table");
        } else if (count > 1024 || !readable(table, size_t(count) * rec::PointSize)) {
          r_.error("chain", name + "'s calibration table of " + std::to_string(count) + " points runs outside the module");
        } else {
          records_.push_back({table, table + count * rec::PointSize, name + "'s calibration table"});
          // Starting from minus infinity, the first point fails only when it is NaN or itself
          // minus infinity.
          double last = -std::numeric_limits<double>::infinity();
          for (uint32_t i = 0; i < count; ++i) {
            uintptr_t p = table + i * rec::PointSize;
            double v = m_.f64(p + rec::PointValue, "point");
            // Written as !(v > last) so that a NaN point is caught too. Points 10, 10 warn on the
            // second, and so do 10, 5.
            if (!(v > last))
              r_.warning("chain", name + "'s calibration point " + std::to_string(i + 1) + " (" + Number(v) +
                                      ") does not rise above the one before");
            last = v;
            // Within each point only the first 16 bytes may be nonzero.
            zeroExcept("chain", name + "'s calibration point " + std::to_string(i + 1), p, rec::PointSize, {{0, 16}});
          }
        }
        break;
      }
      case rec::KindString: {
        for (uint32_t o : rec::StringVars) var(o);
        for (uint32_t o : {rec::StringBoxW, rec::StringBoxH, rec::StringColour, rec::StringWeight, rec::StringCharset,
                           rec::StringTextFlags, rec::StringCallback})
          listed.push_back({o, 4});
        listed.push_back({rec::StringFace, rec::StringFaceSize});
        callbacks[0] = m_.u32(a + rec::StringCallback, "callback");
        // Strings have no bitmap: any value but -1 is warned about and never loaded.
        if (bitmap != -1) r_.warning("chain", name + " names bitmap " + std::to_string(bitmap) + "; a string has -1");
        std::string face = m_.field(a + rec::StringFace, rec::StringFaceSize, "font face");
        // A face as long as the whole field is taken as having no terminator inside it.
        if (face.size() >= rec::StringFaceSize) r_.warning("chain", name + "'s font face is not NUL-terminated within 32 bytes");
        if (face.empty()) r_.warning("chain", name + " names no font face");
        break;
      }
      case rec::KindSlider:
        var(rec::SliderVarX);
        var(rec::SliderVarY);
        listed.push_back({rec::SliderScaleX, 8});
        listed.push_back({rec::SliderScaleY, 8});
        listed.push_back({rec::SliderCallbackX, 8});
        callbacks[0] = m_.u32(a + rec::SliderCallbackX, "callback");
        callbacks[1] = m_.u32(a + rec::SliderCallbackY, "callback");
        uses_.push_back({index, bitmap, "its bitmap"});
        break;
      case rec::KindIcon: {
        var(rec::IconVar);
        listed.push_back({rec::IconWord92, 4});
        listed.push_back({rec::IconCount, 4});
        listed.push_back({rec::IconCallback, 4});
        callbacks[0] = m_.u32(a + rec::IconCallback, "callback");
        uint32_t count = m_.u32(a + rec::IconCount, "image count");
        // A count of 0 or above 256 is warned about, and at most the first 256 images are checked.
        if (!count || count > 256)
          r_.warning("chain", name + " claims " + std::to_string(count) + " images");
        // Image i uses bitmap id bitmap + i, tagged with its index for the missing-bitmap rule.
        // Bitmap 200 with 3 images names 200, 201 and 202.
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 256); ++i)
          uses_.push_back({index, int64_t(bitmap) + i, "its image " + std::to_string(i), -1, int(i)});
        break;
      }
      case rec::KindMoving: {
        var(rec::MovingVarX);
        var(rec::MovingVarY);
        for (uint32_t o : {rec::MovingFirstX, rec::MovingSecondX, rec::MovingFirstY, rec::MovingSecondY}) listed.push_back({o, 8});
        listed.push_back({rec::MovingCallbackX, 8});
        callbacks[0] = m_.u32(a + rec::MovingCallbackX, "callback");
        callbacks[1] = m_.u32(a + rec::MovingCallbackY, "callback");
        // The picture is `bitmap` and its window is bitmap + 1; windowOf links the two so
        // checkBitmaps can compare their sizes. Bitmap 10 gives picture 10 and window 11.
        uses_.push_back({index, bitmap, "its picture", static_cast<int64_t>(bitmap) + 1});
        uses_.push_back({index, int64_t(bitmap) + 1, "its window"});
        break;
      }
    }
    zeroExcept("chain", name, a, rec::KindSizes[kind], listed);
    // Every kind but a static needs a callback, and the warning comes only when both slots are 0.
    bool needsCallback = kind != rec::KindStatic;
    if (needsCallback && !callbacks[0] && !callbacks[1]) r_.warning("chain", name + " has no callback");
    // Each nonzero callback must lie in the module's code.
    code("chain", callbacks[0], name + "'s callback");
    code("chain", callbacks[1], name + "'s second callback");
  }

  // One bitmap an element names: the element's index, the id, a role for messages, and the two
  // optional links below.
  struct BitmapUse {
    size_t element;
    int64_t id;
    std::string role;
    int64_t windowOf = -1;  // a moving image's picture: the id of its window
    int image = -1;         // an icon's image index
  };

  void checkBitmaps() {
    // Caches each id once it is loaded or refused. An id that failed holds nullopt, so it is
    // reported once however many uses name it, and under the rule of the first use that reached
    // it.
    std::map<int64_t, std::optional<IndexedBitmap>> parsed;
    auto load = [&](const BitmapUse& use) -> const IndexedBitmap* {
      if (auto it = parsed.find(use.id); it != parsed.end()) return it->second ? &*it->second : nullptr;
      // The slot is created before any check, which is what makes a refusal cached.
      std::optional<IndexedBitmap>& slot = parsed[use.id];
      std::string name = elementName(use.element, elements_[use.element].kind);
      // Resource ids are 16-bit, so negatives and values above 65535 are refused.
      if (use.id < 0 || use.id > 0xFFFF) {
        r_.error("bitmaps", name + " names bitmap " + std::to_string(use.id) + " for " + use.role +
                                ", which is no 16-bit resource number");
        return nullptr;
      }
      auto bytes = m_.bitmapResource(static_cast<uint16_t>(use.id));
      // A missing bitmap is an error, except an icon's image after the first (index above 0),
      // which is only warned about.
      if (!bytes) {
        // An icon's later images may be left out on purpose: selecting one then shows nothing.
        if (use.image > 0)
          r_.warning("bitmaps", name + " names bitmap " + BitmapName(use.id) + " for " + use.role +
                                    ", which the module does not carry: selecting that image shows nothing");
        else
          r_.error("bitmaps", name + " names bitmap " + BitmapName(use.id) + " for " + use.role +
                                  ", which the module does not carry");
        return nullptr;
      }
      // The 16-bit little-endian word at byte 14 of the resource, the header's bits per pixel,
      // must be 8. Shorter resources are left to ParseDib.
      if (bytes->size() >= 16) {
        uint16_t bits = static_cast<uint16_t>((*bytes)[14] | (*bytes)[15] << 8);
        if (bits != 8) {
          r_.error("bitmaps", "bitmap " + BitmapName(use.id) + " has " + std::to_string(bits) + " bits per pixel, not 8");
          return nullptr;
        }
      }
      try {
        // ParseDib's DrawError becomes a finding, and the slot then stays nullopt.
        slot = ParseDib(bytes->data(), bytes->size());
      } catch (const DrawError& e) {
        r_.error("bitmaps", "bitmap " + BitmapName(use.id) + " cannot be read: " + e.what());
        return nullptr;
      }
      return &*slot;
    };
    for (const BitmapUse& use : uses_) {
      const IndexedBitmap* b = load(use);
      if (!b) continue;
      std::string name = elementName(use.element, elements_[use.element].kind);
      // The root size comes from element 1's first bitmap use that loads; for a moving root its
      // picture comes before its window. The size stays 0 when none loads, which turns off the
      // bounds test in checkChildBoxes.
      if (use.element == 0 && !rootWidth_) {
        rootWidth_ = b->width;
        rootHeight_ = b->height;
      }
      // The window goes through the same cache, so its own missing-bitmap finding is not repeated
      // by the window's separate use.
      if (use.windowOf >= 0) {
        BitmapUse window = use;
        window.id = use.windowOf;
        window.role = "its window";
        window.windowOf = -1;
        const IndexedBitmap* w = load(window);
        // A window of 40x20 needs a picture of 40x40; any other picture size is an error.
        if (w && (w->width != b->width || b->height != 2 * w->height))
          r_.error("bitmaps", name + "'s picture " + BitmapName(use.id) + " is " + std::to_string(b->width) + "x" +
                                  std::to_string(b->height) + " and its window " + BitmapName(use.windowOf) + " " +
                                  std::to_string(w->width) + "x" + std::to_string(w->height) +
                                  ": the picture must have the window's width and twice its height");
      }
    }
  }

  void checkAreas() {
    // The list must be one parent entry, its tooltip and children, the parent's end and then the
    // list's end. `state` tracks which part has been reached.
    enum { BeforeParent, InParent, AfterParent } state = BeforeParent;
    bool sawChild = false;
    std::vector<MouseAreaInfo> children;
    for (size_t n = 0;; ++n) {
      // Entries are fixed size and are read one after another from the list's start.
      uintptr_t a = mouseList_ + n * rec::AreaSize;
      std::string at = "mouse area " + std::to_string(n + 1);
      if (n >= MaxAreas) {
        r_.error("mouse", "the mouse area list has no end entry");
        return;
      }
      if (!readable(a, rec::AreaSize)) {
        r_.error("mouse", "the mouse area list runs outside the module at " + at);
        return;
      }
      // Every entry read becomes a record, the end entry included.
      records_.push_back({a, a + rec::AreaSize, at});
      MouseAreaInfo area;
      area.kind = m_.u32(a + rec::AreaKind, "area");
      area.x = m_.i32(a + rec::AreaX, "area");
      area.y = m_.i32(a + rec::AreaY, "area");
      area.w = m_.i32(a + rec::AreaW, "area");
      area.h = m_.i32(a + rec::AreaH, "area");
      area.cursor = m_.i32(a + rec::AreaCursor, "area");
      area.helpId = m_.u32(a + rec::AreaHelpId, "area");
      area.flags = m_.u32(a + rec::AreaFlags, "area");
      area.eventId = m_.u32(a + rec::AreaEventId, "area");
      area.action = m_.u32(a + rec::AreaAction, "area");
      area.args = m_.u32(a + rec::AreaArgs, "area");
      // `address` holds the list index here, so checkChildBoxes can name the entry.
      area.address = n;  // here: its index in the list
      // An unknown kind ends the reading of the list, and checkChildBoxes is then not run.
      if (area.kind > rec::AreaTooltip) {
        r_.error("mouse", at + " has unknown kind " + std::to_string(area.kind));
        return;
      }
      std::string kind = AreaKindName(area.kind);
      if (area.helpId) r_.warning("mouse", at + "'s HelpId is " + std::to_string(area.helpId) + ", not 0");
      if (area.eventId) r_.warning("mouse", at + "'s EventId is " + Hex(area.eventId) + ", not 0");
      if (area.kind != rec::AreaChild) {
        // Entries other than children must carry box 0,0,0,0, cursor -1 and flags 0.
        if (area.x || area.y || area.w || area.h || area.cursor != -1 || area.flags)
          r_.warning("mouse", at + " (" + kind + ") has a box, cursor or mouse flags; a " + kind + " has box 0,0,0,0, cursor -1 and flags 0");
        // Only a tooltip may use action and args, which for it point at the text and its
        // arguments.
        if (area.kind != rec::AreaTooltip && (area.action || area.args))
          r_.warning("mouse", at + " (" + kind + ") names an action or tooltip arguments");
      }
      switch (area.kind) {
        case rec::AreaParent:
          // A second parent is an error but still moves the state to InParent.
          if (state != BeforeParent) r_.error("mouse", at + " is a second parent; the list has one");
          state = InParent;
          break;
        case rec::AreaTooltip: {
          if (state != InParent) r_.error("mouse", at + " (tooltip) stands outside the parent");
          if (sawChild) r_.warning("mouse", at + " (tooltip) comes after the clickable children");
          // The action field is read as a pointer to the tooltip text, at most MaxText bytes.
          std::string text = m_.cstring(area.action, MaxText, "the tooltip text");
          records_.push_back({area.action, area.action + text.size() + 1, at + "'s tooltip text"});
          // The arguments must be a readable pointer to a single zero word, and only then are they
          // recorded.
          if (!area.args || !readable(area.args, 4) || m_.u32(area.args, "tooltip arguments"))
            r_.warning("mouse", at + "'s tooltip arguments are not one zero word");
          else
            records_.push_back({area.args, area.args + 4, at + "'s tooltip arguments"});
          break;
        }
        case rec::AreaChild:
          if (state != InParent) r_.error("mouse", at + " (child) stands outside the parent");
          sawChild = true;
          if (area.args) r_.warning("mouse", at + " (child) names tooltip arguments");
          if (!area.action) r_.error("mouse", at + " (child) names no callback");
          code("mouse", area.action, at + "'s callback");
          // A zero or negative width or height leaves no pixel inside the box.
          if (area.w <= 0 || area.h <= 0)
            r_.warning("mouse", at + " is " + std::to_string(area.w) + "x" + std::to_string(area.h) + ": no pixel can reach it");
          if (!area.flags) r_.warning("mouse", at + " answers no mouse action (flags 0): no click reaches its callback");
          // Kept for checkChildBoxes, which runs once the end entry is reached.
          children.push_back(area);
          break;
        case rec::AreaEndParent:
          if (state != InParent) r_.error("mouse", at + " ends a parent that was not begun");
          state = AfterParent;
          break;
        case rec::AreaEnd:
          // The end entry closes the reading whatever came before it, and missing parent pieces
          // are reported here.
          if (state == BeforeParent) r_.error("mouse", "the mouse area list holds no parent");
          if (state == InParent) r_.error("mouse", "the mouse area list ends before its parent's end entry");
          checkChildBoxes(children);
          return;
      }
      // After the parent's end only the list's end may follow. A child or tooltip there is
      // reported after its own checks.
      if (area.kind != rec::AreaEndParent && area.kind != rec::AreaEnd && state == AfterParent)
        r_.error("mouse", at + " (" + kind + ") follows the parent's end entry; only the list's end may");
    }
  }

  // Runs only once the end entry is reached, so a list that breaks off gets no box checks.
  void checkChildBoxes(const std::vector<MouseAreaInfo>& children) {
    for (size_t i = 0; i < children.size(); ++i) {
      const MouseAreaInfo& a = children[i];
      std::string at = "mouse area " + std::to_string(a.address + 1);
      // Tested only when the root bitmap's size is known. On a 100-wide background, x 90 with w 10
      // fits and x 91 does not.
      if (rootWidth_ && (a.x < 0 || a.y < 0 || a.x + a.w > rootWidth_ || a.y + a.h > rootHeight_))
        r_.warning("mouse", at + " (" + std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.w) + "x" +
                                std::to_string(a.h) + ") reaches outside the gauge's " + std::to_string(rootWidth_) + "x" +
                                std::to_string(rootHeight_) + " background");
      for (size_t j = i + 1; j < children.size(); ++j) {
        const MouseAreaInfo& b = children[j];
        // Overlap means the intersection has positive area. (0,0 10x10) and (5,5 10x10) overlap at
        // (5,5), while (0,0 10x10) and (10,0 10x10) only touch and pass.
        int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
        if (x0 < std::min(a.x + a.w, b.x + b.w) && y0 < std::min(a.y + a.h, b.y + b.h))
          r_.warning("mouse", at + " and mouse area " + std::to_string(b.address + 1) + " overlap at (" + std::to_string(x0) +
                                  "," + std::to_string(y0) + "): which callback a click there reaches is the host's choice");
      }
    }
  }

  // Filled by each part as it reads; the run snapshots these after every load.
  std::vector<Record> records_;

 public:
  // Where every record read lies, for the run to compare after each call.
  const std::vector<Record>& records() const { return records_; }

 private:
  // One element of the walk, by address; kind is ~0u for one that could not be read.
  struct Seen {
    uintptr_t address;
    uint32_t kind;
  };
  const ModuleImage& m_;
  Reporter& r_;
  Validation& out_;
  // Each stays 0 until the part that finds it sets it, and 0 means absent to run() and to the
  // parts.
  uintptr_t linkage_ = 0, importTable_ = 0, header_ = 0, root_ = 0, mouseList_ = 0;
  std::vector<Seen> elements_;
  // Element address to its index, for spotting joins and loops.
  std::map<uintptr_t, size_t> index_;
  // Ancestor indices of the element being walked.
  std::vector<size_t> path_;
  std::vector<BitmapUse> uses_;
  // 0 until checkBitmaps measures element 1's bitmap.
  int rootWidth_ = 0, rootHeight_ = 0;
};

// ---- The run ----------------------------------------------------------------------------------

// What a hostile round sets every variable to.
struct Hostile {
  // Either a double or a 32-bit integer word; GaugeRun::set stores it into a variable in the
  // matching form.
  bool isInteger = false;
  double number = 0;
  int32_t integer = 0;
  std::string text() const {
    // Integers are shown in hex, so BCD patterns stay readable in findings.
    if (isInteger) return "the integer " + Hex(static_cast<uint32_t>(integer), 8);
    return Number(number);
  }
};

// 29 doubles, 5 integers and 136 nibble patterns, 170 values in all. GaugeRun runs one round per
// value and then 64 mixed rounds.
std::vector<Hostile> HostileValues() {
  std::vector<Hostile> out;
  const double inf = std::numeric_limits<double>::infinity();
  // Zeros of both signs, NaNs of both signs, infinities, extremes, denormals, and values just past
  // the 32-bit and 64-bit integer ranges.
  for (double d : {0.0, -0.0, 1.0, -1.0, 0.5, std::numeric_limits<double>::quiet_NaN(),
                   -std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300,
                   std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                   -std::numeric_limits<double>::denorm_min(), 2147483648.0, -2147483649.0, 4294967296.0, 1e18, -1e18,
                   9.3e18, -9.3e18, 65535.5, 99999.5, -99999.5, 1e-300, 359.9999999, 1e9})
    out.push_back({false, d, 0});
  for (int32_t i : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1, 0, 1})
    out.push_back({true, 0, i});
  // Every BCD nibble, 0 to 15, in every place and in all places at once.
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    // The nibble in all eight places: 0xA gives 0xAAAAAAAA, and 0xF gives -1 as int32.
    out.push_back({true, 0, static_cast<int32_t>(nibble * 0x11111111u)});
    for (int place = 0; place < 8; ++place)
      if (nibble) out.push_back({true, 0, static_cast<int32_t>(nibble << (4 * place))});
  }
  return out;
}

class GaugeRun {
 public:
  // Runs the module in Panels built from `path` and `options`, reporting to `r`.
  GaugeRun(const std::string& path, const RunnerOptions& options, Reporter& r) : path_(path), options_(options), r_(r) {}

  // The first load gets set-up, a burst of service codes, a plain frame, the hostile rounds and
  // two remove and set-up cycles. Two fresh loads then each get set-up, frames, clicks and
  // removal: three loads in all, as the closing note says.
  void run() {
    std::unique_ptr<Panel> panel = load();
    if (!panel) return;
    if (!watching_)
      r_.note("writes", std::string("writes of callbacks are not watched by this host (it runs modules ") + RunnerKind() +
                            "); records are compared after every call instead");
    service(*panel, CodeSetUp);
    // Twelve more codes, each passed 0xDEADBEEF as its extra argument, every call compared like
    // the others.
    for (uint32_t code : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 11u, 13u, 255u, 0xFFFFFFFFu}) service(*panel, code, 0xDEADBEEF);

    // A plain frame first: the module variables it refreshes join the element variables.
    startTwins();
    frame(*panel);
    twinFrame(*panel);
    // Collected after the plain frame, so variables the module refreshed itself are hostile
    // targets too.
    tokens_ = tokensOf(*panel);
    std::vector<Hostile> values = HostileValues();
    uint32_t seed = 12345;
    // A fixed-seed linear congruential step modulo 2^32, so the mixed rounds are the same on every
    // run of the same module.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // 170 + 64 = 234 rounds, unless stopped() ends them early.
    size_t rounds = values.size() + 64;
    for (size_t round = 0; round < rounds && !stopped(); ++round) {
      // The first 170 rounds set every token to one value; the later rounds pick a value per
      // token.
      if (round < values.size()) {
        value_ = "with every variable at " + values[round].text();
        for (uint32_t t : tokens_) set(panel->variables(), t, values[round]);
      } else {
        // Twins are dropped once the uniform rounds are done.
        twins_.clear();  // each hostile value once at every precision is enough
        value_ = "with mixed hostile values (round " + std::to_string(round - values.size() + 1) + ")";
        for (uint32_t t : tokens_) set(panel->variables(), t, values[next() % values.size()]);
      }
      frame(*panel);
      twinFrame(*panel);
      // Clicks come in rounds 0, 16, ..., 224, which is 15 of the 234.
      if (round % 16 == 0) {
        clicks(*panel);
        twinClicks();
      }
      // Calls from this round are dropped so the list does not grow across rounds.
      panel->clearCalls();
    }
    twins_.clear();
    // Cleared so that later findings carry no hostile-value suffix.
    value_.clear();
    // Removal and a new set-up in the same load, then a fresh load, twice.
    for (int cycle = 0; cycle < 2 && !stopped(); ++cycle) {
      service(*panel, CodeRemove);
      service(*panel, CodeSetUp);
      frame(*panel);
      clicks(*panel);
    }
    service(*panel, CodeRemove);
    // The panel is released before reloading; each load() then re-reads the records and takes new
    // snapshots.
    unload(panel);
    for (int cycle = 0; cycle < 2 && !stopped(); ++cycle) {
      panel = load();
      if (!panel) return;
      service(*panel, CodeSetUp);
      frame(*panel);
      clicks(*panel);
      frame(*panel);
      service(*panel, CodeRemove);
      unload(panel);
    }
    // The counts cover the whole run: frames from every load and clicks from every click pass.
    r_.note("run", "ran " + std::to_string(frames_) + " frames with hostile values on " + std::to_string(tokens_.size()) +
                       (tokens_.size() == 1 ? " variable, " : " variables, ") + std::to_string(clicks_) + " clicks and 3 loads" +
                       (stopped() ? "; stopped after " + std::to_string(MaxFaults) + " faults" : ""));
  }

 private:
  // Picks setInteger or set by the value's form, so integer patterns reach BCD readers as words.
  static void set(VariableStore& v, uint32_t token, const Hostile& h) {
    if (h.isInteger)
      v.setInteger(token, h.integer);
    else
      v.set(token, h.number);
  }

  bool stopped() const { return faults_ >= MaxFaults; }

  // ---- The same module at the other x87 precisions, driven alongside

  // A simulator's 3D driver may leave the x87 unit at 24 bits, another at 64: a module's texts
  // must not change with it. Where this host runs copies of a module apart, the module runs
  // at 24 and 64 bits too, on the same values and clicks, and every text is compared.
  struct Twin {
    std::unique_ptr<Panel> panel;
    int bits;
  };

  // Any precision other than Single24 and Extended64 counts as 53 bits.
  static int Bits(X87Precision p) { return p == X87Precision::Single24 ? 24 : p == X87Precision::Extended64 ? 64 : 53; }

  void startTwins() {
    // Without runsCopiesApart no twin starts, and twinFrame and twinClicks then do nothing.
    if (!Capabilities().runsCopiesApart) {
      r_.note("run", "texts were not compared across x87 precisions: this host runs one copy of a module at a time");
      return;
    }
    for (X87Precision p : {X87Precision::Single24, X87Precision::Double53, X87Precision::Extended64}) {
      // The run's own precision is skipped, leaving at most two twins beside the main panel.
      if (Bits(p) == Bits(options_.x87)) continue;
      RunnerOptions other = options_;
      other.x87 = p;
      try {
        // Each twin gets set-up at once, and one whose load or set-up throws is simply not kept.
        Twin t{std::make_unique<Panel>(path_, variables_, other), Bits(p)};
        t.panel->service(CodeSetUp);
        twins_.push_back(std::move(t));
      } catch (const HostError&) {
        // The run at the first precision reports what is wrong with the module.
      }
    }
  }

  // Runs `body` on each twin; a twin that faults is dropped, its fault the main run's to find.
  void eachTwin(const std::function<void(Panel&)>& body) {
    // Erasing keeps `i` in place, so the next twin is not skipped.
    for (size_t i = 0; i < twins_.size();) {
      try {
        body(*twins_[i].panel);
        ++i;
      } catch (const HostError&) {
        twins_.erase(twins_.begin() + static_cast<long>(i));
      }
    }
  }

  void twinFrame(Panel& panel) {
    eachTwin([&](Panel& twin) {
      // The same update, pre-draw and element pass as frame(), but without fault, state or write
      // checks.
      twin.service(CodeUpdate);
      twin.service(CodePreDraw);
      twin.runElements();
      twin.clearCalls();
    });
    // Only String elements are compared, by their index in the main panel's element list.
    for (const Twin& t : twins_)
      for (size_t i = 0; i < panel.elements().size(); ++i) {
        const std::string& here = panel.elements()[i].text;
        const std::string& there = t.panel->elements()[i].text;
        if (here == there || panel.layout().chain[i].kind != rec::KindString) continue;
        // Message and context are split, so Reporter keeps one finding per element however many
        // rounds differ.
        r_.error("run",
                 panel.elementWhat(i, 0) + " writes a text that depends on the x87 precision its caller left set",
                 ": \"" + here + "\" at " + std::to_string(Bits(options_.x87)) + " bits, \"" + there + "\" at " +
                     std::to_string(t.bits) + suffix());
      }
  }

  void twinClicks() {
    eachTwin([&](Panel& twin) {
      const GaugeLayout& g = twin.layout();
      for (size_t i = 0; i < g.areas.size(); ++i)
        if (g.areas[i].kind == rec::AreaChild && g.areas[i].action) twin.callMouse(i, 0, 0x20000000);
      twin.clearCalls();
    });
  }

  // A fresh load: records as at load, and the write watch on its new process.
  std::unique_ptr<Panel> load() {
    // Each load is a fresh Panel. Its records are re-read with a quiet reporter, so what the first
    // reading reported is not repeated, and snapshots are taken at once, before any callback.
    std::unique_ptr<Panel> panel;
    try {
      panel = std::make_unique<Panel>(path_, variables_, options_);
    } catch (const HostError& e) {
      r_.error("run", "loading it failed: " + WithoutPath(e.what(), path_));
      return nullptr;
    }
    Validation scratch;
    Reporter quiet(scratch, -1);  // what the records say was reported before the run
    RecordChecker checker(panel->image(), quiet, scratch);
    checker.run();
    // Replaces the earlier load's records, which may lie at other addresses.
    records_ = checker.records();
    snapshot(*panel);
    // watchWrites returns whether this runner can watch. When it cannot, compare() alone finds
    // writes to records.
    watching_ = panel->runner().watchWrites(
        [this, p = panel.get()](uintptr_t address, size_t size) { onWrite(*p, address, size); });
    return panel;
  }

  void unload(std::unique_ptr<Panel>& panel) {
    panel->runner().watchWrites(nullptr);
    panel.reset();
  }

  // The union of earlier tokens, every element's variable tokens and the ids the module refreshed;
  // token 0 is left out.
  std::vector<uint32_t> tokensOf(Panel& panel) {
    std::set<uint32_t> tokens(tokens_.begin(), tokens_.end());
    for (const ElementInfo& e : panel.layout().chain)
      for (const VariableSlot& v : e.vars)
        if (v.token) tokens.insert(v.token);
    for (const HostCall& c : panel.calls())
      if (c.kind == HostCall::Refresh && c.id) {
        tokens.insert(c.id);
        // The record address of each refreshed module variable, which onWrite treats as host-only.
        moduleVariables_.insert(c.record);
      }
    // The calls were needed only for this collection.
    panel.clearCalls();
    return {tokens.begin(), tokens.end()};
  }

  // One call into the module: a fault, or a text left unsound, is a finding and the run
  // goes on.
  void call(const std::string& what, int element, const std::function<void()>& body) {
    r_.calling(what + suffix());
    what_ = what;
    element_ = element;
    writeFound_ = false;
    try {
      body();
    } catch (const ModuleFault& e) {
      // Only module faults count toward MaxFaults; other host errors are reported but do not stop
      // the run.
      ++faults_;
      r_.error("run", WithoutPath(e.what(), path_), suffix());
    } catch (const HostError& e) {
      // The buffer's guard bytes tell what the write watch has already named exactly.
      if (!writeFound_) r_.error("run", WithoutPath(e.what(), path_), suffix());
    }
    what_.clear();
    element_ = -1;
  }

  // Every service call is followed by a comparison of the records.
  void service(Panel& panel, uint32_t code, uint32_t extra = 0) {
    std::string what = "the service callback (code " + std::to_string(code) + ")";
    call(what, -1, [&] { panel.service(code, extra); });
    compare(panel, what);
  }

  std::string suffix() const { return value_.empty() ? "" : " (" + value_ + ")"; }

  // Runs CodeUpdate and CodePreDraw, then each element in chain order, each call followed by a
  // comparison.
  void frame(Panel& panel) {
    service(panel, CodeUpdate);
    service(panel, CodePreDraw);
    const GaugeLayout& g = panel.layout();
    // stopped() can end a frame partway, and the frame still counts.
    for (size_t i = 0; i < g.chain.size() && !stopped(); ++i) {
      std::string what = panel.elementWhat(i, 0);
      call(what, static_cast<int>(i), [&] {
        const ElementState& s = panel.runElement(i);
        checkState(panel, i, s);
      });
      compare(panel, what);
    }
    ++frames_;
  }

  void checkState(Panel& panel, size_t i, const ElementState& s) {
    const ElementInfo& e = panel.layout().chain[i];
    std::string name = "element " + std::to_string(i + 1) + " (" + KindName(e.kind) + ")";
    // Only bit 0x4 and FlagHidden may differ from load. Flags 0 at load and 0x14 after give
    // changed bits 0x10.
    uint32_t changed = (s.flags ^ e.flagsAtLoad) & ~(0x4u | rec::FlagHidden);
    if (changed)
      r_.warning("run", name + "'s callback changed ImageFlags bits " + Hex(changed) +
                            "; a callback sets 0x4 and sets or clears 0x40000000 only");
    if (e.kind == rec::KindIcon && e.callbacks[0]) {
      double v = s.value[0];
      // A range test that NaN fails, made only when the icon has a callback. With 3 images, 0 and
      // 2.5 pass while 3 and -1 warn.
      if (!(v >= 0 && v < e.imageCount))
        r_.warning("run", name + "'s callback returned an image index outside 0.." + std::to_string(e.imageCount - 1),
                   ": " + Number(v) + suffix());
    }
  }

  void clicks(Panel& panel) {
    const GaugeLayout& g = panel.layout();
    for (size_t i = 0; i < g.areas.size() && !stopped(); ++i) {
      const MouseAreaInfo& a = g.areas[i];
      // Only child areas with a callback are clicked; parents, tooltips and ends are skipped.
      if (a.kind != rec::AreaChild || !a.action) continue;
      std::string what = "mouse area " + std::to_string(i + 1) + "'s callback";
      call(what, -1, [&] {
        uint32_t result = panel.callMouse(i, 0, 0x20000000);
        // A nonzero result is a warning, and the click still counts.
        if (result) r_.warning("run", what + " returned " + std::to_string(result) + ", not 0");
      });
      compare(panel, what);
      ++clicks_;
    }
  }

  // ---- Records at load and after each call

  struct Snapshot {
    const Record* record;
    std::vector<uint8_t> bytes;
  };

  // Bytes of a record the host itself writes: refreshed values, text buffer pointers, the
  // function table address; and ImageFlags, which callbacks may change.
  bool hostOwned(const Panel& panel, const Record& r, uintptr_t a) const {
    // Unsigned subtraction; compare() passes only addresses inside the record, so it does not
    // wrap.
    if (r.name == "ImportTable") return a - r.begin >= rec::ImportAddress && a - r.begin < rec::ImportAddress + 4;
    if (r.element < 0) return false;
    const ElementInfo& e = panel.layout().chain.at(static_cast<size_t>(r.element));
    uintptr_t offset = a - r.begin;
    // Applies to every element kind.
    if (offset >= rec::ElemFlags && offset < rec::ElemFlags + 4) return true;
    if (e.kind == rec::KindString && offset >= rec::StringBuffer && offset < rec::StringBuffer + 4) return true;
    for (const VariableSlot& v : e.vars)
      if (a >= v.address + rec::VarValue && a < v.address + rec::VarValue + 8) return true;
    return false;
  }

  void snapshot(Panel& panel) {
    snapshots_.clear();
    for (const Record& r : records_) {
      // One copy per record of the current load.
      Snapshot s{&r, std::vector<uint8_t>(r.end - r.begin)};
      panel.runner().read(r.begin, s.bytes.data(), s.bytes.size());
      snapshots_.push_back(std::move(s));
    }
  }

  void compare(Panel& panel, const std::string& what) {
    for (Snapshot& s : snapshots_) {
      std::vector<uint8_t> now(s.bytes.size());
      panel.runner().read(s.record->begin, now.data(), now.size());
      std::vector<uint32_t> changed;
      for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != s.bytes[i] && !hostOwned(panel, *s.record, s.record->begin + i)) changed.push_back(static_cast<uint32_t>(i));
      if (changed.empty()) continue;
      // Not reported when the write watch has already reported during this call; the snapshot is
      // updated either way.
      if (!writeFound_)
        r_.error("writes", what + " changed " + s.record->name,
                 " at " + Ranges(changed) + "; callbacks write only ImageFlags, their text buffer and module globals");
      // Reported once; from here on the record is compared with what it holds now.
      for (uint32_t i : changed) s.bytes[i] = now[i];
    }
  }

  // ---- Writes seen by the emulating host

  const Record* recordAt(uintptr_t address) const {
    // Returns the first record pushed that contains the address.
    for (const Record& r : records_)
      if (address >= r.begin && address < r.end) return &r;
    return nullptr;
  }

  // What a callback may write (everything else is a finding):
  //   - any callback: the module's own writable memory (its globals, .data and .bss) outside
  //     its records: Linkage, ImportTable, the header, root slot and gauge name, element
  //     records, children and failure lists, calibration tables, mouse areas, tooltip text
  //     and arguments, and the module VariableRecords, whose values only the host writes
  //     (through RefreshVariable); and its own stack (never reported by the runner);
  //   - an element callback besides: its own element's ImageFlags word (+48), and for a
  //     string the bytes of the text buffer the host gave it, within its capacity.
  // Service and mouse callbacks write no record and no text buffer.
  void onWrite(Panel& panel, uintptr_t address, size_t size) {
    if (what_.empty()) return;  // module-init, module-deinit and the loader's calls
    const GaugeLayout& g = panel.layout();
    if (element_ >= 0) {
      const ElementInfo& e = g.chain[static_cast<size_t>(element_)];
      uintptr_t flags = e.address + rec::ElemFlags;
      // The whole write must fit inside the calling element's own ImageFlags word.
      if (address >= flags && address + size <= flags + 4) return;
      if (e.kind == rec::KindString) {
        uint32_t buffer = 0;
        // The buffer pointer is read at the time of the write, since the host writes it.
        panel.runner().read(e.address + rec::StringBuffer, &buffer, 4);
        // A write wholly within the capacity is allowed. One that starts inside but runs past the
        // end falls to the guard test below.
        if (buffer && address >= buffer && address + size <= buffer + Panel::TextCapacity) return;
        // A write starting in the guard bytes past the capacity is reported with the 1-based
        // position of its last byte. One byte at buffer + TextCapacity gives byte TextCapacity +
        // 1.
        if (buffer && address >= buffer && address < buffer + Panel::TextCapacity + Panel::TextGuard) {
          report(what_ + " wrote past the end of its " + std::to_string(Panel::TextCapacity) + "-byte text buffer",
                 " (byte " + std::to_string(address + size - buffer) + ")");
          return;
        }
      }
    }
    if (const Record* r = recordAt(address)) {
      report(what_ + " wrote into " + r->name,
             " (" + std::to_string(size) + " bytes at +" + std::to_string(address - r->begin) + ")" +
                 (r->element == element_ && element_ >= 0 ? "; only its ImageFlags at +48 is a callback's" : ""));
      return;
    }
    for (uintptr_t v : moduleVariables_)
      if (address >= v && address < v + rec::VarSize) {
        report(what_ + " wrote into a module variable record",
               " (+" + std::to_string(address - v) + "); only the host writes them, through RefreshVariable");
        return;
      }
    // Anything else writable in the image counts as the module's globals and is allowed.
    if (panel.image().writable(address, size)) return;  // the module's globals
    report(what_ + " wrote outside the module's globals and its own text buffer",
           " (" + std::to_string(size) + " bytes at " + Hex(address, 8) + ")");
  }

  // One finding per callback and place; a module that writes wildly is not listed in full.
  void report(const std::string& message, const std::string& context = "") {
    // Set even when the finding is suppressed, so compare() and call() stay quiet about the same
    // write.
    writeFound_ = true;
    if (writeFindings_.size() >= MaxWriteFindings) return;
    // Deduplicated by message alone, so the same callback writing the same record at another
    // offset adds no finding.
    if (writeFindings_.insert(message).second) r_.error("writes", message, context);
    // The closing note comes once, when the twentieth distinct finding is added.
    if (writeFindings_.size() == MaxWriteFindings)
      r_.note("writes", "more writes outside what a callback may write were not listed");
  }

  std::string path_;
  RunnerOptions options_;
  std::vector<Twin> twins_;
  std::vector<Record> records_;  // of the load running now: a new load may lie elsewhere
  Reporter& r_;
  VariableStore variables_;
  // The sorted, distinct tokens the rounds set.
  std::vector<uint32_t> tokens_;
  // Addresses of module variable records seen refreshed, kept across all loads.
  std::set<uintptr_t> moduleVariables_;
  std::vector<Snapshot> snapshots_;
  std::set<std::string> writeFindings_;
  // what_ names the call in progress and is empty outside one; value_ describes the current
  // hostile round.
  std::string what_, value_;
  int element_ = -1;
  bool watching_ = false, writeFound_ = false;
  // faults_ counts only ModuleFaults.
  size_t faults_ = 0, frames_ = 0, clicks_ = 0;
};

}  // namespace

// Counts the findings of one severity.
size_t Validation::count(Severity severity) const {
  return static_cast<size_t>(
      std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

namespace {

// Runs its steps in order. The file must open, its imports and version resource are checked, and
// the records are read. The host's own ReadLayout must then accept them, and only then is the
// gauge run. A failing step ends the validation with what was found so far.
Validation ValidateHere(const std::string& path, const RunnerOptions& options, int progress) {
  Validation out;
  out.path = path;
  Reporter r(out, progress);
  // A missing file and a file that cannot be read fail alike; `unreadable` makes ValidationStatus
  // return 2.
  if (!std::ifstream(path, std::ios::binary).good()) {
    out.unreadable = true;
    r.error("file", "cannot be read: no such file, or no permission to read it");
    return out;
  }
  try {
    ModuleFileFacts facts = ReadModuleFile(path);
    CheckFile(facts, r);
    // An import no host provides means the module cannot load, so nothing further is read.
    if (!facts.unprovided.empty()) return out;  // it cannot load here: nothing more to see
  } catch (const HostError& e) {
    r.error("file", WithoutPath(e.what(), path));
    return out;
  }
  bool hostAccepts = false;
  try {
    ModuleImage image(path, options);
    RecordChecker checker(image, r, out);
    // The error count before the reading, to tell whether the reading found anything.
    size_t before = r.errors();
    checker.run();
    try {
      ReadLayout(image);
      hostAccepts = true;
    } catch (const HostError& e) {
      // ReadLayout's own message is added only when the record reading reported no error, so the
      // same fault is not named twice.
      if (r.errors() == before) r.error("chain", WithoutPath(e.what(), path));
    }
  } catch (const HostError& e) {
    r.error("file", WithoutPath(e.what(), path));
    return out;
  }
  // The findings so far are kept; only the run is skipped.
  if (!hostAccepts) {
    r.note("run", "the gauge was not run: the host refuses its records");
    return out;
  }
  GaugeRun(path, options, r).run();
  return out;
}

#ifndef _WIN32
// The longest silence accepted from the child. poll waits this long for each chunk, not for the
// whole run.
constexpr int HangSeconds = 30;  // no call of a gauge takes anywhere near this long

// In process a crash or a hang of the module would take the host with it: the validation
// runs in a child process and streams what it finds; the parent reports how it ended.
Validation ValidateIsolated(const std::string& path, const RunnerOptions& options) {
  int pipeEnds[2];
  // If no pipe or no child can be made, the validation runs in this process without isolation.
  if (pipe(pipeEnds) != 0) return ValidateHere(path, options, -1);
  // Flushed before fork, so output buffered in the parent is not written a second time by the
  // child.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return ValidateHere(path, options, -1);
  }
  if (child == 0) {
    close(pipeEnds[0]);
    // The child streams findings and call names as it goes, then one "done" line with the gauge
    // name.
    Validation v = ValidateHere(path, options, pipeEnds[1]);
    WriteAll(pipeEnds[1], nlohmann::json({{"done", true}, {"gauge", v.gauge}, {"unreadable", v.unreadable}}).dump() + "\n");
    std::fflush(stdout);
    // _exit ends the child without running exit handlers or static destructors, after stdout was
    // flushed by hand above.
    _exit(0);
  }
  // The parent closes its copy of the write end, so read() returns 0 once the child's end closes.
  close(pipeEnds[1]);
  Validation out;
  out.path = path;
  std::string pending, calling;
  bool done = false, hung = false;
  char chunk[4096];
  for (;;) {
    pollfd p{pipeEnds[0], POLLIN, 0};
    int ready = poll(&p, 1, HangSeconds * 1000);
    // No data for HangSeconds counts as a hang: the child is killed and reading stops.
    if (ready == 0) {
      hung = true;
      kill(child, SIGKILL);
      break;
    }
    // A failed poll, such as one interrupted by a signal, is retried.
    if (ready < 0) continue;
    ssize_t n = read(pipeEnds[0], chunk, sizeof chunk);
    // End of stream or a read error ends the loop; how the child ended is judged below.
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    // Complete lines are handled as they arrive, and a partial last line waits in `pending` for
    // the next chunk.
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      // With exceptions off, a line that does not parse becomes a discarded value that contains
      // none of the keys, so it is skipped.
      nlohmann::json line = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
      if (line.contains("calling")) {
        // Only the latest call is kept, to name where a crash or hang happened.
        calling = line["calling"].get<std::string>();
      } else if (line.contains("finding")) {
        const nlohmann::json& f = line["finding"];
        out.findings.push_back({static_cast<Severity>(f["severity"].get<int>()), f["check"].get<std::string>(),
                                f["message"].get<std::string>()});
      } else if (line.contains("done")) {
        // `done` shows the child finished; without it, an exit is reported as the host stopping.
        done = true;
        out.gauge = line["gauge"].get<std::string>();
        out.unreadable = line["unreadable"].get<bool>();
      }
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::string where = calling.empty() ? "" : " in " + calling;
  // A hang is tested first, because the SIGKILL also makes the child end by a signal.
  if (hung)
    out.findings.push_back({Severity::Error, "run", "did not return" + where + " within " + std::to_string(HangSeconds) +
                                                        " s (a runaway loop); the run stopped there"});
  else if (WIFSIGNALED(status))
    out.findings.push_back({Severity::Error, "run", std::string("crashed (") + strsignal(WTERMSIG(status)) + ")" + where +
                                                        "; the run stopped there"});
  else if (!done)
    out.findings.push_back({Severity::Error, "run", "stopped the host (exit status " + std::to_string(WEXITSTATUS(status)) +
                                                        ")" + where + "; the run stopped there"});
  // Findings streamed before a crash are kept alongside the crash finding.
  return out;
}
#endif

}  // namespace

Validation ValidateModule(const std::string& path, const RunnerOptions& options) {
#ifndef _WIN32
  // Isolation is used only where the host does not survive a module crash itself; on Windows the
  // validation always runs in this process.
  Validation out = !Capabilities().survivesModuleCrash ? ValidateIsolated(path, options) : ValidateHere(path, options, -1);
#else
  Validation out = ValidateHere(path, options, -1);
#endif
  // stable_sort keeps the order in which findings were made within each severity, ordering
  // severities by their enum values.
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.severity < b.severity; });
  return out;
}

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    // Any severity other than Error and Warning reads "note".
    default: return "note";
  }
}

// Produces lines such as "x.gau: warning: [file] carries no version resource", then a summary such
// as "x.gau: \"x\": 1 error, 0 warnings, 2 notes".
std::string FormatValidation(const Validation& v) {
  std::string out;
  for (const Finding& f : v.findings)
    out += v.path + ": " + SeverityName(f.severity) + ": [" + f.check + "] " + f.message + "\n";
  // Adds "s" for every count but 1, so 0 reads "0 errors".
  auto plural = [](size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); };
  // The gauge name is left out when the header named none.
  out += v.path + ": " + (v.gauge.empty() ? "" : "\"" + v.gauge + "\": ") + plural(v.count(Severity::Error), "error") +
         ", " + plural(v.count(Severity::Warning), "warning") + ", " + plural(v.count(Severity::Note), "note") + "\n";
  return out;
}

nlohmann::ordered_json ValidationJson(const Validation& v) {
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const Finding& f : v.findings)
    findings.push_back({{"severity", SeverityName(f.severity)}, {"check", f.check}, {"message", f.message}});
  // ordered_json keeps the keys in the order they are set here.
  nlohmann::ordered_json j = {{"path", v.path}};
  // "gauge" is null, not "", when no name was read.
  j["gauge"] = v.gauge.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.gauge);
  j["readable"] = !v.unreadable;
  j["errors"] = v.count(Severity::Error);
  j["warnings"] = v.count(Severity::Warning);
  j["notes"] = v.count(Severity::Note);
  j["findings"] = findings;
  return j;
}

int ValidateCommand(const std::vector<std::string>& paths, bool json, const RunnerOptions& options, std::ostream& out) {
  std::vector<Validation> results;
  nlohmann::ordered_json modules = nlohmann::ordered_json::array();
  for (const std::string& path : paths) {
    results.push_back(ValidateModule(path, options));
    // Text output is written and flushed as each module finishes; JSON is written once, after all
    // modules.
    if (json)
      modules.push_back(ValidationJson(results.back()));
    else
      out << FormatValidation(results.back()) << std::flush;
  }
  // The exit status covers all modules.
  int status = ValidationStatus(results);
  if (json) out << nlohmann::ordered_json({{"modules", modules}, {"status", status}}).dump(2) << "\n";
  return status;
}

// Returns 2 as soon as any module is unreadable, else 1 when any module has an error, else 0.
// [errors, unreadable] gives 2, and [warnings only] gives 0.
int ValidationStatus(const std::vector<Validation>& results) {
  int status = 0;
  for (const Validation& v : results) {
    if (v.unreadable) return 2;
    if (v.count(Severity::Error)) status = 1;
  }
  return status;
}

}  // namespace gaugehost
