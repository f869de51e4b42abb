// Plug-in scripts without a target: loading and its reports, the callbacks the host finds and the results
// it converts, the time limit, the host objects' placeholders and input that must not bring the host down.
#include <QTimer>

#include "ecmascript/context.h"
#include "foundation/clock.h"
#include "plugins_test_support.h"

namespace {

QString Quoted(const QString& text) { return CJavaScript::QuoteArgument(text); }

}  // namespace

// Every outcome of a load as the user reads it: the return value, what is registered and the exact lines.
TEST_F(PluginScripts, LoadsAndReportsEachOutcome) {
  const QString rtos = Write(QStringLiteral("rtos.js"), "function getOSName() { return \"Sample\"; }\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, rtos), 0);
  EXPECT_EQ(scripts->FindScript(rtos)->GetDisplayName(), QStringLiteral("Sample"));
  EXPECT_EQ(TakeLines(), QStringList());

  const QString missing = dir.filePath(QStringLiteral("missing.js"));
  const QString empty = Write(QStringLiteral("empty.js"), "");
  const QString blanks = Write(QStringLiteral("blanks.js"), "  \n\t\n   \n");
  const QString syntax =
      Write(QStringLiteral("syntax.js"), "// one\n// two\n\nvar a = 1;\n\nvar b = 2;\nvar c = (3;\n");
  const QString throws = Write(QStringLiteral("throws.js"), "var x = 1;\nnoSuchFunction();\n");
  const QString second = Write(QStringLiteral("second.js"), "function update() {}\n");
  const QString view = Write(QStringLiteral("view.js"),
                             "function init() {}\nfunction getName() { return 'v'; }\n"
                             "function getPages() { return []; }\nfunction getColHeaders(p) { return []; }\n"
                             "function getFirstRow(p) { return []; }\n");
  const QString readError = QStringLiteral("failed to read script file contents or script file is empty");
  const struct {
    SCRIPT_PLUGIN_TYPES Type;
    QString Path;
    int Result;
    QStringList Lines;
  } rows[] = {
      {SCRIPT_PLUGIN_DASM,
       missing,
       -1,
       {QStringLiteral("script error: ") + missing + QLatin1Char(':') + readError}},
      {SCRIPT_PLUGIN_DASM,
       empty,
       -1,
       {QStringLiteral("script error: ") + empty + QLatin1Char(':') + readError}},
      {SCRIPT_PLUGIN_DASM, blanks, 0, {}},
      {SCRIPT_PLUGIN_DASM,
       syntax,
       -1,
       {QStringLiteral("script error: ") + syntax + QStringLiteral(":expected ) found ;")}},
      {SCRIPT_PLUGIN_DASM,
       throws,
       -1,
       {QStringLiteral("script error: ") + throws + QStringLiteral(":not a function object")}},
      // The same path again, and a second RTOS script: refused without a word.
      {SCRIPT_PLUGIN_DASM, blanks, -1, {}},
      {SCRIPT_PLUGIN_RTOS, second, -1, {}},
      {SCRIPT_PLUGIN_SMARTVIEW,
       view,
       -1,
       {QStringLiteral("script error: ") + view + QStringLiteral(":mandatory function getNextRow not found"),
        QStringLiteral("script error: ") + view +
            QStringLiteral(":mandatory function onTargetChanged not found")}},
      {SCRIPT_PLUGIN_NONE, second, -1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Path.toStdString());
    const bool wasLoaded = scripts->FindScript(row.Path) != nullptr;
    EXPECT_EQ(scripts->LoadScript(row.Type, row.Path), row.Result);
    QStringList shown;
    for (const QString& line : row.Lines) shown << Shown(line);
    EXPECT_EQ(TakeLines(), shown);
    EXPECT_EQ(scripts->FindScript(row.Path) != nullptr, row.Result == 0 || wasLoaded);
  }
  EXPECT_EQ(scripts->GetRTOSScript(), scripts->FindScript(rtos));
  EXPECT_EQ(scripts->GetScriptsOfType(SCRIPT_PLUGIN_DASM), QList<CJavaScript*>{scripts->FindScript(blanks)});
  EXPECT_FALSE(scripts->IsTypeLoaded(SCRIPT_PLUGIN_SMARTVIEW));

  // Unloading frees the RTOS slot; the manager never hands out the deleted object again.
  EXPECT_EQ(scripts->UnloadScript(scripts->FindScript(rtos)), 0);
  EXPECT_EQ(scripts->GetRTOSScript(), nullptr);
  EXPECT_EQ(scripts->UnloadScript(nullptr), -1);
  EXPECT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, second), 0);
  EXPECT_EQ(scripts->FindScript(second)->GetDisplayName(), second);
  EXPECT_EQ(TakeLines(), QStringList{QStringLiteral("Script error: ") + second +
                                     QStringLiteral(":failed to execute function getOSName")});
}

