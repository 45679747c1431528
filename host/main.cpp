// gaugehost: a headless FS2004-style panel host for gauge modules (*.gau).
//   gaugehost info MODULE [--json]
//   gaugehost render MODULE [--set TOKEN=VALUE ...] [--frames N] [--scale K] [--areas] [--json] -o FILE.png
//   gaugehost click MODULE X Y [X Y ...] [--set TOKEN=VALUE ...] [--json]
//   gaugehost run MODULE STEP... [--scale K] [--areas] [--json]
//   gaugehost bench MODULE [--set TOKEN=VALUE ...] [--frames N] [--json]
//       steps: set:TOKEN=VALUE  frame[:N]  click:X,Y  render:FILE.png
//   gaugehost run SCENARIO.json [--gauges DIR] [--output-dir DIR] [--scale K]
//   gaugehost panel PANEL [--window N] [--gauges DIR] [--set ...] [--frames N] [--click X,Y ...]
//       [--scale K] [--areas] [--json] -o FILE.png     (PANEL: a panel.cfg or our .json panel file)
//   gaugehost validate MODULE... [--json]
//   gaugehost --help, gaugehost COMMAND --help
// Clicks on a radio stack tune its radios (host/radio_model.h) unless --no-radios is given.
// The module is loaded and driven as the simulator would drive it; a malformed module is
// refused with a message and exit status 2, bad arguments give exit status 1.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "host/multi_panel.h"
#include "host/radio_model.h"
#include "host/report.h"
#include "host/scenario.h"
#include "host/session.h"
#include "host/validator.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace gaugehost;
using Json = nlohmann::ordered_json;

namespace {

// Maps the --x87 bit count to a precision. The value 0, which x87 keeps when the option is absent,
// falls to Unchanged, and CLI11's IsMember check keeps any other number from reaching here.
X87Precision ParsePrecision(int bits) {
  switch (bits) {
    case 24: return X87Precision::Single24;
    case 53: return X87Precision::Double53;
    case 64: return X87Precision::Extended64;
    default: return X87Precision::Unchanged;
  }
}

// Applies each --set text to one store in the order given, so a later setting of the same token is
// applied after an earlier one. assign's invalid_argument is rethrown as a CLI11 ValidationError,
// so main's handler reports it as a usage error with exit status 1.
VariableStore ParseSettings(const std::vector<std::string>& settings) {
  VariableStore store;
  for (const std::string& s : settings) {
    try {
      store.assign(s);
    } catch (const std::invalid_argument& e) {
      throw CLI::ValidationError("--set", e.what());
    }
  }
  return store;
}

// Gives one JSON object per element of the drawing chain, numbered from 1. panel.elements() is
// indexed in step with layout().chain, so entry i of each describes the same element.
Json ElementsJson(Panel& panel) {
  Json list = Json::array();
  const GaugeLayout& g = panel.layout();
  for (size_t i = 0; i < g.chain.size(); ++i) {
    const ElementInfo& e = g.chain[i];
    const ElementState& s = panel.elements()[i];
    Json el = {{"index", i + 1}, {"kind", KindName(e.kind)}};
    // value and value2 appear only when the matching called flag is set; otherwise the key is left
    // out of the object.
    if (s.called[0]) el["value"] = s.value[0];
    if (s.called[1]) el["value2"] = s.value[1];
    // Kind 2 is "string" in KindName's table, and only that kind reports its text.
    if (e.kind == 2) el["text"] = s.text;
    el["flags"] = s.flags;
    el["visible"] = !s.hidden;
    list.push_back(el);
  }
  return list;
}

Json EventJson(const HostCall& c) { return {{"id", c.id}, {"value", c.value}}; }

// Every call the module made into the host, in order: refreshes with the service code
// they came in, key events with their values.
Json CallsJson(const Panel& panel) {
  Json calls = Json::array();
  for (const HostCall& c : panel.calls()) {
    if (c.kind == HostCall::Refresh)
      calls.push_back({{"refresh", c.id}, {"during", c.during}});
    else
      calls.push_back({{"keyEvent", c.id}, {"value", c.value}, {"during", c.during}});
  }
  return calls;
}

// Formats a key event the way the click command prints it: the id in hexadecimal with a 0x prefix,
// then the value in decimal, separated by one space.
std::string EventLine(const HostCall& c) {
  char line[48];
  std::snprintf(line, sizeof line, "0x%x %u", c.id, c.value);
  return line;
}

// r.area holds a 0-based index, or a negative value when no area was hit. The JSON numbers areas
// from 1 and uses null for a miss. Only a hit carries the cursor and the answered flag, and only
// an answered hit carries the result. keyEvents is always present, empty when nothing was sent.
Json ClickJson(const ClickResult& r, const Panel& panel) {
  Json j = {{"x", r.x}, {"y", r.y}};
  if (r.area < 0) {
    j["area"] = nullptr;
  } else {
    j["area"] = r.area + 1;
    j["cursor"] = panel.layout().areas[r.area].cursor;
    j["answered"] = r.answered;
    if (r.answered) j["result"] = r.result;
  }
  j["keyEvents"] = Json::array();
  for (const HostCall& c : r.events) j["keyEvents"].push_back(EventJson(c));
  return j;
}

// In text form, a miss or an area that does not answer clicks prints one explanatory line. An
// answered click prints one line per key event, or a single "no key event" line when it sent none.
void PrintClick(const ClickResult& r) {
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

// Draws the session's current state, with area outlines when asked, and writes it as PNG. At scale
// 1 the picture is written as drawn; otherwise each pixel is enlarged K times.
void WritePicture(Session& session, const std::string& path, int scale, bool areas) {
  Canvas picture = session.picture({areas});
  (scale > 1 ? picture.Scaled(scale) : picture).WritePng(path);
}

// True only for names longer than ".json" that end in it, compared case for case: "a.json" is a
// scenario, while ".json" and "a.JSON" are taken as module paths.
bool IsScenarioFile(const std::string& path) {
  return path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0;
}

// Reports whether standard error (descriptor 2) is a terminal. The scenario runner gets this
// together with its progress stream.
bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr));
#else
  return isatty(2);
