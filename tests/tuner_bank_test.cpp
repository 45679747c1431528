// The radio stack through the host, against the real module: records, BCD texts, the
// display-power rule, lamps, its 42 tuning areas, and the host's radios answering them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

#include "gauges/tuner_bank/bitmaps.h"
#include "host/module/records.h"
#include "host/simulator/radio_model.h"
#include "host/window/panel_window.h"

using namespace gaugehost;

namespace {

// Every test loads this one module from the folder the build passes in GAUGES_DIR, each through
// its own PanelWindow.
const std::string Module = std::string(GAUGES_DIR) + "/Kv_TunerBank.gau";

// Element indices in drawing order.
enum {
  // These indices address both layout().chain and elements(). ElementChain asserts twenty records
  // in this order, so a reordering here shows there first.
  Face = 0,
  Legend,
  Com1A,
  Com1S,
  Com2A,
  Com2S,
  Nav1A,
  Nav1S,
  Nav2A,
  Nav2S,
  Xpndr,
  Adf,
  LampCm1,
  LampCm2,
  LampBth,
  LampMkr,
  LampNv1,
  LampNv2,
  LampDme,
  LampAdf,
};
// The eight texts are consecutive from Com1A, and ComNavTokens[i] is the variable of element Com1A
// + i. ExamplesAndNibblesAboveNine relies on that when it indexes ComNavTokens[c.element - Com1A].
constexpr int ComNavTexts[] = {Com1A, Com1S, Com2A, Com2S, Nav1A, Nav1S, Nav2A, Nav2S};
constexpr uint32_t ComNavTokens[] = {23, 617, 870, 871, 24, 872, 27, 873};
// The ADF extension keeps the thousands digit in nibble 2 and the tenths in nibble 0. For example,
// 0x0105 with ADF 0x0345 reads 1345.5.
constexpr uint32_t XpndrToken = 38, AdfToken = 16, AdfExtensionToken = 18, PowerToken = 769;
// The order follows LampCm1 to LampAdf, so the fourth lamp (MKR) reads 881, not 878.
constexpr uint32_t LampTokens[] = {874, 875, 876, 881, 877, 878, 879, 880};  // drawing order

// Hidden is Visible with bit 0x40000000 added. The face keeps 0x83 from load and never takes
// either word.
constexpr uint32_t Visible = 0x87, Hidden = 0x40000087;

// A stack set up with `vars` and two frames run: the first draw has cleared the display
// flag, the second update has set it again.
std::unique_ptr<PanelWindow> Shown(VariableStore vars, double power = 1.0) {
  // Power is stored before the window is built, so the first update already sees it. Only the
  // default 1.0 lights the display.
  vars.set(PowerToken, power);
  auto s = std::make_unique<PanelWindow>(Module, vars);
  // With a single frame the first draw's darkening would still stand, and every text would read
  // Hidden even at power 1.0.
  s->frames(2);
  return s;
}

// This reads the state left by the last frame or run and runs nothing. Call frames() first for a
// variable change to show.
const std::string& Text(PanelWindow& s, int element) { return s.module().elements()[element].text; }

TEST(TunerBank, ElementChain) {
  auto s = Shown({});
  const GaugeLayout& g = s->module().layout();
  EXPECT_EQ(g.name, "Kv_TunerBank");
  // Strings carry no bitmap (-1), and the static face reads no token, so both are zero in its row.
  const struct {
    uint32_t kind;
    int bitmap, x, y;
    uint32_t token, boxW, colour;
  } rows[] = {
      {rec::KindStatic, 0x1100, 0, 0, 0, 0, 0},          {rec::KindIcon, 0x1300, 35, 22, 0, 0, 0},
      {rec::KindString, -1, 48, 41, 23, 162, 0xFFFFFF},  {rec::KindString, -1, 48, 58, 617, 162, 0x9F9F9F},
      {rec::KindString, -1, 116, 41, 870, 94, 0xFFFFFF}, {rec::KindString, -1, 116, 58, 871, 94, 0x9F9F9F},
      {rec::KindString, -1, 48, 96, 24, 162, 0xFFFFFF},  {rec::KindString, -1, 48, 115, 872, 162, 0x9F9F9F},
      {rec::KindString, -1, 116, 96, 27, 94, 0xFFFFFF},  {rec::KindString, -1, 116, 115, 873, 94, 0x9F9F9F},
      {rec::KindString, -1, 56, 152, 38, 154, 0xFFFFFF}, {rec::KindString, -1, 116, 152, 16, 94, 0xFFFFFF},
      {rec::KindIcon, 0x1500, 42, 197, 874, 0, 0},       {rec::KindIcon, 0x1600, 42, 226, 875, 0, 0},
      {rec::KindIcon, 0x1700, 70, 197, 876, 0, 0},       {rec::KindIcon, 0x1800, 70, 226, 881, 0, 0},
      {rec::KindIcon, 0x1900, 98, 197, 877, 0, 0},       {rec::KindIcon, 0x2000, 98, 226, 878, 0, 0},
      {rec::KindIcon, 0x2100, 126, 197, 879, 0, 0},      {rec::KindIcon, 0x2200, 126, 226, 880, 0, 0},
  };
  // This is fatal, so the loop below never indexes past the chain.
  ASSERT_EQ(g.chain.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const ElementInfo& e = g.chain[i];
    const auto& r = rows[i];
    EXPECT_EQ(e.kind, r.kind) << i;
    EXPECT_EQ(e.bitmap, r.bitmap) << i;
    EXPECT_EQ(e.x, r.x) << i;
    EXPECT_EQ(e.y, r.y) << i;
    // Every record, the face included, loads with the same flag word.
    EXPECT_EQ(e.flagsAtLoad, 0x83u) << i;
    EXPECT_EQ(e.failureEntries, 0u) << i;
    // The face has no variable slot to compare, so the remaining checks skip it.
    if (r.kind == rec::KindStatic) continue;
    EXPECT_EQ(e.vars[0].token, r.token) << i;
    if (r.kind == rec::KindIcon) {
      EXPECT_EQ(e.imageCount, 2u) << i;
      EXPECT_EQ(e.iconWord, 3u) << i;
    } else {
      EXPECT_EQ(e.boxW, r.boxW) << i;
      // Each box ends at x 210: 48 + 162, 116 + 94 and 56 + 154. The face bitmap is 208 wide.
      EXPECT_EQ(e.x + static_cast<int>(e.boxW), 210) << i << ": every box ends two pixels past the face";
      EXPECT_EQ(e.boxH, 23u) << i;
      EXPECT_EQ(e.colour, r.colour) << i;
      EXPECT_EQ(e.face, "Quartz") << i;
      EXPECT_EQ(e.weight, 400u) << i;
      EXPECT_EQ(e.charset, 1u) << i;
      EXPECT_EQ(e.textFlags, 0x4240u) << i;
      // A string reads one variable, so slots 1 and 2 hold no token.
      EXPECT_EQ(e.vars[1].token | e.vars[2].token, 0u) << i;
    }
  }
  // One callback per family: the eight COM/NAV texts share one, the eight lamps another.
  for (int i : ComNavTexts) EXPECT_EQ(g.chain[i].callbacks[0], g.chain[Com1A].callbacks[0]) << i;
  // The lamps form the second shared family, LampCm1 through LampAdf.
  for (int i = LampCm1; i <= LampAdf; ++i) EXPECT_EQ(g.chain[i].callbacks[0], g.chain[LampCm1].callbacks[0]) << i;
  // The legend, COM/NAV, transponder, ADF and lamp families must each have a different callback,
  // compared pair by pair.
  const uintptr_t distinct[] = {g.chain[Legend].callbacks[0], g.chain[Com1A].callbacks[0], g.chain[Xpndr].callbacks[0],
                                g.chain[Adf].callbacks[0], g.chain[LampCm1].callbacks[0]};
  for (size_t i = 0; i < std::size(distinct); ++i)
    for (size_t j = i + 1; j < std::size(distinct); ++j) EXPECT_NE(distinct[i], distinct[j]) << i << "," << j;
}

TEST(TunerBank, Bitmaps) {
  auto s = Shown({});
  // Bitmaps are looked up by id in the loaded module's image.
  BitmapCache bitmaps(s->module().image());
  const IndexedBitmap* face = bitmaps.get(BitmapFace);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->width, 208);
  EXPECT_EQ(face->height, 256);
  // Three sample points spread over the screen area of the face.
  for (auto [x, y] : {std::pair{40, 30}, {100, 100}, {170, 175}})
    EXPECT_EQ(face->colour(x, y), 0x010101u) << x << "," << y << ": the screen is covering near-black";
  for (int lamp : {BitmapLampCm1, BitmapLampCm2, BitmapLampBth, BitmapLampMkr, BitmapLampNv1, BitmapLampNv2,
                   BitmapLampDme, BitmapLampAdf}) {
    // An icon's two images have consecutive bitmap ids: unlit at the lamp id, lit at the next one.
    const IndexedBitmap *unlit = bitmaps.get(lamp), *lit = bitmaps.get(lamp + 1);
    ASSERT_TRUE(unlit && lit) << lamp;
    EXPECT_EQ(std::vector<int>({unlit->width, unlit->height, lit->width, lit->height}), std::vector<int>({6, 5, 6, 5}))
        << lamp;
    int litGreen = 0;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        // Colour 0 is what this file counts as transparent (see the legend count below).
        EXPECT_EQ(unlit->colour(x, y), 0u) << lamp << ": image 0 draws nothing";
        uint32_t c = lit->colour(x, y);
        // A pixel counts when its green byte is above 150 and above both red and blue. 30 means
        // all 6 × 5 pixels pass.
        litGreen += ((c >> 8) & 0xFF) > 150 && ((c >> 8) & 0xFF) > (c >> 16) && ((c >> 8) & 0xFF) > (c & 0xFF);
      }
    EXPECT_EQ(litGreen, 30) << lamp << ": image 1 is a bright green lamp";
  }
  const IndexedBitmap* legend = bitmaps.get(BitmapLegendFrame);
  ASSERT_TRUE(legend);
  EXPECT_EQ(legend->width, 140);
  EXPECT_EQ(legend->height, 158);
  int transparent = 0;
  for (int y = 0; y < 158; ++y)
    for (int x = 0; x < 140; ++x) transparent += legend->colour(x, y) == 0;
  EXPECT_EQ(transparent, 0) << "the legend frame covers the whole screen";
  // With no bitmap for image 1, the legend draws nothing while its value is 1, which is its off
  // state.
  EXPECT_FALSE(bitmaps.get(BitmapLegendFrame + 1)) << "the legend frame's image 1 has no bitmap";
}

