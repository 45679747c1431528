// session.h: a gauge shown on a panel from set-up to removal, as gaugehost drives it:
// frames (update, pre-draw, element callbacks), clicks between them, pictures of them.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gauge/loaded_gauge.h"
#include "host/gauge/gauge_picture.h"

namespace gaugehost {

struct ClickResult {
  int x = 0, y = 0;
  int area = -1;                  // index into the mouse area list, -1 outside every area
  bool answered = false;          // the area's flags name a left click, so its callback ran
  uint32_t result = 0;            // what the MouseCallback returned
  std::vector<HostCall> events;   // key events the click sent
};

// The mouse action a click delivers, as MouseFlags name it.
constexpr uint32_t LeftSingleClick = 0x20000000;

// A left click at gauge pixel (x, y) of `panel`: the child area there, its MouseCallback
// when the area's flags name the click, and the key events the callback sent.
ClickResult DeliverClick(Panel& panel, int x, int y);

class Session {
 public:
  // Loads the module and sets the gauge up (service code 4).
  Session(const std::string& modulePath, VariableStore variables, PanelOptions options = {});
  // Removes the gauge (service code 12) before the module is unloaded; a fault there is
  // reported on stderr. Call close() first to have it thrown instead.
  ~Session();
  // Removes the gauge and unloads the module now; throws ModuleFault when the module faults
  // while it is removed. The session is of no further use.
  void close();

  VariableStore& variables() { return variables_; }
  Panel& panel() { return *panel_; }
  // n frames: each an update, a pre-draw and every element callback.
  void frames(int n);
  int frameCount() const { return frames_; }
  ClickResult click(int x, int y);
  // The host's answer to key events: called, after a click, for each event it sent; it
  // may change the variables, which the gauge shows from its next frame on. None by default.
  using KeyEventListener = std::function<void(const HostCall& event, VariableStore& variables)>;
  void onKeyEvent(KeyEventListener listener) { keyEventListener_ = std::move(listener); }
  Canvas picture(const DrawOptions& options = {});

 private:
  VariableStore variables_;
  std::unique_ptr<Panel> panel_;
  std::unique_ptr<BitmapCache> bitmaps_;
  int frames_ = 0;
  bool setUp_ = false;
  KeyEventListener keyEventListener_;
};

}  // namespace gaugehost
