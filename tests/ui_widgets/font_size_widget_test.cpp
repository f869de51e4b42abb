#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <memory>

#include "commands/command_console.h"
#include "commands/command_registry.h"
#include "foundation/app_data.h"
#include "source_view_stand_in.h"
#include "test_app.h"
#include "ui/theme/theme.h"
#include "ui/widgets/font_box.h"
#include "ui/widgets/font_size_widget.h"

// Stays outside the unnamed namespace: gtest finds it through argument-dependent lookup, in the
// namespace of QString.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QFont MonoFont(int points) { return QFont(QStringLiteral("DejaVu Sans Mono"), points); }

int SourcePointSize() { return Util_GetCurrentFont(FONT_SRC_CODE).pointSize(); }

// Ctrl as the keyboard holds it: QApplication::keyboardModifiers() reports it until it is let go.
void HoldCtrl(QWidget* widget) {
  QTest::simulateEvent(widget, true, Qt::Key_Control, Qt::ControlModifier, QString(), false);
}
void ReleaseCtrl(QWidget* widget) {
  QTest::simulateEvent(widget, false, Qt::Key_Control, Qt::NoModifier, QString(), false);
}

// The editor area as the source view keeps it, with the wheel turned over it.
class WheelView : public StandInSourceView {
 public:
  WheelView() { editor.show(); }
  void Wheel(int delta, bool horizontal = false) {
    SendWheel(editor.viewport(), horizontal ? QPoint(delta, 0) : QPoint(0, delta));
  }
};

class FontSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Util_ResetFontOverrides();
    // The last argument says whether the font is saved as well; false changes only the current
    // font, which Reset does not return to.
    Util_SetFont(FONT_SRC_CODE, MonoFont(10), false);
    AppData.clear();
  }
  void TearDown() override {
    // The modifier state belongs to the application, so a Ctrl left held would turn the next
    // test's plain wheel turns into zooming.
    ReleaseCtrl(&view.editor);
    Util_ResetFontOverrides();
  }
  // The first Ctrl + wheel turn: opens the panel, with the font at the given size.
  void OpenAt(int points) {
    // The panel must be closed on entry: the turn below would otherwise zoom, and the font would
    // no longer be at the given size.
    Util_SetFont(FONT_SRC_CODE, MonoFont(points), false);
    HoldCtrl(&view.editor);
    view.Wheel(120);
    ASSERT_NE(view.panel, nullptr);
    ASSERT_TRUE(view.panel->isVisible());
    view.applied.clear();
  }
  WheelView view;
};

TEST_F(FontSizeTest, FirstCtrlWheelTurnOpensThePanelWithoutAChange) {
  HoldCtrl(&view.editor);
  view.Wheel(120);
  ASSERT_NE(view.panel, nullptr);
  EXPECT_TRUE(view.panel->isVisible());
  EXPECT_EQ(view.panel->GetSlider()->value(), 10);
  EXPECT_EQ(view.panel->GetSlider()->minimum(), 1);
  EXPECT_EQ(view.panel->GetSlider()->maximum(), 48);
  EXPECT_TRUE(view.applied.isEmpty());
  EXPECT_EQ(SourcePointSize(), 10);
  // The next turn changes the size.
  view.Wheel(120);
  EXPECT_EQ(view.applied, QList<int>{11});
  EXPECT_EQ(SourcePointSize(), 11);
}

TEST_F(FontSizeTest, CtrlWheelStepsOnePointPerNotch) {
  struct Case {
    const char* what;
    int start;
    QList<int> deltas;
    int expected;
    QList<int> announced;
  };
  // Parentheses matter: this is eight entries of 15, adding up to 120, one notch. Braces would
  // make a list of the two numbers 8 and 15.
  const QList<int> eighth(8, 15);
  const QList<int> seventh(7, 15);
  // A turn gives one announcement however many notches it holds, and the size is clamped first:
  // -480 is four notches, 2 - 4 falls below the range, so a single 1 is announced. In the turn
  // back, the first 60 is dropped when the direction changes and the two -60 make one notch down
  // to 9; a plain sum of -60 would make none.
  const Case cases[] = {
      {"one notch up", 10, {120}, 11, {11}},
      {"three notches", 10, {360}, 13, {13}},
      {"four down from 2 stops at 1", 2, {-480}, 1, {1}},
      {"eight fine steps make a notch", 10, eighth, 11, {11}},
      {"seven fine steps make none", 10, seventh, 10, {}},
      {"a turn back starts afresh", 10, {60, -60, -60}, 9, {9}},
      {"two notches from 47 stop at 48", 47, {240}, 48, {48}},
  };
  for (const Case& c : cases) {
    // Closing makes the next OpenAt a first turn again. It must also drop a partial notch: the 105
    // left by seven fine steps plus the following 60 would otherwise count as a step.
    if (view.panel) view.panel->close();
    OpenAt(c.start);
    for (int delta : c.deltas) view.Wheel(delta);
    EXPECT_EQ(view.panel->GetSlider()->value(), c.expected) << c.what;
    EXPECT_EQ(view.applied, c.announced) << c.what;
    EXPECT_EQ(SourcePointSize(), c.expected) << c.what;
  }
  // A horizontal wheel changes nothing.
  view.Wheel(120, true);
  EXPECT_EQ(view.panel->GetSlider()->value(), 48);
}

