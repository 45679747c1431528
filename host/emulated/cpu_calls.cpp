// The host's calls into the module on the emulated CPU (see cpu.cpp for the files of the Cpu):
// the call frame and its entry and return code, one call, a call from inside a stub, and a
// sequence of calls in one run of the engine.
#include "host/base/message_format.h"
#include "host/emulated/cpu_internal.h"

namespace gaugehost::emu {

namespace {

// Why the watchdog stopped a call.
const std::string RunawayFault = "ran for more than " + std::to_string(Watchdog::BudgetMs / 1000) +
                                 " s of CPU time without returning (a runaway loop)";

}  // namespace

void Cpu::makeCallCode() {
  callFrame_ = allocateData(FrameSize);
  std::vector<uint8_t> entry = {0x8B, 0x25};  // mov esp, [frame.esp]
  le(entry, callFrame_ + FrameEsp, 4);
  entry.insert(entry.end(), {0x31, 0xED, 0xFF, 0x25});  // xor ebp, ebp; jmp [frame.target]
  le(entry, callFrame_ + FrameTarget, 4);
  callEntry_ = addCode(entry);
  for (int kind = 0; kind < ReturnKinds; ++kind) {
    std::vector<uint8_t> code = {0xA3};  // mov [frame.eax], eax
    le(code, callFrame_ + FrameEax, 4);
    code.insert(code.end(), {0x89, 0x25});  // mov [frame.espAfter], esp
    le(code, callFrame_ + FrameEspAfter, 4);
    if (kind == ReturnDoubleAndResetFpu || kind == ReturnDoubleToNext) {
      code.insert(code.end(), {0xDD, 0x1D});  // fstp qword [frame.st0]
      le(code, callFrame_ + FrameSt0, 4);
    }
    if (kind != ReturnOnly) {
      // What resetFpu() sets: every call starts on an empty x87 stack, the double popped.
      code.insert(code.end(), {0xDB, 0xE3, 0xD9, 0x2D});  // fninit; fldcw [frame.fpcw]
      le(code, callFrame_ + FrameFpcw, 4);
      code.insert(code.end(), {0x0F, 0xAE, 0x15});  // ldmxcsr [frame.mxcsr]
      le(code, callFrame_ + FrameMxcsr, 4);
    }
    code.push_back(0xE9);  // jmp returnMagic_, or in a sequence to the stub between calls
    const uint32_t end = kind == ReturnDoubleToNext ? sequenceNext_ : returnMagic_;
    le(code, end - (codeNext_ + static_cast<uint32_t>(code.size()) + 4), 4);
    callReturn_[kind] = addCode(code);
  }
  // Past its hook, the stub between a sequence's calls jumps where the hook said.
  std::vector<uint8_t> next = {0xFF, 0x25};  // jmp [frame.next]
  le(next, callFrame_ + FrameNext, 4);
  next.resize(16, 0xF4);
  write(sequenceNext_, next.data(), next.size());
  write32(callFrame_ + FrameMxcsr, 0x1F80);
  write32(callFrame_ + FrameFpcw, fpcw_);
}

Cpu::Placed Cpu::place(uint32_t routine, std::span<const uint32_t> args, const std::string& what, uint32_t esp,
                       bool cdecl, ReturnKind kind) {
  // The return address, then the arguments, first argument lowest.
  esp -= 4 * static_cast<uint32_t>(args.size() + 1);
  write32(esp, callReturn_[kind]);
  write(esp + 4, args.data(), 4 * args.size());
  const uint32_t expected = cdecl ? esp + 4 : esp + 4 + 4 * static_cast<uint32_t>(args.size());
  // Where to start; EAX and the stack after left 0, so that a module that jumps to
  // returnMagic_ without the return code fails the stack check.
  const uint32_t entry[4] = {esp, routine, 0, 0};
  static_assert(FrameEsp == 0 && FrameTarget == 4 && FrameEax == 8 && FrameEspAfter == 12);
  write(callFrame_ + FrameEsp, entry, sizeof entry);
  watchdog_->started();
  return {routine, esp, expected, args.size(), &what};
}

Cpu::Back Cpu::back() const {
  Back b;
  static_assert(FrameEspAfter == FrameEax + 4 && FrameSt0 == FrameEax + 8 && sizeof b == 16);
  read(callFrame_ + FrameEax, &b, sizeof b);
  return b;
}

std::string Cpu::stackFault(const Placed& call, const Back& back) {
  if (back.esp == call.expected) return {};
  const int32_t off = static_cast<int32_t>(back.esp - (call.esp + 4));
  return "returned with the stack off by " + std::to_string(off) + " bytes: a stdcall routine removes its " +
         std::to_string(4 * call.argCount) + " bytes of arguments";
}

std::string Cpu::enter() {
  pendingFault_.clear();
  if (depth_ == 0 && dropAllPending_) dropAll();
  if (depth_ == 0) watchdog_->entering();
  ++depth_;
  Cpu* outer = runningCpu;
  runningCpu = this;
  fpuAsNew_ = false;
  returned_ = false;
  uc_err err = uc_emu_start(uc_, callEntry_, NeverReached, 0, 0);
  const bool returned = returned_;
  returned_ = false;  // an enclosing call has not returned yet
  runningCpu = outer;
  --depth_;
  if (depth_ == 0) watchdog_->left();
  std::string fault = pendingFault_;
  pendingFault_.clear();
  if (fault.empty() && !returned && watchdog_->fired()) fault = RunawayFault;
  if (!fault.empty() || err != UC_ERR_OK || !returned) {
    uc_reg_read(uc_, UC_X86_REG_EIP, &faultEip_);
    uc_reg_read(uc_, UC_X86_REG_ESP, &faultEsp_);
  }
  if (fault.empty() && (err != UC_ERR_OK || !returned)) {
    const uint32_t eip = faultEip_;
    fault = err != UC_ERR_OK ? std::string(uc_strerror(err)) + " at " + Hex(eip, 8)
                             : "stopped at " + Hex(eip, 8) + " without returning";
  }
  return fault;
}

void Cpu::throwFault(const Placed& call, const std::string& fault) {
  resetFpu();
  ModuleFault thrown("the module faulted in " + *call.what + " (called at " + Hex(call.routine, 8) + "): " + fault);
  thrown.runaway = fault == RunawayFault;
  // Where it stopped, and the words on the stack between there and the call's own frame,
  // among them the return addresses of the module's calls in progress.
  thrown.instruction = faultEip_;
  constexpr size_t MaxStackWords = 256;
  for (uint32_t at = faultEsp_; at < call.esp && at - faultEsp_ < 4 * MaxStackWords; at += 4) {
    if (!accessible(at, 4, UC_PROT_READ)) break;
    thrown.stack.push_back(read32(at));
  }
  throw thrown;
}

uint32_t Cpu::run(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, uint32_t esp,
                  bool cdecl, ReturnKind kind, double* st0) {
  const Placed call = place(routine, args, what, esp, cdecl, kind);
  std::string fault = enter();
  const Back b = back();
  if (fault.empty()) fault = stackFault(call, b);
  if (!fault.empty()) throwFault(call, fault);
  if (kind != ReturnOnly) fpuAsNew_ = true;
  if (st0) *st0 = b.st0;
  return b.eax;
}

void Cpu::callSequence(const NextCall& next) {
  if (inCall()) throw HostError("emulator: a sequence of calls started from inside a call");
  SequencedCall call;
  if (!next(nullptr, call)) return;
  if (!fpuAsNew_) resetFpu();
  sequence_ = {
      &next,
      place(static_cast<uint32_t>(call.routine), {&call.arg, 1}, *call.what, CallStackTop, false, ReturnDoubleToNext),
      nullptr};
  const std::string fault = enter();
  const Sequence ended = sequence_;
  sequence_ = {};
  if (ended.thrown) {
    fpuAsNew_ = true;  // the last call returned through the reset
    std::rethrow_exception(ended.thrown);
  }
  if (!fault.empty()) throwFault(ended.current, fault);
  fpuAsNew_ = true;
}

void Cpu::nextInSequence() {
  // The call that ended left its results in the frame and the FPU as new.
  const Back b = back();
  std::string fault = watchdog_->fired() ? RunawayFault : stackFault(sequence_.current, b);
  if (!fault.empty()) {
    write32(callFrame_ + FrameNext, returnMagic_);
    fail(fault);
    return;
  }
  SequencedCall call;
  bool more = false;
  try {
    more = (*sequence_.next)(&b.st0, call);
  } catch (...) {
    sequence_.thrown = std::current_exception();
    write32(callFrame_ + FrameNext, returnMagic_);
    uc_emu_stop(uc_);
    return;
  }
  if (!more) {
    write32(callFrame_ + FrameNext, returnMagic_);
    return;
  }
  sequence_.current =
      place(static_cast<uint32_t>(call.routine), {&call.arg, 1}, *call.what, CallStackTop, false, ReturnDoubleToNext);
  write32(callFrame_ + FrameNext, callEntry_);
}

uint32_t Cpu::call(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, double* st0,
                   bool cdecl) {
  // A stand-in that runs module code (a library's entry point) calls from inside a call.
  if (depth_ > 0) return callNested(routine, args, what, cdecl, st0);
  if (!fpuAsNew_) resetFpu();
  // The returned double is popped: every call starts on an empty x87 stack.
  return run(routine, args, what, CallStackTop, cdecl, st0 ? ReturnDoubleAndResetFpu : ReturnAndResetFpu, st0);
}

uint32_t Cpu::callNested(uint32_t routine, const std::vector<uint32_t>& args, const std::string& what, bool cdecl,
                         double* st0) {
  ++nestedRuns_;
  uc_context* saved = nullptr;
  Check(uc_context_alloc(uc_, &saved), "context");
  uc_context_save(uc_, saved);
  uint32_t esp = 0;
  uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
  uint32_t eax = 0;
  try {
    // The double's return code resets the FPU; the interrupted call's comes back with its context.
    eax = run(routine, args, what, (esp - 256) & ~15u, cdecl, st0 ? ReturnDoubleAndResetFpu : ReturnOnly, st0);
  } catch (...) {
    uc_context_restore(uc_, saved);
    uc_context_free(saved);
    throw;
  }
  uc_context_restore(uc_, saved);
  uc_context_free(saved);
  return eax;
}

}  // namespace gaugehost::emu
