// variable_table.h: what the host variables and key events of this panel are, as the
// gauges document them: a name, the unit the gauges assume, a sensible range, and how the
// value is written (a number, an on/off switch, a BCD frequency or code). The live panel
// builds its controls from it and the release's README lists each gauge's variables with it.
#pragma once
#include <cstdint>
#include <string>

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

struct VariableInfo {
  uint32_t token;
  const char* name;  // "airspeed", "N1 left"
  const char* unit;  // "knots", "% rpm"; "" where the value has none
  double min, max;   // a sensible range for a slider (for BCD kinds, of the shown value)
  VariableKind kind;
};

// The row for `token`, or nullptr for a token no gauge of ours reads.
const VariableInfo* DescribeVariable(uint32_t token);
// "number", "switch", "com-frequency", ...
const char* VariableKindName(VariableKind kind);

// What a key event asks of the simulator ("COM1 standby: fraction up"), or "" for one we
// do not know.
const char* KeyEventName(uint32_t id);

// A cursor shape as mouse areas number them: "push button", "step up", "step down".
const char* CursorName(int32_t cursor);

}  // namespace gaugehost
