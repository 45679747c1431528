// scenario.h: playing a scenario (inputs/scenario_file.h) through a panel window: its
// settings, ramps and clicks at their frames, and the frames, animation and log it asks for,
// written inside the run's output folder.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "host/inputs/scenario_file.h"
#include "host/module_runner.h"
#include "host/window/panel_window.h"

namespace gaugehost {

struct ScenarioRun {
  std::string outputDir = ".";       // where relative output paths go
  bool answerRadios = true;          // the radio model answers the radio stack's key events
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

// What the scenario does at `frame` before the frame runs: its settings and ramps in file
// order, and its clicks, whose outcomes are returned.
std::vector<ScenarioClick> ApplyScenarioFrame(const Scenario& scenario, int frame, PanelWindow& window);

// Plays the scenario through the real modules and writes what it asks for.
ScenarioOutcome RunScenario(const Scenario& scenario, const RunnerOptions& options, const ScenarioRun& run);

}  // namespace gaugehost