TEST_F(FontSizeTest, WheelWithoutCtrlNeitherZoomsNorScrollsWhileThePanelIsUp) {
  // Without the panel the wheel scrolls the editor: the check below can see a scroll.
  view.Wheel(-120);
  ASSERT_GT(view.ScrollValue(), 0);
  // Back to the top, so that a scroll value of 0 further down proves the turns were swallowed.
  view.editor.verticalScrollBar()->setValue(0);

  OpenAt(10);
  ReleaseCtrl(&view.editor);
  view.Wheel(-120);
  view.Wheel(-360);
  EXPECT_EQ(view.ScrollValue(), 0);
  EXPECT_EQ(view.panel->GetSlider()->value(), 10);
  EXPECT_TRUE(view.applied.isEmpty());

  // Hidden again, the panel lets the wheel through and changes nothing.
  view.panel->close();
  view.Wheel(-120);
  EXPECT_GT(view.ScrollValue(), 0);
  EXPECT_TRUE(view.applied.isEmpty());
}

TEST_F(FontSizeTest, WheelEventWhileHiddenIsLeftAlone) {
  CFontSizeWidget panel(&view.editor);
  panel.SetupAsPanel();
  QSignalSpy changed(&panel, &CFontSizeWidget::FontSizeChanged);
  HoldCtrl(&view.editor);
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  // The filter is called directly, without being shown first; false means the event goes on to the
  // editor.
  EXPECT_FALSE(panel.eventFilter(view.editor.viewport(), &wheel));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(panel.isVisible());
}

TEST_F(FontSizeTest, ButtonsAndSliderAnnounceWhatTheSliderShows) {
  struct Case {
    int start;
    bool up;
    int expected;
  };
  // At 48 and at 1 the slider cannot move, yet the click is still expected to announce the size it
  // shows.
  for (const Case& c : {Case{10, true, 11}, Case{10, false, 9}, Case{48, true, 48}, Case{1, false, 1}}) {
    if (view.panel) view.panel->close();
    OpenAt(c.start);
    ReleaseCtrl(&view.editor);
    QToolButton* button = c.up ? view.panel->GetScaleUpButton() : view.panel->GetScaleDownButton();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(view.panel->GetSlider()->value(), c.expected) << c.start << (c.up ? " +" : " -");
    EXPECT_EQ(view.applied, QList<int>{c.expected}) << c.start << (c.up ? " +" : " -");
  }
  view.applied.clear();
  view.panel->GetSlider()->setValue(20);
  EXPECT_EQ(view.applied, QList<int>{20});
  EXPECT_EQ(SourcePointSize(), 20);
  // Out of range through the slot: the clamped size, once.
  view.applied.clear();
  // The slider goes from 20 to 48 here, and that move must not add a second announcement to the
  // slot's own.
  view.panel->OnSliderValueChanged(99);
  EXPECT_EQ(view.applied, QList<int>{48});
}

// Edit.Font bound to a window whose command runs are echoed by the console, as the main window's are.
class EchoingWindow : public QObject {
 public:
  EchoingWindow() {
    previous = CmdTable_GetAction(CFontBox::EDIT_FONT_COMMAND);
    action.setObjectName(QStringLiteral("actionEditFont"));
    CmdTable_BindAction(CFontBox::EDIT_FONT_COMMAND, &action);
    CCommandConsole* console = CCommandConsole::GetInstance();
    QObject::connect(&action, &QAction::triggered, this, [this, console] {
      console->OnActionTriggered(&action);
      console->OnActionPerformed(&action);
    });
    // The console is a singleton that outlives this object; with this as context, Qt drops the
    // connection when the window is destroyed.
    QObject::connect(console, &CCommandConsole::LinePrinted, this,
                     [this](const QString& text, int) { lines << text; });
  }
  // Runs before the members are destroyed, so the command table is not left pointing at a dead
  // action.
  ~EchoingWindow() override { CmdTable_BindAction(CFontBox::EDIT_FONT_COMMAND, previous); }
  QAction action;
  QAction* previous = nullptr;
  QStringList lines;
};

TEST_F(FontSizeTest, SaveIssuesEditFontWithTheCurrentFontAndCloses) {
  EchoingWindow window;
  OpenAt(10);
  // 480 is four notches, from 10 to 14 points.
  view.Wheel(480);
  ASSERT_EQ(SourcePointSize(), 14);
  ReleaseCtrl(&view.editor);
  QTest::mouseClick(view.panel->GetSaveButton(), Qt::LeftButton);
  // QFontInfo gives the family really in use, which differs from the requested one where that font
  // is not installed.
  const QString family = QFontInfo(Util_GetCurrentFont(FONT_SRC_CODE)).family();
  EXPECT_TRUE(window.lines.contains(
      QStringLiteral("Edit.Font (FONT_SRC_CODE, \"%1, 14pt, Normal\", 1);").arg(family)))
      << window.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(view.panel->isVisible());
}

