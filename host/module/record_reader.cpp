// Reading a gauge's records by their byte offsets (records.h), checking every pointer before
// it is followed. One walk serves the strict loader and the validator: see record_reader.h.
//
// Divisions: the reader's bookkeeping (problems, parts, extents); the exports and Linkage;
// the ImportTable; the gauge header; the element chain and each element by kind; the mouse
// areas; then the two entry points.
#include "host/module/record_reader.h"

#include <algorithm>
#include <limits>
#include <map>

#include "host/base/file_names.h"
#include "host/base/message_format.h"
#include "host/module/records.h"

namespace gaugehost {

namespace {

// Caps the chain; the same limit also bounds failure lists and children lists.
constexpr size_t MaxElements = 4096;  // far beyond any gauge; a longer chain is a loop
constexpr size_t MaxAreas = 4096;
constexpr size_t MaxCalibrationPoints = 1024;
// The longest gauge name or tooltip text read, in bytes before its NUL.
constexpr size_t MaxText = 256;
// Read first, so the kind can be taken before the record's full size is known.
constexpr size_t ElementHead = 60;  // the bytes every element kind starts with

// Thrown after a refusal in a full reading: the part being read stops there.
struct PartRefused {};

// Marks bytes offset through offset+width-1 as used by the format; zeroExcept expects every other
// byte to be 0. For example, {20, 12} covers bytes 20 to 31.
struct Field {
  uint32_t offset, width;
};

// Numbered from 1 as in messages: index 0 of kind 1 gives "element 1 (needle)".
std::string ElementName(size_t index, uint32_t kind) {
  return "element " + std::to_string(index + 1) + " (" + KindName(kind) + ")";
}

// Walks a module's records once. In strict mode (ReadLayout) it throws HostError at the first
// refusal and keeps no errors or warnings. In full mode (ReadRecords) it collects refusals, errors
// and warnings into out_, together with byte extents and bitmap uses.
class Reader {
 public:
  Reader(const ModuleImage& m, bool strict) : m_(m), strict_(strict) {}

  // The parts run in this order because each needs fields filled by the one before: Linkage gives
  // the header address, and the header gives the root and the mouse list. When a part is refused,
  // later parts still run if their starting address was found.
  RecordReading read() {
    exports();
    // exports() has already noted the missing export; in strict mode it threw instead.
    if (!g().linkage || !g().importTable) return std::move(out_);
    part("linkage", [&] { linkage(); });
    part("linkage", [&] { importTable(); });
    if (!g().header) return std::move(out_);
    part("header", [&] { header(); });
    if (g().root) part("chain", [&] { chain(); });
    if (g().mouseList) part("mouse", [&] { areas(); });
    return std::move(out_);
  }

 private:
  // ---- Bookkeeping

  GaugeLayout& g() { return out_.layout; }

  // A refusal: a strict reading ends here; a full one notes it and the caller decides
  // whether what follows can still be read.
  void noteRefusal(const std::string& check, const std::string& message) {
    if (strict_) throw HostError(m_.path() + ": " + message);
    out_.problems.push_back({RecordProblem::Refusal, check, message});
  }
  // In strict mode noteRefusal throws HostError first, so PartRefused is only ever thrown in full
  // readings.
  [[noreturn]] void refuse(const std::string& check, const std::string& message) {
    noteRefusal(check, message);
    throw PartRefused{};
  }
  // Errors and warnings never stop the reading, and strict readings drop them.
  void error(const std::string& check, const std::string& message) {
    if (!strict_) out_.problems.push_back({RecordProblem::Error, check, message});
  }
  void warning(const std::string& check, const std::string& message) {
    if (!strict_) out_.problems.push_back({RecordProblem::Warning, check, message});
  }

  // A part stops at its first refusal or unreadable pointer; the other parts go on.
  template <typename Body>
  void part(const char* check, const Body& body) {
    try {
      body();
    } catch (const PartRefused&) {
    } catch (const HostError& e) {
      // Checked reads through m_ throw HostError for addresses outside the image. A full reading
      // records that as a refusal of this part, with the path removed from the message.
      if (strict_) throw;
      out_.problems.push_back({RecordProblem::Refusal, check, WithoutPath(e.what(), m_.path())});
    }
  }

