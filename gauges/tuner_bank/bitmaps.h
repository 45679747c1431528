// bitmaps.h: the radio stack's bitmap resources, by number.
#pragma once

enum TunerBankBitmap : int {
  BitmapFace = 0x1100,         // 208 x 256: bezel, name plate, side and selector buttons, TUNE knob
  BitmapLegendFrame = 0x1300,  // 140 x 158: the lit screen's grid and labels; no 0x1301
  // Each lamp is an icon: image 0 (number below) all transparent, image 1 (number + 1) lit.
  BitmapLampCm1 = 0x1500,  // 6 x 5 each
  BitmapLampCm2 = 0x1600,
  BitmapLampBth = 0x1700,
  BitmapLampMkr = 0x1800,
  BitmapLampNv1 = 0x1900,
  BitmapLampNv2 = 0x2000,
  BitmapLampDme = 0x2100,
  BitmapLampAdf = 0x2200,
  // Image 1 of each lamp, lit.
  BitmapLampCm1Lit = 0x1501,
  BitmapLampCm2Lit = 0x1601,
  BitmapLampBthLit = 0x1701,
  BitmapLampMkrLit = 0x1801,
  BitmapLampNv1Lit = 0x1901,
  BitmapLampNv2Lit = 0x2001,
  BitmapLampDmeLit = 0x2101,
  BitmapLampAdfLit = 0x2201,
};
