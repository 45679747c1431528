/*
 * Checks a relative output path and opens its file inside the output folder, then wraps the open
 * stream for writing. Problem refuses a path by its text alone. Open calls Problem, makes the
 * folder the user named, and hands the components from Parts to sys::OpenInsideFolder, which walks
 * them without following links and either opens the last one or only checks it. create and check
 * share Open and differ only in whether a file is opened. OutputFile owns the stream until close,
 * which reports any failed write; the destructor closes it without reporting.
 */
#include "host/base/output_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/base/error.h"
#include "host/base/system.h"

namespace gaugehost {
namespace fs = std::filesystem;

namespace {

// The components of a relative path, either slash a separator.
std::vector<std::string> Parts(const std::string& relative) {
  std::vector<std::string> parts;
  std::string part;
  // The appended '/' flushes the last component. Empty and '.' parts are dropped, while '..' is
  // kept so that Problem can refuse it; 'logs//./run.jsonl' gives {logs, run.jsonl}.
  for (char c : relative + "/") {
    if (c != '/' && c != '\\') {
      part += c;
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
      part.clear();
    } else {
      part.clear();
    }
  }
  return parts;
}

}  // namespace

std::string OutputFolder::Problem(const std::string& relative) {
  if (relative.empty()) return "an empty path";
  if (relative.find('\0') != std::string::npos) return "a NUL character in the path";
  std::string slashes = relative;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  // A leading slash, or a colon in the second place as in 'C:x' or 'C:\x', counts as absolute.
  if (slashes.front() == '/' || (slashes.size() > 1 && slashes[1] == ':'))
    return "'" + relative + "' leaves the output folder; outputs go inside it (--output-dir)";
  std::vector<std::string> parts = Parts(relative);
  if (std::find(parts.begin(), parts.end(), "..") != parts.end())
    return "'" + relative + "' leaves the output folder; outputs go inside it (--output-dir)";
  // A path with no components ('.', './') or ending in a slash ('logs/') names a folder, not a
  // file.
  if (parts.empty() || slashes.back() == '/') return "'" + relative + "' names a folder; give a file name";
  return "";
}

std::string OutputFolder::pathOf(const std::string& relative) const {
  // With no folder or ".", the path the user reads is the relative one as given; otherwise the
  // folder is joined in front.
  return dir_.empty() || dir_ == "." ? relative : (fs::path(dir_) / relative).string();
}

namespace {

std::FILE* Open(const std::string& dir, const std::string& relative, const std::string& where, bool file) {
  if (std::string problem = OutputFolder::Problem(relative); !problem.empty()) throw InputError(where + ": " + problem);
  std::string why;
  std::FILE* f = nullptr;
  std::error_code ec;  // the folder itself is the user's to name: made where missing
  // Any failure here is ignored: OpenInsideFolder then reports it with the system's reason.
  if (!dir.empty()) fs::create_directories(fs::u8path(dir), ec);
  // An empty folder name means the current one. With file false no FILE pointer is passed, so only
  // the folders are made and the name is checked.
  if (!sys::OpenInsideFolder(dir.empty() ? "." : dir, Parts(relative), file ? &f : nullptr, why)) {
    // The link message is reworded to say why a link is refused; every other reason keeps the
    // system's words.
    if (why.find(" is a link") != std::string::npos)
      throw InputError(where + ": '" + relative + "': " + why +
                       " inside the output folder, which could lead out of it; " +
                       "outputs are written through no link");
    throw InputError(where + ": cannot write '" + relative + "': " + why);
  }
  return f;
}

}  // namespace

OutputFile OutputFolder::create(const std::string& relative, const std::string& where) const {
  return OutputFile(Open(dir_, relative, where, true), pathOf(relative));
}

void OutputFolder::check(const std::string& relative, const std::string& where) const {
  Open(dir_, relative, where, false);
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

void OutputFile::write(std::string_view bytes) {
  // Writing after close throws instead of touching a closed stream.
  if (!file_) throw InputError("cannot write " + path_ + ": already closed");
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw InputError("cannot write " + path_ + ": " + std::strerror(errno));
}

void OutputFile::close() {
  if (!file_) return;
  // A write error left on the stream and a failing fclose both count, so a buffered write that
  // fails only at the flush is still reported.
  int failed = std::ferror(file_);
  failed |= std::fclose(file_);
  file_ = nullptr;
  // file_ is cleared before the throw, so a later close returns at once and the destructor does
  // not close the stream twice.
  if (failed) throw InputError("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace gaugehost
