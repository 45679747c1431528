/*
 * Builds one panel window from a config by loading each distinct module once, placing every gauge
 * at its rectangle, sizing the panel and, if asked, preparing a stretched background picture. The
 * constructor sets modules up only after every module has loaded and been placed. close() tears
 * them down in reverse order, both when construction fails midway and on destruction. frames()
 * runs update, then pre-draw and elements, on every module and gathers key events into pending_,
 * which takeKeyEvents() drains. click() picks the last-listed gauge under a point and maps the
 * point into that gauge's own pixels, while picture() draws each module once per call and
 * stretches it into each of its places.
 */
#include "host/multi_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace gaugehost {

namespace {

// Blends each of the three low colour bytes on its own and rounds, so the top byte of the result
// is always zero; for example, over 200 and under 100 at alpha 0.25 give lround(50 + 75) = 125.
uint32_t Mix(uint32_t over, uint32_t under, double alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    double f = (over >> shift) & 0xFF, b = (under >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(f * alpha + b * (1 - alpha))) << shift;
  }
  return out;
}

// Differing lengths fail at once, so std::equal never reads past b; the unsigned char cast keeps
// tolower's argument in range for bytes above 127.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A panel background bitmap of any depth the simulator takes, as a canvas.
Canvas LoadBackground(const std::string& path) {
  // A missing or unreadable file gives an empty buffer, which the size test below turns into the
  // same InputError as a bad bitmap.
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  int w = 0, h = 0, n = 0;
  // The upper bound keeps the size within int for stb, and asking for 3 channels makes every depth
  // arrive as packed RGB rows of w * 3 bytes.
  unsigned char* rgb = bytes.size() > 0 && bytes.size() < (1u << 30)
                           ? stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 3)
                           : nullptr;
  if (!rgb) throw InputError(path + ": not a bitmap the panel can show");
  Canvas out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Offsets are computed in size_t so large images cannot overflow int.
      const unsigned char* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
      out.SetPixel(x, y, (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
    }
  stbi_image_free(rgb);
  return out;
}

}  // namespace

void DrawStretched(Canvas& onto, const Canvas& picture, int x, int y, int w, int h) {
  const int sw = picture.width(), sh = picture.height();
  // An empty target or an empty picture draws nothing.
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  // These are picture pixels per panel pixel, so values at or below 1 mean enlarging.
  const double fx = double(sw) / w, fy = double(sh) / h;
  // Starting at max(0, -y) and stopping at the canvas edge clips the rectangle, so a gauge may sit
  // partly off the panel.
  for (int dy = std::max(0, -y); dy < h && y + dy < onto.height(); ++dy) {
    // The picture rows under this panel row: one when enlarging, several when shrinking.
    int y0 = static_cast<int>(std::floor(dy * fy)), y1 = static_cast<int>(std::ceil((dy + 1) * fy));
    // When enlarging, only the nearest picture row at the sample's centre is used, clamped to the
    // last row; with sh = 10 and h = 20 (fy 0.5), dy = 5 takes row int(2.75) = 2.
    if (fy <= 1) y0 = std::min(sh - 1, static_cast<int>((dy + 0.5) * fy)), y1 = y0 + 1;
    // When shrinking, the block spans every row it touches; with sh = 30 and h = 10 (fy 3), dy = 2
    // covers rows 6 to 8. The clamp keeps at least one row and never passes the picture.
    y1 = std::min(std::max(y1, y0 + 1), sh);
    for (int dx = std::max(0, -x); dx < w && x + dx < onto.width(); ++dx) {
      int x0 = static_cast<int>(std::floor(dx * fx)), x1 = static_cast<int>(std::ceil((dx + 1) * fx));
      if (fx <= 1) x0 = std::min(sw - 1, static_cast<int>((dx + 0.5) * fx)), x1 = x0 + 1;
      x1 = std::min(std::max(x1, x0 + 1), sw);
      unsigned long r = 0, g = 0, b = 0, shown = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          uint32_t c = picture.pixel(sx, sy);
          // Pure black pixels count as transparent and are left out of both the sum and the count.
          if (!c) continue;
          r += c >> 16, g += (c >> 8) & 0xFF, b += c & 0xFF, ++shown;
        }
      // A block that is all black leaves the canvas pixel as it was.
      if (!shown) continue;
      // Each channel is the rounded mean of the shown pixels.
      uint32_t colour = uint32_t((r + shown / 2) / shown) << 16 | uint32_t((g + shown / 2) / shown) << 8 |
                        uint32_t((b + shown / 2) / shown);
      const unsigned long all = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
      // A partly transparent block blends over what is already there in proportion to its shown
      // pixels; for example, 3 of 4 gives alpha 0.75.
      if (shown == all)
        onto.SetPixel(x + dx, y + dy, colour);
      else
        onto.SetPixel(x + dx, y + dy, Mix(colour, onto.pixel(x + dx, y + dy), double(shown) / all));
    }
  }
}

