// Whole panels and scenarios through the host, against the real modules: the panel.cfg
// and panel file readers, several modules at once on one variable store, clicks routed to
// the gauge under them, scenario errors with file, line and field, the run's log and its
// animated PNG.
#include <gtest/gtest.h>

#include "tests/scratch.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/drawing/apng.h"
#include "host/playback/scenario.h"
#include "host/window/panel_window.h"

using namespace gaugehost;
namespace fs = std::filesystem;

namespace {

const std::string Gauges = GAUGES_DIR;
const std::string Pitot = Gauges + "/Kv_PitotDial.gau";
const std::string Baro = Gauges + "/Kv_BaroDial.gau";
// Index into a module's element list; the same index is used for the run log's "elements" array.
enum { PitotKnotsText = 3 };                    // element of Kv_PitotDial, from the root at 0
constexpr int BaroKnobX = 20, BaroKnobY = 130;  // inside the BARO knob's area
// Event id sent by a click at (BaroKnobX, BaroKnobY) in the altimeter; it equals the 65584 that
// the scenario log shows.
constexpr uint32_t BaroKnobEvent = 0x10030;

// Reads a JSON Lines file: each line is parsed as one JSON value, so a blank or malformed line
// throws from nlohmann::json::parse.
std::vector<nlohmann::json> LogLines(const std::string& path) {
  std::ifstream f(path);
  std::vector<nlohmann::json> out;
  for (std::string line; std::getline(f, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

// ---- panel.cfg and our panel file ------------------------------------------------------------

TEST(PanelCfg, ReadsTheWindowsGaugesFindingModulesLikeTheSimulator) {
  // Files owns the scratch folder; path() and write() resolve names inside it, creating subfolders
  // as needed.
  Files files;
  // An aircraft folder: panel/panel.cfg, modules in ../Gauges named in another case.
  fs::create_directories(files.path("Gauges"));
  fs::create_directories(files.path("extra"));
  // The copy's name differs in case from the "Kv_PitotDial" named in the cfg, so lookup must
  // ignore case.
  fs::copy_file(Pitot, files.path("Gauges/kv_pitotdial.GAU"));
  fs::copy_file(Baro, files.path("extra/Kv_BaroDial.gau"));
  // Comments after "//" or ";" must be stripped, "Gauge01" must be accepted like "gauge00", and
  // spaces around commas must be ignored.
  std::string cfg = files.write("panel/panel.cfg",
                                "// a test panel\n"
                                "[Window Titles]\n"
                                "Window00=Empty\n"
                                "Window01=Main Panel\n"
                                "\n"
                                "[Window00]\n"
                                "size_mm=100,50\n"
                                "\n"
                                "[Window01]\n"
                                "size_mm=640, 480   ; as the panel's bitmap\n"
                                "position=7\n"
                                "gauge00=Kv_PitotDial!Kv_PitotDial, 10, 20   // the airspeed\n"
                                "Gauge01=Kv_BaroDial!Kv_BaroDial,200,20,79\n"
                                "gauge02=Kv_BaroDial, 300, 40, 100, 50\n");
  const std::string baroDir = files.path("extra");
  // With no window named, the reader picks Window01 here, the section with gauges and size 640 x
  // 480.
  PanelConfig c = ReadPanelCfg(cfg, {baroDir, std::nullopt, ""});
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.height, 480);
  ASSERT_EQ(c.gauges.size(), 3u);
  const struct {
    int x, y, w, h;
    const char* gauge;
  } want[] = {{10, 20, 0, 0, "Kv_PitotDial"}, {200, 20, 79, 0, "Kv_BaroDial"}, {300, 40, 100, 50, ""}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::vector<int>({c.gauges[i].x, c.gauges[i].y, c.gauges[i].w, c.gauges[i].h}),
              std::vector<int>({want[i].x, want[i].y, want[i].w, want[i].h}))
        << i;
    EXPECT_EQ(c.gauges[i].gauge, want[i].gauge) << i;
  }
  // The altimeter is in --gauges DIR; the airspeed indicator only in ../Gauges, in another case.
  EXPECT_TRUE(fs::equivalent(c.gauges[0].module, files.path("Gauges/kv_pitotdial.GAU"))) << c.gauges[0].module;
  EXPECT_TRUE(fs::equivalent(c.gauges[1].module, files.path("extra/Kv_BaroDial.gau"))) << c.gauges[1].module;
  // gauge02 is the 14th line of the file: the comment line, the titles section, a blank line and
  // both window sections come before it.
  EXPECT_EQ(c.gauges[2].where, cfg + ":14");

  // --window picks a section; one without gauges shows an empty window.
  PanelConfig empty = ReadPanelCfg(cfg, {baroDir, std::string("0"), ""});
  EXPECT_EQ(empty.gauges.size(), 0u);
  EXPECT_EQ(empty.width, 100);
}

TEST(PanelCfg, ErrorsNameFileLineAndKey) {
  Files files;
  const struct {
    const char* gaugeLine;
    const char* message;
  } cases[] = {
      {"gauge00=Kv_PitotDial!Kv_PitotDial, 10, twenty", ":3: gauge00: y is not an integer: 'twenty'"},
      {"gauge00=Kv_PitotDial!Kv_PitotDial, 10", ":3: gauge00: expected Module!Gauge, x, y[, w[, h]]"},
      {"gauge00=Kv_PitotDial!Kv_PitotDial, 1, 2, -5", ":3: gauge00: w is not a size"},
  };
  for (const auto& c : cases) {
    // The gauge line is the file's third line, after the section header and size_mm, hence ":3:"
    // in each message.
    std::string cfg = files.write("panel.cfg", std::string("[Window00]\nsize_mm=300,200\n") + c.gaugeLine + "\n");
    // ErrorOf runs the lambda and returns the text of what it throws; the message is run a second
    // time only to print it on failure.
    EXPECT_NE(ErrorOf([&] {
                ReadPanelCfg(cfg, {Gauges, std::nullopt, ""});
              }).find(cfg + c.message),
              std::string::npos)
        << ErrorOf([&] {
             ReadPanelCfg(cfg, {Gauges, std::nullopt, ""});
           });
  }
  // A module that is not there is no error: the gauge is drawn as a placeholder.
  std::string missing = files.write("panel.cfg", "[Window00]\nsize_mm=300,200\ngauge00=Kv_Nothing!Kv_Nothing, 1, 2\n");
  PanelConfig withPlaceholder = ReadPanelCfg(missing, {Gauges, std::nullopt, ""});
  ASSERT_EQ(withPlaceholder.gauges.size(), 1u);
  EXPECT_EQ(withPlaceholder.gauges[0].problem, GaugeProblem::Missing);
  // rfind at position 0 checks that the reason starts with this text and names the searched
  // folder.
  EXPECT_EQ(withPlaceholder.gauges[0].why.rfind("no module 'Kv_Nothing' in " + Gauges, 0), 0u)
      << withPlaceholder.gauges[0].why;
  for (const char* size : {"size_mm=0,200", "size_mm=big", "size_mm=1,2,3"}) {
    std::string bad = files.write("panel.cfg", std::string("[Window00]\n") + size + "\ngauge00=Kv_PitotDial, 0, 0\n");
    EXPECT_NE(ErrorOf([&] {
                ReadPanelCfg(bad, {Gauges, std::nullopt, ""});
              }).find(bad + ":2: size_mm: expected a positive width"),
              std::string::npos)
        << size;
  }
  std::string cfg = files.write("panel.cfg", "[Window00]\ngauge00=Kv_PitotDial, 0, 0\n");
  EXPECT_NE(ErrorOf([&] {
              // Asking for a window the file lacks lists the sections that do exist.
              ReadPanelCfg(cfg, {Gauges, std::string("3"), ""});
            }).find("no [Window03] section (windows here: 0)"),
            std::string::npos);
}

TEST(PanelFile, ReadsOursAndComplainsWithLines) {
  Files files;
  std::string good = files.write("p.json", R"({
  "size": [400, 200],
  "background": "#102030",
  "gauges": [
    {"module": "Kv_PitotDial.gau", "x": 0, "y": 0},
    {"module": "Kv_BaroDial", "x": 200, "y": 10, "w": 79}
  ],
  "set": {"61": 250.4, "23": "0x2345", "64": "nan"}
})");
  // The JSON reader takes the same options as ReadPanelCfg; a module may be named with or without
  // ".gau".
  PanelConfig c = ReadPanelJson(good, {Gauges, std::nullopt, ""});
  EXPECT_EQ(c.background, 0x102030u);
  ASSERT_EQ(c.gauges.size(), 2u);
  EXPECT_EQ(c.gauges[1].w, 79);
  EXPECT_EQ(c.gauges[1].where, good + ":6");
  // The "set" entries keep the file's order: index 1 is the "23" entry, whose hex string becomes
  // an integer value, and "nan" becomes a NaN number.
  ASSERT_EQ(c.initial.size(), 3u);
  EXPECT_EQ(c.initial[1].second.isInteger, true);
  EXPECT_EQ(c.initial[1].second.integer, 0x2345);
  EXPECT_TRUE(std::isnan(c.initial[2].second.number));

  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"gauges\": [\n{\"module\": \"Kv_PitotDial.gau\", \"x\": 0}]}", ":2: gauges[0]: missing \"y\""},
      {"{\"gauges\": [\n{\"module\": \"Kv_PitotDial.gau\",\n \"x\": 0.5, \"y\": 0}]}",
       ":3: gauges[0].x: expected an integer"},
      {"{\"background\": \"red\",\n\"gauges\": []}", ":1: background: expected a colour"},
      {"{\"gauges\": [],\n \"zoom\": 2}", ":2: zoom: unknown field"},
      {"{\"gauges\": [],\n\n \"set\": {\"61\": true}}", ":3: set.61: expected a number"},
  };
  // Each case's message begins with the line on which the offending value or member appears in its
  // text.
  for (const auto& k : cases) {
    std::string path = files.write("bad.json", k.text);
    std::string error = ErrorOf([&] { ReadPanelJson(path, {Gauges, std::nullopt, ""}); });
    EXPECT_NE(error.find(path + k.message), std::string::npos) << error;
  }
  // As with panel.cfg, an absent module yields a placeholder gauge, which keeps its line for later
  // warnings.
  std::string missing =
      files.write("missing.json", "{\"gauges\": [\n  {\"module\": \"Kv_Nope.gau\", \"x\": 0, \"y\": 0}\n]}");
  PanelConfig placeholder = ReadPanelJson(missing, {Gauges, std::nullopt, ""});
  EXPECT_EQ(placeholder.gauges.at(0).problem, GaugeProblem::Missing);
  EXPECT_EQ(placeholder.gauges.at(0).where, missing + ":2");
}

