// A panel window (see panel_window.h).
//
//   Pictures          DecodePanelBitmap, DrawStretched, PlaceholderPicture
//   Opening           the constructors, open, place, addModule
//   Calls and faults  call, stop, running
//   The frame         frames, service, serviceOne, elements, collectCalls
//   Clicks            click, clickArea, takeKeyEvents
//   The picture       picture
//   Closing           close, teardown
#include "host/window/panel_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "host/base/file_bytes.h"
#include "host/base/file_names.h"

#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace gaugehost {

namespace {

// Blends the three low bytes of each colour separately (blue at shift 0, green at 8, red at 16),
// leaving the top byte zero. For example, an over byte of 0xFF, an under byte of 0x00 and alpha
// 0.5 give lround(127.5) = 128.
uint32_t Mix(uint32_t over, uint32_t under, double alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    double f = (over >> shift) & 0xFF, b = (under >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(f * alpha + b * (1 - alpha))) << shift;
  }
  return out;
}

// The largest background file read: a 24-bit bitmap of the most pixels a panel has, its rows
// padded, and room for its headers.
constexpr long long MaxBitmapFileBytes = 3 * MaxPanelPixels + 4 * MaxPanelSide + (1 << 20);

// The product is taken in 64 bits, so two sides that each pass MaxPanelSide cannot overflow int
// before the pixel bound is checked.
bool BitmapFits(int w, int h) {
  return w > 0 && h > 0 && w <= MaxPanelSide && h <= MaxPanelSide && int64_t(w) * h <= MaxPanelPixels;
}

// The background bitmap, judged by its size and its header before it is read whole; `why`
// says what is wrong where there is no picture.
std::optional<Canvas> LoadBackground(const std::string& path, std::string& why) {
  // Opening at the end makes tellg the file's size; a file that fails to open yields -1 and is
  // reported as unreadable.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = f ? static_cast<std::streamoff>(f.tellg()) : -1;
  if (size < 0) {
    why = "cannot be read";
    return std::nullopt;
  }
  // The size is judged before anything is read, so an oversized file is refused without being
  // loaded.
  if (size > MaxBitmapFileBytes) {
    why = "a file of " + std::to_string(size) + " bytes, larger than any bitmap a panel shows";
    return std::nullopt;
  }
  // Only the first 4096 bytes at most are read here, enough for stb to report the dimensions from
  // the header without decoding pixels.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<std::streamoff>(size, 4096)));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  int w = 0, h = 0, n = 0;
  // An empty head means a zero-byte file, which stb is never handed.
  if (head.empty() || !stbi_info_from_memory(head.data(), static_cast<int>(head.size()), &w, &h, &n)) {
    why = "not a bitmap the panel can show (8- or 24-bit BMP)";
    return std::nullopt;
  }
  // The header's dimensions are checked before the whole file is decoded, so a small file claiming
  // a huge picture is refused here.
  if (!BitmapFits(w, h)) {
    why = "a bitmap of " + std::to_string(w) + " x " + std::to_string(h) + " pixels, beyond the largest the host draws";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  // The file is read a second time whole; DecodePanelBitmap repeats the header and size checks on
  // these bytes.
  ReadFileBytes(path, bytes);
  std::optional<Canvas> picture = DecodePanelBitmap(bytes);
  if (!picture) why = "not a bitmap the panel can show (8- or 24-bit BMP)";
  return picture;
}

// Case-insensitive comparison through Lower on both sides.
bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Rounds to the nearest pixel, halves away from zero: 2.5 units at 1 pixel per unit gives 3, and
// -2.5 gives -3.
int Pixels(double units, double perUnit) { return static_cast<int>(std::lround(units * perUnit)); }

constexpr int PlaceholderSide = 100;  // a gauge with neither a module nor a size given

}  // namespace

// The size is kept under 2^30 so that the casts of the byte count to int below cannot overflow.
std::optional<Canvas> DecodePanelBitmap(const std::vector<unsigned char>& bytes) {
  int w = 0, h = 0, n = 0;
  if (bytes.empty() || bytes.size() >= (1u << 30) ||
      !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n) || !BitmapFits(w, h))
    return std::nullopt;
  // Asking for 3 channels makes stb return packed RGB triples whatever the file's own channel
  // count.
  unsigned char* rgb = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 3);
  if (!rgb) return std::nullopt;
  Canvas out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
      // Packed as 0xRRGGBB; a black pixel packs to 0, which DrawStretched skips as not shown.
      out.SetPixel(x, y, (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
    }
  // The stb buffer is freed once its pixels are copied into the Canvas.
  stbi_image_free(rgb);
  return out;
}

