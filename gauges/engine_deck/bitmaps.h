// bitmaps.h: the engine display's bitmap resources, by number. A moving image's window is
// the bitmap one above its picture: same width, half the height, all covering black.
#pragma once

enum EngineDeckBitmap : int {
  BitmapBezel = 0x4100,       // 598 x 734: grey bezel round a black screen
  BitmapFace = 0x4600,        // 504 x 635: labels, scales, colour bands
  BitmapFaceBlank = 0x4601,   // 6 x 6: the face icon's unused second image, transparent
  BitmapCover = 0x4800,       // 504 x 635: covering black while the display is off
  BitmapCoverClear = 0x4801,  // 504 x 635: transparent, the cover while the display is on

  // 6 x 444, dark above white; windows 6 x 222
  BitmapN1LeftBar = 0x3800,
  BitmapN1RightBar = 0x1800,
  BitmapIttLeftBar = 0x4200,
  BitmapIttRightBar = 0x1600,
  // 6 x 304, dark above white with a gap at the 0 mark; windows 6 x 152
  BitmapFuelLeftBar = 0x2200,
  BitmapFuelCentreBar = 0x2000,
  BitmapFuelRightBar = 0x2400,
  // 6 x 164, white above dark; windows 6 x 82
  BitmapTefBar = 0x3200,
  BitmapIlefBar = 0x3000,
  BitmapOlefBar = 0x1200,
  BitmapSpoilerLeftBar = 0x4000,
  BitmapSpoilerRightBar = 0x4400,

  // 12 x 10 triangles, tip on rows 4-5: pointing right, except the right N1 pointer
  BitmapN1LeftPointer = 0x1400,
  BitmapN1RightPointer = 0x1700,
  BitmapTefPointer = 0x2800,
  BitmapIlefPointer = 0x2600,
  BitmapOlefPointer = 0x3600,
  BitmapSpoilerLeftPointer = 0x3400,
  BitmapSpoilerRightPointer = 0x3500,

  // The windows of the bars above, one number above each: same width, half the height
  BitmapN1LeftBarWindow = 0x3801,
  BitmapN1RightBarWindow = 0x1801,
  BitmapIttLeftBarWindow = 0x4201,
  BitmapIttRightBarWindow = 0x1601,
  BitmapFuelLeftBarWindow = 0x2201,
  BitmapFuelCentreBarWindow = 0x2001,
  BitmapFuelRightBarWindow = 0x2401,
  BitmapTefBarWindow = 0x3201,
  BitmapIlefBarWindow = 0x3001,
  BitmapOlefBarWindow = 0x1201,
  BitmapSpoilerLeftBarWindow = 0x4001,
  BitmapSpoilerRightBarWindow = 0x4401,
};

constexpr int WindowOf(int bar) { return bar + 1; }
