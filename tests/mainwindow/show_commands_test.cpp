// The Show commands that place data and code, Elf.GetExprValue, the background-memory-access question,
// Help.About and the find-in-files cases, run as the console and project scripts run them on the fixture
// programs. Addresses, sizes, values and the register a local lives in come from nm and gdb-multiarch
// (expected/show_commands.txt, made by show_commands_expected.py).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include "app/mainwindow/main_window.h"
#include "core/call_stack.h"
#include "expr/expr_services.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_probe.h"
#include "ui/framework/tree_view.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/quick_find_widget.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/memory_usage_window.h"
#include "ui/windows/memory/memory_window.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

// The facts of expected/show_commands.txt: the words after the kind, by the first word after it.
QMap<QString, QStringList> Expected(const QString& kind) {
  QMap<QString, QStringList> facts;
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/show_commands.txt"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return facts;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.size() >= 3 && words[0] == kind) facts[words[1]] = words.mid(2);
  }
  return facts;
}

// The report lines Python rendered for an expression, in order.
QStringList ExpectedReport(const QString& expression) {
  QStringList lines;
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/show_commands.txt"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return lines;
  const QString prefix = QStringLiteral("report ") + expression + QLatin1Char(' ');
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
    if (line.startsWith(prefix)) lines << line.mid(prefix.size());
  return lines;
}

struct RUN {
  QString Error;
  I64 Result = 0;
};

// Runs a command as a project script does: its error (empty on success) and the result it stored.
RUN RunCommand(const char* name, const QStringList& args = {}) {
  CMainWindow* main = MainWindow();
  const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  CmdTable_SetCommandResult(id, 0x5A5A);
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  RUN r{CmdTable_GetCommandError(id), CmdTable_GetCommandResult(id)};
  CmdTable_ResetCommandState(id);
  CCommandConsole::GetInstance()->AddCommandListener(main);
  return r;
}

// Saves a picture of the widget as the window system would draw it, when a folder for pictures is given;
// whether the widget drew anything at all.
bool Picture(QWidget* widget, const char* name) {
  const QPixmap shot = widget->grab();
  const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) shot.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
  return !shot.isNull() && shot.width() > 100 && shot.height() > 50;
}

void ExecProbe(const char* command) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  char answer[256] = {};
  QUORIXARM_ExecCommand(command, answer, sizeof answer);
}

class ShowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ShowMainWindowWired(main);
  }
  void TearDown() override {
    StopSessionIfConnected();
    ExecProbe("SimBackgroundAccess=1");
    WaitFor([] { return false; }, 500);
  }

  QString Open(const char* program) {
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(program) + ".elf";
    const QString path = WriteSimProject(dir, QLatin1String(program) + QStringLiteral(".cvproj"), elf);
    ModalAnswerer dismiss;
    EXPECT_TRUE(OpenProjectFile(path, QLatin1String(program) + QStringLiteral(".elf")));
    return path;
  }

  static void StartAtMain() {
    ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    ConsoleLines(QStringLiteral("Debug.Start()"));
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() &&
                 App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1) == 1 && TargetToGUI_PendingCount() == 0;
        },
        120000));
  }

  CHexEditor* Editor() const {
    auto* window = qobject_cast<CMemoryWindow*>(main->FindWindowByName(QStringLiteral("Memory 1")));
    return window ? window->GetEditor() : nullptr;
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

TEST_F(ShowCommands, DataMemoryMapAndPointerValuesOnTheHaltedTarget) {
  Open("cm4_o0");
  ASSERT_NO_FATAL_FAILURE(StartAtMain());
  const auto nm = Expected(QStringLiteral("nm"));
  ASSERT_FALSE(nm.isEmpty());
  CHexEditor* editor = Editor();
  ASSERT_NE(editor, nullptr);
  auto hex = [](const QString& text) { return text.toULongLong(nullptr, 16); };

  // Show.Data and Show.ValueData: the memory window at the address with the size selected.
  const struct {
    const char* Command;
    QStringList Args;
    U64 Address, Length;
  } memory[] = {
      {"Show.Data", {QStringLiteral("sensors")}, hex(nm["sensors"][0]), hex(nm["sensors"][1])},
      {"Show.Data", {QStringLiteral("history")}, hex(nm["history"][0]), hex(nm["history"][1])},
      // A plain address has no size: the second argument gives it, in hexadecimal.
      {"Show.Data", {nm["matrix"][0], QStringLiteral("20")}, hex(nm["matrix"][0]), 0x20},
      // The pointer's target with the size of the symbol there.
      {"Show.ValueData", {QStringLiteral("active_sensor")}, hex(nm["sensors"][0]), hex(nm["sensors"][1])},
  };
  for (const auto& row : memory) {
    SCOPED_TRACE(row.Command + (" " + row.Args.join(u',').toStdString()));
    const RUN r = RunCommand(row.Command, row.Args);
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(editor->GetCursorAddress(), row.Address);
    EXPECT_EQ(editor->GetSelectionAnchor(), row.Address);
    EXPECT_EQ(editor->GetSelectionLength(), row.Length);
  }

  // Failures, and bad texts, leave the memory window where it was.
  const U64 before = editor->GetCursorAddress();
  const struct {
    const char* Command;
    QString Arg;
    QString Error;
  } failures[] = {
      {"Show.ValueSource", QStringLiteral("sensors[2].next"), QStringLiteral("NULL-pointer.")},
      {"Show.ValueData", QStringLiteral("current_mode"), QStringLiteral("Not a pointer symbol.")},
      {"Show.ValueDisassembly", QString(), QStringLiteral("Not a pointer symbol.")},
      {"Show.Data", QStringLiteral("no_such_symbol"),
       QStringLiteral("Could not resolve the data location of this symbol.")},
      {"Show.Data", QString(100000, u'x'), QString()},
      {"Show.Data", QStringLiteral("(sensors"), QString()},
      {"Show.Data", QString::fromUtf8("sen\0sors", 8), QString()},
      {"Show.MemoryMap", QStringLiteral("(history"), QString()},
      {"Show.MemoryMap", QStringLiteral("0xF0000000"), QStringLiteral("Not contained in memory map.")},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.Command + (" " + row.Arg.left(30).toStdString()));
    const RUN r = RunCommand(row.Command, {row.Arg});
    if (row.Error.isEmpty())
      EXPECT_FALSE(r.Error.isEmpty());
    else
      EXPECT_EQ(r.Error, row.Error);
    EXPECT_EQ(r.Result, -1);
    EXPECT_EQ(editor->GetCursorAddress(), before);
  }

  // Show.MemoryMap of 0x10 with size 8 zooms to 0 .. 0x50: the same view as that zoom asked directly, and
  // not that of another one.
  CMemoryUsageWindow* usage = CMemoryUsageWindow::GetInstance();
  ASSERT_TRUE(RunCommand("Show.MemoryMap", {QStringLiteral("0x10"), QStringLiteral("8")}).Error.isEmpty());
  EXPECT_TRUE(usage->IsOpen());
  // Once laid out in its dock, the window zooms by its final height.
  const int height = usage->Layout().DrawArea.height();
  WaitFor([&] { return usage->Layout().DrawArea.height() != height; }, 1000);
  ASSERT_TRUE(RunCommand("Show.MemoryMap", {QStringLiteral("0x10"), QStringLiteral("8")}).Error.isEmpty());
  const double scale = usage->Layout().YScale;
  const int slider = usage->GetZoomSlider()->value();
  usage->ScaleToFit(0, 0x100);
  EXPECT_NE(usage->Layout().YScale, scale);
  usage->ScaleToFit(0, 0x50);
  EXPECT_DOUBLE_EQ(usage->Layout().YScale, scale);
  EXPECT_EQ(usage->GetZoomSlider()->value(), slider);

  // An odd code pointer (a Thumb function's address) shows the even address in the disassembly.
  const U64 reducer = hex(Expected(QStringLiteral("value"))["reducer"][0]);
  ASSERT_EQ(reducer & 1, 1u);
  ASSERT_TRUE(RunCommand("Show.ValueDisassembly", {QStringLiteral("reducer")}).Error.isEmpty());
  CDisassemblyWindow* dasm = CDisassemblyWindow::GetInstance();
  ASSERT_TRUE(WaitFor([&] { return dasm->GetLineOfAddr(reducer & ~1ull) >= 0; }, 120000));
  EXPECT_EQ(dasm->GetCursorPos().y(), dasm->GetLineOfAddr(reducer & ~1ull));
  // The pointer's target function in the source, its name selected.
  ASSERT_TRUE(RunCommand("Show.ValueSource", {QStringLiteral("reducer")}).Error.isEmpty());
  EXPECT_EQ(CSourceWindow::GetInstance()->GetEditor()->GetSelectedText(), QStringLiteral("add_reducer"));
}

