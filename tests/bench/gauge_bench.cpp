// gauge_bench: how fast the host runs and draws each of the six modules (Google Benchmark).
//   gauge_bench --gauges DIR [--panel FILE] [--floor FILE.json] [benchmark flags...]
//   gauge_bench --table NATIVE.json [--floor FILE.json]   the table of earlier runs, nothing run
// Built in each preset; each build times what its way of running modules can:
//   32-bit Linux (in process):  Direct/<gauge>   one frame's callbacks called straight, no host
//                               Frame/<gauge>    one frame through the in-process host
//   native (emulated):          Frame/<gauge>    one frame through the emulating host (and its
//                                                instructions, counted apart from the timing)
//                               Draw/<gauge>, Draw/panel   drawing one frame at scale 1
//                               ImageMagick/<gauge>        the same layers composed by `convert`
//                               Png/<gauge>, Apng100/<gauge>   encoding
//                               Validate/six/1, Validate/six/0   `validate` of the six modules,
//                                                one at a time and a processor core each
// With --floor (the 32-bit build's JSON output), the native build prints one table of both
// runs with the ratios b/a, c/a and d/e, each only where both of its parts ran. Run with
// --benchmark_repetitions, each figure is the median of the repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/drawing/apng.h"
#include "host/gauge/gauge_picture.h"
#include "host/inputs/panel_config.h"
#include "host/module/layout.h"
#include "host/module/records.h"
#include "host/validator/validator.h"
#include "host/window/panel_window.h"

namespace fs = std::filesystem;
using namespace gaugehost;
using Json = nlohmann::json;

namespace {

const char* const Gauges[] = {"Kv_PitotDial", "Kv_BaroDial",  "Kv_EngineDeck",
                              "Kv_WarnPanel", "Kv_TunerBank", "Kv_InfoStrip"};

// The panel's typical cruise values (docs/panel.json's "set"), so that every gauge draws
// and formats what it would in flight.
VariableStore Cruise(const std::string& panelFile) {
  VariableStore v;
  if (panelFile.empty()) return v;
  PanelConfig config = ReadPanelJson(panelFile, {});
  for (const auto& [token, value] : config.initial) v.put(token, value);
  return v;
}

std::string GaugesDir, PanelFile;

std::string ModulePath(const char* gauge) { return GaugesDir + "/" + gauge + ".gau"; }

// ---- (b), (c): one frame through the host ------------------------------------------------------

void Frame(benchmark::State& state, const char* gauge) {
  PanelWindow session(ModulePath(gauge), Cruise(PanelFile));
  session.frames(2);
  ModuleRunner& runner = session.module().image().runner();
  if (runner.countInstructions(true)) {
    uint64_t before = runner.instructionsRun();
    session.frames(10);
    state.counters["instructions"] = double(runner.instructionsRun() - before) / 10;
    runner.countInstructions(false);
    session.frames(10);  // past whatever switching the count off costs
  }
  for (auto _ : state) session.frames(1);
  session.close();
}

#ifndef GAUGES_NATIVE_BENCH
// ---- (a): the floor: the module's own callbacks of one frame, called straight --------------------

// The host table a module calls: refresh answers from a small array, key events go nowhere.
std::map<uint32_t, double>* DirectValues = nullptr;
void __attribute__((stdcall)) DirectRefresh(uint8_t* record) {
  uint32_t token;
  std::memcpy(&token, record + rec::VarToken, 4);
  auto it = DirectValues->find(token);
  double v = it == DirectValues->end() ? 0.0 : it->second;
  std::memcpy(record + rec::VarValue, &v, 8);
}
void __attribute__((stdcall)) DirectKeyEvent(uint32_t, uint32_t) {}
void* DirectTable[64];

void Direct(benchmark::State& state, const char* gauge) {
  // Loaded through the host only to find the records; then the host is out of the way.
  VariableStore cruise = Cruise(PanelFile);
  PanelWindow session(ModulePath(gauge), cruise);
  session.frames(2);
  LoadedGauge& panel = session.module();
  const GaugeLayout& layout = panel.layout();
  std::map<uint32_t, double> values;
  for (const auto& [token, v] : cruise.all()) values[token] = v.isInteger ? double(v.integer) : v.number;
  DirectValues = &values;
  DirectTable[0x90 / 4] = reinterpret_cast<void*>(&DirectKeyEvent);
  DirectTable[0xa0 / 4] = reinterpret_cast<void*>(&DirectRefresh);
  uintptr_t tableSlot = layout.importTable + rec::ImportAddress;
  void* hostTable = *reinterpret_cast<void**>(tableSlot);
  *reinterpret_cast<void**>(tableSlot) = DirectTable;
  using Service = void(__attribute__((stdcall))*)(uintptr_t, uint32_t, uint32_t);
  using Callback = double(__attribute__((stdcall))*)(uintptr_t);
  auto service = reinterpret_cast<Service>(layout.service);
  struct Call {
    Callback fn;
    uintptr_t element;
  };
  std::vector<Call> callbacks;
  std::vector<uint8_t*> records;
  for (const ElementInfo& e : layout.chain) {
    for (const VariableSlot& s : e.vars)
      if (s.token) records.push_back(reinterpret_cast<uint8_t*>(s.address));
    for (uintptr_t cb : e.callbacks)
      if (cb) callbacks.push_back({reinterpret_cast<Callback>(cb), e.address});
  }
  double sink = 0;
  for (auto _ : state) {
    service(layout.header, CodeUpdate, 0);
    service(layout.header, CodePreDraw, 0);
    for (uint8_t* r : records) DirectRefresh(r);
    for (const Call& c : callbacks) sink += c.fn(c.element);
  }
  benchmark::DoNotOptimize(sink);
  *reinterpret_cast<void**>(tableSlot) = hostTable;
  session.close();
}
#else
// ---- (d), (e), (f): drawing and encoding ---------------------------------------------------------

void Draw(benchmark::State& state, const char* gauge) {
  PanelWindow session(ModulePath(gauge), Cruise(PanelFile));
  session.frames(2);
  BitmapCache bitmaps(session.module().image());
  for (auto _ : state) benchmark::DoNotOptimize(DrawGauge(session.module(), bitmaps));
  session.close();
}

// ---- Validating the six modules, one at a time (jobs 1) and side by side (jobs 0: a core each)

void Validate(benchmark::State& state) {
  std::vector<std::string> paths;
  for (const char* g : Gauges) paths.push_back(ModulePath(g));
  const size_t jobs = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if (ValidationStatus(ValidateModules(paths, RunnerOptions{}, ValidateOptions{}, jobs, nullptr)) != 0) {
      state.SkipWithError("a module did not validate");
      return;
    }
  }
  state.counters["jobs"] = static_cast<double>(ValidationJobs(jobs, paths.size()));
}

