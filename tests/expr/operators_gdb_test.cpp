// Operators on the simulated Cortex-M4 board against gdb: every expression of expected/operators.txt
// (generated and evaluated by gdb-multiarch on qemu, see make_operators.py) is evaluated at the same stop
// in clamp and must give gdb's value, in gdb's signedness, unless it falls under one of the deliberate
// differences listed below. Then the messages of failed operators, one per error case.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "clamp_session.h"
#include "expr/expr_token.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "target/device_data_manager.h"

namespace {

// One tab-separated row of the file. The class in cls decides how value is written and compared:
// "a" is an address and "p" a pointer value, both in hexadecimal, "f" a floating number, "e" gdb's
// error text, and anything else a decimal integer.
struct GdbRow {
  int frame;
  QString expr, gdbExpr, cls;
  int size;
  QString value;
};

std::vector<GdbRow> LoadRows() {
  std::vector<GdbRow> out;
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/expr/expected/operators.txt");
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines, "#" lines and rows with fewer than six fields are passed over silently; the row
    // count checked in the test guards against a file that is absent or cut short.
    if (line.empty() || line[0] == '#') continue;
    const QStringList f = QString::fromStdString(line).split(u'\t');
    if (f.size() < 6) continue;
    // The value is the last field and may contain tabs itself, so everything from the sixth field
    // on is joined again.
    out.push_back({f[0].toInt(), f[1], f[2], f[3], f[4].toInt(), f.mid(5).join(u'\t')});
  }
  return out;
}

// What our evaluation gave, in the row's terms.
struct Outcome {
  // Negative is a failure code, in which case value stays empty and error holds the message.
  int rc = 0;
  QString value;  // as gdb writes the row's class
  QString error;
};

class OperatorSession : public ClampSession {
 protected:
  static Outcome Evaluate(const GdbRow& row) {
    // Names are looked up in the selected frame, and the selection outlasts this call. Each row
    // therefore selects its own frame before its expression is made.
    CCallStack::GetInstance()->SelectFrame(row.frame);
    CExpression x(row.expr);
    Outcome o;
    o.rc = x.Evaluate(CSrcLoc());
    o.error = x.GetErrorText();
    if (o.rc < 0) return o;
    CSymbol& v = x.GetResultSymbol();
    bool ok = false;
    const I32 kind = v.GetTypeKind();
    if (row.cls == u"a") {
      // Takes where the object lies, not what it holds. Nothing is read, so ok stays false, which
      // is why the check for unreadable values below leaves this class out.
      o.value = QStringLiteral("0x") + QString::number(v.GetAddress(), 16);
    } else if (row.cls == u"p") {
      o.value = QStringLiteral("0x") + QString::number(v.GetUIntValue(&ok, true), 16);
    } else if (row.cls == u"f") {
      // An expression that gdb finds floating may be an integer here. It is then converted by its
      // own signedness, so that the numbers can still be compared.
      const bool floating =
          v.GetType().BaseType == C_BASE_TYPE_FLOAT || v.GetType().BaseType == C_BASE_TYPE_DOUBLE;
      const double d = floating               ? v.GetFloatValue(&ok)
                       : v.GetType().IsSigned ? static_cast<double>(v.GetIntValue(&ok, true))
                                              : static_cast<double>(v.GetUIntValue(&ok, true));
      // 17 significant digits carry a double through text and back without loss, so the only slack
      // is the tolerance in Same.
      o.value = QString::number(d, 'g', 17);
    } else {
      // Pointers and arrays are printed as unsigned whatever their type's sign flag says.
      const bool isSigned =
          v.GetType().IsSigned && kind != CSYMBOL_KIND_POINTER && kind != CSYMBOL_KIND_ARRAY;
      o.value =
          isSigned ? QString::number(v.GetIntValue(&ok, true)) : QString::number(v.GetUIntValue(&ok, true));
    }
    if (!ok && row.cls != u"a") o.value = QStringLiteral("<unreadable>");
    return o;
  }