// Every four-digit BCD value in every COM, NAV and transponder text, and every five-digit
// ADF value: the text is the digits themselves, leading zeros kept.
TEST(TunerBankTexts, EveryBcdValue) {
  auto s = Shown({});
  LoadedGauge& p = s->module();
  // All 10000 four-digit values; for example, n = 1234 gives digits {1,2,3,4} and BCD 0x1234.
  for (int n = 0; n < 10000; ++n) {
    const int d[4] = {n / 1000, n / 100 % 10, n / 10 % 10, n % 10};
    const uint32_t bcd = static_cast<uint32_t>(d[0] << 12 | d[1] << 8 | d[2] << 4 | d[3]);
    for (uint32_t token : ComNavTokens) p.variables().setInteger(token, static_cast<int32_t>(bcd));
    p.variables().setInteger(XpndrToken, static_cast<int32_t>(bcd));
    char com[16], code[16];
    // COM and NAV texts add a leading 1 and a point: 0x2345 gives "123.45".
    std::snprintf(com, sizeof com, "1%d%d.%d%d", d[0], d[1], d[2], d[3]);
    std::snprintf(code, sizeof code, "%d%d%d%d", d[0], d[1], d[2], d[3]);
    // runElement runs one element on the spot, so the texts follow the variables without a frame.
    for (int i : ComNavTexts) ASSERT_EQ(p.runElement(i).text, com) << std::hex << bcd << " element " << i;
    ASSERT_EQ(p.runElement(Xpndr).text, code) << std::hex << bcd;
  }
  for (int thousands = 0; thousands < 10; ++thousands)
    for (int tenths = 0; tenths < 10; ++tenths) {
      // The extension is a module variable: it takes effect at the next update.
      p.variables().setInteger(AdfExtensionToken, thousands << 8 | tenths);
      // One frame carries the new extension into the module before any ADF text is checked.
      s->frames(1);
      for (int n = 0; n < 1000; ++n) {
        // Nibble 3 of the ADF value is ignored: give it a digit that must not show.
        const uint32_t bcd = static_cast<uint32_t>(((n + 3) % 10) << 12 | n / 100 << 8 | n / 10 % 10 << 4 | n % 10);
        p.variables().setInteger(AdfToken, static_cast<int32_t>(bcd));
        char adf[16];
        // For thousands 1 and tenths 5 this is "1345.5".
        std::snprintf(adf, sizeof adf, "%d%03d.%d", thousands, n, tenths);
        ASSERT_EQ(p.runElement(Adf).text, adf) << std::hex << bcd;
      }
    }
}

