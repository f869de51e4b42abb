// Expression tokens, the parsing stages and the postfix conversion, malformed texts with their
// messages and positions, the operator table, the cast pattern, shared result trees and the type
// descriptor's use of the tokenizer.
#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <memory>

#include "debuginfo/type_desc.h"
#include "expr/expr_hooks.h"
#include "expr/expr_operand.h"
#include "expr/expr_token.h"
#include "expr/expression.h"
#include "expr_test_support.h"

namespace {

// Every token of a text; a refused position ends the list with "<-2@pos>".
QStringList Tokens(const QString& text) {
  QStringList out;
  int pos = 0;
  // Caps the walk at 100 tokens, so a tokenizer that stops advancing pos gives a wrong list
  // instead of a hanging test.
  for (int guard = 0; guard < 100; ++guard) {
    QString token;
    // Tokenize moves pos by reference, so the start is kept for the refusal mark. In "a = 1" the
    // first call leaves pos at 2, past the blank, and the refused "=" is listed as "<-2@2>".
    const int start = pos;
    const int rc = CExpression::Tokenize(text, pos, token);
    // -1 is the plain end of the text and adds nothing to the list; other nonzero codes are
    // refusals and do show up in it.
    if (rc == -1) break;
    if (rc != 0) {
      out << QStringLiteral("<%1@%2>").arg(rc).arg(start);
      break;
    }
    out << token;
  }
  return out;
}

QStringList L(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* i : items) out << QString::fromUtf8(i);
  return out;
}

// These are the raw tokens, before the parser gives signs, casts and file scopes their meaning:
// "main.c::counter" is still five tokens here, while the parse test below expects three. Blanks
// can decide the cut: "~x" is one token and "~ x" two, "sizeof x" is one and "sizeof(x)" four.
TEST(ExprTokenize, CutsTextsIntoTokens) {
  const struct {
    const char* text;
    QStringList tokens;
  } cases[] = {
      // Shifts and comparisons are operators, also without blanks; "<" continues a name only as a
      // template argument list.
      {"x<<1", L({"x", "<<", "1"})},
      {"(x)<<(1)", L({"(", "x", ")", "<<", "(", "1", ")"})},
      {"i < 10", L({"i", "<", "10"})},
      {"i<10", L({"i", "<", "10"})},
      {"i <= n", L({"i", "<=", "n"})},
      {"a<b>c", L({"a", "<", "b", ">", "c"})},
      {"a < b && c > d", L({"a", "<", "b", "&&", "c", ">", "d"})},
      {"x>>2", L({"x", ">>", "2"})},
      {"vector<int>", L({"vector<int>"})},
      {"RingBuffer<unsigned short, 8>::capacity", L({"RingBuffer<unsigned short, 8>", "::", "capacity"})},
      {"p->next", L({"p", "->", "next"})},
      {"a.b", L({"a", ".", "b"})},
      {"1.5", L({"1.5"})},
      {"sizeof x", L({"sizeof x"})},
      {"sizeof(x)", L({"sizeof", "(", "x", ")"})},
      {"unsigned int", L({"unsigned int"})},
      {"~x", L({"~x"})},
      {"~ x", L({"~", "x"})},
      {"~1", L({"~", "1"})},
      {"x~", L({"x~"})},
      {"0x1F 10u 10UL 1.5e3 3,5", L({"0x1F", "10u", "10UL", "1.5e3", "3,5"})},
      {"2x", L({"<-2@0>"})},
      {".5", L({".", "5"})},
      {"a = 1", L({"a", "<-2@2>"})},
      {"a\t+ b", L({"a", "<-2@1>"})},
      {"'a'", L({"'", "a", "'"})},
      {"$@`#", L({"$", "@", "`", "#"})},
      {"a[]", L({"a", "[]"})},
      {"main.c::counter", L({"main", ".", "c", "::", "counter"})},
      {"\"my-file.c\"::counter", L({"\"my-file.c\"", "::", "counter"})},
      {"\"open", L({"<-2@0>"})},
      {"  ", L({})},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(QString::fromUtf8(c.text)), c.tokens) << c.text;

  // A negative position counts as the start.
  int pos = -5;
  QString token;
  EXPECT_EQ(CExpression::Tokenize(QStringLiteral("ab"), pos, token), 0);
  EXPECT_EQ(token, "ab");
  // The first call left pos behind "ab", so the second finds only the end of the text.
  EXPECT_EQ(CExpression::Tokenize(QStringLiteral("ab"), pos, token), -1);
}

