// Kv_WarnPanel: an annunciator panel. 36 warning and status captions in four columns, each
// behind its own near-black cover that vanishes while the light is lit, and a test button
// that lights them all for 100 updates.
#include "frame/gauge.h"
#include "gauges/warn_panel/bitmaps.h"

const char GaugeName[] = "Kv_WarnPanel";

enum WarnPanelToken : uint32_t {
  TokenFire1 = 887,         // on/off
  TokenFire2 = 888,         // on/off
  TokenEngine1N1 = 624,     // percent
  TokenEngine2N1 = 643,     // percent
  TokenOilTemp1 = 561,      // degrees Rankine
  TokenOilTemp2 = 571,      // degrees Rankine
  TokenOilPress1 = 562,     // pounds per square foot
  TokenOilPress2 = 572,     // pounds per square foot
  TokenGenerator1 = 566,    // 0 when the generator is off line
  TokenGenerator2 = 576,    // 0 when the generator is off line
  TokenDisplayPower = 769,  // 0 hides every caption
  TokenStarter1 = 563,      // on/off
  TokenStarter2 = 573,      // on/off
  TokenReverser1 = 641,     // reverser position
  TokenReverser2 = 660,     // reverser position
  TokenFailure1 = 564,      // on/off
  TokenFailure2 = 574,      // on/off
  TokenFuelLeft = 304,      // gallons
  TokenFuelCentre = 305,    // gallons
  TokenFuelRight = 303,     // gallons
  TokenStall = 67,          // on/off
  TokenOverspeed = 68,      // on/off
  TokenAirspeed = 61,       // knots
  TokenGear = 331,          // gear extension
  TokenFlaps = 328,         // flap position, full travel 16384
  TokenLowVoltage = 382,    // on/off
  TokenHydraulic = 824,     // hydraulic value
  TokenVacuum = 378,        // on/off
  TokenBatteryVolts = 752,  // volts
  TokenLoadAmps = 751,      // amperes
  TokenParkingBrake = 323,  // parking brake position
  TokenBrakes = 322,        // brake value
  TokenSpoilers = 325,      // spoiler position, full travel 16384
  TokenDoor = 868,          // on/off
  TokenStrobe = 11,         // on/off
  TokenTaxiLights = 369,    // on/off
  TokenLandingLights = 14,  // on/off
  TokenNavLights = 619,     // on/off
  TokenAntiIce = 883,       // on/off
  TokenGearSign = 65,       // signed: below 0 is one of the gear-not-down terms
};

// Module variables, refreshed at every update in this order.
#define WARN_PANEL_VARIABLES(Row)                                                                                      \
  Row(Fire1Var, TokenFire1) Row(Fire2Var, TokenFire2) Row(Engine1N1Var, TokenEngine1N1)                                \
      Row(Engine2N1Var, TokenEngine2N1) Row(OilTemp1Var, TokenOilTemp1) Row(OilTemp2Var, TokenOilTemp2)                \
          Row(OilPress1Var, TokenOilPress1) Row(OilPress2Var, TokenOilPress2) Row(Generator1Var, TokenGenerator1) Row( \
              Generator2Var, TokenGenerator2) Row(DisplayPowerVar, TokenDisplayPower) Row(Starter1Var, TokenStarter1)  \
              Row(Starter2Var, TokenStarter2) Row(Reverser1Var, TokenReverser1) Row(Reverser2Var, TokenReverser2)      \
                  Row(Failure1Var, TokenFailure1) Row(Failure2Var, TokenFailure2) Row(FuelLeftVar, TokenFuelLeft) Row( \
                      FuelCentreVar, TokenFuelCentre) Row(FuelRightVar, TokenFuelRight) Row(StallVar, TokenStall)      \
                      Row(OverspeedVar, TokenOverspeed) Row(AirspeedVar, TokenAirspeed) Row(GearVar, TokenGear) Row(   \
                          FlapsVar, TokenFlaps) Row(LowVoltageVar, TokenLowVoltage) Row(HydraulicVar, TokenHydraulic)  \
                          Row(VacuumVar, TokenVacuum) Row(BatteryVoltsVar, TokenBatteryVolts)                          \
                              Row(LoadAmpsVar, TokenLoadAmps) Row(ParkingBrakeVar, TokenParkingBrake)                  \
                                  Row(BrakesVar, TokenBrakes) Row(SpoilersVar, TokenSpoilers) Row(DoorVar, TokenDoor)  \
                                      Row(StrobeVar, TokenStrobe) Row(TaxiLightsVar, TokenTaxiLights)                  \
                                          Row(LandingLightsVar, TokenLandingLights) Row(NavLightsVar, TokenNavLights)  \
                                              Row(AntiIceVar, TokenAntiIce) Row(GearSignVar, TokenGearSign)
