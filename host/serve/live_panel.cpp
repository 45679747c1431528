// The live panel: the source read, the panel built and rebuilt, frames, pictures, the page's
// commands, and the watch on the files it came from.
//
//   Source and build     readSource, build, startingValues, gatherVariables
//   Running              tick, runFrame, redraw, collectKeyEvents
//   What the page reads  layout, waitForStatus, picture
//   What the page does   click, set, reset, control, seek
//   The watch on disk    watchList, filesChanged
#include "host/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/base/file_names.h"
#include "host/base/message_format.h"
#include "host/inputs/input.h"
#include "host/module/records.h"
#include "host/output/json_shapes.h"
#include "host/simulator/radio_model.h"
#include "host/simulator/variable_table.h"

namespace gaugehost::serve {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t MaxLogEntries = 500;
constexpr size_t MaxNotices = 20;
// How often the files are looked at; a change is taken once it has stood still for one
// look, so that a module half written by the linker is not loaded.
constexpr auto WatchEvery = std::chrono::milliseconds(250);

}  // namespace

// ---- Source and build ------------------------------------------------------------------------

LivePanel::LivePanel(const std::string& file, LiveOptions options) : file_(file), options_(std::move(options)) {
  if (!fs::is_regular_file(file_)) throw InputError(file_ + ": no such file");
  readSource();
  // Settings given on the command line are checked here, before anything runs.
  startingValues();
  std::lock_guard lock(mutex_);
  build(startingValues());
  watched_ = watchList();
}

LivePanel::~LivePanel() {
  std::lock_guard lock(mutex_);
  window_.reset();
}

void LivePanel::readSource() {
  Input in = OpenInput(file_, options_.search);
  config_ = std::move(in.panel);
  scenario_ = std::move(in.scenario);
}

VariableStore LivePanel::startingValues() const {
  VariableStore v;
  if (!scenario_)
    for (const auto& [token, value] : config_.initial) v.put(token, value);
  for (const std::string& s : options_.settings) v.assign(s);
  return v;
}

void LivePanel::build(const VariableStore& values) {
  window_.reset();  // the old modules go first: a module is loaded once at a time
  loadError_.clear();
  variablesByModule_.clear();
  scenarioFrame_ = 0;
  try {
    window_ = std::make_unique<PanelWindow>(config_, values, WindowOptions{options_.runner});
    if (options_.answerRadios)
      window_->onKeyEvent([](const HostCall& e, VariableStore& v) { AnswerRadioKeyEvent(e.id, v); });
    runFrame();
    gatherVariables();
  } catch (const std::exception& e) {
    window_.reset();
    loadError_ = e.what();
  }
  ++layoutVersion_;
  changed();
}

// Every variable a gauge reads: its elements' and those its module refreshes at an update.
void LivePanel::gatherVariables() {
  variablesByModule_.assign(window_->moduleCount(), {});
  for (size_t m = 0; m < window_->moduleCount(); ++m) {
    if (!window_->running(m)) continue;
    std::vector<uint32_t>& tokens = variablesByModule_[m];
    auto add = [&](uint32_t t) {
      if (t && std::find(tokens.begin(), tokens.end(), t) == tokens.end()) tokens.push_back(t);
    };
    LoadedGauge& panel = window_->module(m);
    for (uint32_t t : window_->moduleVariables(m)) add(t);
    for (const ElementInfo& e : panel.layout().chain)
      for (const VariableSlot& v : e.vars) add(v.token);
  }
}

// ---- Running ---------------------------------------------------------------------------------

void LivePanel::tick() {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  if (now - lastCheck_ >= WatchEvery) {
    lastCheck_ = now;
    if (filesChanged()) {
      std::string what = window_ ? "reloaded" : "loaded";
      VariableStore keep = window_ ? window_->variables() : startingValues();
      int at = scenarioFrame_;
      try {
        readSource();
        build(keep);
        if (scenario_) {
          while (window_ && scenarioFrame_ < at && scenarioFrame_ < scenario_->frames) runFrame();
        }
        notices_.push_back(loadError_.empty() ? what + " " + file_ + " (changed on disk)" : loadError_);
      } catch (const std::exception& e) {
        // A panel file being edited may not read for a moment: the running panel stays.
        loadError_ = e.what();
        notices_.push_back(loadError_);
        changed();
      }
      if (notices_.size() > MaxNotices) notices_.erase(notices_.begin());
      watched_ = watchList();
    }
  }
  if (!paused_) runFrame();
  if (now - rateWindow_ >= std::chrono::seconds(1)) {
    double seconds = std::chrono::duration<double>(now - rateWindow_).count();
    fps_ = framesInWindow_ / seconds;
    frameMs_ = framesInWindow_ ? busyInWindow_ / framesInWindow_ : 0;
    framesInWindow_ = 0, busyInWindow_ = 0;
    rateWindow_ = now;
  }
}

