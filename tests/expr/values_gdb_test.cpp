// Value texts on the simulated Cortex-M4 and RV32 boards against gdb: at each breakpoint of
// expected/values.txt (gdb-multiarch on qemu, see make_values.py) every local of the innermost frames and
// every listed global, walked down to its scalar members and elements, must show what gdb printed in every
// format: natural, decimal, hexadecimal, binary and character, enumerators, pointers with their symbol, bit
// fields, whole arrays, values gdb finds optimised out and values held in registers. Then values are written
// through their texts and read back as gdb read them after the same assignments.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "core/call_stack.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/conversions.h"
#include "target/device_data_manager.h"
#include "tests/core/unwind_session.h"

namespace {

struct Row {
  int frame;
  QString expr, format, text;
};

struct Case {
  std::vector<Row> rows;
  U64 pc = 0;
  std::map<int, QString> functions;
};

std::map<std::string, Case> LoadCases() {
  std::map<std::string, Case> out;
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/expr/expected/values.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const QStringList f = QString::fromStdString(line).split(u'\t');
    if (f.size() < 5) continue;
    Case& c = out[f[0].toStdString()];
    const Row r{f[1].toInt(), f[2], f[3], f.mid(4).join(u'\t')};
    if (r.format == u"pc")
      c.pc = r.text.toULongLong(nullptr, 16);
    else if (r.format == u"fn")
      c.functions[r.frame] = r.text;
    else
      c.rows.push_back(r);
  }
  return out;
}

const std::map<std::string, Case>& Cases() {
  static const std::map<std::string, Case> cases = LoadCases();
  return cases;
}

// The value node an expression of the table names: the root evaluated as an expression, its members,
// elements and pointer targets reached as children, each read before its children are asked for.
class PathWalker {
 public:
  CSymbol* Walk(const QString& expr) {
    static const QRegularExpression root(QStringLiteral("^([A-Za-z_][A-Za-z_0-9:]*)"));
    const QRegularExpressionMatch m = root.match(expr);
    if (!m.hasMatch()) return nullptr;
    // The scope operator is not built: a namespace member is looked up by its own name.
    QString name = m.captured(1);
    name = name.mid(name.lastIndexOf(QStringLiteral("::")) + (name.contains(u':') ? 2 : 0));
    m_expression = CExpression(name);
    if (m_expression.Evaluate(CSrcLoc()) < 0) return nullptr;
    CSymbol* node = &m_expression.GetResultSymbol();
    Refresh(*node);
    QString rest = expr.mid(m.capturedLength());
    static const QRegularExpression step(QStringLiteral("^(\\.|->)([A-Za-z_][A-Za-z_0-9]*)|^\\[(\\d+)\\]"));
    while (!rest.isEmpty()) {
      const QRegularExpressionMatch s = step.match(rest);
      if (!s.hasMatch()) return nullptr;
      if (!s.captured(3).isEmpty()) {
        const U32 index = s.captured(3).toUInt();
        const bool rows =
            node->GetTypeKind() == CSYMBOL_KIND_ARRAY && node->GetType().ArrayInfo.dimensionCount > 1;
        node = &node->GetChild(index, !rows);
      } else {
        if (s.captured(1) == u"->") node = &node->GetChild(0, true);
        node = &node->GetMember(s.captured(2));
      }
      if (!node->IsValid()) return nullptr;
      Refresh(*node);
      rest = rest.mid(s.capturedLength());
    }
    return node;
  }

  // As a window refreshes a row: the value, and the text of character data.
  static void Refresh(CSymbol& node) {
    node.UpdateValue(node.ReadValue());
    const bool textual =
        node.GetTypeKind() == CSYMBOL_KIND_POINTER || node.GetTypeKind() == CSYMBOL_KIND_ARRAY;
    if (textual && node.IsTextDisplayEnabled()) node.SetStringPreview(node.ReadStringBytes());
  }

 private:
  CExpression m_expression;
};

// gdb's /x and /t texts and ours without prefixes, leading zeros and case.
QString Digits(QString t) {
  t = t.trimmed().toLower();
  if (t.startsWith(u"0x") || t.startsWith(u"0b")) t = t.mid(2);
  while (t.size() > 1 && t.startsWith(u'0')) t = t.mid(1);
  return t;
}

