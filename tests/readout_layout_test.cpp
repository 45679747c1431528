// How the host places readouts and needles, checked in the pictures of the real modules:
// texts stay inside their windows and clear of one another and of the labels painted beside
// them, and a dial that goes once round (the altimeter's 0 to 999 feet, the wind arrow's 0 to
// 360 degrees) takes values beyond its table round again, while other needles hold at its ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/needle_geometry.h"
#include "host/window/panel_window.h"

using namespace gaugehost;

namespace {

std::string Gauge(const std::string& name) { return std::string(GAUGES_DIR) + "/" + name + ".gau"; }

Canvas Picture(const std::string& gauge, const std::vector<std::pair<uint32_t, double>>& values) {
  VariableStore vars;
  for (const auto& [token, value] : values) vars.set(token, value);
  PanelWindow s(Gauge(gauge), vars);
  s.frames(2);
  return s.picture();
}

// Readout pixels: the texts are white, grey, red or yellow, all with a strong red part; the
// labels beside them are cyan. (The regions below hold no grey label but where said.)
bool IsText(uint32_t rgb) { return (rgb >> 16) > 90; }

// The columns (or rows) in [from, to) of the rectangle that hold a text pixel.
std::vector<bool> Occupied(const Canvas& c, int x0, int y0, int x1, int y1, bool columns) {
  std::vector<bool> out(static_cast<size_t>(columns ? x1 - x0 : y1 - y0), false);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (IsText(c.pixel(x, y))) out[static_cast<size_t>(columns ? x - x0 : y - y0)] = true;
  return out;
}

// Runs of occupied positions as [first, last] offsets; up to `gap` free ones inside a run.
std::vector<std::pair<int, int>> Runs(const std::vector<bool>& occupied, int gap) {
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < static_cast<int>(occupied.size()); ++i) {
    if (!occupied[static_cast<size_t>(i)]) continue;
    if (!runs.empty() && i - runs.back().second <= gap + 1)
      runs.back().second = i;
    else
      runs.emplace_back(i, i);
  }
  return runs;
}

// Cruise on the engine display, with the ITT at 1000 °C and more and full tanks: the widest texts.
const std::vector<std::pair<uint32_t, double>> EngineCruise = {
    {769, 1},    {624, 92.4},  {643, 92.1},  {625, 90.2},  {644, 89.8},  {631, 2300}, {650, 2300}, {567, 1500},
    {577, 1492}, {561, 644.7}, {571, 646.5}, {562, 10807}, {572, 10700}, {303, 1415}, {304, 1420}, {305, 1410},
    {638, 850},  {657, 845},   {791, 6200},  {61, 280},    {752, 28.2},  {751, -45.5}};

TEST(ReadoutLayout, EngineDisplayTextsStayClearOfDividersLabelsAndEachOther) {
  Canvas c = Picture("Kv_EngineDeck", EngineCruise);
  // The right ITT readout, 1005, ends before the grey divider at x 331-332.
  for (int y = 92; y < 116; ++y)
    for (int x = 331; x <= 332; ++x) EXPECT_EQ(c.pixel(x, y), 0xb7b7b7u) << x << "," << y;
  std::vector<std::pair<int, int>> itt = Runs(Occupied(c, 272, 84, 331, 122, true), 4);
  ASSERT_FALSE(itt.empty());
  EXPECT_LT(272 + itt.back().second, 329) << "the ITT digits end short of the divider";

  // Endurance and range: each row's digits end before the HOURS, KM and NM labels at x 494,
  // and a blank pixel row lies between every two rows.
  EXPECT_EQ(Runs(Occupied(c, 494, 603, 560, 690, true), 0).size(), 0u) << "no readout pixel under the labels";
  std::vector<std::pair<int, int>> rows = Runs(Occupied(c, 420, 600, 494, 690, false), 0);
  EXPECT_EQ(rows.size(), 3u) << "hours, kilometres and nautical miles, apart";

  // Battery volts and load amps: two rows apart.
  EXPECT_EQ(Runs(Occupied(c, 476, 422, 556, 484, false), 0).size(), 2u) << "(the bezel starts at x 560)";

  // The three tank quantities, 1420 1410 1415: three groups, each before the next one's box.
  std::vector<std::pair<int, int>> tanks = Runs(Occupied(c, 185, 646, 420, 684, true), 12);
  ASSERT_EQ(tanks.size(), 3u);
  EXPECT_LT(185 + tanks[0].second, 261 - 2);
  EXPECT_LT(185 + tanks[1].second, 332 - 2);
}

