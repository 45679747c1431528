/*
 * Reads which gauges a panel shows and where, from one [WindowNN] section of a panel.cfg or from a
 * JSON panel file, and resolves each gauge's module name to a .gau file on disk. ReadPanelCfg
 * first gathers every window section's gauge lines, size_mm and file= into CfgWindow records in
 * one pass, then picks one window and parses only its values. ReadPanelJson checks each field
 * through JsonSource, which reports the line and field of a fault. Both readers build an ordered
 * list of folders and pass each module name to FindModule, which tries an exact path before a
 * case-blind scan.
 */
#include "host/panel_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "host/json_source.h"

namespace fs = std::filesystem;

namespace gaugehost {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  // When the text is all blanks, a is npos and the result is empty; otherwise a..b is kept
  // inclusive, so " a b \r\n" gives "a b".
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// There is always at least one part: "" gives one empty string, and "a,,b" gives "a", "", "b", so
// an empty field reaches ParseInt, which rejects it.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t comma; (comma = s.find(',', start)) != std::string::npos; start = comma + 1)
    out.push_back(Trim(s.substr(start, comma - start)));
  out.push_back(Trim(s.substr(start)));
  return out;
}

bool ParseInt(const std::string& s, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  // The empty check is needed because strtol leaves end on the terminator for "" and returns 0.
  // Trailing text ("12x") is refused, as is anything beyond a quarter of int's range (about ±536
  // million).
  if (s.empty() || *end || errno || v < INT_MIN / 4 || v > INT_MAX / 4) return false;
  out = static_cast<int>(v);
  return true;
}

std::string Folder(const std::string& file) {
  fs::path p = fs::path(file).parent_path();
  // A bare "panel.cfg" has no parent, so "." keeps the folders joined to it relative to the
  // working directory.
  return p.empty() ? "." : p.string();
}

std::string FolderList(const std::vector<std::string>& folders) {
  std::string out;
  for (const std::string& f : folders) out += (out.empty() ? "" : ", ") + f;
  return out;
}

// A panel.cfg window section as read: its gauge lines with their line numbers.
struct CfgWindow {
  int line = 0;
  // Parallel to gaugeKeys: the same index gives a gauge line's number, value and lowercased key.
  std::vector<std::pair<int, std::string>> gauges;  // line, value
  std::vector<std::string> gaugeKeys;
  std::string sizeMm, file;
  int sizeLine = 0;
};

}  // namespace

// Each hex digit shifts the value by four bits, so "#1A2b3C" gives 0x1A2B3C; "#abc" or text
// without '#' gives nothing.
std::optional<uint32_t> ParseColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(std::stoi(text.substr(i, 1), nullptr, 16));
  }
  return v;
}

std::optional<std::string> FindModule(const std::string& name, const std::vector<std::string>& folders) {
  fs::path wanted(name);
  // The extension is compared in lowercase, so "Dial.GAU" is kept as it is while "Dial" becomes
  // "Dial.gau".
  if (Lower(wanted.extension().string()) != ".gau") wanted += ".gau";
  std::error_code ec;
  // An absolute path is checked only as given: the folders and the case-blind scan are not used
  // for it.
  if (wanted.is_absolute()) return fs::is_regular_file(wanted, ec) ? std::optional(wanted.string()) : std::nullopt;
  for (const std::string& folder : folders) {
    fs::path exact = fs::path(folder) / wanted;
    if (fs::is_regular_file(exact, ec)) return exact.lexically_normal().string();
    // Panels written on Windows name modules in any case.
    fs::path dir = exact.parent_path();
    // Only the file name is compared without case; any subfolder in the name must exist exactly as
    // written. A directory that cannot be read yields no entries.
    if (!fs::is_directory(dir, ec)) continue;
    std::string lowerName = Lower(wanted.filename().string());
    // If several files differ only in case, the first one the directory listing yields is taken.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec))
      if (entry.is_regular_file(ec) && Lower(entry.path().filename().string()) == lowerName)
        return entry.path().lexically_normal().string();
  }
  return std::nullopt;
}

