// art.cpp: draws the engine display's bitmaps: bezel, face, cover, the bars with their
// windows, and the triangular pointers. The face is laid out in its own pixels; the gauge
// draws it at (50, 49). Scale marks sit on whole pixel rows so the bars and pointers,
// which move by whole pixels, land beside them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gauges/engine_deck/bitmaps.h"
#include "tools/art/art.h"

namespace {

using art::Rgb;

constexpr int GaugeWidth = 598, GaugeHeight = 734;
constexpr int FaceWidth = 504, FaceHeight = 635;

const art::Colour CoverBlack = Rgb(1, 1, 1);
const art::Colour BarDark = Rgb(0, 0, 1);
const art::Colour White = Rgb(255, 255, 255);
const art::Colour Cyan = Rgb(1, 187, 231);
const art::Colour Grey = Rgb(183, 183, 183);
const art::Colour Green = Rgb(7, 205, 3);
const art::Colour Yellow = Rgb(255, 255, 0);
const art::Colour Red = Rgb(255, 0, 0);

// Pixels x0..x1, y0..y1 inclusive, replaced outright: no anti-aliasing at the edges.
void Block(art::Canvas& c, int x0, int y0, int x1, int y1, art::Colour colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) c.Set(x, y, colour);
}

art::Canvas Filled(int w, int h, art::Colour colour) {
  art::Canvas c(w, h);
  Block(c, 0, 0, w - 1, h - 1, colour);
  return c;
}

// ---- Bezel ----

art::Canvas Bezel() {
  art::Canvas c(GaugeWidth, GaugeHeight);
  // Flat shades only, so the palette holds the screen's covering black exactly.
  c.RoundedRect(0, 0, GaugeWidth, GaugeHeight, 22, Rgb(36, 36, 40));
  c.RoundedRect(2, 2, GaugeWidth - 4, GaugeHeight - 4, 20, Rgb(128, 128, 134));
  c.RoundedRect(4, 5, GaugeWidth - 8, GaugeHeight - 9, 18, Rgb(92, 92, 98));
  // A dark recess round the screen, lit on its lower edge, then the screen itself.
  c.RoundedRect(31, 31, 538, 674, 7, Rgb(120, 120, 126));
  c.RoundedRect(31, 31, 538, 671, 7, Rgb(22, 22, 25));
  Block(c, 39, 39, 560, 696, CoverBlack);
  for (auto [x, y] : {std::pair{15.5, 15.5}, {582.5, 15.5}, {15.5, 718.5}, {582.5, 718.5}}) {
    c.Disc(x, y, 7, Rgb(40, 40, 44));
    c.Disc(x, y, 6, Rgb(150, 150, 156));
    c.Line(x - 4, y + 2.5, x + 4, y - 2.5, 1.6, Rgb(40, 40, 44));
  }
  return c;
}

// ---- Face ----

// Labels are sized to their box: cap height from the rows, width from the columns.
const art::TextStyle LabelStyle{&art::SansBold(), 10, Cyan};

void BoxLabel(art::Canvas& c, std::string_view text, int x0, int x1, int y0, int y1, art::Colour colour) {
  art::TextStyle style = LabelStyle;
  style.paint = colour;
  double capHeight = y1 - y0 + 1;
  style.size = capHeight / art::MeasureText(style, "H").capHeight * style.size;
  double width = art::MeasureText(style, text).Width();
  style.widthScale = (x1 - x0 + 1) / width;
  c.Text(style, (x0 + x1 + 1) / 2.0, (y0 + y1 + 1) / 2.0, art::Anchor::Centre, text);
}

// A label of the common cap height whose top-left ink corner is (x, y).
constexpr int LabelHeight = 14;
void CornerLabel(art::Canvas& c, std::string_view text, int x, int y, art::Colour colour) {
  art::TextStyle style = LabelStyle;
  style.paint = colour;
  style.size = LabelHeight / art::MeasureText(style, "H").capHeight * style.size;
  style.widthScale = 0.85;
  c.Text(style, x, y + LabelHeight / 2.0, art::Anchor::Left, text);
}

// The letters beside the columns: L, C, R.
void Letter(art::Canvas& c, std::string_view letter, double centreX, int y) {
  art::TextStyle style = LabelStyle;
  style.paint = Grey;
  style.size = LabelHeight / art::MeasureText(style, "H").capHeight * style.size;
  style.widthScale = 0.7;
  c.Text(style, centreX, y + LabelHeight / 2.0, art::Anchor::Centre, letter);
}