// ---- several modules at once --------------------------------------------------------------

PanelGauge At(const std::string& module, const std::string& gauge, int x, int y, int w, const std::string& where) {
  // Builds a gauge at (x, y); h stays at its default, so a nonzero w alone asks for proportional
  // scaling.
  PanelGauge g;
  g.module = module;
  g.gauge = gauge;
  g.x = x, g.y = y, g.w = w;
  g.where = where;
  return g;
}

// Three gauges from two module files: Pitot appears twice, once with its gauge named and once with
// an empty name.
PanelConfig TwoGauges() {
  PanelConfig c;
  c.background = 0x203040;
  c.gauges.push_back(At(Pitot, "Kv_PitotDial", 0, 0, 0, "here:1"));
  c.gauges.push_back(At(Baro, "", 200, 0, 0, "here:2"));
  c.gauges.push_back(At(Pitot, "", 400, 10, 79, "here:3"));  // the same module again, half size
  return c;
}

TEST(PanelWindow, ModulesShareOneStoreAndEachGetsItsOwnCalls) {
  VariableStore vars;
  vars.set(61, 250.4);
  vars.set(74, 1234);
  // The window keeps a reference to vars or a copy of it; either way, later changes go through
  // panel.variables().
  PanelWindow panel(TwoGauges(), vars);
  ASSERT_EQ(panel.moduleCount(), 2u) << "a module named twice is loaded once";
  // 479 is the third gauge's right edge, 400 + 79; 158 is the full-size dials' height, which the
  // half-size gauge at y 10 (bottom 89) does not exceed.
  EXPECT_EQ(panel.width(), 479);
  EXPECT_EQ(panel.height(), 158);
  EXPECT_EQ(panel.gauges()[2].h, 79) << "one size given: the gauge keeps its proportions";
  // The texts are set only when a frame runs; 250.4 rounds to "0250" and 99.6 to "0100".
  panel.frames(1);
  EXPECT_EQ(panel.module(0).elements()[PitotKnotsText].text, "0250");
  panel.variables().set(61, 99.6);
  panel.frames(1);
  EXPECT_EQ(panel.module(0).elements()[PitotKnotsText].text, "0100");

  // Both modules called back into the host during the frame, each through its own table.
  PanelClick knob = panel.click(200 + BaroKnobX, BaroKnobY);
  EXPECT_EQ(knob.gauge, 1);
  EXPECT_EQ(knob.click.x, BaroKnobX);
  ASSERT_EQ(knob.click.events.size(), 1u);
  EXPECT_EQ(knob.click.events[0].id, BaroKnobEvent);
  // takeKeyEvents drains the panel-wide queue, so a second call returns nothing; each event
  // carries the index of the module that raised it.
  std::vector<PanelKeyEvent> events = panel.takeKeyEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].module, 1u);
  EXPECT_TRUE(panel.takeKeyEvents().empty());
  // Each module's own log holds its own calls only.
  EXPECT_TRUE(panel.module(0).keyEvents().empty());
  EXPECT_EQ(panel.module(1).keyEvents().size(), 1u);

  const struct {
    int x, y, gauge;
  } points[] = {{0, 0, 0}, {199, 50, -1}, {357, 155, 1}, {400, 10, 2}, {478, 88, 2}, {479, 88, -1}, {420, 0, -1}};
  for (const auto& p : points) EXPECT_EQ(panel.click(p.x, p.y).gauge, p.gauge) << p.x << "," << p.y;
}