// A box filter: each target pixel averages the picture pixels under it, or takes the nearest one
// when enlarging.
void DrawStretched(Canvas& onto, const Canvas& picture, int x, int y, int w, int h) {
  const int sw = picture.width(), sh = picture.height();
  // An empty target box or an empty picture draws nothing.
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  if (w == sw && h == sh) return onto.DrawOver(picture, x, y);  // at its own size: pixel for pixel
  // Picture pixels per target pixel. Shrinking 200 to 100 gives fx = 2, so dx = 3 covers columns 6
  // and 7; enlarging 50 to 100 gives fx = 0.5, so dx = 3 takes column (3.5 * 0.5) = 1, the one
  // under its centre.
  const double fx = double(sw) / w, fy = double(sh) / h;
  // Starting at max(0, -y) skips rows above the canvas, and the bound on onto.height() stops below
  // it, so every SetPixel lands inside.
  for (int dy = std::max(0, -y); dy < h && y + dy < onto.height(); ++dy) {
    // The picture rows under this panel row: one when enlarging, several when shrinking.
    int y0 = static_cast<int>(std::floor(dy * fy)), y1 = static_cast<int>(std::ceil((dy + 1) * fy));
    if (fy <= 1) y0 = std::min(sh - 1, static_cast<int>((dy + 0.5) * fy)), y1 = y0 + 1;
    // At least one picture row and never past the last, whatever rounding gave.
    y1 = std::min(std::max(y1, y0 + 1), sh);
    for (int dx = std::max(0, -x); dx < w && x + dx < onto.width(); ++dx) {
      int x0 = static_cast<int>(std::floor(dx * fx)), x1 = static_cast<int>(std::ceil((dx + 1) * fx));
      if (fx <= 1) x0 = std::min(sw - 1, static_cast<int>((dx + 0.5) * fx)), x1 = x0 + 1;
      x1 = std::min(std::max(x1, x0 + 1), sw);
      // Sums of the shown pixels' channels and their count, for a rounded average.
      unsigned long r = 0, g = 0, b = 0, shown = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          uint32_t c = picture.pixel(sx, sy);
          // A pixel of value 0 counts as not shown and adds nothing.
          if (!c) continue;
          r += c >> 16, g += (c >> 8) & 0xFF, b += c & 0xFF, ++shown;
        }
      // Where no pixel under it is shown, the target pixel keeps what was there.
      if (!shown) continue;
      // Adding shown / 2 before dividing rounds the average to the nearest value.
      uint32_t colour = uint32_t((r + shown / 2) / shown) << 16 | uint32_t((g + shown / 2) / shown) << 8 |
                        uint32_t((b + shown / 2) / shown);
      const unsigned long all = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
      // Fully covered pixels are set outright; partly covered ones are blended by the share shown,
      // e.g. 3 of 4 shown gives alpha 0.75.
      if (shown == all)
        onto.SetPixel(x + dx, y + dy, colour);
      else
        onto.SetPixel(x + dx, y + dy, Mix(colour, onto.pixel(x + dx, y + dy), double(shown) / all));
    }
  }
}

Canvas PlaceholderPicture(int w, int h, const std::string& name, GaugeProblem problem) {
  // At least 1 x 1, so a zero or negative size still gives a picture to blit.
  Canvas c(std::max(w, 1), std::max(h, 1), 0x3b3324);
  // Diagonal hatching, so that a placeholder never passes for a dark gauge face.
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if ((x + y) % 10 < 2) c.SetPixel(x, y, 0x5a4a2a);
  // Outline, then the name at (3,3) and the problem's label one label height below it.
  c.OutlineRect(0, 0, c.width(), c.height(), 0xf0b040);
  c.DrawLabel(name, 3, 3, 0xffe0a0);
  c.DrawLabel(ProblemLabel(problem), 3, 4 + Canvas::LabelHeight, 0xffffff);
  return c;
}

// ---- Opening ------------------------------------------------------------------------------------

PanelWindow::PanelWindow(const PanelConfig& config, VariableStore variables, WindowOptions options)
    : PanelWindow(config, std::make_shared<VariableStore>(std::move(variables)), std::move(options)) {}