PanelConfig ReadPanelCfg(const std::string& path, const PanelSearch& search) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw InputError(path + ": cannot read the file");
  std::map<int, CfgWindow> windows;
  CfgWindow* current = nullptr;
  std::string raw;
  for (int line = 1; std::getline(f, raw); ++line) {
    // Comments run from "//" or ";" to the end of the line.
    std::string text = raw.substr(0, std::min(raw.find("//"), raw.find(';')));
    text = Trim(text);
    if (text.empty()) continue;
    if (text.front() == '[') {
      // Any section header ends the current window, so keys under a non-window section are skipped
      // until the next [WindowNN].
      current = nullptr;
      std::string name = Lower(Trim(text.substr(1, text.find(']') - 1)));
      int number;
      // Only "window" followed by digits alone counts: "window03" gives 3, while "window" or
      // "window3a" is skipped. A repeated number reopens and extends the same entry.
      if (name.rfind("window", 0) == 0 && name.size() > 6 &&
          std::all_of(name.begin() + 6, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
          ParseInt(name.substr(6), number)) {
        // The map keeps windows in numeric order, which the default choice below depends on.
        current = &windows[number];
        current->line = line;
      }
      continue;
    }
    size_t eq = text.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string key = Lower(Trim(text.substr(0, eq))), value = Trim(text.substr(eq + 1));
    // "gauge00" or "Gauge12" qualifies and "gauges" does not; lines are kept in file order, not
    // key order.
    if (key.rfind("gauge", 0) == 0 && key.size() > 5 && std::isdigit(static_cast<unsigned char>(key[5]))) {
      current->gauges.emplace_back(line, value);
      current->gaugeKeys.push_back(key);
    } else if (key == "size_mm") {
      current->sizeMm = value;
      current->sizeLine = line;
    } else if (key == "file") {
      current->file = value;
    }
  }
  if (windows.empty()) throw InputError(path + ": no [WindowNN] section");
  const CfgWindow* window = nullptr;
  if (search.window) {
    auto it = windows.find(*search.window);
    if (it == windows.end()) {
      std::string have;
      for (const auto& [n, w] : windows) have += (have.empty() ? "" : ", ") + std::to_string(n);
      // Numbers below ten get a leading zero, so window 3 is named "[Window03]".
      throw InputError(path + ": no [Window" + (*search.window < 10 ? "0" : "") + std::to_string(*search.window) +
                       "] section (windows here: " + have + ")");
    }
    window = &it->second;
  } else {
    // With no window asked for, the lowest-numbered window that has at least one gauge line is
    // used.
    for (const auto& [n, w] : windows)
      if (!w.gauges.empty()) {
        window = &w;
        break;
      }
    if (!window) throw InputError(path + ": no window holds a gauge");
  }

  PanelConfig config;
  config.source = path;
  std::string panelDir = Folder(path);
  // "640, 480" gives 640 by 480; with no size_mm both stay 0.
  if (!window->sizeMm.empty()) {
    std::vector<std::string> parts = SplitCommas(window->sizeMm);
    if (parts.size() != 2 || !ParseInt(parts[0], config.width) || !ParseInt(parts[1], config.height) ||
        config.width <= 0 || config.height <= 0)
      throw InputError(path + ":" + std::to_string(window->sizeLine) + ": size_mm: expected two positive integers W,H");
  }
  if (!window->file.empty()) {
    std::error_code ec;
    fs::path image = fs::path(panelDir) / window->file;
    // A file= bitmap that does not exist is silently left out.
    if (fs::is_regular_file(image, ec)) config.backgroundImage = image.string();
  }
  // FindModule takes the first folder holding the module: --gauges, then ../Gauges and ../gauges
  // for case-sensitive disks, then the panel's own folder.
  std::vector<std::string> folders;
  if (!search.gaugesDir.empty()) folders.push_back(search.gaugesDir);
  folders.push_back((fs::path(panelDir) / ".." / "Gauges").string());
  folders.push_back((fs::path(panelDir) / ".." / "gauges").string());
  folders.push_back(panelDir);
  for (size_t i = 0; i < window->gauges.size(); ++i) {
    const auto& [line, value] = window->gauges[i];
    std::string where = path + ":" + std::to_string(line);
    std::string field = where + ": " + window->gaugeKeys[i] + ": ";
    std::vector<std::string> parts = SplitCommas(value);
    if (parts.size() < 3 || parts.size() > 5)
      throw InputError(field + "expected Module!Gauge, x, y[, w[, h]], got '" + value + "'");
    PanelGauge g;
    g.where = where;
    // "Kv_Pitot!Dial" gives module "Kv_Pitot" and gauge "Dial"; without '!' the whole part is the
    // module and the gauge stays empty.
    std::string module = parts[0].substr(0, parts[0].find('!'));
    if (parts[0].find('!') != std::string::npos) g.gauge = Trim(parts[0].substr(parts[0].find('!') + 1));
    module = Trim(module);
    int* targets[] = {&g.x, &g.y, &g.w, &g.h};
    const char* names[] = {"x", "y", "w", "h"};
    // parts[k] fills targets[k-1]; x and y may be negative, but w and h (k >= 3) must not be, so
    // "A!B, 10, -5, 0, 80" is accepted.
    for (size_t k = 1; k < parts.size(); ++k)
      if (!ParseInt(parts[k], *targets[k - 1]) || (k >= 3 && *targets[k - 1] < 0))
        throw InputError(field + names[k - 1] + " is not " + (k >= 3 ? "a size" : "an integer") + ": '" + parts[k] + "'");
    // An empty module name, as in "!Dial", is reported as not found without a search.
    std::optional<std::string> found = module.empty() ? std::nullopt : FindModule(module, folders);
    if (!found) throw InputError(field + "no module '" + module + "' in " + FolderList(folders));
    g.module = *found;
    config.gauges.push_back(g);
  }
  return config;
}

