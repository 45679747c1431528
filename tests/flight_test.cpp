// A flight simulator joined to the panel: the units table, the feed map and its errors, the
// generic protocol's lines (hostile ones in a table), the live feed over real sockets, the
// writes a click makes, and the committed FlightGear recording replayed through the real
// modules, its log checked against the recording through the map's own table.
#include <gtest/gtest.h>

#include "tests/scratch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "host/flight/feed_line.h"
#include "host/flight/feed_map.h"
#include "host/flight/flight_link.h"
#include "host/flight/live_feed.h"
#include "host/flight/property_writer.h"
#include "host/flight/recording.h"
#include "host/playback/scenario.h"
#include "host/simulator/units.h"
#include "host/simulator/variable_table.h"

using namespace gaugehost;
namespace fs = std::filesystem;

namespace {

// The map and the recorded flight are read from the source tree through the SOURCE_DIR macro, and
// the gauge modules through GAUGES_DIR, so the tests run against the committed files rather than
// copies.
const std::string Gauges = GAUGES_DIR;
const std::string Source = SOURCE_DIR;
const std::string Map = Source + "/docs/flightgear/kv-gauges-map.json";
const std::string Flight = Source + "/tests/fixture/flight/climb-turn.txt";

// ---- Units ----------------------------------------------------------------------------------------

TEST(Units, ConvertAsTheVariableTableNeeds) {
  // Each row is a conversion and its expected result. For example, 212 degF + 459.67 gives 671.67
  // degR, the same as (100 °C + 273.15) × 1.8. Likewise 50 psi × 144 gives 7200 psf, 0.8 Mach ×
  // 20480 gives 16384, and −5.12 °C / 256 gives −0.02.
  const struct {
    double value;
    Unit from, to;
    double expected;
  } cases[] = {
      {212, Unit::Fahrenheit, Unit::Rankine, 671.67},
      {100, Unit::Celsius, Unit::Rankine, 671.67},
      {-5.12, Unit::Celsius, Unit::CelsiusOver256, -0.02},
      {50, Unit::Psi, Unit::Psf, 7200},
      {0.5, Unit::Fraction, Unit::Part16384, 8192},
      {0.8, Unit::Mach, Unit::Mach20480, 16384},
      {1000, Unit::Feet, Unit::Metres, 304.8},
      {1.5, Unit::G, Unit::G624, 936},
      {1013.25, Unit::Hectopascal, Unit::InchesHg, 29.9213},
      {16384, Unit::Part16384, Unit::Percent, 100},
      {0, Unit::AoaIndex, Unit::Percent, 100},
      {32767, Unit::AoaIndex, Unit::Percent, 0},
      {1, Unit::TrimUnits, Unit::Degrees, 232.09},
      {10, Unit::Kilograms, Unit::Pounds, 22.0462},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Convertible(c.from, c.to));
    // The tolerance is relative: one part in a thousand of the expected value, but never under
    // 0.001. Several expected values here, such as 29.9213 inHg, are given to only a few digits.
    EXPECT_NEAR(Convert(c.value, c.from, c.to), c.expected, 1e-3 * std::max(1.0, std::fabs(c.expected)))
        << DescribeUnit(c.from).name << " to " << DescribeUnit(c.to).name;
    // Converting there and back must return the input to one part in a billion. So each conversion
    // must be exactly invertible, including AoaIndex, where 0 gives 100 % and 32767 gives 0 %.
    EXPECT_NEAR(Convert(Convert(c.value, c.from, c.to), c.to, c.from), c.value,
                1e-9 * std::max(1.0, std::fabs(c.value)));
  }
  // Units of different quantities are not convertible. An unknown unit name gives an empty result,
  // not some default unit.
  EXPECT_FALSE(Convertible(Unit::Knots, Unit::Feet));
  EXPECT_FALSE(Convertible(Unit::Degrees, Unit::Fraction));
  EXPECT_EQ(UnitNamed("degF"), Unit::Fahrenheit);
  EXPECT_FALSE(UnitNamed("furlongs"));
}

