// scenario_file.h: a scripted run of a panel or of one module, read from a JSON file:
//   {"panel": "panel.json"  (our panel file or a panel.cfg)  or  "module": "Kv_PitotDial.gau",
//    "window": 0,                                  panel.cfg only: which [WindowNN]
//    "frames": 60, "scale": 2, "areas": false,
//    "replay": {"recording": "flight.txt", "map": "kv-gauges-map.json", "rate": 18},
//                                                  a flight FlightGear recorded, played at its
//                                                  times (rate: frames a recorded second); then
//                                                  "frames" may be left out: the recording's
//                                                  length
//    "set": {"769": 1},                            before the first frame
//    "timeline": [
//      {"frame": 10, "set": {"61": 250.4, "23": "0x2345", "64": "nan"}},
//      {"frame": 12, "click": [573, 284]},         or a list of [x, y]; panel pixels
//      {"from": 20, "to": 40, "ramp": {"61": [100, 300]}}],   linear, both ends included
//    "output": {
//      "frames": {"path": "shot-%03d.png", "every": 10} or {"path": ..., "at": [0, 15]},
//      "animation": "run.png" or {"path": "run.png", "every": 1, "delay_ms": 40},
//      "log": "run.jsonl"}}
// Frames count from 0. At each frame the host applies that frame's settings and ramps in
// file order, delivers its clicks, runs the frame, then logs and draws it. Input paths are
// relative to the scenario file, outputs to the output folder of the run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/inputs/panel_config.h"
#include "host/simulator/variables.h"

namespace gaugehost {

struct ScenarioStep {
  enum Kind { Set, Ramp, Click } kind = Set;
  int from = 0, to = 0;  // frames it acts at; a setting or click: from == to
  uint32_t token = 0;
  VariableValue value;        // Set
  double start = 0, end = 0;  // Ramp
  int x = 0, y = 0;           // Click
};

struct Scenario {
  std::string source;
  PanelConfig panel;  // one module alone is a panel of that gauge at 0, 0
  int frames = 0;     // 0: as many as the replay's recording lasts
  // A recorded flight played under the timeline: the recording and its map (paths as found),
  // frames a recorded second, and where the scenario names it. Empty: none.
  std::string replayRecording, replayMap, replayWhere;
  int replayRate = 18;
  int scale = 1;
  bool areas = false;
  std::vector<ScenarioStep> steps;  // "set" first, then the timeline in file order
  // outputs, inside the run's output folder; empty paths are not written. Each *Where says
  // where the path was given ("flaps.json:9: output.log"), for complaints about it.
  std::string framesPath;     // printf pattern with one %d for the frame number
  int framesEvery = 0;        // every Nth frame from 0, or
  std::vector<int> framesAt;  // these frames
  std::string animationPath;
  int animationEvery = 1, delayMs = 100;
  std::string logPath;
  std::string framesWhere = "frames", animationWhere = "--animation", logWhere = "--log";
};

// Reads and checks the whole scenario, finding its panel or module; throws InputError
// naming the file, line and field.
Scenario ReadScenario(const std::string& path, const PanelSearch& search);

}  // namespace gaugehost