// The tokens column shows the list after resolution, in which one-operand signs have internal
// spellings: "*" becomes "`", "-" becomes "'", "+" becomes "#" and "&" becomes "@", while a cast
// becomes its type followed by "$". The postfix column puts each operator behind its operands and
// drops parentheses. "a * -b" thus becomes a b ' *, and "(int)x + 1" becomes int x $ 1 +, the type
// being the cast's left operand.
TEST(ExprParse, ResolvesAndConvertsToPostfix) {
  const struct {
    const char* text;
    QStringList tokens;
    QStringList postfix;
  } cases[] = {
      {"a * b", L({"a", "*", "b"}), L({"a", "b", "*"})},
      {"*p", L({"`", "p"}), L({"p", "`"})},
      {"-1", L({"'", "1"}), L({"1", "'"})},
      {"+1", L({"#", "1"}), L({"1", "#"})},
      {"&x", L({"@", "x"}), L({"x", "@"})},
      {"a * -b", L({"a", "*", "'", "b"}), L({"a", "b", "'", "*"})},
      {"(a) * b", L({"(", "a", ")", "*", "b"}), L({"a", "b", "*"})},
      {"x - -1", L({"x", "-", "'", "1"}), L({"x", "1", "'", "-"})},
      {"(int)x + 1", L({"int", "$", "x", "+", "1"}), L({"int", "x", "$", "1", "+"})},
      {"(char[4])x", L({"char [ 4 ]", "$", "x"}), L({"char [ 4 ]", "x", "$"})},
      {"(int*)p", L({"int *", "$", "p"}), L({"int *", "p", "$"})},
      {"-(int)x", L({"'", "int", "$", "x"}), L({"int", "x", "$", "'"})},
      {"sizeof(x)", L({"sizeof", "(", "x", ")"}), L({"x", "sizeof"})},
      {"a.b[1]", L({"a", ".", "b", "[", "1", "]"}), L({"a", "b", ".", "1", "[]"})},
      {"p->next->len", L({"p", "->", "next", "->", "len"}), L({"p", "next", "->", "len", "->"})},
      {"sensors[i + 1].flags.ready", L({"sensors", "[", "i", "+", "1", "]", ".", "flags", ".", "ready"}),
       L({"sensors", "i", "1", "+", "[]", "flags", ".", "ready", "."})},
      {"1 + 2 * 3", L({"1", "+", "2", "*", "3"}), L({"1", "2", "3", "*", "+"})},
      {"(1 + 2) * 3", L({"(", "1", "+", "2", ")", "*", "3"}), L({"1", "2", "+", "3", "*"})},
      {"a - b - c", L({"a", "-", "b", "-", "c"}), L({"a", "b", "-", "c", "-"})},
      {"!!x", L({"!", "!", "x"}), L({"x", "!", "!"})},
      {"i < 10", L({"i", "<", "10"}), L({"i", "10", "<"})},
      {"x == 5 && y != 3", L({"x", "==", "5", "&&", "y", "!=", "3"}),
       L({"x", "5", "==", "y", "3", "!=", "&&"})},
      {"x << 1 | 1", L({"x", "<<", "1", "|", "1"}), L({"x", "1", "<<", "1", "|"})},
      // File scopes: the last dot before "::" joins; a quoted name is taken whole.
      {"main.c::counter", L({"main.c", "::", "counter"}), L({"main.c", "counter", "::"})},
      {"a.b.c::x", L({"a", ".", "b.c", "::", "x"}), L({"a", "b.c", "x", "::", "."})},
      {"\"my-file.c\"::counter", L({"my-file.c", "::", "counter"}), L({"my-file.c", "counter", "::"})},
      {"\"a.b.c\"::x + 1", L({"a.b.c", "::", "x", "+", "1"}), L({"a.b.c", "x", "::", "1", "+"})},
      {"compute_run::hash", L({"compute_run", "::", "hash"}), L({"compute_run", "hash", "::"})},
      {"RingBuffer<int, 8>::capacity", L({"RingBuffer<int, 8>", "::", "capacity"}),
       L({"RingBuffer<int, 8>", "capacity", "::"})},
      // A dot at the end of the text has no token after it to look at.
      {"a.b", L({"a", ".", "b"}), L({"a", "b", "."})},
      {"s.a.b", L({"s", ".", "a", ".", "b"}), L({"s", "a", ".", "b", "."})},
      {"x++", L({"x", "++"}), L({"x", "++"})},
      {"(a + (b))", L({"(", "a", "+", "(", "b", ")", ")"}), L({"a", "b", "+"})},
      {"((x))", L({"(", "(", "x", ")", ")"}), L({"x"})},
      {"(int)(-x)", L({"int", "$", "(", "'", "x", ")"}), L({"int", "x", "'", "$"})},
  };
  for (const auto& c : cases) {
    const CExpression e(QString::fromUtf8(c.text));
    EXPECT_EQ(e.GetStatus(), 0) << c.text << ": " << e.GetErrorText().toStdString();
    // -1 means no error position, because 0 is a real one: the first character.
    EXPECT_EQ(e.GetErrorPosition(), -1) << c.text;
    EXPECT_EQ(e.GetTokens(), c.tokens) << c.text;
    EXPECT_EQ(e.GetPostfix(), c.postfix) << c.text;
    // The text stays as entered although resolution rewrites tokens: "*p" is still "*p" here, not
    // "`p".
    EXPECT_EQ(e.GetText(), QString::fromUtf8(c.text));
  }
}

