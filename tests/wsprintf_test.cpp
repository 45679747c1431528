// Our stand-in for the Windows integer formatter: the conversions, flags and limits that
// USER32's wsprintfA has.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "platform/wsprintf.h"

namespace {

// What a call wrote, and the count it returned.
template <typename... Args>
std::pair<std::string, int> Format(const char* format, Args... args) {
  // 64 bytes holds the longest expected string in the table plus its NUL; the returned string is
  // copied from out up to that NUL.
  char out[64];
  int written = wsprintfA(out, format, args...);
  return {out, written};
}

// Each Format call runs while the table is built, so every case is formatted before any check; the
// last two show that %% gives %, an unknown letter after % is printed as itself, and a lone
// trailing % gives nothing.
TEST(Wsprintf, IntegerConversions) {
  const struct {
    std::pair<std::string, int> got;
    std::string want;
  } cases[] = {
      {Format("1%d%d.%d%d", 2, 3, 4, 5), "123.45"},
      {Format("%d%d%d%d.%d", 15, 15, 15, 15, 15), "15151515.15"},
      {Format("%d|%i|%d", -7, 0, INT_MIN), "-7|0|-2147483648"},
      {Format("%u|%u", 4294967295u, 0u), "4294967295|0"},
      {Format("%x|%X|%#x|%#X|%#x", 0xBEEFu, 0xBEEFu, 255u, 255u, 0u), "beef|BEEF|0xff|0XFF|0"},
      {Format("[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42), "[   42][42   ][00042][-0042]"},
      {Format("[%.3d][%6.3d][%-6.3x]", 7, -7, 10u), "[007][  -007][00a   ]"},
      {Format("%ld|%lu|%lx|%hd", 123, 456u, 0xabu, 5), "123|456|ab|5"},  // l and h: 32 bits, as on Windows
      {Format("%s|%4s|%-4s|%.2s|%c|%3c", "abc", "ab", "ab", "xyz", 'Q', 'z'), "abc|  ab|ab  |xy|Q|  z"},
      {Format("100%% %q"), "100% q"},
      {Format("%"), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.first, c.want);
    EXPECT_EQ(c.got.second, static_cast<int>(c.want.size())) << c.want << ": the count leaves out the NUL";
  }
}

// The buffer is prefilled with '#' beyond the 1024-byte limit, so any byte written past 1023
// characters and the NUL would show at out[1024].
TEST(Wsprintf, NeverWritesMoreThan1024Bytes) {
  char out[1100];
  std::string big(1500, 'x');
  std::fill(out, out + sizeof out, '#');
  EXPECT_EQ(wsprintfA(out, "%s", big.c_str()), 1023);
  EXPECT_EQ(out[1023], '\0');
  EXPECT_EQ(out[1024], '#') << "nothing past the limit";
  EXPECT_EQ(std::string(out), big.substr(0, 1023));
  // Once %s has reached the limit, the following %d adds nothing and the count stays 1023.
  EXPECT_EQ(wsprintfA(out, "%s%d", big.c_str(), 5), 1023);
}

}  // namespace
