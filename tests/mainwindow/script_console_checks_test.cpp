// A project's script and the console as the user meets them in the wired program: every error shown red
// in the console reaches the project's OnError handler, typed or from the script; every command called
// with one argument too many or one too few says "Wrong parameter count." and runs nothing, typed or from
// the script; an unknown command names where to look.
#include <gtest/gtest.h>

#include <QAction>
#include <QSet>
#include <QTemporaryDir>

#include "commands/command_call_text.h"
#include "commands/command_registry.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "script/script_host.h"
#include "target/device_session.h"
#include "ui/windows/console/console_window.h"

namespace script_console_checks {

const QString kElf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");

I64 Exec(const QString& function) {
  return CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Script.Exec")), function);
}

// The lines the console prints while a line typed there runs, with their classes.
QStringList ErrorLines(const QString& line) {
  QStringList errors;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int messageClass) {
                              if (messageClass == CONSOLE_CLASS_ERROR) errors << text;
                            });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return errors;
}

// OnError counts what it is called with; Fail makes two commands fail from the script.
TEST(ScriptConsoleChecks, ErrorsShownInTheConsoleRunOnError) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString project = WriteSimProject(dir, QStringLiteral("onerror.cvproj"), kElf, QString(),
                                          QStringLiteral("int errors;\n"
                                                         "void OnError (void) {\n"
                                                         "  errors += 1;\n"
                                                         "}\n"
                                                         "int Errors (void) {\n"
                                                         "  return errors;\n"
                                                         "}\n"
                                                         "int Fail (void) {\n"
                                                         "  Window.Show (\"No Such Window\");\n"
                                                         "  Window.Close (\"No Such Window\");\n"
                                                         "  return 0;\n"
                                                         "}\n"));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  const I64 before = Exec(QStringLiteral("Errors"));
  struct Case {
    const char* Line;
    int Errors;  // the error lines it shows, each one call of OnError
  };
  const Case cases[] = {
      {"Window.Show(\"No Such Window\")", 1},
      {"Window.Close(\"No Such Window\")", 1},
      {"demo_filtered", 1},
      {"Target.GetReg(\"PC\", 1, 2)", 1},
      {"Script.Exec(\"Fail\")", 2},
  };
  I64 expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    const QStringList errors = ErrorLines(QString::fromLatin1(c.Line));
    EXPECT_EQ(errors.size(), c.Errors) << errors.join(u'\n').toStdString();
    expected += c.Errors;
    EXPECT_EQ(Exec(QStringLiteral("Errors")), expected);
  }
  EXPECT_FALSE(Script_IsFailed()) << Script_GetLastError().toStdString();
  CProject::Instance()->Close();
}

// A command's name and its alias name, and the number of parameters of every command of that name.
struct NAMES {
  QHash<QString, QSet<int>> Counts;
  void Add(const QString& name, int count) {
    if (!name.isEmpty()) Counts[name.toLower()].insert(count);
  }
};

