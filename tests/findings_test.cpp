// What the fuzz targets and the sanitized build found, each kept as the input that showed it.
#include <gtest/gtest.h>

#include "host/layout.h"
#include "host/module_image.h"
#include "host/records.h"
#include "host/report.h"

using namespace gaugehost;

namespace {

// A module's texts are in the Windows code page: a gauge name with "°" (one byte, 0xB0) once
// made `info --json` end the host, the JSON writer refusing bytes that are not UTF-8.
TEST(Findings, ModuleTextsInTheWindowsCodePageAreWrittenAsUtf8) {
  ModuleImage image(std::string(GAUGES_DIR) + "/Kv_TestFixture.gau");
  uintptr_t header = image.u32(image.exportAddress("Linkage") + rec::LinkageGauges, "header");
  uintptr_t name = image.u32(header + rec::HeaderName, "name");
  const char latin1[] = "Temp\xB0" "C";
  ASSERT_TRUE(image.writable(name, sizeof latin1) || image.readable(name, sizeof latin1));
  image.runner().write(name, latin1, sizeof latin1);
  ModuleReport report{image.path(), ReadLayout(image), {}};
  EXPECT_EQ(report.layout.name, "Temp\xC2\xB0" "C");
  EXPECT_NO_THROW(ReportJson(report).dump());
}

}  // namespace
