// panel_config.h: which gauges a panel window shows and where, read from the simulator's own
// panel.cfg or from a small JSON panel file of ours:
//   {"size": [W, H], "background": "#202020",
//    "gauges": [{"module": "Kv_PitotDial.gau", "x": 0, "y": 0, "w": 158, "h": 158}],
//    "set": {"61": 250, "23": "0x2345"}}
// Module paths in a panel file are relative to that file; "w" and "h" are optional.
//
// panel.cfg is read as aircraft really write it: [Window Titles], [WindowNN] and
// [VcockpitNN] sections, a [fltsim] alias to another aircraft's panel, CRLF line ends,
// Latin-1 bytes, every key the host has no use for. A gauge whose module cannot be found is
// not an error: it is kept, with its problem, so that the window is still drawn.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/simulator/variables.h"

namespace gaugehost {

// The largest panel picture the host draws, in pixels on a side and in all; a panel file
// (ours or panel.cfg) that asks for more is refused naming the line that does.
constexpr int MaxPanelSide = 16384;
constexpr long long MaxPanelPixels = 1LL << 26;
// The largest panel.cfg and the longest line (comments aside) it may have: aircraft write a
// few kilobytes, lines of a hundred characters.
constexpr long long MaxPanelCfgBytes = 16LL << 20;
constexpr size_t MaxPanelCfgLine = 4096;

// Why a gauge of a panel is drawn as a placeholder instead of itself.
enum class GaugeProblem {
  None,
  Missing,     // no module file of that name in any folder searched
  XmlFolder,   // the name is a folder of XML gauges, which this host does not run
  XmlCabinet,  // the name is a cabinet (.cab) of XML gauges
  Refused,     // the module file is there, but this host cannot or will not load it
  Faulted,     // the module faulted while the panel ran it; it is called no more
};
// "missing", "XML gauge folder", ... as a placeholder's label says it.
const char* ProblemLabel(GaugeProblem problem);

struct PanelGauge {
  std::string module;  // path of the module file found for it; empty when none was found
  std::string gauge;   // the name after '!'; empty where the file gives none
  int x = 0, y = 0;
  int w = 0, h = 0;   // 0: the gauge's own size (one of them 0: keep its proportions)
  std::string where;  // "panel.cfg:14" or "panel.json:7", for messages about this gauge
  std::string name;   // as the panel names it ("Kv_PitotDial!Kv_PitotDial"); the module's if empty
  GaugeProblem problem = GaugeProblem::None;  // found by the reader: Missing, XmlFolder, XmlCabinet
  std::string why;                            // the problem in a sentence
};

// Something the panel could not use and drew without: a gauge shown as a placeholder, a
// background bitmap that is not there. Reported once, on stderr and in --json.
struct PanelWarning {
  std::string where;                          // "panel.cfg:14"
  std::string subject;                        // "gauge02 Cessna!Clock", "file"
  GaugeProblem problem = GaugeProblem::None;  // None for warnings that are not about a gauge
  std::string message;                        // the whole line after "warning: "
};

struct PanelConfig {
  std::string source;         // the file read (after following an alias)
  std::string window;         // "Window01", "Vcockpit01"; empty for our JSON file
  std::string title;          // from [Window Titles], or the virtual cockpit's texture
  int width = 0, height = 0;  // in panel units; 0: as far as the gauges reach
  // Panel units to picture pixels: 1 for a window; a virtual cockpit maps size_mm onto its
  // texture's pixel_size.
  double pixelsPerUnitX = 1, pixelsPerUnitY = 1;
  uint32_t background = 0x202020;  // 0x00RRGGBB: where no bitmap covers, and under its black
  std::string backgroundImage;     // a bitmap stretched over the window, or empty
  std::string backgroundWhere;     // where it is named ("panel.cfg:7: file_1024"), for messages
  int sizeLine = 0;                // where size_mm stands (0: no such line), for messages
  std::vector<PanelGauge> gauges;  // in drawing order, bottom first
  // Our panel file's "set": host variable values the panel starts with, so that the file
  // alone shows a typical state; settings given at run time go over them.
  std::vector<std::pair<uint32_t, VariableValue>> initial;
  std::vector<PanelWarning> warnings;  // what the reader could not use
};

// Where modules named by a panel are looked for, and which window of a panel.cfg to show.
struct PanelSearch {
  std::string gaugesDir;              // --gauges DIR, searched first; or empty
  std::optional<std::string> window;  // a number ("1"), a title, or "vc01"; default: the
                                      // first window with gauges
  std::string fsRoot;                 // the simulator's folder (its Gauges folder is searched);
                                      // empty: found from an Aircraft/NAME/panel/ path
};

// The panel's windows, each as a PanelConfig: [WindowNN] sections in number order, then
// [VcockpitNN]. Modules are found in search.gaugesDir, beside panel.cfg, in the aircraft's
// folder (and its Gauges folder) and in the simulator's Gauges folder, names compared
// without regard to case. Throws InputError for a file it cannot read or follow.
std::vector<PanelConfig> ReadPanelCfgWindows(const std::string& path, const PanelSearch& search);

// One window of a panel.cfg: search.window, or the first that holds a gauge.
PanelConfig ReadPanelCfg(const std::string& path, const PanelSearch& search);

// Reads our JSON panel file. Throws InputError.
PanelConfig ReadPanelJson(const std::string& path, const PanelSearch& search);

// Either of the two, as KindOfInput (input.h) tells them apart; InputError for any other file.
PanelConfig ReadPanelFile(const std::string& path, const PanelSearch& search);

// One module shown alone: a window of its gauge at 0, 0 on black, the gauge at its own size.
// `name` is what messages call it; `where` names what chose it (a file, a line).
PanelConfig ModuleAlone(const std::string& modulePath, const std::string& name, const std::string& where);

// "#RRGGBB" as 0x00RRGGBB; nothing for any other text.
std::optional<uint32_t> ParseColour(const std::string& text);

// The module file `name` (a path, or a file name with or without ".gau") in the first of
// `folders` that holds it, names compared without regard to case; nothing when none does.
std::optional<std::string> FindModule(const std::string& name, const std::vector<std::string>& folders);

// Why a module name was not found: an XML gauge folder or cabinet of that name in one of
// `folders`, or plainly missing. Fills the gauge's problem and why.
void ExplainMissing(const std::string& name, const std::vector<std::string>& folders, PanelGauge& gauge);

}  // namespace gaugehost
