// server.h: `gaugehost serve`: one page and a small JSON API over HTTP, for a LivePanel.
//
//   GET  /                   the page (carried inside the program)
//   GET  /api/layout         the panel's shape: gauges, areas, tooltips, variables
//   GET  /api/status?since=V&log=N   waits up to a second for a change past version V;
//                            frame, rate, pause, values, faults, key events from N on
//   GET  /frame.png          the latest picture (X-Picture-Version names it)
//   POST /api/click          {"x": X, "y": Y}          panel pixels
//   POST /api/set            {"token": T, "value": "250" | "nan" | "0x2345" | "int:5"}
//   POST /api/reset          the starting values again
//   POST /api/control        {"action": "pause" | "run" | "step"}
//   POST /api/seek           {"frame": F}              scenarios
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
