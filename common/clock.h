// Time as a seam: the waits and timers of the programs read a Clock, so that tests move time on
// by hand instead of sleeping.
//
// The steady clock is the system's monotonic clock. A ManualClock stands still until Advance()
// moves it; everything waiting on it (a StopSignal's wait, a timer that listens to it) is woken
// by that move. C++ std only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace common {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;

  // A clock that jumps (moved by hand) calls its listeners after every move, on the thread that
  // moved it. The steady clock never jumps and keeps no listeners: waits on it use real time.
  virtual bool Jumps() const { return false; }
  // Returns an id for RemoveListener (0 when the clock keeps no listeners). A listener must not
  // add or remove listeners.
  virtual int AddListener(std::function<void()> listener);
  // After it returns the listener is not running and is not called any more.
  virtual void RemoveListener(int id);

 protected:
  friend class StopSignal;
  // A StopSignal's wait on this clock begins (+1) or ends (-1).
  virtual void CountWait(int) {}
};

// The system's monotonic clock.
Clock& SteadyClock();

// A clock for tests: it starts at an arbitrary point and moves only by Advance().
class ManualClock final : public Clock {
 public:
  TimePoint Now() const override;
  bool Jumps() const override { return true; }
  int AddListener(std::function<void()> listener) override;
  void RemoveListener(int id) override;

  // Moves the time on and wakes everything that waits on this clock.
  void Advance(Duration by);

  // StopSignal waits blocked on this clock now: a test moves the clock once a thread waits.
  int Waiting() const { return waiting_.load(); }

 protected:
  void CountWait(int delta) override { waiting_.fetch_add(delta); }

 private:
  std::atomic<int> waiting_{0};
  std::atomic<Duration::rep> ticks_{0};
  std::mutex mutex_;  // guards the listeners; held while they run
  std::map<int, std::function<void()>> listeners_;
  int nextId_ = 1;
};

// Something to wait on for a time of a clock, and a way to end the wait early from any thread:
// a worker waits "one second unless the window has gone".
class StopSignal {
 public:
  explicit StopSignal(Clock& clock = SteadyClock());
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Ends every wait, now and later. Any thread.
  void Stop();
  bool Stopped() const { return stopped_.load(); }

  // Waits until the clock has moved on by `span`. False when the signal was stopped before or
  // during the wait.
  bool WaitFor(Clock::Duration span);
  // The same, ending early once `done()` is true. `done` is called with the signal's lock held,
  // at the start and after every Notify(); whoever changes what it reads calls Notify() after.
  bool WaitFor(Clock::Duration span, const std::function<bool()>& done);

  // Makes every wait look at its condition again. Any thread.
  void Notify() { Nudge(); }

  Clock& GetClock() const { return clock_; }

 private:
  void Nudge();

  Clock& clock_;
  int listener_ = 0;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace common