// An enumerator decoration "NAME (text)" taken off: the text.
QString WithoutEnumerator(const QString& t) {
  static const QRegularExpression e(QStringLiteral("^[A-Za-z_]\\w* \\((.*)\\)$"));
  const QRegularExpressionMatch m = e.match(t);
  return m.hasMatch() ? m.captured(1) : t;
}

QStringList Numbers(const QString& t) {
  static const QRegularExpression n(QStringLiteral("-?\\d+"));
  QStringList out;
  for (auto it = n.globalMatch(t); it.hasNext();) out << it.next().captured(0);
  return out;
}

// gdb's character text as we write it: NUL as '\0' and a printable Latin-1 letter as itself, where gdb gives
// their octal codes.
QString OurChar(const QString& gdb) {
  bool ok = false;
  const I64 code = Util_ParseCharLiteral(gdb, &ok);
  if (!ok) return gdb;
  const QChar latin1(static_cast<char16_t>(code));
  if (code == 0) return QStringLiteral("'\\0'");
  if (code >= 0xA0 && latin1.isPrint()) return QStringLiteral("'") + latin1 + u'\'';
  return gdb;
}

// gdb's string: the quoted text up to its first NUL.
QString GdbString(const QString& t) {
  const qsizetype open = t.indexOf(u'"');
  if (open < 0) return QString();
  qsizetype end = t.indexOf(QStringLiteral("\\000"), open);
  const qsizetype close = t.indexOf(u'"', open + 1);
  if (end < 0 || (close >= 0 && close < end)) end = close;
  return t.mid(open, end - open) + u'"';
}

class ValuesAgainstGdb : public UnwindSession, public ::testing::WithParamInterface<const char*> {
 protected:
  void OpenAt(const std::string& fixture, U64 pc, int hit) {
    if (fixture.rfind("rv", 0) == 0)
      Open(fixture, "CVSIM-RV32", 0x13000001);
    else
      Open(fixture);
    ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
    for (int i = 0; i < hit; ++i) ASSERT_TRUE(RunToAddr(pc));
    Unwind();
  }

  static void SelectFrame(int level) { CCallStack::GetInstance()->SelectFrame(level); }

  // gdb's PC of a hit: its breakpoint sits behind the prologue, where the run stops as well.
  static int HitOf(const std::string& name) {
    static const std::map<std::string, int> hits = {
        {"o0_clamp", 1}, {"o0_filter", 2},   {"o0_sqrt", 3},    {"o0_loop1", 5}, {"o0_loop3", 3},
        {"o2_mix", 1},   {"cpp_hash", 2},    {"cpp_method", 2}, {"rv_clamp", 1}, {"rv_filter", 2},
        {"rv_sqrt", 3},  {"sched_reads", 3}, {"og_split", 3}};
    return hits.at(name);
  }
  static std::string FixtureOf(const std::string& name) {
    if (name.rfind("o0_", 0) == 0) return "cm4_o0";
    if (name.rfind("o2_", 0) == 0) return "cm4_o2";
    if (name.rfind("rv_", 0) == 0) return "rv32imac";
    if (name == "cpp_method") return "cm4_method";
    if (name == "sched_reads") return "cm4_sched_clang_o2";
    if (name == "og_split") return "cm4_blocks_og";
    return "cm4_cpp";
  }

