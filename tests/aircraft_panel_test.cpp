// panel.cfg as aircraft write it, through the host against the real modules: an aircraft
// folder of the simulator (tests/fixture/fs9) with a main panel whose height follows its
// background bitmap, a radio pop-up found by its title, a virtual cockpit, an aliased aircraft,
// CRLF line ends and Latin-1 bytes; and gauges that cannot be shown drawn as placeholders.
#include <gtest/gtest.h>

#include "tests/scratch.h"

#include "tests/scratch.h"

#include <filesystem>
#include <fstream>

#include "host/window/panel_window.h"

using namespace gaugehost;
namespace fs = std::filesystem;

namespace {

const std::string Gauges = GAUGES_DIR;
constexpr uint32_t OutlineColour = 0xf0b040;      // a placeholder's frame
constexpr uint32_t DefaultBackground = 0x202020;  // under a window's transparent black

// The fixture simulator folder copied to a fresh place, our modules in its Gauges folder
// under names of another case, as Windows users keep them.
class Simulator {
 public:
  Simulator() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    root_ = ScratchFolder(std::string("fs9-") + t->name());
    fs::remove_all(root_);
    fs::copy(std::string(FIXTURE_DIR) + "/fs9", root_, fs::copy_options::recursive);
    for (const char* m :
         {"Kv_PitotDial", "Kv_BaroDial", "Kv_EngineDeck", "Kv_WarnPanel", "Kv_TunerBank", "Kv_InfoStrip"}) {
      std::string name = m;
      if (name == "Kv_PitotDial") name = "KV_PITOTDIAL";
      fs::copy_file(Gauges + "/" + m + ".gau", root_ / "Gauges" / (name + ".GAU"));
    }
  }
  ~Simulator() { fs::remove_all(root_); }
  std::string path(const std::string& p) const { return (root_ / p).string(); }
  std::string panel() const { return path("Aircraft/Kv_Demo/panel/panel.cfg"); }

 private:
  fs::path root_;
};

// The gauge alone, as `render` draws it, for comparing with its place on the panel.
Canvas Alone(const std::string& module, const VariableStore& vars) {
  PanelWindow s(module, vars);
  s.frames(1);
  return s.picture();
}

const PanelGauge& Named(const PanelConfig& c, const std::string& name) {
  for (const PanelGauge& g : c.gauges)
    if (g.name == name) return g;
  throw std::runtime_error("no gauge " + name);
}

TEST(AircraftPanel, MainWindowTakesItsHeightFromTheBitmapAndShowsOnePlaceholder) {
  Simulator fs9;
  PanelConfig c = ReadPanelCfg(fs9.panel(), {});
  EXPECT_EQ(c.window, "Window00");
  EXPECT_EQ(c.title, "Main Panel");
  EXPECT_EQ(c.width, 1024);
  EXPECT_EQ(c.height, 0) << "size_mm gives the width alone";
  ASSERT_EQ(c.gauges.size(), 7u);
  // Found in the simulator's Gauges folder, which the Aircraft/NAME/panel path shows.
  EXPECT_TRUE(fs::equivalent(Named(c, "kv_pitotdial!Kv_PitotDial").module, fs9.path("Gauges/KV_PITOTDIAL.GAU")));
  const PanelGauge& baro = Named(c, "Kv_BaroDial!Kv_BaroDial");
  EXPECT_EQ(std::vector<int>({baro.x, baro.y, baro.w, baro.h}), std::vector<int>({500, 40, 158, 156}))
      << "spaces around the commas";
  const PanelGauge& clock = Named(c, "Cessna!Clock");
  EXPECT_EQ(clock.problem, GaugeProblem::Missing);
  EXPECT_EQ(clock.where, fs9.panel() + ":25");
  EXPECT_EQ(std::vector<int>({clock.x, clock.y, clock.w, clock.h}), std::vector<int>({680, 230, 90, 90}))
      << "the trailing argument is the gauge's own";

  VariableStore vars;
  vars.set(61, 187);
  // The airspeed indicator alone first: in process a module file runs once at a time.
  Canvas pitot = Alone(Named(c, "kv_pitotdial!Kv_PitotDial").module, vars);
  PanelWindow panel(c, vars);
  EXPECT_EQ(panel.width(), 1024);
  EXPECT_EQ(panel.height(), 480) << "512 x 240 bitmap, 1024 wide";
  panel.frames(1);
  ASSERT_EQ(panel.warnings().size(), 1u);
  EXPECT_EQ(panel.warnings()[0].problem, GaugeProblem::Missing);
  EXPECT_NE(panel.warnings()[0].message.find(":25: Cessna!Clock: missing: no module 'Cessna' in "), std::string::npos)
      << panel.warnings()[0].message;

  Canvas picture = panel.picture();
  // The bitmap, two panel pixels a bitmap pixel: the face, the windshield's transparent black.
  EXPECT_EQ(picture.pixel(700, 400), 0x3a3e44u) << "the panel face";
  EXPECT_EQ(picture.pixel(100, 5), DefaultBackground) << "pure black lets the window's background show";
  EXPECT_EQ(picture.pixel(100, 30), 0x24262au) << "the glareshield";
  // The placeholder, its frame at the clock's box and its hatching inside.
  EXPECT_EQ(picture.pixel(680, 250), OutlineColour);
  EXPECT_EQ(picture.pixel(769, 250), OutlineColour);
  EXPECT_EQ(picture.pixel(700, 319), OutlineColour);
  // The airspeed indicator at 330, 40 at its own size, exactly as alone, over the recess.
  int compared = 0;
  for (int y = 0; y < pitot.height(); ++y)
    for (int x = 0; x < pitot.width(); ++x)
      if (uint32_t want = pitot.pixel(x, y)) {
        ASSERT_EQ(picture.pixel(330 + x, 40 + y), want) << x << "," << y;
        ++compared;
      }
  EXPECT_GT(compared, 15000);
}

