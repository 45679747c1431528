// system.h: the few things the host does differently on Windows and on POSIX systems, each
// behind one call. system_posix.cpp and system_windows.cpp hold the two sides; everything
// else in the host is the same code on both.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace gaugehost::sys {

// Whether `stream` is a terminal (progress lines are drawn there, not into files or pipes).
bool IsTerminal(std::FILE* stream);

// Standard output and error written byte for byte: "\n" stays "\n" on Windows.
void UseBinaryStdio();

// Writes all of `text` to the file descriptor, giving up on the first failed write.
void WriteAll(int fd, const std::string& text);

// How work run in a child process ended.
struct ChildEnd {
  enum Kind { Finished, Crashed, Exited, Hung } kind = Finished;
  std::string signal;  // Crashed: the signal's description, as strsignal gives it
  int status = 0;      // Exited: the exit status
};

// Whether this system can run work in a child process (fork): POSIX yes, Windows no.
bool CanRunInChild();

// Runs `work` in a forked child which writes lines to the descriptor it is given; the
// parent passes each line to `onLine` as it arrives. A child silent for `hangSeconds` is
// killed. A child that exits with status 0 (as it does when `work` returns) is Finished; with
// another status, Exited; ended by a signal, Crashed.
// Falls back to running `work` here, with descriptor -1, when no child can be started.
ChildEnd RunInChild(const std::function<void(int fd)>& work, const std::function<void(const std::string& line)>& onLine,
                    int hangSeconds);

// Opens `parts` (a relative path's components, none empty, "." or "..") inside the folder
// `dir` for writing, the file created or emptied, through no symbolic link: each folder on the
// way is created where missing and entered without following a link (POSIX: openat with
// O_NOFOLLOW, so a link swapped in meanwhile is not followed either; Windows: no reparse
// point on the way). Returns false with `why` set ("out/ is a link", "out/ is not a folder",
// the system's reason) where it cannot. With `file` null, only the folders are made and the
// name checked (no link, no folder there), the file left alone.
bool OpenInsideFolder(const std::string& dir, const std::vector<std::string>& parts, std::FILE** file,
                      std::string& why);

// Lets the process hold as many open files as the system allows it (the soft limit raised to
// the hard one): a server's connections are files, and the usual soft limit of 1,024 is
// below what it admits.
void RaiseOpenFileLimit();

// Ctrl-C, and SIGTERM where there is one, set a flag instead of ending the process, so that a
// long-running command can stop cleanly. Installs the handlers on first call.
void CatchStopRequests();
bool StopRequested();

}  // namespace gaugehost::sys
