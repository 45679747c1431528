// The annunciator panel through the host, against the real module: records, each light's
// condition at its boundaries, the AMPS delay, the lamp test, and the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "host/module/records.h"
#include "host/window/panel_window.h"

using namespace gaugehost;

namespace {

// Each test builds its own PanelWindow or LoadedGauge from this path, so AMPS counts, lamp tests
// and armed clicks never carry over from one test to the next.
const std::string Module = std::string(GAUGES_DIR) + "/Kv_WarnPanel.gau";
// Every ordered comparison with NaN is false, so the NaN cases show which light conditions test a
// value directly and which test its negation.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Chain positions: bezel, caption layer, then the lights in drawing order.
enum Element {
  // These indices address both layout().chain and elements(), so their order must match the
  // module's chain. ElementCount is 38 (bezel, caption layer and 36 lights), and ElementChain
  // asserts that size.
  Bezel,
  Captions,
  Fire1,
  Fire2,
  Failure1,
  Failure2,
  OilTemp1,
  OilTemp2,
  OilPress1,
  OilPress2,
  Gen1,
  Gen2,
  Eng1Off,
  Eng2Off,
  Start1,
  Start2,
  Reverser1,
  Reverser2,
  FuelLowL,
  FuelLowC,
  FuelLowR,
  Stall,
  Overspeed,
  Gear,
  Flaps,
  Volts,
  Amps,
  Hydraulic,
  Vacuum,
  ParkBrake,
  Brakes,
  Spoilers,
  DoorOpen,
  AntiIce,
  Strobe,
  NavLights,
  TaxiLights,
  LandLights,
  ElementCount
};
// Loops from FirstLight to ElementCount skip the bezel and the caption layer and visit only the 36
// lights.
constexpr int FirstLight = Fire1;
// Index into layout().areas: the third record, the AreaChild between the tooltip record and
// AreaEndParent, which MouseAreasAndTooltip asserts.
enum { TestButtonArea = 2 };

// 0xRRGGBB values, compared for exact equality with canvas and bitmap pixels, so a caption painted
// in a shade one step off fails.
constexpr uint32_t Red = 0xFF0000, Green = 0x07CD03, Yellow = 0xFFFF00, White = 0xFFFFFF, Blue = 0x006CFF;

// Each light as the panel lays it out: cover bitmap and corner, caption colour and the box
// its caption's painted pixels fill (gauge pixels, inclusive).
struct Light {
  // element indexes the chain, and cover is the bitmap id of its dark image (cover + 1 is its lit
  // image). x, y is the cover's corner, and left..bottom is the inclusive box of the caption's
  // painted pixels.
  int element, cover, x, y;
  uint32_t colour;
  int left, right, top, bottom;
};
// clang-format off
const Light Lights[] = {
    {Fire1,      0x1200,  58,  50, Red,     88, 133,  53,  65}, {Fire2,      0x1300, 178,  49, Red,    211, 261,  53,  65},
    {Failure1,   0x2200,  60,  73, Red,     72, 149,  77,  89}, {Failure2,   0x2300, 182,  73, Red,    195, 277,  77,  89},
    {OilTemp1,   0x1600,  48,  97, Red,     68, 153, 101, 113}, {OilTemp2,   0x1700, 173,  97, Red,    191, 281, 101, 113},
    {OilPress1,  0x1800,  49, 121, Red,     62, 159, 125, 137}, {OilPress2,  0x1900, 172, 121, Red,    185, 287, 125, 137},
    {Gen1,       0x2000,  54, 145, Red,     90, 131, 149, 161}, {Gen2,       0x2100, 175, 145, Red,    213, 259, 149, 161},
    {Eng1Off,    0x1400,  50, 170, Red,     73, 149, 173, 185}, {Eng2Off,    0x1500, 178, 170, Red,    195, 277, 173, 185},
    {Start1,     0x2400,  52, 193, Green,   60, 160, 197, 209}, {Start2,     0x2500, 174, 192, Green,  185, 285, 197, 209},
    {Reverser1,  0x2600,  56, 216, Yellow,  63, 159, 221, 233}, {Reverser2,  0x2700, 171, 217, Yellow, 185, 286, 221, 233},
    {FuelLowL,   0x2800,  55, 240, Yellow,  66, 155, 245, 257}, {FuelLowC,   0x2900, 179, 240, Yellow, 190, 282, 245, 257},
    {FuelLowR,   0x3000, 303, 240, Yellow, 314, 405, 245, 257}, {Stall,      0x3100, 302,  48, Red,    334, 383,  53,  65},
    {Overspeed,  0x3200, 304,  72, Yellow, 311, 408,  77,  89}, {Gear,       0x3300, 312,  96, Yellow, 339, 380, 101, 113},
    {Flaps,      0x3400, 308, 120, Yellow, 335, 385, 125, 137}, {Volts,      0x3500, 307, 144, Yellow, 333, 384, 149, 161},
    {Amps,       0x3800, 304, 168, Yellow, 338, 381, 173, 185}, {Hydraulic,  0x3600, 311, 193, Yellow, 319, 400, 197, 209},
    {Vacuum,     0x3700, 312, 217, Yellow, 326, 393, 221, 233}, {ParkBrake,  0x3900, 424,  49, Yellow, 431, 540,  53,  65},
    {Brakes,     0x4000, 430,  72, Yellow, 453, 517,  77,  89}, {Spoilers,   0x4100, 429,  96, Yellow, 443, 525, 101, 113},
    {DoorOpen,   0x4200, 427, 120, Yellow, 437, 533, 125, 137}, {AntiIce,    0x4300, 429, 144, White,  450, 519, 149, 161},
    {Strobe,     0x4400, 428, 169, Blue,   429, 541, 173, 185}, {NavLights,  0x4500, 423, 193, Blue,   435, 534, 197, 209},
    {TaxiLights, 0x4600, 424, 217, Blue,   434, 534, 221, 233}, {LandLights, 0x4700, 424, 241, Blue,   429, 541, 245, 257},
};
// clang-format on
constexpr int CoverW = 121, CoverH = 21, LayerX = 52, LayerY = 45;

// The 40 module variables in refresh order.
const uint32_t RefreshOrder[] = {887, 888, 624, 643, 561, 571, 562, 572, 566, 576, 769, 563, 573, 641,
                                 660, 564, 574, 304, 305, 303, 67,  68,  61,  331, 328, 382, 824, 378,
                                 752, 751, 323, 322, 325, 868, 11,  369, 14,  619, 883, 65};

// Display powered, engines running with healthy oil, generators on line, tanks full,
// hydraulics and battery good: every light dark.
VariableStore AllDark() {
  // Each value sits on the dark side of a boundary tested below. For example, 624/643 = 60 is
  // above the engine-off limit of 22, 304/305/303 = 1000 is above the fuel-low limit of 300, 752 =
  // 28 is above 22, and 769 = 1 keeps the captions shown. Tokens left unset must also read dark,
  // since each boundary case expects only its own light lit.
  VariableStore v;
  const std::pair<uint32_t, double> values[] = {{769, 1},    {624, 60},   {643, 60}, {561, 600}, {571, 600},
                                                {562, 8000}, {572, 8000}, {566, 1},  {576, 1},   {304, 1000},
                                                {305, 1000}, {303, 1000}, {824, 1},  {752, 28}};
  for (auto [token, value] : values) v.set(token, value);
  return v;
}

// The lights that one frame leaves lit.
std::set<int> LitAfterOneFrame(const VariableStore& vars) {
  // A fresh window per call means one frame sees only `vars`: no AMPS run or lamp test from an
  // earlier case. Each light's value[0] must be exactly 0 or 1. Any other value fails the check
  // and is not counted as lit.
  PanelWindow s(Module, vars);
  s.frames(1);
  std::set<int> lit;
  for (int i = FirstLight; i < ElementCount; ++i) {
    double v = s.module().elements()[i].value[0];
    EXPECT_TRUE(v == 0.0 || v == 1.0) << "element " << i << " returned " << v;
    if (v == 1.0) lit.insert(i);
  }
  return lit;
}

// Exact comparison with 1.0, so a value such as 0.5 makes both AllLit and NoneLit false.
bool AllLit(const LoadedGauge& p) {
  for (int i = FirstLight; i < ElementCount; ++i)
    if (p.elements()[i].value[0] != 1.0) return false;
  return true;
}
bool NoneLit(const LoadedGauge& p) {
  for (int i = FirstLight; i < ElementCount; ++i)
    if (p.elements()[i].value[0] != 0.0) return false;
  return true;
}

// ---- records ----

TEST(WarnPanel, ElementChain) {
  // The layout is read from the module's records at load, before any frame runs.
  VariableStore vars;
  PanelWindow s(Module, vars);
  const GaugeLayout& g = s.module().layout();
  EXPECT_EQ(g.name, "Kv_WarnPanel");
  // ASSERT rather than EXPECT, so the fixed indices below cannot run past a shorter chain.
  ASSERT_EQ(g.chain.size(), size_t(ElementCount));
  EXPECT_EQ(g.chain[Bezel].kind, rec::KindStatic);
  EXPECT_EQ(g.chain[Bezel].bitmap, 0x100);
  // x | y is zero only when both are zero, so one check covers the bezel's corner at the origin.
  EXPECT_EQ(g.chain[Bezel].x | g.chain[Bezel].y, 0);
  const ElementInfo& layer = g.chain[Captions];
  EXPECT_EQ(layer.bitmap, 0x1100);
  EXPECT_EQ(layer.x, LayerX);
  EXPECT_EQ(layer.y, LayerY);
  for (const ElementInfo& e : g.chain) {
    // Every element, the bezel and the layer included, loads with flags 0x83.
    // CaptionLayerHidesOnlyAtPowerZero later finds 0x87 on the layer alone.
    EXPECT_EQ(e.flagsAtLoad, 0x83u) << e.bitmap;
    EXPECT_EQ(e.failureEntries, 0u) << e.bitmap;
    // Only the bezel is expected to be static. Every other element, the caption layer included,
    // must be a two-image icon.
    if (e.kind == rec::KindStatic) continue;
    EXPECT_EQ(e.kind, rec::KindIcon) << e.bitmap;
    EXPECT_EQ(e.iconWord, 3u) << e.bitmap;
    EXPECT_EQ(e.imageCount, 2u) << e.bitmap;
    ASSERT_EQ(e.vars.size(), 1u);
    EXPECT_EQ(e.vars[0].token, 0u) << e.bitmap << ": icons read module variables only";
  }
  // Ties the Lights table to the records, so the picture tests below that rely on the table check
  // the real layout.
  for (const Light& l : Lights) {
    const ElementInfo& e = g.chain[l.element];
    EXPECT_EQ(e.bitmap, l.cover) << l.element;
    EXPECT_EQ(e.x, l.x) << l.element;
    EXPECT_EQ(e.y, l.y) << l.element;
    // Each cover hides its whole caption.
    EXPECT_TRUE(l.x <= l.left && l.right < l.x + CoverW && l.y <= l.top && l.bottom < l.y + CoverH) << l.element;
  }
  // Three callbacks: the layer's, the AMPS light's, and one shared by the other 35 lights.
  const uintptr_t shared = g.chain[Fire1].callbacks[0];
  // The condition is true for the 35 lights that share Fire1's callback and false only for Amps,
  // which must have its own.
  for (int i = FirstLight; i < ElementCount; ++i) EXPECT_EQ(g.chain[i].callbacks[0] == shared, i != Amps) << i;
  EXPECT_NE(layer.callbacks[0], shared);
  EXPECT_NE(layer.callbacks[0], g.chain[Amps].callbacks[0]);
}

TEST(WarnPanel, MouseAreasAndTooltip) {
  VariableStore vars;
  PanelWindow s(Module, vars);
  const GaugeLayout& g = s.module().layout();
  // Five records in a fixed order: parent, tooltip, the button (child), end of parent, and end of
  // list.
  ASSERT_EQ(g.areas.size(), 5u);
  const uint32_t kinds[] = {rec::AreaParent, rec::AreaTooltip, rec::AreaChild, rec::AreaEndParent, rec::AreaEnd};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g.areas[i].kind, kinds[i]) << i;
    EXPECT_EQ(g.areas[i].helpId | g.areas[i].eventId, 0u) << i;
    if (i != TestButtonArea) {
      // Every record but the button carries cursor -1.
      EXPECT_EQ(g.areas[i].cursor, -1) << i;
    }
  }
  const MouseAreaInfo& b = g.areas[TestButtonArea];
  // A 22×17 area at 562,276 spans x 562..583 and y 276..292. The clicks below hit its centre and
  // two opposite corners, and the misses fall one pixel outside each edge.
  EXPECT_EQ(std::vector<int>({b.x, b.y, b.w, b.h}), std::vector<int>({562, 276, 22, 17}));
  EXPECT_EQ(b.cursor, 5);
  EXPECT_EQ(b.flags, 0x20000000u);
  EXPECT_EQ(g.tooltip, "Annunciator");
  ASSERT_NE(g.tooltipArgs, 0u);
  // tooltipArgs is an address inside the module image, and the first 32-bit word stored there is
  // 0.
  EXPECT_EQ(s.module().image().u32(g.tooltipArgs, "tooltip args"), 0u);

  for (auto [x, y] : {std::pair{573, 284}, {562, 276}, {583, 292}}) {
    ClickResult r = s.click(x, y).click;
    EXPECT_EQ(r.area, TestButtonArea) << x << "," << y;
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.result, 0u);
    EXPECT_TRUE(r.events.empty()) << "the button sends no key event";
  }
  for (auto [x, y] : {std::pair{561, 284}, {584, 284}, {573, 275}, {573, 293}}) EXPECT_EQ(s.click(x, y).click.area, -1);
  const std::pair<uint32_t, uint32_t> args[] = {{0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {1, 0x20000000}};
  // The callback is called directly with extreme and ordinary argument words, and returns 0 for
  // each.
  for (auto [a, w] : args) EXPECT_EQ(s.module().callMouse(TestButtonArea, a, w), 0u);
}

