// panel_window.h: a panel window as the simulator shows it, and the one owner of its gauges'
// lives: it loads every module the window names, sets each gauge up, runs frames in the
// simulator's order, delivers clicks to the gauge under the pointer, draws the picture, and
// removes the gauges and unloads the modules. All gauges read one set of host variables.
//
//   PanelWindow window(ReadPanelFile("panel.cfg", search), variables);   // a panel window
//   PanelWindow one("Kv_PitotDial.gau", variables);                      // a gauge alone
//   window.frames(10);
//   window.click(120, 40);
//   window.picture().WritePng("window.png");
//   window.close();                                 // removal and unload, faults thrown
//
// The frame (frames()) is the simulator's: every gauge's update (service code 6), then each
// gauge's pre-draw (10) and its element callbacks from the root up. It is written here only;
// whoever needs to look at each call of it passes a CallWatch.
//
// A module that the window names twice is loaded once and shown at each place: its records
// and globals are one set per loaded module, shared by every instance of its gauge.
//
// A gauge that cannot be shown never stops a panel: a module that is missing, an XML gauge,
// one this host refuses and one that faults while it runs are drawn as labelled placeholders
// at their place, each reported once as a PanelWarning. A gauge shown alone is the command's
// whole subject instead: what keeps it from running is thrown (HostError, ModuleFault).
//
// Threads: one at a time. The live server calls it from its frame and HTTP threads under
// its own lock.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/gauge/gauge_picture.h"
#include "host/gauge/loaded_gauge.h"
#include "host/inputs/panel_config.h"

namespace gaugehost {

struct PlacedGauge {
  size_t module = 0;               // index into the window's modules (see running())
  int x = 0, y = 0, w = 0, h = 0;  // on the picture, in pixels
  int naturalW = 0, naturalH = 0;  // the gauge's own picture; 0 where it has none
  std::string name;                // as the panel names it: "Kv_PitotDial!Kv_PitotDial"
  std::string where;               // the panel file line that names it
};

struct PanelClick {
  int gauge = -1;     // index into gauges(), -1 when no gauge lies under the point
  ClickResult click;  // in that gauge's own pixels
};

struct PanelKeyEvent {
  size_t module = 0;
  HostCall event;
};

// What becomes of a gauge that cannot be loaded or faults while it runs.
enum class GaugeTrouble {
  Placeholder,  // drawn as a labelled placeholder and reported as a warning; the rest goes on
  Throw,        // thrown to the caller: the gauge is the command's whole subject
};

// One call a window makes into a module, as a CallWatch sees it.
struct GaugeCall {
  enum Kind { Service, Element, Mouse } kind = Service;
  size_t module = 0;
  uint32_t code = 0;                  // Service: the service code
  size_t index = 0;                   // Element: its place in the chain from 0; Mouse: the area's
  const std::string* what = nullptr;  // "the service callback (code 6)", "element 3's callback"
};

// Looks at every call a window makes into its modules, one call at a time: the validator
// checks the records after each and goes on past a fault. Under a watch, a frame calls the
// element callbacks one element at a time rather than as one sequence.
class CallWatch {
 public:
  virtual ~CallWatch() = default;
  // Called for each call in the window's order; makes the call by calling `make`, or leaves
  // it unmade. A fault it lets through is the window's, as without a watch.
  virtual void around(const GaugeCall& call, const std::function<void()>& make) = 0;
};

struct WindowOptions {
  RunnerOptions runner;  // the sound folder, x87 precision, the process to share
  GaugeTrouble trouble = GaugeTrouble::Placeholder;
  // Set every gauge up (service code 4) as the window opens. Off: the caller sends the
  // set-up itself (service()), after it has looked at the loaded modules.
  bool setUp = true;
};

class PanelWindow {
 public:
  // Loads every module of the window and sets each gauge up. The panel's own starting values
  // fill in the variables that `variables` leaves unset. Under GaugeTrouble::Placeholder it
  // throws only for a window that cannot be drawn at all (InputError).
  PanelWindow(const PanelConfig& config, VariableStore variables, WindowOptions options = {});
  // The same over a store it shares with others: the windows of one panel read one set of
  // variables, as the simulator's do.
  PanelWindow(const PanelConfig& config, std::shared_ptr<VariableStore> variables, WindowOptions options = {});
  // One module alone (ModuleAlone), its troubles thrown: a single gauge is a window of one.
  PanelWindow(const std::string& modulePath, VariableStore variables, RunnerOptions options = {});
  // Removes every gauge (service code 12), then unloads the modules, last loaded first. A
  // module that faults there is reported on stderr; use close() to have it thrown.
  ~PanelWindow();
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  // The teardown of the destructor, now: throws the first ModuleFault a module raised in its
  // removal, its module-deinit routine or its library's own teardown. The window is of no
  // further use.
  void close();
  // The same, a module's fault there added to warnings() as a gauge that faulted (as a fault
  // while the panel ran is), and the warnings returned.
  std::vector<PanelWarning> closeWithWarnings();

