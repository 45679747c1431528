// The mini display through the host, against the real module: records, readouts and their
// visibility, the wind arrow and AOA bar values, and the drawn picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "gauges/info_strip/bitmaps.h"
#include "host/module/records.h"
#include "host/window/panel_window.h"

using namespace gaugehost;

namespace {

// Every test loads this built module file; none of them stubs the gauge, so the expected records,
// texts and pixels are those of the real module.
const std::string Module = std::string(GAUGES_DIR) + "/Kv_InfoStrip.gau";
// A quiet NaN stands for a variable with no reading; the tests expect it to hide conditional
// strings and to pass through the arrow and bar values unchanged.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Element indices, drawing order.
enum {
  Background,
  Legend,
  Mach,
  RadioRed,
  RadioYellow,
  RadioWhite,
  AoaBar,
  WindSpeed,
  WindDir,
  WindArrow,
  AilTrimPos,
  AilTrimNeg,
  GForcePos,
  GForceNeg,
  TatPos,
  TatNeg,
  OatPos,
  OatNeg,
  Hours,
  Minutes,
  Cover,
  ElementCount
};

// Variable ids the module reads, each set through the VariableStore before a frame;
// ModuleVariablesRefreshedInOrder checks the refreshed ones against these numbers.
enum : uint32_t {
  TokHours = 3,
  TokMinutes = 4,
  TokMach = 64,
  TokHeading = 84,
  TokOat = 341,
  TokWindSpeed = 343,
  TokWindDir = 344,
  TokAoa = 349,
  TokTat = 350,
  TokGForce = 351,
  TokRadioAlt = 614,
  TokPower = 769,
  TokAilTrim = 783,
};

using Vars = std::initializer_list<std::pair<uint32_t, double>>;

// One frame with the display on and the given variables.
std::unique_ptr<PanelWindow> Shown(Vars values) {
  VariableStore vars;
  // Power goes in before the caller's values, so a caller who passes TokPower overrides it; with
  // power 1 the cover element stays hidden and the readouts show.
  vars.set(TokPower, 1);
  for (auto [token, value] : values) vars.set(token, value);
  auto s = std::make_unique<PanelWindow>(Module, vars);
  // A single frame is enough for each element's callback to run once and leave its text, value and
  // flags for the tests to read.
  s->frames(1);
  return s;
}

// The radio altitude record's value that gives `feet`.
double RadioAltVar(double feet) { return feet / 3.28084 + 2.0; }

TEST(InfoStrip, Records) {
  VariableStore vars;
  PanelWindow s(Module, vars);
  const GaugeLayout& g = s.module().layout();
  EXPECT_EQ(g.name, "Kv_InfoStrip");
  // The chain must have exactly one element per enum entry before any index below is used; ASSERT
  // stops the test rather than reading past its end.
  ASSERT_EQ(g.chain.size(), size_t(ElementCount));
  const struct {
    int index;
    uint32_t kind;
    int32_t bitmap, x, y;
    uint32_t token;
  } images[] = {
      {Background, rec::KindStatic, 0x100, 0, 0, 0},   {Legend, rec::KindIcon, 0x1600, 53, 0, 0},
      {AoaBar, rec::KindMoving, 0x1400, 236, 33, 0},   {WindArrow, rec::KindNeedle, 0x1300, 377, 96, 0},
      {Cover, rec::KindIcon, 0x1800, 52, 0, TokPower},
  };
  for (const auto& e : images) {
    const ElementInfo& el = g.chain[e.index];
    EXPECT_EQ(el.kind, e.kind) << e.index;
    EXPECT_EQ(std::vector<int32_t>({el.bitmap, el.x, el.y}), std::vector<int32_t>({e.bitmap, e.x, e.y})) << e.index;
    // Only the first variable slot of each image element may name a token, and every later slot
    // must be 0; for the cover that first token is TokPower.
    for (size_t k = 0; k < el.vars.size(); ++k) EXPECT_EQ(el.vars[k].token, k == 0 ? e.token : 0u) << e.index;
  }
  const struct {
    int index, x, y;
    uint32_t h, colour, token;
  } strings[] = {
      {Mach, 87, 28, 50, 0xFFFFFF, 0},         {RadioRed, 80, 101, 50, 0x0000FF, 0},
      {RadioYellow, 80, 101, 50, 0x04E9F4, 0}, {RadioWhite, 80, 101, 50, 0xFFFFFF, 0},
      {WindSpeed, 320, 27, 38, 0xFFFFFF, 343}, {WindDir, 400, 27, 38, 0xFFFFFF, 344},
      {AilTrimPos, 566, 3, 38, 0xFFFFFF, 0},   {AilTrimNeg, 554, 3, 38, 0xFFFFFF, 0},
      {GForcePos, 566, 31, 38, 0xFFFFFF, 0},   {GForceNeg, 554, 31, 38, 0xFFFFFF, 0},
      {TatPos, 566, 61, 38, 0xFFFFFF, 0},      {TatNeg, 554, 61, 38, 0xFFFFFF, 0},
      {OatPos, 566, 91, 38, 0xFFFFFF, 0},      {OatNeg, 554, 91, 38, 0xFFFFFF, 0},
      {Hours, 566, 120, 38, 0xFFFFFF, 3},      {Minutes, 605, 120, 38, 0xFFFFFF, 4},
  };
  for (const auto& e : strings) {
    const ElementInfo& el = g.chain[e.index];
    EXPECT_EQ(el.kind, rec::KindString) << e.index;
    EXPECT_EQ(el.x, e.x) << e.index;
    EXPECT_EQ(el.y, e.y) << e.index;
    // All string boxes share one right edge, so a box starting further left is that much wider:
    // Mach at x 87 has a box 608 wide, Minutes at 605 one of 90.
    EXPECT_EQ(el.x + int(el.boxW), 695) << e.index << ": every box ends two pixels past the face";
    EXPECT_EQ(el.boxH, e.h) << e.index;
    EXPECT_EQ(el.colour, e.colour) << e.index;
    EXPECT_EQ(el.vars[0].token, e.token) << e.index;
    EXPECT_EQ(el.face, "Quartz");
    EXPECT_EQ(el.weight, 400u);
    EXPECT_EQ(el.charset, 1u);
    EXPECT_EQ(el.textFlags, 0x4240u);
  }
  // Every element's flags at load time are the same; CallbacksSetTheUpdatedBitOnly then expects
  // 0x87, which differs from this only by 0x04.
  for (const ElementInfo& el : g.chain) EXPECT_EQ(el.flagsAtLoad, 0x83u);

  const ElementInfo& arrow = g.chain[WindArrow];
  // The arrow rotates about pixel (3, 7) of its own 46 by 15 bitmap; the two calibration points
  // give 0 and 360 degrees at almost the same spot, one pixel apart.
  EXPECT_EQ(std::make_pair(arrow.pivotX, arrow.pivotY), std::make_pair(3, 7));
  ASSERT_EQ(arrow.table.size(), 2u);
  EXPECT_EQ(std::make_tuple(arrow.table[0].x, arrow.table[0].y, arrow.table[0].value), std::make_tuple(380, 54, 0.0));
  EXPECT_EQ(std::make_tuple(arrow.table[1].x, arrow.table[1].y, arrow.table[1].value), std::make_tuple(379, 54, 360.0));
  const ElementInfo& bar = g.chain[AoaBar];
  // The bar's first axis runs from 0 to 0 and its second from 0 to 100, so only the vertical value
  // moves the strip.
  EXPECT_EQ(std::make_tuple(bar.first[0], bar.second[0], bar.first[1], bar.second[1]),
            std::make_tuple(0.0, 0.0, 0.0, 100.0));
  EXPECT_EQ(g.chain[Legend].imageCount, 2u);
  EXPECT_EQ(g.chain[Cover].imageCount, 2u);

  // Three mouse records, a parent, its end and the list end, define no clickable area of their
  // own; the gauge has no tooltip.
  ASSERT_EQ(g.areas.size(), 3u);
  EXPECT_EQ(g.areas[0].kind, rec::AreaParent);
  EXPECT_EQ(g.areas[1].kind, rec::AreaEndParent);
  EXPECT_EQ(g.areas[2].kind, rec::AreaEnd);
  EXPECT_TRUE(g.tooltip.empty());
}

TEST(InfoStrip, ModuleVariablesRefreshedInOrder) {
  auto s = Shown({});
  std::vector<uint32_t> refreshed;
  for (const HostCall& c : s->module().calls())
    if (c.kind == HostCall::Refresh && c.during == CodeUpdate) refreshed.push_back(c.id);
  // The order is compared exactly: Mach, wind direction, radio altitude, heading, G-force, TAT,
  // aileron trim, AOA, OAT. Hours, minutes and wind speed are absent here; they reach the module
  // through the string elements' own tokens.
  EXPECT_EQ(refreshed, std::vector<uint32_t>({64, 344, 614, 84, 351, 350, 783, 349, 341}));
  EXPECT_TRUE(s->module().keyEvents().empty());
}

TEST(InfoStrip, BitmapsFitTheirElements) {
  auto s = Shown({});
  // The cache reads bitmap resources straight from the loaded image, so sizes and pixels are the
  // module's own, not the host's scaled drawing.
  BitmapCache bitmaps(s->module().image());
  const struct {
    int id, w, h;
  } sizes[] = {{0x100, 693, 148}, {0x1600, 587, 148}, {0x1601, 6, 6},    {0x1300, 46, 15},
               {0x1400, 6, 204},  {0x1401, 6, 102},   {0x1800, 587, 148}};
  for (const auto& b : sizes) {
    const IndexedBitmap* bmp = bitmaps.get(b.id);
    ASSERT_TRUE(bmp) << b.id;
    EXPECT_EQ(bmp->width, b.w) << b.id;
    EXPECT_EQ(bmp->height, b.h) << b.id;
  }
  // The cover's second image id has no resource; get returns null rather than throwing, and the
  // cover is still drawn from 0x1800.
  EXPECT_FALSE(bitmaps.get(0x1801)) << "the cover's second image has no bitmap";

  // Returns false at the first pixel that differs, so a bitmap passes only if all of its pixels
  // carry the one colour.
  auto everyPixel = [](const IndexedBitmap* b, uint32_t rgb) {
    for (int y = 0; y < b->height; ++y)
      for (int x = 0; x < b->width; ++x)
        if (b->colour(x, y) != rgb) return false;
    return true;
  };
  EXPECT_TRUE(everyPixel(bitmaps.get(0x1601), 0));
  EXPECT_TRUE(everyPixel(bitmaps.get(0x1401), 0x010101));
  // The cover is solid 0x010101, the same value as the screen in the background, so covering hides
  // the readouts without changing the screen's colour.
  EXPECT_TRUE(everyPixel(bitmaps.get(0x1800), 0x010101));

  const IndexedBitmap* background = bitmaps.get(0x100);
  for (int x : {50, 300, 642}) EXPECT_EQ(background->colour(x, 0), 0x010101u) << x << ": opaque screen";
  for (int x : {0, 692}) EXPECT_EQ(background->colour(x, 0), 0u) << x << ": rounded bezel corner";
  for (int x : {25, 660}) EXPECT_NE(background->colour(x, 74), 0x010101u) << x << ": bezel end";

  // The moving strip is twice the bar's height: rows 0 to 101 near-black and 102 to 203 white, so
  // sliding it shows a white part of any height from 0 to 102 in the 102-row window.
  const IndexedBitmap* strip = bitmaps.get(0x1400);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(strip->colour(x, 0), 0x000001u);
    EXPECT_EQ(strip->colour(x, 101), 0x000001u);
    EXPECT_EQ(strip->colour(x, 102), 0xFFFFFFu);
    EXPECT_EQ(strip->colour(x, 203), 0xFFFFFFu);
  }

