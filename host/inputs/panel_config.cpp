// Reading panel windows: the simulator's panel.cfg, and our JSON panel file.
//
//   Helpers        text, numbers, case-blind file lookup
//   Finding        modules, XML gauges, the simulator's folder, aliases
//   panel.cfg      sections and keys as aircraft write them, one PanelConfig per window
//   JSON panel     our own file
#include "host/inputs/panel_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/base/file_names.h"
#include "host/base/text_encoding.h"
#include "host/inputs/input.h"
#include "host/inputs/json_source.h"

namespace fs = std::filesystem;

namespace gaugehost {

// ---- Helpers ----------------------------------------------------------------------------------

namespace {

// Strips spaces, tabs, CR and LF from both ends, so the CR that binary-mode getline leaves on CRLF
// lines goes too. An empty or all-blank string gives "", e.g. " \r" -> "".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Always returns at least one element, each trimmed: "a, ,b" -> {"a","","b"}, "" -> {""}, and a
// trailing comma gives an empty last element.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t comma; (comma = s.find(',', start)) != std::string::npos; start = comma + 1)
    out.push_back(Trim(s.substr(start, comma - start)));
  out.push_back(Trim(s.substr(start)));
  return out;
}

// The whole string must be a base-10 number: "12px" fails on the leftover text and "" fails
// outright. Values are also held to a quarter of int's range, so 600000000 is refused because it
// is above 536870911.
bool ParseInt(const std::string& s, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || errno || v < INT_MIN / 4 || v > INT_MAX / 4) return false;
  out = static_cast<int>(v);
  return true;
}

// Digits only: an empty string, a sign or a space all give false.
bool AllDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "a/b/p.json" -> "a/b"; a bare "p.json" has no parent, so it gives ".".
std::string Folder(const std::string& file) {
  fs::path p = fs::path(file).parent_path();
  return p.empty() ? "." : p.string();
}

std::string FolderList(const std::vector<std::string>& folders) {
  std::string out;
  for (const std::string& f : folders) out += (out.empty() ? "" : ", ") + f;
  return out;
}

// Pads only below ten: 3 -> "03", 12 -> "12", 123 -> "123".
std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// `relative` under `base`, each part of it matched without regard to case as Windows does:
// panels name "Gauges", "PANEL" and "Panel_Background.BMP" in any case.
std::optional<fs::path> FindCaseless(const fs::path& base, const std::string& relative) {
  // Backslashes become slashes, so "Gauges\\Fuel.gau" splits into two parts when the path is
  // iterated.
  std::string rel = relative;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  fs::path at = base;
  std::error_code ec;
  for (const fs::path& part : fs::path(rel)) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    // ".." is kept as written and only resolved by lexically_normal at the end.
    if (name == "..") {
      at = at / "..";
      continue;
    }
    // An exact-case hit is taken first, so the folder is only listed when the case differs.
    if (fs::exists(at / name, ec)) {
      at = at / name;
      continue;
    }
    // If an earlier part resolved to a file rather than a folder, nothing further can match.
    if (!fs::is_directory(at, ec)) return std::nullopt;
    std::optional<fs::path> match;
    // The first entry whose lower-cased name equals the wanted one wins. A listing error ends the
    // loop, and the part then counts as not found.
    for (const fs::directory_entry& entry : fs::directory_iterator(at, ec))
      if (Lower(entry.path().filename().string()) == Lower(name)) {
        match = entry.path();
        break;
      }
    if (!match) return std::nullopt;
    at = *match;
  }
  // Example: base "C172/panel" with "..\\GAUGES\\Fuel.gau" and a folder "Gauges" gives
  // "C172/Gauges/Fuel.gau".
  return at.lexically_normal();
}

}  // namespace

// GaugeProblem::None, and any value not listed, gives "".
const char* ProblemLabel(GaugeProblem problem) {
  switch (problem) {
    case GaugeProblem::Missing:
      return "missing";
    case GaugeProblem::XmlFolder:
      return "XML gauge folder";
    case GaugeProblem::XmlCabinet:
      return "XML gauge cabinet";
    case GaugeProblem::Refused:
      return "refused by this host";
    case GaugeProblem::Faulted:
      return "faulted";
    default:
      return "";
  }
}

