// msvcrt_format.h: the texts the module's runtime formatters produce, made by the host for
// the emulated modules: msvcrt's printf family (its own rounding and its 1.#INF, 1.#QNAN,
// -1.#IND texts) and USER32's wsprintfA (integers and strings only, 1024 characters at most).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace gaugehost::emu {

// Where the variable arguments come from: successive stack words of the caller.
struct FormatArgs {
  std::function<uint32_t()> word;               // the next 32-bit argument
  std::function<std::string(uint32_t)> string;  // the text at a module address ("(null)" for 0)
};

// msvcrt's printf conversion of `format` with arguments taken from `args`.
std::string FormatMsvcrt(const std::string& format, const FormatArgs& args);

// USER32's wsprintfA: the whole text it writes, without the NUL, cut at 1023 characters.
std::string FormatWsprintf(const std::string& format, const FormatArgs& args);

// One double as msvcrt prints it with a conversion such as "%.2f", "%e" or "%10.3g".
std::string MsvcrtDouble(const std::string& conversion, double value);

}  // namespace gaugehost::emu
