// Fuzz target: FlightGear's side of the flight feed as any bytes. The first byte chooses:
// a map file read whole (and, where it reads, its protocol file made); or lines of the
// generic protocol, parsed with the shipped map, applied to the variables and written back
// as property values, as the live feed and a recording take them.
#include "host/base/error.h"
#include "host/flight/feed_line.h"
#include "host/flight/feed_map.h"
#include "host/flight/flight_link.h"
#include "host/flight/recording.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gaugehost;

namespace {

const FeedMap& ShippedMap() {
  static const FeedMap map = ReadFeedMap(std::string(SOURCE_DIR) + "/docs/flightgear/kv-gauges-map.json");
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    const std::string path = fuzz::WriteInput("in/map.json", data + 1, size - 1);
    try {
      ProtocolXml(ReadFeedMap(path));
    } catch (const InputError&) {
    }
    return 0;
  }
  const FeedMap& map = ShippedMap();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  VariableStore variables;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    FeedLine line;
    if (ParseFeedLine(map, text.substr(start, end - start), line) == LineProblem::None) {
      ApplyFeedLine(map, line, variables);
      for (const FeedField& f : map.fields)
        if (std::optional<double> v = PropertyValue(f, variables)) PropertyText(*v);
    }
    start = end + 1;
  }
  for (uint32_t event : {0x10067u, 0x10344u, 0x10071u, 0x1039Au, 0x10030u}) PropertyWritesFor(map, event, variables);
  // The same bytes as a recording.
  try {
    Recording(fuzz::WriteInput("in/flight.txt", data + 1, size - 1), map);
  } catch (const InputError&) {
  }
  return 0;
}
