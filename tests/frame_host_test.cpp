// The frame as the simulator meets it: the fixture gauge module loaded by the panel host.
#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/gauge/loaded_gauge.h"
#include "host/module/records.h"
#include "host/window/panel_window.h"
#include "tests/fixture/fixture_gauge.h"

using namespace gaugehost;

namespace {

// The fixture module path comes from the GAUGES_DIR build macro; every test that loads the fixture
// reads this one file.
const std::string Fixture = std::string(GAUGES_DIR) + "/Kv_TestFixture.gau";
const std::string SoundLibraryFile = SOUND_LIBRARY;
// Builds a path under BROKEN_DIR with the .gau extension; only the refusal cases use it, and
// "Missing" names a file that need not exist.
std::string Broken(const std::string& name) { return std::string(BROKEN_DIR) + "/" + name + ".gau"; }

// Collects token ids of refresh calls made inside the given service code, in recorded order, so
// callers can check both which tokens were refreshed and the order they came in.
std::vector<uint32_t> Refreshes(const LoadedGauge& p, uint32_t during) {
  std::vector<uint32_t> tokens;
  for (const HostCall& c : p.calls())
    if (c.kind == HostCall::Refresh && c.during == during) tokens.push_back(c.id);
  return tokens;
}

// Each matching key event adds one through the bool-to-size conversion, so duplicates are counted,
// not collapsed.
size_t CountEvents(const LoadedGauge& p, uint32_t id) {
  size_t n = 0;
  for (const HostCall& c : p.keyEvents()) n += c.id == id;
  return n;
}

// Reads the raw module image without a host, so every word here is the value on disk before any
// load writes into it.
TEST(ModuleLinkage, FreshModuleRecordsBeforeTheHostWrites) {
  ModuleImage image(Fixture);
  uintptr_t linkage = image.exportAddress("Linkage"), imports = image.exportAddress("ImportTable");
  ASSERT_NE(linkage, 0u);
  ASSERT_NE(imports, 0u);
  EXPECT_EQ(image.u32(imports + 0, "t"), 0x0Fu);
  EXPECT_EQ(image.u32(imports + 4, "t"), 0u) << "the host table address is 0 until the host writes it";
  EXPECT_EQ(image.u32(imports + 8, "t"), 0u);
  EXPECT_EQ(image.u32(imports + 12, "t"), 0u);
  EXPECT_EQ(image.u32(linkage + 0, "l"), 0x13u);
  EXPECT_EQ(image.u32(linkage + 12, "l"), 0u);
  EXPECT_EQ(image.u32(linkage + 16, "l"), 0u);
  EXPECT_EQ(image.u32(linkage + 20, "l"), 0x800u);
  EXPECT_EQ(image.u32(linkage + 28, "l"), 0u) << "one gauge, then the end of the list";
  // The header address is stored as a 32-bit word in the linkage, so every address read through
  // the image is a 32-bit module address.
  uintptr_t header = image.u32(linkage + 24, "l");
  EXPECT_EQ(image.u32(header + 0, "h"), 800u);
  EXPECT_EQ(image.u32(header + 44, "h"), 100u);
  // Steps word by word from +12 through +192; +44 is checked above and +80 and +84 are skipped, so
  // only the remaining words must be zero.
  for (uint32_t off = 12; off < 196; off += 4)
    if (off != 44 && off != 80 && off != 84) {
      EXPECT_EQ(image.u32(header + off, "h"), 0u) << "header byte +" << off;
    }
  // The name pointer sits at header +4 and is read as a C string of at most 64 bytes.
  EXPECT_EQ(image.cstring(image.u32(header + 4, "h"), 64, "name"), "Kv_TestFixture");
}

// Same import table as the previous test, now after a load: the nonzero word at +4 shows that
// loading alone wrote the host table address.
TEST(ModuleLinkage, HostReadsTheGaugeAndWritesItsTableFirst) {
  VariableStore vars;
  LoadedGauge panel(Fixture, vars);
  const GaugeLayout& g = panel.layout();
  EXPECT_EQ(g.name, "Kv_TestFixture");
  EXPECT_NE(panel.image().u32(g.importTable + 4, "t"), 0u);
  // The header leads through its one slot to the root, a static image at the bottom.
  EXPECT_EQ(panel.image().u32(g.rootSlot, "slot"), g.root);
  // The walk must find exactly seven elements, starting at the root and ending on one with no
  // children.
  ASSERT_EQ(g.chain.size(), 7u);
  EXPECT_EQ(g.chain.front().address, g.root);
  EXPECT_EQ(g.chain.front().kind, rec::KindStatic);
  EXPECT_EQ(g.chain.back().children, 0u);
  for (const ElementInfo& e : g.chain) {
    EXPECT_EQ(e.gauge, g.header);
    EXPECT_EQ(e.failureEntries, 0u) << "each failure list holds only its end entry";
  }
  // Loading walks records but runs no module code that calls back, so the call log starts empty.
  EXPECT_EQ(panel.calls().size(), 0u) << "module-init calls nothing";
}

// Three refreshes and then one key event make the four calls; A is set before loading so the
// step's value of 7 can only come from the refresh.
TEST(ServiceCallback, UpdateRefreshesInListOrderThenRunsTheStep) {
  VariableStore vars;
  vars.set(FixtureTokenA, 7);
  LoadedGauge panel(Fixture, vars);
  panel.service(CodeUpdate);
  ASSERT_EQ(panel.calls().size(), 4u);
  EXPECT_EQ(Refreshes(panel, CodeUpdate), (std::vector<uint32_t>{FixtureTokenA, FixtureTokenB, FixtureTokenTrap}));
  const HostCall& step = panel.calls().back();
  EXPECT_EQ(step.kind, HostCall::KeyEvent);
  EXPECT_EQ(step.id, FixtureEventUpdate);
  EXPECT_EQ(step.value, 7u) << "the update step sees the value refreshed just before it";
}

// Switching tables between the two updates tags calls 0–3 with table 0 and calls 4–7 with table 1,
// which fails if the module kept the first table's address.
TEST(ServiceCallback, HostTableIsReadAfreshAtEachCall) {
  VariableStore vars;
  LoadedGauge panel(Fixture, vars);
  panel.service(CodeUpdate);
  panel.switchFunctionTable();
  panel.service(CodeUpdate);
  ASSERT_EQ(panel.calls().size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(panel.calls()[i].table, i < 4 ? 0 : 1) << "call " << i;
}

TEST(ServiceCallback, UnknownCodesDoNothing) {
  VariableStore vars;
  LoadedGauge panel(Fixture, vars);
  SoundLibraryState before = panel.runner().soundLibrary();
  // None of these codes yields a call or a sound-library load, and the pre-draw afterwards still
  // gets its first-draw event.
  for (uint32_t code : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 11u, 13u, 0xFFFFFFFFu}) panel.service(code);
  EXPECT_TRUE(panel.calls().empty());
  panel.service(CodePreDraw);
  EXPECT_EQ(CountEvents(panel, FixtureEventFirstDraw), 1u) << "the unknown codes did not use up the first draw";
  EXPECT_EQ(panel.runner().soundLibrary().loads, before.loads);
}

// The store outlives the inner block, so the reloaded gauge sees the same variables; only the load
// is new.
TEST(ServiceCallback, FirstDrawSetUpRunsOncePerLoad) {
  VariableStore vars;
  {
    LoadedGauge panel(Fixture, vars);
    panel.service(CodeSetUp);
    panel.service(CodePreDraw);
    panel.service(CodePreDraw);
    EXPECT_EQ(CountEvents(panel, FixtureEventFirstDraw), 1u);
    // Removed and set up again in the same loaded module: no second first draw.
    panel.service(CodeRemove);
    panel.service(CodeSetUp);
    panel.service(CodeUpdate);
    panel.service(CodePreDraw);
    EXPECT_EQ(CountEvents(panel, FixtureEventFirstDraw), 1u);
  }
  // The first panel was destroyed at the end of the block above, so this is a fresh load of the
  // same file.
  LoadedGauge reloaded(Fixture, vars);
  reloaded.service(CodePreDraw);
  EXPECT_EQ(CountEvents(reloaded, FixtureEventFirstDraw), 1u) << "a new load runs it again";
}

// In process the host can only stop (exit 70); emulated, it reports the fault and goes on.
TEST(ServiceCallback, MissingHostEntryStopsTheCallNamingTheOffset) {
  // The lambda builds its own store and panel so the whole failing sequence can run in a
  // death-test child; the trap value set before loading makes the update reach the missing entry
  // at +0x10.
  auto callTheTrap = [] {
    VariableStore vars;
    vars.set(FixtureTokenTrap, FixtureTrapMissingEntry);
    LoadedGauge panel(Fixture, vars);
    panel.service(CodeUpdate);
  };
  // A runner that survives module crashes must turn the trap into a ModuleFault; reaching
  // ADD_FAILURE means the call returned normally.
  if (Capabilities().survivesModuleCrash) {
    try {
      callTheTrap();
      ADD_FAILURE() << "the trap went unnoticed";
    } catch (const ModuleFault& e) {
      EXPECT_NE(std::string(e.what()).find("host function table entry +0x10,"), std::string::npos) << e.what();
    }
    return;
  }
  // qemu-user cannot re-execute a 32-bit program for the child: the child forks instead.
  GTEST_FLAG_SET(death_test_style, std::getenv("GAUGES_UNDER_EMULATOR") ? "fast" : "threadsafe");
  // The plus sign is escaped because the death-test matcher treats the message as a regular
  // expression.
  EXPECT_EXIT(callTheTrap(), testing::ExitedWithCode(70), "host function table entry \\+0x10,");
}

// Use counts of the stand-in sound library, as the runner sees them from outside the module.
class SoundLibrary : public testing::Test {
 protected:
  // The fixture module, with the stand-in in reach (or, with no folder, out of it).
  LoadedGauge& load(const std::string& soundDir = SOUND_DIR) {
    // The third option is left null; an empty sound folder puts the library out of reach.
    panel_ = std::make_unique<LoadedGauge>(Fixture, vars_, RunnerOptions{soundDir, X87Precision::Unchanged, nullptr});
    // The library state can outlast a LoadedGauge, so a load left over from an earlier test would
    // spoil the loaded checks below.
    EXPECT_FALSE(sound().loaded) << "an earlier test left GaugeSound loaded";
    // The counters are compared against this snapshot, so counts built up by earlier tests cancel
    // out.
    start_ = sound();
    return *panel_;
  }
  SoundLibraryState sound() const { return panel_->runner().soundLibrary(); }
  long terminates() const { return sound().terminateCalls - start_.terminateCalls; }
  long loads() const { return sound().loads - start_.loads; }
  long unloads() const { return sound().unloads - start_.unloads; }
  SoundLibraryState start_;
  VariableStore vars_;
  std::unique_ptr<LoadedGauge> panel_;
};

// Traced: set-up loads (loads 1), three updates reuse it, removal terminates and unloads (1/1);
// set-up then skips, the update loads (2), and removal brings terminates, loads and unloads each
// to 2.
TEST_F(SoundLibrary, PresentIsLoadedOnceTerminatedOnceAndReleased) {
  LoadedGauge& panel = load();
  panel.service(CodeSetUp);
  EXPECT_TRUE(sound().loaded);
  for (int i = 0; i < 3; ++i) panel.service(CodeUpdate);
  EXPECT_EQ(loads(), 1) << "updates find the loaded library instead of loading it again";
  EXPECT_EQ(terminates(), 0);
  panel.service(CodeRemove);
  EXPECT_EQ(terminates(), 1);
  EXPECT_FALSE(sound().loaded) << "set-up's one use was given back at removal";

  // The stale handle keeps set-up from loading; the next update loads it again.
  panel.service(CodeSetUp);
  EXPECT_FALSE(sound().loaded);
  panel.service(CodeUpdate);
  EXPECT_TRUE(sound().loaded);
  panel.service(CodeRemove);
  EXPECT_EQ(terminates(), 2);
  EXPECT_EQ(loads(), 2);
  EXPECT_EQ(unloads(), 2);
  EXPECT_FALSE(sound().loaded);
}

// The second removal finds nothing held, so it must load, terminate and unload in one go, keeping
// loads equal to unloads and raising terminates to 2.
TEST_F(SoundLibrary, RemovalLoadsItWhenNothingHoldsIt) {
  LoadedGauge& panel = load();
  panel.service(CodeSetUp);
  panel.service(CodeRemove);
  ASSERT_FALSE(sound().loaded);
  panel.service(CodeRemove);  // must find or load it, terminate, then release that one use
  EXPECT_EQ(terminates(), 2);
  EXPECT_FALSE(sound().loaded);
  EXPECT_EQ(loads(), unloads());
}

// With no library, four updates still give four update events and 4 × 3 = 12 refreshes, and
// nothing is loaded or terminated.
TEST_F(SoundLibrary, AbsentLeavesTheGaugeWorking) {
  vars_.set(FixtureTokenA, 3);
  LoadedGauge& panel = load("");
  panel.service(CodeSetUp);
  for (int i = 0; i < 4; ++i) panel.service(CodeUpdate);
  panel.service(CodePreDraw);
  panel.service(CodeRemove);
  EXPECT_EQ(loads(), 0);
  EXPECT_EQ(terminates(), 0);
  EXPECT_EQ(CountEvents(panel, FixtureEventUpdate), 4u);
  EXPECT_EQ(Refreshes(panel, CodeUpdate).size(), 12u);
}

// Element 1 shows the product of A and B kept in the module's record: 0 before any update, then
// 2.5 × 4 = 10.
TEST(VariableRecords, ModuleRecordReadsZeroBeforeTheFirstUpdate) {
  VariableStore vars;
  vars.set(FixtureTokenA, 2.5);
  vars.set(FixtureTokenB, 4);
  LoadedGauge panel(Fixture, vars);
  EXPECT_EQ(panel.runElements()[1].text, "0");
  panel.service(CodeUpdate);
  EXPECT_EQ(panel.runElements()[1].text, "10");
}

// Element 2's text begins "element value/module value:", so 5/0 before the update and 5/5 after
// show the two records are filled separately.
TEST(VariableRecords, ElementAndModuleRecordsOfOneTokenEachRefreshedByTheirOwner) {
  VariableStore vars;
  vars.set(FixtureTokenA, 5);
  LoadedGauge panel(Fixture, vars);
  // The host refreshes the element's own record; the module's waits for an update.
  EXPECT_EQ(panel.runElements()[2].text.substr(0, 4), "5/0:");
  panel.service(CodeUpdate);
  EXPECT_EQ(panel.runElements()[2].text.substr(0, 4), "5/5:");
}

// The value field starts at record +12 and spans eight bytes; an integer fills only +12 and leaves
// +16 zero.
TEST(VariableRecords, IntegerFormLandsInTheFirstFourBytes) {
  VariableStore vars;
  vars.setInteger(FixtureTokenA, 0x1234);
  LoadedGauge panel(Fixture, vars);
  panel.service(CodeUpdate);
  uintptr_t record = 0;
  for (const HostCall& c : panel.calls())
    if (c.kind == HostCall::Refresh && c.id == FixtureTokenA) record = c.record;
  ASSERT_NE(record, 0u);
  // Finds the address of A's record from the last refresh of A logged during the update.
  EXPECT_EQ(panel.image().u32(record + 12, "value"), 0x1234u);
  EXPECT_EQ(panel.image().u32(record + 16, "value"), 0u);
}

// The full text would be 40 characters; together the two checks require TextCapacity − 1 = 31
// characters, leaving one byte for the NUL.
TEST(StringText, TextIsCutToTheHostBufferWithItsNul) {
  VariableStore vars;
  LoadedGauge panel(Fixture, vars);
  std::string text = panel.runElements()[2].text;
  EXPECT_EQ(text.size(), LoadedGauge::TextCapacity - 1);
  EXPECT_EQ(text, std::string("0/0:0123456789abcdefghijklmnopqrstuvwxyz").substr(0, 31));
}

// %.17g gives enough digits to tell any two doubles apart, so the text matches only if the
// module's product equals the host's double result under each x87 setting.
TEST(FloatingPoint, ExactDoublesWhateverTheX87PrecisionIs) {
  if (const char* emulator = std::getenv("GAUGES_UNDER_EMULATOR"))
    GTEST_SKIP() << "x87 precision is a property of the CPU, and " << emulator
                 << " rounds x87 loads at the reduced precision too: this runs on real hardware and in the "
                    "emulating host";
  const double a = 1.0000001, b = 3.0000003;
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.17g", a * b);
  for (X87Precision p : {X87Precision::Single24, X87Precision::Double53, X87Precision::Extended64}) {
    VariableStore vars;
    vars.set(FixtureTokenA, a);
    vars.set(FixtureTokenB, b);
    LoadedGauge panel(Fixture, vars, {"", p, nullptr});
    panel.service(CodeUpdate);
    EXPECT_EQ(panel.runElements()[1].text, expected) << "precision setting " << static_cast<int>(p);
  }
}

// Element 3 is read again on each call; -1 adds FlagHidden to its 0x83 flags and 0 takes it away,
// leaving 0x83.
TEST(ElementCallbacks, HideBitComesAndGoesLeavingOtherBits) {
  VariableStore vars;
  LoadedGauge panel(Fixture, vars);
  EXPECT_FALSE(panel.runElements()[3].hidden);
  vars.set(FixtureTokenHide, -1);
  const ElementState& hidden = panel.runElements()[3];
  EXPECT_TRUE(hidden.hidden);
  EXPECT_EQ(hidden.flags, 0x83u | rec::FlagHidden);
  vars.set(FixtureTokenHide, 0);
  EXPECT_EQ(panel.runElements()[3].flags, 0x83u);
}

// The rightmost column x + w − 1 hits the click area, while x + w misses every area, so the right
// edge is exclusive.
TEST(Clicks, ReachOnlyAreasWhoseFlagsNameAClick) {
  PanelWindow s(Fixture, VariableStore{});
  ClickResult hit = s.click(FixtureAreaX + FixtureAreaW - 1, FixtureAreaY).click;
  EXPECT_TRUE(hit.answered);
  ASSERT_EQ(hit.events.size(), 1u);
  EXPECT_EQ(hit.events[0].id, FixtureEventClick);
  EXPECT_EQ(hit.events[0].during, 0u) << "a click is no service call";
  // The deaf area is found (area ≥ 0) but its flags name no click, so it answers nothing and sends
  // no events.
  ClickResult deaf = s.click(FixtureDeafX + 5, FixtureDeafY + 5).click;
  EXPECT_GE(deaf.area, 0);
  EXPECT_FALSE(deaf.answered);
  EXPECT_TRUE(deaf.events.empty());
  EXPECT_EQ(s.click(FixtureAreaX + FixtureAreaW, FixtureAreaY).click.area, -1);
}

// Every path must be refused with a HostError whose text contains the listed reason; the sound
// library is a real module that simply lacks the Linkage export.
TEST(MalformedModules, AreRefusedWithAReason) {
  struct Case {
    std::string path, reason;
  } cases[] = {
      {Broken("NotAModule"), " module (no "},  // "not a PE32 module (no MZ header..." or ELF32
      {Broken("Missing"), "no such file"},
      {SoundLibraryFile, "does not export Linkage"},
      {Broken("Kv_Broken1"), "root slot holds a null element"},
      {Broken("Kv_Broken2"), "element chain loops"},
      {Broken("Kv_Broken3"), "not 0x13"},
      {Broken("Kv_Broken4"), "outside the module"},
  };
  for (const Case& c : cases) {
    VariableStore vars;
    try {
      // Constructing the gauge alone must throw; no service call is needed to trigger refusal.
      LoadedGauge panel(c.path, vars);
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.path << ": " << e.what();
    }
  }
}

}  // namespace
