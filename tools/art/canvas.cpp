// canvas.cpp: the anti-aliased canvas: pixels, shapes by signed distance, text, layers.
#include <algorithm>
#include <cmath>

#include "tools/art/art_internal.h"

namespace art {

namespace {

// t projects p onto the line through a and b and is clamped to 0..1, so points past either end
// measure to that end; a zero-length segment measures to a.
double SegmentDistance(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? Clamp01(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2) : 0.0;
  return Length(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Signed distance to an axis-aligned box of half extents (hx, hy) about the origin.
double BoxDistance(double x, double y, double hx, double hy) {
  // qx and qy are how far the point lies outside each side: with hx = hy = 1, (3, 1) gives 2, and
  // the centre (0, 0) gives -1.
  double qx = std::fabs(x) - hx, qy = std::fabs(y) - hy;
  return Length(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
}

}  // namespace

// All-zero pixels are fully transparent, so a new canvas starts empty.
Canvas::Canvas(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) throw Error("canvas size must be positive");
  pixels_.assign(static_cast<size_t>(width) * height * 4, 0.0f);
}

// Outside the canvas and at zero alpha the result is transparent black; otherwise the stored
// premultiplied channels are divided by alpha to get the straight colour back.
Colour Canvas::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Colour{};
  const float* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  if (p[3] <= 0) return Colour{};
  return Colour{p[0] / p[3] * 255.0, p[1] / p[3] * 255.0, p[2] / p[3] * 255.0, p[3]};
}

// Replaces the pixel rather than blending, with channels and alpha clamped so the stored floats
// stay in 0..1.
void Canvas::Set(int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  float* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  double a = Clamp01(c.a);
  p[0] = static_cast<float>(Clamp01(c.r / 255.0) * a);
  p[1] = static_cast<float>(Clamp01(c.g / 255.0) * a);
  p[2] = static_cast<float>(Clamp01(c.b / 255.0) * a);
  p[3] = static_cast<float>(a);
}

// Source-over in premultiplied form: new = source * a + old * (1 - a), where a folds in the
// coverage. Half-covered white over opaque black gives r = 0.5 and alpha 1.
void Canvas::Blend(int x, int y, const Colour& c, double coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  double a = Clamp01(c.a) * Clamp01(coverage);
  if (a <= 0) return;
  float* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  double keep = 1.0 - a;
  p[0] = static_cast<float>(Clamp01(c.r / 255.0) * a + p[0] * keep);
  p[1] = static_cast<float>(Clamp01(c.g / 255.0) * a + p[1] * keep);
  p[2] = static_cast<float>(Clamp01(c.b / 255.0) * a + p[2] * keep);
  p[3] = static_cast<float>(a + p[3] * keep);
}

void Canvas::Clear(Colour c) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) Set(x, y, c);
}

// Every pixel gets full coverage, with the paint sampled at the pixel's centre.
void Canvas::Fill(const Paint& paint) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) Blend(x, y, paint.At(x + 0.5, y + 0.5), 1.0);
}

void Canvas::Shape(int x0, int y0, int x1, int y1, const std::function<double(double, double)>& distance,
                   const Paint& paint) {
  // 4 x 4 samples a pixel, each a quarter-pixel box crossed by a straight edge: smooth
  // edges, and thin strokes keep their weight.
  constexpr int N = 4;
  // The box is clipped to the canvas, so shapes may extend past its edges.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      double centre = distance(x + 0.5, y + 0.5);
      double coverage;
      // No point of a pixel is more than about 0.71 from its centre, so a centre distance beyond 1
      // means the pixel lies wholly outside and below -1 wholly inside, and the 16 samples are
      // skipped.
      if (centre > 1.0) continue;
      if (centre < -1.0) {
        coverage = 1.0;
      } else {
        double sum = 0;
        // N * distance is in sample widths, so a sample on the edge counts 0.5, one an eighth of a
        // pixel inside counts 1, and one an eighth outside counts 0.
        for (int j = 0; j < N; ++j)
          for (int i = 0; i < N; ++i) sum += Clamp01(0.5 - N * distance(x + (i + 0.5) / N, y + (j + 0.5) / N));
        coverage = sum / (N * N);
      }
      if (coverage > 0) Blend(x, y, paint.At(x + 0.5, y + 0.5), coverage);
    }
  }
}