void DrawPanel(benchmark::State& state) {
  PanelSearch search{GaugesDir, std::nullopt, ""};
  PanelWindow panel(ReadPanelJson(PanelFile, search), VariableStore{});
  panel.frames(2);
  for (auto _ : state) benchmark::DoNotOptimize(panel.picture());
}

// The six-gauge panel's picture as the live page gets it (EncodePngFast), or as files get it.
void PanelPng(benchmark::State& state) {
  PanelSearch search{GaugesDir, std::nullopt, ""};
  PanelWindow panel(ReadPanelJson(PanelFile, search), VariableStore{});
  panel.frames(2);
  const Canvas picture = panel.picture();
  for (auto _ : state) benchmark::DoNotOptimize(state.range(0) ? picture.EncodePngFast() : picture.EncodePng());
  state.counters["bytes"] =
      static_cast<double>((state.range(0) ? picture.EncodePngFast() : picture.EncodePng()).size());
}

// The gauge's visible layers as bitmap files and their places, composed by ImageMagick's
// convert as a panel maker would script it: black is transparent in each layer.
void ImageMagick(benchmark::State& state, const char* gauge) {
  static const bool hasConvert = std::system("convert -version >/dev/null 2>&1") == 0;
  if (!hasConvert) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  PanelWindow session(ModulePath(gauge), Cruise(PanelFile));
  session.frames(2);
  LoadedGauge& panel = session.module();
  BitmapCache bitmaps(panel.image());
  fs::path dir = fs::temp_directory_path() / ("gauge_bench_" + std::string(gauge));
  fs::create_directories(dir);
  const IndexedBitmap* root = bitmaps.get(panel.layout().chain.front().bitmap);
  std::ostringstream cmd;
  cmd << "convert -size " << root->width << "x" << root->height << " xc:black";
  int layer = 0;
  for (size_t i = 0; i < panel.layout().chain.size(); ++i) {
    const ElementInfo& e = panel.layout().chain[i];
    if (panel.elements()[i].hidden) continue;
    const IndexedBitmap* b = bitmaps.get(e.bitmap);
    if (!b) continue;
    Canvas c(b->width, b->height);
    c.DrawBitmap(*b, 0, 0);
    std::string file = (dir / ("layer" + std::to_string(layer++) + ".png")).string();
    c.WritePng(file);
    cmd << " \\( '" << file << "' -transparent black \\) -geometry +" << e.x << "+" << e.y << " -composite";
  }
  cmd << " '" << (dir / "out.bmp").string() << "'";
  const std::string command = cmd.str();
  state.counters["layers"] = layer;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      break;
    }
  fs::remove_all(dir);
  session.close();
}

