// One loaded gauge: our host function table, service calls, element and mouse calls.
#include "host/gauge/loaded_gauge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/base/text_encoding.h"
#include "host/module/records.h"

namespace gaugehost {

namespace {

// The 8 bytes a refresh writes into a record's Value.
void ValueBytes(const VariableValue& v, uint8_t bytes[8]) {
  // An integer fills only the low 4 bytes and the rest stay zero; a double fills all 8.
  std::memset(bytes, 0, 8);
  if (v.isInteger)
    std::memcpy(bytes, &v.integer, 4);
  else
    std::memcpy(bytes, &v.number, 8);
}

// Fills the TextGuard bytes after each text buffer; any other byte there after a callback means
// the callback overran the buffer.
constexpr uint8_t GuardByte = 0x5a;

}  // namespace

LoadedGauge::LoadedGauge(const std::string& modulePath, VariableStore& variables, RunnerOptions options)
    : variables_(variables), options_(std::move(options)) {
  image_ = std::make_unique<ModuleImage>(modulePath, options_);
  layout_ = ReadLayout(*image_);
  // elements_ and buffers_ are sized to the chain so that every element index is valid in both.
  elements_.resize(layout_.chain.size());
  buffers_.resize(layout_.chain.size());
  for (size_t i = 0; i < layout_.chain.size(); ++i) {
    const ElementInfo& e = layout_.chain[i];
    // The x/y words appear only when both callbacks exist: element 3 with both gets "element 3's x
    // callback", with one it gets "element 3's callback".
    const bool twoAxes = e.callbacks[0] && e.callbacks[1];
    const std::string element = "element " + std::to_string(i + 1) + "'s ";
    whats_.push_back({element + (twoAxes ? "x " : "") + "callback", element + (twoAxes ? "y " : "") + "callback"});
  }
  ModuleRunner& runner = image_->runner();
  // Refresh calls from the module go to onRefresh; key events are only logged, tagged with the
  // service code running at the time.
  runner.setHostEntries({[this](uintptr_t record, int table) { onRefresh(record, table); },
                         [this](uint32_t id, uint32_t value, int table) {
                           log({HostCall::KeyEvent, id, value, 0, table, during_});
                         }});
  // Before any other call: the module reaches the host only through this address.
  image_->write32(layout_.importTable + rec::ImportAddress, static_cast<uint32_t>(runner.functionTable(0)),
                  "ImportTable");
  // Module-init runs only after the import address is written, since the module reaches the host
  // through it.
  if (layout_.moduleInit) runner.callVoid(layout_.moduleInit, {}, "the module-init routine");
}

LoadedGauge::~LoadedGauge() {
  try {
    unload();
  } catch (const HostError& e) {
    std::fprintf(stderr, "gaugehost: %s\n", e.what());
  }
  // The image is released even when unload() threw.
  image_.reset();
}

void LoadedGauge::unload() {
  if (unloaded_) return;
  // Set before the calls, so a fault in deinit is not retried by the destructor.
  unloaded_ = true;
  if (layout_.moduleDeinit) image_->runner().callVoid(layout_.moduleDeinit, {}, "the module-deinit routine");
  image_->runner().unloadModule();
}

// The four codes a frame uses are named once: frames call them thousands of times a second.
const std::string& LoadedGauge::ServiceWhat(uint32_t code) {
  static const std::string known[] = {"the service callback (code 4)", "the service callback (code 6)",
                                      "the service callback (code 10)", "the service callback (code 12)"};
  switch (code) {
    case CodeSetUp:
      return known[0];
    case CodeUpdate:
      return known[1];
    case CodePreDraw:
      return known[2];
    case CodeRemove:
      return known[3];
    default:
      break;
  }
  // Any other code is formatted into a per-thread string, which the next unknown code on that
  // thread overwrites.
  thread_local std::string other;
  other = "the service callback (code " + std::to_string(code) + ")";
  return other;
}

void LoadedGauge::service(uint32_t code, uint32_t extra) {
  // during_ tags every host call logged while the service runs. It is reset on both the normal and
  // the exception path so that later element and mouse calls log 0.
  during_ = code;
  try {
    image_->runner().callVoid(layout_.service, {static_cast<uint32_t>(layout_.header), code, extra}, ServiceWhat(code));
  } catch (...) {
    during_ = 0;
    throw;
  }
  during_ = 0;
}

void LoadedGauge::switchFunctionTable() {
  // Toggles between tables 0 and 1 and rewrites the import address, so later calls go through the
  // other table.
  table_ = 1 - table_;
  image_->write32(layout_.importTable + rec::ImportAddress,
                  static_cast<uint32_t>(image_->runner().functionTable(table_)), "ImportTable");
}

void LoadedGauge::onRefresh(uintptr_t record, int table) {
  if (!record) return;
  ModuleRunner& runner = image_->runner();
  uint32_t token;
  runner.read(record + rec::VarToken, &token, 4);
  // Logged before the token test, so refreshes of unused records appear in the log too.
  log({HostCall::Refresh, token, 0, record, table, during_});
  if (!token) return;  // an unused record is never written
  uint8_t bytes[8];
  ValueBytes(variables_.get(token), bytes);
  runner.write(record + rec::VarValue, bytes, 8);
}

void LoadedGauge::log(const HostCall& call) {
  // The log keeps the newest MaxCallLog calls, while callCount_ keeps counting so that old marks
  // stay meaningful.
  if (calls_.size() >= MaxCallLog) calls_.pop_front();
  calls_.push_back(call);
  ++callCount_;
}

std::vector<HostCall> LoadedGauge::callsSince(uint64_t mark) const {
  // With callCount_ 5000 and a full 4096-entry log, mark 4990 returns the 10 newest calls and mark
  // 100 returns all 4096. A mark past the count returns none, and after clearCalls() none are left
  // to return.
  const uint64_t newer = callCount_ - std::min(mark, callCount_);
  const size_t kept = static_cast<size_t>(std::min<uint64_t>(newer, calls_.size()));
  return std::vector<HostCall>(calls_.end() - static_cast<long>(kept), calls_.end());
}

std::vector<HostCall> LoadedGauge::keyEvents() const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls_)
    if (c.kind == HostCall::KeyEvent) out.push_back(c);
  return out;
}

