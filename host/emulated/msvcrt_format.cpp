// The runtime's formatters as the emulated modules meet them. msvcrt converts a double to at
// most 17 significant digits, then rounds that digit text half up at the precision asked for,
// and spells infinities and NaNs as "1.#INF", "1.#QNAN", "1.#SNAN" and "-1.#IND", rounding
// those texts character by character too ("%.2f" of infinity is "1.#J").
#include "host/emulated/msvcrt_format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/base/error.h"

namespace gaugehost::emu {

namespace {

// The most a formatter writes: wsprintfA's buffer is 1,024 characters with its NUL; msvcrt has
// no limit of its own, and a mebibyte is far past any text a gauge shows.
constexpr size_t WsprintfMost = 1023, MsvcrtMost = size_t(1) << 20;

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1, precision = -1;
  int size = 32;  // bits of an integer argument
  char type = 0;
};

// Adds one to the last character of `text`, carrying through nines (digits only carry).
bool Increment(std::string& text) {
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '.') continue;
    if (text[i] == '9') {
      text[i] = '0';
      continue;
    }
    ++text[i];
    return false;
  }
  return true;  // carried out of the first digit
}

// 17 significant digits of |v| (v finite), and the decimal exponent of the first.
void Digits17(double v, std::string& digits, int& exponent) {
  char text[40];
  std::snprintf(text, sizeof text, "%.16e", std::fabs(v));
  digits.assign(1, text[0]);
  digits.append(text + 2, 16);
  exponent = std::atoi(std::strchr(text, 'e') + 1);
  if (std::fabs(v) == 0.0) exponent = 0;
}

// The first `count` digits of `digits` (zeros past its end), rounded half up on the digit
// that follows. Returns true when the rounding carried into a new leading digit.
bool RoundDigits(const std::string& digits, long count, std::string& out) {
  out.clear();
  if (count < 0) return false;
  for (long i = 0; i < count; ++i) out.push_back(i < static_cast<long>(digits.size()) ? digits[i] : '0');
  char next = count < static_cast<long>(digits.size()) ? digits[count] : '0';
  if (next < '5') return false;
  if (out.empty() || Increment(out)) {
    out.insert(out.begin(), '1');
    return true;
  }
  return false;
}

std::string ExponentText(int e) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%03d", e < 0 ? '-' : '+', e < 0 ? -e : e);
  return text;
}

// Fixed notation of a finite magnitude with `precision` decimals.
std::string Fixed(double v, int precision, bool alt) {
  std::string digits, kept;
  int exponent;
  Digits17(v, digits, exponent);
  long before = exponent + 1;  // digits before the point, negative for a small magnitude
  // `kept` holds the digits from the first significant one up to the last decimal asked for.
  if (RoundDigits(digits, before + precision, kept)) ++before;
  long total = before + precision;
  if (static_cast<long>(kept.size()) < total) kept.insert(kept.begin(), total - kept.size(), '0');
  long intDigits = static_cast<long>(kept.size()) - precision;
  std::string out = intDigits > 0 ? kept.substr(0, intDigits) : "0";
  std::string fraction = kept.substr(intDigits > 0 ? intDigits : 0);
  if (static_cast<long>(fraction.size()) < precision)
    fraction.insert(fraction.begin(), precision - fraction.size(), '0');
  if (precision > 0 || alt) out += '.';
  return out + fraction;
}

// Exponent notation of a finite magnitude with `precision` decimals.
std::string Scientific(double v, int precision, bool alt, char e) {
  std::string digits, kept;
  int exponent;
  Digits17(v, digits, exponent);
  if (RoundDigits(digits, precision + 1, kept)) {
    ++exponent;
    kept.pop_back();
  }
  if (v == 0.0) exponent = 0;
  std::string out = kept.substr(0, 1);
  if (precision > 0 || alt) out += '.';
  out += kept.substr(1);
  return out + e + ExponentText(exponent);
}

void StripZeros(std::string& text) {
  size_t point = text.find('.');
  if (point == std::string::npos) return;
  size_t e = text.find_first_of("eE");
  std::string tail = e == std::string::npos ? "" : text.substr(e);
  std::string body = e == std::string::npos ? text : text.substr(0, e);
  while (body.size() > point + 1 && body.back() == '0') body.pop_back();
  if (body.back() == '.') body.pop_back();
  text = body + tail;
}