// Renders a lone airspeed dial on its own store, as the reference for the panel picture.
Canvas PitotAlone(double knots) {
  VariableStore vars;
  vars.set(61, knots);
  PanelWindow pitot(Pitot, vars);
  pitot.frames(1);
  return pitot.picture();
}

TEST(PanelWindow, PictureHasEachGaugeAtItsPlaceOverTheBackground) {
  Canvas own = PitotAlone(120);
  VariableStore vars;
  vars.set(61, 120);
  PanelWindow panel(TwoGauges(), vars);
  panel.frames(1);
  Canvas picture = panel.picture();
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x) {
      // Pure black is the art's transparency: the panel's background shows there.
      uint32_t want = own.pixel(x, y) ? own.pixel(x, y) : 0x203040u;
      ASSERT_EQ(picture.pixel(x, y), want) << x << "," << y;
    }
  // (190, 100) lies between the first two dials, where only the background is drawn.
  EXPECT_EQ(picture.pixel(190, 100), 0x203040u);
  // Half size: each panel pixel stands for a 2 x 2 block of the gauge's picture.
  int uniform = 0, transparent = 0;
  for (int y = 0; y < 79; ++y)
    for (int x = 0; x < 79; ++x) {
      uint32_t c = own.pixel(2 * x, 2 * y);
      bool same =
          own.pixel(2 * x + 1, 2 * y) == c && own.pixel(2 * x, 2 * y + 1) == c && own.pixel(2 * x + 1, 2 * y + 1) == c;
      if (!same) continue;
      EXPECT_EQ(picture.pixel(400 + x, 10 + y), c ? c : 0x203040u) << x << "," << y;
      ++(c ? uniform : transparent);
    }
  EXPECT_GT(uniform, 1000);
  EXPECT_GT(transparent, 50);
}

