// text_encoding.h: texts from Windows (a module's names and readouts, a panel.cfg) in the
// ANSI code page 1252, as the UTF-8 the host prints, draws and writes into JSON.
#pragma once
#include <cstddef>
#include <string>

namespace gaugehost {

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), its code point in *cp; 0
// where none starts there. Overlong forms, surrogates and values past U+10FFFF are not
// well formed: the JSON writer refuses them, so no reader here may take them.
size_t Utf8SequenceAt(const std::string& s, size_t i, int* cp);
bool ValidUtf8(const std::string& s);
// UTF-8 stays as it is; anything else is read as Windows-1252.
std::string AsUtf8(const std::string& s);

}  // namespace gaugehost