void LivePanel::runFrame() {
  if (!window_) return;
  if (scenario_ && scenarioFrame_ >= scenario_->frames) {
    if (!paused_) paused_ = true, changed();  // the timeline's end
    return;
  }
  auto start = Clock::now();
  size_t runningBefore = 0;
  for (size_t m = 0; m < window_->moduleCount(); ++m) runningBefore += window_->running(m);
  if (scenario_) ApplyScenarioFrame(*scenario_, scenarioFrame_++, *window_);
  window_->frames(1);
  size_t runningAfter = 0;
  for (size_t m = 0; m < window_->moduleCount(); ++m) runningAfter += window_->running(m);
  if (runningAfter != runningBefore) ++layoutVersion_, changed();  // a module faulted
  collectKeyEvents();
  redraw();
  ++framesInWindow_;
  busyInWindow_ += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void LivePanel::redraw() {
  if (!window_) return;
  Canvas picture = window_->picture();
  if (picture.width() == pictureW_ && picture.height() == pictureH_ && picture.pixels() == canvasPixels_) return;
  canvasPixels_ = picture.pixels();
  pictureW_ = picture.width(), pictureH_ = picture.height();
  png_ = picture.EncodePng();
  ++pictureVersion_;
  changed();
}

void LivePanel::collectKeyEvents() {
  std::vector<PanelKeyEvent> events = window_->takeKeyEvents();
  for (const PanelKeyEvent& e : events) {
    Json entry = {{"seq", logSeq_}, {"frame", window_->frameCount()}, {"gauge", window_->gaugeName(e.module)}};
    entry.update(KeyEventJson(e.event));
    log_.push_back({logSeq_++, std::move(entry)});
    if (log_.size() > MaxLogEntries) log_.pop_front();
  }
  if (!events.empty()) changed();
}

// ---- What the page reads ---------------------------------------------------------------------

Json LivePanel::layout() {
  std::lock_guard lock(mutex_);
  Json out = {
      {"source", file_}, {"title", config_.title}, {"window", config_.window}, {"layoutVersion", layoutVersion_},
      {"rate", rate_},   {"error", loadError_}};
  // How this host runs modules: where it cannot survive a module that crashes, the page says so.
  out["runner"] = {{"kind", RunnerKind()}, {"survivesModuleCrash", Capabilities().survivesModuleCrash}};
  out["scenario"] = scenario_ ? Json{{"frames", scenario_->frames}} : Json();
  Json gauges = Json::array(), variables = Json::object();
  if (window_) {
    out["width"] = window_->width(), out["height"] = window_->height();
    gauges = PlacedGaugesJson(*window_, false);
    for (size_t i = 0; i < window_->gauges().size(); ++i) {
      const PlacedGauge& g = window_->gauges()[i];
      Json& j = gauges[i];
      Json areas = Json::array(), tokens = Json::array();
      if (window_->running(g.module)) {
        LoadedGauge& gauge = window_->module(g.module);
        j["tooltip"] = gauge.layout().tooltip;
        double sx = g.naturalW ? double(g.w) / g.naturalW : 1, sy = g.naturalH ? double(g.h) / g.naturalH : 1;
        for (const MouseAreaInfo& a : gauge.layout().areas) {
          if (a.kind != rec::AreaChild) continue;
          areas.push_back({{"x", g.x + int(std::floor(a.x * sx))},
                           {"y", g.y + int(std::floor(a.y * sy))},
                           {"w", int(std::ceil(a.w * sx))},
                           {"h", int(std::ceil(a.h * sy))},
                           {"cursor", CursorName(a.cursor)}});
        }
        if (g.module < variablesByModule_.size())
          for (uint32_t t : variablesByModule_[g.module]) {
            tokens.push_back(t);
            variables[std::to_string(t)] = VariableInfoJson(t);
          }
      }
      j["areas"] = areas;
      j["variables"] = tokens;
    }
  } else {
    out["width"] = pictureW_, out["height"] = pictureH_;
  }
  out["gauges"] = gauges;
  out["variables"] = variables;
  return out;
}

Json LivePanel::valuesJson() const {
  Json values = Json::object();
  if (!window_) return values;
  for (const auto& tokens : variablesByModule_)
    for (uint32_t t : tokens) values[std::to_string(t)] = VariableValueJson(window_->variables().get(t));
  return values;
}

Json LivePanel::waitForStatus(uint64_t since, uint64_t logFrom, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return version_ > since; });
  Json problems = Json::array();
  if (window_)
    for (size_t m = 0; m < window_->moduleCount(); ++m)
      if (!window_->running(m))
        problems.push_back({{"gauge", window_->gaugeName(m)},
                            {"problem", ProblemLabel(window_->problem(m))},
                            {"why", window_->why(m)}});
  Json log = Json::array();
  for (const LogEntry& e : log_)
    if (e.seq >= logFrom) log.push_back(e.entry);
  return {{"version", version_},
          {"layoutVersion", layoutVersion_},
          {"pictureVersion", pictureVersion_},
          {"frame", window_ ? window_->frameCount() : 0},
          {"scenarioFrame", scenario_ ? Json(scenarioFrame_) : Json()},
          {"paused", paused_},
          {"fps", std::round(fps_ * 10) / 10},
          {"frameMs", std::round(frameMs_ * 1000) / 1000},
          {"rate", rate_},
          {"values", valuesJson()},
          {"problems", problems},
          {"log", log},
          {"logNext", logSeq_},
          {"notices", notices_},
          {"error", loadError_}};
}

