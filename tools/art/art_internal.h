// art_internal.h: what the files of the art toolkit share and art.h does not show: small
// geometry, and the fonts' side of drawing text (fonts.cpp rasterises, canvas.cpp blends).
#pragma once
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include "tools/art/art.h"

namespace art {

inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

inline double Length(double x, double y) { return std::sqrt(x * x + y * y); }

// One glyph of a text as coverage (0 to 255) over w x h canvas pixels from (x, y).
struct GlyphMask {
  int x = 0, y = 0, w = 0, h = 0;
  const unsigned char* coverage = nullptr;
};

// Rasterises `text` in `style`, its pen starting at startX on `baseline`, handing each glyph's
// mask to `each` in order.
void RasteriseText(const TextStyle& style, double startX, double baseline, std::string_view text,
                   const std::function<void(const GlyphMask&)>& each);

}  // namespace art
