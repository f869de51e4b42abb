// The "TargetInterface" object of plug-in scripts on the simulated boards, through the wired program's
// Target and Util commands: memory against the cross binutils (target_image.py), registers against the
// Target commands, every argument error with its exact text, and a running target without background
// memory access.
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "ecmascript/context.h"
#include "foundation/app.h"
#include "platform/quorix/quorix.h"
#include "plugins_test_support.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

struct BOARD {
  const char* Device;
  const char* Program;
  U64 Ram;  // a free stretch of RAM above the program's data
};
const BOARD kCm4 = {"CVSIM-M4F", "cm4_o0", 0x20001000};
const BOARD kRv32 = {"CVSIM-RV32", "rv32imac", 0x80001000};

QString ProgramPath(const BOARD& board) { return FixtureProgram(board.Program); }

// Runs target_image.py; its standard output, and whether it exited with 0.
QString Image(const QStringList& args, bool* ok) {
  QProcess python;
  python.start(QStringLiteral("python3"),
               QStringList{QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/target_image.py")} + args);
  python.waitForFinished(120000);
  *ok = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
  return QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
}

void ExecProbe(const char* command) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  char answer[256] = {};
  QUORIXARM_ExecCommand(command, answer, sizeof answer);
}

// Helpers the tests call in the script: bytes and words as hex texts.
const char kScript[] =
    "function hex2(n) { return (n < 16 ? '0' : '') + n.toString(16); }\n"
    "function bytes(a, n) {\n"
    "  var b = TargetInterface.peekBytes(a, n);\n"
    "  if (b == undefined) return 'none';\n"
    "  var s = '';\n"
    "  for (var i = 0; i < b.length; i++) s += hex2(b[i]);\n"
    "  return s;\n"
    "}\n"
    "function words(a, n) {\n"
    "  var s = '';\n"
    "  for (var i = 0; i < n; i += 4) {\n"
    "    var w = TargetInterface.peekWord(a + i);\n"
    "    for (var k = 0; k < 4; k++) { s += hex2(w % 256); w = Math.floor(w / 256); }\n"
    "  }\n"
    "  return s;\n"
    "}\n"
    "function init() {}\n";

class TargetInterface : public PluginScripts, public ::testing::WithParamInterface<BOARD> {
 protected:
  void SetUp() override {
    // First: the console window installs its own log sink when it is made.
    main = MainWindow();
    PluginScripts::SetUp();
  }
  void TearDown() override {
    if (CDevice::GetInstance()->IsConnected()) Stop();
    ExecProbe("SimBackgroundAccess=1");
    PluginScripts::TearDown();
  }

  void Open(const BOARD& board) {
    if (CDevice::GetInstance()->IsConnected()) Stop();
    OpenProgram(main, dir, board.Device, ProgramPath(board));
    if (HasFatalFailure()) return;
    // The register model answers for the core just configured.
    CRegistersDataModel::GetInstance()->BuildCoreRegisterGroup();
    const QString scriptPath = Write(QStringLiteral("ti.js"), kScript);
    ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, scriptPath), 0);
    script = scripts->FindScript(scriptPath);
  }

  // Debug.Start; halted at main, or running when the reset mode says so.
  void Start(const char* resetMode) {
    ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleLines(QStringLiteral("Debug.SetResetMode(%1)").arg(QLatin1String(resetMode)));
    ConsoleLines(QStringLiteral("Debug.Start()"));
    const bool halts = QLatin1String(resetMode) != QLatin1String("RM_RESET_AND_RUN");
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && App_GetSysVarValue(VAR_INITIAL_PROGRAM_OP_COMPLETE, -1) == 1 &&
                 (!halts || App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1) == 1) &&
                 device->IsHaltedFlag() == halts && device->FindQueuedJob(JT_ANY, 4, 0) < 0 &&
                 TargetToGUI_PendingCount() == 0;
        },
        60000));
  }

  void Stop() {
    ConsoleLines(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
  }

  // The value of the expression in the script; undefined when it threw.
  ESValue Eval(const QString& expression) { return EvalIn(script, expression); }
  QString Text(const QString& expression) { return Eval(expression).text(); }
  double Number(const QString& expression) {
    const ESValue v = Eval(expression);
    EXPECT_TRUE(v.isNumber()) << expression.toStdString();
    return v.asNumber();
  }

  CMainWindow* main = nullptr;
  CJavaScript* script = nullptr;
};

}  // namespace