// The shared store; the constructor taking a VariableStore by value wraps it in one.
PanelWindow::PanelWindow(const PanelConfig& config, std::shared_ptr<VariableStore> variables, WindowOptions options)
    : variables_(std::move(variables)),
      options_(std::move(options)),
      background_(config.background),
      warnings_(config.warnings) {
  open(config);
}

PanelWindow::PanelWindow(const std::string& modulePath, VariableStore variables, RunnerOptions options)
    : variables_(std::make_shared<VariableStore>(std::move(variables))),
      options_{std::move(options), GaugeTrouble::Throw, true} {
  // A panel config of this single module, so a module alone goes through the same opening as a
  // panel.
  PanelConfig alone = ModuleAlone(modulePath, BaseName(modulePath), modulePath);
  background_ = alone.background;
  open(alone);
}

void PanelWindow::open(const PanelConfig& config) {
  // Initial values fill only tokens the store lacks, so values already in the store win.
  for (const auto& [token, value] : config.initial)
    if (!variables_->all().count(token)) variables_->put(token, value);
  // The window's modules share one process, as in the simulator.
  if (!options_.runner.group) options_.runner.group = NewProcessGroup();
  // A failure in placing or set-up removes and unloads every module loaded so far, printing their
  // faults, before the exception goes on.
  try {
    place(config);
    // Set-up goes to every module at once through service, only when the options ask for it.
    if (options_.setUp) service(CodeSetUp);
  } catch (...) {
    teardown(Teardown::Print);
    throw;
  }
}