// Scale figures, centred on their mark's row.
art::TextStyle FigureStyle(double capHeight) {
  art::TextStyle style{&art::SansBold(), 10, Grey, 0.85, 0.0};
  style.size = capHeight / art::MeasureText(style, "0").capHeight * style.size;
  return style;
}
void Figure(art::Canvas& c, const art::TextStyle& style, double x, int row, art::Anchor anchor, std::string_view text) {
  c.Text(style, x, row + 0.5, anchor, text);
}

// A mark one pixel high from x0 to x1 on `row`.
void Mark(art::Canvas& c, int x0, int x1, int row, art::Colour colour = Grey) { Block(c, x0, row, x1, row, colour); }

// Scale positions: rows of the marks for a value.
int N1Row(int percent) { return 301 - 2 * percent; }          // 110 at 81
int IttRow(int celsius) { return 301 - celsius / 5; }         // 1100 at 81
int FlapRow(int percent) { return 77 + percent * 80 / 100; }  // 0 at 77, 100 at 157
int TefRow(int degrees) { return 77 + 2 * degrees; }          // 40 at 157
int SpoilerRow(int percent) { return 221 + percent * 80 / 100; }
int FuelRow(int gallons) { return 627 - gallons / 10; }  // top row of a two-row mark; 0 at 627-628

void N1Column(art::Canvas& c) {
  BoxLabel(c, "% RPM N1", 27, 100, 17, 30, Cyan);
  CornerLabel(c, "L", 27, 65, Grey);
  CornerLabel(c, "R", 95, 65, Grey);
  for (int x0 : {35, 87}) {
    Block(c, x0, N1Row(110), x0 + 5, N1Row(100) - 1, Red);
    Block(c, x0, N1Row(100), x0 + 5, N1Row(30) - 1, Green);
  }
  for (int p = 0; p <= 110; p += 5) {
    int length = p % 10 == 0 ? 7 : 4;
    Mark(c, 41, 41 + length - 1, N1Row(p));
    Mark(c, 86 - length + 1, 86, N1Row(p));
  }
  art::TextStyle figures = FigureStyle(9);
  for (int p : {0, 20, 40, 60, 80, 100, 110}) Figure(c, figures, 64, N1Row(p), art::Anchor::Centre, std::to_string(p));
}

void IttColumn(art::Canvas& c) {
  BoxLabel(c, "ITT °C", 181, 231, 17, 30, Cyan);
  CornerLabel(c, "L", 169, 65, Grey);
  CornerLabel(c, "R", 237, 65, Grey);
  for (int x0 : {177, 229}) {
    Block(c, x0, IttRow(1100), x0 + 5, IttRow(850) - 1, Red);
    Block(c, x0, IttRow(850), x0 + 5, IttRow(750) - 1, Yellow);
    Block(c, x0, IttRow(750), x0 + 5, IttRow(200) - 1, Green);
  }
  for (int t = 0; t <= 1100; t += 100) {
    int length = t % 200 == 0 || t == 1100 ? 7 : 4;
    Mark(c, 183, 183 + length - 1, IttRow(t));
    Mark(c, 228 - length + 1, 228, IttRow(t));
  }
  art::TextStyle figures = FigureStyle(9);
  for (int t : {0, 200, 400, 600, 800, 1000, 1100})
    Figure(c, figures, 206, IttRow(t), art::Anchor::Centre, std::to_string(t / 100));
}

void EngineLabels(art::Canvas& c) {
  BoxLabel(c, "% RPM N2", 24, 103, 324, 338, Cyan);
  BoxLabel(c, "EGT °C", 179, 232, 324, 338, Cyan);
  BoxLabel(c, "OIL °C", 38, 89, 383, 396, Cyan);
  BoxLabel(c, "OIL PSI", 175, 236, 383, 396, Cyan);
}

// A bracket beside a flap bar: an upright from 0 to 100 with a mark at each end.
void Bracket(art::Canvas& c, int x, std::initializer_list<int> percents) {
  Block(c, x, FlapRow(0), x, FlapRow(100), Grey);
  for (int p : percents) Mark(c, x, x + 5, FlapRow(p));
}

