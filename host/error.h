// error.h: the one exception the host throws for a module it cannot or will not run.
#pragma once
#include <stdexcept>
#include <string>

namespace gaugehost {

struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A HostError's message names the module's path first; lists under the path drop it.
inline std::string WithoutPath(const std::string& message, const std::string& path) {
  return message.rfind(path + ": ", 0) == 0 ? message.substr(path.size() + 2) : message;
}

}  // namespace gaugehost
