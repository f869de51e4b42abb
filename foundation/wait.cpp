#include "foundation/wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A notification bumps the generation; sleeping waiters wake when it changes.
std::mutex g_mutex;
std::condition_variable g_changed;
U64 g_generation = 0;  // under g_mutex
// The event dispatchers of the threads waiting in a local event loop, once per wait: a notification wakes
// them, as it cannot reach a loop through the condition variable.
std::vector<QAbstractEventDispatcher*> g_loopWaiters;  // under g_mutex

constexpr auto kRecheck = std::chrono::milliseconds(5);

// 1 done, -1 given up, 0 go on.
int Look(const std::function<int()>& check) {
  const int c = check();
  if (c != 0) return c > 0 ? 1 : -1;
  return QCoreApplication::closingDown() ? -1 : 0;
}

WAIT_RESULT Result(int look) { return look > 0 ? WAIT_DONE : WAIT_ABORTED; }

// The loop sleeps in its dispatcher until an event comes: the condition is looked at whenever the loop has
// served what came and is about to sleep again (a posted event, a timer, a notification's wake-up), and by
// a timer every few milliseconds for what changes without a notification.
WAIT_RESULT WaitInEventLoop(const std::function<int()>& check, int timeoutMs, Clock::time_point deadline) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  QEventLoop loop;
  WAIT_RESULT result = WAIT_TIMEOUT;
  bool ended = false;
  bool looked = false;  // since the last tick of the timer
  const auto look = [&] {
    looked = true;
    if (ended) return;
    const int l = Look(check);
    if (l != 0)
      result = Result(l);
    else if (timeoutMs < 0 || Clock::now() < deadline)
      return;
    ended = true;
    loop.quit();
  };
  // The timer looks only when nothing else did since its last tick: a stream of events may keep the
  // dispatcher from ever being about to sleep.
  QTimer recheck;
  recheck.setInterval(kRecheck);
  QObject::connect(&recheck, &QTimer::timeout, &loop, [&] {
    if (!looked) look();
    looked = false;
  });
  const QMetaObject::Connection idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                                        &loop, look, Qt::DirectConnection);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loopWaiters.push_back(dispatcher);
  }
  recheck.start();
  loop.exec();
  QObject::disconnect(idle);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loopWaiters.erase(std::find(g_loopWaiters.begin(), g_loopWaiters.end(), dispatcher));
  }
  return result;
}

WAIT_RESULT WaitOnCondition(const std::function<int()>& check, int timeoutMs, Clock::time_point deadline) {
  for (;;) {
    U64 generation;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      generation = g_generation;
    }
    // The condition is looked at outside the lock: it may take locks of its own.
    const int look = Look(check);
    if (look != 0) return Result(look);
    const auto now = Clock::now();
    if (timeoutMs >= 0 && now >= deadline) return WAIT_TIMEOUT;
    auto until = now + kRecheck;
    if (timeoutMs >= 0 && deadline < until) until = deadline;
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait_until(lock, until, [&] { return g_generation != generation; });
  }
}

}  // namespace

WAIT_RESULT Wait_Until(const std::function<int()>& check, int timeoutMs, bool processGuiEvents) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  const int look = Look(check);
  if (look != 0) return Result(look);
  if (timeoutMs == 0) return WAIT_TIMEOUT;
  if (processGuiEvents && QCoreApplication::instance() && QAbstractEventDispatcher::instance())
    return WaitInEventLoop(check, timeoutMs, deadline);
  return WaitOnCondition(check, timeoutMs, deadline);
}

void Wait_Notify() {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_generation;
  g_changed.notify_all();
  for (QAbstractEventDispatcher* dispatcher : g_loopWaiters) dispatcher->wakeUp();
}