TEST(WarnPanel, RefreshesItsFortyVariablesInOrderEveryUpdate) {
  VariableStore vars;
  // A LoadedGauge without a window runs only the service codes the test gives it, so the calls
  // recorded come from that update alone.
  LoadedGauge p(Module, vars);
  p.service(CodeSetUp);
  // Each pass clears the call log first and compares all 40 Refresh calls in order. The second
  // pass shows the first update is not treated differently.
  for (int update = 0; update < 2; ++update) {
    p.clearCalls();
    p.service(CodeUpdate);
    std::vector<uint32_t> tokens;
    for (const HostCall& c : p.calls())
      if (c.kind == HostCall::Refresh) tokens.push_back(c.id);
    EXPECT_EQ(tokens, std::vector<uint32_t>(std::begin(RefreshOrder), std::end(RefreshOrder)));
  }
}

// ---- light conditions ----

TEST(WarnLights, EachLightAtItsBoundaries) {
  struct Case {
    int light;
    uint32_t token;
    double value;
    bool lit;
  };
  // Gen lights at +0 and -0 (equal in IEEE comparison) but not at 1e-300, so it tests equality
  // with zero. Engine-off, fuel-low, hydraulic and volts light strictly below their limit, -Inf
  // included. Reverser, park brake, spoilers and brakes light strictly above theirs.
  std::vector<Case> cases = {
      {Gen1, 566, 0.0, true},
      {Gen1, 566, -0.0, true},
      {Gen1, 566, 1e-300, false},
      {Gen1, 566, -1, false},
      {Gen2, 576, 0.0, true},
      {Gen2, 576, -0.0, true},
      {Gen2, 576, 0.001, false},
      {Eng1Off, 624, 22, false},
      {Eng1Off, 624, 21.99, true},
      {Eng1Off, 624, -Inf, true},
      {Eng2Off, 643, 22, false},
      {Eng2Off, 643, 21.99, true},
      {Reverser1, 641, 0.01, false},
      {Reverser1, 641, 0.0101, true},
      {Reverser2, 660, 0.01, false},
      {Reverser2, 660, 0.0101, true},
      {FuelLowL, 304, 300, false},
      {FuelLowL, 304, 299.99, true},
      {FuelLowL, 304, Inf, false},
      {FuelLowL, 304, -Inf, true},
      {FuelLowC, 305, 300, false},
      {FuelLowC, 305, 299.99, true},
      {FuelLowR, 303, 300, false},
      {FuelLowR, 303, 299.99, true},
      {Hydraulic, 824, 0.7, false},
      {Hydraulic, 824, 0.6999, true},
      {ParkBrake, 323, 10, false},
      {ParkBrake, 323, 10.001, true},
      {Spoilers, 325, 10, false},
      {Spoilers, 325, 10.001, true},
      {Brakes, 322, 0, false},
      {Brakes, 322, 0.001, true},
      {Brakes, 322, -5, false},
      {Volts, 752, 22, false},
      {Volts, 752, 21.9, true},
      // Oil temperature in degrees Rankine: dark from 5 to 100 degrees Celsius.
      {OilTemp1, 561, 671.69, true},
      {OilTemp1, 561, 671.68, false},
      {OilTemp1, 561, 500.69, true},
      {OilTemp1, 561, 500.70, false},
      {OilTemp2, 571, 671.69, true},
      {OilTemp2, 571, 671.68, false},
      {OilTemp2, 571, 500.69, true},
      {OilTemp2, 571, 500.70, false},
      // Oil pressure in pounds per square foot: dark from 20 to 100 psi.
      {OilPress1, 562, 2881.84, true},
      {OilPress1, 562, 2881.85, false},
      {OilPress1, 562, 14409.23, true},
      {OilPress1, 562, 14409.22, false},
      {OilPress2, 572, 2881.84, true},
      {OilPress2, 572, 2881.85, false},
      {OilPress2, 572, 14409.23, true},
      {OilPress2, 572, 14409.22, false},
  };
  // On/off lights: lit at exactly 1 only.
  const std::pair<int, uint32_t> flags[] = {{Fire1, 887},  {Fire2, 888},     {Failure1, 564},   {Failure2, 574},
                                            {Start1, 563}, {Start2, 573},    {Stall, 67},       {Overspeed, 68},
                                            {Volts, 382},  {Vacuum, 378},    {DoorOpen, 868},   {AntiIce, 883},
                                            {Strobe, 11},  {NavLights, 619}, {TaxiLights, 369}, {LandLights, 14}};
  // 16 flags times 5 values adds 80 cases. 1.0000000001 is a different double from 1.0, so a flag
  // lights only on exact equality with 1.
  for (auto [light, token] : flags)
    for (auto [value, lit] : {std::pair{1.0, true}, {0.999, false}, {2.0, false}, {1.0000000001, false}, {-1.0, false}})
      cases.push_back({light, token, value, lit});

  // Each case changes one token of the all-dark store and expects at most its own light. A
  // condition reading the wrong token would light a second light and fail.
  for (const Case& c : cases) {
    VariableStore vars = AllDark();
    vars.set(c.token, c.value);
    std::set<int> expected;
    if (c.lit) expected.insert(c.light);
    EXPECT_EQ(LitAfterOneFrame(vars), expected) << "light " << c.light << ", token " << c.token << " = " << c.value;
  }
}

