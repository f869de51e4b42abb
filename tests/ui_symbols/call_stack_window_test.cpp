// The call stack window on the simulated Cortex-M4 board at the breakpoints of
// tests/core/expected/backtraces.txt (gdb-multiarch on qemu): its CSV export, read by Python's csv module,
// gives gdb's functions, PCs, frame sizes and the stack used (check_call_stack_csv.py). Also the layout
// with the current frame at the bottom, the frame icons, unwinding only the innermost frame while the window
// is closed, selecting and activating a frame through the commands' bound actions, and the parameter texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <map>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "tests/core/unwind_session.h"
#include "tests/ui_symbols/symbols_fixture.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/theme/theme.h"
#include "ui/windows/symbols/call_stack_window.h"
#include "ui/windows/symbols/locals_window.h"

namespace {

CCallStackWindow* Stack() {
  static CCallStackWindow* w =
      CCallStackWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Call Stack")));
  return w;
}

// Preferences the tests set, over the simulated session's variables.
std::map<I32, I64>& Prefs() {
  static std::map<I32, I64> prefs;
  return prefs;
}
bool PrefOrSession(I32 id, I64* value) {
  const auto it = Prefs().find(id);
  if (it != Prefs().end()) {
    *value = it->second;
    return true;
  }
  if (id == VAR_CALLSTACK_UNWIND_INFO_SRC) {
    *value = UNWINDING_SRC_AUTO;
    return true;
  }
  return SIM_SYS_VARS::Get(id, value);
}

void SetPref(I32 id, I64 value) {
  Prefs()[id] = value;
  Stack()->SetPreference(id, value);
}

// The commands' actions as the main window binds them; each trigger records the arguments it was given.
struct CommandRecorder {
  CommandRecorder() {
    for (const char* name : {"Show.Source", "Show.Disassembly", "Show.Data"}) {
      const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
      QAction* action = CmdTable_GetAction(id);
      if (!action) {
        action = new QAction(SymbolsHost::Get().Window());
        CmdTable_BindAction(id, action);
      }
      QObject::connect(action, &QAction::triggered, &context, [this, id, name] {
        calls.append({QString::fromLatin1(name), CmdTable_GetActionArgs(id)});
      });
    }
  }
  static QStringList Args(const char* name) {
    return CmdTable_GetActionArgs(CmdTable_FindCommandId(QString::fromLatin1(name)));
  }
  QObject context;
  QList<QPair<QString, QStringList>> calls;
};

bool SameImage(const QVariant& icon, const char* name) {
  return icon.canConvert<QPixmap>() &&
         icon.value<QPixmap>().toImage() == Util_GetPixmap(QString::fromLatin1(name)).toImage();
}

struct StackCase {
  const char* name;
  const char* fixture;
  const char* symbol;
  int hit;
  const char* closing = "Top of stack - return address out of range: 0xFFFFFFFF";
};

class CallStackWindowOnBoard : public UnwindSession {
 protected:
  void OpenAt(const StackCase& c, bool show = true) {
    Open(c.fixture);
    static const APP_HOOKS hooks = {PrefOrSession, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    Prefs().clear();
    ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
    auto* dock = qobject_cast<CDockWindow*>(Stack()->parent());
    ASSERT_TRUE(dock);
    if (dock->widget() != Stack()) dock->setWidget(Stack());
    if (show) {
      SymbolsHost::Get().Window()->resize(900, 1000);
      SymbolsHost::Get().Window()->show();
      dock->show();
      ASSERT_TRUE(WaitFor([] { return Stack()->IsOpen(); }));
      Stack()->SetEnabled(true);
      Stack()->SetActive(true);
    } else {
      dock->hide();
    }
    Stack()->Clear();
    for (int i = 0; i < c.hit; ++i) ASSERT_TRUE(RunToAddr(symbols.at(c.symbol)));
  }

  // A walk as a halt starts it; true when it completed.
  bool Walk() {
    bool complete = false;
    QObject context;
    QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, &context,
                     [&complete] { complete = true; });
    Stack()->Unwind();
    return DrainUntil([&] { return complete; }, 120000);
  }

  void TearDown() override {
    Prefs().clear();
    Stack()->Clear();
    UnwindSession::TearDown();
  }

