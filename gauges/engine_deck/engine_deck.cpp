// Kv_EngineDeck: the engine indication display of a twin. N1, N2, ITT, EGT, oil temperature
// and pressure of both engines; flaps, leading-edge flaps and spoilers; battery and load;
// tank quantities, fuel flows, total fuel, endurance and range. A black cover hides it all
// while the display is off. Reads host variables only: no clickable areas.
#include "frame/gauge.h"
#include "gauges/engine_deck/bitmaps.h"
#include "gauges/engine_deck/tokens.h"

const char GaugeName[] = "Kv_EngineDeck";

// Module variables, refreshed at every update in this order.
#define ENGINE_DECK_VARIABLES(Row)                                                                          \
  Row(IttLeftVar, TokenIttLeft) Row(IttRightVar, TokenIttRight) Row(OilTempLeftVar, TokenOilTempLeft)       \
      Row(OilTempRightVar, TokenOilTempRight) Row(EgtLeftVar, TokenEgtLeft) Row(EgtRightVar, TokenEgtRight) \
          Row(OilPressLeftVar, TokenOilPressLeft) Row(OilPressRightVar, TokenOilPressRight)                 \
              Row(FuelTotalVar, TokenFuelTotal) Row(FuelFlowLeftVar, TokenFuelFlowLeft)                     \
                  Row(FuelFlowRightVar, TokenFuelFlowRight) Row(RangeSpeedVar, TokenRangeSpeed)             \
                      Row(FlapInputVar, TokenFlapInput) Row(DisplayPowerVar, TokenDisplayPower)
MODULE_VARIABLES(ENGINE_DECK_VARIABLES)

// The flap panel's state. The leading-edge flaps have no variable of their own: their
// targets follow the detent and their bars travel toward the targets a step per call.
int32_t FlapDetent = 0;  // trailing-edge detent, degrees: 0, 5, 10, 15, 25, 30 or 40
int32_t IlefTarget = 0;  // 0 or 40, in trailing-edge units (40 is the ILEF 100 mark)
int32_t IlefTravel = 0;  // 0 to 100 percent, steps of 2
int32_t OlefTarget = 0;  // 0, 50 or 100 percent
int32_t OlefTravel = 0;  // 0 to 100 percent, steps of 1

void UpdateStep(void) {}

void FirstDrawSetup(void) {
  IlefTarget = 0;
  FlapDetent = 0;
  IlefTravel = 0;
  OlefTarget = 0;
  OlefTravel = 0;
}

// The elements, in drawing order; the table at the bottom gives their settings.
extern StaticImageElement RootElement;
extern IconElement FacePlate, Cover;
extern MovingImageElement N1LeftBar, N1RightBar, IttLeftBar, IttRightBar, FuelLeftBar, FuelCentreBar, FuelRightBar,
    TefBar, IlefBar, OlefBar, SpoilerLeftBar, SpoilerRightBar;
extern SliderElement N1LeftPointer, N1RightPointer, TefPointer, IlefPointer, OlefPointer, SpoilerLeftPointer,
    SpoilerRightPointer;
extern StringElement N1LeftDigits, N1RightDigits, N2LeftDigits, N2RightDigits, OilTempLeftDigits, OilTempRightDigits,
    IttLeftDigits, IttRightDigits, EgtLeftDigits, EgtRightDigits, OilPressLeftDigits, OilPressRightDigits,
    QuantityLeftDigits, QuantityCentreDigits, QuantityRightDigits, FuelFlowLeftDigits, FuelFlowRightDigits,
    FuelTotalDigits, EnduranceDigits, RangeKmDigits, RangeNmDigits, BatteryDigits, LoadDigits;

static inline void MarkUpdated(ElementRecord* element) { element->ImageFlags |= ImageFlagUpdated; }

// Above the limit gives the limit, then below 0 gives 0. A value that is not a number
// fails both tests and passes unchanged.
template <typename Number>
static inline Number Clamp(Number value, Number limit) {
  if (value > limit) value = limit;
  if (value < 0) value = 0;
  return value;
}

