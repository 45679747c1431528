// The live panel: the source read, the windows built and rebuilt, frames, the flight
// simulator's feed, pictures by view, the page's commands, and the watch on the files it
// came from.
//
//   Source and build     readSource, build, startingValues, gatherVariables
//   Running              waitForFrame, tick, runFrame, redraw, collectKeyEvents
//   What the page reads  views, picture, layout, status
//   What the page does   click, clickView, set, reset, control, seek
//   The watch on disk    watchList, filesChanged
#include "host/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "host/base/file_names.h"
#include "host/base/message_format.h"
#include "host/flight/recording.h"
#include "host/inputs/input.h"
#include "host/module/records.h"
#include "host/output/json_shapes.h"
#include "host/simulator/radio_model.h"
#include "host/simulator/variable_table.h"

namespace gaugehost::serve {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Key-event log entries beyond this are dropped from the front.
constexpr size_t MaxLogEntries = 500;
constexpr size_t MaxNotices = 20;
// How often the files are looked at; a change is taken once it has stood still for one
// look, so that a module half written by the linker is not loaded.
constexpr auto WatchEvery = std::chrono::milliseconds(250);

// Wall-clock time as microseconds since the epoch.
int64_t EpochMicros(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// A steady-clock moment as microseconds since the epoch, for pages to compare with theirs.
int64_t EpochMicros(Clock::time_point t) {
  // Subtracts the steady moment's age from the wall clock now. A frame applied 30 ms ago gives now
  // minus 30 ms.
  return EpochMicros(std::chrono::system_clock::now() -
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(Clock::now() - t));
}

}  // namespace

// ---- Source and build ------------------------------------------------------------------------

LivePanel::LivePanel(const std::string& file, LiveOptions options) : file_(file), options_(std::move(options)) {
  if (!fs::is_regular_file(file_)) throw InputError(file_ + ": no such file");
  // The feed and the link below are given this map.
  if (!options_.map.empty()) map_ = std::make_unique<FeedMap>(ReadFeedMap(options_.map));
  // Fills configs_ and player_, which startingValues reads.
  readSource();
  // Settings given on the command line are checked here, before anything runs.
  startingValues();
  if (!options_.feed.empty()) {
    feed_ = std::make_unique<LiveFeed>(*map_, ParseFeedAddress(options_.feed));
    // Runs on the feed's thread. The flag is set under the mutex, and waitForFrame is woken so the
    // line is drawn without waiting out the frame period.
    feed_->onLine([this] {
      {
        std::lock_guard lock(mutex_);
        feedWaiting_ = true;
      }
      wake_.notify_all();
    });
  }
  if (!options_.props.empty()) writer_ = std::make_unique<PropertyWriter>(ParseFeedAddress(options_.props));
  link_ = std::make_unique<FlightLink>(map_.get(), writer_.get(), options_.answerRadios);
  // build and watchList run under the same lock that every page method takes.
  std::lock_guard lock(mutex_);
  build(std::make_shared<VariableStore>(startingValues()));
  // The baseline that filesChanged compares later looks with.
  watched_ = watchList();
}

LivePanel::~LivePanel() {
  feed_.reset();  // its thread calls back into this object
  std::lock_guard lock(mutex_);
  windows_.clear();
}

// A scenario input gets a player; otherwise a --replay recording is wrapped as a scenario.
// OpenInput runs before anything is cleared, so if it throws the previous source stays.
void LivePanel::readSource() {
  Input in = OpenInput(file_, options_.search);
  player_.reset();
  configs_.clear();
  if (in.scenario) {
    player_ = std::make_unique<ScenarioPlayer>(std::move(*in.scenario));
  } else if (!options_.replay.empty()) {
    // A recorded flight under a panel: a scenario of the panel and the recording alone.
    Scenario s;
    s.source = file_;
    s.panel = in.panel;
    s.replayRecording = options_.replay;
    s.replayMap = options_.map;
    s.replayWhere = "--replay " + options_.replay;
    player_ = std::make_unique<ScenarioPlayer>(std::move(s));
  }
  // All windows are opened only for a panel.cfg without a scenario. Windows without a gauge are
  // left out, and if none is left it is an error.
  if (in.kind == InputKind::PanelCfg && options_.allWindows && !player_) {
    for (PanelConfig& w : OpenPanelWindows(file_, options_.search))
      if (!w.gauges.empty()) configs_.push_back(std::move(w));
    if (configs_.empty()) throw InputError(file_ + ": no window holds a gauge");
  } else {
    configs_.push_back(std::move(in.panel));
  }
}

// A scenario's panel starts from an empty store. Command-line settings are applied after the
// panel's initial values, so they win, and assign may throw on a bad one.
VariableStore LivePanel::startingValues() const {
  VariableStore v;
  if (!player_)
    for (const PanelConfig& c : configs_)
      for (const auto& [token, value] : c.initial) v.put(token, value);
  for (const std::string& s : options_.settings) v.assign(s);
  return v;
}

void LivePanel::build(const std::shared_ptr<VariableStore>& values) {
  windows_.clear();  // the old modules go first: a module is loaded once at a time
  views_.clear();
  windowPictures_.clear();
  loadError_.clear();
  variablesByModule_.clear();
  // Every rebuild starts the scenario at frame 0; callers that want a position run frames up to
  // it.
  scenarioFrame_ = 0;
  store_ = values;
  try {
    for (const PanelConfig& c : configs_) {
      windows_.push_back(std::make_unique<PanelWindow>(c, store_, WindowOptions{options_.runner}));
      // Key events from a gauge go to the flight link.
      windows_.back()->onKeyEvent([this](const HostCall& e, VariableStore& v) { link_->answer(e.id, v); });
    }
    // Every window a view, and every gauge in it one named by its gauge.
    std::map<std::string, int> names;
    // Each window's view is "window/N". A gauge view is "gauge/<name>", and the second and later
    // gauges of the same name, across all windows, get "-2", "-3" and so on.
    for (size_t w = 0; w < windows_.size(); ++w) {
      View whole;
      whole.id = "window/" + std::to_string(w), whole.window = w;
      views_.push_back(std::move(whole));
      for (size_t g = 0; g < windows_[w]->gauges().size(); ++g) {
        const std::string name = windows_[w]->gaugeName(windows_[w]->gauges()[g].module);
        const int n = ++names[name];
        View one;
        one.id = "gauge/" + name + (n > 1 ? "-" + std::to_string(n) : ""), one.window = w,
        one.gauge = static_cast<int>(g);
        views_.push_back(std::move(one));
      }
    }
    // A first frame runs before gathering, because gatherVariables skips modules that are not
    // running.
    runFrame();
    gatherVariables();
  } catch (const std::exception& e) {
    // A failed build leaves no windows or views, and the error is reported through loadError_.
    // layoutVersion_ moves on either way, so the page reads the new state.
    windows_.clear();
    views_.clear();
    loadError_ = e.what();
  }
  ++layoutVersion_;
  changed();
}

// Every variable a gauge reads: its elements' and those its module refreshes at an update.
void LivePanel::gatherVariables() {
  // For each window and module: the nonzero tokens the module refreshes and those its elements
  // read, each once, in the order they are first seen.
  variablesByModule_.assign(windows_.size(), {});
  for (size_t w = 0; w < windows_.size(); ++w) {
    PanelWindow& win = *windows_[w];
    variablesByModule_[w].assign(win.moduleCount(), {});
    for (size_t m = 0; m < win.moduleCount(); ++m) {
      if (!win.running(m)) continue;
      std::vector<uint32_t>& tokens = variablesByModule_[w][m];
      auto add = [&](uint32_t t) {
        if (t && std::find(tokens.begin(), tokens.end(), t) == tokens.end()) tokens.push_back(t);
      };
      for (uint32_t t : win.moduleVariables(m)) add(t);
      for (const ElementInfo& e : win.module(m).layout().chain)
        for (const VariableSlot& v : e.vars) add(v.token);
    }
  }
}

PanelWindow& LivePanel::window(size_t index) {
  // The message carries the reason the panel failed to load.
  if (windows_.empty()) throw BadRequest("no panel is loaded: " + loadError_);
  if (index >= windows_.size())
    throw BadRequest("no window " + std::to_string(index) + " (windows 0 to " + std::to_string(windows_.size() - 1) +
                     ")");
  return *windows_[index];
}

// ---- Running ---------------------------------------------------------------------------------

void LivePanel::waitForFrame(Clock::duration period) {
  std::unique_lock lock(mutex_);
  // Returns at the period after the last frame, or sooner when a feed line arrives; it returns at
  // once if one is already waiting.
  wake_.wait_until(lock, lastFrame_ + period, [&] { return feedWaiting_; });
}

void LivePanel::tick() {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  lastFrame_ = now;
  // The files are looked at every WatchEvery at most; each frame still runs between looks.
  if (now - lastCheck_ >= WatchEvery) {
    lastCheck_ = now;
    if (filesChanged()) {
      std::string what = windows_.empty() ? "loaded" : "reloaded";
      // A reload keeps the running values. When nothing is loaded yet, the panel starts from fresh
      // starting values.
      std::shared_ptr<VariableStore> keep =
          windows_.empty() ? std::make_shared<VariableStore>(startingValues()) : store_;
      // The scenario position is replayed after the rebuild: at frame 120, build sets 0 and
      // runFrame runs 120 times, stopping early at the end of the timeline.
      int at = scenarioFrame_;
      try {
        readSource();
        build(keep);
        if (player_)
          while (!windows_.empty() && scenarioFrame_ < at && scenarioFrame_ < player_->frames()) runFrame();
        // build catches its own failures, so its error becomes the notice in place of the
        // "reloaded" text.
        notices_.push_back(loadError_.empty() ? what + " " + file_ + " (changed on disk)" : loadError_);
      } catch (const std::exception& e) {
        // A panel file being edited may not read for a moment: the running panel stays.
        loadError_ = e.what();
        notices_.push_back(loadError_);
        changed();
      }
      if (notices_.size() > MaxNotices) notices_.erase(notices_.begin());
      // Refreshed even after a failure, so a broken file is not read again until it changes again.
      watched_ = watchList();
    }
  }
  // A waiting feed line runs a frame even while paused.
  if (!paused_ || feedWaiting_) runFrame();
  if (now - rateWindow_ >= std::chrono::seconds(1)) {
    double seconds = std::chrono::duration<double>(now - rateWindow_).count();
    // For example, 58 frames in 1.02 s gives 56.9 fps. frameMs_ is the mean busy time per frame in
    // that second.
    fps_ = framesInWindow_ / seconds;
    frameMs_ = framesInWindow_ ? busyInWindow_ / framesInWindow_ : 0;
    framesInWindow_ = 0, busyInWindow_ = 0;
    rateWindow_ = now;
    if (feed_) changed();  // the feed's age moves on
  }
}

void LivePanel::runFrame() {
  // Cleared first, even with nothing loaded, so waitForFrame does not keep returning at once.
  feedWaiting_ = false;
  if (windows_.empty()) return;
  if (player_ && scenarioFrame_ >= player_->frames()) {
    // Pauses, and reports it, once on reaching the end of the timeline.
    if (!paused_) paused_ = true, changed();  // the timeline's end
    return;
  }
  auto start = Clock::now();
  feedArrival_ = 0;  // a frame shows a line's arrival only where it applied one
  // appliedArrival and appliedTime are read only when a line was applied in this frame.
  if (feed_ && feed_->apply(*store_)) {
    feedArrival_ = EpochMicros(feed_->appliedArrival());
    appliedTime_ = feed_->appliedTime();
    if (!missingPrinted_) {
      // Once: the fields this aircraft lacks keep the panel's own values.
      missingPrinted_ = true;
      const FeedStatus s = feed_->status();
      for (const std::string& m : s.missing)
        std::cerr << "gaugehost: the feed lacks " << m << "; its value stays as set\n";
      if (!s.missing.empty())
        notices_.push_back(std::to_string(s.missing.size()) +
                           " fields of the map are not in this aircraft; they keep the panel's values");
    }
  }
  // Running modules are counted before and after the frame. A difference means a module stopped,
  // which changes the layout the page must read.
  size_t runningBefore = 0;
  for (auto& w : windows_)
    for (size_t m = 0; m < w->moduleCount(); ++m) runningBefore += w->running(m);
  // The scenario's step is applied to the first window only, then the scenario moves to the next
  // frame.
  if (player_) player_->apply(scenarioFrame_++, *windows_[0]);
  for (auto& w : windows_) w->frames(1);
  ++frameCount_;
  size_t runningAfter = 0;
  for (auto& w : windows_)
    for (size_t m = 0; m < w->moduleCount(); ++m) runningAfter += w->running(m);
  if (runningAfter != runningBefore) ++layoutVersion_, changed();  // a module faulted
  collectKeyEvents();
  redraw();
  ++framesInWindow_;
  busyInWindow_ += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void LivePanel::redraw() {
  const int64_t now = EpochMicros(std::chrono::system_clock::now());
  windowPictures_.clear();
  // Every window is pictured each frame. Only views asked for within WantedSeconds are updated;
  // patch and picture bring the others up to date on demand.
  for (auto& w : windows_) windowPictures_.push_back(w->picture());
  const auto wantedSince = Clock::now() - std::chrono::seconds(WantedSeconds);
  for (View& v : views_) {
    if (v.wanted < wantedSince) {
      v.current = false;  // nobody looks: drawn when asked for
      continue;
    }
    update(v, now);
  }
}

namespace {

// The parts of `now` that differ from `before` (same size), as rectangles: tiles of
// TileW x TileH compared, changed tiles joined along each band of rows, and bands of the same
// columns joined downward.
constexpr int TileW = 64, TileH = 32;

// Example: 200 x 64 pixels gives tile columns at 0, 64, 128 and 192 (the last 8 wide) and bands at
// rows 0 and 32. If tiles 64 and 128 differ in both bands, each band makes the run {64, 0, 128,
// 32}, and the second joins the first as {64, 0, 128, 64}.
std::vector<LivePanel::Rect> ChangedParts(const std::vector<uint32_t>& now, const std::vector<uint32_t>& before,
                                          int width, int height) {
  std::vector<LivePanel::Rect> rects, open;  // open: the last band's runs, which the next may join
  for (int y0 = 0; y0 < height; y0 += TileH) {
    // The last band is shorter when the height is not a multiple of TileH.
    const int h = std::min(TileH, height - y0);
    std::vector<LivePanel::Rect> band;
    for (int x0 = 0; x0 < width; x0 += TileW) {
      const int w = std::min(TileW, width - x0);
      bool changed = false;
      // Stops at the first row of the tile that differs.
      for (int y = y0; y < y0 + h && !changed; ++y) {
        const size_t at = static_cast<size_t>(y) * width + x0;
        changed = !std::equal(now.begin() + static_cast<long>(at), now.begin() + static_cast<long>(at + w),
                              before.begin() + static_cast<long>(at));
      }
      if (!changed) continue;
      // Two runs join only when they touch.
      if (!band.empty() && band.back().x + band.back().w == x0)
        band.back().w += w;
      else
        band.push_back({x0, y0, w, h});
    }
    std::vector<LivePanel::Rect> next;
    for (LivePanel::Rect r : band) {
      auto above =
          std::find_if(open.begin(), open.end(), [&](const LivePanel::Rect& o) { return o.x == r.x && o.w == r.w; });
      if (above != open.end()) {
        r = {above->x, above->y, above->w, above->h + r.h};
        open.erase(above);
      }
      next.push_back(r);
    }
    rects.insert(rects.end(), open.begin(), open.end());
    open = std::move(next);
  }
  // The last band's rectangles are finished too.
  rects.insert(rects.end(), open.begin(), open.end());
  return rects;
}

}  // namespace

void LivePanel::update(View& v, int64_t now) {
  // Skips views whose window has no picture in this set.
  if (v.window >= windowPictures_.size()) return;
  const Canvas& picture = windowPictures_[v.window];
  std::optional<Canvas> own;
  if (v.gauge >= 0) {
    const PlacedGauge& g = windows_[v.window]->gauges()[static_cast<size_t>(v.gauge)];
    // A gauge view shows only its gauge's part of the window.
    own = picture.Region(g.x, g.y, g.w, g.h);
  }
  const Canvas& shown = own ? *own : picture;
  // A view that was not current, or whose size changed, gets a change covering the whole picture
  // with base 0.
  const bool comparable = v.current && shown.width() == v.width && shown.height() == v.height;
  v.current = true;
  // Unchanged pixels keep the same version, and no change is reported.
  if (comparable && shown.pixels() == v.pixels) return;
  Picture change;
  // The change applies on top of the version it was compared with. Version 0 means nothing was
  // drawn yet, so it also gives a whole change.
  change.base = comparable && v.whole.version ? v.whole.version : 0;
  change.rects = change.base ? ChangedParts(shown.pixels(), v.pixels, v.width, v.height)
                             : std::vector<Rect>{{0, 0, shown.width(), shown.height()}};
  v.pixels = shown.pixels();
  v.width = shown.width(), v.height = shown.height();
  // Each new version drops both PNGs. They are encoded only when asked for, once per version.
  v.whole.version++;
  v.whole.base = 0;
  v.whole.width = v.width, v.whole.height = v.height;
  v.whole.rects = {{0, 0, v.width, v.height}};
  v.whole.png.reset();
  v.whole.drawn = now;
  v.whole.feedArrival = feedArrival_;
  v.wholeEncoded = false;
  change.version = v.whole.version;
  change.width = v.width, change.height = v.height;
  change.drawn = now;
  change.feedArrival = feedArrival_;
  v.change = std::move(change);
  v.changeEncoded = false;
  changed();
}

void LivePanel::collectKeyEvents() {
  bool any = false;
  for (auto& w : windows_)
    for (const PanelKeyEvent& e : w->takeKeyEvents()) {
      // Numbered by logSeq_, which keeps counting when old entries are dropped, so status can
      // return just the entries after a given number.
      Json entry = {{"seq", logSeq_}, {"frame", frameCount_}, {"gauge", w->gaugeName(e.module)}};
      entry.update(KeyEventJson(e.event));
      log_.push_back({logSeq_++, std::move(entry)});
      if (log_.size() > MaxLogEntries) log_.pop_front();
      any = true;
    }
  if (any) changed();
}

// ---- What the page reads ---------------------------------------------------------------------

std::vector<std::string> LivePanel::views() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const View& v : views_) out.push_back(v.id);
  return out;
}

