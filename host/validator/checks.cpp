// The validator's check table and what each level runs (see checks.h).
#include "host/validator/checks.h"

namespace gaugehost {

// The table is a function-local static, built on the first call and returned by reference, so the
// pointers FindCheck hands out stay valid for the rest of the run. reaches() depends on the row
// order: run checks come in the order the course meets them.
const std::vector<CheckInfo>& Checks() {
  // clang-format off
  static const std::vector<CheckInfo> table = {
      // id             level run    what it looks at
      {"file",           1, false, "imports this host cannot bind, libraries a gauge does not need, the version resource"},
      {"exports",        1, false, "the module exports Linkage and ImportTable, and nothing else"},
      {"linkage",        1, false, "the Linkage record: its size, version and gauge table"},
      {"header",         1, false, "each gauge header: size, name, its callbacks and element list inside the module"},
      {"chain",          1, false, "the element chain: kinds, links, children, no loops, variables and calibration tables"},
      {"failures",       1, false, "the failure lists elements name"},
      {"tooltip",        1, false, "tooltip texts and their arguments"},
      {"bitmaps",        1, false, "every bitmap an element names is carried, 8 bits per pixel, window and picture in shape"},
      {"mouse",          1, false, "mouse areas: records, boxes on the background and apart from each other"},
      {"load",           1, true,  "the module loads, sets up and draws a first frame without a fault"},
      {"codes",          2, true,  "service codes the frame never sends are ignored"},
      {"hostile",        3, true,  "every variable at each hostile value (NaN, infinities, huge, tiny, BCD nibbles), a frame each"},
      {"clicks",         3, true,  "every clickable area clicked every 16th round; mouse callbacks return 0"},
      {"writes",         3, true,  "no callback writes outside its ImageFlags, its text buffer and the module's globals"},
      {"precision",      4, true,  "texts are the same at 24, 53 and 64 bits of x87 precision, on every hostile value"},
      {"mixed",          5, true,  "rounds of mixed hostile values from the seed: 64; 256 from level 6; 1024 from 8, any bits too"},
      {"click-states",   7, true,  "every clickable area clicked in every state: after every round"},
      {"precision-all",  8, true,  "texts compared at the three precisions through the mixed rounds too"},
      {"soak",          10, true,  "20,000 frames of mixed values, every area clicked every 16th frame"},
      {"reload",         5, true,  "removed and set up again in one load, then loaded afresh: twice, ten times from level 8"},
      {"teardown",       1, true,  "removal, module-deinit and the library's own detach run without a fault"},
  };
  // clang-format on
  return table;
}

// This is a linear search by id. It returns a pointer into the static table, or nullptr when no
// row has that id.
const CheckInfo* FindCheck(const std::string& id) {
  for (const CheckInfo& c : Checks())
    if (id == c.id) return &c;
  return nullptr;
}

bool ValidateOptions::reports(const std::string& id) const {
  const CheckInfo* c = FindCheck(id);
  // An unknown id is never reported. --skip overrides both --only and the level.
  if (!c || skip.count(id)) return false;
  // With no --only, the level decides: at the default level 5, "mixed" (level 5) is reported and
  // "click-states" (level 7) is not. With --only, the level plays no part: only = {"soak"} at
  // level 1 reports soak and nothing else.
  return only.empty() ? c->level <= level : only.count(id) > 0;
}

bool ValidateOptions::reaches(const std::string& id) const {
  // `from` becomes true at id's own row and stays true, so the loop asks whether id or any run
  // check after it is reported. With only = {"clicks"}, reaches("hostile") is true and
  // reaches("precision") is false.
  bool from = false;
  for (const CheckInfo& c : Checks()) {
    from = from || id == c.id;
    // Teardown ends every run that loads the module, wherever the course stops.
    if (from && c.run && std::string(c.id) != "teardown" && reports(c.id)) return true;
  }
  // The id is unknown, or no reported run check sits at or after it.
  return false;
}

std::string ValidateOptions::reproduce(const std::string& id) const {
  // --only pins the reproduction to one check whatever the level, and --seed brings the same mixed
  // values back.
  std::string out = "--only " + id + " --seed " + std::to_string(seed);
  // The level is written only when it is not the default, since it still shapes the course under
  // --only. Level 8 with seed 7 gives "--only mixed --seed 7 --level 8".
  if (level != DefaultLevel) out += " --level " + std::to_string(level);
  return out;
}

// The set is sorted, so only the alphabetically first unknown name is reported.
std::string UnknownCheck(const std::set<std::string>& ids) {
  for (const std::string& id : ids)
    if (!FindCheck(id)) return "unknown check '" + id + "' (see validate --list-checks)";
  return "";
}

Course CourseAt(const ValidateOptions& o) {
  // These are the Course fields in order: 64 mixed rounds, 2 reload cycles, no soak and all three
  // flags off, which is the course up to level 7 except for the round count.
  Course c{64, 2, 0, false, false, false};
  if (o.level >= 6) c.mixedRounds = 256;
  // This replaces every field, including the 256 rounds set above. anyBits stays on, while the two
  // flags set here are overwritten next.
  if (o.level >= 8) c = {1024, 10, 0, true, true, true};
  // A check named by --only runs whatever the level.
  c.clickEveryRound = o.reports("click-states");
  c.twinsThroughout = o.reports("precision-all");
  // Through the level alone, soak is reported only at level 10; otherwise soakFrames stays 0.
  if (o.reports("soak")) c.soakFrames = 20000;
  return c;
}

}  // namespace gaugehost
