// The hostile run (see hostile_run.h).
//
// Divisions: the hostile values; GaugeRun's schedule (run); the same module at the other
// x87 precisions (twins); loads and the watch on every call (around); records at load
// compared after each call; writes seen by a runner that watches them.
//
// The run drives the module through a PanelWindow of its gauge alone, as a panel would, and
// watches each call the window makes (CallWatch): the frame's order is the window's.
#include "host/validator/hostile_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "host/base/file_names.h"
#include "host/base/message_format.h"
#include "host/module/record_reader.h"
#include "host/module/records.h"
#include "host/validator/checks.h"
#include "host/window/panel_window.h"

namespace gaugehost::validation {

namespace {

constexpr size_t MaxWriteFindings = 20;
constexpr size_t MaxFaults = 20;

// What a hostile round sets every variable to.
struct Hostile {
  bool isInteger = false;
  double number = 0;
  int32_t integer = 0;
  std::string text() const {
    if (isInteger) return "the integer " + Hex(static_cast<uint32_t>(integer), 8);
    return Number(number);
  }
};

std::vector<Hostile> HostileValues() {
  std::vector<Hostile> out;
  const double inf = std::numeric_limits<double>::infinity();
  for (double d : {0.0,
                   -0.0,
                   1.0,
                   -1.0,
                   0.5,
                   std::numeric_limits<double>::quiet_NaN(),
                   -std::numeric_limits<double>::quiet_NaN(),
                   inf,
                   -inf,
                   1e300,
                   -1e300,
                   std::numeric_limits<double>::max(),
                   -std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min(),
                   -std::numeric_limits<double>::denorm_min(),
                   2147483648.0,
                   -2147483649.0,
                   4294967296.0,
                   1e18,
                   -1e18,
                   9.3e18,
                   -9.3e18,
                   65535.5,
                   99999.5,
                   -99999.5,
                   1e-300,
                   359.9999999,
                   1e9})
    out.push_back({false, d, 0});
  for (int32_t i : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1, 0, 1})
    out.push_back({true, 0, i});
  // Every BCD nibble, 0 to 15, in every place and in all places at once.
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    out.push_back({true, 0, static_cast<int32_t>(nibble * 0x11111111u)});
    for (int place = 0; place < 8; ++place)
      if (nibble) out.push_back({true, 0, static_cast<int32_t>(nibble << (4 * place))});
  }
  return out;
}

class GaugeRun : public CallWatch {
 public:
  GaugeRun(const std::string& path, const RunnerOptions& options, Reporter& r)
      : path_(path), options_(options), r_(r), v_(r.options()), course_(CourseAt(v_)), random_(v_.seed) {}