  void extent(uintptr_t begin, uintptr_t end, const std::string& name, int element = -1) {
    out_.extents.push_back({begin, end, name, element});
  }

  // Address 0 counts as unreadable whatever the runner maps.
  bool readable(uintptr_t a, size_t n) const { return a && m_.readable(a, n); }

  void requireCode(const std::string& check, uintptr_t address, const std::string& what) {
    // A zero address passes here; callers that need the routine test for 0 themselves.
    if (address && !m_.executable(address))
      noteRefusal(check, what + " " + Hex(address, 8) + " is not code of the module");
  }

  // Every byte a record's format does not list is 0 at load.
  void zeroExcept(const std::string& check, const std::string& what, uintptr_t a, uint32_t size,
                  const std::vector<Field>& listed) {
    // This check only produces warnings, and strict readings keep none, so it is skipped. Callers
    // check that size bytes are readable before calling.
    if (strict_) return;
    std::vector<uint8_t> bytes(size);
    m_.runner().read(a, bytes.data(), size);
    std::vector<uint32_t> bad;
    // For example, Linkage lists {0, 12} and {20, 12}; a nonzero byte at offset 14 falls in
    // neither range and is reported.
    for (uint32_t i = 0; i < size; ++i) {
      if (!bytes[i]) continue;
      bool isListed = std::any_of(listed.begin(), listed.end(),
                                  [&](const Field& f) { return i >= f.offset && i < f.offset + f.width; });
      if (!isListed) bad.push_back(i);
    }
    if (!bad.empty())
      warning(check, what + ": bytes " + Ranges(bad) + " are not 0 at load, though the format has nothing there");
  }

  // ---- Exports and Linkage

  void exports() {
    g().linkage = m_.exportAddress("Linkage");
    g().importTable = m_.exportAddress("ImportTable");
    // Both exports are tested before returning, so a module lacking both gets two refusals.
    if (!g().linkage) noteRefusal("exports", "does not export Linkage: not a gauge module");
    if (!g().importTable) noteRefusal("exports", "does not export ImportTable: not a gauge module");
    for (const std::string& name : m_.exportNames())
      if (name != "Linkage" && name != "ImportTable")
        warning("exports", "exports " + name + "; a gauge module exports only Linkage and ImportTable");
  }

  void linkage() {
    uintptr_t l = g().linkage;
    if (!readable(l, rec::LinkageSize)) refuse("linkage", "Linkage runs outside the module");
    extent(l, l + rec::LinkageSize, "Linkage");
    g().linkageMagic = m_.u32(l + rec::LinkageMagic, "Linkage");
    g().linkageVersion = m_.u32(l + rec::LinkageVersion, "Linkage");
    if (g().linkageMagic != 0x13) noteRefusal("linkage", "Linkage starts with " + Hex(g().linkageMagic) + ", not 0x13");
    if (g().linkageVersion != 0x800)
      warning("linkage", "Linkage's word +20 is " + Hex(g().linkageVersion) + ", not 0x800");
    // Only bytes 0 to 11 and 20 to 31 of Linkage may be nonzero.
    zeroExcept("linkage", "Linkage", l, rec::LinkageSize, {{0, 12}, {20, 12}});
    g().moduleInit = m_.u32(l + rec::LinkageInit, "Linkage");
    g().moduleDeinit = m_.u32(l + rec::LinkageDeinit, "Linkage");
    requireCode("linkage", g().moduleInit, "the module-init routine");
    requireCode("linkage", g().moduleDeinit, "the module-deinit routine");
    // The Gauges field points to a list, and only its first entry is used. A nonzero second entry
    // draws a warning.
    g().header = m_.u32(l + rec::LinkageGauges, "Linkage");
    if (!g().header) noteRefusal("linkage", "Linkage lists no gauge");
    if (m_.u32(l + rec::LinkageGauges + 4, "Linkage"))
      warning("linkage", "Linkage lists more than one gauge; a module holds exactly one");
  }

  // ---- ImportTable: entries of 8 bytes; the host writes its function table's address into
  // the first, and an all-0 entry ends it.

