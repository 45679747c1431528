// The shared JSON shapes (see json_shapes.h).
#include "host/output/json_shapes.h"

#include <cmath>

#include "host/base/message_format.h"
#include "host/module/records.h"
#include "host/simulator/variable_table.h"

namespace gaugehost {

// JSON has no number for NaN or infinity, so those become text; other values go out as plain
// numbers.
Json NumberJson(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return value;
}

Json VariableValueJson(const VariableValue& value) {
  if (value.isInteger) return value.integer;
  return NumberJson(value.number);
}

// Walks the layout chain and the element state side by side by index, so elements() is read at the
// same positions as the chain.
Json ElementsJson(const LoadedGauge& gauge) {
  Json list = Json::array();
  const GaugeLayout& g = gauge.layout();
  for (size_t i = 0; i < g.chain.size(); ++i) {
    const ElementInfo& e = g.chain[i];
    const ElementState& s = gauge.elements()[i];
    // Indices count from 1.
    Json el = {{"index", i + 1}, {"kind", KindName(e.kind)}};
    // A value key appears only if that axis's callback ran.
    if (s.called[0]) el["value"] = NumberJson(s.value[0]);
    if (s.called[1]) el["value2"] = NumberJson(s.value[1]);
    if (e.kind == rec::KindString) el["text"] = s.text;
    el["flags"] = s.flags;
    el["visible"] = !s.hidden;
    list.push_back(el);
  }
  return list;
}

Json CallsJson(const LoadedGauge& gauge) {
  Json calls = Json::array();
  for (const HostCall& c : gauge.calls()) {
    // A refresh carries only its id and the service it came in; every other kind is written as a
    // key event with its value.
    if (c.kind == HostCall::Refresh)
      calls.push_back({{"refresh", c.id}, {"during", c.during}});
    else
      calls.push_back({{"keyEvent", c.id}, {"value", c.value}, {"during", c.during}});
  }
  return calls;
}

Json KeyEventJson(const HostCall& event) {
  Json j = {{"id", event.id}, {"value", event.value}};
  // The name key is added only when KeyEventName gives non-empty text.
  if (*KeyEventName(event.id)) j["name"] = KeyEventName(event.id);
  return j;
}

Json ClickJson(const ClickResult& r, const LoadedGauge& gauge) {
  Json j = {{"x", r.x}, {"y", r.y}};
  // The area is 0-based inside and 1-based in JSON; with no area, cursor and answered are left
  // out.
  if (r.area < 0) {
    j["area"] = nullptr;
  } else {
    j["area"] = r.area + 1;
    j["cursor"] = gauge.layout().areas[static_cast<size_t>(r.area)].cursor;
    j["answered"] = r.answered;
    // A result is written only when the callback answered.
    if (r.answered) j["result"] = r.result;
  }
  j["keyEvents"] = Json::array();
  for (const HostCall& c : r.events) j["keyEvents"].push_back(KeyEventJson(c));
  return j;
}

Json PanelClickJson(PanelWindow& window, int x, int y, const PanelClick& hit) {
  // This is the shape for a miss or a gauge that is not running: null gauge and area and no key
  // events.
  Json j = {{"x", x}, {"y", y}, {"gauge", nullptr}, {"area", nullptr}, {"keyEvents", Json::array()}};
  if (hit.gauge < 0) return j;
  const PlacedGauge& g = window.gauges()[static_cast<size_t>(hit.gauge)];
  // For a running module, ClickJson's shape replaces the default before the gauge name is set.
  if (window.running(g.module)) j = ClickJson(hit.click, window.module(g.module));
  j["gauge"] = window.gaugeName(g.module);
  // ClickJson wrote gauge-local coordinates to x and y, so the panel pixel goes back there and the
  // local ones move to gaugeX and gaugeY.
  j["x"] = x, j["y"] = y;
  j["gaugeX"] = hit.click.x, j["gaugeY"] = hit.click.y;
  return j;
}

Json WarningsJson(const std::vector<PanelWarning>& warnings) {
  Json list = Json::array();
  for (const PanelWarning& w : warnings) {
    Json j = {{"where", w.where}, {"subject", w.subject}};
    // The problem is null for a warning that is not about a gauge.
    j["problem"] = w.problem == GaugeProblem::None ? Json() : Json(ProblemLabel(w.problem));
    j["message"] = w.message;
    list.push_back(j);
  }
  return list;
}

Json PlacedGaugesJson(PanelWindow& window, bool elements) {
  Json gauges = Json::array();
  for (size_t i = 0; i < window.gauges().size(); ++i) {
    const PlacedGauge& g = window.gauges()[i];
    Json j = {{"index", i},
              {"gauge", window.gaugeName(g.module)},
              {"name", g.name},
              {"where", g.where},
              {"x", g.x},
              {"y", g.y},
              {"w", g.w},
              {"h", g.h},
              {"running", window.running(g.module)}};
    // A running gauge reports its module path and, on request, its elements; one that is not
    // running reports its problem and why.
    if (window.running(g.module)) {
      j["module"] = window.module(g.module).image().path();
      if (elements) j["elements"] = ElementsJson(window.module(g.module));
    } else {
      j["problem"] = ProblemLabel(window.problem(g.module));
      j["why"] = window.why(g.module);
    }
    gauges.push_back(j);
  }
  return gauges;
}

Json VariableInfoJson(uint32_t token) {
  const VariableInfo* v = DescribeVariable(token);
  // A token the table does not know gets a placeholder name, an empty unit, a range of -1000 to
  // 1000 and kind number.
  if (!v)
    return {
        {"name", "variable " + std::to_string(token)}, {"unit", ""}, {"min", -1000}, {"max", 1000}, {"kind", "number"}};
  return {{"name", v->name}, {"unit", v->unit}, {"min", v->min}, {"max", v->max}, {"kind", VariableKindName(v->kind)}};
}

Json ValidationJson(const Validation& v) {
  Json findings = Json::array();
  for (const Finding& f : v.findings) {
    Json one = {{"severity", SeverityName(f.severity)}, {"check", f.check}, {"message", f.message}};
    if (!f.reproduce.empty()) one["reproduce"] = f.reproduce;
    findings.push_back(one);
  }
  Json j = {{"path", v.path}};
  // An empty gauge name becomes null.
  j["gauge"] = v.gauge.empty() ? Json(nullptr) : Json(v.gauge);
  j["readable"] = !v.unreadable;
  j["errors"] = v.count(Severity::Error);
  j["warnings"] = v.count(Severity::Warning);
  j["notes"] = v.count(Severity::Note);
  j["checks"] = v.ran;
  j["findings"] = findings;
  return j;
}

}  // namespace gaugehost