uint32_t LoadedGauge::elementFlags(size_t index) const {
  return image_->u32(layout_.chain.at(index).address + rec::ElemFlags, "flags");
}

void LoadedGauge::checkTextBuffer(size_t element, uintptr_t buffer, std::string& text) {
  char bytes[TextCapacity + TextGuard];
  // The buffer and its guard are read in one piece so that both checks see the same bytes.
  image_->runner().read(buffer, bytes, sizeof bytes);
  for (size_t i = TextCapacity; i < sizeof bytes; ++i)
    if (static_cast<uint8_t>(bytes[i]) != GuardByte)
      throw HostError(image_->path() + ": element " + std::to_string(element + 1) +
                      "'s callback wrote past the end of its " + std::to_string(TextCapacity) + "-byte text buffer");
  // The text ends at the first NUL within the 32 usable bytes.
  const void* nul = std::memchr(bytes, '\0', TextCapacity);
  if (!nul)
    throw HostError(image_->path() + ": element " + std::to_string(element + 1) +
                    "'s callback left no NUL within its text buffer");
  // The module writes in the Windows code page: "°" is one byte there.
  text = AsUtf8(std::string(bytes, static_cast<size_t>(static_cast<const char*>(nul) - bytes)));
}

const std::vector<ElementState>& LoadedGauge::runElements() {
  // The whole chain is one sequence of calls, so that an emulated module is entered once a
  // frame; each element's own work runs before and after its calls, as runElement() does it.
  size_t i = 0;
  int axis = 0;
  bool begun = false;
  // callDoubles calls this lambda repeatedly: each time with the previous call's result (none on
  // the first), and it fills `call` and returns true to request another call, or false once the
  // chain is done. i, axis and begun persist across invocations, so a call resumes exactly where
  // the last one stopped.
  image_->runner().callDoubles([&](const double* result, SequencedCall& call) {
    // axis++ stores the result on the axis just called and moves on, so the next invocation
    // continues with the same element's next axis.
    if (result) elements_[i].value[axis++] = *result;
    for (; i < layout_.chain.size(); ++i, axis = 0, begun = false) {
      // begun keeps beginElement from running again when an element is resumed between its x and y
      // calls.
      if (!begun) beginElement(i);
      begun = true;
      const ElementInfo& e = layout_.chain[i];
      while (axis < 2 && !e.callbacks[axis]) ++axis;
      if (axis < 2) {
        call = {e.callbacks[axis], static_cast<uint32_t>(e.address), &elementWhat(i, axis)};
        return true;
      }
      endElement(i);
    }
    return false;
  });
  return elements_;
}