// Linear search. The pointer is valid only until views_ is rebuilt, and callers hold the mutex.
LivePanel::View* LivePanel::findView(const std::string& id) {
  for (View& v : views_)
    if (v.id == id) return &v;
  return nullptr;
}

namespace {

void Encode(LivePanel::Picture& p, const std::vector<uint32_t>& pixels, int width, int height) {
  // A change covering the whole picture is encoded as the picture itself.
  if (p.rects.size() == 1 && p.rects[0].w == width && p.rects[0].h == height) {
    p.png = std::make_shared<const std::string>(Canvas(width, height, pixels).EncodePngFast());
    return;
  }
  int atlasW = 1, atlasH = 0;
  // Otherwise the rectangles are stacked top to bottom, left-aligned, in an atlas as wide as the
  // widest one. Rectangles 128x64 and 64x32 give a 128x96 atlas, the second in rows 64 to 95.
  for (const LivePanel::Rect& r : p.rects) atlasW = std::max(atlasW, r.w), atlasH += r.h;
  // At least one row, so an empty rectangle list still encodes a 1x1 image.
  std::vector<uint32_t> atlas(static_cast<size_t>(atlasW) * std::max(atlasH, 1));
  int at = 0;
  for (const LivePanel::Rect& r : p.rects)
    for (int y = 0; y < r.h; ++y, ++at)
      std::copy_n(pixels.begin() + static_cast<long>(static_cast<size_t>(r.y + y) * width + r.x), r.w,
                  atlas.begin() + static_cast<long>(static_cast<size_t>(at) * atlasW));
  p.png = std::make_shared<const std::string>(Canvas(atlasW, std::max(atlasH, 1), std::move(atlas)).EncodePngFast());
}

}  // namespace

