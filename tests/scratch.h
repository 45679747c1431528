// scratch.h: a folder of a test's own under the system's temporary folder, named so that
// the same test run twice at once (two presets, two checkouts) never shares it.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

inline std::filesystem::path ScratchFolder(const std::string& name) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::filesystem::temp_directory_path() / ("gaugehost-" + name + "-" + std::to_string(now));
}
