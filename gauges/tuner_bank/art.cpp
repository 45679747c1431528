// art.cpp: draws the radio stack's bitmaps (face with its buttons and TUNE knob, the lit
// screen's legend frame, the selector lamps).
#include <utility>
#include <vector>

#include "gauges/tuner_bank/bitmaps.h"
#include "tools/art/art.h"

namespace {

using art::Rgb;

constexpr int Width = 208, Height = 256;

const art::Colour CoverBlack = Rgb(1, 1, 1);
const art::Colour Engraving = Rgb(232, 232, 232);

// The screen, in gauge pixels; the legend frame lies over it at (35, 22).
constexpr double ScreenX = 30, ScreenY = 18, ScreenW = 151, ScreenH = 168;
constexpr int LegendX = 35, LegendY = 22, LegendW = 140, LegendH = 158;

// Boxes that the mouse areas cover, so each press has a button under it.
struct Box {
  double x, y, w, h;
};
constexpr Box SideButtons[] = {{5, 50, 18, 15}, {5, 106, 18, 15}, {184, 50, 19, 15}, {184, 106, 19, 15}};

struct Selector {
  Box button;
  int lampX, lampY;
  const char* label;
};
constexpr Selector Selectors[] = {
    {{37, 194, 15, 13}, 42, 197, "CM1"},   {{66, 194, 15, 15}, 70, 197, "BTH"},   {{94, 194, 15, 15}, 98, 197, "NV1"},
    {{121, 193, 16, 16}, 126, 197, "DME"}, {{37, 222, 16, 15}, 42, 226, "CM2"},   {{65, 221, 16, 17}, 70, 226, "MKR"},
    {{92, 222, 17, 16}, 98, 226, "NV2"},   {{120, 220, 18, 17}, 126, 226, "ADF"},
};
constexpr int LampW = 6, LampH = 5;

constexpr double KnobX = 172, KnobY = 228, KnobRadius = 17;

// A raised square key, lit from the upper left.
void Key(art::Canvas& c, const Box& b) {
  c.RoundedRect(b.x, b.y, b.w, b.h, 2.5, Rgb(24, 24, 27));
  c.RoundedRect(b.x + 0.8, b.y + 0.8, b.w - 1.6, b.h - 1.6, 2,
                art::Paint::Linear({b.x, b.y}, Rgb(104, 106, 112), {b.x + b.w, b.y + b.h}, Rgb(50, 51, 56)));
  c.RoundedRect(b.x + 2, b.y + 2, b.w - 4, b.h - 4, 1.5, Rgb(74, 76, 82));
}

art::Canvas Face() {
  art::Canvas c(Width, Height);
  // Grey panel with a darker rim.
  c.RoundedRect(0, 0, Width, Height, 7, Rgb(36, 37, 40));
  c.RoundedRect(2, 2, Width - 4, Height - 4, 6,
                art::Paint::Linear({0, 0}, Rgb(112, 114, 120), {0, Height}, Rgb(78, 80, 86)));
  for (auto [x, y] : {std::pair{9.0, 9.0}, {199.0, 9.0}, {9.0, 247.0}, {199.0, 247.0}})
    art::Screw(c, x, y, 3.2, art::Degrees(35));

  // The maker's name plate along the top edge.
  c.RoundedRect(60, 3, 88, 12, 2, Rgb(30, 31, 34));
  c.RoundedRect(61, 4, 86, 10, 1.5, art::Paint::Linear({0, 4}, Rgb(200, 202, 206), {0, 14}, Rgb(150, 152, 158)));
  c.Text({&art::SansBold(), 6.5, Rgb(28, 28, 32), 1.0, 0.8}, 104, 9, art::Anchor::Centre, "KV AVIONICS");

  // The screen: a recessed bezel round covering black, where the legend frame and texts go.
  c.RoundedRect(ScreenX - 3, ScreenY - 3, ScreenW + 6, ScreenH + 6, 5,
                art::Paint::Linear({0, ScreenY - 3}, Rgb(40, 41, 45), {0, ScreenY + ScreenH + 3}, Rgb(150, 152, 158)));
  c.RoundedRect(ScreenX, ScreenY, ScreenW, ScreenH, 3, CoverBlack);

  for (const Box& b : SideButtons) Key(c, b);

  art::TextStyle label{&art::SansBold(), 5.6, Engraving, 1.0, 0.3};
  for (const Selector& s : Selectors) {
    Key(c, s.button);
    // The unlit lamp; the lit one is the icon drawn over it.
    c.RoundedRect(s.lampX - 0.5, s.lampY - 0.5, LampW + 1, LampH + 1, 1, Rgb(10, 12, 10));
    c.RoundedRect(s.lampX, s.lampY, LampW, LampH, 0.8, Rgb(22, 58, 26));
    double below = s.button.y + s.button.h + 4.5;
    c.Text(label, s.button.x + s.button.w / 2, below, art::Anchor::Centre, s.label);
  }

  // The TUNE knob, painted only: two concentric knobs.
  c.Text({&art::SansBold(), 6.5, Engraving, 1.0, 0.6}, KnobX, KnobY - KnobRadius - 6, art::Anchor::Centre, "TUNE");
  art::Knob(c, KnobX, KnobY, KnobRadius);
  art::Knob(c, KnobX, KnobY, KnobRadius * 0.55);
  c.Line(KnobX, KnobY - KnobRadius * 0.5, KnobX, KnobY - KnobRadius * 0.2, 1.4, Engraving);
  return c;
}

// The lit screen: covering black with a green grid of two columns by three rows, each box
// named on its upper border, "A" and "S" on the centre line beside the two text lines.
art::Canvas LegendFrame() {
  art::Canvas c(LegendW, LegendH);
  c.Clear(CoverBlack);
  const art::Colour grid = Rgb(40, 170, 70);
  const art::Colour legend = Rgb(70, 170, 255);
  // Gauge rows: COM texts at y 41 and 58, NAV at 96 and 115, XPNDR and ADF at 152 (boxes
  // 23 high). Bitmap coordinates are those less (35, 22).
  const double left = 3.5, middle = 76.5, right = LegendW - 3.5;
  const double tops[3] = {11.5, 67.5, 124.5};
  const double bottoms[3] = {61.5, 117.5, 154.5};
  const char* names[3][2] = {{"COM1", "COM2"}, {"NAV1", "NAV2"}, {"XPNDR", "ADF"}};
  art::TextStyle name{&art::SansBold(), 6.5, legend, 1.0, 0.5};
  for (int row = 0; row < 3; ++row) {
    const double t = tops[row], b = bottoms[row];
    for (double x : {left, middle, right}) c.Line(x, t, x, b, 1.0, grid);
    c.Line(left, b, right, b, 1.0, grid);
    // The top border is broken where each box's name sits on it.
    for (int col = 0; col < 2; ++col) {
      const double x0 = col ? middle : left, x1 = col ? right : middle;
      const double nameX = x0 + 7;
      const art::TextExtent ext = art::MeasureText(name, names[row][col]);
      c.Line(x0, t, nameX - 2, t, 1.0, grid);
      c.Line(nameX + ext.advance + 2, t, x1, t, 1.0, grid);
      c.Text(name, nameX, t, art::Anchor::Left, names[row][col]);
    }
  }
  // "A" and "S" on the centre divider at the two text lines of the COM and NAV rows.
  art::TextStyle letter{&art::SansBold(), 6.5, legend, 1.0, 0};
  const double lines[2][2] = {{41 + 11.5 - 22, 58 + 11.5 - 22}, {96 + 11.5 - 22, 115 + 11.5 - 22}};
  for (const auto& row : lines) {
    for (int i = 0; i < 2; ++i) {
      c.RoundedRect(middle - 4, row[i] - 4.5, 8, 9, 1, CoverBlack);
      c.Text(letter, middle, row[i], art::Anchor::Centre, i ? "S" : "A");
    }
  }
  return c;
}

// Image 0 of a lamp: all transparent, so the unlit lamp of the face shows.
art::Canvas LampUnlit() { return art::Canvas(LampW, LampH); }

// Image 1: a lit bright-green lamp with a paler centre.
art::Canvas LampLit() {
  art::Canvas c(LampW, LampH);
  c.Fill(Rgb(40, 220, 70));
  c.Set(2, 1, Rgb(170, 255, 170));
  c.Set(3, 1, Rgb(170, 255, 170));
  c.Set(2, 2, Rgb(120, 250, 130));
  c.Set(3, 2, Rgb(120, 250, 130));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<art::Bitmap> bitmaps = {{BitmapFace, Face}, {BitmapLegendFrame, LegendFrame}};
  for (int lamp : {BitmapLampCm1, BitmapLampCm2, BitmapLampBth, BitmapLampMkr, BitmapLampNv1, BitmapLampNv2,
                   BitmapLampDme, BitmapLampAdf}) {
    bitmaps.push_back({lamp, LampUnlit});
    bitmaps.push_back({lamp + 1, LampLit});
  }
  return art::RunArtProgram(argc, argv, "the radio stack's bitmaps", bitmaps);
}
