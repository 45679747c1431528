// A recorded flight (see recording.h).
#include "host/flight/recording.h"

#include <algorithm>
#include <fstream>

#include "host/base/error.h"

namespace gaugehost {

// Reads byte by byte rather than with getline, so the length bound is checked as each character
// arrives.
Recording::Recording(const std::string& path, const FeedMap& map) : path_(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": cannot read the recording");
  std::string text;
  size_t number = 0;
  // Lines are read with a bound: a file that is no recording stops at its first long line.
  while (true) {
    text.clear();
    int c;
    bool ended = false;
    while ((c = in.get()) != EOF) {
      if (c == '\n') {
        ended = true;
        break;
      }
      // number counts finished lines, so the line being read is number + 1.
      if (text.size() > MaxFeedLine)
        throw InputError(path + ":" + std::to_string(number + 1) + ": " + LineProblemText(LineProblem::TooLong));
      text.push_back(static_cast<char>(c));
    }
    // End of file with nothing read: the file ended on a newline or was empty.
    if (!ended && text.empty()) break;
    ++number;
    FeedLine line;
    const LineProblem problem = ParseFeedLine(map, text, line);
    if (problem != LineProblem::None) {
      // Only a line with no newline after it can be the last, so an unparsable one there is
      // treated as cut short and dropped.
      if (!ended) break;  // cut short when the recording stopped
      throw InputError(path + ":" + std::to_string(number) + ": " + LineProblemText(problem) + " of " + map.source +
                       " (" + std::to_string(map.chunks.size()) + " fields, separated by tabs)");
    }
    // Equal times are allowed; indexAt() then picks the later of the equal lines.
    if (!lines_.empty() && line.time < lines_.back().time)
      throw InputError(path + ":" + std::to_string(number) + ": the time goes back from " +
                       PropertyText(lines_.back().time) + " to " + PropertyText(line.time) +
                       " s: one flight to a recording");
    if (lines_.size() >= MaxLines)
      throw InputError(path + ":" + std::to_string(number) + ": more than " + std::to_string(MaxLines) + " lines");
    lines_.push_back(std::move(line));
    // A last line without a newline that did parse is kept, and reading stops.
    if (!ended) break;
  }
  if (lines_.empty()) throw InputError(path + ": no line of " + map.source + "'s protocol in it");
}

size_t Recording::indexAt(double seconds) const {
  const double t = start() + seconds;
  // upper_bound finds the first line later than t, and the one before it is in force. With times
  // 10.0, 10.1, 10.2 and t = 10.15 this gives index 1; a t before the first line gives 0.
  auto it = std::upper_bound(lines_.begin(), lines_.end(), t, [](double v, const FeedLine& l) { return v < l.time; });
  return it == lines_.begin() ? 0 : static_cast<size_t>(it - lines_.begin()) - 1;
}

std::vector<size_t> Recording::missingChunks() const {
  std::vector<size_t> out;
  // Chunk 0, the time field, is skipped. The constructor never leaves lines_ empty, so front() has
  // an element.
  for (size_t c = 1; c < lines_.front().empty.size(); ++c)
    if (std::all_of(lines_.begin(), lines_.end(), [c](const FeedLine& l) { return l.empty[c]; })) out.push_back(c);
  return out;
}

}  // namespace gaugehost
