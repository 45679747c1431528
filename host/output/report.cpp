/*
 * Reports on a single gauge module, as text and as JSON. Inspect runs setup and one update in a
 * window and keeps the layout together with the module variables that the update refreshed;
 * FormatReport and ReportJson print that. Describe builds on Inspect and then opens a second
 * window, runs one frame, measures the root bitmap and clicks the centre of each child area to
 * record the key events it sends; FormatDescription and DescriptionJson print that. Each window is
 * closed before its function returns.
 */
#include "host/output/report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "host/gauge/gauge_picture.h"
#include "host/module/records.h"
#include "host/simulator/variable_table.h"
#include "host/window/panel_window.h"

namespace gaugehost {

ModuleReport Inspect(const std::string& path, const RunnerOptions& options) {
  // Set up and one update, no frame: the update's refreshes name the module variables.
  PanelWindow window(path, {}, options);
  window.service(CodeUpdate);
  // The report is taken while the window still holds the module, before close() removes it.
  ModuleReport report{path, window.module().layout(), window.moduleVariables(0)};
  window.close();
  return report;
}

namespace {

// Slot order is kept and duplicates stay.
std::vector<uint32_t> Tokens(const ElementInfo& e) {
  std::vector<uint32_t> tokens;
  for (const VariableSlot& v : e.vars) tokens.push_back(v.token);
  return tokens;
}

std::string TokenList(const std::vector<uint32_t>& tokens) {
  std::string out;
  // For example, tokens 5 and 9 give "5,9"; an element without tokens shows "-".
  for (uint32_t t : tokens) out += (out.empty() ? "" : ",") + std::to_string(t);
  return out.empty() ? "-" : out;
}

std::string Number(double v) {
  char text[32];
  // %g keeps the text short: 0.5 prints as "0.5" and a million as "1e+06".
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string Details(const ElementInfo& e) {
  std::ostringstream s;
  // Only these five kinds get details; any other kind leaves the column empty.
  switch (e.kind) {
    case rec::KindNeedle:
      s << "pivot " << e.pivotX << "," << e.pivotY << "; " << e.table.size() << " points:";
      for (const CalibrationEntry& p : e.table) s << " " << Number(p.value) << "@(" << p.x << "," << p.y << ")";
      break;
    case rec::KindString:
      s << "box " << e.boxW << "x" << e.boxH << ", colour " << Hex(e.colour, 8) << ", \"" << e.face << "\" " << e.weight
        << ", charset " << e.charset << ", flags " << Hex(e.textFlags);
      break;
    case rec::KindSlider:
      s << "scale " << Number(e.scale[0]) << "," << Number(e.scale[1]);
      break;
    case rec::KindIcon:
      s << e.imageCount << " images";
      break;
    case rec::KindMoving:
      s << "x " << Number(e.first[0]) << ".." << Number(e.second[0]) << ", y " << Number(e.first[1]) << ".."
        << Number(e.second[1]);
      break;
    default:
      break;
  }
  return s.str();
}

}  // namespace

std::string FormatReport(const ModuleReport& r) {
  const GaugeLayout& g = r.layout;
  std::ostringstream s;
  // snprintf cuts any row longer than this buffer.
  char line[256];
  s << "gauge \"" << g.name << "\"  (" << r.path << ")\n";
  s << "  Linkage " << Hex(g.linkageMagic) << ", version " << Hex(g.linkageVersion) << "; header " << g.headerMagic
    << ", word 44 = " << g.headerWord44 << "; " << g.chain.size() << " elements, " << g.areas.size()
    << " mouse area entries\n";
  s << "elements, drawn in this order (root first):\n";
  std::snprintf(line, sizeof line, "  %-3s %-7s %-7s %-9s %-8s %-11s %s\n", "#", "kind", "bitmap", "at", "tokens",
                "flags", "details");
  s << line;
  for (size_t i = 0; i < g.chain.size(); ++i) {
    const ElementInfo& e = g.chain[i];
    // A negative bitmap number prints as "-".
    std::string bitmap = e.bitmap < 0 ? "-" : Hex(static_cast<uint32_t>(e.bitmap));
    std::string at = std::to_string(e.x) + "," + std::to_string(e.y);
    // Element and area numbers count from 1, as in the JSON shapes.
    std::snprintf(line, sizeof line, "  %-3zu %-7s %-7s %-9s %-8s %-11s ", i + 1, KindName(e.kind), bitmap.c_str(),
                  at.c_str(), TokenList(Tokens(e)).c_str(), Hex(e.flagsAtLoad).c_str());
    s << line << Details(e) << "\n";
  }
  s << "tooltip: " << (g.tooltip.empty() ? "none" : "\"" + g.tooltip + "\"") << "\n";
  s << "mouse areas:\n";
  for (size_t i = 0; i < g.areas.size(); ++i) {
    const MouseAreaInfo& a = g.areas[i];
    std::snprintf(line, sizeof line, "  %-3zu %-13s box %d,%d %dx%d  cursor %d  flags %s", i + 1, AreaKindName(a.kind),
                  a.x, a.y, a.w, a.h, a.cursor, Hex(a.flags).c_str());
    s << line;
    // Only tooltip areas print text.
    if (a.kind == rec::AreaTooltip) s << "  \"" << a.tooltip << "\"";
    s << "\n";
  }
  s << "module variables refreshed at each update, in order: " << TokenList(r.moduleVariables) << "\n";
  return s.str();
}

nlohmann::ordered_json ReportJson(const ModuleReport& r) {
  const GaugeLayout& g = r.layout;
  nlohmann::ordered_json j;
  j["path"] = r.path;
  j["name"] = g.name;
  j["linkage"] = {{"magic", g.linkageMagic}, {"version", g.linkageVersion}};
  j["header"] = {{"magic", g.headerMagic}, {"word44", g.headerWord44}};
  j["elements"] = nlohmann::ordered_json::array();
  // Unlike the text report, the JSON keeps flags and magic words as plain numbers and keeps a
  // negative bitmap as it is.
  for (const ElementInfo& e : g.chain) {
    nlohmann::ordered_json el = {{"kind", KindName(e.kind)}, {"bitmap", e.bitmap}, {"x", e.x}, {"y", e.y},
                                 {"flags", e.flagsAtLoad},   {"tokens", Tokens(e)}};
    if (e.kind == rec::KindNeedle) {
      el["pivot"] = {e.pivotX, e.pivotY};
      el["calibration"] = nlohmann::ordered_json::array();
      for (const CalibrationEntry& p : e.table)
        el["calibration"].push_back({{"x", p.x}, {"y", p.y}, {"value", p.value}});
    } else if (e.kind == rec::KindString) {
      el["box"] = {e.boxW, e.boxH};
      el["colour"] = e.colour;
      el["face"] = e.face;
      el["weight"] = e.weight;
      el["charset"] = e.charset;
      el["textFlags"] = e.textFlags;
    } else if (e.kind == rec::KindSlider) {
      el["scale"] = {e.scale[0], e.scale[1]};
    } else if (e.kind == rec::KindIcon) {
      el["images"] = e.imageCount;
    } else if (e.kind == rec::KindMoving) {
      el["bounds"] = {{e.first[0], e.second[0]}, {e.first[1], e.second[1]}};
    }
    j["elements"].push_back(el);
  }
  // An empty tooltip becomes null.
  j["tooltip"] = g.tooltip.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(g.tooltip);
  j["mouseAreas"] = nlohmann::ordered_json::array();
  for (const MouseAreaInfo& a : g.areas) {
    nlohmann::ordered_json area = {
        {"kind", AreaKindName(a.kind)}, {"box", {a.x, a.y, a.w, a.h}}, {"cursor", a.cursor}, {"flags", a.flags}};
    if (a.kind == rec::AreaTooltip) area["text"] = a.tooltip;
    j["mouseAreas"].push_back(area);
  }
  j["moduleVariables"] = r.moduleVariables;
  return j;
}

GaugeDescription Describe(const std::string& path, const RunnerOptions& options) {
  GaugeDescription d;
  d.path = path;
  ModuleReport report = Inspect(path, options);
  const GaugeLayout& g = report.layout;
  d.name = g.name;
  d.tooltip = g.tooltip;
  // Keeps first-seen order and skips token 0 and repeats; module variables [7,3] followed by
  // element tokens [3,0,9] give [7,3,9].
  auto add = [&](uint32_t token) {
    if (token && std::find(d.variables.begin(), d.variables.end(), token) == d.variables.end())
      d.variables.push_back(token);
  };
  for (uint32_t t : report.moduleVariables) add(t);
  for (const ElementInfo& e : g.chain)
    for (const VariableSlot& v : e.vars) add(v.token);
  // This is a fresh window, since Inspect's was closed, and one full frame runs before the clicks.
  PanelWindow window(path, {}, options);
  window.frames(1);
  {
    // The cache is scoped so it is gone before window.close().
    BitmapCache bitmaps(window.module().image());
    // If the root bitmap is missing, width and height are not set here.
    if (const IndexedBitmap* root = bitmaps.get(g.chain.front().bitmap)) d.width = root->width, d.height = root->height;
  }
  for (const MouseAreaInfo& a : g.areas) {
    // Only child areas are probed.
    if (a.kind != rec::AreaChild) continue;
    GaugeAreaUse use{a.x, a.y, a.w, a.h, a.cursor, {}};
    // Clicks each area's centre in gauge pixels; an area at 10,20 of size 30x8 is clicked at
    // 25,24.
    for (const HostCall& c : window.click(a.x + a.w / 2, a.y + a.h / 2).click.events) use.keyEvents.push_back(c.id);
    d.areas.push_back(use);
  }
  window.close();
  return d;
}

std::string FormatDescription(const GaugeDescription& d) {
  std::ostringstream s;
  // The underline matches the name's length.
  s << d.name << "\n" << std::string(d.name.size(), '-') << "\n";
  s << "Size: " << d.width << " x " << d.height << " pixels\n";
  // Prints a sample config line that places the gauge at the origin at its natural size.
  s << "panel.cfg: gauge00=" << d.name << "!" << d.name << ", 0, 0, " << d.width << ", " << d.height << "\n";
  s << "Tooltip: " << (d.tooltip.empty() ? "none" : "\"" + d.tooltip + "\"") << "\n";
  s << "Reads:\n";
  for (uint32_t t : d.variables) {
    const VariableInfo* v = DescribeVariable(t);
    s << "  " << t << "  " << (v ? v->name : "(not documented)");
    if (v && *v->unit) s << " (" << v->unit << ")";
    s << "\n";
  }
  if (d.areas.empty()) {
    s << "Clickable areas: none; sends no key events\n";
  } else {
    s << "Clickable areas (x, y, width, height; cursor; key event sent, always with value 0):\n";
    for (size_t i = 0; i < d.areas.size(); ++i) {
      const GaugeAreaUse& a = d.areas[i];
      char line[128];
      std::snprintf(line, sizeof line, "  %2zu  %3d, %3d, %2d x %2d  %-11s", i + 1, a.x, a.y, a.w, a.h,
                    CursorName(a.cursor));
      s << line;
      for (uint32_t e : a.keyEvents)
        s << "  " << Hex(e) << (*KeyEventName(e) ? std::string(" ") + KeyEventName(e) : "");
      // An area that sends nothing gets a note in place of event ids.
      if (a.keyEvents.empty()) s << "  (no key event: the gauge acts on the click itself)";
      s << "\n";
    }
  }
  return s.str();
}

nlohmann::ordered_json DescriptionJson(const GaugeDescription& d) {
  nlohmann::ordered_json j = {{"path", d.path}, {"name", d.name}, {"size", {d.width, d.height}}};
  j["tooltip"] = d.tooltip.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(d.tooltip);
  j["variables"] = nlohmann::ordered_json::array();
  for (uint32_t t : d.variables) {
    const VariableInfo* v = DescribeVariable(t);
    nlohmann::ordered_json var = {{"token", t}};
    // A token the table does not know carries only its number.
    if (v) var["name"] = v->name, var["unit"] = v->unit, var["kind"] = VariableKindName(v->kind);
    j["variables"].push_back(var);
  }
  j["areas"] = nlohmann::ordered_json::array();
  for (const GaugeAreaUse& a : d.areas)
    j["areas"].push_back({{"box", {a.x, a.y, a.w, a.h}}, {"cursor", CursorName(a.cursor)}, {"keyEvents", a.keyEvents}});
  return j;
}

}  // namespace gaugehost
