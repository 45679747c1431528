// flight_link.h: the panel and a flight simulator joined: the live feed that sets the
// panel's variables, and the way the gauges' key events go back. A key event the map writes
// back (a radio's frequency, the transponder, the BARO knob) becomes property writes to the
// simulator, whose answer comes back through the feed; one the map does not write back, or
// any while no simulator listens, is answered by the host's own radio model as before.
//
//   FlightLink link(&feed, &writer);                       // either may be null
//   window.onKeyEvent([&](const HostCall& e, VariableStore& v) { link.answer(e.id, v); });
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/flight/feed_map.h"
#include "host/flight/live_feed.h"
#include "host/flight/property_writer.h"
#include "host/simulator/variables.h"

namespace gaugehost {

// The property writes a key event asks for through `map`, given the variables as they are:
// those of the map's events for it, and for each field written back whose variable the host's
// radio model would change, the property's new value.
std::vector<std::pair<std::string, std::string>> PropertyWritesFor(const FeedMap& map, uint32_t event,
                                                                   const VariableStore& variables);

class FlightLink {
 public:
  // `map` says what goes back; `writer` is the simulator's property server, or null.
  FlightLink(const FeedMap* map, PropertyWriter* writer, bool answerRadios = true)
      : map_(map), writer_(writer), answerRadios_(answerRadios) {}

  // The host's answer to a key event: writes to the simulator, or the radio model's change.
  void answer(uint32_t event, VariableStore& variables);
  // Writes sent for key events so far.
  uint64_t writes() const { return writes_; }

 private:
  const FeedMap* map_;
  PropertyWriter* writer_;
  bool answerRadios_;
  uint64_t writes_ = 0;
};

}  // namespace gaugehost