TEST(TunerBankTexts, ExamplesAndNibblesAboveNine) {
  const struct {
    int element;
    uint32_t value, extension;
    const char* text;
  } cases[] = {
      {Com1A, 0x2345, 0, "123.45"},
      {Com1S, 0x1800, 0, "118.00"},
      {Com2A, 0x0000, 0, "100.00"},
      {Com1A, 0x2750, 0, "127.50"},
      {Nav1S, 0x0800, 0, "108.00"},
      {Xpndr, 0x1200, 0, "1200"},
      {Xpndr, 0x0007, 0, "0007"},
      {Xpndr, 0x7700, 0, "7700"},
      {Adf, 0x0399, 0, "0399.0"},
      {Adf, 0x0345, 0x0105, "1345.5"},
      {Adf, 0x1345, 0x0105, "1345.5"},
      {Adf, 0x0234, 0, "0234.0"},
      // Only the low 32 bits count, and only nibbles 0 and 2 of the extension.
      {Com2S, 0xFFFF2345, 0, "123.45"},
      {Adf, 0x0345, 0xFFFFF1F5, "1345.5"},
      // A nibble above 9 spells two digits: the text grows, at single precision.
      {Nav2S, 0xFFFF, 0, "11515.15"},
      {Xpndr, 0xFFFF, 0, "15151515"},
      {Adf, 0x0FFF, 0x0F0F, "15151515.0"},
      {Com1A, 0xA000, 0, "1100.00"},
      {Nav1A, 0x0A0B, 0, "1010.01"},
      {Com2A, 0x000C, 0, "100.01"},
      {Xpndr, 0x00A0, 0, "0100"},
      {Xpndr, 0xB000, 0, "11000"},
      {Adf, 0x000A, 0, "0010.0"},
      {Adf, 0x0000, 0x000C, "0000.1"},
  };
  for (const auto& c : cases) {
    VariableStore vars;
    // The ternary picks the variable the element reads; the COM/NAV case uses the consecutive
    // layout of ComNavTexts.
    const uint32_t token = c.element == Xpndr ? XpndrToken
                           : c.element == Adf ? AdfToken
                                              : ComNavTokens[c.element - Com1A];
    vars.setInteger(token, static_cast<int32_t>(c.value));
    // The extension is set in every case, zero where the row gives none, so no case inherits
    // another's.
    vars.setInteger(AdfExtensionToken, static_cast<int32_t>(c.extension));
    auto s = Shown(vars);
    const ElementState& e = s->module().elements()[c.element];
    EXPECT_EQ(e.text, c.text) << std::hex << c.value << " " << c.extension;
    // Shown() uses power 1.0, so every checked text is on.
    EXPECT_EQ(e.flags, Visible);
    // Strings keep value[0] at zero whatever text they show.
    EXPECT_EQ(e.value[0], 0.0);
  }
}