// Sliders and moving images keep their axis records at different places.
static const VariableRecord& XAxis(ElementRecord* element) {
  if (element->Kind == KindSlider) return As<SliderElement>(element)->SourceX;
  return As<MovingImageElement>(element)->SourceX;
}
static const VariableRecord& YAxis(ElementRecord* element) {
  if (element->Kind == KindSlider) return As<SliderElement>(element)->SourceY;
  return As<MovingImageElement>(element)->SourceY;
}

// ---- Axes: bars and pointers that show a host variable directly ----

static double GAUGE_CALL AxisPassThrough(ElementRecord* element) {
  MarkUpdated(element);
  return XAxis(element).Value;
}

// Each bar's limit is the end of its range; each pointer's is full travel, where the N1
// pointers reach the 100 % mark and the spoiler pointers the 100 mark.
static constinit const struct {
  const ElementRecord* element;
  double limit;
} AxisLimits[] = {
    {&N1LeftBar.Head, 110},
    {&N1RightBar.Head, 110},
    {&N1LeftPointer.Head, 16384},
    {&N1RightPointer.Head, 16384},
    {&FuelLeftBar.Head, 1500},
    {&FuelCentreBar.Head, 1500},
    {&FuelRightBar.Head, 1500},
    {&TefBar.Head, 40},
    {&SpoilerLeftBar.Head, 16384},
    {&SpoilerRightBar.Head, 16384},
    {&SpoilerLeftPointer.Head, 16384},
    {&SpoilerRightPointer.Head, 16384},
};

static double GAUGE_CALL ClampedAxis(ElementRecord* element) {
  MarkUpdated(element);
  double value = YAxis(element).Value;
  for (const auto& row : AxisLimits)
    if (row.element == element) return Clamp(value, row.limit);
  return value;
}

// ---- Images ----

static double GAUGE_CALL FacePlateImage(ElementRecord* element) {
  MarkUpdated(element);
  return 0.0;
}

// Image 0 is the covering black; image 1 is clear.
static double GAUGE_CALL DisplayCoverImage(ElementRecord* element) {
  MarkUpdated(element);
  return DisplayPowerVar.Value;
}

// ---- Readouts ----

// The constants stand as the display's makers wrote them, not as 5/9 or 1/144.
static double Unconverted(double value) { return value; }
static double RankineToCelsius(double rankine) { return ((rankine - 459.7) - 32) * 0.5556; }
static double ToPsi(double value) { return value * 0.00694; }

// A printf format, and what the field shows instead when its value is not a number: dashes
// in the figure's own shape, never the C library's "nan".
struct ReadoutFormat {
  const char* figure;
  const char* noFigure;
};
static const ReadoutFormat Digits3 = {"%03.0f", "---"};
static const ReadoutFormat Digits4 = {"%04.0f", "----"};
static const ReadoutFormat Digits5 = {"%05.0f", "-----"};
static const ReadoutFormat Tenths = {"%5.1f", "---.-"};
static const ReadoutFormat Hundredths = {"%5.2f", "--.--"};

static double ShowFigure(ElementRecord* element, const ReadoutFormat& format, float value) {
  MarkUpdated(element);
  StringElement* text = As<StringElement>(element);
  if (__builtin_isnan(value))
    WriteText(text, "%s", format.noFigure);
  else
    WriteText(text, format.figure, static_cast<double>(value));
  return 0.0;
}