std::optional<LivePanel::Picture> LivePanel::patch(const std::string& id) {
  std::lock_guard lock(mutex_);
  View* v = findView(id);
  if (!v) return std::nullopt;
  // Marks the view as wanted, so redraw keeps it current for WantedSeconds.
  v->wanted = Clock::now();
  if (!v->current) update(*v, EpochMicros(std::chrono::system_clock::now()));
  // Unknown view, or nothing drawn yet: no picture.
  if (v->pixels.empty()) return std::nullopt;
  if (!v->changeEncoded) {
    Encode(v->change, v->pixels, v->width, v->height);
    v->changeEncoded = true;
  }
  return v->change;
}

std::optional<LivePanel::Picture> LivePanel::picture(const std::string& id) {
  std::lock_guard lock(mutex_);
  View* v = findView(id);
  if (!v) return std::nullopt;
  v->wanted = Clock::now();
  if (!v->current) update(*v, EpochMicros(std::chrono::system_clock::now()));
  if (v->pixels.empty()) return std::nullopt;
  if (!v->wholeEncoded) {
    Encode(v->whole, v->pixels, v->width, v->height);
    v->wholeEncoded = true;
  }
  return v->whole;
}

Json LivePanel::layout(size_t index) {
  std::lock_guard lock(mutex_);
  // An index past the last config reads the last config. The windows and gauges below are filled
  // only when `index` names a loaded window.
  const PanelConfig& config = configs_.at(std::min(index, configs_.size() - 1));
  Json out = {{"source", file_},      {"title", config.title},           {"window", config.window},
              {"windowIndex", index}, {"layoutVersion", layoutVersion_}, {"rate", rate_},
              {"error", loadError_}};
  // How this host runs modules: where it cannot survive a module that crashes, the page says so.
  out["runner"] = {{"kind", RunnerKind()}, {"survivesModuleCrash", Capabilities().survivesModuleCrash}};
  out["scenario"] = player_ ? Json{{"frames", player_->frames()}, {"replay", player_->recording() != nullptr}} : Json();
  out["feed"] = feed_ ? Json(feed_->status().address) : Json();
  Json windows = Json::array(), views = Json::array();
  for (size_t w = 0; w < configs_.size(); ++w)
    windows.push_back({{"index", w},
                       {"window", configs_[w].window},
                       {"title", configs_[w].title},
                       {"view", "window/" + std::to_string(w)}});
  for (const View& v : views_) views.push_back({{"view", v.id}, {"window", v.window}, {"gauge", v.gauge}});
  out["windows"] = windows;
  out["views"] = views;
  Json gauges = Json::array(), variables = Json::object();
  if (index < windows_.size()) {
    PanelWindow& win = *windows_[index];
    out["width"] = win.width(), out["height"] = win.height();
    gauges = PlacedGaugesJson(win, false);
    for (size_t i = 0; i < win.gauges().size(); ++i) {
      const PlacedGauge& g = win.gauges()[i];
      Json& j = gauges[i];
      Json areas = Json::array(), tokens = Json::array();
      for (const View& v : views_)
        if (v.window == index && v.gauge == static_cast<int>(i)) j["view"] = v.id;
      if (win.running(g.module)) {
        LoadedGauge& gauge = win.module(g.module);
        j["tooltip"] = gauge.layout().tooltip;
        // Scale from the gauge's natural size to its placed size; a natural size of 0 gives 1. At
        // natural 100 and placed 150 (1.5), an area with x 3 and w 5 gets x g.x+4 and w 8: corners
        // are floored and sizes rounded up.
        double sx = g.naturalW ? double(g.w) / g.naturalW : 1, sy = g.naturalH ? double(g.h) / g.naturalH : 1;
        for (const MouseAreaInfo& a : gauge.layout().areas) {
          // Only child areas are listed.
          if (a.kind != rec::AreaChild) continue;
          areas.push_back({{"x", g.x + int(std::floor(a.x * sx))},
                           {"y", g.y + int(std::floor(a.y * sy))},
                           {"w", int(std::ceil(a.w * sx))},
                           {"h", int(std::ceil(a.h * sy))},
                           {"cursor", CursorName(a.cursor)}});
        }
        // Checked because variablesByModule_ is empty after a failed build.
        if (index < variablesByModule_.size() && g.module < variablesByModule_[index].size())
          for (uint32_t t : variablesByModule_[index][g.module]) {
            tokens.push_back(t);
            variables[std::to_string(t)] = VariableInfoJson(t);
          }
      }
      j["areas"] = areas;
      j["variables"] = tokens;
    }
  } else {
    out["width"] = 0, out["height"] = 0;
  }
  out["gauges"] = gauges;
  out["variables"] = variables;
  return out;
}