TEST_F(ShowCommands, DataOfARegisterVariableShowsItsRegister) {
  const auto reg = Expected(QStringLiteral("register"));
  ASSERT_TRUE(reg.contains(QStringLiteral("fibonacci")));
  Open("cm4_o2");
  ASSERT_NO_FATAL_FAILURE(StartAtMain());
  CDevice* device = CDevice::GetInstance();
  const U64 entry = FixtureNmAddress("cm4_o2", "fibonacci") & ~1ull;
  ConsoleLines(QStringLiteral("Debug.RunTo(\"fibonacci\")"));
  ASSERT_TRUE(WaitFor(
      [&] {
        return device->IsHaltedFlag() && device->GetCachedPC() == entry && TargetToGUI_PendingCount() == 0;
      },
      120000));
  auto* window = qobject_cast<CRegisterWindow*>(main->FindWindowByName(QStringLiteral("Registers 1")));
  ASSERT_NE(window, nullptr);
  // The register window has taken in the halt, and the call stack, whose selected frame gives the scope
  // names are looked up in, has been read at it.
  ASSERT_TRUE(WaitFor([&] { return window->FindItem(QStringLiteral("R0"), Qt::CaseInsensitive).isValid(); }));
  CCallStack* stack = CCallStack::GetInstance();
  ASSERT_TRUE(WaitFor([&] {
    const CCallFrame& frame = stack->GetSelectedFrame();
    return !stack->IsReadPending() && frame.PCStatus == FRAME_STATUS_VALID && frame.PC == entry;
  }));
  const RUN r = RunCommand("Show.Data", {QStringLiteral("n")});
  ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
  EXPECT_TRUE(window->IsOpen());
  const QModelIndex current = window->GetTreeView()->currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_EQ(current.siblingAtColumn(0).data().toString().toLower(),
            reg[QStringLiteral("fibonacci")].value(1));
}

TEST_F(ShowCommands, DefinitionDeclarationTraceAndPcLine) {
  Open("cm4_o0");
  CSourceWindow* source = CSourceWindow::GetInstance();
  for (const char* command : {"Show.Definition", "Show.Declaration"}) {
    SCOPED_TRACE(command);
    const RUN r = RunCommand(command, {QStringLiteral("factorial")});
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_TRUE(source->GetActiveFile().Path.endsWith(QStringLiteral("/compute.c")));
    EXPECT_EQ(source->GetEditor()->GetSelectedText(), QStringLiteral("factorial"));
  }
  EXPECT_EQ(RunCommand("Show.Definition", {QStringLiteral("7")}).Error,
            QStringLiteral("No source code definition information."));
  EXPECT_EQ(RunCommand("Show.Declaration", {QStringLiteral("no_such")}).Error,
            QStringLiteral("No source code declaration information."));

  QSignalSpy selected(main, &CWindow::BacktraceSelected);
  EXPECT_TRUE(RunCommand("Show.InstTrace", {QStringLiteral("0x10")}).Error.isEmpty());
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.first().first().toLongLong(), 16);
  EXPECT_EQ(RunCommand("Show.InstTrace", {QStringLiteral("ten")}).Error, QStringLiteral("Not a number."));
  EXPECT_EQ(selected.size(), 1);
  EXPECT_TRUE(RunCommand("Show.PCLine").Error.isEmpty());
  EXPECT_TRUE(
      RunCommand("Show.PCLine", {QStringLiteral("1")}).Error.startsWith(QStringLiteral("Wrong parameter")));
}

