// file_check.h: the validator's look at the module file itself, before anything of it runs:
// the libraries and functions it imports, and its version resource.
#pragma once
#include "host/module_runner.h"
#include "host/validator/findings.h"

namespace gaugehost::validation {

// Findings under "file": imports this host cannot bind (errors), libraries a gauge does not
// need, and a version resource missing, malformed or not at 1.0.0.0 (warnings).
void CheckModuleFile(const ModuleFileFacts& facts, Reporter& r);

}  // namespace gaugehost::validation
