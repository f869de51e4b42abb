// The source window's mouse handling on cm4_o0 halted on the simulated board: value tooltips against
// gdb-multiarch's print at the same stop (expected/hover_at_main_cm4_o0.txt from make_hover_expected.py), the
// register tooltip, nothing for an out-of-scope local, the delay rules around the last press, the copy drag
// of the selected word, Ctrl + wheel and the font-size panel, and the keyboard context menu below the caret.
// On cm4_ramcode before start-up: the RAM-code warning over an expansion indicator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <fstream>
#include <sstream>

#include "app/wiring.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elf.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "source_on_board.h"
#include "ui/theme/theme.h"
#include "ui/widgets/font_size_widget.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/source/side_bar.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << '(' << p.x() << ", " << p.y() << ')'; }

namespace {

const QString kRamWarning =
    QStringLiteral("Value may be incorrect: runtime code areas (RAM) not yet initialized");

U64 AddrOf(const char* name) {
  const QList<ELF_SYM_HANDLE> found =
      ELFW_FindSymbolsByName(QString::fromLatin1(name), true, false, false, false, false);
  return found.isEmpty() ? ~0ull : ELFW_GetSymbolAddr(found.first());
}

QString ToolTipValue(const QString& name) {
  CToolTip* tip = CToolTip::GetInstance();
  const int i = static_cast<int>(tip->GetNames().indexOf(name));
  return i >= 0 ? tip->GetValues().value(i) : QString();
}

class SourceMouse : public SourceOnBoard {
 protected:
  void SetUp() override {
    SourceOnBoard::SetUp();
    if (HasFatalFailure()) return;
    canvas = e->GetCanvas();
    CToolTip::GetInstance()->Clear();
  }
  void TearDown() override {
    QTest::simulateEvent(canvas, false, Qt::Key_Control, Qt::NoModifier, QString(), false);
    CToolTip::GetInstance()->Clear();
    SourceOnBoard::TearDown();
    Util_ResetFontOverrides();  // the font-size panel's sizes
  }
  // The first text position of a name on a line of the document: (column, row); (-1, -1) when absent.
  QPoint FindName(const QString& name, int fromLine = 1) {
    for (int r = RowOf(fromLine); r >= 0 && r < e->GetRowCount(); ++r) {
      const QString text = e->GetRowText(r);
      for (int c = text.indexOf(name); c >= 0; c = text.indexOf(name, c + 1)) {
        const bool startOk = c == 0 || !(text[c - 1].isLetterOrNumber() || text[c - 1] == u'_');
        const int after = c + static_cast<int>(name.size());
        const bool endOk = after >= text.size() || !(text[after].isLetterOrNumber() || text[after] == u'_');
        if (startOk && endOk) return QPoint(c, r);
      }
    }
    return QPoint(-1, -1);
  }
  // A canvas point inside the character at a text position, with the row scrolled into view.
  QPoint PointAt(QPoint pos) {
    e->EnsureRowVisible(pos.y(), 2);
    return e->GetCursorPoint(pos) + QPoint(e->GetCharWidth() / 2 + 1, e->GetRowHeight() / 2);
  }
  // The mouse over a canvas point as the platform reports it, then the delay timer's timeout.
  void HoverAt(QPoint point) {
    QCursor::setPos(canvas->mapToGlobal(point));
    w->OnTooltipDelayTimerTimeout();
  }
  void Mouse(QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, point, canvas->mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
  }
  QDrag* Drag() { return e->findChild<QDrag*>(); }
  // The halt shows main.c; compute.c comes back to the front.
  void HaltAtMain() {
    ASSERT_TRUE(RunToAddr(AddrOf("main")));
    DrainAll();
    w->Open(path);
    ASSERT_EQ(e->GetFileNo(), fileNo);
  }