void FlapPanel(art::Canvas& c) {
  BoxLabel(c, "FLAPS", 370, 421, 18, 31, Cyan);
  BoxLabel(c, "OLEF % ILEF", 321, 418, 49, 62, Cyan);
  BoxLabel(c, "TEF °", 444, 485, 49, 62, Cyan);
  art::TextStyle figures = FigureStyle(7);
  // OLEF: bar at 323-328, bracket and figures to its right.
  Bracket(c, 330, {0, 50, 100});
  for (int p : {0, 50, 100}) Figure(c, figures, 338, FlapRow(p), art::Anchor::Left, std::to_string(p));
  // ILEF: bar at 387-392.
  Bracket(c, 394, {0, 100});
  for (int p : {0, 100}) Figure(c, figures, 402, FlapRow(p), art::Anchor::Left, std::to_string(p));
  // TEF: bar at 451-456, a mark at every detent.
  Block(c, 458, TefRow(0), 458, TefRow(40), Grey);
  for (int d : {0, 5, 10, 15, 25, 30, 40}) Mark(c, 458, 463, TefRow(d));
  for (int d : {0, 15, 25, 30, 40}) Figure(c, figures, 466, TefRow(d), art::Anchor::Left, std::to_string(d));
}

void SpoilerPanel(art::Canvas& c) {
  BoxLabel(c, "SPOILERS", 361, 442, 193, 206, Cyan);
  CornerLabel(c, "L", 331, 193, Grey);
  CornerLabel(c, "R", 459, 193, Grey);
  art::TextStyle figures = FigureStyle(7);
  // Bars at 341-346 and 429-434; marks and figures to the right of each.
  for (int x : {348, 436}) {
    Block(c, x, SpoilerRow(0), x, SpoilerRow(100), Grey);
    for (int p = 0; p <= 100; p += 10) Mark(c, x, x + (p % 50 == 0 ? 6 : 3), SpoilerRow(p));
    for (int p : {0, 50, 100}) Figure(c, figures, x + 10, SpoilerRow(p), art::Anchor::Left, std::to_string(p));
  }
}

void ElectricPanel(art::Canvas& c) {
  BoxLabel(c, "ELECTRIC", 359, 438, 353, 353 + LabelHeight - 1, Cyan);
  BoxLabel(c, "BATT VOLT", 318, 405, 384, 384 + LabelHeight - 1, Cyan);
  BoxLabel(c, "LOAD AMPS", 317, 411, 408, 408 + LabelHeight - 1, Cyan);
}

void FuelPanel(art::Canvas& c) {
  BoxLabel(c, "TOTAL LBS", 379, 468, 478, 491, Cyan);
  BoxLabel(c, "FUEL FLOW PPH", 170, 297, 483, 483 + LabelHeight - 1, Cyan);
  CornerLabel(c, "L", 181, 503, Grey);
  CornerLabel(c, "R", 277, 503, Grey);
  BoxLabel(c, "QUANTITY GAL", 173, 296, 559, 559 + LabelHeight - 1, Cyan);
  CornerLabel(c, "L", 157, 579, Grey);
  CornerLabel(c, "C", 232, 579, Grey);
  CornerLabel(c, "R", 304, 579, Grey);
  CornerLabel(c, "RANGE", 396, 537, Cyan);
  BoxLabel(c, "HOURS", 444, 500, 562, 562 + LabelHeight - 1, Cyan);  // clear of the face's edge
  CornerLabel(c, "KM", 444, 586, Cyan);
  CornerLabel(c, "NM", 444, 610, Cyan);

  // The three tank bars stand at 53-58, 61-66 and 69-74 between the two strips.
  Letter(c, "L", 56, 461);
  Letter(c, "C", 64, 461);
  Letter(c, "R", 72, 461);
  for (int x0 : {43, 75}) {
    Block(c, x0, FuelRow(1500), x0 + 5, FuelRow(300) - 1, Green);
    Block(c, x0, FuelRow(300), x0 + 5, FuelRow(100) - 1, Yellow);
    Block(c, x0, FuelRow(100), x0 + 5, FuelRow(0) + 1, Red);
  }
  art::TextStyle figures = FigureStyle(8);
  for (int g = 0; g <= 1500; g += 100) Block(c, g % 200 == 0 ? 35 : 38, FuelRow(g), 42, FuelRow(g) + 1, Grey);
  for (int g = 0; g <= 1400; g += 200)
    c.Text(figures, 33, FuelRow(g) + 1.0, art::Anchor::Right, std::to_string(g / 100));
}