// Token 769 lights the screen at exactly 1.0; at anything else the texts and lamps hide,
// still receive their text, and the legend frame shows its empty image.
TEST(TunerBankDisplay, PowerMustBeExactlyOne) {
  // NaN compares unequal to 1.0, so it must darken the screen like any other value.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 1.0000000000000002 is the next double above 1.0: the smallest difference already counts as
  // off.
  for (double power : {1.0, 0.0, 0.5, 2.0, nan, -1.0, 1.0000000000000002}) {
    VariableStore vars;
    vars.setInteger(23, 0x2750);
    vars.set(874, 1.0);
    auto s = Shown(vars, power);
    const bool on = power == 1.0;
    const std::vector<ElementState>& e = s->module().elements();
    for (int i = Com1A; i <= LampAdf; ++i) {
      EXPECT_EQ(e[i].flags, on ? Visible : Hidden) << power << " element " << i;
      // The flags read back from the element's record must match the state the test sees.
      EXPECT_EQ(s->module().elementFlags(static_cast<size_t>(i)), e[i].flags) << "the flags live in the record";
    }
    // Texts are still written while hidden. Com2A reads 870, left unset, which shows as "100.00",
    // the text of BCD zero.
    EXPECT_EQ(e[Com1A].text, "127.50") << power;
    EXPECT_EQ(e[Com2A].text, "100.00") << power;
    // The lamp's value follows its variable even while it is hidden.
    EXPECT_EQ(e[LampCm1].value[0], 1.0) << power;
    // The legend takes value 0 while on and 1 while off. Image 1 has no bitmap, so nothing is
    // drawn then.
    EXPECT_EQ(e[Legend].value[0], on ? 0.0 : 1.0) << power;
    EXPECT_EQ(e[Legend].flags, Visible) << power << ": the legend frame never hides itself";
    // The face keeps its load flags at every power.
    EXPECT_EQ(e[Face].flags, 0x83u);
  }
}