MODULE_VARIABLES(WARN_PANEL_VARIABLES)

// Lamp test and "AMPS" state. Zero at load and again at the first pre-draw.
int32_t LampTestClicks = 0;  // test button clicks no update has taken up yet
int32_t LampTestActive = 0;  // 1 while the lamp test runs; every light reads it
int32_t LampTestTimer = 0;   // updates since the lamp test began
int32_t AmpsDelayCount = 0;  // calls in a row with the load current below -1

// ---- lamp test ----

// One click arms the test and the next update starts it; more than one click before that
// update, or a click while it runs, ends it. It stops by itself after 100 updates.
void UpdateStep(void) {
  int32_t clicks = LampTestClicks;
  if (clicks == 0) LampTestActive = 0;
  if (clicks == 1) {
    ++LampTestTimer;
    LampTestActive = 1;
  }
  if (clicks > 1 || LampTestTimer > 100) {
    LampTestActive = 0;
    LampTestClicks = 0;
    LampTestTimer = 0;
  }
}

// Clicks or a test from before the first pre-draw are discarded.
void FirstDrawSetup(void) {
  LampTestClicks = 0;
  LampTestActive = 0;
  AmpsDelayCount = 0;
  LampTestTimer = 0;
}

// Counts the click for the next update. The count saturates so that a flood of clicks
// between two updates cannot wrap it round to 1 and start a test.
static uint32_t GAUGE_CALL LampTestClick(uint32_t, uint32_t) {
  if (LampTestClicks < INT32_MAX) ++LampTestClicks;
  return 0;
}

// ---- light conditions ----

// Oil temperature in degrees Celsius from degrees Rankine, in this order of operations.
static double OilCelsius(const VariableRecord& rankine) { return (rankine.Value - 459.7 - 32) * 0.5556; }
// Oil pressure in pounds per square inch from pounds per square foot.
static double OilPsi(const VariableRecord& perSquareFoot) { return 0.00694 * perSquareFoot.Value; }

static bool OilTempOut(const VariableRecord& rankine) {
  double t = OilCelsius(rankine);
  return t > 100 || t < 5;
}
static bool OilPressOut(const VariableRecord& perSquareFoot) {
  double p = OilPsi(perSquareFoot);
  return p > 100 || p < 20;
}

