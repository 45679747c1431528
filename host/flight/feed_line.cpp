// A generic-protocol line parsed and applied, and the way back (see feed_line.h).
#include "host/flight/feed_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/simulator/variable_table.h"

namespace gaugehost {

namespace {

// The largest magnitude a field may carry: beyond any property the map reads.
constexpr double MaxMagnitude = 1e12;

// A field's text as a number: a decimal, or "true"/"false". Nothing for anything else.
std::optional<double> FieldNumber(std::string_view text) {
  if (text == "true") return 1.0;
  if (text == "false") return 0.0;
  // More than 40 characters is refused, so the text and its terminator always fit the 48-byte
  // buffer.
  if (text.empty() || text.size() > 40) return std::nullopt;
  char buffer[48];
  // A string_view has no terminator, so strtod reads a terminated copy.
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  // Only what FlightGear writes for numbers: no "nan", "inf" or hex floats.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
  // The filter above still lets through text such as "1-2" or "e"; strtod stops early on these,
  // and a nonzero *end refuses them.
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(buffer, &end);
  // Refuses partial parses, range errors and magnitudes over 1e12: "2e12" gives nothing, "-1e12"
  // is kept.
  if (*end || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > MaxMagnitude) return std::nullopt;
  return v;
}

}  // namespace

const char* LineProblemText(LineProblem problem) {
  switch (problem) {
    case LineProblem::FieldCount:
      return "not as many fields as the map's protocol sends";
    case LineProblem::TooLong:
      return "longer than any line of the map's protocol";
    case LineProblem::NotText:
      return "bytes no protocol line holds";
    case LineProblem::BadTime:
      return "no time in its first field";
    default:
      return "";
  }
}

LineProblem ParseFeedLine(const FeedMap& map, std::string_view text, FeedLine& out) {
  // The length is checked before the '\r' is dropped, so the '\r' counts toward MaxFeedLine.
  if (text.size() > MaxFeedLine) return LineProblem::TooLong;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // Tab is the only control byte allowed, as the separator; any other, NUL included, refuses the
  // whole line.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return LineProblem::NotText;
  const size_t chunks = map.chunks.size();
  // Reset for each line, so nothing from an earlier line carries over into `out`.
  out.values.assign(chunks, std::nullopt);
  out.empty.assign(chunks, false);
  out.badValues = 0;
  size_t index = 0, start = 0;
  // i == text.size() acts as a final separator, so the last field is closed. With 3 chunks,
  // "1\t\t3" gives values[0] = 1, empty[1] = true and values[2] = 3.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\t') continue;
    // One field too many refuses the line here; a map with no chunks also ends here, so values[0]
    // below always exists.
    if (index >= chunks) return LineProblem::FieldCount;
    std::string_view field = text.substr(start, i - start);
    if (field.empty()) {
      out.empty[index] = true;
    } else if (std::optional<double> v = FieldNumber(field)) {
      out.values[index] = v;
    } else {
      ++out.badValues;
    }
    ++index;
    start = i + 1;
  }
  if (index != chunks) return LineProblem::FieldCount;
  if (!out.values[0]) return LineProblem::BadTime;
  out.time = *out.values[0];
  return LineProblem::None;
}

std::optional<VariableValue> FieldValue(const FeedField& field, double value) {
  const VariableInfo* info = DescribeVariable(field.token);
  if (!info) return std::nullopt;
  switch (info->kind) {
    case VariableKind::Switch: {
      // With `above`, the switch is on at or over the threshold; without it, any nonzero value is
      // on. `invert` is applied after either test.
      bool on = field.above ? value >= *field.above : value != 0;
      if (field.invert) on = !on;
      return VariableValue{false, on ? 1.0 : 0.0, 0};
    }
    case VariableKind::Number: {
      // The value is converted into the variable's raw unit before the scale: with factor 2 and
      // offset 1, a value of 3 becomes 7.
      double v = field.unit == Unit::None ? value : Convert(value, field.unit, info->raw);
      v = v * field.factor + field.offset;
      // A scaled value that is no longer finite is dropped rather than stored.
      if (!std::isfinite(v)) return std::nullopt;
      return VariableValue{false, v, 0};
    }
    default: {
      // A radio word encodes the value in its own unit (MHz, kHz, squawk digits).
      double v = field.unit == Unit::None ? value : Convert(value, field.unit, info->shown);
      v = v * field.factor + field.offset;
      if (std::optional<int32_t> word = EncodeRadio(info->kind, v)) return VariableValue{true, 0, *word};
      return std::nullopt;
    }
  }
}

void ApplyFeedLine(const FeedMap& map, const FeedLine& line, VariableStore& variables) {
  for (const FeedField& f : map.fields) {
    // A chunk past the line's values, or one with no value, leaves the variable as it was.
    if (f.chunk >= line.values.size() || !line.values[f.chunk]) continue;
    if (std::optional<VariableValue> v = FieldValue(f, *line.values[f.chunk])) variables.put(f.token, *v);
  }
}

std::optional<double> PropertyValue(const FeedField& field, const VariableStore& variables) {
  const VariableInfo* info = DescribeVariable(field.token);
  if (!info) return std::nullopt;
  const VariableValue raw = variables.get(field.token);
  double v;
  switch (info->kind) {
    case VariableKind::Switch: {
      // A switch is on when its stored word is nonzero, whether it is held as an integer or as a
      // number.
      bool on = raw.isInteger ? raw.integer != 0 : raw.number != 0;
      return (field.invert ? !on : on) ? 1.0 : 0.0;
    }
    case VariableKind::Number:
      v = (raw.isInteger ? raw.integer : raw.number);
      // Undoes FieldValue: offset, then factor, then converts from the raw unit back into the
      // field's unit.
      v = (v - field.offset) / field.factor;
      return field.unit == Unit::None ? v : Convert(v, info->raw, field.unit);
    default: {
      // Radio kinds are read only from integer words.
      if (!raw.isInteger) return std::nullopt;
      // An ADF frequency lies in two words: the other is read from the store.
      int32_t extension = 0;
      if (info->kind == VariableKind::AdfFrequency || info->kind == VariableKind::AdfExtension) {
        const VariableValue other = variables.get(info->kind == VariableKind::AdfFrequency ? 18 : 16);
        extension = other.isInteger ? other.integer : 0;
      }
      // A companion word that is not an integer counts as 0.
      std::optional<double> shown = DecodeRadio(info->kind, raw.integer, extension);
      if (!shown) return std::nullopt;
      v = (*shown - field.offset) / field.factor;
      return field.unit == Unit::None ? v : Convert(v, info->shown, field.unit);
    }
  }
}

std::string PropertyText(double value) {
  char text[32];
  // Ten significant digits: 118.0 gives "118" and 1.0/3 gives "0.3333333333".
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace gaugehost