TEST(PanelWindow, ModuleWithoutTheNamedGaugeIsAPlaceholder) {
  PanelConfig c;
  c.gauges.push_back(At(Pitot, "Kv_Something", 0, 0, 0, "panel.cfg:7"));
  // Gauge names match without regard to case, so only the first entry is refused.
  c.gauges.push_back(At(Pitot, "kv_pitotdial", 200, 0, 0, "panel.cfg:8"));
  PanelWindow p(c, VariableStore{});
  ASSERT_EQ(p.warnings().size(), 1u);
  // The warning joins the entry's place, the module file's name, the path and both gauge names.
  EXPECT_EQ(p.warnings()[0].message, "panel.cfg:7: Kv_PitotDial.gau: refused by this host: " + Pitot +
                                         " holds the gauge \"Kv_PitotDial\", not \"Kv_Something\"");
  EXPECT_FALSE(p.running(p.gauges()[0].module));
  EXPECT_TRUE(p.running(p.gauges()[1].module)) << "the module shows its own gauge, named in any case";
  // A refused gauge with no size given is drawn 100 pixels wide.
  EXPECT_EQ(p.gauges()[0].w, 100) << "a placeholder without a size";
}

TEST(PanelWindow, OneModuleFileRunsOnceInProcessAndApartWhenEmulated) {
  VariableStore vars;
  vars.set(61, 250.4);
  LoadedGauge first(Pitot, vars);
  // Whether a module file can be loaded twice depends on the platform's loader, so the test takes
  // whichever branch Capabilities reports.
  if (!Capabilities().runsCopiesApart) {
    // The loader hands out one image per file: a second runner would take over its records.
    EXPECT_NE(ErrorOf([&] { LoadedGauge second(Pitot, vars); }).find("already running in this process"),
              std::string::npos);
  } else {
    LoadedGauge second(Pitot, vars);
    // Only the second copy is updated here; the first still shows "0000" until its own CodeUpdate,
    // which proves that the two keep separate records.
    second.service(CodeUpdate);
    EXPECT_EQ(second.runElements()[PitotKnotsText].text, "0250");
    EXPECT_EQ(first.runElements()[PitotKnotsText].text, "0000") << "its own process, not yet updated";
  }
  first.service(CodeUpdate);
  EXPECT_EQ(first.runElements()[PitotKnotsText].text, "0250");
}

