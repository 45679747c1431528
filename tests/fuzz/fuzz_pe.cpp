// Fuzz target: the PE reader and loader on any bytes. The file is read for its imports and
// version resource as the validator reads it, then loaded as the emulating host loads a module:
// sections mapped, relocations applied, imports bound, TLS set up, its entry point run; then its
// records and bitmaps are read and it is unloaded. Anything but a refusal (HostError) or a
// fault of the module's own (ModuleFault) is a finding.
#include "host/module/layout.h"
#include "host/module/module_image.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gaugehost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("module.gau", data, size);
  try {
    ReadModuleFile(path);
  } catch (const HostError&) {
  }
  try {
    ModuleImage image(path);
    for (uint16_t id : {0x100, 0x1100, 0x1200}) image.bitmapResource(id);
    ReadLayout(image);
  } catch (const HostError&) {
  }
  return 0;
}
