// The trace window as the user works it: keys, mouse and wheel over a small trace of fake functions, the
// navigation commands by their shortcuts, time references, the empty-window texts, the context menu and
// the CSV export's pieces (count texts, timestamp formats, operands, in-memory and failing files).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/trace_timing.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/wait.h"
#include "trace_test_support.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/trace/inst_trace_csv.h"
#include "ui/windows/trace/inst_trace_export.h"
#include "ui/windows/trace/inst_trace_text.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

// Actions standing in for the main window's commands, bound once for the process.
QAction* CommandAction(int id, const char* name) {
  if (QAction* bound = CmdTable_GetAction(id)) return bound;
  auto* action = new QAction(QString::fromLatin1(name), qApp);
  action->setObjectName(QString::fromLatin1(name));
  CmdTable_BindAction(id, action);
  return action;
}

const std::pair<int, const char*> kMainCommands[] = {
    {19, "actionEditCopy"},           {374, "actionBPClear"},      {388, "actionBPClearStartTP"},
    {392, "actionBPClearStopTP"},     {373, "actionBPSet"},        {377, "actionBPEditDialog"},
    {387, "actionBPSetStartTP"},      {391, "actionBPSetStopTP"},  {173, "actionShowSource"},
    {176, "actionShowDisassembly"},   {82, "actionTimelineReset"}, {30, "actionFindTextInTrace"},
    {35, "actionToolsTraceSettings"}, {252, "actionExportTrace"},
};

class TraceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& c : kMainCommands) CommandAction(c.first, c.second);
    ResetStore();
    ITrace_ClearTimeRefs();
    window = std::make_unique<CInstTraceWindow>();
    window->Model().SetFuncLookup(kFakeLookup);
    window->resize(700, 420);
    window->show();
    QApplication::setActiveWindow(window.get());
    window->GetCanvas()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return window->IsVisible(); }));
  }
  void TearDown() override {
    window.reset();
    ITrace_ClearTimeRefs();
    ResetStore();
  }
  static bool WaitFor(const std::function<bool()>& condition) {
    return Wait_Until([&] { return condition() ? 1 : 0; }, 120000, true) == WAIT_DONE;
  }
  // Three trace blocks as live reads add them (newest last): X (functions 1 and 2), Y continuing X
  // (3 and 4), Z (5 and 6). Function blocks newest first: 0 f5, 1 f6 | 2 f3, 3 f4 | 4 f1, 5 f2.
  void AddChain() {
    const std::vector<U64> x = {In(1, 0), In(1, 1), In(2, 0), In(2, 1), In(2, 2)};
    const std::vector<U64> y = {In(3, 0), In(3, 1), In(4, 0)};
    const std::vector<U64> z = {In(5, 0), In(5, 1), In(6, 0), In(6, 1)};
    window->AddTraceData(5, x.data(), true, false, HR_BREAKPOINT, false);
    window->AddTraceData(3, y.data(), true, true, HR_HALT, false);
    window->AddTraceData(4, z.data(), true, false, HR_HALT, false);
    ASSERT_EQ(window->Model().GetFuncBlockCount(), 6);
    ASSERT_EQ(window->Model().GetBlock(1)->Kind, TRACE_BLOCK_CONTINUED);
    window->UpdateScrollExtents();
  }
  // A store trace of one block: many rows of functions 1 to 4, rebuilt by the window.
  void AddStoreTrace(int rowsPerFunction = 30) {
    std::vector<U64> pcs;
    for (U64 f = 1; f <= 4; ++f)
      for (int i = 0; i < rowsPerFunction; ++i) pcs.push_back(In(f, static_cast<U64>(i)));
    AddRead(pcs, HR_BREAKPOINT);
    window->ProcessTraceBuffer();
    ASSERT_EQ(window->Model().GetInstCount(), static_cast<I64>(pcs.size()) + 1);
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(window->GetCanvas(), static_cast<Qt::Key>(key), mods);
  }
  ScopedTraceSource source;
  std::unique_ptr<CInstTraceWindow> window;
};

