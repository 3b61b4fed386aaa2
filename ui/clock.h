// The clock of the skin layer: the event pump's throttle, the waits and the timers read it, so
// that a test can move time forward instead of sleeping.
#pragma once

#include <chrono>
#include <functional>

namespace ui {

using Clock = std::chrono::steady_clock;

// The current time of the layer: the steady clock, unless a test has installed its own.
Clock::time_point Now();

namespace testing {

// A hand-moved clock for tests: while it lives, Now() reads it. Advance() moves it forward and
// fires the timers that became due, before it returns. WaitPumping advances it by its time.
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  void Advance(std::chrono::milliseconds step);
  Clock::time_point Time() const { return now_; }

 private:
  Clock::time_point now_;
};

}  // namespace testing

}  // namespace ui