TEST(WarnLights, VoltsLightsOnEitherTerm) {
  // Lit when token 382 equals 1 or token 752 is below 22. With 5 and 21.9 the voltage term alone
  // lights it. NaN satisfies neither term, so each NaN case depends on the other term alone.
  for (auto [flag, volts, lit] : {std::tuple{1.0, 28.0, true},
                                  {1.0, 0.0, true},
                                  {0.0, 21.9, true},
                                  {5.0, 21.9, true},
                                  {0.0, 28.0, false},
                                  {NaN, 28.0, false},
                                  {0.0, NaN, false}}) {
    VariableStore vars = AllDark();
    vars.set(382, flag);
    vars.set(752, volts);
    EXPECT_EQ(LitAfterOneFrame(vars).count(Volts), lit ? 1u : 0u) << flag << ", " << volts;
  }
}

TEST(WarnLights, GearAndFlapsCompoundConditions) {
  struct Case {
    double airspeed, gear, flaps, sign;
    bool gearLit, flapsLit;
  };
  // Flaps lights above 350 knots with flaps above 10, or above 250 knots with flaps above 16384 ×
  // 5 / 8 = 10240. Gear lights above 250 knots with gear above 20, or in the gear-not-down case.
  // In that case -0.0 is not below 0, so the light stays dark.
  const Case cases[] = {
      // Flap overspeed: any flap above 350 knots, beyond five-eighths of travel above 250.
      {351, 0, 11, 0, false, true},
      {350, 0, 11, 0, false, false},
      {351, 0, 10, 0, false, false},
      {300, 0, 10240, 0, false, false},
      {300, 0, 10241, 0, false, true},
      {250, 0, 10241, 0, false, false},
      // Gear overspeed.
      {251, 21, 0, 0, true, false},
      {250, 21, 0, 0, false, false},
      {400, 20, 0, 0, false, false},
      {251, 21, 11, 0, true, false},
      {351, 21, 11, 0, true, true},
      // Gear not down: flaps out, slow, gear short of 1000 and the sign value below 0.
      {199, 999, 1, -0.1, true, false},
      {199, 1000, 1, -0.1, false, false},
      {200, 999, 1, -0.1, false, false},
      {199, 999, 0, -0.1, false, false},
      {199, 999, 1, 0, false, false},
      {199, 999, 1, -0.0, false, false},
      {199, 0, 16384, -1, true, false},
      // NaN in any term satisfies none of them.
      {NaN, 21, 11, -1, false, false},
      {199, NaN, 1, -1, false, false},
      {351, 21, NaN, -1, true, false},
      {199, 999, 1, NaN, false, false},
  };
  // Four tokens are set over the dark store, so any light other than Gear or Flaps coming on also
  // fails the set comparison.
  for (const Case& c : cases) {
    VariableStore vars = AllDark();
    vars.set(61, c.airspeed);
    vars.set(331, c.gear);
    vars.set(328, c.flaps);
    vars.set(65, c.sign);
    std::set<int> expected;
    if (c.gearLit) expected.insert(Gear);
    if (c.flapsLit) expected.insert(Flaps);
    EXPECT_EQ(LitAfterOneFrame(vars), expected)
        << "airspeed " << c.airspeed << ", gear " << c.gear << ", flaps " << c.flaps << ", [65] " << c.sign;
  }
}

