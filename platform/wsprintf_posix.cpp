// The Windows integer formatter for targets without USER32.
#include <stdarg.h>
#include <stdint.h>

#include "platform/wsprintf.h"

namespace {

// USER32 never writes more than this, NUL included, whatever the format asks for.
constexpr int OutputLimit = 1024;

// Put drops every character past the 1023rd, so long output is cut short rather than overrunning,
// and one byte is left for the terminator written at the end.
struct Output {
  char* buffer;
  int length;
  void Put(char c) {
    if (length < OutputLimit - 1) buffer[length++] = c;
  }
  void Repeat(char c, int n) {
    for (; n > 0; --n) Put(c);
  }
};

struct Directive {
  bool left = false, zero = false, alternate = false;
  int width = 0;
  int precision = -1;  // -1: none given
};

// Digits of `magnitude` in `base`, least significant first; returns how many.
int Digits(uint32_t magnitude, unsigned base, bool upper, char* out) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0;
  // The do-while yields one digit for zero, so a value of 0 prints "0" even under precision 0.
  do {
    out[n++] = set[magnitude % base];
    magnitude /= base;
  } while (magnitude);
  return n;
}

// Worked example: "%#06x" with 255 gives digits "ff" (count 2), prefix "0x", body 4 and pad 2; the
// zero flag puts the pad after the prefix, giving "0x00ff". The left flag outranks the zero flag.
void Integer(Output& out, const Directive& directive, uint32_t magnitude, bool negative, unsigned base, bool upper) {
  char digits[16];
  int count = Digits(magnitude, base, upper, digits);
  // A precision is the least number of digits, as in printf.
  int zeros = directive.precision > count ? directive.precision - count : 0;
  const char* prefix = negative ? "-" : (directive.alternate && base == 16 && magnitude) ? (upper ? "0X" : "0x") : "";
  int prefixLength = 0;
  while (prefix[prefixLength]) ++prefixLength;
  int body = prefixLength + zeros + count;
  int pad = directive.width > body ? directive.width - body : 0;
  if (!directive.left && !directive.zero) out.Repeat(' ', pad);
  for (const char* p = prefix; *p; ++p) out.Put(*p);
  if (!directive.left && directive.zero) out.Repeat('0', pad);
  out.Repeat('0', zeros);
  while (count) out.Put(digits[--count]);
  if (directive.left) out.Repeat(' ', pad);
}

void Text(Output& out, const Directive& directive, const char* text) {
  // A null string prints as "(null)"; a precision caps how many characters are taken from the
  // text.
  if (!text) text = "(null)";
  int length = 0;
  while (text[length] && (directive.precision < 0 || length < directive.precision)) ++length;
  int pad = directive.width > length ? directive.width - length : 0;
  // Unlike an integer's, a string's zero flag pads with '0' characters on the left.
  if (!directive.left) out.Repeat(directive.zero ? '0' : ' ', pad);
  for (int i = 0; i < length; ++i) out.Put(text[i]);
  if (directive.left) out.Repeat(' ', pad);
}

}  // namespace

extern "C" int wsprintfA(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Output out{buffer, 0};
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    ++f;
    Directive directive;
    for (;; ++f) {
      if (*f == '-')
        directive.left = true;
      else if (*f == '0')
        directive.zero = true;
      else if (*f == '#')
        directive.alternate = true;
      else
        break;
    }
    while (*f >= '0' && *f <= '9') directive.width = directive.width * 10 + (*f++ - '0');
    // A '.' followed by no digits sets precision 0, not none.
    if (*f == '.') {
      directive.precision = 0;
      for (++f; *f >= '0' && *f <= '9'; ++f) directive.precision = directive.precision * 10 + (*f - '0');
    }
    // Every integer is 32 bits here: h and l name the same width.
    while (*f == 'h' || *f == 'l') ++f;
    switch (*f) {
      case 'd':
      case 'i': {
        int32_t v = va_arg(args, int32_t);
        // Negating in unsigned arithmetic keeps INT32_MIN whole: -2147483648 becomes magnitude
        // 2147483648, which int32_t could not hold.
        uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        Integer(out, directive, magnitude, v < 0, 10, false);
        break;
      }
      case 'u':
        Integer(out, directive, va_arg(args, uint32_t), false, 10, false);
        break;
      case 'x':
      case 'X':
        Integer(out, directive, va_arg(args, uint32_t), false, 16, *f == 'X');
        break;
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        // A width of 0 asks for -1 spaces, which Repeat treats as none.
        out.Repeat(' ', directive.left ? 0 : directive.width - 1);
        out.Put(c);
        out.Repeat(' ', directive.left ? directive.width - 1 : 0);
        break;
      }
      case 's':
        Text(out, directive, va_arg(args, const char*));
        break;
      // Stepping back lets the outer loop's ++f land on the terminator, so the loop ends there
      // instead of reading past it.
      case '\0':
        --f;  // a lone '%' at the end prints nothing
        break;
      default:
        // Anything else, "%%" included, stands for itself.
        out.Put(*f);
        break;
    }
  }
  va_end(args);
  // The terminator goes at out.length, at most 1023, and is not counted in the result.
  buffer[out.length] = 0;
  return out.length;
}
