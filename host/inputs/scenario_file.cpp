// Reading a scenario file (see scenario_file.h): every field checked, every complaint naming
// the file, its line and the field.
#include "host/inputs/scenario_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "host/base/output_folder.h"
#include "host/inputs/json_source.h"

namespace fs = std::filesystem;

namespace gaugehost {

namespace {

using Json = JsonSource::Json;

// Upper bound for "frames", every frame index and every "every" interval, so each value read as
// long long fits the int it is cast to.
constexpr int MaxFrames = 1000000;

// The scenario's own folder, used as the base for its input paths; a bare name such as "run.json"
// has an empty parent and gives ".", so joining yields "./panel.json" rather than a path rooted at
// nothing.
std::string Folder(const std::string& file) {
  fs::path p = fs::path(file).parent_path();
  return p.empty() ? "." : p.string();
}

// Absolute paths pass unchanged; others are joined to base and normalised lexically, e.g. base
// "demo" with "../p/panel.json" gives "p/panel.json". Nothing here checks that the file exists.
std::string Relative(const std::string& base, const std::string& path) {
  return fs::path(path).is_absolute() ? path : (fs::path(base) / path).lexically_normal().string();
}

// A printf pattern with exactly one integer conversion, for frame file names.
bool FramePattern(const std::string& p) {
  // Each '%' must start either "%%" (a literal, skipped) or a conversion of at most two digits
  // then 'd': the j - i < 3 bound stops after two digits. "shot-%03d.png" passes with one
  // conversion; "%s", "%-3d", "%003d" or two "%d" fail.
  int conversions = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) && j - i < 3) ++j;
    // A trailing '%' or any letter other than 'd' rejects the whole pattern at once.
    if (j >= p.size() || p[j] != 'd') return false;
    ++conversions;
    // Resume after the 'd' so its digits are not scanned again.
    i = j;
  }
  return conversions == 1;
}

// An output path as the scenario gives it, relative to the run's output folder: one that is
// absolute or climbs out with ".." would write where the user did not say.
std::string OutputPath(const JsonSource& src, const Json& v, const std::string& field) {
  // The returned text is the path as written; the output folder is joined on later. A non-empty
  // Problem text is reported against the field.
  std::string p = src.string(v, field);
  if (std::string problem = OutputFolder::Problem(p); !problem.empty()) src.fail(field, problem);
  return p;
}

// A frame of the scenario; with frames 0 (a replay's length, known when it plays) any.
int Frame(const JsonSource& src, const Json& v, const std::string& field, int frames) {
  // With frames 60, frame 59 passes and 60 is refused, naming 59 as the last. With frames 0, a
  // replay whose length is not known yet, only the 0..MaxFrames range applies.
  long long f = src.integer(v, field, 0, MaxFrames);
  if (frames && f >= frames)
    src.fail(field, "frame " + std::to_string(f) + " is past the last one (" + std::to_string(frames - 1) + ")");
  return static_cast<int>(f);
}

// "frames" needs a path holding one integer conversion and exactly one of "every" or "at".
// "animation" is either a bare path, keeping every 1 and delay 100, or an object.
void ReadOutputs(const JsonSource& src, const Json& out, Scenario& s) {
  src.onlyKeys(src.object(out, "output"), "output", {"frames", "animation", "log"});
  if (out.contains("frames")) {
    const Json& f = src.object(out["frames"], "output.frames");
    src.onlyKeys(f, "output.frames", {"path", "every", "at"});
    if (!f.contains("path")) src.fail("output.frames", "missing \"path\"");
    s.framesPath = OutputPath(src, f["path"], "output.frames.path");
    s.framesWhere = src.where("output.frames.path");
    if (!FramePattern(s.framesPath))
      src.fail("output.frames.path", "expected a file name with one %d (or %03d) for the frame number");
    // Equal answers mean both keys or neither, and either case is refused.
    if (f.contains("every") == f.contains("at")) src.fail("output.frames", "give either \"every\" or \"at\"");
    if (f.contains("every"))
      s.framesEvery = static_cast<int>(src.integer(f["every"], "output.frames.every", 1, MaxFrames));
    if (f.contains("at")) {
      const Json& at = src.array(f["at"], "output.frames.at");
      for (size_t i = 0; i < at.size(); ++i)
        s.framesAt.push_back(Frame(src, at[i], JsonSource::Item("output.frames.at", i), s.frames));
    }
  }
  if (out.contains("animation")) {
    const Json& a = out["animation"];
    if (a.is_string()) {
      s.animationPath = OutputPath(src, a, "output.animation");
      s.animationWhere = src.where("output.animation");
    } else {
      src.onlyKeys(src.object(a, "output.animation"), "output.animation", {"path", "every", "delay_ms"});
      if (!a.contains("path")) src.fail("output.animation", "missing \"path\"");
      s.animationPath = OutputPath(src, a["path"], "output.animation.path");
      s.animationWhere = src.where("output.animation.path");
      if (a.contains("every"))
        s.animationEvery = static_cast<int>(src.integer(a["every"], "output.animation.every", 1, MaxFrames));
      if (a.contains("delay_ms"))
        s.delayMs = static_cast<int>(src.integer(a["delay_ms"], "output.animation.delay_ms", 1, 65535));
    }
  }
  if (out.contains("log")) {
    s.logPath = OutputPath(src, out["log"], "output.log");
    s.logWhere = src.where("output.log");
  }
}