// What each readout shows: its source (the element's own record or a module variable),
// its upper limit in single precision (0 where it has none), and its format.
static constinit const struct ReadoutRow {
  const ElementRecord* element;
  const VariableRecord* source;
  float limit;
  const ReadoutFormat& format;
} Readouts[] = {
    {&N1LeftDigits.Head, &N1LeftDigits.Source, 110, Digits3},
    {&N1RightDigits.Head, &N1RightDigits.Source, 110, Digits3},
    {&N2LeftDigits.Head, &N2LeftDigits.Source, 110, Digits3},
    {&N2RightDigits.Head, &N2RightDigits.Source, 110, Digits3},
    {&OilTempLeftDigits.Head, &OilTempLeftVar, 999, Digits3},
    {&OilTempRightDigits.Head, &OilTempRightVar, 999, Digits3},
    {&IttLeftDigits.Head, &IttLeftVar, 1100, Digits3},
    {&IttRightDigits.Head, &IttRightVar, 1100, Digits3},
    {&EgtLeftDigits.Head, &EgtLeftVar, 999, Digits3},
    {&EgtRightDigits.Head, &EgtRightVar, 999, Digits3},
    {&OilPressLeftDigits.Head, &OilPressLeftVar, 999, Digits3},
    {&OilPressRightDigits.Head, &OilPressRightVar, 999, Digits3},
    {&QuantityLeftDigits.Head, &QuantityLeftDigits.Source, 1500, Digits4},
    {&QuantityCentreDigits.Head, &QuantityCentreDigits.Source, 1500, Digits4},
    {&QuantityRightDigits.Head, &QuantityRightDigits.Source, 1500, Digits4},
    {&FuelFlowLeftDigits.Head, &FuelFlowLeftDigits.Source, 25000, Digits5},
    {&FuelFlowRightDigits.Head, &FuelFlowRightDigits.Source, 25000, Digits5},
    {&FuelTotalDigits.Head, &FuelTotalDigits.Source, 50000, Digits5},
    {&BatteryDigits.Head, &BatteryDigits.Source, 0, Tenths},
    {&LoadDigits.Head, &LoadDigits.Source, 0, Tenths},
};

// Convert in double, round to single, clamp where the readout has a limit, write.
static double ShowReadout(ElementRecord* element, double (*convert)(double)) {
  for (const ReadoutRow& row : Readouts) {
    if (row.element != element) continue;
    float value = static_cast<float>(convert(row.source->Value));
    if (row.limit != 0) value = Clamp(value, row.limit);
    return ShowFigure(element, row.format, value);
  }
  MarkUpdated(element);
  return 0.0;
}

// The frame's ReadoutText(element, format, value) writes a figure; this one is the element
// callback that picks the figure's source, limit and format from the table above.
static double GAUGE_CALL ReadoutText(ElementRecord* element) { return ShowReadout(element, Unconverted); }
static double GAUGE_CALL TemperatureText(ElementRecord* element) { return ShowReadout(element, RankineToCelsius); }
static double GAUGE_CALL OilPressureText(ElementRecord* element) { return ShowReadout(element, ToPsi); }

// Unlike the ITT digits, which go on to 1100, the bar stops just below the 1000 mark.
static double GAUGE_CALL IttBar(ElementRecord* element) {
  MarkUpdated(element);
  const VariableRecord& source = element == &IttLeftBar.Head ? IttLeftVar : IttRightVar;
  return Clamp(RankineToCelsius(source.Value), 999.0);
}

// Hours of fuel at the present total flow; infinite with both flows at 0.
static double Endurance() { return FuelTotalVar.Value / (FuelFlowRightVar.Value + FuelFlowLeftVar.Value); }

// Kilometres, from the unclamped endurance rather than the hours shown.
static double RangeKm() { return Endurance() * (1.852 * RangeSpeedVar.Value); }

static double GAUGE_CALL EnduranceHoursText(ElementRecord* element) {
  float hours = static_cast<float>(Endurance());
  // Compared in double; the single nearest 99.99 still prints as 99.99.
  if (hours > 99.99) hours = 99.99f;
  if (hours < 0) hours = 0;
  return ShowFigure(element, Hundredths, hours);
}

static double GAUGE_CALL RangeKmText(ElementRecord* element) {
  return ShowFigure(element, Digits5, Clamp(static_cast<float>(RangeKm()), 99999.0f));
}

static double GAUGE_CALL RangeNmText(ElementRecord* element) {
  return ShowFigure(element, Digits5, Clamp(static_cast<float>(RangeKm() * 0.5399568), 99999.0f));
}

