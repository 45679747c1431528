// art.cpp: draws the annunciator panel's bitmaps: the bezel with its test button, the
// layer of all 36 captions lit, and each light's cover with its empty companion.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gauges/warn_panel/bitmaps.h"
#include "tools/art/art.h"

namespace {

using art::Rgb;

constexpr int Width = 598, Height = 310;
constexpr int LayerWidth = 499, LayerHeight = 223;
constexpr int CoverWidth = 121, CoverHeight = 21;

// The test button, under the click area 562..583 x 276..292.
constexpr double ButtonX = 573, ButtonY = 284.5, ButtonRadius = 10;

const art::Colour Red = Rgb(255, 0, 0);
const art::Colour Green = Rgb(7, 205, 3);
const art::Colour Yellow = Rgb(255, 255, 0);
const art::Colour White = Rgb(255, 255, 255);
const art::Colour Blue = Rgb(0, 108, 255);
const art::Colour CoverBlack = Rgb(1, 1, 1);
const art::Colour Frame = Rgb(77, 79, 89);

// Each caption's painted pixels fill exactly this box, in gauge pixels, inclusive.
struct Caption {
  const char* text;
  art::Colour colour;
  int left, right, top, bottom;
};
// clang-format off
const Caption Captions[] = {
    {"FIRE 1",       Red,     88, 133,  53,  65}, {"FIRE 2",       Red,    211, 261,  53,  65},
    {"FAILURE 1",    Red,     72, 149,  77,  89}, {"FAILURE 2",    Red,    195, 277,  77,  89},
    {"OIL TEMP 1",   Red,     68, 153, 101, 113}, {"OIL TEMP 2",   Red,    191, 281, 101, 113},
    {"OIL PRESS 1",  Red,     62, 159, 125, 137}, {"OIL PRESS 2",  Red,    185, 287, 125, 137},
    {"GEN 1",        Red,     90, 131, 149, 161}, {"GEN 2",        Red,    213, 259, 149, 161},
    {"ENG 1 OFF",    Red,     73, 149, 173, 185}, {"ENG 2 OFF",    Red,    195, 277, 173, 185},
    {"START ENG 1",  Green,   60, 160, 197, 209}, {"START ENG 2",  Green,  185, 285, 197, 209},
    {"REVERSER 1",   Yellow,  63, 159, 221, 233}, {"REVERSER 2",   Yellow, 185, 286, 221, 233},
    {"FUEL LOW L",   Yellow,  66, 155, 245, 257}, {"FUEL LOW C",   Yellow, 190, 282, 245, 257},
    {"FUEL LOW R",   Yellow, 314, 405, 245, 257}, {"STALL",        Red,    334, 383,  53,  65},
    {"OVERSPEED",    Yellow, 311, 408,  77,  89}, {"GEAR",         Yellow, 339, 380, 101, 113},
    {"FLAPS",        Yellow, 335, 385, 125, 137}, {"VOLTS",        Yellow, 333, 384, 149, 161},
    {"AMPS",         Yellow, 338, 381, 173, 185}, {"HYDRAUL.",     Yellow, 319, 400, 197, 209},
    {"VACUUM",       Yellow, 326, 393, 221, 233}, {"PARK. BRAKE",  Yellow, 431, 540,  53,  65},
    {"BRAKES",       Yellow, 453, 517,  77,  89}, {"SPOILERS",     Yellow, 443, 525, 101, 113},
    {"DOOR OPEN",    Yellow, 437, 533, 125, 137}, {"ANTI-ICE",     White,  450, 519, 149, 161},
    {"STROBE/BCN",   Blue,   429, 541, 173, 185}, {"NAV. LIGHTS",  Blue,   435, 534, 197, 209},
    {"TAXI LIGHTS",  Blue,   434, 534, 221, 233}, {"LAND. LIGHTS", Blue,   429, 541, 245, 257},
};
// clang-format on

const int Covers[] = {
    BitmapFire1Cover,       BitmapFire2Cover,         BitmapEngine1OffCover,   BitmapEngine2OffCover,
    BitmapOilTemp1Cover,    BitmapOilTemp2Cover,      BitmapOilPress1Cover,    BitmapOilPress2Cover,
    BitmapGen1Cover,        BitmapGen2Cover,          BitmapFailure1Cover,     BitmapFailure2Cover,
    BitmapStart1Cover,      BitmapStart2Cover,        BitmapReverser1Cover,    BitmapReverser2Cover,
    BitmapFuelLowLeftCover, BitmapFuelLowCentreCover, BitmapFuelLowRightCover, BitmapStallCover,
    BitmapOverspeedCover,   BitmapGearCover,          BitmapFlapsCover,        BitmapVoltsCover,
    BitmapHydraulicCover,   BitmapVacuumCover,        BitmapAmpsCover,         BitmapParkingBrakeCover,
    BitmapBrakesCover,      BitmapSpoilersCover,      BitmapDoorOpenCover,     BitmapAntiIceCover,
    BitmapStrobeCover,      BitmapNavLightsCover,     BitmapTaxiLightsCover,   BitmapLandingLightsCover,
};

art::Canvas Bezel() {
  art::Canvas c(Width, Height);
  c.RoundedRect(0, 0, Width, Height, 14, Rgb(30, 31, 36));
  c.RoundedRect(1, 1, Width - 2, Height - 2, 13,
                art::Paint::Linear({0, 0}, Rgb(96, 98, 110), {0, Height}, Rgb(62, 64, 72)));
  c.RoundedRect(3, 3, Width - 6, Height - 6, 11, Frame);

  // The screen sits in a shallow recess: dark upper lip, lit lower lip.
  c.RoundedRect(36.5, 36.5, 527, 242, 9, art::Paint::Linear({0, 36}, Rgb(28, 29, 33), {0, 279}, Rgb(120, 122, 134)));
  c.RoundedRect(39, 39, 522, 237, 7, CoverBlack);

  // The maker's mark at the top left.
  art::TextStyle logo{&art::SansBold(), 13, Rgb(214, 216, 224), 1.0, 1.2};
  c.Text(logo, 40, 19.5, art::Anchor::Left, "KV");
  art::TextStyle maker{&art::Sans(), 9, Rgb(190, 192, 202), 1.0, 1.0};
  c.Text(maker, 66, 19.5, art::Anchor::Left, "AVIONICS  ANNUNCIATOR");

  for (auto [x, y] : {std::pair{18.0, 18.0}, {580.0, 18.0}, {18.0, 292.0}}) art::Screw(c, x, y, 4.5, art::Degrees(35));

  // The test button: a dark collar and a domed grey cap, its name to the left.
  c.Disc(ButtonX, ButtonY, ButtonRadius + 1.5, Rgb(22, 22, 26));
  c.Disc(
      ButtonX, ButtonY, ButtonRadius,
      art::Paint::Linear({ButtonX - 8, ButtonY - 8}, Rgb(170, 172, 180), {ButtonX + 8, ButtonY + 8}, Rgb(58, 60, 66)));
  c.Disc(ButtonX, ButtonY, ButtonRadius - 2.5,
         art::Paint::Radial({ButtonX - 2, ButtonY - 2}, 0, Rgb(150, 152, 160), 8, Rgb(90, 92, 100)));
  art::TextStyle label{&art::SansBold(), 8, Rgb(225, 226, 232), 1.0, 0.6};
  c.Text(label, ButtonX - ButtonRadius - 5, ButtonY, art::Anchor::Right, "TEST");
  return c;
}

// ---- The captions' face ------------------------------------------------------------------------
// A digital-style capital face of straight strokes, two pixels thick, drawn without shading:
// every painted pixel has the caption's own colour, so that over an 8-bit palette with black
// as transparency no dark fringe shows over what lies below. Diagonals (K, V, X, Y, the
// slash) are strokes of their own rather than segments of a display, so that every letter
// keeps its shape at 13 pixels.
//
// A glyph is a set of polylines in its cell: x from 0 (left) to its width, y from 0 (top) to
// 1 (bottom), M the middle bar. A point drawn alone is a dot.
constexpr double M = 0.455;  // the middle bar: pixel rows 5 and 6 of 13

struct Stroke {
  std::vector<art::Point> points;
};
struct Glyph {
  char c;
  double width;  // in cell units; a letter is 1
  std::vector<Stroke> strokes;
};

// clang-format off
const Glyph Face[] = {
    {'A', 1, {{{{0, 1}, {0, 0.2}, {0.2, 0}, {0.8, 0}, {1, 0.2}, {1, 1}}}, {{{0, M}, {1, M}}}}},
    {'B', 1, {{{{0, 0}, {0, 1}, {0.8, 1}, {1, 0.86}, {1, M + 0.12}, {0.8, M}, {0, M}}},
              {{{0, 0}, {0.78, 0}, {0.96, 0.14}, {0.96, M - 0.12}, {0.8, M}}}}},
    {'C', 1, {{{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}}},
    {'D', 1, {{{{0, 0}, {0.65, 0}, {1, 0.28}, {1, 0.72}, {0.65, 1}, {0, 1}, {0, 0}}}}},
    {'E', 1, {{{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}, {{{0, M}, {0.8, M}}}}},
    {'F', 1, {{{{1, 0}, {0, 0}, {0, 1}}}, {{{0, M}, {0.8, M}}}}},
    {'G', 1, {{{{1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, M}, {0.5, M}}}}},
    {'H', 1, {{{{0, 0}, {0, 1}}}, {{{1, 0}, {1, 1}}}, {{{0, M}, {1, M}}}}},
    {'I', 0.6, {{{{0.3, 0}, {0.3, 1}}}, {{{0, 0}, {0.6, 0}}}, {{{0, 1}, {0.6, 1}}}}},
    {'K', 1, {{{{0, 0}, {0, 1}}}, {{{1, 0}, {0.15, M}, {1, 1}}}}},
    {'L', 1, {{{{0, 0}, {0, 1}, {1, 1}}}}},
    {'M', 1, {{{{0, 1}, {0, 0}, {0.5, M}, {1, 0}, {1, 1}}}}},
    {'N', 1, {{{{0, 1}, {0, 0}, {1, 1}, {1, 0}}}}},
    {'O', 1, {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}}},
    {'P', 1, {{{{0, 1}, {0, 0}, {1, 0}, {1, M}, {0, M}}}}},
    {'R', 1, {{{{0, 1}, {0, 0}, {1, 0}, {1, M}, {0, M}}}, {{{0.45, M}, {1, 1}}}}},
    {'S', 1, {{{{1, 0}, {0, 0}, {0, M}, {1, M}, {1, 1}, {0, 1}}}}},
    {'T', 1, {{{{0, 0}, {1, 0}}}, {{{0.5, 0}, {0.5, 1}}}}},
    {'U', 1, {{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}}}},
    {'V', 1, {{{{0, 0}, {0, 0.3}, {0.5, 1}, {1, 0.3}, {1, 0}}}}},
    {'W', 1, {{{{0, 0}, {0, 1}, {0.5, M + 0.15}, {1, 1}, {1, 0}}}}},
    {'X', 1, {{{{0, 0}, {1, 1}}}, {{{1, 0}, {0, 1}}}}},
    {'Y', 1, {{{{0, 0}, {0.5, M}, {1, 0}}}, {{{0.5, M}, {0.5, 1}}}}},
    {'1', 0.7, {{{{0.05, 0.25}, {0.45, 0}, {0.45, 1}}}}},
    {'2', 1, {{{{0, 0}, {1, 0}, {1, M}, {0, M}, {0, 1}, {1, 1}}}}},
    {'.', 0.15, {{{{0.075, 1}}}}},
    {'-', 0.8, {{{{0, M}, {0.8, M}}}}},
    {'/', 1, {{{{0, 1}, {1, 0}}}}},
    {' ', 0.45, {}},
};
// clang-format on
constexpr double LetterGap = 0.45;     // between cells, in cell units
constexpr double StrokeRadius = 0.95;  // a pixel is painted when its centre lies this near a stroke
constexpr int CaptionRows = 13;

const Glyph& GlyphFor(char c) {
  for (const Glyph& g : Face)
    if (g.c == c) return g;
  throw art::Error(std::string("the caption face has no '") + c + "'");
}

double DistanceToSegment(art::Point p, art::Point a, art::Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Paints a caption so that its painted pixels fill the box exactly: the strokes' centre lines
// are laid out in cells, their extent stretched across the box less a stroke's half width, and
// every pixel near a stroke painted in the caption's colour, whole.
void PaintCaption(art::Canvas& layer, const Caption& cap) {
  const int w = cap.right - cap.left + 1, h = cap.bottom - cap.top + 1;
  if (h != CaptionRows) throw art::Error(std::string("caption box not 13 rows high: ") + cap.text);
  std::vector<std::vector<art::Point>> lines;  // in cell units along the caption
  double pen = 0, inkLeft = 1e9, inkRight = -1e9;
  for (const char* p = cap.text; *p; ++p) {
    const Glyph& g = GlyphFor(*p);
    for (const Stroke& s : g.strokes) {
      std::vector<art::Point> line;
      for (art::Point q : s.points) {
        line.push_back({pen + q.x, q.y});
        inkLeft = std::min(inkLeft, pen + q.x), inkRight = std::max(inkRight, pen + q.x);
      }
      lines.push_back(line);
    }
    pen += g.width + LetterGap;
  }
  // Centre lines from StrokeRadius - 0.05 to the far edge less as much, so that the outermost
  // painted pixels are the box's own edges.
  const double inset = StrokeRadius - 0.05;
  const double sx = (w - 2 * inset) / (inkRight - inkLeft), sy = h - 2 * inset;
  for (auto& line : lines)
    for (art::Point& q : line) q = {inset + (q.x - inkLeft) * sx, inset + q.y * sy};
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const art::Point centre{i + 0.5, j + 0.5};
      bool painted = false;
      for (const auto& line : lines) {
        for (size_t k = 0; k < line.size() && !painted; ++k)
          painted = DistanceToSegment(centre, line[k], line[k + 1 < line.size() ? k + 1 : k]) <= StrokeRadius;
        if (painted) break;
      }
      if (painted) layer.Set(cap.left - CaptionLayerX + i, cap.top - CaptionLayerY + j, cap.colour);
    }
}

art::Canvas CaptionLayer() {
  art::Canvas c(LayerWidth, LayerHeight);
  for (const Caption& cap : Captions) PaintCaption(c, cap);
  return c;
}

art::Canvas Empty(int size) { return art::Canvas(size, size); }

art::Canvas CoverPatch() {
  art::Canvas c(CoverWidth, CoverHeight);
  c.Fill(CoverBlack);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<art::Bitmap> bitmaps = {
      {BitmapBezel, Bezel},
      {BitmapCaptions, CaptionLayer},
      {BitmapCaptionsHidden, [] { return Empty(6); }},
  };
  for (int cover : Covers) {
    bitmaps.push_back({cover, CoverPatch});
    bitmaps.push_back({cover + 1, [] { return Empty(3); }});
  }
  return art::RunArtProgram(argc, argv, "the annunciator panel's bitmaps", bitmaps);
}
