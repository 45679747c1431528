// hostile_run.h: the validator's run of a gauge: every variable it reads set to hostile
// values (NaN, infinities, huge and tiny numbers, every BCD nibble), its areas clicked, its
// service codes called out of order, loaded, removed and loaded again; every fault, every
// write outside what a callback may write, and every text that changes with the x87
// precision is a finding, and the run goes on.
#pragma once
#include <string>

#include "host/module_runner.h"
#include "host/validator/findings.h"

namespace gaugehost::validation {

// Runs the gauge at `path`, whose records the host accepts. Faults end a call, not the run;
// after 20 of them the run stops.
void RunHostile(const std::string& path, const RunnerOptions& options, Reporter& r);

}  // namespace gaugehost::validation
