// input.h: the one place that decides what a file the user names is, and opens it. Every
// command that takes "a panel, a scenario or a module" asks here.
//
//   Input in = OpenInput(path, search);
//   if (in.kind == InputKind::Scenario) ... in.scenario->frames ...
//   PanelWindow window(in.panel, values);
//
// What a file is: a ".json" file that names what it plays ("module", "panel") or has a
// "timeline" is a scenario, any other ".json" file our panel file; a ".gau" or ".dll" file a
// module; anything else the simulator's panel.cfg. JSON is read through JsonSource, so a
// file that is no JSON at all is named with its line, as every other reader of it does.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/inputs/panel_config.h"
#include "host/inputs/scenario_file.h"

namespace gaugehost {

enum class InputKind { PanelCfg, PanelJson, Scenario, Module };
// "panel.cfg", "panel file", "scenario", "module", as messages say it.
const char* InputKindName(InputKind kind);

// What the file at `path` is. Throws InputError for a .json file that cannot be read.
InputKind KindOfInput(const std::string& path);

struct Input {
  InputKind kind = InputKind::PanelCfg;
  std::string path;
  PanelConfig panel;                 // the window it shows: a panel.cfg's chosen window (search.window,
                                     // else the first with gauges), our panel, a scenario's panel, or a
                                     // module alone
  std::optional<Scenario> scenario;  // a scenario's script
};

// Reads the file as what it is (KindOfInput). Throws InputError, naming file, line and field,
// for one that cannot be used; a module is not loaded here.
Input OpenInput(const std::string& path, const PanelSearch& search);

// Every window of a panel file: each of a panel.cfg's, or the one of our panel file. Throws
// InputError for a file that is no panel.
std::vector<PanelConfig> OpenPanelWindows(const std::string& path, const PanelSearch& search);

}  // namespace gaugehost