namespace {

// The pixel box around [x0, x1] x [y0, y1] with a margin for the edge smoothing.
struct Bounds {
  int x0, y0, x1, y1;
};

// The box is widened by 2 pixels beyond the rounded-out extent so the band of partial coverage
// around an edge is never clipped.
Bounds Around(double x0, double y0, double x1, double y1) {
  return Bounds{static_cast<int>(std::floor(x0)) - 2, static_cast<int>(std::floor(y0)) - 2,
                static_cast<int>(std::ceil(x1)) + 2, static_cast<int>(std::ceil(y1)) + 2};
}

}  // namespace

void Canvas::Disc(double cx, double cy, double r, const Paint& paint) {
  Bounds b = Around(cx - r, cy - r, cx + r, cy + r);
  Shape(
      b.x0, b.y0, b.x1, b.y1, [&](double x, double y) { return Length(x - cx, y - cy) - r; }, paint);
}

void Canvas::Ring(double cx, double cy, double rInner, double rOuter, const Paint& paint) {
  // The ring is a band of half width `half` about the middle radius, so its distance is |radius -
  // mid| - half.
  double mid = (rInner + rOuter) / 2, half = (rOuter - rInner) / 2;
  Bounds b = Around(cx - rOuter, cy - rOuter, cx + rOuter, cy + rOuter);
  Shape(
      b.x0, b.y0, b.x1, b.y1, [&](double x, double y) { return std::fabs(Length(x - cx, y - cy) - mid) - half; },
      paint);
}

void Canvas::Line(double x0, double y0, double x1, double y1, double width, const Paint& paint) {
  double h = width / 2;
  Bounds b = Around(std::min(x0, x1) - h, std::min(y0, y1) - h, std::max(x0, x1) + h, std::max(y0, y1) + h);
  Shape(
      b.x0, b.y0, b.x1, b.y1,
      [&](double x, double y) {
        return SegmentDistance({x, y}, {x0, y0}, {x1, y1}) - h;
      },
      paint);
}

void Canvas::Polygon(const std::vector<Point>& pts, const Paint& paint) {
  if (pts.size() < 3) return;
  double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
  for (const Point& p : pts) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  Bounds b = Around(minX, minY, maxX, maxY);
  // The magnitude is the distance to the nearest edge, and the sign comes from the winding number.
  // An upward edge with the point on its left adds 1, and a downward edge with the point on its
  // right subtracts 1. The half-open test on y stops a vertex shared by two edges being counted
  // twice.
  auto distance = [&](double x, double y) {
    double d = 1e30;
    int winding = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Point& a = pts[i];
      const Point& c = pts[(i + 1) % pts.size()];
      d = std::min(d, SegmentDistance({x, y}, a, c));
      double side = (c.x - a.x) * (y - a.y) - (x - a.x) * (c.y - a.y);
      if (a.y <= y && c.y > y && side > 0) ++winding;
      if (a.y > y && c.y <= y && side < 0) --winding;
    }
    return winding != 0 ? -d : d;
  };
  Shape(b.x0, b.y0, b.x1, b.y1, distance, paint);
}

void Canvas::Tick(double cx, double cy, double rIn, double rOut, double angle, double width, const Paint& paint) {
  double ux = std::cos(angle), uy = std::sin(angle);
  double mid = (rIn + rOut) / 2, halfLen = (rOut - rIn) / 2, halfW = width / 2;
  // ex and ey are the half extents of the bounding box of the rotated tick, a halfLen by halfW
  // rectangle centred at the middle radius.
  double ex = std::fabs(ux) * halfLen + std::fabs(uy) * halfW, ey = std::fabs(uy) * halfLen + std::fabs(ux) * halfW;
  double mx = cx + ux * mid, my = cy + uy * mid;
  Bounds b = Around(mx - ex, my - ey, mx + ex, my + ey);
  Shape(
      b.x0, b.y0, b.x1, b.y1,
      [&](double x, double y) {
        double dx = x - mx, dy = y - my;
        // The point is rotated into the tick's frame, along the ray and across it, and then
        // measured against an axis-aligned box.
        return BoxDistance(dx * ux + dy * uy, -dx * uy + dy * ux, halfLen, halfW);
      },
      paint);
}