// Positions are indexes into the entered text, not into the token list. For unbalanced brackets it
// is the bracket left without a partner: in "((x)" the closing one pairs with the inner "(" at 1,
// which leaves the outer one at 0. "(x)+1" matches the cast pattern tested below, so its error is
// told about a cast, at the opening parenthesis.
TEST(ExprParse, RefusesMalformedTextsWithMessageAndPosition) {
  const QString postfix = QStringLiteral("error converting expression to postfix notation");
  const struct {
    const char* text;
    QString message;
    int position;
  } cases[] = {
      {"(a + b", postfix, 0},
      {"a + b)", postfix, 5},
      {"a[1", postfix, 1},
      {"a]", postfix, 1},
      {"((x)", postfix, 0},
      {"x = 5", "unexpected character '='", 2},
      {"a ? b : c", "unexpected character '?'", 2},
      {"a:b", "unexpected character ':'", 1},
      {"a\tb", "unexpected character '\t'", 1},
      {"2x + 1", "invalid number '2x'", 0},
      {"\"abc", "missing closing double quote", 0},
      {"x + \"f.c\"", "a file name in double quotes must be followed by ::", 4},
      {"\"\"::x", "a file name in double quotes must be followed by ::", 0},
      {"\"+\"::x", "a file name in double quotes must be followed by ::", 0},
      {"f(x)", "missing operator before 'x'", 2},
      {"1 2", "missing operator before '2'", 2},
      {"(unsigned int)x", "missing operator before 'x'", 14},
      {"1 +", "missing operand of operator +", 2},
      {"*", "missing operand of operator *", 0},
      {"--", "missing operand of operator --", 0},
      {"a.", "missing operand of operator .", 1},
      {"(x)+1", "missing operand of operator cast", 0},
      {"&*p", "missing operand of operator &", 0},
  };
  for (const auto& c : cases) {
    const CExpression e(QString::fromUtf8(c.text));
    // One code covers all malformed texts; only the message and the position tell them apart.
    EXPECT_EQ(e.GetStatus(), EXPR_ERR_SYNTAX) << c.text;
    EXPECT_EQ(e.GetErrorText(), c.message) << c.text;
    EXPECT_EQ(e.GetErrorPosition(), c.position) << c.text;
  }
}