// One row per light: its cover bitmap (which the element record carries) and its
// condition. A NaN satisfies no ordered comparison and no "== 1" or "== 0", so it lights
// nothing. "AMPS" has a delay of its own and stands apart below.
struct LightCondition {
  int32_t Cover;
  bool (*Lit)(void);
};
// clang-format off
static const LightCondition LightConditions[] = {
    {BitmapFire1Cover,           /* FIRE 1       */ [] { return Fire1Var.Value == 1; }},
    {BitmapFire2Cover,           /* FIRE 2       */ [] { return Fire2Var.Value == 1; }},
    {BitmapFailure1Cover,        /* FAILURE 1    */ [] { return Failure1Var.Value == 1; }},
    {BitmapFailure2Cover,        /* FAILURE 2    */ [] { return Failure2Var.Value == 1; }},
    {BitmapOilTemp1Cover,        /* OIL TEMP 1   */ [] { return OilTempOut(OilTemp1Var); }},
    {BitmapOilTemp2Cover,        /* OIL TEMP 2   */ [] { return OilTempOut(OilTemp2Var); }},
    {BitmapOilPress1Cover,       /* OIL PRESS 1  */ [] { return OilPressOut(OilPress1Var); }},
    {BitmapOilPress2Cover,       /* OIL PRESS 2  */ [] { return OilPressOut(OilPress2Var); }},
    {BitmapGen1Cover,            /* GEN 1        */ [] { return Generator1Var.Value == 0; }},
    {BitmapGen2Cover,            /* GEN 2        */ [] { return Generator2Var.Value == 0; }},
    {BitmapEngine1OffCover,      /* ENG 1 OFF    */ [] { return Engine1N1Var.Value < 22; }},
    {BitmapEngine2OffCover,      /* ENG 2 OFF    */ [] { return Engine2N1Var.Value < 22; }},
    {BitmapStart1Cover,          /* START ENG 1  */ [] { return Starter1Var.Value == 1; }},
    {BitmapStart2Cover,          /* START ENG 2  */ [] { return Starter2Var.Value == 1; }},
    {BitmapReverser1Cover,       /* REVERSER 1   */ [] { return Reverser1Var.Value > 0.01; }},
    {BitmapReverser2Cover,       /* REVERSER 2   */ [] { return Reverser2Var.Value > 0.01; }},
    {BitmapFuelLowLeftCover,     /* FUEL LOW L   */ [] { return FuelLeftVar.Value < 300; }},
    {BitmapFuelLowCentreCover,   /* FUEL LOW C   */ [] { return FuelCentreVar.Value < 300; }},
    {BitmapFuelLowRightCover,    /* FUEL LOW R   */ [] { return FuelRightVar.Value < 300; }},
    {BitmapStallCover,           /* STALL        */ [] { return StallVar.Value == 1; }},
    {BitmapOverspeedCover,       /* OVERSPEED    */ [] { return OverspeedVar.Value == 1; }},
    // Gear overspeed, or flaps out and slow with the gear not down.
    {BitmapGearCover,            /* GEAR         */ [] { return (GearVar.Value > 20 && AirspeedVar.Value > 250) ||
                                                                (FlapsVar.Value > 0 && AirspeedVar.Value < 200 &&
                                                                 GearVar.Value < 1000 && GearSignVar.Value < 0); }},
    // Any flap above 350 knots, more than five-eighths of full travel above 250.
    {BitmapFlapsCover,           /* FLAPS        */ [] { return (FlapsVar.Value > 10 && AirspeedVar.Value > 350) ||
                                                                (FlapsVar.Value > 10240 && AirspeedVar.Value > 250); }},
    {BitmapVoltsCover,           /* VOLTS        */ [] { return LowVoltageVar.Value == 1 || BatteryVoltsVar.Value < 22; }},
    {BitmapHydraulicCover,       /* HYDRAUL.     */ [] { return HydraulicVar.Value < 0.7; }},
    {BitmapVacuumCover,          /* VACUUM       */ [] { return VacuumVar.Value == 1; }},
    {BitmapParkingBrakeCover,    /* PARK. BRAKE  */ [] { return ParkingBrakeVar.Value > 10; }},
    {BitmapBrakesCover,          /* BRAKES       */ [] { return BrakesVar.Value > 0; }},
    {BitmapSpoilersCover,        /* SPOILERS     */ [] { return SpoilersVar.Value > 10; }},
    {BitmapDoorOpenCover,        /* DOOR OPEN    */ [] { return DoorVar.Value == 1; }},
    {BitmapAntiIceCover,         /* ANTI-ICE     */ [] { return AntiIceVar.Value == 1; }},
    {BitmapStrobeCover,          /* STROBE/BCN   */ [] { return StrobeVar.Value == 1; }},
    {BitmapNavLightsCover,       /* NAV. LIGHTS  */ [] { return NavLightsVar.Value == 1; }},
    {BitmapTaxiLightsCover,      /* TAXI LIGHTS  */ [] { return TaxiLightsVar.Value == 1; }},
    {BitmapLandingLightsCover,   /* LAND. LIGHTS */ [] { return LandingLightsVar.Value == 1; }},
};
// clang-format on

