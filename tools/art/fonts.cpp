// fonts.cpp: the TrueType faces linked into the art programs, text laid out and measured,
// and glyphs rasterised (stb_truetype); canvas.cpp blends what they give.
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/art/art_internal.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

// The fonts, linked in by embed_file so that nothing is read at run time.
extern "C" const unsigned char ArtFontSans[];
// Each _end symbol marks one past the last byte of its font, so LoadFont can reject an empty
// range.
extern "C" const unsigned char ArtFontSans_end[];
extern "C" const unsigned char ArtFontSansBold[];
extern "C" const unsigned char ArtFontSansBold_end[];
extern "C" const unsigned char ArtFontSegment14[];
extern "C" const unsigned char ArtFontSegment14_end[];

namespace art {

// capUnits is read once when the font is loaded, and MeasureText scales it to pixels.
struct Font {
  stbtt_fontinfo info{};
  double capUnits = 0;  // height of a capital in font units
};

namespace {

Font LoadFont(const unsigned char* begin, const unsigned char* end, const char* name) {
  Font f;
  int offset = stbtt_GetFontOffsetForIndex(begin, 0);
  if (end <= begin || offset < 0 || !stbtt_InitFont(&f.info, begin, offset))
    throw Error(std::string("linked font ") + name + " is not a TrueType font");
  int x0, y0, x1, y1;
  // The capital height is the top of the 'H' glyph's box, in font units with y up; a font without
  // that box falls back to a fixed value.
  f.capUnits = stbtt_GetCodepointBox(&f.info, 'H', &x0, &y0, &x1, &y1) ? y1 : 0.7 * 2048;
  return f;
}

// Code points of a UTF-8 text; a broken sequence reads as '?'.
std::vector<int> CodePoints(std::string_view s) {
  std::vector<int> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes: 110xxxxx gives 1, 1110xxxx gives 2,
    // 11110xxx gives 3, and anything else gives -1. A sequence cut short by the end of the text
    // also reads as '?'.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
      out.push_back('?');
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte. For C3 A9 this gives (0x03 << 6) | 0x29 =
    // 0xE9.
    int cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

struct GlyphPlace {
  int codepoint;
  double penX;  // pen position relative to the text's start
};

// The pen moves by each glyph's advance, scaled by the em scale times widthScale. Kerning and
// tracking are added only between pairs, so none trails the last glyph. The total is returned
// through `advance`.
std::vector<GlyphPlace> Layout(const TextStyle& style, std::string_view text, double& advance) {
  const stbtt_fontinfo& info = style.font->info;
  double sx = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(style.size)) * style.widthScale;
  std::vector<int> cps = CodePoints(text);
  std::vector<GlyphPlace> out;
  double pen = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    out.push_back({cps[i], pen});
    int adv, lsb;
    stbtt_GetCodepointHMetrics(&info, cps[i], &adv, &lsb);
    pen += adv * sx;
    if (i + 1 < cps.size()) pen += stbtt_GetCodepointKernAdvance(&info, cps[i], cps[i + 1]) * sx + style.tracking;
  }
  advance = pen;
  return out;
}

}  // namespace

const Font& Sans() {
  // As a function-local static the font is loaded on the first call only; if LoadFont throws, the
  // next call tries again.
  static const Font f = LoadFont(ArtFontSans, ArtFontSans_end, "DejaVu Sans");
  return f;
}

const Font& SansBold() {
  static const Font f = LoadFont(ArtFontSansBold, ArtFontSansBold_end, "DejaVu Sans Bold");
  return f;
}

const Font& Segment14() {
  static const Font f = LoadFont(ArtFontSegment14, ArtFontSegment14_end, "DSEG14 Classic");
  return f;
}

// The ink box joins the glyph boxes, skipping glyphs with no ink such as spaces, and is zero for a
// text with no ink. Widths scale by sx but the cap height by sy, so widthScale never changes the
// height.
TextExtent MeasureText(const TextStyle& style, std::string_view text) {
  TextExtent e;
  if (!style.font) throw Error("text style without a font");
  const stbtt_fontinfo& info = style.font->info;
  double sy = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(style.size));
  double sx = sy * style.widthScale;
  std::vector<GlyphPlace> glyphs = Layout(style, text, e.advance);
  bool any = false;
  for (const GlyphPlace& g : glyphs) {
    int x0, y0, x1, y1;
    if (!stbtt_GetCodepointBox(&info, g.codepoint, &x0, &y0, &x1, &y1) || x1 <= x0) continue;
    double l = g.penX + x0 * sx, r = g.penX + x1 * sx;
    e.inkLeft = any ? std::min(e.inkLeft, l) : l;
    e.inkRight = any ? std::max(e.inkRight, r) : r;
    any = true;
  }
  if (!any) e.inkLeft = e.inkRight = 0;
  e.capHeight = style.font->capUnits * sy;
  return e;
}

void RasteriseText(const TextStyle& style, double startX, double baseline, std::string_view text,
                   const std::function<void(const GlyphMask&)>& each) {
  const stbtt_fontinfo& info = style.font->info;
  float sy = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(style.size));
  float sx = static_cast<float>(sy * style.widthScale);
  double advance;
  std::vector<unsigned char> mask;
  // Layout runs with the same style as in MeasureText, so glyphs land where the measured extent
  // says.
  for (const GlyphPlace& g : Layout(style, text, advance)) {
    double penX = startX + g.penX;
    // Pen and baseline are split into a whole pixel and a fractional shift for stb's subpixel
    // rendering: a penX of 12.3 gives pixel 12 and shift 0.3.
    double fx = std::floor(penX), fy = std::floor(baseline);
    float shiftX = static_cast<float>(penX - fx), shiftY = static_cast<float>(baseline - fy);
    int ix0, iy0, ix1, iy1;
    stbtt_GetCodepointBitmapBoxSubpixel(&info, g.codepoint, sx, sy, shiftX, shiftY, &ix0, &iy0, &ix1, &iy1);
    int w = ix1 - ix0, h = iy1 - iy0;
    if (w <= 0 || h <= 0) continue;
    // One buffer is reused for every glyph, so the coverage pointer handed to `each` holds only
    // until the callback returns.
    mask.assign(static_cast<size_t>(w) * h, 0);
    stbtt_MakeCodepointBitmapSubpixel(&info, mask.data(), w, h, w, sx, sy, shiftX, shiftY, g.codepoint);
    each({static_cast<int>(fx) + ix0, static_cast<int>(fy) + iy0, w, h, mask.data()});
  }
}

}  // namespace art