  // One row against our text; a failure names the row.
  void Check(const Row& r, CSymbol& node, U64 framePc) {
    SCOPED_TRACE(
        (QStringLiteral("frame %1 %2 /%3 gdb: ").arg(r.frame).arg(r.expr, r.format) + r.text).toStdString());
    const QString gdb = r.text;
    if (gdb == u"<optimized out>") {
      EXPECT_EQ(node.FormatValue(0, true, false, false, true), QString());
      EXPECT_EQ(node.GetLocationText(false, false), QStringLiteral("<outofscope>"));
      return;
    }
    const bool pointer = node.GetTypeKind() == CSYMBOL_KIND_POINTER;
    if (r.format == u"agg") {
      EXPECT_EQ(Numbers(CSymbol::GetAggregateText(node, 0, 2147483647)), Numbers(gdb));
    } else if (r.format == u"where") {
      // A value gdb finds in a register at this PC is in that register for us too.
      static const QRegularExpression single(QStringLiteral("is a variable in \\$(\\w+)"));
      static const QRegularExpression range(
          QStringLiteral("Range 0x([0-9a-f]+)-0x([0-9a-f]+): a variable in \\$(\\w+)"));
      QString reg;
      const QRegularExpressionMatch s = single.match(gdb);
      if (s.hasMatch()) reg = s.captured(1);
      for (auto it = range.globalMatch(gdb); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toULongLong(nullptr, 16) <= framePc &&
            framePc < m.captured(2).toULongLong(nullptr, 16))
          reg = m.captured(3);
      }
      if (!reg.isEmpty() && reg.startsWith(u'r')) {
        EXPECT_EQ(node.GetLocationText(false, false).toLower(), reg);
      }
    } else if (r.format == u"nat") {
      const QString ours = node.FormatValue(0, true, false, false, true);
      if (node.GetTypeKind() == CSYMBOL_KIND_ARRAY) {
        // gdb shows the whole array; our text stops at the first NUL and marks a text without one.
        const QString g = GdbString(gdb);
        const bool terminated =
            gdb.contains(QStringLiteral("\\000")) || gdb.contains(QStringLiteral("'\\000'"));
        if (g == u"\"\"")
          EXPECT_EQ(ours, QString());
        else
          EXPECT_EQ(ours, terminated ? g : g.chopped(1) + QStringLiteral("...\""));
      } else if (pointer) {
        static const QRegularExpression p(QStringLiteral("(0x[0-9a-f]+)(?: <([A-Za-z_]\\w*)>)?"));
        const QRegularExpressionMatch m = p.match(gdb);
        ASSERT_TRUE(m.hasMatch());
        bool ok = false;
        EXPECT_EQ(node.GetUIntValue(&ok, true), m.captured(1).toULongLong(nullptr, 16));
        // A null pointer names no symbol, not even one placed at address 0.
        if (!m.captured(2).isEmpty() && m.captured(1) != u"0x0") {
          EXPECT_TRUE(ours.startsWith(m.captured(2) + QStringLiteral(" ("))) << ours.toStdString();
        }
        const QString quoted = GdbString(gdb);
        if (quoted.size() > 2) {
          EXPECT_EQ(node.FormatValue(0, true, true, false, true), ours + u' ' + quoted);
        }
      } else if (!node.GetEnumNames().isEmpty() && !gdb.front().isDigit() && gdb.front() != u'-') {
        // gdb qualifies the enumerators of a scoped enumeration.
        const QString enumerator =
            gdb.mid(gdb.lastIndexOf(QStringLiteral("::")) + (gdb.contains(u':') ? 2 : 0));
        EXPECT_TRUE(ours.startsWith(enumerator + QStringLiteral(" ("))) << ours.toStdString();
      } else if (gdb == u"true" || gdb == u"false") {
        EXPECT_EQ(ours, gdb == u"true" ? QStringLiteral("1") : QStringLiteral("0"));
      } else if (node.GetType().BaseType == C_BASE_TYPE_CHAR ||
                 node.GetType().BaseType == C_BASE_TYPE_UCHAR) {
        // gdb: 116 't'; ours with the character decoration: 116 ('t'), the character as gdb writes it.
        const QString withText = node.FormatValue(0, true, true, false, true);
        const qsizetype blank = gdb.indexOf(u' ');
        EXPECT_EQ(WithoutEnumerator(ours), gdb.left(blank));
        EXPECT_EQ(withText, gdb.left(blank) + QStringLiteral(" (") + OurChar(gdb.mid(blank + 1)) + u')');
      } else {
        EXPECT_EQ(ours, gdb);
      }
    } else if (r.format == u"d") {
      // gdb's /d reads every integer as signed: the same bits.
      const QString ours = WithoutEnumerator(node.FormatValue(10, false, false, false, false));
      const U64 bits = node.GetSize() >= 8 ? ~0ull : (1ull << (8 * node.GetSize())) - 1;
      EXPECT_EQ(static_cast<U64>(ours.toLongLong()) & bits, static_cast<U64>(gdb.toLongLong()) & bits)
          << ours.toStdString();
      // A pointer's decimal text is its unsigned address (RAM at 0x80000000 on RV32); gdb's is signed.
      if (node.GetType().IsSigned || (pointer && !gdb.startsWith(u'-'))) {
        EXPECT_EQ(ours, gdb);
      }
    } else if (r.format == u"x") {
      EXPECT_EQ(Digits(WithoutEnumerator(node.FormatValue(16, true, false, false, false))), Digits(gdb));
    } else if (r.format == u"t") {
      if (node.GetType().BaseType != C_BASE_TYPE_BOOL) {
        EXPECT_EQ(Digits(WithoutEnumerator(node.FormatValue(2, false, false, false, false))), Digits(gdb));
      }
    } else if (r.format == u"c") {
      // gdb: 65 'A'; ours: 'A', escaped as gdb escapes it.
      const qsizetype q = gdb.indexOf(u'\'');
      ASSERT_GE(q, 0);
      EXPECT_EQ(WithoutEnumerator(node.FormatValue(8, false, false, false, false)), OurChar(gdb.mid(q)));
    }
  }
};