// ---- navigation
// ---------------------------------------------------------------------------------------------

TEST_F(TraceWindow, NavigationCommandsByTheirShortcuts) {
  AddChain();
  struct STEP {
    TRIPLE From;
    int Key;
    TRIPLE To;
  };
  const STEP steps[] = {
      // First in Function: the oldest row; at the oldest row, the next older function's.
      {{0, 0, 0}, Qt::Key_Up, {0, 1, 0}},
      {{0, 1, 0}, Qt::Key_Up, {1, 1, 0}},
      // Last in Function: row 0; at row 0, the next newer function's.
      {{1, 1, 3}, Qt::Key_Down, {1, 0, 0}},
      {{1, 0, 0}, Qt::Key_Down, {0, 0, 0}},
      // First in Trace Block: the block's top; from the top, the top of the older chain, which the
      // continued block Y leads through to X.
      {{0, 0, 0}, Qt::Key_Home, {1, 1, 0}},
      {{1, 1, 0}, Qt::Key_Home, {5, 2, 0}},
      {{3, 0, 0}, Qt::Key_Home, {5, 2, 0}},
      // Last in Trace Block: from X's top the newest block of its chain (Y); from Y's bottom, Z's.
      {{5, 2, 0}, Qt::Key_End, {2, 0, 0}},
      {{2, 0, 0}, Qt::Key_End, {0, 0, 0}},
      // A header counts as its oldest row going up, as row 0 going down.
      {{4, -1, 0}, Qt::Key_Home, {5, 2, 0}},
  };
  for (const STEP& s : steps) {
    SCOPED_TRACE(testing::Message() << "from " << s.From.FuncBlock << "," << s.From.Row << " key " << s.Key);
    window->SelectItem(s.From);
    Key(s.Key, Qt::AltModifier);
    EXPECT_EQ(window->GetCursor(), s.To);
    EXPECT_EQ(window->GetAnchor(), s.To);
    EXPECT_TRUE(window->IsItemVisible(window->GetCursor()));
  }
  // A collapsed function block is expanded on the way.
  window->CollapseAll();
  window->SelectItem({2, -1, 0});
  Key(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{2, 1, 0}));
  EXPECT_TRUE(window->Model().GetFuncBlockAt(2)->Expanded);
}

TEST_F(TraceWindow, TimeReferencesToggleGoAndClear) {
  AddStoreTrace(3);
  const QAction* clear = window->Form().actionITraceClearTimeRefs;
  const QAction* go = window->Form().actionITraceGotoTimeRef;
  window->UpdateActions();
  EXPECT_FALSE(clear->isVisible());
  EXPECT_FALSE(go->isVisible());
  // A header row takes no reference.
  window->SelectItem({0, -1, 0});
  Key(Qt::Key_R);
  EXPECT_EQ(ITraceTimeRefs.Count, 0u);

  const TRIPLE row{1, 1, 0};  // window instruction 2, store entry 1
  window->SelectItem(row);
  QSignalSpy changed(window.get(), &CWindow::TimeReferencesChanged);
  Key(Qt::Key_R);
  ASSERT_EQ(ITraceTimeRefs.Count, 1u);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(clear->isVisible());
  EXPECT_TRUE(go->isVisible());
  // The mark shows on the row it was toggled on.
  EXPECT_EQ(CInstTraceText::GetTimestampText(1, false, nullptr, TIMESTAMP_FORMAT_INST_CNT),
            QStringLiteral("** REF **"));

  // From a newer row Go To Reference comes back; from an older one there is none before it.
  window->SelectItem({1, 0, 0});
  window->Form().actionITraceGotoTimeRef->trigger();
  EXPECT_EQ(window->GetCursor(), row);
  window->SelectItem({2, 1, 0});
  window->Form().actionITraceGotoTimeRef->trigger();
  EXPECT_EQ(window->GetCursor(), (TRIPLE{2, 1, 0}));

  // A second toggle on the row removes it again; Clear All empties the list and hides both actions.
  window->SelectItem(row);
  Key(Qt::Key_R);
  EXPECT_EQ(ITraceTimeRefs.Count, 0u);
  Key(Qt::Key_R);
  window->Form().actionITraceClearTimeRefs->trigger();
  EXPECT_EQ(ITraceTimeRefs.Count, 0u);
  EXPECT_FALSE(clear->isVisible());
  EXPECT_FALSE(go->isVisible());
}