void PanelWindow::place(const PanelConfig& config) {
  const double sx = config.pixelsPerUnitX, sy = config.pixelsPerUnitY;
  std::map<std::string, size_t> loaded;
  for (const PanelGauge& g : config.gauges) {
    // Gauges without a module are keyed by their lowercased name, so repeats of one name share one
    // placeholder; the leading newline sets these keys apart from module paths.
    std::string key = g.module.empty() ? "\n" + Lower(g.name) : g.module;
    auto found = loaded.find(key);
    // Each module path is loaded once; every place naming it shares that module's index.
    if (found == loaded.end()) found = loaded.emplace(key, addModule(g)).first;
    Module& m = modules_[found->second];
    PlacedGauge p;
    p.module = found->second;
    p.name = g.name.empty() ? m.name : g.name;
    p.where = g.where;
    // A place asking for a gauge the module does not hold gets its own refused placeholder,
    // leaving the shared module running for its other places.
    if (m.gauge && !g.gauge.empty() && !SameName(g.gauge, m.gauge->layout().name)) {
      // The module is fine for its own gauge; this place shows a gauge it does not hold.
      PanelGauge other = g;
      other.module.clear();
      other.name = p.name;
      other.problem = GaugeProblem::Refused;
      other.why = g.module + " holds the gauge \"" + m.gauge->layout().name + "\", not \"" + g.gauge + "\"";
      p.module = addModule(other);
    } else if (m.gauge) {
      // The natural size is the root element's bitmap, the front of the chain; it stays 0 x 0 when
      // that bitmap is missing.
      const IndexedBitmap* root = m.bitmaps->get(m.gauge->layout().chain.front().bitmap);
      if (root) p.naturalW = root->width, p.naturalH = root->height;
    }
    // Sizes in panel units; 0 means not given. With a natural 200 x 100 and w = 50, h = lround(50
    // * 100 / 200) = 25.
    int w = g.w, h = g.h;
    if (p.naturalW && p.naturalH) {
      // One size given: the other follows the gauge's proportions.
      if (!w && !h) w = p.naturalW, h = p.naturalH;
      if (!h) h = std::max(1, static_cast<int>(std::lround(double(w) * p.naturalH / p.naturalW)));
      if (!w) w = std::max(1, static_cast<int>(std::lround(double(h) * p.naturalW / p.naturalH)));
    } else {
      // Without a natural size, a missing side copies the other, and both missing gives 100.
      if (!w) w = h ? h : PlaceholderSide;
      if (!h) h = w;
    }
    p.x = Pixels(g.x, sx), p.y = Pixels(g.y, sy), p.w = std::max(1, Pixels(w, sx)), p.h = std::max(1, Pixels(h, sy));
    // Position magnitude plus size is bounded per axis, in 64 bits, so neither a far placement nor
    // a huge gauge gets through.
    if (std::max(std::abs(int64_t(p.x)) + p.w, std::abs(int64_t(p.y)) + p.h) > MaxPanelSide)
      throw InputError(g.where + ": " + p.name + " at " + std::to_string(g.x) + "," + std::to_string(g.y) +
                       " reaches beyond the largest panel the host draws (" + std::to_string(MaxPanelSide) +
                       " pixels)");
    // A gauge is drawn whole before the window clips it: its own size is bounded too.
    if (int64_t(p.w) * p.h > MaxPanelPixels)
      throw InputError(g.where + ": " + p.name + " of " + std::to_string(p.w) + " x " + std::to_string(p.h) +
                       " pixels is beyond the largest gauge the host draws (" + std::to_string(MaxPanelPixels) +
                       " pixels in all)");
    // The index in gauges_ is the placed gauge's identity for clicks and drawing order.
    gauges_.push_back(p);
  }
  // A background bitmap that cannot be loaded becomes a warning and the window is drawn without
  // it, never an exception.
  std::optional<Canvas> image;
  if (!config.backgroundImage.empty()) {
    std::string why;
    image = LoadBackground(config.backgroundImage, why);
    const std::string where = config.backgroundWhere.empty() ? config.source : config.backgroundWhere;
    if (!image)
      warnings_.push_back({config.source, "file", GaugeProblem::None,
                           where + ": " + config.backgroundImage + ": " + why + "; the window is drawn without it"});
  }
  // A panel size of 0 means fitting it to the gauges.
  width_ = Pixels(config.width, sx);
  height_ = Pixels(config.height, sy);
  // A width alone: the height follows the background bitmap's proportions, else the gauges.
  if (width_ && !height_ && image)
    height_ = std::max(1, static_cast<int>(std::lround(double(width_) * image->height() / image->width())));
  // Whether each side fits the gauges is fixed before the loop, which changes width_ and height_.
  const bool fitWidth = !width_, fitHeight = !height_;
  for (const PlacedGauge& p : gauges_) {
    // The panel reaches the right and bottom edges of the farthest gauges; gauges at negative
    // positions do not make it smaller.
    if (fitWidth) width_ = std::max(width_, p.x + p.w);
    if (fitHeight) height_ = std::max(height_, p.y + p.h);
  }
  width_ = std::max(width_, 1);
  height_ = std::max(height_, 1);
  if (width_ > MaxPanelSide || height_ > MaxPanelSide || int64_t(width_) * height_ > MaxPanelPixels)
    throw InputError((config.sizeLine ? config.source + ":" + std::to_string(config.sizeLine) + ": size_mm: "
                                      : config.source + ": ") +
                     "a panel of " + std::to_string(width_) + " x " + std::to_string(height_) +
                     " pixels is beyond the largest the host draws (" + std::to_string(MaxPanelSide) + " on a side, " +
                     std::to_string(MaxPanelPixels) + " in all)");
  // The bitmap is stretched once, onto the background colour, so picture() copies it instead of
  // rescaling every frame.
  if (image) {
    backgroundImage_ = std::make_unique<Canvas>(width_, height_, background_);
    DrawStretched(*backgroundImage_, *image, 0, 0, width_, height_);
  }
}

// Returns the module's index in modules_; gaugeWhere_ holds its place in the config at the same
// index.
size_t PanelWindow::addModule(const PanelGauge& g) {
  Module m;
  m.key = g.module;
  m.name = g.name.empty() ? BaseName(g.module) : g.name;
  // No module path, or a problem already given, makes a placeholder; Missing when no problem was
  // given.
  if (g.module.empty() || g.problem != GaugeProblem::None) {
    m.problem = g.problem == GaugeProblem::None ? GaugeProblem::Missing : g.problem;
    m.why = g.why;
  } else {
    try {
      m.gauge = std::make_unique<LoadedGauge>(g.module, *variables_, options_.runner);
      m.bitmaps = std::make_unique<BitmapCache>(m.gauge->image());
      // A gauge alone is drawn at its root bitmap's size, and that draw names a missing one.
      if (!throwing() && !m.bitmaps->get(m.gauge->layout().chain.front().bitmap))
        throw HostError(g.module + ": the root element's bitmap " +
                        std::to_string(m.gauge->layout().chain.front().bitmap) + " is not in the module");
    } catch (const ModuleFault& e) {
      // In throwing mode a load fault leaves the window; otherwise the module stays as a
      // placeholder with its reason.
      if (throwing()) throw;
      m.bitmaps.reset();
      m.gauge.reset();
      m.problem = GaugeProblem::Faulted;
      m.why = e.what();
    } catch (const HostError& e) {
      if (throwing()) throw;
      m.bitmaps.reset();
      m.gauge.reset();
      m.problem = GaugeProblem::Refused;
      m.why = e.what();
    }
  }
  // Every problem is thrown in throwing mode, else kept as a warning.
  if (m.problem != GaugeProblem::None) {
    if (throwing()) throw HostError(g.where + ": " + m.name + ": " + ProblemLabel(m.problem) + ": " + m.why);
    warnings_.push_back(
        {g.where, m.name, m.problem, g.where + ": " + m.name + ": " + ProblemLabel(m.problem) + ": " + m.why});
  }
  // Modules with problems are kept too, so the index returned is always valid for its places.
  modules_.push_back(std::move(m));
  gaugeWhere_.push_back(g.where);
  return modules_.size() - 1;
}

