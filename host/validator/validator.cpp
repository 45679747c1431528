// The validator's course: the file, the records, then the hostile run, each reporting into
// one Validation; isolated in a child process where a crash of the module would take the
// host with it. The checks themselves: file_check, record_check, hostile_run.
#include "host/validator/validator.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "host/base/system.h"
#include "host/module/module_image.h"
#include "host/validator/file_check.h"
#include "host/validator/findings.h"
#include "host/validator/hostile_run.h"
#include "host/validator/record_check.h"

namespace gaugehost {

namespace {

using validation::Reporter;

constexpr int HangSeconds = 30;  // no call of a gauge takes anywhere near this long

// Whether any check of the kind (static or run) is reported.
bool AnyReported(const ValidateOptions& checks, bool run) {
  for (const CheckInfo& c : Checks())
    if (c.run == run && checks.reports(c.id)) return true;
  return false;
}

void ValidateHere(const std::string& path, const RunnerOptions& options, Reporter& r) {
  if (!std::ifstream(path, std::ios::binary).good()) {
    r.validation().unreadable = true;
    r.ran("file");
    r.stopped("file", "cannot be read: no such file, or no permission to read it");
    return;
  }
  // A file that cannot be read or loaded ends every check, named or not.
  auto refused = [&](const std::string& why) { r.stopped("file", why); };
  try {
    ModuleFileFacts facts = ReadModuleFile(path);
    r.ran("file");
    validation::CheckModuleFile(facts, r);
    if (!facts.unprovided.empty()) return;  // it cannot load here: nothing more to see
  } catch (const HostError& e) {
    refused(WithoutPath(e.what(), path));
    return;
  }
  try {
    ModuleImage image(path, options);
    for (const CheckInfo& c : Checks())
      if (!c.run && std::string(c.id) != "file") r.ran(c.id);
    if (!validation::CheckRecords(image, r)) {
      r.note("load", "the gauge was not run: the host refuses its records");
      return;
    }
  } catch (const HostError& e) {
    refused(WithoutPath(e.what(), path));
    return;
  }
  if (AnyReported(r.options(), true)) validation::RunHostile(path, options, r);
}

// The validation runs in a child process and streams what it finds; the parent reports how
// the child ended when that was not by finishing.
Validation ValidateIsolated(const std::string& path, const RunnerOptions& options, const ValidateOptions& checks) {
  Validation out;
  out.path = path;
  std::string calling, check = "load";
  bool done = false;
  const int hang = checks.timeoutSeconds > 0 ? std::min(checks.timeoutSeconds, HangSeconds) : HangSeconds;
  sys::ChildEnd end = sys::RunInChild(
      [&](int fd) {
        Validation child;
        child.path = path;
        Reporter r(fd >= 0 ? child : out, fd, checks);
        ValidateHere(path, options, r);
        r.done();
        if (fd < 0) done = true;  // no child could be started: this was the validation itself
      },
      [&](const std::string& line) { Reporter::Receive(line, out, calling, check, done); }, hang);
  std::string where = calling.empty() ? "" : " in " + calling;
  auto stoppedThere = [&](const std::string& how) {
    Reporter(out, -1, checks).stopped(check.empty() ? "load" : check, how + where + "; the run stopped there");
  };
  switch (end.kind) {
    case sys::ChildEnd::Hung:
      stoppedThere("did not return" + std::string(" within ") + std::to_string(hang) + " s (a runaway loop)");
      break;
    case sys::ChildEnd::Crashed:
      stoppedThere("crashed (" + end.signal + ")");
      break;
    case sys::ChildEnd::Exited:
      stoppedThere("stopped the host (exit status " + std::to_string(end.status) + ")");
      break;
    case sys::ChildEnd::Finished:
      if (!done) stoppedThere("stopped the host (exit status 0)");
      break;
  }
  return out;
}

}  // namespace

Validation ValidateModule(const std::string& path, const RunnerOptions& options, const ValidateOptions& checks) {
  Validation out;
  if (!Capabilities().survivesModuleCrash && sys::CanRunInChild()) {
    out = ValidateIsolated(path, options, checks);
  } else {
    out.path = path;
    Reporter r(out, -1, checks);
    ValidateHere(path, options, r);
  }
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.severity < b.severity; });
  return out;
}

size_t ValidationJobs(size_t asked, size_t modules) {
  const RunnerCapabilities can = Capabilities();
  // Side by side only where each validation has a module copy of its own and a crash stays
  // inside it; elsewhere one after another, as the simulator would load them.
  if (!can.survivesModuleCrash || !can.runsCopiesApart) return 1;
  if (asked == 0) asked = std::max(1u, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min(asked, modules));
}

std::vector<Validation> ValidateModules(const std::vector<std::string>& paths, const RunnerOptions& options,
                                        const ValidateOptions& checks, size_t jobs,
                                        const std::function<void(const Validation&)>& handOn) {
  const size_t n = paths.size();
  std::vector<std::optional<Validation>> done(n);
  std::vector<std::exception_ptr> failed(n);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < n;) {
      std::optional<Validation> v;
      std::exception_ptr error;
      try {
        v = ValidateModule(paths[i], options, checks);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      done[i] = std::move(v);
      failed[i] = error;
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  const size_t threads = ValidationJobs(jobs, n);
  if (threads > 1)
    for (size_t w = 0; w < threads; ++w) workers.emplace_back(work);
  struct Joiner {
    std::vector<std::thread>& workers;
    std::atomic<size_t>& next;
    size_t n;
    ~Joiner() {
      next = n;  // on the way out early, no worker starts another module
      for (std::thread& t : workers) t.join();
    }
  } joiner{workers, next, n};

  // Reported in the order given, each as soon as it and those before it are done.
  std::vector<Validation> results;
  for (size_t i = 0; i < n; ++i) {
    if (threads == 1) {
      done[i] = ValidateModule(paths[i], options, checks);
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i].has_value() || failed[i]; });
    }
    if (failed[i]) std::rethrow_exception(failed[i]);
    results.push_back(std::move(*done[i]));
    if (handOn) handOn(results.back());
  }
  return results;
}

}  // namespace gaugehost
