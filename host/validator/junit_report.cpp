// The validator's findings as JUnit XML (see junit_report.h).
#include "host/validator/junit_report.h"

#include "host/base/file_names.h"

namespace gaugehost {

namespace {

// Text and attribute values: the five characters XML reserves escaped; control characters
// (which XML 1.0 cannot carry at all) and bytes that are no UTF-8 (a module's own texts may
// be in any code page) as '?'.
std::string Xml(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      bool sound = n && i + n <= text.size();
      for (size_t k = 1; sound && k < n; ++k) sound = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (!sound) {
        out += '?';
        continue;
      }
      out.append(text, i, n);
      i += n - 1;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c < 0x20 && c != '\n' && c != '\t' ? '?' : static_cast<char>(c);
    }
  }
  return out;
}

struct Case {
  std::string check;
  std::vector<const Finding*> errors, others;
};

}  // namespace

std::string JUnitReport(const std::vector<Validation>& results, const ValidateOptions& options) {
  size_t tests = 0, failures = 0;
  std::string suites;
  for (const Validation& v : results) {
    std::vector<Case> cases;
    for (const std::string& id : v.ran) cases.push_back({id, {}, {}});
    auto caseOf = [&](const std::string& id, bool add) -> Case* {
      for (Case& c : cases)
        if (c.check == id) return &c;
      if (!add) return nullptr;
      cases.push_back({id, {}, {}});  // an error that stopped the run before its check ran
      return &cases.back();
    };
    for (const Finding& f : v.findings) {
      // A note of a check that did not run (the precisions on a host that cannot compare
      // them) has no case to go with.
      Case* c = caseOf(f.check, f.severity == Severity::Error);
      if (c) (f.severity == Severity::Error ? c->errors : c->others).push_back(&f);
    }
    size_t failed = 0;
    std::string body;
    const std::string suite = BaseName(v.path);
    for (const Case& c : cases) {
      body += "    <testcase classname=\"" + Xml(suite) + "\" name=\"" + Xml(c.check) + "\">\n";
      if (!c.errors.empty()) {
        ++failed;
        std::string text;
        for (const Finding* f : c.errors) text += f->message + "\n  reproduce: " + f->reproduce + "\n";
        body += "      <failure message=\"" + Xml(c.errors.front()->message) + "\" type=\"" + Xml(c.check) + "\">" +
                Xml(text + "seed: " + std::to_string(options.seed) + "\n") + "</failure>\n";
      }
      if (!c.others.empty()) {
        std::string text;
        for (const Finding* f : c.others) text += std::string(SeverityName(f->severity)) + ": " + f->message + "\n";
        body += "      <system-out>" + Xml(text) + "</system-out>\n";
      }
      body += "    </testcase>\n";
    }
    tests += cases.size();
    failures += failed;
    suites += "  <testsuite name=\"" + Xml(suite) + "\" tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
              std::to_string(failed) + "\" errors=\"0\" skipped=\"0\">\n" + "    <properties>\n" +
              "      <property name=\"path\" value=\"" + Xml(v.path) + "\"/>\n" +
              "      <property name=\"seed\" value=\"" + std::to_string(options.seed) + "\"/>\n" +
              "      <property name=\"level\" value=\"" + std::to_string(options.level) + "\"/>\n" +
              "    </properties>\n" + body + "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"gaugehost validate\" tests=\"" +
         std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\">\n" + suites + "</testsuites>\n";
}

}  // namespace gaugehost