  // For an error row it is enough that both sides refuse; the messages are not compared. Integers,
  // addresses and pointers are compared as text, so signedness counts: -1 does not match
  // 4294967295 although the 32 bits are equal.
  static bool Same(const GdbRow& row, const Outcome& o) {
    if (row.cls == u"e") return o.rc < 0;
    if (o.rc < 0) return false;
    if (row.cls == u"f") {
      // Floating literals are floats here and doubles in gdb: single precision is the measure.
      const double a = o.value.toDouble(), b = row.value.toDouble();
      // Equality is tested first because it covers two zeros and equal infinities, whose
      // difference would be no number. The tolerance is relative: 0.1 as a float is off by about
      // 1.5e-9, well within the 1e-7 allowed at that size.
      return a == b || std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
    }
    return o.value == row.value;
  }
};

// The deliberate differences from gdb, each with the rows it explains.
struct Deliberate {
  // Also the key under which the test counts the rows explained, so it must outlive the run; a
  // string literal does.
  const char* what;
  // Asked only about rows that Same has rejected, so a rule need not check that the values differ.
  std::function<bool(const GdbRow&, const Outcome&)> applies;
};

// Searches anywhere in the text; a pattern that must reach the end has to say so with "$".
bool Matches(const QString& text, const char* pattern) {
  return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

const std::vector<Deliberate>& DeliberateDifferences() {
  // Order matters: a row is credited to the first rule that applies, so a broad rule placed early
  // takes rows from later ones. The table is built once, which keeps the description pointers
  // stable as map keys.
  static const std::vector<Deliberate> table = {
      {"a zero divisor gives 0 where gdb refuses the division",
       [](const GdbRow& r, const Outcome& o) {
         return r.cls == u"e" && r.value.contains(QStringLiteral("Division by zero")) && o.rc >= 0;
       }},
      {"a shift count outside the promoted left operand's width is refused where gdb warns and gives 0",
       [](const GdbRow&, const Outcome& o) {
         return o.rc < 0 &&
                (o.error.contains(QStringLiteral("operator << : right operand has invalid value")) ||
                 o.error.contains(QStringLiteral("operator >> : right operand has invalid value")));
       }},
      {"pointer minus an integer subtracts bytes and gives an integer; pointer plus a negative offset is "
       "refused",
       [](const GdbRow& r, const Outcome& o) {
         // Two cases in one rule: a pointer result with a subtraction in its text, whatever value
         // came out, or a refused expression that ends in "+ -1".
         return (r.cls == u"p" && r.expr.contains(QStringLiteral(" - "))) ||
                (o.rc < 0 && Matches(r.expr, "\\+ -1$"));
       }},
      {"an index past an array's last element is refused where gdb reads on",
       [](const GdbRow& r, const Outcome& o) {
         // history has 16 elements (64 bytes of 4 each) and sensors has 3, so both indexes lie
         // past the end.
         return o.rc < 0 && Matches(r.expr, "history\\[20\\]|sensors\\[3\\]");
       }},
      {"a bit field narrower than int takes part as int, as C promotes it; gdb keeps its declared unsigned "
       "int",
       [](const GdbRow& r, const Outcome& o) {
         return o.rc >= 0 && Matches(r.expr, "flags\\.(level|count|ready|tail)");
       }},
      {"an array is no scalar: comparisons, \"-\", \"*\", \"/\" and \"%\" refuse it where gdb takes its "
       "address",
       [](const GdbRow&, const Outcome& o) {
         // Recognised by our own message, which ends in the quoted operand type; an array type
         // closes with its dimension, as in "struct sensor[3]".
         return o.rc < 0 && Matches(o.error, "operand has invalid type \"[^\"]*\\[\\d+\\]\"$");
       }},
      {"pointers take part in bitwise operators, \"%\", \"&&\" and \"||\" as addresses where gdb refuses "
       "them",
       [](const GdbRow& r, const Outcome& o) {
         return o.rc >= 0 && r.cls == u"e" &&
                r.value.contains(QStringLiteral("Argument to arithmetic operation not a number or boolean"));
       }},
      {"\"%\" takes floating operands where gdb refuses them",
       [](const GdbRow& r, const Outcome& o) {
         return o.rc >= 0 && r.cls == u"e" && r.value.contains(QStringLiteral("Integer-only operation"));
       }},
      {"parsing: a cast is not seen before \"&\", \"*\" or \"-\", chained casts bind to the left, and \"~\" "
       "before a name is part of the name",
       [](const GdbRow& r, const Outcome& o) {
         // The alternatives stand for "(int)-x", read as a subtraction from the name int, for
         // "(int)(char)x", and for "~x", which the tokenizer keeps as a single name. They fail in
         // evaluation; other texts of this group are already refused by the parser.
         return o.rc < 0 && (o.rc == EXPR_ERR_SYNTAX ||
                             Matches(r.expr, "\\(\\w+\\)-|\\(\\w+\\)\\(\\w+\\)\\w|~[A-Za-z_]"));
       }},
      {"an enumerator alone has no location and is an unknown operand; inside an operation it has its value",
       [](const GdbRow& r, const Outcome& o) {
         // Only the bare name is excused; a longer expression containing it must still match gdb.
         return o.rc == EXPR_ERR_UNKNOWN_OPERAND && r.expr == u"MODE_FAULT";
       }},
      {"a cast to a structure or union type is refused",
       [](const GdbRow&, const Outcome& o) {
         // "$" is the internal token of a cast, and its left operand is the type.
         return o.rc < 0 && o.error.contains(QStringLiteral("operator $ : left operand has invalid type"));
       }},
      {"a null pointer is not followed where gdb reads address 0",
       [](const GdbRow& r, const Outcome& o) {
         // The next pointer of sensors[2] is null, so whatever is reached through it fails as a
         // read error.
         return o.rc == EXPR_ERR_READOUT && r.expr.contains(QStringLiteral("sensors[2].next->"));
       }},
  };
  return table;
}

TEST_F(OperatorSession, GeneratedExpressionsMatchGdb) {
  const std::vector<GdbRow> rows = LoadRows();
  // Without this an absent file would give no rows and the loop would pass without having compared
  // anything.
  ASSERT_GE(rows.size(), 2000u);
  OpenAtClamp();
  std::map<const char*, int> explained;
  int differences = 0;
  for (const GdbRow& row : rows) {
    const Outcome o = Evaluate(row);
    if (Same(row, o)) continue;
    bool listed = false;
    for (const Deliberate& d : DeliberateDifferences())
      if (d.applies(row, o)) {
        ++explained[d.what];
        listed = true;
        break;
      }
    if (listed) continue;
    ++differences;
    // Does not end the test, so one run lists all unexplained rows together with both results.
    ADD_FAILURE() << "frame " << row.frame << ": " << row.expr.toStdString()
                  << "\n  gdb: " << row.cls.toStdString() << " " << row.value.toStdString() << "\n  ours: rc "
                  << o.rc << " " << o.value.toStdString() << " " << o.error.toStdString();
  }
  // Printed even when the test passes, so that a rule which suddenly explains many more rows than
  // before can be noticed.
  for (const auto& [what, count] : explained) std::printf("deliberate: %4d  %s\n", count, what);
  EXPECT_EQ(differences, 0);
}

// Every message of a failed operator, from an expression that fails that way where one exists.
TEST_F(OperatorSession, MessagesOfFailedOperators) {
  OpenAtClamp();
  const struct {
    const char* text;
    int code;
    const char* message;
  } table[] = {
      {"sensors * 2", EXPR_ERR_EVALUATION,
       "Error evaluating operator * : left operand has invalid type \"struct sensor[3]\""},
      {"2 * sensors", EXPR_ERR_EVALUATION,
       "Error evaluating operator * : right operand has invalid type \"struct sensor[3]\""},
      {"sensors[2].next[0]", EXPR_ERR_EVALUATION,
       "Error evaluating operator [] : left operand has invalid value 0 (0x0)"},
      {"1 << 40", EXPR_ERR_EVALUATION,
       "Error evaluating operator << : right operand has invalid value 40 (0x28)"},
      // A one-operand operator speaks of its operand as the right one, by its internal token.
      {"-(sensors)", EXPR_ERR_EVALUATION,
       "Error evaluating operator ' : right operand has invalid type \"struct sensor[3]\""},
      {"~1.5", EXPR_ERR_EVALUATION, "Error evaluating operator ~ : right operand has invalid type \"float\""},
      {"sensors[1].nothing", EXPR_ERR_EVALUATION,
       "Error evaluating operator . : right operand has invalid value  ()"},
      {"value++", EXPR_ERR_UNSPECIFIED, "Error evaluating operator ++ : unknown error"},
      // A scope without a match is no failure of the operator: the empty result fails.
      {"compute.c::nothing", EXPR_ERR_EVALUATION, "evaluation error"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    CExpression x(QString::fromLatin1(row.text));
    EXPECT_EQ(x.Evaluate(CSrcLoc()), row.code);
    EXPECT_EQ(x.GetErrorText(), QString::fromUtf8(row.message));
  }
  // No operator fails with the codes -4 and -5; their texts, and those of an unknown side, stand ready.
  CExprToken token(QStringLiteral("->"));
  // Empty symbols are enough, since the messages below name only the side and show no value or
  // type.
  CSymbol left, right;
  const struct {
    int code, side;
    const char* message;
  } direct[] = {
      {-4, 0, "Error evaluating operator -> : left operand has invalid data location"},
      {-4, 1, "Error evaluating operator -> : right operand has invalid data location"},
      {-5, 0, "Error evaluating operator -> : left operand value could not be read from target hardware"},
      {-5, 1, "Error evaluating operator -> : right operand value could not be read from target hardware"},
      {-3, 2, "Error evaluating operator -> : "},
      {-7, 0, "Error evaluating operator -> : unknown error"},
  };
  for (const auto& row : direct) {
    // The token itself remembers which operand failed: 0 is the left and 1 the right. With 2,
    // neither side, only the introduction of the message remains.
    token.FailingOperand = row.side;
    EXPECT_EQ(token.GetErrorText(row.code, left, right), QString::fromLatin1(row.message)) << row.code;
  }
}

// Integer operands take part with their C types: an unsigned value with bit 31 set stays unsigned and
// nothing is sign-extended from bit 31; results have the type C gives them.
TEST_F(OperatorSession, IntegersFollowCsConversions) {
  OpenAtClamp();
  const U64 history = symbols["history"];
  {
    // Lasts only for this block, so the pause is over before expressions are evaluated.
    ProbePause pause;
    // Little-endian bytes of 0x80000005, which is 2147483653 unsigned: bit 31 is set and the low
    // bits show whether rounding and wrapping are right.
    U8 bytes[4] = {0x05, 0x00, 0x00, 0x80};
    ASSERT_EQ(dev->WriteMem(history, 4, 4, -1, 0, nullptr, bytes), 4u);
  }
  // The write went straight to the device, past the data manager. Without this the expressions
  // could still see the earlier history[0].
  CDeviceDataManager::GetInstance()->InvalidateAll();
  // Worked from 0x80000005: adding 0x7FFFFFFB gives 2^32, which wraps to 0, and half of it is
  // 1073741826 with the remainder dropped. Shifting right by 31 gives 1 unsigned, but -1 after the
  // cast to int32_t. In "-1 < 1u" the -1 becomes 4294967295, so the comparison is false.
  const struct {
    const char* text;
    const char* value;
    const char* type;
  } rows[] = {
      {"(history[0] & 0x80000000) == 0x80000000", "1", "int"},
      {"history[0] & 0x80000000", "2147483648", "unsigned int"},
      {"history[0] >> 31", "1", "unsigned int"},
      {"((int32_t)history[0]) >> 31", "-1", "int"},
      {"history[0] + 0x7FFFFFFB", "0", "unsigned int"},
      {"history[0] / 2", "1073741826", "unsigned int"},
      {"history[0] > 0", "1", "int"},
      {"1 << 31", "-2147483648", "int"},
      {"0x100000000 | 1", "4294967297", "long long"},
      {"~0", "-1", "int"},
      {"-1 < 1u", "0", "int"},
      {"-1 < 1", "1", "int"},
      {"7 / 2", "3", "int"},
      {"7 % 0", "0", "int"},
      {"crc_seed[7] + 1", "148", "int"},
      {"wide_accumulator - 1", "18446744073709551615", "unsigned long long"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    CExpression x(QString::fromLatin1(r.text));
    // Success is a positive code. A row that fails ends the test here, because the lines below
    // need a result symbol.
    ASSERT_GT(x.Evaluate(CSrcLoc()), 0) << x.GetErrorText().toStdString();
    CSymbol& v = x.GetResultSymbol();
    bool ok = false;
    // Read by the result's own signedness; the type is compared separately, since a value such as
    // 1 looks alike in both.
    const QString value = v.GetType().IsSigned ? QString::number(v.GetIntValue(&ok, true))
                                               : QString::number(v.GetUIntValue(&ok, true));
    EXPECT_EQ(value, QString::fromLatin1(r.value));
    EXPECT_EQ(v.GetTypeText(), QString::fromLatin1(r.type));
  }
}

// What navigation keeps of the places it reads: an index that is no constant makes the location change
// with it; a pointer chain reads each pointer once; both operands of "&&" are read; the address of a
// value keeps the value as its target.
TEST_F(OperatorSession, ReadsAndLocationsOfNavigation) {
  OpenAtClamp();
  CExpression variable(QStringLiteral("history[value & 3]"));
  ASSERT_GT(variable.Evaluate(CSrcLoc()), 0);
  // The index is read from a variable, so the element moves when value changes; a constant index
  // keeps the location fixed.
  EXPECT_FALSE(variable.HasFixedLocation());
  CExpression constant(QStringLiteral("history[3]"));
  ASSERT_GT(constant.Evaluate(CSrcLoc()), 0);
  EXPECT_TRUE(constant.HasFixedLocation());

  const U64 sensors = symbols["sensors"];
  CExpression chain(QStringLiteral("sensors[0].next->next->gain"));
  ASSERT_GT(chain.Evaluate(CSrcLoc()), 0);
  const QList<EXPR_RANGE> ranges = chain.GetReadRanges();
  // sensors[0].next and sensors[1].next (at 40 in each 44-byte sensor), then the gain of sensors[2].
  const QList<EXPR_RANGE> expected = {{sensors + 40, 4}, {sensors + 44 + 40, 4}, {sensors + 88 + 10, 2}};
  // Compares the whole list, so the order of the reads matters and a pointer read twice would
  // fail. The offsets from sensors are 40, 84 and 98.
  EXPECT_EQ(ranges, expected);

  CExpression both(QStringLiteral("0 && history[5]"));
  ASSERT_GT(both.Evaluate(CSrcLoc()), 0);
  // The left 0 already settles the result, yet the right operand is evaluated too: history[5] lies
  // 5 * 4 = 20 bytes in.
  EXPECT_TRUE(both.GetReadRanges().contains(EXPR_RANGE{symbols["history"] + 20, 4}));

  CExpression address(QStringLiteral("&history[2]"));
  ASSERT_GT(address.Evaluate(CSrcLoc()), 0);
  CSymbol& pointer = address.GetResultSymbol();
  // The name carries the internal token "@" for the address operator, not the "&" that was
  // entered.
  EXPECT_EQ(pointer.GetRawName(), QStringLiteral("@history[2]"));
  bool ok = false;
  EXPECT_EQ(pointer.GetUIntValue(&ok, true), symbols["history"] + 8);
  CSymbol& target = pointer.GetChild(0, true);
  ASSERT_TRUE(target.IsValid());
  EXPECT_EQ(target.GetAddress(), symbols["history"] + 8);
}

}  // namespace
