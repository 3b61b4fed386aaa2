/*
 * Provides a steady clock that never jumps and keeps no listeners, a manual clock whose Advance
 * moves its ticks and then calls each listener under its lock, and a StopSignal whose waits end on
 * Stop, Notify, done() or the deadline. On a jumping clock a wait blocks without a timeout and
 * relies on the listener to wake it; otherwise it waits the remaining real time.
 */
#include "common/clock.h"

namespace common {

namespace {

class Steady final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

int Clock::AddListener(std::function<void()>) { return 0; }
void Clock::RemoveListener(int) {}

Clock& SteadyClock() {
  static Steady clock;
  return clock;
}

// Ticks start at zero, so a manual clock begins at the epoch of the time_point type.
Clock::TimePoint ManualClock::Now() const { return TimePoint(Duration(ticks_.load())); }

int ManualClock::AddListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  const int id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void ManualClock::RemoveListener(int id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void ManualClock::Advance(Duration by) {
  // Time moves before listeners run, so a woken wait reading Now() sees the new time.
  ticks_.fetch_add(by.count());
  std::lock_guard lock(mutex_);
  for (auto& [id, listener] : listeners_) listener();
}

StopSignal::StopSignal(Clock& clock) : clock_(clock) {
  // Only a jumping clock gets a listener; otherwise listener_ stays 0, which the destructor
  // checks.
  if (clock_.Jumps()) listener_ = clock_.AddListener([this] { Nudge(); });
}

StopSignal::~StopSignal() {
  if (listener_ != 0) clock_.RemoveListener(listener_);
}

void StopSignal::Nudge() {
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

void StopSignal::Stop() {
  std::lock_guard lock(mutex_);
  stopped_.store(true);
  changed_.notify_all();
}

bool StopSignal::WaitFor(Clock::Duration span) {
  return WaitFor(span, [] { return false; });
}

bool StopSignal::WaitFor(Clock::Duration span, const std::function<bool()>& done) {
  const Clock::TimePoint deadline = clock_.Now() + span;
  std::unique_lock lock(mutex_);
  while (!stopped_.load()) {
    if (done()) return true;
    const Clock::TimePoint now = clock_.Now();
    if (now >= deadline) return true;
    if (clock_.Jumps()) {
      clock_.CountWait(1);
      changed_.wait(lock);  // woken by a move of the clock, by Notify() or by Stop()
      clock_.CountWait(-1);
    } else {
      changed_.wait_for(lock, deadline - now);
    }
  }
  // Reached only once stopped, even when the deadline has also passed.
  return false;
}

}  // namespace common
