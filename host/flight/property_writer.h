// property_writer.h: property writes to FlightGear through its property server (the one
// FlightGear opens with --telnet=PORT): "set PATH VALUE" lines over TCP, sent in order on a
// thread of their own, the connection made again when it drops.
//
//   PropertyWriter sim(ParseFeedAddress("tcp://127.0.0.1:5501"));
//   sim.set("/instrumentation/comm[0]/frequencies/standby-mhz", "118.525");
//
// Paths and values come from the map and the host's own numbers (feed_map.h checks the
// paths); nothing from the network is written back.
#pragma once
#include <memory>
#include <string>

#include "host/flight/live_feed.h"

namespace gaugehost {

class PropertyWriter {
 public:
  // Starts connecting at once; a simulator that is not there yet is tried again every second.
  explicit PropertyWriter(FeedAddress address);
  ~PropertyWriter();
  PropertyWriter(const PropertyWriter&) = delete;
  PropertyWriter& operator=(const PropertyWriter&) = delete;

  // Whether the property server is connected now.
  bool connected() const;
  // Queues one write; at most MaxQueued wait, the oldest dropped beyond (a simulator gone).
  void set(const std::string& path, const std::string& value);
  // Writes sent so far, and dropped.
  uint64_t sent() const;
  uint64_t dropped() const;
  const FeedAddress& address() const { return address_; }

  static constexpr size_t MaxQueued = 256;

 private:
  struct State;
  FeedAddress address_;
  std::unique_ptr<State> state_;
};

}  // namespace gaugehost