// Errors of a registered script name its file and the line being run; a context of no script says so.
TEST_F(PluginScripts, ReportsErrorsOfRegisteredScriptsByFileAndLine) {
  const QString path = Write(QStringLiteral("rtos.js"),
                             "// line 1\n\nfunction getOSName() { return 'X'; }\n\n\n\n\n\n"
                             "function update() {\n  var t = null;\n  t = t;\n  t.state = 1;\n}\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, path), 0);
  CJavaScript* script = scripts->FindScript(path);
  EXPECT_EQ(script->CallFunction(SCRIPT_CB_RTOS_UPDATE, {}, nullptr), -1);
  EXPECT_EQ(TakeLines(), QStringList{Shown(QStringLiteral("rtos.js:12:can't convert null to an object"))});
  // Still loaded: the next error is reported at its own line.
  EXPECT_EQ(script->Execute(QStringLiteral("\nupdate2();\n"), nullptr), -1);
  EXPECT_EQ(TakeLines(), QStringList{Shown(QStringLiteral("rtos.js:2:not a function object"))});

  ESContext orphan;
  scripts->ReportError(&orphan, QStringLiteral("lost"));
  scripts->ReportError(nullptr, QStringLiteral("nobody"));
  orphan.evaluate(QStringLiteral("/x/other.js"), QStringLiteral("1;\n"));
  scripts->ReportError(&orphan, QStringLiteral("named"));
  scripts->ReportErrorForFile(QString(), QStringLiteral("no file"));
  EXPECT_EQ(TakeLines(),
            (QStringList{QStringLiteral("Script error:lost"), QStringLiteral("Script error:nobody"),
                         QStringLiteral("Script error:/x/other.js:named"),
                         QStringLiteral("Script error: no file")}));
}

// The callbacks found after loading, and what a call of each kind of result gives the host.
TEST_F(PluginScripts, ConvertsCallResults) {
  const QString path = Write(QStringLiteral("dasm.js"),
                             "var init = 5;\n"
                             "function printInstAsm(k) {\n"
                             "  switch (k) {\n"
                             "    case 1: return 'text';\n"
                             "    case 2: return 2.5;\n"
                             "    case 3: return ['a', 1];\n"
                             "    case 4: return [1, 'x', -1, 4294967297];\n"
                             "    case 5: return [];\n"
                             "    case 6: return null;\n"
                             "    case 7: return {a: 1};\n"
                             "    case 8: return true;\n"
                             "    case 9: return [{toString: function() { return inner(); }}, 1];\n"
                             "  }\n"
                             "}\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, path), 0);
  CJavaScript* script = scripts->FindScript(path);
  EXPECT_EQ(script->GetDetectedCallbacks(), (QList<I32>{SCRIPT_CB_DASM_INIT, SCRIPT_CB_DASM_PRINTINSTASM}));
  // init is a number: found, called, and its call fails with the engine's report.
  EXPECT_EQ(script->CallInit(), -1);
  const QStringList initLines = TakeLines();
  ASSERT_EQ(initLines.size(), 1);
  EXPECT_EQ(initLines[0], QStringLiteral("Dasm.js:1:not a function object"));
  // Not defined: -2, nothing evaluated or reported.
  QVariant untouched = QStringLiteral("kept");
  EXPECT_EQ(script->CallFunction(SCRIPT_CB_DASM_GETINSTINFO, {}, &untouched), -2);
  EXPECT_EQ(untouched, QVariant(QStringLiteral("kept")));

  const struct {
    int Kind;
    int Result;
    QVariant Value;
    bool Reported;
  } rows[] = {
      {1, 0, QStringLiteral("text"), false},
      {2, 0, 2.5, false},
      {3, 0, QStringList{QStringLiteral("a"), QStringLiteral("1")}, false},
      {4, 0, QVariantList{1u, 0u, 4294967295u, 1u}, false},
      {5, 0, QVariantList{}, false},
      {6, 0, QVariant(), false},
      {7, -1, QVariant(), true},
      {8, 0, QVariant(), false},
      {9, -1, QVariant(), true},
      {10, 0, QVariant(), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Kind);
    QVariant value = QStringLiteral("stale");
    EXPECT_EQ(script->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM, {QString::number(row.Kind)}, &value),
              row.Result);
    EXPECT_EQ(value, row.Value);
    EXPECT_EQ(value.typeId(), row.Value.typeId());
    EXPECT_EQ(TakeLines().size(), row.Reported ? 1 : 0);
  }
  EXPECT_EQ(JS_ResultToStringList(QVariantList{7u, 0u}),
            (QStringList{QStringLiteral("7"), QStringLiteral("0")}));
  // The script is still there for the next call.
  QVariant again;
  EXPECT_EQ(script->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM, {QStringLiteral("1")}, &again), 0);
  EXPECT_EQ(again.toString(), QStringLiteral("text"));
}

