// loaded_gauge.h: one gauge module loaded into the host, and its gauge driven call by call.
// A LoadedGauge loads the module, gives it our host function table, calls module-init,
// sends service codes, keeps element variables current, calls element and mouse callbacks,
// and logs every call the module makes back into the host. The order of those calls in a
// frame, and a gauge's life from set-up to removal, belong to its window (window/).
//
//   LoadedGauge gauge("Kv_PitotDial.gau", variables);
//   gauge.service(CodeSetUp);
//   gauge.service(CodeUpdate); gauge.service(CodePreDraw); gauge.runElements();
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/module/layout.h"
#include "host/module/module_image.h"
#include "host/module_runner.h"
#include "host/simulator/variables.h"

namespace gaugehost {

enum ServiceCode : uint32_t { CodeSetUp = 4, CodeUpdate = 6, CodePreDraw = 10, CodeRemove = 12 };

struct HostCall {
  enum Kind { Refresh, KeyEvent } kind;
  uint32_t id = 0;       // variable token, or key event id
  uint32_t value = 0;    // key event value
  uintptr_t record = 0;  // refresh: the VariableRecord's address
  int table = 0;         // which of our two function tables served the call
  uint32_t during = 0;   // service code being handled; 0 in element or mouse callbacks
};

struct ElementState {
  double value[2] = {0, 0};
  bool called[2] = {false, false};
  std::string text;     // strings: the text in the buffer after the callback
  uint32_t flags = 0;   // ImageFlags after the callbacks
  bool hidden = false;  // flags carry 0x40000000
};

// What a left click at a gauge pixel did.
struct ClickResult {
  int x = 0, y = 0;
  int area = -1;                 // index into the mouse area list, -1 outside every area
  bool answered = false;         // the area's flags name a left click, so its callback ran
  uint32_t result = 0;           // what the MouseCallback returned
  std::vector<HostCall> events;  // key events the click sent
};

// The mouse action a click delivers, as MouseFlags name it.
constexpr uint32_t LeftSingleClick = 0x20000000;

class LoadedGauge {
 public:
  // Loads and checks the module, writes our table into ImportTable, calls module-init.
  // Several may live at once, each of a different module (or, where the runner keeps copies
  // apart, of the same one). `variables` outlives the gauge.
  LoadedGauge(const std::string& modulePath, VariableStore& variables, RunnerOptions options = {});
  // Calls module-deinit, if unload() has not, and unloads the module; a fault there is
  // reported on stderr.
  ~LoadedGauge();
  LoadedGauge(const LoadedGauge&) = delete;
  LoadedGauge& operator=(const LoadedGauge&) = delete;

  // Calls module-deinit now, then unloads the module (its library's own teardown), throwing
  // ModuleFault when the module faults in either; the gauge is called no more after this.
  void unload();

  const GaugeLayout& layout() const { return layout_; }
  const ModuleImage& image() const { return *image_; }
  ModuleImage& image() { return *image_; }
  ModuleRunner& runner() { return image_->runner(); }
  VariableStore& variables() { return variables_; }

  void service(uint32_t code, uint32_t extra = 0);

  // Refreshes each element's variable records (token 0 untouched), hands strings their text
  // buffers, calls every element callback in drawing order, and returns what they showed.
  const std::vector<ElementState>& runElements();
  // The same for element `index` alone, as the host does it within a pass.
  const ElementState& runElement(size_t index);
  const std::vector<ElementState>& elements() const { return elements_; }
  uint32_t elementFlags(size_t index) const;

  // The child area containing gauge pixel (x, y), or -1.
  int areaAt(int x, int y) const;
  // Calls area `index`'s MouseCallback with the two words; returns what it returned.
  uint32_t callMouse(size_t index, uint32_t word1 = 0, uint32_t word2 = 0);
  // A left click at gauge pixel (x, y): the child area there, its MouseCallback when the
  // area's flags name the click, and the key events the callback sent.
  ClickResult click(int x, int y);
  // A left click on area `index` wherever it lies, whatever its flags say.
  ClickResult clickArea(size_t index);

  // The most recent calls the module made into the host, oldest first: at most MaxCallLog of
  // them, so that a panel running for hours keeps its memory.
  const std::deque<HostCall>& calls() const { return calls_; }
  static constexpr size_t MaxCallLog = 4096;
  // Every call made since the load, logged or no longer: a mark for callsSince().
  uint64_t callCount() const { return callCount_; }
  // The calls made since callCount() returned `mark` (those still logged).
  std::vector<HostCall> callsSince(uint64_t mark) const;
  std::vector<HostCall> keyEvents() const;
  void clearCalls() { calls_.clear(); }
  // Points ImportTable at our other, identical table, so tests can see the module reread it.
  void switchFunctionTable();
  int functionTable() const { return table_; }

  static constexpr size_t TextCapacity = 32;  // bytes behind every string's TextBuffer
  static constexpr size_t TextGuard = 32;     // bytes after it that no callback may touch

  // What a service call is called in messages: "the service callback (code 6)".
  static const std::string& ServiceWhat(uint32_t code);
  // What a callback's name is in messages: "element 5's callback", "the service callback".
  const std::string& elementWhat(size_t index, int axis) const { return whats_.at(index)[axis ? 1 : 0]; }

 private:
  void onRefresh(uintptr_t record, int table);
  void checkTextBuffer(size_t element, uintptr_t buffer, std::string& text);
  // An element's work before its callbacks (its variables, its text buffer) and after them
  // (the text it wrote, its flags).
  void beginElement(size_t index);
  void endElement(size_t index);

  std::unique_ptr<ModuleImage> image_;
  VariableStore& variables_;
  RunnerOptions options_;
  bool unloaded_ = false;
  GaugeLayout layout_;
  std::vector<ElementState> elements_;
  std::vector<uintptr_t> buffers_;  // by element index; strings only, 0 until first used
  // What each element callback is called in a fault ("element 3's x callback"), made once:
  // frames call them thousands of times a second.
  std::vector<std::array<std::string, 2>> whats_;
  void log(const HostCall& call);

  std::deque<HostCall> calls_;
  uint64_t callCount_ = 0;
  uint32_t during_ = 0;
  int table_ = 0;
};

}  // namespace gaugehost
