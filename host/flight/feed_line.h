// feed_line.h: one line of FlightGear's generic protocol, as a map reads it, and the way
// back: parsing a line into values, applying them to the host variables, and the property
// value a host variable stands for (what a click writes back).
//
//   FeedLine line;
//   if (ParseFeedLine(map, text, line) == LineProblem::None) ApplyFeedLine(map, line, variables);
//
// The line is input from the network: every field is checked, a line that is not the map's
// is refused whole, and a field whose value cannot be taken is dropped and counted.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/flight/feed_map.h"
#include "host/simulator/variables.h"

namespace gaugehost {

// The longest line a map's protocol sends: far above any FlightGear writes for our map.
constexpr size_t MaxFeedLine = 64 * 1024;

struct FeedLine {
  double time = 0;                            // the first field, seconds
  std::vector<std::optional<double>> values;  // by chunk; nothing for an empty or dropped field
  std::vector<bool> empty;                    // by chunk: the property is not in the aircraft
  size_t badValues = 0;                       // fields dropped: not a number, not finite, too large
};

enum class LineProblem {
  None,
  FieldCount,  // not as many fields as the map's protocol has
  TooLong,     // longer than MaxFeedLine
  NotText,     // bytes no FlightGear line holds (NUL, control characters)
  BadTime,     // the time field is empty or not a number
};
const char* LineProblemText(LineProblem problem);

// Parses `text` (one line, its separator removed; a trailing '\r' is dropped).
LineProblem ParseFeedLine(const FeedMap& map, std::string_view text, FeedLine& out);

// Sets each variable a field of the line feeds; a field that is empty or was dropped leaves
// its variable as it was.
void ApplyFeedLine(const FeedMap& map, const FeedLine& line, VariableStore& variables);

// The variable `field` feeds for `value` of its property; nothing where it cannot be held (a
// frequency no radio word holds).
std::optional<VariableValue> FieldValue(const FeedField& field, double value);

// The property value `field`'s variable stands for in `variables` (an ADF frequency needs its
// other word from them too): what a click that changed it writes back. Nothing where the
// variable holds no value of that kind.
std::optional<double> PropertyValue(const FeedField& field, const VariableStore& variables);

// A property value as the property server takes it: "%.10g", or "true"/"false".
std::string PropertyText(double value);

}  // namespace gaugehost