TEST(ExprValue, ValuesEqualGdbAndTheReportEqualsPython) {
  MainWindow();
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  {
    ModalAnswerer dismiss;
    ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("value.cvproj"), elf), "cm4_o0.elf"));
  }
  ASSERT_FALSE(CDevice::GetInstance()->IsConnected());
  const auto values = Expected(QStringLiteral("value"));
  ASSERT_FALSE(values.isEmpty());
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const RUN r = RunCommand("Elf.GetExprValue", {it.key()});
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    // gdb prints the value in the object's own width.
    const int bytes = it.value().value(1).toInt();
    const U64 mask = bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
    EXPECT_EQ(static_cast<U64>(r.Result) & mask, it.value().value(0).toULongLong(nullptr, 16));
  }

  for (const QString& expression :
       {QStringLiteral("sensors[1].gain"), QStringLiteral("sensors[1].scale"),
        QStringLiteral("sensors[0].samples"), QStringLiteral("sensors[1].flags.level")}) {
    SCOPED_TRACE(expression.toStdString());
    const QStringList expected = ExpectedReport(expression);
    ASSERT_GE(expected.size(), 5);
    QStringList lines;
    {
      CLogFile log;
      EXPECT_TRUE(RunCommand("Elf.GetExprValue", {expression}).Error.isEmpty());
      lines = log.Lines();
    }
    const qsizetype start = lines.indexOf(expression);
    ASSERT_GE(start, 1) << lines.join(u'\n').toStdString();
    const QString rule(112, QLatin1Char('-'));
    ASSERT_GT(lines.size(), start + 5 + expected.size());
    // The log file puts its own columns before the first line.
    EXPECT_TRUE(lines[start - 1].endsWith(rule));
    EXPECT_EQ(lines[start + 1], rule);
    // double, decimal, hexadecimal, bytes; then location and type; then the size.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[start + 2 + i], expected[i]);
    EXPECT_TRUE(lines[start + 6].startsWith(QStringLiteral("data location: ")));
    EXPECT_TRUE(lines[start + 7].startsWith(QStringLiteral("data type: ")));
    // The size (or the error lines of an evaluation that read nothing), then the closing rule.
    for (int i = 4; i < expected.size(); ++i) EXPECT_EQ(lines[start + 4 + i], expected[i]);
    EXPECT_EQ(lines[start + 4 + expected.size()], rule);
  }

  // Errors: the count, texts that make no node, and an evaluation that fails with a node.
  EXPECT_TRUE(RunCommand("Elf.GetExprValue").Error.startsWith(QStringLiteral("Wrong parameter count")));
  for (const QString& bad :
       {QString(100000, u'x'), QStringLiteral("(sensors"), QStringLiteral("sensors)"),
        QString::fromUtf8("sen\0sors", 8), QStringLiteral("(no_such_type)1"), QStringLiteral("no_such")}) {
    SCOPED_TRACE(bad.left(30).toStdString());
    const RUN r = RunCommand("Elf.GetExprValue", {bad});
    EXPECT_EQ(r.Result, -1);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Error parsing expression")) ||
                r.Error.startsWith(QStringLiteral("Error evaluating expression. ")))
        << r.Error.toStdString();
  }
}