TEST_P(ValuesAgainstGdb, TextsMatch) {
  const std::string name = GetParam();
  const Case& c = Cases().at(name);
  ASSERT_NE(c.pc, 0u);
  OpenAt(FixtureOf(name), c.pc, HitOf(name));
  CCallStack* cs = CCallStack::GetInstance();
  // Frames are compared where our stack has gdb's function at that level (gdb qualifies C++ names with
  // their namespace); the innermost frame always.
  std::set<int> frames;
  for (const auto& [level, function] : c.functions) {
    ASSERT_LT(level, cs->GetFrameCount());
    const QString ours = cs->GetFrame(level, 0).GetFunctionText();
    if (level == 0) {
      EXPECT_TRUE(function.endsWith(ours)) << ours.toStdString();
    }
    if (function.endsWith(ours)) frames.insert(level);
  }
  if (name != "o2_mix") {
    // Every frame gdb walked (the -O2 program's inlined frames aside) is on our stack too: outer frames are
    // compared, not skipped.
    EXPECT_EQ(frames.size(), c.functions.size());
  }
  // References are not walked by the table.
  std::set<std::pair<int, QString>> references;
  for (const Row& r : c.rows)
    if (r.text.contains(u'&') && r.text.contains(QStringLiteral(") @0x")))
      references.insert({r.frame, r.expr});
  // Locals gdb finds optimised out, whole or in their members.
  static const QRegularExpression rootName(QStringLiteral("^[A-Za-z_]\\w*"));
  auto RootOf = [](const QString& expr) { return rootName.match(expr).captured(0); };
  std::set<std::pair<int, QString>> optimisedOut;
  for (const Row& r : c.rows)
    if (r.text == u"<optimized out>") optimisedOut.insert({r.frame, RootOf(r.expr)});
  int checked = 0;
  for (const Row& r : c.rows) {
    // Writes and whole expressions have tests of their own.
    if (r.format.contains(u':') || !frames.count(r.frame) || references.count({r.frame, r.expr})) continue;
    // The compiler's own variables of a range-based for loop.
    if (r.expr.startsWith(QStringLiteral("__for_"))) continue;
    SelectFrame(r.frame);
    PathWalker walker;
    CSymbol* node = walker.Walk(r.expr);
    if (!node && optimisedOut.count({r.frame, RootOf(r.expr)})) {
      // A local without a location at this PC: refused as an unknown operand, never another symbol of its
      // name (a member function of a class) nor a value from elsewhere.
      CExpression x(RootOf(r.expr));
      EXPECT_EQ(x.Evaluate(CSrcLoc()), EXPR_ERR_UNKNOWN_OPERAND) << r.expr.toStdString();
      continue;
    }
    ASSERT_NE(node, nullptr) << r.frame << " " << r.expr.toStdString();
    Check(r, *node, cs->GetFrame(r.frame, 0).PC);
    ++checked;
  }
  // The -O0 method's stop has two small frames and no globals; the loop stops only compute_run's locals; the
  // scheduler's method one small local and one static member; the split loop main's three counters.
  const bool loop = name.rfind("o0_loop", 0) == 0 || name == "og_split";
  EXPECT_GT(checked, loop || name == "sched_reads" ? 10 : name == "cpp_method" ? 40 : 50);
}

