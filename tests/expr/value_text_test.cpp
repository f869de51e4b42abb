// Value texts at their edges, on the expression-text program (no target; values are stored in the nodes
// or read from an expression's memory image): function pointers rounded to the code alignment, the
// character decoration and its preference, short value updates, text previews of character data,
// macros that expand into macros or loop, and names declared in nested scopes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "expr/expr_hooks.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "expr_test_support.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using exprtest::StoreTest;

// The preferences the texts read; unset ones take the program's defaults.
std::map<I32, I64>& Prefs() {
  static std::map<I32, I64> prefs;
  return prefs;
}

bool PrefValue(I32 id, I64* value) {
  const auto it = Prefs().find(id);
  if (it == Prefs().end()) return false;
  *value = it->second;
  return true;
}

// Addresses by name from the fixture's (demangled) nm listing.
std::map<std::string, U64> NmAddresses(const std::string& fixture) {
  std::map<std::string, U64> out;
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".nm.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, size, type, name;
    if (fields >> addr >> size >> type >> name) out[name] = std::stoull(addr, nullptr, 16);
  }
  return out;
}

QByteArray Le32(U32 v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
  return b;
}

class ValueTextTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    static const APP_HOOKS hooks = {PrefValue, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    Prefs().clear();
    Open("cm4_exprtext");
    nm = NmAddresses("cm4_exprtext");
    ASSERT_FALSE(nm.empty());
  }
  void TearDown() override {
    App_SetHooks(nullptr);
    Prefs().clear();
    StoreTest::TearDown();
  }
  CSymbol Node(const char* name) {
    CSymbol n;
    const ELF_SYM_HANDLE h = Global(QString::fromLatin1(name));
    EXPECT_NE(h, 0u) << name;
    n.SetFromSymbolHandle(h, ~0ull, 0, nullptr);
    return n;
  }
  // On a copy: the tooltip refreshes the value it shows.
  static QStringList Labels(const CSymbol& node) {
    CSymbol copy = node;
    QStringList labels;
    for (const auto& row : copy.GetToolTipRows(false, nullptr)) labels << row.first;
    return labels;
  }
  std::map<std::string, U64> nm;
};

TEST_F(ValueTextTest, FunctionPointersNameTheFunctionAtTheAlignedAddress) {
  const U64 global = nm.at("probe_global(int)");
  const U64 inner = nm.at("outer::inner::probe_inner(int)");
  const U64 shExit = nm.at("sh_exit");
  ASSERT_EQ(global % 2, 0u);
  ASSERT_EQ(shExit % 4, 2u);
  struct Case {
    U32 alignment;
    U64 value;
    QString text;  // symbolic text in the default format
    QString edit;  // the edit text
  };
  // The function's name as the debug information has it and the value in full width.
  auto named = [](const char* name, U64 v) {
    return QString::fromLatin1(name) + QStringLiteral(" (0x") +
           QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper() + u')';
  };
  const Case table[] = {
      // A Thumb function's address with the mode bit set: the function that holds the even address.
      {2, global | 1, named("probe_global", global | 1), QStringLiteral("probe_global")},
      {2, global, named("probe_global", global), QStringLiteral("probe_global")},
      // The last code unit of a function still names it.
      {2, global - 2, named("probe_outer", global - 2), QStringLiteral("probe_outer")},
      {4, inner + 3, named("probe_inner", inner + 3), QStringLiteral("probe_inner")},
      // sh_exit starts on an odd half-word: rounded to an alignment of 4 its address lies in sh_call;
      // the edit text names the function at the value itself.
      {2, shExit, named("sh_exit", shExit), QStringLiteral("sh_exit")},
      {4, shExit, named("sh_call", shExit), QStringLiteral("sh_exit")},
      // Below the alignment: no function, not even one at address 0, and nothing to edit by name.
      {2, 1, QStringLiteral("0x1"), QString()},
      {2, 0, QStringLiteral("0x0"), QString()},
      // A data address names no function.
      {2, nm.at("level"), QStringLiteral("0x20000000"), QString()},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(
        QStringLiteral("alignment %1 value 0x%2").arg(c.alignment).arg(c.value, 0, 16).toStdString());
    Core::GetStaticInfo().InstAlignment = c.alignment;
    CSymbol op = Node("text_op");
    ASSERT_EQ(op.GetTypeKind(), CSYMBOL_KIND_POINTER);
    op.UpdateValue(Le32(static_cast<U32>(c.value)));
    EXPECT_EQ(op.FormatValue(0, true, false, false, true), c.text);
    EXPECT_EQ(op.GetEditText(16), c.edit);
    // Without symbols the number alone.
    EXPECT_FALSE(op.FormatValue(16, true, false, false, false).contains(u'('));
  }
}

