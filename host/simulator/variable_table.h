// variable_table.h: what the host variables and key events of this panel are, as the
// gauges document them: a name, the unit the gauges assume, a sensible range, and how the
// value is written (a number, an on/off switch, a BCD frequency or code). The live panel
// builds its controls from it and the release's README lists each gauge's variables with it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "host/simulator/units.h"
#include "host/simulator/variable_kind.h"
#include "host/simulator/variables.h"

namespace gaugehost {

struct VariableInfo {
  uint32_t token;
  const char* name;  // "airspeed", "N1 left"
  const char* unit;  // "knots", "% rpm"; "" where the value has none
  double min, max;   // a sensible range for a slider (for BCD kinds, of the shown value)
  VariableKind kind;
  Unit raw;    // the unit the simulator delivers and the gauge assumes; None for
               // switches and the BCD kinds
  Unit shown;  // the unit a pilot reads it in (for the BCD kinds, what they encode)
};

// The variable's value in the unit a pilot reads it in: converted, or decoded from its BCD
// word (an ADF frequency needs `extension`, its other word); nothing where it cannot be.
std::optional<double> ShownValue(const VariableInfo& info, const VariableValue& raw, int32_t extension = 0);
// A value in the pilot's unit as the simulator delivers it; nothing where it cannot be held.
std::optional<VariableValue> RawValue(const VariableInfo& info, double shown);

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