INSTANTIATE_TEST_SUITE_P(Breakpoints, ValuesAgainstGdb,
                         ::testing::Values("o0_clamp", "o0_filter", "o0_sqrt", "o0_loop1", "o0_loop3",
                                           "o2_mix", "cpp_hash", "cpp_method", "rv_clamp", "rv_filter",
                                           "rv_sqrt", "sched_reads", "og_split"));

}  // namespace

namespace {

// Values written through their texts, evaluation codes and bad input at the first breakpoint of the -O0
// program (and a register-held value of the -O2 one).
class ValueSession : public ValuesAgainstGdb {
 protected:
  void OpenCase(const std::string& name) {
    const Case& c = Cases().at(name);
    OpenAt(FixtureOf(name), c.pc, HitOf(name));
  }

  // As the value column does on an edit: the bytes of the text written as the value, or as a string at
  // the value's memory address.
  static bool WriteText(CSymbol& node, const QString& text) {
    bool isText = false;
    const QByteArray bytes = node.TextToValueBytes(text, 0, &isText);
    if (bytes.isEmpty()) return false;
    CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
    if (isText)
      return dm->WriteMemData(node.GetMemoryAddress(), static_cast<U32>(bytes.size()),
                              reinterpret_cast<const U8*>(bytes.constData()), -1, 0, nullptr) == 0;
    return dm->WriteSymDataAsync(node.EvaluateLocation(), static_cast<U32>(node.GetSize()), nullptr, 0,
                                 reinterpret_cast<const U8*>(bytes.constData())) == 0;
  }

  // The node after the target has taken every queued write: read afresh.
  static CSymbol* ReadBack(PathWalker& walker, const QString& expr,
                           const std::function<bool(CSymbol&)>& done) {
    CSymbol* node = nullptr;
    DrainUntil([&] {
      CDeviceDataManager::GetInstance()->InvalidateAll();
      node = walker.Walk(expr);
      return node && done(*node);
    });
    return node;
  }

