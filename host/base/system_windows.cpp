// The host's system calls on Windows (see system.h).
#include "host/base/system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

namespace gaugehost::sys {

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)); }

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

ChildEnd RunInChild(const std::function<void(int fd)>& work, const std::function<void(const std::string&)>&, int) {
  work(-1);
  return {};
}

namespace {
std::atomic<bool> stopRequested{false};
BOOL WINAPI OnConsoleEvent(DWORD) {
  stopRequested = true;
  return TRUE;
}
}  // namespace

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool StopRequested() { return stopRequested; }

}  // namespace gaugehost::sys
