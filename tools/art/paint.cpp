// paint.cpp: colours mixed, and the paints shapes are filled with: solid, linear, radial.
#include "tools/art/art_internal.h"

namespace art {

Colour Mix(Colour a, Colour b, double t) {
  t = Clamp01(t);
  // Because t is clamped, positions outside the gradient take the end colours. With t = 0.25, each
  // channel, alpha included, is a + 0.25·(b - a).
  return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Paint Paint::Linear(Point a, Colour ca, Point b, Colour cb) {
  Paint p(ca);
  p.kind = Kind::Linear;
  p.to = cb;
  p.p0 = a;
  p.p1 = b;
  return p;
}

Paint Paint::Radial(Point centre, double ra, Colour ca, double rb, Colour cb) {
  Paint p(ca);
  p.kind = Kind::Radial;
  p.to = cb;
  p.p0 = centre;
  p.r0 = ra;
  p.r1 = rb;
  return p;
}

Colour Paint::At(double x, double y) const {
  switch (kind) {
    case Kind::Solid:
      return from;
    case Kind::Linear: {
      double dx = p1.x - p0.x, dy = p1.y - p0.y;
      double len2 = dx * dx + dy * dy;
      // t is the projection of (x, y) onto p0→p1 as a fraction of its length: with p0 = (0,0), p1
      // = (10,0) and x = 5, t = 0.5. A zero-length axis gives `from`.
      double t = len2 > 0 ? ((x - p0.x) * dx + (y - p0.y) * dy) / len2 : 0.0;
      return Mix(from, to, t);
    }
    case Kind::Radial: {
      double r = Length(x - p0.x, y - p0.y);
      // Distance r0 maps to t = 0 and r1 maps to t = 1. Equal radii give `from`.
      double t = r1 != r0 ? (r - r0) / (r1 - r0) : 0.0;
      return Mix(from, to, t);
    }
  }
  return from;
}

}  // namespace art