TEST(AircraftPanel, RadioPopUpByTitleWithAMissingBitmapAndModule) {
  Simulator fs9;
  PanelConfig byTitle = ReadPanelCfg(fs9.panel(), {"", std::string("radio stack"), ""});
  PanelConfig byNumber = ReadPanelCfg(fs9.panel(), {"", std::string("1"), ""});
  EXPECT_EQ(byTitle.window, "Window01");
  EXPECT_EQ(byNumber.window, "Window01");
  EXPECT_EQ(byTitle.background, 0x101010u);
  ASSERT_EQ(byTitle.warnings.size(), 1u);
  EXPECT_NE(byTitle.warnings[0].message.find(":30: file: no bitmap 'radio_background.bmp' in "), std::string::npos)
      << byTitle.warnings[0].message;
  const PanelGauge& adf = Named(byTitle, "KingAir Radios!ADF Radio");
  EXPECT_EQ(adf.problem, GaugeProblem::Missing) << "a module name with a space";

  VariableStore vars;
  vars.set(769, 1);
  Canvas stack = Alone(Named(byTitle, "Kv_TunerBank!Kv_TunerBank").module, vars);
  PanelWindow panel(byTitle, vars);
  EXPECT_EQ(panel.width(), 208);
  EXPECT_EQ(panel.height(), 320);
  panel.frames(1);
  EXPECT_EQ(panel.warnings().size(), 2u) << "the bitmap and the module";
  Canvas picture = panel.picture();
  for (int y = 0; y < stack.height(); ++y)
    for (int x = 0; x < stack.width(); ++x)
      ASSERT_EQ(picture.pixel(x, y), stack.pixel(x, y) ? stack.pixel(x, y) : 0x101010u) << x << "," << y;
  EXPECT_EQ(picture.pixel(0, 256), OutlineColour);
  EXPECT_EQ(picture.pixel(207, 319), OutlineColour);
  // A click on COM1's standby digits reaches the stack; one on the placeholder reaches nothing.
  PanelClick hit = panel.click(80, 58);
  EXPECT_EQ(hit.gauge, 0);
  EXPECT_EQ(hit.click.events.size(), 1u);
  PanelClick none = panel.click(100, 300);
  EXPECT_EQ(none.gauge, 1);
  EXPECT_TRUE(none.click.events.empty());

  EXPECT_THROW(ReadPanelCfg(fs9.panel(), {"", std::string("Overhead"), ""}), InputError);
}

TEST(AircraftPanel, TwentyFourBitFrameAndLatin1Title) {
  Simulator fs9;
  PanelConfig c = ReadPanelCfg(fs9.panel(), {"",
                                             std::string("Moteurs \xe9"
                                                         "cran"),
                                             ""});
  EXPECT_EQ(c.window, "Window02");
  EXPECT_EQ(c.title,
            "Moteurs \xc3\xa9"
            "cran")
      << "the Windows text, as UTF-8";
  EXPECT_EQ(ReadPanelCfg(fs9.panel(), {"",
                                       std::string("Moteurs \xc3\xa9"
                                                   "cran"),
                                       ""})
                .window,
            "Window02");
  EXPECT_TRUE(fs::equivalent(c.backgroundImage, fs9.path("Aircraft/Kv_Demo/panel/engine_frame.bmp")))
      << "FILE=Engine_Frame.BMP, found whatever its case";
  PanelWindow panel(c, VariableStore{});
  panel.frames(1);
  EXPECT_TRUE(panel.warnings().empty());
  Canvas picture = panel.picture();
  EXPECT_EQ(picture.pixel(1, 1) & 0xff00ffu, 0x5a0064u) << "the 24-bit frame, stretched twice";
  EXPECT_EQ(picture.pixel(6, 6), DefaultBackground) << "its black inside is transparent, as is the display's corner";
}