// The RTOS and SmartView operations over what their functions return.
TEST_F(PluginScripts, KindsTakeTheirResults) {
  const QString rtos =
      Write(QStringLiteral("rtos.js"),
            "var mode = 0;\n"
            "function getOSName() { return 3; }\n"
            "function getregs(h) {\n"
            "  if (mode == 0) return [1, 2, h];\n"
            "  if (mode == 1) return 'r0';\n"
            "  return {length: 2};\n"
            "}\n"
            "function getContextSwitchAddrs() { return mode == 0 ? [256, 4096] : ['0x100']; }\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, rtos), 0);
  auto* task = static_cast<CJavaScriptRTOS*>(scripts->GetRTOSScript());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->GetDisplayName(), QStringLiteral("3"));
  // The host's own Threads.setActiveTask counts as defined.
  EXPECT_TRUE(task->HasCallback(SCRIPT_CB_RTOS_SETACTIVETASK));
  QList<U32> regs;
  EXPECT_EQ(task->GetRegs(3, regs), 0);
  EXPECT_EQ(regs, (QList<U32>{1, 2, 3}));
  QList<U64> addrs;
  EXPECT_EQ(task->GetContextSwitchAddrs(addrs), 0);
  EXPECT_EQ(addrs, (QList<U64>{256, 4096}));

  task->Execute(QStringLiteral("mode = 1;\n"), nullptr);
  EXPECT_EQ(task->GetRegs(3, regs), -1);
  EXPECT_EQ(regs, (QList<U32>{1, 2, 3}));
  EXPECT_EQ(TakeLines(),
            QStringList{Shown(QStringLiteral("rtos.js:5:function return value must be a register list"))});
  // A hexadecimal text reads as a decimal number: 0.
  EXPECT_EQ(task->GetContextSwitchAddrs(addrs), 0);
  EXPECT_EQ(addrs, QList<U64>{0});
  // A plain object is refused by the array conversion, reported, and the host goes on.
  task->Execute(QStringLiteral("mode = 2;\n"), nullptr);
  EXPECT_EQ(task->GetRegs(3, regs), -1);
  EXPECT_EQ(regs, (QList<U32>{1, 2, 3}));
  EXPECT_EQ(TakeLines().size(), 1);

  const QString view = Write(QStringLiteral("view.js"),
                             "var pages = 'Only';\nvar seen = [];\nfunction init() {}\n"
                             "function getName() { return 'My view'; }\n"
                             "function getPages() { return pages; }\n"
                             "function getColHeaders(p) { seen.push(p); return ['Page', p]; }\n"
                             "function getFirstRow(p) { return [p.length]; }\n"
                             "function getNextRow(p) { return []; }\n"
                             "function onTargetChanged() {}\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_SMARTVIEW, view), 0);
  auto* smart = static_cast<CJavaScriptSmartView*>(scripts->FindScript(view));
  EXPECT_EQ(smart->GetDisplayName(), QStringLiteral("My view"));
  EXPECT_EQ(smart->GetPageList(), QStringList{QStringLiteral("Only")});
  smart->Execute(QStringLiteral("pages = 7;\n"), nullptr);
  EXPECT_EQ(smart->Refresh(), 0);
  EXPECT_EQ(smart->GetPageList(), QStringList());
  // A page name is data, never code: quotes, backslashes, line ends and separators arrive unchanged.
  const QString hostile =
      QStringLiteral("x\"); pwned = 1; (\"\\\n\r\t\x01") + QChar(0x2028) + QStringLiteral("é");
  QStringList cells;
  EXPECT_EQ(smart->GetColHeaders(hostile, cells), 0);
  EXPECT_EQ(cells, (QStringList{QStringLiteral("Page"), hostile}));
  EXPECT_EQ(smart->GetFirstRow(hostile, cells), 0);
  EXPECT_EQ(cells, QStringList{QString::number(hostile.size())});
  EXPECT_EQ(smart->GetNextRow(hostile, cells), 0);
  EXPECT_EQ(cells, QStringList());
  ESCompletion c;
  EXPECT_EQ(smart->Execute(QStringLiteral("typeof pwned\n"), &c), 0);
  EXPECT_EQ(c.result.text(), QStringLiteral("undefined"));
  EXPECT_EQ(TakeLines(), QStringList());
}

// The kind-bound methods refuse scripts of the wrong kind with a report and an undefined result.
TEST_F(PluginScripts, KindBoundHostMethodsRefuseOtherKinds) {
  const QString rtos = Write(QStringLiteral("rtos.js"), "function getOSName() { return 'R'; }\n");
  const QString dasm = Write(QStringLiteral("dasm.js"), "function init() {}\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, rtos), 0);
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, dasm), 0);
  TakeLines();
  const struct {
    QString Path;
    const char* Call;
    QString Line;
  } rows[] = {
      {dasm, "Threads.add(1, 'a')",
       QStringLiteral("dasm.js:1:Illegal function invoked: Threads.prototype.add")},
      {dasm, "Threads.clear()",
       QStringLiteral("dasm.js:1:Illegal function invoked: Threads.prototype.clear")},
      {rtos, "Debug.enableOverrideInst([1], [1])",
       QStringLiteral("rtos.js:1:Illegal function invoked: Debug.prototype.enableOverrideInst")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Call);
    ESCompletion c;
    EXPECT_EQ(scripts->FindScript(row.Path)->Execute(QString::fromLatin1(row.Call) + QLatin1Char('\n'), &c),
              0);
    EXPECT_TRUE(c.result.isUndefined());
    EXPECT_EQ(TakeLines(), QStringList{Shown(row.Line)});
  }
  // Every kind gets all four objects, and the Array of instruction bytes.
  ESCompletion c;
  scripts->FindScript(dasm)->Execute(
      QStringLiteral(
          "typeof Threads + typeof Debug + typeof TargetInterface + aInst.length + PeekBytesData\n"),
      &c);
  EXPECT_EQ(c.result.text(), QStringLiteral("objectobjectobject0true"));
}

