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
  Reporter(Validation& out, int progress, const ValidateOptions& options)
      : out_(out), progress_(progress), options_(options) {}

  // A finding is reported once, under the first check that made it: `context` (the values
  // it was seen with) is not part of what makes it the same finding. Findings of a check not chosen are dropped; errors
  // and warnings get the command that reproduces them.
  void add(Severity severity, const std::string& check, const std::string& message, const std::string& context = "",
           bool always = false);
  void error(const std::string& check, const std::string& message, const std::string& context = "") {
    add(Severity::Error, check, message, context);
  }
  void warning(const std::string& check, const std::string& message, const std::string& context = "") {
    add(Severity::Warning, check, message, context);
  }
  void note(const std::string& check, const std::string& message) { add(Severity::Note, check, message); }
  // An error that ends the validation (a file that cannot load, a crash, a runaway, the time
  // limit): reported whatever checks were chosen, since those chosen could not run after it.
  void stopped(const std::string& check, const std::string& message, const std::string& context = "") {
    add(Severity::Error, check, message, context, true);
  }

  // The call into the module about to be made, for a parent to name if the child dies in it.
  void calling(const std::string& what);
  // The check whose part of the course runs now: listed as run where it is reported, and the
  // check a crash of the module is laid to. `alongside`: a check that watches the others'
  // parts (writes, precision): listed, the running one unchanged.
  void ran(const std::string& check, bool alongside = false);
  // A line on standard error for a long run ("validate: PATH: soak, frame 5000 of 20000").
  void progress(const std::string& text);
  const ValidateOptions& options() const { return options_; }
  // The last line of a child's stream.
  void done();

  size_t errors() const { return out_.count(Severity::Error); }
  Validation& validation() { return out_; }

  // The parent's side: one streamed line into `out`, `calling` (and the check it is in) and `done`.
  static void Receive(const std::string& line, Validation& out, std::string& calling, std::string& check, bool& done);

 private:
  void stream(const nlohmann::json& line);

  Validation& out_;
  int progress_;
  const ValidateOptions& options_;
  std::string check_;  // the one running now
  std::set<std::string> seen_;
};

}  // namespace gaugehost::validation
