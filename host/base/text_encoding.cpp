// Windows-1252 to UTF-8. Windows programs (gauge modules, the tools that write panel.cfg)
// write their texts in the ANSI code page; a host that prints, draws and writes JSON takes
// them as UTF-8, and bytes that are not would make a JSON writer refuse the whole document.
#include "host/base/text_encoding.h"

#include <cstdint>

namespace gaugehost {

size_t Utf8SequenceAt(const std::string& s, size_t i, int* cp) {
  const unsigned lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) {
    *cp = static_cast<int>(lead);
    return 1;
  }
  const size_t extra = lead >= 0xF0 && lead < 0xF5   ? 3
                       : lead >= 0xE0 && lead < 0xF0 ? 2
                       : lead >= 0xC2 && lead < 0xE0 ? 1
                                                     : 0;
  if (extra == 0 || i + extra >= s.size()) return 0;
  int v = static_cast<int>(lead & (0x3Fu >> extra));
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    v = v << 6 | static_cast<int>(next & 0x3F);
  }
  if ((extra == 2 && v < 0x800) || (extra == 3 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v < 0xE000))
    return 0;
  *cp = v;
  return extra + 1;
}

bool ValidUtf8(const std::string& s) {
  int cp = 0;
  for (size_t i = 0, n = 0; i < s.size(); i += n)
    if ((n = Utf8SequenceAt(s, i, &cp)) == 0) return false;
  return true;
}

std::string AsUtf8(const std::string& s) {
  if (ValidUtf8(s)) return s;
  static const uint16_t High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  for (unsigned char c : s) {
    unsigned cp = c >= 0x80 && c < 0xA0 ? High[c - 0x80] : c;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace gaugehost
