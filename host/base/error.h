// error.h: the host's two exceptions: HostError for a module it cannot or will not run, and
// InputError for a file of the user's (panel, scenario, map) that cannot be used. What a
// module does wrong while it runs is a ModuleFault (module_runner.h), a kind of HostError.
#pragma once
#include <stdexcept>
#include <string>

namespace gaugehost {

struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A panel, scenario or other input file that cannot be used; the message names the file, its
// line and the field ("panel.json:7: gauges[1].x: expected an integer"). The CLI exits 1.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A HostError's message names the module's path first; lists under the path drop it.
inline std::string WithoutPath(const std::string& message, const std::string& path) {
  return message.rfind(path + ": ", 0) == 0 ? message.substr(path.size() + 2) : message;
}

}  // namespace gaugehost