void Canvas::Arc(double cx, double cy, double r, double a0, double sweep, double width, const Paint& paint) {
  double half = width / 2;
  double u0x = std::cos(a0), u0y = std::sin(a0), u1x = std::cos(a0 + sweep), u1y = std::sin(a0 + sweep);
  // A sweep over half a turn covers the union of the two half-planes (min); a smaller sweep covers
  // their intersection (max). A sweep of Pi/2 from 0 keeps only the points both clockwise of the
  // start and counter-clockwise of the end.
  bool wide = sweep > Pi;
  Bounds b = Around(cx - r - half, cy - r - half, cx + r + half, cy + r + half);
  Shape(
      b.x0, b.y0, b.x1, b.y1,
      [&](double x, double y) {
        double px = x - cx, py = y - cy;
        double ring = std::fabs(Length(px, py) - r) - half;
        // These are cross products of the edge directions with the point, giving signed distances
        // to the lines through the centre at a0 and a0 + sweep.
        double afterStart = -(u0x * py - u0y * px);  // <= 0 clockwise of the start
        double beforeEnd = u1x * py - u1y * px;      // <= 0 counter-clockwise of the end
        double sector = wide ? std::min(afterStart, beforeEnd) : std::max(afterStart, beforeEnd);
        return std::max(ring, sector);
      },
      paint);
}

void Canvas::RoundedRect(double x, double y, double w, double h, double radius, const Paint& paint) {
  // The radius is clamped so the corners fit: a 20 by 10 rectangle asked for radius 8 gets 5.
  radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
  double cx = x + w / 2, cy = y + h / 2;
  Bounds b = Around(x, y, x + w, y + h);
  Shape(
      b.x0, b.y0, b.x1, b.y1,
      [&](double px, double py) { return BoxDistance(px - cx, py - cy, w / 2 - radius, h / 2 - radius) - radius; },
      paint);
}

void Canvas::Text(const TextStyle& style, double x, double y, Anchor anchor, std::string_view text) {
  TextExtent e = MeasureText(style, text);
  // startX places the ink box's centre, left edge or right edge at x. y is the middle of the
  // capital height and y grows downward, so the baseline lies capHeight / 2 below y.
  double startX = anchor == Anchor::Centre ? x - (e.inkLeft + e.inkRight) / 2
                  : anchor == Anchor::Left ? x - e.inkLeft
                                           : x - e.inkRight;
  RasteriseText(style, startX, y + e.capHeight / 2, text, [&](const GlyphMask& g) {
    for (int j = 0; j < g.h; ++j)
      for (int i = 0; i < g.w; ++i) {
        unsigned char m = g.coverage[static_cast<size_t>(j) * g.w + i];
        // Zero-coverage pixels are skipped. The paint is sampled per canvas pixel, so a gradient
        // runs across the whole text.
        if (m) Blend(g.x + i, g.y + j, style.paint.At(g.x + i + 0.5, g.y + j + 0.5), m / 255.0);
      }
  });
}

void Canvas::Draw(const Canvas& over, int x, int y) {
  for (int j = 0; j < over.height_; ++j)
    for (int i = 0; i < over.width_; ++i) {
      int tx = x + i, ty = y + j;
      if (tx < 0 || ty < 0 || tx >= width_ || ty >= height_) continue;
      const float* s = &over.pixels_[(static_cast<size_t>(j) * over.width_ + i) * 4];
      float* d = &pixels_[(static_cast<size_t>(ty) * width_ + tx) * 4];
      // Both canvases are premultiplied, so source-over is s + d * (1 - source alpha) on all four
      // channels alike.
      float keep = 1.0f - s[3];
      for (int k = 0; k < 4; ++k) d[k] = s[k] + d[k] * keep;
    }
}

}  // namespace art