Json LivePanel::valuesJson() const {
  Json values = Json::object();
  if (!store_) return values;
  for (const auto& window : variablesByModule_)
    for (const auto& tokens : window)
      for (uint32_t t : tokens) values[std::to_string(t)] = VariableValueJson(store_->get(t));
  return values;
}

Json LivePanel::feedJson() const {
  // Null when there is neither a feed nor a property writer.
  if (!feed_ && !writer_) return Json();
  Json out = Json::object();
  if (feed_) {
    const FeedStatus s = feed_->status();
    out = {{"address", s.address},
           {"state", s.state},
           {"from", s.from},
           {"age", s.age < 0 ? Json() : Json(std::round(s.age * 10) / 10)},
           {"simTime", s.simTime},
           {"lines", s.counts.lines},
           {"refused", s.counts.refused},
           {"badValues", s.counts.badValues},
           {"foreign", s.counts.foreign},
           {"lastProblem", s.lastProblem},
           {"missing", s.missing}};
  }
  if (writer_)
    out["props"] = {{"address", writer_->address().text()},
                    {"connected", writer_->connected()},
                    {"sent", writer_->sent()},
                    {"dropped", writer_->dropped()}};
  return out;
}

Json LivePanel::elements(size_t index) {
  std::lock_guard lock(mutex_);
  PanelWindow& win = window(index);
  Json out = {{"frame", frameCount_}, {"gauges", PlacedGaugesJson(win, true)}};
  // Null while the feed still waits for its first line.
  out["feedTime"] = feed_ && feed_->status().state != "waiting" ? Json(appliedTime_) : Json();
  out["scenarioFrame"] = player_ ? Json(scenarioFrame_) : Json();
  return out;
}