// ---- scenarios --------------------------------------------------------------------------------

TEST(Scenario, ErrorsNameFileLineAndField) {
  Files files;
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"module\": \"Kv_PitotDial.gau\",\n \"frames\": 3,\n}", ":3: syntax error while parsing object key"},
      {"{\"module\": \"Kv_PitotDial.gau\"}", ":1: frames: missing"},
      {"{\"module\": \"Kv_PitotDial.gau\",\n \"frames\": \"ten\"}", ":2: frames: expected an integer, got a string"},
      {"{\"module\": \"Kv_Nope.gau\",\n \"frames\": 3}", ":1: module: no module 'Kv_Nope.gau'"},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"timeline\": [\n  {\"frame\": 0, \"set\": {\"61\": 1}},\n"
       "  {\"frame\": 1,\n   \"set\": {\"61\": \"fast\"}}]}",
       ":5: timeline[1].set.61: expected a number, \"nan\""},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"timeline\": [{\"frame\": 3, \"click\": [1, 2]}]}",
       ":2: timeline[0].frame: frame 3 is past the last one (2)"},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"timeline\": [{\"from\": 2, \"to\": 1, \"ramp\": {\"61\": "
       "[0, 1]}}]}",
       ":2: timeline[0].to: must come after \"from\""},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"timeline\": [\n {\"frame\": 0}]}",
       ":3: timeline[0]: give \"set\""},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n\n \"output\": {\"frames\": {\"path\": \"f.png\", "
       "\"every\": 1}}}",
       ":3: output.frames.path: expected a file name with one %d"},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"set\": {\"abc\": 1}}",
       ":2: set.abc: not a variable token"},
      {"{\"panel\": \"missing.json\",\n \"frames\": 3}", ":1: panel: no such panel file"},
      // Outputs stay inside the output folder, whatever the file says.
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"output\": {\"log\": \"/tmp/run.jsonl\"}}",
       ":2: output.log: '/tmp/run.jsonl' leaves the output folder"},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"output\": {\"animation\": \"../up.png\"}}",
       ":2: output.animation: '../up.png' leaves the output folder"},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3, \"output\": {\"frames\":\n {\"path\": "
       "\"a/%d/../../../f.png\", \"every\": 1}}}",
       ":2: output.frames.path: 'a/%d/../../../f.png' leaves the output folder"},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"output\": {\"log\": \".\"}}",
       ":2: output.log: '.' names a folder"},
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"output\": {\"log\": \"logs/\"}}",
       ":2: output.log: 'logs/' names a folder"},
      // A NUL would cut the name short where the system reads it, loading another file.
      {"{\"module\": \"Kv_PitotDial.gau\\u0000.txt\",\n \"frames\": 3}", ":1: module: a NUL character"},
      // Numbers and nesting beyond what a file of ours needs, in our words.
      {"{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"set\": {\"61\": 1e999}}",
       ":2: the number 1e999 is beyond the range of a double"},
      {"{\"module\": \"Kv_PitotDial.gau\",\n \"frames\": "
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
       "]]]]]]]]]]]]]]]]]]]]]]]]]}",
       ":2: arrays and objects nest deeper than 64 levels"},
  };
  // ReadScenario gets the same options as the panel readers; module names in a scenario are found
  // in Gauges.
  for (const auto& c : cases) {
    std::string path = files.write("scenario.json", c.text);
    std::string error = ErrorOf([&] { ReadScenario(path, {Gauges, std::nullopt, ""}); });
    EXPECT_NE(error.find(path + c.message), std::string::npos) << error;
  }
  // A set of more members than any file of ours holds is refused at its line, before parsing.
  std::string many = "{\"module\": \"Kv_PitotDial.gau\", \"frames\": 3,\n \"set\": {";
  for (int i = 0; i <= 10000; ++i) many += (i ? ", \"" : "\"") + std::to_string(i) + "\": 1";
  std::string path = files.write("scenario.json", many + "}}");
  std::string error = ErrorOf([&] { ReadScenario(path, {Gauges, std::nullopt, ""}); });
  EXPECT_NE(error.find(path + ":2: an object of more than 10000 members"), std::string::npos) << error;
}

