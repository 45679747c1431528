// gaugehost.exe: the program the modules run in exports what our "GaugeSound" stand-in
// reports to: each load, unload and TerminateSounds call, counted for the host.
#include "host/emulated/process.h"
#include "host/emulated/standins/standin.h"

namespace gaugehost::emu {

namespace {

constexpr int SoundLoaded = 1, SoundUnloaded = 2, SoundsTerminated = 3;

const StandIn Rows[] = {
    {"GaugeSoundObserved", 4, Convention::Cdecl,
     [](Process& p, StubCall& c) {
       SoundLibraryState& s = p.soundReports();
       switch (static_cast<int>(c.arg(0))) {
         case SoundLoaded:
           ++s.loads;
           break;
         case SoundUnloaded:
           ++s.unloads;
           break;
         case SoundsTerminated:
           ++s.terminateCalls;
           break;
         default:
           break;
       }
       return Int(0);
     }},
};

}  // namespace

const StandInLibrary ProgramStandIns = Library(Process::ProgramName, Rows);

}  // namespace gaugehost::emu
