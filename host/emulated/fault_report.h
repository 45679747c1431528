// fault_report.h: where a module faulted, as a gauge maker looks it up in a map file or a
// disassembler: the instruction as library+offset with its section and nearest export below
// it, and the return addresses found on the guest stack, each as library+offset.
//
//   catch (const ModuleFault& f) { throw Located(process, f); }
//   // "...; at Kv_X.gau+0x80f0 in .text; return addresses on its stack: Kv_X.gau+0x1234"
#pragma once
#include "host/emulated/process.h"
#include "host/module_runner.h"

namespace gaugehost::emu {

// An address as a gauge maker finds it in a map file or a disassembler: the library's file
// name and offset from its base ("Kv_X.gau+0x14c4"), with `withSection` also the section and
// the nearest export below it in there; an address in no library in hex.
std::string PlaceOf(const Process& process, uint32_t address, bool withSection);

// The fault with `where` filled and added to its message, so that every command that prints
// the fault shows it. A fault already located, or one with no instruction, comes back as is.
// Call it while the faulting library is still mapped.
ModuleFault Located(const Process& process, const ModuleFault& fault);

}  // namespace gaugehost::emu
