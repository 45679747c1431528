// Reading a feed map, and the protocol file made from it (see feed_map.h).
#include "host/flight/feed_map.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "host/base/message_format.h"
#include "host/flight/feed_line.h"
#include "host/inputs/json_source.h"
#include "host/simulator/variable_table.h"

namespace gaugehost {

namespace {

using Json = JsonSource::Json;

constexpr size_t MaxFields = 1000;

// FlightGear property paths: slash-separated names of letters, digits, '-', '_' and '.', each
// with an optional [index]. Nothing else reaches the protocol file or the property server.
bool PropertyPath(const std::string& p) {
  // Accepts a slash-led run of names, each possibly followed by an index of one to three digits;
  // for example "/engines/engine[0]/egt-degf" passes, while "//a" and "/a/" fail because a '/'
  // must close a started name, "/a[]" fails on an empty index, "/a[1234]" fails because close - i
  // is 5, and "/a[1]b" fails because only '/' may follow ']'.
  if (p.size() < 2 || p.size() > 200 || p[0] != '/') return false;
  bool nameStarted = false;
  for (size_t i = 1; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '/') {
      if (!nameStarted) return false;
      nameStarted = false;
    } else if (c == '[') {
      size_t close = p.find(']', i);
      if (!nameStarted || close == std::string::npos || close == i + 1 || close - i > 4) return false;
      for (size_t k = i + 1; k < close; ++k)
        if (p[k] < '0' || p[k] > '9') return false;
      // Jumps to the ']' so the loop goes on after the index; nameStarted stays true, so a '/' may
      // follow.
      i = close;
      if (i + 1 < p.size() && p[i + 1] != '/') return false;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') {
      nameStarted = true;
    } else {
      return false;
    }
  }
  // A trailing '/' leaves nameStarted false, so "/a/" is refused here.
  return nameStarted || p.back() == ']';
}

std::string Property(const JsonSource& src, const Json& v, const std::string& field) {
  std::string p = src.string(v, field);
  if (!PropertyPath(p)) src.fail(field, "'" + p + "' is not a FlightGear property path (/name/name[index]/...)");
  return p;
}

uint32_t EventId(const JsonSource& src, const Json& v, const std::string& field) {
  // A JSON number must already lie in 1 to 0xFFFFFFFF; text is parsed with strtoull base 0, so
  // "32", "0x20" and "040" all give 32.
  if (v.is_number()) return static_cast<uint32_t>(src.integer(v, field, 1, 0xFFFFFFFFLL));
  const std::string text = src.string(v, field);
  char* end = nullptr;
  unsigned long long id = std::strtoull(text.c_str(), &end, 0);
  // *end catches trailing characters such as "0x20z", and the '-' test is needed because strtoull
  // accepts a minus sign and wraps the value instead of failing.
  if (text.empty() || *end || text[0] == '-' || id == 0 || id > 0xFFFFFFFFULL)
    src.fail(field, "expected a key event id, a number or \"0xHEX\"");
  return static_cast<uint32_t>(id);
}

FeedField ReadField(const JsonSource& src, const Json& row, const std::string& field) {
  // Unknown keys are refused as well as missing ones, so a misspelt optional key such as "facter"
  // is reported rather than silently ignored.
  src.onlyKeys(src.object(row, field), field,
               {"property", "token", "unit", "factor", "offset", "above", "invert", "write"});
  for (const char* key : {"property", "token"})
    if (!row.contains(key)) src.fail(field, std::string("missing \"") + key + "\"");
  FeedField f;
  // Kept as "file:line" so that later messages, such as a duplicate token in ReadFeedMap, can name
  // the field that came first.
  f.where = src.path() + ":" + std::to_string(src.line(field));
  f.property = Property(src, row["property"], JsonSource::Member(field, "property"));
  f.token = static_cast<uint32_t>(src.integer(row["token"], JsonSource::Member(field, "token"), 1, 0xFFFFFFFFLL));
  // The token must be one the variable table describes; info is used below to choose the target
  // unit and the switch rules.
  const VariableInfo* info = DescribeVariable(f.token);
  if (!info) src.fail(JsonSource::Member(field, "token"), std::to_string(f.token) + " is no variable the gauges read");
  if (row.contains("unit")) {
    const std::string name = src.string(row["unit"], JsonSource::Member(field, "unit"));
    std::optional<Unit> unit = UnitNamed(name);
    if (!unit) src.fail(JsonSource::Member(field, "unit"), "unknown unit '" + name + "' (units: " + UnitNames() + ")");
    f.unit = *unit;
    // A number converts to the token's raw unit; a radio word encodes a value in its own unit.
    const Unit target = info->kind == VariableKind::Number ? info->raw : info->shown;
    // A switch accepts no unit at all, and any other variable needs a unit Convertible to its
    // target, so "MHz" on a temperature token is refused here rather than producing wrong values
    // at run time.
    if (info->kind == VariableKind::Switch || !Convertible(f.unit, target))
      src.fail(JsonSource::Member(field, "unit"),
               "token " + std::to_string(f.token) + " (" + info->name + ") is in " +
                   (info->kind == VariableKind::Switch ? std::string("on or off") : DescribeUnit(target).name) +
                   ", which " + name + " does not convert to");
  }
  if (row.contains("factor")) f.factor = src.number(row["factor"], JsonSource::Member(field, "factor"));
  if (row.contains("offset")) f.offset = src.number(row["offset"], JsonSource::Member(field, "offset"));
  if (row.contains("above")) f.above = src.number(row["above"], JsonSource::Member(field, "above"));
  if (row.contains("invert")) f.invert = src.boolean(row["invert"], JsonSource::Member(field, "invert"));
  if (row.contains("write")) f.write = src.boolean(row["write"], JsonSource::Member(field, "write"));
  // above and invert only make sense for a value that becomes on or off, so they are refused on
  // number and radio-word tokens.
  if ((f.above || f.invert) && info->kind != VariableKind::Switch)
    src.fail(field, "\"above\" and \"invert\" are for switches; token " + std::to_string(f.token) + " is not one");
  // With a factor of 0 every reading would give the same value, so it is refused.
  if (f.factor == 0) src.fail(JsonSource::Member(field, "factor"), "a factor of 0 loses the value");
  // A threshold maps many values to one on-state, so the property's value cannot be recovered from
  // the switch for writing back.
  if (f.write && f.above)
    src.fail(JsonSource::Member(field, "write"), "a switch made with \"above\" cannot be written back");
  return f;
}

FeedEvent ReadEvent(const JsonSource& src, const Json& row, const std::string& field) {
  src.onlyKeys(src.object(row, field), field, {"event", "set"});
  for (const char* key : {"event", "set"})
    if (!row.contains(key)) src.fail(field, std::string("missing \"") + key + "\"");
  FeedEvent e;
  e.where = src.path() + ":" + std::to_string(src.line(field));
  e.event = EventId(src, row["event"], JsonSource::Member(field, "event"));
  const std::string setField = JsonSource::Member(field, "set");
  const Json& set = src.object(row["set"], setField);
  // Each key of "set" is a property path and each value a number; the order of the JSON object is
  // the order of the writes.
  for (auto it = set.begin(); it != set.end(); ++it) {
    const std::string f = JsonSource::Member(setField, it.key());
    if (!PropertyPath(it.key())) src.fail(f, "'" + it.key() + "' is not a FlightGear property path");
    const double v = src.number(it.value(), f);
    char text[32];
    // %.10g keeps up to ten significant digits without trailing zeros: 29.92 becomes "29.92",
    // 1e-12 stays "1e-12".
    std::snprintf(text, sizeof text, "%.10g", v);
    e.sets.emplace_back(it.key(), text);
  }
  // An event with an empty "set" would answer the key event with no write, so it is refused.
  if (e.sets.empty()) src.fail(setField, "sets no property");
  return e;
}

}  // namespace

