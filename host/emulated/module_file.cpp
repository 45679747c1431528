// A Windows module file read without loading it: its imports, which of them the emulated
// process provides, and its version resource.
#include <algorithm>
#include <cctype>
#include <set>

#include "host/emulated/pe_image.h"
#include "host/emulated/process.h"
#include "host/module_runner.h"

namespace gaugehost {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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

std::optional<uint32_t> Word(const emu::PeFile& f, uint32_t rva) {
  auto b = f.bytesAt(rva, 4);
  if (!b) return std::nullopt;
  return uint32_t((*b)[0]) | uint32_t((*b)[1]) << 8 | uint32_t((*b)[2]) << 16 | uint32_t((*b)[3]) << 24;
}

std::optional<std::string> Text(const emu::PeFile& f, uint32_t rva) {
  std::string out;
  for (uint32_t i = 0; i < 256; ++i) {
    auto b = f.bytesAt(rva + i, 1);
    if (!b) return std::nullopt;
    if (!(*b)[0]) return out;
    out.push_back(static_cast<char>((*b)[0]));
  }
  return std::nullopt;
}

}  // namespace

ModuleFileFacts ReadModuleFile(const std::string& path) {
  emu::PeFile file(path);
  ModuleFileFacts facts;
  facts.format = "PE32 DLL";
  facts.carriesVersion = true;
  facts.versionResource = file.resource(emu::ResourceVersion, 1);
  auto [importRva, importSize] = file.directory(emu::DirImport);
  facts.importsRead = true;
  auto malformed = [&] { throw HostError(path + ": its import table lies outside the file"); };
  for (uint32_t d = importRva; importRva; d += 20) {
    auto lookup = Word(file, d), nameRva = Word(file, d + 12), bind = Word(file, d + 16);
    if (!lookup || !nameRva || !bind) malformed();
    if (!*nameRva && !*bind) break;
    auto dll = Text(file, *nameRva);
    if (!dll) malformed();
    uint32_t thunks = *lookup ? *lookup : *bind;
    for (uint32_t i = 0; i < 65536; ++i) {
      auto thunk = Word(file, thunks + 4 * i);
      if (!thunk) malformed();
      if (!*thunk) break;
      std::string name;
      if (*thunk & 0x80000000u) {
        name = "#" + std::to_string(*thunk & 0xFFFF);
      } else {
        auto text = Text(file, *thunk + 2);
        if (!text) malformed();
        name = *text;
      }
      facts.imports.emplace_back(*dll, name);
      if (!Provided().count(Lower(*dll) + "!" + name)) facts.unprovided.push_back(*dll + "!" + name);
    }
  }
  return facts;
}

}  // namespace gaugehost