// The commands whose argument lists hold optional or further arguments: the fewest and the most.
struct RULE {
  const char* Name;
  int Min, Max;
};
constexpr RULE kRules[] = {
    {"File.Open", 0, 1},
    {"File.Close", 0, 1},
    {"File.SaveProjectAs", 0, 1},
    {"Edit.Copy", 0, 1},
    {"Edit.Font", 0, 2},
    {"Edit.DisplayFormat", 0, 2},
    {"Edit.Preference", 2, 4},
    {"Edit.SysVar", 2, 3},
    {"Find.TextInFiles", 0, 1},
    {"Find.TextInTrace", 0, 1},
    {"Window.Show", 1, 2},
    {"Window.Close", 0, 1},
    {"Util.Error", 0, 8},
    {"Script.Exec", 0, 8},
    {"Debug.LoadSnapshot", 0, 1},
    {"Project.SetDevice", 0, 1},
    {"Project.SetQuorixScript", 0, 1},
    {"Project.SetQuorixLogFile", 0, 1},
    {"Project.SetHostIF", 1, 2},
    {"Watch.Quick", 0, 1},
    {"Break.OnChange", 0, 1},
    {"Break.SetOnData", 1, 6},
    {"Break.ClearOnData", 1, 6},
    {"Break.EnableOnData", 1, 6},
    {"Break.DisableOnData", 1, 6},
    {"Break.EditOnData", 1, 6},
    {"Break.SetOnSymbol", 1, 5},
    {"Break.ClearOnSymbol", 1, 5},
    {"Break.EnableOnSymbol", 1, 5},
    {"Break.DisableOnSymbol", 1, 5},
    {"Break.EditOnSymbol", 1, 5},
    {"File.OpenRecent", 0, 1},
    {"File.Load", 0, 2},
    {"File.Locate", 0, 1},
    {"File.Save", 0, 1},
    {"File.SaveAs", 0, 2},
    {"File.SaveCopyAs", 0, 2},
    {"Debug.SaveSnapshot", 0, 2},
    {"Target.SetReg", 2, 3},
    {"Target.GetReg", 1, 2},
    {"Target.WriteU8", 2, 3},
    {"Target.WriteU16", 2, 3},
    {"Target.WriteU32", 2, 3},
    {"Target.WriteU64", 2, 3},
    {"Target.ReadU8", 1, 2},
    {"Target.ReadU16", 1, 2},
    {"Target.ReadU32", 1, 2},
    {"Target.ReadU64", 1, 2},
    {"Target.ReadMemory", 2, 3},
    {"Target.FillMemory", 3, 4},
    {"Target.FillMemoryEx", 4, 5},
    {"Target.SaveMemory", 0, 4},
    {"Target.LoadMemory", 2, 3},
};

// n arguments as the prototype types them: a quoted text for a string parameter, a number otherwise.
QStringList ArgsFor(int id, int n) {
  QStringList args;
  for (int i = 0; i < n; ++i)
    args << (CmdTable_IsStringParam(id, i) ? QStringLiteral("\"s\"") : QStringLiteral("1"));
  return args;
}

// Every command of the table, typed with one argument too many and with one too few: the error line and
// nothing run. A command typed without arguments where its menu item or key would run it so is no call
// with too few.
TEST(ScriptConsoleChecks, WrongArgumentCountsRunNothingTypedOrFromTheScript) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  NAMES names;
  for (int id = 0; id < int(CMD_COUNT); ++id) {
    names.Add(CmdTable_GetCommandName(id), CmdTable_GetParamCount(id));
    names.Add(CmdTable_GetAliasName(id), CmdTable_GetParamCount(id));
  }
  struct CALL {
    int Id;
    int Count;
  };
  QList<CALL> calls;
  for (int id = 0; id < int(CMD_COUNT); ++id) {
    const QString name = CmdTable_GetCommandName(id);
    QAction* action = CmdTable_GetAction(id);
    if (name.isEmpty() || !action) continue;
    const int p = CmdTable_GetParamCount(id);
    int min = p, max = p;
    for (const RULE& r : kRules)
      if (name == QLatin1String(r.Name)) min = r.Min, max = r.Max;
    const QSet<int> counts = names.Counts.value(name.toLower());
    if (max < 8 && !counts.contains(max + 1)) calls.append({id, max + 1});
    const bool menuState = !action->associatedObjects().isEmpty() || !action->shortcut().isEmpty();
    if (min > 0 && !(min == 1 && menuState) && !counts.contains(min - 1)) calls.append({id, min - 1});
  }
  ASSERT_GT(calls.size(), 250);

  // Typed: the error line names the call, and the command's action never fires.
  for (const CALL& call : calls) {
    const QString name = CmdTable_GetCommandName(call.Id);
    const QString line = name + u'(' + ArgsFor(call.Id, call.Count).join(QStringLiteral(", ")) + u')';
    SCOPED_TRACE(line.toStdString());
    int fired = 0;
    auto c = QObject::connect(CmdTable_GetAction(call.Id), &QAction::triggered, [&] { ++fired; });
    const QStringList errors = ErrorLines(line);
    QObject::disconnect(c);
    EXPECT_EQ(fired, 0);
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral(": Wrong parameter count."))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].startsWith(name)) << errors[0].toStdString();
  }

  // From a script: each call in a function of its own, which the interpreter refuses at its '(' without
  // making the call; the script goes on with the next statement.
  QString text = QStringLiteral("void OnProjectLoad (void) {\n}\nint after;\n");
  QList<CALL> scripted;
  for (int id = 0; id < int(CMD_COUNT); ++id) {
    const CCommandEntry& entry = CmdTable_GetEntry(id);
    if (!entry.ScriptFunc || !entry.Action) continue;
    const int p = CmdTable_GetParamCount(id);
    for (const int n : {p + 1, p - 1}) {
      if (n < 0) continue;
      scripted.append({id, n});
      text += QStringLiteral("int F%1 (void) {\n  after = 0;\n  %2 (%3);\n  after = 1;\n  return 0;\n}\n")
                  .arg(scripted.size() - 1)
                  .arg(CmdTable_GetCommandName(id), ArgsFor(id, n).join(QStringLiteral(", ")));
    }
  }
  ASSERT_GT(scripted.size(), 300);
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < scripted.size(); ++i) {
    const CALL& call = scripted[i];
    const QString name = CmdTable_GetCommandName(call.Id);
    SCOPED_TRACE((name + QStringLiteral(" with %1 arguments").arg(call.Count)).toStdString());
    ASSERT_EQ(Script_Load(text), 0) << Script_GetLastError().toStdString();
    int fired = 0;
    auto c = QObject::connect(CmdTable_GetAction(call.Id), &QAction::triggered, [&] { ++fired; });
    const I32 status = Script_CallFunction(QStringLiteral("F%1").arg(i), 1000, {}, nullptr);
    QObject::disconnect(c);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(status, 0);
    const int line = int(lines.indexOf(QStringLiteral("int F%1 (void) {").arg(i))) + 3;
    const int column = 2 + int(name.size()) + 2;
    EXPECT_EQ(Script_GetLastError(),
              QStringLiteral("Wrong parameter count at line %1, column %2").arg(line).arg(column));
  }
  Script_Load(QStringLiteral("void OnProjectLoad (void) {\n}\n"));
}