// ---- Calls and faults -------------------------------------------------------------------------

bool PanelWindow::running(size_t index) const {
  // A module with any problem is kept but skipped by every call.
  const Module& m = modules_.at(index);
  return m.gauge && m.problem == GaugeProblem::None;
}

std::string PanelWindow::gaugeName(size_t index) const {
  const Module& m = modules_.at(index);
  return m.gauge ? m.gauge->layout().name : m.name;
}

// Only the first problem is recorded and warned about; later stops of the same module do nothing.
void PanelWindow::stop(size_t index, GaugeProblem problem, const std::string& why) {
  Module& m = modules_.at(index);
  if (m.problem != GaugeProblem::None) return;
  m.problem = problem;
  m.why = why;
  // Modules added outside addModule have no place in the config and are warned about without one.
  std::string where = index < gaugeWhere_.size() ? gaugeWhere_[index] : "";
  warnings_.push_back({where, m.name, problem,
                       (where.empty() ? "" : where + ": ") + m.name + ": " + ProblemLabel(problem) + ": " + why});
}

// Skips stopped modules; a HostError during the call stops the module as faulted unless in
// throwing mode. Other exceptions are not caught here.
void PanelWindow::call(const GaugeCall& what, CallWatch* watch, const std::function<void()>& make) {
  if (!running(what.module)) return;
  try {
    if (watch)
      watch->around(what, make);
    else
      make();
  } catch (const HostError& e) {
    if (throwing()) throw;
    // A module that breaks the host's rules while it runs (a text past its buffer) is
    // stopped like one that faults.
    stop(what.module, GaugeProblem::Faulted, e.what());
  }
}

// ---- The frame ----------------------------------------------------------------------------------

void PanelWindow::frames(int n, CallWatch* watch) {
  // Each frame updates every module before any pre-draw, then pre-draws and runs elements module
  // by module, then collects the calls they made.
  for (int f = 0; f < n; ++f, ++frames_) {
    for (size_t i = 0; i < modules_.size(); ++i) serviceOne(i, CodeUpdate, 0, watch);
    for (size_t i = 0; i < modules_.size(); ++i) {
      serviceOne(i, CodePreDraw, 0, watch);
      elements(i, watch);
    }
    collectCalls();
  }
}

// The code goes to each module in order, then their calls are collected once.
void PanelWindow::service(uint32_t code, uint32_t extra, CallWatch* watch) {
  for (size_t i = 0; i < modules_.size(); ++i) serviceOne(i, code, extra, watch);
  collectCalls();
}

void PanelWindow::serviceOne(size_t index, uint32_t code, uint32_t extra, CallWatch* watch) {
  if (!running(index)) return;
  LoadedGauge& gauge = *modules_[index].gauge;
  // Set up from the moment it is asked to be: a removal is due even when the set-up faulted.
  if (code == CodeSetUp) modules_[index].setUp = true;
  if (code == CodeRemove) modules_[index].setUp = false;
  // ServiceWhat(code) names the call for the watch and for fault reports.
  call({GaugeCall::Service, index, code, 0, &LoadedGauge::ServiceWhat(code)}, watch,
       [&] { gauge.service(code, extra); });
}

