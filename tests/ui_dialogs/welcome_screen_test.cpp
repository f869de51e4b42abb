// The welcome screen offscreen: its letter keys and Return choose, Escape chooses nothing, and the recent
// menu lists the recent projects in order.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "support.h"
#include "ui/dialogs/welcome_screen.h"

namespace {

// Each test builds its own screen through ShowScreen, acts on it by key, click or menu action,
// then reads the outcome back with GetChoice and GetPath. The order of these paths matters: the
// first is the one Open Recent is expected to load, and the menu must show them in this same
// sequence.
const QStringList kRecent = {QStringLiteral("/work/a/first.jdebug"), QStringLiteral("/work/b/second.jdebug"),
                             QStringLiteral("/work/c/third.jdebug")};

std::unique_ptr<CWelcomeScreen> ShowScreen(const QStringList& recent) {
  TestApp();
  auto screen = std::make_unique<CWelcomeScreen>(nullptr, recent);
  screen->show();
  screen->activateWindow();
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value; after a timeout the test goes on with an inactive screen.
  EXPECT_TRUE(QTest::qWaitForWindowActive(screen.get(), 120000));
  ProcessEvents();
  return screen;
}

}  // namespace

TEST(WelcomeScreen, KeysChooseHowToBegin) {
  const struct {
    Qt::Key Key;
    int Choice;
    QString Path;
  } cases[] = {
      {Qt::Key_E, WELCOME_CHOICE_START_EMPTY, QString()},
      {Qt::Key_N, WELCOME_CHOICE_CREATE_NEW, QString()},
      {Qt::Key_O, WELCOME_CHOICE_LOAD_EXISTING, QString()},
      {Qt::Key_R, WELCOME_CHOICE_LOAD_RECENT, kRecent.first()},
      // Open Recent has the focus at start.
      {Qt::Key_Return, WELCOME_CHOICE_LOAD_RECENT, kRecent.first()},
  };
  // A choice hides the screen, so every key gets a new one that starts without a choice.
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.Key).toString().toStdString());
    auto screen = ShowScreen(kRecent);
    EXPECT_EQ(screen->GetChoice(), WELCOME_CHOICE_NONE);
    // The key goes to the focused widget, as real typing would, which lets Return reach the
    // focused button; without any focus the screen itself gets it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.get(), c.Key);
    EXPECT_TRUE(WaitFor([&] { return !screen->isVisible(); }));
    EXPECT_EQ(screen->GetChoice(), c.Choice);
    EXPECT_EQ(screen->GetPath(), c.Path);
  }
}

TEST(WelcomeScreen, EscapeClosesWithoutAChoice) {
  auto screen = ShowScreen(kRecent);
  QTest::keyClick(screen.get(), Qt::Key_Escape);
  EXPECT_FALSE(screen->isVisible());
  EXPECT_EQ(screen->GetResultCode(), 2);
  EXPECT_EQ(screen->GetChoice(), WELCOME_CHOICE_NONE);
}

TEST(WelcomeScreen, TheRecentMenuListsTheRecentProjects) {
  auto screen = ShowScreen(kRecent);
  QMenu* menu = screen->GetRecentMenu();
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  EXPECT_EQ(texts, kRecent);
  EXPECT_TRUE(screen->findChild<QToolButton*>(QStringLiteral("buttonDropDown"))->isEnabled());
  // The second entry, because the first would give the same path as Open Recent and could not show
  // that the clicked entry decides.
  menu->actions().at(1)->trigger();
  EXPECT_EQ(screen->GetChoice(), WELCOME_CHOICE_LOAD_RECENT);
  EXPECT_EQ(screen->GetPath(), kRecent.at(1));
}

TEST(WelcomeScreen, OpenRecentWithoutRecentProjectsStartsEmpty) {
  auto screen = ShowScreen({});
  EXPECT_FALSE(screen->findChild<QToolButton*>(QStringLiteral("buttonDropDown"))->isEnabled());
  screen->findChild<QPushButton*>(QStringLiteral("buttonLoadRecent"))->click();
  EXPECT_EQ(screen->GetChoice(), WELCOME_CHOICE_START_EMPTY);
  // A null QString compares equal to an empty one, so either passes.
  EXPECT_EQ(screen->GetPath(), QString());
}