TEST_F(FontSizeTest, ResetReturnsToTheSavedSizeElseTheDefault) {
  Util_SetFont(FONT_SRC_CODE, MonoFont(12), true);
  OpenAt(12);
  view.Wheel(960);
  ASSERT_EQ(SourcePointSize(), 20);
  view.applied.clear();
  QTest::mouseClick(view.panel->GetResetButton(), Qt::LeftButton);
  EXPECT_EQ(view.panel->GetSlider()->value(), 12);
  // Only the last announcement matters. value() yields 0 for an index out of range, so an empty
  // list fails the check instead of crashing.
  EXPECT_EQ(view.applied.value(view.applied.size() - 1), 12);
  EXPECT_EQ(SourcePointSize(), 12);

  // Nothing saved: the role's default size.
  Util_ResetFontOverrides();
  // QFontInfo reports a point size even for a font defined in pixels, where QFont::pointSize()
  // returns -1.
  const int standard = QFontInfo(Util_GetFont(FONT_SRC_CODE)).pointSize();
  HoldCtrl(&view.editor);  // the click let go of it
  // Five notches, up for a small default and down for a large one, so that Reset has a change to
  // undo.
  view.Wheel(standard < 30 ? 600 : -600);
  ASSERT_NE(SourcePointSize(), standard);
  QTest::mouseClick(view.panel->GetResetButton(), Qt::LeftButton);
  EXPECT_EQ(view.panel->GetSlider()->value(), standard);
  EXPECT_EQ(QFontInfo(Util_GetCurrentFont(FONT_SRC_CODE)).pointSize(), standard);
  EXPECT_FALSE(Util_IsFontChanged(FONT_SRC_CODE));
}

TEST_F(FontSizeTest, EscapeAndDeactivationClose) {
  OpenAt(10);
  ReleaseCtrl(&view.editor);
  SendKey(view.panel->GetSlider(), Qt::Key_Escape);
  EXPECT_FALSE(view.panel->isVisible());

  HoldCtrl(&view.editor);
  view.Wheel(120);
  ASSERT_TRUE(view.panel->isVisible());
  // MoveTo takes screen coordinates, while the remembered position is relative to the editor,
  // hence (40, 60) below.
  view.panel->MoveTo(view.editor.mapToGlobal(QPoint(40, 60)));
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(view.panel, &deactivate);
  EXPECT_FALSE(view.panel->isVisible());
  EXPECT_EQ(view.panel->GetRememberedPosition(), QPoint(40, 60));
}

int ReadStoredPosition(QString* output) {
  QProcess p;
  // Merged so that a Python error message ends up in output and is shown when the caller's check
  // fails.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_widgets/panel_position.py"),
           QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TARVEX/Corvane.conf")});
  const bool finished = p.waitForFinished(120000);
  *output = QString::fromUtf8(p.readAll()).trimmed();
  // An exit code means something only after a normal exit; a timeout, a crash or a failed start
  // gives -1.
  return finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The program's next start: the store read afresh, a new panel.
QPoint PositionAfterRestart(QWidget* editor) {
  // Emptied before loading, so that the position can only come from the saved file.
  AppData.clear();
  AppData_Load();
  CFontSizeWidget panel(editor);
  panel.SetupAsPanel();
  return panel.GetRememberedPosition();
}

TEST_F(FontSizeTest, RememberedPositionSurvivesARestart) {
  OpenAt(10);
  view.panel->MoveTo(view.editor.mapToGlobal(QPoint(100, 50)));
  delete view.panel;  // as the source view does when it goes: the position is written
  view.panel = nullptr;
  ASSERT_TRUE(AppData_Save());
  QString output;
  ASSERT_EQ(ReadStoredPosition(&output), 0) << output.toStdString();
  EXPECT_EQ(output, QStringLiteral("100 50"));
  EXPECT_EQ(PositionAfterRestart(&view.editor), QPoint(100, 50));

  // A run that never shows the panel keeps what was stored.
  ASSERT_TRUE(AppData_Save());
  // The panel of the previous call was destroyed without being shown, and the store was saved
  // after that; its destructor must not have replaced 100, 50.
  EXPECT_EQ(PositionAfterRestart(&view.editor), QPoint(100, 50));

  // Nothing or nonsense stored: centred on the editor area.
  AppData_SetValue({QStringLiteral("AppData"), QStringLiteral("FontSizeWidget")}, QStringLiteral("Position"),
                   QStringLiteral("nonsense"));
  ASSERT_TRUE(AppData_Save());
  const QRect r = view.editor.rect();
  // The panel is taken as 250 by 50. QRect::right() is left + width - 1, so an editor 800 wide
  // gives (0 + 799) / 2 - 125 = 274.
  EXPECT_EQ(PositionAfterRestart(&view.editor),
            QPoint((r.left() + r.right()) / 2 - 250 / 2, (r.top() + r.bottom()) / 2 - 50 / 2));
}

}  // namespace
