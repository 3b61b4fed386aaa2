// The shared half of the application services: the clock, the event pump's throttle, timers,
// hand-overs to the UI thread and deferred destruction. The back end supplies the event loop.
#include "ui/app.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "ui/backend.h"
#include "ui/skin.h"
#include "ui/testing.h"

namespace ui {

// ---------------------------------------------------------------------------------------------
// The clock

namespace {
testing::ManualClock* g_manualClock = nullptr;
}  // namespace

Clock::time_point Now() {
  return g_manualClock != nullptr ? g_manualClock->Time() : common::SteadyClock().Now();
}

namespace backend {
bool TestClockActive() { return g_manualClock != nullptr; }
}  // namespace backend

namespace testing {
ManualClock::ManualClock() {
  // It starts at the real time, so that the times the layer read before stay in the past.
  clock_.Advance(Clock::now().time_since_epoch());
  g_manualClock = this;
}
ManualClock::~ManualClock() {
  if (g_manualClock == this) g_manualClock = nullptr;
  backend::RunDueTimers();  // re-arms the real wake-up for the timers still running
}
void ManualClock::Advance(std::chrono::milliseconds step) {
  clock_.Advance(step);
  backend::RunDueTimers();
}
}  // namespace testing

// ---------------------------------------------------------------------------------------------
// The event pump

void PumpEvents() {
  static Clock::time_point last{};  // the UI thread's own: only it pumps
  if (!backend::OnUiThread()) return;
  Clock::time_point now = Now();
  if (last != Clock::time_point{} && now - last < std::chrono::milliseconds(15)) return;
  last = now;
  if (backend::HasApplication()) backend::ProcessEvents();
  last = Now();
}

// ---------------------------------------------------------------------------------------------
// Hand-overs to the UI thread

void PostToUi(std::function<void()> routine) {
  if (routine) backend::Post(std::move(routine));
}

namespace {
struct PendingCall {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool ran = false;
  // The routine and the caller's check belong to the call, not to the caller's frame: a caller
  // that gives up returns while a routine that is already running (a question box) goes on.
  std::function<void()> routine;
  std::function<bool()> alive;
};

std::mutex g_pendingMutex;
std::vector<std::weak_ptr<PendingCall>> g_pending;

void Finish(PendingCall& call, bool ran) {
  std::lock_guard<std::mutex> lock(call.mutex);
  if (call.finished) return;
  call.finished = true;
  call.ran = ran;
  call.done.notify_all();
}
}  // namespace

namespace backend {
// Called by the back end when the application goes: every waiting caller gives up.
void AbandonPendingCalls() {
  std::vector<std::weak_ptr<PendingCall>> pending;
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    pending.swap(g_pending);
  }
  for (auto& weak : pending) {
    if (auto call = weak.lock()) Finish(*call, false);
  }
}
}  // namespace backend

void GiveUpWaitingCalls() {
  if (!backend::OnUiThread()) return;
  std::vector<std::shared_ptr<PendingCall>> calls;
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    for (const auto& weak : g_pending) {
      if (auto call = weak.lock()) calls.push_back(std::move(call));
    }
  }
  // Only the UI thread finishes a call or runs its check, so a call not finished here still has
  // its caller waiting.
  for (const auto& call : calls) {
    bool finished = false;
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      finished = call->finished;
    }
    if (!finished && call->alive && !call->alive()) Finish(*call, false);
  }
}

bool CallOnUi(std::function<void()> routine, std::function<bool()> alive) {
  if (!backend::HasApplication()) return false;
  if (backend::OnUiThread()) {
    if (alive && !alive()) return false;
    routine();
    return true;
  }
  auto call = std::make_shared<PendingCall>();
  call->routine = std::move(routine);
  call->alive = std::move(alive);
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pending.erase(std::remove_if(g_pending.begin(), g_pending.end(),
                                   [](const auto& weak) { return weak.expired(); }),
                    g_pending.end());
    g_pending.push_back(call);
  }
  // The routine and the check run on the UI thread; this thread only waits.
  const bool posted = backend::Post([call] {
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->finished) return;  // the caller has given up
    }
    if (call->alive && !call->alive()) {
      Finish(*call, false);
      return;
    }
    call->routine();
    Finish(*call, true);
  });
  if (!posted) {
    Finish(*call, false);
    return false;
  }
  std::unique_lock<std::mutex> lock(call->mutex);
  call->done.wait(lock, [&] { return call->finished; });
  return call->ran;
}

// ---------------------------------------------------------------------------------------------
// Timers

struct Timer::State {
  std::chrono::milliseconds interval{0};
  Clock::time_point due{};
  bool active = false;
  bool oneShot = false;
  std::function<void()> handler;
};

namespace {
std::vector<std::weak_ptr<Timer::State>>& Timers() {
  static std::vector<std::weak_ptr<Timer::State>> timers;
  return timers;
}
std::vector<std::shared_ptr<Timer::State>>& OneShots() {
  static std::vector<std::shared_ptr<Timer::State>> shots;
  return shots;
}

void ArmNextWake() {
  if (backend::TestClockActive()) return;
  std::optional<Clock::time_point> next;
  for (const auto& weak : Timers()) {
    auto state = weak.lock();
    if (state && state->active && (!next || state->due < *next)) next = state->due;
  }
  if (!next) {
    backend::ArmWake(std::chrono::milliseconds(-1));
    return;
  }
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Now());
  backend::ArmWake(std::max(wait, std::chrono::milliseconds(0)));
}

