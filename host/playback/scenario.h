// scenario.h: playing a scenario (inputs/scenario_file.h) through a panel window: its
// recorded flight at its times, its settings, ramps and clicks at their frames, and the
// frames, animation and log it asks for, written inside the run's output folder.
//
//   ScenarioPlayer player(ReadScenario("flaps.json", search));
//   for (int f = 0; f < player.frames(); ++f) { player.apply(f, window); window.frames(1); }
#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/inputs/scenario_file.h"
#include "host/module_runner.h"
#include "host/window/panel_window.h"

namespace gaugehost {

class FlightLink;
class LiveFeed;

struct ScenarioRun {
  std::string outputDir = ".";  // where relative output paths go
  bool answerRadios = true;     // the radio model answers the radio stack's key events
  LiveFeed* feed = nullptr;     // a live flight, applied before each frame; frames then come
                                // at `rate` a second
  FlightLink* link = nullptr;   // where key events go, instead of the radio model alone
  int rate = 18;
  int scale = 0;                     // > 0: instead of the scenario's own
  std::ostream* progress = nullptr;  // progress and written files, or nothing
  bool progressIsTerminal = false;   // a counter redrawn in place instead of lines
};

struct ScenarioOutcome {
  int frames = 0;
  std::vector<std::string> written;
  std::vector<PanelWarning> warnings;  // gauges shown as placeholders, and what else the panel lacked
};

// A click of the scenario: where on the panel, and what it hit.
struct ScenarioClick {
  int x = 0, y = 0;
  PanelClick hit;
};

struct FeedMap;
class Recording;

// A scenario ready to play: its recorded flight read and its frames known.
class ScenarioPlayer {
 public:
  // Reads the replay's map and recording; throws InputError naming what is wrong, or a frame
  // of the timeline past the recording's end.
  explicit ScenarioPlayer(Scenario scenario);
  ~ScenarioPlayer();
  ScenarioPlayer(ScenarioPlayer&&) noexcept;

  const Scenario& scenario() const { return scenario_; }
  // The scenario's frames, or the recording's length at its rate.
  int frames() const { return frames_; }
  // What the scenario does at `frame` before the frame runs: the recording's values at the
  // frame's time, then its settings and ramps in file order, then its clicks, whose outcomes
  // are returned.
  std::vector<ScenarioClick> apply(int frame, PanelWindow& window);
  // The replay, where there is one: its map, its recording, the line in force at `frame`.
  const FeedMap* map() const { return map_.get(); }
  const Recording* recording() const { return recording_.get(); }
  size_t replayLine(int frame) const;

 private:
  Scenario scenario_;
  int frames_ = 0;
  std::unique_ptr<FeedMap> map_;
  std::unique_ptr<Recording> recording_;
  std::unordered_map<int, std::vector<uint32_t>> stepsAt_;  // settings and clicks by their frame
  std::vector<uint32_t> ramps_;                             // every ramp, in file order
};

// Plays the scenario through the real modules and writes what it asks for.
ScenarioOutcome RunScenario(ScenarioPlayer& player, const RunnerOptions& options, const ScenarioRun& run);
ScenarioOutcome RunScenario(const Scenario& scenario, const RunnerOptions& options, const ScenarioRun& run);

}  // namespace gaugehost
