// The units table and the radios' BCD words (see units.h).
#include "host/simulator/units.h"

#include <cmath>
#include <iterator>

namespace gaugehost {

namespace {

using D = Dimension;
using U = Unit;

// clang-format off
constexpr UnitInfo Units[] = {
  // unit                  name            label               dimension         scale            offset
    {U::None,              "",             "",                 D::None,          1,               0},
    {U::Knots,             "knots",        "kt",               D::Speed,         1,               0},
    {U::KilometresPerHour, "km/h",         "km/h",             D::Speed,         0.5399568035,    0},
    {U::MetresPerSecond,   "m/s",          "m/s",              D::Speed,         1.9438444924,    0},
    {U::FeetPerSecond,     "ft/s",         "ft/s",             D::Speed,         0.5924838013,    0},
    {U::Feet,              "feet",         "ft",               D::Length,        1,               0},
    {U::Metres,            "metres",       "m",                D::Length,        3.2808398950,    0},
    {U::Kelvin,            "kelvin",       "K",                D::Temperature,   1,               0},
    {U::Celsius,           "degC",         "°C",               D::Temperature,   1,               273.15},
    {U::Fahrenheit,        "degF",         "°F",               D::Temperature,   5.0 / 9,         459.67 * 5 / 9},
    {U::Rankine,           "rankine",      "°R",               D::Temperature,   5.0 / 9,         0},
    {U::CelsiusOver256,    "degC/256",     "°C / 256",         D::Temperature,   256,             273.15},
    {U::Pascal,            "Pa",           "Pa",               D::Pressure,      1,               0},
    {U::Psi,               "psi",          "psi",              D::Pressure,      6894.757293,     0},
    {U::Psf,               "psf",          "lb/sq ft",         D::Pressure,      47.88025898,     0},
    {U::Hectopascal,       "hPa",          "hPa",              D::Pressure,      100,             0},
    {U::InchesHg,          "inHg",         "inHg",             D::Pressure,      3386.388640,     0},
    {U::Mach,              "mach",         "Mach",             D::Mach,          1,               0},
    {U::Mach20480,         "mach*20480",   "Mach x 20480",     D::Mach,          1.0 / 20480,     0},
    {U::Fraction,          "fraction",     "0 to 1",           D::Fraction,      1,               0},
    {U::Percent,           "percent",      "%",                D::Fraction,      0.01,            0},
    {U::Part16384,         "0-16384",      "0 to 16384",       D::Fraction,      1.0 / 16384,     0},
    {U::AoaIndex,          "aoa-index",    "32767 - 0",        D::Fraction,      -1.0 / 32767,    1},
    {U::Degrees,           "degrees",      "°",                D::Angle,         1,               0},
    {U::Radians,           "radians",      "rad",              D::Angle,         57.295779513,    0},
    {U::TrimUnits,         "trim-units",   "x 232.09 = °",     D::Angle,         232.09,          0},
    {U::G,                 "g",            "g",                D::Acceleration,  1,               0},
    {U::G624,              "g*624",        "g x 624",          D::Acceleration,  1.0 / 624,       0},
    {U::Hours,             "hours",        "h",                D::Hours,         1,               0},
    {U::Minutes,           "minutes",      "min",              D::Minutes,       1,               0},
    {U::Volts,             "volts",        "V",                D::Voltage,       1,               0},
    {U::Amperes,           "amperes",      "A",                D::Current,       1,               0},
    {U::Gallons,           "gallons",      "gal",              D::Volume,        1,               0},
    {U::Litres,            "litres",       "l",                D::Volume,        0.2641720524,    0},
    {U::Pounds,            "pounds",       "lb",               D::Mass,          1,               0},
    {U::Kilograms,         "kg",           "kg",               D::Mass,          2.2046226218,    0},
    {U::PoundsPerHour,     "pph",          "lb/h",             D::MassFlow,      1,               0},
    {U::KilogramsPerHour,  "kg/h",         "kg/h",             D::MassFlow,      2.2046226218,    0},
    {U::Megahertz,         "MHz",          "MHz",              D::Frequency,     1,               0},
    {U::Kilohertz,         "kHz",          "kHz",              D::Frequency,     0.001,           0},
    {U::SquawkDigits,      "squawk",       "",                 D::Squawk,        1,               0},
};
// clang-format on

// BCD digits of `v` (at most 8), lowest first into a word; nothing where v has more.
std::optional<int32_t> Bcd(long long v, int digits) {
  // Negative values have no BCD form.
  if (v < 0) return std::nullopt;
  uint32_t word = 0;
  // Each pass puts the lowest remaining decimal digit in nibble i: 1852 with four digits gives
  // nibbles 2, 5, 8, 1 from the bottom, the word 0x1852.
  for (int i = 0; i < digits; ++i, v /= 10) word |= static_cast<uint32_t>(v % 10) << (4 * i);
  // A remainder means v had more digits than asked for: 12345 in four digits leaves 1 and fails.
  if (v) return std::nullopt;
  return static_cast<int32_t>(word);
}

// The decimal value of a BCD word's low `digits` nibbles; nothing for a nibble above 9.
std::optional<long long> FromBcd(int32_t word, int digits) {
  long long v = 0;
  // Reads from the highest of the low `digits` nibbles down, ignoring any above them: 0x1852 with
  // three digits gives 852.
  for (int i = digits - 1; i >= 0; --i) {
    const uint32_t nibble = (static_cast<uint32_t>(word) >> (4 * i)) & 0xF;
    if (nibble > 9) return std::nullopt;
    v = v * 10 + nibble;
  }
  return v;
}

// Hundredths of a MHz, as a COM or NAV radio shows them; a frequency within half a kHz of
// a channel is that channel (118.525 is shown .52, 118.53 as .53).
long long Hundredths(double mhz) { return static_cast<long long>(std::floor(mhz * 100 + 0.05)); }

}  // namespace

// Linear search of the table; a unit with no entry falls back to the first entry, Unit::None with
// dimension None and scale 1.
const UnitInfo& DescribeUnit(Unit unit) {
  for (const UnitInfo& u : Units)
    if (u.unit == unit) return u;
  return Units[0];
}

std::optional<Unit> UnitNamed(std::string_view name) {
  // The check on *u.name skips an entry whose name is empty, so an empty query matches nothing.
  for (const UnitInfo& u : Units)
    if (*u.name && name == u.name) return u.unit;
  return std::nullopt;
}

const char* UnitNames() {
  // Built once on first call; the static string keeps the returned pointer valid for the rest of
  // the program.
  static const std::string names = [] {
    std::string out;
    for (const UnitInfo& u : Units)
      if (*u.name) out += (out.empty() ? "" : ", ") + std::string(u.name);
    return out;
  }();
  return names.c_str();
}

bool Convertible(Unit from, Unit to) {
  const UnitInfo &a = DescribeUnit(from), &b = DescribeUnit(to);
  // Only the dimension is compared: any two units sharing one convert through its base unit.
  return a.dimension == b.dimension;
}

double Convert(double value, Unit from, Unit to) {
  // Identical units return the value untouched, with no rounding from the scale and offset
  // arithmetic.
  if (from == to) return value;
  const UnitInfo &a = DescribeUnit(from), &b = DescribeUnit(to);
  // Into the base unit, then out of it: 95 degC is 95 * 1 + 273.15 = 368.15 K, and Rankine (scale
  // 5/9, offset 0) gives 368.15 / (5/9) = 662.67.
  return (value * a.scale + a.offset - b.offset) / b.scale;
}

std::optional<int32_t> EncodeRadio(VariableKind kind, double value) {
  // NaN, infinities, negatives and values above a million are refused before any kind-specific
  // arithmetic, which keeps the rounding and integer conversions below in range.
  if (!std::isfinite(value) || value < 0 || value > 1e6) return std::nullopt;
  switch (kind) {
    case VariableKind::ComFrequency:
    case VariableKind::NavFrequency: {
      // The leading 1 of 1xx.xx MHz is implied: four digits after it.
      const long long h = Hundredths(value) - 10000;
      return h < 0 ? std::nullopt : Bcd(h, 4);
    }
    case VariableKind::Code: {
      // Rounded to a whole number and read as four decimal digits: 7700 gives 0x7700.
      const long long code = std::llround(value);
      std::optional<int32_t> word = Bcd(code, 4);
      // Each digit must be octal, so 1238 fails on its 8; the loop does nothing when Bcd already
      // failed.
      for (int i = 0; word && i < 4; ++i)
        if (((*word >> (4 * i)) & 0xF) > 7) return std::nullopt;
      return word;
    }
    case VariableKind::AdfFrequency: {
      // Only hundreds, tens and units go into this word, while thousands and tenths belong to the
      // extension: 1234.5 kHz gives floor(1234.55) = 1234, kept as 234, word 0x234.
      const long long khz = static_cast<long long>(std::floor(value + 0.05));
      return Bcd(khz % 1000, 3);
    }
    case VariableKind::AdfExtension: {
      // Thousands land in nibble 2 and tenths in nibble 0, the hundreds dropped: 1234.5 kHz is
      // 12345 tenths, thousands 1, tenth 5, word 0x105. Ten thousand kHz or more is refused.
      const long long tenths = std::llround(value * 10);
      const long long thousands = tenths / 10000, tenth = tenths % 10;
      if (thousands > 9) return std::nullopt;
      return static_cast<int32_t>((thousands << 8) | tenth);
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> DecodeRadio(VariableKind kind, int32_t word, int32_t extension) {
  switch (kind) {
    case VariableKind::ComFrequency:
    case VariableKind::NavFrequency: {
      std::optional<long long> h = FromBcd(word, 4);
      if (!h) return std::nullopt;
      // The four digits follow an implied leading 1: hundredths 1852 give 118.52 MHz.
      double mhz = 100 + *h / 100.0;
      // A COM radio's 25 kHz channels: .02 and .07 are .025 and .075.
      if (kind == VariableKind::ComFrequency && (*h % 10 == 2 || *h % 10 == 7)) mhz += 0.005;
      return std::round(mhz * 1000) / 1000;
    }
    case VariableKind::Code: {
      std::optional<long long> code = FromBcd(word, 4);
      if (!code) return std::nullopt;
      return static_cast<double>(*code);
    }
    case VariableKind::AdfFrequency:
    case VariableKind::AdfExtension: {
      // Either word may be passed first; these lines put digits and extension back in their
      // places, so both kinds decode to the same whole frequency.
      const int32_t digits = kind == VariableKind::AdfFrequency ? word : extension;
      const int32_t ext = kind == VariableKind::AdfFrequency ? extension : word;
      std::optional<long long> units = FromBcd(digits, 3);
      // Same layout EncodeRadio writes: thousands in nibble 2, tenths in nibble 0; nibble 1 and
      // higher bits are ignored.
      const uint32_t thousands = (static_cast<uint32_t>(ext) >> 8) & 0xF, tenths = static_cast<uint32_t>(ext) & 0xF;
      if (!units || thousands > 9 || tenths > 9) return std::nullopt;
      // 0x234 with extension 0x105 gives 1000 + 234 + 0.5 = 1234.5 kHz.
      return thousands * 1000.0 + static_cast<double>(*units) + tenths / 10.0;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace gaugehost
