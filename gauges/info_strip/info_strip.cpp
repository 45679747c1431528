// Kv_InfoStrip: the mini display, a wide low strip. Mach over a radio altitude that
// changes colour with height, an angle-of-attack bar beside its colour scale, wind speed
// and direction over an arrow circling the aircraft symbol, a column of signed readouts
// and a clock, all behind a cover that blanks the screen while the display is off.
// No clickable areas.
#include "frame/gauge.h"
#include "gauges/info_strip/bitmaps.h"

const char GaugeName[] = "Kv_InfoStrip";

enum InfoStripToken : uint32_t {
  TokenClockHours = 3,       // hours, a double
  TokenClockMinutes = 4,     // minutes, a double
  TokenMach = 64,            // Mach number times 20480 (65536 / 3.2), a double
  TokenHeading = 84,         // degrees, a double
  TokenOat = 341,            // degrees Celsius, a double
  TokenWindSpeed = 343,      // knots, a double
  TokenWindDirection = 344,  // degrees, a double
  TokenAoa = 349,            // 0 to 32767: the bar is empty at 32767 and full at 0, a double
  TokenTat = 350,            // degrees Celsius / 256, a double
  TokenGForce = 351,         // G times 624, a double
  TokenRadioAltitude = 614,  // metres, reading 2.0 on the ground, a double
  TokenAilTrim = 783,        // trim / 232.09, a double
  TokenDisplayPower = 769,   // 0 while the display is off
};

// Module variables, refreshed at every update in this order.
#define INFO_STRIP_VARIABLES(Row)                                                                                   \
  Row(MachVar, TokenMach) Row(WindDirectionVar, TokenWindDirection) Row(RadioAltitudeVar, TokenRadioAltitude)       \
      Row(HeadingVar, TokenHeading) Row(GForceVar, TokenGForce) Row(TatVar, TokenTat) Row(AilTrimVar, TokenAilTrim) \
          Row(AoaVar, TokenAoa) Row(OatVar, TokenOat)
MODULE_VARIABLES(INFO_STRIP_VARIABLES)

void UpdateStep(void) {}
void FirstDrawSetup(void) {}

// Drawn while `shown` holds; a NaN reading makes every condition false and hides it.
// Only the hidden bit changes.
static void ShowWhen(ElementRecord* element, bool shown) {
  if (shown)
    element->ImageFlags &= ~static_cast<uint32_t>(ImageFlagHidden);
  else
    element->ImageFlags |= ImageFlagHidden;
}

// --- Mach -------------------------------------------------------------------------------

static double GAUGE_CALL MachText(ElementRecord* element) {
  float mach = static_cast<float>(3.2 * MachVar.Value / 65536.0);
  if (0.0f > mach) mach = 0.0f;
  return ReadoutText(element, "%04.2f", mach);
}

// --- Radio altitude: three strings in one box, drawn by band ------------------------------
// The bands overlap by under a foot at 199 to 200 and 999 to 1000, where the later
// (higher) band's identical text lies on top.

static float RadioAltitudeFeet() { return static_cast<float>((RadioAltitudeVar.Value - 2.0) * 3.28084); }

static double RadioAltitudeText(ElementRecord* element, float printed, bool shown) {
  ShowWhen(element, shown);
  return ReadoutText(element, "%05.0f", printed);
}

// A negative height reads as ground level.
static double GAUGE_CALL RadioAltitudeRedText(ElementRecord* element) {
  float feet = RadioAltitudeFeet();
  if (0.0f > feet) feet = 0.0f;
  return RadioAltitudeText(element, feet, feet < 200.0f);
}
static double GAUGE_CALL RadioAltitudeYellowText(ElementRecord* element) {
  float feet = RadioAltitudeFeet();
  return RadioAltitudeText(element, feet, 199.0f < feet && feet < 1000.0f);
}
static double GAUGE_CALL RadioAltitudeWhiteText(ElementRecord* element) {
  float feet = RadioAltitudeFeet();
  return RadioAltitudeText(element, feet, feet > 999.0f);
}

// --- Signed readouts: a positive string and, one place further left, a negative string ---
// The positive string's floor lies just below 0 and is compared in double precision
// against the single-precision reading, so readings within it show on both strings.

static const double TrimPositiveFloor = -0.001;
static const double PositiveFloor = -0.01;

static double SignedReadoutText(ElementRecord* element, const char* format, float value, bool shown) {
  ShowWhen(element, shown);
  return ReadoutText(element, format, value);
}