// msvcrt's text for a NaN or an infinity: "1." then the tag, rounded as digits are.
std::string SpecialText(double v, const Spec& s, int precision) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  const char* tag = "#INF";
  if (std::isnan(v)) {
    uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
    bool quiet = (mantissa >> 51) & 1;
    if (!quiet)
      tag = "#SNAN";
    else if ((bits >> 63) && mantissa == (1ull << 51))
      tag = "#IND";
    else
      tag = "#QNAN";
  }
  char type = s.type | 0x20;
  int decimals = type == 'g' ? (precision == 0 ? 0 : precision - 1) : precision;
  std::string body = tag;
  while (static_cast<int>(body.size()) <= decimals) body.push_back('0');
  std::string kept = body.substr(0, decimals);
  char next = body[decimals];
  if (next >= '5' && !kept.empty()) ++kept.back();
  std::string out = "1";
  if (decimals > 0 || s.alt) out += '.';
  out += kept;
  if (type == 'g' && !s.alt) StripZeros(out);
  if (type == 'e') out += std::string(1, s.type == 'E' ? 'E' : 'e') + "+000";
  return out;
}

std::string Pad(std::string body, const std::string& sign, const Spec& s, bool numeric) {
  size_t length = body.size() + sign.size();
  if (s.width > 0 && length < static_cast<size_t>(s.width)) {
    size_t fill = s.width - length;
    if (s.left) return sign + body + std::string(fill, ' ');
    if (s.zero && numeric) return sign + std::string(fill, '0') + body;
    return std::string(fill, ' ') + sign + body;
  }
  return sign + body;
}

std::string FormatDouble(double v, const Spec& s) {
  int precision = s.precision < 0 ? 6 : s.precision;
  std::string sign = std::signbit(v) ? "-" : s.plus ? "+" : s.space ? " " : "";
  std::string body;
  char type = s.type | 0x20;
  if (!std::isfinite(v)) {
    body = SpecialText(v, s, precision);
  } else if (type == 'f') {
    body = Fixed(v, precision, s.alt);
  } else if (type == 'e') {
    body = Scientific(v, precision, s.alt, s.type);
  } else {
    int p = precision == 0 ? 1 : precision;
    std::string probe = Scientific(v, p - 1, false, 'e');
    int x = std::atoi(probe.c_str() + probe.find('e') + 1);
    if (x < -4 || x >= p)
      body = Scientific(v, p - 1, s.alt, s.type == 'G' ? 'E' : 'e');
    else
      body = Fixed(v, p - 1 - x, s.alt);
    if (!s.alt) StripZeros(body);
  }
  return Pad(body, sign, s, true);
}

std::string FormatInteger(uint64_t raw, const Spec& s) {
  bool isSigned = s.type == 'd' || s.type == 'i';
  uint64_t magnitude = raw;
  std::string sign;
  if (isSigned) {
    int64_t v = s.size == 64   ? static_cast<int64_t>(raw)
                : s.size == 16 ? static_cast<int16_t>(raw)
                               : static_cast<int32_t>(raw);
    if (v < 0) {
      sign = "-";
      magnitude = static_cast<uint64_t>(-(v + 1)) + 1;
    } else {
      magnitude = static_cast<uint64_t>(v);
      sign = s.plus ? "+" : s.space ? " " : "";
    }
  } else if (s.size == 16) {
    magnitude = raw & 0xFFFF;
  } else if (s.size == 32) {
    magnitude = raw & 0xFFFFFFFF;
  }
  int base = (s.type == 'x' || s.type == 'X' || s.type == 'p') ? 16 : s.type == 'o' ? 8 : 10;
  const char* digits = (s.type == 'X' || s.type == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string body;
  for (uint64_t m = magnitude; m; m /= base) body.insert(body.begin(), digits[m % base]);
  int minDigits = s.type == 'p' ? 8 : s.precision < 0 ? 1 : s.precision;
  if (static_cast<int>(body.size()) < minDigits) body.insert(body.begin(), minDigits - body.size(), '0');
  if (s.alt && magnitude && base == 16 && s.type != 'p') sign += s.type == 'X' ? "0X" : "0x";
  if (s.alt && base == 8 && body[0] != '0') body.insert(body.begin(), '0');
  Spec padding = s;
  if (s.precision >= 0) padding.zero = false;
  return Pad(body, sign, padding, true);
}

// Reads one conversion spec after '%'; `wsprintf` takes no floating conversions or '*'.
Spec ParseSpec(const std::string& f, size_t& i, const FormatArgs& args, bool wsprintf) {
  Spec s;
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (c == '-')
      s.left = true;
    else if (c == '+' && !wsprintf)
      s.plus = true;
    else if (c == ' ' && !wsprintf)
      s.space = true;
    else if (c == '#')
      s.alt = true;
    else if (c == '0')
      s.zero = true;
    else
      break;
  }
  auto number = [&](int& out) {
    if (i < f.size() && f[i] == '*' && !wsprintf) {
      out = static_cast<int32_t>(args.word());
      ++i;
      return;
    }
    if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      long long n = 0;  // digits past any sane width stay at the most an int holds
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') n = std::min<long long>(n * 10 + (f[i++] - '0'), INT32_MAX);
      out = static_cast<int>(n);
    }
  };
  number(s.width);
  if (s.width < -1) {  // a negative width from '*' is a left-justified one
    s.left = true;
    s.width = s.width == INT32_MIN ? INT32_MAX : -s.width;
  }
  if (i < f.size() && f[i] == '.') {
    ++i;
    s.precision = 0;
    number(s.precision);
    if (s.precision < 0) s.precision = -1;
  }
  if (f.compare(i, 3, "I64") == 0) {
    s.size = 64;
    i += 3;
  } else if (f.compare(i, 2, "ll") == 0) {
    s.size = 64;
    i += 2;
  } else if (i < f.size() && (f[i] == 'l' || f[i] == 'L' || f[i] == 'w')) {
    ++i;
  } else if (i < f.size() && f[i] == 'h') {
    s.size = 16;
    ++i;
  }
  s.type = i < f.size() ? f[i] : 0;
  return s;
}

