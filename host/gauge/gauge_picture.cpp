/*
 * Draws a loaded gauge into a Canvas. DrawGauge sizes the canvas from the root element's bitmap,
 * then draws each non-hidden chain element by its kind, using the ElementState left by the last
 * element run. Bitmaps come through BitmapCache, which parses each module bitmap on first request
 * and also remembers a missing one as null. On request it outlines each child mouse area with a
 * label chosen by its cursor number. NeedleAngleFor converts an element's calibration table into
 * the geometry library's form.
 */
#include "host/gauge/gauge_picture.h"

#include <algorithm>
#include <cmath>

#include "common/needle_geometry.h"
#include "host/module/records.h"

namespace gaugehost {

const IndexedBitmap* BitmapCache::get(int id) {
  auto it = bitmaps_.find(id);
  if (it != bitmaps_.end()) return it->second.get();
  std::unique_ptr<IndexedBitmap> parsed;
  // Ids outside 0..0xffff, or with no resource in the module, fall through with a null pointer
  // that is cached too, so the lookup is not repeated.
  if (id >= 0 && id <= 0xffff) {
    if (auto bytes = image_.bitmapResource(static_cast<uint16_t>(id))) {
      try {
        parsed = std::make_unique<IndexedBitmap>(ParseDib(bytes->data(), bytes->size()));
      } catch (const DrawError& e) {
        // A malformed bitmap throws with the module path and id, and nothing is cached for it, so
        // a later get() parses it again.
        throw HostError(image_.path() + ": bitmap " + std::to_string(id) + ": " + e.what());
      }
    }
  }
  return bitmaps_.emplace(id, std::move(parsed)).first->second.get();
}

double NeedleAngleFor(const ElementInfo& needle, double value) {
  std::vector<gauge_geometry::CalibrationPoint> table;
  // Calibration positions are integers in the layout and are widened to double for the geometry
  // code.
  for (const CalibrationEntry& p : needle.table) table.push_back({double(p.x), double(p.y), p.value});
  return gauge_geometry::NeedleAngle(table, needle.x, needle.y, value);
}

namespace {

// Swaps the low and high bytes of a Windows BGR value, leaving green in place: 0x00112233 becomes
// 0x00332211.
uint32_t WindowsColourToRgb(uint32_t bgr) { return ((bgr & 0xff) << 16) | (bgr & 0xff00) | ((bgr >> 16) & 0xff); }

const char* AreaLabel(int32_t cursor) {
  switch (cursor) {
    case 1:
      return "up";
    case 2:
      return "down";
    case 5:
      return "button";
    default:
      return "cursor";
  }
}

void DrawElement(Canvas& canvas, const ElementInfo& e, const ElementState& s, BitmapCache& bitmaps) {
  switch (e.kind) {
    case rec::KindStatic:
      if (const IndexedBitmap* b = bitmaps.get(e.bitmap)) canvas.DrawBitmap(*b, e.x, e.y);
      break;
    case rec::KindNeedle:
      if (const IndexedBitmap* b = bitmaps.get(e.bitmap))
        canvas.DrawRotated(*b, e.pivotX, e.pivotY, e.x, e.y, NeedleAngleFor(e, s.value[0]));
      break;
    case rec::KindString:
      canvas.DrawText(s.text, e.x, e.y, static_cast<int>(e.boxW), static_cast<int>(e.boxH),
                      WindowsColourToRgb(e.colour));
      break;
    case rec::KindSlider:
      if (const IndexedBitmap* b = bitmaps.get(e.bitmap)) {
        // Each axis moves by value × scale, but only where that axis has a callback: value 2.5
        // with scale 4 shifts 10 pixels, rounded to the nearest pixel.
        double dx = s.called[0] ? s.value[0] * e.scale[0] : 0.0, dy = s.called[1] ? s.value[1] * e.scale[1] : 0.0;
        canvas.DrawBitmap(*b, e.x + static_cast<int>(std::lround(dx)), e.y + static_cast<int>(std::lround(dy)));
      }
      break;
    case rec::KindIcon: {
      // The floored value selects a bitmap counted from the base id: value 2.7 draws e.bitmap + 2.
      // A negative index or one of 0x10000 and above draws nothing.
      double index = std::floor(s.value[0]);
      if (index >= 0 && index < 0x10000)
        if (const IndexedBitmap* b = bitmaps.get(e.bitmap + static_cast<int>(index))) canvas.DrawBitmap(*b, e.x, e.y);
      break;
    }
    case rec::KindMoving: {
      // The picture is bitmap e.bitmap and the window is e.bitmap + 1; the window's size sets the
      // region copied from the picture.
      const IndexedBitmap* picture = bitmaps.get(e.bitmap);
      const IndexedBitmap* window = bitmaps.get(e.bitmap + 1);
      if (!picture || !window) break;
      int h = window->height;
      double span = e.second[1] - e.first[1];
      // The y value is mapped linearly from first[1]..second[1] onto 0..1 and clamped. With a
      // 40-pixel window, first 0, second 100 and value 25, t is 0.25 and row is 10. A zero span,
      // or no y callback, gives row 0.
      double t = span != 0 && s.called[1] ? (s.value[1] - e.first[1]) / span : 0.0;
      int row = static_cast<int>(std::lround(h * std::clamp(t, 0.0, 1.0)));
      canvas.DrawBitmapRegion(*picture, 0, row, window->width, h, e.x, e.y, window);
      break;
    }
    default:
      break;
  }
}

}  // namespace

Canvas DrawGauge(const LoadedGauge& gauge, BitmapCache& bitmaps, const DrawOptions& options) {
  const GaugeLayout& g = gauge.layout();
  const IndexedBitmap* root = bitmaps.get(g.chain.front().bitmap);
  if (!root)
    throw HostError(gauge.image().path() + ": the root element's bitmap " + std::to_string(g.chain.front().bitmap) +
                    " is not in the module");
  Canvas canvas(root->width, root->height);
  // elements() is indexed in step with the chain, one state per element.
  for (size_t i = 0; i < g.chain.size(); ++i)
    if (!gauge.elements()[i].hidden) DrawElement(canvas, g.chain[i], gauge.elements()[i], bitmaps);
  if (options.areas) {
    for (const MouseAreaInfo& a : g.areas) {
      // Only child areas are outlined, the same ones areaAt() can hit.
      if (a.kind != rec::AreaChild) continue;
      canvas.OutlineRect(a.x, a.y, a.w, a.h, 0x00FF40FF);
      canvas.DrawLabel(AreaLabel(a.cursor), a.x + 1, a.y + 1, 0x00FF40FF);
    }
  }
  return canvas;
}

}  // namespace gaugehost
