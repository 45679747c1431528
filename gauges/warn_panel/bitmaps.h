// bitmaps.h: the annunciator panel's bitmap resources, by number. Every icon shows
// bitmap N as image 0 and N + 1 as image 1.
#pragma once

enum WarnPanelBitmap : int {
  BitmapBezel = 0x0100,     // 598 x 310: frame, near-black screen, test button near (573, 284)
  BitmapCaptions = 0x1100,  // 499 x 223: all 36 captions lit on transparent black
  BitmapCaptionsHidden = 0x1101,  // 6 x 6, all transparent: no caption shows

  // Covers: N is a 121 x 21 near-black patch (dark), N + 1 a 3 x 3 transparent one (lit).
  BitmapFire1Cover = 0x1200,
  BitmapFire2Cover = 0x1300,
  BitmapEngine1OffCover = 0x1400,
  BitmapEngine2OffCover = 0x1500,
  BitmapOilTemp1Cover = 0x1600,
  BitmapOilTemp2Cover = 0x1700,
  BitmapOilPress1Cover = 0x1800,
  BitmapOilPress2Cover = 0x1900,
  BitmapGen1Cover = 0x2000,
  BitmapGen2Cover = 0x2100,
  BitmapFailure1Cover = 0x2200,
  BitmapFailure2Cover = 0x2300,
  BitmapStart1Cover = 0x2400,
  BitmapStart2Cover = 0x2500,
  BitmapReverser1Cover = 0x2600,
  BitmapReverser2Cover = 0x2700,
  BitmapFuelLowLeftCover = 0x2800,
  BitmapFuelLowCentreCover = 0x2900,
  BitmapFuelLowRightCover = 0x3000,
  BitmapStallCover = 0x3100,
  BitmapOverspeedCover = 0x3200,
  BitmapGearCover = 0x3300,
  BitmapFlapsCover = 0x3400,
  BitmapVoltsCover = 0x3500,
  BitmapHydraulicCover = 0x3600,
  BitmapVacuumCover = 0x3700,
  BitmapAmpsCover = 0x3800,
  BitmapParkingBrakeCover = 0x3900,
  BitmapBrakesCover = 0x4000,
  BitmapSpoilersCover = 0x4100,
  BitmapDoorOpenCover = 0x4200,
  BitmapAntiIceCover = 0x4300,
  BitmapStrobeCover = 0x4400,
  BitmapNavLightsCover = 0x4500,
  BitmapTaxiLightsCover = 0x4600,
  BitmapLandingLightsCover = 0x4700,
};

// Where the caption layer stands on the gauge.
enum WarnPanelCaptionLayer : int { CaptionLayerX = 52, CaptionLayerY = 45 };
