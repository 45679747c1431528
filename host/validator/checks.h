// checks.h: the validator's checks, one row each: an id, the level from which it runs, and
// one line on what it looks at. `validate --list-checks` prints the table; --level, --only
// and --skip choose from it; every finding carries the id of the check that made it.
//
//   ValidateOptions o;            // level 5, seed 12345: the course `validate` runs by default
//   o.only = {"hostile"};         // report only these (the run still goes through the course
//   if (o.reports("hostile"))...  // up to them, so that a finding comes back the same)
//
// The static checks read the file and its records; the run checks drive the gauge, in the
// order of the table. A run check's part of the course may change what the gauge holds when
// the next part starts (clicks, for one), so a skipped or unnamed check that comes before a
// named one still runs, unreported; only the x87 precision twins and the write watch, which
// change nothing, are left out when nobody asks for them.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace gaugehost {

struct CheckInfo {
  const char* id;           // what --only, --skip and each finding name it by
  int level;                // it runs at this --level and above
  bool run;                 // false: reads the file and records; true: drives the gauge
  const char* description;  // one line, for --list-checks and the JUnit report
};

// Every check, static ones first, run checks in the order the course reaches them.
const std::vector<CheckInfo>& Checks();
const CheckInfo* FindCheck(const std::string& id);

constexpr int DefaultLevel = 5, MaxLevel = 10;
constexpr uint64_t DefaultSeed = 12345;

// What `validate` was asked to run. Filled by the command line, read by every check.
struct ValidateOptions {
  int level = DefaultLevel;
  uint64_t seed = DefaultSeed;
  std::set<std::string> only, skip;  // check ids, known to Checks()
  int timeoutSeconds = 0;            // for each module; 0: no limit but the host's hang limit
  // The command a reproduction starts with, with the options before it that change what a
  // module does ("gaugehost --x87 24 validate").
  std::string command = "gaugehost validate";

  // Whether findings of `id` are reported: chosen by --only (whatever its level) or by the
  // level, and not skipped.
  bool reports(const std::string& id) const;
  // Whether the run must go through `id`'s part of the course: it or a later run check is
  // reported.
  bool reaches(const std::string& id) const;
  // The options as `validate` takes them, for a command that reproduces a finding of `id`.
  std::string reproduce(const std::string& id) const;
};

// Checks an --only or --skip list: "unknown check 'x' (see --list-checks)" for a name that is
// no check's id; empty when all are known.
std::string UnknownCheck(const std::set<std::string>& ids);

// How many rounds of mixed hostile values, loads and frames the level gives, and the parts
// the reported checks add.
struct Course {
  size_t mixedRounds;    // after every hostile value once
  int reloadCycles;      // removal and set-up in one load, then fresh loads: each this often
  size_t soakFrames;     // 0 below level 10
  bool clickEveryRound;  // click-states: every area after every round, not every 16th
  bool twinsThroughout;  // precision-all: the twins go on through the mixed rounds
  bool anyBits;          // level 8 and up: mixed values also any bit pattern, not only the list
};
Course CourseAt(const ValidateOptions& options);

}  // namespace gaugehost