void DividingLines(art::Canvas& c) {
  Block(c, 281, 3, 282, 444, Grey);
  Block(c, 281, 331, 496, 332, Grey);
  Block(c, 5, 443, 496, 444, Grey);
}

// Text edges kept to a few coverage levels, so the palette holds every colour exactly.
void Crisp(art::Canvas& c) {
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      art::Colour p = c.At(x, y);
      if (p.a >= 1.0) continue;
      double level = std::round(p.a * 4) / 4;
      if (level <= 0) {
        c.Set(x, y, art::Colour{});
      } else {
        p.a = level;
        c.Set(x, y, p);
      }
    }
}

art::Canvas Face() {
  art::Canvas c(FaceWidth, FaceHeight);
  N1Column(c);
  IttColumn(c);
  EngineLabels(c);
  FlapPanel(c);
  SpoilerPanel(c);
  ElectricPanel(c);
  FuelPanel(c);
  DividingLines(c);
  Crisp(c);
  return c;
}

// ---- Bars ----

// Dark above white: a value of 0 shows the dark top half, the range's end the white half.
art::Canvas RisingBar(int height) {
  art::Canvas c = Filled(6, height, White);
  Block(c, 0, 0, 5, height / 2 - 1, BarDark);
  return c;
}

// As RisingBar, with the face's 0 mark showing through two rows while the bar is empty.
art::Canvas FuelBar() {
  art::Canvas c = Filled(6, 304, White);
  Block(c, 0, 0, 5, 148, BarDark);
  Block(c, 0, 149, 5, 150, art::Colour{});
  Block(c, 0, 151, 5, 151, BarDark);
  return c;
}

// White above dark, for ranges that run from the end down to 0: fills from the top.
art::Canvas FallingBar() {
  art::Canvas c = Filled(6, 164, BarDark);
  Block(c, 0, 0, 5, 80, White);
  return c;
}

// ---- Pointers ----

// Widths from the top row down: the tip is on rows 4-5.
const int PointerWidths[10] = {4, 4, 8, 8, 12, 12, 8, 8, 4, 4};

art::Canvas Pointer(bool tipLeft) {
  art::Canvas c(12, 10);
  for (int y = 0; y < 10; ++y) {
    int w = PointerWidths[y];
    if (tipLeft)
      Block(c, 12 - w, y, 11, y, White);
    else
      Block(c, 0, y, w - 1, y, White);
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<art::Bitmap> bitmaps = {
      {BitmapBezel, Bezel},
      {BitmapFace, Face},
      {BitmapFaceBlank, [] { return art::Canvas(6, 6); }},
      {BitmapCover, [] { return Filled(FaceWidth, FaceHeight, CoverBlack); }},
      {BitmapCoverClear, [] { return art::Canvas(FaceWidth, FaceHeight); }},
      {BitmapN1LeftPointer, [] { return Pointer(false); }},
      {BitmapN1RightPointer, [] { return Pointer(true); }},
  };
  for (int bar : {BitmapN1LeftBar, BitmapN1RightBar, BitmapIttLeftBar, BitmapIttRightBar}) {
    bitmaps.push_back({bar, [] { return RisingBar(444); }});
    bitmaps.push_back({WindowOf(bar), [] { return Filled(6, 222, CoverBlack); }});
  }
  for (int bar : {BitmapFuelLeftBar, BitmapFuelCentreBar, BitmapFuelRightBar}) {
    bitmaps.push_back({bar, FuelBar});
    bitmaps.push_back({WindowOf(bar), [] { return Filled(6, 152, CoverBlack); }});
  }
  for (int bar : {BitmapTefBar, BitmapIlefBar, BitmapOlefBar, BitmapSpoilerLeftBar, BitmapSpoilerRightBar}) {
    bitmaps.push_back({bar, FallingBar});
    bitmaps.push_back({WindowOf(bar), [] { return Filled(6, 82, CoverBlack); }});
  }
  for (int pointer :
       {BitmapTefPointer, BitmapIlefPointer, BitmapOlefPointer, BitmapSpoilerLeftPointer, BitmapSpoilerRightPointer})
    bitmaps.push_back({pointer, [] { return Pointer(false); }});
  return art::RunArtProgram(argc, argv, "the engine display's bitmaps", bitmaps);
}
