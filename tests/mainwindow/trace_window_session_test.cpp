// The instruction trace window in a session of the wired program: the simulated probe with trace pins
// and timestamps runs the demo to a breakpoint, the window reads the trace after every halt, a hidden
// window catches up when shown, Ctrl+A and Ctrl+C copy its rows, and Export.Trace writes the CSV file that
// check_trace_csv.py compares with objdump and addr2line.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/dasm_cache.h"
#include "core/trace_store.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/theme.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace trace_session {

struct RUN {
  QStringList Lines;
  QString Error;
};

RUN TraceConsole(const QString& line) {
  RUN run;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int messageClass) {
                              run.Lines << text;
                              if (messageClass == CONSOLE_CLASS_ERROR) run.Error = text;
                            });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return run;
}

U64 Symbol(const char* name) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/demo_cm4.nm.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 2 && fields[0] == QLatin1String(name))
      return fields[1].trimmed().toULongLong(nullptr, 16);
  }
  return ~0ull;
}

// Every read the probe thread completed since the last halt. A read the window queued before the run
// began (it reads while the target shows halted) finds nothing new and belongs to the halt before.
class ReadWatch : public CDeviceEventListener {
 public:
  void OnDeviceReadInstTraceDone(U32, I64 count, U64, U64, U64*, QUORIX_STRACE_TIMESTAMP_INFO*,
                                 I64) override {
    counts.append(count);
  }
  void OnDeviceHaltDone(U64, HALT_REASONS) override {
    counts.clear();
    ++halts;
  }
  QList<I64> counts;
  int halts = 0;
};

class TraceSession : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    window = CInstTraceWindow::GetInstance();
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
    const QString path = WriteSimProject(dir, QStringLiteral("trace.cvproj"), elf);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(OpenProjectFile(path, elf));
    // Trace pins with timestamps, as the trace settings dialog sets them.
    SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 1);
    SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_TIMESTAMPS_ENABLED), 1);
    main->show();
    ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
    ShowWindow(true);
    TraceConsole(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    TraceConsole(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    const RUN start = TraceConsole(QStringLiteral("Debug.Start()"));
    ASSERT_EQ(start.Error.toStdString(), "") << start.Lines.join(QLatin1Char('\n')).toStdString();
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() && device->IsSimpleTraceStarted() &&
                 TargetToGUI_PendingCount() == 0 && !window->IsUpdating();
        },
        120000));
    // Without the demo's periodic semihosting output, whose requests would end the runs early.
    QMutexLocker pause(device->GetApiLock());
    const U32 zero = 0;
    ASSERT_GE(QUORIX_WriteMemEx_64(Symbol("demo_semihost_period_ms"), 4, &zero, 0), 0);
  }
  void TearDown() override {
    CDevice* device = CDevice::GetInstance();
    TraceConsole(QStringLiteral("Break.ClearAll()"));
    if (device->IsConnected()) {
      if (!device->IsHaltedFlag()) TraceConsole(QStringLiteral("Debug.Halt()"));
      WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; });
      TraceConsole(QStringLiteral("Debug.Stop()"));
      EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 120000));
    }
    SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 0);
    SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_TIMESTAMPS_ENABLED), 0);
  }
  void ShowWindow(bool show) {
    QDockWidget* dock = qobject_cast<QDockWidget*>(window->parentWidget());
    if (!dock) dock = window->GetDock();
    ASSERT_NE(dock, nullptr);
    dock->setVisible(show);
    if (show) dock->raise();
    ASSERT_TRUE(WaitFor([&] { return window->IsVisible() == show; }, 120000));
  }
  // Continues to the breakpoint; the window's reads run until three in a row add nothing and it reports
  // that it is no longer updating.
  void ContinueToBreakpoint(ReadWatch* watch, bool* twoQueued) {
    CDevice* device = CDevice::GetInstance();
    const int halts = watch->halts;
    watch->counts.clear();
    TraceConsole(QStringLiteral("Debug.Continue()"));
    const auto ended = [&] {
      const qsizetype n = watch->counts.size();
      return n >= 3 && watch->counts[n - 1] == 0 && watch->counts[n - 2] == 0 && watch->counts[n - 3] == 0;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
          if (device->FindQueuedJob(JT_READ_SIMPLE_TRACE, 1, 1) >= 0) *twoQueued = true;
          return watch->halts > halts && device->IsHaltedFlag() && ended() && !window->IsUpdating() &&
                 TargetToGUI_PendingCount() == 0;
        },
        60000));
  }

  CMainWindow* main = nullptr;
  CInstTraceWindow* window = nullptr;
  QTemporaryDir dir;
};