TEST(ExprParse, EmptyAndDeepTexts) {
  // Braces are needed here: with parentheses around QString() this line would declare a function.
  CExpression empty{QString()};
  EXPECT_EQ(empty.GetStatus(), 0);
  EXPECT_TRUE(empty.GetTokens().isEmpty());
  EXPECT_TRUE(empty.GetPostfix().isEmpty());
  // An empty text parses with status 0 and only fails when its tree is asked for. That call also
  // sets the error text, which is why the object is not const.
  EXPECT_EQ(empty.EnsureResultTree(), EXPR_ERR_SYNTAX);
  EXPECT_EQ(empty.GetErrorText(), "syntax error");

  // Parentheses alone do not nest the tree.
  const QString wrapped = QString(5000, u'(') + u'x' + QString(5000, u')');
  const CExpression parens(wrapped);
  EXPECT_EQ(parens.GetStatus(), 0);
  // The conversion drops all 5000 pairs, so the tree to be built from this is a single leaf.
  EXPECT_EQ(parens.GetPostfix(), L({"x"}));

  // Operators do: evaluation walks the tree recursively, so deep trees are refused here.
  const CExpression deep(QString(300, u'!') + u'x');
  // Each "!" adds one level above the operand, so this tree has 301 levels and the accepted one
  // below 201, either side of the limit that the cast chains further down meet exactly.
  EXPECT_EQ(deep.GetStatus(), EXPR_ERR_SYNTAX);
  EXPECT_EQ(deep.GetErrorText(), "expression nested too deeply");
  const CExpression fine(QString(200, u'!') + u'x');
  EXPECT_EQ(fine.GetStatus(), 0);
  CExpression long_chain(QStringLiteral("a") + QString(QStringLiteral(" + a")).repeated(3000));
  EXPECT_EQ(long_chain.GetStatus(), EXPR_ERR_SYNTAX);  // a left-leaning chain is as deep as it is long

  // So does each cast of a chain: 255 and an operand reach the limit, 256 pass it, wherever the chain
  // stands, and a long chain is refused at its 256th cast without being read to its end.
  const QString cast = QStringLiteral("(int)");
  // The positions follow from "(int)" being five characters long: the 256th cast starts at 5 * 255
  // = 1275, or at 1279 behind the four characters of "y * ". In the second row "+", 254 casts and
  // x make 256 levels, which still fits; its "(x)" is no cast, since nothing follows it. The last
  // row holds 400 casts, but its deepest branch is "+", 200 casts and x, 202 levels.
  struct {
    QString text;
    int status;
    int position;
  } chains[] = {
      {cast.repeated(255) + u'x', 0, -1},
      {QStringLiteral("1 + ") + cast.repeated(254) + QStringLiteral("(x)"), 0, -1},
      {cast.repeated(256) + u'x', EXPR_ERR_SYNTAX, 5 * 255},
      {QStringLiteral("y * ") + cast.repeated(256) + u'x', EXPR_ERR_SYNTAX, 4 + 5 * 255},
      {cast.repeated(100000) + u'x', EXPR_ERR_SYNTAX, 5 * 255},
      // Broken up by an operand the chain starts again.
      {cast.repeated(200) + QStringLiteral("x + ") + cast.repeated(200) + u'x', 0, -1},
  };
  for (const auto& c : chains) {
    const CExpression parsed(c.text);
    // The longest text has half a million characters, so a failure shows only its first 40.
    EXPECT_EQ(parsed.GetStatus(), c.status) << c.text.left(40).toStdString();
    if (c.status == 0) continue;
    EXPECT_EQ(parsed.GetErrorText(), "expression nested too deeply");
    EXPECT_EQ(parsed.GetErrorPosition(), c.position) << c.text.left(40).toStdString();
  }
  // The casts of a chain that fits are all resolved.
  EXPECT_EQ(CExpression(cast.repeated(3) + u'x').GetTokens(), L({"int", "$", "int", "$", "int", "$", "x"}));
}