// ---- keys, mouse, wheel
// -------------------------------------------------------------------------------------

TEST_F(TraceWindow, SelectAllCopiesEveryRowOldestFirst) {
  AddChain();
  window->CollapseAll();
  window->Model().SetExpanded(0, true);
  window->SelectItem({3, -1, 0});
  Key(Qt::Key_A, Qt::ControlModifier);
  QStringList rows;
  for (TRIPLE t{5, -1, 0}; !t.IsNone(); t = window->GetItemBelow(t)) rows << window->GetItemText(t);
  EXPECT_EQ(window->GetSelectedText(), rows.join(QLatin1Char('\n')));
  EXPECT_EQ(rows.size(), 8);  // six headers and the two rows of the one expanded block
  EXPECT_TRUE(window->IsEscapeKeyOpActive());
  Key(Qt::Key_Escape);
  window->CancelOperation();
  EXPECT_FALSE(window->IsEscapeKeyOpActive());
}

TEST_F(TraceWindow, CursorKeys) {
  AddChain();
  window->CollapseAll();
  // Shift+Down from the header of a collapsed block extends to the next newer header.
  window->SelectItem({3, -1, 0});
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{2, -1, 0}));
  EXPECT_EQ(window->GetAnchor(), (TRIPLE{3, -1, 0}));
  // "+" expands and goes to the oldest row, "-" collapses onto the header.
  Key(Qt::Key_Plus);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{2, 1, 0}));
  Key(Qt::Key_Minus);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{2, -1, 0}));
  EXPECT_FALSE(window->Model().GetFuncBlockAt(2)->Expanded);

  window->ExpandAll();
  // Right at the end of the newest row stays; Left at column 0 goes to the end of the item above.
  const I32 end = static_cast<I32>(window->GetItemText({0, 0, 0}).size());
  window->SelectItem({0, 0, end});
  Key(Qt::Key_Right);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{0, 0, end}));
  window->SelectItem({0, 0, 0});
  Key(Qt::Key_Left);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{0, 1, static_cast<I32>(window->GetItemText({0, 1, 0}).size())}));
  // Home and End inside the item; Ctrl+Home the oldest item, Ctrl+End the newest.
  Key(Qt::Key_Home);
  EXPECT_EQ(window->GetCursor().Column, 0);
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{5, 2, 0}));
  EXPECT_EQ(window->GetVerticalScrollBar()->GetValue64(), window->GetVerticalScrollBar()->GetMax64());
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{0, 0, 0}));
  EXPECT_EQ(window->GetVerticalScrollBar()->GetValue64(), 0u);
  // Up from the top row of a block reaches its header, then the next older block's row 0.
  window->SelectItem({1, 1, 0});
  Key(Qt::Key_Up);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{1, -1, 0}));
  Key(Qt::Key_Up);
  EXPECT_EQ(window->GetCursor(), (TRIPLE{2, 0, 0}));
}