// ---- Flap panel ----
// Both callbacks of each element do its work; an x callback then returns its x record, a
// y callback the value its global had before its own work, so each pass over the elements
// moves a bar two steps.

// The flap index, input / 409.6 truncated toward zero; a quotient that is not a number or
// lies outside the 32-bit range counts as 0 rather than being converted.
static int32_t FlapIndex(double input) {
  double quotient = input / 409.6;
  if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) return 0;
  return static_cast<int32_t>(quotient);
}

static int32_t DetentFor(int32_t index) {
  if (index <= 5) return 0;
  if (index <= 12) return 5;
  if (index <= 19) return 10;
  if (index <= 25) return 15;
  if (index <= 32) return 25;
  if (index <= 39) return 30;
  return 40;
}

// Up, half out for the take-off detents, fully out from 25.
static int32_t OlefTargetFor(int32_t detent) {
  if (detent <= 4) return 0;
  if (detent <= 24) return 50;
  return 100;
}

static void RecomputeFlapDetent() { FlapDetent = DetentFor(FlapIndex(FlapInputVar.Value)); }
static void RecomputeIlefTarget() { IlefTarget = FlapDetent > 4 ? 40 : 0; }
static void RecomputeOlefTarget() { OlefTarget = OlefTargetFor(FlapDetent); }

static void StepOlefTravel() {
  int32_t target = OlefTargetFor(FlapDetent);
  if (OlefTravel < target)
    ++OlefTravel;
  else if (OlefTravel > target)
    --OlefTravel;
}

static void StepIlefTravel() {
  if (FlapDetent > 4) {
    if (IlefTravel <= 99) IlefTravel += 2;
  } else if (IlefTravel > 0) {
    IlefTravel -= 2;
  }
}

static double FlapX(ElementRecord* element, void (*work)()) {
  MarkUpdated(element);
  work();
  return XAxis(element).Value;
}

static double FlapY(ElementRecord* element, const int32_t& shown, void (*work)()) {
  MarkUpdated(element);
  int32_t before = shown;
  work();
  return static_cast<double>(before);
}

static double GAUGE_CALL TefDetentX(ElementRecord* element) { return FlapX(element, RecomputeFlapDetent); }
static double GAUGE_CALL TefDetentY(ElementRecord* element) { return FlapY(element, FlapDetent, RecomputeFlapDetent); }
static double GAUGE_CALL IlefTargetX(ElementRecord* element) { return FlapX(element, RecomputeIlefTarget); }
static double GAUGE_CALL IlefTargetY(ElementRecord* element) { return FlapY(element, IlefTarget, RecomputeIlefTarget); }
static double GAUGE_CALL IlefTravelX(ElementRecord* element) { return FlapX(element, StepIlefTravel); }
static double GAUGE_CALL IlefTravelY(ElementRecord* element) { return FlapY(element, IlefTravel, StepIlefTravel); }
static double GAUGE_CALL OlefTargetX(ElementRecord* element) { return FlapX(element, RecomputeOlefTarget); }
static double GAUGE_CALL OlefTargetY(ElementRecord* element) { return FlapY(element, OlefTarget, RecomputeOlefTarget); }
static double GAUGE_CALL OlefTravelX(ElementRecord* element) { return FlapX(element, StepOlefTravel); }
static double GAUGE_CALL OlefTravelY(ElementRecord* element) { return FlapY(element, OlefTravel, StepOlefTravel); }

// ---- Element chain ----

static constexpr double N1PointerScale = -203.0 / 16384;  // full travel up to the 100 % mark
static constexpr double SpoilerPointerScale = 81.0 / 16384;
static constexpr double FlapPointerScale = 2.025;  // pixels per trailing-edge degree
static constexpr double OlefPointerScale = 0.81;   // pixels per percent

enum : int32_t { BoxHeight = 38 };