void Png(benchmark::State& state, const char* gauge) {
  PanelWindow session(ModulePath(gauge), Cruise(PanelFile));
  session.frames(2);
  BitmapCache bitmaps(session.module().image());
  Canvas picture = DrawGauge(session.module(), bitmaps);
  for (auto _ : state) benchmark::DoNotOptimize(picture.EncodePng());
  session.close();
}

void Apng100(benchmark::State& state, const char* gauge) {
  PanelWindow session(ModulePath(gauge), Cruise(PanelFile));
  BitmapCache bitmaps(session.module().image());
  std::vector<Canvas> frames;
  for (int i = 0; i < 100; ++i) {
    session.variables().set(61, 100 + i);  // the airspeed moves; the others show their clocks
    session.frames(1);
    frames.push_back(DrawGauge(session.module(), bitmaps));
  }
  std::string file = (fs::temp_directory_path() / ("gauge_bench_" + std::string(gauge) + ".png")).string();
  for (auto _ : state) {
    ApngWriter writer(frames[0].width(), frames[0].height(), 55);
    for (const Canvas& f : frames) writer.add(f);
    writer.write(file);
  }
  fs::remove(file);
  session.close();
}
#endif

// ---- The table -----------------------------------------------------------------------------------

// name -> (microseconds per iteration, counters) of a Google Benchmark JSON report. Where the
// report holds repetitions, their median stands for the benchmark.
std::map<std::string, Json> Results(const Json& report) {
  std::map<std::string, Json> out;
  if (!report.contains("benchmarks")) return out;
  std::set<std::string> medians;
  for (const Json& b : report["benchmarks"]) {
    if (b.value("error_occurred", false)) continue;
    const bool median = b.value("run_type", "") == "aggregate";
    if (median && b.value("aggregate_name", "") != "median") continue;
    if (!median && medians.count(b.value("run_name", ""))) continue;
    double t = b.value("real_time", 0.0);
    std::string unit = b.value("time_unit", "ns");
    double us = unit == "ns" ? t / 1000 : unit == "ms" ? t * 1000 : unit == "s" ? t * 1e6 : t;
    Json r = {{"us", us}};
    for (const char* counter : {"instructions", "jobs"})
      if (b.contains(counter)) r[counter] = b[counter];
    // "ImageMagick/Kv_PitotDial/iterations:20": the name without the run's settings.
    std::string name = b.value("run_name", b["name"].get<std::string>());
    if (median) medians.insert(name);
    size_t settings = name.find("/iterations:");
    if (settings != std::string::npos) name.erase(settings);
    out[name] = r;
  }
  return out;
}

std::string Cell(const std::map<std::string, Json>& r, const std::string& name, const char* format = "%.1f") {
  auto it = r.find(name);
  if (it == r.end()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, it->second["us"].get<double>());
  return text;
}

// A ratio only where both parts ran.
std::string Ratio(const std::map<std::string, Json>& a, const std::string& an, const std::map<std::string, Json>& b,
                  const std::string& bn) {
  auto x = a.find(an), y = b.find(bn);
  if (x == a.end() || y == b.end() || y->second["us"].get<double>() <= 0) return "-";
  char text[32];
  const double r = x->second["us"].get<double>() / y->second["us"].get<double>();
  std::snprintf(text, sizeof text, r < 0.95 ? "%.2g" : "%.1f", r);
  return text;
}

