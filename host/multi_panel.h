// multi_panel.h: a whole panel window as the simulator shows it: several gauge modules
// loaded at once, each drawn at its place (stretched where the panel gives a size), all
// reading one set of host variables; a click goes to the gauge under it.
//
// A module that the panel names twice is loaded once and shown at each place: its records
// and globals are one set per loaded module, shared by every instance of its gauge.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/panel.h"
#include "host/panel_config.h"
#include "host/render.h"
#include "host/session.h"

namespace gaugehost {

struct PlacedGauge {
  size_t module = 0;          // index into modules()
  int x = 0, y = 0, w = 0, h = 0;  // on the panel
  int naturalW = 0, naturalH = 0;  // the gauge's own picture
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
  // Loads every module of the panel (throws HostError for one that cannot run, InputError
  // for a gauge name the module does not hold) and sets each gauge up (service code 4).
  // The panel's own starting values fill in the variables that `variables` leaves unset.
  MultiPanel(const PanelConfig& config, VariableStore variables, PanelOptions options = {});
  // Removes every gauge (service code 12), then unloads the modules, last loaded first.
  ~MultiPanel();
  MultiPanel(const MultiPanel&) = delete;
  MultiPanel& operator=(const MultiPanel&) = delete;

  VariableStore& variables() { return variables_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<PlacedGauge>& gauges() const { return gauges_; }
  size_t moduleCount() const { return modules_.size(); }
  Panel& module(size_t index) { return *modules_.at(index).panel; }

  // n frames: every gauge's update, then each one's pre-draw and element callbacks.
  void frames(int n);
  int frameCount() const { return frames_; }
  // A click at panel pixel (x, y), delivered to the topmost gauge there.
  PanelClick click(int x, int y);
  using KeyEventListener = Session::KeyEventListener;
  void onKeyEvent(KeyEventListener listener) { keyEventListener_ = std::move(listener); }
  // Every key event sent since the last call, in order, by any module (clicks and callbacks).
  std::vector<PanelKeyEvent> takeKeyEvents();

  Canvas picture(const DrawOptions& options = {});

 private:
  struct Module {
    std::unique_ptr<Panel> panel;
    std::unique_ptr<BitmapCache> bitmaps;
    bool setUp = false;
  };
  void collectKeyEvents();
  void close();

  VariableStore variables_;
  std::vector<Module> modules_;
  std::vector<PlacedGauge> gauges_;
  int width_ = 0, height_ = 0;
  uint32_t background_ = 0;
  std::unique_ptr<Canvas> backgroundImage_;
  int frames_ = 0;
  KeyEventListener keyEventListener_;
  std::vector<PanelKeyEvent> pending_;
};

// Draws `picture` stretched to w x h with its top-left at (x, y); pure black is
// transparent, and where several picture pixels meet in one, they are averaged.
void DrawStretched(Canvas& onto, const Canvas& picture, int x, int y, int w, int h);

}  // namespace gaugehost
