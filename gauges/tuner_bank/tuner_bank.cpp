// Kv_TunerBank: a radio stack. COM1/2 and NAV1/2 active and standby frequencies, the
// transponder code and the ADF frequency decoded from the host's BCD values, eight selector
// lamps, and 42 clickable areas that send tuning key events. The screen is lit only while
// the display power reads exactly 1.0; the host owns every frequency and lamp.
#include <stdlib.h>

#include "frame/gauge.h"
#include "gauges/tuner_bank/bitmaps.h"
#include "platform/wsprintf.h"

const char GaugeName[] = "Kv_TunerBank";

enum TunerBankToken : uint32_t {
  TokenAdfExtension = 18,  // ADF thousands digit (bits 8-11) and tenths digit (bits 0-3), BCD
  TokenAdfFrequency = 16,  // ADF hundreds, tens and units, BCD in nibbles 2, 1, 0
  TokenCom1Active = 23,    // COM and NAV frequencies: BCD xx.xx after a fixed leading 1
  TokenNav1Active = 24,
  TokenNav2Active = 27,
  TokenTransponder = 38,  // four BCD digits
  TokenCom1Standby = 617,
  TokenDisplayPower = 769,  // a double; the screen is lit at exactly 1.0
  TokenCom2Active = 870,
  TokenCom2Standby = 871,
  TokenNav1Standby = 872,
  TokenNav2Standby = 873,
  TokenLampCm1 = 874,  // selector lamps: doubles, 0 unlit, 1 lit
  TokenLampCm2 = 875,
  TokenLampBth = 876,
  TokenLampNv1 = 877,
  TokenLampNv2 = 878,
  TokenLampDme = 879,
  TokenLampAdf = 880,
  TokenLampMkr = 881,
};

// Module variables, refreshed at every update in this order.
#define TUNER_BANK_VARIABLES(Row) Row(DisplayPowerVar, TokenDisplayPower) Row(AdfExtensionVar, TokenAdfExtension)
MODULE_VARIABLES(TUNER_BANK_VARIABLES)

// 1 while the screen is lit; only ever 0 or 1.
uint32_t DisplayOnFlag = 0;

// Exactly 1.0 lights the screen: 0.5, 2.0 and NaN leave it dark.
void UpdateStep(void) { DisplayOnFlag = DisplayPowerVar.Value == 1.0 ? 1 : 0; }
void FirstDrawSetup(void) { DisplayOnFlag = 0; }

// ---- Display power ----------------------------------------------------------------------

// Every string and lamp hides while the screen is dark.
static void FollowDisplay(ElementRecord* element) {
  if (DisplayOnFlag)
    element->ImageFlags &= ~static_cast<uint32_t>(ImageFlagHidden);
  else
    element->ImageFlags |= ImageFlagHidden;
  element->ImageFlags |= ImageFlagUpdated;
}

// ---- Frequency and code texts -----------------------------------------------------------

// The host hands BCD values over as a 32-bit integer in the first four bytes of Value.
static uint32_t BcdOf(const VariableRecord* record) { return static_cast<uint32_t>(VariableInt32(record)); }
static int Nibble(uint32_t v, int k) { return static_cast<int>((v >> (4 * k)) & 0xF); }

// The digits were spelled out into `scratch` by the integer formatter; the text shown is
// that scratch read back as a number at single precision. A nibble above 9 spells two
// digits, so the text grows instead of failing.
static double ScratchText(ElementRecord* element, const char* scratch, const char* format) {
  float value = static_cast<float>(ParseDecimal(scratch));
  FollowDisplay(element);
  WriteText(As<StringElement>(element), format, static_cast<double>(value));
  return 0.0;
}

// Holds the longest spelling, 11 characters and the NUL.
enum : int { ScratchSize = 16 };

static double GAUGE_CALL ComNavFrequencyText(ElementRecord* element) {
  uint32_t v = BcdOf(&As<StringElement>(element)->Source);
  char scratch[ScratchSize];
  wsprintfA(scratch, "1%d%d.%d%d", Nibble(v, 3), Nibble(v, 2), Nibble(v, 1), Nibble(v, 0));
  return ScratchText(element, scratch, "%06.2f");
}

static double GAUGE_CALL TransponderCodeText(ElementRecord* element) {
  uint32_t v = BcdOf(&As<StringElement>(element)->Source);
  char scratch[ScratchSize];
  wsprintfA(scratch, "%d%d%d%d", Nibble(v, 3), Nibble(v, 2), Nibble(v, 1), Nibble(v, 0));
  return ScratchText(element, scratch, "%04.0f");
}

