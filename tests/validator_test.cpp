// The validator against modules with one known fault each, and against our six gauges,
// which must come through without an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/validator/validator.h"

using namespace gaugehost;

namespace {

std::string Gauge(const std::string& name) { return std::string(GAUGES_DIR) + "/" + name + ".gau"; }
std::string Broken(const std::string& name) { return std::string(BROKEN_DIR) + "/" + name + ".gau"; }

std::string Listing(const Validation& v) { return FormatValidation(v); }

// Findings of `severity` whose message holds `text`.
size_t Matching(const Validation& v, Severity severity, const std::string& text) {
  size_t n = 0;
  for (const Finding& f : v.findings)
    if (f.severity == severity && f.message.find(text) != std::string::npos) ++n;
  return n;
}

TEST(Validator, FindsEachFixturesFaultWithItsSeverityAndNothingElseWrong) {
  struct Case {
    std::string path;
    Severity severity;
    std::string text;
    bool onlyFault;  // the rest of the module is sound: no other error
  };
  std::vector<Case> cases = {
      {Broken("Kv_Broken2"), Severity::Error, "element chain loops: element 2's children lead back to element 1",
       false},
      {Gauge("Kv_FaultBitmap"), Severity::Error,
       "element 4 (static) names bitmap 0x600 (1536) for its bitmap, which the module does not carry", true},
      {Gauge("Kv_FaultExport"), Severity::Warning,
       "exports ExtraExport; a gauge module exports only Linkage and ImportTable", true},
      {Gauge("Kv_FaultOverrun"), Severity::Error, "element 2's callback wrote past the end of its 32-byte text buffer",
       true},
      // Seen by the write watch where there is one, else by comparing the records after each call.
      {Gauge("Kv_FaultRecord"), Severity::Error,
       Capabilities().watchesWrites
           ? "element 2's callback wrote into element 2 (string) (4 bytes at +8); only its ImageFlags at +48"
           : "element 2's callback changed element 2 (string) at +8",
       true},
  };
  // Its update step calls a host entry nobody provides when token 503 is 1: the run stops
  // there (the emulator) or the host process does (in process, in a child the validator
  // forks), and the next module is still validated. Windows has no fork: there the module
  // would take the validating host with it.
#ifndef _WIN32
  cases.push_back({Gauge("Kv_TestFixture"), Severity::Error,
                   Capabilities().survivesModuleCrash
                       ? "the module faulted in the service callback (code 6)"
                       : "stopped the host (exit status 70) in the service callback (code 6)",
                   false});
#endif
  for (const auto& c : cases) {
    Validation v = ValidateModule(c.path, {});
    EXPECT_GE(Matching(v, c.severity, c.text), 1u) << c.text << "\n" << Listing(v);
    if (c.onlyFault) {
      EXPECT_EQ(v.count(Severity::Error), c.severity == Severity::Error ? Matching(v, Severity::Error, c.text) : 0u)
          << Listing(v);
      EXPECT_NE(Listing(v).find("ran 2"), std::string::npos) << "the gauge was run through\n" << Listing(v);
    }
    EXPECT_EQ(ValidationStatus({v}), c.severity == Severity::Error ? 1 : 0) << Listing(v);
  }
}

// A module whose update never returns: the first call that runs away stops the run, and the
// module is not called again (not even to be removed), so that its validation costs one time
// limit, not one for each of the twenty faults the run would otherwise collect.
TEST(Validator, AModuleThatLoopsIsStoppedAtItsFirstRunaway) {
  if (!Capabilities().survivesModuleCrash) GTEST_SKIP() << "this host stops a looping module by its child's time limit";
  Validation v = ValidateModule(Gauge("Kv_FaultLoop"), {});
  EXPECT_EQ(Matching(v, Severity::Error, "(a runaway loop)"), 1u) << Listing(v);
  EXPECT_EQ(Matching(v, Severity::Error, "was not called"), 0u) << Listing(v);
  EXPECT_EQ(Matching(v, Severity::Note, "stopped after a call ran away, the module not called again"), 1u)
      << Listing(v);
  EXPECT_EQ(ValidationStatus({v}), 1);
}

TEST(Validator, ReportsAFileItCannotReadApartFromAFaultyModule) {
  Validation missing = ValidateModule(Gauge("Kv_Nothing"), {});
  Validation notModule = ValidateModule(Broken("NotAModule"), {});
  EXPECT_TRUE(missing.unreadable);
  EXPECT_FALSE(notModule.unreadable);
  // Said in the words of the module format this host runs: PE32 for Windows, ELF32 for Linux.
  EXPECT_EQ(Matching(notModule, Severity::Error, "not a PE32 module") +
                Matching(notModule, Severity::Error, "not an ELF32 module"),
            1u)
      << Listing(notModule);
  EXPECT_EQ(ValidationStatus({notModule}), 1);
  EXPECT_EQ(ValidationStatus({notModule, missing}), 2);
}

TEST(Validator, OurSixModulesValidateWithoutAnError) {
  // With the sound library found, as beside an installed host, and without: what the library
  // and its C runtime write in their own image is not the gauge's doing.
  for (const std::string& soundDir : {std::string(), std::string(SOUND_DIR)}) {
    std::vector<Validation> results;
    for (const char* name :
         {"Kv_PitotDial", "Kv_BaroDial", "Kv_EngineDeck", "Kv_WarnPanel", "Kv_TunerBank", "Kv_InfoStrip"}) {
      results.push_back(ValidateModule(Gauge(name), {soundDir, X87Precision::Unchanged, nullptr}));
      const Validation& v = results.back();
      EXPECT_EQ(v.count(Severity::Error), 0u) << "sound folder '" << soundDir << "'\n" << Listing(v);
      EXPECT_EQ(v.gauge, name);
      EXPECT_EQ(Matching(v, Severity::Note, "ran 2"), 1u) << "hostile frames ran\n" << Listing(v);
    }
    EXPECT_EQ(ValidationStatus(results), 0);
  }
}

}  // namespace
