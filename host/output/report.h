// report.h: what `gaugehost info` tells a panel maker about a module, as text or JSON.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/base/message_format.h"
#include "host/gauge/loaded_gauge.h"
#include "host/module/layout.h"

namespace gaugehost {

struct ModuleReport {
  std::string path;
  GaugeLayout layout;
  std::vector<uint32_t> moduleVariables;  // tokens refreshed at one update, in order
};

// Loads the module, reads its records, and runs one set-up, update and removal to learn
// which module variables it refreshes.
ModuleReport Inspect(const std::string& path, const RunnerOptions& options);

std::string FormatReport(const ModuleReport& report);
nlohmann::ordered_json ReportJson(const ModuleReport& report);

// What a panel maker needs to use a gauge: its size, a panel.cfg line, the variables it
// reads, its clickable areas and the key events each sends (learnt by clicking it).
struct GaugeAreaUse {
  int x = 0, y = 0, w = 0, h = 0;
  int32_t cursor = 0;
  std::vector<uint32_t> keyEvents;
};
struct GaugeDescription {
  std::string path, name, tooltip;
  int width = 0, height = 0;
  std::vector<uint32_t> variables;  // module variables first, then those of the elements
  std::vector<GaugeAreaUse> areas;
};
GaugeDescription Describe(const std::string& path, const RunnerOptions& options);
std::string FormatDescription(const GaugeDescription& d);
nlohmann::ordered_json DescriptionJson(const GaugeDescription& d);

}  // namespace gaugehost