TEST_F(ShowCommands, BackgroundAccessQuestionOncePerLoad) {
  if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) GTEST_SKIP() << "python3 needed";
  CMessageBox::ResetDoNotShowAgain();
  ExecProbe("SimBackgroundAccess=2");
  // The demo firmware runs until halted.
  const QString project = Open("demo_cm4");
  ASSERT_NO_FATAL_FAILURE(StartAtMain());
  ASSERT_EQ(CDevice::GetInstance()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA), 2);
  const QString title = QStringLiteral("Background Memory Access Emulation");

  // Another box open: the answer is No without a question.
  {
    ModalAnswerer answer([&](QWidget* w) {
      if (w->windowTitle() == QStringLiteral("Busy")) main->AskAllowBMAEmulation();
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
    CMessageBox::ShowInfo(QStringLiteral("Busy"), QStringLiteral("busy"));
    EXPECT_EQ(answer.Seen(), QStringList{QStringLiteral("Busy")});
  }
  EXPECT_EQ(App_GetSysVarValue(VAR_ALLOW_BMA_EMULATION, -1), 0);
  StopSessionIfConnected();

  // A new load asks again, through the online update while the target runs with a memory window that
  // refreshes; a permanent Yes goes into the project file.
  {
    ModalAnswerer dismiss;
    ASSERT_TRUE(OpenProjectFile(project, "demo_cm4.elf"));
  }
  ASSERT_NO_FATAL_FAILURE(StartAtMain());
  auto* memory = qobject_cast<CMemoryWindow*>(main->FindWindowByName(QStringLiteral("Memory 1")));
  ASSERT_NE(memory, nullptr);
  main->ShowWindow(memory, false);
  memory->GetEditor()->GetAutoUpdateTimer()->setInterval(500);
  ASSERT_TRUE(main->IsBackgrMemAccRequired());
  QStringList texts;
  ModalAnswerer answer([&](QWidget* w) {
    if (auto* box = qobject_cast<CMessageBox*>(w)) {
      texts << box->GetMessageLabel()->text();
      EXPECT_TRUE(Picture(box, "background_access_question.png"));
      box->GetDoNotShowAgainCheckBox()->setChecked(true);
    }
    if (!ModalAnswerer::Click(w, QStringLiteral("&Yes"))) ModalAnswerer::Click(w, QStringLiteral("Yes"));
  });
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  EXPECT_TRUE(WaitFor([&] { return answer.Seen().contains(title); }, 120000));
  EXPECT_TRUE(WaitFor([] { return App_GetSysVarValue(VAR_ALLOW_BMA_EMULATION, -1) == 1; }, 120000));
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts.first().contains(QStringLiteral("Enable background memory access emulation?")));
  // Asked once: a further call neither asks nor changes the answer.
  main->AskAllowBMAEmulation();
  EXPECT_EQ(answer.Seen().count(title), 1);
  memory->GetEditor()->GetAutoUpdateTimer()->setInterval(0);

  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import re,sys; t=open(sys.argv[1]).read(); "
                               "print(re.findall(r'VAR_ALLOW_BMA_EMULATION\\W+(\\w+)', t))"),
                project});
  ASSERT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("['1']"));
  CMessageBox::ResetDoNotShowAgain();
}