TEST_F(TraceWindow, PageDownKeepsItsAnchorPoint) {
  AddStoreTrace(40);
  Key(Qt::Key_Home, Qt::ControlModifier);
  window->SelectItem({3, 20, 2});
  window->EnsureItemVisible(window->GetCursor(), 0, 0);
  const int y0 = window->GetItemRect(window->GetCursor()).center().y();
  Key(Qt::Key_PageDown);
  const TRIPLE first = window->GetCursor();
  EXPECT_NE(first, (TRIPLE{3, 20, 2}));
  EXPECT_EQ(first.Column, 2);
  const int y1 = window->GetItemRect(first).center().y();
  Key(Qt::Key_PageDown);
  const int y2 = window->GetItemRect(window->GetCursor()).center().y();
  // The cursor stays in the screen band the first press started from.
  EXPECT_LE(std::abs(y1 - y0), window->GetRowHeight());
  EXPECT_LE(std::abs(y2 - y0), window->GetRowHeight());
  EXPECT_NE(window->GetCursor(), first);
}

TEST_F(TraceWindow, MousePressesAndTheSelection) {
  AddStoreTrace(30);
  QWidget* canvas = window->GetCanvas();
  const QRect a = window->GetItemRect({1, 2, 0});
  const QRect b = window->GetItemRect({1, 6, 0});
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, a.center().y()));
  EXPECT_EQ(window->GetCursor().Row, 2);
  // A drag moves the cursor only.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, b.center().y()));
  QMouseEvent move(QEvent::MouseMove, QPointF(60, a.center().y()),
                   canvas->mapToGlobal(QPointF(60, a.center().y())), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(canvas, &move);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(60, a.center().y()));
  EXPECT_EQ(window->GetAnchor().Row, 6);
  EXPECT_EQ(window->GetCursor().Row, 2);
  // A right click inside the selection keeps it.
  const TRIPLE cursor = window->GetCursor(), anchor = window->GetAnchor();
  const QRect inside = window->GetItemRect({1, 4, 0});
  QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, QPoint(40, inside.center().y()));
  EXPECT_EQ(window->GetCursor(), cursor);
  EXPECT_EQ(window->GetAnchor(), anchor);
  // Without a selection a right click moves the cursor.
  window->UnselectAll();
  QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, QPoint(40, inside.center().y()));
  EXPECT_EQ(window->GetCursor().Row, 4);
  // A double click on a header folds its block.
  const QRect header = window->GetItemRect({1, -1, 0});
  QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(80, header.center().y()));
  EXPECT_FALSE(window->Model().GetFuncBlockAt(1)->Expanded);
}

// Counts the wheel events an object receives.
class WheelCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Wheel) ++Count;
    return false;
  }
  int Count = 0;
};

TEST_F(TraceWindow, WheelGoesToTheBarOnceAndNeverBack) {
  AddStoreTrace(40);
  CLongRangeScrollBar* bar = window->GetVerticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  WheelCounter onBar, onCanvas;
  bar->installEventFilter(&onBar);
  window->GetCanvas()->installEventFilter(&onCanvas);
  const U64 before = bar->GetValue64();
  QWheelEvent up(QPointF(50, 50), window->GetCanvas()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window->GetCanvas(), &up);
  EXPECT_EQ(onBar.Count, 1);
  EXPECT_GT(bar->GetValue64(), before);  // up shows older rows
  // From the bar itself, at its end, the event may travel up the parents but not into the canvas.
  bar->SetValue64(bar->GetMax64());
  QWheelEvent more(QPointF(2, 2), bar->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &more);
  EXPECT_EQ(onBar.Count, 2);
  EXPECT_EQ(onCanvas.Count, 1);
}