TEST_F(TraceSession, ReadsAfterEveryHaltCopiesAndExports) {
  ASSERT_EQ(TraceConsole(QStringLiteral("Break.Set(ring_put)")).Error.toStdString(), "");
  ReadWatch watch;
  bool twoQueued = false;

  // The first halt fills the window; the loop ends after three empty reads.
  ContinueToBreakpoint(&watch, &twoQueued);
  ASSERT_GE(watch.counts.size(), 4);
  EXPECT_GT(watch.counts.first(), 0);
  EXPECT_EQ(watch.counts.mid(watch.counts.size() - 3), QList<I64>({0, 0, 0}));
  const I64 stored = static_cast<I64>(ITrace_GetLength());
  ASSERT_GT(stored, 0);
  EXPECT_EQ(window->Model().GetInstCount(), stored + 1);
  EXPECT_TRUE(window->GetStatusText().contains(Util_FormatInt64Grouped(stored + 1, true, false)))
      << window->GetStatusText().toStdString();
  EXPECT_FALSE(window->IsEmpty());
  const I64 blocks = window->Model().GetBlockCount();

  // Halted with the halt's trace read, the window's timer wakes a few times a second, not every 5 ms.
  EXPECT_TRUE(WaitFor(
      [&] { return window->GetUpdateTimer()->interval() == CInstTraceWindow::kClosedRunningUpdateMs; },
      120000));

  // The second halt adds a trace block with its band.
  ContinueToBreakpoint(&watch, &twoQueued);
  EXPECT_EQ(window->Model().GetBlockCount(), blocks + 1);
  EXPECT_NE(window->Model().GetBlock(0)->Kind, TRACE_BLOCK_CONTINUED);
  EXPECT_EQ(window->Model().GetInstCount(), static_cast<I64>(ITrace_GetLength()) + 1);

  // Hidden, the window ignores the reads; shown, it rebuilds from the store.
  ShowWindow(false);
  const I64 before = window->Model().GetInstCount();
  ContinueToBreakpoint(&watch, &twoQueued);
  EXPECT_EQ(window->Model().GetInstCount(), before);
  EXPECT_GT(static_cast<I64>(ITrace_GetLength()) + 1, before);
  ShowWindow(true);
  ASSERT_TRUE(
      WaitFor([&] { return window->Model().GetInstCount() == static_cast<I64>(ITrace_GetLength()) + 1; }));
  EXPECT_FALSE(twoQueued);

  // Ctrl+A and Ctrl+C: every row, oldest header to newest row.
  main->activateWindow();
  window->GetCanvas()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return window->GetCanvas()->hasFocus(); }, 120000));
  QTest::keyClick(window->GetCanvas(), Qt::Key_A, Qt::ControlModifier);
  QStringList rows;
  for (TRIPLE t{window->Model().GetFuncBlockCount() - 1, -1, 0}; !t.IsNone(); t = window->GetItemBelow(t))
    rows << window->GetItemText(t);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(window->GetCanvas(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), rows.join(QLatin1Char('\n')));

  // Export.Trace with a maximum of 3: the header and three lines, the current-PC row first.
  const QString three = dir.filePath(QStringLiteral("t.csv"));
  EXPECT_EQ(TraceConsole(QStringLiteral("Export.Trace(\"%1\", 3)").arg(three)).Error.toStdString(), "");
  QFile small(three);
  ASSERT_TRUE(small.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromUtf8(small.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Timestamp[")));
  // The current-PC row's timestamp is a number like every other row's, its address the halted PC.
  const QStringList current = lines[1].split(QLatin1Char(','));
  ASSERT_GE(current.size(), 2);
  bool stamped = false, addressed = false;
  current[0].toDouble(&stamped);
  EXPECT_TRUE(stamped) << lines[1].toStdString();
  EXPECT_EQ(current[1].toULongLong(&addressed, 16), CDevice::GetInstance()->GetCachedPC())
      << lines[1].toStdString();
  EXPECT_TRUE(addressed) << lines[1].toStdString();

  // The whole trace, read back by Python's csv module beside objdump and addr2line.
  const QString full = dir.filePath(QStringLiteral("full.csv"));
  EXPECT_EQ(TraceConsole(QStringLiteral("Export.Trace(\"%1\", 0)").arg(full)).Error.toStdString(), "");
  {
    // A count of 0 exports every instruction the window holds: one data row each, below the header.
    QFile all(full);
    ASSERT_TRUE(all.open(QIODevice::ReadOnly | QIODevice::Text));
    const qsizetype rows =
        QString::fromUtf8(all.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    EXPECT_EQ(rows - 1, window->Model().GetInstCount());
  }
  // Where the symbol store itself knows no line, the export can give none: listed for the checker.
  const QString unknown = dir.filePath(QStringLiteral("no_location.txt"));
  {
    QFile list(unknown);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Text));
    QSet<U64> seen;
    for (I64 i = 0; i < window->Model().GetInstCount(); ++i) {
      const U64 address = window->GetInstAddr(i);
      ELFW_LINE_ROW row;
      if (seen.contains(address) || ELFW_GetSrcLocAt(address).IsValid() ||
          (ELFW_GetLineRowAt(address, &row) && row.Loc.IsValid()))
        continue;
      seen.insert(address);
      list.write(QByteArray::number(static_cast<qulonglong>(address), 16) + '\n');
    }
  }
  QProcess check;
  check.start(QStringLiteral("python3"),
              {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_trace/check_trace_csv.py"), full,
               QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"), QStringLiteral(CORVANE_FIXTURE_DIR),
               unknown});
  ASSERT_TRUE(check.waitForFinished(120000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                 << check.readAllStandardError().toStdString();

  // Bad paths and counts: the command fails, no file.
  const QString bad = dir.filePath(QStringLiteral("full.csv/t.csv"));
  EXPECT_EQ(TraceConsole(QStringLiteral("Export.Trace(\"%1\", 3)").arg(bad))
                .Error.contains(QStringLiteral("Invalid filename")),
            true);
  EXPECT_FALSE(QFile::exists(bad));
  EXPECT_NE(TraceConsole(QStringLiteral("Export.Trace(\"%1\", abc)").arg(three)).Error, QString());
  if (QFile::exists(QStringLiteral("/dev/full"))) {
    EXPECT_NE(TraceConsole(QStringLiteral("Export.Trace(\"/dev/full\", 0)")).Error, QString());
  }
}

// The timestamp column of Export.Trace in each unit its header can name: a number in every row, the
// current-PC row's included, and the three files agree with each other (check_trace_timestamps.py).
TEST_F(TraceSession, ExportedTimestampsAreNumbersInTheHeadersUnit) {
  ASSERT_EQ(TraceConsole(QStringLiteral("Break.Set(ring_put)")).Error.toStdString(), "");
  ReadWatch watch;
  bool twoQueued = false;
  ContinueToBreakpoint(&watch, &twoQueued);
  const I64 format = App_GetSysVarValue(PREF_TIMESTAMP_FORMAT, 3);
  const I64 clock = App_GetSysVarValue(VAR_TRACE_CORE_CLOCK, 100000000);
  // A slow clock stretches the run over minutes, where the window's text shows minutes and seconds.
  ASSERT_EQ(TraceConsole(QStringLiteral("Edit.SysVar(VAR_TRACE_CORE_CLOCK, 1000)")).Error.toStdString(), "");
  QStringList files;
  // Time, Cycles, Instruction Count.
  for (int unit : {3, 2, 1}) {
    ASSERT_EQ(TraceConsole(QStringLiteral("Edit.Preference(PREF_TIMESTAMP_FORMAT, %1)").arg(unit))
                  .Error.toStdString(),
              "");
    files << dir.filePath(QStringLiteral("stamps%1.csv").arg(files.size()));
    EXPECT_EQ(TraceConsole(QStringLiteral("Export.Trace(\"%1\", 0)").arg(files.last())).Error.toStdString(),
              "");
  }
  SysVar_SetValue(SysVar_GetInfo(PREF_TIMESTAMP_FORMAT), format);
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_CORE_CLOCK), clock);
  QProcess check;
  check.start(QStringLiteral("python3"),
              QStringList{QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_trace/check_trace_timestamps.py")}
                  << files << QStringLiteral("1000"));
  ASSERT_TRUE(check.waitForFinished(120000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                 << check.readAllStandardError().toStdString();
}

// A row the user can click: an instruction row on screen whose address has a source line on disk other
// than the program counter's.
TRIPLE SourcedVisibleRow(CInstTraceWindow* window, int* line) {
  const CSrcLoc pc = ELFW_GetSrcLocAt(CInstTraceWindow::GetCurrentPC());
  const QRect canvas = window->GetTextAreaRect(true);
  for (I64 f = 0; f < window->Model().GetFuncBlockCount(); ++f) {
    for (I64 r = 1; r < window->Model().GetFuncBlockInstCount(f); ++r) {
      const TRIPLE item{f, r, 0};
      const QRect rect = window->GetItemRect(item);
      if (rect.isEmpty() || !canvas.contains(rect.center())) continue;
      const CSrcLoc loc = ELFW_GetSrcLocAt(window->GetInstAddr(window->GetItemInstIndex(item)));
      if (!loc.IsValid() || !ELFW_SrcFileExists(loc.FileNo) ||
          (loc.FileNo == pc.FileNo && loc.Line == pc.Line))
        continue;
      *line = static_cast<int>(loc.Line);
      return item;
    }
  }
  return TRIPLE();
}

TEST_F(TraceSession, ASelectedRowMovesTheCodeWindows) {
  ASSERT_EQ(TraceConsole(QStringLiteral("Break.Set(ring_put)")).Error.toStdString(), "");
  ReadWatch watch;
  bool twoQueued = false;
  ContinueToBreakpoint(&watch, &twoQueued);
  SysVar_SetValue(SysVar_GetInfo(PREF_TRACE_SYNC_WITH_CODE), 1);
  // The disassembly window on screen, as View > Disassembly shows it.
  CDisassemblyWindow* dasm = CDisassemblyWindow::GetInstance();
  QDockWidget* dasmDock = qobject_cast<QDockWidget*>(dasm->parentWidget());
  if (!dasmDock) dasmDock = dasm->GetDock();
  ASSERT_NE(dasmDock, nullptr);
  dasmDock->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return dasm->IsVisible() && !dasm->IsEmpty(); }, 120000));
  ShowWindow(true);
  main->activateWindow();
  window->Repaint();
  QCoreApplication::processEvents();

  int line = 0;
  const TRIPLE row = SourcedVisibleRow(window, &line);
  ASSERT_FALSE(row.IsNone());
  const U64 address = window->GetInstAddr(window->GetItemInstIndex(row));
  const CSrcLoc loc = ELFW_GetSrcLocAt(address);
  QTest::mouseClick(window->GetCanvas(), Qt::LeftButton, Qt::NoModifier, window->GetItemRect(row).center());
  ASSERT_EQ(window->GetCursor().FuncBlock, row.FuncBlock);
  ASSERT_EQ(window->GetCursor().Row, row.Row);

  // The source window shows the row's line with the caret on it.
  CSourceWindow* source = CSourceWindow::GetInstance();
  ASSERT_TRUE(WaitFor([&] { return source->GetActiveFileNo() == loc.FileNo; }));
  const QPoint caret = source->GetEditor()->GetCursorPos();
  ASSERT_GE(caret.y(), 0);
  const SRC_EDIT_ROW* caretRow = source->GetEditor()->GetRow(caret.y());
  EXPECT_EQ(caretRow->Line, line);
  // The disassembly window's cursor line is the row's address, painted in the back-trace colour.
  const QColor backtrace = Util_GetThemeColor(COLOR_PC_BACKTRACE);
  ASSERT_EQ(dasm->GetLineAddr(dasm->GetCursorPos().y()), address);
  EXPECT_EQ(dasm->GetLineBackColor(dasm->GetCursorPos().y()), backtrace);
  EXPECT_EQ(dasm->GetLineTextColor(dasm->GetCursorPos().y()), QColor(Qt::black));

  // With the focus in another trace window (which keeps the position), the trace window paints the
  // selected row in the back-trace colour.
  ASSERT_EQ(TraceConsole(QStringLiteral("Window.Show(\"Code Profile\")")).Error.toStdString(), "");
  CCodeProfileWindow* profile = CCodeProfileWindow::GetInstance();
  ASSERT_TRUE(WaitFor([&] { return profile->IsVisible(); }));
  // Beside the trace window rather than on a tab of its dock area.
  QDockWidget* profileDock = profile->GetDock();
  ASSERT_NE(profileDock, nullptr);
  QDockWidget* traceDock = window->GetDock();
  ASSERT_NE(traceDock, nullptr);
  const Qt::DockWidgetArea profileArea = main->dockWidgetArea(profileDock);
  main->addDockWidget(main->dockWidgetArea(traceDock) == Qt::LeftDockWidgetArea ? Qt::RightDockWidgetArea
                                                                                : Qt::LeftDockWidgetArea,
                      profileDock);
  ShowWindow(true);
  ASSERT_TRUE(WaitFor([&] { return window->IsVisible() && profile->IsVisible(); }));
  QCoreApplication::processEvents();
  profile->GetTreeView()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return !window->HasFocus() && profile->HasFocus(); }));
  window->Repaint();
  const QRect rect = window->GetItemRect(row);
  const QImage shot = window->GetCanvas()->grab().toImage();
  ASSERT_TRUE(shot.rect().contains(rect.center())) << rect.y() << " " << shot.height();
  EXPECT_EQ(shot.pixelColor(std::min(rect.right(), shot.width() - 1) - 4, rect.center().y()), backtrace);
  main->addDockWidget(profileArea, profileDock);
  // Sync with code off: the code windows keep their own colours.
  SysVar_SetValue(SysVar_GetInfo(PREF_TRACE_SYNC_WITH_CODE), 0);
  EXPECT_NE(dasm->GetLineBackColor(dasm->GetCursorPos().y()), backtrace);
  SysVar_SetValue(SysVar_GetInfo(PREF_TRACE_SYNC_WITH_CODE), 1);
}