TEST(WarnLights, NaNLightsNothingAndKeepsTheCaptions) {
  // Starts from an empty store rather than AllDark, with every refreshed token NaN, and runs 25
  // frames. The AMPS delay or lamp-test state gets time to act, yet no light lights.
  VariableStore vars;
  for (uint32_t token : RefreshOrder) vars.set(token, NaN);
  PanelWindow s(Module, vars);
  for (int frame = 0; frame < 25; ++frame) {
    s.frames(1);
    ASSERT_TRUE(NoneLit(s.module())) << "frame " << frame;
    // The layer hides only when power equals zero, and NaN equals nothing, so the captions stay
    // shown.
    EXPECT_EQ(s.module().elements()[Captions].value[0], 0.0) << "a NaN power value shows the captions";
  }
}

TEST(WarnLights, CaptionLayerHidesOnlyAtPowerZero) {
  // Only +0.0 and -0.0 compare equal to zero. 1e-300, NaN and Inf all keep the layer at value 0
  // (captions shown).
  for (auto [power, hidden] :
       {std::pair{0.0, true}, {-0.0, true}, {1.0, false}, {-1.0, false}, {1e-300, false}, {NaN, false}, {Inf, false}}) {
    VariableStore vars = AllDark();
    vars.set(769, power);
    PanelWindow s(Module, vars);
    s.frames(1);
    const ElementState& layer = s.module().elements()[Captions];
    EXPECT_EQ(layer.value[0], hidden ? 1.0 : 0.0) << power;
    // Bit 0x04 over the load-time 0x83 is written by the layer's callback alone. The loop below
    // confirms no light callback writes its record's flags.
    EXPECT_EQ(layer.flags, 0x87u) << "the layer's callback sets the updated bit";
    for (int i = FirstLight; i < ElementCount; ++i)
      EXPECT_EQ(s.module().elements()[i].flags, 0x83u) << "light " << i << " leaves its record alone";
  }
}

