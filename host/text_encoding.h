// text_encoding.h: texts from Windows (a module's names and readouts, a panel.cfg) in the
// ANSI code page 1252, as the UTF-8 the host prints, draws and writes into JSON.
#pragma once
#include <string>

namespace gaugehost {

bool ValidUtf8(const std::string& s);
// UTF-8 stays as it is; anything else is read as Windows-1252.
std::string AsUtf8(const std::string& s);

}  // namespace gaugehost