  // The arrowhead: nothing left of x 30, its point a single pixel at x 30 on the middle row, a
  // full white column at x 45, and every painted pixel white: no grey edge.
  const IndexedBitmap* needle = bitmaps.get(0x1300);
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 30; ++x) EXPECT_EQ(needle->colour(x, y), 0u) << x << "," << y;
    EXPECT_EQ(needle->colour(45, y), 0xFFFFFFu) << "45," << y;
    EXPECT_EQ(needle->colour(30, y), y == 7 ? 0xFFFFFFu : 0u) << "30," << y;
    // Any colour other than pure black or pure white fails here, which catches an anti-aliased
    // edge in the resource.
    for (int x = 30; x < 46; ++x) {
      uint32_t c = needle->colour(x, y);
      EXPECT_TRUE(c == 0 || c == 0xFFFFFFu) << x << "," << y << ": " << std::hex << c;
    }
  }
  // Widening as it goes: each column holds at least what the one before it holds.
  for (int x = 31; x < 46; ++x)
    for (int y = 0; y < 15; ++y) {
      // A lit pixel must have its right neighbour lit too, so the shape never narrows from its
      // point at x 30 to its base at x 45.
      if (needle->colour(x - 1, y)) {
        EXPECT_TRUE(needle->colour(x, y)) << x << "," << y;
      }
    }

  // The AOA colour scale in the legend: red, yellow, green from the top.
  const IndexedBitmap* legend = bitmaps.get(0x1600);
  // Loose channel thresholds rather than exact values, so any shade that reads as that colour
  // passes; each test checks the first and last row of its band.
  auto red = [](uint32_t p) { return (p >> 16 & 0xff) > 180 && (p >> 8 & 0xff) < 80; };
  auto yellow = [](uint32_t p) { return (p >> 16 & 0xff) > 180 && (p >> 8 & 0xff) > 180 && (p & 0xff) < 80; };
  auto green = [](uint32_t p) { return (p >> 8 & 0xff) > 150 && (p >> 16 & 0xff) < 100; };
  for (int x = 190; x <= 195; ++x) {
    for (int y : {33, 52}) EXPECT_TRUE(red(legend->colour(x, y))) << x << "," << y;
    for (int y : {53, 73}) EXPECT_TRUE(yellow(legend->colour(x, y))) << x << "," << y;
    // Rows 33 to 52 red, 53 to 73 yellow and 74 to 134 green, in the legend's own coordinates over
    // columns 190 to 195.
    for (int y : {74, 134}) EXPECT_TRUE(green(legend->colour(x, y))) << x << "," << y;
  }
}

