// The breakpoint properties, data breakpoint and tracepoint dialogs of the wired program, opened by the
// break and tracepoints window's actions as a user opens them, filled and closed by a queued step inside
// their modal loop. They change breakpoints only through commands, so what they did is read from the
// console's echo, with the fixture program open on the simulated Cortex-M4. Expression sizes from
// gdb-multiarch (expected/breakpoint_dialogs.txt, made by breakpoint_dialogs_expected.sh).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app_data.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/breakpoints/breakpoint_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_dialog.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/watchpoint_dialog.h"

namespace {

const QStringList kPropertiesGroups = {QStringLiteral("AppData"), QStringLiteral("BreakpointDialog")};
const QStringList kDataGroups = {QStringLiteral("AppData"), QStringLiteral("DataBreakpointDialog")};

// The byte size gdb-multiarch gives for an expression of the fixture program.
int ExpectedSize(const QString& expression) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/breakpoint_dialogs.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QString line = QString::fromLatin1(f.readLine()).trimmed();
    const int blank = line.lastIndexOf(u' ');
    if (blank > 0 && line.left(blank) == QLatin1String("sizeof ") + expression)
      return line.mid(blank + 1).toInt();
  }
  ADD_FAILURE() << "no recorded size of " << expression.toStdString();
  return -1;
}

// The lines the console prints while it lives.
class Echo {
 public:
  Echo() {
    m_c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                           [this](const QString& text, int) { lines << text; });
  }
  ~Echo() { QObject::disconnect(m_c); }
  // The echoed calls of one command, in order.
  QStringList Of(const char* name) const {
    QStringList out;
    for (const QString& l : lines)
      if (l.startsWith(QLatin1String(name) + QLatin1String(" ("))) out << l;
    return out;
  }
  QStringList lines;

 private:
  QMetaObject::Connection m_c;
};

// Runs the step on the modal dialog of class T as soon as it is up (queued into the dialog's own loop by
// a timer that lives only as long as this call), while open runs; whether the dialog came.
template <class T>
bool WithDialog(const std::function<void(T*)>& step, const std::function<void()>& open) {
  bool seen = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog || seen) return;
    seen = true;
    driver.stop();
    step(dialog);
  });
  driver.start(5);
  open();
  return seen;
}

// The breakpoint jobs the probe thread completes while it lives.
class JobCounter : public CDeviceEventListener {
 public:
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    if (job && Breakpoints_IsCountedJob(job->type)) ++count;
  }
  int count = 0;
};

// How a step closes a dialog, and the result code it leaves.
enum CLOSE { BY_OK, BY_CANCEL, BY_ESCAPE, BY_RETURN };

int Close(CDialog* dialog, QDialogButtonBox* box, CLOSE how) {
  QPushButton* ok = box->button(QDialogButtonBox::Ok);
  if (how == BY_OK && !ok->isEnabled()) {
    // A disabled OK would leave the modal loop running; the test fails instead of hanging.
    ADD_FAILURE() << "OK is disabled in " << dialog->windowTitle().toStdString();
    dialog->reject();
  } else if (how == BY_OK)
    ok->click();
  else if (how == BY_CANCEL)
    box->button(QDialogButtonBox::Cancel)->click();
  else if (how == BY_RETURN) {
    // The key goes where the user typed: the field with the focus.
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    if (dialog->isVisible()) {
      // Left open, the modal loop would run on; the test fails instead of hanging.
      ADD_FAILURE() << "Return left " << dialog->windowTitle().toStdString() << " open";
      dialog->reject();
    }
  } else
    QTest::keyClick(dialog, Qt::Key_Escape);
  return dialog->GetResultCode();
}

class BreakpointDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MainWindow();
    static QTemporaryDir dir;
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
    const QString path = WriteSimProject(dir, QStringLiteral("dialogs.cvproj"), elf);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("cm4_o0.elf")));
  }

  void SetUp() override {
    ASSERT_TRUE(ELFW_FileLoaded);
    win = CBreakpointWindow::GetInstance();
    ClearAll();
    for (const QStringList& g : {kPropertiesGroups, kDataGroups})
      for (const QString& key : AppData_ChildKeys(g)) AppData_Remove(g, key.mid(1));
  }
  void TearDown() override { ClearAll(); }

  static void ClearAll() {
    for (const char* line : {"Break.ClearAll()", "Break.ClearAllOnData()", "Trace.ClearAllPoints()"})
      ConsoleLines(QString::fromLatin1(line));
    EXPECT_TRUE(Settled());
  }
  static bool Settled() {
    return WaitFor([] { return OutstandingBreakpointJobs == 0 && TargetToGUI_PendingCount() == 0; }, 60000);
  }
  static CSrcLoc Line(U32 line) {
    return CSrcLoc::FromText(QStringLiteral("compute.c:") + QString::number(line), false);
  }
  static QString Path(U32 line) { return Line(line).ToPathString(); }
  // Runs a window action as its key or menu entry does.
  void Trigger(QAction* action) {
    win->UpdateActions();
    CmdTable_TriggerCommand(CmdTable_GetIdByAction(action));
  }
  // A code breakpoint on the line set by the console, then chosen in the window as a click on its source
  // line chooses it.
  void SetAndSelect(U32 line, const QString& extra = QString()) {
    ConsoleLines(QStringLiteral("Break.SetOnSrc(\"%1\")").arg(Path(line)));
    if (!extra.isEmpty()) ConsoleLines(extra);
    ASSERT_TRUE(Settled());
    win->Refresh();
    win->SelectSrcLoc(Line(line));
    ASSERT_TRUE(CBreakpointWindow::IsSet(win->GetCurrentBreakpoint())) << line;
  }
  // The properties dialog on the current breakpoint: step fills it, close closes it.
  int RunProperties(const std::function<void(CBreakpointDialog*)>& fill, CLOSE how) {
    int code = -1;
    const bool seen = WithDialog<CBreakpointDialog>(
        [&](CBreakpointDialog* d) {
          fill(d);
          code = Close(d, d->buttonBox, how);
        },
        [&] { Trigger(win->Form().actionBPEditDialog); });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Settled());
    return code;
  }
  int RunData(QAction* action, const std::function<void(CWatchpointDialog*)>& fill, CLOSE how) {
    int code = -1;
    const bool seen = WithDialog<CWatchpointDialog>(
        [&](CWatchpointDialog* d) {
          fill(d);
          code = Close(d, d->buttonBox, how);
        },
        [&] { Trigger(action); });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Settled());
    return code;
  }
  int RunTrace(const std::function<void(CTracepointDialog*)>& fill, CLOSE how) {
    int code = -1;
    const bool seen = WithDialog<CTracepointDialog>(
        [&](CTracepointDialog* d) {
          fill(d);
          code = Close(d, d->buttonBox, how);
        },
        [&] { Trigger(win->Form().actionBPSetDialogTP); });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Settled());
    return code;
  }

  CBreakpointWindow* win = nullptr;
};

// ---- breakpoint properties ----

TEST_F(BreakpointDialogs, PropertiesOkRunsEditWithSevenArgumentsAndCallbackOnlyWhenGiven) {
  SetAndSelect(41);
  struct Case {
    const char* What;
    const char* Callback;
    int SetCommands;
  } cases[] = {{"with callback", "OnHit", 1}, {"empty callback", "", 0}};
  for (const Case& c : cases) {
    Echo echo;
    const int code = RunProperties(
        [&](CBreakpointDialog* d) {
          d->comboBoxExpression->setEditText(QStringLiteral("last_value > 3"));
          d->radioButtonTriggerWhenChanged->setChecked(true);
          d->lineEditSkipCount->setText(QStringLiteral("5000"));
          d->comboBoxTaskFilter->setEditText(QStringLiteral("Idle (0x00000900)"));
          d->groupBoxExtraActions->setChecked(true);
          d->lineEditConsoleText->setText(QStringLiteral("hit"));
          d->lineEditMsgBoxText->setText(QStringLiteral("stop"));
          d->lineEditScriptCallback->setText(QLatin1String(c.Callback));
        },
        BY_OK);
    EXPECT_EQ(code, 1) << c.What;
    const QStringList edits = echo.Of("Break.Edit");
    ASSERT_EQ(edits.size(), 1) << c.What << echo.lines.join(u'\n').toStdString();
    EXPECT_EQ(
        edits[0],
        QStringLiteral("Break.Edit (\"%1\", \"last_value > 3\", TRUE, 5000, \"Idle\", \"hit\", \"stop\");")
            .arg(Path(41)))
        << c.What;
    const QStringList set = echo.Of("Break.SetCommand");
    ASSERT_EQ(set.size(), c.SetCommands) << c.What;
    if (c.SetCommands) {
      EXPECT_EQ(set[0], QStringLiteral("Break.SetCommand (\"%1\", \"OnHit\");").arg(Path(41))) << c.What;
    }
    const CBreakpoint bp = win->GetBreakpointAtSrcLoc(Line(41));
    EXPECT_EQ(bp.SkipCount, 5000u) << c.What;
    EXPECT_EQ(bp.TaskName, QStringLiteral("Idle")) << c.What;
    EXPECT_EQ(bp.TriggerOnChange, 1) << c.What;
    EXPECT_EQ(bp.ScriptCallback, QLatin1String(c.Callback)) << c.What;
  }
  // The skip count reads back in the next opening.
  QString shown;
  RunProperties([&](CBreakpointDialog* d) { shown = d->lineEditSkipCount->text(); }, BY_CANCEL);
  EXPECT_EQ(shown, QStringLiteral("5000"));
}

