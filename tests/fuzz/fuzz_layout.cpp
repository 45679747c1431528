// Fuzz target: the record reader on a loaded image. A module (our fixture gauge) is loaded
// once; every input overwrites its records (from the gauge header on, as far as its writable
// data goes) with the fuzzer's bytes, so that every field and pointer of the header, element
// chain, calibration tables, strings and mouse areas takes hostile values; the records are
// read as the host reads them, then put back.
#include "host/module/layout.h"
#include "host/module/module_image.h"
#include "host/module/records.h"
#include "host/output/report.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gaugehost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModuleImage image(std::string(GAUGES_DIR) + "/Kv_TestFixture.gau");
  static const uintptr_t header = image.u32(image.exportAddress("Linkage") + rec::LinkageGauges, "header");
  static const size_t room = [] {
    size_t n = 0;
    while (n < 0x4000 && image.writable(header + n, 4)) n += 4;
    return n;
  }();
  static const std::vector<uint8_t> original = [] {
    std::vector<uint8_t> b(room);
    image.runner().read(header, b.data(), room);
    return b;
  }();
  const size_t n = std::min(size, room);
  image.runner().write(header, data, n);
  try {
    ModuleReport report{image.path(), ReadLayout(image), {}};
    FormatReport(report);
    ReportJson(report).dump();
  } catch (const HostError&) {
  }
  image.runner().write(header, original.data(), n);
  return 0;
}