uint64_t LivePanel::version() {
  std::lock_guard lock(mutex_);
  return version_;
}

Json LivePanel::status(uint64_t logFrom) {
  std::lock_guard lock(mutex_);
  Json problems = Json::array();
  for (auto& w : windows_)
    for (size_t m = 0; m < w->moduleCount(); ++m)
      if (!w->running(m))
        problems.push_back({{"gauge", w->gaugeName(m)}, {"problem", ProblemLabel(w->problem(m))}, {"why", w->why(m)}});
  Json log = Json::array();
  for (const LogEntry& e : log_)
    if (e.seq >= logFrom) log.push_back(e.entry);
  Json pictures = Json::object();
  for (const View& v : views_) pictures[v.id] = v.whole.version;
  return {{"version", version_},
          {"layoutVersion", layoutVersion_},
          {"pictureVersion", views_.empty() ? 0 : views_[0].whole.version},
          {"pictures", pictures},
          {"frame", frameCount_},
          {"scenarioFrame", player_ ? Json(scenarioFrame_) : Json()},
          {"paused", paused_},
          {"fps", std::round(fps_ * 10) / 10},
          {"frameMs", std::round(frameMs_ * 1000) / 1000},
          {"rate", rate_},
          {"values", valuesJson()},
          {"problems", problems},
          {"feed", feedJson()},
          {"log", log},
          {"logNext", logSeq_},
          {"notices", notices_},
          {"error", loadError_}};
}

