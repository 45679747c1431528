// msvcrt: formatting into buffers, and output. The module's stdout and stderr both go to the
// host's stderr, which keeps the host's own output (PNG names, JSON) clean; other streams
// are refused.
#include <cstdio>

#include "host/emulated/process.h"
#include "host/emulated/standins/standin.h"

namespace gaugehost::emu {

namespace {

constexpr uint32_t LongOutput = 1u << 20;
constexpr uint32_t Eof = static_cast<uint32_t>(-1);

// stdout and stderr are the second and third entries of _iob.
bool IsOutputStream(Process& p, uint32_t stream) {
  uint32_t iob = p.msvcrt().iobAddress;
  return stream == iob + MsvcrtState::IobEntrySize || stream == iob + 2 * MsvcrtState::IobEntrySize;
}

StubResult Emit(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  return Int(text.size());
}

StubResult WriteText(Process& p, uint32_t buffer, const std::string& text) {
  p.cpu().write(buffer, text.c_str(), text.size() + 1);
  return Int(text.size());
}

// Writes `text` into a buffer of `size` bytes as _snprintf does: no NUL when it fills the
// buffer, -1 when cut.
StubResult WriteCounted(Process& p, uint32_t buffer, uint32_t size, const std::string& text) {
  if (text.size() < size) return WriteText(p, buffer, text);
  p.cpu().write(buffer, text.data(), size);
  return Int(static_cast<uint32_t>(text.size() == size ? static_cast<int32_t>(size) : -1));
}

std::string Format(Process& p, StubCall& c, int formatArg, bool list) {
  std::string format = p.cpu().readString(c.arg(formatArg));
  return list ? FormatMsvcrt(format, ListArgs(p.cpu(), c.arg(formatArg + 1)))
              : FormatMsvcrt(format, VarArgs(c, formatArg + 1));
}

StubResult Fwrite(Process& p, StubCall& c) {
  if (!IsOutputStream(p, c.arg(3))) return Int(0);
  uint64_t bytes = uint64_t(c.arg(1)) * c.arg(2);
  if (bytes > LongOutput) bytes = LongOutput;
  std::string text(bytes, '\0');
  p.cpu().read(c.arg(0), text.data(), text.size());
  Emit(text);
  return Int(c.arg(1) ? bytes / c.arg(1) : 0);
}

constexpr auto C = Convention::Cdecl;

const StandIn Rows[] = {
    // name        bytes conv body
    {"sprintf", 8, C, [](Process& p, StubCall& c) { return WriteText(p, c.arg(0), Format(p, c, 1, false)); }},
    {"vsprintf", 12, C, [](Process& p, StubCall& c) { return WriteText(p, c.arg(0), Format(p, c, 1, true)); }},
    {"_snprintf", 12, C,
     [](Process& p, StubCall& c) { return WriteCounted(p, c.arg(0), c.arg(1), Format(p, c, 2, false)); }},
    {"_vsnprintf", 16, C,
     [](Process& p, StubCall& c) { return WriteCounted(p, c.arg(0), c.arg(1), Format(p, c, 2, true)); }},
    {"printf", 4, C, [](Process& p, StubCall& c) { return Emit(Format(p, c, 0, false)); }},
    {"vprintf", 8, C, [](Process& p, StubCall& c) { return Emit(Format(p, c, 0, true)); }},
    {"fprintf", 8, C,
     [](Process& p, StubCall& c) { return IsOutputStream(p, c.arg(0)) ? Emit(Format(p, c, 1, false)) : Int(Eof); }},
    {"vfprintf", 12, C,
     [](Process& p, StubCall& c) { return IsOutputStream(p, c.arg(0)) ? Emit(Format(p, c, 1, true)) : Int(Eof); }},
    {"fputc", 8, C,
     [](Process& p, StubCall& c) {
       if (!IsOutputStream(p, c.arg(1))) return Int(Eof);
       Emit(std::string(1, static_cast<char>(c.arg(0))));
       return Int(c.arg(0) & 0xFF);
     }},
    {"fputs", 8, C,
     [](Process& p, StubCall& c) {
       if (!IsOutputStream(p, c.arg(1))) return Int(Eof);
       Emit(p.cpu().readString(c.arg(0), LongOutput));
       return Int(0);
     }},
    {"puts", 4, C,
     [](Process& p, StubCall& c) {
       Emit(p.cpu().readString(c.arg(0), LongOutput) + "\n");
       return Int(0);
     }},
    {"fwrite", 16, C, Fwrite},
    {"fflush", 4, C, ReturnZero, Fixed},
};

}  // namespace

const StandInLibrary MsvcrtOutputStandIns = Library("msvcrt.dll", Rows);

}  // namespace gaugehost::emu
