// The clock seam: a manual clock moves only when told, and what waits on it wakes then; a stop
// ends every wait at once.
#include "common/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits (in real time) until another thread waits on the clock.
bool UntilWaiting(const common::ManualClock& clock, int waits = 1) {
  // A 20-second real-time bound stops a waiter that never starts from hanging the test; the caller
  // fails on false.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (clock.Waiting() < waits) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ClockTest, AWaitEndsWhenTheManualClockHasMovedFarEnough) {
  common::ManualClock clock;
  common::StopSignal signal(clock);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = signal.WaitFor(1s) ? 1 : 0; });
  ASSERT_TRUE(UntilWaiting(clock));
  // 999 ms is just short of the second. The 50 ms of real time give a wrongly woken waiter time to
  // store its result, so -1 means the wait is still going.
  clock.Advance(999ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(result.load(), -1) << "the wait ended before a second of the clock";
  // The last millisecond reaches the full second; WaitFor then returns true, the mark of a wait
  // that ended without a stop.
  clock.Advance(1ms);
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  // A woken waiter is no longer counted.
  EXPECT_EQ(clock.Waiting(), 0);
}

TEST(ClockTest, StopEndsWaitsNowAndLater) {
  common::ManualClock manual;
  // Runs once over the manual clock and once over the real one; in both, an hour-long wait must
  // end within 10 s of real time after Stop.
  for (common::Clock* clock : {static_cast<common::Clock*>(&manual), &common::SteadyClock()}) {
    common::StopSignal signal(*clock);
    std::atomic<int> result{-1};
    const auto started = std::chrono::steady_clock::now();
    std::thread waiter([&] { result = signal.WaitFor(1h) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    signal.Stop();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(signal.Stopped());
    EXPECT_FALSE(signal.WaitFor(0ms)) << "a stopped signal ends every later wait";
  }
}

TEST(ClockTest, AConditionEndsTheWaitEarly) {
  common::ManualClock clock;
  common::StopSignal signal(clock);
  std::atomic<bool> done{false};
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = signal.WaitFor(1h, [&] { return done.load(); }) ? 1 : 0; });
  ASSERT_TRUE(UntilWaiting(clock));
  signal.Notify();  // nothing changed: the wait goes on
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(result.load(), -1);
  // The flag is set before Notify so that the re-checked condition ends the wait with true, long
  // before the hour.
  done = true;
  signal.Notify();
  waiter.join();
  EXPECT_EQ(result.load(), 1);
}

TEST(ClockTest, TheSteadyClockWaitsRealTime) {
  common::StopSignal signal;
  const auto started = std::chrono::steady_clock::now();
  // A default-constructed signal waits in real time: at least 30 ms pass, and true shows the wait
  // ran its full length.
  EXPECT_TRUE(signal.WaitFor(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
  EXPECT_FALSE(common::SteadyClock().Jumps());
}

}  // namespace
