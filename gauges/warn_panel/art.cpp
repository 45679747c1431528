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
    BitmapFire1Cover,        BitmapFire2Cover,        BitmapEngine1OffCover,  BitmapEngine2OffCover,
    BitmapOilTemp1Cover,     BitmapOilTemp2Cover,     BitmapOilPress1Cover,   BitmapOilPress2Cover,
    BitmapGen1Cover,         BitmapGen2Cover,         BitmapFailure1Cover,    BitmapFailure2Cover,
    BitmapStart1Cover,       BitmapStart2Cover,       BitmapReverser1Cover,   BitmapReverser2Cover,
    BitmapFuelLowLeftCover,  BitmapFuelLowCentreCover, BitmapFuelLowRightCover, BitmapStallCover,
    BitmapOverspeedCover,    BitmapGearCover,         BitmapFlapsCover,       BitmapVoltsCover,
    BitmapHydraulicCover,    BitmapVacuumCover,       BitmapAmpsCover,        BitmapParkingBrakeCover,
    BitmapBrakesCover,       BitmapSpoilersCover,     BitmapDoorOpenCover,    BitmapAntiIceCover,
    BitmapStrobeCover,       BitmapNavLightsCover,    BitmapTaxiLightsCover,  BitmapLandingLightsCover,
};

art::Canvas Bezel() {
  art::Canvas c(Width, Height);
  c.RoundedRect(0, 0, Width, Height, 14, Rgb(30, 31, 36));
  c.RoundedRect(1, 1, Width - 2, Height - 2, 13,
                art::Paint::Linear({0, 0}, Rgb(96, 98, 110), {0, Height}, Rgb(62, 64, 72)));
  c.RoundedRect(3, 3, Width - 6, Height - 6, 11, Frame);

  // The screen sits in a shallow recess: dark upper lip, lit lower lip.
  c.RoundedRect(36.5, 36.5, 527, 242, 9,
                art::Paint::Linear({0, 36}, Rgb(28, 29, 33), {0, 279}, Rgb(120, 122, 134)));
  c.RoundedRect(39, 39, 522, 237, 7, CoverBlack);

  // The maker's mark at the top left.
  art::TextStyle logo{&art::SansBold(), 13, Rgb(214, 216, 224), 1.0, 1.2};
  c.Text(logo, 40, 19.5, art::Anchor::Left, "KV");
  art::TextStyle maker{&art::Sans(), 9, Rgb(190, 192, 202), 1.0, 1.0};
  c.Text(maker, 66, 19.5, art::Anchor::Left, "AVIONICS  ANNUNCIATOR");

  for (auto [x, y] : {std::pair{18.0, 18.0}, {580.0, 18.0}, {18.0, 292.0}})
    art::Screw(c, x, y, 4.5, art::Degrees(35));

  // The test button: a dark collar and a domed grey cap, its name to the left.
  c.Disc(ButtonX, ButtonY, ButtonRadius + 1.5, Rgb(22, 22, 26));
  c.Disc(ButtonX, ButtonY, ButtonRadius,
         art::Paint::Linear({ButtonX - 8, ButtonY - 8}, Rgb(170, 172, 180), {ButtonX + 8, ButtonY + 8}, Rgb(58, 60, 66)));
  c.Disc(ButtonX, ButtonY, ButtonRadius - 2.5,
         art::Paint::Radial({ButtonX - 2, ButtonY - 2}, 0, Rgb(150, 152, 160), 8, Rgb(90, 92, 100)));
  art::TextStyle label{&art::SansBold(), 8, Rgb(225, 226, 232), 1.0, 0.6};
  c.Text(label, ButtonX - ButtonRadius - 5, ButtonY, art::Anchor::Right, "TEST");
  return c;
}

// The coverage (0..1) of a caption's ink, rendered large and cut to its ink box.
struct InkMask {
  int width = 0, height = 0;
  std::vector<double> alpha;
  double At(int x, int y) const { return alpha[static_cast<size_t>(y) * width + x]; }
};

// The segment face's space is narrow; '!' is its blank of a full character's width.
InkMask LargeInk(const char* caption) {
  std::string text(caption);
  std::replace(text.begin(), text.end(), ' ', '!');
  art::TextStyle style{&art::Segment14(), 120, White, 1.0, 0};
  art::TextExtent e = art::MeasureText(style, text);
  const int margin = 12;
  art::Canvas big(static_cast<int>(std::ceil(e.Width())) + 2 * margin, static_cast<int>(std::ceil(e.capHeight)) + 2 * margin);
  big.Text(style, margin, margin + e.capHeight / 2, art::Anchor::Left, text);
  int x0 = big.width(), x1 = -1, y0 = big.height(), y1 = -1;
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); ++x)
      if (big.At(x, y).a >= 0.5) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) throw art::Error("caption without ink: " + text);
  InkMask m;
  m.width = x1 - x0 + 1;
  m.height = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) m.alpha.push_back(big.At(x, y).a);
  return m;
}

// Paints a caption so that its ink fills the box exactly: the large ink box is scaled onto
// the box, each pixel's coverage averaged over 8 x 8 samples and kept at one of three
// strengths, so the layer holds few colours and each caption's full colour exactly. A box
// edge whose pixels all fall below the weakest strength keeps its best-covered pixel.
void PaintCaption(art::Canvas& layer, const Caption& cap) {
  InkMask ink = LargeInk(cap.text);
  const int w = cap.right - cap.left + 1, h = cap.bottom - cap.top + 1;
  const int n = 8;
  std::vector<double> cover(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      double sum = 0;
      for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a) {
          int sx = std::min(ink.width - 1, static_cast<int>((i + (a + 0.5) / n) * ink.width / w));
          int sy = std::min(ink.height - 1, static_cast<int>((j + (b + 0.5) / n) * ink.height / h));
          sum += ink.At(sx, sy);
        }
      cover[static_cast<size_t>(j) * w + i] = sum / (n * n);
    }
  // Thin diagonal segments cover little of any pixel: lift weak coverage so they still read.
  auto level = [](double v) {
    v = std::pow(v, 0.6);
    return v < 1.0 / 6 ? 0.0 : std::round(v * 3) / 3;
  };
  std::vector<double> strength(cover.size());
  for (size_t k = 0; k < cover.size(); ++k) strength[k] = level(cover[k]);
  auto keepEdge = [&](const std::vector<size_t>& line) {
    size_t best = line.front();
    for (size_t k : line) {
      if (strength[k] > 0) return;
      if (cover[k] > cover[best]) best = k;
    }
    strength[best] = 1.0 / 3;
  };
  std::vector<size_t> first, last;
  for (int j = 0; j < h; ++j) first.push_back(static_cast<size_t>(j) * w), last.push_back(static_cast<size_t>(j) * w + w - 1);
  keepEdge(first);
  keepEdge(last);
  first.clear(), last.clear();
  for (int i = 0; i < w; ++i) first.push_back(static_cast<size_t>(i)), last.push_back(static_cast<size_t>(h - 1) * w + i);
  keepEdge(first);
  keepEdge(last);

  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      double s = strength[static_cast<size_t>(j) * w + i];
      if (s <= 0) continue;
      art::Colour c = cap.colour;
      c.a = s;
      layer.Set(cap.left - CaptionLayerX + i, cap.top - CaptionLayerY + j, c);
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