TEST(TunerBankDisplay, FirstDrawClearsTheFlagOnce) {
  VariableStore vars;
  // Power is set before load, so the darkness seen before any update comes from the module itself,
  // not from power.
  vars.set(PowerToken, 1.0);
  PanelWindow s(Module, vars);
  LoadedGauge& p = s.module();
  // Each call runs every element afresh and checks that the legend, texts and lamps agree on one
  // flag. It returns whether the display is on.
  auto shown = [&] {
    const std::vector<ElementState>& e = p.runElements();
    EXPECT_EQ(e[Legend].value[0] == 0.0, !e[Com1A].hidden) << "legend and texts follow the same flag";
    for (int i = Com1A; i <= LampAdf; ++i) EXPECT_EQ(e[i].hidden, e[Com1A].hidden) << i;
    return !e[Com1A].hidden;
  };
  EXPECT_FALSE(shown()) << "dark from load";
  p.service(CodeUpdate);
  EXPECT_TRUE(shown()) << "the update lights it";
  p.service(CodePreDraw);
  EXPECT_FALSE(shown()) << "the first draw darkens it even after an update";
  p.service(CodePreDraw);
  EXPECT_FALSE(shown()) << "and it stays dark until the next update";
  p.service(CodeUpdate);
  EXPECT_TRUE(shown());
  p.service(CodePreDraw);
  EXPECT_TRUE(shown()) << "later draws leave it alone";
  p.variables().set(PowerToken, 0.0);
  // Writing the variable directly changes nothing until an update reads it.
  EXPECT_TRUE(shown()) << "a change of power waits for the next update";
  p.service(CodeUpdate);
  EXPECT_FALSE(shown());
  // Unrecognised service codes are sent to check that they disturb nothing before the remove and
  // set-up below.
  for (uint32_t code : {5u, 13u, 0xFFFFFFFFu}) p.service(code);
  p.variables().set(PowerToken, 1.0);
  // Removal and a new set-up must not re-arm the one-time darkening of the first draw.
  p.service(CodeRemove);
  p.service(CodeSetUp);
  p.service(CodeUpdate);
  p.service(CodePreDraw);
  EXPECT_TRUE(shown()) << "no second first-draw after the gauge is removed and set up again";
}

TEST(TunerBankDisplay, LampsShowTheirVariableUnchanged) {
  // The values include non-binary ones; the lamp passes each through untouched.
  for (double v : {0.0, 1.0, 0.7, -2.5}) {
    VariableStore vars;
    for (uint32_t token : LampTokens) vars.set(token, v);
    auto s = Shown(vars);
    for (int i = LampCm1; i <= LampAdf; ++i) EXPECT_EQ(s->module().elements()[i].value[0], v) << i;
  }
  // In the picture: the lit CM1 lamp is bright green while the screen is on, and the face's
  // dark unlit lamp shows while it is off; the screen shows its legend only while on.
  VariableStore vars;
  vars.set(874, 1.0);
  // Picture a is taken with the screen on and b with it off, with the same variables.
  const Canvas a = Shown(vars, 1.0)->picture(), b = Shown(vars, 0.0)->picture();
  // (44, 199) lies two pixels into the CM1 lamp icon, which starts at (42, 197) and is 6 by 5.
  const uint32_t litPixel = a.pixel(44, 199), darkPixel = b.pixel(44, 199);
  EXPECT_GT((litPixel >> 8) & 0xFF, 150u);
  EXPECT_LT((darkPixel >> 8) & 0xFF, 100u);
  // (38, 45) lies on the screen, away from the texts.
  EXPECT_EQ(b.pixel(38, 45), 0x010101u) << "the dark screen is near-black";
  EXPECT_NE(a.pixel(38, 45), b.pixel(38, 45)) << "the legend frame's grid shows while on";
}

// The 42 areas as the radio stack lays them out: box, cursor, flags, key event.
struct AreaRow {
  // The box is x, y, w, h, covering x to x + w - 1 and y to y + h - 1. The cursor is the number
  // the module records for the area.
  int x, y, w, h, cursor;
  uint32_t flags, event;
};
// Repeat differs from Click by bit 0x00200000. Both words are compared as they stand in the area
// records.
constexpr uint32_t Click = 0x20000000, Repeat = 0x20200000;
// The rows are in the module's own order, so Areas[i] is g.areas[FirstChild + i].
constexpr AreaRow Areas[42] = {
    {5, 50, 18, 15, 5, Click, 0x10344},     {5, 106, 18, 15, 5, Click, 0x10390},
    {184, 50, 19, 15, 5, Click, 0x1038C},   {184, 106, 19, 15, 5, Click, 0x10394},
    {37, 194, 15, 13, 5, Click, 0x1039F},   {37, 222, 16, 15, 5, Click, 0x103A0},
    {66, 194, 15, 15, 5, Click, 0x103A1},   {65, 221, 16, 17, 5, Click, 0x103AD},
    {94, 194, 15, 15, 5, Click, 0x10132},   {92, 222, 17, 16, 5, Click, 0x10133},
    {121, 193, 16, 16, 5, Click, 0x10134},  {120, 220, 18, 17, 5, Click, 0x10136},
    {77, 55, 19, 12, 1, Repeat, 0x10067},   {77, 69, 19, 12, 2, Repeat, 0x10066},
    {45, 55, 23, 12, 1, Repeat, 0x10065},   {45, 69, 23, 12, 2, Repeat, 0x10064},
    {146, 55, 19, 12, 1, Repeat, 0x10388},  {146, 69, 19, 12, 2, Repeat, 0x10386},
    {109, 55, 23, 12, 1, Repeat, 0x10385},  {109, 69, 23, 12, 2, Repeat, 0x10384},
    {77, 111, 19, 12, 1, Repeat, 0x1006B},  {77, 125, 19, 12, 2, Repeat, 0x1006A},
    {45, 111, 23, 12, 1, Repeat, 0x10069},  {45, 123, 23, 14, 2, Repeat, 0x10068},
    {146, 111, 14, 12, 1, Repeat, 0x1006F}, {146, 125, 14, 12, 2, Repeat, 0x1006E},
    {109, 111, 23, 12, 1, Repeat, 0x1006D}, {109, 125, 23, 12, 2, Repeat, 0x1006C},
    {81, 148, 9, 13, 1, Click, 0x10076},    {81, 162, 9, 13, 2, Click, 0x1039A},
    {71, 148, 9, 13, 1, Click, 0x10075},    {71, 162, 9, 13, 2, Click, 0x10399},
    {61, 148, 9, 13, 1, Repeat, 0x10074},   {61, 162, 9, 13, 2, Click, 0x10398},
    {51, 148, 9, 13, 1, Click, 0x10073},    {51, 162, 9, 13, 2, Click, 0x10397},
    {141, 148, 9, 13, 1, Click, 0x10072},   {141, 162, 9, 13, 2, Click, 0x10084},
    {131, 148, 9, 13, 1, Click, 0x10071},   {131, 162, 9, 13, 2, Click, 0x10083},
    {121, 148, 9, 13, 1, Click, 0x10070},   {121, 162, 9, 13, 2, Click, 0x10082},
};
// Areas[i] pairs with g.areas[FirstChild + i], and click results report that same index.
constexpr size_t FirstChild = 2;  // after the parent and the tooltip

