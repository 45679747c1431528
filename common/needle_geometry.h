// needle_geometry.h: where a needle points for a value, from its calibration table.
// Angles are in radians in screen terms: 0 along +x, growing clockwise (y points down).
// Shared by the host, which places needles, and the art programs, which place the ticks
// the needles must meet.
#pragma once
#include <cmath>
#include <vector>

namespace gauge_geometry {

struct CalibrationPoint {
  double x, y;   // gauge pixel the needle points at
  double value;  // value shown there
};

constexpr double Pi = 3.14159265358979323846;

inline double DirectionAngle(double centreX, double centreY, double x, double y) {
  return std::atan2(y - centreY, x - centreX);
}

// The clockwise sweep from angle a to angle b, in [0, 2 pi).
inline double ClockwiseSweep(double a, double b) {
  double d = std::fmod(b - a, 2 * Pi);
  return d < 0 ? d + 2 * Pi : d;
}

// A table whose points go once round the centre, its last point a step counter-clockwise of
// its first (an altimeter's 0 to 999 feet, a wind arrow's 0 to 360 degrees), stands for a
// dial that repeats every turn. The value of one whole turn, or 0 for any other table. The
// table's own sweep gives it to within the step, which is then rounded to two significant
// figures: 1001.9 feet a turn is the 1000 the dial is marked for.
inline double TurnValue(const std::vector<CalibrationPoint>& table, double centreX, double centreY) {
  if (table.size() < 2) return 0.0;
  auto angleOf = [&](const CalibrationPoint& p) { return DirectionAngle(centreX, centreY, p.x, p.y); };
  constexpr double MaxStep = 5 * Pi / 180;
  double sweep = 0;
  for (size_t i = 0; i + 1 < table.size(); ++i) sweep += ClockwiseSweep(angleOf(table[i]), angleOf(table[i + 1]));
  const double gap = ClockwiseSweep(angleOf(table.back()), angleOf(table.front()));
  const double span = table.back().value - table.front().value;
  if (!(gap > 0 && gap < MaxStep && sweep > 2 * Pi - MaxStep && span > 0 && std::isfinite(span))) return 0.0;
  const double turn = span * 2 * Pi / sweep;
  const double unit = std::pow(10.0, std::floor(std::log10(turn)) - 1);
  const double rounded = std::round(turn / unit) * unit;
  return rounded >= span && std::abs(rounded - turn) <= 0.02 * turn ? rounded : turn;
}

// The needle turns clockwise from one point's direction to the next as the value rises.
// Beyond the table a dial that repeats every turn goes round again; any other holds the
// needle at the table's ends. An empty table points along +x.
inline double NeedleAngle(const std::vector<CalibrationPoint>& table, double centreX, double centreY, double value) {
  if (table.empty()) return 0.0;
  auto angleOf = [&](const CalibrationPoint& p) { return DirectionAngle(centreX, centreY, p.x, p.y); };
  const double first = table.front().value, last = table.back().value;
  if (const double turn = TurnValue(table, centreX, centreY); turn > 0 && std::isfinite(value)) {
    double v = first + std::fmod(value - first, turn);
    if (v < first) v += turn;
    if (v > last) {
      // Between the last point and the first, a turn later: the step that closes the circle.
      const double gap = ClockwiseSweep(angleOf(table.back()), angleOf(table.front()));
      return angleOf(table.back()) + gap * (v - last) / (first + turn - last);
    }
    value = v;
  }
  if (table.size() == 1 || !(value > first)) return angleOf(table.front());
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    const CalibrationPoint& a = table[i];
    const CalibrationPoint& b = table[i + 1];
    if (value <= b.value) {
      double span = b.value - a.value;
      double t = span > 0 ? (value - a.value) / span : 1.0;
      return angleOf(a) + ClockwiseSweep(angleOf(a), angleOf(b)) * t;
    }
  }
  return angleOf(table.back());
}

}  // namespace gauge_geometry