  void importTable() {
    uintptr_t t = g().importTable;
    if (!readable(t, rec::ImportEntrySize)) refuse("linkage", "ImportTable runs outside the module");
    if (!m_.writable(t + rec::ImportAddress, 4))
      noteRefusal("linkage", "ImportTable is not writable: the host writes its function table there");
    if (uint32_t id = m_.u32(t + rec::ImportId, "ImportTable"); id != rec::ImportHostTableId)
      noteRefusal("linkage", "ImportTable's entry id is " + Hex(id) + ", not 0xf");
    if (m_.u32(t + rec::ImportAddress, "ImportTable"))
      warning("linkage", "ImportTable's host table address is not 0 at load");
    // The second 8-byte entry is the end entry. If it is not readable, the table has no end and no
    // extent is recorded.
    if (!readable(t, 2 * rec::ImportEntrySize)) {
      error("linkage", "ImportTable's end entry lies outside the module: the table does not end");
      return;
    }
    extent(t, t + 2 * rec::ImportEntrySize, "ImportTable");
    // These are the two words of the second entry, which must both be 0 to end the table.
    if (m_.u32(t + 8, "ImportTable") || m_.u32(t + 12, "ImportTable"))
      error("linkage", "ImportTable's second entry is not all 0: the table does not end");
  }

  // ---- The gauge header

  void header() {
    uintptr_t h = g().header;
    if (!readable(h, rec::HeaderSize)) refuse("header", "the gauge header runs outside the module");
    extent(h, h + rec::HeaderSize, "the gauge header");
    g().headerMagic = m_.u32(h + rec::HeaderMagic, "header");
    g().headerWord44 = m_.u32(h + rec::HeaderWord44, "header");
    if (g().headerMagic != 800)
      noteRefusal("header", "the gauge header starts with " + std::to_string(g().headerMagic) + ", not 800");
    if (g().headerWord44 != 100)
      warning("header", "the gauge header's word +44 is " + std::to_string(g().headerWord44) + ", not 100");
    zeroExcept("header", "the gauge header", h, rec::HeaderSize, {{0, 12}, {44, 4}, {80, 8}});
    if (uintptr_t name = m_.u32(h + rec::HeaderName, "header"); !name) {
      noteRefusal("header", "the gauge header names no gauge");
    } else {
      // The name is read up to MaxText bytes. A name with no NUL in that span, or one that runs
      // off the image, throws HostError, which part() turns into a refusal of the header.
      g().name = m_.cstring(name, MaxText, "the gauge name");
      extent(name, name + g().name.size() + 1, "the gauge name");
      gaugeNameAgainstFile();
    }
    g().service = m_.u32(h + rec::HeaderService, "header");
    if (!g().service) noteRefusal("header", "the gauge header names no service callback");
    requireCode("header", g().service, "the service callback");
    g().mouseList = m_.u32(h + rec::HeaderMouseAreas, "header");
    if (!g().mouseList)
      warning("header", "the gauge header names no mouse area list (even a gauge without areas has one)");
    g().rootSlot = m_.u32(h + rec::HeaderRootSlot, "header");
    // The root is read through this slot, so a zero slot stops the header part.
    if (!g().rootSlot) refuse("header", "the gauge header has no root slot");
    g().root = m_.u32(g().rootSlot, "the root slot");
    extent(g().rootSlot, g().rootSlot + 4, "the root slot");
    // A null root is only noted and the header is still read. read() then skips the chain, because
    // root stays 0.
    if (!g().root) noteRefusal("chain", "the root slot holds a null element");
  }

  // The simulator finds a gauge by its file's name and its own: the two must agree.
  void gaugeNameAgainstFile() {
    std::string file = BaseName(m_.path());
    if (file.size() < 4 || Lower(file.substr(file.size() - 4)) != ".gau")
      warning("header", "the file name does not end in .gau");
    // The stem is the file name before its last dot; a name without a dot is its own stem. For
    // example, "Clock.gau" with the gauge name "clock" differs in case only and draws a warning,
    // while the name "Clock2" is an error.
    std::string stem = file.substr(0, file.rfind('.'));
    if (g().name == stem) return;
    if (Lower(g().name) == Lower(stem))
      warning("header", "the gauge name \"" + g().name + "\" differs from the file name in case only");
    else
      error("header", "the gauge name \"" + g().name + "\" is not the file name \"" + stem + "\"");
  }

