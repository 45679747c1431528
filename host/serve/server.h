// server.h: `gaugehost serve`: the pages, a small JSON API over HTTP, and WebSocket viewers,
// for a LivePanel.
//
//   GET  /                   the workbench page (carried inside the program); ?window=N
//   GET  /window/N           a cockpit display of window N: the picture alone, scaled to the
//   GET  /gauge/NAME         screen, clicks and touches going to the gauges; or of one gauge
//   GET  /api/layout?window=N  that window's shape: gauges, areas, tooltips, variables; every
//                            window and view
//   GET  /api/status?log=N   frame, rate, pause, values, faults, the feed, key events from N on
//   GET  /frame.png?view=V   the latest picture of a view (default window/0); its version in
//                            X-Picture-Version
//   POST /api/click          {"x": X, "y": Y, "window": N} in window pixels, or
//                            {"x": X, "y": Y, "view": "gauge/NAME"} in the view's own
//   POST /api/set            {"token": T, "value": "250" | "nan" | "0x2345" | "int:5"}
//   POST /api/reset          the starting values again
//   POST /api/control        {"action": "pause" | "run" | "step"}
//   POST /api/seek           {"frame": F}              scenarios and recorded flights
//   GET  /ws?view=V          a WebSocket: each new picture of view V as a binary message (a
//                            4-byte little-endian length, a JSON head {"view", "version",
//                            "feedArrival", "drawn", "sent"} in µs since the epoch, then the
//                            PNG), the status as text when it changes (at most 10 a second,
//                            at least one a second); the viewer sends {"click": [X, Y]} in the
//                            view's pixels
// A malformed request is answered 400 with {"error": ...}; an unknown path 404.
#pragma once
#include <ostream>
#include <string>

#include "host/serve/live_panel.h"

namespace gaugehost::serve {

struct ServeOptions {
  std::string listen = "127.0.0.1";  // loopback unless the user says otherwise
  int port = 8018;                   // 0: any free port (the URL printed names it)
  int rate = 18;                     // frames a second, the simulator's panel rate
};

// Serves until Ctrl-C or SIGTERM; prints the URL on `out` once listening. Returns the exit
// status: 0 after a clean stop, 1 when the address cannot be bound.
int Serve(LivePanel& panel, const ServeOptions& options, std::ostream& out);

}  // namespace gaugehost::serve