// The lines the console shows while a line typed there runs: the console's own and the log's.
QStringList* g_logLines = nullptr;
LOG_CONSOLE_SINK g_previousSink = nullptr;
QStringList AllLines(const QString& line) {
  QStringList lines;
  g_logLines = &lines;
  g_previousSink = Log_GetConsoleSink();
  Log_SetConsoleSink([](const QString& text, I32 messageClass) {
    g_logLines->append(text);
    if (g_previousSink) g_previousSink(text, messageClass);
  });
  lines += ConsoleLines(line);
  Log_SetConsoleSink(g_previousSink);
  g_logLines = nullptr;
  return lines;
}

// A symbol's address in the demo as the cross nm lists it.
U64 NmAddress(const char* name) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/demo_cm4.nm.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() == 2 && fields[0] == QLatin1String(name))
      return fields[1].trimmed().toULongLong(nullptr, 16);
  }
  ADD_FAILURE() << "no " << name;
  return ~0ull;
}
U64 MainAddress() { return NmAddress("main"); }

// OnStartupComplete and AfterTargetHalt run inside the script's waits, before the statement after the
// connect or the step: the script reads what they did. Twice in a row, the same.
TEST(ScriptConsoleChecks, HandlersRunInsideTheScriptsWaits) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString project = WriteSimProject(dir, QStringLiteral("handlers.cvproj"), kElf, QString(),
                                          QStringLiteral("int startups;\n"
                                                         "int halts;\n"
                                                         "void OnStartupComplete (void) {\n"
                                                         "  startups += 1;\n"
                                                         "}\n"
                                                         "void AfterTargetHalt (void) {\n"
                                                         "  halts += 1;\n"
                                                         "}\n"
                                                         "int Session (void) {\n"
                                                         "  startups = 0;\n"
                                                         "  halts = 0;\n"
                                                         "  Debug.SetConnectMode (CM_DOWNLOAD_RESET);\n"
                                                         "  if (Debug.Connect () != 0) return 1;\n"
                                                         "  if (startups != 1) return 2;\n"
                                                         "  halts = 0;\n"
                                                         "  if (Debug.StepOver () != 0) return 3;\n"
                                                         "  if (halts != 1) return 4;\n"
                                                         "  if (Debug.StepInto () != 0) return 5;\n"
                                                         "  if (halts != 2) return 6;\n"
                                                         "  if (Debug.Disconnect () != 0) return 7;\n"
                                                         "  return 0;\n"
                                                         "}\n"));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Exec(QStringLiteral("Session")), 0)
        << CConsoleWindow::GetInstance()->GetText().right(3000).toStdString();
    ASSERT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }));
  }
  CProject::Instance()->Close();
}