FeedMap ReadFeedMap(const std::string& path) {
  JsonSource src(path);
  const Json& root = src.object(src.root(), "");
  src.onlyKeys(root, "", {"protocol", "time", "fields", "events"});
  FeedMap map;
  map.source = path;
  for (const char* key : {"protocol", "time", "fields"})
    if (!root.contains(key)) src.fail("", std::string("missing \"") + key + "\"");
  map.protocol = src.string(root["protocol"], "protocol");
  if (map.protocol.empty() || map.protocol.size() > 64 ||
      map.protocol.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
          std::string::npos)
    src.fail("protocol", "expected a protocol name of letters, digits, '-' and '_' (the file's name in Protocol/)");
  // The time property is always chunk 0, so every field's chunk index starts at 1.
  map.chunks.push_back(Property(src, root["time"], "time"));
  const Json& fields = src.array(root["fields"], "fields");
  if (fields.empty()) src.fail("fields", "maps no field");
  if (fields.size() > MaxFields) src.fail("fields", "more than " + std::to_string(MaxFields) + " fields");
  // chunkOf gives each distinct property one chunk, so with time T and fields naming A, B, A the
  // chunks are [T, A, B] and the fields get chunks 1, 2, 1; fedBy refuses a second field feeding
  // the same token.
  std::map<std::string, size_t> chunkOf;
  std::map<uint32_t, std::string> fedBy;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string field = JsonSource::Item("fields", i);
    FeedField f = ReadField(src, fields[i], field);
    // A field cannot read the time property, since chunk 0 is parsed as the line's time.
    if (f.property == map.chunks[0]) src.fail(JsonSource::Member(field, "property"), "is the line's time");
    auto [it, added] = chunkOf.emplace(f.property, map.chunks.size());
    if (added) map.chunks.push_back(f.property);
    f.chunk = it->second;
    if (auto other = fedBy.find(f.token); other != fedBy.end())
      src.fail(JsonSource::Member(field, "token"),
               "token " + std::to_string(f.token) + " is fed already (" + other->second + ")");
    fedBy.emplace(f.token, f.where);
    map.fields.push_back(std::move(f));
  }
  // "events" is optional; without it no key event becomes a map-defined write.
  if (root.contains("events")) {
    const Json& events = src.array(root["events"], "events");
    for (size_t i = 0; i < events.size(); ++i)
      map.events.push_back(ReadEvent(src, events[i], JsonSource::Item("events", i)));
  }
  return map;
}

