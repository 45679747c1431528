// Fuzz target: a whole module as the simulator meets it. The first byte picks one of our six
// modules; it is loaded and set up, then runs frames with every variable it reads set to
// values the fuzzer chooses (doubles of any bits, or 32-bit integers), is clicked at points
// the fuzzer chooses, is drawn, and is removed. A fault of the module is its own (and none is
// expected of ours); anything else is a finding of the host.
#include <set>

#include "host/output/report.h"
#include "host/simulator/radio_model.h"
#include "host/window/panel_window.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gaugehost;

namespace {

const char* const Modules[] = {"Kv_PitotDial", "Kv_BaroDial",  "Kv_EngineDeck",
                               "Kv_WarnPanel", "Kv_TunerBank", "Kv_InfoStrip"};

// Every token a module reads, learnt once per module.
const std::vector<uint32_t>& TokensOf(size_t module) {
  static std::vector<std::vector<uint32_t>> tokens(std::size(Modules));
  std::vector<uint32_t>& t = tokens[module];
  if (t.empty()) {
    ModuleReport r = Inspect(std::string(GAUGES_DIR) + "/" + Modules[module] + ".gau", {});
    std::set<uint32_t> all(r.moduleVariables.begin(), r.moduleVariables.end());
    for (const ElementInfo& e : r.layout.chain)
      for (const VariableSlot& v : e.vars)
        if (v.token) all.insert(v.token);
    t.assign(all.begin(), all.end());
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const size_t module = in.byte() % std::size(Modules);
  const std::vector<uint32_t>& tokens = TokensOf(module);
  try {
    PanelWindow s(std::string(GAUGES_DIR) + "/" + Modules[module] + ".gau", {});
    s.onKeyEvent([](const HostCall& e, VariableStore& v) { AnswerRadioKeyEvent(e.id, v); });
    for (int round = 0; round < 4 && !in.empty(); ++round) {
      for (uint32_t t : tokens) {
        if (in.byte() & 1)
          s.variables().setInteger(t, static_cast<int32_t>(in.word()));
        else
          s.variables().set(t, in.number());
      }
      s.frames(1 + in.byte() % 3);
      int x = static_cast<int16_t>(in.word() & 0xFFFF), y = static_cast<int16_t>(in.word() & 0xFFFF);
      s.click(x, y);
    }
    s.picture({true});
    s.close();
  } catch (const ModuleFault&) {
  }
  return 0;
}
