// variable_kind.h: how a host variable's value is written: a number, an on/off switch, or one
// of the radio stack's BCD words.
#pragma once

namespace gaugehost {

enum class VariableKind {
  Number,        // a double within [min, max]
  Switch,        // 0 or 1
  ComFrequency,  // 32-bit BCD: 0x2345 is 123.45 MHz (the leading 1 is implied)
  NavFrequency,  // as a COM frequency, 108.00 to 117.95
  Code,          // 32-bit BCD, four octal digits: 0x7000 is squawk 7000
  AdfFrequency,  // 32-bit BCD hundreds, tens and units of kHz
  AdfExtension,  // 32-bit BCD: thousands of kHz in nibble 2, tenths in nibble 0
};

}  // namespace gaugehost
