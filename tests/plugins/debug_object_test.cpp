// "Debug" and disassembly scripts on the fixture programs: debuggee values against gdb-multiarch's print,
// functions against addr2line -i, the scripts' instruction texts and information through the core layer's
// disassembly hooks against objdump, and every argument and result error with its exact text.
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <cstring>

#include "core/core.h"
#include "ecmascript/context.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "plugins/javascript_class.h"
#include "plugins_test_support.h"
#include "target/device_event.h"
#include "tests/debuginfo/store_answers.h"

namespace {

// Writes a script value the way gdb prints one: objects as {name = value, ...}, Arrays as {a, b},
// strings in double quotes.
const char kPrinter[] =
    "function repeat(t, n) { var s = ''; for (var i = 0; i < n; i++) s += t; return s; }\n"
    "function show(v) {\n"
    "  if (typeof v == 'string') return '\"' + v + '\"';\n"
    "  if (typeof v != 'object') return '' + v;\n"
    "  var parts = [];\n"
    "  if (v.push != undefined) { for (var i = 0; i < v.length; i++) parts.push(show(v[i])); }\n"
    "  else { for (var k in v) if (k != 'length' && v.hasOwnProperty(k)) parts.push(k + ' = ' + show(v[k])); "
    "}\n"
    "  return '{' + parts.join(', ') + '}';\n"
    "}\n"
    "function init() {}\n";

QString ReadFixture(const QString& name) {
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + name);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// gdb's print text in the printer's terms: a pointer is its number (a char* its text), a char array the
// Array of its codes (gdb leaves out the one terminating zero), an enumerator its name as a string.
QString FromGdb(const QString& gdb) {
  static const QRegularExpression pointerText(QStringLiteral("0x([0-9a-f]+) (\"[^\"]*\")"));
  static const QRegularExpression pointer(QStringLiteral("0x([0-9a-f]+)( <[^>]*>)?"));
  static const QRegularExpression word(QStringLiteral("[A-Za-z_]\\w*"));
  QString out;
  for (int i = 0; i < gdb.size();) {
    const QStringView rest = QStringView(gdb).mid(i);
    QRegularExpressionMatch m = pointerText.match(gdb, i, QRegularExpression::NormalMatch,
                                                  QRegularExpression::AnchorAtOffsetMatchOption);
    if (m.hasMatch()) {
      out += m.captured(2);
      i += m.capturedLength();
      continue;
    }
    m = pointer.match(gdb, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (m.hasMatch()) {
      out += QString::number(m.captured(1).toULongLong(nullptr, 16));
      i += m.capturedLength();
      continue;
    }
    if (gdb[i] == QLatin1Char('"')) {
      QStringList codes;
      for (++i; gdb[i] != QLatin1Char('"'); ++i) {
        if (gdb[i] == QLatin1Char('\\')) {
          codes << QString::number(gdb.mid(i + 1, 3).toInt(nullptr, 8));
          i += 3;
        } else {
          codes << QString::number(gdb[i].unicode());
        }
      }
      ++i;
      out += QLatin1Char('{') + (codes << QStringLiteral("0")).join(QStringLiteral(", ")) + QLatin1Char('}');
      continue;
    }
    m = word.match(gdb, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (m.hasMatch()) {
      const bool member = rest.mid(m.capturedLength()).startsWith(QLatin1String(" = "));
      out += member ? m.captured(0) : QLatin1Char('"') + m.captured(0) + QLatin1Char('"');
      i += m.capturedLength();
      continue;
    }
    out += gdb[i++];
  }
  return out;
}

// The printed value with the members of every structure in name order, so that the script engine's order of
// property enumeration does not count; elements keep theirs.
QString Canonical(const QString& text, int& pos) {
  if (pos >= text.size() || text[pos] != QLatin1Char('{')) {
    const int start = pos;
    bool quoted = false;
    while (pos < text.size() &&
           (quoted || (text[pos] != QLatin1Char(',') && text[pos] != QLatin1Char('}')))) {
      if (text[pos] == QLatin1Char('"')) quoted = !quoted;
      ++pos;
    }
    return text.mid(start, pos - start);
  }
  ++pos;
  QStringList items;
  bool members = true;
  while (pos < text.size() && text[pos] != QLatin1Char('}')) {
    static const QRegularExpression member(QStringLiteral("\\w+ = "));
    const QRegularExpressionMatch m = member.match(text, pos, QRegularExpression::NormalMatch,
                                                   QRegularExpression::AnchorAtOffsetMatchOption);
    QString name;
    if (m.hasMatch()) {
      name = m.captured(0);
      pos += m.capturedLength();
    } else {
      members = false;
    }
    items << name + Canonical(text, pos);
    if (text.mid(pos, 2) == QLatin1String(", ")) pos += 2;
  }
  ++pos;
  if (members) items.sort();
  return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString Canonical(const QString& text) {
  int pos = 0;
  return Canonical(text, pos);
}

class DebugObject : public PluginScripts {
 protected:
  void SetUp() override {
    main = MainWindow();
    PluginScripts::SetUp();
  }
  void TearDown() override {
    SysVar_SetValue(SysVar_GetInfo(PREF_MAX_SYMBOL_MEMBERS), I64(512));
    PluginScripts::TearDown();
  }

  void Open(const char* device, const char* program, SCRIPT_PLUGIN_TYPES type = SCRIPT_PLUGIN_DASM,
            const QByteArray& text = kPrinter) {
    OpenProgram(main, dir, device, FixtureProgram(program));
    if (HasFatalFailure()) return;
    const QString path = Write(QStringLiteral("debug.js"), text);
    ASSERT_EQ(scripts->LoadScript(type, path), 0) << TakeLines().join(QLatin1Char('\n')).toStdString();
    script = scripts->FindScript(path);
    TakeLines();
  }

  // The value of the expression in the script.
  ESValue Eval(const QString& expression) { return EvalIn(script, expression); }
  QString Show(const QString& expression) { return Eval(QStringLiteral("show(%1)").arg(expression)).text(); }
  QString ShowValue(const QString& cExpression) {
    return Show(QStringLiteral("Debug.evaluate(%1)").arg(CJavaScript::QuoteArgument(cExpression)));
  }

  CMainWindow* main = nullptr;
  CJavaScript* script = nullptr;
};

struct PROGRAM {
  const char* Device;
  const char* Name;
};

class DebugValues : public DebugObject, public ::testing::WithParamInterface<PROGRAM> {};

// Every value that gdb printed from the program file, and a function as its address.
TEST_P(DebugValues, EqualGdbPrintWhileDisconnected) {
  const PROGRAM program = GetParam();
  Open(program.Device, program.Name);
  const QString gdb = ReadFixture(QLatin1String(program.Name) + QStringLiteral(".gdb.txt"));
  // The print commands of tests/firmware/src/gdb/c.gdb, in order.
  const QStringList printed = {
      QStringLiteral("sizeof(sensor_t)"), QStringLiteral("sizeof(fw_flags_t)"),
      QStringLiteral("sensors"),          QStringLiteral("sensors[1].name"),
      QStringLiteral("sensors[2].flags"), QStringLiteral("matrix"),
      QStringLiteral("*active_sensor"),   QStringLiteral("active_sensor->next->name"),
      QStringLiteral("current_mode"),     QStringLiteral("banner"),
  };
  for (int i = 0; i < printed.size(); ++i) {
    SCOPED_TRACE(printed[i].toStdString());
    const QRegularExpression line(QStringLiteral("^\\$%1 = (.*)$").arg(i + 1),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(gdb);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(Canonical(ShowValue(printed[i])), Canonical(FromGdb(m.captured(1))));
  }
  const QRegularExpressionMatch function =
      QRegularExpression(QStringLiteral("Symbol \"end_loop\" is a function at address 0x([0-9a-f]+)"))
          .match(gdb);
  ASSERT_TRUE(function.hasMatch());
  EXPECT_EQ(ShowValue(QStringLiteral("end_loop")),
            QString::number(function.captured(1).toULongLong(nullptr, 16)));
  // A union is an object of all its members at one address.
  EXPECT_EQ(Show(QStringLiteral("[Debug.evaluate('last_value').u, Debug.evaluate('last_value').bytes]")),
            QStringLiteral("{0, {0, 0, 0, 0}}"));
  EXPECT_EQ(Show(QStringLiteral("Debug.evaluate('last_value').length")), QStringLiteral("4"));
  EXPECT_EQ(TakeLines(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Programs, DebugValues,
                         ::testing::Values(PROGRAM{"CVSIM-M4F", "cm4_o0"}, PROGRAM{"CVSIM-RV32", "rv32imac"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Halted on the simulated Cortex-M4 at the return from compute_run (main's instruction after the call, as
// objdump shows it): the values equal what gdb printed on QEMU at the same address (qemu_values.py).
TEST_F(DebugObject, EqualGdbOnQemuAfterComputeRun) {
  Open("CVSIM-M4F", "cm4_o0");
  ASSERT_TRUE(ReadFixture(QStringLiteral("cm4_o0.objdump-d.txt"))
                  .contains(QLatin1String("  76:\tf000 faf1 \tbl\t65c <compute_run>")));
  const U64 stop = 0x7A;
  ASSERT_TRUE(StartAtMain());
  // The program's semihosting requests halt it only until they are served.
  EXPECT_TRUE(ContinueTo(stop));
  QFile answers(
      QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/expected/cm4_o0.after_compute_run.gdb.txt"));
  ASSERT_TRUE(answers.open(QIODevice::ReadOnly | QIODevice::Text));
  int compared = 0;
  for (const QString& line :
       QString::fromUtf8(answers.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString expression = line.section(QLatin1Char('\t'), 0, 0);
    SCOPED_TRACE(expression.toStdString());
    const QString gdb = FromGdb(line.section(QLatin1Char('\t'), 1));
    bool number = false;
    const double value = gdb.toDouble(&number);
    // A number whole: the engine writes numbers with fewer digits than gdb.
    if (number)
      EXPECT_EQ(
          Eval(QStringLiteral("Debug.evaluate(%1)").arg(CJavaScript::QuoteArgument(expression))).asNumber(),
          value);
    else
      EXPECT_EQ(Canonical(ShowValue(expression)), Canonical(gdb));
    ++compared;
  }
  EXPECT_EQ(compared, 10);
  ConsoleLines(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
}

// The conversions' edge cases and the methods' argument errors, each with the exact report.
TEST_F(DebugObject, EdgeCases) {
  Open("CVSIM-M4F", "cm4_o0");
  const struct {
    const char* Call;
    const char* Shown;
    const char* Report;  // the console line, empty for none
  } rows[] = {
      // gain of the second sensor holds 7; its third sample 2, read as a bool.
      {"Debug.evaluate('sensors[1].gain')", "7", ""},
      {"Debug.evaluate('(_Bool)2')", "true", ""},
      {"Debug.evaluate('(bool)2')", "true", ""},
      {"Debug.evaluate('(fw_mode_t)5')", "5", ""},
      {"Debug.evaluate('(fw_mode_t)7')", "\"MODE_FAULT\"", ""},
      // The char* is text at the top only.
      {"Debug.evaluate('banner')", "\"Corvane test firmware\"", ""},
      {"Debug.getfunction('main')", "\"?\"", "debug.js:1:function argument 0 has invalid type STRING"},
      {"Debug.getfunction(1, 2)", "\"?\"", "debug.js:1:function argument 0 has invalid type NUMBER"},
      {"Debug.getfunction()", "\"?\"", "debug.js:1:function argument 0 has invalid type UNDEF"},
      {"Debug.getfunction(0x65c + 8)", "\"compute_run\"", ""},
      {"Debug.getfunction(0x20000000)", "\"\"", ""},
      // A function covers its first mapping symbol; the string data after end_loop has only a "$d".
      {"Debug.getSymbol(0x60)", "\"main\"", ""},
      {"Debug.getSymbol(0xc8c)", "\"\"", ""},
      {"Debug.getSymbol(0x20000004)", "\"sensors\"", ""},
      {"Debug.getSymbol('x')", "\"?\"", "debug.js:1:function argument 0 has invalid type STRING"},
      {"Debug.getSymbol(1, 2)", "-1", "debug.js:1:invalid number of function arguments"},
      {"Debug.evaluate('a', 'b')", "undefined", "debug.js:1:invalid number of function argument(s)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Call);
    EXPECT_EQ(Show(QString::fromLatin1(row.Call)), QString::fromLatin1(row.Shown));
    const QStringList lines = TakeLines();
    EXPECT_EQ(lines, *row.Report ? QStringList{Shown(QString::fromLatin1(row.Report))} : QStringList());
  }

  // The member limit cuts every array: the samples and each row of the matrix.
  SysVar_SetValue(SysVar_GetInfo(PREF_MAX_SYMBOL_MEMBERS), I64(3));
  EXPECT_EQ(ShowValue(QStringLiteral("sensors[0].samples")), QStringLiteral("{10, 20, 30}"));
  EXPECT_EQ(ShowValue(QStringLiteral("matrix")), QStringLiteral("{{1, 2, 3}, {5, 6, 7}, {9, 10, 11}}"));
  SysVar_SetValue(SysVar_GetInfo(PREF_MAX_SYMBOL_MEMBERS), I64(512));

  // An expression that cannot be evaluated: undefined, and a line in the log file only.
  const QString logPath = dir.filePath(QStringLiteral("corvane.log"));
  CmdLineParams.LogFile = logPath;
  App_ResetPathCaches();
  ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath());
  EXPECT_EQ(Show(QStringLiteral("Debug.evaluate('1 +* (')")), QStringLiteral("undefined"));
  Log_FlushAndCloseFile();
  CmdLineParams.LogFile.clear();
  App_ResetPathCaches();
  EXPECT_EQ(TakeLines(), QStringList());
  QFile log(logPath);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray logged = log.readAll();
  EXPECT_TRUE(logged.contains("ould not evaluate expression: \"1 +* (\"")) << logged.toStdString();

  // Bad input: a very long expression, a structure that points at itself, a huge text back.
  const QString sum = Show(QStringLiteral("Debug.evaluate(repeat('1+', 5000) + '1')"));
  EXPECT_TRUE(sum == QLatin1String("5001") || sum == QLatin1String("undefined")) << sum.toStdString();
  EXPECT_EQ(Show(QStringLiteral("Debug.evaluate(repeat('(', 10000))")), QStringLiteral("undefined"));
  EXPECT_EQ(Show(QStringLiteral("typeof Debug.evaluate('*active_sensor').next")),
            QStringLiteral("\"number\""));
}

// A disassembly-only method refused to an RTOS script.
TEST_F(DebugObject, OverrideRefusedToRtosScripts) {
  Open("CVSIM-M4F", "cm4_o0", SCRIPT_PLUGIN_RTOS,
       QByteArray(kPrinter) + "function getOSName() { return 'R'; }\n");
  EXPECT_EQ(Show(QStringLiteral("Debug.enableOverrideInst([0], [0])")), QStringLiteral("undefined"));
  EXPECT_EQ(TakeLines(), QStringList{Shown(QStringLiteral(
                             "debug.js:1:Illegal function invoked: Debug.prototype.enableOverrideInst"))});
}

// getfunction names the innermost function that addr2line -i gives first, at every instruction it lists.
TEST_F(DebugObject, FunctionsAgreeWithAddr2line) {
  Open("CVSIM-M4F", "cm4_store");
  const std::map<U64, std::vector<elftest::Frame>> answers = elftest::ReadAddr2Line("cm4_store");
  ASSERT_GT(answers.size(), 50u);
  int checked = 0;
  for (const auto& [address, frames] : answers) {
    // At the first address of an instance split into ranges addr2line names the caller twice.
    if (frames.size() > 1 && frames.front().name == frames.back().name) continue;
    const QString name = Eval(QStringLiteral("Debug.getfunction(%1)").arg(address)).text();
    const std::string base = elftest::BaseName(name);
    ASSERT_FALSE(base.empty()) << std::hex << address;
    EXPECT_NE(frames.front().name.find(base), std::string::npos)
        << std::hex << address << ": " << frames.front().name << " vs " << name.toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

// ---- disassembly scripts -------------------------------------------------------------------------------

class DasmScripts : public DebugObject {
 protected:
  // Loads the script text as a disassembly script and runs its init as the plug-in command does.
  CJavaScriptDasm* Load(const QString& name, const QByteArray& text) {
    const QString path = Write(name, text);
    EXPECT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, path), 0);
    auto* dasm = static_cast<CJavaScriptDasm*>(scripts->FindScript(path));
    script = dasm;
    if (dasm) dasm->CallInit();
    return dasm;
  }
  static CJavaScriptDasmClass* ClassOf(CJavaScript* s) {
    return static_cast<CJavaScriptDasmClass*>(s->GetHostClass(SCRIPT_CLASS_DASM));
  }
};

// The sample script's text where objdump shows its two instructions and the plug-in's text everywhere
// else; without patterns the override pass never calls a script, the second pass does.
TEST_F(DasmScripts, SampleScriptTakesOverItsInstructions) {
  OpenProgram(main, dir, "CVSIM-M4F", FixtureProgram("cm4_o0"));
  ASSERT_FALSE(HasFatalFailure());
  const QString path = kSampleScripts + QStringLiteral("dasm_override.js");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, path), 0);
  CJavaScript* sample = scripts->FindScript(path);
  ASSERT_EQ(sample->CallInit(), 0);
  ASSERT_EQ(ClassOf(sample)->GetPatterns().size(), 2u);

  const QStringList objdump = ReadFixture(QStringLiteral("cm4_o0.objdump-d.txt")).split(QLatin1Char('\n'));
  static const QRegularExpression row(
      QStringLiteral("^\\s*([0-9a-f]+):\\t([0-9a-f ]+?)\\s*\\t(\\S+)\\s*(.*)$"));
  int taken = 0;
  int others = 0;
  for (const QString& line : objdump) {
    const QRegularExpressionMatch m = row.match(line);
    if (!m.hasMatch() || m.captured(3).startsWith(QLatin1Char('.'))) continue;
    const U64 address = m.captured(1).toULongLong(nullptr, 16);
    char text[128] = {};
    ASSERT_GT(Core::GetInstAsmText(address, text, sizeof text), 0) << std::hex << address;
    const QString mnemonic = m.captured(3);
    const QString shown = QString::fromUtf8(text);
    if (mnemonic == QLatin1String("nop")) {
      EXPECT_EQ(shown, QStringLiteral("nop    ; by script")) << std::hex << address;
      ++taken;
    } else if (mnemonic == QLatin1String("bkpt")) {
      const U32 immediate = m.captured(4).remove(QLatin1Char('#')).toUInt(nullptr, 0);
      EXPECT_EQ(shown, QStringLiteral("bkpt   #%1   ; by script").arg(immediate)) << std::hex << address;
      ++taken;
    } else {
      EXPECT_FALSE(shown.contains(QLatin1String("by script"))) << std::hex << address;
      ++others;
    }
  }
  EXPECT_GT(taken, 5);
  EXPECT_GT(others, 500);

  // A script without patterns: the first pass skips it, the pass after the plug-in asks it.
  UnloadAllScripts();
  CJavaScript* bare =
      Load(QStringLiteral("bare.js"),
           "var calls = 0;\nfunction printInstAsm(a, b, m) { calls++; return 'x' + b.length; }\n");
  char text[64] = {};
  EXPECT_EQ(CorePluginHost_PrintInstViaScript(0x86, 2, 1, 1, text, sizeof text), -1);
  ESCompletion c;
  bare->Execute(QStringLiteral("calls\n"), &c);
  EXPECT_EQ(c.result.asNumber(), 0);
  EXPECT_EQ(CorePluginHost_PrintInstViaScript(0x86, 2, 1, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "x2");
  bare->Execute(QStringLiteral("calls\n"), &c);
  EXPECT_EQ(c.result.asNumber(), 1);
}

// getInstInfo's results: the record as the script fills it, every refusal with its log line, and the next
// script asked when one fails.
TEST_F(DasmScripts, InstInfoResults) {
  OpenProgram(main, dir, "CVSIM-M4F", FixtureProgram("cm4_o0"));
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    const char* Body;  // of getInstInfo, or the whole script when it has none
    int Result;
    U32 Size;
    I32 StackAdjust;
    U32 Flags;
    const char* Line;
  } rows[] = {
      {"return {Size: 2};", 0, 2, 0, 0, ""},
      {"return {Mode: 1, Size: 4, AccessAddr: 0x100, StackAdjust: -8, Flags: 5};", 0, 4, -8, 5, ""},
      {"return undefined;", -1, 0, 0, 0, ""},
      {"return 5;", -1, 0, 0, 0,
       "script error: function getInstInfo must return object INST_INFO or undefined"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Body);
    Load(QStringLiteral("info.js"),
         QByteArray("function getInstInfo(address, inst, mode) { ") + row.Body + " }\n");
    TakeLines();
    CORE_INST_INFO info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(CorePluginHost_GetInstInfoViaScript(0x86, 2, 1, 0, &info), row.Result);
    if (row.Result == 0) {
      CORE_INST_INFO expected;
      std::memset(&expected, 0, sizeof expected);
      expected.Size = row.Size;
      expected.StackAdjust = row.StackAdjust;
      expected.Flags = row.Flags;
      if (row.Size == 4) {
        expected.Mode = 1;
        expected.AccessAddr = 0x100;
      }
      EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
    }
    const QStringList lines = TakeLines();
    EXPECT_EQ(lines, *row.Line ? QStringList{Shown(QString::fromLatin1(row.Line))} : QStringList());
    UnloadAllScripts();
  }

  // A script without the function: the engine's error and the exception line, then the next script
  // answers. Scripts are asked in path order.
  Load(QStringLiteral("a_none.js"), "function init() {}\n");
  Load(QStringLiteral("b_info.js"), "function getInstInfo(a, b, m) { return {Size: b.length}; }\n");
  TakeLines();
  CORE_INST_INFO info;
  EXPECT_EQ(CorePluginHost_GetInstInfoViaScript(0x86, 2, 1, 0, &info), 0);
  EXPECT_EQ(info.Size, 2u);
  const QStringList lines = TakeLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith(QLatin1String("A_none.js:1:"))) << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("Script error: exception while executing function getInstInfo"));
}

// Registering patterns: what is kept, each refusal's report; and matching by length and mask.
TEST_F(DasmScripts, OverridePatterns) {
  CJavaScript* s = Load(QStringLiteral("p.js"), "function init() {}\n");
  CJavaScriptDasmClass* cls = ClassOf(s);
  const struct {
    const char* Call;
    int Result;
    const char* Report;
  } rows[] = {
      {"Debug.enableOverrideInst([1, 2, 3], [1, 2])", -1,
       "p.js:1:function argument 2 must have same length as function argument 3"},
      {"Debug.enableOverrideInst([], [])", -1,
       "p.js:1:function argument 2 must have same length as function argument 3"},
      {"Debug.enableOverrideInst(5, [])", -1, "p.js:1:function argument 2 has invalid type"},
      {"Debug.enableOverrideInst([1], 'x')", -1, "p.js:1:function argument 3 has invalid type"},
      {"Debug.enableOverrideInst([1])", -1, "p.js:1:invalid number of function arguments"},
      {"Debug.enableOverrideInst([0x00, 0xBF], [0x00, 0xFF])", 0, ""},
      {"var a = []; for (var i = 0; i < 200; i++) a.push(i + 256);\nDebug.enableOverrideInst(a, a)", 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Call);
    EXPECT_EQ(Eval(QString::fromLatin1(row.Call)).asNumber(), row.Result);
    const QStringList lines = TakeLines();
    EXPECT_EQ(lines, *row.Report ? QStringList{Shown(QString::fromLatin1(row.Report))} : QStringList());
  }
  ASSERT_EQ(cls->GetPatterns().size(), 2u);
  EXPECT_EQ(cls->GetPatterns()[1].Length, 128u);
  EXPECT_EQ(cls->GetPatterns()[1].Value[127], 127);  // the low 8 bits of 383
  EXPECT_EQ(cls->GetLongestPattern(), 128u);
  EXPECT_TRUE(cls->MatchOverridePattern(QByteArray::fromHex("12bf")));
  EXPECT_FALSE(cls->MatchOverridePattern(QByteArray::fromHex("12be")));
  EXPECT_FALSE(cls->MatchOverridePattern(QByteArray::fromHex("12bf0000")));
  EXPECT_FALSE(cls->MatchOverridePattern(QByteArray()));
}

// Texts longer than the buffer are cut at a character boundary and always ended.
TEST_F(DasmScripts, TextsFitTheBuffer) {
  OpenProgram(main, dir, "CVSIM-M4F", FixtureProgram("cm4_o0"));
  ASSERT_FALSE(HasFatalFailure());
  Load(QStringLiteral("t.js"),
       "var text = '';\nfunction repeat(t, n) { var s = ''; for (var i = 0; i < n; i++) s += t; return s; }\n"
       "function printInstAsm(a, b, m) { return text; }\n");
  CJavaScript* s = scripts->GetScriptsOfType(SCRIPT_PLUGIN_DASM).value(0);
  TakeLines();
  const struct {
    const char* Text;  // a script expression
    U32 Size;
    QByteArray Expected;
  } rows[] = {
      {"repeat('a', 100)", 64, QByteArray(63, 'a')},
      // 31 two-byte characters fill 62 bytes; the 32nd would need bytes 63 and 64.
      {"repeat('\\u00e9', 40)", 64, QString(31, QChar(0xE9)).toUtf8()},
      {"'\\u20ac\\u20ac'", 6, QString(1, QChar(0x20AC)).toUtf8()},
      {"'\\u00e9t\\u00e9'", 64, QStringLiteral("\u00e9t\u00e9").toUtf8()},
      {"''", 64, QByteArray()},
      {"repeat('x', 100000)", 64, QByteArray(63, 'x')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    s->Execute(QStringLiteral("text = %1;\n").arg(QLatin1String(row.Text)), nullptr);
    char buffer[64];
    std::memset(buffer, 'Z', sizeof buffer);
    ASSERT_EQ(CorePluginHost_PrintInstViaScript(0x86, 2, 1, 0, buffer, row.Size), 0);
    EXPECT_EQ(QByteArray(buffer), row.Expected);
    EXPECT_EQ(TakeLines(), QStringList());
  }
}

// Off the GUI thread the hooks answer -1 without running any script.
TEST_F(DasmScripts, HooksRunOnTheGuiThreadOnly) {
  OpenProgram(main, dir, "CVSIM-M4F", FixtureProgram("cm4_o0"));
  ASSERT_FALSE(HasFatalFailure());
  CJavaScript* s = Load(QStringLiteral("g.js"),
                        "var calls = 0;\n"
                        "function printInstAsm(a, b, m) { calls++; return 'x'; }\n"
                        "function getInstInfo(a, b, m) { calls++; return {Size: 2}; }\n");
  std::atomic<int> print{1};
  std::atomic<int> info{1};
  QThread* worker = QThread::create([&] {
    char text[16];
    CORE_INST_INFO record;
    print = CorePluginHost_PrintInstViaScript(0x86, 2, 1, 0, text, sizeof text);
    info = CorePluginHost_GetInstInfoViaScript(0x86, 2, 1, 0, &record);
  });
  worker->start();
  ASSERT_TRUE(worker->wait(30000));
  delete worker;
  EXPECT_EQ(print, -1);
  EXPECT_EQ(info, -1);
  ESCompletion c;
  s->Execute(QStringLiteral("calls\n"), &c);
  EXPECT_EQ(c.result.asNumber(), 0);
  char text[16];
  EXPECT_EQ(CorePluginHost_PrintInstViaScript(0x86, 2, 1, 0, text, sizeof text), 0);
}

}  // namespace