// ---- What the page does ----------------------------------------------------------------------

Json LivePanel::clickLocked(size_t index, int x, int y) {
  PanelWindow& win = window(index);
  // Bounds are in window pixels.
  if (x < 0 || y < 0 || x >= win.width() || y >= win.height())
    throw BadRequest("click " + std::to_string(x) + "," + std::to_string(y) + " is outside the panel (" +
                     std::to_string(win.width()) + " x " + std::to_string(win.height()) + ")");
  PanelClick hit = win.click(x, y);
  // Key events from the click are logged at once, without waiting for the next frame.
  collectKeyEvents();
  changed();
  return PanelClickJson(win, x, y, hit);
}

Json LivePanel::click(size_t index, int x, int y) {
  std::lock_guard lock(mutex_);
  return clickLocked(index, x, y);
}

Json LivePanel::clickView(const std::string& id, int x, int y) {
  std::lock_guard lock(mutex_);
  View* v = findView(id);
  if (!v) throw BadRequest("no view '" + id + "'");
  // Checked against the view's last drawn size, so a view never drawn refuses every click.
  if (x < 0 || y < 0 || x >= v->width || y >= v->height)
    throw BadRequest("click " + std::to_string(x) + "," + std::to_string(y) + " is outside " + id);
  if (v->gauge < 0) return clickLocked(v->window, x, y);
  const PlacedGauge& g = window(v->window).gauges()[static_cast<size_t>(v->gauge)];
  // Gauge-view coordinates are moved by the gauge's place in its window: a gauge at (100, 40)
  // clicked at (5, 5) is a window click at (105, 45).
  return clickLocked(v->window, g.x + x, g.y + y);
}