[[maybe_unused]] void PrintTable(const Json& floorReport, const Json& nativeReport) {
  auto f = Results(floorReport), n = Results(nativeReport);
  std::printf(
      "\nus per frame; a: callbacks called straight (32-bit, no host), b: in-process host, c: emulating host,\n"
      "d: drawing at scale 1, e: ImageMagick composing the same layers, f: PNG of one frame, 100-frame APNG.\n"
      "'-': not run on this machine (a ratio is printed only where both of its parts ran).\n\n");
  std::printf(
      "| gauge | a direct | b in process | c emulated | c instructions | d draw | e ImageMagick | f PNG | f APNG x100 "
      "| b/a | c/a | d/e |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const char* g : Gauges) {
    std::string G = g;
    auto ins = n.find("Frame/" + G);
    std::string instructions = ins != n.end() && ins->second.contains("instructions")
                                   ? std::to_string(static_cast<long long>(ins->second["instructions"].get<double>()))
                                   : "-";
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", g,
                Cell(f, "Direct/" + G, "%.2f").c_str(), Cell(f, "Frame/" + G).c_str(), Cell(n, "Frame/" + G).c_str(),
                instructions.c_str(), Cell(n, "Draw/" + G).c_str(), Cell(n, "ImageMagick/" + G, "%.0f").c_str(),
                Cell(n, "Png/" + G).c_str(), Cell(n, "Apng100/" + G, "%.0f").c_str(),
                Ratio(f, "Frame/" + G, f, "Direct/" + G).c_str(), Ratio(n, "Frame/" + G, f, "Direct/" + G).c_str(),
                Ratio(n, "Draw/" + G, n, "ImageMagick/" + G).c_str());
  }
  std::printf("| six-gauge panel | | | | | %s | | | | | | |\n", Cell(n, "Draw/panel").c_str());
  auto one = n.find("Validate/six/1"), all = n.find("Validate/six/0");
  if (one != n.end() && all != n.end())
    std::printf("\nvalidating the six modules: %.0f ms one at a time, %.0f ms %d at a time\n",
                one->second["us"].get<double>() / 1000, all->second["us"].get<double>() / 1000,
                static_cast<int>(all->second.value("jobs", 0.0)));
}

}  // namespace

int main(int argc, char** argv) {
  std::string floorFile, outFile, tableFile;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--gauges" && i + 1 < argc)
      GaugesDir = argv[++i];
    else if (a == "--panel" && i + 1 < argc)
      PanelFile = argv[++i];
    else if (a == "--floor" && i + 1 < argc)
      floorFile = argv[++i];
    else if (a == "--table" && i + 1 < argc)
      tableFile = argv[++i];
    else if (a == "-h" || a == "--help") {
      std::puts("usage: gauge_bench --gauges DIR [--panel docs/panel.json] [--floor linux32.json] [benchmark flags]");
      benchmark::PrintDefaultHelp();
      return 0;
    } else
      rest.push_back(argv[i]);
    if (a.rfind("--benchmark_out=", 0) == 0) outFile = a.substr(16);
  }
  auto readReport = [](const std::string& file) {
    std::ifstream in(file);
    Json report = Json::parse(in, nullptr, false);
    return report.is_discarded() ? Json::object() : report;
  };
  if (!tableFile.empty()) {
#ifdef GAUGES_NATIVE_BENCH
    PrintTable(floorFile.empty() ? Json::object() : readReport(floorFile), readReport(tableFile));
#endif
    return 0;
  }
  if (GaugesDir.empty()) {
    std::fprintf(stderr, "gauge_bench: --gauges DIR is required\n");
    return 1;
  }
  for (const char* g : Gauges) {
    if (!fs::exists(ModulePath(g))) {
      std::fprintf(stderr, "gauge_bench: %s: no such file\n", ModulePath(g).c_str());
      return 1;
    }
#ifndef GAUGES_NATIVE_BENCH
    benchmark::RegisterBenchmark(("Direct/" + std::string(g)).c_str(), Direct, g);
#endif
    benchmark::RegisterBenchmark(("Frame/" + std::string(g)).c_str(), Frame, g);
#ifdef GAUGES_NATIVE_BENCH
    benchmark::RegisterBenchmark(("Draw/" + std::string(g)).c_str(), Draw, g);
    benchmark::RegisterBenchmark(("ImageMagick/" + std::string(g)).c_str(), ImageMagick, g)->Iterations(20);
    benchmark::RegisterBenchmark(("Png/" + std::string(g)).c_str(), Png, g);
    benchmark::RegisterBenchmark(("Apng100/" + std::string(g)).c_str(), Apng100, g);
#endif
  }
#ifdef GAUGES_NATIVE_BENCH
  if (!PanelFile.empty()) benchmark::RegisterBenchmark("Draw/panel", DrawPanel);
  if (!PanelFile.empty()) benchmark::RegisterBenchmark("Png/panel", PanelPng)->Arg(0)->Arg(1);
  benchmark::RegisterBenchmark("Validate/six", Validate)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!floorFile.empty() || !outFile.empty()) {
    Json floorReport = floorFile.empty() ? Json::object() : readReport(floorFile);
    Json nativeReport = outFile.empty() ? Json::object() : readReport(outFile);
#ifdef GAUGES_NATIVE_BENCH
    PrintTable(floorReport, nativeReport);
#endif
  }
  return 0;
}