  // ---- The element chain: depth first, each element before (below) its children, children
  // in array order, as the host draws.

  void chain() {
    struct Pending {
      uintptr_t address;
      int parent;  // the element whose children list led here
    };
    // The walk starts at the root, which has no parent (-1).
    std::vector<Pending> pending{{g().root, -1}};
    while (!pending.empty()) {
      auto [a, parent] = pending.back();
      pending.pop_back();
      // This address was already read. It is a loop when it is an ancestor of the current parent,
      // and a join when two parents share it. Either way it is not read again, so a cyclic chain
      // cannot run forever.
      if (auto it = index_.find(a); it != index_.end()) {
        noteRefusal("chain", std::string("element chain ") + (isAncestor(it->second, parent) ? "loops" : "joins") +
                                 ": element " + std::to_string(parent + 1) + "'s children lead back to element " +
                                 std::to_string(it->second + 1) + " (" + Hex(a, 8) + ")");
        continue;
      }
      if (parents_.size() >= MaxElements)
        refuse("chain", "element chain has more than " + std::to_string(MaxElements) + " elements");
      // The index is taken before the element is read, so a refused element still holds its place
      // in parents_ and index_.
      size_t index = parents_.size();
      index_[a] = index;
      parents_.push_back(parent);
      std::vector<uintptr_t> children;
      try {
        children = element(a, index);
      } catch (const PartRefused&) {
        continue;  // its subtree cannot be reached; its siblings can
      }
      // Children are pushed in reverse so the first is popped first. For root children A and B,
      // the order is root, A, A's subtree, then B.
      for (auto c = children.rbegin(); c != children.rend(); ++c) pending.push_back({*c, static_cast<int>(index)});
    }
  }

  // Follows parent links from `of` up to the root's -1. Returns true when candidate lies on that
  // path, including `of` itself.
  bool isAncestor(size_t candidate, int of) const {
    for (int p = of; p >= 0; p = parents_[static_cast<size_t>(p)])
      if (static_cast<size_t>(p) == candidate) return true;
    return false;
  }

  // Reads and checks one element; returns its children.
  std::vector<uintptr_t> element(uintptr_t a, size_t index) {
    std::string at = "element " + std::to_string(index + 1);
    // Only the common head is checked at first; the full size depends on the kind read from it.
    if (!readable(a, ElementHead)) refuse("chain", at + " at " + Hex(a, 8) + " lies outside the module");
    ElementInfo e;
    e.address = a;
    e.kind = m_.u32(a + rec::ElemKind, "element kind");
    // Kinds run from static (0) to moving. A larger value is refused before it can index
    // KindSizes.
    if (e.kind > rec::KindMoving) refuse("chain", at + " has unknown kind " + std::to_string(e.kind));
    uint32_t size = rec::KindSizes[e.kind];
    std::string name = ElementName(index, e.kind);
    if (!readable(a, size))
      refuse("chain", name + " runs outside the module: its record is " + std::to_string(size) + " bytes");
    extent(a, a + size, name, static_cast<int>(index));
    if (!m_.writable(a, size)) error("chain", name + " lies in read-only memory; the host writes into element records");
    e.bitmap = m_.i32(a + rec::ElemBitmap, "bitmap");
    e.x = m_.i32(a + rec::ElemPosX, "position");
    e.y = m_.i32(a + rec::ElemPosY, "position");
    e.pivotX = m_.i32(a + rec::ElemPivotX, "pivot");
    e.pivotY = m_.i32(a + rec::ElemPivotY, "pivot");
    e.gauge = m_.u32(a + rec::ElemGauge, "gauge");
    e.children = m_.u32(a + rec::ElemChildren, "children");
    e.failures = m_.u32(a + rec::ElemFailures, "failures");
    e.flagsAtLoad = m_.u32(a + rec::ElemFlags, "flags");
    if (e.gauge != g().header)
      warning("chain", name + "'s Gauge field is " + Hex(e.gauge, 8) + ", not the gauge header " + Hex(g().header, 8));
    failures(e, name);
    // These are the bytes of the common head that the format uses. byKind adds each kind's own
    // fields before zeroExcept checks the whole record.
    std::vector<Field> listed = {{0, 16}, {24, 12}, {40, 12}};
    byKind(e, index, name, listed);
    zeroExcept("chain", name, a, size, listed);
    // Static elements need no callback; every other kind draws a warning when both callback slots
    // are empty.
    if (e.kind != rec::KindStatic && !e.callbacks[0] && !e.callbacks[1]) warning("chain", name + " has no callback");
    requireCode("chain", e.callbacks[0], name + "'s callback");
    requireCode("chain", e.callbacks[1], name + "'s second callback");
    // The element joins the chain only after these checks; a refuse() above leaves it out.
    g().chain.push_back(e);
    return children(e, name);
  }