// The limit is read unsigned and bounds each host call, measured from its start (an injected clock).
TEST_F(PluginScripts, TimeLimitComparesUnsigned) {
  static I64 now = 0;
  Clock_SetSource([] { return static_cast<U64>(now); });
  const struct {
    U64 Limit;
    I64 Elapsed;
    bool Continues;
  } rows[] = {
      {0, 1000000000, true},
      {100, 100, true},
      {100, 101, false},
      {0x80000000, 0, true},
      {0x80000000, 0x80000000, true},
      {0x80000000, 0x80000001, false},
      {0xFFFFFFFF, 0xFFFFFFFF, true},
      {0xFFFFFFFF, 0x100000000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Limit);
    SetTimeLimit(row.Limit);
    CAbortableJSContext cx;
    now = 5000;
    cx.StartCall();
    now += row.Elapsed;
    EXPECT_EQ(cx.continueExecution(), row.Continues);
  }
  Clock_SetSource(nullptr);
}

// A plug-in walks its records recursively as deep as it needs, with the time limit set: a task list of
// 10,000 records and a tree 100,000 levels deep. Endless recursion fails the call with the engine's report
// and the script goes on working.
TEST_F(PluginScripts, RecursiveWalksGoAsDeepAsTheValueStack) {
  const QString path =
      Write(QStringLiteral("walk.js"),
            "function getOSName() { return 'W'; }\n"
            "function chain(n) { var t = null; for (var i = 0; i < n; i++) t = { id: i, next: t };"
            " return t; }\n"
            "function count(t) { return t == null ? 0 : 1 + count(t.next); }\n"
            "function ids(t) { return t == null ? '' : ids(t.next) + (t.id % 10); }\n"
            "function endless(n) { return endless(n + 1) + 1; }\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, path), 0);
  CJavaScript* script = scripts->GetRTOSScript();
  SetTimeLimit(600000);
  EXPECT_EQ(EvalIn(script, QStringLiteral("count(chain(10000))")).asNumber(), 10000);
  EXPECT_EQ(EvalIn(script, QStringLiteral("ids(chain(10000)).length")).asNumber(), 10000);
  EXPECT_EQ(EvalIn(script, QStringLiteral("count(chain(100000))")).asNumber(), 100000);
  EXPECT_EQ(TakeLines(), QStringList());
  ESCompletion c;
  EXPECT_EQ(script->Execute(QStringLiteral("endless(0)\n"), &c), -1);
  const QStringList lines = TakeLines();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("script engine error: virtual machine stack too small")))
      << lines[0].toStdString();
  EXPECT_EQ(EvalIn(script, QStringLiteral("count(chain(1001))")).asNumber(), 1001);
}

