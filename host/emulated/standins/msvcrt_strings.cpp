// msvcrt: strings, memory, and numbers read from text.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/emulated/process.h"
#include "host/emulated/standins/standin.h"

namespace gaugehost::emu {

namespace {

// The read limit, 1 << 24 bytes (16 MiB), that most string rows here pass to readString, so a
// module string with no terminator in reach ends there instead of running on through memory.
constexpr size_t LongString = 1u << 24;

// The longest prefix of `text` msvcrt's decimal parser reads, and its value.
double ParseDecimal(const std::string& text, size_t* used) {
  // Skips spaces and the characters '\t' through '\r' (tab, newline, vertical tab, form feed,
  // carriage return), the same set isspace accepts in the C locale.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  // The number starts after the whitespace, so the text given to strtod below holds only the sign,
  // digits, point and exponent.
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point together: "5.", ".5" and "5" are each a number, but
  // "+", "." and "-." have no digits and read nothing.
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  // With no digits nothing is used: for " -.e5" the caller gets 0.0 and *used = 0, not the offset
  // past the whitespace.
  if (!digits) {
    if (used) *used = 0;
    return 0.0;
  }
  // The exponent is taken only when a digit follows its optional sign: in "1e+" the scan stops at
  // e = 3 with no digit, i stays 1, and only "1" is read.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) {
      while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
      i = e;
    }
  }
  std::string number = text.substr(start, i - start);
  // strtod does not accept 'd' as an exponent, so it is rewritten: "2.5d3" becomes "2.5e3", which
  // gives 2500.
  for (char& c : number)
    if (c == 'd' || c == 'D') c = 'e';
  // *used counts from the start of `text`, including the skipped whitespace, so the caller can add
  // it to the string's module address to get the end pointer.
  if (used) *used = i;
  return std::strtod(number.c_str(), nullptr);
}

// Reduces any comparison result to -1, 0 or 1; -1 becomes 0xFFFFFFFF, which the module reads back
// as -1 in EAX.
StubResult Sign(int r) { return Int(static_cast<uint32_t>(r < 0 ? -1 : r > 0)); }

StubResult FindChar(Process& p, StubCall& c, bool last) {
  std::string s = p.cpu().readString(c.arg(0), LongString);
  char ch = static_cast<char>(c.arg(1));
  // Searching for '\0' finds the terminator itself, as strchr does: for "abc" at 0x1000 the result
  // is 0x1003.
  if (!ch) return Int(c.arg(0) + s.size());
  size_t at = last ? s.rfind(ch) : s.find(ch);
  return Int(at == std::string::npos ? 0 : c.arg(0) + at);
}

StubResult Strncpy(Process& p, StubCall& c) {
  const uint32_t n = c.arg(2);
  // The whole destination is checked before anything is read, because all n bytes are written even
  // when the source is shorter.
  NeedMemory(p.cpu(), c.arg(0), n, PermWrite);  // strncpy fills all n bytes
  // At most n bytes of the source are read; when it is n bytes or longer, s.size() is n, no
  // terminator is written and the fill below has length 0.
  std::string s = p.cpu().readString(c.arg(1), std::min<size_t>(n, LongString));
  p.cpu().write(c.arg(0), s.data(), s.size());
  // Pads the rest with zeros: with n = 8 and "abc", 3 bytes are copied and 5 zero bytes follow.
  FillMemory(p.cpu(), c.arg(0) + static_cast<uint32_t>(s.size()), 0, n - static_cast<uint32_t>(s.size()));
  return Int(c.arg(0));
}

StubResult Strcat(Process& p, StubCall& c) {
  Cpu& cpu = p.cpu();
  // `end` is the address of the destination's terminator; the source goes there with its own
  // terminator (size + 1).
  uint32_t end = c.arg(0) + static_cast<uint32_t>(cpu.readString(c.arg(0), LongString).size());
  std::string s = cpu.readString(c.arg(1), LongString);
  cpu.write(end, s.c_str(), s.size() + 1);
  return Int(c.arg(0));
}

// Overlapping ranges move as memmove wants; memcpy gets the same.
StubResult Copy(Process& p, StubCall& c) {
  // MoveMemory picks the copy direction from the overlap, so memcpy and memmove share this body.
  MoveMemory(p.cpu(), c.arg(0), c.arg(1), c.arg(2));
  return Int(c.arg(0));
}

StubResult Memset(Process& p, StubCall& c) {
  FillMemory(p.cpu(), c.arg(0), static_cast<uint8_t>(c.arg(1)), c.arg(2));
  return Int(c.arg(0));
}

StubResult Memcmp(Process& p, StubCall& c) { return Sign(CompareMemory(p.cpu(), c.arg(0), c.arg(1), c.arg(2))); }

// Each text asked for is put in the process once and kept.
StubResult Strerror(Process& p, StubCall& c) {
  int n = static_cast<int32_t>(c.arg(0));
  auto& texts = p.msvcrt().strerrorTexts;
  auto it = texts.find(n);
  // The host's strerror text goes into module memory on the first request for each number. Later
  // calls return the stored address, so module memory does not grow on repeated calls.
  if (it == texts.end()) it = texts.emplace(n, p.cpu().putString(std::strerror(n))).first;
  return Int(it->second);
}