PanelConfig ReadPanelJson(const std::string& path, const PanelSearch& search) {
  JsonSource src(path);
  const JsonSource::Json& root = src.object(src.root(), "");
  // Unknown top-level keys are rejected rather than ignored.
  src.onlyKeys(root, "", {"size", "background", "gauges", "set"});
  PanelConfig config;
  config.source = path;
  if (root.contains("size")) {
    const auto& size = src.array(root["size"], "size");
    if (size.size() != 2) src.fail("size", "expected [W, H]");
    config.width = static_cast<int>(src.integer(size[0], "size[0]", 1, 16384));
    config.height = static_cast<int>(src.integer(size[1], "size[1]", 1, 16384));
  }
  if (root.contains("background")) {
    std::optional<uint32_t> colour = ParseColour(src.string(root["background"], "background"));
    if (!colour) src.fail("background", "expected a colour \"#RRGGBB\"");
    config.background = *colour;
  }
  if (root.contains("set")) {
    const auto& set = src.object(root["set"], "set");
    for (auto it = set.begin(); it != set.end(); ++it) {
      std::string field = JsonSource::Member("set", it.key());
      // Each "set" key names a variable token and its value is the starting value, kept in the
      // order JsonSource's object yields them.
      config.initial.emplace_back(src.token(it.key(), field), src.variable(it.value(), field));
    }
  }
  if (!root.contains("gauges")) src.fail("gauges", "missing (the list of gauges to show)");
  const auto& gauges = src.array(root["gauges"], "gauges");
  std::vector<std::string> folders;
  if (!search.gaugesDir.empty()) folders.push_back(search.gaugesDir);
  // Unlike panel.cfg, only --gauges and the JSON file's own folder are searched.
  folders.push_back(Folder(path));
  for (size_t i = 0; i < gauges.size(); ++i) {
    std::string field = JsonSource::Item("gauges", i);
    const auto& g = src.object(gauges[i], field);
    src.onlyKeys(g, field, {"module", "gauge", "x", "y", "w", "h"});
    PanelGauge out;
    out.where = path + ":" + std::to_string(src.line(field));
    if (!g.contains("module")) src.fail(field, "missing \"module\"");
    std::string module = src.string(g["module"], JsonSource::Member(field, "module"));
    std::optional<std::string> found = FindModule(module, folders);
    if (!found) src.fail(JsonSource::Member(field, "module"), "no module '" + module + "' in " + FolderList(folders));
    out.module = *found;
    if (g.contains("gauge")) out.gauge = src.string(g["gauge"], JsonSource::Member(field, "gauge"));
    const char* names[] = {"x", "y", "w", "h"};
    int* targets[] = {&out.x, &out.y, &out.w, &out.h};
    for (int k = 0; k < 4; ++k) {
      if (!g.contains(names[k])) {
        if (k < 2) src.fail(field, std::string("missing \"") + names[k] + "\"");
        continue;
      }
      *targets[k] = static_cast<int>(src.integer(g[names[k]], JsonSource::Member(field, names[k]), k < 2 ? -16384 : 1, 16384));
    }
    config.gauges.push_back(out);
  }
  return config;
}

PanelConfig ReadPanelFile(const std::string& path, const PanelSearch& search) {
  // ".JSON" in any case goes to the JSON reader; every other extension, or none, is read as
  // panel.cfg.
  return Lower(fs::path(path).extension().string()) == ".json" ? ReadPanelJson(path, search) : ReadPanelCfg(path, search);
}

}  // namespace gaugehost
