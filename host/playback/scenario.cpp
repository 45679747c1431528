#include "host/playback/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/drawing/apng.h"
#include "host/output/json_shapes.h"
#include "host/simulator/radio_model.h"
#include "host/window/panel_window.h"

namespace fs = std::filesystem;

namespace gaugehost {

namespace {

std::string Relative(const std::string& base, const std::string& path) {
  return fs::path(path).is_absolute() ? path : (fs::path(base) / path).lexically_normal().string();
}

// One line of the log: every loaded gauge's elements after the frame, clicks and key events.
std::string LogLine(int frame, PanelWindow& window, const std::vector<ScenarioClick>& clicks,
                    const std::vector<PanelKeyEvent>& events) {
  Json gauges = Json::array();
  for (size_t m = 0; m < window.moduleCount(); ++m) {
    Json g = {{"gauge", window.gaugeName(m)}};
    if (window.running(m))
      g["elements"] = ElementsJson(window.module(m));
    else
      g["problem"] = ProblemLabel(window.problem(m));
    gauges.push_back(std::move(g));
  }
  Json hits = Json::array();
  for (const ScenarioClick& c : clicks) hits.push_back(PanelClickJson(window, c.x, c.y, c.hit));
  Json sent = Json::array();
  for (const PanelKeyEvent& e : events) {
    Json k = {{"gauge", window.gaugeName(e.module)}};
    k.update(KeyEventJson(e.event));
    sent.push_back(std::move(k));
  }
  return Json({{"frame", frame}, {"gauges", gauges}, {"clicks", hits}, {"keyEvents", sent}}).dump();
}

std::string FramePath(const std::string& pattern, int frame) {
  int n = std::snprintf(nullptr, 0, pattern.c_str(), frame);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern.c_str(), frame);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

std::vector<ScenarioClick> ApplyScenarioFrame(const Scenario& s, int frame, PanelWindow& window) {
  std::vector<ScenarioClick> clicks;
  for (const ScenarioStep& step : s.steps) {
    if (frame < step.from || frame > step.to) continue;
    if (step.kind == ScenarioStep::Set) {
      window.variables().put(step.token, step.value);
    } else if (step.kind == ScenarioStep::Ramp) {
      double t = double(frame - step.from) / (step.to - step.from);
      window.variables().set(step.token, frame == step.to ? step.end : step.start + (step.end - step.start) * t);
    } else {
      clicks.push_back({step.x, step.y, window.click(step.x, step.y)});
    }
  }
  return clicks;
}

ScenarioOutcome RunScenario(const Scenario& s, const RunnerOptions& options, const ScenarioRun& run) {
  ScenarioOutcome outcome;
  auto output = [&](const std::string& p) {
    std::string full = Relative(run.outputDir, p);
    std::error_code ec;
    if (fs::path(full).has_parent_path()) fs::create_directories(fs::path(full).parent_path(), ec);
    return full;
  };
  std::ofstream log;
  std::string logPath;
  if (!s.logPath.empty()) {
    logPath = output(s.logPath);
    log.open(logPath, std::ios::binary);
    if (!log) throw DrawError("cannot write " + logPath);
  }
  PanelWindow window(s.panel, VariableStore{}, {options});
  if (run.answerRadios) window.onKeyEvent([](const HostCall& e, VariableStore& v) { AnswerRadioKeyEvent(e.id, v); });
  const int scale = run.scale > 0 ? run.scale : s.scale;
  std::unique_ptr<ApngWriter> animation;
  if (!s.animationPath.empty())
    animation = std::make_unique<ApngWriter>(window.width() * scale, window.height() * scale, s.delayMs);
  std::vector<bool> shot(static_cast<size_t>(s.frames), false);
  if (!s.framesPath.empty()) {
    for (int f = 0; s.framesEvery && f < s.frames; f += s.framesEvery) shot[static_cast<size_t>(f)] = true;
    for (int f : s.framesAt) shot[static_cast<size_t>(f)] = true;
  }
  const bool showProgress = run.progress && s.frames >= 100;
  int shownPercent = 0;
  for (int frame = 0; frame < s.frames; ++frame) {
    std::vector<ScenarioClick> clicks = ApplyScenarioFrame(s, frame, window);
    window.frames(1);
    if (log)
      log << LogLine(frame, window, clicks, window.takeKeyEvents()) << "\n";
    else
      window.takeKeyEvents();
    bool wantShot = shot[static_cast<size_t>(frame)];
    bool wantAnimation = animation && frame % s.animationEvery == 0;
    if (wantShot || wantAnimation) {
      Canvas picture = window.picture({s.areas});
      if (scale > 1) picture = picture.Scaled(scale);
      if (wantShot) {
        std::string file = output(FramePath(s.framesPath, frame));
        picture.WritePng(file);
        outcome.written.push_back(file);
      }
      if (wantAnimation) animation->add(picture);
    }
    if (showProgress) {
      int percent = (frame + 1) * 100 / s.frames;
      if (run.progressIsTerminal) {
        *run.progress << "\rgaugehost: frame " << frame + 1 << "/" << s.frames << std::flush;
        if (frame + 1 == s.frames) *run.progress << "\n";
      } else if (percent / 10 > shownPercent / 10) {
        *run.progress << "gaugehost: frame " << frame + 1 << "/" << s.frames << " (" << percent / 10 * 10 << "%)\n";
      }
      shownPercent = percent;
    }
  }
  outcome.frames = s.frames;
  outcome.warnings = window.warnings();
  if (animation) {
    std::string file = output(s.animationPath);
    animation->write(file);
    outcome.written.push_back(file);
  }
  if (log) {
    log.close();
    if (!log) throw DrawError("cannot write " + logPath);
    outcome.written.push_back(logPath);
  }
  if (run.progress)
    for (const std::string& f : outcome.written) *run.progress << "wrote " << f << "\n";
  return outcome;
}

}  // namespace gaugehost
