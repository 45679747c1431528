// A Windows module file read without loading it: its imports, which of them the emulated
// process provides, and its version resource.
#include <set>

#include "host/base/file_names.h"
#include "host/emulated/pe_image.h"
#include "host/emulated/process.h"
#include "host/module_runner.h"

namespace gaugehost {

namespace {

// "kernel32.dll!Name" for everything the stand-ins serve; one process asked once.
const std::set<std::string>& Provided() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    emu::Process process{RunnerOptions{}};
    for (const std::string& n : process.standInNames()) {
      size_t bang = n.find('!');
      out.insert(Lower(n.substr(0, bang)) + n.substr(bang));
    }
    return out;
  }();
  return names;
}

}  // namespace

ModuleFileFacts ReadModuleFile(const std::string& path) {
  emu::PeFile file(path);
  ModuleFileFacts facts;
  facts.format = "PE32 DLL";
  facts.carriesVersion = true;
  facts.versionResource = file.resource(emu::ResourceVersion, 1);
  facts.importsRead = true;
  for (const emu::PeImport& import : file.imports()) {
    facts.imports.emplace_back(import.dll, import.name);
    if (!Provided().count(Lower(import.dll) + "!" + import.name))
      facts.unprovided.push_back(import.dll + "!" + import.name);
  }
  return facts;
}

}  // namespace gaugehost