// An endless callback ends at the limit with -1 and a report while the event loop goes on afterwards; with
// a limit beyond 0x7FFFFFFF scripts run as usual. The clock is injected: each read advances it by 1 ms.
TEST_F(PluginScripts, TimeLimitStopsAnEndlessCall) {
  const QString path = Write(QStringLiteral("loop.js"),
                             "function getOSName() { return 'L'; }\n"
                             "function update() {\n  while (true) {}\n}\n"
                             "function getregs(h) {\n  var r = [h];\n  while (true) r[0]++;\n}\n"
                             "function getContextSwitchAddrs() { return [1, 2]; }\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, path), 0);
  auto* script = static_cast<CJavaScriptRTOS*>(scripts->GetRTOSScript());
  SetTimeLimit(100);
  static U64 now = 0;
  Clock_SetSource([] { return ++now; });
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  int result = 0;
  U64 elapsed = 0;
  QTimer::singleShot(0, [&] {
    const U64 start = now;
    result = script->CallFunction(SCRIPT_CB_RTOS_UPDATE, {}, nullptr);
    elapsed = now - start;
  });
  ASSERT_TRUE(WaitFor([&] { return elapsed > 0; }, 120000));
  EXPECT_EQ(result, -1);
  // The start, the reads up to the first past the limit, and whatever the report's time stamp took.
  EXPECT_GE(elapsed, 102u);
  EXPECT_LT(elapsed, 110u);
  // A loop that cannot fail records no line of its own: the line is the call's.
  EXPECT_EQ(TakeLines(),
            QStringList{Shown(QStringLiteral("loop.js:1:execution time limit of 100 ms reached"))});
  const int before = ticks;
  EXPECT_TRUE(WaitFor([&] { return ticks > before + 2; }, 120000));

  // A stopped getregs hands over no registers.
  QList<U32> regs{9};
  EXPECT_EQ(script->GetRegs(4, regs), -1);
  EXPECT_EQ(regs, QList<U32>{9});
  EXPECT_EQ(TakeLines().size(), 1);

  SetTimeLimit(0x80000000);
  QList<U64> addrs;
  EXPECT_EQ(script->GetContextSwitchAddrs(addrs), 0);
  EXPECT_EQ(addrs, (QList<U64>{1, 2}));
  EXPECT_EQ(TakeLines(), QStringList());
  Clock_SetSource(nullptr);
}

// The limit costs a run next to nothing: the clock is read once every few thousand instructions (or units of
// a native's work, such as a sort's comparisons), and not at all during a call without a limit.
TEST_F(PluginScripts, TimeLimitReadsTheClockRarely) {
  const QString path = Write(QStringLiteral("busy.js"),
                             "function getOSName() { return 'B'; }\n"
                             "function update() {\n"
                             "  var s = 0;\n  for (var i = 0; i < 100000; i++) s += i % 7;\n"
                             "  var a = [];\n  for (var j = 0; j < 20000; j++) a.push((j * 7919) % 20011);\n"
                             "  a.sort(function (p, q) { return p - q; });\n"
                             "  return s + a[0];\n}\n");
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, path), 0);
  CJavaScript* script = scripts->GetRTOSScript();
  static U64 reads = 0;
  Clock_SetSource([] {
    ++reads;
    return U64(1000);
  });
  for (U64 limit : {U64(0), U64(1000)}) {
    SCOPED_TRACE(limit);
    SetTimeLimit(limit);
    reads = 0;
    QVariant result;
    ASSERT_EQ(script->CallFunction(SCRIPT_CB_RTOS_UPDATE, {}, &result), 0);
    EXPECT_EQ(result.toDouble(), 299995.0);
    // Some 1,500,000 instructions and 300,000 comparisons; the call's start reads the clock once.
    EXPECT_LE(reads, limit ? 1000u : 1u);
  }
  Clock_SetSource(nullptr);
}

