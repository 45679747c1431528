// gaugehost: a headless FS2004-style panel host for gauge modules (*.gau).
//   gaugehost info MODULE [--json]
//   gaugehost describe MODULE... [--json]
//   gaugehost render MODULE [--set TOKEN=VALUE ...] [--frames N] [--scale K] [--areas] [--json] -o FILE.png
//   gaugehost click MODULE X Y [X Y ...] [--set TOKEN=VALUE ...] [--json]
//   gaugehost run MODULE STEP... [--scale K] [--areas] [--json]
//       steps: set:TOKEN=VALUE  frame[:N]  click:X,Y  render:FILE.png
//   gaugehost run SCENARIO.json [--gauges DIR] [--fs-root DIR] [--output-dir DIR] [--scale K] [--strict]
//   gaugehost bench MODULE [--set TOKEN=VALUE ...] [--frames N] [--json]
//   gaugehost panel PANEL [--window N|TITLE] [--gauges DIR] [--fs-root DIR] [--set ...] [--frames N]
//       [--click X,Y ...] [--scale K] [--areas] [--json] [--strict] -o FILE.png
//   gaugehost panel PANEL --list [--json]
//   gaugehost validate MODULE... [--level N] [--only ID,...] [--skip ID,...] [--seed N] [--timeout S]
//       [--junit FILE] [--json] [--jobs N];  gaugehost validate --list-checks
//   gaugehost serve PANEL [--window N|TITLE] [--gauges DIR] [--fs-root DIR] [--set ...] [--port N]
//       [--listen ADDRESS] [--rate N]
//   gaugehost --help, gaugehost COMMAND --help, gaugehost --version
//   before the command: --sound-dir DIR, --no-radios, --x87 24|53|64
// Clicks on a radio stack tune its radios (host/simulator/radio_model.h) unless --no-radios is
// given. The module is loaded and driven as the simulator would drive it. Exit status: 0 done,
// 1 bad arguments or input file, 2 a module refused, 70 a module that faulted.
//
// Each command is one function below, over the shared parsers and printers at the top; the
// table of commands is at the bottom, in main().
#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <thread>

#include "host/base/file_names.h"
#include "host/base/message_format.h"
#include "host/base/system.h"
#include "host/drawing/dib.h"
#include "host/flight/flight_link.h"
#include "host/flight/live_feed.h"
#include "host/inputs/input.h"
#include "host/output/json_shapes.h"
#include "host/output/report.h"
#include "host/playback/scenario.h"
#include "host/serve/server.h"
#include "host/simulator/radio_model.h"
#include "host/validator/junit_report.h"
#include "host/validator/validator.h"
#include "host/window/panel_window.h"

#ifndef GAUGES_VERSION
#error "GAUGES_VERSION comes from the project's version in CMakeLists.txt"
#endif

using namespace gaugehost;

namespace {

// ---- Shared parsers and printers ------------------------------------------------------------

// Options every command takes.
struct Common {
  std::string soundDir;
  // 0 when --x87 is not given. The option's check admits only 24, 53 or 64, and options() maps 0
  // to Unchanged.
  int x87 = 0;
  bool noRadios = false;

  // Builds a fresh copy of the runner options for each caller, so a command that changes its copy,
  // as ListPanel does with the group, changes nothing shared.
  RunnerOptions options() const {
    X87Precision p = x87 == 24   ? X87Precision::Single24
                     : x87 == 53 ? X87Precision::Double53
                     : x87 == 64 ? X87Precision::Extended64
                                 : X87Precision::Unchanged;
    return {soundDir, p, nullptr};
  }
  // The host's radios answer the radio stack's tuning events, unless --no-radios.
  void answerRadios(PanelWindow& window) const {
    // The handler passes each key event's id and the window's variables to AnswerRadioKeyEvent.
    // With --no-radios no handler is set at all.
    if (!noRadios) window.onKeyEvent([](const HostCall& e, VariableStore& v) { AnswerRadioKeyEvent(e.id, v); });
  }
};

// Each TOKEN=VALUE goes to VariableStore::assign in the order given. An invalid_argument from
// assign becomes a CLI11 ValidationError under `option`, which main turns into exit status 1 with
// CLI11's message.
VariableStore ParseSettings(const std::vector<std::string>& settings, const std::string& option = "--set") {
  VariableStore store;
  for (const std::string& s : settings) {
    try {
      store.assign(s);
    } catch (const std::invalid_argument& e) {
      throw CLI::ValidationError(option, e.what());
    }
  }
  return store;
}

// "X,Y" as two integers; `what` names the option or step in the message.
std::pair<int, int> ParsePoint(const std::string& text, const std::string& what, const std::string& shown) {
  // sscanf must fill exactly two integers, because a character after Y makes it return 3. So '3,4'
  // passes, while '3,4x', '3' and '3;4' are refused.
  int x, y;
  char end;
  if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &end) != 2)
    throw CLI::ValidationError(what, "expected X,Y, got '" + shown + "'");
  return {x, y};
}

std::string EventLine(const HostCall& c) {
  char line[48];
  // The id is printed in hex and the value in decimal: id 16 with value 5 prints "0x10 5".
  std::snprintf(line, sizeof line, "0x%x %u", c.id, c.value);
  return line;
}

void PrintClick(const ClickResult& r) {
  // A negative area means the point hit no clickable area. Areas are shown numbered from 1, so
  // index 0 prints as "area 1".
  if (r.area < 0) {
    std::cout << "click " << r.x << "," << r.y << ": no clickable area there, nothing sent\n";
    return;
  }
  if (!r.answered) {
    std::cout << "click " << r.x << "," << r.y << ": area " << r.area + 1 << " does not answer clicks, nothing sent\n";
    return;
  }
  if (r.events.empty()) std::cout << "click " << r.x << "," << r.y << ": area " << r.area + 1 << ", no key event\n";
  for (const HostCall& c : r.events) std::cout << EventLine(c) << "\n";
}

void WritePicture(Canvas picture, const std::string& path, int scale) {
  (scale > 1 ? picture.Scaled(scale) : picture).WritePng(path);
}

bool StderrIsTerminal() { return sys::IsTerminal(stderr); }

// Exit status of a panel whose warnings --strict makes errors: a module refused 2, a module
// that faulted 70, anything else (a missing module or bitmap) 1.
int StrictStatus(const std::vector<PanelWarning>& warnings) {
  // No warnings give 0. The first warning sets the status, and only a fault replaces it later. So
  // 70 beats everything, and otherwise the first warning decides: [missing, refused] gives 1, and
  // [refused, faulted] gives 70.
  int status = 0;
  for (const PanelWarning& w : warnings) {
    int s = w.problem == GaugeProblem::Faulted ? 70 : w.problem == GaugeProblem::Refused ? 2 : 1;
    if (!status || s == 70) status = s;
  }
  return status;
}