TEST(ReadoutLayout, MiniDisplayClockStaysInsideTheGauge) {
  Canvas c = Picture("Kv_InfoStrip", {{769, 1}, {3, 23}, {4, 58}});
  std::vector<std::pair<int, int>> rows = Runs(Occupied(c, 566, 120, 640, 148, false), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LT(120 + rows[0].second, 147) << "the TIME digits end above the bottom edge, uncut";
  EXPECT_GT(120 + rows[0].first, 124);
}

// The rightmost column in the rectangle where `a` shows text that `b` does not: the end of
// a's readout, told apart from the window frames and figures both pictures share.
int RightmostText(const Canvas& a, const Canvas& b, int x0, int y0, int x1, int y1) {
  int right = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (IsText(a.pixel(x, y)) && a.pixel(x, y) != b.pixel(x, y)) right = std::max(right, x);
  return right;
}

TEST(ReadoutLayout, AltimeterTextsStayInTheirWindows) {
  // The glass of the altitude window spans x 51 to 121; the millibar and inches windows end
  // at 80 and 123. Six digits of altitude, against five, and the settings against small ones.
  Canvas wide = Picture("Kv_BaroDial", {{74, 100000}, {75, 1013}, {76, 29.92}});
  Canvas narrow = Picture("Kv_BaroDial", {{74, 10000}, {75, 1}, {76, 1}});
  int altitude = RightmostText(wide, narrow, 52, 48, 140, 76);
  EXPECT_GT(altitude, 100) << "the sixth digit is drawn";
  EXPECT_LE(altitude, 121) << "100000 runs out of its window";
  EXPECT_LE(RightmostText(wide, narrow, 42, 95, 84, 110), 80);
  EXPECT_LE(RightmostText(wide, narrow, 88, 95, 126, 110), 123);
}

// The angle the host draws a gauge's needle at for a value, through the module's own records.
double NeedleAt(const std::string& gauge, size_t element, double value) {
  PanelWindow s(Gauge(gauge), {});
  return NeedleAngleFor(s.module().layout().chain.at(element), value);
}

TEST(ReadoutLayout, DialsThatGoOnceRoundTakeValuesRoundAgain) {
  enum { BaroNeedle = 5, WindArrow = 9, PitotNeedle = 4 };
  const struct {
    const char* gauge;
    size_t element;
    double value, same;
  } cases[] = {
      {"Kv_BaroDial", BaroNeedle, 21300, 300},  // points at 3, as a real altimeter does
      {"Kv_BaroDial", BaroNeedle, 100000, 0},    {"Kv_BaroDial", BaroNeedle, -200, 800},
      {"Kv_BaroDial", BaroNeedle, 999.5, 999.5},  // between 999 and a turn: just short of the top
      {"Kv_InfoStrip", WindArrow, -60, 300},      // a relative wind of -60 degrees
      {"Kv_InfoStrip", WindArrow, -340, 20},     {"Kv_InfoStrip", WindArrow, 420, 60},
      {"Kv_PitotDial", PitotNeedle, 500, 450},  // not a whole turn: held at its last point
      {"Kv_PitotDial", PitotNeedle, -5, 0},
  };
  // Angles as directions: a whole turn apart is the same.
  for (const auto& c : cases)
    EXPECT_NEAR(std::remainder(NeedleAt(c.gauge, c.element, c.value) - NeedleAt(c.gauge, c.element, c.same),
                               2 * gauge_geometry::Pi),
                0, 1e-9)
        << c.gauge << " " << c.value;
  // Within the tables nothing changes: 500 feet points straight down, 999.5 just short of the top.
  EXPECT_NEAR(std::sin(NeedleAt("Kv_BaroDial", BaroNeedle, 500)), 1.0, 0.01);
  EXPECT_NEAR(std::sin(NeedleAt("Kv_BaroDial", BaroNeedle, 999.5)), -1.0, 0.01);
}

}  // namespace
