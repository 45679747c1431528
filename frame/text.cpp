// Readout text into the host's buffer, always NUL-terminated within its capacity.
#include "frame/text.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// The C runtime formats and parses numbers in the x87 unit, at whatever precision the caller
// left set: a simulator's 3D driver commonly leaves 24 bits, and the digits printed then
// differ. Formatting and parsing run at the unit's full 64 bits, and the caller's control
// word is put back afterwards.
#if defined(__i386__) || defined(__x86_64__)
inline uint16_t FullX87Precision() {
  uint16_t saved, full;
  __asm__ volatile("fnstcw %0" : "=m"(saved));
  full = static_cast<uint16_t>(saved | 0x0300);
  __asm__ volatile("fldcw %0" : : "m"(full));
  return saved;
}
inline void RestoreX87(uint16_t saved) { __asm__ volatile("fldcw %0" : : "m"(saved)); }
#else
inline uint16_t FullX87Precision() { return 0; }
inline void RestoreX87(uint16_t) {}
#endif

}  // namespace

void WriteText(StringElement* element, const char* format, ...) {
  char* buffer = element->TextBuffer;
  if (!buffer) return;
  va_list args;
  va_start(args, format);
  uint16_t saved = FullX87Precision();
  vsnprintf(buffer, TextBufferCapacity, format, args);
  RestoreX87(saved);
  va_end(args);
}

double ParseDecimal(const char* text) {
  uint16_t saved = FullX87Precision();
  double value = atof(text);
  RestoreX87(saved);
  return value;
}

double ReadoutText(ElementRecord* element, const char* format, float value) {
  element->ImageFlags |= ImageFlagUpdated;
  WriteText(As<StringElement>(element), format, static_cast<double>(value));
  return 0.0;
}