std::pair<uint64_t, std::string> LivePanel::picture() {
  std::lock_guard lock(mutex_);
  return {pictureVersion_, png_};
}

// ---- What the page does ----------------------------------------------------------------------

Json LivePanel::click(int x, int y) {
  std::lock_guard lock(mutex_);
  if (!window_) throw BadRequest("no panel is loaded: " + loadError_);
  if (x < 0 || y < 0 || x >= window_->width() || y >= window_->height())
    throw BadRequest("click " + std::to_string(x) + "," + std::to_string(y) + " is outside the panel (" +
                     std::to_string(window_->width()) + " x " + std::to_string(window_->height()) + ")");
  PanelClick hit = window_->click(x, y);
  collectKeyEvents();
  changed();
  return PanelClickJson(*window_, x, y, hit);
}

void LivePanel::set(uint32_t token, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (!window_) throw BadRequest("no panel is loaded: " + loadError_);
  try {
    window_->variables().assign(std::to_string(token) + "=" + value);
  } catch (const std::invalid_argument& e) {
    throw BadRequest(e.what());
  }
  changed();
}

void LivePanel::reset() {
  std::lock_guard lock(mutex_);
  if (!window_) throw BadRequest("no panel is loaded: " + loadError_);
  if (scenario_) {
    build(VariableStore{});
  } else {
    window_->variables() = startingValues();
  }
  changed();
}

void LivePanel::control(const std::string& action) {
  std::lock_guard lock(mutex_);
  if (action == "pause") {
    paused_ = true;
  } else if (action == "run") {
    if (scenario_ && scenarioFrame_ >= scenario_->frames) build(VariableStore{});
    paused_ = false;
  } else if (action == "step") {
    paused_ = true;
    runFrame();
  } else {
    throw BadRequest("unknown action '" + action + "' (pause, run or step)");
  }
  changed();
}

void LivePanel::seek(int frame) {
  std::lock_guard lock(mutex_);
  if (!scenario_) throw BadRequest("the panel plays no scenario");
  if (frame < 0 || frame >= scenario_->frames)
    throw BadRequest("frame " + std::to_string(frame) + " is outside the timeline (0 to " +
                     std::to_string(scenario_->frames - 1) + ")");
  // Frames replay from the start: a scenario's state is what its steps made of it.
  build(VariableStore{});
  while (window_ && scenarioFrame_ <= frame) runFrame();
  paused_ = true;
  changed();
}

// ---- The watch on disk -----------------------------------------------------------------------

std::vector<LivePanel::Watched> LivePanel::watchList() const {
  std::vector<fs::path> paths = {file_};
  if (!config_.source.empty()) paths.push_back(config_.source);
  if (!config_.backgroundImage.empty()) paths.push_back(config_.backgroundImage);
  for (const PanelGauge& g : config_.gauges)
    if (!g.module.empty()) paths.push_back(g.module);
  std::vector<Watched> out;
  for (const fs::path& p : paths) {
    if (std::any_of(out.begin(), out.end(), [&](const Watched& w) { return w.path == p; })) continue;
    Watched w{p, {}, 0, false};
    std::error_code ec;
    w.time = fs::last_write_time(p, ec);
    if (!ec) {
      w.exists = true;
      w.size = fs::file_size(p, ec);
    }
    out.push_back(w);
  }
  return out;
}

bool LivePanel::filesChanged() {
  std::vector<Watched> now = watchList();
  if (now == watched_) {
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
