// The validator's findings: reported once each, streamed from a child, printed and counted.
#include "host/validator/findings.h"

#include <algorithm>

#include "host/base/system.h"

namespace gaugehost {

namespace validation {

void Reporter::add(Severity severity, const std::string& check, const std::string& message,
                   const std::string& context) {
  if (!seen_.insert(check + "\n" + message).second) return;
  out_.findings.push_back({severity, check, message + context});
  stream({{"finding", {{"severity", static_cast<int>(severity)}, {"check", check}, {"message", message + context}}}});
}

void Reporter::calling(const std::string& what) { stream({{"calling", what}}); }

void Reporter::done() { stream({{"done", true}, {"gauge", out_.gauge}, {"unreadable", out_.unreadable}}); }

void Reporter::stream(const nlohmann::json& line) {
  if (progress_ >= 0) sys::WriteAll(progress_, line.dump() + "\n");
}

void Reporter::Receive(const std::string& text, Validation& out, std::string& calling, bool& done) {
  nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
  if (line.contains("calling")) {
    calling = line["calling"].get<std::string>();
  } else if (line.contains("finding")) {
    const nlohmann::json& f = line["finding"];
    out.findings.push_back({static_cast<Severity>(f["severity"].get<int>()), f["check"].get<std::string>(),
                            f["message"].get<std::string>()});
  } else if (line.contains("done")) {
    done = true;
    out.gauge = line["gauge"].get<std::string>();
    out.unreadable = line["unreadable"].get<bool>();
  }
}

}  // namespace validation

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
    default:
      return "note";
  }
}

std::string FormatValidation(const Validation& v) {
  std::string out;
  for (const Finding& f : v.findings)
    out += v.path + ": " + SeverityName(f.severity) + ": [" + f.check + "] " + f.message + "\n";
  auto plural = [](size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); };
  out += v.path + ": " + (v.gauge.empty() ? "" : "\"" + v.gauge + "\": ") + plural(v.count(Severity::Error), "error") +
         ", " + plural(v.count(Severity::Warning), "warning") + ", " + plural(v.count(Severity::Note), "note") + "\n";
  return out;
}

int ValidationStatus(const std::vector<Validation>& results) {
  int status = 0;
  for (const Validation& v : results) {
    if (v.unreadable) return 2;
    if (v.count(Severity::Error)) status = 1;
  }
  return status;
}

}  // namespace gaugehost