  static CCallStackDataModel* Model() { return Stack()->GetCallStackModel(); }
  static QString Cell(int row, int column, int role = Qt::DisplayRole) {
    return Model()->index(row, column).data(role).toString();
  }
};

class CallStackExport : public CallStackWindowOnBoard, public ::testing::WithParamInterface<StackCase> {};

TEST_P(CallStackExport, CsvMatchesGdb) {
  const StackCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenAt(c));
  ASSERT_TRUE(Walk());
  ASSERT_GT(Model()->rowCount(), 2);
  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("stack.csv"));
  QString error;
  ASSERT_TRUE(Stack()->Export(csv, error)) << error.toStdString();
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_symbols/check_call_stack_csv.py"), csv,
                QStringLiteral(CORVANE_SOURCE_DIR "/tests/core/expected/backtraces.txt"),
                QString::fromLatin1(c.name), QString::fromLatin1(c.closing)});
  ASSERT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardOutput().toStdString()
                                  << python.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backtraces, CallStackExport,
                         ::testing::Values(StackCase{"leaf_depth4", "cm4_unwind", "unwind_leaf", 1},
                                           StackCase{"recursion", "cm4_unwind", "unwind_recursion_bottom", 1},
                                           StackCase{"systick", "cm4_unwind", "SysTick_Handler", 1},
                                           StackCase{"systick_fp", "cm4_unwind", "SysTick_Handler", 2},
                                           StackCase{"o0_recursion", "cm4_o0", "factorial", 4},
                                           StackCase{"o0_chain", "cm4_o0", "clamp", 1},
                                           // The thread runs on PSP, the exception on MSP; the thread's
                                           // first frame has no return address.
                                           StackCase{"psp_pendsv", "cm4_psp", "psp_handler_work", 1,
                                                     "Top of stack - no unwinding symbols at 0x14E"}),
                         [](const ::testing::TestParamInfo<StackCase>& info) {
                           return std::string(info.param.name);
                         });

const StackCase kLeaf{"leaf_depth4", "cm4_unwind", "unwind_leaf", 1};

TEST_F(CallStackWindowOnBoard, RowsColumnsAndClosingRow) {
  ASSERT_NO_FATAL_FAILURE(OpenAt(kLeaf));
  ASSERT_TRUE(Walk());
  const int frames = CCallStack::GetInstance()->GetFrameCount();
  ASSERT_EQ(Model()->rowCount(), frames + 1);
  EXPECT_EQ(Model()->columnCount(), 6);
  // The closing row: the end text in the first column only, and no frame behind it.
  EXPECT_TRUE(Cell(frames, 0).startsWith(QStringLiteral("Top of stack")));
  for (int column = 1; column < 6; ++column) EXPECT_TRUE(Cell(frames, column).isEmpty()) << column;
  EXPECT_FALSE(Model()->index(frames, 0).data(ROLE_SORT_GROUP).toBool());
  EXPECT_TRUE(Model()->index(0, 0).data(ROLE_SORT_GROUP).toBool());
  // Display hexadecimal without "0x", export with it and ungrouped.
  EXPECT_FALSE(Cell(0, CCallStackDataModel::COL_PC).startsWith(QStringLiteral("0x")));
  EXPECT_EQ(Cell(0, CCallStackDataModel::COL_PC, ROLE_EXPORT_TEXT),
            QStringLiteral("0x%1")
                .arg(CCallStack::GetInstance()->GetFrame(0).PC, 8, 16, QLatin1Char('0'))
                .toUpper()
                .replace(QStringLiteral("0X"), QStringLiteral("0x")));
  // Frame sizes are padded to the widest one; Stack Used to the digits of the whole stack's use.
  const int width = Cell(0, CCallStackDataModel::COL_FRAME).indexOf(QStringLiteral(" @ "));
  for (int r = 1; r < frames; ++r)
    EXPECT_EQ(Cell(r, CCallStackDataModel::COL_FRAME).indexOf(QStringLiteral(" @ ")), width) << r;
  const QString total = QString::number(CCallStack::GetInstance()->SumFrameSizes(0));
  for (int r = 0; r < frames; ++r)
    EXPECT_EQ(Cell(r, CCallStackDataModel::COL_USED).size(), total.size()) << r;
  EXPECT_EQ(Cell(0, CCallStackDataModel::COL_USED), total);
  // Out of the table: nothing.
  EXPECT_FALSE(Model()->index(frames + 1, 0).data().isValid());
}

