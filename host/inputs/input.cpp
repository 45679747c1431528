// What a user's file is, and opening it (see input.h).
#include "host/inputs/input.h"

#include <filesystem>

#include "host/base/file_names.h"
#include "host/inputs/json_source.h"

namespace fs = std::filesystem;

namespace gaugehost {

// The default branch covers InputKind::PanelCfg, so any value outside the three named cases is
// also called "panel.cfg".
const char* InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::PanelJson:
      return "panel file";
    case InputKind::Scenario:
      return "scenario";
    case InputKind::Module:
      return "module";
    default:
      return "panel.cfg";
  }
}

// The extension is lowercased first, so "A.GAU" counts as a module. Only ".json" files are opened
// and parsed, and an unreadable one throws InputError. For example, an object with a top-level
// "timeline" key is a Scenario, while a top-level array is a PanelJson.
InputKind KindOfInput(const std::string& path) {
  const std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".gau" || ext == ".dll") return InputKind::Module;
  if (ext != ".json") return InputKind::PanelCfg;
  JsonSource src(path);
  const JsonSource::Json& root = src.root();
  if (root.is_object() && (root.contains("module") || root.contains("panel") || root.contains("timeline")))
    return InputKind::Scenario;
  return InputKind::PanelJson;
}

Input OpenInput(const std::string& path, const PanelSearch& search) {
  Input in;
  in.path = path;
  in.kind = KindOfInput(path);
  switch (in.kind) {
    case InputKind::Scenario:
      in.scenario = ReadScenario(path, search);
      // The scenario's own panel becomes the window shown, so the two agree.
      in.panel = in.scenario->panel;
      break;
    case InputKind::Module:
      // Only a panel config is built here; the module file itself is not opened.
      in.panel = ModuleAlone(path, BaseName(path), path);
      break;
    case InputKind::PanelJson:
      in.panel = ReadPanelJson(path, search);
      break;
    case InputKind::PanelCfg:
      in.panel = ReadPanelCfg(path, search);
      break;
  }
  return in;
}

std::vector<PanelConfig> OpenPanelWindows(const std::string& path, const PanelSearch& search) {
  switch (KindOfInput(path)) {
    case InputKind::PanelJson:
      return {ReadPanelJson(path, search)};
    case InputKind::PanelCfg:
      return ReadPanelCfgWindows(path, search);
    // Scenarios and modules land here; the file's kind is worked out again to name it in the
    // message.
    default:
      throw InputError(path + ": a " + InputKindName(KindOfInput(path)) +
                       ", not a panel (a panel.cfg or a panel file of ours)");
  }
}

}  // namespace gaugehost
