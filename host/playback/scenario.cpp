#include "host/playback/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/drawing/apng.h"
#include "host/inputs/json_source.h"
#include "host/window/panel_window.h"
#include "host/simulator/radio_model.h"

namespace fs = std::filesystem;

namespace gaugehost {

namespace {

using Json = JsonSource::Json;

constexpr int MaxFrames = 1000000;

std::string Folder(const std::string& file) {
  fs::path p = fs::path(file).parent_path();
  return p.empty() ? "." : p.string();
}

std::string Relative(const std::string& base, const std::string& path) {
  return fs::path(path).is_absolute() ? path : (fs::path(base) / path).lexically_normal().string();
}

// A printf pattern with exactly one integer conversion, for frame file names.
bool FramePattern(const std::string& p) {
  int conversions = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) && j - i < 3) ++j;
    if (j >= p.size() || p[j] != 'd') return false;
    ++conversions;
    i = j;
  }
  return conversions == 1;
}

// An output path as the scenario gives it, relative to the run's output folder: one that is
// absolute or climbs out with ".." would write where the user did not say.
std::string OutputPath(const JsonSource& src, const Json& v, const std::string& field) {
  std::string p = src.string(v, field);
  std::string slashes = p;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  fs::path normal = fs::path(slashes).lexically_normal();
  if (p.empty()) src.fail(field, "empty path");
  if (normal.is_absolute() || slashes.front() == '/' || (slashes.size() > 1 && slashes[1] == ':') ||
      (!normal.empty() && *normal.begin() == ".."))
    src.fail(field, "'" + p + "' leaves the output folder; outputs go inside it (--output-dir)");
  return p;
}

int Frame(const JsonSource& src, const Json& v, const std::string& field, int frames) {
  long long f = src.integer(v, field, 0, MaxFrames);
  if (f >= frames)
    src.fail(field, "frame " + std::to_string(f) + " is past the last one (" + std::to_string(frames - 1) + ")");
  return static_cast<int>(f);
}

void ReadOutputs(const JsonSource& src, const Json& out, Scenario& s) {
  src.onlyKeys(src.object(out, "output"), "output", {"frames", "animation", "log"});
  if (out.contains("frames")) {
    const Json& f = src.object(out["frames"], "output.frames");
    src.onlyKeys(f, "output.frames", {"path", "every", "at"});
    if (!f.contains("path")) src.fail("output.frames", "missing \"path\"");
    s.framesPath = OutputPath(src, f["path"], "output.frames.path");
    if (!FramePattern(s.framesPath))
      src.fail("output.frames.path", "expected a file name with one %d (or %03d) for the frame number");
    if (f.contains("every") == f.contains("at")) src.fail("output.frames", "give either \"every\" or \"at\"");
    if (f.contains("every")) s.framesEvery = static_cast<int>(src.integer(f["every"], "output.frames.every", 1, MaxFrames));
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
    } else {
      src.onlyKeys(src.object(a, "output.animation"), "output.animation", {"path", "every", "delay_ms"});
      if (!a.contains("path")) src.fail("output.animation", "missing \"path\"");
      s.animationPath = OutputPath(src, a["path"], "output.animation.path");
      if (a.contains("every")) s.animationEvery = static_cast<int>(src.integer(a["every"], "output.animation.every", 1, MaxFrames));
      if (a.contains("delay_ms")) s.delayMs = static_cast<int>(src.integer(a["delay_ms"], "output.animation.delay_ms", 1, 65535));
    }
  }
  if (out.contains("log")) s.logPath = OutputPath(src, out["log"], "output.log");
}

void ReadSettings(const JsonSource& src, const Json& set, const std::string& field, int frame, Scenario& s) {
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
  if (points.empty()) src.fail(field, "expected [x, y] or a list of them");
  for (const auto& [p, f] : points) {
    if (!p->is_array() || p->size() != 2) src.fail(f, "expected [x, y]");
    ScenarioStep step;
    step.kind = ScenarioStep::Click;
    step.from = step.to = frame;
    step.x = static_cast<int>(src.integer((*p)[0], JsonSource::Item(f, 0), -100000, 100000));
    step.y = static_cast<int>(src.integer((*p)[1], JsonSource::Item(f, 1), -100000, 100000));
    s.steps.push_back(step);
  }
}

std::string Number(double v) {
  if (std::isnan(v)) return "\"nan\"";
  if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
  return Json(v).dump();
}