// Each key of the object is parsed as a variable token and becomes its own Set step acting at that
// single frame.
void ReadSettings(const JsonSource& src, const Json& set, const std::string& field, int frame, Scenario& s) {
  // The returned reference is unused; the call only checks that the value is an object.
  src.object(set, field);
  for (auto it = set.begin(); it != set.end(); ++it) {
    std::string f = JsonSource::Member(field, it.key());
    ScenarioStep step;
    step.kind = ScenarioStep::Set;
    step.from = step.to = frame;
    step.token = src.token(it.key(), f);
    step.value = src.variable(it.value(), f);
    s.steps.push_back(step);
  }
}

void ReadClicks(const JsonSource& src, const Json& click, const std::string& field, int frame, Scenario& s) {
  src.array(click, field);
  // One [x, y], or a list of them.
  bool one = click.size() == 2 && click[0].is_number();
  std::vector<std::pair<const Json*, std::string>> points;
  if (one)
    points.emplace_back(&click, field);
  else
    for (size_t i = 0; i < click.size(); ++i) points.emplace_back(&click[i], JsonSource::Item(field, i));
  // An empty array yields no points and is refused rather than adding no step.
  if (points.empty()) src.fail(field, "expected [x, y] or a list of them");
  for (const auto& [p, f] : points) {
    if (!p->is_array() || p->size() != 2) src.fail(f, "expected [x, y]");
    ScenarioStep step;
    step.kind = ScenarioStep::Click;
    step.from = step.to = frame;
    // Coordinates are panel pixels bounded to ±100000, which keeps them within int.
    step.x = static_cast<int>(src.integer((*p)[0], JsonSource::Item(f, 0), -100000, 100000));
    step.y = static_cast<int>(src.integer((*p)[1], JsonSource::Item(f, 1), -100000, 100000));
    s.steps.push_back(step);
  }
}

}  // namespace