static float AilTrim() { return static_cast<float>(232.09 * AilTrimVar.Value); }
static float GForce() { return static_cast<float>(GForceVar.Value / 624.0); }
static float Tat() { return static_cast<float>(256.0 * TatVar.Value); }
static float Oat() { return static_cast<float>(OatVar.Value); }

static double GAUGE_CALL AilTrimPositiveText(ElementRecord* element) {
  float v = AilTrim();
  return SignedReadoutText(element, "%02.0f", v, static_cast<double>(v) > TrimPositiveFloor);
}
static double GAUGE_CALL AilTrimNegativeText(ElementRecord* element) {
  float v = AilTrim();
  return SignedReadoutText(element, "%03.0f", v, v < 0.0f);
}
static double GAUGE_CALL GForcePositiveText(ElementRecord* element) {
  float v = GForce();
  return SignedReadoutText(element, "%04.1f", v, static_cast<double>(v) > PositiveFloor);
}
static double GAUGE_CALL GForceNegativeText(ElementRecord* element) {
  float v = GForce();
  return SignedReadoutText(element, "%05.1f", v, v < 0.0f);
}
static double GAUGE_CALL TatPositiveText(ElementRecord* element) {
  float v = Tat();
  return SignedReadoutText(element, "%03.0f", v, static_cast<double>(v) > PositiveFloor);
}
static double GAUGE_CALL TatNegativeText(ElementRecord* element) {
  float v = Tat();
  return SignedReadoutText(element, "%04.0f", v, v < 0.0f);
}
static double GAUGE_CALL OatPositiveText(ElementRecord* element) {
  float v = Oat();
  return SignedReadoutText(element, "%04.1f", v, static_cast<double>(v) > PositiveFloor);
}
static double GAUGE_CALL OatNegativeText(ElementRecord* element) {
  float v = Oat();
  return SignedReadoutText(element, "%05.1f", v, v < 0.0f);
}

// --- Own-variable texts: clock and wind ----------------------------------------------------

static double OwnValueText(ElementRecord* element, const char* format) {
  return ReadoutText(element, format, static_cast<float>(As<StringElement>(element)->Source.Value));
}

// The colon belongs to the hours, so the minutes string can sit right after it.
static double GAUGE_CALL ClockHoursText(ElementRecord* element) { return OwnValueText(element, "%02.0f:"); }
static double GAUGE_CALL ClockMinutesText(ElementRecord* element) { return OwnValueText(element, "%02.0f"); }

static double GAUGE_CALL WindText(ElementRecord* element) { return OwnValueText(element, "%03.0f"); }

// --- Wind arrow and AOA bar ------------------------------------------------------------------

// Wind direction relative to the heading, unwrapped: the calibration table spans one turn
// from 0 to 360 and the host holds values outside it.
static double GAUGE_CALL RelativeWindAngle(ElementRecord* element) {
  element->ImageFlags |= ImageFlagUpdated;
  return WindDirectionVar.Value - HeadingVar.Value;
}

// 0 with AoaVar at 32767 (no bar), 100 with AoaVar at 0 (a full white bar); unclamped.
static double GAUGE_CALL AoaBarY(ElementRecord* element) {
  element->ImageFlags |= ImageFlagUpdated;
  return 100.0 * (1.0 - AoaVar.Value / 32767.0);
}

// The bar's horizontal axis has the range 0 to 0: whatever it returns, it never moves.
static double GAUGE_CALL AxisPassThrough(ElementRecord* element) {
  element->ImageFlags |= ImageFlagUpdated;
  return As<MovingImageElement>(element)->SourceX.Value;
}

// --- Legend and cover ------------------------------------------------------------------------

static double GAUGE_CALL MiniLegendImage(ElementRecord* element) {
  element->ImageFlags |= ImageFlagUpdated;
  return 0.0;
}

// The display power as the image index: 0 shows the cover, 1 an image the module lacks.
static double GAUGE_CALL MiniCoverImage(ElementRecord* element) {
  element->ImageFlags |= ImageFlagUpdated;
  return As<IconElement>(element)->Source.Value;
}

// 0 and 360 side by side at the top of the circle: one clockwise turn.
static NonlinearityPoint WindArrowTable[] = {
    {380, 54, 0.0, {}},
    {379, 54, 360.0, {}},
};

extern IconElement Legend, Cover;
extern StringElement MachWindow, RadioAltitudeRed, RadioAltitudeYellow, RadioAltitudeWhite;
extern MovingImageElement AoaBar;
extern StringElement WindSpeedWindow, WindDirectionWindow;
extern NeedleElement WindArrow;
extern StringElement AilTrimPositive, AilTrimNegative, GForcePositive, GForceNegative;
extern StringElement TatPositive, TatNegative, OatPositive, OatNegative;
extern StringElement ClockHours, ClockMinutes;