// Checks the table as a whole, then the lookup by text that CExprToken's constructor makes, and
// last what copying a token takes along.
TEST(ExprOperatorTable, HasEveryIdOnceAndLooksUpTheFirstRow) {
  const EXPR_OPERATOR* table = Expr_GetOperatorTable();
  QSet<U32> ids;
  for (U32 i = 0; i < EXPR_OPERATOR_COUNT; ++i) {
    ids.insert(table[i].Id);
    EXPECT_GE(table[i].Precedence, 1);
    EXPECT_LE(table[i].Precedence, 14);
  }
  // The set counts distinct ids, so an operator added with a new id must raise this number as
  // well.
  EXPECT_EQ(ids.size(), 38);
  EXPECT_FALSE(ids.contains(0));
  EXPECT_TRUE(ids.contains(38));

  // The text alone cannot tell whether "++" stands before or after its operand; the lookup settles
  // on the postfix id, and likewise for "--".
  EXPECT_EQ(CExprToken(QStringLiteral("++")).Id, OP_POST_INC);
  EXPECT_EQ(CExprToken(QStringLiteral("--")).Id, OP_POST_DEC);
  const CExprToken cast(QStringLiteral("$"));
  EXPECT_EQ(cast.Id, OP_CAST);
  EXPECT_EQ(cast.Precedence, 3);
  // The type counts as an operand, so a cast takes two: the type on the left and the value on the
  // right.
  EXPECT_EQ(cast.TwoOperands, 1);
  const CExprToken none(QStringLiteral("counter"));
  EXPECT_EQ(none.Id, OP_NONE);
  // Precedence 0 lies outside the table's range of 1 to 14, which sets a text that is no operator
  // apart. Such a token does not keep the text either.
  EXPECT_EQ(none.Precedence, 0);
  EXPECT_TRUE(none.Text.isEmpty());

  CExprToken used(QStringLiteral("[]"));
  used.ReadRanges.append(EXPR_RANGE{0x20000000, 4});
  used.Extra.Ranges.append(EXPR_RANGE{0x20000000, 16});
  used.FixedLocation = 1;
  // A copy takes over the operator and its FixedLocation flag but starts with empty ranges, so
  // places recorded in one token do not turn up in another.
  const CExprToken copy(used);
  EXPECT_EQ(copy.Id, OP_SUBSCRIPT);
  EXPECT_EQ(copy.FixedLocation, 1);
  EXPECT_TRUE(copy.ReadRanges.isEmpty());
  EXPECT_TRUE(copy.Extra.Ranges.isEmpty());
}

// The pattern needs "(" at the given index, one word with optional declarators, ")" and then
// something a cast can apply to. A name, "(" and "+" count as that, but "-" and "*" do not, so
// "(x)-1" stays a subtraction and "(a)*b" a product. "unsigned int" and "struct s" are more than
// one word and do not match.
TEST(ExprCastPattern, RecognisesParenthesisedOneWordTypes) {
  const struct {
    const char* text;
    bool cast;
  } cases[] = {{"(int)x", true},        {"(char[4])x", true}, {"(int*)p", true},
               {"( int * ) (p)", true}, {"(x)+1", true},      {"(x)-1", false},
               {"(x))", false},         {"(x)", false},       {"(unsigned int)x", false},
               {"(struct s*)p", false}, {"(a)*b", false},     {"x(int)y", false}};
  for (const auto& c : cases) {
    QStringList tokens;
    QString token;
    // Tokenize advances pos itself, so the loop has no step of its own; it ends at the first
    // nonzero code.
    for (int pos = 0; CExpression::Tokenize(QString::fromUtf8(c.text), pos, token) == 0;) tokens << token;
    EXPECT_EQ(Expr_IsCastAt(tokens, 0), c.cast) << c.text;
  }
  // An empty list and an index behind the last token must answer false rather than read outside
  // the list.
  EXPECT_FALSE(Expr_IsCastAt(QStringList(), 0));
  EXPECT_FALSE(Expr_IsCastAt(L({"(", "int", ")", "x"}), 7));
}

// Copies and assignments share one tree instead of cloning it. The owners are held by unique_ptr
// where the test has to end their lives in a chosen order, and the count is checked after each
// step.
TEST(ExprResultTree, IsSharedBetweenCopies) {
  auto first = std::make_unique<CExpression>(QStringLiteral("a + b * c"));
  // The tree has to exist before the copies are made, since they are compared by its root pointer.
  // The postfix a b c * + puts "+" at the root, a on its left and "*" on its right.
  ASSERT_EQ(first->EnsureResultTree(), 0);
  const CExprOperand* root = first->GetResultTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Text, "+");
  ASSERT_NE(root->Right, nullptr);
  EXPECT_EQ(root->Right->Text, "*");
  EXPECT_EQ(root->Left->Text, "a");

  auto second = std::make_unique<CExpression>(*first);
  EXPECT_EQ(second->GetResultTree(), root);
  EXPECT_EQ(second->GetSerial(), first->GetSerial());
  // The count is of further owners, not of all: two expressions give 1, three give 2, and a sole
  // owner gives 0.
  EXPECT_EQ(CExpression::GetTreeShareCount(root), 1);
  CExpression third(QStringLiteral("x"));
  third = *second;
  EXPECT_EQ(CExpression::GetTreeShareCount(root), 2);
  first.reset();
  EXPECT_EQ(CExpression::GetTreeShareCount(root), 1);
  EXPECT_EQ(second->GetResultTree()->Right->Left->Text, "b");  // still there
  second.reset();
  EXPECT_EQ(CExpression::GetTreeShareCount(root), 0);
  EXPECT_EQ(third.GetResultTree(), root);  // the last owner deletes it
  // At this point third is the sole owner. An assignment that released its old tree before taking
  // the new one would delete the very tree it is about to share.
  third = third;
  EXPECT_EQ(third.GetResultTree()->Text, "+");

  const CExpression a(QStringLiteral("a")), b(QStringLiteral("b"));
  // A serial belongs to a parsed expression: copies keep it, as seen above, and two separate
  // parses differ.
  EXPECT_NE(a.GetSerial(), b.GetSerial());
}