// Exactly '#' and six hex digits of either case, built up one digit at a time: "#FF8000" ->
// 0xFF8000. "FF8000" or "#F80" give nullopt.
std::optional<uint32_t> ParseColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(std::stoi(text.substr(i, 1), nullptr, 16));
  }
  return v;
}

// ---- Finding ----------------------------------------------------------------------------------

std::optional<std::string> FindModule(const std::string& name, const std::vector<std::string>& folders) {
  std::string wanted = name;
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  // ".gau" is appended unless the name already ends in it in any case: "Cessna\\Fuel" ->
  // "Cessna/Fuel.gau".
  if (Lower(fs::path(wanted).extension().string()) != ".gau") wanted += ".gau";
  std::error_code ec;
  // An absolute name is checked as written, with no folder search and no case-blind lookup.
  if (fs::path(wanted).is_absolute()) return fs::is_regular_file(wanted, ec) ? std::optional(wanted) : std::nullopt;
  // Folders are tried in order and the first regular file wins; a folder that happens to be named
  // X.gau is passed over.
  for (const std::string& folder : folders)
    if (std::optional<fs::path> found = FindCaseless(folder, wanted); found && fs::is_regular_file(*found, ec))
      return found->string();
  return std::nullopt;
}

// Run after FindModule fails. Per folder, in order, a folder named exactly `name` is checked
// first, then `name`.cab. The first hit decides the problem, and only when neither turns up
// anywhere is the gauge Missing.
void ExplainMissing(const std::string& name, const std::vector<std::string>& folders, PanelGauge& gauge) {
  std::error_code ec;
  for (const std::string& folder : folders) {
    if (std::optional<fs::path> dir = FindCaseless(folder, name); dir && fs::is_directory(*dir, ec)) {
      gauge.problem = GaugeProblem::XmlFolder;
      gauge.why = dir->string() + " is a folder of XML gauges, which this host does not run";
      return;
    }
    if (std::optional<fs::path> cab = FindCaseless(folder, name + ".cab"); cab && fs::is_regular_file(*cab, ec)) {
      gauge.problem = GaugeProblem::XmlCabinet;
      gauge.why = cab->string() + " is a cabinet of XML gauges, which this host does not run";
      return;
    }
  }
  gauge.problem = GaugeProblem::Missing;
  gauge.why = "no module '" + name + "' in " + FolderList(folders);
}