// ---- element callbacks ----

// A cover: 1.0 (lit, the cover vanishes) during the lamp test or while the light's
// condition holds, else 0.0 (dark).
static double GAUGE_CALL WarningLightCallback(ElementRecord* element) {
  if (LampTestActive == 1) return 1.0;
  for (const LightCondition& light : LightConditions)
    if (light.Cover == element->BitmapId) return light.Lit() ? 1.0 : 0.0;
  return 0.0;
}

// Lit once the load current has stayed below -1 for 20 calls in a row; held while it stays
// there, out at the first call above -1. Exactly -1, or a NaN, leaves the count alone.
static double GAUGE_CALL AmpsLightCallback(ElementRecord*) {
  double amps = LoadAmpsVar.Value;
  if (amps < -1) ++AmpsDelayCount;
  if (amps > -1) AmpsDelayCount = 0;
  if (LampTestActive == 1) AmpsDelayCount = 20;
  double result = AmpsDelayCount > 19 ? 1.0 : 0.0;
  if (result == 1.0) {
    if (amps > -1) AmpsDelayCount = 0;
    if (amps < -1) AmpsDelayCount = 20;
  }
  return result;
}

// 1.0 shows the empty image: with the display unpowered no caption shows, test or not.
static double GAUGE_CALL CaptionLayerCallback(ElementRecord* element) {
  element->ImageFlags |= ImageFlagUpdated;
  return DisplayPowerVar.Value == 0 ? 1.0 : 0.0;
}

// ---- element chain ----

extern IconElement CaptionLayer;
extern IconElement Fire1Light, Fire2Light, Failure1Light, Failure2Light, OilTemp1Light, OilTemp2Light, OilPress1Light,
    OilPress2Light, Gen1Light, Gen2Light, Engine1OffLight, Engine2OffLight, Start1Light, Start2Light, Reverser1Light,
    Reverser2Light, FuelLowLeftLight, FuelLowCentreLight, FuelLowRightLight, StallLight, OverspeedLight, GearLight,
    FlapsLight, VoltsLight, AmpsLight, HydraulicLight, VacuumLight, ParkingBrakeLight, BrakesLight, SpoilersLight,
    DoorOpenLight, AntiIceLight, StrobeLight, NavLightsLight, TaxiLightsLight, LandingLightsLight;

// The chain's order, bottom to top: each row is linked to the row after it.
using Chain =
    ElementChain<RootElement, CaptionLayer, Fire1Light, Fire2Light, Failure1Light, Failure2Light, OilTemp1Light,
                 OilTemp2Light, OilPress1Light, OilPress2Light, Gen1Light, Gen2Light, Engine1OffLight, Engine2OffLight,
                 Start1Light, Start2Light, Reverser1Light, Reverser2Light, FuelLowLeftLight, FuelLowCentreLight,
                 FuelLowRightLight, StallLight, OverspeedLight, GearLight, FlapsLight, VoltsLight, AmpsLight,
                 HydraulicLight, VacuumLight, ParkingBrakeLight, BrakesLight, SpoilersLight, DoorOpenLight,
                 AntiIceLight, StrobeLight, NavLightsLight, TaxiLightsLight, LandingLightsLight>;