TEST(ExprResultTree, BuildsEveryOperatorWithItsOperands) {
  CExprOperand* root = nullptr;
  ASSERT_EQ(CExpression::BuildTree(L({"p", "next", "->", "`"}), &root), 0);
  // BuildTree hands the tree to the caller through the pointer, so the caller must delete it;
  // owning the root is enough here for the whole tree.
  std::unique_ptr<CExprOperand> owner(root);
  EXPECT_EQ(root->Text, "`");
  // An operator with one operand keeps it on the left and leaves the right side null.
  EXPECT_EQ(root->Right, nullptr);
  EXPECT_EQ(root->Left->Text, "->");
  EXPECT_EQ(root->Left->Right->Text, "next");

  // In turn: two operands left without an operator, an operator without operands, one operand
  // short, and nothing at all. On failure the output pointer stays null, so the caller has nothing
  // to free.
  for (const QStringList& bad : {L({"a", "b"}), L({"+"}), L({"a", "+"}), L({})}) {
    CExprOperand* none = nullptr;
    EXPECT_EQ(CExpression::BuildTree(bad, &none), EXPR_ERR_SYNTAX) << bad.join(u' ').toStdString();
    EXPECT_EQ(none, nullptr);
  }
}

TEST(ExprTypeDescriptorHook, SplitsDeclarationsWithTheExpressionTokenizer) {
  // This is a plain TEST without StoreTest's SetUp, so it must install the hooks itself before the
  // type descriptor relies on the tokenizer.
  Expr_InstallHooks();
  EXPECT_EQ(Expr_TokenizeDeclaration(QStringLiteral("unsigned long(unsigned long, unsigned long)`")),
            L({"unsigned long", "(", "unsigned long", "unsigned long", ")", "`"}));
  // Declarators after a parameter list and inside template arguments are found.
  EXPECT_TRUE(CTypeDesc(1, QStringLiteral("char(int, short)*")).IsPointer());
  const CTypeDesc ring(1, QStringLiteral("class RingBuffer<unsigned short, 8>*"));
  EXPECT_TRUE(ring.IsPointer());
  EXPECT_EQ(ring.TypeName, "class RingBuffer<unsigned short, 8>");
  // The star belongs to the template argument, not to the class, so the type is no pointer and has
  // no declarators. In the case above the star stands behind the closing ">" and does count.
  const CTypeDesc pointers(1, QStringLiteral("class Pool<char*, 4>"));
  EXPECT_FALSE(pointers.IsPointer());
  EXPECT_TRUE(pointers.Declarators.isEmpty());
  const CTypeDesc array(1, QStringLiteral("const unsigned short[3][4]"));
  EXPECT_TRUE(array.IsArray());
  EXPECT_EQ(array.ArrayInfo.dimensionCount, 2u);
  // The qualifier is taken out into its own list, apart from the declarators.
  EXPECT_EQ(array.Qualifiers, L({"const"}));
}

class ExprLanguage : public exprtest::StoreTest {};

TEST_F(ExprLanguage, FollowsTheProgramsSourceLanguage) {
  // With no program open the language falls back to not being C++.
  EXPECT_FALSE(CExpression(QStringLiteral("x")).IsCpp());
  Open("cm4_cpp");
  EXPECT_TRUE(CExpression(QStringLiteral("x")).IsCpp());
  ELFW_Close();
  Open("cm4_o0");
  const CExpression c(QStringLiteral("x"));
  EXPECT_FALSE(c.IsCpp());
  // These are the answers straight after parsing. Evaluation can take the first one back, for
  // instance when an index depends on a variable.
  EXPECT_TRUE(c.HasFixedLocation());
  EXPECT_FALSE(c.HasRegisterLocal());
}

}  // namespace
