// The panel and the simulator joined (see flight_link.h).
#include "host/flight/flight_link.h"

#include "host/flight/feed_line.h"
#include "host/simulator/radio_model.h"

namespace gaugehost {

std::vector<std::pair<std::string, std::string>> PropertyWritesFor(const FeedMap& map, uint32_t event,
                                                                   const VariableStore& variables) {
  std::vector<std::pair<std::string, std::string>> writes;
  for (const FeedEvent& e : map.events)
    if (e.event == event) writes.insert(writes.end(), e.sets.begin(), e.sets.end());
  // What the radio model would make of the event, on a copy: each field written back whose
  // variable it changes is the property to set.
  VariableStore after = variables;
  if (!AnswerRadioKeyEvent(event, after)) return writes;
  for (const FeedField& f : map.fields) {
    if (!f.write) continue;
    const VariableValue was = variables.get(f.token), now = after.get(f.token);
    if (was.isInteger == now.isInteger && was.integer == now.integer && was.number == now.number) continue;
    std::optional<double> v = PropertyValue(f, after);
    if (!v) continue;
    // Two words of one property (an ADF frequency) make one write.
    bool again = false;
    for (auto& w : writes)
      if (w.first == f.property) w.second = PropertyText(*v), again = true;
    if (!again) writes.emplace_back(f.property, PropertyText(*v));
  }
  return writes;
}

void FlightLink::answer(uint32_t event, VariableStore& variables) {
  if (map_ && writer_ && writer_->connected()) {
    std::vector<std::pair<std::string, std::string>> writes = PropertyWritesFor(*map_, event, variables);
    if (!writes.empty()) {
      for (const auto& [path, value] : writes) writer_->set(path, value);
      writes_ += writes.size();
      return;  // the simulator's answer comes back through the feed
    }
  }
  if (answerRadios_) AnswerRadioKeyEvent(event, variables);
}

}  // namespace gaugehost