// Prints the warnings once; with strict, as errors, and returns their exit status.
int ReportWarnings(const std::vector<PanelWarning>& warnings, bool strict) {
  // The warnings are printed in either mode; only the prefix and the return value change, and
  // callers return that value as the exit status.
  for (const PanelWarning& w : warnings)
    std::cerr << "gaugehost: " << (strict ? "error: " : "warning: ") << w.message << "\n";
  return strict ? StrictStatus(warnings) : 0;
}

// ---- A flight simulator: the feed, its map, its property server ---------------------------

struct FlightArgs {
  std::string feed, map, props, replay;
  // Seconds that waitForFeed polls before giving up; --feed-wait admits 1 to 3600.
  int feedWait = 60;

  // The checks every command makes before anything loads: what needs a map has one, and the
  // addresses read.
  void check() const {
    // Called before a Flight is built: Flight's constructor makes the LiveFeed from *map, which
    // exists only because this check refuses a feed without --map.
    if ((!feed.empty() || !props.empty() || !replay.empty()) && map.empty())
      throw CLI::ValidationError("--map", "--feed, --props and --replay need the map that says what the fields are");
    for (const auto& [option, address] : {std::pair{"--feed", feed}, std::pair{"--props", props}}) {
      if (address.empty()) continue;
      try {
        FeedAddress a = ParseFeedAddress(address);
        if (std::string(option) == "--props" && a.kind != FeedAddress::Tcp)
          throw std::invalid_argument("the property server speaks TCP: tcp://ADDRESS:PORT");
      } catch (const std::invalid_argument& e) {
        throw CLI::ValidationError(option, e.what());
      }
    }
  }
};

void AddFlight(CLI::App* cmd, FlightArgs& f, bool replay, bool wait) {
  // replay and wait choose the optional flags: run offers both, panel offers no --replay, and
  // serve offers no --feed-wait.
  cmd->add_option("--feed", f.feed,
                  "a live flight: FlightGear's generic protocol arriving at udp://ADDRESS:PORT or tcp://ADDRESS:PORT "
                  "(with --map)");
  cmd->add_option("--map", f.map,
                  "the feed's map: which FlightGear property feeds which variable, in what unit, and what clicks write "
                  "back (docs/flightgear/kv-gauges-map.json)")
      ->check(CLI::ExistingFile);
  cmd->add_option("--props", f.props,
                  "FlightGear's property server (its --telnet port) at tcp://ADDRESS:PORT: clicks on the radios and "
                  "the BARO knob set the simulator, whose answer comes back through the feed");
  if (replay)
    cmd->add_option("--replay", f.replay,
                    "a flight FlightGear recorded with the map's protocol (--generic=file,out,...), played at its "
                    "times (with --map)")
        ->check(CLI::ExistingFile);
  if (wait)
    cmd->add_option("--feed-wait", f.feedWait, "seconds to wait for the feed's first line")->check(CLI::Range(1, 3600));
}

// The answer to the gauges' key events: the simulator where the map writes back and one
// listens, else the host's radio model (unless --no-radios).
struct Flight {
  std::unique_ptr<FeedMap> map;
  std::unique_ptr<LiveFeed> feed;
  std::unique_ptr<PropertyWriter> writer;
  std::unique_ptr<FlightLink> link;