TEST_F(ValueTextTest, CharacterDecorationFollowsItsPreference) {
  CSymbol letter = Node("text_letter");  // signed char 65
  letter.UpdateValue(QByteArray(1, 'A'));
  CSymbol byte = Node("text_byte");  // unsigned char 0xFF
  byte.UpdateValue(QByteArray(1, '\xFF'));
  CSymbol word = Node("text_word");  // int
  word.UpdateValue(Le32(0x41));

  // Unset, characters show their text and ints do not.
  EXPECT_EQ(letter.FormatValue(0, true, true, false, true), QStringLiteral("65 ('A')"));
  EXPECT_EQ(word.FormatValue(0, true, true, false, true), QStringLiteral("65"));
  EXPECT_TRUE(Labels(letter).contains(QStringLiteral("Character")));

  Prefs()[PREF_SHOW_CHAR_TEXT] = 0;
  EXPECT_EQ(letter.FormatValue(0, true, true, false, true), QStringLiteral("65"));
  EXPECT_FALSE(Labels(letter).contains(QStringLiteral("Character")));
  // The character format shows the character whatever the preference.
  EXPECT_EQ(letter.FormatValue(8, false, false, false, false), QStringLiteral("'A'"));

  Prefs()[PREF_SHOW_CHAR_TEXT] = 1;
  Prefs()[PREF_SHOW_INT_TEXT] = 1;
  EXPECT_EQ(word.FormatValue(0, true, true, false, true), QStringLiteral("65 ('A')"));
  // Only with the text asked for.
  EXPECT_EQ(letter.FormatValue(0, true, false, false, true), QStringLiteral("65"));

  // One byte, signed or not by its type.
  bool ok = false;
  EXPECT_EQ(byte.GetIntValue(&ok, false), -1);
  EXPECT_TRUE(ok);
  EXPECT_EQ(byte.GetUIntValue(&ok, false), 255u);
  EXPECT_EQ(byte.FormatValue(10, false, false, false, false), QStringLiteral("255"));
  letter.UpdateValue(QByteArray(1, '\xFF'));
  EXPECT_EQ(letter.FormatValue(10, false, false, false, false), QStringLiteral("-1"));
}

TEST_F(ValueTextTest, ShortUpdatesArePaddedAndLongOnesDropped) {
  CSymbol word = Node("text_word");
  ASSERT_EQ(word.GetSize(), 4u);
  EXPECT_TRUE(word.UpdateValue(QByteArray("\x44\x33\x22", 3)));
  EXPECT_EQ(word.GetValue(), QByteArray("\x44\x33\x22\x00", 4));
  bool ok = false;
  EXPECT_EQ(word.GetUIntValue(&ok, false), 0x223344u);
  // The same value again is no change; the padded form is the same value.
  EXPECT_FALSE(word.UpdateValue(QByteArray("\x44\x33\x22\x00", 4)));
  EXPECT_FALSE(word.UpdateValue(QByteArray("\x44\x33\x22", 3)));
  // More than 8 bytes are no scalar value: dropped, the stored value kept.
  EXPECT_FALSE(word.UpdateValue(QByteArray(9, '\x01')));
  EXPECT_EQ(word.GetUIntValue(&ok, false), 0x223344u);
  // A changed value drops the text preview made from the old one.
  word.SetStringPreview(QByteArray("D3\"", 3));
  EXPECT_FALSE(word.GetStringPreview().isEmpty());
  EXPECT_TRUE(word.UpdateValue(Le32(7)));
  EXPECT_TRUE(word.GetStringPreview().isEmpty());
}

TEST_F(ValueTextTest, TextPreviewsStopAtTheNulOrSayTheyGoOn) {
  struct Case {
    QByteArray raw;
    QString preview;
  };
  const Case table[] = {
      {QByteArray("abcd", 4), QStringLiteral("abcd...")},           // no NUL in the bytes read
      {QByteArray("ab\0cd", 5), QStringLiteral("ab")},              // ends at the first NUL
      {QByteArray("a\nb\rc\0\0", 7), QStringLiteral("a\\nb\\rc")},  // line breaks escaped
      {QByteArray("\x01q\0", 3), QStringLiteral("\\001q")},         // unprintable bytes in octal
      {QByteArray("\0abc", 4), QString()},                          // empty text
      {QByteArray(), QString()},
  };
  CSymbol chars = Node("text_unterminated");
  ASSERT_EQ(chars.GetTypeKind(), CSYMBOL_KIND_ARRAY);
  ASSERT_TRUE(chars.IsTextDisplayEnabled());
  for (const Case& c : table) {
    SCOPED_TRACE(c.raw.toHex().toStdString());
    chars.SetStringPreview(c.raw);
    EXPECT_EQ(QString::fromUtf8(chars.GetStringPreview()), c.preview);
    EXPECT_EQ(chars.FormatValue(0, true, false, false, true),
              c.preview.isEmpty() ? QString() : u'"' + c.preview + u'"');
  }
  // Array texts follow the preference for character arrays.
  chars.SetStringPreview(QByteArray("abcd", 4));
  Prefs()[PREF_SHOW_CHAR_PTR_TEXT] = 0;
  EXPECT_FALSE(chars.IsTextDisplayEnabled());
  EXPECT_EQ(chars.FormatValue(0, true, false, false, true), QString());
}

