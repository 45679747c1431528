// Fuzz target: panel.cfg as any bytes, in an aircraft folder of the simulator, then each of
// its windows drawn (its modules absent: every gauge a placeholder).
#include "host/window/panel_window.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gaugehost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("fs9/Aircraft/Fuzz/panel/panel.cfg", data, size);
  std::filesystem::create_directories(fuzz::Scratch() / "fs9/Gauges");
  try {
    for (const PanelConfig& window : ReadPanelCfgWindows(path, {})) {
      PanelWindow panel(window, VariableStore{});
      panel.frames(1);
      panel.click(window.width / 2, window.height / 2);
      panel.picture();
    }
  } catch (const InputError&) {
  }
  return 0;
}