// Without a watch the whole chain is one call; with one, each element is its own call so a fault
// is traced to its element.
void PanelWindow::elements(size_t index, CallWatch* watch) {
  if (!running(index)) return;
  LoadedGauge& gauge = *modules_[index].gauge;
  if (!watch) {
    // One sequence of calls, so that an emulated module is entered once a frame.
    call({GaugeCall::Element, index, 0, 0, &gauge.elementWhat(0, 0)}, nullptr, [&] { gauge.runElements(); });
    return;
  }
  // Checking running() each time stops the chain at the first element that faults.
  for (size_t e = 0; e < gauge.layout().chain.size() && running(index); ++e)
    call({GaugeCall::Element, index, 0, e, &gauge.elementWhat(e, 0)}, watch, [&gauge, e] { gauge.runElement(e); });
}

// Key events go to the pending list, and refreshes during updates name the module variables.
void PanelWindow::collectCalls() {
  for (size_t i = 0; i < modules_.size(); ++i) {
    Module& m = modules_[i];
    if (!m.gauge) continue;
    // Ids refreshed during updates, each once, in the order first seen.
    std::vector<uint32_t>& read = m.refreshed;
    // callsSince(callsSeen), then callsSeen set to callCount(), so each call is collected once.
    for (const HostCall& c : m.gauge->callsSince(m.callsSeen)) {
      if (c.kind == HostCall::KeyEvent) {
        // Kept for whoever takes them; a window nobody asks keeps only the latest.
        if (pending_.size() >= LoadedGauge::MaxCallLog) pending_.erase(pending_.begin());
        pending_.push_back({i, c});
      }
      if (c.kind == HostCall::Refresh && c.during == CodeUpdate &&
          std::find(read.begin(), read.end(), c.id) == read.end())
        read.push_back(c.id);
    }
    m.callsSeen = m.gauge->callCount();
  }
}

// ---- Clicks ---------------------------------------------------------------------------------------

PanelClick PanelWindow::click(int x, int y) {
  PanelClick out;
  out.click.x = x;
  out.click.y = y;
  // Searching from the last placed gauge back means the one drawn last, on top, takes the click.
  for (size_t i = gauges_.size(); i-- > 0;) {
    const PlacedGauge& p = gauges_[i];
    if (x < p.x || y < p.y || x >= p.x + p.w || y >= p.y + p.h) continue;
    out.gauge = static_cast<int>(i);
    break;
  }
  if (out.gauge < 0) return out;
  const PlacedGauge& p = gauges_[static_cast<size_t>(out.gauge)];
  // In throwing mode a gauge without a natural size still takes clicks, in panel pixels relative
  // to its corner.
  if (!running(p.module) || (!p.naturalW && !throwing())) return out;  // a placeholder takes no clicks
  LoadedGauge& gauge = *modules_[p.module].gauge;
  // Panel pixels scaled back to the gauge's own: natural width 200 shown 100 wide at x = 10, a
  // click at x = 60 gives 50 * 200 / 100 = 100.
  int gx = p.naturalW ? static_cast<int>(int64_t(x - p.x) * p.naturalW / p.w) : x - p.x;
  int gy = p.naturalH ? static_cast<int>(int64_t(y - p.y) * p.naturalH / p.h) : y - p.y;
  out.click.x = gx;
  out.click.y = gy;
  const int area = gauge.areaAt(gx, gy);
  // A click on no area returns with the click in gauge pixels and no callback called.
  if (area < 0) return out;
  std::string what = "mouse area " + std::to_string(area + 1) + "'s callback";
  call({GaugeCall::Mouse, p.module, 0, static_cast<size_t>(area), &what}, nullptr,
       [&] { out.click = gauge.click(gx, gy); });
  // Collected at once so the key events raised by the callback reach the pending list and the
  // listener.
  collectCalls();
  if (keyEventListener_)
    for (const HostCall& event : out.click.events) keyEventListener_(event, *variables_);
  return out;
}

// Clicks an area by index, bypassing hit-testing, so a watch can drive each area directly.
ClickResult PanelWindow::clickArea(size_t module, size_t area, CallWatch* watch) {
  ClickResult out;
  if (!running(module)) return out;
  LoadedGauge& gauge = *modules_[module].gauge;
  std::string what = "mouse area " + std::to_string(area + 1) + "'s callback";
  call({GaugeCall::Mouse, module, 0, area, &what}, watch, [&] { out = gauge.clickArea(area); });
  collectCalls();
  if (keyEventListener_)
    for (const HostCall& event : out.events) keyEventListener_(event, *variables_);
  return out;
}