  // The course, in the order of the check table; each part runs while a check at it or after
  // it is reported, so that a finding comes back the same whatever --only names.
  void run() {
    if (v_.timeoutSeconds > 0) deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(v_.timeoutSeconds);
    phase("load");
    if (!load()) return;
    if (!watching_ && v_.reports("writes"))
      r_.note("writes", std::string("writes of callbacks are not watched by this host (it runs modules ") +
                            RunnerKind() + "); records are compared after every call instead");
    window_->service(CodeSetUp, 0, this);
    // A plain frame first: the module variables it refreshes join the element variables.
    frame();
    tokens_ = tokensOf(window_->module());
    if (v_.reaches("codes")) {
      phase("codes");  // codes the frame never sends: each must be ignored
      for (uint32_t code : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 11u, 13u, 255u, 0xFFFFFFFFu})
        window_->service(code, 0xDEADBEEF, this);
    }
    if (v_.reaches("hostile")) hostileRounds();
    if (v_.reaches("mixed")) mixedRounds();
    if (v_.reaches("soak")) soak();
    twins_.clear();
    value_.clear();
    if (v_.reaches("reload")) reload();
    if (window_) {
      phase("teardown");
      window_->service(CodeRemove, 0, this);
      unload();
    }
    phase("load");
    r_.note("load", "ran " + std::to_string(frames_) + " frames with hostile values on " +
                        std::to_string(tokens_.size()) + (tokens_.size() == 1 ? " variable, " : " variables, ") +
                        std::to_string(clicks_) + " clicks and " + std::to_string(loads_) +
                        (loads_ == 1 ? " load" : " loads") +
                        (timedOut_   ? "; stopped at the time limit"
                         : ranAway_  ? "; stopped after a call ran away, the module not called again"
                         : stopped() ? "; stopped after " + std::to_string(MaxFaults) + " faults"
                                     : ""));
  }

 private:
  // Every hostile value once, in an order drawn from the seed, at every x87 precision.
  void hostileRounds() {
    std::vector<size_t> order(values_.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    for (size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[draw(k)]);
    if (v_.reports("precision") || v_.reports("precision-all")) {
      startTwins();
      eachTwin([&](PanelWindow& twin) { twin.frames(1); });  // the plain frame the run began with
      if (!twins_.empty()) r_.ran("precision", true);
    }
    for (size_t round = 0; round < values_.size() && !stopped(); ++round) {
      phase("hostile");
      value_ = "with every variable at " + values_[order[round]].text();
      for (uint32_t t : tokens_) set(t, values_[order[round]]);
      frame();
      twinFrame("precision");
      roundClicks(round);
    }
  }

  // Rounds of values mixed from the seed; at level 8 and up the twins go on through them.
  void mixedRounds() {
    if (!(course_.twinsThroughout && v_.reports("precision-all"))) twins_.clear();
    if (!twins_.empty()) r_.ran("precision-all", true);
    for (size_t round = 0; round < course_.mixedRounds && !stopped(); ++round) {
      phase("mixed");
      value_ = "with mixed hostile values (round " + std::to_string(round + 1) + ")";
      for (uint32_t t : tokens_) set(t, course_.anyBits ? drawAny() : values_[draw(values_.size())]);
      frame();
      twinFrame("precision-all");
      roundClicks(round);
    }
  }

  // Every 16th round clicks every area; from level 7 every round does ("click-states").
  void roundClicks(size_t round) {
    if (round % 16 != 0 && !course_.clickEveryRound) return;
    phase(round % 16 == 0 ? "clicks" : "click-states");
    clicks();
    twinClicks();
  }

  void soak() {
    twins_.clear();
    for (size_t n = 0; n < course_.soakFrames && !stopped(); ++n) {
      phase("soak");
      value_ = "with mixed hostile values (soak frame " + std::to_string(n + 1) + ")";
      for (uint32_t t : tokens_) set(t, drawAny());
      frame();
      if (n % 16 == 0) clicks();
      if ((n + 1) % 5000 == 0)
        r_.progress("soak, frame " + std::to_string(n + 1) + " of " + std::to_string(course_.soakFrames));
    }
  }

  // Removal and a new set-up in the same load, then fresh loads.
  void reload() {
    phase("reload");
    for (int cycle = 0; cycle < course_.reloadCycles && !stopped(); ++cycle) {
      window_->service(CodeRemove, 0, this);
      window_->service(CodeSetUp, 0, this);
      frame();
      clicks();
    }
    window_->service(CodeRemove, 0, this);
    unload();
    for (int cycle = 0; cycle < course_.reloadCycles && !stopped(); ++cycle) {
      phase("reload");
      if (!load()) return;
      window_->service(CodeSetUp, 0, this);
      frame();
      clicks();
      frame();
      window_->service(CodeRemove, 0, this);
      unload();
    }
  }

  // The check whose part of the course runs now: its id goes with every finding made there.
  void phase(const char* id) {
    phase_ = id;
    r_.ran(id);
  }

  // A number below `n` from the seed's stream (the same on every machine).
  size_t draw(size_t n) { return static_cast<size_t>(random_() % n); }

  // From level 8 a quarter of the values are any 64 bits as a double (every NaN payload,
  // denormal and exponent) or any 32-bit integer, the rest from the list.
  Hostile drawAny() {
    switch (draw(8)) {
      case 0: {
        const uint64_t bits = random_();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return {false, d, 0};
      }
      case 1:
        return {true, 0, static_cast<int32_t>(static_cast<uint32_t>(random_()))};
      default:
        return values_[draw(values_.size())];
    }
  }

  // Every variable in the window and its twins.
  void set(uint32_t token, const Hostile& h) {
    auto put = [&](VariableStore& v) {
      if (h.isInteger)
        v.setInteger(token, h.integer);
      else
        v.set(token, h.number);
    };
    put(window_->variables());
    for (Twin& t : twins_) put(t.window->variables());
  }

  // Too many faults, or a call that ran away: every later call would most likely loop as
  // well, and each costs the host's time limit.
  bool ranAway_ = false, timedOut_ = false;
  int loads_ = 0;
  bool stopped() const { return faults_ >= MaxFaults || ranAway_ || timedOut_; }

  // ---- The same module at the other x87 precisions, driven alongside

  // A simulator's 3D driver may leave the x87 unit at 24 bits, another at 64: a module's texts
  // must not change with it. Where this host runs copies of a module apart, the module runs
  // at 24 and 64 bits too, on the same values and clicks, and every text is compared.
  // A twin's faults, its teardown's too, are the main run's to find: it closes without a word.
  struct CloseQuietly {
    void operator()(PanelWindow* w) const {
      w->closeWithWarnings();
      delete w;
    }
  };
  struct Twin {
    std::unique_ptr<PanelWindow, CloseQuietly> window;
    int bits;
  };

  static int Bits(X87Precision p) { return p == X87Precision::Single24 ? 24 : p == X87Precision::Extended64 ? 64 : 53; }

  void startTwins() {
    if (!Capabilities().runsCopiesApart) {
      r_.note("precision",
              "texts were not compared across x87 precisions: this host runs one copy of a module at a time");
      return;
    }
    for (X87Precision p : {X87Precision::Single24, X87Precision::Double53, X87Precision::Extended64}) {
      if (Bits(p) == Bits(options_.x87)) continue;
      RunnerOptions other = options_;
      other.x87 = p;
      other.group = nullptr;  // a process of its own
      try {
        twins_.push_back(
            {std::unique_ptr<PanelWindow, CloseQuietly>(new PanelWindow(path_, window_->variables(), other)), Bits(p)});
      } catch (const HostError&) {
        // The run at the first precision reports what is wrong with the module.
      }
    }
  }

  // Runs `body` on each twin; a twin that faults is dropped, its fault the main run's to find.
  void eachTwin(const std::function<void(PanelWindow&)>& body) {
    for (size_t i = 0; i < twins_.size();) {
      try {
        body(*twins_[i].window);
        ++i;
      } catch (const HostError&) {
        twins_.erase(twins_.begin() + static_cast<long>(i));
      }
    }
  }

  void twinFrame(const char* check) {
    if (stopped()) twins_.clear();  // the run's own fault says it; the twins would only repeat it
    eachTwin([&](PanelWindow& twin) { twin.frames(1); });
    LoadedGauge& gauge = window_->module();
    for (const Twin& t : twins_)
      for (size_t i = 0; i < gauge.elements().size(); ++i) {
        const std::string& here = gauge.elements()[i].text;
        const std::string& there = t.window->module().elements()[i].text;
        if (here == there || gauge.layout().chain[i].kind != rec::KindString) continue;
        r_.error(check,
                 gauge.elementWhat(i, 0) + " writes a text that depends on the x87 precision its caller left set",
                 ": \"" + here + "\" at " + std::to_string(Bits(options_.x87)) + " bits, \"" + there + "\" at " +
                     std::to_string(t.bits) + suffix());
      }
  }

  void twinClicks() {
    eachTwin([&](PanelWindow& twin) {
      for (size_t i : clickOrder_) twin.clickArea(0, i);
    });
  }

  // A fresh load, not yet set up: records as at load, and the write watch on its new process.
  bool load() {
    try {
      window_ = std::make_unique<PanelWindow>(ModuleAlone(path_, BaseName(path_), path_), VariableStore{},
                                              WindowOptions{options_, GaugeTrouble::Throw, false});
    } catch (const HostError& e) {
      r_.stopped(phase_, "loading it failed: " + WithoutPath(e.what(), path_));
      return false;
    }
    ++loads_;
    LoadedGauge& gauge = window_->module();
    // What the records hold wrong was reported before the run; here only where they lie.
    // Watched even where nobody asked for "writes": the watch also makes the emulator name
    // the exact instruction of a bad write, so that a fault reads the same however it is run.
    if (v_.reports("writes")) r_.ran("writes", true);
    records_ = ReadRecords(gauge.image()).extents;
    snapshot(gauge);
    watching_ = gauge.runner().watchWrites(
        [this](uintptr_t address, size_t size, uintptr_t instruction) { onWrite(address, size, instruction); });
    return true;
  }

  // Removal was the last call; module-deinit and the unload follow. A fault there is the
  // module's as much as any other.
  void unload() {
    window_->module().runner().watchWrites(nullptr);
    const char* was = phase_;
    phase("teardown");
    r_.calling("the module-deinit routine");
    try {
      window_->close();
    } catch (const ModuleFault& e) {
      if (!ranAway_) {  // else: the call that ran away is the finding; this is only its refusal
        ++faults_;
        r_.error("teardown", WithoutPath(e.what(), path_));
      }
    }
    window_.reset();
    phase_ = was;
  }

  std::vector<uint32_t> tokensOf(LoadedGauge& gauge) {
    std::set<uint32_t> tokens(tokens_.begin(), tokens_.end());
    for (const ElementInfo& e : gauge.layout().chain)
      for (const VariableSlot& v : e.vars)
        if (v.token) tokens.insert(v.token);
    for (const HostCall& c : gauge.calls())
      if (c.kind == HostCall::Refresh && c.id) {
        tokens.insert(c.id);
        moduleVariables_.insert(c.record);
      }
    return {tokens.begin(), tokens.end()};
  }

  // Each call of the window into the module: a fault, or a text left unsound, is a finding and
  // the run goes on; the records are compared after it. Once the run has seen too many faults
  // only the service calls are still made, so that the module is removed as it should be.
  void around(const GaugeCall& call, const std::function<void()>& make) override {
    const std::string& what = *call.what;
    if (deadline_ && !timedOut_ && std::chrono::steady_clock::now() > *deadline_) {
      timedOut_ = true;
      r_.stopped(phase_, "the validation passed its time limit of " + std::to_string(v_.timeoutSeconds) +
                             " s (--timeout) before " + what + "; the run stopped there");
    }
    if (ranAway_ || (stopped() && call.kind != GaugeCall::Service)) return;
    r_.calling(what + suffix());
    what_ = what;
    element_ = call.kind == GaugeCall::Element ? static_cast<int>(call.index) : -1;
    writeFound_ = false;
    LoadedGauge& gauge = window_->module();
    try {
      make();
      if (call.kind == GaugeCall::Element) checkState(gauge, call.index, gauge.elements()[call.index]);
    } catch (const ModuleFault& e) {
      ++faults_;
      ranAway_ = ranAway_ || e.runaway;
      if (e.runaway)
        r_.stopped(phase_, WithoutPath(e.what(), path_), suffix() + variablesNow());
      else
        r_.error(phase_, WithoutPath(e.what(), path_), suffix() + variablesNow());
    } catch (const HostError& e) {
      // The buffer's guard bytes tell what the write watch has already named exactly.
      if (!writeFound_ || !v_.reports("writes")) r_.error(phase_, WithoutPath(e.what(), path_), suffix());
    }
    what_.clear();
    element_ = -1;
    compare(gauge, what);
  }

  std::string suffix() const { return value_.empty() ? "" : " (" + value_ + ")"; }

  // What the gauge's variables held at a fault, as `run` steps set them: "; variables: 61=nan, 64=0x80000000".
  std::string variablesNow() const {
    if (!window_ || tokens_.empty()) return "";
    std::string out;
    for (uint32_t t : tokens_) {
      const VariableValue v = window_->variables().get(t);
      out += (out.empty() ? "; variables: " : ", ") + std::to_string(t) + "=" +
             (v.isInteger ? Hex(static_cast<uint32_t>(v.integer), 8) : Number(v.number));
    }
    return out;
  }

  void frame() {
    window_->frames(1, this);
    ++frames_;
  }

  void checkState(LoadedGauge& gauge, size_t i, const ElementState& s) {
    const ElementInfo& e = gauge.layout().chain[i];
    std::string name = "element " + std::to_string(i + 1) + " (" + KindName(e.kind) + ")";
    uint32_t changed = (s.flags ^ e.flagsAtLoad) & ~(0x4u | rec::FlagHidden);
    if (changed)
      r_.warning(phase_, name + "'s callback changed ImageFlags bits " + Hex(changed) +
                             "; a callback sets 0x4 and sets or clears 0x40000000 only");
    if (e.kind == rec::KindIcon && e.callbacks[0]) {
      double v = s.value[0];
      if (!(v >= 0 && v < e.imageCount))
        r_.warning(phase_, name + "'s callback returned an image index outside 0.." + std::to_string(e.imageCount - 1),
                   ": " + Number(v) + suffix());
    }
  }

  // Every clickable area once, in an order drawn from the seed (the twins follow it).
  void clicks() {
    const GaugeLayout& g = window_->module().layout();
    clickOrder_.clear();
    for (size_t i = 0; i < g.areas.size(); ++i)
      if (g.areas[i].kind == rec::AreaChild && g.areas[i].action) clickOrder_.push_back(i);
    for (size_t k = clickOrder_.size(); k > 1; --k) std::swap(clickOrder_[k - 1], clickOrder_[draw(k)]);
    for (size_t i : clickOrder_) {
      if (stopped()) break;
      ClickResult r = window_->clickArea(0, i, this);
      if (r.result)
        r_.warning(phase_, "mouse area " + std::to_string(i + 1) + "'s callback returned " + std::to_string(r.result) +
                               ", not 0");
      ++clicks_;
    }
  }

  // ---- Records at load and after each call

  // Bytes of a record the host itself writes: refreshed values, text buffer pointers, the
  // function table address; and ImageFlags, which callbacks may change.
  bool hostOwned(const LoadedGauge& gauge, const RecordExtent& r, uintptr_t a) const {
    if (r.name == "ImportTable") return a - r.begin >= rec::ImportAddress && a - r.begin < rec::ImportAddress + 4;
    if (r.element < 0) return false;
    const ElementInfo& e = gauge.layout().chain.at(static_cast<size_t>(r.element));
    uintptr_t offset = a - r.begin;
    if (offset >= rec::ElemFlags && offset < rec::ElemFlags + 4) return true;
    if (e.kind == rec::KindString && offset >= rec::StringBuffer && offset < rec::StringBuffer + 4) return true;
    for (const VariableSlot& v : e.vars)
      if (a >= v.address + rec::VarValue && a < v.address + rec::VarValue + 8) return true;
    return false;
  }

  // The records lie close together in the module's image: they are read in a few stretches,
  // compared whole, and looked at byte by byte only where a stretch changed. Neighbours are
  // joined across alignment padding at most: a wider gap holds another global of the module,
  // or, in a sanitized build, the poisoned guard bytes around each global, never to be read.
  static constexpr uintptr_t JoinGap = 16;
  void snapshot(LoadedGauge& gauge) {
    stretches_.clear();
    recordAt_.assign(records_.size(), 0);
    std::vector<size_t> order(records_.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return records_[a].begin < records_[b].begin; });
    size_t total = 0;
    for (size_t k : order) {
      const RecordExtent& r = records_[k];
      if (!stretches_.empty()) {
        Stretch& s = stretches_.back();
        const uintptr_t end = std::max<uintptr_t>(s.begin + s.size, r.end);
        if (r.begin <= s.begin + s.size + JoinGap && gauge.runner().readable(s.begin, end - s.begin)) {
          s.size = end - s.begin;
          total = s.at + s.size;
          recordAt_[k] = s.at + (r.begin - s.begin);
          continue;
        }
      }
      stretches_.push_back({r.begin, r.end - r.begin, total});
      recordAt_[k] = total;
      total += r.end - r.begin;
    }
    known_.resize(total);
    readStretches(gauge, known_);
  }

  void readStretches(LoadedGauge& gauge, std::vector<uint8_t>& into) {
    for (const Stretch& s : stretches_) gauge.runner().read(s.begin, into.data() + s.at, s.size);
  }

  void compare(LoadedGauge& gauge, const std::string& what) {
    if (known_.empty()) return;
    now_.resize(known_.size());
    readStretches(gauge, now_);
    if (std::memcmp(now_.data(), known_.data(), known_.size()) == 0) return;
    for (size_t k = 0; k < records_.size(); ++k) {
      const RecordExtent& r = records_[k];
      const size_t at = recordAt_[k], size = r.end - r.begin;
      if (std::memcmp(&now_[at], &known_[at], size) == 0) continue;
      std::vector<uint32_t> changed;
      for (size_t i = 0; i < size; ++i)
        if (now_[at + i] != known_[at + i] && !hostOwned(gauge, r, r.begin + i))
          changed.push_back(static_cast<uint32_t>(i));
      if (!changed.empty() && !writeFound_)
        r_.error("writes", what + " changed " + r.name,
                 " at " + Ranges(changed) + "; callbacks write only ImageFlags, their text buffer and module globals");
    }
    // Reported once; from here on each record is compared with what it holds now.
    known_.swap(now_);
  }

  // ---- Writes seen by the emulating host

  const RecordExtent* recordAt(uintptr_t address) const {
    for (const RecordExtent& r : records_)
      if (address >= r.begin && address < r.end) return &r;
    return nullptr;
  }

  // What a callback may write (everything else is a finding):
  //   - any callback: the module's own writable memory (its globals, .data and .bss) outside
  //     its records: Linkage, ImportTable, the header, root slot and gauge name, element
  //     records, children and failure lists, calibration tables, mouse areas, tooltip text
  //     and arguments, and the module VariableRecords, whose values only the host writes
  //     (through RefreshVariable); and its own stack (never reported by the runner);
  //   - an element callback besides: its own element's ImageFlags word (+48), and for a
  //     string the bytes of the text buffer the host gave it, within its capacity.
  // Service and mouse callbacks write no record and no text buffer.
  void onWrite(uintptr_t address, size_t size, uintptr_t instruction) {
    writer_ = instruction;
    if (what_.empty()) return;  // module-init, module-deinit and the loader's calls
    LoadedGauge& gauge = window_->module();
    const GaugeLayout& g = gauge.layout();
    if (element_ >= 0) {
      const ElementInfo& e = g.chain[static_cast<size_t>(element_)];
      uintptr_t flags = e.address + rec::ElemFlags;
      if (address >= flags && address + size <= flags + 4) return;
      if (e.kind == rec::KindString) {
        uint32_t buffer = 0;
        gauge.runner().read(e.address + rec::StringBuffer, &buffer, 4);
        if (buffer && address >= buffer && address + size <= buffer + LoadedGauge::TextCapacity) return;
        if (buffer && address >= buffer && address < buffer + LoadedGauge::TextCapacity + LoadedGauge::TextGuard) {
          report(
              what_ + " wrote past the end of its " + std::to_string(LoadedGauge::TextCapacity) + "-byte text buffer",
              " (byte " + std::to_string(address + size - buffer) + ")");
          return;
        }
      }
    }
    if (const RecordExtent* r = recordAt(address)) {
      report(what_ + " wrote into " + r->name,
             " (" + std::to_string(size) + " bytes at +" + std::to_string(address - r->begin) + ")" +
                 (r->element == element_ && element_ >= 0 ? "; only its ImageFlags at +48 is a callback's" : ""));
      return;
    }
    for (uintptr_t v : moduleVariables_)
      if (address >= v && address < v + rec::VarSize) {
        report(what_ + " wrote into a module variable record",
               " (+" + std::to_string(address - v) + "); only the host writes them, through RefreshVariable");
        return;
      }
    if (gauge.image().writable(address, size)) return;  // the module's globals
    report(what_ + " wrote outside the module's globals and its own text buffer",
           " (" + std::to_string(size) + " bytes at " + Hex(address, 8) + ")");
  }

  // One finding per callback and place; a module that writes wildly is not listed in full.
  void report(const std::string& message, const std::string& context = "") {
    writeFound_ = true;
    if (writeFindings_.size() >= MaxWriteFindings) return;
    if (writeFindings_.insert(message).second)
      r_.error("writes", message, context + "; the instruction at " + window_->module().runner().placeOf(writer_));
    if (writeFindings_.size() == MaxWriteFindings)
      r_.note("writes", "more writes outside what a callback may write were not listed");
  }

  std::string path_;
  RunnerOptions options_;
  Reporter& r_;
  const ValidateOptions& v_;
  Course course_;
  std::mt19937_64 random_;  // every choice the seed makes, in one stream
  const std::vector<Hostile> values_ = HostileValues();
  const char* phase_ = "load";
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::unique_ptr<PanelWindow> window_;  // the load running now
  std::vector<Twin> twins_;
  std::vector<RecordExtent> records_;  // of the load running now: a new load may lie elsewhere
  std::vector<uint32_t> tokens_;
  std::vector<size_t> clickOrder_;  // the areas of the last round of clicks, in the order clicked
  std::set<uintptr_t> moduleVariables_;
  struct Stretch {
    uintptr_t begin;
    size_t size;
    size_t at;  // where it lies in known_ and now_
  };
  std::vector<Stretch> stretches_;
  std::vector<size_t> recordAt_;      // where each record lies in known_ and now_
  std::vector<uint8_t> known_, now_;  // the stretches as last seen, and as read after a call
  std::set<std::string> writeFindings_;
  std::string what_, value_;
  int element_ = -1;
  uintptr_t writer_ = 0;  // the instruction of the write being looked at
  bool watching_ = false, writeFound_ = false;
  size_t faults_ = 0, frames_ = 0, clicks_ = 0;
};

}  // namespace

void RunHostile(const std::string& path, const RunnerOptions& options, Reporter& r) {
  GaugeRun(path, options, r).run();
}

}  // namespace gaugehost::validation