namespace {

// The folders of an aircraft whose panel.cfg is at `path`: Aircraft/NAME/panel/panel.cfg.
struct AircraftFolders {
  // Example: "/fs/Aircraft/C172/panel/panel.cfg" gives panel "/fs/Aircraft/C172/panel", aircraft
  // "/fs/Aircraft/C172" and fsRoot "/fs".
  fs::path panel, aircraft, fsRoot;  // fsRoot empty when the path does not show it
};

AircraftFolders FoldersOf(const std::string& path, const std::string& fsRoot) {
  AircraftFolders f;
  std::error_code ec;
  // Made absolute first so that a bare "panel.cfg" still has parent folders to walk up.
  fs::path full = fs::absolute(path, ec).lexically_normal();
  f.panel = full.parent_path();
  f.aircraft = f.panel.parent_path();
  // A root given by the caller takes precedence over the guess made from an "Aircraft" folder in
  // the path.
  if (!fsRoot.empty()) {
    f.fsRoot = fsRoot;
  } else if (Lower(f.aircraft.parent_path().filename().string()) == "aircraft") {
    f.fsRoot = f.aircraft.parent_path().parent_path();
  }
  return f;
}

// Where a panel's modules are looked for, first match wins.
std::vector<std::string> ModuleFolders(const PanelSearch& search, const AircraftFolders& shown,
                                       const AircraftFolders& named) {
  // Order: gaugesDir as given, then each aircraft's panel folder, aircraft folder and its Gauges,
  // then the simulator's Gauges. add() skips anything that is not a folder and any exact-string
  // repeat, so without an alias the named aircraft adds nothing new.
  std::vector<std::string> folders;
  auto add = [&](const fs::path& p) {
    std::error_code ec;
    std::string s = p.string();
    if (!s.empty() && fs::is_directory(p, ec) && std::find(folders.begin(), folders.end(), s) == folders.end())
      folders.push_back(s);
  };
  if (!search.gaugesDir.empty()) folders.push_back(search.gaugesDir);
  for (const AircraftFolders* f : {&shown, &named}) {
    add(f->panel);
    add(f->aircraft);
    if (auto g = FindCaseless(f->aircraft, "Gauges")) add(*g);
  }
  for (const AircraftFolders* f : {&shown, &named})
    if (!f->fsRoot.empty())
      if (auto g = FindCaseless(f->fsRoot, "Gauges")) add(*g);
  return folders;
}

// ---- panel.cfg ----------------------------------------------------------------------------

struct CfgLine {
  int line = 0;
  std::string key, value;  // key in lower case
};

struct CfgSection {
  std::string name;  // in lower case: "window01", "vcockpit01", "window titles", "fltsim"
  int line = 0;
  std::vector<CfgLine> lines;
  const CfgLine* find(const std::string& key) const {
    // Within one section a repeated key overrides the earlier ones.
    const CfgLine* found = nullptr;  // the last one counts, as the simulator reads it
    for (const CfgLine& l : lines)
      if (l.key == key) found = &l;
    return found;
  }
};

// The file as sections of key=value lines: CRLF or LF, a UTF-8 mark, Latin-1 bytes, comments
// after "//" or ";", keys in any case. Read a line at a time: the file is never held whole,
// and a line longer than any panel.cfg has is refused before anything is made of it.
std::vector<CfgSection> ReadSections(const std::string& path) {
  // Opened at the end so tellg gives the size before any line is read.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) throw InputError(path + ": cannot read the file");
  if (const std::streamoff size = f.tellg(); size > MaxPanelCfgBytes)
    throw InputError(path + ": a file of " + std::to_string(size) +
                     " bytes, larger than any panel.cfg the host reads (" + std::to_string(MaxPanelCfgBytes) + ")");
  // Back to the start for the line-by-line read.
  f.seekg(0);
  std::vector<CfgSection> sections;
  std::string raw;
  for (int line = 1; std::getline(f, raw); ++line) {
    // A UTF-8 mark is only looked for at the start of the first line.
    if (line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    if (raw.find('\0') != std::string::npos) throw InputError(path + ": not a panel.cfg (a binary file)");
    // The content ends at whichever comes first of "//" or ';', values included: "file=a;b" keeps
    // "file=a". When neither is present, npos keeps the whole line.
    std::string body = Trim(raw.substr(0, std::min(raw.find("//"), raw.find(';'))));
    // The length limit applies to the trimmed text before the comment, counted before AsUtf8 runs.
    if (body.size() > MaxPanelCfgLine)
      throw InputError(path + ":" + std::to_string(line) + ": a line of " + std::to_string(body.size()) +
                       " characters, longer than any panel.cfg line the host reads (" +
                       std::to_string(MaxPanelCfgLine) + ")");
    if (body.empty()) continue;
    body = AsUtf8(body);
    // The name is the text between '[' and the first ']', or to the end if there is none, trimmed
    // and lower-cased: "[Window01] x" -> "window01".
    if (body.front() == '[') {
      size_t close = body.find(']');
      sections.push_back(
          {Lower(Trim(body.substr(1, close == std::string::npos ? std::string::npos : close - 1))), line, {}});
      continue;
    }
    size_t eq = body.find('=');
    // Lines without '=' and keys before the first section are dropped without complaint.
    if (eq == std::string::npos || sections.empty()) continue;
    sections.back().lines.push_back({line, Lower(Trim(body.substr(0, eq))), Trim(body.substr(eq + 1))});
  }
  return sections;
}

// "window01" -> 1, "vcockpit01" -> 1 for that prefix; -1 otherwise.
int NumberAfter(const std::string& name, const std::string& prefix) {
  // The prefix must start the name and the trimmed rest must be digits: "window 3" -> 3, "windows"
  // -> -1. With an empty prefix, only digits are read: "01" -> 1.
  if (name.rfind(prefix, 0) != 0) return -1;
  std::string digits = Trim(name.substr(prefix.size()));
  int n = -1;
  return AllDigits(digits) && ParseInt(digits, n) ? n : -1;
}

// Two positive integers "W,H", or with allowOne also "W" alone (H is then 0).
bool ParseSize(const std::string& value, bool allowOne, int& w, int& h) {
  std::vector<std::string> parts = SplitCommas(value);
  if (parts.size() == 1 && allowOne) {
    h = 0;
    return ParseInt(parts[0], w) && w > 0;
  }
  return parts.size() == 2 && ParseInt(parts[0], w) && ParseInt(parts[1], h) && w > 0 && h > 0;
}

// windows() fills named_, shown_, source_ and folders_ before it calls window(), background() and
// gauge(), which all read those fields.
class CfgReader {
 public:
  CfgReader(const std::string& path, const PanelSearch& search) : path_(path), search_(search) {}

  std::vector<PanelConfig> windows() {
    std::string file = path_;
    named_ = FoldersOf(path_, search_.fsRoot);
    std::vector<CfgSection> sections = ReadSections(file);
    // A panel.cfg that names another aircraft's panel shows that one.
    for (int hops = 0;; ++hops) {
      const CfgLine* alias = nullptr;
      // When several [fltsim] sections carry an alias, the last one counts.
      for (const CfgSection& s : sections)
        if (s.name == "fltsim")
          if (const CfgLine* a = s.find("alias")) alias = a;
      if (!alias) break;
      if (hops >= 8)
        throw InputError(file + ":" + std::to_string(alias->line) + ": alias: aliases lead round in a circle");
      AircraftFolders here = FoldersOf(file, search_.fsRoot);
      // The alias is resolved case-blind among the folders that hold the current aircraft's own
      // folder, i.e. its siblings.
      std::optional<fs::path> target = FindCaseless(here.aircraft.parent_path(), alias->value);
      std::optional<fs::path> cfg = target ? FindCaseless(*target, "panel.cfg") : std::nullopt;
      std::error_code ec;
      if (!cfg || !fs::is_regular_file(*cfg, ec))
        throw InputError(file + ":" + std::to_string(alias->line) + ": alias: no panel.cfg in " +
                         (here.aircraft.parent_path() / alias->value).lexically_normal().string());
      file = cfg->string();
      sections = ReadSections(file);
    }
    // Later messages name the file the sections really came from, not the one that was asked for.
    source_ = file;
    shown_ = FoldersOf(file, search_.fsRoot.empty() ? named_.fsRoot.string() : search_.fsRoot);
    // The named aircraft borrows the root found for the shown one when its own path gave none.
    if (named_.fsRoot.empty()) named_.fsRoot = shown_.fsRoot;
    folders_ = ModuleFolders(search_, shown_, named_);

    // [Window Titles] keys such as "Window00=Main Panel" are keyed by their number.
    std::map<int, std::string> titles;
    for (const CfgSection& s : sections)
      if (s.name == "window titles")
        for (const CfgLine& l : s.lines)
          if (int n = NumberAfter(l.key, "window"); n >= 0) titles[n] = l.value;
    // Ordered maps put windows in ascending number, then cockpits. Two sections with the same
    // number, such as "[Window01]" and "[window1]", keep the later one.
    std::map<int, const CfgSection*> windows, cockpits;
    for (const CfgSection& s : sections) {
      if (int n = NumberAfter(s.name, "window"); n >= 0) windows[n] = &s;
      if (int n = NumberAfter(s.name, "vcockpit"); n >= 0) cockpits[n] = &s;
    }
    std::vector<PanelConfig> out;
    for (const auto& [n, s] : windows) {
      PanelConfig c = window(*s, "Window" + TwoDigits(n), false);
      // A [Window Titles] entry replaces the section's ident.
      if (titles.count(n)) c.title = titles[n];
      out.push_back(std::move(c));
    }
    for (const auto& [n, s] : cockpits) out.push_back(window(*s, "Vcockpit" + TwoDigits(n), true));
    // Throwing here leaves callers free to read windows.front().
    if (out.empty()) throw InputError(file + ": no [WindowNN] or [VcockpitNN] section");
    return out;
  }

 private:
  std::string at(int line) const { return source_ + ":" + std::to_string(line); }
  // The key in the message is the lower-cased one.
  [[noreturn]] void fail(const CfgLine& l, const std::string& message) const {
    throw InputError(at(l.line) + ": " + l.key + ": " + message);
  }

  PanelConfig window(const CfgSection& s, const std::string& name, bool cockpit) {
    PanelConfig c;
    c.source = source_;
    c.window = name;
    if (const CfgLine* ident = s.find("ident")) c.title = ident->value;
    if (const CfgLine* size = s.find("size_mm")) {
      // A main panel gives its width alone: the height follows the background bitmap.
      if (!ParseSize(size->value, !cockpit, c.width, c.height))
        fail(*size, cockpit ? "expected two positive integers W,H" : "expected a positive width W, or W,H");
      c.sizeLine = size->line;
    }
    if (cockpit) {
      // The gauges stand in size_mm units on a texture of pixel_size pixels.
      if (const CfgLine* texture = s.find("texture")) c.title = texture->value;
      if (const CfgLine* pixels = s.find("pixel_size")) {
        int pw = 0, ph = 0;
        if (!ParseSize(pixels->value, false, pw, ph)) fail(*pixels, "expected two positive integers W,H");
        // Without size_mm, the pixel size becomes the size, i.e. one pixel per unit. Example:
        // size_mm=512,512 with pixel_size=1024,1024 gives 2.0 in both axes.
        if (!c.width) c.width = pw, c.height = ph;
        c.pixelsPerUnitX = double(pw) / c.width;
        c.pixelsPerUnitY = double(ph) / c.height;
      }
    }
    if (const CfgLine* colour = s.find("background_color")) {
      std::vector<std::string> parts = SplitCommas(colour->value);
      int rgb[3];
      if (parts.size() != 3 || !ParseInt(parts[0], rgb[0]) || !ParseInt(parts[1], rgb[1]) ||
          !ParseInt(parts[2], rgb[2]) || std::any_of(rgb, rgb + 3, [](int v) { return v < 0 || v > 255; }))
        fail(*colour, "expected R,G,B, three numbers from 0 to 255");
      // "0,128,255" -> 0x0080FF.
      c.background = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
    }
    // The bitmap lookup needs shown_.panel, which windows() has already set.
    background(s, c);
    for (const CfgLine& l : s.lines)
      if (l.key.size() > 5 && l.key.rfind("gauge", 0) == 0 && AllDigits(l.key.substr(5))) c.gauges.push_back(gauge(l));
    return c;
  }

  // file_1024= is the sharper picture of the two where both are there.
  void background(const CfgSection& s, PanelConfig& c) {
    const CfgLine* named = nullptr;
    // The first key whose value names an existing file under the shown aircraft's panel folder
    // wins; empty values are ignored.
    for (const char* key : {"file_1024", "file"}) {
      const CfgLine* l = s.find(key);
      if (!l || l->value.empty()) continue;
      if (!named) named = l;
      std::error_code ec;
      if (std::optional<fs::path> image = FindCaseless(shown_.panel, l->value);
          image && fs::is_regular_file(*image, ec)) {
        c.backgroundImage = image->string();
        c.backgroundWhere = at(l->line) + ": " + l->key;
        return;
      }
    }
    // A named but absent bitmap only adds a warning naming the first non-empty key; the window is
    // still read.
    if (named)
      c.warnings.push_back({at(named->line), named->key, GaugeProblem::None,
                            at(named->line) + ": " + named->key + ": no bitmap '" + named->value + "' in " +
                                shown_.panel.string() + "; the window is drawn without it"});
  }

  PanelGauge gauge(const CfgLine& l) {
    std::vector<std::string> parts = SplitCommas(l.value);
    // "Cessna!Fuel, 10, 20, 60, 60" -> module "Cessna", gauge "Fuel", x 10, y 20, w 60, h 60.
    if (parts.size() < 3) fail(l, "expected Module!Gauge, x, y[, w[, h]], got '" + l.value + "'");
    PanelGauge g;
    g.where = at(l.line);
    g.name = parts[0];
    size_t bang = parts[0].find('!');
    std::string module = Trim(parts[0].substr(0, bang));
    // Without '!', the whole first part is the module and the gauge name stays unset.
    if (bang != std::string::npos) g.gauge = Trim(parts[0].substr(bang + 1));
    int* targets[] = {&g.x, &g.y, &g.w, &g.h};
    const char* names[] = {"x", "y", "w", "h"};
    // A trailing argument after the size (a gauge's own parameter) is the gauge's business.
    for (size_t k = 1; k < parts.size() && k <= 4; ++k) {
      // An empty w or h, as in "M!G,10,20,,40", keeps that field's default.
      if (k >= 3 && parts[k].empty()) continue;
      // x and y may be negative; w and h may be zero but not below.
      if (!ParseInt(parts[k], *targets[k - 1]) || (k >= 3 && *targets[k - 1] < 0))
        fail(l, std::string(names[k - 1]) + " is not " + (k >= 3 ? "a size" : "an integer") + ": '" + parts[k] + "'");
    }
    // Checked after the numbers, so a bad number is reported before an empty module.
    if (module.empty()) fail(l, "names no module before '!': '" + l.value + "'");
    if (std::optional<std::string> found = FindModule(module, folders_))
      g.module = *found;
    else
      ExplainMissing(module, folders_, g);
    return g;
  }

  std::string path_, source_;
  PanelSearch search_;
  AircraftFolders named_, shown_;
  std::vector<std::string> folders_;
};

// "1", "01", "window01", a title, or "vc01" / "vcockpit01".
const PanelConfig* PickWindow(const std::vector<PanelConfig>& windows, const std::string& wanted) {
  // Matching is on the trimmed, lower-cased request.
  std::string w = Lower(Trim(AsUtf8(wanted)));
  for (const char* prefix : {"vcockpit", "vc"})
    if (int n = NumberAfter(w, prefix); n >= 0) {
      for (const PanelConfig& c : windows)
        if (c.window == "Vcockpit" + TwoDigits(n)) return &c;
      return nullptr;
    }
  // "1", "01" and "window01" all mean Window01. Anything else, including digits beyond ParseInt's
  // range, gives -1 and is compared with the titles, case-blind.
  int n = AllDigits(w) ? NumberAfter(w, "") : NumberAfter(w, "window");  // -1: beyond any number
  for (const PanelConfig& c : windows) {
    if (n >= 0 && c.window == "Window" + TwoDigits(n)) return &c;
    if (n < 0 && !c.title.empty() && Lower(Trim(c.title)) == w) return &c;
  }
  return nullptr;
}

std::string WindowList(const std::vector<PanelConfig>& windows) {
  std::string out;
  for (const PanelConfig& c : windows) {
    // "Window03" -> "3", "Vcockpit01" -> "vc01"; a title is added in quotes, e.g. `1 "Main Panel",
    // vc01`.
    std::string name =
        c.window.rfind("Window", 0) == 0 ? std::to_string(std::atoi(c.window.c_str() + 6)) : "vc" + c.window.substr(8);
    out += (out.empty() ? "" : ", ") + name + (c.title.empty() ? "" : " \"" + c.title + "\"");
  }
  return out;
}

}  // namespace

std::vector<PanelConfig> ReadPanelCfgWindows(const std::string& path, const PanelSearch& search) {
  return CfgReader(path, search).windows();
}

PanelConfig ReadPanelCfg(const std::string& path, const PanelSearch& search) {
  std::vector<PanelConfig> windows = ReadPanelCfgWindows(path, search);
  if (search.window) {
    const PanelConfig* c = PickWindow(windows, *search.window);
    if (!c) {
      std::string w = *search.window;
      // The message names "[Window01] section" for "01". Any other request, such as "vc01" or a
      // title, is quoted as given.
      int n = NumberAfter(w, "");
      std::string section = n >= 0 ? "[Window" + TwoDigits(n) + "] section" : "window '" + w + "'";
      throw InputError(windows.front().source + ": no " + section + " (windows here: " + WindowList(windows) + ")");
    }
    return *c;
  }
  // With no window asked for, the first window in windows()' order that holds a gauge is used, so
  // main windows come before cockpits.
  for (const PanelConfig& c : windows)
    if (!c.gauges.empty()) return c;
  throw InputError(windows.front().source + ": no window holds a gauge");
}

// ---- JSON panel ---------------------------------------------------------------------------

PanelConfig ReadPanelJson(const std::string& path, const PanelSearch& search) {
  JsonSource src(path);
  // The root must be an object, and only these four keys are allowed in it.
  const JsonSource::Json& root = src.object(src.root(), "");
  src.onlyKeys(root, "", {"size", "background", "gauges", "set"});
  PanelConfig config;
  config.source = path;
  if (root.contains("size")) {
    const auto& size = src.array(root["size"], "size");
    if (size.size() != 2) src.fail("size", "expected [W, H]");
    // Both sides must lie from 1 to 16384.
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
    // ordered_json keeps the file's key order, so initial values are applied as written.
    for (auto it = set.begin(); it != set.end(); ++it) {
      std::string field = JsonSource::Member("set", it.key());
      config.initial.emplace_back(src.token(it.key(), field), src.variable(it.value(), field));
    }
  }
  if (!root.contains("gauges")) src.fail("gauges", "missing (the list of gauges to show)");
  const auto& gauges = src.array(root["gauges"], "gauges");
  std::vector<std::string> folders;
  // Modules are looked for in gaugesDir, then beside the JSON file; no aircraft folders are
  // searched.
  if (!search.gaugesDir.empty()) folders.push_back(search.gaugesDir);
  folders.push_back(Folder(path));
  for (size_t i = 0; i < gauges.size(); ++i) {
    std::string field = JsonSource::Item("gauges", i);
    const auto& g = src.object(gauges[i], field);
    src.onlyKeys(g, field, {"module", "gauge", "x", "y", "w", "h"});
    PanelGauge out;
    // Each gauge's place is the line of its array item.
    out.where = path + ":" + std::to_string(src.line(field));
    if (!g.contains("module")) src.fail(field, "missing \"module\"");
    std::string module = src.string(g["module"], JsonSource::Member(field, "module"));
    // The module is resolved before the position keys are checked.
    if (std::optional<std::string> found = FindModule(module, folders))
      out.module = *found;
    else
      ExplainMissing(module, folders, out);
    out.name = module;
    if (g.contains("gauge")) out.gauge = src.string(g["gauge"], JsonSource::Member(field, "gauge"));
    const char* names[] = {"x", "y", "w", "h"};
    int* targets[] = {&out.x, &out.y, &out.w, &out.h};
    for (int k = 0; k < 4; ++k) {
      if (!g.contains(names[k])) {
        if (k < 2) src.fail(field, std::string("missing \"") + names[k] + "\"");
        continue;
      }
      *targets[k] =
          static_cast<int>(src.integer(g[names[k]], JsonSource::Member(field, names[k]), k < 2 ? -16384 : 1, 16384));
    }
    config.gauges.push_back(out);
  }
  return config;
}

PanelConfig ReadPanelFile(const std::string& path, const PanelSearch& search) {
  // Kinds other than a JSON panel or a panel.cfg are refused by name.
  switch (KindOfInput(path)) {
    case InputKind::PanelJson:
      return ReadPanelJson(path, search);
    case InputKind::PanelCfg:
      return ReadPanelCfg(path, search);
    default:
      throw InputError(path + ": a " + std::string(InputKindName(KindOfInput(path))) +
                       ", not a panel (a panel.cfg or a panel file of ours)");
  }
}

// A one-gauge panel with background 0 and no size. The module path is used as given, with no
// folder search.
PanelConfig ModuleAlone(const std::string& modulePath, const std::string& name, const std::string& where) {
  PanelConfig panel;
  panel.source = modulePath;
  panel.background = 0;
  PanelGauge alone;
  alone.module = modulePath;
  alone.name = name;
  alone.where = where;
  panel.gauges.push_back(alone);
  return panel;
}

}  // namespace gaugehost