// ---- AMPS ----

TEST(WarnLights, AmpsComesOnAfterTwentyCallsBelowMinusOne) {
  VariableStore vars = AllDark();
  PanelWindow s(Module, vars);
  // The lambda reuses one window, so the AMPS count carries across its calls. It sets token 751 in
  // the window's own store, runs `calls` frames, and returns Amps' value after each frame.
  auto amps = [&](double current, int calls) {
    s.variables().set(751, current);
    std::vector<double> seen;
    for (int i = 0; i < calls; ++i) {
      s.frames(1);
      seen.push_back(s.module().elements()[Amps].value[0]);
    }
    return seen;
  };
  const std::vector<double> dark19(19, 0.0);
  // Trace: 19 frames at -1.5 stay dark, and the next single frame is the 20th in a row, which
  // lights it.
  EXPECT_EQ(amps(-1.5, 19), dark19);
  EXPECT_EQ(amps(-1.5, 1), std::vector<double>{1.0}) << "the 20th call in a row lights it";
  EXPECT_EQ(amps(-1.5, 5), std::vector<double>(5, 1.0)) << "and it stays lit";
  EXPECT_EQ(amps(-1.0, 5), std::vector<double>(5, 1.0)) << "exactly -1 holds it";
  EXPECT_EQ(amps(NaN, 3), std::vector<double>(3, 1.0)) << "a NaN holds it";
  EXPECT_EQ(amps(-0.5, 1), std::vector<double>{0.0}) << "one call above -1 puts it out";
  EXPECT_EQ(amps(-1.5, 19), dark19) << "and restarts the count";
  EXPECT_EQ(amps(-0.5, 1), std::vector<double>{0.0});
  // Exactly -1 in the middle of a run neither counts nor restarts it.
  EXPECT_EQ(amps(-1.5, 10), std::vector<double>(10, 0.0));
  EXPECT_EQ(amps(-1.0, 7), std::vector<double>(7, 0.0));
  // The run resumes after the seven frames at -1, so 10 + 10 = 20 and the tenth frame here lights
  // it.
  EXPECT_EQ(amps(-1.5, 10), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // -Inf counts as below -1 and keeps it lit. Inf is above -1 and puts it out at once.
  EXPECT_EQ(amps(-Inf, 1), std::vector<double>{1.0});
  EXPECT_EQ(amps(Inf, 1), std::vector<double>{0.0});
}

TEST(WarnLights, AmpsAfterTheLampTestFollowsTheCurrent) {
  // After the 100 lamp-test frames, -1.0 keeps AMPS lit because exactly -1 holds a lit light. -0.5
  // puts it out, and -1.5 has by then run far past 20 calls.
  for (auto [current, litAfter] : {std::pair{-0.5, false}, {-1.0, true}, {-1.5, true}}) {
    VariableStore vars = AllDark();
    vars.set(751, current);
    PanelWindow s(Module, vars);
    s.frames(1);
    s.click(573, 284);
    s.frames(100);
    EXPECT_EQ(s.module().elements()[Amps].value[0], 1.0) << current;
    s.frames(1);
    EXPECT_EQ(s.module().elements()[Amps].value[0], litAfter ? 1.0 : 0.0) << current;
    EXPECT_EQ(s.module().elements()[Fire1].value[0], 0.0) << "the others follow their conditions at once";
  }
}

// ---- lamp test ----

// A panel past its first pre-draw, every light dark, stepped one service code at a time.
struct Stepped {
  // vars is declared before panel, so it is constructed first and is ready when panel is built
  // from it.
  VariableStore vars = AllDark();
  LoadedGauge panel{Module, vars};
  // Set up plus one frame puts the panel past its first pre-draw, which otherwise would discard
  // the clicks the tests make (see FirstPreDrawDiscardsEarlierClicksAndTests).
  Stepped() {
    panel.service(CodeSetUp);
    frame();
  }
  // Calls the button's mouse callback directly, skipping the window's hit test.
  void click() { panel.callMouse(TestButtonArea); }
  // Update, then pre-draw, then the element callbacks. Lights change only when the element
  // callbacks run, so every check follows frame() or runElements().
  void frame() {
    panel.service(CodeUpdate);
    panel.service(CodePreDraw);
    panel.runElements();
  }
};

TEST(LampTest, OneClickLightsEveryLightForOneHundredUpdates) {
  Stepped p;
  ASSERT_TRUE(NoneLit(p.panel));
  p.click();
  // Element callbacks without an update leave the click only armed.
  p.panel.runElements();
  EXPECT_TRUE(NoneLit(p.panel)) << "armed: nothing lit until an update takes the click up";
  for (int update = 1; update <= 100; ++update) {
    p.frame();
    ASSERT_TRUE(AllLit(p.panel)) << "update " << update;
  }
  p.frame();
  EXPECT_TRUE(NoneLit(p.panel)) << "the 101st update ends it";
  for (int update = 0; update < 3; ++update) {
    p.frame();
    EXPECT_TRUE(NoneLit(p.panel));
  }
  p.click();
  p.frame();
  EXPECT_TRUE(AllLit(p.panel)) << "a later click starts a new test";
}

// A click while a test runs ends it at the next update. A third click starts a new test lasting
// the full 100 updates, not the remainder of the old one.
TEST(LampTest, SecondClickEndsItAndAThirdStartsAgain) {
  Stepped p;
  p.click();
  for (int i = 0; i < 5; ++i) p.frame();
  ASSERT_TRUE(AllLit(p.panel));
  p.click();
  p.panel.runElements();
  EXPECT_TRUE(AllLit(p.panel)) << "the click counts only at the next update";
  p.frame();
  EXPECT_TRUE(NoneLit(p.panel));
  p.frame();
  EXPECT_TRUE(NoneLit(p.panel));
  p.click();
  for (int update = 1; update <= 100; ++update) {
    p.frame();
    ASSERT_TRUE(AllLit(p.panel)) << "the new test runs its full 100 updates, update " << update;
  }
  p.frame();
  EXPECT_TRUE(NoneLit(p.panel));
}

// Two or more clicks between two updates start nothing and clear the count, so one later click
// still starts a test.
TEST(LampTest, SeveralClicksBetweenTwoUpdatesStartNothing) {
  for (int clicks : {2, 3, 1000}) {
    Stepped p;
    for (int i = 0; i < clicks; ++i) p.click();
    for (int i = 0; i < 3; ++i) {
      p.frame();
      EXPECT_TRUE(NoneLit(p.panel)) << clicks << " clicks";
    }
    p.click();
    p.frame();
    EXPECT_TRUE(AllLit(p.panel)) << "the count was cleared: one click starts a test";
  }
}

TEST(LampTest, FirstPreDrawDiscardsEarlierClicksAndTests) {
  {
    VariableStore vars = AllDark();
    LoadedGauge p(Module, vars);
    p.service(CodeSetUp);
    p.callMouse(TestButtonArea);
    p.service(CodeUpdate);
    p.runElements();
    ASSERT_TRUE(AllLit(p)) << "a test begun before the first pre-draw";
    p.service(CodePreDraw);
    p.runElements();
    EXPECT_TRUE(NoneLit(p)) << "ends there";
    p.service(CodeUpdate);
    p.runElements();
    EXPECT_TRUE(NoneLit(p));
  }
  {
    // Here the click is still armed when the first pre-draw comes, so it is dropped. The second
    // pre-draw lets a new click through.
    VariableStore vars = AllDark();
    LoadedGauge p(Module, vars);
    p.service(CodeSetUp);
    p.callMouse(TestButtonArea);
    p.service(CodePreDraw);
    p.service(CodeUpdate);
    p.runElements();
    EXPECT_TRUE(NoneLit(p)) << "an armed click is discarded";
    p.callMouse(TestButtonArea);
    p.service(CodePreDraw);  // not the first: changes nothing
    p.service(CodeUpdate);
    p.runElements();
    EXPECT_TRUE(AllLit(p));
  }
}

TEST(LampTest, RunsWithThePowerOffButShowsNoCaption) {
  Stepped p;
  // Power 0 hides the caption layer while the lamp test still lights every light.
  p.vars.set(769, 0);
  p.click();
  for (int update = 1; update <= 100; ++update) {
    p.frame();
    ASSERT_TRUE(AllLit(p.panel));
    ASSERT_EQ(p.panel.elements()[Captions].value[0], 1.0) << "the layer shows its empty image";
  }
  BitmapCache bitmaps(p.panel.image());
  // DrawGauge composes the picture from the current element values without a window. Every caption
  // pixel shows 0x010101, the bezel's screen colour, because neither the lit lights nor the hidden
  // layer paint there.
  Canvas pic = DrawGauge(p.panel, bitmaps);
  for (const Light& l : Lights)
    for (int y = l.top; y <= l.bottom; ++y)
      for (int x = l.left; x <= l.right; ++x)
        ASSERT_EQ(pic.pixel(x, y), 0x010101u) << l.element << " at " << x << "," << y;
}

// ---- pictures ----

bool IsLit(uint32_t rgb) { return std::max({rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF}) > 24; }
// Inclusive on all four edges, matching the caption boxes in the table.
bool InBox(const Light& l, int x, int y) { return x >= l.left && x <= l.right && y >= l.top && y <= l.bottom; }

TEST(WarnPicture, DarkLightsShowNothingAndLitOnesTheirCaption) {
  // A few lights lit, the rest dark.
  VariableStore vars = AllDark();
  // These four tokens are the on/off flags for Fire1, Start1, DoorOpen and Strobe.
  for (uint32_t token : {887u, 563u, 868u, 11u}) vars.set(token, 1);
  const std::set<int> lit = {Fire1, Start1, DoorOpen, Strobe};
  PanelWindow s(Module, vars);
  s.frames(1);
  Canvas pic = s.picture();
  // Scans each light's cover rectangle. Pixels outside its own box must be dark. Inside the box, a
  // dark light shows no lit pixel, and a lit light shows only its exact colour, in more than 40
  // pixels.
  for (const Light& l : Lights) {
    int full = 0, outside = 0;
    for (int y = l.y; y < l.y + CoverH; ++y)
      for (int x = l.x; x < l.x + CoverW; ++x) {
        uint32_t c = pic.pixel(x, y);
        if (!InBox(l, x, y)) {
          // Neighbouring captions stand outside this cover; only this one may show here.
          bool other = false;
          // A pixel inside another light's box is left to that light's own pass.
          for (const Light& n : Lights) other |= &n != &l && InBox(n, x, y);
          if (!other) outside += IsLit(c);
          continue;
        }
        if (!lit.count(l.element)) {
          ASSERT_FALSE(IsLit(c)) << "dark light " << l.element << " shows a lit pixel at " << x << "," << y;
          continue;
        }
        full += c == l.colour;
        // Every lit pixel is the caption's colour itself: no shaded edge.
        if (IsLit(c)) {
          EXPECT_EQ(c, l.colour) << l.element << " at " << x << "," << y << ": " << std::hex << c;
        }
      }
    EXPECT_EQ(outside, 0) << "light " << l.element << " shows nothing outside its caption box";
    if (lit.count(l.element)) {
      EXPECT_GT(full, 40) << "light " << l.element << " shows its caption in its colour";
    }
  }
}

// The layer bitmap is placed at LayerX, LayerY, so layer pixel (x, y) is gauge pixel (x + 52, y +
// 45). Colour 0 is treated as unpainted.
TEST(WarnPicture, CaptionArtFillsEachBoxExactly) {
  VariableStore vars;
  PanelWindow s(Module, vars);
  BitmapCache bitmaps(s.module().image());
  const IndexedBitmap* layer = bitmaps.get(0x1100);
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->width, 499);
  ASSERT_EQ(layer->height, 223);
  // Every painted pixel belongs to one caption box; each box's painted extent is the box.
  for (int y = 0; y < layer->height; ++y)
    for (int x = 0; x < layer->width; ++x) {
      if (layer->colour(x, y) == 0) continue;
      bool inside = false;
      for (const Light& l : Lights) inside |= InBox(l, x + LayerX, y + LayerY);
      ASSERT_TRUE(inside) << "stray pixel at " << x + LayerX << "," << y + LayerY;
    }
  for (const Light& l : Lights) {
    // 1 << 20 is above and -1 below any coordinate, so the first painted pixel sets all four
    // bounds.
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, full = 0;
    for (int y = l.y; y < l.y + CoverH; ++y)
      for (int x = l.x; x < l.x + CoverW; ++x) {
        uint32_t c = layer->colour(x - LayerX, y - LayerY);
        if (c == 0 || !InBox(l, x, y)) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        full += c == l.colour;
        ASSERT_EQ(c, l.colour) << "caption of light " << l.element << " painted in another shade at " << x << "," << y;
      }
    // The painted extent must equal the table's box exactly. This keeps the table, which the
    // picture tests rely on, in step with the art.
    EXPECT_EQ(std::vector<int>({left, right, top, bottom}), std::vector<int>({l.left, l.right, l.top, l.bottom}))
        << "caption of light " << l.element;
    EXPECT_GT(full, 40) << "light " << l.element << " is painted in its colour";
  }
}