// The chain's order, bottom to top: each row is linked to the row after it.
using Chain = ElementChain<RootElement, FacePlate, N1LeftBar, N1RightBar, N1LeftDigits, N1RightDigits, N1LeftPointer,
                           N1RightPointer, N2LeftDigits, N2RightDigits, OilTempLeftDigits, OilTempRightDigits,
                           IttLeftBar, IttRightBar, IttLeftDigits, IttRightDigits, EgtLeftDigits, EgtRightDigits,
                           OilPressLeftDigits, OilPressRightDigits, FuelLeftBar, FuelCentreBar, FuelRightBar,
                           QuantityLeftDigits, QuantityCentreDigits, QuantityRightDigits, FuelFlowLeftDigits,
                           FuelFlowRightDigits, FuelTotalDigits, EnduranceDigits, RangeKmDigits, RangeNmDigits, TefBar,
                           TefPointer, IlefBar, IlefPointer, OlefBar, OlefPointer, SpoilerLeftBar, SpoilerLeftPointer,
                           SpoilerRightBar, SpoilerRightPointer, BatteryDigits, LoadDigits, Cover>;

// Element chain, bottom (row 1) to top (row 45). Sliders and moving images move along y
// only: their x records carry token 0 and x scale or range 0. Every string box ends at x 600.
// clang-format off
//row                                                                                       bitmap                      x    y
/* 1*/ constinit StaticImageElement RootElement          = Chain::Row<RootElement>(         StaticImage(BitmapBezel,       0,   0));
/* 2*/ constinit IconElement FacePlate                   = Chain::Row<FacePlate>(           Icon(BitmapFace,              50,  49, 0,                                 FacePlateImage));
//                                                                                                                                 x token, callback      y token               y range        y callback
/* 3*/ constinit MovingImageElement N1LeftBar            = Chain::Row<N1LeftBar>(           MovingImage(BitmapN1LeftBar,   78, 132, 0, AxisPassThrough,    TokenN1Left,          0, 110,        ClampedAxis));
/* 4*/ constinit MovingImageElement N1RightBar           = Chain::Row<N1RightBar>(          MovingImage(BitmapN1RightBar, 147, 132, 0, AxisPassThrough,    TokenN1Right,         0, 110,        ClampedAxis));
//                                                                                                    x    y   box w      h          colour       token                 callback
/* 5*/ constinit StringElement N1LeftDigits              = Chain::Row<N1LeftDigits>(        String(    62,  84,   538, BoxHeight, ColourWhite, TokenN1Left,          ReadoutText));
/* 6*/ constinit StringElement N1RightDigits             = Chain::Row<N1RightDigits>(       String(   129,  84,   471, BoxHeight, ColourWhite, TokenN1Right,         ReadoutText));
//                                                                                                                                 x token, x scale, callback   y token                y scale              y callback
/* 7*/ constinit SliderElement N1LeftPointer             = Chain::Row<N1LeftPointer>(       Slider(BitmapN1LeftPointer,   64, 348, 0, 0, AxisPassThrough,    TokenN1LeftPointer,    N1PointerScale,      ClampedAxis));
/* 8*/ constinit SliderElement N1RightPointer            = Chain::Row<N1RightPointer>(      Slider(BitmapN1RightPointer, 154, 348, 0, 0, AxisPassThrough,    TokenN1RightPointer,   N1PointerScale,      ClampedAxis));
/* 9*/ constinit StringElement N2LeftDigits              = Chain::Row<N2LeftDigits>(        String(    62, 392,   538, BoxHeight, ColourWhite, TokenN2Left,          ReadoutText));
/*10*/ constinit StringElement N2RightDigits             = Chain::Row<N2RightDigits>(       String(   129, 392,   471, BoxHeight, ColourWhite, TokenN2Right,         ReadoutText));
/*11*/ constinit StringElement OilTempLeftDigits         = Chain::Row<OilTempLeftDigits>(   String(    62, 450,   538, BoxHeight, ColourWhite, 0,                    TemperatureText));
/*12*/ constinit StringElement OilTempRightDigits        = Chain::Row<OilTempRightDigits>(  String(   129, 450,   471, BoxHeight, ColourWhite, 0,                    TemperatureText));
/*13*/ constinit MovingImageElement IttLeftBar           = Chain::Row<IttLeftBar>(          MovingImage(BitmapIttLeftBar, 220, 132, 0, AxisPassThrough,    0,                    0, 1100,       IttBar));
/*14*/ constinit MovingImageElement IttRightBar          = Chain::Row<IttRightBar>(         MovingImage(BitmapIttRightBar,289, 132, 0, AxisPassThrough,    0,                    0, 1100,       IttBar));
/*15*/ constinit StringElement IttLeftDigits             = Chain::Row<IttLeftDigits>(       String(   204,  84,   396, BoxHeight, ColourWhite, 0,                    TemperatureText));
/*16*/ constinit StringElement IttRightDigits            = Chain::Row<IttRightDigits>(      String(   272,  84,   328, BoxHeight, ColourWhite, 0,                    TemperatureText));
/*17*/ constinit StringElement EgtLeftDigits             = Chain::Row<EgtLeftDigits>(       String(   204, 392,   396, BoxHeight, ColourWhite, 0,                    TemperatureText));
/*18*/ constinit StringElement EgtRightDigits            = Chain::Row<EgtRightDigits>(      String(   272, 392,   328, BoxHeight, ColourWhite, 0,                    TemperatureText));
/*19*/ constinit StringElement OilPressLeftDigits        = Chain::Row<OilPressLeftDigits>(  String(   204, 450,   396, BoxHeight, ColourWhite, 0,                    OilPressureText));
/*20*/ constinit StringElement OilPressRightDigits       = Chain::Row<OilPressRightDigits>( String(   272, 450,   328, BoxHeight, ColourWhite, 0,                    OilPressureText));
/*21*/ constinit MovingImageElement FuelLeftBar          = Chain::Row<FuelLeftBar>(         MovingImage(BitmapFuelLeftBar,   103, 527, 0, AxisPassThrough, TokenFuelLeftTank,    0, 1500,       ClampedAxis));
/*22*/ constinit MovingImageElement FuelCentreBar        = Chain::Row<FuelCentreBar>(       MovingImage(BitmapFuelCentreBar, 111, 527, 0, AxisPassThrough, TokenFuelCentreTank,  0, 1500,       ClampedAxis));
/*23*/ constinit MovingImageElement FuelRightBar         = Chain::Row<FuelRightBar>(        MovingImage(BitmapFuelRightBar,  119, 527, 0, AxisPassThrough, TokenFuelRightTank,   0, 1500,       ClampedAxis));
/*24*/ constinit StringElement QuantityLeftDigits        = Chain::Row<QuantityLeftDigits>(  String(   185, 646,   415, BoxHeight, ColourWhite, TokenFuelLeftTank,    ReadoutText));
/*25*/ constinit StringElement QuantityCentreDigits      = Chain::Row<QuantityCentreDigits>(String(   261, 646,   339, BoxHeight, ColourWhite, TokenFuelCentreTank,  ReadoutText));
/*26*/ constinit StringElement QuantityRightDigits       = Chain::Row<QuantityRightDigits>( String(   332, 646,   268, BoxHeight, ColourWhite, TokenFuelRightTank,   ReadoutText));
/*27*/ constinit StringElement FuelFlowLeftDigits        = Chain::Row<FuelFlowLeftDigits>(  String(   206, 569,   394, BoxHeight, ColourWhite, TokenFuelFlowLeft,    ReadoutText));
/*28*/ constinit StringElement FuelFlowRightDigits       = Chain::Row<FuelFlowRightDigits>( String(   301, 569,   299, BoxHeight, ColourWhite, TokenFuelFlowRight,   ReadoutText));
/*29*/ constinit StringElement FuelTotalDigits           = Chain::Row<FuelTotalDigits>(     String(   444, 544,   156, BoxHeight, ColourWhite, TokenFuelTotal,       ReadoutText));
/*30*/ constinit StringElement EnduranceDigits           = Chain::Row<EnduranceDigits>(     String(   420, 603,   180, BoxHeight, ColourWhite, 0,                    EnduranceHoursText));
/*31*/ constinit StringElement RangeKmDigits             = Chain::Row<RangeKmDigits>(       String(   420, 627,   180, BoxHeight, ColourWhite, 0,                    RangeKmText));
/*32*/ constinit StringElement RangeNmDigits             = Chain::Row<RangeNmDigits>(       String(   420, 652,   180, BoxHeight, ColourWhite, 0,                    RangeNmText));
/*33*/ constinit MovingImageElement TefBar               = Chain::Row<TefBar>(              MovingImage(BitmapTefBar,     501, 127, 0, AxisPassThrough,    TokenFlapAngle,       40, 0,         ClampedAxis));
/*34*/ constinit SliderElement TefPointer                = Chain::Row<TefPointer>(          Slider(BitmapTefPointer,      488, 123, 0, 0, TefDetentX,         0,                     FlapPointerScale,    TefDetentY));
/*35*/ constinit MovingImageElement IlefBar              = Chain::Row<IlefBar>(             MovingImage(BitmapIlefBar,    437, 127, 0, IlefTravelX,        0,                    100, 0,        IlefTravelY));
/*36*/ constinit SliderElement IlefPointer               = Chain::Row<IlefPointer>(         Slider(BitmapIlefPointer,     424, 123, 0, 0, IlefTargetX,        0,                     FlapPointerScale,    IlefTargetY));
/*37*/ constinit MovingImageElement OlefBar              = Chain::Row<OlefBar>(             MovingImage(BitmapOlefBar,    373, 127, 0, OlefTravelX,        0,                    100, 0,        OlefTravelY));
/*38*/ constinit SliderElement OlefPointer               = Chain::Row<OlefPointer>(         Slider(BitmapOlefPointer,     360, 123, 0, 0, OlefTargetX,        0,                     OlefPointerScale,    OlefTargetY));
/*39*/ constinit MovingImageElement SpoilerLeftBar       = Chain::Row<SpoilerLeftBar>(      MovingImage(BitmapSpoilerLeftBar,  391, 271, 0, AxisPassThrough, TokenSpoilerLeftBar,  16384, 0,   ClampedAxis));
/*40*/ constinit SliderElement SpoilerLeftPointer        = Chain::Row<SpoilerLeftPointer>(  Slider(BitmapSpoilerLeftPointer,  378, 267, 0, 0, AxisPassThrough, TokenSpoilerPointers, SpoilerPointerScale, ClampedAxis));
/*41*/ constinit MovingImageElement SpoilerRightBar      = Chain::Row<SpoilerRightBar>(     MovingImage(BitmapSpoilerRightBar, 479, 271, 0, AxisPassThrough, TokenSpoilerRightBar, 16384, 0,   ClampedAxis));
/*42*/ constinit SliderElement SpoilerRightPointer       = Chain::Row<SpoilerRightPointer>( Slider(BitmapSpoilerRightPointer, 466, 267, 0, 0, AxisPassThrough, TokenSpoilerPointers, SpoilerPointerScale, ClampedAxis));
/*43*/ constinit StringElement BatteryDigits             = Chain::Row<BatteryDigits>(       String(   476, 422,   124, BoxHeight, ColourWhite, TokenBatteryVolts,    ReadoutText));
/*44*/ constinit StringElement LoadDigits                = Chain::Row<LoadDigits>(          String(   476, 446,   124, BoxHeight, ColourWhite, TokenLoadAmps,        ReadoutText));
/*45*/ constinit IconElement Cover                       = Chain::Row<Cover>(               Icon(BitmapCover,             51,  49, 0,                                 DisplayCoverImage, ImageFlagDialLayer));
// clang-format on

MouseArea MouseAreas[] = {
    ParentArea(),
    EndOfParentArea(),
    EndOfListArea(),
};
