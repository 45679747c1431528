// validator.h: `gaugehost validate`: checks a gauge module the way a careful simulator
// would, reading every record and then driving the gauge with hostile values, and reports
// each fault found with a severity instead of stopping at the first.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/module_runner.h"
#include "host/validator/checks.h"

namespace gaugehost {

enum class Severity { Error, Warning, Note };

struct Finding {
  Severity severity = Severity::Error;
  std::string check;      // the id of the check that found it (checks.h)
  std::string message;    // one line, without the module's path
  std::string reproduce;  // errors and warnings: a command that makes it happen again on its own
};

struct Validation {
  std::string path;
  bool unreadable = false;  // the file could not be read at all
  std::string gauge;        // the gauge's name, once read
  std::vector<Finding> findings;
  std::vector<std::string> ran;  // the checks that ran and were reported, in the order they ran
  size_t count(Severity severity) const;
};

// Never throws for anything the module does: faults, crashes and hangs it shows under this
// host's runner become findings.
Validation ValidateModule(const std::string& path, const RunnerOptions& options, const ValidateOptions& checks = {});

const char* SeverityName(Severity severity);
// "PATH: SEVERITY: [check] message" lines, then a summary line.
std::string FormatValidation(const Validation& v);
// 2 when a file could not be read at all, else 1 when any error was found, else 0.
int ValidationStatus(const std::vector<Validation>& results);
// How many modules `validate` checks at once for `asked` jobs (0: one per processor core):
// 1 unless this host's runner keeps each copy of a module apart and survives its crashes.
size_t ValidationJobs(size_t asked, size_t modules);
// `gaugehost validate`: validates the modules, up to `jobs` at a time (see ValidationJobs),
// and hands each one's Validation to `done` in the order given, as soon as it and those before
// it are finished. Returns them all.
std::vector<Validation> ValidateModules(const std::vector<std::string>& paths, const RunnerOptions& options,
                                        const ValidateOptions& checks, size_t jobs,
                                        const std::function<void(const Validation&)>& done);

}  // namespace gaugehost