StubResult Atoi(Process& p, StubCall& c) {
  // Reads at most 256 bytes in base 10 and keeps the low 32 bits of the host's long.
  long v = std::strtol(p.cpu().readString(c.arg(0), 256).c_str(), nullptr, 10);
  return Int(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

StubResult Strtol(Process& p, StubCall& c) {
  std::string s = p.cpu().readString(c.arg(0), 1024);
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, static_cast<int>(c.arg(2)));
  // Clamps to the 32-bit range: "99999999999" gives INT32_MAX and "-99999999999" gives INT32_MIN.
  if (v > INT32_MAX || v < INT32_MIN) v = v > 0 ? INT32_MAX : INT32_MIN;
  // Maps strtoll's end pointer in the host copy back to a module address. When no digits are read,
  // strtoll sets `end` to the start, so *endptr is the string's own address.
  if (c.arg(1)) p.cpu().write32(c.arg(1), c.arg(0) + static_cast<uint32_t>(end - s.c_str()));
  return Int(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

StubResult Strtoul(Process& p, StubCall& c) {
  std::string s = p.cpu().readString(c.arg(0), 1024);
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, static_cast<int>(c.arg(2)));
  // Clamps to 32 bits: "99999999999" gives UINT32_MAX, and so does "-1", because strtoull returns
  // ULLONG_MAX for it.
  if (v > UINT32_MAX) v = UINT32_MAX;
  if (c.arg(1)) p.cpu().write32(c.arg(1), c.arg(0) + static_cast<uint32_t>(end - s.c_str()));
  return Int(static_cast<uint32_t>(v));
}

StubResult Strtod(Process& p, StubCall& c) {
  std::string s = p.cpu().readString(c.arg(0), 1024);
  size_t used = 0;
  double v = ParseDecimal(s, &used);
  // `used` is 0 when no number was read, so *endptr is then the string itself.
  if (c.arg(1)) p.cpu().write32(c.arg(1), c.arg(0) + static_cast<uint32_t>(used));
  return StubResult::Double(v);
}

constexpr auto C = Convention::Cdecl;

// Every row is cdecl, so each byte count lists only the fixed arguments and the caller pops them.
const StandIn Rows[] = {
    // name       bytes conv body
    {"strlen", 4, C, [](Process& p, StubCall& c) { return Int(p.cpu().readString(c.arg(0), LongString).size()); }},
    {"wcslen", 4, C, [](Process& p, StubCall& c) { return Int(WideString(p.cpu(), c.arg(0), 1u << 20).size()); }},
    {"strcmp", 8, C,
     [](Process& p, StubCall& c) {
       return Sign(std::strcmp(p.cpu().readString(c.arg(0)).c_str(), p.cpu().readString(c.arg(1)).c_str()));
     }},
    {"strncmp", 12, C,
     [](Process& p, StubCall& c) {
       // Each side is read only up to n bytes, and strncmp stops at n as well.
       const size_t n = std::min<size_t>(c.arg(2), LongString);
       return Sign(std::strncmp(p.cpu().readString(c.arg(0), n).c_str(), p.cpu().readString(c.arg(1), n).c_str(), n));
     }},
    {"strchr", 8, C, [](Process& p, StubCall& c) { return FindChar(p, c, false); }},
    {"strrchr", 8, C, [](Process& p, StubCall& c) { return FindChar(p, c, true); }},
    {"strstr", 8, C,
     [](Process& p, StubCall& c) {
       // An empty needle is found at offset 0, so strstr returns the haystack's own address.
       size_t at = p.cpu().readString(c.arg(0), LongString).find(p.cpu().readString(c.arg(1)));
       return Int(at == std::string::npos ? 0 : c.arg(0) + at);
     }},
    {"strcpy", 8, C,
     [](Process& p, StubCall& c) {
       // Writes the terminator with the string (size + 1).
       std::string s = p.cpu().readString(c.arg(1), LongString);
       p.cpu().write(c.arg(0), s.c_str(), s.size() + 1);
       return Int(c.arg(0));
     }},
    {"strncpy", 12, C, Strncpy},
    {"strcat", 8, C, Strcat},
    {"memcpy", 12, C, Copy},
    {"memmove", 12, C, Copy},
    {"memset", 12, C, Memset},
    {"memcmp", 12, C, Memcmp},
    {"strerror", 4, C, Strerror},
    {"atoi", 4, C, Atoi},
    {"atol", 4, C, Atoi},
    {"strtol", 12, C, Strtol},
    {"strtoul", 12, C, Strtoul},
    {"atof", 4, C,
     [](Process& p, StubCall& c) {
       // Passes no `used` pointer; atof has no end pointer to report.
       return StubResult::Double(ParseDecimal(p.cpu().readString(c.arg(0), 1024), nullptr));
     }},
    {"strtod", 8, C, Strtod},
};

}  // namespace

const StandInLibrary MsvcrtStringStandIns = Library("msvcrt.dll", Rows);

}  // namespace gaugehost::emu