TEST(TunerBankControls, MouseAreaList) {
  auto s = Shown({});
  const GaugeLayout& g = s->module().layout();
  // 46 is the parent, the tooltip, 42 children, the end of the parent and the end of the list.
  ASSERT_EQ(g.areas.size(), 46u);
  const size_t markers[] = {0, 1, 44, 45};
  const uint32_t kinds[] = {rec::AreaParent, rec::AreaTooltip, rec::AreaEndParent, rec::AreaEnd};
  for (size_t k = 0; k < 4; ++k) {
    const MouseAreaInfo& a = g.areas[markers[k]];
    EXPECT_EQ(a.kind, kinds[k]) << k;
    // The four markers have no box, and none of them can be hit by a click.
    EXPECT_EQ(a.x | a.y | a.w | a.h, 0) << k;
    EXPECT_EQ(a.cursor, -1) << k;
    EXPECT_EQ(a.flags | a.helpId | a.eventId, 0u) << k;
    // The tooltip may carry an action and arguments, so only the other markers are checked for
    // zero.
    if (a.kind != rec::AreaTooltip) {
      EXPECT_EQ(a.action | a.args, 0u) << k;
    }
  }
  EXPECT_EQ(g.tooltip, "Radio Stack");
  ASSERT_NE(g.tooltipArgs, 0u);
  // The tooltip arguments point into the module image at a zero word.
  EXPECT_EQ(s->module().image().u32(g.tooltipArgs, "tooltip arguments"), 0u);
  for (size_t i = 0; i < 42; ++i) {
    const MouseAreaInfo& a = g.areas[FirstChild + i];
    const AreaRow& r = Areas[i];
    EXPECT_EQ(a.kind, rec::AreaChild) << "area " << i + 1;
    EXPECT_EQ(std::vector<int>({a.x, a.y, a.w, a.h, a.cursor}), std::vector<int>({r.x, r.y, r.w, r.h, r.cursor}))
        << "area " << i + 1;
    EXPECT_EQ(a.flags, r.flags) << "area " << i + 1;
    // Children hold no event id of their own. The event a click sends is not stored in eventId.
    EXPECT_EQ(a.helpId | a.eventId | a.args, 0u) << "area " << i + 1;
    EXPECT_NE(a.action, 0u) << "area " << i + 1;
  }
}

// Each area sends exactly its own event, once, with value 0, whatever the display shows.
TEST(TunerBankControls, EveryAreaSendsItsEventOnceDisplayOnOrOff) {
  // Both powers are run, because areas must answer even while the screen is dark.
  for (double power : {1.0, 0.0}) {
    auto s = Shown({}, power);
    for (size_t i = 0; i < 42; ++i) {
      const AreaRow& r = Areas[i];
      // Three points per box: centre, top-left and bottom-right inclusive. For area 1 these are
      // (14, 57), (5, 50) and (22, 64).
      for (auto [x, y] : {std::pair{r.x + r.w / 2, r.y + r.h / 2}, {r.x, r.y}, {r.x + r.w - 1, r.y + r.h - 1}}) {
        // Clearing the calls makes the count below refer to this click alone.
        s->module().clearCalls();
        ClickResult c = s->click(x, y).click;
        EXPECT_EQ(c.area, static_cast<int>(FirstChild + i)) << "area " << i + 1 << " at " << x << "," << y;
        ASSERT_EQ(c.events.size(), 1u) << "area " << i + 1;
        EXPECT_EQ(c.events[0].id, r.event) << "area " << i + 1;
        EXPECT_EQ(c.events[0].value, 0u) << "area " << i + 1;
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(s->module().calls().size(), 1u) << "area " << i + 1 << ": nothing but the key event";
      }
    }
  }
}