void LivePanel::set(uint32_t token, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (windows_.empty()) throw BadRequest("no panel is loaded: " + loadError_);
  try {
    // Parsed as "token=value" like a command-line setting.
    store_->assign(std::to_string(token) + "=" + value);
  } catch (const std::invalid_argument& e) {
    throw BadRequest(e.what());
  }
  changed();
}

void LivePanel::reset() {
  std::lock_guard lock(mutex_);
  if (windows_.empty()) throw BadRequest("no panel is loaded: " + loadError_);
  // A scenario is rebuilt from an empty store and starts at frame 0. Otherwise the starting values
  // are copied into the same store the windows already use.
  if (player_)
    build(std::make_shared<VariableStore>());
  else
    *store_ = startingValues();
  changed();
}

void LivePanel::control(const std::string& action) {
  std::lock_guard lock(mutex_);
  if (action == "pause") {
    paused_ = true;
  } else if (action == "run") {
    // "run" at the end of the timeline starts the scenario again from the beginning.
    if (player_ && scenarioFrame_ >= player_->frames()) build(std::make_shared<VariableStore>());
    paused_ = false;
  } else if (action == "step") {
    paused_ = true;
    // Runs exactly one frame; at the end of the timeline that frame does nothing.
    runFrame();
  } else {
    throw BadRequest("unknown action '" + action + "' (pause, run or step)");
  }
  changed();
}

