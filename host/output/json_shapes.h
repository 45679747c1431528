// json_shapes.h: the JSON shapes that more than one thing prints, made in one place: the
// command line's --json, the scenario log, the live page's API. A number that is not finite
// is written as the text --set takes ("nan", "inf", "-inf"); a key event carries its id as a
// number, its value and its name where the host knows it; elements and areas count from 1.
//
//   std::cout << Json({{"elements", ElementsJson(window.module())}}).dump(2);
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/gauge/loaded_gauge.h"
#include "host/validator/validator.h"
#include "host/window/panel_window.h"

namespace gaugehost {

using Json = nlohmann::ordered_json;

// A double: a number, or "nan", "inf", "-inf".
Json NumberJson(double value);
// A host variable's value: an integer for the ones the gauges read as integers, else NumberJson.
Json VariableValueJson(const VariableValue& value);

// Every element after the last frame: index, kind, value (value2 for the second axis), text
// for strings, ImageFlags, visible.
Json ElementsJson(const LoadedGauge& gauge);
// Every call the module made into the host that its log still holds, in order: refreshes
// with the service code they came in, key events with their values.
Json CallsJson(const LoadedGauge& gauge);
// {"id", "value", "name"}: a key event as the module sent it.
Json KeyEventJson(const HostCall& event);
// A click in a gauge's own pixels: x, y, the area there (null for none), its cursor, whether
// its callback answered and with what, and the key events it sent.
Json ClickJson(const ClickResult& click, const LoadedGauge& gauge);
// A click at a window's pixel: as ClickJson, with the panel pixel and the gauge's name (null
// where no gauge lies there).
Json PanelClickJson(PanelWindow& window, int x, int y, const PanelClick& click);
// Warnings of a window: where, subject, problem (null where it is not about a gauge), message.
Json WarningsJson(const std::vector<PanelWarning>& warnings);
// Each placed gauge of a window: its gauge name, name in the panel, place and size; the
// module file where it runs, else the problem and why; with `elements`, its elements.
Json PlacedGaugesJson(PanelWindow& window, bool elements);
// What the variable table says of a token: name, unit, range, kind.
Json VariableInfoJson(uint32_t token);

// `validate --json`: one module's findings and counts.
Json ValidationJson(const Validation& validation);

}  // namespace gaugehost
