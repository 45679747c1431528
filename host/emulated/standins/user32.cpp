// USER32: the two formatting functions the frame's texts use.
#include "host/emulated/process.h"
#include "host/emulated/standins/standin.h"

namespace gaugehost::emu {

namespace {

StubResult WriteText(Cpu& cpu, uint32_t buffer, const std::string& text) {
  cpu.write(buffer, text.c_str(), text.size() + 1);
  return Int(text.size());
}

const StandIn Rows[] = {
    // wsprintfA is cdecl (the one USER32 export that is): the caller removes the arguments.
    {"wsprintfA", 8, Convention::Cdecl,
     [](Process& p, StubCall& c) {
       return WriteText(p.cpu(), c.arg(0), FormatWsprintf(p.cpu().readString(c.arg(1)), VarArgs(c, 2)));
     }},
    {"wvsprintfA", 12, Convention::Stdcall,
     [](Process& p, StubCall& c) {
       return WriteText(p.cpu(), c.arg(0), FormatWsprintf(p.cpu().readString(c.arg(1)), ListArgs(p.cpu(), c.arg(2))));
     }},
};

}  // namespace

const StandInLibrary User32StandIns = Library("USER32.dll", Rows);

}  // namespace gaugehost::emu
