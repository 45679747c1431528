// Stubs of the emulated CPU (see cpu.cpp for the files of the Cpu): the module's calls out
// into the host. Each stub is 16 bytes in the stub region: a hook serves it (onStub), then
// code of its own returns the result the stub left and pops its arguments.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/emulated/cpu_internal.h"

namespace gaugehost::emu {

uint32_t StubCall::arg(int i) const { return cpu_.read32(esp_ + 4 + 4 * static_cast<uint32_t>(i)); }

double StubCall::argDouble(int i) const {
  double d;
  cpu_.read(esp_ + 4 + 4 * static_cast<uint32_t>(i), &d, 8);
  return d;
}

uint32_t Cpu::addStub(const std::string& name, uint32_t argBytes, StubFn fn) {
  uint32_t at = 0;
  if (!freeStubs_.empty()) {
    at = freeStubs_.back();
    freeStubs_.pop_back();
  } else {
    if (stubNext_ + 16 > StubBase + StubEntries) throw HostError("emulator: stub region is full");
    at = stubNext_;
    stubNext_ += 16;
  }
  // The hook serves the stub at its first byte, a jump to the code that returns the result
  // the stub left; past the jump, hlt: a fault if ever reached.
  uint8_t code[16];
  std::memset(code, 0xF4, sizeof code);
  code[0] = 0xE9;  // jmp rel32
  uint32_t rel = stubReturn(argBytes) - (at + 5);
  std::memcpy(code + 1, &rel, 4);
  write(at, code, sizeof code);
  const size_t index = (at - StubBase) / 16;
  if (index < stubs_.size())
    stubs_[index] = {name, argBytes, std::move(fn)};
  else
    stubs_.push_back({name, argBytes, std::move(fn)});
  return at;
}

void Cpu::removeStub(uint32_t address) {
  const size_t index = (address - StubBase) / 16;
  if (address < StubBase || index >= stubs_.size() ||
      std::find(freeStubs_.begin(), freeStubs_.end(), address) != freeStubs_.end())
    return;
  const std::string gone = stubs_[index].name;
  stubs_[index] = {gone + " (removed)", 0, [gone](StubCall&) -> StubResult {
                     throw HostError("a call to " + gone + " of a module the host has removed");
                   }};
  freeStubs_.push_back(address);
}

uint32_t Cpu::stubReturn(uint32_t argBytes) {
  if (auto it = stubReturns_.find(argBytes); it != stubReturns_.end()) return it->second;
  std::vector<uint8_t> code = {0xA1};  // mov eax, [result]
  le(code, stubResult_ + StubResultLow, 4);
  code.insert(code.end(), {0x8B, 0x15});  // mov edx, [result + 4]
  le(code, stubResult_ + StubResultHigh, 4);
  code.insert(code.end(), {0x80, 0x3D});  // cmp byte [result + 8], 0
  le(code, stubResult_ + StubResultIsDouble, 4);
  code.insert(code.end(), {0x00, 0x74, 0x06});  // je past the load
  code.insert(code.end(), {0xDD, 0x05});        // fld qword [result + 16]
  le(code, stubResult_ + StubResultNumber, 4);
  code.push_back(0xC2);  // ret argBytes
  le(code, argBytes, 2);
  return stubReturns_[argBytes] = addCode(code);
}

uint32_t Cpu::addAnswer(uint64_t value, uint32_t argBytes) {
  std::vector<uint8_t> code = {0xB8};  // mov eax, low word
  le(code, static_cast<uint32_t>(value), 4);
  code.push_back(0xBA);  // mov edx, high word
  le(code, static_cast<uint32_t>(value >> 32), 4);
  code.push_back(0xC2);  // ret argBytes
  le(code, argBytes, 2);
  return addCode(code);
}

uint32_t Cpu::addCode(const std::vector<uint8_t>& code) {
  uint32_t size = (static_cast<uint32_t>(code.size()) + 15) & ~15u;
  if (codeNext_ + size > StubBase + StubSize) throw HostError("emulator: stub region is full");
  uint32_t at = codeNext_;
  codeNext_ += size;
  write(at, code.data(), code.size());
  return at;
}

uint32_t Cpu::addTrap(const std::string& why) {
  return addStub(why, 0, [why](StubCall& call) -> StubResult {
    call.cpu().fail(why);
    return StubResult::Int(0);
  });
}

void Cpu::fail(const std::string& why) {
  if (pendingFault_.empty()) pendingFault_ = why;
  uc_emu_stop(uc_);
}

void Cpu::onStub(uint32_t address) {
  const uint32_t index = (address - StubBase) / 16;
  // Inside code placed in the stub region: runs as it is.
  if ((address - StubBase) % 16 || index >= stubs_.size()) return;
  if (address == sequenceNext_) {
    nextInSequence();
    return;
  }
  if (address == returnMagic_) {
    // The call returned to the host. The run is stopped here rather than by uc_emu_start's
    // `until` address: Unicorn translates the block at that address anew at every start, and
    // its translation buffer keeps every copy until it is full, a gigabyte later.
    returned_ = true;
    uc_emu_stop(uc_);
    return;
  }
  uint32_t esp = 0;
  uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
  StubCall call(*this, esp);
  StubResult result;
  const uint64_t nestedBefore = nestedRuns_;
  const uint32_t argBytes = stubs_[index].argBytes;
  try {
    result = stubs_[index].fn(call);  // the table never moves: a stand-in may add stubs
  } catch (const HostError& e) {
    fail(stubs_[index].name + ": " + e.what());
    return;
  } catch (const std::bad_alloc&) {
    fail(stubs_[index].name + ": the call asks the host for more memory than it has");
    return;
  } catch (const std::exception&) {
    // A library's own words (std::length_error, ...) mean nothing to a panel maker.
    fail(stubs_[index].name + ": the call's arguments are beyond what the host's stand-in handles");
    return;
  }
  if (!pendingFault_.empty()) return;
  // The stub's jump goes on to code that loads the result and pops the arguments. Setting
  // the registers here instead would make the engine leave its translated code and look up
  // the caller's anew, which cost more than the call's own work.
  uint8_t slot[StubResultSize] = {};
  std::memcpy(slot + StubResultLow, &result.value, 8);  // low word, then high word
  slot[StubResultIsDouble] = result.isDouble ? 1 : 0;
  std::memcpy(slot + StubResultNumber, &result.number, 8);
  write(stubResult_, slot, sizeof slot);
  if (nestedRuns_ != nestedBefore) {
    // Module code ran from inside the stub and the engine's state is the one restored after
    // it, at the stub: go on at that return code from a fresh start.
    uint32_t eip = stubReturn(argBytes);
    uc_reg_write(uc_, UC_X86_REG_EIP, &eip);
  }
}

}  // namespace gaugehost::emu
