// wsprintf.h: the Windows integer formatter. On Windows it is USER32's own; elsewhere ours,
// with the same conversions and limits, so a gauge's code is the same on both targets.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
// Formats into `buffer` as USER32's wsprintfA does: integers, characters and strings only
// (c d i u x X s, with the flags - 0 #, a width, a precision and the size prefixes h l),
// no floating point, and at most 1024 bytes written, NUL included. Returns the characters
// written, NUL excluded.
extern "C" int wsprintfA(char* buffer, const char* format, ...);
#endif