// One line of the log: every loaded gauge's elements after the frame, clicks and key events.
std::string LogLine(int frame, PanelWindow& window, const std::vector<PanelClick>& clicks,
                    const std::vector<PanelKeyEvent>& events) {
  std::string line = "{\"frame\":" + std::to_string(frame) + ",\"gauges\":[";
  for (size_t m = 0; m < window.moduleCount(); ++m) {
    line += std::string(m ? "," : "") + "{\"gauge\":" + Json(window.gaugeName(m)).dump();
    if (!window.running(m)) {
      line += ",\"problem\":" + Json(ProblemLabel(window.problem(m))).dump() + "}";
      continue;
    }
    LoadedGauge& p = window.module(m);
    line += ",\"elements\":[";
    for (size_t i = 0; i < p.elements().size(); ++i) {
      const ElementState& e = p.elements()[i];
      line += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i + 1);
      if (e.called[0]) line += ",\"value\":" + Number(e.value[0]);
      if (e.called[1]) line += ",\"value2\":" + Number(e.value[1]);
      if (p.layout().chain[i].kind == 2) line += ",\"text\":" + Json(e.text).dump();
      line += std::string(",\"visible\":") + (e.hidden ? "false" : "true") + "}";
    }
    line += "]}";
  }
  line += "],\"clicks\":[";
  for (size_t i = 0; i < clicks.size(); ++i) {
    const PanelClick& c = clicks[i];
    line += std::string(i ? "," : "") + "{\"x\":" + std::to_string(c.click.x) + ",\"y\":" + std::to_string(c.click.y);
    if (c.gauge >= 0) {
      const PlacedGauge& g = window.gauges()[static_cast<size_t>(c.gauge)];
      line += ",\"gauge\":" + Json(window.gaugeName(g.module)).dump();
      line += ",\"area\":" + (c.click.area < 0 ? std::string("null") : std::to_string(c.click.area + 1));
    }
    line += "}";
  }
  line += "],\"keyEvents\":[";
  for (size_t i = 0; i < events.size(); ++i)
    line += std::string(i ? "," : "") + "{\"gauge\":" + Json(window.gaugeName(events[i].module)).dump() +
            ",\"id\":" + std::to_string(events[i].event.id) + ",\"value\":" + std::to_string(events[i].event.value) + "}";
  return line + "]}";
}

std::string FramePath(const std::string& pattern, int frame) {
  int n = std::snprintf(nullptr, 0, pattern.c_str(), frame);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern.c_str(), frame);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

Scenario ReadScenario(const std::string& path, const PanelSearch& search) {
  JsonSource src(path);
  const Json& root = src.object(src.root(), "");
  src.onlyKeys(root, "", {"panel", "module", "window", "frames", "scale", "areas", "set", "timeline", "output"});
  Scenario s;
  s.source = path;
  std::string base = Folder(path);
  if (root.contains("panel") == root.contains("module")) src.fail("", "name either a \"panel\" or a \"module\"");
  PanelSearch where = search;
  if (root.contains("window")) {
    if (!root.contains("panel")) src.fail("window", "only a panel has windows");
    // A number, or a title from [Window Titles], or "vc01", as --window takes them.
    where.window = root["window"].is_string() ? src.string(root["window"], "window")
                                               : std::to_string(src.integer(root["window"], "window", 0, 99));
  }
  if (root.contains("panel")) {
    std::string panel = Relative(base, src.string(root["panel"], "panel"));
    if (!fs::is_regular_file(panel)) src.fail("panel", "no such panel file '" + panel + "'");
    s.panel = ReadPanelFile(panel, where);
  } else {
    std::string module = src.string(root["module"], "module");
    std::vector<std::string> folders;
    if (!search.gaugesDir.empty()) folders.push_back(search.gaugesDir);
    folders.push_back(base);
    std::optional<std::string> found = FindModule(module, folders);
    if (!found) {
      std::string list;
      for (const std::string& f : folders) list += (list.empty() ? "" : ", ") + f;
      src.fail("module", "no module '" + module + "' in " + list);
    }
    s.panel = ModuleAlone(*found, module, path + ":" + std::to_string(src.line("module")));
    s.panel.source = path;
  }
  if (!root.contains("frames")) src.fail("frames", "missing (how many frames to run)");
  s.frames = static_cast<int>(src.integer(root["frames"], "frames", 1, MaxFrames));
  if (root.contains("scale")) s.scale = static_cast<int>(src.integer(root["scale"], "scale", 1, 16));
  if (root.contains("areas")) {
    if (!root["areas"].is_boolean()) src.fail("areas", "expected true or false");
    s.areas = root["areas"].get<bool>();
  }
  if (root.contains("set")) ReadSettings(src, root["set"], "set", 0, s);
  if (root.contains("timeline")) {
    const Json& timeline = src.array(root["timeline"], "timeline");
    for (size_t i = 0; i < timeline.size(); ++i) {
      std::string field = JsonSource::Item("timeline", i);
      const Json& e = src.object(timeline[i], field);
      src.onlyKeys(e, field, {"frame", "set", "click", "from", "to", "ramp"});
      if (e.contains("ramp")) {
        if (e.contains("frame") || e.contains("set") || e.contains("click"))
          src.fail(field, "a ramp takes \"from\" and \"to\", and nothing else");
        for (const char* key : {"from", "to"})
          if (!e.contains(key)) src.fail(field, std::string("missing \"") + key + "\"");
        int from = Frame(src, e["from"], JsonSource::Member(field, "from"), s.frames);
        int to = Frame(src, e["to"], JsonSource::Member(field, "to"), s.frames);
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
        continue;
      }
      if (e.contains("from") || e.contains("to")) src.fail(field, "\"from\" and \"to\" go with a \"ramp\"");
      if (!e.contains("frame")) src.fail(field, "missing \"frame\"");
      if (!e.contains("set") && !e.contains("click")) src.fail(field, "give \"set\", \"click\" or a \"ramp\"");
      int frame = Frame(src, e["frame"], JsonSource::Member(field, "frame"), s.frames);
      if (e.contains("set")) ReadSettings(src, e["set"], JsonSource::Member(field, "set"), frame, s);
      if (e.contains("click")) ReadClicks(src, e["click"], JsonSource::Member(field, "click"), frame, s);
    }
  }
  if (root.contains("output")) ReadOutputs(src, root["output"], s);
  return s;
}