TEST(HelpAbout, ShowsTheVersionInAModalBox) {
  CMainWindow* main = MainWindow();
  QString text;
  ModalAnswerer answer([&](QWidget* w) {
    if (QTextEdit* edit = w->findChild<QTextEdit*>(QStringLiteral("textEdit"))) text = edit->toPlainText();
    EXPECT_TRUE(Picture(w, "about_box.png"));
    ModalAnswerer::Click(w, QStringLiteral("  OK  "));
  });
  EXPECT_TRUE(RunCommand("Help.About").Error.isEmpty());
  EXPECT_EQ(answer.Seen(), QStringList{QStringLiteral("About Corvane")});
  EXPECT_TRUE(text.contains(App_GetVersion())) << text.toStdString();
  // The build date and the build time, each in its own paragraph.
  EXPECT_TRUE(
      text.contains(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d\\n\\d\\d:\\d\\d:\\d\\d"))))
      << text.toStdString();
  EXPECT_TRUE(main->findChildren<QDialog*>(QStringLiteral("AboutDialog")).isEmpty());
  EXPECT_TRUE(
      RunCommand("Help.About", {QStringLiteral("x")}).Error.startsWith(QStringLiteral("Wrong parameter")));
}

TEST(FindInFilesOptions, KeptBetweenUsesAndTwoArgumentsRefused) {
  MainWindow();
  CFindReplaceDialog* dialog = CFindReplaceDialog::GetInstance();
  EXPECT_TRUE(RunCommand("Find.TextInFiles", {QStringLiteral("a"), QStringLiteral("b")})
                  .Error.startsWith(QStringLiteral("Wrong parameter count")));
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_TRUE(RunCommand("Find.TextInFiles", {QStringLiteral("needle")}).Error.isEmpty());
  auto* matchCase = dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxMatchCase"));
  ASSERT_NE(matchCase, nullptr);
  const bool was = matchCase->isChecked();
  matchCase->setChecked(!was);
  dialog->hide();
  ASSERT_TRUE(RunCommand("Find.TextInFiles", {QStringLiteral("other")}).Error.isEmpty());
  EXPECT_EQ(matchCase->isChecked(), !was);
  EXPECT_EQ(dialog->GetOptions().MatchCase, !was);
  EXPECT_EQ(dialog->GetFindWhatBox()->currentText(), QStringLiteral("other"));
  matchCase->setChecked(was);
  dialog->hide();
}

// Ctrl+F over a word selected in the focused source editor: the quick-find popup in text mode with the word,
// and the call echoed with it. On an X server the key goes through the window system and the popup is
// pictured; without one the action stands in for the key.
TEST(QuickFindScreen, CtrlFSearchesTheFocusedWindowsSelection) {
  CMainWindow* main = MainWindow();
  const bool x = QGuiApplication::platformName() == QLatin1String("xcb");
  main->resize(1100, 800);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("ctrl_f.c"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("int counter;\nint other;\n");
  }
  CSourceWindow* source = CSourceWindow::GetInstance();
  ConsoleLines(QStringLiteral("Window.Show(\"Source\")"));
  source->Open(path);
  ASSERT_TRUE(source->GetActiveFile().Path.endsWith(QStringLiteral("ctrl_f.c")));
  source->SelectSrcLoc(CSrcLoc{source->GetActiveFile().FileNo, 1, 5, 0}, 7, true, false);
  CSourceEditor* editor = source->GetEditor();
  ASSERT_EQ(editor->GetSelectedText(), QStringLiteral("counter"));
  main->activateWindow();
  editor->setFocus();
  if (x) {
    ASSERT_TRUE(WaitFor([editor] { return editor->hasFocus(); }, 120000));
  }
  QStringList echo;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { echo << text; });
  if (x)
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
  else
    main->findChild<QAction*>(QStringLiteral("actionFindText"))->trigger();
  QObject::disconnect(c);
  CQuickFindWidget* popup = CQuickFindWidget::GetOpenInstance();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetLineEdit()->text(), QStringLiteral("counter"));
  EXPECT_EQ(popup->GetTitleLabel()->text(), QStringLiteral("Find Text"));
  // The selection the popup opens with is no search yet: the echo comes with the text accepted.
  EXPECT_FALSE(echo.join(u'|').contains(QStringLiteral("Find.Text"))) << echo.join(u'|').toStdString();
  const QByteArray shots = qgetenv("CORVANE_SCREENSHOT_DIR");
  if (x && !shots.isEmpty()) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, 120000));
    QTest::qWait(200);
    EXPECT_TRUE(main->screen()->grabWindow(0).save(QString::fromLocal8Bit(shots) +
                                                   QStringLiteral("/quick_find_ctrl_f.png")));
  }
  echo.clear();
  c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                       [&](const QString& text, int) { echo << text; });
  // Return steps on to the next match; Escape ends the search there, which the echo records.
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
  EXPECT_TRUE(echo.isEmpty()) << echo.join(u'|').toStdString();
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Escape);
  QObject::disconnect(c);
  EXPECT_EQ(echo, QStringList{QStringLiteral("Find.Text (\"counter\");")});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  source->CloseAll();
  main->hide();
}

}  // namespace
