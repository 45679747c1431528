// junit_report.h: `validate --junit FILE`: the findings as the JUnit XML that CI servers read
// (Jenkins, GitLab, GitHub's test reporters): a test suite per module, a test case per check
// that ran on it, failed where the check found an error, with the finding, the seed and the
// command that reproduces it. Warnings and notes go to the case's system-out.
//
//   std::string xml = JUnitReport(results, options);
#pragma once
#include <string>
#include <vector>

#include "host/validator/validator.h"

namespace gaugehost {

std::string JUnitReport(const std::vector<Validation>& results, const ValidateOptions& options);

}  // namespace gaugehost
