// feed_map.h: how a FlightGear generic-protocol line becomes host variables, and how the
// gauges' key events go back to FlightGear as property writes. A map is a JSON file of ours:
//
//   {"protocol": "kv-gauges",                       the generic protocol's name in FlightGear
//    "time": "/sim/time/elapsed-sec",               the line's first field: its time, seconds
//    "fields": [
//      {"property": "/velocities/airspeed-kt", "token": 61, "unit": "knots"},
//      {"property": "/engines/engine[0]/egt-degf", "token": 567, "unit": "degF"},
//      {"property": "/orientation/alpha-deg", "token": 349, "factor": -1638.35, "offset": 32767},
//      {"property": "/systems/electrical/volts", "token": 769, "above": 20},
//      {"property": "/engines/engine[0]/serviceable", "token": 564, "invert": true},
//      {"property": "/instrumentation/comm[0]/frequencies/standby-mhz", "token": 617, "unit": "MHz",
//       "write": true}],
//    "events": [{"event": "0x10030", "set": {"/instrumentation/altimeter/setting-inhg": 29.92}}]}
//
// A field's value, in its "unit", is converted to the unit the variable table gives the token
// (degF to degrees Rankine, MHz to the radio stack's BCD word), then multiplied by "factor" and
// "offset" added. A switch is on where the value is not 0 ("true" counts as 1), or with "above"
// where it is at least that; "invert" turns it round. "write": a click that changes the token
// (through the host's radio model) writes the property back. An event's "set" writes its
// properties when a gauge sends that key event.
//
// The protocol file FlightGear reads is made from the map (ProtocolXml): the time, then each
// property once, in the order the fields first name them, every one as a string so that a
// property the aircraft lacks arrives as an empty field rather than a 0.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/simulator/units.h"

namespace gaugehost {

struct FeedField {
  std::string property;           // FlightGear's property path
  uint32_t token = 0;             // the host variable it feeds
  Unit unit = Unit::None;         // the property's unit; None: the value as it comes
  double factor = 1, offset = 0;  // applied after the unit conversion
  std::optional<double> above;    // a switch on where the value is at least this
  bool invert = false;            // a switch off where the property is on
  bool write = false;             // clicks that change the token write the property
  size_t chunk = 0;               // the field of the line it reads (0 is the time)
  std::string where;              // "map.json:12", for messages
};

struct FeedEvent {
  uint32_t event = 0;
  std::vector<std::pair<std::string, std::string>> sets;  // property, value as written
  std::string where;
};

struct FeedMap {
  std::string source;
  std::string protocol;             // the protocol file is Protocol/<protocol>.xml
  std::vector<std::string> chunks;  // the line's fields: the time property, then the others
  std::vector<FeedField> fields;
  std::vector<FeedEvent> events;
};

// Reads and checks a map: known tokens and units, units the token's can be converted from,
// write-back only where the conversion can be undone. Throws InputError naming the file,
// line and field.
FeedMap ReadFeedMap(const std::string& path);

// The generic protocol file for FlightGear's Protocol/ folder: the output the map reads.
std::string ProtocolXml(const FeedMap& map);

// The map as a Markdown table for people: each field, its unit, the variable it feeds and how.
std::string MapTable(const FeedMap& map);

}  // namespace gaugehost
