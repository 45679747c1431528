// What the fuzz targets and the sanitized build found, each kept as the input that showed it.
#include <gtest/gtest.h>

#include "host/base/text_encoding.h"
#include "host/module/layout.h"
#include "host/module/module_image.h"
#include "host/module/records.h"
#include "host/output/report.h"

#include <nlohmann/json.hpp>

using namespace gaugehost;

namespace {

// A module's texts are in the Windows code page: a gauge name with "°" (one byte, 0xB0) once
// made `info --json` end the host, the JSON writer refusing bytes that are not UTF-8.
TEST(Findings, ModuleTextsInTheWindowsCodePageAreWrittenAsUtf8) {
  ModuleImage image(std::string(GAUGES_DIR) + "/Kv_TestFixture.gau");
  uintptr_t header = image.u32(image.exportAddress("Linkage") + rec::LinkageGauges, "header");
  uintptr_t name = image.u32(header + rec::HeaderName, "name");
  const char latin1[] =
      "Temp\xB0"
      "C";
  ASSERT_TRUE(image.writable(name, sizeof latin1) || image.readable(name, sizeof latin1));
  image.runner().write(name, latin1, sizeof latin1);
  ModuleReport report{image.path(), ReadLayout(image), {}};
  EXPECT_EQ(report.layout.name,
            "Temp\xC2\xB0"
            "C");
  EXPECT_NO_THROW(ReportJson(report).dump());
}

// The layout fuzzer wrote "\xE0\x8D\x80" where a name is read: a UTF-8 lead and trail bytes,
// but an overlong form. Taken as UTF-8 and left as it was, it made the JSON writer throw past
// every handler. Each byte string here is not UTF-8, so it is read as Windows-1252 and must
// come out as text the JSON writer takes; well-formed UTF-8 is left as it is.
TEST(Findings, OnlyWellFormedUtf8IsTakenAsUtf8) {
  struct Case {
    const char* bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"\xE0\x8D\x80", false},                  // three bytes for a two-byte code point
      {"\xF0\x80\x80\x80", false},              // four bytes for a one-byte code point
      {"\xED\xA0\x80", false},                  // a surrogate
      {"\xF4\x90\x80\x80", false},              // past U+10FFFF
      {"\xC0\xAF", false},                      // two bytes for '/'
      {"Temp\xC2", false},                      // cut short
      {"\xE2\x82\xAC \xF0\x9F\x9B\xA9", true},  // euro sign, airplane
  };
  for (const Case& c : cases) {
    const std::string in = c.bytes;
    EXPECT_EQ(ValidUtf8(in), c.utf8) << in;
    const std::string out = AsUtf8(in);
    EXPECT_TRUE(ValidUtf8(out)) << in;
    if (c.utf8) {
      EXPECT_EQ(out, in);
    }
    EXPECT_NO_THROW(nlohmann::json(out).dump()) << in;
  }
  EXPECT_EQ(AsUtf8("\xE0\x8D\x80"), "\xC3\xA0\xC2\x8D\xE2\x82\xAC");  // à, U+008D, €
}

}  // namespace
