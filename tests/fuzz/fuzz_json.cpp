// Fuzz target: our JSON files as any bytes: a panel file, and a scenario read and, where it
// names no module that exists, played for its outputs' paths and timeline.
#include "host/drawing/dib.h"
#include "host/inputs/json_source.h"
#include "host/playback/scenario.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gaugehost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("in/file.json", data, size);
  try {
    ReadPanelJson(path, {});
  } catch (const InputError&) {
  }
  try {
    Scenario s = ReadScenario(path, {});
    if (s.frames <= 20) {  // a long run of placeholders tells nothing more
      ScenarioRun run;
      run.outputDir = (fuzz::Scratch() / "out").string();
      RunScenario(s, {}, run);
    }
  } catch (const InputError&) {
  } catch (const DrawError&) {
  }
  return 0;
}