MultiPanel::MultiPanel(const PanelConfig& config, VariableStore variables, PanelOptions options)
    : variables_(std::move(variables)), background_(config.background) {
  // Config starting values fill only tokens the given store lacks, so the caller's values win.
  for (const auto& [token, value] : config.initial)
    if (!variables_.all().count(token)) {
      if (value.isInteger)
        variables_.setInteger(token, value.integer);
      else
        variables_.set(token, value.number);
    }
  try {
    // Maps a module name to its index in modules_, so a module named by several gauges is loaded
    // once and all its PlacedGauges share that index.
    std::map<std::string, size_t> loaded;
    for (const PanelGauge& g : config.gauges) {
      auto found = loaded.find(g.module);
      if (found == loaded.end()) {
        Module m;
        m.panel = std::make_unique<Panel>(g.module, variables_, options);
        m.bitmaps = std::make_unique<BitmapCache>(m.panel->image());
        modules_.push_back(std::move(m));
        found = loaded.emplace(g.module, modules_.size() - 1).first;
      }
      Module& m = modules_[found->second];
      const GaugeLayout& layout = m.panel->layout();
      // An empty gauge name skips this check; otherwise the names are compared without regard to
      // case.
      if (!g.gauge.empty() && !SameName(g.gauge, layout.name))
        throw InputError(g.where + ": " + g.module + " holds the gauge \"" + layout.name + "\", not \"" + g.gauge + "\"");
      // The root element's bitmap gives the gauge's natural size, which scaling and click mapping
      // rely on.
      const IndexedBitmap* root = m.bitmaps->get(layout.chain.front().bitmap);
      if (!root)
        throw HostError(g.module + ": the root element's bitmap " + std::to_string(layout.chain.front().bitmap) +
                        " is not in the module");
      PlacedGauge p{found->second, g.x, g.y, g.w, g.h, root->width, root->height, g.where};
      // One size given: the other follows the gauge's proportions.
      if (!p.w && !p.h) p.w = p.naturalW, p.h = p.naturalH;
      // With only a width, the height keeps the gauge's proportions and is at least 1; a natural
      // size of 200x100 at w = 50 gives h = 25.
      if (!p.h) p.h = std::max(1, static_cast<int>(std::lround(double(p.w) * p.naturalH / p.naturalW)));
      if (!p.w) p.w = std::max(1, static_cast<int>(std::lround(double(p.h) * p.naturalW / p.naturalH)));
      gauges_.push_back(p);
    }
    width_ = config.width;
    height_ = config.height;
    // A zero panel dimension in the config means fit: it grows to the furthest right or bottom
    // edge of any gauge.
    if (!width_ || !height_)
      for (const PlacedGauge& p : gauges_) {
        if (!config.width) width_ = std::max(width_, p.x + p.w);
        if (!config.height) height_ = std::max(height_, p.y + p.h);
      }
    // The panel is at least 1x1, even with no gauges.
    width_ = std::max(width_, 1);
    height_ = std::max(height_, 1);
    if (!config.backgroundImage.empty()) {
      Canvas image = LoadBackground(config.backgroundImage);
      // The image is stretched once here over the fill colour, so its black pixels show the fill;
      // picture() then copies this canvas on each call.
      backgroundImage_ = std::make_unique<Canvas>(width_, height_, background_);
      DrawStretched(*backgroundImage_, image, 0, 0, width_, height_);
    }
    // Setup runs only once everything has loaded and been placed, and setUp records which modules
    // close() must remove.
    for (Module& m : modules_) {
      m.panel->service(CodeSetUp);
      m.setUp = true;
    }
  } catch (...) {
    // Removes the modules already set up and unloads every loaded one before the exception goes
    // on.
    close();
    throw;
  }
}

MultiPanel::~MultiPanel() { close(); }

