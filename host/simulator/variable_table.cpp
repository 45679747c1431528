// The host variables and key events our six gauges use, one row each, written from what
// each gauge documents about its tokens.
#include "host/simulator/variable_table.h"

#include <iterator>

namespace gaugehost {

namespace {

using K = VariableKind;
using U = Unit;

// clang-format off
constexpr VariableInfo Variables[] = {
  // token  name                              unit                 min      max      kind              raw, shown
    {3,   "clock hours",                      "h",                 0,       23,      K::Number, U::Hours, U::Hours},
    {4,   "clock minutes",                    "min",               0,       59,      K::Number, U::Minutes, U::Minutes},
    {11,  "strobe and beacon lights",         "",                  0,       1,       K::Switch, U::None, U::None},
    {14,  "landing lights",                   "",                  0,       1,       K::Switch, U::None, U::None},
    {16,  "ADF frequency",                    "kHz",               100,     1799,    K::AdfFrequency, U::None, U::Kilohertz},
    {18,  "ADF thousands and tenths",         "kHz",               0,       1.9,     K::AdfExtension, U::None, U::Kilohertz},
    {23,  "COM1 active frequency",            "MHz",               118,     136.975, K::ComFrequency, U::None, U::Megahertz},
    {24,  "NAV1 active frequency",            "MHz",               108,     117.95,  K::NavFrequency, U::None, U::Megahertz},
    {27,  "NAV2 active frequency",            "MHz",               108,     117.95,  K::NavFrequency, U::None, U::Megahertz},
    {38,  "transponder code",                 "",                  0,       7777,    K::Code, U::None, U::SquawkDigits},
    {61,  "airspeed",                         "knots",             0,       500,     K::Number, U::Knots, U::Knots},
    {64,  "Mach number x 20480",              "Mach x 20480",      0,       24576,   K::Number, U::Mach20480, U::Mach},
    {65,  "gear warning input (below 0 lights GEAR)", "",          -1,      1,       K::Number, U::None, U::None},
    {67,  "stall warning",                    "",                  0,       1,       K::Switch, U::None, U::None},
    {68,  "overspeed warning",                "",                  0,       1,       K::Switch, U::None, U::None},
    {74,  "altitude",                         "feet",              -1000,   50000,   K::Number, U::Feet, U::Feet},
    {75,  "barometric setting",               "millibars",         940,     1060,    K::Number, U::Hectopascal, U::Hectopascal},
    {76,  "barometric setting",               "inches of mercury", 27.8,    31.3,    K::Number, U::InchesHg, U::InchesHg},
    {84,  "heading",                          "degrees",           0,       360,     K::Number, U::Degrees, U::Degrees},
    {128, "N1 left pointer",                  "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {163, "N1 right pointer",                 "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {303, "fuel quantity, right tank",        "gallons",           0,       1500,    K::Number, U::Gallons, U::Gallons},
    {304, "fuel quantity, left tank",         "gallons",           0,       1500,    K::Number, U::Gallons, U::Gallons},
    {305, "fuel quantity, centre tank",       "gallons",           0,       1500,    K::Number, U::Gallons, U::Gallons},
    {322, "brakes",                           "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {323, "parking brake",                    "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {325, "spoilers (pointers)",              "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {326, "left spoiler",                     "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {327, "right spoiler",                    "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {328, "flap input",                       "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {331, "gear extension",                   "0 to 16384",        0,       16384,   K::Number, U::Part16384, U::Percent},
    {341, "outside air temperature",          "deg C",             -60,     50,      K::Number, U::Celsius, U::Celsius},
    {343, "wind speed",                       "knots",             0,       150,     K::Number, U::Knots, U::Knots},
    {344, "wind direction",                   "degrees",           0,       360,     K::Number, U::Degrees, U::Degrees},
    {349, "angle of attack, 32767 = none",    "0 to 32767",        0,       32767,   K::Number, U::AoaIndex, U::Percent},
    {350, "total air temperature / 256",      "deg C / 256",       -0.25,   0.25,    K::Number, U::CelsiusOver256, U::Celsius},
    {351, "G load x 624",                     "g x 624",           -2496,   6240,    K::Number, U::G624, U::G},
    {369, "taxi lights",                      "",                  0,       1,       K::Switch, U::None, U::None},
    {378, "vacuum warning",                   "",                  0,       1,       K::Switch, U::None, U::None},
    {382, "low voltage warning",              "",                  0,       1,       K::Switch, U::None, U::None},
    {561, "oil temperature, engine 1",        "degrees Rankine",   400,     800,     K::Number, U::Rankine, U::Celsius},
    {562, "oil pressure, engine 1",           "pounds per sq ft",  0,       20000,   K::Number, U::Psf, U::Psi},
    {563, "starter, engine 1",                "",                  0,       1,       K::Switch, U::None, U::None},
    {564, "failure, engine 1",                "",                  0,       1,       K::Switch, U::None, U::None},
    {566, "generator 1 on line",              "",                  0,       1,       K::Switch, U::None, U::None},
    {567, "EGT, engine 1",                    "degrees Rankine",   400,     2600,    K::Number, U::Rankine, U::Celsius},
    {571, "oil temperature, engine 2",        "degrees Rankine",   400,     800,     K::Number, U::Rankine, U::Celsius},
    {572, "oil pressure, engine 2",           "pounds per sq ft",  0,       20000,   K::Number, U::Psf, U::Psi},
    {573, "starter, engine 2",                "",                  0,       1,       K::Switch, U::None, U::None},
    {574, "failure, engine 2",                "",                  0,       1,       K::Switch, U::None, U::None},
    {576, "generator 2 on line",              "",                  0,       1,       K::Switch, U::None, U::None},
    {577, "EGT, engine 2",                    "degrees Rankine",   400,     2600,    K::Number, U::Rankine, U::Celsius},
    {614, "radio altitude",                   "metres",            0,       1000,    K::Number, U::Metres, U::Feet},
    {617, "COM1 standby frequency",           "MHz",               118,     136.975, K::ComFrequency, U::None, U::Megahertz},
    {619, "navigation lights",                "",                  0,       1,       K::Switch, U::None, U::None},
    {624, "N1, engine 1",                     "% rpm",             0,       110,     K::Number, U::Percent, U::Percent},
    {625, "N2, engine 1",                     "% rpm",             0,       110,     K::Number, U::Percent, U::Percent},
    {631, "ITT, engine 1",                    "degrees Rankine",   400,     2600,    K::Number, U::Rankine, U::Celsius},
    {638, "fuel flow, engine 1",              "pounds per hour",   0,       5000,    K::Number, U::PoundsPerHour, U::PoundsPerHour},
    {641, "reverser, engine 1",               "0 to 1",            0,       1,       K::Number, U::Fraction, U::Percent},
    {643, "N1, engine 2",                     "% rpm",             0,       110,     K::Number, U::Percent, U::Percent},
    {644, "N2, engine 2",                     "% rpm",             0,       110,     K::Number, U::Percent, U::Percent},
    {650, "ITT, engine 2",                    "degrees Rankine",   400,     2600,    K::Number, U::Rankine, U::Celsius},
    {657, "fuel flow, engine 2",              "pounds per hour",   0,       5000,    K::Number, U::PoundsPerHour, U::PoundsPerHour},
    {660, "reverser, engine 2",               "0 to 1",            0,       1,       K::Number, U::Fraction, U::Percent},
    {751, "load current",                     "amperes",           -50,     150,     K::Number, U::Amperes, U::Amperes},
    {752, "battery voltage",                  "volts",             0,       32,      K::Number, U::Volts, U::Volts},
    {769, "display power",                    "",                  0,       1,       K::Switch, U::None, U::None},
    {783, "aileron trim",                     "x 232.09 = degrees", -0.1,   0.1,     K::Number, U::TrimUnits, U::Degrees},
    {791, "total fuel",                       "pounds",            0,       50000,   K::Number, U::Pounds, U::Pounds},
    {824, "hydraulic pressure",               "",                  0,       3000,    K::Number, U::None, U::None},
    {868, "door open",                        "",                  0,       1,       K::Switch, U::None, U::None},
    {870, "COM2 active frequency",            "MHz",               118,     136.975, K::ComFrequency, U::None, U::Megahertz},
    {871, "COM2 standby frequency",           "MHz",               118,     136.975, K::ComFrequency, U::None, U::Megahertz},
    {872, "NAV1 standby frequency",           "MHz",               108,     117.95,  K::NavFrequency, U::None, U::Megahertz},
    {873, "NAV2 standby frequency",           "MHz",               108,     117.95,  K::NavFrequency, U::None, U::Megahertz},
    {874, "COM1 selector lamp",               "",                  0,       1,       K::Switch, U::None, U::None},
    {875, "COM2 selector lamp",               "",                  0,       1,       K::Switch, U::None, U::None},
    {876, "BOTH selector lamp",               "",                  0,       1,       K::Switch, U::None, U::None},
    {877, "NAV1 selector lamp",               "",                  0,       1,       K::Switch, U::None, U::None},
    {878, "NAV2 selector lamp",               "",                  0,       1,       K::Switch, U::None, U::None},
    {879, "DME selector lamp",                "",                  0,       1,       K::Switch, U::None, U::None},
    {880, "ADF selector lamp",                "",                  0,       1,       K::Switch, U::None, U::None},
    {881, "marker selector lamp",             "",                  0,       1,       K::Switch, U::None, U::None},
    {883, "anti-ice",                         "",                  0,       1,       K::Switch, U::None, U::None},
    {887, "fire, engine 1",                   "",                  0,       1,       K::Switch, U::None, U::None},
    {888, "fire, engine 2",                   "",                  0,       1,       K::Switch, U::None, U::None},
    {907, "flap angle",                       "degrees",           0,       40,      K::Number, U::Degrees, U::Degrees},
};

// Key event ids paired with the names KeyEventName returns. The lookup scans rows in order and
// stops at the first matching id, so a repeated id would only ever yield its first name.
constexpr struct {
  uint32_t id;
  // Points to a string literal, so the pointer KeyEventName hands out stays valid for the whole
  // program.
  const char* name;
} KeyEvents[] = {
    {0x10030, "barometric setting (BARO knob)"},
    {0x10344, "COM1: swap active and standby"},    {0x1038C, "COM2: swap active and standby"},
    {0x10390, "NAV1: swap active and standby"},    {0x10394, "NAV2: swap active and standby"},
    {0x1039F, "selector COM1"}, {0x103A0, "selector COM2"}, {0x103A1, "selector BOTH"}, {0x103AD, "selector MKR"},
    {0x10132, "selector NAV1"}, {0x10133, "selector NAV2"}, {0x10134, "selector DME"},  {0x10136, "selector ADF"},
    {0x10067, "COM1 standby: fraction up"}, {0x10066, "COM1 standby: fraction down"},
    {0x10065, "COM1 standby: whole MHz up"}, {0x10064, "COM1 standby: whole MHz down"},
    {0x10388, "COM2 standby: fraction up"}, {0x10386, "COM2 standby: fraction down"},
    {0x10385, "COM2 standby: whole MHz up"}, {0x10384, "COM2 standby: whole MHz down"},
    {0x1006B, "NAV1 standby: fraction up"}, {0x1006A, "NAV1 standby: fraction down"},
    {0x10069, "NAV1 standby: whole MHz up"}, {0x10068, "NAV1 standby: whole MHz down"},
    {0x1006F, "NAV2 standby: fraction up"}, {0x1006E, "NAV2 standby: fraction down"},
    {0x1006D, "NAV2 standby: whole MHz up"}, {0x1006C, "NAV2 standby: whole MHz down"},
    {0x10073, "transponder digit 1 up"}, {0x10397, "transponder digit 1 down"},
    {0x10074, "transponder digit 2 up"}, {0x10398, "transponder digit 2 down"},
    {0x10075, "transponder digit 3 up"}, {0x10399, "transponder digit 3 down"},
    {0x10076, "transponder digit 4 up"}, {0x1039A, "transponder digit 4 down"},
    {0x10070, "ADF hundreds up"}, {0x10082, "ADF hundreds down"},
    {0x10071, "ADF tens up"},     {0x10083, "ADF tens down"},
    {0x10072, "ADF units up"},    {0x10084, "ADF units down"},
};
// clang-format on

}  // namespace

// Linear scan of the variable rows, where the first match wins. The scan does not rely on the rows
// being in token order, so a new row can go anywhere, but a second row for the same token would
// never be found. The pointer returned refers to the static table and is never freed.
const VariableInfo* DescribeVariable(uint32_t token) {
  // Each row is taken by reference, so the pointer returned below is the table's own row and not a
  // copy.
  for (const VariableInfo& v : Variables)
    if (v.token == token) return &v;
  // Tokens outside the table, 0 included, land here, so callers must check before dereferencing.
  return nullptr;
}

// Chooses by kind: a Number is converted from the row's raw unit to its shown unit, a Switch is
// folded to 0 or 1, and every BCD kind is decoded from its integer word. `extension` reaches only
// DecodeRadio, so Number and Switch rows ignore it.
std::optional<double> ShownValue(const VariableInfo& info, const VariableValue& raw, int32_t extension) {
  switch (info.kind) {
    case K::Number:
      // An integer word on a Number row is still converted and not refused; only the BCD kinds
      // insist on one storage form.
      if (raw.isInteger) return Convert(raw.integer, info.raw, info.shown);
      // A double on a Number row goes through the same conversion; NaN and infinities are passed
      // to Convert as they are, since nothing here filters them.
      return Convert(raw.number, info.raw, info.shown);
    case K::Switch:
      // Any nonzero value reads as on: 0.5 gives 1 and -1 gives 1. NaN compares unequal to 0, so
      // it gives 1 as well. Only 0 and -0.0 read as off.
      return raw.isInteger ? double(raw.integer != 0) : double(raw.number != 0);
    default:
      // A BCD kind held as a double has no word to decode, so it yields nothing rather than
      // reinterpreting the number. For example, a COM frequency set as the double 123.45 reads
      // back empty.
      if (!raw.isInteger) return std::nullopt;
      // Reached for ComFrequency, NavFrequency, Code, AdfFrequency and AdfExtension alike; which
      // nibbles mean what is left to DecodeRadio.
      return DecodeRadio(info.kind, raw.integer, extension);
  }
}

// The inverse of ShownValue, for writing a slider or typed value back. Number and Switch rows come
// back as doubles and BCD rows as integer words; only the encoder can refuse a value.
std::optional<VariableValue> RawValue(const VariableInfo& info, double shown) {
  switch (info.kind) {
    case K::Number:
      // The row's min and max are not applied here, so a shown value outside them is converted as
      // it stands. Keeping within the range is up to the caller.
      return VariableValue{false, Convert(shown, info.shown, info.raw), 0};
    case K::Switch:
      // Nonzero becomes 1.0 and zero becomes 0.0, NaN counting as nonzero. The result is a double,
      // which ShownValue's Switch branch reads as readily as an integer.
      return VariableValue{false, shown != 0 ? 1.0 : 0.0, 0};
    default:
      // The word travels in `integer` with isInteger set, which is what ShownValue's BCD branch
      // needs to decode it again. A value EncodeRadio cannot hold yields nothing rather than a
      // clamped word.
      if (std::optional<int32_t> word = EncodeRadio(info.kind, shown)) return VariableValue{true, 0, *word};
      return std::nullopt;
  }
}

// Returns a fixed lowercase label for each kind.
const char* VariableKindName(VariableKind kind) {
  switch (kind) {
    case K::Switch:
      return "switch";
    case K::ComFrequency:
      return "com-frequency";
    case K::NavFrequency:
      return "nav-frequency";
    case K::Code:
      return "code";
    case K::AdfFrequency:
      return "adf-frequency";
    case K::AdfExtension:
      return "adf-extension";
    // Number has no case of its own and reaches this default, as would any value outside the
    // enumerators.
    default:
      return "number";
  }
}

// Linear scan of KeyEvents by id.
const char* KeyEventName(uint32_t id) {
  for (const auto& e : KeyEvents)
    if (e.id == id) return e.name;
  // Returns the empty string rather than nullptr, so a caller can print or concatenate the result
  // without a check. An unknown id and an id with an empty name cannot be told apart here.
  return "";
}

// Maps the cursor number a mouse area stores to a label. Only 1, 2 and 5 have labels of their own.
const char* CursorName(int32_t cursor) {
  switch (cursor) {
    case 1:
      return "step up";
    case 2:
      return "step down";
    case 5:
      return "push button";
    // Every other value reads as the plain pointer, including the -1 that the validator expects on
    // mouse areas that are not clickable children.
    default:
      return "pointer";
  }
}

}  // namespace gaugehost
