// The records as the validator sees them: the record reader's problems as findings, then
// what only the module's resources can tell: whether each bitmap an element names is there,
// an 8-bit palette bitmap of the right shape, and whether the clickable areas lie on the
// gauge's background and apart from each other.
#include "host/validator/record_check.h"

#include <map>
#include <optional>

#include "host/base/message_format.h"
#include "host/drawing/dib.h"
#include "host/module/record_reader.h"
#include "host/module/records.h"

namespace gaugehost::validation {

namespace {

std::string BitmapName(int64_t id) {
  return Hex(static_cast<uint64_t>(id) & 0xFFFFFFFF) + " (" + std::to_string(id) + ")";
}

Severity SeverityOf(RecordProblem::Kind kind) {
  return kind == RecordProblem::Warning ? Severity::Warning : Severity::Error;
}

struct Size {
  int width = 0, height = 0;
};

class BitmapCheck {
 public:
  BitmapCheck(const ModuleImage& m, Reporter& r) : m_(m), r_(r) {}

  // Checks every use; returns the size of the root element's bitmap, the gauge's size.
  Size run(const std::vector<BitmapUse>& uses) {
    Size root;
    for (const BitmapUse& use : uses) {
      const IndexedBitmap* b = load(use);
      if (!b) continue;
      if (use.root && !root.width) root = {b->width, b->height};
      if (use.windowOf < 0) continue;
      BitmapUse window = use;
      window.id = use.windowOf;
      window.role = "its window";
      window.windowOf = -1;
      const IndexedBitmap* w = load(window);
      if (w && (w->width != b->width || b->height != 2 * w->height))
        r_.error("bitmaps", use.element + "'s picture " + BitmapName(use.id) + " is " + std::to_string(b->width) + "x" +
                                std::to_string(b->height) + " and its window " + BitmapName(use.windowOf) + " " +
                                std::to_string(w->width) + "x" + std::to_string(w->height) +
                                ": the picture must have the window's width and twice its height");
    }
    return root;
  }

 private:
  // The bitmap a use names, read once; nothing (and a finding) when it cannot be drawn.
  const IndexedBitmap* load(const BitmapUse& use) {
    if (auto it = parsed_.find(use.id); it != parsed_.end()) return it->second ? &*it->second : nullptr;
    std::optional<IndexedBitmap>& slot = parsed_[use.id];
    std::string named = use.element + " names bitmap ";
    if (use.id < 0 || use.id > 0xFFFF) {
      r_.error("bitmaps", named + std::to_string(use.id) + " for " + use.role + ", which is no 16-bit resource number");
      return nullptr;
    }
    auto bytes = m_.bitmapResource(static_cast<uint16_t>(use.id));
    if (!bytes) {
      // An icon's later images may be left out on purpose: selecting one then shows nothing.
      if (use.image > 0)
        r_.warning("bitmaps", named + BitmapName(use.id) + " for " + use.role +
                                  ", which the module does not carry: selecting that image shows nothing");
      else
        r_.error("bitmaps", named + BitmapName(use.id) + " for " + use.role + ", which the module does not carry");
      return nullptr;
    }
    if (bytes->size() >= 16) {
      uint16_t bits = static_cast<uint16_t>((*bytes)[14] | (*bytes)[15] << 8);
      if (bits != 8) {
        r_.error("bitmaps", "bitmap " + BitmapName(use.id) + " has " + std::to_string(bits) + " bits per pixel, not 8");
        return nullptr;
      }
    }
    try {
      slot = ParseDib(bytes->data(), bytes->size());
    } catch (const DrawError& e) {
      r_.error("bitmaps", "bitmap " + BitmapName(use.id) + " cannot be read: " + e.what());
      return nullptr;
    }
    return &*slot;
  }

  const ModuleImage& m_;
  Reporter& r_;
  std::map<int64_t, std::optional<IndexedBitmap>> parsed_;
};

// Clickable areas reach no further than the gauge's background, and no two overlap.
void CheckChildBoxes(const std::vector<MouseAreaInfo>& areas, Size gauge, Reporter& r) {
  auto box = [](const MouseAreaInfo& a) {
    return "(" + std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.w) + "x" +
           std::to_string(a.h) + ")";
  };
  for (size_t i = 0; i < areas.size(); ++i) {
    const MouseAreaInfo& a = areas[i];
    if (a.kind != rec::AreaChild) continue;
    std::string at = "mouse area " + std::to_string(i + 1);
    if (gauge.width && (a.x < 0 || a.y < 0 || a.x + a.w > gauge.width || a.y + a.h > gauge.height))
      r.warning("mouse", at + " " + box(a) + " reaches outside the gauge's " + std::to_string(gauge.width) + "x" +
                             std::to_string(gauge.height) + " background");
    for (size_t j = i + 1; j < areas.size(); ++j) {
      const MouseAreaInfo& b = areas[j];
      if (b.kind != rec::AreaChild) continue;
      int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
      if (x0 < std::min(a.x + a.w, b.x + b.w) && y0 < std::min(a.y + a.h, b.y + b.h))
        r.warning("mouse", at + " and mouse area " + std::to_string(j + 1) + " overlap at (" + std::to_string(x0) +
                               "," + std::to_string(y0) +
                               "): which callback a click there reaches is the host's choice");
    }
  }
}

}  // namespace

bool CheckRecords(const ModuleImage& image, Reporter& r) {
  RecordReading reading = ReadRecords(image);
  for (const RecordProblem& p : reading.problems) r.add(SeverityOf(p.kind), p.check, p.message);
  r.validation().gauge = reading.layout.name;
  Size gauge = BitmapCheck(image, r).run(reading.bitmapUses);
  CheckChildBoxes(reading.layout.areas, gauge, r);
  return !reading.refused();
}

}  // namespace gaugehost::validation