// Memory and registers of the program halted at main, as the cross binutils and the Target commands see
// them.
TEST_P(TargetInterface, ReadsAndWritesTheHaltedTarget) {
  const BOARD board = GetParam();
  Open(board);
  Start("RM_BREAK_AT_SYMBOL");
  bool ok = false;
  const QStringList ranges =
      Image({QStringLiteral("ranges"), ProgramPath(board)}, &ok).split(QLatin1Char('\n'));
  ASSERT_TRUE(ok) << ranges.join(QLatin1Char('\n')).toStdString();
  const QStringList flash = ranges.value(0).split(QLatin1Char(' '));
  const QStringList data = ranges.value(1).split(QLatin1Char(' '));
  const QString flashDump = dir.filePath(QStringLiteral("flash.bin"));
  const QString dataDump = dir.filePath(QStringLiteral("data.bin"));
  QFile out(flashDump);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray::fromHex(Text(QStringLiteral("bytes(%1, %2)").arg(flash[1], flash[2])).toLatin1()));
  out.close();
  out.setFileName(dataDump);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray::fromHex(Text(QStringLiteral("words(%1, %2)").arg(data[1], data[2])).toLatin1()));
  out.close();
  const QString compared = Image({QStringLiteral("check"), ProgramPath(board), flashDump, dataDump}, &ok);
  EXPECT_TRUE(ok) << compared.toStdString();

  // A 40-bit value at a 32-bit program: the low 32 bits land, the whole value comes back.
  const QString ram = QStringLiteral("0x%1").arg(board.Ram, 0, 16);
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.pokeWord(%1 + 4, 0x77777777)").arg(ram)),
            double(0x77777777));
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.pokeWord(%1, 0x12345678AB)").arg(ram)),
            double(0x12345678ABull));
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.peekWord(%1)").arg(ram)), double(0x345678AB));
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.peekWord(%1 + 4)").arg(ram)), double(0x77777777));

  // Sixteen bytes whose fifth is 0x20; then sixteen equal ones.
  for (int i = 0; i < 4; ++i)
    Eval(QStringLiteral("TargetInterface.pokeWord(%1 + %2, %3)")
             .arg(ram)
             .arg(4 * i)
             .arg(i == 1 ? 0x11111120 : 0x11111111));
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.findByte(%1, 16, 0x120)").arg(ram)), 4);
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.findNotByte(%1, 16, 0x11)").arg(ram)), 4);
  for (int i = 0; i < 4; ++i)
    Eval(QStringLiteral("TargetInterface.pokeWord(%1 + %2, 0x55555555)").arg(ram).arg(4 * i));
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.findNotByte(%1, 16, 0x55)").arg(ram)), -1);
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.findByte(%1, 16, 0x56)").arg(ram)), -1);

  // Two reads share one Array: the first variable shows the second read.
  EXPECT_EQ(Text(QStringLiteral("var first = TargetInterface.peekBytes(%1, 4);\n"
                                "var second = TargetInterface.peekBytes(%1 + 4, 2);\n"
                                "(first == second) + ':' + first.length + ':' + first[0]")
                     .arg(ram)),
            QStringLiteral("true:2:85"));

  // Registers: the halted PC, and a written register as Target.GetReg reads it.
  EXPECT_EQ(U64(Number(QStringLiteral("TargetInterface.getRegister('PC')"))),
            CDevice::GetInstance()->GetCachedPC())
      << TakeLines().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.setRegister('R1', 0x1234ABCD)")), double(0x1234ABCD));
  EXPECT_EQ(
      CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Target.GetReg")), QStringLiteral("R1")),
      0x1234ABCD);
  EXPECT_EQ(Number(QStringLiteral("TargetInterface.getRegister('R1')")), double(0x1234ABCD));

  // A message goes to the console; its call's value is the text.
  TakeLines();
  EXPECT_EQ(Text(QStringLiteral("TargetInterface.message('tasks: 3')")), QStringLiteral("tasks: 3"));
  const QStringList printed = TakeLines();

  EXPECT_TRUE(printed.contains(Shown(QStringLiteral("tasks: 3"))))
      << printed.join(QLatin1Char('\n')).toStdString();
}