// Input that is too big, broken or faults the engine: reported or loaded, and the host stays usable.
TEST_F(PluginScripts, SurvivesBadInput) {
  QByteArray big = "function getOSName() { return 'big'; }\nvar table = [\n";
  while (big.size() < 1024 * 1024) big += "  0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321,\n";
  big += "0];\n";
  QByteArray many;
  for (int i = 0; i < 100000; ++i)
    many += "function f" + QByteArray::number(i) + "() { return " + QByteArray::number(i) + "; }\n";
  many += "function printInstAsm() { return f99999(); }\n";
  const QByteArray nul("function init() {}\nvar a = 1;\0\nvar b = 2;\n", 41);
  const QByteArray badUtf8 =
      "function init() {}\nvar s = '\xff\xfe\xc3';\nfunction printInstAsm() { return s.length; }\n";
  // Nested calls whose locals outgrow the value stack before the call depth limit: an engine fault.
  QByteArray fault = "function deep(n) {\n  var ";
  for (int i = 0; i < 1200; ++i) fault += (i ? ",v" : "v") + QByteArray::number(i);
  fault +=
      ";\n  if (n > 0) deep(n - 1);\n  return n;\n}\nfunction init() {}\n"
      "function printInstAsm(n) { return deep(n); }\n";
  const QString bigPath = Write(QStringLiteral("big.js"), big);
  const QString manyPath = Write(QStringLiteral("many.js"), many);
  const QString nulPath = Write(QStringLiteral("nul.js"), nul);
  const QString utf8Path = Write(QStringLiteral("utf8.js"), badUtf8);
  const QString faultPath = Write(QStringLiteral("fault.js"), fault);

  EXPECT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, bigPath), 0);
  EXPECT_EQ(scripts->FindScript(bigPath)->GetDisplayName(), QStringLiteral("big"));
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, manyPath), 0);
  QVariant v;
  EXPECT_EQ(scripts->FindScript(manyPath)->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM, {}, &v), 0);
  EXPECT_EQ(v.toDouble(), 99999.0);
  // A NUL byte is no character of the language: refused with the lexer's report.
  EXPECT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, nulPath), -1);
  const QStringList nulLines = TakeLines();
  ASSERT_EQ(nulLines.size(), 1);
  EXPECT_TRUE(nulLines[0].startsWith(QStringLiteral("Script error: ") + nulPath +
                                     QStringLiteral(":unknown character")))
      << nulLines[0].toStdString();
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, utf8Path), 0);
  EXPECT_EQ(scripts->FindScript(utf8Path)->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM, {}, &v), 0);
  EXPECT_GE(v.toDouble(), 1.0);

  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, faultPath), 0);
  CJavaScript* faulty = scripts->FindScript(faultPath);
  TakeLines();
  EXPECT_EQ(faulty->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM, {QStringLiteral("950")}, &v), -1);
  const QStringList lines = TakeLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0],
            Shown(QStringLiteral("fault.js:3:script engine error: virtual machine stack too small")));
  // The same script and the others answer again.
  EXPECT_EQ(faulty->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM, {QStringLiteral("3")}, &v), 0);
  EXPECT_EQ(v.toDouble(), 3.0);
  EXPECT_EQ(scripts->FindScript(manyPath)->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM, {}, &v), 0);
  EXPECT_EQ(
      scripts->LoadScript(SCRIPT_PLUGIN_SMARTVIEW, kSampleScripts + QStringLiteral("smartview_sample.js")),
      0);
  EXPECT_EQ(TakeLines(), QStringList());
}