TEST(Units, RadioWordsAndBack) {
  using K = VariableKind;
  // word is what EncodeRadio must give, or nullopt where the value has no word. back is what
  // DecodeRadio must give for that word; it is checked only where a word exists.
  const struct {
    K kind;
    double value;
    std::optional<int32_t> word;
    double back;
  } cases[] = {
      {K::ComFrequency, 118.525, 0x1852, 118.525},
      {K::ComFrequency, 118.5, 0x1850, 118.5},
      {K::ComFrequency, 136.975, 0x3697, 136.975},
      {K::ComFrequency, 121.53, 0x2153, 121.53},
      {K::NavFrequency, 108.05, 0x0805, 108.05},
      {K::NavFrequency, 117.95, 0x1795, 117.95},
      {K::Code, 7000, 0x7000, 7000},
      {K::Code, 1200, 0x1200, 1200},
      {K::Code, 7800, std::nullopt, 0},
      {K::ComFrequency, 99.5, std::nullopt, 0},
      {K::ComFrequency, std::nan(""), std::nullopt, 0},
  };
  // 118.525 MHz drops its leading 1 and last digit to become 0x1852, yet decodes to 118.525.
  // 0x2153 decodes to 121.53, so decoding is not just reading the four digits. 7800, 99.5 MHz and
  // NaN get no word at all.
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeRadio(c.kind, c.value), c.word) << c.value;
    if (c.word) {
      EXPECT_NEAR(*DecodeRadio(c.kind, *c.word), c.back, 1e-9) << c.value;
    }
  }
  // An ADF frequency lies in two words.
  EXPECT_EQ(EncodeRadio(K::AdfFrequency, 1345.5), 0x345);
  EXPECT_EQ(EncodeRadio(K::AdfExtension, 1345.5), 0x105);
  // DecodeRadio takes the word of the named kind first and the other word second, so naming either
  // kind rebuilds 1345.5.
  EXPECT_EQ(DecodeRadio(K::AdfFrequency, 0x345, 0x105), 1345.5);
  EXPECT_EQ(DecodeRadio(K::AdfExtension, 0x105, 0x345), 1345.5);
  // The nibble A is no decimal digit, so 0x1A52 decodes to nothing.
  EXPECT_FALSE(DecodeRadio(K::ComFrequency, 0x1A52));
}

// ---- The map ---------------------------------------------------------------------------------------

TEST(FeedMap, TheShippedMapFeedsEveryVariableTheSixGaugesRead) {
  // Every token any field of the shipped map feeds is gathered, so the list below fails by naming
  // the first token no field supplies.
  FeedMap map = ReadFeedMap(Map);
  std::set<uint32_t> fed;
  for (const FeedField& f : map.fields) fed.insert(f.token);
  // What `gaugehost describe` lists for the six (the modules' own variables and their elements').
  for (uint32_t t :
       {61u,  64u,  74u,  75u,  76u,  631u, 650u, 561u, 571u, 567u, 577u, 562u, 572u, 791u, 638u, 657u, 328u, 769u,
        624u, 643u, 128u, 163u, 625u, 644u, 304u, 305u, 303u, 907u, 326u, 325u, 327u, 752u, 751u, 887u, 888u, 566u,
        576u, 563u, 573u, 641u, 660u, 564u, 574u, 67u,  68u,  331u, 382u, 824u, 378u, 323u, 322u, 868u, 11u,  369u,
        14u,  619u, 883u, 65u,  18u,  23u,  617u, 870u, 871u, 24u,  872u, 27u,  873u, 38u,  16u,  874u, 875u, 876u,
        881u, 877u, 878u, 879u, 880u, 344u, 614u, 84u,  351u, 350u, 783u, 349u, 341u, 343u, 3u,   4u})
    EXPECT_TRUE(fed.count(t)) << "token " << t << " is not fed";
  // Chunk 0 is the time property, so column 0 of every line the simulator sends is elapsed
  // seconds. ParseFeedLine reports that column as BadTime when it is empty or not a number.
  EXPECT_EQ(map.chunks.front(), "/sim/time/elapsed-sec");
  // Each property once in the protocol, however many fields read it.
  EXPECT_EQ(std::set<std::string>(map.chunks.begin(), map.chunks.end()).size(), map.chunks.size());
  const std::string xml = ProtocolXml(map);
  // XML forbids "--" inside a comment. The test checks only the first comment of the generated
  // protocol file.
  const size_t open = xml.find("<!--"), close = xml.find("-->");
  ASSERT_LT(open, close);
  EXPECT_EQ(xml.substr(open + 4, close - open - 4).find("--"), std::string::npos) << "no double hyphen in a comment";
  size_t chunks = 0;
  // Each search starts one past the previous hit, so the loop advances and counts every <chunk>
  // opening once.
  for (size_t at = 0; (at = xml.find("<chunk>", at)) != std::string::npos; ++at) ++chunks;
  EXPECT_EQ(chunks, map.chunks.size());
}