  // The failure list: entries of 12 bytes up to an all-0 one.
  void failures(ElementInfo& e, const std::string& name) {
    if (!e.failures) {
      warning("chain", name + " has no failure list");
      return;
    }
    // failureEntries counts the entries before the end entry: two entries followed by an all-zero
    // one leave it at 2.
    for (uintptr_t f = e.failures;; f += rec::FailureEntrySize, ++e.failureEntries) {
      if (e.failureEntries > MaxElements || !readable(f, rec::FailureEntrySize)) {
        noteRefusal("chain", name + "'s failure list has no end entry inside the module");
        return;
      }
      // The end entry is three zero words, and the extent includes it.
      if (!m_.u32(f, "failure") && !m_.u32(f + 4, "failure") && !m_.u32(f + 8, "failure")) {
        extent(e.failures, f + rec::FailureEntrySize, name + "'s failure list");
        return;
      }
    }
  }

  // The fields of each kind: what the host reads, what the format lists (the rest is 0), and
  // the bitmaps the element names.
  void byKind(ElementInfo& e, size_t index, const std::string& name, std::vector<Field>& listed) {
    uintptr_t a = e.address;
    // Records the variable record's address with its token, and lists 4 bytes at the record's
    // offset as used.
    auto var = [&](uint32_t offset) {
      e.vars.push_back({a + offset, m_.u32(a + offset + rec::VarToken, "token")});
      listed.push_back({offset, 4});
    };
    // Notes each bitmap the element names, with its role. windowOf and image are -1 when they do
    // not apply, and the last field marks the root element.
    auto uses = [&](int64_t id, const std::string& role, int64_t windowOf = -1, int image = -1) {
      out_.bitmapUses.push_back({name, id, role, windowOf, image, index == 0});
    };
    switch (e.kind) {
      case rec::KindStatic:
        uses(e.bitmap, "its bitmap");
        break;
      case rec::KindNeedle:
        var(rec::NeedleVar);
        listed.push_back({rec::NeedleTable, 8});
        listed.push_back({rec::NeedleCallback, 4});
        e.callbacks[0] = m_.u32(a + rec::NeedleCallback, "callback");
        uses(e.bitmap, "its needle");
        calibration(e, name);
        break;
      case rec::KindString: {
        for (uint32_t offset : rec::StringVars) var(offset);
        for (uint32_t o : {rec::StringBoxW, rec::StringBoxH, rec::StringColour, rec::StringWeight, rec::StringCharset,
                           rec::StringTextFlags, rec::StringCallback})
          listed.push_back({o, 4});
        listed.push_back({rec::StringFace, rec::StringFaceSize});
        e.callbacks[0] = m_.u32(a + rec::StringCallback, "callback");
        e.boxW = m_.u32(a + rec::StringBoxW, "box");
        e.boxH = m_.u32(a + rec::StringBoxH, "box");
        e.colour = m_.u32(a + rec::StringColour, "colour");
        e.weight = m_.u32(a + rec::StringWeight, "weight");
        e.charset = m_.u32(a + rec::StringCharset, "charset");
        e.textFlags = m_.u32(a + rec::StringTextFlags, "text flags");
        e.face = m_.field(a + rec::StringFace, rec::StringFaceSize, "font face");
        // A string draws text, not a bitmap, so its bitmap field is expected to hold -1.
        if (e.bitmap != -1) warning("chain", name + " names bitmap " + std::to_string(e.bitmap) + "; a string has -1");
        // field() keeps the whole face field only when no NUL falls within it.
        if (e.face.size() >= rec::StringFaceSize)
          warning("chain", name + "'s font face is not NUL-terminated within 32 bytes");
        if (e.face.empty()) warning("chain", name + " names no font face");
        break;
      }
      case rec::KindSlider:
        var(rec::SliderVarX);
        var(rec::SliderVarY);
        listed.push_back({rec::SliderScaleX, 8});
        listed.push_back({rec::SliderScaleY, 8});
        listed.push_back({rec::SliderCallbackX, 8});
        e.scale[0] = m_.f64(a + rec::SliderScaleX, "scale");
        e.scale[1] = m_.f64(a + rec::SliderScaleY, "scale");
        e.callbacks[0] = m_.u32(a + rec::SliderCallbackX, "callback");
        e.callbacks[1] = m_.u32(a + rec::SliderCallbackY, "callback");
        uses(e.bitmap, "its bitmap");
        break;
      case rec::KindIcon:
        var(rec::IconVar);
        listed.push_back({rec::IconWord92, 4});
        listed.push_back({rec::IconCount, 4});
        listed.push_back({rec::IconCallback, 4});
        e.iconWord = m_.u32(a + rec::IconWord92, "icon word");
        e.imageCount = m_.u32(a + rec::IconCount, "image count");
        e.callbacks[0] = m_.u32(a + rec::IconCallback, "callback");
        // Image numbers run upward from the element's bitmap, one per image, and at most 256 are
        // noted. For example, bitmap 40 with 3 images names 40, 41 and 42.
        if (!e.imageCount || e.imageCount > 256)
          warning("chain", name + " claims " + std::to_string(e.imageCount) + " images");
        for (uint32_t i = 0; i < std::min<uint32_t>(e.imageCount, 256); ++i)
          uses(int64_t(e.bitmap) + i, "its image " + std::to_string(i), -1, int(i));
        break;
      case rec::KindMoving:
        var(rec::MovingVarX);
        var(rec::MovingVarY);
        for (uint32_t o : {rec::MovingFirstX, rec::MovingSecondX, rec::MovingFirstY, rec::MovingSecondY})
          listed.push_back({o, 8});
        listed.push_back({rec::MovingCallbackX, 8});
        e.first[0] = m_.f64(a + rec::MovingFirstX, "bound");
        e.second[0] = m_.f64(a + rec::MovingSecondX, "bound");
        e.first[1] = m_.f64(a + rec::MovingFirstY, "bound");
        e.second[1] = m_.f64(a + rec::MovingSecondY, "bound");
        e.callbacks[0] = m_.u32(a + rec::MovingCallbackX, "callback");
        e.callbacks[1] = m_.u32(a + rec::MovingCallbackY, "callback");
        // A moving image names two bitmaps: its picture at bitmap, and at bitmap + 1 the window it
        // moves in.
        uses(e.bitmap, "its picture", int64_t(e.bitmap) + 1);
        uses(int64_t(e.bitmap) + 1, "its window");
        break;
    }
  }