TEST(WarnPicture, BitmapSetAndTestButton) {
  VariableStore vars;
  PanelWindow s(Module, vars);
  BitmapCache bitmaps(s.module().image());
  auto every = [](const IndexedBitmap* b, uint32_t colour) {
    for (int y = 0; y < b->height; ++y)
      for (int x = 0; x < b->width; ++x)
        if (b->colour(x, y) != colour) return false;
    return true;
  };
  const IndexedBitmap* bezel = bitmaps.get(0x100);
  ASSERT_TRUE(bezel);
  EXPECT_EQ(bezel->width, 598);
  EXPECT_EQ(bezel->height, 310);
  for (auto [x, y] : {std::pair{0, 0}, {597, 0}, {0, 309}, {597, 309}})
    EXPECT_EQ(bezel->colour(x, y), 0u) << "rounded corner";
  // The bezel's screen colour, 0x010101, is the same dark value the covers use, so a dark cover
  // blends into the screen.
  EXPECT_EQ(bezel->colour(300, 150), 0x010101u) << "the screen covers what lies below";
  // The button stands out from the frame round it, inside the click area.
  const uint32_t frame = bezel->colour(573, 305);
  int button = 0;
  for (int y = 276; y < 293; ++y)
    for (int x = 562; x < 584; ++x) button += bezel->colour(x, y) != frame;
  EXPECT_GT(button, 22 * 17 / 2);

  // Image 1 of the caption layer: a 6×6 bitmap all 0, shown when the layer's value is 1.
  const IndexedBitmap* hidden = bitmaps.get(0x1101);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(std::pair(hidden->width, hidden->height), std::pair(6, 6));
  EXPECT_TRUE(every(hidden, 0));
  // Image 0 of each light is its 121×21 cover in the screen colour, hiding the caption. Image 1 is
  // a 3×3 bitmap all 0, which lets the caption below show when the light is lit.
  for (const Light& l : Lights) {
    const IndexedBitmap* cover = bitmaps.get(l.cover);
    const IndexedBitmap* shown = bitmaps.get(l.cover + 1);
    ASSERT_TRUE(cover && shown) << std::hex << l.cover;
    EXPECT_EQ(std::pair(cover->width, cover->height), std::pair(CoverW, CoverH)) << std::hex << l.cover;
    EXPECT_TRUE(every(cover, 0x010101)) << std::hex << l.cover;
    EXPECT_EQ(std::pair(shown->width, shown->height), std::pair(3, 3)) << std::hex << l.cover;
    EXPECT_TRUE(every(shown, 0)) << std::hex << l.cover;
  }
}

}  // namespace