void LivePanel::seek(int frame) {
  std::lock_guard lock(mutex_);
  if (!player_) throw BadRequest("the panel plays no scenario");
  if (frame < 0 || frame >= player_->frames())
    throw BadRequest("frame " + std::to_string(frame) + " is outside the timeline (0 to " +
                     std::to_string(player_->frames() - 1) + ")");
  // Frames replay from the start: a scenario's state is what its steps made of it.
  build(std::make_shared<VariableStore>());
  while (!windows_.empty() && scenarioFrame_ <= frame) runFrame();
  paused_ = true;
  changed();
}

// ---- The watch on disk -----------------------------------------------------------------------

std::vector<LivePanel::Watched> LivePanel::watchList() const {
  // The panel file, each config's source and background image, each gauge module, and the
  // recording.
  std::vector<fs::path> paths = {file_};
  for (const PanelConfig& c : configs_) {
    if (!c.source.empty()) paths.push_back(c.source);
    if (!c.backgroundImage.empty()) paths.push_back(c.backgroundImage);
    for (const PanelGauge& g : c.gauges)
      if (!g.module.empty()) paths.push_back(g.module);
  }
  if (player_ && player_->recording()) paths.push_back(player_->recording()->path());
  std::vector<Watched> out;
  for (const fs::path& p : paths) {
    // Each path is looked at once.
    if (std::any_of(out.begin(), out.end(), [&](const Watched& w) { return w.path == p; })) continue;
    Watched w{p, {}, 0, false};
    std::error_code ec;
    w.time = fs::last_write_time(p, ec);
    // A path that cannot be read is recorded as not existing, with size 0, so its appearance also
    // counts as a change.
    if (!ec) {
      w.exists = true;
      w.size = fs::file_size(p, ec);
    }
    out.push_back(w);
  }
  return out;
}

// Called once per WatchEvery. A difference is reported only when two looks in a row see the same
// new state. If a module is written at 0 ms and 200 ms, the look at 250 ms notes it and the look
// at 500 ms reports it. A change between two looks starts the wait over.
bool LivePanel::filesChanged() {
  std::vector<Watched> now = watchList();
  if (now == watched_) {
    // The files are back to what was loaded: any change seen earlier is forgotten.
    changeSeen_ = false;
    return false;
  }
  // Changed since the last look too: wait until it stands still.
  if (!changeSeen_ || now != pending_) {
    changeSeen_ = true;
    pending_ = now;
    return false;
  }
  changeSeen_ = false;
  return true;
}

}  // namespace gaugehost::serve