  // A needle's calibration table: points of 24 bytes whose values rise.
  void calibration(ElementInfo& e, const std::string& name) {
    uintptr_t table = m_.u32(e.address + rec::NeedleTable, "calibration table");
    uint32_t count = m_.u32(e.address + rec::NeedleCount, "calibration count");
    if (!count) {
      warning("chain", name + " has an empty calibration table");
      return;
    }
    // count is capped before it is multiplied, so count * PointSize stays within
    // MaxCalibrationPoints points.
    if (count > MaxCalibrationPoints || !readable(table, size_t(count) * rec::PointSize)) {
      noteRefusal("chain",
                  name + "'s calibration table of " + std::to_string(count) + " points runs outside the module");
      return;
    }
    extent(table, table + count * rec::PointSize, name + "'s calibration table");
    // Since the walk starts from minus infinity, the first point passes unless its value is NaN,
    // because !(>) also fails on NaN. For example, values 0, 10, 10 warn at point 3.
    double last = -std::numeric_limits<double>::infinity();
    for (uint32_t i = 0; i < count; ++i) {
      uintptr_t p = table + i * rec::PointSize;
      CalibrationEntry point{m_.i32(p + rec::PointX, "point"), m_.i32(p + rec::PointY, "point"),
                             m_.f64(p + rec::PointValue, "point value")};
      e.table.push_back(point);
      if (!(point.value > last))
        warning("chain", name + "'s calibration point " + std::to_string(i + 1) + " (" + Number(point.value) +
                             ") does not rise above the one before");
      last = point.value;
      // Only the first 16 bytes of each point are listed as used.
      zeroExcept("chain", name + "'s calibration point " + std::to_string(i + 1), p, rec::PointSize, {{0, 16}});
    }
  }

