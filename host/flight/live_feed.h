// live_feed.h: FlightGear's generic protocol arriving over the network, live: a thread of its
// own receives lines (UDP datagrams, or a TCP connection FlightGear opens), parses each with
// the map, and keeps the latest; the panel applies it before each frame.
//
//   LiveFeed feed(ReadFeedMap("map.json"), ParseFeedAddress("udp://127.0.0.1:5500"));
//   feed.onLine([&] { wake the frame thread });
//   if (feed.apply(window.variables())) ...       // before each frame
//   FeedStatus s = feed.status();                  // for the page and the log
//
// Input from the network: a line that is not the map's, a field that is no number, a
// datagram from another sender than the first are counted and shown, never taken. A feed
// that stops is stale after StaleSeconds, its values held.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/flight/feed_line.h"
#include "host/flight/feed_map.h"
#include "host/simulator/variables.h"

namespace gaugehost {

struct FeedAddress {
  enum Kind { Udp, Tcp } kind = Udp;
  std::string host;  // where to listen: an address of this machine
  uint16_t port = 0;
  std::string text() const;  // "udp://127.0.0.1:5500"
};
// "udp://ADDRESS:PORT" or "tcp://ADDRESS:PORT" (an IPv6 address in brackets); throws
// std::invalid_argument saying what is wrong.
FeedAddress ParseFeedAddress(const std::string& text);

struct FeedCounts {
  uint64_t lines = 0;          // taken
  uint64_t refused = 0;        // lines not the map's (field count, length, bytes, time)
  uint64_t badValues = 0;      // fields dropped from taken lines
  uint64_t foreign = 0;        // datagrams from another sender than the first, or connections
                               // beyond the one
  uint64_t timeBackwards = 0;  // lines older than one taken before (a restarted simulator: taken)
};

struct FeedStatus {
  std::string address;  // what it listens on
  std::string state;    // "waiting" (nothing yet), "live", "stale"
  std::string from;     // the sender taken, "" before the first line
  double age = -1;      // seconds since the last line taken; -1 before the first
  double simTime = 0;   // the last line's time field
  FeedCounts counts;
  std::string lastProblem;           // the last refused line's problem, in words
  std::vector<std::string> missing;  // fields empty in the last line: "property (token N, name)"
};

class LiveFeed {
 public:
  static constexpr double StaleSeconds = 2.0;

  // Listens at once; throws InputError naming the address when it cannot.
  LiveFeed(FeedMap map, FeedAddress address);
  ~LiveFeed();  // stops the thread
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  const FeedMap& map() const { return map_; }
  // Called on the feed's thread after each line taken (keep it short: a notify).
  void onLine(std::function<void()> callback);
  // Sets the variables from the latest line, if one came since the last call; returns whether
  // it did. Any thread.
  bool apply(VariableStore& variables);
  // When the line last applied arrived (steady clock), for measuring latency.
  std::chrono::steady_clock::time_point appliedArrival() const;
  // The time field of the line last applied.
  double appliedTime() const;
  FeedStatus status() const;

 private:
  struct State;
  FeedMap map_;
  std::unique_ptr<State> state_;
};

}  // namespace gaugehost