TEST_F(CallStackWindowOnBoard, CurrentFrameAtBottomPutsTheClosingRowFirst) {
  ASSERT_NO_FATAL_FAILURE(OpenAt(kLeaf));
  ASSERT_TRUE(Walk());
  CSortFilter* proxy = Stack()->GetProxy();
  const int rows = proxy->rowCount();
  SetPref(PREF_CALLSTACK_LAYOUT, 1);
  EXPECT_TRUE(proxy->index(0, 0).data().toString().startsWith(QStringLiteral("Top of stack")));
  EXPECT_EQ(Stack()->MapToSourceIndex(proxy->index(rows - 1, 0)).row(), 0);
  ProcessEvents();
  QScrollBar* bar = Stack()->GetTreeView()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  SetPref(PREF_CALLSTACK_LAYOUT, 0);
  EXPECT_EQ(Stack()->MapToSourceIndex(proxy->index(0, 0)).row(), 0);
  EXPECT_TRUE(proxy->index(rows - 1, 0).data().toString().startsWith(QStringLiteral("Top of stack")));
}

TEST_F(CallStackWindowOnBoard, ArrowsMarkTheSelectedFrame) {
  ASSERT_NO_FATAL_FAILURE(OpenAt(kLeaf));
  ASSERT_TRUE(Walk());
  EXPECT_TRUE(SameImage(Model()->index(0, 0).data(Qt::DecorationRole), "arrow-pc.png"));
  Stack()->OnCallFrameSelected(2);
  EXPECT_TRUE(SameImage(Model()->index(2, 0).data(Qt::DecorationRole), "arrow-pc-yellow.png"));
  EXPECT_FALSE(SameImage(Model()->index(0, 0).data(Qt::DecorationRole), "arrow-pc.png"));
  EXPECT_FALSE(Model()->index(0, 1).data(Qt::DecorationRole).isValid());
}

TEST_F(CallStackWindowOnBoard, ClosedWindowUnwindsOnlyTheInnermostFrame) {
  ASSERT_NO_FATAL_FAILURE(OpenAt(kLeaf, false));
  ASSERT_TRUE(Walk());
  // The innermost frame's unwinding names its caller and stops there.
  EXPECT_LE(CCallStack::GetInstance()->GetFrameCount(), 2);
  // Showing the window walks the whole stack again.
  bool complete = false;
  QObject context;
  QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, &context,
                   [&complete] { complete = true; });
  qobject_cast<QWidget*>(Stack()->parent())->show();
  SymbolsHost::Get().Window()->show();
  ASSERT_TRUE(WaitFor([] { return Stack()->IsOpen(); }));
  // As the dock reports it in the main window.
  Stack()->OnVisibilityChanged(true);
  ASSERT_TRUE(DrainUntil([&] { return complete; }, 120000));
  EXPECT_GE(CCallStack::GetInstance()->GetFrameCount(), 6);
}

TEST_F(CallStackWindowOnBoard, ChoosingAFrameAnnouncesItsRegisters) {
  CLocalsWindow* locals =
      CLocalsWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Local Data")));
  ASSERT_NO_FATAL_FAILURE(OpenAt(kLeaf));
  ASSERT_TRUE(Walk());
  int announced = -1;
  U64 sp = 0;
  QObject context;
  QObject::connect(CCallStack::GetInstance(), &CCallStack::EvalFrameDone, &context,
                   [&](int frame, U32 count, U64* values, U8*) {
                     if (count > 13 && values) {
                       announced = frame;
                       sp = values[13];
                     }
                   });
  Stack()->OnCallFrameSelected(2);
  EXPECT_EQ(announced, 2);
  // gdb's SP of frame 2 (unwind_level2).
  EXPECT_EQ(sp, 0x2001ffd8u);
  EXPECT_EQ(CCallStack::GetInstance()->GetSelectedIndex(), 2);
  EXPECT_EQ(Stack()->MapToSourceIndex(Stack()->GetTreeView()->currentIndex()).row(), 2);
  EXPECT_EQ(locals->GetLastFramePC(), static_cast<I64>(CCallStack::GetInstance()->GetFrame(2).PC));
  // The closing row cannot be made current: a click returns to the selected frame.
  const int closing = CCallStack::GetInstance()->GetFrameCount();
  Stack()->OnItemClicked(Model()->index(closing, 0));
  EXPECT_EQ(Stack()->MapToSourceIndex(Stack()->GetTreeView()->currentIndex()).row(), 2);
}

