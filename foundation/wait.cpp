#include "foundation/wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// A notification bumps the generation; sleeping waiters wake when it changes.
std::mutex g_mutex;
std::condition_variable g_changed;
U64 g_generation = 0;  // under g_mutex

constexpr auto kRecheck = std::chrono::milliseconds(5);

// 1 done, -1 given up, 0 go on.
int Look(const std::function<int()>& check) {
  const int c = check();
  if (c != 0) return c > 0 ? 1 : -1;
  return QCoreApplication::closingDown() ? -1 : 0;
}

WAIT_RESULT Result(int look) { return look > 0 ? WAIT_DONE : WAIT_ABORTED; }

WAIT_RESULT WaitInEventLoop(const std::function<int()>& check, int timeoutMs, Clock::time_point deadline) {
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  poll.setInterval(1);
  WAIT_RESULT result = WAIT_TIMEOUT;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    const int look = Look(check);
    if (look != 0)
      result = Result(look);
    else if (timeoutMs < 0 || Clock::now() < deadline)
      return;
    loop.quit();
  });
  poll.start();
  loop.exec();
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
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_generation;
  }
  g_changed.notify_all();
}