std::vector<PanelClick> ApplyScenarioFrame(const Scenario& s, int frame, PanelWindow& window) {
  std::vector<PanelClick> clicks;
  for (const ScenarioStep& step : s.steps) {
    if (frame < step.from || frame > step.to) continue;
    if (step.kind == ScenarioStep::Set) {
      window.variables().put(step.token, step.value);
    } else if (step.kind == ScenarioStep::Ramp) {
      double t = double(frame - step.from) / (step.to - step.from);
      window.variables().set(step.token, frame == step.to ? step.end : step.start + (step.end - step.start) * t);
    } else {
      clicks.push_back(window.click(step.x, step.y));
    }
  }
  return clicks;
}

ScenarioOutcome RunScenario(const Scenario& s, const RunnerOptions& options, const ScenarioRun& run) {
  ScenarioOutcome outcome;
  auto output = [&](const std::string& p) {
    std::string full = Relative(run.outputDir, p);
    std::error_code ec;
    if (fs::path(full).has_parent_path()) fs::create_directories(fs::path(full).parent_path(), ec);
    return full;
  };
  std::ofstream log;
  std::string logPath;
  if (!s.logPath.empty()) {
    logPath = output(s.logPath);
    log.open(logPath, std::ios::binary);
    if (!log) throw DrawError("cannot write " + logPath);
  }
  PanelWindow window(s.panel, VariableStore{}, {options});
  if (run.answerRadios) window.onKeyEvent([](const HostCall& e, VariableStore& v) { AnswerRadioKeyEvent(e.id, v); });
  const int scale = run.scale > 0 ? run.scale : s.scale;
  std::unique_ptr<ApngWriter> animation;
  if (!s.animationPath.empty())
    animation = std::make_unique<ApngWriter>(window.width() * scale, window.height() * scale, s.delayMs);
  std::vector<bool> shot(static_cast<size_t>(s.frames), false);
  if (!s.framesPath.empty()) {
    for (int f = 0; s.framesEvery && f < s.frames; f += s.framesEvery) shot[static_cast<size_t>(f)] = true;
    for (int f : s.framesAt) shot[static_cast<size_t>(f)] = true;
  }
  const bool showProgress = run.progress && s.frames >= 100;
  int shownPercent = 0;
  for (int frame = 0; frame < s.frames; ++frame) {
    std::vector<PanelClick> clicks = ApplyScenarioFrame(s, frame, window);
    window.frames(1);
    if (log) log << LogLine(frame, window, clicks, window.takeKeyEvents()) << "\n";
    else window.takeKeyEvents();
    bool wantShot = shot[static_cast<size_t>(frame)];
    bool wantAnimation = animation && frame % s.animationEvery == 0;
    if (wantShot || wantAnimation) {
      Canvas picture = window.picture({s.areas});
      if (scale > 1) picture = picture.Scaled(scale);
      if (wantShot) {
        std::string file = output(FramePath(s.framesPath, frame));
        picture.WritePng(file);
        outcome.written.push_back(file);
      }
      if (wantAnimation) animation->add(picture);
    }
    if (showProgress) {
      int percent = (frame + 1) * 100 / s.frames;
      if (run.progressIsTerminal) {
        *run.progress << "\rgaugehost: frame " << frame + 1 << "/" << s.frames << std::flush;
        if (frame + 1 == s.frames) *run.progress << "\n";
      } else if (percent / 10 > shownPercent / 10) {
        *run.progress << "gaugehost: frame " << frame + 1 << "/" << s.frames << " (" << percent / 10 * 10 << "%)\n";
      }
      shownPercent = percent;
    }
  }
  outcome.frames = s.frames;
  outcome.warnings = window.warnings();
  if (animation) {
    std::string file = output(s.animationPath);
    animation->write(file);
    outcome.written.push_back(file);
  }
  if (log) {
    log.close();
    if (!log) throw DrawError("cannot write " + logPath);
    outcome.written.push_back(logPath);
  }
  if (run.progress)
    for (const std::string& f : outcome.written) *run.progress << "wrote " << f << "\n";
  return outcome;
}

}  // namespace gaugehost