// Every pixel of the face and a margin round it: inside exactly one area a click sends that
// area's event, elsewhere (the TUNE knob, line A texts, the labels) it sends nothing.
TEST(TunerBankControls, EveryPixelReachesAtMostItsOwnArea) {
  auto s = Shown({});
  // The 208 by 256 face plus a two-pixel margin on every side, 260 rows by 212 columns of clicks.
  for (int y = -2; y < 258; ++y)
    for (int x = -2; x < 210; ++x) {
      // Ownership is worked out here from the table alone, as half-open boxes, independently of
      // the host.
      int owner = -1, owners = 0;
      for (int i = 0; i < 42; ++i)
        if (x >= Areas[i].x && x < Areas[i].x + Areas[i].w && y >= Areas[i].y && y < Areas[i].y + Areas[i].h) {
          owner = i;
          ++owners;
        }
      // Two owners would mean the table's boxes overlap, and a click could not be checked against
      // one event.
      ASSERT_LE(owners, 1) << x << "," << y << ": areas overlap";
      ClickResult c = s->click(x, y).click;
      if (owner < 0) {
        ASSERT_EQ(c.area, -1) << x << "," << y;
        ASSERT_TRUE(c.events.empty()) << x << "," << y;
      } else {
        ASSERT_EQ(c.events.size(), 1u) << x << "," << y;
        ASSERT_EQ(c.events[0].id, Areas[owner].event) << x << "," << y;
      }
    }
  // Points on the knob, on the line A texts and on labels, none inside a box.
  for (auto [x, y] : {std::pair{172, 228}, {60, 48}, {130, 48}, {45, 33}, {150, 145}})
    EXPECT_TRUE(s->click(x, y).click.events.empty()) << x << "," << y << ": knob, line A texts and labels";
}

// ---- The host's radios, answering the module's events --------------------------------

std::unique_ptr<PanelWindow> Tuned(VariableStore vars) {
  auto s = Shown(std::move(vars));
  // Each key event the module sends is answered by the radio model, which changes the variables.
  // Texts show the change only after the next frame.
  s->onKeyEvent([](const HostCall& e, VariableStore& v) { AnswerRadioKeyEvent(e.id, v); });
  return s;
}

TEST(RadioModel, ClicksTuneCom1Standby) {
  VariableStore vars;
  // 0x1850 on the COM1 standby variable shows "118.50".
  vars.setInteger(617, 0x1850);
  auto s = Tuned(vars);
  ASSERT_EQ(Text(*s, Com1S), "118.50");
  const struct {
    int x, y;
    const char* text;
  } steps[] = {
      {80, 58, "118.52"},                      // fraction up: the next 25 kHz channel, 118.525
      {80, 58, "118.55"}, {80, 72, "118.52"},  // fraction down
      {50, 58, "119.52"},                      // whole MHz up
      {50, 72, "118.52"},                      // whole MHz down
      {50, 72, "136.52"},                      // below 118 comes round to 136
      {50, 58, "118.52"},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(s->click(step.x, step.y).click.events.size(), 1u);
    // The model changes the variable at once, but the text is formatted in a frame.
    s->frames(1);
    EXPECT_EQ(Text(*s, Com1S), step.text) << step.x << "," << step.y;
    // COM1 active reads 23, never set here, so it stays at BCD zero.
    EXPECT_EQ(Text(*s, Com1A), "100.00") << "the active frequency stays";
  }
}

TEST(RadioModel, SwapExchangesActiveAndStandby) {
  VariableStore vars;
  vars.setInteger(23, 0x2750);
  vars.setInteger(617, 0x1850);
  vars.setInteger(27, 0x1440);
  vars.setInteger(873, 0x0800);
  auto s = Tuned(vars);
  // (10, 55) falls in area 1, box (5, 50, 18, 15), event 0x10344.
  s->click(10, 55);  // the side button beside COM1
  s->frames(1);
  EXPECT_EQ(Text(*s, Com1A), "118.50");
  EXPECT_EQ(Text(*s, Com1S), "127.50");
  // (190, 110) falls in area 4, box (184, 106, 19, 15), event 0x10394.
  s->click(190, 110);  // beside NAV2
  s->frames(1);
  EXPECT_EQ(Text(*s, Nav2A), "108.00");
  EXPECT_EQ(Text(*s, Nav2S), "114.40");
  EXPECT_EQ(Text(*s, Com1A), "118.50") << "other radios stay";
}