std::string ProtocolXml(const FeedMap& map) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!-- " +
      map.protocol + ".xml: what gaugehost's map " + map.source.substr(map.source.find_last_of('/') + 1) +
      " reads from FlightGear,\n"
      "     made by gaugehost protocol. It goes in a Protocol folder FlightGear searches; gaugehost's README\n"
      "     gives the command line. Every property is sent as text, so that one the aircraft lacks arrives\n"
      "     empty. -->\n"
      "<PropertyList>\n <generic>\n  <output>\n"
      "   <binary_mode>false</binary_mode>\n"
      "   <line_separator>newline</line_separator>\n"
      "   <var_separator>tab</var_separator>\n";
  // Chunks go out in map.chunks order, which is the order ReadFeedMap found them, so chunk indexes
  // in the fields match the tab-separated positions of each line FlightGear sends.
  for (const std::string& chunk : map.chunks)
    xml += "   <chunk><node>" + chunk + "</node><type>string</type><format>%s</format></chunk>\n";
  xml += "  </output>\n </generic>\n</PropertyList>\n";
  return xml;
}

// The map as a table for people: each field, its unit, the variable it feeds and how.
std::string MapTable(const FeedMap& map) {
  std::string out = "| property | unit | token | variable (its unit) | how |\n|---|---|---|---|---|\n";
  for (const FeedField& f : map.fields) {
    const VariableInfo* v = DescribeVariable(f.token);
    std::string how;
    // The how column lists only what differs from the defaults: factor 1, offset 0, no threshold,
    // no invert, no write-back.
    if (f.factor != 1) how += "x " + PropertyText(f.factor) + " ";
    // The sign is written apart from the magnitude, so an offset of -3 reads "- 3" rather than "+
    // -3".
    if (f.offset != 0) how += (f.offset > 0 ? "+ " : "- ") + PropertyText(std::fabs(f.offset)) + " ";
    if (f.above) how += "on at " + PropertyText(*f.above) + " and above ";
    if (f.invert) how += "inverted ";
    if (f.write) how += "written back by clicks";
    out += "| " + f.property + " | " + (f.unit == Unit::None ? std::string("as sent") : DescribeUnit(f.unit).name) +
           " | " + std::to_string(f.token) + " | " +
           (v ? std::string(v->name) + (*v->unit ? " (" + std::string(v->unit) + ")" : "") : "") + " | " + how + " |\n";
  }
  // Events take a row of their own with the remaining columns empty, so the table keeps five
  // columns throughout.
  for (const FeedEvent& e : map.events) {
    out += "| key event " + Hex(e.event) + " (" + KeyEventName(e.event) + ") sets";
    for (const auto& [path, value] : e.sets) out += " " + path + " = " + value;
    out += " | | | | |\n";
  }
  return out;
}

}  // namespace gaugehost
