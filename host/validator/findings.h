// findings.h: how the validator's checks report. Each check adds findings to the Validation
// through one Reporter; a validation isolated in a child process also streams each finding,
// and the call it is in, to its parent as it goes (see validator.cpp).
#pragma once
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "host/validator/validator.h"

namespace gaugehost::validation {

class Reporter {
 public:
  // `progress`: the descriptor a child streams to, one JSON line each; -1 for none.
  Reporter(Validation& out, int progress) : out_(out), progress_(progress) {}

  // A finding is reported once: `context` (the values it was seen with) is not part of
  // what makes it the same finding.
  void add(Severity severity, const std::string& check, const std::string& message, const std::string& context = "");
  void error(const std::string& check, const std::string& message, const std::string& context = "") {
    add(Severity::Error, check, message, context);
  }
  void warning(const std::string& check, const std::string& message, const std::string& context = "") {
    add(Severity::Warning, check, message, context);
  }
  void note(const std::string& check, const std::string& message) { add(Severity::Note, check, message); }

  // The call into the module about to be made, for a parent to name if the child dies in it.
  void calling(const std::string& what);
  // The last line of a child's stream.
  void done();

  size_t errors() const { return out_.count(Severity::Error); }
  Validation& validation() { return out_; }

  // The parent's side: one streamed line into `out`, `calling` and `done`.
  static void Receive(const std::string& line, Validation& out, std::string& calling, bool& done);

 private:
  void stream(const nlohmann::json& line);

  Validation& out_;
  int progress_;
  std::set<std::string> seen_;
};

}  // namespace gaugehost::validation