const ElementState& LoadedGauge::runElement(size_t i) {
  const ElementInfo& e = layout_.chain.at(i);
  ElementState& state = elements_[i];
  beginElement(i);
  for (int axis = 0; axis < 2; ++axis)
    if (e.callbacks[axis])
      state.value[axis] =
          image_->runner().callDouble(e.callbacks[axis], {static_cast<uint32_t>(e.address)}, elementWhat(i, axis));
  endElement(i);
  return state;
}

void LoadedGauge::beginElement(size_t i) {
  ModuleRunner& runner = image_->runner();
  const ElementInfo& e = layout_.chain.at(i);
  for (const VariableSlot& slot : e.vars) {
    if (!slot.token) continue;
    uint32_t token = image_->u32(slot.address + rec::VarToken, "token");
    // The token is reread from module memory, and a zero there leaves the record untouched even
    // when the layout named a slot.
    if (!token) continue;
    uint8_t bytes[8];
    ValueBytes(variables_.get(token), bytes);
    runner.write(slot.address + rec::VarValue, bytes, 8);
  }
  if (e.kind == rec::KindString) {
    // Each string element gets its buffer once, with the guard written then; the pointer is
    // written into the element before every run.
    if (!buffers_[i]) {
      buffers_[i] = runner.hostMemory(TextCapacity + TextGuard);
      uint8_t guard[TextGuard];
      std::memset(guard, GuardByte, sizeof guard);
      runner.write(buffers_[i] + TextCapacity, guard, sizeof guard);
    }
    image_->write32(e.address + rec::StringBuffer, static_cast<uint32_t>(buffers_[i]), "text buffer pointer");
  }
  // called records which axes have a callback; the slider and moving kinds read it when drawn.
  for (int axis = 0; axis < 2; ++axis) elements_[i].called[axis] = e.callbacks[axis] != 0;
}

void LoadedGauge::endElement(size_t i) {
  ElementState& state = elements_[i];
  if (layout_.chain[i].kind == rec::KindString) checkTextBuffer(i, buffers_[i], state.text);
  state.flags = elementFlags(i);
  state.hidden = (state.flags & rec::FlagHidden) != 0;
}

int LoadedGauge::areaAt(int x, int y) const {
  for (size_t i = 0; i < layout_.areas.size(); ++i) {
    const MouseAreaInfo& a = layout_.areas[i];
    // Areas are searched in list order, so the first child area containing the point wins.
    if (a.kind == rec::AreaChild && a.contains(x, y)) return static_cast<int>(i);
  }
  return -1;
}

uint32_t LoadedGauge::callMouse(size_t index, uint32_t word1, uint32_t word2) {
  const MouseAreaInfo& a = layout_.areas.at(index);
  // Throws for a non-child area or one with no action, rather than calling address 0.
  if (a.kind != rec::AreaChild || !a.action)
    throw HostError("mouse area " + std::to_string(index + 1) + " is not clickable");
  return image_->runner().callInt(a.action, {word1, word2}, "mouse area " + std::to_string(index + 1) + "'s callback");
}

ClickResult LoadedGauge::click(int x, int y) {
  ClickResult r;
  r.x = x;
  r.y = y;
  const uint64_t before = callCount();
  r.area = areaAt(x, y);
  if (r.area < 0) return r;
  // A plain click is a left single click; an area whose flags do not name it ignores it.
  uint32_t flags = layout_.areas[static_cast<size_t>(r.area)].flags;
  r.answered = (flags & LeftSingleClick) != 0;
  if (r.answered) r.result = callMouse(static_cast<size_t>(r.area), 0, LeftSingleClick);
  // Only calls still in the log are seen; a click making more than MaxCallLog calls loses its
  // earliest events.
  for (const HostCall& c : callsSince(before))
    if (c.kind == HostCall::KeyEvent) r.events.push_back(c);
  return r;
}

ClickResult LoadedGauge::clickArea(size_t index) {
  const MouseAreaInfo& a = layout_.areas.at(index);
  ClickResult r;
  r.x = a.x;
  r.y = a.y;
  r.area = static_cast<int>(index);
  // No hit test and no flags test: the callback always runs, and x and y report the area's origin.
  r.answered = true;
  const uint64_t before = callCount();
  r.result = callMouse(index, 0, LeftSingleClick);
  for (const HostCall& c : callsSince(before))
    if (c.kind == HostCall::KeyEvent) r.events.push_back(c);
  return r;
}

}  // namespace gaugehost