// A script's error is reported once, where it is, when it happens: a string where a number belongs names
// its line and column before the script's next command runs; a ';' missing at the end of a line names
// that line. No later call adds an error of its own.
TEST(ScriptConsoleChecks, ScriptErrorsNameTheirPlaceOnce) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* Body;
    const char* Error;
  };
  const Case cases[] = {
      {"  int r;\n  r = Window.WaitForUpdateComplete (\"Watched Data 1\");\n  Util.Log (\"next\");\n",
       "Script interpretation failure: wrong identifier type at line 13, column 37"},
      {"  int r;\n  r = 1\n  Util.Log (\"next\");\n",
       "Script interpretation failure: Expected a ';' at line 13, column 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Error);
    // OnProjectLoad takes lines 1 to 5, the function's head line 11: the statement is line 13.
    const QString project =
        WriteSimProject(dir, QStringLiteral("errors.cvproj"), kElf, QString(),
                        QStringLiteral("int Later (void) {\n  return 1;\n}\n\n\nint F (void) {\n") +
                            QString::fromLatin1(c.Body) + QStringLiteral("  return 0;\n}\n"));
    ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
    QStringList lines = AllLines(QStringLiteral("Script.Exec(\"F\")"));
    lines += AllLines(QStringLiteral("Script.Exec(\"Later\")"));
    const QStringList failures = lines.filter(QStringLiteral("Script interpretation failure"));
    EXPECT_EQ(failures, QStringList{QString::fromLatin1(c.Error)}) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("syntax error")).isEmpty()) << lines.join(u'\n').toStdString();
    const qsizetype next = lines.indexOf(QStringLiteral("Next"));
    if (next >= 0) {
      EXPECT_LT(lines.indexOf(QString::fromLatin1(c.Error)), next);
    }
    CProject::Instance()->Close();
  }
}

// The demo's main writes its banner through semihosting before anything else: while the core waits in that
// call for the Terminal's answer, the program runs as the user sees it, typed or from a script
// Debug.IsHalted answers 0 there, and the answer resumes it. A halt the session has taken answers 1, and
// the PC read after it is the halt's.
TEST(ScriptConsoleChecks, IsHaltedAnswersNoDuringASemihostingCall) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const U64 mainAddress = MainAddress();
  const QString project = WriteSimProject(dir, QStringLiteral("semihalt.cvproj"), kElf, QString(),
                                          QStringLiteral("int Connect (void) {\n"
                                                         "  Debug.SetConnectMode (CM_DOWNLOAD_RESET);\n"
                                                         "  Debug.SetResetMode (RM_BREAK_AT_SYMBOL);\n"
                                                         "  return Debug.Connect ();\n"
                                                         "}\n"
                                                         "int Halted (void) {\n"
                                                         "  return Debug.IsHalted ();\n"
                                                         "}\n"
                                                         "int HaltAndReadPC (void) {\n"
                                                         "  Debug.Halt ();\n"
                                                         "  while (Debug.IsHalted () == 0) {\n"
                                                         "    Util.Sleep (10);\n"
                                                         "  }\n"
                                                         "  return Target.GetReg (\"PC\");\n"
                                                         "}\n"));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  ASSERT_EQ(Exec(QStringLiteral("Connect")), 0)
      << CConsoleWindow::GetInstance()->GetText().right(3000).toStdString();
  CDevice* device = CDevice::GetInstance();
  ASSERT_EQ(device->GetCachedPC(), mainAddress);
  EXPECT_EQ(Exec(QStringLiteral("Halted")), 1);

  const U32 atMain = Device_GetStopId();
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  // No GUI event is served meanwhile: the call waits for its answer, with the core halted on the trap.
  ASSERT_EQ(Wait_Until(
                [&] {
                  return Device_GetStopId() != atMain && device->GetState() == DEVICE_STATE_HALTED &&
                                 device->IsRunControlPending()
                             ? 1
                             : 0;
                },
                120000, false),
            WAIT_DONE);
  const QStringList typed = ConsoleLines(QStringLiteral("Debug.IsHalted()"));
  EXPECT_EQ(typed.filter(QStringLiteral("Debug.IsHalted")).filter(QStringLiteral("returns 0x0")).size(), 1)
      << typed.join(u'\n').toStdString();
  EXPECT_EQ(Exec(QStringLiteral("Halted")), 0);

  const I64 pc = Exec(QStringLiteral("HaltAndReadPC"));
  EXPECT_NE(pc, I64(0xFFFFFFFF));
  EXPECT_NE(pc, -1);
  EXPECT_EQ(U64(pc), device->GetCachedPC());
  EXPECT_EQ(Exec(QStringLiteral("Halted")), 1);
  StopSessionIfConnected();
  CProject::Instance()->Close();
}