TEST_F(CallStackWindowOnBoard, ShowCommandsCarryTheCurrentFrame) {
  ASSERT_NO_FATAL_FAILURE(OpenAt(kLeaf));
  ASSERT_TRUE(Walk());
  CommandRecorder recorder;
  Stack()->OnCallFrameSelected(1);
  Stack()->UpdateActions();
  const CCallFrame& f = CCallStack::GetInstance()->GetFrame(1);
  const QString pc = QStringLiteral("0x%1").arg(f.PC, 8, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x');
  const QString sp = QStringLiteral("0x%1").arg(f.SP, 8, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x');
  EXPECT_EQ(CommandRecorder::Args("Show.Source"), QStringList{pc});
  EXPECT_EQ(CommandRecorder::Args("Show.Disassembly"), QStringList{pc});
  EXPECT_EQ(CommandRecorder::Args("Show.Data"),
            (QStringList{sp, QStringLiteral("0x%1").arg(f.FrameSize, 0, 16).toUpper().replace(u'X', u'x')}));

  // Activation: the frame's own source when its file is on disk, else the nearest outer frame's, else the
  // disassembly alone.
  recorder.calls.clear();
  Stack()->OnItemActivated(Model()->index(1, 0));
  ASSERT_FALSE(recorder.calls.isEmpty());
  const CSrcLoc loc = ELFW_GetSrcLocAt(f.PC);
  if (loc.IsValid() && ELFW_SrcFileExists(loc.FileNo)) {
    EXPECT_EQ(recorder.calls.last().first, QStringLiteral("Show.Source"));
    EXPECT_EQ(recorder.calls.last().second, QStringList{pc});
  } else {
    bool outer = false;
    for (int r = 2; r < CCallStack::GetInstance()->GetFrameCount(); ++r) {
      const CSrcLoc l = ELFW_GetSrcLocAt(CCallStack::GetInstance()->GetFrame(r).PC);
      outer = outer || (l.IsValid() && ELFW_SrcFileExists(l.FileNo));
    }
    EXPECT_EQ(recorder.calls.last().first,
              outer ? QStringLiteral("Show.Source") : QStringLiteral("Show.Disassembly"));
    if (!outer) {
      EXPECT_EQ(recorder.calls.last().second, QStringList{pc});
    }
  }
  EXPECT_EQ(CCallStack::GetInstance()->GetSelectedIndex(), 1);
}

TEST_F(CallStackWindowOnBoard, ParameterTexts) {
  ASSERT_NO_FATAL_FAILURE(OpenAt(StackCase{"o0_chain", "cm4_o0", "clamp", 1}));
  ASSERT_TRUE(Walk());
  const QString bare = CCallStack::GetInstance()->GetFrame(0).GetFunctionText();
  EXPECT_EQ(Cell(0, 0), bare);
  Prefs()[PREF_CALLSTACK_SHOW_PARAM_NAMES] = 1;
  Prefs()[PREF_CALLSTACK_SHOW_PARAM_VALUES] = 1;
  Prefs()[PREF_CALLSTACK_SHOW_PARAM_TYPES] = 1;
  Stack()->SetPreference(PREF_CALLSTACK_SHOW_PARAM_TYPES, 1);
  const QStringList& texts = Model()->GetParamTexts();
  ASSERT_EQ(texts.size(), CCallStack::GetInstance()->GetFrameCount());
  for (int r = 0; r < texts.size(); ++r) {
    QList<CSymbol*> params;
    const int n = CLocalsWindow::CollectParameters(r, params);
    const QString label = CCallStack::GetInstance()->GetFrame(r).GetFunctionText();
    if (n > 0) {
      // type, blank, name, "=", value for each, separated by ", ".
      EXPECT_EQ(texts[r].count(QStringLiteral(", ")), n - 1) << texts[r].toStdString();
      EXPECT_TRUE(texts[r].startsWith(params[0]->GetTypeText() + u' ' + params[0]->GetName() + u'='))
          << texts[r].toStdString();
      EXPECT_EQ(Cell(r, 0), label + QStringLiteral(" (") + texts[r] + u')');
    } else if (n == 0) {
      EXPECT_EQ(Cell(r, 0), label + QStringLiteral(" (void)"));
    } else {
      EXPECT_EQ(Cell(r, 0), label + QStringLiteral("()"));
    }
    qDeleteAll(params);
  }
}

// gdb's info args per frame (make_backtraces.py): name and value of each argument, in order. gdb names the
// declared type (a typedef such as uint32_t), the window the type it stands for: types are not compared.
std::map<int, QStringList> GdbArgs(const char* name) {
  std::map<int, QStringList> out;
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/core/expected/backtrace_args.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
  while (!file.atEnd()) {
    const QStringList f = QString::fromUtf8(file.readLine()).trimmed().split(u'\t');
    if (f.size() != 5 || f[0] != QLatin1String(name)) continue;
    out[f[1].toInt()] << f[2] + u'=' + f[4];
  }
  return out;
}

// "type name=value, ..." as name=value pairs, numbers by value (gdb prints decimal, the window the value's
// own format).
QStringList NamesAndValues(const QString& text) {
  QStringList parts;
  for (const QString& part : text.split(QStringLiteral(", "))) {
    const QString name = part.section(u'=', 0, 0).section(u' ', -1);
    // A pointer gdb prints as "0x20000000 <sensors>" reads as its symbol, as the window names it.
    const QString full = part.section(u'=', 1);
    const int open = full.indexOf(u'<');
    QString value = open > 0 ? full.mid(open + 1).section(u'>', 0, 0) : full.section(u' ', 0, 0);
    bool ok = false;
    const qulonglong n = value.toULongLong(&ok, 0);
    if (ok) value = QString::number(n);
    parts << name + u'=' + value;
  }
  return parts;
}

class CallStackParameters : public CallStackWindowOnBoard, public ::testing::WithParamInterface<StackCase> {};

TEST_P(CallStackParameters, TextsAreGdbsInfoArgs) {
  const StackCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenAt(c));
  Prefs()[PREF_CALLSTACK_SHOW_PARAM_NAMES] = 1;
  Prefs()[PREF_CALLSTACK_SHOW_PARAM_VALUES] = 1;
  Prefs()[PREF_CALLSTACK_SHOW_PARAM_TYPES] = 1;
  ASSERT_TRUE(Walk());
  const std::map<int, QStringList> gdb = GdbArgs(c.name);
  int checked = 0;
  // The frames gdb shows: as many as backtraces.txt lists for the case.
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/core/expected/backtraces.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  while (!file.atEnd()) {
    const QStringList f = QString::fromUtf8(file.readLine()).simplified().split(u' ');
    if (f.size() < 4 || f[0] != QLatin1String(c.name) || f[3] == u"<exception>") continue;
    const int level = f[2].toInt();
    SCOPED_TRACE(("frame " + f[2] + " " + f[3]).toStdString());
    const QString label = CCallStack::GetInstance()->GetFrame(level).GetFunctionText();
    const QString cell = Cell(level, 0);
    const auto it = gdb.find(level);
    if (it == gdb.end()) {
      EXPECT_EQ(cell, label + QStringLiteral(" (void)"));
    } else {
      ASSERT_TRUE(cell.startsWith(label + QStringLiteral(" (")) && cell.endsWith(u')')) << cell.toStdString();
      const QString ours = cell.mid(label.size() + 2, cell.size() - label.size() - 3);
      EXPECT_EQ(NamesAndValues(ours).join(u' ').toStdString(),
                NamesAndValues(it->second.join(QStringLiteral(", "))).join(u' ').toStdString());
      // Each argument reads type, blank, name.
      for (const QString& part : ours.split(QStringLiteral(", ")))
        EXPECT_TRUE(part.section(u'=', 0, 0).contains(u' ')) << part.toStdString();
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The optimised program's outer frames keep their arguments in registers the calls reused; gdb recovers
// them from entry values, which the value nodes do not read yet: leaf_depth4 is left out.
INSTANTIATE_TEST_SUITE_P(Backtraces, CallStackParameters,
                         ::testing::Values(StackCase{"systick", "cm4_unwind", "SysTick_Handler", 1},
                                           StackCase{"o0_recursion", "cm4_o0", "factorial", 4},
                                           StackCase{"o0_chain", "cm4_o0", "clamp", 1}),
                         [](const ::testing::TestParamInfo<StackCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
