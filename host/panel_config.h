// panel_config.h: which gauges a panel shows and where, read from the simulator's own
// panel.cfg (one [WindowNN] section) or from a small JSON panel file of ours:
//   {"size": [W, H], "background": "#202020",
//    "gauges": [{"module": "Kv_PitotDial.gau", "x": 0, "y": 0, "w": 158, "h": 158}],
//    "set": {"61": 250, "23": "0x2345"}}
// Module paths in a panel file are relative to that file; "w" and "h" are optional.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/variables.h"

namespace gaugehost {

// A panel or scenario file that cannot be used; the message names the file, its line and
// the field ("panel.json:7: gauges[1].x: expected an integer").
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PanelGauge {
  std::string module;  // path of the .gau file found for it
  std::string gauge;   // the name after '!' in panel.cfg; empty where the file gives none
  int x = 0, y = 0;
  int w = 0, h = 0;    // 0: the gauge's own size (one of them 0: keep its proportions)
  std::string where;   // "panel.cfg:14" or "panel.json:7", for messages about this gauge
};

struct PanelConfig {
  std::string source;                 // the file read
  int width = 0, height = 0;          // 0: as far as the gauges reach
  uint32_t background = 0x202020;     // 0x00RRGGBB
  std::string backgroundImage;        // a bitmap stretched over the panel, or empty
  std::vector<PanelGauge> gauges;     // in drawing order, bottom first
  // Our panel file's "set": host variable values the panel starts with, so that the file
  // alone shows a typical state; settings given at run time go over them.
  std::vector<std::pair<uint32_t, VariableValue>> initial;
};

// Where modules named by a panel are looked for, before the folders the file implies.
struct PanelSearch {
  std::string gaugesDir;              // --gauges DIR, or empty
  std::optional<int> window;          // panel.cfg: the [WindowNN] to show; default the first with gauges
};

// Reads a panel.cfg window: lines "gaugeNN=Module!Gauge, x, y[, w[, h]]", its size_mm and
// file= bitmap. Modules are found in search.gaugesDir, in <panel folder>/../Gauges, or
// beside panel.cfg, file names compared without regard to case. Throws InputError.
PanelConfig ReadPanelCfg(const std::string& path, const PanelSearch& search);

// Reads our JSON panel file. Throws InputError.
PanelConfig ReadPanelJson(const std::string& path, const PanelSearch& search);

// Either of the two, by the file's extension (".json" is ours).
PanelConfig ReadPanelFile(const std::string& path, const PanelSearch& search);

// "#RRGGBB" as 0x00RRGGBB; nothing for any other text.
std::optional<uint32_t> ParseColour(const std::string& text);

// The module file `name` (a path, or a file name with or without ".gau") in the first of
// `folders` that holds it, names compared without regard to case; nothing when none does.
std::optional<std::string> FindModule(const std::string& name, const std::vector<std::string>& folders);

}  // namespace gaugehost