// A link inside the output folder could point anywhere: a folder link on an output's way, or
// a link at an output's own name, is refused naming the field, before the run, and nothing is
// written where it points.
TEST(Scenario, OutputsGoThroughNoLink) {
  // outside/keep.txt is the file whose survival proves that nothing was written through a link.
  Files files;
  files.write("outside/keep.txt", "mine");
  const std::string outside = files.path("outside");
  const struct {
    const char* output;  // the scenario's "output"
    const char* link;    // a link in the output folder, to `outside` or to a file there
    bool toFile;
    const char* message;
  } cases[] = {
      {R"({"log": "logs/run.jsonl"})", "logs", false, ":3: output.log: 'logs/run.jsonl': logs/ is a link"},
      {R"({"log": "run.jsonl"})", "run.jsonl", true, ":3: output.log: 'run.jsonl': run.jsonl is a link"},
      {R"({"animation": "a/b/run.png"})", "a", false, ":3: output.animation: 'a/b/run.png': a/ is a link"},
      {R"({"frames": {"path": "f/%d.png", "every": 1}})", "f", false,
       ":3: output.frames.path: 'f/0.png': f/ is a link"},
  };
  for (const auto& c : cases) {
    const std::string out = files.path("out");
    // Each case starts from a fresh out/a folder.
    fs::remove_all(out);
    fs::create_directories(out + "/a");
    std::error_code ec;
    const std::string target = c.toFile ? outside + "/keep.txt" : outside;
    // For the "a" case, the link made here at a/b is dropped at once: the whole folder a is
    // replaced by a link to outside.
    fs::create_symlink(target, fs::path(out) / (std::string(c.link) == "a" ? "a/b" : c.link), ec);
    if (std::string(c.link) == "a") {
      fs::remove_all(out + "/a");
      fs::create_directory_symlink(outside, out + "/a", ec);
    }
    // Skips the rest of the test where the system refuses to create symbolic links, for example
    // without the needed privilege.
    if (ec) GTEST_SKIP() << "this system makes no symbolic links here: " << ec.message();
    std::string path = files.write(
        "run.json", std::string("{\"module\": \"Kv_PitotDial.gau\",\n \"frames\": 2,\n \"output\": ") + c.output + "}");
    Scenario s = ReadScenario(path, {Gauges, std::nullopt, ""});
    ScenarioRun run;
    run.outputDir = out;
    // The links are checked when the run starts, not when the file is read, so ReadScenario
    // succeeds and RunScenario throws.
    std::string error = ErrorOf([&] { RunScenario(s, {}, run); });
    EXPECT_NE(error.find(path + c.message), std::string::npos) << error;
    // outside must still hold exactly keep.txt, with its text unchanged.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << c.output;
    std::ifstream kept(outside + "/keep.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine") << c.output;
  }
}