TEST_F(TraceWindow, SelectItemTextSkipsTheTimestampColumn) {
  ScopedPref format(PREF_TIMESTAMP_FORMAT, TIMESTAMP_FORMAT_INST_CNT);
  AddStoreTrace(30);
  // On an X server the canvas paints, and so measures the column, only once it is exposed.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window->GetCanvas()->repaint();
        return window->GetTimestampColumnWidth() > 0;
      },
      120000));
  const I32 width = window->GetTimestampColumnWidth();
  window->SelectItemText({0, 3, 5}, 3);
  EXPECT_EQ(window->GetAnchor(), (TRIPLE{0, 3, width + 5}));
  EXPECT_EQ(window->GetCursor(), (TRIPLE{0, 3, width + 8}));
  // A header row takes the column as it is.
  window->SelectItemText({1, -1, 5}, 3);
  EXPECT_EQ(window->GetAnchor(), (TRIPLE{1, -1, 5}));
  EXPECT_EQ(window->GetCursor(), (TRIPLE{1, -1, 8}));
}

// ---- empty window and menus
// ---------------------------------------------------------------------------------

TEST_F(TraceWindow, EmptyWindowTextsBySourceAndSupport) {
  struct CASE {
    I64 Source;
    bool Supported;
    const char* Text;
    const char* Button;
  };
  const CASE cases[] = {
      {0, true, "Instruction trace disabled", "Configure Trace"},
      {3, true, "Instruction trace disabled", "Configure Trace"},
      {1, true, "No data", ""},
      {2, true, "No data", ""},
      {1, false, "Instruction trace disabled\nConfigured trace source not supported", "Configure Trace"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.Source << " supported " << c.Supported);
    ScopedTraceSource s(c.Source, c.Supported);
    EXPECT_TRUE(window->IsEmpty());
    EXPECT_EQ(window->GetEmptyWindowText(DEBUG_STATE_HALTED).toStdString(), c.Text);
    EXPECT_EQ(window->GetEmptyWindowButtonText(DEBUG_STATE_HALTED).toStdString(), c.Button);
  }
  // The button runs the trace settings command.
  QSignalSpy settings(CmdTable_GetAction(35), &QAction::triggered);
  QMetaObject::invokeMethod(window.get(), "OnEmptyWindowButtonClicked");
  EXPECT_EQ(settings.count(), 1);
  // A refused start re-reads the texts.
  QSignalSpy content(window.get(), &CWindow::ContentChanged);
  window->OnDeviceStartSimpleInstTraceFailed(DEVICE_HW_CAP_STRACE_ETM, 0);
  EXPECT_EQ(content.count(), 1);
}

// The entries of the menu that opens, by object name, "-" for separators, ">name" for a submenu, a
// hidden entry in brackets.
std::string OpenMenu(CInstTraceWindow* window, const QString& shot) {
  QStringList names;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      const QString name = a->isSeparator() ? QStringLiteral("-")
                           : a->menu()      ? QLatin1Char('>') + a->menu()->objectName()
                                            : a->objectName();
      names << (a->isVisible() ? name : QLatin1Char('[') + name + QLatin1Char(']'));
    }
    const QByteArray dir = qgetenv("CORVANE_TRACE_SHOT_DIR");
    if (!dir.isEmpty()) menu->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(shot));
    menu->close();
  });
  window->ShowContextMenu(window->GetCanvas()->geometry().center());
  return names.join(QLatin1Char(' ')).toStdString();
}