  QWidget* canvas = nullptr;
};

// At main's first instruction, hovering a global of compute.c shows the values gdb-multiarch prints at the
// same stop on qemu: Hex and Dec for scalars and pointers, the Value row (an enumerator) for an enumeration.
TEST_F(SourceMouse, HoveredGlobalsShowWhatGdbPrints) {
  HaltAtMain();
  std::ifstream printed(CORVANE_SOURCE_DIR "/tests/ui_source/expected/hover_at_main_cm4_o0.txt");
  ASSERT_TRUE(printed.good());
  std::string line;
  int compared = 0;
  while (std::getline(printed, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, plain, hex, dec;
    std::getline(fields, name, '\t');
    std::getline(fields, plain, '\t');
    std::getline(fields, hex, '\t');
    std::getline(fields, dec, '\t');
    SCOPED_TRACE(name);
    const QPoint pos = FindName(QString::fromStdString(name));
    ASSERT_GE(pos.y(), 0);
    CToolTip::GetInstance()->Clear();
    HoverAt(PointAt(pos));
    EXPECT_EQ(CToolTip::GetInstance()->GetTitle(), QString::fromStdString(name));
    EXPECT_TRUE(CToolTip::GetInstance()->IsShowPending());
    const QString value = ToolTipValue(QStringLiteral("Value"));
    if (!value.isEmpty()) {
      // An enumerator with its number.
      EXPECT_EQ(value, QString::fromStdString(plain + " (" + dec + ")"));
    } else {
      ASSERT_FALSE(ToolTipValue(QStringLiteral("Hex")).isEmpty());
      EXPECT_EQ(ToolTipValue(QStringLiteral("Hex")).toULongLong(nullptr, 16), std::stoull(hex, nullptr, 16));
      EXPECT_EQ(ToolTipValue(QStringLiteral("Dec")).toStdString(), dec);
    }
    ++compared;
  }
  EXPECT_EQ(compared, 5);
}

// A word that is no symbol but a register name (in any case) shows the register's tooltip; a word that is
// neither, and a local of a function that is not running at the hovered line, show nothing.
TEST_F(SourceMouse, RegistersOutOfScopeLocalsAndUnknownWords) {
  HaltAtMain();
  CToolTip* tip = CToolTip::GetInstance();
  const QPoint somewhere = PointAt(FindName(QStringLiteral("active_sensor")));
  for (const char* reg : {"r0", "SP", "pc"}) {
    SCOPED_TRACE(reg);
    tip->Clear();
    QCursor::setPos(canvas->mapToGlobal(somewhere));
    w->ShowValueToolTip(QString::fromLatin1(reg), somewhere, true, true);
    EXPECT_TRUE(tip->IsShowPending());
    EXPECT_FALSE(tip->GetNames().isEmpty());
  }
  tip->Clear();
  w->ShowValueToolTip(QStringLiteral("no_such_name_here"), somewhere, true, true);
  EXPECT_FALSE(tip->IsShowPending());
  EXPECT_TRUE(tip->GetNames().isEmpty());

  // apply_gain's local "scaled", hovered on its own line while main runs.
  const QPoint scaled = FindName(QStringLiteral("scaled"));
  ASSERT_GE(scaled.y(), 0);
  tip->Clear();
  HoverAt(PointAt(scaled));
  EXPECT_FALSE(tip->IsShowPending());
  EXPECT_TRUE(tip->GetNames().isEmpty());
  // A global on the same function's lines still shows.
  HoverAt(PointAt(FindName(QStringLiteral("call_depth"))));
  EXPECT_TRUE(tip->IsShowPending());
  EXPECT_EQ(tip->GetTitle(), QStringLiteral("call_depth"));
}

// Over a selection the tooltip shows the selection's value up to 8 pixels outside its rectangle, and not
// while a mouse button is held.
TEST_F(SourceMouse, SelectionToolTipReachesEightPixelsOut) {
  HaltAtMain();
  CToolTip* tip = CToolTip::GetInstance();
  const QPoint word = FindName(QStringLiteral("active_sensor"));
  e->SelectText(word, 13);
  ASSERT_EQ(e->GetSelectedText(), QStringLiteral("active_sensor"));
  e->EnsureRowVisible(word.y(), 2);
  const QPoint start = e->GetCursorPoint(word);
  const QPoint end = e->GetCursorPoint(QPoint(word.x() + 13, word.y())) + QPoint(0, e->GetRowHeight());
  struct Case {
    QPoint point;
    bool shown;
  };
  for (const Case& c :
       {Case{start + QPoint(2, 2), true}, Case{start - QPoint(8, 8), true}, Case{end + QPoint(8, 8), true},
        Case{start - QPoint(9, 0), false}, Case{end + QPoint(0, 9), false}}) {
    SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
    tip->Clear();
    QCursor::setPos(canvas->mapToGlobal(c.point));
    w->ShowSelectionToolTip(e->GetSelectedText(), c.point, true);
    EXPECT_EQ(tip->IsShowPending(), c.shown);
    EXPECT_EQ(tip->GetTitle(), c.shown ? QStringLiteral("active_sensor") : QString());
  }
  // A held button (the platform's state) shows nothing.
  QTest::mousePress(w->GetSideBar(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  ASSERT_NE(QApplication::mouseButtons(), Qt::NoButton);
  tip->Clear();
  w->ShowSelectionToolTip(e->GetSelectedText(), start + QPoint(2, 2), true);
  EXPECT_FALSE(tip->IsShowPending());
  QTest::mouseRelease(w->GetSideBar(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

// The delay timer after a move: stopped while the mouse stays less than 6 pixels from the last press in both
// directions, else 200 ms, and 50 ms while a tooltip is shown. Its timeout shows nothing while a menu runs.
TEST_F(SourceMouse, TooltipDelayRulesAroundTheLastPress) {
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 120000));
  QTimer* timer = w->GetTooltipDelayTimer();
  const QPoint press = PointAt(FindName(QStringLiteral("active_sensor")));
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(w->GetLastPressPos(), canvas->mapTo(w.get(), press));
  struct Case {
    QPoint offset;
    bool armed;
  };
  for (const Case& c : {Case{{0, 0}, false}, Case{{5, 5}, false}, Case{{-5, 5}, false}, Case{{6, 0}, true},
                        Case{{0, -6}, true}, Case{{5, 6}, true}}) {
    SCOPED_TRACE(testing::Message() << c.offset.x() << "," << c.offset.y());
    timer->stop();
    QCursor::setPos(canvas->mapToGlobal(press + c.offset));
    Mouse(QEvent::MouseMove, press + c.offset, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(timer->isActive(), c.armed);
    EXPECT_EQ(timer->interval(), 200);
  }
  CToolTip* tip = CToolTip::GetInstance();
  tip->show();
  const QPoint away = press + QPoint(40, 0);
  QCursor::setPos(canvas->mapToGlobal(away));
  Mouse(QEvent::MouseMove, away, Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 50);
  tip->hide();

  // While a context menu of the window runs, the timeout leaves the tooltip alone.
  tip->Clear();
  QCursor::setPos(canvas->mapToGlobal(press));
  QTimer::singleShot(0, [this] {
    w->OnTooltipDelayTimerTimeout();
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  w->ShowContextMenu(canvas->mapTo(w.get(), press));
  EXPECT_TRUE(tip->GetNames().isEmpty());
  w->OnTooltipDelayTimerTimeout();
  EXPECT_FALSE(tip->GetNames().isEmpty());
}

// A press on the selected word and a move of 30 pixels (Manhattan length) with the left button held start a
// copy drag of the word qualified for the caret's scope; 29 pixels do not. A press on other text moves the
// caret and starts nothing, and a press on the selection released without a drag is a plain click.
TEST_F(SourceMouse, DragOfTheSelectedWord) {
  QApplication::setStartDragDistance(30);  // as the program sets it at start-up
  const QPoint word = FindName(QStringLiteral("current_mode"));
  ASSERT_GE(word.y(), 0);
  auto select = [&] {
    e->SetCursorTextPos(QPoint(word.x() + 12, word.y()));
    e->SelectText(word, 12);
    ASSERT_EQ(e->GetSelectedText(), QStringLiteral("current_mode"));
  };
  select();
  const QPoint press = PointAt(QPoint(word.x() + 3, word.y()));
  const int historyBefore = w->GetCursorHistoryCount();
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(w->IsDragPending());
  EXPECT_EQ(w->GetDragText(), QStringLiteral("current_mode"));
  EXPECT_EQ(e->GetSelectedText(), QStringLiteral("current_mode"));  // kept for the drag
  EXPECT_EQ(w->GetCursorHistoryCount(), historyBefore + 1);
  Mouse(QEvent::MouseMove, press + QPoint(20, 9), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Drag(), nullptr);
  EXPECT_TRUE(w->IsDragPending());
  EXPECT_EQ(e->GetSelectedText(), QStringLiteral("current_mode"));  // the held button stretches nothing
  Mouse(QEvent::MouseMove, press + QPoint(20, 10), Qt::NoButton, Qt::LeftButton);
  QDrag* drag = Drag();
  ASSERT_NE(drag, nullptr);
  EXPECT_FALSE(w->IsDragPending());
  EXPECT_EQ(drag->mimeData()->text(), QStringLiteral("current_mode"));
  EXPECT_EQ(drag->hotSpot(), QPoint(drag->pixmap().width() / 2, drag->pixmap().height() / 2));
  EXPECT_GT(drag->pixmap().width(), 8);
  Mouse(QEvent::MouseButtonRelease, press + QPoint(20, 10), Qt::LeftButton, Qt::NoButton);
  delete drag;

  // A press on other text: the caret moves there, the selection goes, no drag follows.
  select();
  const QPoint other = FindName(QStringLiteral("active_sensor"));
  const QPoint elsewhere = PointAt(QPoint(other.x() + 2, other.y()));
  Mouse(QEvent::MouseButtonPress, elsewhere, Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(w->IsDragPending());
  EXPECT_EQ(e->GetCursorPos().y(), other.y());
  Mouse(QEvent::MouseMove, elsewhere + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Drag(), nullptr);
  Mouse(QEvent::MouseButtonRelease, elsewhere + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);

  // A press on the selection and a release in place: the caret goes to the press, the selection goes.
  select();
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  ASSERT_TRUE(w->IsDragPending());
  Mouse(QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(w->IsDragPending());
  EXPECT_TRUE(e->GetSelectedText().isEmpty());
  EXPECT_EQ(e->GetCursorPos().y(), word.y());
  EXPECT_GE(e->GetCursorPos().x(), word.x() + 3);  // the press was inside the fourth character
  EXPECT_LE(e->GetCursorPos().x(), word.x() + 4);
  EXPECT_EQ(Drag(), nullptr);
}

// Ctrl + vertical wheel over the canvas opens the font-size panel and the editor still scrolls; a horizontal
// wheel with Ctrl, or a vertical one without, opens nothing.
TEST_F(SourceMouse, CtrlWheelOpensTheFontSizePanel) {
  auto wheel = [&](QPoint delta, Qt::KeyboardModifiers modifiers) {
    const QPoint at(e->GetTextLeft() + 20, 20);
    QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
    // Delivered as accepted, the event comes back ignored only when the canvas's own handler had it.
    return !event.isAccepted();
  };
  auto panel = [&] { return e->findChild<CFontSizeWidget*>(); };
  EXPECT_TRUE(wheel(QPoint(0, -120), Qt::NoModifier));
  EXPECT_EQ(panel(), nullptr);

  QTest::simulateEvent(canvas, true, Qt::Key_Control, Qt::ControlModifier, QString(), false);
  ASSERT_TRUE(QApplication::keyboardModifiers() & Qt::ControlModifier);
  EXPECT_TRUE(wheel(QPoint(-120, 0), Qt::ControlModifier));
  EXPECT_EQ(panel(), nullptr);

  EXPECT_TRUE(wheel(QPoint(0, -120), Qt::ControlModifier));  // the canvas still has it
  ASSERT_NE(panel(), nullptr);
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(panel()->GetSlider()->maximum(), 48);
  // The panel's announced sizes reach the window's font reaction: the editor's rows follow.
  const int rowHeight = e->GetRowHeight();
  panel()->GetSlider()->setValue(panel()->GetSlider()->value() + 6);
  EXPECT_GT(e->GetRowHeight(), rowHeight);
  panel()->close();
}

// A keyboard context-menu request opens the editor's menu one row below the caret; with the caret at (0, 0)
// it opens where the request points. Points in window coordinates pick the menu of the widget under them.
TEST_F(SourceMouse, KeyboardContextMenuOpensBelowTheCaret) {
  QPoint opened(-1, -1);
  QStringList entries;
  auto closeNext = [&] {
    QTimer::singleShot(0, [&] {
      QWidget* popup = QApplication::activePopupWidget();
      if (!popup) return;
      opened = popup->pos();
      entries.clear();
      for (QAction* a : popup->actions())
        if (!a->isSeparator()) entries << a->objectName();
      popup->close();
    });
  };
  const QPoint caret(4, RowOf(20));
  e->SetCursorTextPos(caret);
  e->EnsureRowVisible(caret.y(), 2);
  const QPoint below = e->GetCursorPoint(caret) + QPoint(0, e->GetRowHeight());
  QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(5, 5), canvas->mapToGlobal(QPoint(5, 5)));
  EXPECT_EQ(w->GetContextMenuPos(&keyboard), canvas->mapTo(w.get(), below));
  closeNext();
  QApplication::sendEvent(canvas, &keyboard);
  EXPECT_EQ(opened, canvas->mapToGlobal(below));
  EXPECT_TRUE(entries.contains(QStringLiteral("actionWinExport")));

  // A mouse request opens at its own point, wherever the caret is.
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(30, 40), canvas->mapToGlobal(QPoint(30, 40)));
  EXPECT_EQ(w->GetContextMenuPos(&mouse), canvas->mapTo(w.get(), QPoint(30, 40)));
  e->SetCursorTextPos(QPoint(0, 0));
  EXPECT_EQ(w->GetContextMenuPos(&keyboard), canvas->mapTo(w.get(), QPoint(5, 5)));

  // The side bar's point opens the side bar's menu; a point outside every part opens nothing.
  const QPoint inSideBar = w->GetSideBar()->mapTo(w.get(), QPoint(2, 2));
  opened = QPoint(-1, -1);
  closeNext();
  w->ShowContextMenu(inSideBar);
  EXPECT_EQ(opened, w->mapToGlobal(inSideBar));
  EXPECT_TRUE(entries.contains(QStringLiteral("actionSrcShowCodeProfile")));
  EXPECT_FALSE(entries.contains(QStringLiteral("actionWinExport")));
  opened = QPoint(-1, -1);
  closeNext();
  w->ShowContextMenu(QPoint(-50, -50));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QPoint(-1, -1));
}

// A menu whose entries are all hidden does not open: the tab row's file commands, bound but hidden.
TEST_F(SourceMouse, AMenuOfHiddenEntriesDoesNotOpen) {
  std::vector<std::unique_ptr<QAction>> actions;
  for (const char* name : {"File.Close", "File.CloseAllButThis", "File.SelectInExplorer", "File.Locate",
                           "File.Reload", "File.CloseAllUnedited"}) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
    ASSERT_GE(id, 0) << name;
    ASSERT_EQ(CmdTable_GetAction(id), nullptr) << name;
    actions.push_back(std::make_unique<QAction>(QString::fromLatin1(name)));
    CmdTable_BindAction(id, actions.back().get());
  }
  bool opened = false;
  auto closeNext = [&] {
    QTimer::singleShot(0, [&] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        opened = true;
        popup->close();
      }
    });
  };
  QTabBar* tabs = w->GetTabWidget()->tabBar();
  const QPoint onTab = tabs->mapTo(w.get(), tabs->tabRect(0).center());
  closeNext();
  w->ShowContextMenu(onTab);
  EXPECT_TRUE(opened);  // visible entries: it opens

  for (auto& a : actions) a->setVisible(false);
  opened = false;
  closeNext();
  w->ShowContextMenu(onTab);
  QCoreApplication::processEvents();
  EXPECT_FALSE(opened);
}

// cm4_ramcode before start-up: ram_checksum runs from RAM that holds no instructions yet. Over the expansion
// indicator of its first line with code the tooltip says so; over the indicator of a line in flash, none.
class SourceRamCode : public ::testing::Test {
 protected:
  void SetUp() override {
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    CORE_PLUGIN_CONFIG config;
    CorePlugin_FillConfig(0x0E0000FF, &config);
    ASSERT_EQ(CorePlugin_Init(&config), 0) << config.acPluginPath;
    ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_ramcode.elf")), 0);
    InstCache_UpdateFromSections();
    CFileFinder::Instance()->AddRootPath(QStringLiteral(CORVANE_FIXTURE_DIR));
    SysVar_SetValue(SysVar_GetInfo(VAR_STARTUP_COMPLETE), 0);
    // The program names its sources relative to the fixtures' folder.
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
    w = std::make_unique<CSourceWindow>();
    w->resize(700, 420);
    w->show();
  }
  void TearDown() override {
    w.reset();
    if (CDisassemblyWindow::Exists()) delete CDisassemblyWindow::GetInstance();
    CToolTip::GetInstance()->Clear();
    CFileFinder::Instance()->Reset();
    InstCache_Clear();
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
    SysVar_ResetToDefaults();
    if (!m_oldDir.isEmpty()) QDir::setCurrent(m_oldDir);
  }
  std::unique_ptr<CSourceWindow> w;
  QString m_oldDir;
};

TEST_F(SourceRamCode, IndicatorOfRamCodeWarnsBeforeStartUp) {
  const U64 ram = AddrOf("ram_checksum");
  const U64 flash = AddrOf("Reset_Handler");
  ASSERT_GE(ram, 0x20000000u);
  ASSERT_LT(flash, 0x20000000u);
  const CSrcLoc ramLoc = ELFW_GetSrcLocAt(ram);
  const CSrcLoc flashLoc = ELFW_GetSrcLocAt(flash);
  w->Open(ELFW_GetSrcFilePath(ramLoc.FileNo));
  CSourceEditor* e = w->GetEditor();
  ASSERT_EQ(flashLoc.FileNo, ramLoc.FileNo);
  ASSERT_EQ(e->GetFileNo(), ramLoc.FileNo);
  CToolTip* tip = CToolTip::GetInstance();
  const int ramRow = e->SrcLocToPos(CSrcLoc{ramLoc.FileNo, ramLoc.Line}).y();
  const int flashRow = e->SrcLocToPos(CSrcLoc{flashLoc.FileNo, flashLoc.Line}).y();
  ASSERT_TRUE(e->RowHasCode(ramRow));
  ASSERT_TRUE(e->RowHasCode(flashRow));

  // Through the delay timer's path: the indicator cell lies from the line numbers' width on, one row wide.
  const int x = e->GetLineNumberWidth() + e->GetRowHeight() / 2;
  e->EnsureRowVisible(ramRow, 1);
  const QPoint overRam(x, (ramRow - e->GetFirstVisibleRow()) * e->GetRowHeight() + e->GetRowHeight() / 2);
  QCursor::setPos(e->GetCanvas()->mapToGlobal(overRam));
  w->OnTooltipDelayTimerTimeout();
  EXPECT_EQ(QString(tip->GetBodyText()).replace(u'\n', u' ').simplified(), kRamWarning);
  EXPECT_TRUE(tip->IsShowPending());

  tip->Clear();
  w->ShowIndicatorToolTip(flashRow);
  EXPECT_TRUE(tip->GetBodyText().isEmpty());
  EXPECT_FALSE(tip->IsShowPending());
  // A line without code.
  int plain = -1;
  for (int r = 0; r < e->GetRowCount() && plain < 0; ++r)
    if (!e->RowHasCode(r)) plain = r;
  ASSERT_GE(plain, 0);
  w->ShowIndicatorToolTip(plain);
  EXPECT_FALSE(tip->IsShowPending());

  // Start-up done: the RAM code's instructions are known, the indicator says nothing.
  SysVar_SetValue(SysVar_GetInfo(VAR_STARTUP_COMPLETE), 1);
  tip->Clear();
  w->ShowIndicatorToolTip(ramRow);
  EXPECT_FALSE(tip->IsShowPending());
  EXPECT_TRUE(tip->GetBodyText().isEmpty());
}

}  // namespace