// Element chain, bottom to top: bezel, caption layer, then each light's cover over its
// caption. No icon has a source variable of its own: the callbacks read module variables.
// clang-format off
//                                                                                   bitmap                      x    y  token  callback               flags  above       failures
constinit StaticImageElement RootElement  = Chain::Row<RootElement>(       StaticImage(BitmapBezel,               0,   0));
constinit IconElement CaptionLayer        = Chain::Row<CaptionLayer>(      Icon(BitmapCaptions,        CaptionLayerX, CaptionLayerY, 0, CaptionLayerCallback));
constinit IconElement Fire1Light          = Chain::Row<Fire1Light>(        Icon(BitmapFire1Cover,               58,  50, 0,     WarningLightCallback));   // FIRE 1
constinit IconElement Fire2Light          = Chain::Row<Fire2Light>(        Icon(BitmapFire2Cover,              178,  49, 0,     WarningLightCallback));   // FIRE 2
constinit IconElement Failure1Light       = Chain::Row<Failure1Light>(     Icon(BitmapFailure1Cover,            60,  73, 0,     WarningLightCallback));   // FAILURE 1
constinit IconElement Failure2Light       = Chain::Row<Failure2Light>(     Icon(BitmapFailure2Cover,           182,  73, 0,     WarningLightCallback));   // FAILURE 2
constinit IconElement OilTemp1Light       = Chain::Row<OilTemp1Light>(     Icon(BitmapOilTemp1Cover,            48,  97, 0,     WarningLightCallback));   // OIL TEMP 1
constinit IconElement OilTemp2Light       = Chain::Row<OilTemp2Light>(     Icon(BitmapOilTemp2Cover,           173,  97, 0,     WarningLightCallback));   // OIL TEMP 2
constinit IconElement OilPress1Light      = Chain::Row<OilPress1Light>(    Icon(BitmapOilPress1Cover,           49, 121, 0,     WarningLightCallback));   // OIL PRESS 1
constinit IconElement OilPress2Light      = Chain::Row<OilPress2Light>(    Icon(BitmapOilPress2Cover,          172, 121, 0,     WarningLightCallback));   // OIL PRESS 2
constinit IconElement Gen1Light           = Chain::Row<Gen1Light>(         Icon(BitmapGen1Cover,                54, 145, 0,     WarningLightCallback));  // GEN 1
constinit IconElement Gen2Light           = Chain::Row<Gen2Light>(         Icon(BitmapGen2Cover,               175, 145, 0,     WarningLightCallback));  // GEN 2
constinit IconElement Engine1OffLight     = Chain::Row<Engine1OffLight>(   Icon(BitmapEngine1OffCover,          50, 170, 0,     WarningLightCallback));  // ENG 1 OFF
constinit IconElement Engine2OffLight     = Chain::Row<Engine2OffLight>(   Icon(BitmapEngine2OffCover,         178, 170, 0,     WarningLightCallback));  // ENG 2 OFF
constinit IconElement Start1Light         = Chain::Row<Start1Light>(       Icon(BitmapStart1Cover,              52, 193, 0,     WarningLightCallback));  // START ENG 1
constinit IconElement Start2Light         = Chain::Row<Start2Light>(       Icon(BitmapStart2Cover,             174, 192, 0,     WarningLightCallback));  // START ENG 2
constinit IconElement Reverser1Light      = Chain::Row<Reverser1Light>(    Icon(BitmapReverser1Cover,           56, 216, 0,     WarningLightCallback));  // REVERSER 1
constinit IconElement Reverser2Light      = Chain::Row<Reverser2Light>(    Icon(BitmapReverser2Cover,          171, 217, 0,     WarningLightCallback));  // REVERSER 2
constinit IconElement FuelLowLeftLight    = Chain::Row<FuelLowLeftLight>(  Icon(BitmapFuelLowLeftCover,         55, 240, 0,     WarningLightCallback));  // FUEL LOW L
constinit IconElement FuelLowCentreLight  = Chain::Row<FuelLowCentreLight>(Icon(BitmapFuelLowCentreCover,      179, 240, 0,     WarningLightCallback));  // FUEL LOW C
constinit IconElement FuelLowRightLight   = Chain::Row<FuelLowRightLight>( Icon(BitmapFuelLowRightCover,       303, 240, 0,     WarningLightCallback));  // FUEL LOW R
constinit IconElement StallLight          = Chain::Row<StallLight>(        Icon(BitmapStallCover,              302,  48, 0,     WarningLightCallback));  // STALL
constinit IconElement OverspeedLight      = Chain::Row<OverspeedLight>(    Icon(BitmapOverspeedCover,          304,  72, 0,     WarningLightCallback));  // OVERSPEED
constinit IconElement GearLight           = Chain::Row<GearLight>(         Icon(BitmapGearCover,               312,  96, 0,     WarningLightCallback));  // GEAR
constinit IconElement FlapsLight          = Chain::Row<FlapsLight>(        Icon(BitmapFlapsCover,              308, 120, 0,     WarningLightCallback));  // FLAPS
constinit IconElement VoltsLight          = Chain::Row<VoltsLight>(        Icon(BitmapVoltsCover,              307, 144, 0,     WarningLightCallback));  // VOLTS
constinit IconElement AmpsLight           = Chain::Row<AmpsLight>(         Icon(BitmapAmpsCover,               304, 168, 0,     AmpsLightCallback));  // AMPS
constinit IconElement HydraulicLight      = Chain::Row<HydraulicLight>(    Icon(BitmapHydraulicCover,          311, 193, 0,     WarningLightCallback));  // HYDRAUL.
constinit IconElement VacuumLight         = Chain::Row<VacuumLight>(       Icon(BitmapVacuumCover,             312, 217, 0,     WarningLightCallback));  // VACUUM
constinit IconElement ParkingBrakeLight   = Chain::Row<ParkingBrakeLight>( Icon(BitmapParkingBrakeCover,       424,  49, 0,     WarningLightCallback));  // PARK. BRAKE
constinit IconElement BrakesLight         = Chain::Row<BrakesLight>(       Icon(BitmapBrakesCover,             430,  72, 0,     WarningLightCallback));  // BRAKES
constinit IconElement SpoilersLight       = Chain::Row<SpoilersLight>(     Icon(BitmapSpoilersCover,           429,  96, 0,     WarningLightCallback));  // SPOILERS
constinit IconElement DoorOpenLight       = Chain::Row<DoorOpenLight>(     Icon(BitmapDoorOpenCover,           427, 120, 0,     WarningLightCallback));  // DOOR OPEN
constinit IconElement AntiIceLight        = Chain::Row<AntiIceLight>(      Icon(BitmapAntiIceCover,            429, 144, 0,     WarningLightCallback));  // ANTI-ICE
constinit IconElement StrobeLight         = Chain::Row<StrobeLight>(       Icon(BitmapStrobeCover,             428, 169, 0,     WarningLightCallback));  // STROBE/BCN
constinit IconElement NavLightsLight      = Chain::Row<NavLightsLight>(    Icon(BitmapNavLightsCover,          423, 193, 0,     WarningLightCallback));  // NAV. LIGHTS
constinit IconElement TaxiLightsLight     = Chain::Row<TaxiLightsLight>(   Icon(BitmapTaxiLightsCover,         424, 217, 0,     WarningLightCallback));  // TAXI LIGHTS
constinit IconElement LandingLightsLight  = Chain::Row<LandingLightsLight>(Icon(BitmapLandingLightsCover,      424, 241, 0,     WarningLightCallback));  // LAND. LIGHTS
// clang-format on

// clang-format off
MouseArea MouseAreas[] = {
    ParentArea(),
    TooltipArea("Annunciator"),
    //          x    y    w   h   cursor        flags       callback
    ChildArea(562, 276, 22, 17, CursorButton, MouseClick, LampTestClick),  // the test button
    EndOfParentArea(),
    EndOfListArea(),
};
// clang-format on