// Collecting first includes events from calls not yet collected; exchange leaves the list empty.
std::vector<PanelKeyEvent> PanelWindow::takeKeyEvents() {
  collectCalls();
  return std::exchange(pending_, {});
}

// ---- The picture --------------------------------------------------------------------------------

Canvas PanelWindow::picture(const DrawOptions& options) {
  // A copy of the pre-stretched background, else a plain canvas of the background colour.
  Canvas canvas = backgroundImage_ ? *backgroundImage_ : Canvas(width_, height_, background_);
  // Each module is drawn at most once per picture, however many places show it.
  std::map<size_t, Canvas> drawn;
  for (const PlacedGauge& p : gauges_) {
    Module& m = modules_[p.module];
    // A gauge alone with no root bitmap is drawn too: DrawGauge names what is missing.
    if (running(p.module) && (p.naturalW || throwing())) {
      auto it = drawn.find(p.module);
      if (it == drawn.end()) {
        std::optional<Canvas> picture;
        std::string what = "drawing";
        // Drawing goes through call(), so a fault while drawing stops the module and its places
        // fall to placeholders.
        call({GaugeCall::Element, p.module, 0, 0, &what}, nullptr,
             [&] { picture = DrawGauge(*m.gauge, *m.bitmaps, options); });
        if (picture) it = drawn.emplace(p.module, std::move(*picture)).first;
      }
      if (it != drawn.end()) {
        // Stretched to its place; without a natural size it is drawn at the size DrawGauge gave.
        DrawStretched(canvas, it->second, p.x, p.y, p.naturalW ? p.w : it->second.width(),
                      p.naturalH ? p.h : it->second.height());
        continue;
      }
    }
    // Every place whose gauge was not drawn shows a placeholder with the module's problem.
    canvas.Blit(PlaceholderPicture(p.w, p.h, p.name, m.problem), p.x, p.y);
  }
  return canvas;
}

// ---- Closing --------------------------------------------------------------------------------------

PanelWindow::~PanelWindow() { teardown(Teardown::Print); }

// Tears everything down, then throws the first module fault met, if any.
void PanelWindow::close() { teardown(Teardown::Throw); }

// Faults met while tearing down stop their modules and are among the warnings returned.
std::vector<PanelWarning> PanelWindow::closeWithWarnings() {
  teardown(Teardown::Warn);
  return warnings_;
}

void PanelWindow::teardown(Teardown how) {
  std::optional<ModuleFault> first;
  // The first ModuleFault is kept for Throw; in Warn mode faults stop their module; in Print mode,
  // and for other HostErrors in every mode, the message goes to stderr.
  auto fault = [&](size_t index, const HostError& e) {
    const ModuleFault* f = dynamic_cast<const ModuleFault*>(&e);
    if (f && !first) first = *f;
    if (f && how == Teardown::Warn) {
      stop(index, GaugeProblem::Faulted, e.what());
    } else if (how == Teardown::Print || !f) {
      std::fprintf(stderr, "gaugehost: %s\n", e.what());
    }
  };
  // Every gauge is removed first, then the modules unload, last loaded first, as each puts
  // back what it changed.
  for (size_t i = modules_.size(); i-- > 0;) {
    Module& m = modules_[i];
    // Bitmap caches go before any removal.
    m.bitmaps.reset();
    // Only modules set up and without problems are asked to remove; setUp is cleared before the
    // call so a throw does not leave it set.
    if (m.setUp && m.problem == GaugeProblem::None) try {
        m.setUp = false;
        m.gauge->service(CodeRemove);
      } catch (const HostError& e) {
        fault(i, e);
      }
    m.setUp = false;
  }
  // A second pass, after every removal, unloads in reverse load order; modules stopped as faulted
  // are not unloaded.
  for (size_t i = modules_.size(); i-- > 0;) try {
      Module& m = modules_[i];
      if (m.gauge && m.problem != GaugeProblem::Faulted) m.gauge->unload();
    } catch (const HostError& e) {
      fault(i, e);
    }
  while (!modules_.empty()) modules_.pop_back();
  // Thrown only after every module is removed, unloaded and destroyed, so a later destructor call
  // finds nothing left.
  if (how == Teardown::Throw && first) throw *first;
}

}  // namespace gaugehost