TEST_F(TraceWindow, ContextMenuEntriesInOrder) {
  ITrace_ClearTimeRefs();
  AddChain();
  window->SelectItem({0, 0, 0});
  window->SelectItem({1, 0, 2}, true);
  // The breakpoint window, when a test made one, decides the visibility of its own entries.
  for (int id : {374, 388, 392, 373, 377, 387, 391}) CmdTable_GetAction(id)->setVisible(true);
  // Without time references their Clear and Go To entries are there but hidden.
  const std::string tail =
      "actionBPClear actionBPClearStartTP actionBPClearStopTP actionBPSet actionBPEditDialog "
      "actionBPSetStartTP actionBPSetStopTP - actionShowSource actionShowDisassembly - "
      "actionITraceToggleTimeRef [actionITraceClearTimeRefs] [actionITraceGotoTimeRef] - "
      "actionITraceGotoFuncTop actionITraceGotoFuncBottom actionITraceGotoBlockTop "
      "actionITraceGotoBlockBottom - actionITraceExpandAll actionITraceCollapseAll - "
      "actionITraceShowInstEnc actionITraceSetSyncWithCode >menuTimestamps - actionTimelineReset "
      "actionFindTextInTrace actionWinExport";
  EXPECT_EQ(OpenMenu(window.get(), QStringLiteral("trace_context_menu.png")), "actionEditCopy - " + tail);
  // Without a selection there is no Copy, and the menu does not start with a separator.
  window->UnselectAll();
  EXPECT_EQ(OpenMenu(window.get(), QStringLiteral("trace_context_menu_no_selection.png")), tail);
  // The trace buffer offers one timestamp format: no submenu.
  ScopedTraceSource buffer(2);
  std::string noSub = tail;
  noSub.erase(noSub.find(">menuTimestamps "), std::string(">menuTimestamps ").size());
  EXPECT_EQ(OpenMenu(window.get(), QStringLiteral("trace_context_menu_buffer.png")), noSub);
}

// ---- export
// -------------------------------------------------------------------------------------------------

TEST(TraceExportCount, TextsAsTheDialogPassesThem) {
  struct CASE {
    const char* Text;
    U16 Separator;
    U64 Count;
  };
  const CASE cases[] = {
      {"12\u2008345", UTIL_HALF_SPACE, 12345},  // the grouped text as the dialog shows it
      {"12 345", UTIL_HALF_SPACE, 12345},       // the half space written as a plain space
      {"12,345", u',', 12345},
      {"1,234,567", u',', 1234567},
      {"5k", UTIL_HALF_SPACE, 5000},
      {"2.2M", UTIL_HALF_SPACE, 2200000},
      {"abc", UTIL_HALF_SPACE, 0},
      {"0", UTIL_HALF_SPACE, 0},
      {"", UTIL_HALF_SPACE, 0},
  };
  const U16 old = Util_DecGroupSeparator;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Text);
    Util_DecGroupSeparator = c.Separator;
    EXPECT_EQ(CInstTraceExportDialog::ParseCount(QString::fromUtf8(c.Text)), c.Count);
  }
  Util_DecGroupSeparator = old;
}

TEST_F(TraceWindow, ExportActionPassesTheCountAsANumber) {
  AddStoreTrace(5);
  QTemporaryDir dir;
  struct CASE {
    const char* Text;
    QString Expected;
  };
  const QString fallback = QString::number(App_GetSysVarValue(VAR_TRACE_MAX_INST_CNT, 0));
  const CASE cases[] = {{"12\u2008345", QStringLiteral("12345")},
                        {"5k", QStringLiteral("5000")},
                        {"abc", fallback},
                        {"0", fallback}};
  QAction* command = CmdTable_GetAction(252);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Text);
    QStringList args;
    auto conn = QObject::connect(command, &QAction::triggered, [&] { args = CmdTable_GetActionArgs(252); });
    QTimer::singleShot(50, [&] {
      auto* dialog = qobject_cast<CInstTraceExportDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      EXPECT_EQ(CInstTraceExportDialog::ParseCount(dialog->GetCountEdit()->text()), 21u);
      dialog->GetCountEdit()->setText(QString::fromUtf8(c.Text));
      dialog->GetFileEdit()->setText(dir.filePath(QStringLiteral("t.csv")));
      dialog->accept();
    });
    window->ExportDialog();
    QObject::disconnect(conn);
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0], dir.filePath(QStringLiteral("t.csv")));
    EXPECT_EQ(args[1], c.Expected);
  }
}

