// The application services of the skin layer through its neutral API: the clock and what reads
// it (timers, the event pump, waits), work handed over from other threads, and the deferred
// destruction of windows closed from inside their own handlers.
#include "ui/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "ui/skin.h"
#include "ui/testing.h"

namespace {

using namespace std::chrono_literals;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::testing::EnsureApplication(); }
  void TearDown() override { ui::testing::RunPending(); }
};

TEST_F(AppTest, TimersFireWhenTheClockHasMovedFarEnough) {
  ui::testing::ManualClock clock;
  int ticks = 0;
  ui::Timer timer;
  timer.SetInterval(1000ms);
  timer.SetHandler([&] { ++ticks; });
  timer.Start();
  struct Step {
    std::chrono::milliseconds advance;
    int ticks;
  };
  const Step steps[] = {{999ms, 0}, {1ms, 1}, {500ms, 1}, {500ms, 2}, {3000ms, 3}};
  for (const Step& step : steps) {
    clock.Advance(step.advance);
    ui::testing::RunPending();  // real time does not fire a timer of the test clock
    EXPECT_EQ(ticks, step.ticks) << "after " << step.advance.count() << " ms more";
  }
  timer.Stop();
  clock.Advance(5000ms);
  EXPECT_EQ(ticks, 3) << "a stopped timer fired";
  EXPECT_FALSE(timer.IsActive());
}

TEST_F(AppTest, ATimerDestroyedInsideAnotherTimersHandlerDoesNotFire) {
  ui::testing::ManualClock clock;
  auto second = std::make_unique<ui::Timer>();
  int secondTicks = 0;
  second->SetInterval(10ms);
  second->SetHandler([&] { ++secondTicks; });
  ui::Timer first;
  first.SetInterval(10ms);
  first.SetHandler([&] { second.reset(); });
  first.Start();
  second->Start();
  clock.Advance(10ms);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondTicks, 0);
}

TEST_F(AppTest, WaitPumpingUnderTheTestClockTakesNoRealTime) {
  ui::testing::ManualClock clock;
  bool fired = false;
  ui::CallLater(2000ms, [&] { fired = true; });
  const auto realStart = std::chrono::steady_clock::now();
  ui::WaitPumping(1000ms);
  EXPECT_FALSE(fired);
  ui::WaitPumping(1000ms);
  EXPECT_TRUE(fired);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 500ms);
  EXPECT_EQ(clock.Time() - ui::Now(), 0ms);
}

TEST_F(AppTest, TheTestClockIsOneClockForTheLayerAndForWaitsOnACommonClock) {
  ui::testing::ManualClock clock;
  common::StopSignal signal(clock.Common());
  std::atomic<bool> waited{false};
  std::thread worker([&] { waited = signal.WaitFor(1000ms); });
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return clock.Common().Waiting() > 0; }));
  int ticks = 0;
  ui::Timer timer;
  timer.SetInterval(1000ms);
  timer.SetHandler([&] { ++ticks; });
  timer.Start();
  clock.Advance(1000ms);  // ends the wait and fires the timer
  worker.join();
  EXPECT_TRUE(waited.load());
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(ui::Now(), clock.Common().Now());
}

TEST_F(AppTest, PumpLetsPostedWorkThroughAtMostEveryFifteenMilliseconds) {
  ui::testing::ManualClock clock;
  clock.Advance(20ms);
  int ran = 0;
  ui::PostToUi([&] { ++ran; });
  ui::PumpEvents();
  EXPECT_EQ(ran, 1);
  ui::PostToUi([&] { ++ran; });
  clock.Advance(14ms);
  ui::PumpEvents();
  EXPECT_EQ(ran, 1) << "the pump ran again within 15 ms";
  clock.Advance(1ms);
  ui::PumpEvents();
  EXPECT_EQ(ran, 2);
}

TEST_F(AppTest, WorkFromAnotherThreadRunsOnTheUiThread) {
  std::thread::id postedOn;
  std::thread::id calledOn;
  bool called = false;
  bool ranForAGoneWindow = false;
  bool gaveUp = false;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ui::PostToUi([&] { postedOn = std::this_thread::get_id(); });
    // Blocks until the UI thread has run it.
    called = ui::CallOnUi([&] { calledOn = std::this_thread::get_id(); });
    // A routine whose window has gone by the time it would run does not run.
    gaveUp = !ui::CallOnUi([&] { ranForAGoneWindow = true; }, [] { return false; });
    done = true;
  });
  const bool finished = ui::testing::WaitUntil([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(postedOn, std::this_thread::get_id());
  EXPECT_TRUE(called);
  EXPECT_EQ(calledOn, std::this_thread::get_id());
  EXPECT_TRUE(gaveUp);
  EXPECT_FALSE(ranForAGoneWindow);
}

TEST_F(AppTest, AWaitingCallGivesUpWhenItsWindowGoesAndTheUiThreadDoesNotPump) {
  // The UI thread is about to join a thread that waits in CallOnUi: once the window has gone,
  // GiveUpWaitingCalls releases the caller without letting the event loop run.
  std::atomic<bool> windowThere{true};
  std::atomic<bool> done{false};
  bool ran = false;
  bool answered = true;
  windowThere = false;
  std::thread worker([&] {
    answered = ui::CallOnUi([&] { ran = true; }, [&] { return windowThere.load(); });
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done.load() && std::chrono::steady_clock::now() < deadline) {
    ui::GiveUpWaitingCalls();  // no event runs here: only giving up ends the worker's wait
    std::this_thread::yield();
  }
  const bool released = done.load();
  if (!released) ui::testing::WaitUntil([&] { return done.load(); });  // not to hang on a fault
  worker.join();
  EXPECT_TRUE(released) << "the caller waited for the event loop";
  EXPECT_FALSE(answered);
  ui::testing::RunPending();  // the routine, still queued, stays given up
  EXPECT_FALSE(ran);
}

TEST_F(AppTest, AWindowClosedInsideItsOwnHandlerGoesAfterTheHandler) {
  auto window = std::make_unique<ui::SkinWindow>(200, 100);
  ui::SkinWindow* raw = window.get();
  auto button = std::make_unique<ui::Button>(raw, "x", 10, 10, 50, 20);
  bool existedAfterTheLoopRanInside = false;
  raw->SetCanCloseHandler([&] {
    ui::DestroyWhenIdle(raw, [&] {
      button.reset();
      window.reset();
    });
    return true;
  });
  raw->SetEventCallback([&](int, int) {
    raw->Close();
    // A modal dialog or the event pump runs the loop inside the handler.
    ui::testing::RunPending();
    existedAfterTheLoopRanInside = window != nullptr;
  });
  raw->Show();
  ASSERT_TRUE(ui::testing::Click(*button));
  EXPECT_TRUE(existedAfterTheLoopRanInside);
  ui::testing::RunPending();
  EXPECT_EQ(window, nullptr);
  const std::vector<ui::SkinWindow*> all = ui::SkinWindow::All();
  EXPECT_EQ(std::find(all.begin(), all.end(), raw), all.end());
}

}  // namespace