// Hovering a register operand of a row arms the disassembly view's tooltip for it; a header row has none.
TEST_F(TraceSession, AHoveredRowShowsItsInstructionsToolTip) {
  ASSERT_EQ(TraceConsole(QStringLiteral("Break.Set(ring_put)")).Error.toStdString(), "");
  ReadWatch watch;
  bool twoQueued = false;
  ContinueToBreakpoint(&watch, &twoQueued);
  ShowWindow(true);
  window->Repaint();
  QCoreApplication::processEvents();
  CDisassemblyWindow* dasm = CDisassemblyWindow::GetInstance();
  CToolTip* tip = CToolTip::GetInstance();
  const QRegularExpression reg(QStringLiteral("\\b(r[0-9]|r1[0-2]|sp|lr)\\b"));
  bool hovered = false;
  I64 headerBlock = -1;
  for (I64 f = 0; f < window->Model().GetFuncBlockCount() && !hovered; ++f) {
    for (I64 r = 0; r < window->Model().GetFuncBlockInstCount(f) && !hovered; ++r) {
      const TRIPLE item{f, r, 0};
      const QRect itemRect = window->GetItemRect(item);
      if (itemRect.isEmpty() || !window->GetTextAreaRect(true).contains(itemRect.center())) continue;
      const U64 a = window->GetInstAddr(window->GetItemInstIndex(item));
      const QString text = Core::GetCachedDisasmText(a);
      const QRegularExpressionMatch m =
          reg.match(text, static_cast<int>(Core::GetStaticInfo().MaxMnemonicLen));
      if (!m.hasMatch()) continue;
      const bool encodings = SysVar_GetValue(SysVar_GetInfo(PREF_SHOW_ENCODINGS_ITRACE)) != 0;
      const int start = dasm->GetAddrColumnWidth() +
                        (encodings ? 2 * static_cast<int>(Core::GetStaticInfo().MaxInstLen) + 4 : 0);
      const int cw = window->GetCharWidth();
      const QPoint at(window->GetInstTextX(a) + (start + static_cast<int>(m.capturedStart()) + 1) * cw,
                      itemRect.center().y());
      tip->Clear();
      QMouseEvent move(QEvent::MouseMove, at, window->GetCanvas()->mapToGlobal(at), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(window->GetCanvas(), &move);
      EXPECT_FALSE(tip->GetNames().isEmpty() && tip->GetTitle().isEmpty()) << text.toStdString();
      hovered = true;
      headerBlock = f;
    }
  }
  ASSERT_TRUE(hovered);
  // A header row has no instruction: no tooltip.
  tip->Clear();
  const QRect header = window->GetItemRect({headerBlock, -1, 0});
  if (!header.isEmpty()) {
    QMouseEvent move(QEvent::MouseMove, header.center(), window->GetCanvas()->mapToGlobal(header.center()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->GetCanvas(), &move);
    EXPECT_TRUE(tip->GetNames().isEmpty());
  }
}

}  // namespace trace_session