// Thousands and tenths come from the extension read at the last update; nibble 3 of the
// element's own value plays no part.
static double GAUGE_CALL AdfFrequencyText(ElementRecord* element) {
  uint32_t v = BcdOf(&As<StringElement>(element)->Source);
  uint32_t e = BcdOf(&AdfExtensionVar);
  char scratch[ScratchSize];
  wsprintfA(scratch, "%d%d%d%d.%d", Nibble(e, 2), Nibble(v, 2), Nibble(v, 1), Nibble(v, 0), Nibble(e, 0));
  return ScratchText(element, scratch, "%06.1f");
}

// ---- Images -----------------------------------------------------------------------------

// The host's lamp variable is the image index itself: 0 unlit, 1 lit.
static double GAUGE_CALL SelectorLampImage(ElementRecord* element) {
  FollowDisplay(element);
  return As<IconElement>(element)->Source.Value;
}

// Shown while the screen is lit; its image 1 (no bitmap) stands in while it is dark. It
// never hides itself.
static double GAUGE_CALL LegendFrameImage(ElementRecord* element) {
  element->ImageFlags |= ImageFlagUpdated;
  return DisplayOnFlag ? 0.0 : 1.0;
}

// ---- Controls ---------------------------------------------------------------------------

// Every area sends its own key event with value 0 and nothing else: the host tunes.
template <uint32_t KeyEvent>
static uint32_t GAUGE_CALL SendKeyEvent(uint32_t, uint32_t) {
  TriggerKeyEvent(KeyEvent, 0);
  return 0;
}

// ---- Records ----------------------------------------------------------------------------

extern IconElement LegendFrame;
extern StringElement Com1Active, Com1Standby, Com2Active, Com2Standby;
extern StringElement Nav1Active, Nav1Standby, Nav2Active, Nav2Standby;
extern StringElement TransponderCode, AdfFrequency;
extern IconElement LampCm1, LampCm2, LampBth, LampMkr, LampNv1, LampNv2, LampDme, LampAdf;

// Each element's one child, the next row of the chain.

// The chain's order, bottom to top: each row is linked to the row after it.
using Chain = ElementChain<RootElement, LegendFrame, Com1Active, Com1Standby, Com2Active, Com2Standby, Nav1Active,
                           Nav1Standby, Nav2Active, Nav2Standby, TransponderCode, AdfFrequency, LampCm1, LampCm2,
                           LampBth, LampMkr, LampNv1, LampNv2, LampDme, LampAdf>;

// Element chain, bottom to top: face, legend frame, the ten texts, the eight lamps.
// clang-format off
//                                                                             bitmap              x    y  box w   h  colour       token              callback
constinit StaticImageElement RootElement = Chain::Row<RootElement>(    StaticImage(BitmapFace,         0,   0));
constinit IconElement LegendFrame        = Chain::Row<LegendFrame>(    Icon(BitmapLegendFrame,        35,  22,                       0,                 LegendFrameImage));
constinit StringElement Com1Active       = Chain::Row<Com1Active>(     String(                        48,  41,    162, 23, ColourWhite, TokenCom1Active,   ComNavFrequencyText));
constinit StringElement Com1Standby      = Chain::Row<Com1Standby>(    String(                        48,  58,    162, 23, ColourGrey,  TokenCom1Standby,  ComNavFrequencyText));
constinit StringElement Com2Active       = Chain::Row<Com2Active>(     String(                       116,  41,     94, 23, ColourWhite, TokenCom2Active,   ComNavFrequencyText));
constinit StringElement Com2Standby      = Chain::Row<Com2Standby>(    String(                       116,  58,     94, 23, ColourGrey,  TokenCom2Standby,  ComNavFrequencyText));
constinit StringElement Nav1Active       = Chain::Row<Nav1Active>(     String(                        48,  96,    162, 23, ColourWhite, TokenNav1Active,   ComNavFrequencyText));
constinit StringElement Nav1Standby      = Chain::Row<Nav1Standby>(    String(                        48, 115,    162, 23, ColourGrey,  TokenNav1Standby,  ComNavFrequencyText));
constinit StringElement Nav2Active       = Chain::Row<Nav2Active>(     String(                       116,  96,     94, 23, ColourWhite, TokenNav2Active,   ComNavFrequencyText));
constinit StringElement Nav2Standby      = Chain::Row<Nav2Standby>(    String(                       116, 115,     94, 23, ColourGrey,  TokenNav2Standby,  ComNavFrequencyText));
constinit StringElement TransponderCode  = Chain::Row<TransponderCode>(String(                        56, 152,    154, 23, ColourWhite, TokenTransponder,  TransponderCodeText));
constinit StringElement AdfFrequency     = Chain::Row<AdfFrequency>(   String(                       116, 152,     94, 23, ColourWhite, TokenAdfFrequency, AdfFrequencyText));
constinit IconElement LampCm1            = Chain::Row<LampCm1>(        Icon(BitmapLampCm1,            42, 197,                       TokenLampCm1,      SelectorLampImage));
constinit IconElement LampCm2            = Chain::Row<LampCm2>(        Icon(BitmapLampCm2,            42, 226,                       TokenLampCm2,      SelectorLampImage));
constinit IconElement LampBth            = Chain::Row<LampBth>(        Icon(BitmapLampBth,            70, 197,                       TokenLampBth,      SelectorLampImage));
constinit IconElement LampMkr            = Chain::Row<LampMkr>(        Icon(BitmapLampMkr,            70, 226,                       TokenLampMkr,      SelectorLampImage));
constinit IconElement LampNv1            = Chain::Row<LampNv1>(        Icon(BitmapLampNv1,            98, 197,                       TokenLampNv1,      SelectorLampImage));
constinit IconElement LampNv2            = Chain::Row<LampNv2>(        Icon(BitmapLampNv2,            98, 226,                       TokenLampNv2,      SelectorLampImage));
constinit IconElement LampDme            = Chain::Row<LampDme>(        Icon(BitmapLampDme,           126, 197,                       TokenLampDme,      SelectorLampImage));
constinit IconElement LampAdf            = Chain::Row<LampAdf>(        Icon(BitmapLampAdf,           126, 226,                       TokenLampAdf,      SelectorLampImage));
// clang-format on

