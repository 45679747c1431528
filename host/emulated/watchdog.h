// watchdog.h: stops a call into the emulated CPU that runs too long (a runaway loop).
//
// Why a thread: the engine runs translated code chained block to block, so nothing of the
// host's own runs while a loop spins, unless a hook is called at every block, and that hook
// cost a sixth of an emulated frame. The engine's own stop request is safe to make from
// another thread (its timeout works that way), so a thread that looks now and then at the
// running call and asks the engine to stop it costs the calls nothing but a counter.
//
// The budget is CPU time of the thread running the call, not time on the clock: a loaded
// machine does not make a sound call look like a runaway.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

namespace gaugehost::emu {

class Watchdog {
 public:
  // `stop` is called on the watchdog's thread to stop the running call (uc_emu_stop).
  explicit Watchdog(std::function<void()> stop) : stop_(std::move(stop)) {}
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // A call may use this much of its thread's CPU time.
  static constexpr int64_t BudgetMs = 1000;
  // How often the watchdog looks.
  static constexpr int64_t LookMs = 100;

  // Called by the running thread when it enters the CPU (outermost entry only) and when it
  // leaves it.
  void entering();
  void left() { running_.store(false, std::memory_order_relaxed); }
  // Called by the running thread as each call starts.
  void started() { serial_.store(serial_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  // Whether the watchdog stopped a call since the CPU was entered.
  bool fired() const { return fired_.load(std::memory_order_acquire); }

 private:
  void watch();

  std::function<void()> stop_;
  std::atomic<uint64_t> serial_{0};  // calls started so far
  std::atomic<bool> running_{false}, fired_{false};
  std::atomic<clockid_t> clock_{CLOCK_THREAD_CPUTIME_ID};  // the running thread's CPU clock
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;  // started at the first call
};

}  // namespace gaugehost::emu
