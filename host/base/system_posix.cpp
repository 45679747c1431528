// The host's system calls on Linux and other POSIX systems (see system.h).
#include "host/base/system.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace gaugehost::sys {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)); }

void UseBinaryStdio() {}

// write may take only part of the text; the loop resumes after what it took and stops on an error
// or a write of nothing, leaving the rest unwritten.
void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool CanRunInChild() { return true; }

void RaiseOpenFileLimit() {
  struct rlimit limit;
  // Only a soft limit below the hard one is raised. A failed getrlimit or setrlimit leaves the
  // limit as it was, and nothing is reported.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

bool OpenInsideFolder(const std::string& dir, const std::vector<std::string>& parts, std::FILE** file,
                      std::string& why) {
  // The output folder itself is the user's word and may be a link; nothing below it may be.
  int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) {
    why = dir + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](std::string reason) {
    why = std::move(reason);
    close(at);
    return false;
  };
  auto isLink = [&](const std::string& name) {
    struct stat st;
    return fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  };
  std::string walked;
  // Every part but the last is a folder. It is made where missing (EEXIST is fine), then opened
  // relative to the one before with O_NOFOLLOW, and the old descriptor is closed once the new one
  // is open. With parts {logs, a, run.jsonl}, walked is 'logs/' and then 'logs/a/'.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    walked += parts[i] + "/";
    if (mkdirat(at, parts[i].c_str(), 0777) != 0 && errno != EEXIST)
      return fail("cannot make the folder " + walked + ": " + std::strerror(errno));
    int next = openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      int err = errno;
      // O_NOFOLLOW makes the open fail on a link. isLink looks again without following it, to tell
      // a link from a file in the way or another failure.
      return fail(walked + (isLink(parts[i]) ? " is a link"
                            : err == ENOTDIR ? " is not a folder"
                                             : std::string(": ") + std::strerror(err)));
    }
    close(at);
    at = next;
  }
  const std::string& name = parts.back();
  // Check only: a missing name is fine, and an existing link or folder is refused. Anything else
  // at that name is left for the real open to judge.
  if (!file) {
    struct stat st;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return fail(name + " is a link");
      if (S_ISDIR(st.st_mode)) return fail(name + " is a folder");
    }
    close(at);
    return true;
  }
  // Non-blocking only so that a FIFO at the name cannot hold the open; it is refused below.
  int fd = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    int err = errno;
    return fail(name + (isLink(name)    ? " is a link"
                        : err == EISDIR ? " is a folder"
                                        : std::string(": ") + std::strerror(err)));
  }
  close(at);
  struct stat st;
  // Only a regular file is kept. A FIFO or device that the open reached is closed and refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = name + " is not a plain file";  // a FIFO or a device: not ours to write
    close(fd);
    return false;
  }
  // Blocking mode is restored before fdopen, so writes through the FILE wait instead of failing
  // with EAGAIN.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *file = fdopen(fd, "wb");
  // On success the FILE owns fd; on failure fd is closed here, so nothing leaks either way.
  if (!*file) {
    why = std::strerror(errno);
    close(fd);
    return false;
  }
  return true;
}

ChildEnd RunInChild(const std::function<void(int fd)>& work, const std::function<void(const std::string& line)>& onLine,
                    int hangSeconds) {
  int ends[2];
  // Without a pipe, and likewise without a child, work runs in this process with descriptor -1 and
  // the result is Finished.
  if (pipe(ends) != 0) {
    work(-1);
    return {};
  }
  // Buffered output is flushed before the fork, so the child's copy of the buffers does not print
  // it a second time.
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
    // _exit ends the child without running the exit handlers or destructors it inherited; its
    // stdout is flushed by hand just before.
    _exit(0);
  }
  // The parent closes its write end, so read returns 0 once the child has closed its end or
  // exited.
  close(ends[1]);
  std::string pending;
  bool hung = false;
  char chunk[4096];
  for (;;) {
    pollfd p{ends[0], POLLIN, 0};
    // If poll returns 0, the child has been silent for hangSeconds, which counts as a hang, and
    // the child is killed. If poll fails, for example when interrupted by a signal, the loop
    // simply waits again.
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
    // Each complete line is passed on without its '\n'; a partial line waits in pending for the
    // next chunk.
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      onLine(pending.substr(0, end));
  }
  close(ends[0]);
  int status = 0;
  // waitpid also reaps a killed child. Hung takes precedence over the signal status that SIGKILL
  // leaves.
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
  // The handler only sets the atomic flag, so a second Ctrl-C does not end the process either;
  // sa_flags stays zero.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested; }

}  // namespace gaugehost::sys