  // The children list: element addresses up to a 0.
  std::vector<uintptr_t> children(const ElementInfo& e, const std::string& name) {
    std::vector<uintptr_t> list;
    // A null children pointer means the element has no children.
    if (!e.children) return list;
    for (uintptr_t c = e.children;; c += 4) {
      if (!readable(c, 4)) refuse("chain", name + "'s children list runs outside the module");
      uintptr_t child = m_.u32(c, "children");
      if (!child) break;
      list.push_back(child);
      if (list.size() > MaxElements) refuse("chain", name + "'s children list has no end");
    }
    // The extent covers the entries and their zero end word: three children give 16 bytes.
    extent(e.children, e.children + 4 * (list.size() + 1), name + "'s children list");
    return list;
  }

  // ---- Mouse areas: one parent holding tooltips, then clickable children, its end entry,
  // then the list's end.

  void areas() {
    // The expected order is parent, tooltips and children, end-of-parent, then end-of-list; state
    // tracks where the walk stands. For example, parent, tooltip, child, end-of-parent,
    // end-of-list draws no error.
    enum { BeforeParent, InParent, AfterParent } state = BeforeParent;
    bool sawChild = false;
    for (size_t n = 0;; ++n) {
      // The areas are consecutive fixed-size records starting at the list's address.
      uintptr_t a = g().mouseList + n * rec::AreaSize;
      std::string at = "mouse area " + std::to_string(n + 1);
      if (n >= MaxAreas) refuse("mouse", "the mouse area list has no end entry");
      if (!readable(a, rec::AreaSize)) refuse("mouse", "the mouse area list runs outside the module at " + at);
      extent(a, a + rec::AreaSize, at);
      MouseAreaInfo area = readArea(a);
      // Known kinds run from end-of-list (0) to tooltip (4), as in AreaKindName.
      if (area.kind > rec::AreaTooltip) refuse("mouse", at + " has unknown kind " + std::to_string(area.kind));
      std::string kind = AreaKindName(area.kind);
      if (area.helpId) warning("mouse", at + "'s HelpId is " + std::to_string(area.helpId) + ", not 0");
      if (area.eventId) warning("mouse", at + "'s EventId is " + Hex(area.eventId) + ", not 0");
      // Only clickable children carry a box, a cursor and mouse flags.
      if (area.kind != rec::AreaChild) {
        if (area.x || area.y || area.w || area.h || area.cursor != -1 || area.flags)
          warning("mouse", at + " (" + kind + ") has a box, cursor or mouse flags; a " + kind +
                               " has box 0,0,0,0, cursor -1 and flags 0");
        if (area.kind != rec::AreaTooltip && (area.action || area.args))
          warning("mouse", at + " (" + kind + ") names an action or tooltip arguments");
      }
      switch (area.kind) {
        case rec::AreaParent:
          if (state != BeforeParent) error("mouse", at + " is a second parent; the list has one");
          state = InParent;
          break;
        case rec::AreaTooltip:
          if (state != InParent) error("mouse", at + " (tooltip) stands outside the parent");
          if (sawChild) warning("mouse", at + " (tooltip) comes after the clickable children");
          tooltip(area, at);
          break;
        case rec::AreaChild:
          if (state != InParent) error("mouse", at + " (child) stands outside the parent");
          sawChild = true;
          if (area.args) warning("mouse", at + " (child) names tooltip arguments");
          if (!area.action) error("mouse", at + " (child) names no callback");
          requireCode("mouse", area.action, at + "'s callback");
          if (area.w <= 0 || area.h <= 0)
            warning("mouse",
                    at + " is " + std::to_string(area.w) + "x" + std::to_string(area.h) + ": no pixel can reach it");
          if (!area.flags) warning("mouse", at + " answers no mouse action (flags 0): no click reaches its callback");
          break;
        case rec::AreaEndParent:
          if (state != InParent) error("mouse", at + " ends a parent that was not begun");
          state = AfterParent;
          break;
        case rec::AreaEnd:
          if (state == BeforeParent) error("mouse", "the mouse area list holds no parent");
          if (state == InParent) error("mouse", "the mouse area list ends before its parent's end entry");
          break;
      }
      // After end-of-parent only end-of-list may follow; a second end-of-parent has already drawn
      // an error above.
      if (area.kind != rec::AreaEndParent && area.kind != rec::AreaEnd && state == AfterParent)
        error("mouse", at + " (" + kind + ") follows the parent's end entry; only the list's end may");
      // Every record, the end entry included, is kept in reading order.
      g().areas.push_back(area);
      if (area.kind == rec::AreaEnd) return;
    }
  }