  static QString Text(CSymbol& node) { return node.FormatValue(0, true, false, false, true); }
  // Writes every value the table assigned in gdb and compares what reads back with gdb's print.
  void WriteAndCompare(const char* name);
};

void ValueSession::WriteAndCompare(const char* name) {
  {
    OpenCase(name);
    const Case& c = Cases().at(name);
    std::map<std::pair<int, QString>, QString> typed, printed, regs;
    for (const Row& r : c.rows) {
      if (r.format == u"w:typed") typed[{r.frame, r.expr}] = r.text;
      if (r.format == u"w:nat") printed[{r.frame, r.expr}] = r.text;
      if (r.format == u"w:reg") regs[{r.frame, r.expr}] = r.text;
    }
    ASSERT_FALSE(typed.empty());
    for (const auto& [key, text] : typed) {
      SCOPED_TRACE(key.second.toStdString() + " = " + text.toStdString());
      SelectFrame(key.first);
      PathWalker walker;
      CSymbol* node = walker.Walk(key.second);
      ASSERT_NE(node, nullptr);
      const QString before = Text(*node);
      ASSERT_TRUE(WriteText(*node, text));
      node = ReadBack(walker, key.second, [&](CSymbol& n) { return Text(n) != before; });
      ASSERT_NE(node, nullptr);
      Check(Row{key.first, key.second, QStringLiteral("nat"), printed.at(key)}, *node,
            CCallStack::GetInstance()->GetFrame(key.first, 0).PC);
      auto reg = regs.find(key);
      if (reg != regs.end()) {
        // The register itself holds the value gdb found there.
        const QStringList rv = reg->second.split(u'=');
        EXPECT_EQ(node->GetLocationText(false, false).toLower(), rv[0]);
        U64 value = 0;
        const U32 index = rv[0].mid(1).toUInt();
        {
          ProbePause pause;
          U8 status = 1;
          ASSERT_GE(QUORIXARM_ReadRegs(&index, &value, &status, 1), 0);
        }
        EXPECT_EQ(value, rv[1].toULongLong());
      }
    }
  }
}

TEST_F(ValueSession, WritesThroughTextsReadBackAsGdbPrints) { WriteAndCompare("o0_clamp"); }

// A value held in a register is written into that register.
TEST_F(ValueSession, WriteIntoRegisterReadsBackAsGdbPrints) { WriteAndCompare("o2_mix"); }

// Right after the Arm sessions above: the RV32 session unwinds its own frames (the frame-1 write needs the
// caller), whatever the Arm core left behind.
TEST_F(ValueSession, WritesOnRv32ReadBackAsGdbPrints) { WriteAndCompare("rv_clamp"); }

TEST_F(ValueSession, TextThatDoesNotParseChangesNothing) {
  OpenCase("o0_clamp");
  SelectFrame(0);
  PathWalker walker;
  CSymbol* node = walker.Walk(QStringLiteral("value"));
  ASSERT_NE(node, nullptr);
  const QString before = Text(*node);
  ASSERT_EQ(before, QStringLiteral("-90"));
  for (const char* bad : {"12abc", "", "0x", "MODE_RUN"}) {
    bool isText = true;
    EXPECT_TRUE(node->TextToValueBytes(QString::fromLatin1(bad), 10, &isText).isEmpty()) << bad;
    EXPECT_FALSE(isText);
  }
  // A bit field keeps its neighbours' bits when it is written, and refuses what is no number.
  CSymbol* level = walker.Walk(QStringLiteral("status_flags.level"));
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(level->TextToValueBytes(QStringLiteral("x1"), 10, nullptr).isEmpty());
  CDeviceDataManager::GetInstance()->InvalidateAll();
  node = walker.Walk(QStringLiteral("value"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Text(*node), before);
}

TEST_F(ValueSession, EvaluationCodesOfNames) {
  OpenCase("o0_clamp");
  const Case& c = Cases().at("o0_clamp");
  auto gdbText = [&](int frame, const char* expr) {
    for (const Row& r : c.rows)
      if (r.frame == frame && r.expr == QLatin1String(expr) && r.format == u"nat") return r.text;
    return QString();
  };
  struct Expect {
    int frame;
    const char* text;
    int code;
    const char* error;  // the error text, or the value text when the code is not negative
  };
  const QString shadowed = gdbText(2, "value");
  const Expect table[] = {
      {0, "", EXPR_ERR_SYNTAX, "syntax error"},
      {0, "no_such_name", EXPR_ERR_UNKNOWN_OPERAND, "unknown operand"},
      {0, "value", 4, "-90"},                                      // a local of the selected frame's function
      {0, "scaled", EXPR_ERR_UNKNOWN_OPERAND, "unknown operand"},  // a local of the caller only
      {1, "scaled", 4, "-90"},                                     // in scope once its frame is selected
      {0, "call_depth", 4, "10"},                                  // file-scoped
      {0, "current_mode", 1, "MODE_IDLE (0)"},                     // short enumerations of the embedded ABI
      {0, "FW_SENSOR_COUNT", 8, "3"},                              // a macro
      {0, "10", 8, "10"},
      {0, "status_flags", 0, ""},  // a structure: read member by member
      {0, "no_such_name + 1", EXPR_ERR_EVALUATION,
       "Error evaluating operator + : left operand has invalid type \"\""},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.text);
    SelectFrame(e.frame);
    CExpression x{QString::fromLatin1(e.text)};
    EXPECT_EQ(x.Evaluate(CSrcLoc()), e.code);
    if (e.code < 0) {
      EXPECT_EQ(x.GetErrorText(), QString::fromLatin1(e.error));
      EXPECT_EQ(x.GetStatus(), e.code);
    } else {
      EXPECT_EQ(x.GetResultSymbol().FormatValue(0, true, false, false, true), QString::fromLatin1(e.error));
    }
  }
  EXPECT_EQ(gdbText(1, "scaled"), QStringLiteral("-90"));
  EXPECT_EQ(gdbText(0, "call_depth"), QStringLiteral("10"));
  EXPECT_EQ(gdbText(0, "current_mode"), QStringLiteral("MODE_IDLE"));

  // The same name in an outer frame is that frame's variable, read from that frame's stack.
  SelectFrame(2);
  CExpression outer(QStringLiteral("value"));
  EXPECT_EQ(outer.Evaluate(CSrcLoc()), 4);
  EXPECT_EQ(outer.GetResultSymbol().FormatValue(0, true, false, false, true), shadowed);

  // Constants are not read; an int records the one range it read.
  SelectFrame(0);
  CExpression ten(QStringLiteral("10"));
  ASSERT_EQ(ten.Evaluate(CSrcLoc()), 8);
  EXPECT_EQ(ten.GetResultSymbol().GetType().TypeText, QStringLiteral("unsigned long long"));
  EXPECT_TRUE(ten.GetReadRanges().isEmpty());
  CExpression half(QStringLiteral("1.5"));
  ASSERT_EQ(half.Evaluate(CSrcLoc()), 4);
  EXPECT_EQ(half.GetResultSymbol().FormatValue(0, true, false, false, true), QStringLiteral("1.5"));
  CExpression local(QStringLiteral("value"));
  ASSERT_EQ(local.Evaluate(CSrcLoc()), 4);
  ASSERT_EQ(local.GetReadRanges().size(), 1);
  EXPECT_EQ(local.GetReadRanges()[0].Size, 4u);
  CExpression function(QStringLiteral("factorial"));
  ASSERT_EQ(function.Evaluate(CSrcLoc()), 8);
  bool ok = false;
  EXPECT_EQ(function.GetResultSymbol().GetUIntValue(&ok, false), symbols.at("factorial"));

  // A memory image without the value's bytes: a readout error, not the target's bytes.
  CExpression imaged(QStringLiteral("call_depth"));
  const U8 image[4] = {1, 2, 3, 4};
  imaged.MemoryImage().Ranges = {{0x10, 4}};
  imaged.MemoryImage().Bytes = image;
  imaged.MemoryImage().Limit = 4;
  EXPECT_EQ(imaged.Evaluate(CSrcLoc()), EXPR_ERR_READOUT);
  EXPECT_EQ(imaged.GetErrorText(), QStringLiteral("data readout error"));
}

TEST_F(ValueSession, UnreadableMemoryShowsNoStaleValue) {
  OpenCase("o0_clamp");
  SelectFrame(0);
  PathWalker walker, first;
  CSymbol* member = first.Walk(QStringLiteral("active_sensor->offset"));
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(Text(*member), QStringLiteral("-40"));
  CSymbol* pointer = walker.Walk(QStringLiteral("active_sensor"));
  ASSERT_NE(pointer, nullptr);
  ASSERT_TRUE(WriteText(*pointer, QStringLiteral("0xF0000000")));
  CSymbol* after = ReadBack(walker, QStringLiteral("active_sensor"), [](CSymbol& n) {
    bool ok = false;
    return n.GetUIntValue(&ok, true) == 0xF0000000u;
  });
  ASSERT_NE(after, nullptr);
  // The member, refreshed below its refreshed pointer: no bytes and no text, never the -40 read before.
  CSymbol* fresh = walker.Walk(QStringLiteral("active_sensor->offset"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->ReadValue().isEmpty());
  EXPECT_EQ(Text(*fresh), QString());
}

TEST_F(ValueSession, ToolTipRows) {
  OpenCase("o0_clamp");
  SelectFrame(0);
  PathWalker walker;
  struct Expect {
    const char* expr;
    QStringList labels;
    const char* size;
  };
  const Expect table[] = {
      {"value", {"Dec", "Hex", "Location", "Size", "Type", "Scope"}, "4 Bytes"},
      {"history", {"Value", "Location", "Size", "Type", "Scope"}, "64 Bytes"},
      {"current_mode", {"Value", "Location", "Size", "Type", "Scope"}, "1 Bytes"},
      {"status_flags.level", {"Dec", "Hex", "Location", "Size", "Type", "Scope"}, "3 Bit"},
      {"banner", {"Dec", "Hex", "Text", "Location", "Size", "Type", "Scope"}, "4 Bytes"},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.expr);
    CSymbol* node = walker.Walk(QString::fromLatin1(e.expr));
    ASSERT_NE(node, nullptr);
    QString title;
    const QList<QPair<QString, QString>> rows = node->GetToolTipRows(true, &title);
    QStringList labels;
    QMap<QString, QString> values;
    for (const auto& r : rows) {
      labels << r.first;
      values[r.first] = r.second;
    }
    EXPECT_EQ(labels, e.labels);
    EXPECT_EQ(values.value(QStringLiteral("Size")), QString::fromLatin1(e.size));
    if (QLatin1String(e.expr) == QLatin1String("status_flags.level")) {
      EXPECT_TRUE(values.value(QStringLiteral("Type")).endsWith(QStringLiteral("[3:1]")));
    }
    if (QLatin1String(e.expr) == QLatin1String("history")) {
      EXPECT_TRUE(values.value(QStringLiteral("Value")).startsWith(u'['));
    }
    if (QLatin1String(e.expr) == QLatin1String("banner")) {
      EXPECT_EQ(values.value(QStringLiteral("Text")), QStringLiteral("\"Corvane test firmware\""));
    }
  }
}

}  // namespace