// The chain's order, bottom to top: each row is linked to the row after it.
using Chain =
    ElementChain<RootElement, Legend, MachWindow, RadioAltitudeRed, RadioAltitudeYellow, RadioAltitudeWhite, AoaBar,
                 WindSpeedWindow, WindDirectionWindow, WindArrow, AilTrimPositive, AilTrimNegative, GForcePositive,
                 GForceNegative, TatPositive, TatNegative, OatPositive, OatNegative, ClockHours, ClockMinutes, Cover>;

// Element chain, bottom to top. String boxes end at x 695, two pixels past the face.
// clang-format off
//                                                                                    bitmap            x    y   box w   h  colour        token              callback
constinit StaticImageElement RootElement   = Chain::Row<RootElement>(        StaticImage(BitmapBackground, 0,   0));
constinit IconElement Legend               = Chain::Row<Legend>(             Icon(BitmapLegend,           53,   0,                            0,                 MiniLegendImage));
constinit StringElement MachWindow         = Chain::Row<MachWindow>(         String(                      87,  28,  608, 50, ColourWhite,  0,                 MachText));
constinit StringElement RadioAltitudeRed   = Chain::Row<RadioAltitudeRed>(   String(                      80, 101,  615, 50, ColourRed,    0,                 RadioAltitudeRedText));
constinit StringElement RadioAltitudeYellow= Chain::Row<RadioAltitudeYellow>(String(                      80, 101,  615, 50, ColourYellow, 0,                 RadioAltitudeYellowText));
constinit StringElement RadioAltitudeWhite = Chain::Row<RadioAltitudeWhite>( String(                      80, 101,  615, 50, ColourWhite,  0,                 RadioAltitudeWhiteText));
constinit MovingImageElement AoaBar        = Chain::Row<AoaBar>(             MovingImage(BitmapAoaStrip, 236,  33, /* x */ 0, AxisPassThrough, /* y */ 0, 0.0, 100.0, AoaBarY));
constinit StringElement WindSpeedWindow    = Chain::Row<WindSpeedWindow>(    String(                     320,  27,  375, 38, ColourWhite,  TokenWindSpeed,    WindText));
constinit StringElement WindDirectionWindow= Chain::Row<WindDirectionWindow>(String(                     400,  27,  295, 38, ColourWhite,  TokenWindDirection, WindText));
constinit NeedleElement WindArrow          = Chain::Row<WindArrow>(          Needle(BitmapNeedle,        377,  96, /* pivot */ 3, 7, 0, WindArrowTable, 2, RelativeWindAngle));
constinit StringElement AilTrimPositive    = Chain::Row<AilTrimPositive>(    String(                     566,   3,  129, 38, ColourWhite,  0,                 AilTrimPositiveText));
constinit StringElement AilTrimNegative    = Chain::Row<AilTrimNegative>(    String(                     554,   3,  141, 38, ColourWhite,  0,                 AilTrimNegativeText));
constinit StringElement GForcePositive     = Chain::Row<GForcePositive>(     String(                     566,  31,  129, 38, ColourWhite,  0,                 GForcePositiveText));
constinit StringElement GForceNegative     = Chain::Row<GForceNegative>(     String(                     554,  31,  141, 38, ColourWhite,  0,                 GForceNegativeText));
constinit StringElement TatPositive        = Chain::Row<TatPositive>(        String(                     566,  61,  129, 38, ColourWhite,  0,                 TatPositiveText));
constinit StringElement TatNegative        = Chain::Row<TatNegative>(        String(                     554,  61,  141, 38, ColourWhite,  0,                 TatNegativeText));
constinit StringElement OatPositive        = Chain::Row<OatPositive>(        String(                     566,  91,  129, 38, ColourWhite,  0,                 OatPositiveText));
constinit StringElement OatNegative        = Chain::Row<OatNegative>(        String(                     554,  91,  141, 38, ColourWhite,  0,                 OatNegativeText));
constinit StringElement ClockHours         = Chain::Row<ClockHours>(         String(                     566, 120,  129, 38, ColourWhite,  TokenClockHours,   ClockHoursText));
constinit StringElement ClockMinutes       = Chain::Row<ClockMinutes>(       String(                     605, 120,   90, 38, ColourWhite,  TokenClockMinutes, ClockMinutesText));
constinit IconElement Cover                = Chain::Row<Cover>(              Icon(BitmapCover,            52,   0,                            TokenDisplayPower, MiniCoverImage));
// clang-format on

MouseArea MouseAreas[] = {
    ParentArea(),
    EndOfParentArea(),
    EndOfListArea(),
};