TEST(Scenario, LogHoldsTheTextsOfSettingsAndRamps) {
  Files files;
  std::string path = files.write("pitot.json", R"({
  "module": "Kv_PitotDial.gau",
  "frames": 8,
  "set": {"61": 250.4},
  "timeline": [
    {"from": 2, "to": 6, "ramp": {"61": [100, 300]}},
    {"frame": 7, "set": {"61": "nan"}, "click": [5, 5]}
  ],
  "output": {"log": "run.jsonl"}
})");
  Scenario s = ReadScenario(path, {Gauges, std::nullopt, ""});
  // outputDir is where relative output names resolve; RunScenario creates the files in it.
  ScenarioRun run;
  run.outputDir = files.path("out");
  RunScenario(s, {}, run);
  std::vector<nlohmann::json> log = LogLines(files.path("out/run.jsonl"));
  ASSERT_EQ(log.size(), 8u);
  // The ramp goes from 100 to 300 over frames 2 to 6, 200 / 4 = 50 knots per frame; frames 0 and 1
  // show the initial 250.4 rounded.
  const char* knots[] = {"0250", "0250", "0100", "0150", "0200", "0250", "0300"};
  // Frame 7 is left out here because its NaN text is not pinned down.
  for (int f = 0; f < 7; ++f) {
    EXPECT_EQ(log[f]["frame"], f);
    ASSERT_EQ(log[f]["gauges"].size(), 1u);
    EXPECT_EQ(log[f]["gauges"][0]["gauge"], "Kv_PitotDial");
    EXPECT_EQ(log[f]["gauges"][0]["elements"][PitotKnotsText]["text"], knots[f]) << f;
    EXPECT_EQ(log[f]["gauges"][0]["elements"][PitotKnotsText]["visible"], true);
  }
  // The needle shows the variable itself: NaN goes into the log as "nan".
  EXPECT_EQ(log[7]["gauges"][0]["elements"][4]["value"], "nan");
  EXPECT_EQ(log[6]["gauges"][0]["elements"][4]["value"], 300.0);
  // A single gauge at (0, 0) makes the gauge coordinates equal the panel ones; "area" is null
  // because no mouse area lies under (5, 5).
  EXPECT_EQ(log[7]["clicks"],
            nlohmann::json::parse(
                R"([{"x":5,"y":5,"gaugeX":5,"gaugeY":5,"gauge":"Kv_PitotDial","area":null,"keyEvents":[]}])"));
}

