// multi_panel.h: a whole panel window as the simulator shows it: several gauge modules
// loaded at once, each drawn at its place (stretched where the panel gives a size), all
// reading one set of host variables; a click goes to the gauge under it.
//
// A module that the panel names twice is loaded once and shown at each place: its records
// and globals are one set per loaded module, shared by every instance of its gauge.
//
// A gauge that cannot be shown never stops the panel: a module that is missing, an XML
// gauge, one this host refuses and one that faults while it runs are drawn as labelled
// placeholders at their place, each reported once as a PanelWarning.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/gauge/loaded_gauge.h"
#include "host/inputs/panel_config.h"
#include "host/gauge/gauge_picture.h"
#include "host/gauge/session.h"

namespace gaugehost {

struct PlacedGauge {
  size_t module = 0;          // index into the panel's modules (see running())
  int x = 0, y = 0, w = 0, h = 0;  // on the picture, in pixels
  int naturalW = 0, naturalH = 0;  // the gauge's own picture; 0 where it has none
  std::string name;           // as the panel names it: "Kv_PitotDial!Kv_PitotDial"
  std::string where;          // the panel file line that names it
};

struct PanelClick {
  int gauge = -1;             // index into gauges(), -1 when no gauge lies under the point
  ClickResult click;          // in that gauge's own pixels
};

struct PanelKeyEvent {
  size_t module = 0;
  HostCall event;
};

class MultiPanel {
 public:
  // Loads every module of the panel and sets each gauge up (service code 4). The panel's own
  // starting values fill in the variables that `variables` leaves unset. A gauge that cannot
  // be shown becomes a placeholder and a warning; the constructor throws only for a panel
  // that cannot be drawn at all (InputError).
  MultiPanel(const PanelConfig& config, VariableStore variables, PanelOptions options = {});
  // Removes every gauge (service code 12), then unloads the modules, last loaded first.
  // A module that faults there is reported on stderr; use close() to see it as an error.
  ~MultiPanel();
  MultiPanel(const MultiPanel&) = delete;
  MultiPanel& operator=(const MultiPanel&) = delete;

  // The teardown of the destructor, throwing the first ModuleFault a module raised in it.
  void close();

  VariableStore& variables() { return variables_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<PlacedGauge>& gauges() const { return gauges_; }
  size_t moduleCount() const { return modules_.size(); }
  // Whether module `index` is loaded and has not faulted; module() is only for those.
  bool running(size_t index) const;
  Panel& module(size_t index) { return *modules_.at(index).panel; }
  // Why module `index` is not running (GaugeProblem::None while it runs), and in a sentence.
  GaugeProblem problem(size_t index) const { return modules_.at(index).problem; }
  const std::string& why(size_t index) const { return modules_.at(index).why; }
  // The module variables module `index` has refreshed at its updates so far, first first.
  const std::vector<uint32_t>& moduleVariables(size_t index) const { return modules_.at(index).refreshed; }
  // The gauge's name the module holds, or as the panel names it where it is not loaded.
  std::string gaugeName(size_t index) const;

  // n frames: every running gauge's update, then each one's pre-draw and element callbacks.
  // A module that faults is stopped there and becomes a placeholder; the others go on.
  void frames(int n);
  int frameCount() const { return frames_; }
  // A click at panel pixel (x, y), delivered to the topmost gauge there.
  PanelClick click(int x, int y);
  using KeyEventListener = Session::KeyEventListener;
  void onKeyEvent(KeyEventListener listener) { keyEventListener_ = std::move(listener); }
  // Every key event sent since the last call, in order, by any module (clicks and callbacks).
  std::vector<PanelKeyEvent> takeKeyEvents();

  // Every gauge that cannot be shown and everything else the panel drew without, in the
  // order found; each once.
  const std::vector<PanelWarning>& warnings() const { return warnings_; }

  Canvas picture(const DrawOptions& options = {});

 private:
  struct Module {
    std::string key;          // the module file, or the name of a module that was not found
    std::string name;         // as the panel first names it
    std::unique_ptr<Panel> panel;
    std::unique_ptr<BitmapCache> bitmaps;
    bool setUp = false;
    GaugeProblem problem = GaugeProblem::None;
    std::string why;
    std::vector<uint32_t> refreshed;  // module variables refreshed at its updates so far
  };
  size_t addModule(const PanelGauge& g, const PanelOptions& options);
  void stop(size_t index, GaugeProblem problem, const std::string& why);
  // Runs `body` on module `index`; a fault stops that module and nothing else.
  void guarded(size_t index, const std::function<void()>& body);
  void collectKeyEvents();
  void teardown(bool rethrow);

  VariableStore variables_;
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