void MultiPanel::close() {
  // Runs in reverse load order.
  for (auto m = modules_.rbegin(); m != modules_.rend(); ++m) {
    m->bitmaps.reset();
    if (m->setUp) try {
        // The flag is cleared before the call, so a remove that throws is not tried again by a
        // later close().
        m->setUp = false;
        m->panel->service(CodeRemove);
      } catch (const HostError& e) {
        // A HostError from remove is reported and teardown goes on with the remaining modules;
        // other exceptions propagate.
        std::fprintf(stderr, "gaugehost: %s\n", e.what());
      }
  }
  // Each Panel puts back the search path it found: the last one made goes first.
  while (!modules_.empty()) modules_.pop_back();
}

void MultiPanel::collectKeyEvents() {
  // Moves key events from each module's call log into pending_, tagged with the module index, then
  // clears the log, so calls of other kinds are dropped here.
  for (size_t i = 0; i < modules_.size(); ++i) {
    for (const HostCall& c : modules_[i].panel->calls())
      if (c.kind == HostCall::KeyEvent) pending_.push_back({i, c});
    modules_[i].panel->clearCalls();
  }
}

void MultiPanel::frames(int n) {
  // frames_ counts every frame run over the object's life.
  for (int f = 0; f < n; ++f, ++frames_) {
    // Every module's update runs before any module's pre-draw in the same frame.
    for (Module& m : modules_) m.panel->service(CodeUpdate);
    for (Module& m : modules_) {
      m.panel->service(CodePreDraw);
      m.panel->runElements();
    }
    collectKeyEvents();
  }
}

std::vector<PanelKeyEvent> MultiPanel::takeKeyEvents() {
  // Gathers first, so events logged since the last frame or click are included; exchange leaves
  // pending_ empty.
  collectKeyEvents();
  return std::exchange(pending_, {});
}

PanelClick MultiPanel::click(int x, int y) {
  PanelClick out;
  out.click.x = x;
  out.click.y = y;
  // Scanning from the end makes the later-listed gauge topmost, matching picture(), which draws in
  // list order.
  for (size_t i = gauges_.size(); i-- > 0;) {
    const PlacedGauge& p = gauges_[i];
    // The rectangle is half-open: x = p.x + p.w is already outside.
    if (x < p.x || y < p.y || x >= p.x + p.w || y >= p.y + p.h) continue;
    out.gauge = static_cast<int>(i);
    break;
  }
  if (out.gauge < 0) return out;
  const PlacedGauge& p = gauges_[static_cast<size_t>(out.gauge)];
  Panel& panel = *modules_[p.module].panel;
  ClickResult& r = out.click;
  // Maps panel pixels to the gauge's natural pixels with integer division in 64 bits; a gauge at x
  // 100, w 50, naturalW 200 takes a click at 110 to 10 * 200 / 50 = 40.
  r.x = static_cast<int>(int64_t(x - p.x) * p.naturalW / p.w);
  r.y = static_cast<int>(int64_t(y - p.y) * p.naturalH / p.h);
  // Remembers the log length so only events from this click are copied; the log is not cleared, so
  // collectKeyEvents also picks them up later.
  size_t before = panel.calls().size();
  r.area = panel.areaAt(r.x, r.y);
  // With no area under the point, no callback runs.
  if (r.area < 0) return out;
  uint32_t flags = panel.layout().areas[static_cast<size_t>(r.area)].flags;
  // The mouse callback is called only when the area accepts left single clicks.
  r.answered = (flags & LeftSingleClick) != 0;
  if (r.answered) r.result = panel.callMouse(static_cast<size_t>(r.area), 0, LeftSingleClick);
  for (size_t i = before; i < panel.calls().size(); ++i)
    if (panel.calls()[i].kind == HostCall::KeyEvent) r.events.push_back(panel.calls()[i]);
  // The listener sees each event of this click along with the shared variables.
  if (keyEventListener_)
    for (const HostCall& event : r.events) keyEventListener_(event, variables_);
  return out;
}

Canvas MultiPanel::picture(const DrawOptions& options) {
  Canvas canvas = backgroundImage_ ? *backgroundImage_ : Canvas(width_, height_, background_);
  // Each module is drawn at most once per call and that picture is reused at every place naming
  // it.
  std::map<size_t, Canvas> drawn;
  for (const PlacedGauge& p : gauges_) {
    auto it = drawn.find(p.module);
    if (it == drawn.end()) {
      Module& m = modules_[p.module];
      it = drawn.emplace(p.module, DrawGauge(*m.panel, *m.bitmaps, options)).first;
    }
    // Later gauges are drawn over earlier ones where they overlap.
    DrawStretched(canvas, it->second, p.x, p.y, p.w, p.h);
  }
  return canvas;
}

}  // namespace gaugehost
