// Where a module faulted, in the terms of its own files (see fault_report.h).
#include "host/emulated/fault_report.h"

#include <algorithm>

#include "host/base/message_format.h"

namespace gaugehost::emu {

namespace {

constexpr size_t MaxCallers = 8;  // return addresses named in a report

}  // namespace

std::string PlaceOf(const Process& process, uint32_t address, bool withSection) {
  const LoadedPe* m = process.moduleAt(address);
  if (!m) return Hex(address, 8) + (withSection ? " (in no module: the host's stand-ins or data)" : "");
  const uint32_t rva = address - m->base;
  std::string out = m->name + "+" + Hex(rva);
  if (!withSection) return out;
  for (const PeSection& s : m->file.sections()) {
    if (rva < s.rva || rva - s.rva >= std::max(s.virtualSize, s.rawSize)) continue;
    out += " in " + s.name;
    const std::pair<const std::string, uint32_t>* nearest = nullptr;
    for (const auto& e : m->exports)
      if (e.second <= address && e.second - m->base >= s.rva && (!nearest || e.second > nearest->second)) nearest = &e;
    if (nearest) out += " (" + nearest->first + "+" + Hex(address - nearest->second) + ")";
    break;
  }
  return out;
}

namespace {

// A word on the stack that a call instruction of some loaded library left: it points into
// executable code just after a call (E8 rel32, or FF /2 in its 2, 3 and 6 byte forms).
bool IsReturnAddress(const Process& process, uint32_t word) {
  const LoadedPe* m = process.moduleAt(word);
  const Cpu& cpu = process.cpu();
  if (!m || word < m->base + 6 || !cpu.accessible(word - 6, 6, PermExec)) return false;
  uint8_t code[6];
  cpu.read(word - 6, code, 6);
  auto callRm = [](uint8_t modrm) { return ((modrm >> 3) & 7) == 2; };
  return code[1] == 0xE8 || (code[0] == 0xFF && callRm(code[1])) || (code[3] == 0xFF && callRm(code[4])) ||
         (code[4] == 0xFF && callRm(code[5]));
}

}  // namespace

ModuleFault Located(const Process& process, const ModuleFault& fault) {
  if (!fault.instruction || !fault.where.empty()) return fault;
  std::string where = "at " + PlaceOf(process, static_cast<uint32_t>(fault.instruction), true);
  std::string callers;
  size_t named = 0;
  for (uint32_t word : fault.stack)
    if (named < MaxCallers && IsReturnAddress(process, word)) {
      callers += (named++ ? ", " : "") + PlaceOf(process, word, false);
    }
  if (!callers.empty()) where += "; return addresses on its stack: " + callers;
  ModuleFault out(std::string(fault.what()) + "; " + where);
  out.runaway = fault.runaway;
  out.instruction = fault.instruction;
  out.stack = fault.stack;
  out.where = where;
  return out;
}

}  // namespace gaugehost::emu
