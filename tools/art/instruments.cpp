// instruments.cpp: parts every instrument face is made of: dial figures, screws, rims, knobs.
#include <algorithm>
#include <cmath>

#include "tools/art/art_internal.h"

namespace art {

// The label's centre is placed along the direction `angle` from (cx, cy), moved in from `edge` by
// half the text's extent projected onto that direction, so the side of the text facing outward
// lies at about `edge`. For example, with angle 0 and a width of 10, r = edge - 5; with angle π/2
// the inset is half the cap height.
void DialFigure(Canvas& c, const TextStyle& style, double cx, double cy, double edge, double angle,
                std::string_view text) {
  TextExtent e = MeasureText(style, text);
  double ux = std::cos(angle), uy = std::sin(angle);
  double r = edge - (e.Width() / 2 * std::fabs(ux) + e.capHeight / 2 * std::fabs(uy));
  c.Text(style, cx + ux * r, cy + uy * r, Anchor::Centre, text);
}

void Screw(Canvas& c, double x, double y, double r, double slotAngle) {
  // A dark disc 0.7 larger than the head acts as its outline, and the head is shaded from light at
  // (x-r, y-r) to dark at (x+r, y+r).
  c.Disc(x, y, r + 0.7, Rgb(10, 10, 11));
  c.Disc(x, y, r, Paint::Linear({x - r, y - r}, Rgb(175, 175, 182), {x + r, y + r}, Rgb(50, 50, 55)));
  double dx = std::cos(slotAngle) * r * 0.78, dy = std::sin(slotAngle) * r * 0.78;
  // The slot runs through the centre to 0.78·r on each side along slotAngle, and is never thinner
  // than 0.8.
  c.Line(x - dx, y - dy, x + dx, y + dy, std::max(0.8, r * 0.28), Rgb(22, 22, 24));
}

void Rim(Canvas& c, double cx, double cy, double outer, double inner) {
  // The gradient ends at ±0.7·outer, which puts them near the disc's diagonal. The layers are
  // painted from outside in, each covering the last: edge, bevel, face ring, inner step with the
  // gradient reversed, then the window. The step ring runs up to inner+2.4, which overlaps the
  // face ring that starts at inner+2.2, so no gap shows.
  const double light = 0.7 * outer, step = 0.71 * inner;
  c.Disc(cx, cy, outer, Rgb(12, 12, 13));
  c.Disc(cx, cy, outer - 0.9,
         Paint::Linear({cx - light, cy - light}, Rgb(112, 112, 118), {cx + light, cy + light}, Rgb(20, 20, 22)));
  c.Ring(cx, cy, inner + 2.2, outer - 3.2,
         Paint::Linear({cx - light, cy - light}, Rgb(64, 64, 69), {cx + light, cy + light}, Rgb(28, 28, 31)));
  c.Ring(cx, cy, inner - 0.5, inner + 2.4,
         Paint::Linear({cx - step, cy - step}, Rgb(8, 8, 9), {cx + step, cy + step}, Rgb(80, 80, 86)));
  c.Disc(cx, cy, inner, Rgb(1, 1, 1));
}

void Knob(Canvas& c, double x, double y, double r) {
  c.Disc(x, y, r + 0.6, Rgb(6, 6, 7));
  c.Disc(x, y, r - 0.2, Rgb(44, 44, 48));
  // The teeth are spaced about 1.9 apart around the circumference; with r = 6, 2π·6/1.9 ≈ 19.8
  // rounds to 20 teeth.
  int teeth = static_cast<int>(std::lround(2 * Pi * r / 1.9));
  for (int i = 0; i < teeth; ++i) c.Tick(x, y, r * 0.79, r - 0.2, 2 * Pi * i / teeth, 0.95, Rgb(14, 14, 16));
  c.Disc(
      x, y, r * 0.77,
      Paint::Linear({x - r * 0.65, y - r * 0.65}, Rgb(112, 112, 118), {x + r * 0.65, y + r * 0.65}, Rgb(26, 26, 30)));
  // The radial centre is moved up and to the left, so the cap is lightest there.
  c.Disc(x, y, r * 0.66, Paint::Radial({x - r * 0.15, y - r * 0.15}, 0, Rgb(66, 66, 72), r * 0.75, Rgb(26, 26, 29)));
}

}  // namespace art
