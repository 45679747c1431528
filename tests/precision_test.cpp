// Every text of every gauge is the same whatever x87 precision the simulator left set (3D
// drivers commonly leave 24 bits): the formatting code linked into the modules would otherwise
// do its arithmetic at that precision and print other digits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "host/output/report.h"
#include "host/window/panel_window.h"

using namespace gaugehost;

namespace {

std::string Gauge(const std::string& name) { return std::string(GAUGES_DIR) + "/" + name + ".gau"; }

// Every token the gauge reads: its module variables and its elements' own.
std::vector<uint32_t> TokensOf(const std::string& path) {
  ModuleReport r = Inspect(path, {});
  std::set<uint32_t> tokens(r.moduleVariables.begin(), r.moduleVariables.end());
  for (const ElementInfo& e : r.layout.chain)
    for (const VariableSlot& v : e.vars)
      if (v.token) tokens.insert(v.token);
  return {tokens.begin(), tokens.end()};
}

// The texts of every string after two frames with every variable at `value`.
std::vector<std::string> Texts(const std::string& path, const std::vector<uint32_t>& tokens, const VariableValue& value,
                               X87Precision precision) {
  VariableStore vars;
  for (uint32_t t : tokens) {
    if (value.isInteger)
      vars.setInteger(t, value.integer);
    else
      vars.set(t, value.number);
  }
  vars.set(769, 1);  // the display on, where it has one
  PanelWindow s(path, vars, {"", precision, nullptr});
  s.frames(2);
  std::vector<std::string> texts;
  for (const ElementState& e : s.module().elements()) texts.push_back(e.text);
  return texts;
}

TEST(X87Precision, EveryTextOfEveryGaugeIsTheSameAt24And53And64Bits) {
  if (const char* emulator = std::getenv("GAUGES_UNDER_EMULATOR"))
    GTEST_SKIP() << "x87 precision is a property of the CPU, and " << emulator
                 << " rounds x87 loads at the reduced precision too: this runs on real hardware and in the "
                    "emulating host";
  // Long figures and many digits after the point are where reduced precision shows.
  const VariableValue values[] = {
      {false, 15151515.15, 0}, {false, 1234567.891, 0}, {false, 99999.5, 0}, {false, 0.1, 0},   {false, -2.5, 0},
      {false, 1e15, 0},        {false, 671.69, 0},      {true, 0, 0x0fff},   {true, 0, 0xffff}, {true, 0, 0x0f0f},
  };
  for (const char* name :
       {"Kv_PitotDial", "Kv_BaroDial", "Kv_EngineDeck", "Kv_WarnPanel", "Kv_TunerBank", "Kv_InfoStrip"}) {
    const std::string path = Gauge(name);
    const std::vector<uint32_t> tokens = TokensOf(path);
    for (const VariableValue& v : values) {
      std::vector<std::string> at53 = Texts(path, tokens, v, X87Precision::Double53);
      for (X87Precision p : {X87Precision::Single24, X87Precision::Extended64}) {
        std::vector<std::string> other = Texts(path, tokens, v, p);
        ASSERT_EQ(other.size(), at53.size());
        for (size_t i = 0; i < other.size(); ++i)
          EXPECT_EQ(other[i], at53[i]) << name << " element " << i + 1 << " at "
                                       << (p == X87Precision::Single24 ? 24 : 64) << " bits, every variable "
                                       << (v.isInteger ? v.integer : v.number);
      }
    }
  }
}

}  // namespace
