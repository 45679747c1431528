// art.cpp: draws the mini display's bitmaps (bezel and screen, legend layer, wind arrow,
// AOA strip and window, cover).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gauges/info_strip/bitmaps.h"
#include "tools/art/art.h"

namespace {

using art::Rgb;

constexpr int Width = 693, Height = 148;
constexpr int ScreenLeft = 50, ScreenRight = 642;  // the bezel ends lie outside these columns

// The legend layer and the cover sit over the screen at these gauge columns.
constexpr int LegendX = 53;
constexpr int LayerWidth = 587;

// The wind arrow's rotation centre, gauge pixel (377, 96), in layer coordinates.
constexpr double WindX = 377.5 - LegendX, WindY = 96.5;
constexpr double WindRadius = 42.5;

// The AOA colour scale in layer columns 190 to 195, rows 33 to 134, beside the bar's window.
constexpr int ScaleLeft = 190, ScaleWidth = 6, ScaleTop = 33, ScaleRows = 102;

const art::Colour CoverBlack = Rgb(1, 1, 1);
const art::Colour White = Rgb(255, 255, 255);
const art::Colour LabelBlue = Rgb(70, 185, 240);
const art::Colour Grey = Rgb(128, 130, 136);

// Grey metal ends with two screws each, rounded at the outer corners; the screen between.
art::Canvas Background() {
  art::Canvas c(Width, Height);
  c.RoundedRect(0.5, 0.5, Width - 1, Height - 1, 14,
                art::Paint::Linear({0, 0}, Rgb(168, 170, 176), {0, Height}, Rgb(74, 75, 80)));
  c.RoundedRect(3, 3, Width - 6, Height - 6, 11.5,
                art::Paint::Linear({0, 0}, Rgb(120, 122, 128), {0, Height}, Rgb(96, 97, 103)));
  for (double x : {25.0, Width - 25.0})
    for (double y : {28.0, Height - 28.0}) art::Screw(c, x, y, 5.0, art::Degrees(x < 100 ? 30 : -30));
  for (int y = 0; y < Height; ++y)
    for (int x = ScreenLeft; x <= ScreenRight; ++x) c.Set(x, y, CoverBlack);
  return c;
}

// The aircraft seen from above, nose up, centred on (x, y).
void Aircraft(art::Canvas& c, double x, double y, const art::Paint& paint) {
  c.Polygon({{x - 2.2, y - 13}, {x, y - 18}, {x + 2.2, y - 13}, {x + 2.2, y + 15}, {x - 2.2, y + 15}}, paint);
  c.Polygon({{x - 2, y - 5},
             {x + 2, y - 5},
             {x + 19, y + 2},
             {x + 19, y + 5},
             {x + 2, y + 3},
             {x - 2, y + 3},
             {x - 19, y + 5},
             {x - 19, y + 2}},
            paint);
  c.Polygon(
      {{x - 1.5, y + 10}, {x + 1.5, y + 10}, {x + 8, y + 14}, {x + 8, y + 16.5}, {x - 8, y + 16.5}, {x - 8, y + 14}},
      paint);
}

art::Canvas Legend() {
  art::Canvas c(LayerWidth, Height);
  const art::TextStyle label{&art::SansBold(), 10.5, LabelBlue, 1.0, 0.6};
  const art::TextStyle small{&art::SansBold(), 8.0, Grey, 0.95, 0.2};

  // Mach over the radio altitude.
  c.Text(label, 87 - LegendX + 2, 16, art::Anchor::Left, "MACH");
  c.Text(label, 80 - LegendX + 2, 92, art::Anchor::Left, "RADIO ALT FT");

  // AOA: the colour scale right of the bar's window, marked 0 at the bottom to 1 at the top.
  const art::Colour bands[] = {Rgb(230, 30, 30), Rgb(244, 233, 4), Rgb(40, 200, 60)};
  for (int row = 0; row < ScaleRows; ++row) {
    int y = ScaleTop + row;
    const art::Colour& band = y <= 52 ? bands[0] : y <= 73 ? bands[1] : bands[2];
    for (int x = ScaleLeft; x < ScaleLeft + ScaleWidth; ++x) c.Set(x, y, band);
  }
  c.Text(label, ScaleLeft - 1, 16, art::Anchor::Centre, "AOA");
  for (int k = 0; k <= 5; ++k) {
    double y = ScaleTop + ScaleRows - k * ScaleRows / 5.0;
    y = std::clamp(y, ScaleTop + 0.75, ScaleTop + ScaleRows - 0.75);
    c.Line(ScaleLeft + ScaleWidth + 1.5, y, ScaleLeft + ScaleWidth + 5, y, 1.3, Grey);
    char text[8];
    std::snprintf(text, sizeof text, k == 0 ? "0" : k == 5 ? "1" : "%.1f", k / 5.0);
    c.Text(small, ScaleLeft + ScaleWidth + 10, y, art::Anchor::Left, text);
  }

  // Wind: speed and direction over the circle the arrow runs round.
  c.Text(label, 385 - LegendX, 16, art::Anchor::Centre, "WINDSP / DIR");
  c.Ring(WindX, WindY, WindRadius - 0.8, WindRadius + 0.8, Grey);
  for (int q = 0; q < 4; ++q) c.Tick(WindX, WindY, WindRadius - 5, WindRadius, art::Degrees(90.0 * q), 1.4, Grey);
  Aircraft(c, WindX, WindY, Grey);

  // The column of signed readouts and the clock, labels ending left of the minus sign.
  const char* rows[] = {"AIL TRIM", "G-FORCE", "TAT \u00b0C", "OAT \u00b0C", "TIME"};
  const double rowY[] = {22, 50, 80, 110, 139};
  for (int i = 0; i < 5; ++i) c.Text(label, 550 - LegendX, rowY[i], art::Anchor::Right, rows[i]);

  // Dividers between the four groups.
  for (double x : {224.5, 291.5, 461.5}) c.Line(x - LegendX, 8, x - LegendX, Height - 8, 1.2, Rgb(70, 72, 78));
  return c;
}

// The legend's second image, never selected: nothing to draw.
art::Canvas LegendBlank() { return art::Canvas(6, 6); }

// An arrowhead at x 30 to 45, its point a single pixel at x 30 on the middle row, aimed back
// at the pivot (3, 7), and a full column of 15 pixels at its far end. Painted pixel by pixel
// in white alone: no shaded edge to show grey, or dark over what lies below.
art::Canvas Needle() {
  art::Canvas c(46, 15);
  constexpr int Tip = 30, End = 45, Middle = 7;
  for (int x = Tip; x <= End; ++x) {
    const int half = static_cast<int>(std::lround(double(Middle) * (x - Tip) / (End - Tip)));
    for (int y = Middle - half; y <= Middle + half; ++y) c.Set(x, y, White);
  }
  return c;
}

// Dark above, white below: the window shows the white half rising as AOA grows.
art::Canvas AoaStrip() {
  art::Canvas c(6, 2 * ScaleRows);
  for (int y = 0; y < 2 * ScaleRows; ++y)
    for (int x = 0; x < 6; ++x) c.Set(x, y, y < ScaleRows ? Rgb(0, 0, 1) : White);
  return c;
}

art::Canvas Opaque(int w, int h) {
  art::Canvas c(w, h);
  c.Clear(CoverBlack);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  return art::RunArtProgram(argc, argv, "the mini display's bitmaps",
                            {{BitmapBackground, Background},
                             {BitmapNeedle, Needle},
                             {BitmapAoaStrip, AoaStrip},
                             {BitmapAoaWindow, [] { return Opaque(6, ScaleRows); }},
                             {BitmapLegend, Legend},
                             {BitmapLegendBlank, LegendBlank},
                             {BitmapCover, [] { return Opaque(LayerWidth, Height); }}});
}
