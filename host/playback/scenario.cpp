/*
 * Plays a scenario frame by frame through a PanelWindow. ScenarioPlayer indexes the steps once,
 * settings and clicks by their frame and ramps in a list, and opens the replay map and recording
 * when one is named, taking the frame count from the recording where the scenario gives none.
 * RunScenario checks output paths first, then for each frame applies any live feed, calls
 * player.apply, runs the window one frame, logs a JSON line and captures pictures for PNG frames
 * and the animation. The window's warnings, the animation and the log are finished after the loop.
 */
#include "host/playback/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "host/base/output_folder.h"
#include "host/drawing/apng.h"
#include "host/flight/feed_line.h"
#include "host/flight/flight_link.h"
#include "host/flight/recording.h"
#include "host/output/json_shapes.h"
#include "host/simulator/radio_model.h"
#include "host/window/panel_window.h"

namespace gaugehost {

namespace {

// A recording of 1000 seconds at 18 a second needs 18001 frames, well within this limit.
constexpr int MaxFrames = 1000000;

// One line of the log: every loaded gauge's elements after the frame, clicks and key events.
// The variables a replayed line set that frame, and the line: what the log holds of a replay.
Json ReplayJson(const ScenarioPlayer& player, int frame, const VariableStore& variables) {
  // Values are read back from the store at log time, so a setting applied in the same frame shows
  // over the recorded one; "line" counts from 1.
  const size_t index = player.replayLine(frame);
  const FeedLine& line = player.recording()->line(index);
  Json values = Json::object();
  for (const FeedField& f : player.map()->fields)
    if (line.values[f.chunk]) values[std::to_string(f.token)] = VariableValueJson(variables.get(f.token));
  return {{"line", index + 1}, {"time", line.time}, {"variables", values}};
}

std::string LogLine(int frame, PanelWindow& window, const std::vector<ScenarioClick>& clicks,
                    const std::vector<PanelKeyEvent>& events, const ScenarioPlayer& player) {
  Json gauges = Json::array();
  for (size_t m = 0; m < window.moduleCount(); ++m) {
    Json g = {{"gauge", window.gaugeName(m)}};
    // A gauge that is not running gets a "problem" label in place of its elements.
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
  Json line = {{"frame", frame}, {"gauges", gauges}, {"clicks", hits}, {"keyEvents", sent}};
  if (player.recording()) line["replay"] = ReplayJson(player, frame, window.variables());
  return line.dump();
}

std::string FramePath(const std::string& pattern, int frame) {
  // The pattern takes one int in printf style: "shot%04d.png" and frame 7 give "shot0007.png". The
  // first call measures, the second writes with room for the terminator, which resize then drops.
  int n = std::snprintf(nullptr, 0, pattern.c_str(), frame);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern.c_str(), frame);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

ScenarioPlayer::ScenarioPlayer(Scenario scenario) : scenario_(std::move(scenario)), frames_(scenario_.frames) {
  const Scenario& s = scenario_;
  // Steps are indexed by position, so sorting indices later restores file order.
  for (uint32_t i = 0; i < s.steps.size(); ++i)
    if (s.steps[i].kind == ScenarioStep::Ramp)
      ramps_.push_back(i);
    else
      stepsAt_[s.steps[i].from].push_back(i);
  // Without a replay, frames_ stays as the scenario gives it.
  if (s.replayRecording.empty()) return;
  map_ = std::make_unique<FeedMap>(ReadFeedMap(s.replayMap));
  recording_ = std::make_unique<Recording>(s.replayRecording, *map_);
  // 10 seconds at 18 a second gives floor(180) + 1 = 181 frames, 0 to 180, the last at the
  // recording's end.
  const double length = std::floor(recording_->duration() * s.replayRate) + 1;
  // Only when the scenario sets no frame count does the recording fix it, and only then are
  // timeline frames checked against it.
  if (!frames_) {
    if (length > MaxFrames)
      throw InputError(s.replayWhere + ": replay: the recording lasts " + std::to_string(length) + " frames at " +
                       std::to_string(s.replayRate) + " a second, more than " + std::to_string(MaxFrames));
    frames_ = static_cast<int>(length);
    for (const ScenarioStep& step : s.steps)
      if (step.to >= frames_)
        throw InputError(s.source + ": timeline: frame " + std::to_string(step.to) + " is past the recording's end (" +
                         std::to_string(frames_ - 1) + ")");
  }
}

ScenarioPlayer::~ScenarioPlayer() = default;
ScenarioPlayer::ScenarioPlayer(ScenarioPlayer&&) noexcept = default;

size_t ScenarioPlayer::replayLine(int frame) const {
  // A frame's time is frame / replayRate; frame 36 at 18 a second reads the line in force at 2
  // seconds.
  return recording_ ? recording_->indexAt(double(frame) / scenario_.replayRate) : 0;
}

std::vector<ScenarioClick> ScenarioPlayer::apply(int frame, PanelWindow& window) {
  const Scenario& s = scenario_;
  // The recorded values come first so that the scenario's own settings and ramps at this frame
  // override them.
  if (recording_) ApplyFeedLine(*map_, recording_->line(replayLine(frame)), window.variables());
  // The steps of this frame and the ramps running through it, in file order: found through
  // the index, not by a walk through every step at every frame.
  std::vector<uint32_t> now;
  // Copied, not referenced, because the running ramps are appended to it.
  if (auto it = stepsAt_.find(frame); it != stepsAt_.end()) now = it->second;
  for (uint32_t r : ramps_)
    if (frame >= s.steps[r].from && frame <= s.steps[r].to) now.push_back(r);
  // Sorting by index puts the steps in file order, so a later setting of the same token wins.
  std::sort(now.begin(), now.end());
  std::vector<ScenarioClick> clicks;
  for (uint32_t i : now) {
    const ScenarioStep& step = s.steps[i];
    if (step.kind == ScenarioStep::Set) {
      window.variables().put(step.token, step.value);
    } else if (step.kind == ScenarioStep::Ramp) {
      // From frame 10 to 20 with frame 15, t is 0.5 and the value is halfway; the last frame takes
      // the end value exactly.
      double t = double(frame - step.from) / (step.to - step.from);
      window.variables().set(step.token, frame == step.to ? step.end : step.start + (step.end - step.start) * t);
    } else {
      clicks.push_back({step.x, step.y, window.click(step.x, step.y)});
    }
  }
  return clicks;
}

ScenarioOutcome RunScenario(ScenarioPlayer& player, const RunnerOptions& options, const ScenarioRun& run) {
  const Scenario& s = player.scenario();
  const int frames = player.frames();
  ScenarioOutcome outcome;
  // Every output inside the output folder, through no link; refused before the run, not after.
  const OutputFolder out(run.outputDir);
  if (!s.framesPath.empty()) out.check(FramePath(s.framesPath, 0), s.framesWhere);
  if (!s.animationPath.empty()) out.check(s.animationPath, s.animationWhere);
  std::optional<OutputFile> log;
  if (!s.logPath.empty()) log.emplace(out.create(s.logPath, s.logWhere));
  PanelWindow window(s.panel, VariableStore{}, {options});
  // Key events go to the flight link when there is one, otherwise to the radio model if asked,
  // otherwise to no handler.
  if (run.link)
    window.onKeyEvent([&run](const HostCall& e, VariableStore& v) { run.link->answer(e.id, v); });
  else if (run.answerRadios)
    window.onKeyEvent([](const HostCall& e, VariableStore& v) { AnswerRadioKeyEvent(e.id, v); });
  const int scale = run.scale > 0 ? run.scale : s.scale;
  std::unique_ptr<ApngWriter> animation;
  if (!s.animationPath.empty())
    animation = std::make_unique<ApngWriter>(window.width() * scale, window.height() * scale, s.delayMs);
  std::vector<bool> shot(static_cast<size_t>(frames), false);
  if (!s.framesPath.empty()) {
    // Every framesEvery frames from 0 (30 over 100 frames gives 0, 30, 60, 90); 0 turns the stride
    // off, and listed frames past the end are dropped.
    for (int f = 0; s.framesEvery && f < frames; f += s.framesEvery) shot[static_cast<size_t>(f)] = true;
    for (int f : s.framesAt)
      if (f < frames) shot[static_cast<size_t>(f)] = true;
  }
  const bool showProgress = run.progress && frames >= 100;
  int shownPercent = 0;
  using Clock = std::chrono::steady_clock;
  // Rate 18 gives about 55.6 ms; due advances by whole periods, so after a slow frame the next
  // ones run without sleeping until caught up.
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / run.rate));
  Clock::time_point due = Clock::now();
  for (int frame = 0; frame < frames; ++frame) {
    if (run.feed) {
      // A live flight runs at the panel rate, each frame with the latest line.
      std::this_thread::sleep_until(due);
      due += period;
      run.feed->apply(window.variables());
    }
    std::vector<ScenarioClick> clicks = player.apply(frame, window);
    // The scenario's inputs are applied before the frame runs so the modules see them in that same
    // frame.
    window.frames(1);
    if (log)
      log->write(LogLine(frame, window, clicks, window.takeKeyEvents(), player) + "\n");
    else
      window.takeKeyEvents();
    bool wantShot = shot[static_cast<size_t>(frame)];
    bool wantAnimation = animation && frame % s.animationEvery == 0;
    if (wantShot || wantAnimation) {
      // One picture, scaled once, serves both the PNG file and the animation.
      Canvas picture = window.picture({s.areas});
      if (scale > 1) picture = picture.Scaled(scale);
      if (wantShot) {
        OutputFile file = out.create(FramePath(s.framesPath, frame), s.framesWhere);
        file.write(picture.EncodePng());
        file.close();
        outcome.written.push_back(file.path());
      }
      if (wantAnimation) animation->add(picture);
    }
    if (showProgress) {
      // Non-terminal output prints only when the tens digit of the percentage rises, so 100 frames
      // print at frames 10, 20, …, 100.
      int percent = static_cast<int>((frame + 1) * 100LL / frames);
      if (run.progressIsTerminal) {
        *run.progress << "\rgaugehost: frame " << frame + 1 << "/" << frames << std::flush;
        if (frame + 1 == frames) *run.progress << "\n";
      } else if (percent / 10 > shownPercent / 10) {
        *run.progress << "gaugehost: frame " << frame + 1 << "/" << frames << " (" << percent / 10 * 10 << "%)\n";
      }
      shownPercent = percent;
    }
  }
  outcome.frames = frames;
  // Warnings are taken once every frame has run, before the animation and log are written.
  outcome.warnings = window.closeWithWarnings();  // a module faulting as it goes is one more
  if (animation) {
    OutputFile file = out.create(s.animationPath, s.animationWhere);
    file.write(animation->encode());
    file.close();
    outcome.written.push_back(file.path());
  }
  if (log) {
    log->close();
    outcome.written.push_back(log->path());
  }
  if (run.progress)
    for (const std::string& f : outcome.written) *run.progress << "wrote " << f << "\n";
  return outcome;
}

ScenarioOutcome RunScenario(const Scenario& scenario, const RunnerOptions& options, const ScenarioRun& run) {
  // The scenario is copied into the player, which the player owns for the run.
  ScenarioPlayer player(scenario);
  return RunScenario(player, options, run);
}

}  // namespace gaugehost