// Reads the panel or module first, then the replay, frame count and options, then the steps, then
// the outputs. Frame numbers in the timeline and in "at" are checked against the frame count, so
// that count must be read first.
Scenario ReadScenario(const std::string& path, const PanelSearch& search) {
  JsonSource src(path);
  const Json& root = src.object(src.root(), "");
  src.onlyKeys(root, "",
               {"panel", "module", "window", "frames", "scale", "areas", "set", "timeline", "output", "replay"});
  Scenario s;
  s.source = path;
  std::string base = Folder(path);
  // Exactly one of "panel" and "module" is allowed.
  if (root.contains("panel") == root.contains("module")) src.fail("", "name either a \"panel\" or a \"module\"");
  // A copy, so that a "window" from the file overrides the caller's choice for this read only.
  PanelSearch where = search;
  if (root.contains("window")) {
    if (!root.contains("panel")) src.fail("window", "only a panel has windows");
    // A number, or a title from [Window Titles], or "vc01", as --window takes them.
    where.window = root["window"].is_string() ? src.string(root["window"], "window")
                                              : std::to_string(src.integer(root["window"], "window", 0, 99));
  }
  if (root.contains("panel")) {
    std::string panel = Relative(base, src.string(root["panel"], "panel"));
    // The existence check lets the complaint name the scenario line, not just the missing path.
    if (!fs::is_regular_file(panel)) src.fail("panel", "no such panel file '" + panel + "'");
    s.panel = ReadPanelFile(panel, where);
  } else {
    std::string module = src.string(root["module"], "module");
    // A module alone is searched only in --gauges and then in the scenario's folder.
    std::vector<std::string> folders;
    if (!search.gaugesDir.empty()) folders.push_back(search.gaugesDir);
    folders.push_back(base);
    std::optional<std::string> found = FindModule(module, folders);
    if (!found) {
      std::string list;
      for (const std::string& f : folders) list += (list.empty() ? "" : ", ") + f;
      src.fail("module", "no module '" + module + "' in " + list);
    }
    // The gauge's "where" is "scenario path:line of module"; source is then reset to the scenario
    // itself.
    s.panel = ModuleAlone(*found, module, path + ":" + std::to_string(src.line("module")));
    s.panel.source = path;
  }
  if (root.contains("replay")) {
    const Json& r = src.object(root["replay"], "replay");
    src.onlyKeys(r, "replay", {"recording", "map", "rate"});
    // Both "recording" and "map" are required, each resolved against the scenario's folder and
    // checked to exist.
    for (const char* key : {"recording", "map"}) {
      if (!r.contains(key)) src.fail("replay", std::string("missing \"") + key + "\"");
      std::string file = Relative(base, src.string(r[key], JsonSource::Member("replay", key)));
      if (!fs::is_regular_file(file)) src.fail(JsonSource::Member("replay", key), "no such file '" + file + "'");
      (std::string(key) == "map" ? s.replayMap : s.replayRecording) = file;
    }
    if (r.contains("rate")) s.replayRate = static_cast<int>(src.integer(r["rate"], "replay.rate", 1, 1000));
    s.replayWhere = path + ":" + std::to_string(src.line("replay"));
  }
  // Without "frames", a replay recording must be given; s.frames then stays 0, meaning the
  // recording's length.
  if (!root.contains("frames") && s.replayRecording.empty()) src.fail("frames", "missing (how many frames to run)");
  if (root.contains("frames")) s.frames = static_cast<int>(src.integer(root["frames"], "frames", 1, MaxFrames));
  if (root.contains("scale")) s.scale = static_cast<int>(src.integer(root["scale"], "scale", 1, 16));
  if (root.contains("areas")) {
    if (!root["areas"].is_boolean()) src.fail("areas", "expected true or false");
    s.areas = root["areas"].get<bool>();
  }
  // Top-level settings become frame-0 steps, added before any timeline step.
  if (root.contains("set")) ReadSettings(src, root["set"], "set", 0, s);
  if (root.contains("timeline")) {
    const Json& timeline = src.array(root["timeline"], "timeline");
    for (size_t i = 0; i < timeline.size(); ++i) {
      std::string field = JsonSource::Item("timeline", i);
      const Json& e = src.object(timeline[i], field);
      src.onlyKeys(e, field, {"frame", "set", "click", "from", "to", "ramp"});
      // A ramp entry takes only "from", "to" and "ramp". Each ramp key adds one Ramp step over
      // [from, to], and an empty ramp object adds none.
      if (e.contains("ramp")) {
        if (e.contains("frame") || e.contains("set") || e.contains("click"))
          src.fail(field, "a ramp takes \"from\" and \"to\", and nothing else");
        for (const char* key : {"from", "to"})
          if (!e.contains(key)) src.fail(field, std::string("missing \"") + key + "\"");
        int from = Frame(src, e["from"], JsonSource::Member(field, "from"), s.frames);
        int to = Frame(src, e["to"], JsonSource::Member(field, "to"), s.frames);
        // "to" must be strictly later, so from 20 with to 20 is refused.
        if (to <= from) src.fail(JsonSource::Member(field, "to"), "must come after \"from\"");
        const Json& ramp = src.object(e["ramp"], JsonSource::Member(field, "ramp"));
        for (auto it = ramp.begin(); it != ramp.end(); ++it) {
          std::string f = JsonSource::Member(JsonSource::Member(field, "ramp"), it.key());
          ScenarioStep step;
          step.kind = ScenarioStep::Ramp;
          step.from = from;
          step.to = to;
          step.token = src.token(it.key(), f);
          const Json& ends = it.value();
          if (!ends.is_array() || ends.size() != 2 || !ends[0].is_number() || !ends[1].is_number())
            src.fail(f, "expected [start, end], two numbers");
          step.start = ends[0].get<double>();
          step.end = ends[1].get<double>();
          s.steps.push_back(step);
        }
        // Ramp entries skip the frame, set and click checks below.
        continue;
      }
      if (e.contains("from") || e.contains("to")) src.fail(field, "\"from\" and \"to\" go with a \"ramp\"");
      if (!e.contains("frame")) src.fail(field, "missing \"frame\"");
      // A plain entry may hold both "set" and "click"; its Set steps are added before its clicks.
      if (!e.contains("set") && !e.contains("click")) src.fail(field, "give \"set\", \"click\" or a \"ramp\"");
      int frame = Frame(src, e["frame"], JsonSource::Member(field, "frame"), s.frames);
      if (e.contains("set")) ReadSettings(src, e["set"], JsonSource::Member(field, "set"), frame, s);
      if (e.contains("click")) ReadClicks(src, e["click"], JsonSource::Member(field, "click"), frame, s);
    }
  }
  // Outputs are read last, so "at" frames meet a known frame count.
  if (root.contains("output")) ReadOutputs(src, root["output"], s);
  return s;
}

}  // namespace gaugehost
