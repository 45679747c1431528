// Long runs hold their memory: each gauge, and the six together as one panel, runs tens of
// thousands of frames, and the memory the process holds after a warm-up stays within a small
// constant to the end. A panel left running for hours at the simulator's 18 frames a second
// must not grow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/inputs/panel_config.h"
#include "host/window/panel_window.h"

using namespace gaugehost;

namespace {

std::string Gauge(const std::string& name) { return std::string(GAUGES_DIR) + "/" + name + ".gau"; }

// The memory this process holds now (resident set), in KiB; 0 where the system does not say.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Frames to run: fewer where a CPU emulator runs this test, which is slower by a large factor.
int Frames() { return std::getenv("GAUGES_UNDER_EMULATOR") ? 4000 : 20000; }
constexpr int WarmUp = 3000;    // frames, and three pictures drawn: the allocator settles on its sizes
constexpr long Allowed = 1024;  // KiB above the resident set after the warm-up

// Runs `frames` frames in steps, values changing as in flight, and checks the resident set
// after the warm-up against the largest seen later.
void Soak(PanelWindow& panel, const std::string& what) {
  panel.variables().set(769, 1);
  long warm = 0, peak = 0;
  const int total = Frames();
  for (int f = 0; f < total; f += 100) {
    // Values that move, so that texts, needles and bars change every frame.
    panel.variables().set(61, 100 + f % 300);
    panel.variables().set(624, f % 110);
    panel.variables().set(74, f * 3.7);
    panel.variables().set(328, (f * 37) % 16384);
    panel.frames(100);
    if (f % 1000 == 0) panel.picture();
    long now = ResidentKiB();
    if (f + 100 == WarmUp) warm = now;
    if (f + 100 > WarmUp) peak = std::max(peak, now);
  }
  if (!warm) GTEST_SKIP() << "this system does not report the resident set";
  std::printf("soak %-14s %s: %d frames, resident %ld KiB after %d, at most %ld KiB after (%+ld KiB)\n", what.c_str(),
              RunnerKind(), total, warm, WarmUp, peak, peak - warm);
  EXPECT_LE(peak - warm, Allowed) << what << " grew from " << warm << " KiB to " << peak << " KiB";
}

PanelConfig One(const std::string& name) {
  PanelConfig c;
  PanelGauge g;
  g.module = Gauge(name);
  g.name = name;
  g.where = "soak";
  c.gauges.push_back(g);
  return c;
}

class EachGauge : public testing::TestWithParam<const char*> {};

TEST_P(EachGauge, HoldsItsMemoryOverTensOfThousandsOfFrames) {
  PanelWindow panel(One(GetParam()), VariableStore{});
  Soak(panel, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Soak, EachGauge,
                         testing::Values("Kv_PitotDial", "Kv_BaroDial", "Kv_EngineDeck", "Kv_WarnPanel", "Kv_TunerBank",
                                         "Kv_InfoStrip"));

TEST(Soak, TheSixGaugePanelHoldsItsMemory) {
  PanelConfig c;
  int x = 0;
  for (const char* name :
       {"Kv_PitotDial", "Kv_BaroDial", "Kv_EngineDeck", "Kv_WarnPanel", "Kv_TunerBank", "Kv_InfoStrip"}) {
    PanelGauge g;
    g.module = Gauge(name);
    g.name = name;
    g.x = x;
    g.where = "soak";
    x += 700;
    c.gauges.push_back(g);
  }
  PanelWindow panel(c, VariableStore{});
  Soak(panel, "six-gauge panel");
}

}  // namespace