// A job goes to the probe only when state or permitted type change; the edit is echoed either way.
TEST_F(BreakpointDialogs, PropertiesPostJobOnlyForStateOrTypeChange) {
  SetAndSelect(41);
  struct Case {
    const char* What;
    bool Enabled;
    int TypeItem;
    bool Posts;
    BP_STATES State;
  } cases[] = {
      {"unchanged", true, 0, false, BP_STATE_ON},
      {"disabled", false, 0, true, BP_STATE_DISABLED},
      {"enabled again, hardware", true, 1, true, BP_STATE_ON},
  };
  for (const Case& c : cases) {
    JobCounter jobs;
    Echo echo;
    RunProperties(
        [&](CBreakpointDialog* d) {
          d->checkBoxEnabled->setChecked(c.Enabled);
          d->comboBoxType->setCurrentIndex(c.TypeItem);
        },
        BY_OK);
    EXPECT_EQ(jobs.count > 0, c.Posts) << c.What;
    EXPECT_EQ(echo.Of("Break.Edit").size(), 1) << c.What;
    win->Refresh();
    EXPECT_EQ(win->GetBreakpointAtSrcLoc(Line(41)).State, c.State) << c.What;
    win->SelectSrcLoc(Line(41));
  }
}

TEST_F(BreakpointDialogs, PropertiesShowTheRecord) {
  // The first code line of factorial shows the function's name, another line file and line.
  struct Case {
    U32 Line;
    const char* Location;
  } cases[] = {{40, "factorial(long unsigned int)"}, {41, "compute.c:41"}};
  for (const Case& c : cases) {
    SetAndSelect(c.Line);
    QString location, title;
    RunProperties(
        [&](CBreakpointDialog* d) {
          location = d->labelLocation->text();
          title = d->groupBox->title();
        },
        BY_CANCEL);
    EXPECT_EQ(location, QLatin1String(c.Location));
    EXPECT_EQ(title, QStringLiteral("Breakpoint"));
  }
  // A derived breakpoint: one of the source line's own addresses, as the window lists it under its line.
  SetAndSelect(172);
  const U64 derived = ELFW_GetSrcLocAddr(Line(172));
  win->SelectAddress(derived);
  CBreakpoint current = win->GetCurrentBreakpoint();
  ASSERT_TRUE(current.Derived) << "the address of a source breakpoint is derived";
  QString title;
  RunProperties([&](CBreakpointDialog* d) { title = d->groupBox->title(); }, BY_CANCEL);
  EXPECT_EQ(title, QStringLiteral("Derived Breakpoint"));
  // It is edited like any other, by its address, and stays the line's own address breakpoint.
  const int rows = win->BreakpointsModel->rowCount();
  Echo echo;
  RunProperties([](CBreakpointDialog* d) { d->lineEditSkipCount->setText(QStringLiteral("3")); }, BY_OK);
  ASSERT_EQ(echo.Of("Break.Edit").size(), 1);
  const QString hex = QString::number(derived, 16).toUpper().rightJustified(8, u'0');
  EXPECT_TRUE(echo.Of("Break.Edit")[0].startsWith(QStringLiteral("Break.Edit (\"0x%1\", ").arg(hex)))
      << echo.Of("Break.Edit")[0].toStdString();
  win->Refresh();
  EXPECT_TRUE(win->GetAddressBreakpoint(derived).Derived);
  EXPECT_EQ(win->BreakpointsModel->rowCount(), rows) << "no row of its own for the edited address";
}

TEST_F(BreakpointDialogs, PropertiesUncheckedExtraActionsClearAllThreeButKeepTheTexts) {
  SetAndSelect(41,
               QStringLiteral("Break.Edit(\"%1\", \"\", 0, 0, \"\", \"console\", \"popup\")").arg(Path(41)));
  ConsoleLines(QStringLiteral("Break.SetCommand(\"%1\", \"Callback\")").arg(Path(41)));
  ASSERT_TRUE(Settled());
  win->SelectSrcLoc(Line(41));
  Echo echo;
  QStringList texts;
  bool checkedAtOpen = false;
  RunProperties(
      [&](CBreakpointDialog* d) {
        checkedAtOpen = d->groupBoxExtraActions->isChecked();
        d->groupBoxExtraActions->setChecked(false);
        texts << d->lineEditMsgBoxText->text() << d->lineEditConsoleText->text()
              << d->lineEditScriptCallback->text();
      },
      BY_OK);
  EXPECT_TRUE(checkedAtOpen);
  EXPECT_EQ(texts, (QStringList{"popup", "console", "Callback"}));
  ASSERT_EQ(echo.Of("Break.Edit").size(), 1);
  EXPECT_EQ(echo.Of("Break.Edit")[0],
            QStringLiteral("Break.Edit (\"%1\", \"\", FALSE, 0, \"\", \"\", \"\");").arg(Path(41)));
  EXPECT_TRUE(echo.Of("Break.SetCommand").isEmpty());
  const CBreakpoint bp = win->GetBreakpointAtSrcLoc(Line(41));
  EXPECT_TRUE(bp.ConsoleMsg.isEmpty() && bp.PopupMsg.isEmpty() && bp.ScriptCallback.isEmpty());
  // The settings keep the line edits' texts.
  EXPECT_EQ(AppData_GetValue(kPropertiesGroups, "ExtraActionConsoleText").toString(),
            QStringLiteral("console"));
  EXPECT_EQ(AppData_GetValue(kPropertiesGroups, "ScriptCallback").toString(), QStringLiteral("Callback"));
}