QStringList CsvLines(const QByteArray& data) {
  QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

TEST_F(TraceWindow, CsvWriterColumnsAndLimits) {
  AddStoreTrace(3);
  QByteArray data;
  QBuffer buffer(&data);
  TRACE_CSV_JOB job;
  job.Model = &window->Model();
  job.CurrentPC = In(9);
  job.MaxRows = 100;
  job.TimestampFormat = TIMESTAMP_FORMAT_OFF;
  job.DisasmText = [](U64) { return QStringLiteral("MOV\tR0, #5\u00B5s \"x\""); };
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(ITraceCsv_Write(&buffer, job));
  const QStringList lines = CsvLines(data);
  EXPECT_EQ(lines.value(0),
            QStringLiteral("Timestamp[],Address,Encoding,Length,Type,Opcode,Operands,Label,Source"));
  // The current-PC row, then the four function blocks separated by one empty line each.
  ASSERT_EQ(lines.size(), 1 + 13 + 4);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("PC,")));
  const QStringList fields = lines[3].split(QLatin1Char(','));
  EXPECT_EQ(fields.value(0), QString());  // timestamps off
  EXPECT_EQ(fields.value(1), Util_FormatHex(In(1, 0), 8, false, false, false));
  EXPECT_EQ(fields.value(5), QStringLiteral("\"MOV\""));
  EXPECT_EQ(fields.value(6), QStringLiteral("\"R0"));
  EXPECT_TRUE(lines[3].contains(QStringLiteral("\"R0, #5s \"\"x\"\"\"")));  // quoted, U+00B5 gone
  EXPECT_EQ(lines.count(QString()), 4);

  // A maximum of 3 writes the header and three lines; the header names the unit.
  data.clear();
  buffer.seek(0);
  job.MaxRows = 3;
  job.TimestampFormat = TIMESTAMP_FORMAT_CYCLES;
  ASSERT_TRUE(ITraceCsv_Write(&buffer, job));
  const QStringList three = CsvLines(data);
  EXPECT_TRUE(three.value(0).startsWith(QStringLiteral("Timestamp[Cycles],")));
  EXPECT_EQ(three.size(), 1 + 3 + 1);  // and the empty line after the current-PC row's block
}

TEST_F(TraceWindow, ExportFilesInMemoryAndOnAFullDisk) {
  AddStoreTrace(3);
  CInstTraceExportDialog dialog;
  dialog.SetSource(&window->Model(), ~0ull, 100);
  QSignalSpy exported(&dialog, &CDialog::FileExported);
  ASSERT_EQ(dialog.WriteCsv(QString()), 0);
  ASSERT_EQ(exported.count(), 1);
  const QString name = exported[0][0].toString();
  EXPECT_TRUE(ZFile::IsVirtualFile(name));
  EXPECT_TRUE(ZFile::VirtualFileData(name).startsWith("Timestamp["));
  // A device that takes no bytes fails the export.
  if (QFile::exists(QStringLiteral("/dev/full"))) {
    EXPECT_EQ(dialog.WriteCsv(QStringLiteral("/dev/full")), -1);
    EXPECT_FALSE(window->ExportTrace(QStringLiteral("/dev/full"), 0));
  }
  // A file where a folder should be: no file.
  QTemporaryDir dir;
  QFile blocker(dir.filePath(QStringLiteral("plain")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString bad = dir.filePath(QStringLiteral("plain/deeper/t.csv"));
  EXPECT_FALSE(CInstTraceExportDialog::IsValidPath(bad));
  EXPECT_EQ(dialog.WriteCsv(bad), -1);
  EXPECT_FALSE(window->ExportTrace(bad, 0));
  EXPECT_FALSE(QFile::exists(bad));
  // A missing folder is made, as every save of the program does.
  EXPECT_TRUE(CInstTraceExportDialog::IsValidPath(dir.filePath(QStringLiteral("new/t.csv"))));
  // A file written through the window holds its rows.
  const QString good = dir.filePath(QStringLiteral("t.csv"));
  ASSERT_TRUE(window->ExportTrace(good, 0));
  QFile file(good);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(CsvLines(file.readAll()).size(), 1 + 13 + 4);
}

}  // namespace
