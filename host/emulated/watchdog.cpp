// The runaway-call watchdog (see watchdog.h).
#include "host/emulated/watchdog.h"

#include <pthread.h>

namespace gaugehost::emu {

namespace {

// CPU time on `clock` in milliseconds, or -1 when the clock cannot be read (its thread ended).
int64_t CpuMs(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return -1;
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

Watchdog::~Watchdog() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Watchdog::entering() {
  clockid_t clock;
  if (pthread_getcpuclockid(pthread_self(), &clock) == 0) clock_.store(clock, std::memory_order_relaxed);
  fired_.store(false, std::memory_order_relaxed);
  running_.store(true, std::memory_order_relaxed);
  if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
}

void Watchdog::watch() {
  uint64_t seen = 0;   // the call last seen running
  int64_t since = -1;  // the running thread's CPU time when it was first seen
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(LookMs), [this] { return quit_; })) {
    const uint64_t serial = serial_.load(std::memory_order_relaxed);
    if (!running_.load(std::memory_order_relaxed)) {
      since = -1;
      continue;
    }
    const int64_t now = CpuMs(clock_.load(std::memory_order_relaxed));
    if (serial != seen || since < 0 || now < 0) {
      seen = serial;
      since = now;
      continue;
    }
    // Looked at again just before the stop: the call may have ended since.
    if (now - since >= BudgetMs && serial_.load(std::memory_order_relaxed) == serial) {
      fired_.store(true, std::memory_order_release);
      stop_();
      since = now;  // once a budget, should the stop not be heeded at once
    }
  }
}

}  // namespace gaugehost::emu
