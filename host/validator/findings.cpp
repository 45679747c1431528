// The validator's findings: reported once each, streamed from a child, printed and counted.
#include "host/validator/findings.h"

#include <algorithm>
#include <cstdio>

#include "host/base/message_format.h"
#include "host/base/system.h"

namespace gaugehost {

namespace validation {

// `always` bypasses the level, --only and --skip, but not the de-duplication below.
void Reporter::add(Severity severity, const std::string& check, const std::string& message, const std::string& context,
                   bool always) {
  if (!always && !options_.reports(check)) return;
  // Once, under the first check that saw it: a callback that misbehaves on a value does so in
  // every later part of the course that sets it.
  if (!seen_.insert(message).second) return;
  // The context is appended only after de-duplication, so it never affects what counts as a
  // repeat.
  Finding f{severity, check, message + context, ""};
  // Notes get no reproduction. Errors and warnings get the command, the options that pin this
  // check, and the quoted module path.
  if (severity != Severity::Note)
    f.reproduce = options_.command + " " + options_.reproduce(check) + " " + ShellWord(out_.path);
  out_.findings.push_back(f);
  // Each kept finding is also written as one JSON line, in the shape Receive reads back.
  stream({{"finding",
           {{"severity", static_cast<int>(severity)},
            {"check", check},
            {"message", f.message},
            {"reproduce", f.reproduce}}}});
}

// The message names the current check_, which Receive stores alongside the callback being called.
void Reporter::calling(const std::string& what) { stream({{"calling", what}, {"check", check_}}); }

void Reporter::ran(const std::string& check, bool alongside) {
  // Checks run alongside the current one are recorded without changing check_, so calling() keeps
  // naming the main check.
  if (!alongside) check_ = check;
  if (!options_.reports(check)) return;
  // A check is listed once, in the order it first ran, and only when it is reported.
  if (std::find(out_.ran.begin(), out_.ran.end(), check) != out_.ran.end()) return;
  out_.ran.push_back(check);
  stream({{"ran", check}});
}

void Reporter::progress(const std::string& text) {
  std::fprintf(stderr, "validate: %s: %s\n", out_.path.c_str(), text.c_str());
  std::fflush(stderr);
}

void Reporter::done() { stream({{"done", true}, {"gauge", out_.gauge}, {"unreadable", out_.unreadable}}); }

void Reporter::stream(const nlohmann::json& line) {
  // A negative progress_ means nothing is streamed; the findings then live only in out_.
  if (progress_ >= 0) sys::WriteAll(progress_, line.dump() + "\n");
}

void Reporter::Receive(const std::string& text, Validation& out, std::string& calling, std::string& check, bool& done) {
  // Exceptions are off, so text that does not parse becomes a discarded value that contains none
  // of the keys, and the line is ignored.
  nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
  if (line.contains("calling")) {
    calling = line["calling"].get<std::string>();
    check = line["check"].get<std::string>();
  } else if (line.contains("ran")) {
    // No de-duplication happens here, because the child's ran() already lists each check once.
    out.ran.push_back(line["ran"].get<std::string>());
  } else if (line.contains("finding")) {
    const nlohmann::json& f = line["finding"];
    out.findings.push_back({static_cast<Severity>(f["severity"].get<int>()), f["check"].get<std::string>(),
                            f["message"].get<std::string>(), f["reproduce"].get<std::string>()});
  } else if (line.contains("done")) {
    done = true;
    out.gauge = line["gauge"].get<std::string>();
    out.unreadable = line["unreadable"].get<bool>();
  }
}

}  // namespace validation

// These counts feed both FormatValidation's totals and ValidationStatus.
size_t Validation::count(Severity severity) const {
  return static_cast<size_t>(
      std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    // Any value other than Error or Warning prints as "note".
    default:
      return "note";
  }
}

std::string FormatValidation(const Validation& v) {
  std::string out;
  for (const Finding& f : v.findings) {
    out += v.path + ": " + SeverityName(f.severity) + ": [" + f.check + "] " + f.message + "\n";
    if (!f.reproduce.empty()) out += "  reproduce: " + f.reproduce + "\n";
  }
  auto plural = [](size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); };
  // The gauge name appears, quoted, only when it is known. An example summary is: path: "name": 1
  // error, 0 warnings, 2 notes.
  out += v.path + ": " + (v.gauge.empty() ? "" : "\"" + v.gauge + "\": ") + plural(v.count(Severity::Error), "error") +
         ", " + plural(v.count(Severity::Warning), "warning") + ", " + plural(v.count(Severity::Note), "note") + "\n";
  return out;
}

int ValidationStatus(const std::vector<Validation>& results) {
  int status = 0;
  for (const Validation& v : results) {
    // An unreadable module returns 2 at once, even if an earlier result had set 1. Otherwise the
    // status is 1 if any result has an error, else 0; warnings and notes never change it.
    if (v.unreadable) return 2;
    if (v.count(Severity::Error)) status = 1;
  }
  return status;
}

}  // namespace gaugehost