// A data breakpoint on a symbol, set by the first run, comes back from the user file when the project is
// opened again: the second run's connect still ends at main after the start-up, and its continue still
// runs to the breakpoint's stop. Both runs read the same: armed before the start-up, the breakpoint would
// stop its run to main in the reset handler's .bss loop, and the connect's wait would end there. The stop
// (any value written: the value mask ignores every bit) is the sensor task's write, not the semihosting
// call main makes on the way, which the script's loop must not take for a halt.
TEST(ScriptConsoleChecks, RunsRepeatWithTheUserFilesDataBreakpoint) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const U64 mainAddress = MainAddress();
  const QString project =
      WriteSimProject(dir, QStringLiteral("repeat.cvproj"), kElf, QString(),
                      QStringLiteral("int pc;\n"
                                     "int LastPC (void) {\n"
                                     "  return pc;\n"
                                     "}\n"
                                     "int Run (void) {\n"
                                     "  Debug.SetConnectMode (CM_DOWNLOAD_RESET);\n"
                                     "  Debug.SetResetMode (RM_BREAK_AT_SYMBOL);\n"
                                     "  if (Debug.Connect () != 0) return 1;\n"
                                     "  pc = Target.GetReg (\"PC\");\n"
                                     "  if (pc != 0x%1) return 2;\n"
                                     "  if (Break.SetOnSymbol (\"demo_samples\", AT_WRITE_ONLY, AW_WORD, 0, "
                                     "0xFFFFFFFF) != 0) return 3;\n"
                                     "  if (Debug.Continue () != 0) return 4;\n"
                                     "  while (Debug.IsHalted () == 0) {\n"
                                     "    Util.Sleep (10);\n"
                                     "  }\n"
                                     "  pc = Target.GetReg (\"PC\");\n"
                                     "  if (pc == 0x%1) return 5;\n"
                                     "  if (Debug.Disconnect () != 0) return 6;\n"
                                     "  return 0;\n"
                                     "}\n")
                          .arg(mainAddress, 0, 16));
  I64 stops[2] = {};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
    EXPECT_EQ(Exec(QStringLiteral("Run")), 0)
        << "PC read last: 0x" << std::hex << Exec(QStringLiteral("LastPC"))
        << CConsoleWindow::GetInstance()->GetText().right(3000).toStdString();
    stops[run] = Exec(QStringLiteral("LastPC"));
    StopSessionIfConnected();
    CProject::Instance()->Close();
  }
  EXPECT_EQ(stops[1], stops[0]);
  EXPECT_GE(U64(stops[0]), NmAddress("task_sensor"));
  EXPECT_LT(U64(stops[0]), NmAddress("task_report"));
}

}  // namespace script_console_checks