TEST(FeedMap, MistakesAreNamedWithTheirLineAndField) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"protocol": "p", "time": "/t", "fields": []})", "map.json:1: fields: maps no field"},
      {R"({"protocol": "p", "time": "/t",
 "fields": [{"property": "/a", "token": 61, "unit": "furlongs"}]})",
       "map.json:2: fields[0].unit: unknown unit 'furlongs'"},
      {R"({"protocol": "p", "time": "/t",
 "fields": [{"property": "/a", "token": 61, "unit": "degF"}]})",
       "fields[0].unit: token 61 (airspeed) is in knots, which degF does not convert to"},
      {R"({"protocol": "p", "time": "/t", "fields": [
  {"property": "/a", "token": 61},
  {"property": "/b", "token": 61}]})",
       "map.json:3: fields[1].token: token 61 is fed already"},
      {R"({"protocol": "p", "time": "/t", "fields": [{"property": "a b", "token": 61}]})",
       "fields[0].property: 'a b' is not a FlightGear property path"},
      {R"({"protocol": "p", "time": "/t", "fields": [{"property": "/a\nset /x 1", "token": 61}]})",
       "is not a FlightGear property path"},
      {R"({"protocol": "p", "time": "/t", "fields": [{"property": "/a", "token": 999999}]})",
       "fields[0].token: 999999 is no variable the gauges read"},
      {R"({"protocol": "p", "time": "/t", "fields": [{"property": "/a", "token": 61, "above": 2}]})",
       "\"above\" and \"invert\" are for switches"},
      {R"({"protocol": "p", "time": "/t", "fields": [{"property": "/a", "token": 769, "above": 2, "write": true}]})",
       "cannot be written back"},
      {R"({"protocol": "../x", "time": "/t", "fields": [{"property": "/a", "token": 61}]})",
       "protocol: expected a protocol name"},
      {R"({"protocol": "p", "time": "/t", "fields": [{"property": "/a", "token": 61}],
 "events": [{"event": "0x10030", "set": {"/x": "29.92"}}]})",
       "events[0].set./x: expected a number"},
      {R"({"protocol": "p", "time": "/t", "fields": [{"property": "/a", "token": 61}], "extra": 1})",
       "map.json:1: extra: unknown field"},
  };
  Files files;
  for (const auto& c : cases) {
    // Every case rewrites the same map.json, so each message carries that one file name.
    const std::string path = files.write("map.json", c.text);
    const std::string error = ErrorOf([&] { ReadFeedMap(path); });
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.expected << " <- " << error;
  }
}

// ---- Lines ------------------------------------------------------------------------------------------

// A map of three fields: airspeed in knots, EGT in degF, COM1's standby in MHz.
std::string SmallMap(const Files& files) {
  // Field order sets column order, so a line carries four tab-separated fields: time, airspeed,
  // EGT and COM1 standby. Only the standby is marked for writing back.
  return files.write("small.json", R"({"protocol": "small", "time": "/sim/time/elapsed-sec", "fields": [
    {"property": "/velocities/airspeed-kt", "token": 61, "unit": "knots"},
    {"property": "/engines/engine[0]/egt-degf", "token": 567, "unit": "degF"},
    {"property": "/instrumentation/comm[0]/frequencies/standby-mhz", "token": 617, "unit": "MHz", "write": true}]})");
}

