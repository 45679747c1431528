// radio_model.h: the radios behind a radio stack gauge, as simple as a user needs to see
// clicks take effect. The gauge only sends tuning key events; this answers them by
// changing the host variables the gauge shows (BCD frequencies and codes, selector lamps).
//
//   COM standby:  whole MHz 118-136 and back round; the fraction in 25 kHz channels shown
//                 as two digits (.00 .02 .05 .07 ... .97), wrapping inside the MHz as a
//                 radio's inner knob does, without carrying into it.
//   NAV standby:  whole MHz 108-117 round; the fraction in 50 kHz steps .00 to .95, wrapping.
//   Swap buttons: exchange active and standby of their radio.
//   Transponder:  each of the four digits 0-7, round.
//   ADF:          the first digit group steps the hundreds together with the thousands
//                 (1 to 17, i.e. 100-1799 kHz), the others the tens and the units, each round.
//   Selectors:    toggle their lamp between 0.0 and 1.0.
// Values are written back as 32-bit integers (BCD) or doubles (lamps); a value that is not
// a valid frequency of its radio steps to the lowest one.
#pragma once
#include <cstdint>

#include "host/simulator/variables.h"

namespace gaugehost {

// Acts on one key event; false, and nothing changed, for an event that is not a radio's.
bool AnswerRadioKeyEvent(uint32_t eventId, VariableStore& variables);

}  // namespace gaugehost
