// The clock of the skin layer: the event pump's throttle, the waits and the timers read it, so
// that a test can move time forward instead of sleeping. It is the programs' one clock seam,
// common::Clock: the layer reads the steady clock unless a test has installed a manual clock,
// and the same manual clock can be handed to the code that takes a common::Clock.
#pragma once

#include <chrono>

#include "common/clock.h"

namespace ui {

using Clock = std::chrono::steady_clock;

// The current time of the layer: the steady clock, unless a test has installed its own.
Clock::time_point Now();

namespace testing {

// A hand-moved clock for tests: while it lives, Now() reads it. Advance() moves it forward, wakes
// what waits on it (common::StopSignal waits on Common()) and fires the timers that became due,
// before it returns. WaitPumping advances it by its time.
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  void Advance(std::chrono::milliseconds step);
  Clock::time_point Time() const { return clock_.Now(); }
  // The same clock for the code that takes a common::Clock (the updater window's waits).
  common::ManualClock& Common() { return clock_; }

 private:
  common::ManualClock clock_;
};

}  // namespace testing

}  // namespace ui
