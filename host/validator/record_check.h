// record_check.h: the validator's reading of a module's records: every problem the record
// reader meets, the bitmaps the elements name, and the boxes of the clickable areas.
#pragma once
#include "host/module/module_image.h"
#include "host/validator/findings.h"

namespace gaugehost::validation {

// Reports what the records hold wrong and sets the validation's gauge name. Returns whether
// the host can run the gauge from these records (nothing was refused).
bool CheckRecords(const ModuleImage& image, Reporter& r);

}  // namespace gaugehost::validation