  MouseAreaInfo readArea(uintptr_t a) {
    MouseAreaInfo area;
    area.address = a;
    area.kind = m_.u32(a + rec::AreaKind, "area kind");
    area.x = m_.i32(a + rec::AreaX, "area");
    area.y = m_.i32(a + rec::AreaY, "area");
    area.w = m_.i32(a + rec::AreaW, "area");
    area.h = m_.i32(a + rec::AreaH, "area");
    area.cursor = m_.i32(a + rec::AreaCursor, "cursor");
    area.helpId = m_.u32(a + rec::AreaHelpId, "help id");
    area.flags = m_.u32(a + rec::AreaFlags, "mouse flags");
    area.eventId = m_.u32(a + rec::AreaEventId, "event id");
    area.action = m_.u32(a + rec::AreaAction, "action");
    area.args = m_.u32(a + rec::AreaArgs, "tooltip arguments");
    return area;
  }

  // A tooltip's action is its text; its arguments one zero word.
  void tooltip(MouseAreaInfo& area, const std::string& at) {
    // A tooltip's action field holds the address of its text, not of a routine.
    area.tooltip = m_.cstring(area.action, MaxText, "the tooltip text");
    extent(area.action, area.action + area.tooltip.size() + 1, at + "'s tooltip text");
    // The first tooltip becomes the gauge's tooltip; later ones stay on their own area only.
    if (g().tooltip.empty()) {
      g().tooltip = area.tooltip;
      g().tooltipArgs = area.args;
    }
    // args must point at a readable word that holds 0.
    if (!area.args || !readable(area.args, 4) || m_.u32(area.args, "tooltip arguments"))
      warning("mouse", at + "'s tooltip arguments are not one zero word");
    else
      extent(area.args, area.args + 4, at + "'s tooltip arguments");
  }

  const ModuleImage& m_;
  bool strict_;
  RecordReading out_;
  std::map<uintptr_t, size_t> index_;  // element address: its index in reading order
  std::vector<int> parents_;           // by element index: the parent's index, -1 for the root
};

}  // namespace

const char* KindName(uint32_t kind) {
  static const char* const names[] = {"static", "needle", "string", "slider", "icon", "moving"};
  // Kinds beyond moving give "unknown", so an out-of-range kind never indexes past the table.
  return kind <= rec::KindMoving ? names[kind] : "unknown";
}

const char* AreaKindName(uint32_t kind) {
  static const char* const names[] = {"end-of-list", "parent", "child", "end-of-parent", "tooltip"};
  return kind <= rec::AreaTooltip ? names[kind] : "unknown";
}

bool RecordReading::refused() const {
  return std::any_of(problems.begin(), problems.end(),
                     [](const RecordProblem& p) { return p.kind == RecordProblem::Refusal; });
}

// Full reading: every problem is recorded, and the layout is filled as far as it could be read.
RecordReading ReadRecords(const ModuleImage& image) { return Reader(image, false).read(); }

// Strict reading: throws HostError at the first refusal and returns only the layout.
GaugeLayout ReadLayout(const ModuleImage& image) { return Reader(image, true).read().layout; }

}  // namespace gaugehost