TEST_F(BreakpointDialogs, PropertiesTypeItemByPermittedType) {
  struct Case {
    BP_TYPES Type;
    const char* Shown;
    BP_TYPES After;
  } cases[] = {
      {BP_TYPE_SOFT, "Software", BP_TYPE_SOFT}, {BP_TYPE_HARD, "Hardware", BP_TYPE_HARD},
      {BP_TYPE_FLASH, "Any", BP_TYPE_ANY},      {BP_TYPE_RAM, "Any", BP_TYPE_ANY},
      {BP_TYPE_Pending, "Any", BP_TYPE_ANY},    {BP_TYPE_MIXED, "Any", BP_TYPE_ANY},
  };
  for (const Case& c : cases) {
    CBreakpointDialog dialog;
    CBreakpoint bp(0x100, BP_STATE_ON, BP_TYPE_ANY);
    bp.PermittedType = c.Type;
    dialog.SetBreakpoint(bp);
    EXPECT_EQ(dialog.comboBoxType->currentText(), QLatin1String(c.Shown)) << c.Type;
    EXPECT_EQ(dialog.GetBreakpoint().PermittedType, c.After) << c.Type;
  }
}

// Task names as the item texts and typed texts give them.
TEST_F(BreakpointDialogs, TaskNamesFromTheTaskField) {
  struct Case {
    const char* Text;
    const char* Name;
  } cases[] = {
      {"Idle (0x00000900)", "Idle"},
      {"NONE", ""},
      {"none", ""},
      {"A (x) B", "A B"},
      {"Idle (", "Idle ("},
      {"Idle)", "Idle)"},
      {"  Main   Task ", "Main Task"},
      {"(a)(b) C", "C"},
  };
  CBreakpointDialog dialog;
  // Without an RTOS window the list holds "none" alone.
  ASSERT_EQ(dialog.comboBoxTaskFilter->count(), 1);
  EXPECT_EQ(dialog.comboBoxTaskFilter->itemText(0), QStringLiteral("none"));
  for (const Case& c : cases) {
    dialog.comboBoxTaskFilter->setEditText(QLatin1String(c.Text));
    EXPECT_EQ(dialog.GetBreakpoint().TaskName, QLatin1String(c.Name)) << c.Text;
  }
}

TEST_F(BreakpointDialogs, PropertiesCancelAndEscapeRunNothingAndWriteNoSettings) {
  SetAndSelect(41);
  for (CLOSE how : {BY_CANCEL, BY_ESCAPE}) {
    Echo echo;
    const int code = RunProperties(
        [](CBreakpointDialog* d) {
          d->lineEditSkipCount->setText(QStringLiteral("7"));
          d->checkBoxEnabled->setChecked(false);
        },
        how);
    EXPECT_EQ(code, how == BY_CANCEL ? 0 : 2);
    EXPECT_TRUE(echo.Of("Break.Edit").isEmpty());
    EXPECT_TRUE(AppData_ChildKeys(kPropertiesGroups).isEmpty());
    EXPECT_EQ(win->GetBreakpointAtSrcLoc(Line(41)).SkipCount, 0u);
    EXPECT_EQ(win->GetBreakpointAtSrcLoc(Line(41)).State, BP_STATE_ON);
  }
}

// ---- data breakpoints ----