// The 42 tuning areas. "Upper"/"lower" are the two halves of one digit group: the upper
// steps up (cursor 1), the lower steps down (cursor 2). No two areas overlap; the painted
// TUNE knob has none.
// clang-format off
MouseArea MouseAreas[] = {
    ParentArea(),
    TooltipArea("Radio Stack"),
    //         x    y   w   h  cursor        flags             callback
    ChildArea(  5,  50, 18, 15, CursorButton, MouseClick,       SendKeyEvent<0x10344>),  //  1 side button, left edge, beside COM1
    ChildArea(  5, 106, 18, 15, CursorButton, MouseClick,       SendKeyEvent<0x10390>),  //  2 side button, left edge, beside NAV1
    ChildArea(184,  50, 19, 15, CursorButton, MouseClick,       SendKeyEvent<0x1038C>),  //  3 side button, right edge, beside COM2
    ChildArea(184, 106, 19, 15, CursorButton, MouseClick,       SendKeyEvent<0x10394>),  //  4 side button, right edge, beside NAV2
    ChildArea( 37, 194, 15, 13, CursorButton, MouseClick,       SendKeyEvent<0x1039F>),  //  5 selector CM1 (lamp 874)
    ChildArea( 37, 222, 16, 15, CursorButton, MouseClick,       SendKeyEvent<0x103A0>),  //  6 selector CM2 (lamp 875)
    ChildArea( 66, 194, 15, 15, CursorButton, MouseClick,       SendKeyEvent<0x103A1>),  //  7 selector BTH (lamp 876)
    ChildArea( 65, 221, 16, 17, CursorButton, MouseClick,       SendKeyEvent<0x103AD>),  //  8 selector MKR (lamp 881)
    ChildArea( 94, 194, 15, 15, CursorButton, MouseClick,       SendKeyEvent<0x10132>),  //  9 selector NV1 (lamp 877)
    ChildArea( 92, 222, 17, 16, CursorButton, MouseClick,       SendKeyEvent<0x10133>),  // 10 selector NV2 (lamp 878)
    ChildArea(121, 193, 16, 16, CursorButton, MouseClick,       SendKeyEvent<0x10134>),  // 11 selector DME (lamp 879)
    ChildArea(120, 220, 18, 17, CursorButton, MouseClick,       SendKeyEvent<0x10136>),  // 12 selector ADF (lamp 880)
    ChildArea( 77,  55, 19, 12, CursorUp,     MouseClickRepeat, SendKeyEvent<0x10067>),  // 13 COM1 standby, after the point, upper
    ChildArea( 77,  69, 19, 12, CursorDown,   MouseClickRepeat, SendKeyEvent<0x10066>),  // 14 COM1 standby, after the point, lower
    ChildArea( 45,  55, 23, 12, CursorUp,     MouseClickRepeat, SendKeyEvent<0x10065>),  // 15 COM1 standby, before the point, upper
    ChildArea( 45,  69, 23, 12, CursorDown,   MouseClickRepeat, SendKeyEvent<0x10064>),  // 16 COM1 standby, before the point, lower
    ChildArea(146,  55, 19, 12, CursorUp,     MouseClickRepeat, SendKeyEvent<0x10388>),  // 17 COM2 standby, after the point, upper
    ChildArea(146,  69, 19, 12, CursorDown,   MouseClickRepeat, SendKeyEvent<0x10386>),  // 18 COM2 standby, after the point, lower
    ChildArea(109,  55, 23, 12, CursorUp,     MouseClickRepeat, SendKeyEvent<0x10385>),  // 19 COM2 standby, before the point, upper
    ChildArea(109,  69, 23, 12, CursorDown,   MouseClickRepeat, SendKeyEvent<0x10384>),  // 20 COM2 standby, before the point, lower
    ChildArea( 77, 111, 19, 12, CursorUp,     MouseClickRepeat, SendKeyEvent<0x1006B>),  // 21 NAV1 standby, after the point, upper
    ChildArea( 77, 125, 19, 12, CursorDown,   MouseClickRepeat, SendKeyEvent<0x1006A>),  // 22 NAV1 standby, after the point, lower
    ChildArea( 45, 111, 23, 12, CursorUp,     MouseClickRepeat, SendKeyEvent<0x10069>),  // 23 NAV1 standby, before the point, upper
    ChildArea( 45, 123, 23, 14, CursorDown,   MouseClickRepeat, SendKeyEvent<0x10068>),  // 24 NAV1 standby, before the point, lower
    ChildArea(146, 111, 14, 12, CursorUp,     MouseClickRepeat, SendKeyEvent<0x1006F>),  // 25 NAV2 standby, after the point, upper
    ChildArea(146, 125, 14, 12, CursorDown,   MouseClickRepeat, SendKeyEvent<0x1006E>),  // 26 NAV2 standby, after the point, lower
    ChildArea(109, 111, 23, 12, CursorUp,     MouseClickRepeat, SendKeyEvent<0x1006D>),  // 27 NAV2 standby, before the point, upper
    ChildArea(109, 125, 23, 12, CursorDown,   MouseClickRepeat, SendKeyEvent<0x1006C>),  // 28 NAV2 standby, before the point, lower
    ChildArea( 81, 148,  9, 13, CursorUp,     MouseClick,       SendKeyEvent<0x10076>),  // 29 XPNDR fourth digit, upper
    ChildArea( 81, 162,  9, 13, CursorDown,   MouseClick,       SendKeyEvent<0x1039A>),  // 30 XPNDR fourth digit, lower
    ChildArea( 71, 148,  9, 13, CursorUp,     MouseClick,       SendKeyEvent<0x10075>),  // 31 XPNDR third digit, upper
    ChildArea( 71, 162,  9, 13, CursorDown,   MouseClick,       SendKeyEvent<0x10399>),  // 32 XPNDR third digit, lower
    ChildArea( 61, 148,  9, 13, CursorUp,     MouseClickRepeat, SendKeyEvent<0x10074>),  // 33 XPNDR second digit, upper
    ChildArea( 61, 162,  9, 13, CursorDown,   MouseClick,       SendKeyEvent<0x10398>),  // 34 XPNDR second digit, lower
    ChildArea( 51, 148,  9, 13, CursorUp,     MouseClick,       SendKeyEvent<0x10073>),  // 35 XPNDR first digit, upper
    ChildArea( 51, 162,  9, 13, CursorDown,   MouseClick,       SendKeyEvent<0x10397>),  // 36 XPNDR first digit, lower
    ChildArea(141, 148,  9, 13, CursorUp,     MouseClick,       SendKeyEvent<0x10072>),  // 37 ADF third digit, upper
    ChildArea(141, 162,  9, 13, CursorDown,   MouseClick,       SendKeyEvent<0x10084>),  // 38 ADF third digit, lower
    ChildArea(131, 148,  9, 13, CursorUp,     MouseClick,       SendKeyEvent<0x10071>),  // 39 ADF second digit, upper
    ChildArea(131, 162,  9, 13, CursorDown,   MouseClick,       SendKeyEvent<0x10083>),  // 40 ADF second digit, lower
    ChildArea(121, 148,  9, 13, CursorUp,     MouseClick,       SendKeyEvent<0x10070>),  // 41 ADF first digit, upper
    ChildArea(121, 162,  9, 13, CursorDown,   MouseClick,       SendKeyEvent<0x10082>),  // 42 ADF first digit, lower
    EndOfParentArea(),
    EndOfListArea(),
};
// clang-format on
