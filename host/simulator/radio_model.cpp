#include "host/simulator/radio_model.h"

#include <cmath>

namespace gaugehost {

namespace {

enum Token : uint32_t {
  AdfFrequency = 16,
  AdfExtension = 18,
  Com1Active = 23,
  Nav1Active = 24,
  Nav2Active = 27,
  Transponder = 38,
  Com1Standby = 617,
  Com2Active = 870,
  Com2Standby = 871,
  Nav1Standby = 872,
  Nav2Standby = 873,
};

enum class Act { Swap, Lamp, ComWhole, ComFraction, NavWhole, NavFraction, TransponderDigit, AdfDigit };

struct Answer {
  uint32_t event;
  Act act;
  uint32_t token;
  uint32_t other;  // swap: the active frequency; digits: which nibble
  int step;        // +1 or -1
};

// clang-format off
constexpr Answer Answers[] = {
    {0x10344, Act::Swap, Com1Standby, Com1Active, 0},
    {0x10390, Act::Swap, Nav1Standby, Nav1Active, 0},
    {0x1038C, Act::Swap, Com2Standby, Com2Active, 0},
    {0x10394, Act::Swap, Nav2Standby, Nav2Active, 0},
    {0x1039F, Act::Lamp, 874, 0, 0},
    {0x103A0, Act::Lamp, 875, 0, 0},
    {0x103A1, Act::Lamp, 876, 0, 0},
    {0x103AD, Act::Lamp, 881, 0, 0},
    {0x10132, Act::Lamp, 877, 0, 0},
    {0x10133, Act::Lamp, 878, 0, 0},
    {0x10134, Act::Lamp, 879, 0, 0},
    {0x10136, Act::Lamp, 880, 0, 0},
    {0x10067, Act::ComFraction, Com1Standby, 0, +1}, {0x10066, Act::ComFraction, Com1Standby, 0, -1},
    {0x10065, Act::ComWhole,    Com1Standby, 0, +1}, {0x10064, Act::ComWhole,    Com1Standby, 0, -1},
    {0x10388, Act::ComFraction, Com2Standby, 0, +1}, {0x10386, Act::ComFraction, Com2Standby, 0, -1},
    {0x10385, Act::ComWhole,    Com2Standby, 0, +1}, {0x10384, Act::ComWhole,    Com2Standby, 0, -1},
    {0x1006B, Act::NavFraction, Nav1Standby, 0, +1}, {0x1006A, Act::NavFraction, Nav1Standby, 0, -1},
    {0x10069, Act::NavWhole,    Nav1Standby, 0, +1}, {0x10068, Act::NavWhole,    Nav1Standby, 0, -1},
    {0x1006F, Act::NavFraction, Nav2Standby, 0, +1}, {0x1006E, Act::NavFraction, Nav2Standby, 0, -1},
    {0x1006D, Act::NavWhole,    Nav2Standby, 0, +1}, {0x1006C, Act::NavWhole,    Nav2Standby, 0, -1},
    // Transponder digits from the left: nibbles 3, 2, 1, 0.
    {0x10073, Act::TransponderDigit, Transponder, 3, +1}, {0x10397, Act::TransponderDigit, Transponder, 3, -1},
    {0x10074, Act::TransponderDigit, Transponder, 2, +1}, {0x10398, Act::TransponderDigit, Transponder, 2, -1},
    {0x10075, Act::TransponderDigit, Transponder, 1, +1}, {0x10399, Act::TransponderDigit, Transponder, 1, -1},
    {0x10076, Act::TransponderDigit, Transponder, 0, +1}, {0x1039A, Act::TransponderDigit, Transponder, 0, -1},
    // ADF digit groups from the left: hundreds (with the thousands), tens, units.
    {0x10070, Act::AdfDigit, AdfFrequency, 2, +1}, {0x10082, Act::AdfDigit, AdfFrequency, 2, -1},
    {0x10071, Act::AdfDigit, AdfFrequency, 1, +1}, {0x10083, Act::AdfDigit, AdfFrequency, 1, -1},
    {0x10072, Act::AdfDigit, AdfFrequency, 0, +1}, {0x10084, Act::AdfDigit, AdfFrequency, 0, -1},
};
// clang-format on

// The BCD word of a variable: its integer, or a double that holds a whole number.
uint32_t Word(const VariableStore& variables, uint32_t token) {
  VariableValue v = variables.get(token);
  if (v.isInteger) return static_cast<uint32_t>(v.integer);
  if (v.number >= 0 && v.number <= 4294967295.0 && std::floor(v.number) == v.number)
    return static_cast<uint32_t>(v.number);
  return 0;
}

void PutWord(VariableStore& variables, uint32_t token, uint32_t word) {
  variables.setInteger(token, static_cast<int32_t>(word));
}

uint32_t Nibble(uint32_t word, int k) { return (word >> (4 * k)) & 0xF; }

uint32_t WithNibble(uint32_t word, int k, uint32_t digit) {
  return (word & ~(0xFu << (4 * k))) | ((digit & 0xF) << (4 * k));
}

// Two BCD digits, nibbles k+1 and k, as a number; -1 when either is not a decimal digit.
int Pair(uint32_t word, int k) {
  uint32_t high = Nibble(word, k + 1), low = Nibble(word, k);
  return high > 9 || low > 9 ? -1 : static_cast<int>(high * 10 + low);
}

uint32_t WithPair(uint32_t word, int k, int value) {
  return WithNibble(WithNibble(word, k + 1, static_cast<uint32_t>(value / 10)), k, static_cast<uint32_t>(value % 10));
}

// One step round [lo, hi]; a value outside starts again at lo.
int Round(int value, int lo, int hi, int step) {
  if (value < lo || value > hi) return lo;
  const int n = hi - lo + 1;
  return lo + ((value - lo + step) % n + n) % n;
}

// Whole MHz above 100 in nibbles 3 and 2.
void StepWhole(VariableStore& variables, uint32_t token, int lo, int hi, int step) {
  uint32_t word = Word(variables, token);
  PutWord(variables, token, WithPair(word, 2, Round(Pair(word, 2), lo, hi, step)));
}

// Hundredths of a MHz in nibbles 1 and 0, on a grid of `spacing` (25 or 50 kHz), shown cut
// to two digits: the channel is the highest whose shown digits do not exceed the value.
void StepFraction(VariableStore& variables, uint32_t token, int spacingKhz, int step) {
  uint32_t word = Word(variables, token);
  const int channels = 1000 / spacingKhz;
  int hundredths = Pair(word, 0);
  int channel = hundredths < 0 ? 0 : (hundredths * 10 + 9) / spacingKhz;
  if (channel >= channels) channel = channels - 1;
  channel = Round(channel, 0, channels - 1, step);
  PutWord(variables, token, WithPair(word, 0, channel * spacingKhz / 10));
}

void StepTransponder(VariableStore& variables, int nibble, int step) {
  uint32_t word = Word(variables, Transponder);
  int digit = static_cast<int>(Nibble(word, nibble));
  PutWord(variables, Transponder, WithNibble(word, nibble, static_cast<uint32_t>(Round(digit, 0, 7, step))));
}

// The ADF frequency's thousands digit is nibble 2 of the extension, its hundreds, tens and
// units nibbles 2, 1 and 0 of the frequency itself.
void StepAdf(VariableStore& variables, int nibble, int step) {
  uint32_t word = Word(variables, AdfFrequency);
  if (nibble < 2) {
    int digit = static_cast<int>(Nibble(word, nibble));
    PutWord(variables, AdfFrequency, WithNibble(word, nibble, static_cast<uint32_t>(Round(digit, 0, 9, step))));
    return;
  }
  uint32_t extension = Word(variables, AdfExtension);
  uint32_t thousands = Nibble(extension, 2), hundreds = Nibble(word, 2);
  int value = thousands > 9 || hundreds > 9 ? -1 : static_cast<int>(thousands * 10 + hundreds);
  value = Round(value, 1, 17, step);
  PutWord(variables, AdfFrequency, WithNibble(word, 2, static_cast<uint32_t>(value % 10)));
  PutWord(variables, AdfExtension, WithNibble(extension, 2, static_cast<uint32_t>(value / 10)));
}

void Swap(VariableStore& variables, uint32_t a, uint32_t b) {
  VariableValue va = variables.get(a), vb = variables.get(b);
  variables.put(a, vb);
  variables.put(b, va);
}

}  // namespace

bool AnswerRadioKeyEvent(uint32_t eventId, VariableStore& variables) {
  for (const Answer& a : Answers) {
    if (a.event != eventId) continue;
    const int nibble = static_cast<int>(a.other);
    switch (a.act) {
      case Act::Swap:
        Swap(variables, a.token, a.other);
        break;
      case Act::Lamp: {
        VariableValue v = variables.get(a.token);
        bool lit = v.isInteger ? v.integer != 0 : v.number != 0.0;
        variables.set(a.token, lit ? 0.0 : 1.0);
        break;
      }
      case Act::ComWhole:
        StepWhole(variables, a.token, 18, 36, a.step);
        break;
      case Act::ComFraction:
        StepFraction(variables, a.token, 25, a.step);
        break;
      case Act::NavWhole:
        StepWhole(variables, a.token, 8, 17, a.step);
        break;
      case Act::NavFraction:
        StepFraction(variables, a.token, 50, a.step);
        break;
      case Act::TransponderDigit:
        StepTransponder(variables, nibble, a.step);
        break;
      case Act::AdfDigit:
        StepAdf(variables, nibble, a.step);
        break;
    }
    return true;
  }
  return false;
}

}  // namespace gaugehost
