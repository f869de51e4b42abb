// The one wait: until a condition holds, with a deadline; GUI events are served only when asked for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <thread>

#include "foundation/wait.h"

namespace {

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_foundation";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

TEST(Wait, ConditionDeadlineAndGivingUp) {
  EXPECT_EQ(Wait_Until([] { return 1; }, 0, false), WAIT_DONE);  // already true: no wait at all
  EXPECT_EQ(Wait_Until([] { return 0; }, 0, false), WAIT_TIMEOUT);
  EXPECT_EQ(Wait_Until([] { return 0; }, 20, false), WAIT_TIMEOUT);
  EXPECT_EQ(Wait_Until([] { return -1; }, 60000, false), WAIT_ABORTED);
  int looks = 0;
  EXPECT_EQ(Wait_Until([&] { return ++looks < 3 ? 0 : -1; }, 60000, false), WAIT_ABORTED);
  EXPECT_EQ(looks, 3);
}

TEST(Wait, AnotherThreadEndsTheWait) {
  for (bool events : {false, true}) {
    SCOPED_TRACE(events);
    EnsureApplication();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      done = true;
      Wait_Notify();
    });
    EXPECT_EQ(Wait_Until([&] { return done.load() ? 1 : 0; }, 60000, events), WAIT_DONE);
    worker.join();
  }
}

// Only a wait that asks for GUI events serves them: a wait without them never runs a timer's slot.
TEST(Wait, GuiEventsOnlyWhenAskedFor) {
  EnsureApplication();
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  EXPECT_EQ(Wait_Until([&] { return fired ? 1 : 0; }, 30, false), WAIT_TIMEOUT);
  EXPECT_FALSE(fired);
  EXPECT_EQ(Wait_Until([&] { return fired ? 1 : 0; }, 60000, true), WAIT_DONE);
  EXPECT_TRUE(fired);
  // A negative time limit waits as long as it takes.
  bool later = false;
  QTimer::singleShot(5, [&] { later = true; });
  EXPECT_EQ(Wait_Until([&] { return later ? 1 : 0; }, -1, true), WAIT_DONE);
}

// A wait with GUI events sleeps between its looks: it looks when an event was served, when notified, and
// every few milliseconds, never in a loop of its own. A spinning or millisecond-polling wait looks a hundred
// times or more during the timer's 100 ms; the bound allows one look per 5 ms that passed, however slowly.
TEST(Wait, GuiWaitSleepsBetweenLooks) {
  EnsureApplication();
  bool fired = false;
  QTimer::singleShot(100, [&] { fired = true; });
  int looks = 0;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Wait_Until(
                [&] {
                  ++looks;
                  return fired ? 1 : 0;
                },
                60000, true),
            WAIT_DONE);
  EXPECT_LE(looks, 10 + clock.elapsed() / 5 + 1);
}

}  // namespace