TEST(FeedLine, HostileLinesAreRefusedOrTheirBadFieldsDropped) {
  Files files;
  const FeedMap map = ReadFeedMap(SmallMap(files));
  const struct {
    std::string line;
    LineProblem problem;
    size_t badValues;
    // knots is values[1] because values[0] is the time column. The rows show that "true" is taken
    // as 1, while nan, inf, 1e300, a hex float and "250 kt" are each counted as a bad value and
    // dropped. An empty field is no bad value.
    std::optional<double> knots;  // the airspeed taken, where it is
  } cases[] = {
      {"1.5\t250.5\t1200\t118.525", LineProblem::None, 0, 250.5},
      {"1.5\t250.5\t1200\t118.525\r", LineProblem::None, 0, 250.5},
      {"1.5\t\t1200\t118.525", LineProblem::None, 0, std::nullopt},  // a property the aircraft lacks
      {"1.5\tnan\t1200\t118.525", LineProblem::None, 1, std::nullopt},
      {"1.5\tinf\t-inf\t118.525", LineProblem::None, 2, std::nullopt},
      {"1.5\t1e300\t1200\t118.525", LineProblem::None, 1, std::nullopt},
      {"1.5\t0x1p4\t1200\t118.525", LineProblem::None, 1, std::nullopt},
      {"1.5\t250 kt\t1200\t118.525", LineProblem::None, 1, std::nullopt},
      {"1.5\ttrue\t1200\t118.525", LineProblem::None, 0, 1.0},
      {"1.5\t250.5\t1200", LineProblem::FieldCount, 0, std::nullopt},
      {"1.5\t250.5\t1200\t118.525\t7", LineProblem::FieldCount, 0, std::nullopt},
      {"", LineProblem::FieldCount, 0, std::nullopt},
      {"\t250.5\t1200\t118.525", LineProblem::BadTime, 0, std::nullopt},
      {"later\t250.5\t1200\t118.525", LineProblem::BadTime, 1, std::nullopt},
      {std::string("1.5\t25\0\t1200\t118.525", 19), LineProblem::NotText, 0, std::nullopt},
      {"1.5\t" + std::string(MaxFeedLine, '9'), LineProblem::TooLong, 0, std::nullopt},
      {std::string(100000, '\t'), LineProblem::TooLong, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    FeedLine line;
    // A line with any problem is rejected whole and its counts are not checked. The string of
    // 100000 tabs is TooLong rather than FieldCount, so length is checked before fields are
    // counted.
    EXPECT_EQ(ParseFeedLine(map, c.line, line), c.problem) << c.line.substr(0, 40);
    if (c.problem != LineProblem::None) continue;
    EXPECT_EQ(line.badValues, c.badValues) << c.line;
    EXPECT_EQ(line.values[1], c.knots) << c.line;
    VariableStore v;
    // With 61 preset, a field ApplyFeedLine drops or finds empty must leave 99 there, while a
    // taken field replaces it.
    v.set(61, 99);
    ApplyFeedLine(map, line, v);
    EXPECT_EQ(v.get(61).number, c.knots.value_or(99)) << "a dropped or empty field leaves the variable: " << c.line;
  }
}

TEST(FeedLine, FieldsBecomeTheVariablesTheGaugesRead) {
  Files files;
  const FeedMap map = ReadFeedMap(SmallMap(files));
  FeedLine line;
  // Here 1300 degF + 459.67 gives 1759.67 degR. 121.725 MHz drops its leading 1 and last digit to
  // become the word 0x2172.
  ASSERT_EQ(ParseFeedLine(map, "3\t180\t1300\t121.725", line), LineProblem::None);
  VariableStore v;
  ApplyFeedLine(map, line, v);
  EXPECT_EQ(v.get(61).number, 180);
  EXPECT_NEAR(v.get(567).number, 1759.67, 1e-9) << "degF to degrees Rankine";
  EXPECT_TRUE(v.get(617).isInteger);
  EXPECT_EQ(v.get(617).integer, 0x2172) << "MHz to the BCD word, the leading 1 implied";
  // And back: the property value the word stands for.
  EXPECT_NEAR(*PropertyValue(map.fields[2], v), 121.725, 1e-9);
  EXPECT_NEAR(*PropertyValue(map.fields[1], v), 1300, 1e-9);
}

// ---- Clicks back to the simulator ------------------------------------------------------------------

TEST(ClicksBack, EachKeyEventBecomesThePropertyWritesItMeans) {
  const FeedMap map = ReadFeedMap(Map);
  // The store holds COM1 active 118.50 and standby 120.50, transponder 7000, ADF words 0x345/0x105
  // (1345.5 kHz), and variable 874 at 0.
  VariableStore v;
  v.setInteger(23, 0x1850);   // COM1 118.50 active
  v.setInteger(617, 0x2050);  // 120.50 standby
  v.setInteger(38, 0x7000);
  v.setInteger(16, 0x345);
  v.setInteger(18, 0x105);
  v.set(874, 0);
  using Writes = std::vector<std::pair<std::string, std::string>>;
  // Event 0x10067 steps the standby by 0.025 and 0x10064 takes off 1 MHz. 0x10344 swaps active and
  // standby, 0x10397 turns 7000 into 6000, and 0x10071 moves the ADF up 10 kHz. 0x1039F writes 1
  // where 874 is 0, and 0x10030 writes 29.92 from the map's events. An event the map lacks writes
  // nothing.
  const struct {
    uint32_t event;
    Writes writes;
  } cases[] = {
      {0x10067, {{"/instrumentation/comm[0]/frequencies/standby-mhz", "120.525"}}},
      {0x10064, {{"/instrumentation/comm[0]/frequencies/standby-mhz", "119.5"}}},
      {0x10344,
       {{"/instrumentation/comm[0]/frequencies/selected-mhz", "120.5"},
        {"/instrumentation/comm[0]/frequencies/standby-mhz", "118.5"}}},
      {0x10397, {{"/instrumentation/transponder/id-code", "6000"}}},
      {0x10071, {{"/instrumentation/adf/frequencies/selected-khz", "1355.5"}}},
      {0x1039F, {{"/instrumentation/comm[0]/audio-btn", "1"}}},
      {0x10030, {{"/instrumentation/altimeter/setting-inhg", "29.92"}}},
      {0x12345, {}},
  };
  // Writes are compared as an ordered list, so the swap must write selected-mhz before
  // standby-mhz.
  for (const auto& c : cases) EXPECT_EQ(PropertyWritesFor(map, c.event, v), c.writes) << std::hex << c.event;
}

// A TCP listener on a free port of this machine, taking one connection's bytes.
class Listener {
 public:
  // sin_port is left 0 by value-initialisation, so bind lets the kernel choose a free loopback
  // port; getsockname then reads which one was chosen.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // What the first connection sends until `lines` lines came, or a few seconds went by.
  std::string take(int lines) {
    // On Linux, SO_RCVTIMEO on the listening socket also bounds accept. If nobody connects, take
    // returns "" after 5 s instead of hanging.
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return "";
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buffer[512];
    // Reading continues until the text holds `lines` newlines. recv returning 0 (the peer closed)
    // or −1 (timeout) stops early with whatever arrived.
    while (std::count(got.begin(), got.end(), '\n') < lines) {
      ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    close(c);
    return got;
  }

 private:
  int fd_ = -1, port_ = 0;
};

TEST(ClicksBack, TheLinkWritesToTheSimulatorOrAnswersItselfWhereNoneListens) {
  const FeedMap map = ReadFeedMap(Map);
  VariableStore v;
  v.setInteger(617, 0x2050);
  // No simulator listens: the host's radio model answers.
  FlightLink alone(&map, nullptr);
  alone.answer(0x10067, v);
  EXPECT_EQ(v.get(617).integer, 0x2052);
  // One listens: the property server gets the write and the variable waits for the feed.
  Listener server;
  PropertyWriter writer(ParseFeedAddress("tcp://127.0.0.1:" + std::to_string(server.port())));
  // take blocks in accept and recv, so it runs on its own thread while this thread connects the
  // writer and writes.
  std::thread taker([&] {
    const std::string got = server.take(1);
    // The standby is already 0x2052 (120.525) from the answer above, so one more step asks for
    // 120.55. Each write is one "set path value" line ending in CR LF.
    EXPECT_EQ(got, "set /instrumentation/comm[0]/frequencies/standby-mhz 120.55\r\n");
  });
  // The loop waits up to 2 s (200 × 10 ms) for the writer to connect to the listener.
  for (int i = 0; i < 200 && !writer.connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(writer.connected());
  FlightLink link(&map, &writer);
  link.answer(0x10067, v);
  // With a writer, answer only sends the write, so the variable keeps 0x2052 until a feed line
  // brings the simulator's value.
  EXPECT_EQ(v.get(617).integer, 0x2052) << "the simulator's answer comes through the feed";
  taker.join();
  // The thread is joined first, so the taker's check of the sent line has finished before the
  // count is read.
  EXPECT_EQ(link.writes(), 1u);
}

// ---- The live feed over real sockets ---------------------------------------------------------------

// Sends each datagram from `from` (an address of this machine) to 127.0.0.1:port.
void SendUdp(int port, const std::vector<std::string>& datagrams, const char* from = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  inet_pton(AF_INET, from, &self.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  for (const std::string& d : datagrams) sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

// The kernel picks a free UDP port on bind to port 0. The socket is closed after reading the port
// so the feed can bind it next.
int FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// Waits until `done` holds, at most a few seconds.
bool Eventually(const std::function<bool()>& done) {
  // It polls every 10 ms for 300 tries, about 3 s, then checks once more so a condition met during
  // the last sleep still counts.
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(LiveFeed, TakesTheFirstSendersLinesAndCountsEverythingElse) {
  Files files;
  const int port = FreeUdpPort();
  LiveFeed feed(ReadFeedMap(SmallMap(files)), ParseFeedAddress("udp://127.0.0.1:" + std::to_string(port)));
  EXPECT_EQ(feed.status().state, "waiting");
  SendUdp(port, {"1\t200\t1200\t118.5\n"});
  ASSERT_TRUE(Eventually([&] { return feed.status().counts.lines == 1; }));
  // "2\tnan…" is taken with one bad value. "3\t1\t2" is short of fields, the \x01 line is not text
  // and the 65000-byte datagram is too long, so three are refused. The last datagram holds two
  // lines, both taken, the second going back from 5 to 2.5 s. That makes 4 lines in all.
  SendUdp(port, {"2\tnan\t1200\t118.5\n", "3\t1\t2\n", std::string("4\t\x01\t1\t1\n"), std::string(65000, 'x'),
                 "5\t210\t\t119\n2.5\t220\t1250\t119.1\n"});
  // Another machine's datagrams while the simulator is live.
  SendUdp(port, {"9\t999\t1\t118\n"}, "127.0.0.2");
  ASSERT_TRUE(Eventually([&] {
    const FeedCounts c = feed.status().counts;
    return c.lines == 4 && c.refused == 3 && c.foreign == 1;
  })) << feed.status().counts.lines
      << " " << feed.status().counts.refused << " " << feed.status().counts.foreign;
  const FeedStatus s = feed.status();
  EXPECT_EQ(s.state, "live");
  EXPECT_EQ(s.from, "127.0.0.1");
  EXPECT_EQ(s.counts.badValues, 1u);
  EXPECT_EQ(s.counts.timeBackwards, 1u);
  VariableStore v;
  v.set(567, 42);
  // apply copies the newest taken line into the store and reports whether one arrived since the
  // last apply. The 2.5 s line is newest by arrival although its time went back, so airspeed reads
  // 220.
  EXPECT_TRUE(feed.apply(v));
  EXPECT_EQ(v.get(61).number, 220) << "the latest line";
  EXPECT_FALSE(feed.apply(v)) << "nothing new";
  // A feed that stops is stale, its values held.
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(LiveFeed::StaleSeconds * 1000) + 200));
  EXPECT_EQ(feed.status().state, "stale");
  EXPECT_EQ(v.get(61).number, 220);
}

TEST(LiveFeed, OverTcpOneConnectionCarriesTheLines) {
  Files files;
  // The probe closes its listener when the lambda returns, handing the port to the feed.
  const int port = [] {
    Listener probe;  // a free port, given back before the feed takes it
    return probe.port();
  }();
  LiveFeed feed(ReadFeedMap(SmallMap(files)), ParseFeedAddress("tcp://127.0.0.1:" + std::to_string(port)));
  auto connect = [&] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return fd;
  };
  int simulator = connect();
  // The third line is cut at "3\t2", so only two complete lines count until the rest arrives and
  // is joined to it.
  const std::string lines = "1\t200\t1200\t118.5\n2\t201\t1200\t118.5\n3\t2";
  send(simulator, lines.data(), lines.size(), 0);
  ASSERT_TRUE(Eventually([&] { return feed.status().counts.lines == 2; }));
  // A second connection while the first is live counts as foreign.
  int other = connect();
  ASSERT_TRUE(Eventually([&] { return feed.status().counts.foreign == 1; }));
  close(other);
  // The rest of the cut line, then one longer than any line of the protocol: that ends it.
  const std::string rest = "02\t1200\t118.5\n" + std::string(MaxFeedLine + 10, '1');
  // MSG_NOSIGNAL makes a send on a connection the feed has already closed fail with an error
  // instead of raising SIGPIPE and ending the test process.
  send(simulator, rest.data(), rest.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(Eventually([&] { return feed.status().counts.refused == 1; }));
  EXPECT_EQ(feed.status().counts.lines, 3u);
  close(simulator);
}

TEST(LiveFeed, AnAddressItCannotTakeIsNamed) {
  Files files;
  // These are refused: an http scheme, a missing port, a port over 65535, and a host name in place
  // of a numeric address.
  for (const char* bad : {"http://127.0.0.1:1", "udp://127.0.0.1", "udp://127.0.0.1:99999", "udp://flightgear:5500"})
    EXPECT_THROW(ParseFeedAddress(bad), std::invalid_argument) << bad;
  // A bracketed IPv6 address is accepted, and text() gives it back exactly as written.
  EXPECT_EQ(ParseFeedAddress("udp://[::1]:5500").text(), "udp://[::1]:5500");
  // Taken already: the message names the address.
  const int port = FreeUdpPort();
  // first keeps the port bound, so constructing a second feed on it must fail with a message that
  // contains the address.
  LiveFeed first(ReadFeedMap(SmallMap(files)), ParseFeedAddress("udp://127.0.0.1:" + std::to_string(port)));
  EXPECT_NE(ErrorOf([&] {
              LiveFeed(ReadFeedMap(SmallMap(files)), ParseFeedAddress("udp://127.0.0.1:" + std::to_string(port)));
            }).find("udp://127.0.0.1:" + std::to_string(port)),
            std::string::npos);
}

// ---- The recorded flight ---------------------------------------------------------------------------

std::vector<nlohmann::json> LogLines(const std::string& path) {
  std::vector<nlohmann::json> out;
  std::ifstream in(path);
  // Each log line is parsed as its own JSON document; a line that is not JSON makes parse throw.
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

// The recording's own fields by property, as FlightGear wrote them.
std::map<std::string, std::string> Fields(const FeedMap& map, const std::string& line) {
  std::map<std::string, std::string> out;
  std::istringstream in(line);
  std::string field;
  // Column i of a recording line belongs to map chunk i. chunks.at throws if a line has more
  // fields than the map has chunks.
  for (size_t i = 0; std::getline(in, field, '\t'); ++i) out[map.chunks.at(i)] = field;
  return out;
}

TEST(Replay, TheRecordedFlightReplaysToTheSameTextsAndItsLogMatchesTheRecording) {
  Files files;
  const std::string panel = Source + "/docs/panel.json";
  // Under qemu-i386 with the address sanitizer a frame of the six gauges costs a tenth of a
  // second, and the whole flight twice took past the test's time limit beside other tests:
  // there the first 10 s of the flight are played, elsewhere all of it.
#ifdef __SANITIZE_ADDRESS__
  const int frames = std::getenv("GAUGES_UNDER_EMULATOR") ? 180 : 0;
#else
  // Zero frames means the whole recording is played, and no "frames" key is put in the scenario.
  const int frames = 0;
#endif
  // play writes a scenario naming the panel, the recording and the map. It runs the scenario into
  // its own output directory and returns the logged frames.
  auto play = [&](const std::string& dir) {
    const std::string scenario =
        files.write(dir + "/flight.json", R"({"panel": ")" + panel + R"(", "replay": {"recording": ")" + Flight +
                                              R"(", "map": ")" + Map + R"("}, "output": {"log": "flight.jsonl"})" +
                                              (frames ? R"(, "frames": )" + std::to_string(frames) : "") + "}");
    ScenarioRun run;
    run.outputDir = files.path(dir);
    RunScenario(ReadScenario(scenario, {Gauges, std::nullopt, ""}), {}, run);
    return LogLines(files.path(dir + "/flight.jsonl"));
  };
  // The flight is played twice into separate directories and the gauges are compared frame by
  // frame, so any run-to-run difference fails.
  const std::vector<nlohmann::json> first = play("one"), second = play("two");
  const FeedMap map = ReadFeedMap(Map);
  const Recording recording(Flight, map);
  // The whole flight gives one frame per 1/18 s plus the frame at time 0. A 10 s recording, for
  // example, gives floor(10 × 18) + 1 = 181 frames.
  ASSERT_EQ(first.size(),
            frames ? static_cast<size_t>(frames) : static_cast<size_t>(std::floor(recording.duration() * 18)) + 1);
  for (size_t f = 0; f < first.size(); ++f) ASSERT_EQ(first[f]["gauges"], second[f]["gauges"]) << "frame " << f;

  // Through the map, by a table of its own: field, unit conversion, token.
  std::vector<std::string> lines;
  std::ifstream in(Flight);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The conversions are written out here, apart from the Units code. Mach is × 20480, AGL feet ×
  // 0.3048 to metres, °C / 256, and degF + 459.67 to Rankine. Flap position is × 16384 for token
  // 328 and × 40 for token 907.
  const struct {
    const char* property;
    uint32_t token;
    std::function<double(double)> convert;
  } table[] = {
      {"/velocities/airspeed-kt", 61, [](double kt) { return kt; }},
      {"/velocities/mach", 64, [](double m) { return m * 20480; }},
      {"/instrumentation/altimeter/indicated-altitude-ft", 74, [](double ft) { return ft; }},
      {"/orientation/heading-deg", 84, [](double d) { return d; }},
      {"/position/altitude-agl-ft", 614, [](double ft) { return ft * 0.3048; }},
      {"/environment/temperature-degc", 350, [](double c) { return c / 256; }},
      {"/environment/wind-from-heading-deg", 344, [](double d) { return d; }},
      {"/engines/engine[0]/egt-degf", 567, [](double f) { return f + 459.67; }},
      {"/engines/engine[1]/n1", 643, [](double n) { return n; }},
      {"/surface-positions/flap-pos-norm", 328, [](double x) { return x * 16384; }},
      {"/surface-positions/flap-pos-norm", 907, [](double x) { return x * 40; }},
      {"/consumables/fuel/total-fuel-lbs", 791, [](double lb) { return lb; }},
      {"/accelerations/pilot-g", 351, [](double g) { return g * 624; }},
  };
  size_t checked = 0;
  for (const nlohmann::json& frame : first) {
    const nlohmann::json& replay = frame["replay"];
    // A frame's replay line number is 1-based, hence the −1 when indexing the recording's lines.
    const auto fields = Fields(map, lines.at(replay["line"].get<size_t>() - 1));
    for (const auto& row : table) {
      const double expected = row.convert(std::stod(fields.at(row.property)));
      EXPECT_NEAR(replay["variables"][std::to_string(row.token)].get<double>(), expected,
                  1e-9 * std::max(1.0, std::fabs(expected)))
          << row.property << " at frame " << frame["frame"];
      ++checked;
    }
    // COM1's standby as the radio stack's BCD word.
    const double mhz = std::stod(fields.at("/instrumentation/comm[0]/frequencies/standby-mhz"));
    // The store keeps COM1 standby as a BCD integer word, so it is compared with EncodeRadio's
    // word for the recorded MHz.
    EXPECT_EQ(replay["variables"]["617"].get<int>(), *EncodeRadio(VariableKind::ComFrequency, mhz));
  }
  // There are 13 rows per frame, so even the 180-frame run makes 2340 checks; this fails only if
  // few frames were logged.
  EXPECT_GT(checked, 1000u);
  if (frames) return;  // the flight's first 10 s only: the rest of it is not played here
  // The flaps went out and in, and the turn and climb are in it.
  std::set<double> flaps;
  // lowest and highest track indicated altitude (token 74). In the loop, the ternary puts the
  // first frame's heading (84) in headingFrom and every later one in headingTo, so headingTo ends
  // as the last frame's.
  double lowest = 1e9, highest = -1e9, headingFrom = 0, headingTo = 0;
  for (const nlohmann::json& frame : first) {
    const nlohmann::json& v = frame["replay"]["variables"];
    flaps.insert(v["907"].get<double>());
    lowest = std::min(lowest, v["74"].get<double>()), highest = std::max(highest, v["74"].get<double>());
    (frame == first.front() ? headingFrom : headingTo) = v["84"].get<double>();
  }
  EXPECT_GT(flaps.size(), 3u);
  EXPECT_EQ(*flaps.begin(), 0.0);
  // A top flap value of 20 is flap-pos-norm 0.5 through the × 40 conversion.
  EXPECT_EQ(*flaps.rbegin(), 20.0);
  // The heading difference is taken without wrapping at 360, so this holds only for a turn that
  // does not cross north.
  EXPECT_GT(headingTo - headingFrom, 30.0);
  EXPECT_GT(highest - lowest, 200.0);
}

TEST(Replay, ARecordingThatIsNotTheMapsIsNamedAtItsLine) {
  Files files;
  const FeedMap map = ReadFeedMap(SmallMap(files));
  // The first case's second line lacks a field, the second goes back in time from 2 to 1 s, and
  // the third file is empty. Each error must name rec.txt and, where there is one, the line.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"1\t2\t3\t118\n2\t2\t3\n", "rec.txt:2: not as many fields as the map's protocol sends"},
      {"2\t2\t3\t118\n1\t2\t3\t118\n", "rec.txt:2: the time goes back from 2 to 1 s"},
      {"", "rec.txt: no line of"},
  };
  for (const auto& c : cases) {
    const std::string path = files.write("rec.txt", c.text);
    const std::string error = ErrorOf([&] { Recording(path, map); });
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.expected << " <- " << error;
  }
  // A last line cut short when FlightGear stopped is left out.
  EXPECT_EQ(Recording(files.write("cut.txt", "1\t2\t3\t118\n2\t2\t3"), map).size(), 1u);
}

}  // namespace
