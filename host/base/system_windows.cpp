// The host's system calls on Windows (see system.h).
#include "host/base/system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace gaugehost::sys {

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)); }

// Without _O_BINARY the C runtime turns each "\n" into "\r\n" on stdout and stderr.
void UseBinaryStdio() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    int n = _write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool CanRunInChild() { return false; }

void RaiseOpenFileLimit() {}  // sockets are not C runtime files here: no limit to raise

bool OpenInsideFolder(const std::string& dir, const std::vector<std::string>& parts, std::FILE** file,
                      std::string& why) {
  namespace fs = std::filesystem;
  // No openat here: each step is looked at before it is taken, links and junctions refused.
  fs::path at = fs::u8path(dir);
  std::string walked;
  // Each component is looked at before the walk goes into it. A symlink is refused, and so is any
  // reparse point, such as a junction, that is_symlink does not report. walked gains a '/' after
  // every part but the last, so a link at logs/a reads 'logs/a/ is a link'.
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    at /= fs::u8path(parts[i]);
    walked += parts[i] + (last ? "" : "/");
    std::error_code ec;
    fs::file_status st = fs::symlink_status(at, ec);
    DWORD attributes = GetFileAttributesW(at.wstring().c_str());
    if (fs::is_symlink(st) || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
      why = walked + " is a link";
      return false;
    }
    // The last part may be missing or a regular file; a folder or any other kind of file there is
    // refused.
    if (last) {
      if (fs::is_directory(st)) {
        why = walked + " is a folder";
        return false;
      }
      if (fs::exists(st) && !fs::is_regular_file(st)) {
        why = walked + " is not a plain file";
        return false;
      }
    } else if (!fs::exists(st)) {
      if (!fs::create_directory(at, ec)) {
        why = "cannot make the folder " + walked + ": " + ec.message();
        return false;
      }
    } else if (!fs::is_directory(st)) {
      why = walked + " is not a folder";
      return false;
    }
  }
  // Check only: the walk has already made the folders and checked the name.
  if (!file) return true;
  *file = _wfopen(at.wstring().c_str(), L"wb");
  // The message gives the path but no system reason for the failure.
  if (!*file) why = walked + ": cannot be written";
  return *file != nullptr;
}

// There is no fork here: work runs in this process with descriptor -1, onLine is never called, and
// the result is always Finished.
ChildEnd RunInChild(const std::function<void(int fd)>& work, const std::function<void(const std::string&)>&, int) {
  work(-1);
  return {};
}

namespace {
std::atomic<bool> stopRequested{false};
BOOL WINAPI OnConsoleEvent(DWORD) {
  stopRequested = true;
  // Returning TRUE tells Windows the event is handled, so the default handler, which would end the
  // process, does not run.
  return TRUE;
}
}  // namespace

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool StopRequested() { return stopRequested; }

}  // namespace gaugehost::sys