TEST_F(BreakpointDialogs, DataDefaultsWithoutStoredSettings) {
  CWatchpointDialog dialog;
  EXPECT_TRUE(dialog.radioButtonExpression->isChecked());
  ASSERT_GT(dialog.comboBoxExpression->count(), 0);
  EXPECT_EQ(dialog.comboBoxExpression->currentText(), dialog.comboBoxExpression->itemText(0));
  EXPECT_TRUE(dialog.checkBoxIgnoreValue->isChecked());
  EXPECT_TRUE(dialog.frameValue->isHidden());
  EXPECT_EQ(dialog.editBoxAddress->text(), QStringLiteral("0"));
  EXPECT_EQ(dialog.comboBoxAddrMask->currentText(), QStringLiteral("0"));
  EXPECT_EQ(dialog.editBoxValue->text(), QStringLiteral("0"));
  EXPECT_EQ(dialog.comboBoxValueMask->currentText(), QStringLiteral("FFFFFFFF"));
  EXPECT_EQ(dialog.comboBoxAccessType->currentText(), QStringLiteral("Read"));
  EXPECT_EQ(dialog.comboBoxAccessSize->currentText(), QStringLiteral("Automatic"));
  // The list: every variable once, in the order of the lower-cased names.
  QStringList items;
  for (int i = 0; i < dialog.comboBoxExpression->count(); ++i)
    items << dialog.comboBoxExpression->itemText(i);
  for (const char* name : {"current_mode", "history", "sensors", "wide_accumulator", "matrix"})
    EXPECT_TRUE(items.contains(QLatin1String(name))) << name;
  QStringList sorted = items;
  std::sort(sorted.begin(), sorted.end(),
            [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  EXPECT_EQ(items, sorted);
}

TEST_F(BreakpointDialogs, DataAccessSizeFollowsTheExpressionSize) {
  CWatchpointDialog dialog;
  struct Case {
    const char* Expression;
    const char* Item;
  } cases[] = {
      {"current_mode", "1 Byte"},
      {"matrix[1][2]", "2 Bytes"},
      {"last_value", "4 Bytes"},
      {"wide_accumulator", "Automatic"},
  };
  for (const Case& c : cases) {
    dialog.comboBoxAccessSize->setCurrentIndex(2);
    dialog.comboBoxExpression->setEditText(QLatin1String(c.Expression));
    I64 size = 0;
    U64 address = 0;
    ASSERT_EQ(dialog.EvaluateExpression(&size, &address), 0) << c.Expression;
    EXPECT_EQ(size, ExpectedSize(QLatin1String(c.Expression))) << c.Expression;
    EXPECT_EQ(dialog.comboBoxAccessSize->currentText(), QLatin1String(c.Item)) << c.Expression;
    EXPECT_TRUE(dialog.buttonBox->button(QDialogButtonBox::Ok)->isEnabled()) << c.Expression;
  }
  // No object of the fixture programs has 3 bytes (the expression reader takes no array casts): the rule
  // by size, over the sizes around the four widths.
  const struct {
    I32 Bytes;
    ACCESS_WIDTHS Width;
  } rule[] = {{-1, AW_ANY}, {0, AW_ANY}, {1, AW_BYTE}, {2, AW_HALF_WORD}, {3, AW_WORD},
              {4, AW_WORD}, {5, AW_ANY}, {8, AW_ANY},  {64, AW_ANY}};
  for (const auto& r : rule) EXPECT_EQ(Watchpoint_AccessWidthForSize(r.Bytes), r.Width) << r.Bytes;
}

TEST_F(BreakpointDialogs, DataOkDisabledForFunctionsAndNonExpressionsAndOtherFrameCollapses) {
  CWatchpointDialog dialog;
  QPushButton* ok = dialog.buttonBox->button(QDialogButtonBox::Ok);
  for (const char* text : {"factorial", "main", "1 +", "no_such_variable", ""}) {
    dialog.comboBoxExpression->setEditText(QLatin1String(text));
    EXPECT_FALSE(ok->isEnabled()) << text;
  }
  dialog.comboBoxExpression->setEditText(QStringLiteral("last_value"));
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(dialog.frameAddress->maximumWidth(), 0);
  EXPECT_GT(dialog.frameExpression->maximumWidth(), 0);
  dialog.radioButtonManual->setChecked(true);
  EXPECT_EQ(dialog.frameExpression->maximumWidth(), 0);
  EXPECT_GT(dialog.frameAddress->maximumWidth(), 0);
  for (const char* address : {"20000100", "0x20000100"}) {
    dialog.editBoxAddress->setText(QLatin1String(address));
    EXPECT_TRUE(ok->isEnabled()) << address;
  }
  for (const char* address : {"xyz", ""}) {
    dialog.editBoxAddress->setText(QLatin1String(address));
    EXPECT_FALSE(ok->isEnabled()) << address;
  }
  // Above 32 bits the address keeps its low 32 bits.
  dialog.editBoxAddress->setText(QStringLiteral("120000100"));
  EXPECT_EQ(dialog.GetWatchpoint().Addr, 0x20000100ull);
  dialog.checkBoxIgnoreValue->setChecked(false);
  dialog.editBoxValue->setText(QStringLiteral("zz"));
  EXPECT_FALSE(ok->isEnabled());
}

// The set mode on the empty record: what the window's "Set Data Breakpoint" shows without a current one.
TEST_F(BreakpointDialogs, DataSetModeOnTheEmptyRecord) {
  CWatchpointDialog dialog;
  dialog.SetWatchpoint(CWatchpoint());
  dialog.SetMode(0);
  EXPECT_TRUE(dialog.radioButtonManual->isChecked());
  EXPECT_EQ(dialog.editBoxAddress->text(), QStringLiteral("00000000"));
  EXPECT_TRUE(dialog.comboBoxExpression->currentText().isEmpty());
  EXPECT_EQ(dialog.comboBoxAccessType->currentText(), QStringLiteral("Write"));
  EXPECT_EQ(dialog.comboBoxAccessSize->currentText(), QStringLiteral("Automatic"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set Data Breakpoint"));
  EXPECT_TRUE(dialog.groupBoxDataLocation->isEnabled());
}

TEST_F(BreakpointDialogs, DataCommandsByModeAndManual) {
  const QString lastValue =
      QStringLiteral("0x%1").arg(FixtureNmAddress("cm4_o0", "last_value"), 8, 16, QLatin1Char('0'));
  // Set on a symbol, value condition ignored.
  {
    Echo echo;
    const int code = RunData(
        win->Form().actionBPSetDialogWP,
        [](CWatchpointDialog* d) {
          d->radioButtonExpression->setChecked(true);
          d->comboBoxExpression->setEditText(QStringLiteral("last_value"));
          d->comboBoxAccessType->setCurrentText(QStringLiteral("Read/Write"));
          d->checkBoxIgnoreValue->setChecked(true);
        },
        BY_OK);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(
        echo.Of("Break.SetOnSymbol"),
        QStringList{"Break.SetOnSymbol (\"last_value\", AT_READ_WRITE, AW_WORD, 0x0, 0xFFFFFFFFFFFFFFFF);"})
        << echo.lines.join(u'\n').toStdString();
  }
  // Set on an address with a mask and a value condition.
  {
    Echo echo;
    RunData(
        win->Form().actionBPSetDialogWP,
        [](CWatchpointDialog* d) {
          d->radioButtonManual->setChecked(true);
          d->editBoxAddress->setText(QStringLiteral("20000100"));
          d->comboBoxAddrMask->setCurrentText(QStringLiteral("000000FF"));
          d->comboBoxAccessType->setCurrentText(QStringLiteral("Write"));
          d->comboBoxAccessSize->setCurrentText(QStringLiteral("2 Bytes"));
          d->checkBoxIgnoreValue->setChecked(false);
          d->editBoxValue->setText(QStringLiteral("2a"));
          d->comboBoxValueMask->setCurrentText(QStringLiteral("FFFFFFFF"));
        },
        BY_OK);
    EXPECT_EQ(echo.Of("Break.SetOnData"),
              QStringList{
                  "Break.SetOnData (0x20000100, 0x000000FF, AT_WRITE_ONLY, AW_HALF_WORD, 0x2A, 0xFFFFFFFF);"})
        << echo.lines.join(u'\n').toStdString();
  }
  win->Refresh();
  ASSERT_EQ(win->BreakpointsModel->GetDataBreakpoints().size(), 2);

  // Edit mode on each: the record's own mask and value condition are shown and named by the command, so the
  // edit replaces the data breakpoint instead of adding a second one.
  struct Edit {
    const char* What;
    QString Select;
    const char* Command;
    QString Echoed;
  } edits[] = {
      {"on data", QStringLiteral("0x20000100"), "Break.EditOnData",
       "Break.EditOnData (0x20000100, 0x000000FF, AT_READ_WRITE, AW_HALF_WORD, 0x2A, 0xFFFFFFFF);"},
      {"on symbol", lastValue, "Break.EditOnSymbol",
       "Break.EditOnSymbol (\"last_value\", AT_READ_ONLY, AW_WORD, 0x0, 0xFFFFFFFFFFFFFFFF);"},
  };
  for (const Edit& e : edits) {
    U64 address = 0;
    ASSERT_TRUE(Breakpoints_ReadHex(e.Select, &address));
    win->SelectAddress(address);
    Echo echo;
    QString title, mask, value;
    bool locationEnabled = true, ignored = false;
    RunData(
        win->Form().actionBPEditDialogWP,
        [&](CWatchpointDialog* d) {
          title = d->windowTitle();
          locationEnabled = d->groupBoxDataLocation->isEnabled();
          mask = d->comboBoxAddrMask->currentText();
          ignored = d->checkBoxIgnoreValue->isChecked();
          value = d->editBoxValue->text();
          d->comboBoxAccessType->setCurrentIndex(QLatin1String(e.Command) == "Break.EditOnData" ? 2 : 0);
        },
        BY_OK);
    EXPECT_EQ(title, QStringLiteral("Edit Data Breakpoint")) << e.What;
    EXPECT_FALSE(locationEnabled) << e.What;
    EXPECT_EQ(echo.Of(e.Command), QStringList{e.Echoed}) << e.What << echo.lines.join(u'\n').toStdString();
    if (QLatin1String(e.Command) == "Break.EditOnData") {
      EXPECT_EQ(mask, QStringLiteral("000000FF"));
      EXPECT_FALSE(ignored);
      EXPECT_EQ(value, QStringLiteral("2A"));
    } else {
      EXPECT_TRUE(ignored);
    }
    win->Refresh();
    EXPECT_EQ(win->BreakpointsModel->GetDataBreakpoints().size(), 2) << e.What;
  }
}

TEST_F(BreakpointDialogs, DataCancelAndEscapeRunNothingButWriteTheSettings) {
  for (CLOSE how : {BY_CANCEL, BY_ESCAPE}) {
    for (const QString& key : AppData_ChildKeys(kDataGroups)) AppData_Remove(kDataGroups, key.mid(1));
    Echo echo;
    const int code = RunData(
        win->Form().actionBPSetDialogWP,
        [](CWatchpointDialog* d) {
          d->radioButtonManual->setChecked(true);
          d->editBoxAddress->setText(QStringLiteral("20000104"));
        },
        how);
    EXPECT_EQ(code, how == BY_CANCEL ? 0 : 2);
    EXPECT_TRUE(echo.Of("Break.SetOnData").isEmpty() && echo.Of("Break.SetOnSymbol").isEmpty());
    EXPECT_EQ(AppData_GetValue(kDataGroups, "Address").toString(), QStringLiteral("20000104"));
    EXPECT_TRUE(AppData_GetValue(kDataGroups, "Manual Data Location").toBool());
  }
  win->Refresh();
  EXPECT_TRUE(win->BreakpointsModel->GetDataBreakpoints().isEmpty());
  // The next opening starts from them.
  CWatchpointDialog dialog;
  EXPECT_TRUE(dialog.radioButtonManual->isChecked());
  EXPECT_EQ(dialog.editBoxAddress->text(), QStringLiteral("20000104"));
}

// ---- tracepoints ----

TEST_F(BreakpointDialogs, TracepointSetClearAndLocationForms) {
  // The echo names the location as typed, and run again it sets the same tracepoint.
  struct Case {
    const char* What;
    const char* Typed;
    bool Stop;
    QString Echoed;
    int Line;
  } cases[] = {
      {"source line", "compute.c:172", false,
       QStringLiteral("Trace.SetPoint (TP_OP_START_TRACE, \"compute.c:172\");"), 172},
      {"again: cleared", "compute.c:172", true, QStringLiteral("Trace.ClearPoint (\"compute.c:172\");"), 0},
      // A function's name gives its declaration line, which has no code: its first line with code.
      {"symbol name", "factorial", true, QStringLiteral("Trace.SetPoint (TP_OP_STOP_TRACE, \"factorial\");"),
       40},
      {"another function", "fibonacci", false,
       QStringLiteral("Trace.SetPoint (TP_OP_START_TRACE, \"fibonacci\");"), 48},
  };
  for (const Case& c : cases) {
    Echo echo;
    const int code = RunTrace(
        [&](CTracepointDialog* d) {
          d->lineEditLocation->setText(QLatin1String(c.Typed));
          (c.Stop ? d->radioButtonStop : d->radioButtonStart)->setChecked(true);
        },
        BY_OK);
    EXPECT_EQ(code, 1) << c.What;
    QStringList trace = echo.Of("Trace.SetPoint") + echo.Of("Trace.ClearPoint");
    EXPECT_EQ(trace, QStringList{c.Echoed}) << c.What << echo.lines.join(u'\n').toStdString();
    if (c.Line == 0) continue;
    // The echo replayed alone sets the tracepoint at the same line.
    ConsoleLines(QStringLiteral("Trace.ClearPoint(\"%1\")").arg(Path(c.Line)));
    ASSERT_TRUE(Settled());
    CCommandConsole::GetInstance()->ExecuteCommand(c.Echoed);
    ASSERT_TRUE(Settled());
    win->Refresh();
    EXPECT_NE(win->BreakpointsModel->FindTracepoint(Path(c.Line)).State, BP_STATE_OFF) << c.What;
  }
  // A disabled tracepoint is cleared as well, whatever the choice.
  ConsoleLines(QStringLiteral("Trace.DisablePoint(\"%1\")").arg(Path(40)));
  ASSERT_TRUE(Settled());
  Echo echo;
  RunTrace([](CTracepointDialog* d) { d->lineEditLocation->setText(QStringLiteral("factorial")); }, BY_OK);
  EXPECT_EQ(echo.Of("Trace.ClearPoint"), QStringList{QStringLiteral("Trace.ClearPoint (\"factorial\");")});
  EXPECT_TRUE(echo.Of("Trace.SetPoint").isEmpty());
}

TEST_F(BreakpointDialogs, TracepointPrefillFromTheCurrentOne) {
  ConsoleLines(QStringLiteral("Trace.SetPoint(TP_OP_STOP_TRACE, \"%1\")").arg(Path(172)));
  ASSERT_TRUE(Settled());
  win->Refresh();
  win->SelectSrcLoc(Line(172));
  bool stop = false;
  QString text;
  RunTrace(
      [&](CTracepointDialog* d) {
        stop = d->radioButtonStop->isChecked();
        text = d->lineEditLocation->text();
      },
      BY_CANCEL);
  EXPECT_TRUE(stop);
  EXPECT_EQ(text, Path(172));
}

// An unresolved or empty location never reaches the trace command: OK waits for one that resolves.
TEST_F(BreakpointDialogs, TracepointOkWaitsForAResolvedLocation) {
  CTracepointDialog dialog;
  QPushButton* ok = dialog.buttonBox->button(QDialogButtonBox::Ok);
  struct Case {
    const char* Text;
    bool Enabled;
  } cases[] = {{"", false},
               {"no_such_place", false},
               {"0x80000000", true},
               {"compute.c:172", true},
               {"compute.c:39", true},
               {"compute.c:9999", false},
               {"factorial", true}};
  for (const Case& c : cases) {
    dialog.lineEditLocation->setText(QLatin1String(c.Text));
    EXPECT_EQ(ok->isEnabled(), c.Enabled) << c.Text;
  }
  // Return in the field accepts as OK does once the location resolves.
  {
    Echo echo;
    const int code = RunTrace(
        [](CTracepointDialog* d) {
          d->lineEditLocation->setFocus();
          d->lineEditLocation->setText(QStringLiteral("fibonacci"));
        },
        BY_RETURN);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(echo.Of("Trace.SetPoint").size() + echo.Of("Trace.ClearPoint").size(), 1)
        << echo.lines.join(u'\n').toStdString();
    ConsoleLines(QStringLiteral("Trace.ClearAllPoints()"));
    ASSERT_TRUE(Settled());
  }
  // Without a current tracepoint the window's dialog opens with an empty field.
  win->SelectSymbol(QStringLiteral("last_value"));
  QString text = QStringLiteral("unset");
  Echo echo;
  for (CLOSE how : {BY_CANCEL, BY_ESCAPE}) {
    const int code = RunTrace([&](CTracepointDialog* d) { text = d->lineEditLocation->text(); }, how);
    EXPECT_EQ(code, how == BY_CANCEL ? 0 : 2);
  }
  EXPECT_TRUE(text.isEmpty());
  EXPECT_TRUE(echo.Of("Trace.SetPoint").isEmpty() && echo.Of("Trace.ClearPoint").isEmpty());
}

// ---- settings file ----

// What Python's configparser finds under AppData after both dialogs were closed by OK: exactly the keys of
// their two tables.
TEST_F(BreakpointDialogs, SettingsFileHoldsExactlyTheKeysOfBothDialogs) {
  SetAndSelect(41);
  RunProperties([](CBreakpointDialog*) {}, BY_OK);
  RunData(
      win->Form().actionBPSetDialogWP, [](CWatchpointDialog*) {}, BY_CANCEL);
  ASSERT_TRUE(AppData_Save());
  const QString conf = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/TARVEX/Corvane.conf");
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral(
                    "import configparser, sys\n"
                    "c = configparser.RawConfigParser(strict=False)\n"
                    "c.optionxform = str\n"
                    "c.read(sys.argv[1])\n"
                    "for k in sorted(c['AppData']):\n"
                    "    k = k.replace('%20', ' ')\n"
                    "    if k.startswith(('BreakpointDialog\\\\', 'DataBreakpointDialog\\\\')): print(k)\n"),
                conf});
  ASSERT_TRUE(python.waitForFinished(60000));
  const QStringList keys = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  QStringList expected;
  for (const char* k : {"RecentExpressionsList", "DoTriggerOnChange", "SkipCount", "FilterTaskID",
                        "ExtraActionMsgBoxText", "ExtraActionConsoleText", "ScriptCallback"})
    expected << QStringLiteral("BreakpointDialog\\") + QLatin1String(k);
  for (const char* k : {"Manual Data Location", "Ingnore Value Conditon", "Symbol Name", "Address",
                        "Address Mask", "Access Condition", "Access Size", "Value", "Value Mask"})
    expected << QStringLiteral("DataBreakpointDialog\\") + QLatin1String(k);
  std::sort(expected.begin(), expected.end());
  QStringList sortedKeys = keys;
  std::sort(sortedKeys.begin(), sortedKeys.end());
  EXPECT_EQ(sortedKeys, expected) << python.readAllStandardError().toStdString();
}

}  // namespace

// ---- the Set/Clear Breakpoint input dialog ----

// It asks for the location in words the user sees (no placeholder title of the form), and its answer runs
// the command that sets the breakpoint.
TEST_F(BreakpointDialogs, SetDialogShowsItsPromptAndSetsTheBreakpoint) {
  QString title, label;
  Echo echo;
  const bool seen = WithDialog<CInputDialog>(
      [&](CInputDialog* d) {
        title = d->GetGroupBox()->title();
        label = d->GetLabel()->isVisible() ? d->GetLabel()->text() : QString();
        d->GetLineEdit()->setText(QStringLiteral("compute_run"));
        d->GetButtonBox()->button(QDialogButtonBox::Ok)->click();
      },
      [&] { Trigger(win->Form().actionBPSetDialog); });
  ASSERT_TRUE(seen);
  EXPECT_NE(title, QStringLiteral("GroupBox"));
  EXPECT_TRUE(title.contains(QStringLiteral("Location")) || label.contains(QStringLiteral("Location")))
      << title.toStdString() << " / " << label.toStdString();
  EXPECT_TRUE(Settled());
  EXPECT_EQ(echo.Of("Break.SetOnSrc"), QStringList{QStringLiteral("Break.SetOnSrc (\"compute_run\");")});
}