// Every argument error of the object with its exact text and the value the call gives.
TEST_P(TargetInterface, RefusesBadArguments) {
  const BOARD board = GetParam();
  Open(board);
  Start("RM_BREAK_AT_SYMBOL");
  const QString count = QStringLiteral("Invalid number of function arguments: ");
  const QString numeric =
      QStringLiteral("invalid function argument(s). All arguments must have numeric type");
  const QString range = QStringLiteral("expected a function argument at position 1 in range [1..0x7FFFFFFF]");
  const QString type = QStringLiteral("function argument %1 has invalid type %2");
  const struct {
    const char* Call;
    QString Message;
    const char* Value;  // the call's value as text
  } rows[] = {
      {"TargetInterface.peekWord()", count + QStringLiteral("0"), "undefined"},
      {"TargetInterface.peekWord(1, 2)", count + QStringLiteral("2"), "undefined"},
      {"TargetInterface.peekWord('1')", type.arg(0).arg(QLatin1String("STRING")), "undefined"},
      {"TargetInterface.peekWord(null)", type.arg(0).arg(QLatin1String("NULL")), "undefined"},
      {"TargetInterface.pokeWord(1)", count + QStringLiteral("1"), "undefined"},
      {"TargetInterface.pokeWord(true, 1)", type.arg(0).arg(QLatin1String("BOOL")), "undefined"},
      {"TargetInterface.pokeWord(1, {})", type.arg(1).arg(QLatin1String("OBJECT")), "undefined"},
      {"TargetInterface.peekBytes(1)", numeric, "undefined"},
      {"TargetInterface.peekBytes(1, '4')", numeric, "undefined"},
      {"TargetInterface.peekBytes(1, 0)", range, "undefined"},
      {"TargetInterface.peekBytes(1, 0x80000000)", range, "undefined"},
      {"TargetInterface.findByte(1, 4)", numeric, "-1"},
      {"TargetInterface.findByte(1, 0, 3)", range, "-1"},
      {"TargetInterface.findNotByte(1, 0x80000000, 3)", range, "-1"},
      {"TargetInterface.findNotByte(1, 4, undefined)", numeric, "-1"},
      {"TargetInterface.message(5)", type.arg(0).arg(QLatin1String("NUMBER")), "0"},
      {"TargetInterface.message()", type.arg(0).arg(QLatin1String("UNDEF")), "0"},
      {"TargetInterface.message(true, 'x')", type.arg(0).arg(QLatin1String("BOOL")), "0"},
      {"TargetInterface.getRegister()", count + QStringLiteral("0"), "undefined"},
      {"TargetInterface.getRegister(15)", type.arg(0).arg(QLatin1String("NUMBER")), "undefined"},
      {"TargetInterface.setRegister('R1')", count + QStringLiteral("1"), "undefined"},
      {"TargetInterface.setRegister(1, 2)", type.arg(0).arg(QLatin1String("NUMBER")), "undefined"},
      {"TargetInterface.setRegister('R1', '2')", type.arg(1).arg(QLatin1String("STRING")), "undefined"},
  };
  TakeLines();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Call);
    EXPECT_EQ(Text(QStringLiteral("'' + ") + QLatin1String(row.Call)), QLatin1String(row.Value));
    EXPECT_EQ(TakeLines(), QStringList{QStringLiteral("Ti.js:1:") + row.Message});
  }
}

// A running target without background memory access: the reads warn and give nothing.
TEST_P(TargetInterface, RunningTargetWithoutBackgroundAccess) {
  const BOARD board = GetParam();
  Open(board);
  ExecProbe("SimBackgroundAccess=0");
  Start("RM_BREAK_AT_SYMBOL");
  // Run on in the program's endless loop: left to itself the program ends in a semihosting exit, which halts
  // the core and lets the write through on a slow machine.
  const QList<ELF_SYM_HANDLE> loop =
      ELFW_FindSymbolsByName(QStringLiteral("end_loop"), true, false, false, false, true);
  ASSERT_FALSE(loop.isEmpty());
  ConsoleLines(QStringLiteral("Target.SetReg(\"PC\", 0x%1)").arg(ELFW_GetSymbolAddr(loop.first()), 0, 16));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor(
      [&] {
        return !device->IsHaltedFlag() && device->FindQueuedJob(JT_ANY, 4, 0) < 0 &&
               TargetToGUI_PendingCount() == 0;
      },
      120000));
  ASSERT_FALSE(CDevice::GetInstance()->IsBackgroundMemAccessAvailable());
  TakeLines();
  EXPECT_EQ(Text(QStringLiteral("'' + TargetInterface.peekWord(0x%1)").arg(board.Ram, 0, 16)),
            QStringLiteral("undefined"));
  const QStringList lines = TakeLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0],
            QStringLiteral("Invalid command usage: cannot access target memory: target not halted and "
                           "background memory access not supported"));
  EXPECT_EQ(Text(QStringLiteral("'' + TargetInterface.pokeWord(0x%1, 1)").arg(board.Ram, 0, 16)),
            QStringLiteral("undefined"));
}

INSTANTIATE_TEST_SUITE_P(Boards, TargetInterface, ::testing::Values(kCm4, kRv32),
                         [](const ::testing::TestParamInfo<BOARD>& info) {
                           return std::string(info.param.Program);
                         });