  Flight(const FlightArgs& a, bool answerRadios) {
    // Each part is made only when its option was given. The link is always made, with a null map
    // or writer where those were not given, and it answers the radios unless --no-radios.
    if (!a.map.empty()) map = std::make_unique<FeedMap>(ReadFeedMap(a.map));
    if (!a.feed.empty()) feed = std::make_unique<LiveFeed>(*map, ParseFeedAddress(a.feed));
    if (!a.props.empty()) writer = std::make_unique<PropertyWriter>(ParseFeedAddress(a.props));
    link = std::make_unique<FlightLink>(map.get(), writer.get(), answerRadios);
  }
  void answer(PanelWindow& window) {
    // The handler captures this, so the Flight must outlive the window's key events. RunPanel
    // ensures that by declaring flight before window.
    window.onKeyEvent([this](const HostCall& e, VariableStore& v) { link->answer(e.id, v); });
  }
  // Waits for the feed's first line; InputError when none comes in time.
  void waitForFeed(int seconds) {
    // Without --feed there is nothing to wait for. Otherwise the feed's state is checked every 50
    // ms until it leaves "waiting"; with --feed-wait 60 that is about 1,200 looks before the
    // InputError, which exits 1.
    if (!feed) return;
    std::cerr << "gaugehost: waiting for the feed at " << feed->status().address << "\n";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (feed->status().state == "waiting") {
      if (std::chrono::steady_clock::now() >= until)
        throw InputError(feed->status().address + ": no line of " + map->source + "'s protocol within " +
                         std::to_string(seconds) +
                         " s (is FlightGear sending there? gaugehost protocol makes its "
                         "protocol file)");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // The fields the aircraft lacks, once on stderr.
  void reportMissing() const {
    if (!feed) return;
    for (const std::string& m : feed->status().missing)
      std::cerr << "gaugehost: the feed lacks " << m << "; its value stays as set\n";
  }
};

// ---- info, describe ---------------------------------------------------------------------------

struct InfoArgs {
  std::string module;
  bool json = false;
};

int RunInfo(const InfoArgs& a, const Common& c) {
  ModuleReport report = Inspect(a.module, c.options());
  // Text and JSON present the same report that Inspect returns.
  if (a.json)
    std::cout << ReportJson(report).dump(2) << "\n";
  else
    std::cout << FormatReport(report);
  return 0;
}

struct DescribeArgs {
  std::vector<std::string> modules;
  bool json = false;
};

int RunDescribe(const DescribeArgs& a, const Common& c) {
  Json all = Json::array();
  // Modules are described in the order given. In text each one prints as soon as it is described,
  // with a blank line between modules. With --json all go into one array printed after the last,
  // so a module that throws leaves no JSON output at all.
  for (size_t i = 0; i < a.modules.size(); ++i) {
    GaugeDescription d = Describe(a.modules[i], c.options());
    if (a.json)
      all.push_back(DescriptionJson(d));
    else
      std::cout << (i ? "\n" : "") << FormatDescription(d);
  }
  if (a.json) std::cout << all.dump(2) << "\n";
  return 0;
}

// ---- render, click, run, bench on one module --------------------------------------------------

struct RenderArgs {
  std::string module, output;
  std::vector<std::string> settings;
  int frames = 1, scale = 1;
  bool areas = false, json = false;
};

int RunRender(const RenderArgs& a, const Common& c) {
  PanelWindow window(a.module, ParseSettings(a.settings), c.options());
  // The frames run before the picture and the element values are taken, so both show the state
  // after the last of a.frames frames.
  window.frames(a.frames);
  Canvas picture = window.picture({a.areas});
  Json elements = ElementsJson(window.module());
  window.close();  // a fault as the module goes is a fault like any other: no picture
  WritePicture(std::move(picture), a.output, a.scale);
  if (a.json)
    std::cout << Json({{"frames", a.frames}, {"elements", elements}}).dump(2) << "\n";
  else
    std::cerr << "wrote " << a.output << "\n";
  return 0;
}

struct ClickArgs {
  std::string module;
  std::vector<int> points;
  std::vector<std::string> settings;
  bool json = false;
};

int RunClick(const ClickArgs& a, const Common& c) {
  // An odd count means the last X has no Y; it is refused before the module loads.
  if (a.points.size() % 2) throw CLI::ValidationError("X Y", "clicks come as pairs of coordinates");
  PanelWindow window(a.module, ParseSettings(a.settings), c.options());
  c.answerRadios(window);
  // One frame runs before any click, as the command's help says. The clicks then follow one
  // another with no frame in between.
  window.frames(1);
  Json clicks = Json::array();
  for (size_t i = 0; i + 1 < a.points.size(); i += 2) {
    ClickResult r = window.click(a.points[i], a.points[i + 1]).click;
    if (a.json)
      clicks.push_back(ClickJson(r, window.module()));
    else
      PrintClick(r);
  }
  window.close();
  if (a.json) std::cout << Json({{"clicks", clicks}}).dump(2) << "\n";
  return 0;
}

struct RunArgs {
  // outputDir defaults to ".", which pathOf leaves out of the paths it reports.
  std::string module, gaugesDir, fsRoot, outputDir = ".", log, animation;
  std::vector<std::string> steps;
  // 0 means --frames was not given: a scenario keeps its own count, and a live feed with no
  // recording is refused.
  int scale = 1, frames = 0;
  // scaleGiven is set in AddRun's handler from CLI11's count, since the default 1 cannot be told
  // from an explicit --scale 1.
  bool scaleGiven = false, areas = false, json = false, strict = false;
  FlightArgs flight;
};

// The largest count a step or option takes: frame counts, scenario frames, bench frames.
constexpr int MaxFrames = 1000000;

// A scenario, or a panel with a recorded flight under it: --log and --animation add outputs.
int RunScenarioFile(const RunArgs& a, const Common& c, Scenario scenario) {
  if (!a.steps.empty()) throw CLI::ValidationError("STEP", "a scenario file takes no steps");
  if (!a.log.empty()) scenario.logPath = a.log;
  if (!a.animation.empty()) scenario.animationPath = a.animation;
  Flight flight(a.flight, !c.noRadios);
  ScenarioPlayer player(std::move(scenario));
  ScenarioRun how;
  how.outputDir = a.outputDir;
  how.answerRadios = !c.noRadios;
  // 0 when --scale is not given, so the run can tell an unset scale from an explicit 1.
  how.scale = a.scaleGiven ? a.scale : 0;
  how.progress = &std::cerr;
  how.progressIsTerminal = StderrIsTerminal();
  how.feed = flight.feed.get();
  how.link = flight.link.get();
  // The wait for the feed's first line comes just before the run, and the fields the feed lacks
  // are reported only after it.
  flight.waitForFeed(a.flight.feedWait);
  ScenarioOutcome outcome = RunScenario(player, c.options(), how);
  flight.reportMissing();
  return ReportWarnings(outcome.warnings, a.strict);
}

int RunSteps(const RunArgs& a, const Common& c) {
  if (a.steps.empty()) throw CLI::ValidationError("STEP", "give at least one step, or a scenario file (.json)");
  PanelWindow window(a.module, VariableStore{}, c.options());
  c.answerRadios(window);
  Json clicks = Json::array(), trace = Json::array();
  for (const std::string& step : a.steps) {
    // verb is the text before the first ':' and arg is everything after it, so 'set:A=1:2' gives
    // the arg 'A=1:2'. With no ':', arg is empty: 'frame' then runs one frame, and 'render' falls
    // through to the unknown-step error.
    std::string verb = step.substr(0, step.find(':'));
    std::string arg = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
    if (verb == "set") {
      try {
        window.variables().assign(arg);
      } catch (const std::invalid_argument& e) {
        throw CLI::ValidationError("STEP", e.what());
      }
    } else if (verb == "frame") {
      long long n = 1;
      char end;
      // An empty arg keeps n at 1. sscanf must read the whole text as one number: '5' runs 5
      // frames, while '5x', '0' and '1000001' are refused.
      if (!arg.empty() && (std::sscanf(arg.c_str(), "%lld%c", &n, &end) != 1 || n < 1 || n > MaxFrames))
        throw CLI::ValidationError("STEP",
                                   "bad frame count in '" + step + "' (1 to " + std::to_string(MaxFrames) + ")");
      window.frames(static_cast<int>(n));
      // With --json, each frame step records the frame count so far and the elements as they stand
      // after it.
      if (a.json) trace.push_back({{"frame", window.frameCount()}, {"elements", ElementsJson(window.module())}});
    } else if (verb == "click") {
      auto [x, y] = ParsePoint(arg, "STEP", step);
      ClickResult r = window.click(x, y).click;
      if (a.json)
        clicks.push_back(ClickJson(r, window.module()));
      else
        PrintClick(r);
    } else if (verb == "render" && !arg.empty()) {
      // A render before any frame runs one first, so the module has drawn at least once.
      if (window.frameCount() == 0) window.frames(1);
      WritePicture(window.picture({a.areas}), arg, a.scale);
    } else {
      throw CLI::ValidationError("STEP", "unknown step '" + step + "' (set:T=V, frame[:N], click:X,Y, render:FILE)");
    }
  }
  Json result;
  // The JSON is built before close and printed after it, so a fault thrown by close leaves stdout
  // empty.
  if (a.json)
    result = Json({{"frames", window.frameCount()},
                   {"clicks", clicks},
                   {"elements", ElementsJson(window.module())},
                   {"trace", trace},
                   {"calls", CallsJson(window.module())}});
  window.close();
  if (a.json) std::cout << result.dump(2) << "\n";
  return 0;
}

// A scenario plays; a panel is not what `run` takes; anything else is a module to step.
int RunRun(const RunArgs& a, const Common& c) {
  // The flight options are checked before anything is read or loaded.
  a.flight.check();
  // Only --feed or --replay make a flight; --props on its own does not.
  const bool flying = !a.flight.feed.empty() || !a.flight.replay.empty();
  const PanelSearch search{a.gaugesDir, std::nullopt, a.fsRoot};
  const InputKind kind = KindOfInput(a.module);
  if (kind == InputKind::Scenario) {
    Scenario scenario = *OpenInput(a.module, search).scenario;
    // A --replay on the command line replaces the scenario file's own recording and map, and
    // errors then name --replay as their place.
    if (!a.flight.replay.empty()) {  // the command line's recording in place of the file's
      scenario.replayRecording = a.flight.replay;
      scenario.replayMap = a.flight.map;
      scenario.replayWhere = "--replay";
    }
    // A nonzero --frames replaces the scenario's own frame count.
    if (a.frames) scenario.frames = a.frames;
    return RunScenarioFile(a, c, std::move(scenario));
  }
  if (flying && a.steps.empty()) {
    // A panel, a panel.cfg's window or a module flown by a recording or a live feed: a scenario
    // of nothing but that flight.
    if (a.flight.replay.empty() && !a.frames)
      throw CLI::ValidationError("--frames", "a live flight needs --frames: how many frames to run");
    Scenario scenario;
    scenario.source = a.module;
    scenario.panel = OpenInput(a.module, search).panel;
    scenario.frames = a.frames;
    if (!a.flight.replay.empty()) {
      scenario.replayRecording = a.flight.replay;
      scenario.replayMap = a.flight.map;
      scenario.replayWhere = "--replay";
    }
    scenario.scale = a.scaleGiven ? a.scale : 1;
    scenario.areas = a.areas;
    // The delay between frames follows the replay rate: a rate of 18 gives 1000 / 18 = 55.6,
    // rounded to 56 ms.
    scenario.delayMs = static_cast<int>(std::lround(1000.0 / scenario.replayRate));  // plays at the frames' pace
    return RunScenarioFile(a, c, std::move(scenario));
  }
  // A flight with steps is refused here, before KindOfInput's answer is used any further.
  if (flying) throw CLI::ValidationError("STEP", "steps run on their own: a flight (--feed, --replay) takes none");
  if (kind == InputKind::PanelJson)
    throw InputError(a.module +
                     ": a panel file, not a scenario: show it with `gaugehost panel`, fly it with --replay or "
                     "--feed, or name it as the \"panel\" of a scenario");
  return RunSteps(a, c);
}

struct BenchArgs {
  std::string module;
  std::vector<std::string> settings;
  int frames = 200;
  bool json = false;
};

int RunBench(const BenchArgs& a, const Common& c) {
  using Clock = std::chrono::steady_clock;
  // Converts a duration to microseconds as a double, keeping fractions.
  auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  Clock::time_point start = Clock::now();
  PanelWindow window(a.module, ParseSettings(a.settings), c.options());
  window.frames(1);  // the first frame also runs the first-draw set-up
  // loadUs covers loading, set-up and the first frame together.
  double loadUs = micros(Clock::now() - start);
  start = Clock::now();
  window.frames(a.frames);
  // frames is at least 1 by FrameRange, so the division is always defined: 200 frames in 50 ms
  // give 250 us a frame.
  double frameUs = micros(Clock::now() - start) / a.frames;
  ModuleRunner& runner = window.module().image().runner();
  Json figures = {{"module", a.module},
                  {"runner", RunnerKind()},
                  {"loadAndFirstFrameMs", loadUs / 1000},
                  {"frames", a.frames},
                  {"frameUs", frameUs}};
  // Instructions are counted only where countInstructions(true) reports that it can count. The
  // count covers 10 extra frames after the timed ones, so counting does not slow the timing, and
  // the total is divided by 10 in integers. Counting is switched off again before close.
  if (runner.countInstructions(true)) {
    uint64_t before = runner.instructionsRun();
    window.frames(10);
    figures["instructionsPerFrame"] = (runner.instructionsRun() - before) / 10;
    runner.countInstructions(false);
  }
  window.close();
  if (a.json) {
    std::cout << figures.dump(2) << "\n";
    return 0;
  }
  std::printf("%s (%s): load, set-up and first frame %.1f ms; %.1f us per frame over %d frames", a.module.c_str(),
              RunnerKind(), loadUs / 1000, frameUs, a.frames);
  // The instruction count is printed only when the JSON figures hold one.
  if (figures.contains("instructionsPerFrame"))
    std::printf("; %llu instructions per frame",
                static_cast<unsigned long long>(figures["instructionsPerFrame"].get<uint64_t>()));
  std::printf("\n");
  return 0;
}

// ---- panel -------------------------------------------------------------------------------------

struct PanelArgs {
  FlightArgs flight;
  std::string file, window, gaugesDir, fsRoot, output;
  std::vector<std::string> settings, clicks;
  int frames = 1, scale = 1;
  bool areas = false, json = false, strict = false, list = false;

  PanelSearch search() const {
    // An empty --window becomes nullopt.
    return {gaugesDir, window.empty() ? std::nullopt : std::optional<std::string>(window), fsRoot};
  }
};

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// --list: every window of the file, its size and gauges, and which of them load.
int ListPanel(const PanelArgs& a, const Common& c) {
  std::vector<PanelConfig> windows = OpenPanelWindows(a.file, a.search());
  Json list = Json::array();
  // One process for every window, and the window before kept open while the next loads: a
  // module the windows share is loaded once, not once a window. Nothing is set up.
  WindowOptions options{c.options(), GaugeTrouble::Placeholder, false};
  // A group is made only when the runner options carry none yet; every window in the list then
  // uses it.
  if (!options.runner.group) options.runner.group = NewProcessGroup();
  std::unique_ptr<PanelWindow> before;
  for (const PanelConfig& w : windows) {
    auto opened = std::make_unique<PanelWindow>(w, VariableStore{}, options);
    // The new window is built while the one before still lives in `before`; only this move
    // destroys the older one, so a module the two share stays loaded across the switch.
    before = std::move(opened);
    PanelWindow& window = *before;
    // A window with an empty name is shown as "panel".
    std::string name = w.window.empty() ? "panel" : w.window;
    if (!a.json) {
      std::cout << name << (w.title.empty() ? "" : " \"" + w.title + "\"") << ": "
                << Size(window.width(), window.height())
                << (w.backgroundImage.empty() ? "" : ", background " + BaseName(w.backgroundImage)) << ", "
                << window.gauges().size() << (window.gauges().size() == 1 ? " gauge" : " gauges") << "\n";
    }
    // Only warnings with no gauge problem print here; a gauge's own trouble shows on that gauge's
    // line below.
    for (const PanelWarning& w : window.warnings())
      if (w.problem == GaugeProblem::None && !a.json) std::cout << "  warning: " << w.message << "\n";
    if (!a.json)
      for (const PlacedGauge& g : window.gauges()) {
        std::string state = window.running(g.module)
                                ? "loads"
                                : std::string(ProblemLabel(window.problem(g.module))) + ": " + window.why(g.module);
        std::cout << "  " << g.name << " at " << g.x << "," << g.y << " (" << Size(g.w, g.h) << "): " << state << "\n";
      }
    if (a.json) {
      Json j = {{"window", name}, {"title", w.title}, {"size", {window.width(), window.height()}}};
      // A window with no background image gets a JSON null rather than an empty string.
      j["background"] = w.backgroundImage.empty() ? Json() : Json(w.backgroundImage);
      j["gauges"] = PlacedGaugesJson(window, false);
      j["warnings"] = WarningsJson(window.warnings());
      list.push_back(j);
    }
  }
  if (a.json) std::cout << Json({{"windows", list}}).dump(2) << "\n";
  return 0;
}

int RunPanel(const PanelArgs& a, const Common& c) {
  if (a.list) return ListPanel(a, c);
  // -o is required here rather than by CLI11, because --list takes no output.
  if (a.output.empty()) throw CLI::RequiredError("-o,--output");
  a.flight.check();
  Flight flight(a.flight, !c.noRadios);
  PanelWindow window(ReadPanelFile(a.file, a.search()), ParseSettings(a.settings), {c.options()});
  flight.answer(window);
  flight.waitForFeed(a.flight.feedWait);
  // Before each frame the feed's latest values are written into the variables, so --frames 3
  // applies the feed three times.
  for (int f = 0; f < a.frames; ++f) {
    if (flight.feed) flight.feed->apply(window.variables());
    window.frames(1);
  }
  flight.reportMissing();
  Json clicks = Json::array();
  for (const std::string& point : a.clicks) {
    auto [x, y] = ParsePoint(point, "--click", point);
    PanelClick hit = window.click(x, y);
    if (a.json)
      clicks.push_back(PanelClickJson(window, x, y, hit));
    else if (hit.gauge < 0)
      std::cout << "click " << x << "," << y << ": no gauge there, nothing sent\n";
    else
      PrintClick(ClickResult{x, y, hit.click.area, hit.click.answered, hit.click.result, hit.click.events});
  }
  // One more frame after the clicks lets the picture show what they changed.
  if (!a.clicks.empty()) window.frames(1);
  Canvas picture = window.picture({a.areas});
  Json report = {{"frames", window.frameCount()},
                 {"size", {window.width(), window.height()}},
                 {"gauges", PlacedGaugesJson(window, true)},
                 {"clicks", clicks}};
  // A module that faults as it goes is a gauge that faulted, as one that faults while the
  // panel runs: a warning, and with --strict an error and no picture.
  const std::vector<PanelWarning> warnings = window.closeWithWarnings();
  // With --strict and any warning, nothing is written or printed apart from the warnings, and the
  // status comes from StrictStatus.
  if (a.strict && !warnings.empty()) return ReportWarnings(warnings, true);
  WritePicture(std::move(picture), a.output, a.scale);
  if (a.json) {
    report["warnings"] = WarningsJson(warnings);
    std::cout << report.dump(2) << "\n";
  } else {
    std::cerr << "wrote " << a.output << "\n";
  }
  // Without --strict the warnings still print, and the status is 0.
  return ReportWarnings(warnings, false);
}

// ---- validate --------------------------------------------------------------------------------

struct ValidateArgs {
  std::vector<std::string> modules;
  bool json = false, listChecks = false;
  size_t jobs = 0;
  int level = DefaultLevel, timeout = 0;
  std::optional<uint64_t> seed;
  std::vector<std::string> only, skip;
  std::string junit;
};

int ListChecks(bool json) {
  if (json) {
    Json checks = Json::array();
    for (const CheckInfo& c : Checks())
      checks.push_back(
          {{"id", c.id}, {"level", c.level}, {"kind", c.run ? "run" : "static"}, {"description", c.description}});
    std::cout << Json({{"checks", checks}}).dump(2) << "\n";
    return 0;
  }
  std::printf("%-14s %5s  %-6s  %s\n", "check", "level", "kind", "what it looks at");
  for (const CheckInfo& c : Checks())
    std::printf("%-14s %5d  %-6s  %s\n", c.id, c.level, c.run ? "run" : "static", c.description);
  std::printf("\n--level N runs the checks of level N and below (default %d); --only and --skip name checks by id.\n",
              DefaultLevel);
  return 0;
}

// Each module's findings as it is done, in the order given; with --json, one document at the end.
int RunValidate(const ValidateArgs& a, const Common& c) {
  if (a.listChecks) return ListChecks(a.json);
  if (a.modules.empty()) throw CLI::ValidationError("MODULE", "give the modules to validate (or --list-checks)");
  ValidateOptions checks;
  checks.level = a.level;
  checks.only = {a.only.begin(), a.only.end()};
  checks.skip = {a.skip.begin(), a.skip.end()};
  // Unknown check ids are refused as usage errors before any module loads.
  if (std::string unknown = UnknownCheck(checks.only); !unknown.empty()) throw CLI::ValidationError("--only", unknown);
  if (std::string unknown = UnknownCheck(checks.skip); !unknown.empty()) throw CLI::ValidationError("--skip", unknown);
  // Without --seed a random seed is drawn, and it is printed on the next lines so that the run can
  // be repeated.
  checks.seed = a.seed ? *a.seed : std::random_device{}();
  checks.timeoutSeconds = a.timeout;
  // The command that findings quote for reproducing them. For example, --x87 53 with --sound-dir
  // 'my sounds' gives "gaugehost --x87 53 --sound-dir 'my sounds' validate", where ShellWord
  // quotes the folder so the line can be pasted back into a shell.
  checks.command = "gaugehost";
  if (c.x87) checks.command += " --x87 " + std::to_string(c.x87);
  if (!c.soundDir.empty()) checks.command += " --sound-dir " + ShellWord(c.soundDir);
  checks.command += " validate";
  std::cerr << "validate: level " << checks.level << ", seed " << checks.seed << "\n";

  // Progress once the run has taken a few seconds, a line per module done.
  const auto start = std::chrono::steady_clock::now();
  size_t done = 0;
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::vector<Validation> results = ValidateModules(a.modules, c.options(), checks, a.jobs, [&](const Validation& v) {
    if (!a.json) std::cout << FormatValidation(v) << std::flush;
    ++done;
    // Progress goes to stderr only once 3 s have passed, and never after the last module: after
    // the 4th of 10 modules at 4 s it prints "validate: 4 of 10 modules checked, 4 s".
    if (seconds() >= 3 && done < a.modules.size()) {
      char line[120];
      std::snprintf(line, sizeof line, "validate: %zu of %zu modules checked, %.0f s\n", done, a.modules.size(),
                    seconds());
      std::cerr << line << std::flush;
    }
  });
  const int status = ValidationStatus(results);
  // The JUnit file is written before the JSON, so a failed write ends with InputError (exit 1) and
  // prints no JSON.
  if (!a.junit.empty()) {
    std::ofstream out(a.junit, std::ios::binary | std::ios::trunc);
    out << JUnitReport(results, checks);
    out.close();
    if (!out) throw InputError(a.junit + ": cannot write the JUnit report: " + std::strerror(errno));
  }
  if (a.json) {
    Json modules = Json::array();
    for (const Validation& v : results) modules.push_back(ValidationJson(v));
    std::cout
        << Json({{"modules", modules}, {"level", checks.level}, {"seed", checks.seed}, {"status", status}}).dump(2)
        << "\n";
  }
  // The exit status comes from ValidationStatus over every module's findings.
  return status;
}

// ---- serve -----------------------------------------------------------------------------------

struct ServeArgs {
  FlightArgs flight;
  std::string file;
  std::optional<std::string> window;
  std::string gaugesDir, fsRoot, listen = "127.0.0.1";
  std::vector<std::string> settings;
  int port = 8018, rate = 18;
};

int RunServe(const ServeArgs& a, const Common& c) {
  ParseSettings(a.settings);  // refused here, before anything loads
  a.flight.check();
  // "all" in any letter case, such as ALL, selects every window: the window is passed as nullopt
  // with the all flag set.
  const bool all = a.window && Lower(*a.window) == "all";
  serve::LiveOptions options{{a.gaugesDir, all ? std::nullopt : a.window, a.fsRoot},
                             c.options(),
                             !c.noRadios,
                             a.settings,
                             all,
                             a.flight.feed,
                             a.flight.map,
                             a.flight.props,
                             a.flight.replay};
  serve::LivePanel panel(a.file, options);
  // The server's return value becomes the exit status.
  return serve::Serve(panel, {a.listen, a.port, a.rate}, std::cout);
}

// ---- protocol --------------------------------------------------------------------------------

struct ProtocolArgs {
  std::string map, output;
  bool table = false;
};

int RunProtocol(const ProtocolArgs& a, const Common&) {
  if (a.table) {
    // --table prints the map in place of the protocol file, and -o is not used then.
    std::cout << MapTable(ReadFeedMap(a.map));
    return 0;
  }
  const std::string xml = ProtocolXml(ReadFeedMap(a.map));
  if (a.output.empty()) {
    std::cout << xml;
    return 0;
  }
  std::ofstream out(a.output, std::ios::binary | std::ios::trunc);
  out << xml;
  out.close();
  // The stream's state is checked after close, so a failure while flushing the last bytes is
  // caught as well.
  if (!out) throw InputError(a.output + ": cannot write the protocol file");
  std::cerr << "wrote " << a.output << "\n";
  return 0;
}

// ---- The command line ------------------------------------------------------------------------

void AddSet(CLI::App* cmd, std::vector<std::string>& settings) {
  cmd->add_option("--set", settings,
                  "host variable: TOKEN=VALUE (a double, nan, inf or -inf), TOKEN=0xHEX or "
                  "TOKEN=int:VALUE (32-bit integer)")
      ->take_all();
}

// A subcommand as parsed, and what runs it.
struct Command {
  CLI::App* cmd;
  // The closure owns the parsed arguments, which CLI11 fills during parse and run reads
  // afterwards.
  std::function<int()> run;
};

// One range shared by every --frames option and matching the frame step's limit in RunSteps.
const CLI::Range FrameRange(1, MaxFrames);

Command AddInfo(CLI::App& app, const Common& common) {
  auto a = std::make_shared<InfoArgs>();
  CLI::App* cmd = app.add_subcommand("info",
                                     "print the gauge name, header, element chain, mouse areas, tooltip "
                                     "and the module variables it refreshes");
  cmd->add_option("MODULE", a->module, "the gauge module (.gau)")->required();
  cmd->add_flag("--json", a->json, "print the same as JSON");
  // The arguments live in a shared_ptr held by the closure. common is captured by reference and
  // must outlive the command list, as main's local does.
  return {cmd, [a, &common] { return RunInfo(*a, common); }};
}

Command AddDescribe(CLI::App& app, const Common& common) {
  auto a = std::make_shared<DescribeArgs>();
  CLI::App* cmd = app.add_subcommand("describe",
                                     "what a panel maker needs to use each gauge: its size, a "
                                     "panel.cfg line, the variables it reads, its clickable "
                                     "areas and the key events they send");
  cmd->add_option("MODULE", a->modules, "the gauge modules (.gau)")->required();
  cmd->add_flag("--json", a->json, "print the same as JSON");
  return {cmd, [a, &common] { return RunDescribe(*a, common); }};
}

Command AddRender(CLI::App& app, const Common& common) {
  auto a = std::make_shared<RenderArgs>();
  CLI::App* cmd = app.add_subcommand("render",
                                     "run frames (set-up once, then update, pre-draw and callbacks) "
                                     "and write the last one as PNG");
  cmd->add_option("MODULE", a->module, "the gauge module (.gau)")->required();
  AddSet(cmd, a->settings);
  cmd->add_option("--frames", a->frames, "frames to run")->check(FrameRange);
  cmd->add_option("--scale", a->scale, "enlarge each pixel K times")->check(CLI::Range(1, 16));
  cmd->add_flag("--areas", a->areas, "outline every clickable area with its cursor kind");
  cmd->add_flag("--json", a->json, "also print every element's value, text and visibility as JSON");
  cmd->add_option("-o,--output", a->output, "the PNG to write")->required();
  return {cmd, [a, &common] { return RunRender(*a, common); }};
}

Command AddClick(CLI::App& app, const Common& common) {
  auto a = std::make_shared<ClickArgs>();
  CLI::App* cmd = app.add_subcommand("click",
                                     "deliver clicks at gauge pixels after one frame and print the key "
                                     "events sent, one per line as hex id and value");
  cmd->add_option("MODULE", a->module, "the gauge module (.gau)")->required();
  // Values come as a flat list of coordinates; RunClick refuses an odd count.
  cmd->add_option("X Y", a->points, "gauge pixel of each click")->required()->expected(-2);
  AddSet(cmd, a->settings);
  cmd->add_flag("--json", a->json, "print the clicks and their key events as JSON");
  return {cmd, [a, &common] { return RunClick(*a, common); }};
}

Command AddRun(CLI::App& app, const Common& common) {
  auto a = std::make_shared<RunArgs>();
  CLI::App* cmd = app.add_subcommand("run",
                                     "run a sequence of steps on one loaded gauge: set:TOKEN=VALUE, "
                                     "frame[:N], click:X,Y, render:FILE.png; or play a scenario file "
                                     "(.json): a panel or module, a timeline, pictures, animation, log");
  cmd->add_option("MODULE", a->module,
                  "the gauge module (.gau), or a scenario file (.json); with --replay or --feed also a panel "
                  "(panel.cfg or a panel file of ours)")
      ->required();
  cmd->add_option("STEP", a->steps, "the steps, in order (none with a scenario)");
  cmd->add_option("--scale", a->scale, "enlarge each pixel K times in pictures")->check(CLI::Range(1, 16));
  cmd->add_flag("--areas", a->areas, "outline clickable areas in pictures");
  cmd->add_flag("--json", a->json, "print the clicks and final element states as JSON");
  cmd->add_option("--gauges", a->gaugesDir, "scenario: folder searched first for the modules it names")
      ->check(CLI::ExistingDirectory);
  cmd->add_option("--fs-root", a->fsRoot, "scenario: the simulator's folder, whose Gauges folder is searched")
      ->check(CLI::ExistingDirectory);
  cmd->add_option("--output-dir", a->outputDir, "scenario: folder for the files it writes (it writes nowhere else)");
  cmd->add_flag("--strict", a->strict, "scenario: a gauge that cannot be shown is an error, not a warning");
  cmd->add_option("--log", a->log, "a scenario or a flight: the JSON-lines log to write (in --output-dir)");
  cmd->add_option("--animation", a->animation, "a scenario or a flight: the animated PNG to write (in --output-dir)");
  cmd->add_option("--frames", a->frames,
                  "frames to run: a live flight's (--feed) at the panel rate, or in place of a scenario's")
      ->check(FrameRange);
  AddFlight(cmd, a->flight, true, true);
  return {cmd, [a, cmd, &common] {
            // The count is read only after parsing, when CLI11 knows whether --scale was on the
            // command line.
            a->scaleGiven = cmd->count("--scale") > 0;
            return RunRun(*a, common);
          }};
}

Command AddBench(CLI::App& app, const Common& common) {
  auto a = std::make_shared<BenchArgs>();
  CLI::App* cmd = app.add_subcommand("bench",
                                     "time one module: load and set-up, then frames; where modules run "
                                     "emulated, also count the instructions a frame runs");
  cmd->add_option("MODULE", a->module, "the gauge module (.gau)")->required();
  AddSet(cmd, a->settings);
  cmd->add_option("--frames", a->frames, "frames to time")->check(FrameRange);
  cmd->add_flag("--json", a->json, "print the figures as JSON");
  return {cmd, [a, &common] { return RunBench(*a, common); }};
}

Command AddPanel(CLI::App& app, const Common& common) {
  auto a = std::make_shared<PanelArgs>();
  CLI::App* cmd = app.add_subcommand("panel",
                                     "show several gauges at once as one panel window, all reading the "
                                     "same variables, and write it as PNG; gauges that cannot be shown "
                                     "are drawn as placeholders and reported as warnings");
  cmd->add_option("PANEL", a->file, "a panel.cfg, or a panel file of ours (.json)")->required();
  cmd->add_option("--window", a->window,
                  "panel.cfg: the window to show, by number (1), title (\"Radio "
                  "Stack\") or virtual cockpit (vc01); default the first with gauges");
  cmd->add_option("--gauges", a->gaugesDir, "folder searched first for the modules the panel names")
      ->check(CLI::ExistingDirectory);
  cmd->add_option("--fs-root", a->fsRoot,
                  "the simulator's folder, whose Gauges folder is searched (found by "
                  "itself from an Aircraft/NAME/panel/ path)")
      ->check(CLI::ExistingDirectory);
  AddSet(cmd, a->settings);
  cmd->add_option("--frames", a->frames, "frames to run")->check(FrameRange);
  cmd->add_option("--click", a->clicks,
                  "X,Y: a click at that panel pixel after the frames (then one more "
                  "frame); key events are printed")
      ->take_all();
  cmd->add_option("--scale", a->scale, "enlarge each pixel K times")->check(CLI::Range(1, 16));
  cmd->add_flag("--areas", a->areas, "outline every clickable area with its cursor kind");
  cmd->add_flag("--json", a->json, "print each gauge's place and elements, the clicks and the warnings as JSON");
  cmd->add_flag("--strict", a->strict, "a gauge that cannot be shown is an error, not a warning");
  cmd->add_flag("--list", a->list,
                "print each window (number, title, size, gauges, which of them load) "
                "instead of drawing one");
  // Not required here: RunPanel requires it unless --list is given.
  cmd->add_option("-o,--output", a->output, "the PNG to write");
  AddFlight(cmd, a->flight, false, true);
  return {cmd, [a, &common] { return RunPanel(*a, common); }};
}

Command AddValidate(CLI::App& app, const Common& common) {
  auto a = std::make_shared<ValidateArgs>();
  CLI::App* cmd = app.add_subcommand(
      "validate",
      "check modules as a careful simulator would: exports, imports, version resource, header, element "
      "chain, bitmaps, mouse areas, then a run with hostile values, clicks and load cycles; every finding "
      "is printed with its severity (error, warning, note)");
  // MODULE is optional because --list-checks needs none; RunValidate refuses an empty list in
  // every other case.
  cmd->add_option("MODULE", a->modules, "the gauge modules (.gau)");
  cmd->add_flag("--json", a->json, "print every module's findings as one JSON document");
  cmd->add_flag("--list-checks", a->listChecks, "print the checks: id, level, static or run, what each looks at");
  cmd->add_option("--level", a->level,
                  "run the checks of this level and below: 1 reads the file and loads it, 5 (the default) is the "
                  "full course, 8 runs far more rounds, loads and precisions, 10 adds a soak of 20,000 frames")
      ->check(CLI::Range(1, MaxLevel));
  cmd->add_option("--only", a->only, "report only these checks, whatever their level (ids, comma-separated)")
      ->delimiter(',')
      ->allow_extra_args(false);
  cmd->add_option("--skip", a->skip, "leave these checks out (ids, comma-separated)")
      ->delimiter(',')
      ->allow_extra_args(false);
  cmd->add_option("--seed", a->seed,
                  "the seed of the hostile values' order, the mixed rounds and the order of clicks (default: a "
                  "random one, printed at the start); each finding names the command that reproduces it");
  cmd->add_option("--junit", a->junit, "also write the findings as JUnit XML to this file, for CI servers");
  cmd->add_option("--timeout", a->timeout, "seconds each module may take; past it the run stops with an error")
      ->check(CLI::Range(1, 86400));
  cmd->add_option("--jobs,-j", a->jobs,
                  "modules checked at once (default: one per processor core, where this host runs each module in an "
                  "emulated process of its own; else one at a time); findings are printed in the order given")
      ->check(CLI::Range(1, 256));
  cmd->footer(
      "Exit status: 0 when no module has an error (warnings and notes allowed), 1 when any has, "
      "2 when a file could not be read at all. A module that crashes or hangs is an error of that "
      "module; the others are still checked.");
  return {cmd, [a, &common] { return RunValidate(*a, common); }};
}

Command AddServe(CLI::App& app, const Common& common) {
  auto a = std::make_shared<ServeArgs>();
  CLI::App* cmd = app.add_subcommand("serve",
                                     "run a panel live and show it in the browser: turn the knobs, push the "
                                     "buttons, set every variable the gauges read, pause and step; files "
                                     "that change on disk are reloaded");
  cmd->add_option("PANEL", a->file, "a panel.cfg, a panel file of ours (.json), a scenario (.json) or a module (.gau)")
      ->required();
  cmd->add_option("--window", a->window,
                  "panel.cfg: the window to show, by number, title or vc01; all: every window that holds a gauge, "
                  "each a cockpit display of its own");
  cmd->add_option("--gauges", a->gaugesDir, "folder searched first for the modules the panel names")
      ->check(CLI::ExistingDirectory);
  cmd->add_option("--fs-root", a->fsRoot, "the simulator's folder, whose Gauges folder is searched")
      ->check(CLI::ExistingDirectory);
  AddSet(cmd, a->settings);
  cmd->add_option("--port", a->port, "TCP port (0: any free one; the URL printed names it)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--listen", a->listen, "address to listen on (loopback unless you say otherwise)");
  cmd->add_option("--rate", a->rate, "frames a second (the simulator's panel rate is 18)")->check(CLI::Range(1, 1000));
  cmd->footer("Ctrl-C or SIGTERM stops the server cleanly.");
  AddFlight(cmd, a->flight, true, false);
  return {cmd, [a, &common] { return RunServe(*a, common); }};
}

Command AddProtocol(CLI::App& app, const Common& common) {
  auto a = std::make_shared<ProtocolArgs>();
  CLI::App* cmd = app.add_subcommand("protocol",
                                     "write the FlightGear generic protocol file a feed map reads (for FlightGear's "
                                     "Protocol folder)");
  cmd->add_option("--map", a->map, "the feed's map (docs/flightgear/kv-gauges-map.json)")
      ->required()
      ->check(CLI::ExistingFile);
  cmd->add_option("-o,--output", a->output, "the file to write (default: standard output)");
  cmd->add_flag("--table", a->table, "print the map as a table instead: each field, its unit, the variable it feeds");
  return {cmd, [a, &common] { return RunProtocol(*a, common); }};
}

// Help exits 0; every usage error exits 1 with CLI11's message.
int UsageExit(const CLI::App& app, const CLI::ParseError& e) { return app.exit(e) == 0 ? 0 : 1; }

}  // namespace

// What the command was working on, for the last handler's message: its first file named.
static std::string Subject(const CLI::App& cmd) {
  // The first positional option given a value, usually the file the command was run on; otherwise
  // the command's own name.
  for (const CLI::Option* o : cmd.get_options())
    if (o->get_positional() && o->count() > 0) return o->results().front();
  return cmd.get_name();
}

int main(int argc, char** argv) {
  sys::UseBinaryStdio();  // plain "\n" line ends under Wine and on Windows alike
  CLI::App app{
      "gaugehost: load FS2004/FS2002 panel gauge modules (*.gau), drive them as the simulator does, "
      "draw them and click them"};
  // Exactly one command must be named; none at all is a usage error.
  app.require_subcommand(1);
  app.set_version_flag("--version", "gaugehost " GAUGES_VERSION);
  // Unix paths under Wine start with '/': they are file names, not Windows-style options.
  app.allow_windows_style_options(false);
  app.footer(
      "Exit status: 0 done, 1 bad arguments or input file, 2 a module this host refuses, 70 a module that "
      "faulted (crashed, hung or broke its calling convention).");
  Common common;
  app.add_option("--sound-dir", common.soundDir, "folder where modules may find the GaugeSound library")
      ->check(CLI::ExistingDirectory);
  app.add_flag("--no-radios", common.noRadios,
               "leave the radio stack's tuning key events unanswered: clicks "
               "change no frequency, code or lamp");
  app.add_option("--x87", common.x87, "x87 precision (24, 53 or 64 bits) set around every call into the module")
      ->check(CLI::IsMember({24, 53, 64}));

  // Every command is registered before parsing, so help lists them all and each closure is ready
  // to run.
  const std::vector<Command> commands = {AddInfo(app, common),    AddDescribe(app, common), AddRender(app, common),
                                         AddClick(app, common),   AddRun(app, common),      AddBench(app, common),
                                         AddPanel(app, common),   AddValidate(app, common), AddServe(app, common),
                                         AddProtocol(app, common)};

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return UsageExit(app, e);
  }
  const Command* chosen = nullptr;
  // The loop keeps the last command that CLI11 marks as parsed.
  for (const Command& c : commands)
    if (c.cmd->parsed()) chosen = &c;
  if (!chosen) return 0;
  try {
    return chosen->run();
  } catch (const CLI::ParseError& e) {
    return UsageExit(app, e);
  } catch (const ModuleFault& e) {
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 70;
  } catch (const HostError& e) {
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 2;
  } catch (const InputError& e) {
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 1;
  } catch (const DrawError& e) {
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    // When the error names no path, the command's subject stands in its place in the message.
    std::cerr << "gaugehost: " << (e.path1().empty() ? Subject(*chosen->cmd) : e.path1().string()) << ": "
              << e.code().message() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported against the file being worked on and exits 1, as a bad
    // input would.
    std::cerr << "gaugehost: " << Subject(*chosen->cmd) << ": the host ran out of memory\n";
    return 1;
  } catch (const std::exception&) {
    // Not one of ours: a library's own words would say nothing a panel maker can act on.
    std::cerr << "gaugehost: " << Subject(*chosen->cmd) << ": the host could not go on (an error of its own; "
              << "please report it with this file)\n";
    return 1;
  }
}