TEST(AircraftPanel, VirtualCockpitRendersAsItsTexture) {
  Simulator fs9;
  PanelConfig c = ReadPanelCfg(fs9.panel(), {"", std::string("vc01"), ""});
  EXPECT_EQ(c.window, "Vcockpit01");
  EXPECT_EQ(c.title, "$VC01");
  EXPECT_EQ(Named(c, "Some_XML_Gauges!Attitude").problem, GaugeProblem::XmlFolder);
  EXPECT_EQ(Named(c, "Cabinet_Gauges!HSI").problem, GaugeProblem::XmlCabinet);
  VariableStore vars;
  vars.set(61, 187);
  PanelWindow panel(c, vars);
  EXPECT_EQ(panel.width(), 256) << "the texture's pixel_size, not size_mm";
  EXPECT_EQ(panel.height(), 256);
  EXPECT_EQ(panel.gauges()[1].x, 128);
  EXPECT_EQ(panel.gauges()[1].w, 128);
  panel.frames(1);
  EXPECT_EQ(panel.warnings().size(), 2u);
  Canvas picture = panel.picture();
  EXPECT_EQ(picture.pixel(128, 128), OutlineColour) << "the cabinet's placeholder, a quarter of the texture";
  EXPECT_EQ(picture.pixel(0, 255), OutlineColour);
  EXPECT_NE(picture.pixel(64, 64), 0u) << "the airspeed indicator, shrunk from 158 to 128";
}

TEST(AircraftPanel, AliasShowsTheOtherAircraftsPanel) {
  Simulator fs9;
  PanelConfig c = ReadPanelCfg(fs9.path("Aircraft/Kv_Demo_Alias/panel/panel.cfg"), {});
  EXPECT_TRUE(fs::equivalent(c.source, fs9.panel()));
  EXPECT_EQ(c.gauges.size(), 7u);
  EXPECT_TRUE(fs::equivalent(Named(c, "Kv_TunerBank!Kv_TunerBank").module, fs9.path("Gauges/Kv_TunerBank.GAU")));

  // An alias to a folder that is not there names the line.
  std::ofstream(fs9.path("Aircraft/Kv_Demo_Alias/panel/panel.cfg"), std::ios::binary)
      << "[fltsim]\r\nalias=Kv_Gone/panel\r\n";
  try {
    ReadPanelCfg(fs9.path("Aircraft/Kv_Demo_Alias/panel/panel.cfg"), {});
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("panel.cfg:2: alias: no panel.cfg in "), std::string::npos) << e.what();
  }
}

TEST(AircraftPanel, ModulesAreFoundWithoutTheSimulatorFolderOnlyWhereTold) {
  Simulator fs9;
  // Copied out of the simulator's folder, the panel finds nothing until --fs-root names it.
  fs::path elsewhere = ScratchFolder("fs9-elsewhere");
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere);
  fs::copy(fs9.path("Aircraft/Kv_Demo"), elsewhere / "Kv_Demo", fs::copy_options::recursive);
  std::string cfg = (elsewhere / "Kv_Demo/panel/panel.cfg").string();
  PanelConfig lost = ReadPanelCfg(cfg, {});
  EXPECT_EQ(Named(lost, "Kv_BaroDial!Kv_BaroDial").problem, GaugeProblem::Missing);
  PanelConfig found = ReadPanelCfg(cfg, {"", std::nullopt, fs9.path("")});
  EXPECT_EQ(Named(found, "Kv_BaroDial!Kv_BaroDial").problem, GaugeProblem::None);
  fs::remove_all(elsewhere);
}

TEST(AircraftPanel, AModuleThatFaultsBecomesAPlaceholderAndTheRestRunOn) {
  if (!Capabilities().survivesModuleCrash)
    GTEST_SKIP() << "a module that faults in this process takes the process with it; the emulating host survives it";
  // The fixture module writes to an unmapped address in its update when token 503 is 2.
  PanelConfig c;
  c.gauges.push_back({std::string(GAUGES_DIR) + "/Kv_TestFixture.gau", "", 0, 0, 0, 0, "here:1", "fixture", {}, {}});
  c.gauges.push_back({Gauges + "/Kv_PitotDial.gau", "", 100, 0, 0, 0, "here:2", "pitot", {}, {}});
  VariableStore vars;
  vars.set(61, 250.4);
  PanelWindow panel(c, vars);
  panel.frames(1);
  EXPECT_TRUE(panel.running(0));
  panel.variables().set(503, 2);
  panel.frames(2);
  EXPECT_FALSE(panel.running(0));
  EXPECT_EQ(panel.problem(0), GaugeProblem::Faulted);
  ASSERT_EQ(panel.warnings().size(), 1u);
  EXPECT_NE(panel.warnings()[0].message.find("here:1: fixture: faulted: "), std::string::npos)
      << panel.warnings()[0].message;
  EXPECT_TRUE(panel.running(1));
  EXPECT_EQ(panel.module(1).elements()[3].text, "0250");
  EXPECT_EQ(panel.picture().pixel(0, 0), OutlineColour);
}

}  // namespace