TEST(Scenario, PanelRunLogsKeyEventsAndWritesAnimationAndFrames) {
  Files files;
  // The altimeter sits at x 160, right of the 158-pixel airspeed dial, so the panel is 318 x 158.
  files.write("panel.json", R"({"gauges": [{"module": "Kv_PitotDial.gau", "x": 0, "y": 0},
                                           {"module": "Kv_BaroDial.gau", "x": 160, "y": 0}]})");
  std::string path = files.write("run.json", R"({
  "panel": "panel.json",
  "frames": 7,
  "scale": 2,
  "timeline": [{"frame": 4, "click": [[180, 130], [1, 1]]}],
  "output": {"animation": {"path": "anim/run.png", "every": 2},
             "frames": {"path": "f-%02d.png", "at": [0, 6]},
             "log": "run.jsonl"}
})");
  Scenario s = ReadScenario(path, {Gauges, std::nullopt, ""});
  ScenarioRun run;
  run.outputDir = files.path("out");
  ScenarioOutcome outcome = RunScenario(s, {}, run);
  // outcome.frames counts every frame run, not only those written out.
  EXPECT_EQ(outcome.frames, 7);
  std::optional<ApngInfo> info = ReadApngInfo(files.path("out/anim/run.png"));
  ASSERT_TRUE(info) << "a PNG whose every chunk checks";
  // "every": 2 over frames 0 to 6 keeps frames 0, 2, 4 and 6, each with its own frame control
  // chunk, in sequence order.
  EXPECT_EQ(info->frames, 4u) << "frames 0, 2, 4, 6";
  EXPECT_EQ(info->frameControls, 4u);
  EXPECT_TRUE(info->sequenceInOrder);
  // "scale": 2 doubles both sides of the 318 x 158 panel.
  EXPECT_EQ(info->width, 2u * 318);
  EXPECT_EQ(info->height, 2u * 158);
  // "%02d" with "at": [0, 6] writes only those two stills, so no f-02.png is written.
  for (const char* still : {"out/f-00.png", "out/f-06.png"}) {
    std::optional<ApngInfo> png = ReadApngInfo(files.path(still));
    ASSERT_TRUE(png) << still;
    EXPECT_EQ(png->frames, 0u) << "a still PNG";
  }
  EXPECT_FALSE(fs::exists(files.path("out/f-02.png")));
  std::vector<nlohmann::json> log = LogLines(files.path("out/run.jsonl"));
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[4]["gauges"].size(), 2u);
  // The click at (180, 130) is (20, 130) inside the altimeter, the BARO knob, and id 65584 is
  // BaroKnobEvent.
  EXPECT_EQ(log[4]["keyEvents"],
            nlohmann::json::parse(
                R"j([{"gauge":"Kv_BaroDial","id":65584,"value":0,"name":"barometric setting (BARO knob)"}])j"));
  EXPECT_EQ(log[4]["clicks"][1],
            nlohmann::json::parse(
                R"({"x":1,"y":1,"gaugeX":1,"gaugeY":1,"gauge":"Kv_PitotDial","area":null,"keyEvents":[]})"));
  // Key events are logged only in the frame of the click that raised them, not in the frames
  // around it.
  for (int f : {3, 5}) EXPECT_TRUE(log[f]["keyEvents"].empty()) << f;
}

// ---- values a panel maker tries -----------------------------------------------------------

TEST(Variables, NanAndInfinitiesAreValuesOtherBadTextIsNot) {
  VariableStore v;
  // assign parses "token=value" text; nan and inf are read without regard to case and with an
  // optional sign.
  v.assign("61=nan");
  EXPECT_TRUE(std::isnan(v.get(61).number));
  v.assign("62=-inf");
  EXPECT_EQ(v.get(62).number, -INFINITY);
  v.assign("63=INF");
  EXPECT_EQ(v.get(63).number, INFINITY);
  // An overflowing number, trailing text, an empty value and a longer word all throw
  // invalid_argument.
  for (const char* bad : {"61=1e999", "61=nanx", "61=", "61=infinite"})
    EXPECT_THROW(v.assign(bad), std::invalid_argument) << bad;
}

}  // namespace