  VariableStore& variables() { return *variables_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<PlacedGauge>& gauges() const { return gauges_; }
  size_t moduleCount() const { return modules_.size(); }
  // Whether module `index` is loaded and has not faulted; module() is only for those.
  bool running(size_t index) const;
  LoadedGauge& module(size_t index = 0) { return *modules_.at(index).gauge; }
  // Why module `index` is not running (GaugeProblem::None while it runs), and in a sentence.
  GaugeProblem problem(size_t index) const { return modules_.at(index).problem; }
  const std::string& why(size_t index) const { return modules_.at(index).why; }
  // The module variables module `index` has refreshed at its updates so far, first first.
  const std::vector<uint32_t>& moduleVariables(size_t index) const { return modules_.at(index).refreshed; }
  // The gauge's name the module holds, or as the panel names it where it is not loaded.
  std::string gaugeName(size_t index) const;

  // n frames in the simulator's order (see the top). A module that faults is dealt with as
  // the window's GaugeTrouble says.
  void frames(int n, CallWatch* watch = nullptr);
  int frameCount() const { return frames_; }
  // Sends one service code to every running gauge, outside the frame: set-up (4) and
  // removal (12), which the window keeps track of, or any other code.
  void service(uint32_t code, uint32_t extra = 0, CallWatch* watch = nullptr);
  // A click at panel pixel (x, y), delivered to the topmost gauge there.
  PanelClick click(int x, int y);
  // A left click on mouse area `area` of module `module` wherever it lies, whatever its
  // flags say (the validator's way to reach every area).
  ClickResult clickArea(size_t module, size_t area, CallWatch* watch = nullptr);
  // The host's answer to key events: called, after a click, for each event it sent; it may
  // change the variables, which the gauges show from their next frame on. None by default.
  using KeyEventListener = std::function<void(const HostCall& event, VariableStore& variables)>;
  void onKeyEvent(KeyEventListener listener) { keyEventListener_ = std::move(listener); }
  // Every key event sent since the last call, in order, by any module (clicks and callbacks).
  std::vector<PanelKeyEvent> takeKeyEvents();

  // Every gauge that cannot be shown and everything else the window drew without, in the
  // order found; each once.
  const std::vector<PanelWarning>& warnings() const { return warnings_; }

  Canvas picture(const DrawOptions& options = {});

 private:
  struct Module {
    std::string key;   // the module file, or the name of a module that was not found
    std::string name;  // as the panel first names it
    std::unique_ptr<LoadedGauge> gauge;
    std::unique_ptr<BitmapCache> bitmaps;
    bool setUp = false;
    GaugeProblem problem = GaugeProblem::None;
    std::string why;
    std::vector<uint32_t> refreshed;  // module variables refreshed at its updates so far
    uint64_t callsSeen = 0;           // the module's calls looked at so far (callCount())
  };
  void open(const PanelConfig& config);
  void place(const PanelConfig& config);
  size_t addModule(const PanelGauge& g);
  void stop(size_t index, GaugeProblem problem, const std::string& why);
  // Makes one call into module `index` through the watch, if any; a fault stops that module
  // and nothing else (or, where troubles are thrown, is thrown).
  void call(const GaugeCall& what, CallWatch* watch, const std::function<void()>& make);
  void serviceOne(size_t index, uint32_t code, uint32_t extra, CallWatch* watch);
  void elements(size_t index, CallWatch* watch);
  void collectCalls();
  enum class Teardown { Print, Throw, Warn };  // what becomes of a fault there
  void teardown(Teardown how);
  bool throwing() const { return options_.trouble == GaugeTrouble::Throw; }

  std::shared_ptr<VariableStore> variables_;
  WindowOptions options_;
  std::vector<Module> modules_;
  std::vector<PlacedGauge> gauges_;
  std::vector<std::string> gaugeWhere_;  // by module: the first line that names it
  int width_ = 0, height_ = 0;
  uint32_t background_ = 0;
  std::unique_ptr<Canvas> backgroundImage_;
  int frames_ = 0;
  KeyEventListener keyEventListener_;
  std::vector<PanelKeyEvent> pending_;
  std::vector<PanelWarning> warnings_;
};

// A panel background bitmap of any depth the simulator takes (8 or 24 bits), as a canvas;
// nothing for bytes that are no bitmap, or one beyond the largest panel.
std::optional<Canvas> DecodePanelBitmap(const std::vector<unsigned char>& bytes);

// Draws `picture` stretched to w x h with its top-left at (x, y); pure black is
// transparent, and where several picture pixels meet in one, they are averaged.
void DrawStretched(Canvas& onto, const Canvas& picture, int x, int y, int w, int h);

// The picture of a gauge that cannot be shown: a w x h hatched box with its name and why.
Canvas PlaceholderPicture(int w, int h, const std::string& name, GaugeProblem problem);

}  // namespace gaugehost
