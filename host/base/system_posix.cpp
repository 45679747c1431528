// The host's system calls on Linux and other POSIX systems (see system.h).
#include "host/base/system.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace gaugehost::sys {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)); }

void UseBinaryStdio() {}

void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool CanRunInChild() { return true; }

ChildEnd RunInChild(const std::function<void(int fd)>& work, const std::function<void(const std::string& line)>& onLine,
                    int hangSeconds) {
  int ends[2];
  if (pipe(ends) != 0) {
    work(-1);
    return {};
  }
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    work(-1);
    return {};
  }
  if (child == 0) {
    close(ends[0]);
    work(ends[1]);
    std::fflush(stdout);
    _exit(0);
  }
  close(ends[1]);
  std::string pending;
  bool hung = false;
  char chunk[4096];
  for (;;) {
    pollfd p{ends[0], POLLIN, 0};
    int ready = poll(&p, 1, hangSeconds * 1000);
    if (ready == 0) {
      hung = true;
      kill(child, SIGKILL);
      break;
    }
    if (ready < 0) continue;
    ssize_t n = read(ends[0], chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      onLine(pending.substr(0, end));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ChildEnd out;
  if (hung)
    out.kind = ChildEnd::Hung;
  else if (WIFSIGNALED(status))
    out = {ChildEnd::Crashed, strsignal(WTERMSIG(status)), 0};
  else if (WEXITSTATUS(status) != 0)
    out = {ChildEnd::Exited, "", WEXITSTATUS(status)};
  return out;
}

namespace {
std::atomic<bool> stopRequested{false};
extern "C" void OnStopSignal(int) { stopRequested = true; }
}  // namespace

void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested; }

}  // namespace gaugehost::sys