#endif
}

// Help exits 0; every usage error exits 1 with CLI11's message.
int UsageExit(const CLI::App& app, const CLI::ParseError& e) { return app.exit(e) == 0 ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Plain "\n" line ends under Wine and on Windows alike.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  CLI::App app{"gaugehost: load FS2004/FS2002 panel gauge modules (*.gau), drive them as the simulator does, "
               "draw them and click them"};
  // Exactly one subcommand must be given. Giving none fails parsing and ends with status 1 through
  // UsageExit.
  app.require_subcommand(1);
  // Unix paths under Wine start with '/': they are file names, not Windows-style options.
  app.allow_windows_style_options(false);
  std::string soundDir;
  // Stays 0 when --x87 is not given, which ParsePrecision turns into Unchanged.
  int x87 = 0;
  app.add_option("--sound-dir", soundDir, "folder where modules may find the GaugeSound library")
      ->check(CLI::ExistingDirectory);
  bool noRadios = false;
  app.add_flag("--no-radios", noRadios, "leave the radio stack's tuning key events unanswered: clicks change "
                                        "no frequency, code or lamp");
  app.add_option("--x87", x87, "x87 precision (24, 53 or 64 bits) set around every call into the module")
      ->check(CLI::IsMember({24, 53, 64}));

  // These targets are shared by several subcommands. Exactly one subcommand is parsed, so each
  // holds only that one's values; frames and scale default to 1.
  std::string modulePath, output;
  bool json = false, areas = false;
  int frames = 1, scale = 1;
  std::vector<std::string> settings, steps;
  std::vector<int> points;

  CLI::App* info = app.add_subcommand("info", "print the gauge name, header, element chain, mouse areas, tooltip "
                                              "and the module variables it refreshes");
  info->add_option("MODULE", modulePath, "the gauge module (.gau)")->required();
  info->add_flag("--json", json, "print the same as JSON");

  // Adds --set to each subcommand that takes it. take_all keeps every value given, across repeated
  // --set flags, in their order.
  auto addSet = [&](CLI::App* cmd) {
    cmd->add_option("--set", settings, "host variable: TOKEN=VALUE (a double), TOKEN=0xHEX or TOKEN=int:VALUE (32-bit integer)")
        ->take_all();
  };
  CLI::App* render = app.add_subcommand("render", "run frames (set-up once, then update, pre-draw and callbacks) "
                                                  "and write the last one as PNG");
  render->add_option("MODULE", modulePath, "the gauge module (.gau)")->required();
  addSet(render);
  render->add_option("--frames", frames, "frames to run")->check(CLI::Range(1, 100000));
  render->add_option("--scale", scale, "enlarge each pixel K times")->check(CLI::Range(1, 16));
  render->add_flag("--areas", areas, "outline every clickable area with its cursor kind");
  render->add_flag("--json", json, "also print every element's value, text and visibility as JSON");
  render->add_option("-o,--output", output, "the PNG to write")->required();

  CLI::App* click = app.add_subcommand("click", "deliver clicks at gauge pixels after one frame and print the key "
                                                "events sent, one per line as hex id and value");
  click->add_option("MODULE", modulePath, "the gauge module (.gau)")->required();
  click->add_option("X Y", points, "gauge pixel of each click")->required()->expected(-2);
  addSet(click);
  click->add_flag("--json", json, "print the clicks and their key events as JSON");

  CLI::App* run = app.add_subcommand("run", "run a sequence of steps on one loaded gauge: set:TOKEN=VALUE, "
                                            "frame[:N], click:X,Y, render:FILE.png; or play a scenario file "
                                            "(.json): a panel or module, a timeline, pictures, animation, log");
  run->add_option("MODULE", modulePath, "the gauge module (.gau), or a scenario file (.json)")->required();
  run->add_option("STEP", steps, "the steps, in order (none with a scenario)");
  run->add_option("--scale", scale, "enlarge each pixel K times in pictures")->check(CLI::Range(1, 16));
  run->add_flag("--areas", areas, "outline clickable areas in pictures");
  run->add_flag("--json", json, "print the clicks and final element states as JSON");

  CLI::App* bench = app.add_subcommand("bench", "time one module: load and set-up, then frames; where modules run "
                                                "emulated, also count the instructions a frame runs");
  bench->add_option("MODULE", modulePath, "the gauge module (.gau)")->required();
  addSet(bench);
  // bench keeps its own frame count, defaulting to 200, apart from the shared frames used by
  // render and panel.
  int benchFrames = 200;
  bench->add_option("--frames", benchFrames, "frames to time")->check(CLI::Range(1, 1000000));
  bench->add_flag("--json", json, "print the figures as JSON");
  // run and panel both bind --gauges to gaugesDir. Files a scenario writes go to the current
  // folder unless --output-dir is given.
  std::string gaugesDir, outputDir = ".";
  run->add_option("--gauges", gaugesDir, "scenario: folder searched first for the modules it names")
      ->check(CLI::ExistingDirectory);
  run->add_option("--output-dir", outputDir, "scenario: folder for the files it writes");

  std::string panelFile;
  // -1 stands for "no --window given"; further down it becomes an empty optional for the panel
  // search.
  int window = -1;
  std::vector<std::string> panelClicks;
  CLI::App* panel = app.add_subcommand("panel", "show several gauges at once as one panel window, all reading the "
                                                "same variables, and write it as PNG");
  panel->add_option("PANEL", panelFile, "a panel.cfg, or a panel file of ours (.json)")->required();
  panel->add_option("--window", window, "panel.cfg: the [WindowNN] to show (default the first with gauges)")
      ->check(CLI::Range(0, 99));
  panel->add_option("--gauges", gaugesDir, "folder searched first for the modules the panel names")
      ->check(CLI::ExistingDirectory);
  addSet(panel);
  panel->add_option("--frames", frames, "frames to run")->check(CLI::Range(1, 100000));
  panel->add_option("--click", panelClicks, "X,Y: a click at that panel pixel after the frames (then one more "
                                            "frame); key events are printed")->take_all();
  panel->add_option("--scale", scale, "enlarge each pixel K times")->check(CLI::Range(1, 16));
  panel->add_flag("--areas", areas, "outline every clickable area with its cursor kind");
  panel->add_flag("--json", json, "print each gauge's place and elements, and the clicks, as JSON");
  panel->add_option("-o,--output", output, "the PNG to write")->required();
  std::vector<std::string> validatePaths;
  CLI::App* validate = app.add_subcommand(
      "validate", "check modules as a careful simulator would: exports, imports, version resource, header, element "
                  "chain, bitmaps, mouse areas, then a run with hostile values, clicks and load cycles; every finding "
                  "is printed with its severity (error, warning, note)");
  validate->add_option("MODULE", validatePaths, "the gauge modules (.gau)")->required();
  validate->add_flag("--json", json, "print every module's findings as one JSON document");
  validate->footer("Exit status: 0 when no module has an error (warnings and notes allowed), 1 when any has, "
                   "2 when a file could not be read at all. A module that crashes or hangs is an error of that "
                   "module; the others are still checked.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return UsageExit(app, e);
  }
  // Built only after parsing, because it reads the top-level --sound-dir and --x87 values.
  PanelOptions options{soundDir, ParsePrecision(x87)};
  // Generic, so it serves both Session and MultiPanel. Unless --no-radios is given, each key event
  // the module sends is passed to AnswerRadioKeyEvent with the shared variables. Every caller
  // installs it before the first frame or click.
  auto answerRadios = [&](auto& session) {
    if (!noRadios) session.onKeyEvent([](const HostCall& e, VariableStore& v) { AnswerRadioKeyEvent(e.id, v); });
  };
  try {
    // validate computes its own exit status (0, 1 or 2, as its footer states) and returns it
    // directly.
    if (validate->parsed()) return ValidateCommand(validatePaths, json, options, std::cout);
    if (info->parsed()) {
      ModuleReport report = Inspect(modulePath, options);
      if (json)
        std::cout << ReportJson(report).dump(2) << "\n";
      else
        std::cout << FormatReport(report);
    } else if (render->parsed()) {
      // The --set values go into the session when it is created, before any frame runs.
      Session session(modulePath, ParseSettings(settings), options);
      session.frames(frames);
      WritePicture(session, output, scale, areas);
      // JSON goes to standard output and the "wrote" note to standard error, so standard output
      // carries only the requested report.
      if (json)
        std::cout << Json({{"frames", frames}, {"elements", ElementsJson(session.panel())}}).dump(2) << "\n";
      else
        std::cerr << "wrote " << output << "\n";
    } else if (click->parsed()) {
      // CLI11 collects all coordinates as one flat list, so an odd count is refused here as a
      // usage error. For example, "5 7 9" leaves 9 without a partner.
      if (points.size() % 2) throw CLI::ValidationError("X Y", "clicks come as pairs of coordinates");
      Session session(modulePath, ParseSettings(settings), options);
      answerRadios(session);
      // One frame runs before any click is delivered.
      session.frames(1);
      Json clicks = Json::array();
      // Takes the coordinates in pairs, in order; i + 1 < size stops at the last full pair.
      for (size_t i = 0; i + 1 < points.size(); i += 2) {
        ClickResult r = session.click(points[i], points[i + 1]);
        if (json)
          clicks.push_back(ClickJson(r, session.panel()));
        else
          PrintClick(r);
      }
      if (json) std::cout << Json({{"clicks", clicks}}).dump(2) << "\n";
    } else if (bench->parsed()) {
      using Clock = std::chrono::steady_clock;
      auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
      Clock::time_point start = Clock::now();
      Session session(modulePath, ParseSettings(settings), options);
      session.frames(1);  // the first frame also runs the first-draw set-up
      // loadUs covers building the session, which loads the module, plus that first frame; it is
      // reported in milliseconds.
      double loadUs = micros(Clock::now() - start);
      start = Clock::now();
      session.frames(benchFrames);
      // Gives the average per frame: 200 frames taking 50000 us give 250 us.
      double frameUs = micros(Clock::now() - start) / benchFrames;
      ModuleRunner& runner = session.panel().image().runner();
      Json figures = {{"module", modulePath}, {"runner", RunnerKind()}, {"loadAndFirstFrameMs", loadUs / 1000},
                      {"frames", benchFrames}, {"frameUs", frameUs}};
      // countInstructions(true) reports whether this runner can count instructions. Counting
      // starts only after the timed frames, so it adds nothing to frameUs, and it is switched off
      // again after ten frames.
      if (runner.countInstructions(true)) {
        uint64_t before = runner.instructionsRun();
        session.frames(10);
        // Integer division of the ten-frame total: 1234567 instructions give 123456 per frame.
        figures["instructionsPerFrame"] = (runner.instructionsRun() - before) / 10;
        runner.countInstructions(false);
      }
      if (json) {
        std::cout << figures.dump(2) << "\n";
      } else {
        std::printf("%s (%s): load, set-up and first frame %.1f ms; %.1f us per frame over %d frames",
                    modulePath.c_str(), RunnerKind(), loadUs / 1000, frameUs, benchFrames);
        if (figures.contains("instructionsPerFrame"))
          std::printf("; %llu instructions per frame",
                      static_cast<unsigned long long>(figures["instructionsPerFrame"].get<uint64_t>()));
        std::printf("\n");
      }
    } else if (panel->parsed()) {
      // Modules the panel names are looked for in --gauges first. A window number is passed only
      // when --window was given.
      PanelSearch search{gaugesDir, window >= 0 ? std::optional<int>(window) : std::nullopt};
      MultiPanel board(ReadPanelFile(panelFile, search), ParseSettings(settings), options);
      answerRadios(board);
      board.frames(frames);
      Json clicks = Json::array();
      for (const std::string& point : panelClicks) {
        int x, y;
        char end;
        // The trailing %c converts only when something follows the two numbers, so exactly 2
        // conversions means the text was just X,Y. "12,30" gives 2; "12,30x" gives 3 and "12"
        // gives 1, and both of those are refused.
        if (std::sscanf(point.c_str(), "%d,%d%c", &x, &y, &end) != 2)
          throw CLI::ValidationError("--click", "expected X,Y, got '" + point + "'");
        PanelClick c = board.click(x, y);
        // This is the record kept for a click that hits no gauge.
        Json j = {{"x", x}, {"y", y}, {"gauge", nullptr}};
        if (c.gauge >= 0) {
          // c.gauge indexes board.gauges(); that entry's module field selects the Panel that took
          // the click.
          Panel& hit = board.module(board.gauges()[static_cast<size_t>(c.gauge)].module);
          j = ClickJson(c.click, hit);
          j["gauge"] = hit.layout().name;
          // ClickJson wrote the click result's own coordinates; they are replaced by the panel
          // pixel given on the command line.
          j["x"] = x, j["y"] = y;
        }
        // The same replacement is made for the text output, so PrintClick shows the panel pixel
        // too.
        c.click.x = x, c.click.y = y;
        if (json)
          clicks.push_back(j);
        else if (c.gauge < 0)
          std::cout << "click " << x << "," << y << ": no gauge there, nothing sent\n";
        else
          PrintClick(c.click);
      }
      // When there were clicks, one more frame runs after them before the picture is drawn.
      // Without clicks, the picture is the last of the --frames frames.
      if (!panelClicks.empty()) board.frames(1);
      Canvas picture = board.picture({areas});
      (scale > 1 ? picture.Scaled(scale) : picture).WritePng(output);
      if (json) {
        Json gauges = Json::array();
        for (const PlacedGauge& g : board.gauges()) {
          Panel& p = board.module(g.module);
          gauges.push_back({{"gauge", p.layout().name}, {"module", p.image().path()}, {"x", g.x}, {"y", g.y},
                            {"w", g.w}, {"h", g.h}, {"elements", ElementsJson(p)}});
        }
        std::cout << Json({{"frames", board.frameCount()}, {"size", {board.width(), board.height()}},
                           {"gauges", gauges}, {"clicks", clicks}}).dump(2) << "\n";
      } else {
        std::cerr << "wrote " << output << "\n";
      }
    } else if (run->parsed() && IsScenarioFile(modulePath)) {
      if (!steps.empty()) throw CLI::ValidationError("STEP", "a scenario file takes no steps");
      Scenario scenario = ReadScenario(modulePath, PanelSearch{gaugesDir, std::nullopt});
      ScenarioRun how;
      how.outputDir = outputDir;
      how.answerRadios = !noRadios;
      // Set to 0 when --scale was not on the command line, which keeps an unspecified scale apart
      // from an explicit 1.
      how.scale = run->count("--scale") ? scale : 0;
      how.progress = &std::cerr;
      how.progressIsTerminal = StderrIsTerminal();
      RunScenario(scenario, options, how);
    } else if (run->parsed()) {
      if (steps.empty()) throw CLI::ValidationError("STEP", "give at least one step, or a scenario file (.json)");
      // Step mode starts from an empty variable store; values come only from set: steps, applied
      // where they stand in the sequence.
      Session session(modulePath, VariableStore{}, options);
      answerRadios(session);
      Json clicks = Json::array(), trace = Json::array();
      for (const std::string& step : steps) {
        // The verb is the text before the first colon and the argument everything after it. A step
        // without a colon, such as "frame", gets an empty argument.
        std::string verb = step.substr(0, step.find(':'));
        std::string arg = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
        if (verb == "set") {
          try {
            session.variables().assign(arg);
          } catch (const std::invalid_argument& e) {
            throw CLI::ValidationError("STEP", e.what());
          }
        } else if (verb == "frame") {
          int n = 1;
          // With no argument, one frame runs. "frame:0", "frame:-2" and "frame:x" are refused.
          if (!arg.empty() && (std::sscanf(arg.c_str(), "%d", &n) != 1 || n < 1))
            throw CLI::ValidationError("STEP", "bad frame count in '" + step + "'");
          session.frames(n);
          // The trace gets the frame total and all element states after each frame step.
          if (json) trace.push_back({{"frame", session.frameCount()}, {"elements", ElementsJson(session.panel())}});
        } else if (verb == "click") {
          int x, y;
          char end;
          if (std::sscanf(arg.c_str(), "%d,%d%c", &x, &y, &end) != 2)
            throw CLI::ValidationError("STEP", "expected click:X,Y, got '" + step + "'");
          ClickResult r = session.click(x, y);
          if (json)
            clicks.push_back(ClickJson(r, session.panel()));
          else
            PrintClick(r);
        } else if (verb == "render" && !arg.empty()) {
          // A render that comes before any frame first runs one frame, so the picture is never of
          // a gauge that has not run.
          if (session.frameCount() == 0) session.frames(1);
          WritePicture(session, arg, scale, areas);
        } else {
          // Reached for unknown verbs, and also for "render" given without a file name.
          throw CLI::ValidationError("STEP", "unknown step '" + step + "' (set:T=V, frame[:N], click:X,Y, render:FILE)");
        }
      }
      if (json)
        std::cout << Json({{"frames", session.frameCount()}, {"clicks", clicks},
                           {"elements", ElementsJson(session.panel())}, {"trace", trace},
                           {"calls", CallsJson(session.panel())}}).dump(2) << "\n";
    }
  } catch (const CLI::ParseError& e) {
    // Usage errors raised after parsing come here too, such as the ValidationErrors from settings,
    // steps and click coordinates.
    return UsageExit(app, e);
  } catch (const ModuleFault& e) {
    // Handlers are tried in this order: ModuleFault exits 70, HostError exits 2, and any other
    // exception exits 1, each after one message on standard error.
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 70;
  } catch (const HostError& e) {
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
