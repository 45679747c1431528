// The engine display through the host, against the real module: records, clamps,
// readouts, endurance and range, the flap logic over frames, and the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "gauges/engine_deck/bitmaps.h"
#include "gauges/engine_deck/tokens.h"
#include "host/module/records.h"
#include "host/window/panel_window.h"

using namespace gaugehost;

namespace {

// Every case here loads this one module file, found under the GAUGES_DIR the build defines.
const std::string Module = std::string(GAUGES_DIR) + "/Kv_EngineDeck.gau";
// Not-a-number and infinity are fed in as inputs to check what readouts, clamps and the flap
// detent do with values that are not finite.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Element indices in drawing order: row N of the chain is index N - 1.
enum Row {
  // Each enumerator indexes both layout().chain (the records as loaded) and elements() (the state
  // after callbacks), so the order here has to match the module's drawing order exactly.
  Root = 0,
  FacePlate,
  N1LeftBar,
  N1RightBar,
  N1LeftDigits,
  N1RightDigits,
  N1LeftPointer,
  N1RightPointer,
  N2LeftDigits,
  N2RightDigits,
  OilTempLeftDigits,
  OilTempRightDigits,
  IttLeftBar,
  IttRightBar,
  IttLeftDigits,
  IttRightDigits,
  EgtLeftDigits,
  EgtRightDigits,
  OilPressLeftDigits,
  OilPressRightDigits,
  FuelLeftBar,
  FuelCentreBar,
  FuelRightBar,
  QuantityLeftDigits,
  QuantityCentreDigits,
  QuantityRightDigits,
  FuelFlowLeftDigits,
  FuelFlowRightDigits,
  FuelTotalDigits,
  EnduranceDigits,
  RangeKmDigits,
  RangeNmDigits,
  TefBar,
  TefPointer,
  IlefBar,
  IlefPointer,
  OlefBar,
  OlefPointer,
  SpoilerLeftBar,
  SpoilerLeftPointer,
  SpoilerRightBar,
  SpoilerRightPointer,
  BatteryDigits,
  LoadDigits,
  Cover,
  // RowCount is not a row. It is 45, the count of enumerators before it, and it sizes the rows
  // table and the chain-size assertion below.
  RowCount
};

// One variable to store before the module is loaded: the token and the value it reads.
struct Setting {
  uint32_t token;
  double value;
};

// Power goes in first, so a Setting for TokenDisplayPower in the list overrides it, as the cover
// cases do with 0. With frames = 0 the window is loaded but never run, which lets a caller count
// passes from the first one.
std::unique_ptr<PanelWindow> Shown(std::initializer_list<Setting> settings, int frames = 1) {
  VariableStore vars;
  vars.set(TokenDisplayPower, 1);
  for (const Setting& s : settings) vars.set(s.token, s.value);
  auto s = std::make_unique<PanelWindow>(Module, vars);
  s->frames(frames);
  return s;
}

// The window is kept in a static so the returned reference stays valid after return. It stays
// valid only until the next call. reset() runs before the next window is built, so no two loads of
// the module are alive at once.
const ElementState& After(std::initializer_list<Setting> settings, Row row, int frames = 1) {
  static std::unique_ptr<PanelWindow> last;
  last.reset();
  last = Shown(settings, frames);
  return last->module().elements()[row];
}

// ---- Records ----

TEST(EngineDeck, ElementChainAsLaidOut) {
  // No frame is run: everything checked here comes from the records as the loader read them.
  VariableStore vars;
  PanelWindow s(Module, vars);
  const GaugeLayout& g = s.module().layout();
  EXPECT_EQ(g.name, "Kv_EngineDeck");
  // ASSERT rather than EXPECT, because the loop below indexes the chain by every Row.
  ASSERT_EQ(g.chain.size(), size_t(RowCount));
  using namespace rec;
  // kind, bitmap, x, y, token of the element's own or y-axis record
  const struct {
    uint32_t kind;
    int32_t bitmap, x, y;
    // For sliders and moving images this is the y-axis variable's token; for other kinds it is the
    // first variable's token. 0 means none.
    uint32_t token;
  } rows[RowCount] = {
      {KindStatic, 0x4100, 0, 0, 0},       {KindIcon, 0x4600, 50, 49, 0},       {KindMoving, 0x3800, 78, 132, 624},
      {KindMoving, 0x1800, 147, 132, 643}, {KindString, -1, 62, 84, 624},       {KindString, -1, 129, 84, 643},
      {KindSlider, 0x1400, 64, 348, 128},  {KindSlider, 0x1700, 154, 348, 163}, {KindString, -1, 62, 392, 625},
      {KindString, -1, 129, 392, 644},     {KindString, -1, 62, 450, 0},        {KindString, -1, 129, 450, 0},
      {KindMoving, 0x4200, 220, 132, 0},   {KindMoving, 0x1600, 289, 132, 0},   {KindString, -1, 204, 84, 0},
      {KindString, -1, 272, 84, 0},        {KindString, -1, 204, 392, 0},       {KindString, -1, 272, 392, 0},
      {KindString, -1, 204, 450, 0},       {KindString, -1, 272, 450, 0},       {KindMoving, 0x2200, 103, 527, 304},
      {KindMoving, 0x2000, 111, 527, 305}, {KindMoving, 0x2400, 119, 527, 303}, {KindString, -1, 185, 646, 304},
      {KindString, -1, 261, 646, 305},     {KindString, -1, 332, 646, 303},     {KindString, -1, 206, 569, 638},
      {KindString, -1, 301, 569, 657},     {KindString, -1, 444, 544, 791},     {KindString, -1, 420, 603, 0},
      {KindString, -1, 420, 627, 0},       {KindString, -1, 420, 652, 0},       {KindMoving, 0x3200, 501, 127, 907},
      {KindSlider, 0x2800, 488, 123, 0},   {KindMoving, 0x3000, 437, 127, 0},   {KindSlider, 0x2600, 424, 123, 0},
      {KindMoving, 0x1200, 373, 127, 0},   {KindSlider, 0x3600, 360, 123, 0},   {KindMoving, 0x4000, 391, 271, 326},
      {KindSlider, 0x3400, 378, 267, 325}, {KindMoving, 0x4400, 479, 271, 327}, {KindSlider, 0x3500, 466, 267, 325},
      {KindString, -1, 476, 422, 752},     {KindString, -1, 476, 446, 751},     {KindIcon, 0x4800, 51, 49, 0},
  };
  for (int i = 0; i < RowCount; ++i) {
    const ElementInfo& e = g.chain[i];
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(e.kind, rows[i].kind);
    EXPECT_EQ(e.bitmap, rows[i].bitmap);
    EXPECT_EQ(e.x, rows[i].x);
    EXPECT_EQ(e.y, rows[i].y);
    // Only the cover differs: 0x4083 against 0x83 for every other row, the root included.
    EXPECT_EQ(e.flagsAtLoad, i == Cover ? 0x4083u : 0x83u);
    EXPECT_EQ(e.pivotX, 0);
    EXPECT_EQ(e.pivotY, 0);
    EXPECT_EQ(e.failureEntries, 0u);
    // These kinds keep the x axis unused: token 0, and scale and both bounds at zero, so only y
    // moves them.
    if (e.kind == KindSlider || e.kind == KindMoving) {
      EXPECT_EQ(e.vars[0].token, 0u) << "x axis unused";
      EXPECT_EQ(e.vars[1].token, rows[i].token);
      EXPECT_EQ(e.scale[0], 0.0);
      EXPECT_EQ(e.first[0], 0.0);
      EXPECT_EQ(e.second[0], 0.0);
    } else if (!e.vars.empty()) {
      EXPECT_EQ(e.vars[0].token, rows[i].token);
      for (size_t v = 1; v < e.vars.size(); ++v) EXPECT_EQ(e.vars[v].token, 0u);
    }
    if (e.kind == KindString) {
      // Widths differ by element so that the right edges line up: a box at x 62 is 538 wide, one
      // at x 476 is 124.
      EXPECT_EQ(e.x + int32_t(e.boxW), 600) << "every box ends at x 600";
      EXPECT_EQ(e.boxH, 38u);
      EXPECT_EQ(e.colour, 0x00FFFFFFu);
      EXPECT_EQ(e.face, "Quartz");
      EXPECT_EQ(e.weight, 400u);
      EXPECT_EQ(e.charset, 1u);
      EXPECT_EQ(e.textFlags, 0x4240u);
    }
    // Icons: the face plate and the cover, each with two images.
    if (e.kind == KindIcon) {
      EXPECT_EQ(e.imageCount, 2u);
      EXPECT_EQ(e.iconWord, 3u);
    }
  }
  // Slider y scales and moving-image y ranges.
  const struct {
    Row row;
    // For a slider, a is scale[1] and b is ignored. For a moving image, a and b are the y range's
    // first and second bounds. TefBar's {40, 0} is therefore a range, while TefPointer's 2.025 is
    // a scale.
    double a, b;  // scale (b unused) or first and second bound
  } axes[] = {
      {N1LeftBar, 0, 110},
      {N1RightBar, 0, 110},
      {IttLeftBar, 0, 1100},
      {IttRightBar, 0, 1100},
      {FuelLeftBar, 0, 1500},
      {FuelCentreBar, 0, 1500},
      {FuelRightBar, 0, 1500},
      {TefBar, 40, 0},
      {IlefBar, 100, 0},
      {OlefBar, 100, 0},
      {SpoilerLeftBar, 16384, 0},
      {SpoilerRightBar, 16384, 0},
      {N1LeftPointer, -0.01239013671875, 0},
      {N1RightPointer, -0.01239013671875, 0},
      {TefPointer, 2.025, 0},
      {IlefPointer, 2.025, 0},
      {OlefPointer, 0.81, 0},
      {SpoilerLeftPointer, 0.00494384765625, 0},
      {SpoilerRightPointer, 0.00494384765625, 0},
  };
  for (const auto& a : axes) {
    const ElementInfo& e = g.chain[a.row];
    // The branch follows the kind the loader reported, not a column of the table, so a row listed
    // with the wrong kind shows up in the chain assertions above.
    if (e.kind == rec::KindSlider) {
      EXPECT_EQ(e.scale[1], a.a) << a.row + 1;
    } else {
      EXPECT_EQ(e.first[1], a.a) << a.row + 1;
      EXPECT_EQ(e.second[1], a.b) << a.row + 1;
    }
  }
  // Exactly one parent area, its end, and the list terminator; the gauge has no tooltip.
  ASSERT_EQ(g.areas.size(), 3u);
  EXPECT_EQ(g.areas[0].kind, rec::AreaParent);
  EXPECT_EQ(g.areas[1].kind, rec::AreaEndParent);
  EXPECT_EQ(g.areas[2].kind, rec::AreaEnd);
  EXPECT_TRUE(g.tooltip.empty());
}

TEST(EngineDeck, ModuleVariablesRefreshInOrderAtEachUpdate) {
  VariableStore vars;
  PanelWindow s(Module, vars);
  // Clearing after the load leaves only the calls made during the two frames.
  s.module().clearCalls();
  s.frames(2);
  std::vector<uint32_t> refreshed;
  for (const HostCall& c : s.module().calls()) {
    // No other kind of host call may appear while a frame runs, and every refresh must happen
    // inside the update service code.
    EXPECT_EQ(c.kind, HostCall::Refresh);
    EXPECT_EQ(c.during, uint32_t(CodeUpdate));
    refreshed.push_back(c.id);
  }
  // 14 ids per update. The same sequence must come back for the second frame, not a shorter or
  // reordered one.
  const std::vector<uint32_t> order = {631, 650, 561, 571, 567, 577, 562, 572, 791, 638, 657, 61, 328, 769};
  std::vector<uint32_t> twice = order;
  twice.insert(twice.end(), order.begin(), order.end());
  EXPECT_EQ(refreshed, twice);
}

TEST(EngineDeck, EveryCallbackSetsTheUpdatedBit) {
  // N1 50 and flap input 9000 give non-zero values, so elements with visible movement are
  // included.
  auto s = Shown({{TokenN1Left, 50}, {TokenFlapInput, 9000}});
  for (int i = 0; i < RowCount; ++i) {
    uint32_t atLoad = s->module().layout().chain[i].flagsAtLoad;
    // After one frame, every row except the root has bit 0x4 added to its load-time flags. The
    // root keeps them unchanged.
    EXPECT_EQ(s->module().elements()[i].flags, i == Root ? atLoad : (atLoad | 0x4)) << "row " << i + 1;
  }
}

// ---- Axes ----

TEST(EngineDeck, ClampedAxisHoldsEachElementWithinItsLimit) {
  const struct {
    Row row;
    uint32_t token;
    // in is the value stored under the token. shown is the y value the element reports after its
    // callback, clamped to that element's range.
    double in, shown;
  } cases[] = {
      {N1LeftBar, TokenN1Left, -3, 0},
      {N1LeftBar, TokenN1Left, 120, 110},
      {N1LeftBar, TokenN1Left, 110, 110},
      {N1RightBar, TokenN1Right, 55.5, 55.5},
      {N1RightBar, TokenN1Right, 111, 110},
      {N1LeftPointer, TokenN1LeftPointer, 20000, 16384},
      {N1RightPointer, TokenN1RightPointer, -1, 0},
      {N1RightPointer, TokenN1RightPointer, 16384, 16384},
      {FuelLeftBar, TokenFuelLeftTank, 1501, 1500},
      {FuelCentreBar, TokenFuelCentreTank, -20, 0},
      {FuelRightBar, TokenFuelRightTank, 1499, 1499},
      {TefBar, TokenFlapAngle, 41, 40},
      {TefBar, TokenFlapAngle, 12.5, 12.5},
      {SpoilerLeftBar, TokenSpoilerLeftBar, 16385, 16384},
      {SpoilerRightBar, TokenSpoilerRightBar, -0.5, 0},
      {SpoilerLeftPointer, TokenSpoilerPointers, 20000, 16384},
      {SpoilerRightPointer, TokenSpoilerPointers, 8192, 8192},
  };
  for (const auto& c : cases) {
    // Each case is a fresh load via After, so one case's travel or state cannot leak into the
    // next.
    const ElementState& e = After({{c.token, c.in}}, c.row);
    EXPECT_EQ(e.value[1], c.shown) << "row " << c.row + 1 << " at " << c.in;
    EXPECT_EQ(e.value[0], 0.0) << "the x axis passes its unused record through";
  }
  // NaN passes through unclamped. It is not mapped to either bound.
  EXPECT_TRUE(std::isnan(After({{TokenN1Left, NaN}}, N1LeftBar).value[1])) << "not a number passes unchanged";
}

TEST(EngineDeck, FaceAlwaysShowsImageZeroCoverFollowsDisplayPower) {
  for (double power : {0.0, 1.0}) {
    auto s = Shown({{TokenDisplayPower, power}});
    // The face stays on image 0 whatever the power; the cover's value equals the power variable, 0
    // or 1.
    EXPECT_EQ(s->module().elements()[FacePlate].value[0], 0.0);
    EXPECT_EQ(s->module().elements()[Cover].value[0], power);
  }
}

// ---- Readouts ----

TEST(EngineDeck, ReadoutsConvertRoundClampAndFormat) {
  const struct {
    Row row;
    uint32_t token;
    double value;
    // Temperatures come in Rankine and are shown in Celsius, rounded. For 671.67: (671.67 − 459.7
    // − 32) × 0.5556 = 99.99, which shows as "100". ITT digits clamp at 1100, EGT and oil
    // temperature at 999. Fuel quantity uses four zero-padded digits up to 1500; the battery uses
    // width 5 with one decimal.
    const char* text;
  } cases[] = {
      {N1LeftDigits, TokenN1Left, 104.6, "105"},
      {N1LeftDigits, TokenN1Left, 7.2, "007"},
      {N1RightDigits, TokenN1Right, -1, "000"},
      {N1RightDigits, TokenN1Right, 115, "110"},
      {N2LeftDigits, TokenN2Left, 98.2, "098"},
      {N2RightDigits, TokenN2Right, 200, "110"},
      {OilTempLeftDigits, TokenOilTempLeft, 671.67, "100"},
      {OilTempRightDigits, TokenOilTempRight, 1000, "282"},
      {OilTempLeftDigits, TokenOilTempLeft, 400, "000"},
      {OilTempLeftDigits, TokenOilTempLeft, 3000, "999"},
      {IttLeftDigits, TokenIttLeft, 2500, "1100"},
      {IttRightDigits, TokenIttRight, 1400, "505"},
      {EgtLeftDigits, TokenEgtLeft, 2500, "999"},
      {EgtRightDigits, TokenEgtRight, 1500, "560"},
      {OilPressLeftDigits, TokenOilPressLeft, 10000, "069"},
      {OilPressRightDigits, TokenOilPressRight, 1e6, "999"},
      {OilPressRightDigits, TokenOilPressRight, -50, "000"},
      {QuantityLeftDigits, TokenFuelLeftTank, 12.4, "0012"},
      {QuantityCentreDigits, TokenFuelCentreTank, 2000, "1500"},
      {QuantityRightDigits, TokenFuelRightTank, 733.7, "0734"},
      {FuelFlowLeftDigits, TokenFuelFlowLeft, 1234.4, "01234"},
      {FuelFlowRightDigits, TokenFuelFlowRight, 30000, "25000"},
      {FuelTotalDigits, TokenFuelTotal, 61000, "50000"},
      {BatteryDigits, TokenBatteryVolts, 28.04, " 28.0"},
      {BatteryDigits, TokenBatteryVolts, -3.26, " -3.3"},
      {LoadDigits, TokenLoadAmps, 1234.56, "1234.6"},
      // Not a number: dashes the width of the field.
      {N1LeftDigits, TokenN1Left, NaN, "---"},
      {QuantityLeftDigits, TokenFuelLeftTank, NaN, "----"},
      {LoadDigits, TokenLoadAmps, NaN, "---.-"},
  };
  for (const auto& c : cases) {
    const ElementState& e = After({{c.token, c.value}}, c.row);
    // The reference from After is read before the next call replaces the window it points into.
    EXPECT_EQ(e.text, c.text) << "row " << c.row + 1 << " at " << c.value;
    // String elements leave their value at 0: the text is their only output.
    EXPECT_EQ(e.value[0], 0.0);
  }
}

TEST(EngineDeck, ReadoutTextIsCutAtTheBuffer) {
  // 1e30 V has 31 digits before the point: the figure is cut, NUL inside the buffer.
  const ElementState& e = After({{TokenBatteryVolts, 1e30}}, BatteryDigits);
  // A field of width 5 grows to fit the figure. 31 characters means the decimal part never
  // appears, and only the leading digits are checked, since the tail follows the double's exact
  // value.
  EXPECT_EQ(e.text.size(), 31u);
  EXPECT_EQ(e.text.substr(0, 8), "10000000");
}

TEST(EngineDeck, IttBarShowsCelsiusStoppingAt999) {
  const struct {
    double rankine, shown;
  } cases[] = {
      {2500, 999}, {1400, ((1400 - 459.7) - 32) * 0.5556}, {400, 0}, {-300, 0}, {1000, ((1000 - 459.7) - 32) * 0.5556}};
  for (const auto& c : cases) {
    auto s = Shown({{TokenIttLeft, c.rankine}, {TokenIttRight, c.rankine}});
    EXPECT_EQ(s->module().elements()[IttLeftBar].value[1], c.shown) << c.rankine;
    EXPECT_EQ(s->module().elements()[IttRightBar].value[1], c.shown) << c.rankine;
  }
  // Each bar reads its own engine.
  auto s = Shown({{TokenIttLeft, 1000}, {TokenIttRight, 2500}});
  // The left bar stays under 999 while the right one is stopped there. Below, the digits go on to
  // 1100 where the bar stops at 999.
  EXPECT_LT(s->module().elements()[IttLeftBar].value[1], 999);
  EXPECT_EQ(s->module().elements()[IttRightBar].value[1], 999);
  EXPECT_EQ(s->module().elements()[IttLeftDigits].text, "282");
  EXPECT_EQ(s->module().elements()[IttRightDigits].text, "1100");
}

TEST(EngineDeck, EnduranceAndRange) {
  const struct {
    // Fuel in pounds, flows in pounds per hour, speed in knots. Hours = fuel / (left + right):
    // 3000 / 1200 = 2.5. At 240 kt that is 600 nm, and the 1111 km matches 600 × 1.852. Each field
    // caps at its nines, and negative fuel shows zeros.
    double fuel, left, right, knots;
    const char *hours, *km, *nm;
  } cases[] = {
      {3000, 600, 600, 240, " 2.50", "01111", "00600"},
      {3000, 0, 0, 250, "99.99", "99999", "99999"},    // no flow: endless
      {3000, 10, 20, 600, "99.99", "99999", "60000"},  // 100 hours: km beyond its limit
      {1000, 1000, 0, 100, " 1.00", "00185", "00100"},
      {-500, 300, 200, 200, " 0.00", "00000", "00000"},
      // Not a number: no fuel and no flow (0 / 0), or endless hours at no speed (infinity x 0).
      {0, 0, 0, 250, "--.--", "-----", "-----"},
      {3000, 0, 0, 0, "99.99", "-----", "-----"},
  };
  for (const auto& c : cases) {
    auto s = Shown({{TokenFuelTotal, c.fuel},
                    {TokenFuelFlowLeft, c.left},
                    {TokenFuelFlowRight, c.right},
                    {TokenRangeSpeed, c.knots}});
    const auto& e = s->module().elements();
    // The trace labels every failure with the case's inputs, since the three texts are checked
    // separately.
    SCOPED_TRACE(std::to_string(c.fuel) + " lb, " + std::to_string(c.left) + " + " + std::to_string(c.right) +
                 " pph, " + std::to_string(c.knots) + " kt");
    EXPECT_EQ(e[EnduranceDigits].text, c.hours);
    EXPECT_EQ(e[RangeKmDigits].text, c.km);
    EXPECT_EQ(e[RangeNmDigits].text, c.nm);
  }
}

// ---- Flaps ----

TEST(EngineDeck, FlapDetentFromInput) {
  const struct {
    // The detent is read back from TefPointer's y value. Steps fall at 2458, 5325, 8192, 10650,
    // 13517 and 16384, giving 5, 10, 15, 25, 30 and 40. Inputs up to 20000 stay at 40, but 1e12,
    // both infinities, NaN and negatives all give 0.
    double input, detent;
  } cases[] = {
      {0, 0},      {2457, 0},   {2458, 5},   {5324, 5},   {5325, 10},  {5500, 10},  {8191, 10},
      {8192, 15},  {10649, 15}, {10650, 25}, {13516, 25}, {13517, 30}, {16383, 30}, {16384, 40},
      {20000, 40}, {-100, 0},   {-1e12, 0},  {1e12, 0},   {NaN, 0},    {Inf, 0},    {-Inf, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(After({{TokenFlapInput, c.input}}, TefPointer).value[1], c.detent) << c.input;
}

TEST(EngineDeck, LeadingEdgeTargetsFollowTheDetent) {
  const struct {
    double input, olef, ilef;
  } cases[] = {{0, 0, 0}, {2458, 50, 40}, {5500, 50, 40}, {8192, 50, 40}, {10650, 100, 40}, {16384, 100, 40}};
  for (const auto& c : cases) {
    auto s = Shown({{TokenFlapInput, c.input}});
    EXPECT_EQ(s->module().elements()[OlefPointer].value[1], c.olef) << c.input;
    EXPECT_EQ(s->module().elements()[IlefPointer].value[1], c.ilef) << c.input;
  }
}

// The bars' y values pass by pass. Each pass steps a bar twice, x callback first, and the
// y callback shows the count from before its own step.
TEST(EngineDeck, LeadingEdgeFlapsRunOutAndBackOverFrames) {
  // Zero frames at load, so the loop's first frame is pass 1.
  auto s = Shown({{TokenFlapInput, 16384}}, 0);
  const auto& e = s->module().elements();
  for (int pass = 1; pass <= 50; ++pass) {
    s->frames(1);
    // OLEF moves 1 per step. In pass 1 the x callback steps it to 1, the y callback shows 1 and
    // steps it to 2. Pass p therefore shows 2p − 1, and pass 50 shows 99.
    ASSERT_EQ(e[OlefBar].value[1], 2 * pass - 1) << "pass " << pass;
    // ILEF moves 2 per step, so pass p shows 4p − 2. Pass 26 would give 102, and the value holds
    // at 100 from there.
    ASSERT_EQ(e[IlefBar].value[1], std::min(4 * pass - 2, 100)) << "pass " << pass;
    ASSERT_EQ(e[OlefBar].value[0], 0.0);
  }
  s->frames(1);
  EXPECT_EQ(e[OlefBar].value[1], 100) << "a full run takes 50 passes, then it stays";
  EXPECT_EQ(e[IlefBar].value[1], 100);

  // Flaps up: both run back to 0.
  s->variables().set(TokenFlapInput, 0);
  for (int pass = 1; pass <= 50; ++pass) {
    s->frames(1);
    // Coming back, the same count runs down: 100 − (2p − 1), reaching 1 at pass 50 and 0 on the
    // next.
    ASSERT_EQ(e[OlefBar].value[1], 100 - (2 * pass - 1)) << "pass " << pass;
    ASSERT_EQ(e[IlefBar].value[1], std::max(100 - (4 * pass - 2), 0)) << "pass " << pass;
  }
  s->frames(1);
  EXPECT_EQ(e[OlefBar].value[1], 0);
  EXPECT_EQ(e[IlefBar].value[1], 0);
}

TEST(EngineDeck, IlefFullRunTakes25Passes) {
  auto s = Shown({{TokenFlapInput, 2458}}, 25);
  // The bar runs its full travel at detent 5 even though the ILEF pointer's target there is 40.
  // After 25 passes it shows 4 × 25 − 2 = 98, and the 26th pass shows 100.
  EXPECT_EQ(s->module().elements()[IlefBar].value[1], 98);
  s->frames(1);
  EXPECT_EQ(s->module().elements()[IlefBar].value[1], 100);
}

TEST(EngineDeck, OlefStopsAtHalfForTakeOffDetentsFromEitherSide) {
  auto s = Shown({{TokenFlapInput, 5500}}, 30);
  const auto& e = s->module().elements();
  // Uncapped, 30 passes would show 59; detent 10 holds OLEF at its target of 50.
  EXPECT_EQ(e[OlefBar].value[1], 50);
  s->variables().set(TokenFlapInput, 16384);
  s->frames(25);
  // Climbing from 50, pass k shows 50 + 2k − 1, so 25 passes show 99.
  EXPECT_EQ(e[OlefBar].value[1], 99);
  s->frames(1);
  EXPECT_EQ(e[OlefBar].value[1], 100);
  s->variables().set(TokenFlapInput, 5500);  // back to detent 10: down to 50 and no further
  s->frames(1);
  // The first pass downward shows 99: the x step moves 100 to 99, then y shows 99 and steps to 98.
  EXPECT_EQ(e[OlefBar].value[1], 99);
  s->frames(40);
  EXPECT_EQ(e[OlefBar].value[1], 50);
}

// Flap state is module state: zeroed at the first pre-draw of a load, and only then.
TEST(EngineDeck, FirstDrawSetUpRunsOncePerLoad) {
  VariableStore vars;
  vars.set(TokenFlapInput, 16384);
  LoadedGauge p(Module, vars);
  p.service(CodeSetUp);
  p.service(CodeUpdate);
  // Each runElements is one pass, so five passes without a pre-draw show 2 × 5 − 1 = 9.
  for (int i = 0; i < 5; ++i) p.runElements();  // before any pre-draw: travels 10, OLEF at 10
  EXPECT_EQ(p.elements()[OlefBar].value[1], 9);
  p.service(CodePreDraw);  // the set-up zeroes the travels
  p.runElements();
  // Zeroed by the pre-draw, one pass shows OLEF 1 and ILEF 2, as at the start of a fresh run.
  EXPECT_EQ(p.elements()[OlefBar].value[1], 1);
  EXPECT_EQ(p.elements()[IlefBar].value[1], 2);
  p.runElements();
  p.service(CodeRemove);
  p.service(CodeSetUp);
  p.service(CodeUpdate);
  p.service(CodePreDraw);  // a new set-up of the gauge in the same load: nothing is zeroed
  p.service(CodePreDraw);
  p.runElements();
  // Three passes since the zeroing, with none in between: 2 × 3 − 1 = 5 and 4 × 3 − 2 = 10. A
  // second zeroing would have shown 1 and 2.
  EXPECT_EQ(p.elements()[OlefBar].value[1], 5);
  EXPECT_EQ(p.elements()[IlefBar].value[1], 10);
  p.service(CodeRemove);
}

// ---- Bitmaps and picture ----

TEST(EngineDeckArt, BitmapsHaveTheirSizesAndContents) {
  VariableStore vars;
  PanelWindow s(Module, vars);
  // The cache reads bitmaps from the loaded module's image by resource id, the same ids the
  // chain's records name.
  BitmapCache bitmaps(s.module().image());
  const struct {
    int id, w, h;
  } sizes[] = {
      {0x4100, 598, 734}, {0x4600, 504, 635}, {0x4601, 6, 6},   {0x4800, 504, 635}, {0x4801, 504, 635},
      {0x3800, 6, 444},   {0x1800, 6, 444},   {0x4200, 6, 444}, {0x1600, 6, 444},   {0x2200, 6, 304},
      {0x2000, 6, 304},   {0x2400, 6, 304},   {0x3200, 6, 164}, {0x3000, 6, 164},   {0x1200, 6, 164},
      {0x4000, 6, 164},   {0x4400, 6, 164},   {0x1400, 12, 10}, {0x1700, 12, 10},   {0x2800, 12, 10},
      {0x2600, 12, 10},   {0x3600, 12, 10},   {0x3400, 12, 10}, {0x3500, 12, 10},
  };
  // True when every pixel has the given colour. A bitmap with no pixels passes.
  auto all = [](const IndexedBitmap* b, uint32_t colour) {
    for (int y = 0; y < b->height; ++y)
      for (int x = 0; x < b->width; ++x)
        if (b->colour(x, y) != colour) return false;
    return true;
  };
  for (const auto& b : sizes) {
    const IndexedBitmap* bmp = bitmaps.get(b.id);
    ASSERT_TRUE(bmp) << std::hex << b.id;
    EXPECT_EQ(bmp->width, b.w) << std::hex << b.id;
    EXPECT_EQ(bmp->height, b.h) << std::hex << b.id;
    // The 6 × 6 image 0x4601 is excluded by the height test. Every taller 6-wide image is a bar,
    // and its window must be half its height and all 0x010101.
    if (b.w == 6 && b.h > 6) {  // a bar: its window is half as high, all covering black
      const IndexedBitmap* window = bitmaps.get(WindowOf(b.id));
      ASSERT_TRUE(window) << std::hex << b.id;
      EXPECT_EQ(window->width, 6);
      EXPECT_EQ(window->height, b.h / 2);
      EXPECT_TRUE(all(window, 0x010101)) << std::hex << b.id;
    }
  }
  EXPECT_TRUE(all(bitmaps.get(BitmapCover), 0x010101));
  EXPECT_TRUE(all(bitmaps.get(BitmapCoverClear), 0));
  EXPECT_TRUE(all(bitmaps.get(BitmapFaceBlank), 0));

  const IndexedBitmap* bezel = bitmaps.get(BitmapBezel);
  // Outside the rim, the corners are 0; inside, the points checked are 0x010101, while (20, 400)
  // lies on the rim itself.
  EXPECT_EQ(bezel->colour(0, 0), 0u);
  EXPECT_EQ(bezel->colour(597, 733), 0u);
  for (auto [x, y] : {std::pair{39, 39}, {560, 696}, {300, 400}}) EXPECT_EQ(bezel->colour(x, y), 0x010101u);
  EXPECT_NE(bezel->colour(20, 400), 0x010101u);

  // Rows of each bar picture: (first row, colour) runs.
  const IndexedBitmap* rising = bitmaps.get(BitmapN1LeftBar);
  // The bar images are twice the window's height: the top half is 0x000001 and the bottom half
  // white. Sliding the image moves the boundary through the window.
  for (int y : {0, 221}) EXPECT_EQ(rising->colour(3, y), 0x000001u) << y;
  for (int y : {222, 443}) EXPECT_EQ(rising->colour(3, y), 0xFFFFFFu) << y;
  const IndexedBitmap* fuel = bitmaps.get(BitmapFuelCentreBar);
  // The centre fuel bar's boundary is three rows deep: two rows of 0 in column 5, with 0x000001 on
  // column 0 at rows 148 and 151.
  for (int y : {0, 148, 151}) EXPECT_EQ(fuel->colour(0, y), 0x000001u) << y;
  for (int y : {149, 150}) EXPECT_EQ(fuel->colour(5, y), 0u) << y;
  for (int y : {152, 303}) EXPECT_EQ(fuel->colour(5, y), 0xFFFFFFu) << y;
  const IndexedBitmap* falling = bitmaps.get(BitmapOlefBar);
  for (int y : {0, 80}) EXPECT_EQ(falling->colour(2, y), 0xFFFFFFu) << y;
  for (int y : {81, 163}) EXPECT_EQ(falling->colour(2, y), 0x000001u) << y;

  // Pointers: row widths 4 4 8 8 12 12 8 8 4 4 from the base edge.
  const int widths[10] = {4, 4, 8, 8, 12, 12, 8, 8, 4, 4};
  for (int id : {0x1400, 0x2800, 0x2600, 0x3600, 0x3400, 0x3500, 0x1700}) {
    const IndexedBitmap* p = bitmaps.get(id);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        // 0x1700 is the right N1 pointer, drawn mirrored, so its base edge is column 11 and its
        // tip column 0.
        int fromBase = id == 0x1700 ? 11 - x : x;
        EXPECT_EQ(p->colour(x, y), fromBase < widths[y] ? 0xFFFFFFu : 0u) << std::hex << id << " " << x << "," << y;
      }
  }
}

// Colours as the canvas and bitmaps report them: white for lit bar rows and pointers, grey for the
// face's scale marks.
constexpr uint32_t WhitePixel = 0xFFFFFF;
constexpr uint32_t ScaleGrey = 0xB7B7B7;

// 0 when the bar has no window bitmap. The scans below then find no white rows, and look for marks
// only in the eight rows around the bar's origin.
int WindowHeight(BitmapCache& bitmaps, const ElementInfo& bar) {
  const IndexedBitmap* window = bitmaps.get(WindowOf(bar.bitmap));
  return window ? window->height : 0;
}

// A moving image's window on the picture: its white pixels, per row from the top.
std::vector<int> WhiteRows(const Canvas& c, const ElementInfo& bar, int height) {
  std::vector<int> rows;
  for (int y = 0; y < height; ++y) {
    int white = 0;
    // A row with white in some columns but not all is still returned, after the EXPECT below
    // records it.
    for (int x = 0; x < 6; ++x) white += c.pixel(bar.x + x, bar.y + y) == WhitePixel;
    if (white) {
      EXPECT_EQ(white, 6) << "bar rows are whole";
      rows.push_back(y);
    }
  }
  return rows;
}

// Scale marks beside a bar, found in the face picture itself: rows alongside the bar's
// window (give or take a few) holding a grey stroke at least four pixels long that starts
// within eight pixels right of the bar; figures start further out, the brackets' uprights
// are one pixel wide. In gauge rows.
std::vector<int> MarksRightOf(const IndexedBitmap& face, const ElementInfo& facePlate, const ElementInfo& bar,
                              int windowHeight) {
  std::vector<int> marks;
  // The face is drawn at the face plate's origin, so gauge coordinates shift by it. For the N1
  // left bar, 78 + 5 − 50 = 33 is its last column in face coordinates, and columns 34 to 41 are
  // searched.
  int barRight = bar.x + 5 - facePlate.x;
  for (int y = bar.y - facePlate.y - 4; y < bar.y - facePlate.y + windowHeight + 4; ++y)
    for (int x = barRight + 1; x <= barRight + 8; ++x) {
      // A stroke must start here: grey at x but not at x − 1. A run already under way from further
      // left is skipped.
      if (face.colour(x - 1, y) == ScaleGrey || face.colour(x, y) != ScaleGrey) continue;
      int run = 0;
      while (face.colour(x + run, y) == ScaleGrey) ++run;
      // One mark per row at most. Returned rows grow from top to bottom, so front() is the topmost
      // mark.
      if (run >= 4) {
        marks.push_back(y + facePlate.y);
        break;
      }
    }
  return marks;
}

// The tip of a pointer in the picture: found by its shape, the one place where every
// white pixel of its bitmap shows white; then the middle of the tip column's white rows.
double TipRow(const Canvas& c, const ElementInfo& pointer, const IndexedBitmap& bitmap, int tipColumn) {
  std::vector<int> found;
  // Every canvas row is tried at the pointer's x. Any other pixels of the canvas may be white too;
  // only the bitmap's own white pixels have to be white.
  for (int y = 0; y + bitmap.height <= c.height(); ++y) {
    bool match = true;
    for (int j = 0; j < bitmap.height && match; ++j)
      for (int i = 0; i < bitmap.width && match; ++i)
        if (bitmap.colour(i, j) == WhitePixel) match = c.pixel(pointer.x + i, y + j) == WhitePixel;
    if (match) found.push_back(y);
  }
  EXPECT_EQ(found.size(), 1u) << "pointer at x " << pointer.x;
  // -1 instead of a row when no single match was found, so ExpectBeside then fails with the row
  // shown.
  if (found.size() != 1) return -1;
  double sum = 0;
  int n = 0;
  // Row centres of the white pixels in the tip column. Column 11 of the left pointers is white
  // only in rows 4 and 5, so the tip is found + 5.
  for (int j = 0; j < bitmap.height; ++j)
    if (bitmap.colour(tipColumn, j) == WhitePixel) {
      sum += found[0] + j + 0.5;
      ++n;
    }
  return sum / n;
}

// A mark row r covers [r, r + 1); "beside" is within three rows of its middle.
void ExpectBeside(double tip, int mark, const std::string& what) {
  // A tip at 105.0 is beside a mark row of 103: the mark's middle is 103.5, and 1.5 is within the
  // allowed 3.
  EXPECT_LE(std::fabs(tip - (mark + 0.5)), 3.0) << what << ": tip " << tip << ", mark row " << mark;
}

TEST(EngineDeckPicture, AtZeroBarsAreEmptyAndPointersRestAtTheirZeroMarks) {
  // Power on and every other variable left alone, so all values are zero.
  auto s = Shown({});
  Canvas c = s->picture();
  const GaugeLayout& g = s->module().layout();
  BitmapCache bitmaps(s->module().image());
  const IndexedBitmap* face = bitmaps.get(BitmapFace);
  ASSERT_TRUE(face);

  for (Row bar : {N1LeftBar, N1RightBar, IttLeftBar, IttRightBar, FuelLeftBar, FuelCentreBar, FuelRightBar, TefBar,
                  IlefBar, OlefBar, SpoilerLeftBar, SpoilerRightBar}) {
    EXPECT_TRUE(WhiteRows(c, g.chain[bar], WindowHeight(bitmaps, g.chain[bar])).empty()) << "row " << bar + 1;
  }

  // Pointer, the bar whose scale it reads, and where that scale's 0 lies among its marks.
  const struct {
    Row pointer, bar;
    bool zeroAtBottom;
  } pointers[] = {
      {N1LeftPointer, N1LeftBar, true},
      {OlefPointer, OlefBar, false},
      {IlefPointer, IlefBar, false},
      {TefPointer, TefBar, false},
      {SpoilerLeftPointer, SpoilerLeftBar, false},
      {SpoilerRightPointer, SpoilerRightBar, false},
  };
  for (const auto& p : pointers) {
    std::vector<int> marks =
        MarksRightOf(*face, g.chain[FacePlate], g.chain[p.bar], WindowHeight(bitmaps, g.chain[p.bar]));
    ASSERT_GE(marks.size(), 2u) << "row " << p.bar + 1;
    // Marks are ordered top to bottom, so a scale whose 0 is at the bottom uses back(), and the
    // others use front().
    int zero = p.zeroAtBottom ? marks.back() : marks.front();
    ExpectBeside(TipRow(c, g.chain[p.pointer], *bitmaps.get(g.chain[p.pointer].bitmap), 11), zero,
                 "row " + std::to_string(p.pointer + 1));
  }
  // The right N1 pointer points left, at the same scale.
  EXPECT_EQ(TipRow(c, g.chain[N1RightPointer], *bitmaps.get(BitmapN1RightPointer), 0),
            TipRow(c, g.chain[N1LeftPointer], *bitmaps.get(BitmapN1LeftPointer), 11));
}

TEST(EngineDeckPicture, N1BarFillsFromTheBottom) {
  const struct {
    double n1;
    int white;
  } cases[] = {{110, 222}, {55, 111}, {150, 222}};
  for (const auto& k : cases) {
    auto s = Shown({{TokenN1Left, k.n1}, {TokenN1Right, k.n1}});
    Canvas c = s->picture();
    for (Row bar : {N1LeftBar, N1RightBar}) {
      std::vector<int> rows = WhiteRows(c, s->module().layout().chain[bar], 222);
      ASSERT_EQ(int(rows.size()), k.white) << k.n1;
      // Lit rows must run without a gap from the window's bottom row, 221, upward.
      EXPECT_EQ(rows.front(), 222 - k.white) << "white from the bottom up";
      EXPECT_EQ(rows.back(), 221);
    }
  }
}

TEST(EngineDeckPicture, PointersAtFullTravelReachTheirTopMarks) {
  // The N1 slider scale times 16384 is −203 exactly. The spoiler input 20000 clamps to 16384, and
  // 16384 × 0.00494384765625 = 81. Flap input 16384 gives detent 40 and targets of 100 (OLEF) and
  // 40 (ILEF), and 2.025 × 40 and 0.81 × 100 are also 81.
  auto s = Shown({{TokenN1LeftPointer, 16384},
                  {TokenN1RightPointer, 16384},
                  {TokenSpoilerPointers, 20000},
                  {TokenFlapInput, 16384}});
  Canvas c = s->picture();
  const GaugeLayout& g = s->module().layout();
  BitmapCache bitmaps(s->module().image());
  const IndexedBitmap* face = bitmaps.get(BitmapFace);

  // N1 marks from the bottom: 0, 5, ... so the 100 % mark is the 21st; above it only 105 and 110.
  std::vector<int> n1 =
      MarksRightOf(*face, g.chain[FacePlate], g.chain[N1LeftBar], WindowHeight(bitmaps, g.chain[N1LeftBar]));
  // 0 to 110 in steps of 5 gives 23 marks. From the top, index 2 is the 21st from the bottom, the
  // 100 % mark.
  ASSERT_EQ(n1.size(), 23u);
  ExpectBeside(TipRow(c, g.chain[N1LeftPointer], *bitmaps.get(BitmapN1LeftPointer), 11), n1[n1.size() - 1 - 20],
               "N1 left at 100 %");
  EXPECT_EQ(TipRow(c, g.chain[N1RightPointer], *bitmaps.get(BitmapN1RightPointer), 0),
            TipRow(c, g.chain[N1LeftPointer], *bitmaps.get(BitmapN1LeftPointer), 11));

  // The flap and spoiler pointers at the last mark of their scales.
  for (auto [pointer, bar] : {std::pair{TefPointer, TefBar},
                              {IlefPointer, IlefBar},
                              {OlefPointer, OlefBar},
                              {SpoilerLeftPointer, SpoilerLeftBar},
                              {SpoilerRightPointer, SpoilerRightBar}}) {
    // back() is the lowest mark, the opposite end from the zero marks of these scales.
    std::vector<int> marks = MarksRightOf(*face, g.chain[FacePlate], g.chain[bar], WindowHeight(bitmaps, g.chain[bar]));
    ASSERT_FALSE(marks.empty());
    ExpectBeside(TipRow(c, g.chain[pointer], *bitmaps.get(g.chain[pointer].bitmap), 11), marks.back(),
                 "row " + std::to_string(pointer + 1));
  }
}

TEST(EngineDeckPicture, CoverHidesEverythingWhileTheDisplayIsOff) {
  // Three frames with the display off, with values that would otherwise light the bars, the
  // readouts and the flaps.
  auto s = Shown({{TokenDisplayPower, 0}, {TokenN1Left, 90}, {TokenFuelTotal, 4000}, {TokenFlapInput, 16384}}, 3);
  Canvas off = s->picture();
  const ElementInfo& cover = s->module().layout().chain[Cover];
  // 504 × 635 is the cover icon's size, so the whole area it covers is checked, pixel by pixel.
  for (int y = cover.y; y < cover.y + 635; ++y)
    for (int x = cover.x; x < cover.x + 504; ++x) ASSERT_EQ(off.pixel(x, y), 0x010101u) << x << "," << y;

  s->variables().set(TokenDisplayPower, 1);
  s->frames(1);
  Canvas on = s->picture();
  int lit = 0;
  for (int y = cover.y; y < cover.y + 635; ++y)
    for (int x = cover.x; x < cover.x + 504; ++x) lit += on.pixel(x, y) != 0x010101u;
  // More than 10,000 pixels differing from 0x010101 shows the cover no longer hides the face.
  EXPECT_GT(lit, 10000) << "with the display on the face and values show";
}

}  // namespace

// A frame's element callbacks reach the module as one sequence of calls (an emulating host
// enters its CPU once for them); the host's work around each element, its variables before and
// its text and flags after, keeps its place, so the frame shows what the calls made one by one
// show, with the module's calls into the host in the same order.
TEST(EngineDeck, AFramesCallsInOneSequenceShowWhatTheyShowOneByOne) {
  // Settings accumulate: each frame writes only its own tokens into the same store. 409.6 × 15 =
  // 6144 lies between 5325 and 8192, so the detent is 10. Frame 4 switches the display off and
  // frame 5 back on.
  const std::vector<std::vector<Setting>> frames = {
      {{TokenDisplayPower, 1}, {TokenN1Left, 92}, {TokenN1Right, 91.5}, {TokenFuelLeftTank, 400}},
      {{TokenIttLeft, 1450}, {TokenFuelFlowLeft, 1695}, {TokenFlapInput, 409.6 * 15}, {TokenFlapAngle, 15}},
      {{TokenN1Left, NaN}, {TokenFuelTotal, 6200}, {TokenRangeSpeed, 280}, {TokenBatteryVolts, 27.9}},
      {{TokenDisplayPower, 0}},
      {{TokenDisplayPower, 1}, {TokenFlapInput, 16384}, {TokenSpoilerPointers, 8192}},
  };
  // Within this test, the name Shown means this struct, hiding the helper function of the same
  // name; the runs below build their windows directly.
  struct Shown {
    std::vector<std::vector<ElementState>> elements;  // by frame
    std::vector<std::vector<HostCall>> calls;
  };
  // One module at a time: a host that runs modules in its own process loads each once.
  auto run = [&](bool inSequence) {
    Shown shown;
    VariableStore vars;
    PanelWindow s(Module, vars);
    for (const auto& settings : frames) {
      for (const Setting& v : settings) vars.set(v.token, v.value);
      // Calls made before this frame are excluded: callsSince(mark) returns only this frame's.
      const uint64_t mark = s.module().callCount();
      // One frame in sequence, against its parts issued one at a time: update, pre-draw, then each
      // element in chain order.
      if (inSequence) {
        s.frames(1);
      } else {
        s.module().service(CodeUpdate);
        s.module().service(CodePreDraw);
        for (size_t i = 0; i < s.module().layout().chain.size(); ++i) s.module().runElement(i);
      }
      // A copy per frame, since the live elements change with the next frame.
      shown.elements.push_back(s.module().elements());
      shown.calls.push_back(s.module().callsSince(mark));
    }
    return shown;
  };
  const Shown whole = run(true), single = run(false);
  for (size_t f = 0; f < frames.size(); ++f) {
    const auto& a = whole.elements[f];
    const auto& b = single.elements[f];
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(f) + ", element " + std::to_string(i + 1));
      for (int axis = 0; axis < 2; ++axis) {
        EXPECT_EQ(a[i].called[axis], b[i].called[axis]);
        // NaN never equals itself, so two NaNs count as a match; frame 3 sets N1 left to NaN.
        EXPECT_TRUE(a[i].value[axis] == b[i].value[axis] ||
                    (std::isnan(a[i].value[axis]) && std::isnan(b[i].value[axis])))
            << a[i].value[axis] << " against " << b[i].value[axis];
      }
      EXPECT_EQ(a[i].text, b[i].text);
      EXPECT_EQ(a[i].flags, b[i].flags);
    }
    const auto& callsWhole = whole.calls[f];
    const auto& callsSingle = single.calls[f];
    // The counts must match before the per-call comparison, or a missing call would shift every
    // later pairing.
    ASSERT_EQ(callsWhole.size(), callsSingle.size()) << "frame " << f;
    for (size_t k = 0; k < callsWhole.size(); ++k) {
      EXPECT_EQ(callsWhole[k].kind, callsSingle[k].kind) << "frame " << f << ", call " << k;
      EXPECT_EQ(callsWhole[k].id, callsSingle[k].id) << "frame " << f << ", call " << k;
      EXPECT_EQ(callsWhole[k].during, callsSingle[k].during) << "frame " << f << ", call " << k;
    }
  }
}