void Register(const std::shared_ptr<Timer::State>& state) {
  auto& timers = Timers();
  timers.erase(
      std::remove_if(timers.begin(), timers.end(), [](const auto& weak) { return weak.expired(); }),
      timers.end());
  for (const auto& weak : timers) {
    if (weak.lock() == state) return;
  }
  timers.push_back(state);
}
}  // namespace

namespace backend {
void RunDueTimers() {
  // A handler may start, stop or destroy timers: work on a snapshot, and fire each due timer
  // once per call.
  std::vector<std::shared_ptr<Timer::State>> due;
  const Clock::time_point now = Now();
  for (const auto& weak : Timers()) {
    auto state = weak.lock();
    if (state && state->active && state->due <= now) due.push_back(state);
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
  for (const auto& state : due) {
    if (!state->active) continue;
    if (state->oneShot) {
      state->active = false;
      auto& shots = OneShots();
      shots.erase(std::remove(shots.begin(), shots.end(), state), shots.end());
    } else {
      state->due = now + std::max(state->interval, std::chrono::milliseconds(1));
    }
    std::function<void()> handler = state->handler;
    if (handler) handler();
  }
  ArmNextWake();
}
}  // namespace backend

Timer::Timer() : state_(std::make_shared<State>()) {}
Timer::~Timer() {
  state_->active = false;
  state_->handler = nullptr;
}
void Timer::SetInterval(std::chrono::milliseconds interval) { state_->interval = interval; }
std::chrono::milliseconds Timer::Interval() const { return state_->interval; }
void Timer::SetHandler(std::function<void()> handler) { state_->handler = std::move(handler); }
void Timer::Start() {
  state_->active = true;
  state_->due = Now() + state_->interval;
  Register(state_);
  ArmNextWake();
}
void Timer::Stop() { state_->active = false; }
bool Timer::IsActive() const { return state_->active; }

void CallLater(std::chrono::milliseconds delay, std::function<void()> routine) {
  if (delay <= std::chrono::milliseconds(0)) {
    PostToUi(std::move(routine));
    return;
  }
  auto state = std::make_shared<Timer::State>();
  state->oneShot = true;
  state->interval = delay;
  state->handler = std::move(routine);
  state->active = true;
  state->due = Now() + delay;
  OneShots().push_back(state);
  Register(state);
  ArmNextWake();
}

void WaitPumping(std::chrono::milliseconds time) {
  if (!backend::HasApplication()) return;
  if (backend::TestClockActive()) {
    // Under a test clock the time passes at once; what is due meanwhile runs.
    backend::ProcessEvents();
    g_manualClock->Advance(time);
    backend::ProcessEvents();
    return;
  }
  const Clock::time_point until = Now() + time;
  backend::RunEventsUntil([until] { return Now() >= until; }, time);
}

// ---------------------------------------------------------------------------------------------
// Deferred destruction

namespace {
std::map<const void*, int>& Depths() {
  static std::map<const void*, int> depths;
  return depths;
}
struct PendingDestroy {
  const void* key;
  std::function<void()> destroy;
};
std::vector<PendingDestroy>& PendingDestroys() {
  static std::vector<PendingDestroy> pending;
  return pending;
}

void Sweep() {
  // Destructions may open scopes and ask for more destructions: take the list first.
  std::vector<PendingDestroy> ready;
  auto& pending = PendingDestroys();
  for (auto it = pending.begin(); it != pending.end();) {
    if (!InHandler(it->key)) {
      ready.push_back(std::move(*it));
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& item : ready) {
    if (item.destroy) item.destroy();
  }
}
}  // namespace

namespace backend {
void FlushDestroys() {
  while (!PendingDestroys().empty()) {
    std::vector<PendingDestroy> all;
    all.swap(PendingDestroys());
    for (auto& item : all) {
      if (item.destroy) item.destroy();
    }
  }
}
}  // namespace backend

HandlerScope::HandlerScope(const void* key) : key_(key) { ++Depths()[key_]; }

HandlerScope::~HandlerScope() {
  auto& depths = Depths();
  auto it = depths.find(key_);
  if (it == depths.end()) return;
  if (--it->second > 0) return;
  depths.erase(it);
  const void* key = key_;
  const auto& pending = PendingDestroys();
  if (std::any_of(pending.begin(), pending.end(), [key](const auto& p) { return p.key == key; })) {
    PostToUi(Sweep);
  }
}

bool InHandler(const void* key) {
  auto it = Depths().find(key);
  return it != Depths().end() && it->second > 0;
}

void DestroyWhenIdle(const void* key, std::function<void()> destroy) {
  PendingDestroys().push_back({key, std::move(destroy)});
  PostToUi(Sweep);
}

// ---------------------------------------------------------------------------------------------
// Menus at the cursor, the browser

void PopupAtCursor(PopupMenu& menu, Point offset) { menu.Popup(CursorPosition() + offset); }

namespace {
std::function<void(const Text&)>& UrlOpener() {
  static std::function<void(const Text&)> opener;
  return opener;
}
}  // namespace

void OpenUrl(const Text& url) {
  auto opener = UrlOpener();
  if (opener) {
    opener(url);
    return;
  }
  backend::OpenInBrowser(url);
}

void testing::SetUrlOpener(std::function<void(const Text& url)> opener) {
  UrlOpener() = std::move(opener);
}

}  // namespace ui