std::string Format(const std::string& f, const FormatArgs& args, bool wsprintf) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (out.size() > (wsprintf ? WsprintfMost : MsvcrtMost)) {
      // wsprintfA stops at its buffer's end; msvcrt would write on, past anything a gauge holds.
      if (wsprintf) break;
      throw HostError("more than " + std::to_string(MsvcrtMost) + " characters of output, more than the host formats");
    }
    if (f[i] != '%') {
      out.push_back(f[i]);
      continue;
    }
    ++i;
    Spec s = ParseSpec(f, i, args, wsprintf);
    if (wsprintf) {
      // Nothing past the 1,024 characters it writes can show: wider fields change nothing.
      s.width = std::min<int>(s.width, WsprintfMost + 1);
      s.precision = std::min<int>(s.precision, WsprintfMost + 1);
    } else if (std::max(s.width, s.precision) > static_cast<int>(MsvcrtMost)) {
      throw HostError("a field of " + std::to_string(std::max(s.width, s.precision)) + " characters, more than the " +
                      std::to_string(MsvcrtMost) + " the host formats");
    }
    switch (s.type) {
      case 0:
        return out;
      case '%':
        out.push_back('%');
        break;
      case 'c':
      case 'C':
        out += Pad(std::string(1, static_cast<char>(args.word())), "", s, false);
        break;
      case 's':
      case 'S': {
        std::string text = args.string(args.word());
        if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) text.resize(s.precision);
        out += Pad(text, "", s, false);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p': {
        if (wsprintf && (s.type == 'o' || s.type == 'p')) {
          out.push_back(s.type);
          break;
        }
        uint64_t v = args.word();
        if (s.size == 64) v |= uint64_t(args.word()) << 32;
        out += FormatInteger(v, s);
        break;
      }
      case 'f':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        if (wsprintf) {
          out.push_back(s.type);  // Windows' formatter has no floating conversions
          break;
        }
        uint64_t lo = args.word(), hi = args.word();
        uint64_t bits = lo | hi << 32;
        double v;
        std::memcpy(&v, &bits, 8);
        out += FormatDouble(v, s);
        break;
      }
      case 'n':
        args.word();  // writes nothing back: no module of this kind asks for it
        break;
      default:
        out.push_back(s.type);
        break;
    }
  }
  return out;
}

}  // namespace

std::string FormatMsvcrt(const std::string& format, const FormatArgs& args) { return Format(format, args, false); }

std::string FormatWsprintf(const std::string& format, const FormatArgs& args) {
  std::string out = Format(format, args, true);
  if (out.size() > WsprintfMost) out.resize(WsprintfMost);
  return out;
}

std::string MsvcrtDouble(const std::string& conversion, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  int taken = 0;
  FormatArgs args{[&]() -> uint32_t { return static_cast<uint32_t>(taken++ == 0 ? bits : bits >> 32); },
                  [](uint32_t) { return std::string(); }};
  return FormatMsvcrt(conversion, args);
}

}  // namespace gaugehost::emu