// The radio model on its own: one event from a starting value, the value it leaves.
TEST(RadioModel, StepsWrapsAndToggles) {
  const struct {
    uint32_t event, token;
    int32_t before;
    int32_t after;
  } cases[] = {
      {0x10067, 617, 0x3697, 0x3600},                                  // COM fraction wraps inside the MHz, no carry
      {0x10066, 617, 0x1800, 0x1897}, {0x10067, 617, 0x1807, 0x1810},  // the tenths digit carries within the fraction
      {0x10065, 617, 0x3625, 0x1825},                                  // COM 136 up comes round to 118
      {0x10384, 871, 0x1800, 0x3600}, {0x1006B, 872, 0x1795, 0x1700},  // NAV fraction in 50 kHz steps
      {0x1006A, 872, 0x0800, 0x0895}, {0x10069, 872, 0x1750, 0x0850},  // NAV 117 up comes round to 108
      {0x1006C, 873, 0x0800, 0x1700}, {0x10065, 617, 0x0000, 0x1800},  // not a COM frequency: starts at the lowest
      {0x10073, 38, 0x7000, 0x0000},                                   // transponder digits 0-7
      {0x10397, 38, 0x0000, 0x7000},  {0x1039A, 38, 0x1200, 0x1207},
      {0x10074, 38, 0x1200, 0x1300},  {0x10071, 16, 0x0390, 0x0300},  // ADF tens
      {0x10084, 16, 0x0390, 0x0399},                                  // ADF units
  };
  for (const auto& c : cases) {
    VariableStore v;
    v.setInteger(c.token, c.before);
    // True means the model recognised the event.
    EXPECT_TRUE(AnswerRadioKeyEvent(c.event, v));
    VariableValue after = v.get(c.token);
    // The model writes BCD back as an integer, not as a number.
    EXPECT_TRUE(after.isInteger);
    EXPECT_EQ(after.integer, c.after) << std::hex << c.event << " from " << c.before;
  }
  // ADF hundreds carry into the thousands digit held in the extension: 1799 to 0100 kHz.
  VariableStore v;
  // 0x0795 with extension 0x0105 reads 1795.5. Hundreds up gives 0x0195 and extension 0x0005,
  // "0195.5", and hundreds down returns both.
  v.setInteger(16, 0x0795);
  v.setInteger(18, 0x0105);
  EXPECT_TRUE(AnswerRadioKeyEvent(0x10070, v));
  EXPECT_EQ(v.get(16).integer, 0x0195);
  EXPECT_EQ(v.get(18).integer, 0x0005);
  EXPECT_TRUE(AnswerRadioKeyEvent(0x10082, v));
  EXPECT_EQ(v.get(16).integer, 0x0795);
  EXPECT_EQ(v.get(18).integer, 0x0105);
  // Selector lamps toggle; other events change nothing.
  EXPECT_TRUE(AnswerRadioKeyEvent(0x103AD, v));
  EXPECT_EQ(v.get(881).number, 1.0);
  EXPECT_TRUE(AnswerRadioKeyEvent(0x103AD, v));
  EXPECT_EQ(v.get(881).number, 0.0);
  // all() counts the stored variables: an unrecognised event returns false and adds none.
  const auto before = v.all().size();
  EXPECT_FALSE(AnswerRadioKeyEvent(0x10030, v));
  EXPECT_EQ(v.all().size(), before);
}

// The stack's variables are BCD integers; a hex value on the command line is one.
TEST(HostVariables, HexValuesAreIntegers) {
  VariableStore v;
  // A 0x prefix stores an integer, as the BCD variables need.
  v.assign("23=0x2345");
  v.assign("617=int:6224");
  // The X may be upper case. 0xFFFFFFFF fits 32 bits and reads back as -1.
  v.assign("24=0XFFFFFFFF");
  // A plain decimal is stored as a number, not as an integer.
  v.assign("769=1");
  v.assign("874=0.5");
  EXPECT_TRUE(v.get(23).isInteger);
  EXPECT_EQ(v.get(23).integer, 0x2345);
  EXPECT_EQ(v.get(617).integer, 6224);
  EXPECT_EQ(v.get(24).integer, -1);
  EXPECT_FALSE(v.get(769).isInteger);
  EXPECT_EQ(v.get(769).number, 1.0);
  EXPECT_EQ(v.get(874).number, 0.5);
  // Rejected: a prefix with no digits, more than 32 bits, a non-hex digit and a hex float.
  for (const char* bad : {"23=0x", "23=0x1FFFFFFFF", "23=0x12g", "23=0x1p3"})
    EXPECT_THROW(v.assign(bad), std::invalid_argument) << bad;
}

}  // namespace
