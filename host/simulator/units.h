// units.h: the units host variables come in and the units people read them in, and the one
// table that converts between them. A variable's raw unit is what the simulator delivers and
// the gauge's callbacks assume (degrees Rankine, Mach x 20480, 0 to 16384); the variable
// table (variable_table.h) gives each variable its raw unit and the unit a pilot reads it in.
//
//   double rankine = Convert(95.0, Unit::Celsius, Unit::Rankine);       // 662.67
//   std::optional<Unit> u = UnitNamed("degF");                          // Unit::Fahrenheit
//   std::optional<int32_t> bcd = EncodeRadio(VariableKind::ComFrequency, 118.525);   // 0x1852
//
// Units of one dimension convert affinely through the dimension's base unit: base = value *
// scale + offset. The radios' BCD forms are no unit but an encoding of a frequency or code in
// its own unit (MHz, kHz, the squawk's four digits); EncodeRadio and DecodeRadio turn one into
// the other.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/simulator/variable_kind.h"

namespace gaugehost {

enum class Dimension {
  None,          // a plain number (hydraulic pressure as the gauge reads it)
  Speed,         // base: knots
  Length,        // base: feet
  Temperature,   // base: kelvin
  Pressure,      // base: pascal
  Mach,          // base: the Mach number
  Fraction,      // base: 1 (0 to 1)
  Angle,         // base: degrees
  Acceleration,  // base: g
  Hours,
  Minutes,
  Voltage,    // base: volts
  Current,    // base: amperes
  Volume,     // base: US gallons
  Mass,       // base: pounds
  MassFlow,   // base: pounds per hour
  Frequency,  // MHz or kHz of a radio (the radio kinds encode them)
  Squawk,     // a transponder code's four octal digits, as written
};

enum class Unit {
  None,
  Knots,
  KilometresPerHour,
  MetresPerSecond,
  FeetPerSecond,
  Feet,
  Metres,
  Kelvin,
  Celsius,
  Fahrenheit,
  Rankine,
  CelsiusOver256,
  Pascal,
  Psi,
  Psf,
  Hectopascal,
  InchesHg,
  Mach,
  Mach20480,
  Fraction,
  Percent,
  Part16384,
  AoaIndex,
  Degrees,
  Radians,
  TrimUnits,
  G,
  G624,
  Hours,
  Minutes,
  Volts,
  Amperes,
  Gallons,
  Litres,
  Pounds,
  Kilograms,
  PoundsPerHour,
  KilogramsPerHour,
  Megahertz,
  Kilohertz,
  SquawkDigits,
};

struct UnitInfo {
  Unit unit;
  const char* name;   // as files name it: "degF", "psi", "0-16384"
  const char* label;  // as people read it: "°F", "psi", "0 to 16384"
  Dimension dimension;
  double scale, offset;  // value in the dimension's base unit = value * scale + offset
};

const UnitInfo& DescribeUnit(Unit unit);
// The unit a file names ("knots", "degF", "MHz"), or nothing.
std::optional<Unit> UnitNamed(std::string_view name);
// Every name UnitNamed takes, comma-separated, for messages.
const char* UnitNames();

bool Convertible(Unit from, Unit to);
// `value` in `from`, in `to`; only for units Convertible says are.
double Convert(double value, Unit from, Unit to);

// A frequency or code in its own unit (MHz, kHz, squawk digits) as the 32-bit BCD word the
// radio stack reads for `kind`; nothing for a value the word cannot hold (a COM frequency
// outside 100 to 199.99 MHz, a squawk with a digit above 7).
std::optional<int32_t> EncodeRadio(VariableKind kind, double value);
// The word back as a frequency or code. An ADF frequency needs both its words: `word` of kind
// AdfFrequency (hundreds, tens, units) and `extension` (thousands and tenths); either kind
// gives the whole frequency. Nothing for a word that is no valid BCD.
std::optional<double> DecodeRadio(VariableKind kind, int32_t word, int32_t extension = 0);

}  // namespace gaugehost
