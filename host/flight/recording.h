// recording.h: a flight FlightGear recorded with the map's protocol to a file
// (--generic=file,out,10,FILE,PROTOCOL), read whole and played back by its time field.
//
//   Recording flight("climb.txt", map);
//   ApplyFeedLine(map, flight.at(12.5), variables);   // as it was 12.5 s after the start
#pragma once
#include <string>
#include <vector>

#include "host/flight/feed_line.h"
#include "host/flight/feed_map.h"

namespace gaugehost {

class Recording {
 public:
  // The longest recording taken: an hour and more at FlightGear's usual 10 lines a second.
  static constexpr size_t MaxLines = 200000;

  // Reads every line; throws InputError naming the file and line of one that is not the
  // map's, or whose time goes back. A last line cut short (FlightGear stopped mid-line) is left
  // out.
  Recording(const std::string& path, const FeedMap& map);

  const std::string& path() const { return path_; }
  size_t size() const { return lines_.size(); }
  // The recording's span in its own time (the lines' first field), seconds.
  double start() const { return lines_.front().time; }
  double duration() const { return lines_.back().time - lines_.front().time; }
  // The line in force `seconds` after the start: the last one at or before it.
  size_t indexAt(double seconds) const;
  const FeedLine& line(size_t index) const { return lines_.at(index); }
  const FeedLine& at(double seconds) const { return lines_[indexAt(seconds)]; }
  // Fields empty in every line: properties the recorded aircraft lacks.
  std::vector<size_t> missingChunks() const;

 private:
  std::string path_;
  std::vector<FeedLine> lines_;
};

}  // namespace gaugehost
