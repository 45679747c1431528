/*
 * Drives one gauge panel from set-up to removal. The constructor loads the Panel over the
 * session's own variable store and sends set-up. frames() sends update and pre-draw and then runs
 * the elements. click() delivers a click and hands each key event it produced to the listener, and
 * picture() draws the current state. close() drops the bitmaps, sends remove at most once, and
 * frees the panel.
 */
#include "host/gauge/session.h"

#include <cstdio>

namespace gaugehost {

ClickResult DeliverClick(Panel& panel, int x, int y) {
  ClickResult r;
  r.x = x;
  r.y = y;
  const uint64_t before = panel.callCount();
  r.area = panel.areaAt(x, y);
  if (r.area < 0) return r;
  // A plain click is a left single click; an area whose flags do not name it ignores it.
  uint32_t flags = panel.layout().areas[static_cast<size_t>(r.area)].flags;
  r.answered = (flags & LeftSingleClick) != 0;
  if (r.answered) r.result = panel.callMouse(static_cast<size_t>(r.area), 0, LeftSingleClick);
  for (const HostCall& c : panel.callsSince(before))
    if (c.kind == HostCall::KeyEvent) r.events.push_back(c);
  return r;
}

Session::Session(const std::string& modulePath, VariableStore variables, PanelOptions options)
    : variables_(std::move(variables)) {
  panel_ = std::make_unique<Panel>(modulePath, variables_, std::move(options));
  bitmaps_ = std::make_unique<BitmapCache>(panel_->image());
  setUp_ = true;
  panel_->service(CodeSetUp);
}

Session::~Session() {
  try {
    close();
  } catch (const HostError& e) {
    std::fprintf(stderr, "gaugehost: %s\n", e.what());
  }
}

void Session::close() {
  // The cache refers to the panel's module image, so it goes before the panel.
  bitmaps_.reset();
  if (setUp_ && panel_) {
    // Cleared before the call so that a fault during remove is not retried by the destructor.
    setUp_ = false;
    panel_->service(CodeRemove);
  }
  panel_.reset();
}

void Session::frames(int n) {
  for (int i = 0; i < n; ++i, ++frames_) {
    panel_->service(CodeUpdate);
    panel_->service(CodePreDraw);
    panel_->runElements();
  }
}

ClickResult Session::click(int x, int y) {
  ClickResult r = DeliverClick(*panel_, x, y);
  // Listeners run after the click returns, so variable changes show from the next frame.
  if (keyEventListener_)
    for (const HostCall& event : r.events) keyEventListener_(event, variables_);
  return r;
}

Canvas Session::picture(const DrawOptions& options) { return DrawGauge(*panel_, *bitmaps_, options); }

}  // namespace gaugehost