TEST_F(ValueTextTest, MacrosExpandThroughMacrosAndLoopsEndAsUnknown) {
  struct Case {
    const char* text;
    int code;
    const char* value;
  };
  const Case table[] = {
      {"TEXT_LIMIT", 8, "40"},
      {"TEXT_ALIAS", 8, "40"},
      {"TEXT_ALIAS_OF_ALIAS", 8, "40"},
      {"TEXT_SELF", EXPR_ERR_UNKNOWN_OPERAND, nullptr},
      {"TEXT_PING", EXPR_ERR_UNKNOWN_OPERAND, nullptr},
      {"TEXT_PONG", EXPR_ERR_UNKNOWN_OPERAND, nullptr},
  };
  // Twice: a loop leaves nothing behind that changes the next evaluation.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : table) {
      SCOPED_TRACE(std::string(c.text) + " round " + std::to_string(round));
      CExpression x{QString::fromLatin1(c.text)};
      EXPECT_EQ(x.Evaluate(CSrcLoc()), c.code);
      if (c.value) {
        EXPECT_EQ(x.GetResultSymbol().FormatValue(0, true, false, false, true), QString::fromLatin1(c.value));
        EXPECT_EQ(x.GetResultSymbol().GetName(), QString::fromLatin1(c.text));
      } else {
        EXPECT_EQ(x.GetErrorText(), QStringLiteral("unknown operand"));
      }
    }
  }
}

TEST_F(ValueTextTest, NamesInNestedScopesResolveToTheNearestEnclosingOne) {
  // level is 1 at file scope, 2 in outer and 3 in outer::inner; the memory image holds those values.
  const U64 base = nm.at("level");
  ASSERT_EQ(nm.at("outer::level"), base + 4);
  ASSERT_EQ(nm.at("outer::inner::level"), base + 8);
  const QByteArray image = Le32(1) + Le32(2) + Le32(3);
  struct Case {
    const char* function;
    int value;
  };
  const Case table[] = {
      {"outer::inner::probe_inner(int)", 3},  // its own namespace's
      {"outer::probe_outer(int)", 2},         // not the inner namespace's, which does not enclose it
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.function);
    // A line inside the function, behind its first instruction.
    const CSrcLoc context = CSrcLoc::FromText(QString::number(nm.at(c.function) + 4, 16), false);
    ASSERT_TRUE(context.IsValid());
    CExpression x(QStringLiteral("level"));
    x.MemoryImage().Ranges = {{base, static_cast<U64>(image.size())}};
    x.MemoryImage().Bytes = reinterpret_cast<const U8*>(image.constData());
    x.MemoryImage().Limit = static_cast<U64>(image.size());
    ASSERT_EQ(x.Evaluate(context), 4);
    EXPECT_EQ(x.GetResultSymbol().FormatValue(0, true, false, false, true), QString::number(c.value));
    ASSERT_EQ(x.GetReadRanges().size(), 1);
    EXPECT_EQ(x.GetReadRanges()[0].Start, base + 4 * (c.value - 1));
  }
}

// A function's name as a source location is its definition: in the demo program cortexm.c declares
// main extern before its start-up code calls it, and that declaration has no code.
class FunctionLocationTest : public StoreTest {};

TEST_F(FunctionLocationTest, AFunctionsNameIsItsDefinitionNotAnExternDeclaration) {
  ELFW_SetSrcLocExprEvaluator(&Expr_EvaluateSymbolHandle);
  // Opened again: the answer does not depend on what an earlier open left behind.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Open("demo_cm4");
    const CSrcLoc loc = CSrcLoc::FromText(QStringLiteral("main"), true);
    EXPECT_EQ(loc.Line, 238u);  // "int main(void)"
    EXPECT_TRUE(ELFW_GetSrcFilePath(loc.FileNo).endsWith(QLatin1String("/demo.c")))
        << ELFW_GetSrcFilePath(loc.FileNo).toStdString();
    ELFW_Close();
  }
  ELFW_SetSrcLocExprEvaluator(nullptr);
}

}  // namespace