// Which of the three radio altitude strings are drawn, and what they say.
TEST(InfoStrip, RadioAltitudeBands) {
  const struct {
    double var;
    bool red, yellow, white;
    const char* redText;
    const char* text;  // the yellow and white strings
  } cases[] = {
      {RadioAltVar(199.0), true, false, false, "00199", "00199"},
      {RadioAltVar(199.6), true, true, false, "00200", "00200"},
      {RadioAltVar(200.0), false, true, false, "00200", "00200"},
      {RadioAltVar(999.0), false, true, false, "00999", "00999"},
      {RadioAltVar(999.6), false, true, true, "01000", "01000"},
      {RadioAltVar(1000.0), false, false, true, "01000", "01000"},
      {RadioAltVar(2500.0), false, false, true, "02500", "02500"},
      {2.0, true, false, false, "00000", "00000"},
      {RadioAltVar(-30.0), true, false, false, "00000", "-0030"},
      {NaN, false, false, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto s = Shown({{TokRadioAlt, c.var}});
    const auto& e = s->module().elements();
    EXPECT_EQ(!e[RadioRed].hidden, c.red) << c.var;
    EXPECT_EQ(!e[RadioYellow].hidden, c.yellow) << c.var;
    EXPECT_EQ(!e[RadioWhite].hidden, c.white) << c.var;
    // For NaN the texts are left unchecked, because hidden strings' texts are not part of what the
    // module promises.
    if (!c.text) continue;
    EXPECT_EQ(e[RadioRed].text, c.redText) << c.var;
    EXPECT_EQ(e[RadioYellow].text, c.text) << c.var;
    EXPECT_EQ(e[RadioWhite].text, c.text) << c.var;
  }
}

// Each readout's positive and negative strings at and around their thresholds.
TEST(InfoStrip, SignedReadouts) {
  struct Case {
    double var;
    bool pos, neg;
    const char* posText;
    const char* negText;
  };
  const struct {
    const char* name;
    uint32_t token;
    int pos, neg;
    std::vector<Case> cases;
  } readouts[] = {
      {"AIL TRIM",
       TokAilTrim,
       AilTrimPos,
       AilTrimNeg,
       {{0.0, true, false, "00", "000"},
        {-0.000001, true, true, "-0", "-00"},    // about -0.00023: both drawn
        {-0.0000044, false, true, "-0", "-00"},  // about -0.00102: past the floor
        {0.1, true, false, "23", "023"},
        {-0.02, false, true, "-5", "-05"}}},
      {"G-FORCE",
       TokGForce,
       GForcePos,
       GForceNeg,
       {{624, true, false, "01.0", "001.0"},
        {-624, false, true, "-1.0", "-01.0"},
        {0.0, true, false, "00.0", "000.0"},
        {-6.24, true, true, "-0.0", "-00.0"},  // -0.01 rounds just above the double -0.01
        {-6.25, false, true, "-0.0", "-00.0"}}},
      {"TAT",
       TokTat,
       TatPos,
       TatNeg,
       {{20.0 / 256, true, false, "020", "0020"},
        {-15.0 / 256, false, true, "-15", "-015"},
        {-0.01 / 256, true, true, "-00", "-000"},
        {-0.011 / 256, false, true, "-00", "-000"}}},
      {"OAT",
       TokOat,
       OatPos,
       OatNeg,
       {{0.0, true, false, "00.0", "000.0"},
        {-0.01, true, true, "-0.0", "-00.0"},
        {-0.005, true, true, "-0.0", "-00.0"},
        {-0.02, false, true, "-0.0", "-00.0"},
        {-5.3, false, true, "-5.3", "-05.3"},
        {12.4, true, false, "12.4", "012.4"},
        {NaN, false, false, nullptr, nullptr}}},
  };
  for (const auto& r : readouts)
    for (const Case& c : r.cases) {
      auto s = Shown({{r.token, c.var}});
      const auto& e = s->module().elements();
      EXPECT_EQ(!e[r.pos].hidden, c.pos) << r.name << " " << c.var;
      EXPECT_EQ(!e[r.neg].hidden, c.neg) << r.name << " " << c.var;
      if (!c.posText) continue;
      EXPECT_EQ(e[r.pos].text, c.posText) << r.name << " " << c.var;
      EXPECT_EQ(e[r.neg].text, c.negText) << r.name << " " << c.var;
    }
}

TEST(InfoStrip, MachClampsBelowAtZero) {
  const struct {
    double var;
    const char* text;
  } cases[] = {{16384, "0.80"}, {20480, "1.00"}, {0, "0.00"}, {-1, "0.00"}, {-1e9, "0.00"}, {40960, "2.00"}};
  for (const auto& c : cases) {
    auto s = Shown({{TokMach, c.var}});
    EXPECT_EQ(s->module().elements()[Mach].text, c.text) << c.var;
    EXPECT_FALSE(s->module().elements()[Mach].hidden) << c.var;
  }
}

TEST(InfoStrip, ClockAndWindTexts) {
  auto s = Shown({{TokHours, 9}, {TokMinutes, 5}, {TokWindSpeed, 7}, {TokWindDir, 270}});
  const auto& e = s->module().elements();
  EXPECT_EQ(e[Hours].text, "09:");
  EXPECT_EQ(e[Minutes].text, "05");
  EXPECT_EQ(e[WindSpeed].text, "007");
  EXPECT_EQ(e[WindDir].text, "270");

  s.reset();  // one panel at a time
  // Minutes 59.4 rounds down to 59 and direction 359.6 rounds up to 360: the texts round, they do
  // not wrap 360 to 0.
  s = Shown({{TokHours, 23}, {TokMinutes, 59.4}, {TokWindSpeed, 0}, {TokWindDir, 359.6}});
  EXPECT_EQ(s->module().elements()[Hours].text, "23:");
  EXPECT_EQ(s->module().elements()[Minutes].text, "59");
  EXPECT_EQ(s->module().elements()[WindSpeed].text, "000");
  EXPECT_EQ(s->module().elements()[WindDir].text, "360");
}

// A reading too large for the host's 32-byte buffer is cut to fit, NUL included.
TEST(InfoStrip, OversizedTextIsCutToTheBuffer) {
  auto s = Shown({{TokWindSpeed, 1e35}, {TokOat, -1e35}});
  const auto& e = s->module().elements();
  const struct {
    int index;
    const char* format;
    float value;
  } cases[] = {{WindSpeed, "%03.0f", 1e35f}, {OatNeg, "%05.1f", -1e35f}};
  for (const auto& c : cases) {
    char whole[64];
    std::snprintf(whole, sizeof whole, c.format, double(c.value));
    // The whole formatted text must be longer than the buffer, or the cut would not be exercised
    // and the test would pass for nothing.
    ASSERT_GT(std::string(whole).size(), LoadedGauge::TextCapacity);
    // The expected text is formatted from the value as a float and kept to TextCapacity - 1
    // characters, leaving one byte for the terminating NUL.
    EXPECT_EQ(e[c.index].text, std::string(whole).substr(0, LoadedGauge::TextCapacity - 1)) << c.index;
  }
}

TEST(InfoStrip, RelativeWindAngleIsUnwrapped) {
  const struct {
    double wind, heading, angle;
  } cases[] = {{10, 350, -340}, {250, 200, 50}, {0, 0, 0}, {359, 1, 358}, {720, 0, 720}, {33.3, 0.1, 33.3 - 0.1}};
  for (const auto& c : cases) {
    auto s = Shown({{TokWindDir, c.wind}, {TokHeading, c.heading}});
    EXPECT_EQ(s->module().elements()[WindArrow].value[0], c.angle) << c.wind << " - " << c.heading;
  }
}

TEST(InfoStrip, AoaBarValue) {
  const struct {
    double aoa, y;
  } cases[] = {{32767, 0}, {0, 100}, {32767 / 4.0, 75}, {16383.5, 50}, {40000, 100.0 * (1 - 40000 / 32767.0)}};
  for (const auto& c : cases) {
    auto s = Shown({{TokAoa, c.aoa}});
    const ElementState& bar = s->module().elements()[AoaBar];
    EXPECT_DOUBLE_EQ(bar.value[1], c.y) << c.aoa;
    EXPECT_EQ(bar.value[0], 0.0) << "the horizontal axis passes its own (token 0) value";
    // Both axis callbacks must run each frame, even the horizontal one that has only token 0 to
    // pass.
    EXPECT_TRUE(bar.called[0] && bar.called[1]);
  }
}

TEST(InfoStrip, CallbacksSetTheUpdatedBitOnly) {
  auto s = Shown({{TokRadioAlt, RadioAltVar(500)}, {TokOat, 5}, {TokGForce, 624}, {TokTat, 0.1}, {TokAilTrim, 0.01}});
  const auto& e = s->module().elements();
  EXPECT_EQ(e[Background].flags, 0x83u);
  for (int i = Legend; i < ElementCount; ++i) {
    uint32_t want = 0x87;
    // At 500 feet only the yellow radio string shows, and with positive readings each negative
    // string is hidden; every other element must carry exactly 0x87.
    if (i == RadioRed || i == RadioWhite || i == AilTrimNeg || i == GForceNeg || i == TatNeg || i == OatNeg)
      want |= rec::FlagHidden;
    EXPECT_EQ(e[i].flags, want) << i;
  }
}

// NaN hides every conditional string and is passed on by the arrow and the bar; once the
// readings are back the strings show again with their other flag bits untouched.
TEST(InfoStrip, NaNHidesTheConditionalStrings) {
  auto s = Shown({{TokRadioAlt, NaN},
                  {TokAilTrim, NaN},
                  {TokGForce, NaN},
                  {TokTat, NaN},
                  {TokOat, NaN},
                  {TokMach, NaN},
                  {TokWindDir, NaN},
                  {TokAoa, NaN},
                  {TokHours, NaN},
                  {TokWindSpeed, NaN}});
  const int conditional[] = {RadioRed,  RadioYellow, RadioWhite, AilTrimPos, AilTrimNeg, GForcePos,
                             GForceNeg, TatPos,      TatNeg,     OatPos,     OatNeg};
  // Each conditional string ends up at 0x87 plus the hidden bit, so hiding on NaN leaves the other
  // flag bits as an ordinary frame sets them.
  for (int i : conditional) EXPECT_EQ(s->module().elements()[i].flags, 0x87u | rec::FlagHidden) << i;
  // These three are plain formatted strings with no condition, so NaN neither hides them nor
  // blanks them.
  for (int i : {Mach, Hours, WindSpeed}) {
    EXPECT_FALSE(s->module().elements()[i].hidden) << i;
    EXPECT_FALSE(s->module().elements()[i].text.empty()) << i << ": the runtime's text for NaN";
  }
  EXPECT_TRUE(std::isnan(s->module().elements()[WindArrow].value[0]));
  EXPECT_TRUE(std::isnan(s->module().elements()[AoaBar].value[1]));

  // A radio variable of 0 is below the 2.0 offset and so reads as negative feet, which falls in
  // the red band as the -30 feet case shows.
  for (uint32_t t : {TokRadioAlt, TokAilTrim, TokGForce, TokTat, TokOat}) s->variables().set(t, 0.0);
  s->frames(1);
  for (int i : {RadioRed, AilTrimPos, GForcePos, TatPos, OatPos})
    EXPECT_EQ(s->module().elements()[i].flags, 0x87u) << i;
  // Only the red radio string and the positive readouts show again; the hidden bit of each other
  // conditional string is still set.
  for (int i : {RadioYellow, RadioWhite, AilTrimNeg, GForceNeg, TatNeg, OatNeg})
    EXPECT_EQ(s->module().elements()[i].flags, 0x87u | rec::FlagHidden) << i;
}

// --- Pictures ----------------------------------------------------------------------------------

int R(uint32_t p) { return p >> 16 & 0xff; }
int G(uint32_t p) { return p >> 8 & 0xff; }
int B(uint32_t p) { return p & 0xff; }
// Channel thresholds with margin, so text edges and font smoothing do not change which pixels
// count.
bool StrongRed(uint32_t p) { return R(p) > 150 && G(p) < 60 && B(p) < 60; }
bool StrongYellow(uint32_t p) { return R(p) > 150 && G(p) > 150 && B(p) < 60; }
bool StrongWhite(uint32_t p) { return R(p) > 200 && G(p) > 200 && B(p) > 200; }

// Pixels of the radio altitude readout (clear of its label and of the AOA bar) that pass `test`.
int RadioPixels(const Canvas& c, bool (*test)(uint32_t)) {
  int n = 0;
  // The box spans x 80 to 229 and y 101 to 147, stopping before x 236 where the AOA bar begins.
  for (int y = 101; y < 148; ++y)
    for (int x = 80; x < 230; ++x) n += test(c.pixel(x, y));
  return n;
}

TEST(InfoStripPicture, RadioAltitudeBandsInTheirColoursAndOrder) {
  const struct {
    double feet;
    bool red, yellow, white;
  } cases[] = {
      {150, true, false, false},  {199.6, false, true, false},  // red below, yellow on top
      {500, false, true, false},  {999.6, false, false, true},  // yellow below, white on top
      {1500, false, false, true},
  };
  for (const auto& c : cases) {
    Canvas pic = Shown({{TokRadioAlt, RadioAltVar(c.feet)}})->picture();
    // More than 50 pixels means the string is really drawn; a handful could come from another
    // element's edge.
    EXPECT_EQ(RadioPixels(pic, StrongRed) > 50, c.red) << c.feet;
    EXPECT_EQ(RadioPixels(pic, StrongYellow) > 50, c.yellow) << c.feet;
    EXPECT_EQ(RadioPixels(pic, StrongWhite) > 50, c.white) << c.feet;
    // Requiring none of a colour that should be absent shows the string below is fully covered,
    // which the cases at 199.6 and 999.6 feet rely on.
    EXPECT_EQ(RadioPixels(pic, StrongRed) == 0, !c.red) << c.feet;
    EXPECT_EQ(RadioPixels(pic, StrongYellow) == 0, !c.yellow) << c.feet;
  }
}

// At 0 the arrow stands above the aircraft symbol, its point (narrow end) down toward it.
// The arrow is told apart from the wind texts as what moves between 0 and 180.
TEST(InfoStripPicture, WindArrowAtZeroAboveTheAircraftPointingAtIt) {
  Canvas up = Shown({{TokWindDir, 30}, {TokHeading, 30}})->picture();
  Canvas down = Shown({{TokWindDir, 30}, {TokHeading, -150}})->picture();
  std::map<int, std::pair<int, int>> rows;  // y -> leftmost, rightmost arrow pixel
  for (int y = 0; y < 96; ++y)
    for (int x = 330; x < 425; ++x)
      if (StrongWhite(up.pixel(x, y)) && up.pixel(x, y) != down.pixel(x, y)) {
        auto [it, fresh] = rows.try_emplace(y, x, x);
        it->second.second = x;
      }
  ASSERT_GE(rows.size(), 12u) << "the arrowhead is drawn above the centre";
  // Along the line from the rotation centre (377, 96) toward the calibration point (380, 54).
  for (auto [y, span] : rows) {
    // The axis moves 3 pixels right over 42 rows upward; for example row 60 gives 377.5 + 36 × 3 /
    // 42 ≈ 380.07.
    double axisX = 377.5 + (96.5 - (y + 0.5)) * 3.0 / 42.0;
    EXPECT_LT(std::abs(span.first + 0.5 - axisX), 9.0) << y;
    EXPECT_LT(std::abs(span.second + 0.5 - axisX), 9.0) << y;
    EXPECT_GE(y, 51) << "within the circle";
    EXPECT_LE(y, 71) << "clear of the aircraft symbol";
  }
  auto width = [](std::pair<int, int> s) { return s.second - s.first + 1; };
  // The map is ordered by row, so begin is the topmost row and rbegin the lowest, nearest the
  // aircraft.
  EXPECT_GE(width(rows.begin()->second), 10) << "wide end outward";
  EXPECT_LE(width(rows.rbegin()->second), 3) << "point toward the aircraft";
  // The aircraft symbol lies below the point, at the rotation centre.
  uint32_t centre = up.pixel(377, 96);
  // The centre pixel must be a middle shade with red and blue close, and neither the white arrow
  // nor the black screen.
  EXPECT_TRUE(R(centre) > 60 && R(centre) < 200 && std::abs(R(centre) - B(centre)) < 30) << std::hex << centre;
}

TEST(InfoStripPicture, AoaBarWhiteHeightProportional) {
  for (double share : {0.0, 0.25, 0.5, 0.8, 1.0}) {
    // AOA 32767 × (1 - share) gives a bar value of 100 × share, so share is the white fraction of
    // the 102-row window.
    Canvas pic = Shown({{TokAoa, 32767 * (1 - share)}})->picture();
    for (int x = 236; x < 242; ++x) {
      int white = 0, top = 135;
      for (int y = 33; y < 135; ++y)
        if (pic.pixel(x, y) == 0xFFFFFF) {
          ++white;
          top = std::min(top, y);
        }
      // For example share 0.25 expects 25.5 white rows, so 25 or 26 pass within the tolerance of
      // 1.
      EXPECT_NEAR(white, 102 * share, 1.0) << share << " at x " << x;
      // No white pixel leaves top at 135, so share 0 passes with white 0 as well.
      EXPECT_EQ(top, 135 - white) << share << ": the white rises from the window's bottom";
    }
  }
}

TEST(InfoStripPicture, CoverHidesTheScreenWhilePowerIsZero) {
  Vars state = {{TokMach, 16384}, {TokRadioAlt, RadioAltVar(500)}, {TokAoa, 0}, {TokOat, 12.4}, {TokHours, 9}};
  auto off = Shown(state);
  // Power drops after a lit frame, so the next frame must show the cover over a screen that had
  // already been drawn.
  off->variables().set(TokPower, 0);
  off->frames(1);
  Canvas dark = off->picture();
  // Columns 52 to 638 are the cover's 587-pixel width from its x of 52; each must be the screen
  // colour 0x010101.
  for (int y = 0; y < 148; ++y)
    for (int x = 52; x < 639; ++x) ASSERT_EQ(dark.pixel(x, y), 0x010101u) << x << "," << y;
  // The cover only hides; the readouts' callbacks still run and keep their texts current.
  EXPECT_EQ(off->module().elements()[Mach].text, "0.80") << "the readouts keep running behind the cover";
  EXPECT_FALSE(off->module().elements()[Cover].hidden);
  off.reset();  // one panel at a time

  Canvas lit = Shown(state)->picture();
  int bright = 0;
  for (int y = 0; y < 148; ++y)
    for (int x = 52; x < 639; ++x) bright += StrongWhite(lit.pixel(x, y));
  // Over 1000 strong white pixels means the readouts and bar are visible without the cover.
  EXPECT_GT(bright, 1000) << "with the power on the screen shows";
}

}  // namespace