// Our own sample scripts load as their kinds and answer as their authors meant.
TEST_F(PluginScripts, SampleScriptsLoad) {
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, kSampleScripts + QStringLiteral("rtos_sample.js")), 0);
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, kSampleScripts + QStringLiteral("dasm_sample.js")), 0);
  ASSERT_EQ(
      scripts->LoadScript(SCRIPT_PLUGIN_SMARTVIEW, kSampleScripts + QStringLiteral("smartview_sample.js")),
      0);
  EXPECT_EQ(scripts->GetRTOSScript()->GetDisplayName(), QStringLiteral("Sample RTOS"));
  auto* view =
      static_cast<CJavaScriptSmartView*>(scripts->GetScriptsOfType(SCRIPT_PLUGIN_SMARTVIEW).value(0));
  EXPECT_EQ(view->GetDisplayName(), QStringLiteral("Sample view"));
  EXPECT_EQ(view->GetPageList(), (QStringList{QStringLiteral("Counters"), QStringLiteral("Limits")}));
  QStringList rows;
  QStringList cells;
  ASSERT_EQ(view->GetFirstRow(QStringLiteral("Limits"), cells), 0);
  while (!cells.isEmpty()) {
    rows << cells.join(QLatin1Char('='));
    ASSERT_EQ(view->GetNextRow(QStringLiteral("Limits"), cells), 0);
  }
  EXPECT_EQ(rows, (QStringList{QStringLiteral("stack=1024"), QStringLiteral("heap=4096")}));
  CJavaScript* dasm = scripts->GetScriptsOfType(SCRIPT_PLUGIN_DASM).value(0);
  dasm->Execute(QStringLiteral("aInst[0] = 3; aInst[1] = 0xBE;\n"), nullptr);
  QVariant text;
  EXPECT_EQ(
      dasm->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM,
                         {QStringLiteral("0x100"), QStringLiteral("aInst"), QStringLiteral("0")}, &text),
      0);
  EXPECT_EQ(text.toString(), QStringLiteral("bkpt   #3   ; sample"));
  EXPECT_EQ(TakeLines(), QStringList());
  EXPECT_EQ(Quoted(QStringLiteral("a\"b")), QStringLiteral("\"a\\\"b\""));
}
