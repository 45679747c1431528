// tokens.h: the host variables the engine display reads, by token.
#pragma once
#include <stdint.h>

enum EngineDeckToken : uint32_t {
  TokenRangeSpeed = 61,      // knots, over which range is reckoned
  TokenN1LeftPointer = 128,  // 0 to 16384 = 0 to 100 % N1
  TokenN1RightPointer = 163,
  TokenFuelRightTank = 303,  // gallons
  TokenFuelLeftTank = 304,
  TokenFuelCentreTank = 305,
  TokenSpoilerPointers = 325,  // 0 to 16384, one value for both pointers
  TokenSpoilerLeftBar = 326,   // 0 to 16384
  TokenSpoilerRightBar = 327,
  TokenFlapInput = 328,     // 409.6 per unit of flap index; 16384 = index 40
  TokenOilTempLeft = 561,   // degrees Rankine
  TokenOilPressLeft = 562,  // times 0.00694 gives PSI
  TokenEgtLeft = 567,       // degrees Rankine
  TokenOilTempRight = 571,
  TokenOilPressRight = 572,
  TokenEgtRight = 577,
  TokenN1Left = 624,        // percent
  TokenN2Left = 625,        // percent
  TokenIttLeft = 631,       // degrees Rankine
  TokenFuelFlowLeft = 638,  // pounds per hour
  TokenN1Right = 643,
  TokenN2Right = 644,
  TokenIttRight = 650,
  TokenFuelFlowRight = 657,
  TokenLoadAmps = 751,
  TokenBatteryVolts = 752,
  TokenDisplayPower = 769,  // 0 = off, the cover hides the display; 1 = on
  TokenFuelTotal = 791,     // pounds
  TokenFlapAngle = 907,     // trailing-edge flap, degrees
};
