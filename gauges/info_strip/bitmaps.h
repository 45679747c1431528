// bitmaps.h: the mini display's bitmap resources, by number.
#pragma once

enum InfoStripBitmap : int {
  BitmapBackground = 0x100,    // 693 x 148: grey bezel ends, near-black screen between
  BitmapNeedle = 0x1300,       // 46 x 15: wind arrowhead at x 30 to 45 pointing back at the pivot (3, 7)
  BitmapAoaStrip = 0x1400,     // 6 x 204: dark top half, white bottom half
  BitmapAoaWindow = 0x1401,    // 6 x 102: opaque window the strip slides behind
  BitmapLegend = 0x1600,       // 587 x 148: labels, AOA scale, wind circle, dividers
  BitmapLegendBlank = 0x1601,  // 6 x 6: all transparent, the legend's unused second image
  BitmapCover = 0x1800,        // 587 x 148: opaque black over the screen while the display is off
};