namespace {

// Whole expressions typed inside a C++ method, against gdb's print of each: the object through this, its
// members (and its base's) through this-> and (*this)., and its members named without this, which resolve
// through this unless a local hides them. gdb finds no member of an anonymous union by its own name; such a
// name must read as its this-> form. At -O2 this is in a register, at -O0 on the stack.
// The parameter interface comes with ValuesAgainstGdb.
class MethodExpressions : public ValueSession {};

TEST_P(MethodExpressions, MatchGdb) {
  const std::string name = GetParam();
  OpenCase(name);
  const Case& c = Cases().at(name);
  std::map<std::pair<QString, QString>, QString> gdb;
  for (const Row& r : c.rows)
    if (r.format.startsWith(QStringLiteral("e:"))) gdb[{r.expr, r.format.mid(2)}] = r.text;
  ASSERT_FALSE(gdb.empty());
  static const QRegularExpression unionMember(QStringLiteral("(?<![\\w>.])(i|f|bytes)\\b"));
  SelectFrame(0);
  const U64 pc = CCallStack::GetInstance()->GetFrame(0, 0).PC;
  int checked = 0;
  for (const auto& [key, text] : gdb) {
    const auto& [expr, format] = key;
    SCOPED_TRACE((expr + QStringLiteral(" /") + format + QStringLiteral(" gdb: ") + text).toStdString());
    QString answer = text;
    if (text.startsWith(QStringLiteral("<error: No symbol"))) {
      QString through = expr;
      through.replace(unionMember, QStringLiteral("this->\\1"));
      ASSERT_NE(through, expr);
      answer = gdb.at({through, format});
    }
    CExpression x(expr);
    const int code = x.Evaluate(CSrcLoc());
    EXPECT_GE(code, 0) << x.GetErrorText().toStdString();
    if (code < 0) continue;
    CSymbol& node = x.GetResultSymbol();
    PathWalker::Refresh(node);
    if (answer.startsWith(u'{') && node.GetTypeKind() == CSYMBOL_KIND_ARRAY) {
      // An array gdb lists element by element.
      const QStringList elements = answer.mid(1, answer.size() - 2).split(QStringLiteral(", "));
      ASSERT_EQ(static_cast<U64>(elements.size()), node.GetSize());
      for (int i = 0; i < elements.size(); ++i) {
        CSymbol& element = node.GetChild(static_cast<U32>(i), true);
        PathWalker::Refresh(element);
        Check(Row{0, expr + QStringLiteral("[%1]").arg(i), format, elements[i]}, element, pc);
      }
      ++checked;
      continue;
    }
    if (answer.startsWith(u'{')) {
      // The object itself: its size, and every member gdb printed through this-> reads the same in it.
      ASSERT_TRUE(node.GetTypeKind() == CSYMBOL_KIND_STRUCT || node.GetTypeKind() == CSYMBOL_KIND_CLASS);
      EXPECT_EQ(QString::number(node.GetSize()),
                gdb.at({QStringLiteral("sizeof(*this)"), QStringLiteral("nat")}));
      static const QRegularExpression scalarMember(QStringLiteral("^this->(\\w+)$"));
      for (const auto& [other, otherText] : gdb) {
        const QRegularExpressionMatch m = scalarMember.match(other.first);
        if (!m.hasMatch() || other.second != format || otherText.startsWith(u'{')) continue;
        CSymbol& member = node.GetMember(m.captured(1));
        ASSERT_TRUE(member.IsValid()) << m.captured(1).toStdString();
        PathWalker::Refresh(member);
        Check(Row{0, expr + u'.' + m.captured(1), format, otherText}, member, pc);
      }
      continue;
    }
    Check(Row{0, expr, format, answer}, node, pc);
    ++checked;
  }
  // The scheduler's case asks only for one static member, in four expressions.
  EXPECT_GT(checked, name == "sched_reads" ? 7 : 25);
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodExpressions,
                         ::testing::Values("cpp_hash", "cpp_method", "sched_reads"));

}  // namespace
