/*
 * Pins down which script texts the ECMAScript compiler accepts, what tree it builds for them, and
 * what message and line it gives when it refuses. Tree tests go through the fixture's tree(),
 * which runs the parser alone and prints the result with dump() for comparison with expected text.
 * The other tests mostly go through compileScript() and read the outcome: accepted or not,
 * message, line, and the code listing. The last two tests hand scripts to acorn under node and
 * compare its verdicts with the engine's own, so they are skipped where node is not installed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <memory>

#include "compile_helper.h"
#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/object.h"
#include "ecmascript/parse_node.h"
#include "node_runner.h"
#include "program_generator.h"

namespace {

// Names only the kinds listed here. The default passes the kind on to tokenName() unchanged, so an
// operator node such as the one for a + b carries a number that tokenName() also understands, and
// prints as its source spelling. The names are part of the expected strings in the tables below.
QString kindName(I32 kind) {
  switch (kind) {
    case ES_NODE_SEQUENCE:
      return QStringLiteral("seq");
    case ES_NODE_CONDITIONAL:
      return QStringLiteral("?");
    case ES_NODE_NEG:
      return QStringLiteral("neg");
    case ES_NODE_POS:
      return QStringLiteral("pos");
    case ES_NODE_POSTINC:
      return QStringLiteral("post++");
    case ES_NODE_POSTDEC:
      return QStringLiteral("post--");
    case ES_NODE_MEMBER:
      return QStringLiteral(".");
    case ES_NODE_INDEX:
      return QStringLiteral("[]");
    case ES_NODE_ARRAY:
      return QStringLiteral("array");
    case ES_NODE_OBJECT:
      return QStringLiteral("object");
    case ES_NODE_FORIN:
      return QStringLiteral("forin");
    case ES_NODE_LABEL:
      return QStringLiteral("label");
    case ES_NODE_ELISION:
      return QStringLiteral("elision");
    case ES_NODE_DO:
      return QStringLiteral("do");
    default:
      return ESCompiler::tokenName(kind);
  }
}

// The tree as an S-expression. Leaves print as their text; argument, element, property and
// clause chains print flat, in source order.
QString dump(const ESParseNode* n, const ESCode& code) {
  // An absent child prints as a dash so that the positions of its later siblings stay readable.
  if (!n) return QStringLiteral("-");
  switch (n->kind) {
    case ES_NODE_IDENTIFIER:
      return n->atom->text();
    case ES_NODE_STRING:
      return QLatin1Char('\'') + n->atom->text() + QLatin1Char('\'');
    case ES_NODE_NUMBER:
      // The node holds only an index into the number table, so the code passed in must be the one
      // that was current while the text was parsed.
      return QString::number(code.numbers[static_cast<size_t>(n->numberIndex)]);
    case ES_NODE_THIS:
    case ES_NODE_TRUE:
    case ES_NODE_FALSE:
    case ES_NODE_NULL:
    case ES_NODE_ELISION:
      return kindName(n->kind);
    default:
      break;
  }
  // A node with an atom shows it after a colon, which is how label:L, break:L and function:f
  // arise.
  QStringList parts{kindName(n->kind) + (n->atom ? QLatin1Char(':') + n->atom->text() : QString())};
  if (n->kind == ES_NODE_CALL) {
    parts << dump(n->a, code);
    // Here a is the argument and b leads to the next list node. The list already runs in source
    // order, so the parts are appended as they are met.
    for (const ESParseNode* l = n->b; l; l = l->b) parts << dump(l->a, code);
  } else if (n->kind == ES_NODE_ARRAY || n->kind == ES_NODE_OBJECT) {
    QStringList items;
    // Elements and properties are linked the other way round: the node points at the last one, a
    // leads to the one before it and b holds the value. Prepending restores source order, so for
    // [1,,3] the walk meets 3, the elision, then 1, and prints 1 elision 3.
    for (const ESParseNode* l = n->a; l; l = l->a) {
      items.prepend(n->kind == ES_NODE_ARRAY ? dump(l->b, code)
                                             : l->atom->text() + QLatin1Char('=') + dump(l->b, code));
    }
    parts << items;
  } else if (n->kind == ES_NODE_SWITCH) {
    parts << dump(n->a, code);
    QStringList clauses;
    // Clauses too are chained from last to first through a. In a clause, b is the case expression
    // and c the body; default has no expression, so that part is left out rather than printed as a
    // dash.
    for (const ESParseNode* c = n->c; c; c = c->a) {
      clauses.prepend(QLatin1Char('(') + kindName(c->kind) + QLatin1Char(' ') +
                      (c->kind == ES_NODE_CASE ? dump(c->b, code) + QLatin1Char(' ') : QString()) +
                      dump(c->c, code) + QLatin1Char(')'));
    }
    // Appending a list to a list adds its items one by one, which keeps the clauses on the same
    // level as the switch expression.
    parts << clauses;
  } else if (n->kind != ES_NODE_FUNCTION) {
    // A function node skips this branch and prints by name alone, so the trees never show a
    // function's parameters or body.
    const ESParseNode* children[] = {n->a, n->b, n->c, n->d};
    // Missing children at the end are dropped, while gaps before a present child print as dashes.
    // With only an initialiser and a body, children 0 and 3 are set and a for prints (for init - -
    // body); with none set, last falls to -1 and the result is just (for).
    int last = 3;
    while (last >= 0 && !children[last]) --last;
    // A sequence prints both of its sides in every case, so that an empty block shows as (seq - -)
    // and an empty statement after x as (seq x -).
    if (n->kind == ES_NODE_SEQUENCE) last = 1;
    for (int i = 0; i <= last; ++i) parts << dump(children[i], code);
  }
  return QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Holds one context for all the scripts of a test. A refused script must therefore leave the
// context fit for the next row of a table.
class Parser : public ::testing::Test {
 protected:
  // The statements of a top-level text as the parser builds them (the root's statement chain;
  // hoisted declarations first when there are any).
  QString tree(const QString& text) {
    // The parser is driven by hand here: it needs a current code object before it starts, since
    // number literals go into that object's table, and it needs the source set before the first
    // statement is read. No code is generated, so texts that only the generator refuses still
    // yield a tree.
    cx.sourceText = text;
    compiler = std::make_unique<ESCompiler>(&cx);
    compiler->currentCode = &top;
    compiler->setSource(text);
    const ESParseNode* root = compiler->parseStatementList(ES_TOK_END);
    // The root keeps hoisted function declarations in a and the remaining statements in b. The bar
    // separates them, so a text holding nothing but a declaration of f ends in "| -".
    if (root->a) return dump(root->a, top) + QStringLiteral(" | ") + dump(root->b, top);
    return dump(root->b, top);
  }

  // Declaration order matters: the compiler holds pointers to cx and top, and members are
  // destroyed in reverse order, so it goes before both.
  ESContext cx;
  ESCode top;
  std::unique_ptr<ESCompiler> compiler;
};

TEST_F(Parser, ExpressionShapes) {
  struct Case {
    const char* source;
    const char* tree;
  };
  // The less obvious shapes: each new claims one argument list, so new F()() calls the result of
  // new F(). A constant subscript becomes a member node, making o[1] and o['1'] alike, while o[a]
  // stays an index node. A trailing comma in an array leaves an elision, so [1,] has two entries
  // and [,] has two elisions. A named function expression is wrapped in an assignment to its own
  // name. A line break ends x before ++y, but not a before (b).
  const Case cases[] = {
      {"a = b = c", "(= a (= b c))"},
      {"a - b - c", "(- (- a b) c)"},
      {"a + b * c - d", "(- (+ a (* b c)) d)"},
      {"a * b + c * d", "(+ (* a b) (* c d))"},
      {"a == b < c << d + e * f", "(== a (< b (<< c (+ d (* e f)))))"},
      {"a & b ^ c | d", "(| (^ (& a b) c) d)"},
      {"a || b && c | d", "(|| a (&& b (| c d)))"},
      {"a ? b : c = d", "(? a b (= c d))"},
      {"a += b -= c >>>= d", "(+= a (-= b (>>>= c d)))"},
      {"a, b, c", "(, (, a b) c)"},
      {"!~-+a", "(! (~ (neg (pos a))))"},
      {"typeof void delete a.b", "(typeof (void (delete (. a b))))"},
      {"++a; a--", "(seq (++ a) (post-- a))"},
      // A new with arguments takes its member expression only up to the argument list.
      {"new a.b(c).d", "(. (new (call (. a b) c)) d)"},
      {"new F", "(new F)"},
      {"new new F()()", "(new (call (new (call F))))"},
      {"new F()()", "(call (new (call F)))"},
      {"new F()[k]; new F().g()", "(seq ([] (new (call F)) k) (call (. (new (call F)) g)))"},
      {"new a.b.c; new new F", "(seq (new (. (. a b) c)) (new (new F)))"},
      {"new (f())(x)", "(new (call (call f) x))"},
      {"f(a, b)(c)", "(call (call f a b) c)"},
      {"(function () {})()", "(call (function))"},
      {"o[1]; o['1']; o.x; o['x']", "(seq (seq (seq (. o 1) (. o 1)) (. o x)) (. o x))"},
      {"o[2.5]; o[a]", "(seq (. o 2.5) ([] o a))"},
      {"[1,,3]; [1,]; [,]; []",
       "(seq (seq (seq (array 1 elision 3) (array 1 elision)) (array elision elision)) (array))"},
      {"x = {a: 1, 'b c': 2, 3: 4,}", "(= x (object a=1 b c=2 3=4))"},
      {"x = {}", "(= x (object))"},
      {"var a, b = 2", "(, a (= b 2))"},
      {"x = function g() {}", "(= x (= g (function:g)))"},
      {"x\n++y", "(seq x (++ y))"},
      {"a\n(b)", "(call a b)"},
      {"(a) = 1", "(= a 1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree(QString::fromLatin1(c.source)).toStdString(), c.tree) << c.source;
  }
}

TEST_F(Parser, StatementShapes) {
  struct Case {
    const char* source;
    const char* tree;
  };
  // A block starts from an empty left side, so { x } prints as (seq - x), whereas a single
  // top-level statement stands bare. A function declared directly at the top level moves in front
  // of the bar; one that is the body of an if or while stays in place as an assignment. It also
  // ends there, so the (1) after it is a statement of its own and not a call.
  const Case cases[] = {
      {"if (a) b; else c", "(if a b c)"},
      {"if (a) b\nelse c", "(if a b c)"},
      {"if (a) if (b) c; else d", "(if a (if b c d))"},
      {"while (a) ;", "(while a)"},
      {"do { a } while (b) c", "(seq (do (seq - a) b) c)"},
      {"for (;;) ;", "(for)"},
      {"for (i = 0; i < n; i++) x", "(for (= i 0) (< i n) (post++ i) x)"},
      {"for (var i = 0, j; ; ) x", "(for (, (= i 0) j) - - x)"},
      {"for (var k in o) x", "(forin k o - x)"},
      {"for (o.p in q) ;", "(forin (. o p) q)"},
      {"with (o) { x }", "(with o (seq - x))"},
      {"L: x = 1", "(label:L (= x 1))"},
      {"L :\tx", "(label:L x)"},
      {"{ a: 1 }", "(seq - (label:a 1))"},
      {"L: while (a) { break L; continue L }", "(label:L (while a (seq - (seq (break:L) (continue:L)))))"},
      {"switch (x) { case 1: a; default: b; case 2: }",
       "(switch x (case 1 (seq - a)) (default (seq - b)) (case 2 (seq - -)))"},
      {"switch (x) {}", "(switch x)"},
      {"function f(a) { return a } x", "(= f (function:f)) | x"},
      {"function f() {} function g() {}", "(seq (= f (function:f)) (= g (function:g))) | -"},
      {"if (a) function f() {}", "(if a (= f (function:f)))"},
      {"if (a) function f() {} else g", "(if a (= f (function:f)) g)"},
      {"while (a) function f() {} (1)", "(seq (while a (= f (function:f))) 1)"},
      {"x;;", "(seq x -)"},
      {";", "-"},
  };
  // The source goes into the failure output because every row reports from this same line.
  for (const Case& c : cases) {
    EXPECT_EQ(tree(QString::fromLatin1(c.source)).toStdString(), c.tree) << c.source;
  }
}

TEST_F(Parser, ReturnAndLineBreaks) {
  // A line break after return ends the statement: the expression after it stands alone.
  const CompileOutcome broken = compileScript(cx, QStringLiteral("function w() { return\n7 }"));
  ASSERT_TRUE(broken.accepted) << broken.message.toStdString();
  // The first RETU is the bare return, the second closes the function body, and the 7 leaves no
  // instruction between them. Matching on to "== top" proves that nothing else follows in this
  // function.
  EXPECT_TRUE(broken.listing.contains(QStringLiteral("vars=[]\n0000:  RETU\n0001:  RETU\n== top")))
      << broken.listing.toStdString();
  const CompileOutcome same = compileScript(cx, QStringLiteral("function w() { return 7 }"));
  // NUM takes five bytes, so RET sits at 0005 and the closing RETU at 0006. That closing RETU is
  // there even though the body has already returned.
  EXPECT_TRUE(
      same.listing.contains(QStringLiteral("vars=[]\n0000:  NUM\t7\n0005:  RET\n0006:  RETU\n== top")))
      << same.listing.toStdString();
  // The body is not printed, so this shows only that the declaration was hoisted and that the 7
  // did not escape to the top level.
  EXPECT_EQ(tree(QStringLiteral("function w() { return\n7 }")), QStringLiteral("(= w (function:w)) | -"));
}

TEST_F(Parser, DeclarationsAsTheyAreMet) {
  // The last of two equal parameter names is the one the name means; the first keeps its slot.
  const U32 temp = ESCompiler::nextTemporaryNumber();
  // The temporary number was read before this call because the shadowed first parameter is renamed
  // with it. The %1 below is the placeholder that arg() fills: a number of 7 would give CG7 in the
  // variable list. Both parameters still count, hence params=2.
  const CompileOutcome r = compileScript(cx, QStringLiteral("function f(a, a) { return a }"));
  ASSERT_TRUE(r.accepted);
  EXPECT_TRUE(r.listing.contains(
      QStringLiteral("params=2 locals=0 activation=0 innerEval=0 vars=[CG%1/12 a/12]").arg(temp)))
      << r.listing.toStdString();
  // The name in the body must resolve to the second parameter, the one that kept its name.
  EXPECT_TRUE(r.listing.contains(QStringLiteral("GETA\ta\n"))) << r.listing.toStdString();
  // Top-level var: a global with DontEnum and DontDelete; a function name: attributes 0.
  ASSERT_TRUE(compileScript(cx, QStringLiteral("var gv = 1; function gf() {}")).accepted);
  ESObject* g = cx.globalObject;
  // Stops the test when the property is not there, since the next check dereferences the pointer
  // from ownProperty().
  ASSERT_GE(g->findOwn(ESAtom::intern(QStringLiteral("gv"))), 0);
  EXPECT_EQ(g->ownProperty(ESAtom::intern(QStringLiteral("gv")))->attributes,
            U32(ES_DONT_ENUM | ES_DONT_DELETE));
  EXPECT_EQ(g->ownProperty(ESAtom::intern(QStringLiteral("gf")))->attributes, 0u);
  // A repeated var keeps its one slot, and the local count matches the table.
  const CompileOutcome twice =
      compileScript(cx, QStringLiteral("function h() { var v; var v = 2; return v }"));
  EXPECT_TRUE(twice.listing.contains(QStringLiteral("params=0 locals=1 activation=0 innerEval=0 vars=[v/6]")))
      << twice.listing.toStdString();
}

// One row of a refusal table: the text, the exact message and the line it must name, counted from
// 1.
struct Refusal {
  const char* source;
  const char* message;
  int line;
};

TEST_F(Parser, RefusedWithTheMessageAndLine) {
  const Refusal cases[] = {
      {"if (a) b else c", "expected ; found else", 1},
      {"a === b", "expected ; found ===", 1},
      {"a !== b", "expected ; found !==", 1},
      {"a in b", "expected ; found in", 1},
      {"a instanceof b", "expected ; found instanceof", 1},
      {"var instanceof", "expected an identifier found instanceof", 1},
      {"x = instanceof", "expected an expression, found instanceof", 1},
      {"L\n: x = 1", "expected an expression, found :", 2},
      {"x = {if: 1}", "number, string, or identifier expected in object initialiser", 1},
      {"x = {a: 1 b: 2}", "expected } found an identifier", 1},
      {"o.if", "expected an identifier found if", 1},
      {"throw x", "expected an expression, found throw", 1},
      {"try { } catch (e) { }", "expected an expression, found try", 1},
      {"x = /re/", "expected an expression, found /", 1},
      {"return 1", "return not in a function", 1},
      {"x = 1;\n\nreturn", "return not in a function", 3},
      {"for (var a, b in c) ;", "too many variables in for-in expression", 1},
      {"switch (x) { foo }", "expected 'case' or 'default' but found 'an identifier'", 1},
      {"switch (x) { case 1:", "expected 'case' or 'default' but found 'end of input'", 1},
      {"switch (x) {\ndefault:\ndefault: }", "default case already defined", 3},
      {"x = [1 2]", "']' or ',' expected, found a number", 1},
      {"f(a b)", "expected , found an identifier", 1},
      {"f(a,)", "expected an expression, found )", 1},
      {"function (a) {}", "expected an identifier found (", 1},
      {"if (a) function () {}", "expected an identifier found (", 1},
      {"if (a) function f() {}; else g", "expected an expression, found else", 1},
      {"if (a) do { } while (b); else g", "expected an expression, found else", 1},
      {"function f(a, 1) {}", "expected an identifier found a number", 1},
      {"function f() {", "expected } found end of input", 1},
      {"var 1", "expected an identifier found a number", 1},
      {"a\nb c", "expected ; found an identifier", 2},
      {"do x; while (y)", "expected { found an identifier", 1},
      {"a++ ++", "expected ; found ++", 1},
      {"x = (1", "expected ) found end of input", 1},
      {"x = a ? b", "expected : found end of input", 1},
      {"x = y = ", "expected an expression, found end of input", 1},
      {"L: L: x", "duplicate label L", 1},
      {"}", "expected an expression, found }", 1},
      {"x = 1;\ny = 2;\nz = = 3", "expected an expression, found =", 3},
  };
  for (const Refusal& c : cases) {
    const CompileOutcome r = compileScript(cx, QString::fromLatin1(c.source));
    EXPECT_FALSE(r.accepted) << c.source;
    // A refusal must come as an ordinary compile error, so the separate fault flag has to stay
    // clear.
    EXPECT_FALSE(r.fault) << c.source;
    EXPECT_EQ(r.message.toStdString(), c.message) << c.source;
    EXPECT_EQ(r.line, c.line) << c.source;
  }
}

// Generation refuses what the tree cannot express as code; its messages carry the line where the
// lexer stopped, the last line of the text.
TEST_F(Parser, RefusedByTheGenerator) {
  const Refusal cases[] = {
      {"1 = 2", "not lsh?", 1},
      {"f() = 2", "not lsh?", 1},
      {"f()++", "not lsh?", 1},
      {"++this", "not lsh?", 1},
      {"x = 1;\ndelete 1;\ny = 2", "not lsh?", 3},
      {"a + b += 1", "not lsh?", 1},
      {"for (f() in o) ;", "not lsh?", 1},
      {"break", "'break' not in a 'for' or 'while' loop", 1},
      {"function f() { break }", "'break' not in a 'for' or 'while' loop", 1},
      {"continue", "'continue' not in a 'for' or 'while' loop", 1},
      {"switch (x) { case 1: continue; }", "'continue' not in a 'for' or 'while' loop", 1},
      {"while (a) { function f() { continue } }", "'continue' not in a 'for' or 'while' loop", 1},
      {"break L", "can't find label L", 1},
      {"L: { }\nwhile (a) { break L }\n", "can't find label L", 3},
      {"L: { continue L; }", "labeled 'continue' doesn't mark a loop", 1},
      {"L: switch (x) { case 1: continue L; }", "labeled 'continue' doesn't mark a loop", 1},
      {"L: while (a) { function f() { break L; } }", "can't find label L", 1},
  };
  for (const Refusal& c : cases) {
    const CompileOutcome r = compileScript(cx, QString::fromLatin1(c.source));
    EXPECT_FALSE(r.accepted) << c.source;
    EXPECT_EQ(r.message.toStdString(), c.message) << c.source;
    EXPECT_EQ(r.line, c.line) << c.source;
  }
}

// A hostile text must be refused, not exhaust the native stack.
TEST_F(Parser, DeepNestingIsRefused) {
  // The same count serves the nested and the flat texts, which shows that depth and not length
  // causes the refusal.
  const int n = 20000;
  // Each text recurses through a different construct: parentheses, blocks, unary operators,
  // right-leaning assignments, new, if bodies, function bodies and array literals. A depth check
  // lost from one of these paths would not be noticed by the others.
  const QString deep[] = {
      QString(n, QLatin1Char('(')) + QStringLiteral("1") + QString(n, QLatin1Char(')')),
      QString(n, QLatin1Char('{')) + QString(n, QLatin1Char('}')),
      QStringLiteral("x = ") + QString(n, QLatin1Char('!')) + QStringLiteral("1"),
      QStringLiteral("x = ") + QStringLiteral("a = ").repeated(n) + QStringLiteral("a"),
      QStringLiteral("new ").repeated(n) + QStringLiteral("F"),
      QStringLiteral("if (a) ").repeated(n) + QStringLiteral("x"),
      QStringLiteral("function f() {").repeated(n) + QString(n, QLatin1Char('}')),
      QStringLiteral("x = [").repeated(n) + QString(n, QLatin1Char(']')),
  };
  for (const QString& text : deep) {
    const CompileOutcome r = compileScript(cx, text);
    EXPECT_FALSE(r.accepted) << text.left(40).toStdString();
    // The message is compared as well, because a text refused for some other error would prove
    // nothing about depth.
    EXPECT_EQ(r.message, QStringLiteral("nesting too deep")) << text.left(40).toStdString();
  }
  // Long but flat texts are fine: many statements, arguments, elements, properties, names; and
  // expressions that lean left (sums, member and call chains), whose generation does not recurse
  // per term.
  const QString flat[] = {
      QStringLiteral("x = 1;\n").repeated(n),
      QStringLiteral("f(") + QStringLiteral("1, ").repeated(n) + QStringLiteral("1)"),
      QStringLiteral("x = [") + QStringLiteral("1, ").repeated(n) + QStringLiteral("1]"),
      QStringLiteral("x = {") + QStringLiteral("a: 1, ").repeated(n) + QStringLiteral("b: 1}"),
      QStringLiteral("var a0") + QStringLiteral(", a1").repeated(n),
      QStringLiteral("x = (1") + QStringLiteral(", 1").repeated(n) + QStringLiteral(")"),
      QStringLiteral("switch (x) {") + QStringLiteral("case 1: ").repeated(n) + QStringLiteral("}"),
      QStringLiteral("x = a") + QStringLiteral(" + a").repeated(n),
      QStringLiteral("x = a") + QStringLiteral(".b").repeated(n),
      QStringLiteral("x = f") + QStringLiteral("()").repeated(n),
      QStringLiteral("x = a") + QStringLiteral(" || a && a").repeated(n),
      QString(300, QLatin1Char('(')) + QStringLiteral("1") + QString(300, QLatin1Char(')')),
  };
  // The last text is nested after all: 300 parentheses must still be accepted, so the limit for
  // them lies somewhere between 300 and 20000.
  for (const QString& text : flat) {
    const CompileOutcome r = compileScript(cx, text);
    EXPECT_TRUE(r.accepted) << text.left(40).toStdString() << ": " << r.message.toStdString();
    EXPECT_EQ(r.unbalanced.toStdString(), "") << text.left(40).toStdString();
  }
}

// Three leniencies of the lexer that ES3 does not share: the unfinished literals 1e, 1e+ and 0x
// read as numbers (1, 1 and NaN), a block comment left open runs to the end of the text, and
// SUB (26) counts as a blank. A script with one of them (or with a text that merely looks like
// one) is left out of the comparison with acorn.
bool usesLexerLeniency(const QString& text) {
  // The first part wants a number that does not begin inside a name or after a dot, then an e with
  // no digits to follow: 1e and 1e+ match, 1e3, 1.5e+2 and a1e do not. The last part matches 0x
  // without a hex digit. The pattern sees raw text, so it can also match inside strings and
  // comments; that merely leaves one more script out. It is static so that it is compiled once for
  // the thousands of calls.
  static const QRegularExpression number(QStringLiteral(
      "(^|[^\\w.])(\\d+\\.?\\d*|\\.\\d+)[eE](?:[+-](?![0-9])|(?![-+0-9]))|\\b0[xX](?![0-9a-fA-F])"));
  const qsizetype open = text.lastIndexOf(QStringLiteral("/*"));
  return number.match(text).hasMatch() || text.contains(QChar(26)) ||
         (open >= 0 && text.indexOf(QStringLiteral("*/"), open + 2) < 0);
}

// The language is a subset of ES3: whatever the parser accepts, an independent ES3 parser
// accepts too. Scripts: the corpus, the documented examples, generated programs and damaged copies
// of them (most of those refused, some still accepted).
TEST_F(Parser, EveryAcceptedScriptIsEs3) {
  if (nodeProgram().isEmpty()) GTEST_SKIP() << "node not installed";
  std::vector<QString> candidates;
  QDir corpus(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ecmascript/corpus"));
  QDir golden(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ecmascript/golden"));
  // Listing by name gives a fixed file order. Together with the fixed seed below, the generator is
  // then fed the same texts in the same order on each run.
  for (QDir* dir : {&corpus, &golden}) {
    for (const QString& name : dir->entryList({QStringLiteral("*.js")}, QDir::Files, QDir::Name)) {
      QFile f(dir->filePath(name));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      candidates.push_back(QString::fromUtf8(f.readAll()));
    }
  }
  ProgramGenerator gen(20240521);
  // Kept apart from the other candidates because these must all be accepted, which is not asked of
  // the files or the damaged copies.
  std::vector<QString> generated;
  for (int i = 0; i < 1500; ++i) generated.push_back(gen.program());
  for (const QString& p : generated) candidates.push_back(p);
  // The count is taken before the loop, which appends to the same vector. Testing against the live
  // size would mutate the mutants and never finish. Each original gains three copies, so the 1500
  // generated programs alone account for 6000 candidates.
  const size_t originals = candidates.size();
  for (size_t i = 0; i < originals; ++i) {
    // The mutated text is complete before push_back can move the vector's storage, so the
    // reference to candidates[i] is still valid while mutate() reads it.
    for (int k = 0; k < 3; ++k) candidates.push_back(gen.mutate(candidates[i]));
  }

  std::vector<QString> accepted;
  int refused = 0;
  int lenient = 0;
  ContextPool pool;
  for (const QString& text : candidates) {
    const CompileOutcome r = compileScript(pool.next(), text);
    EXPECT_FALSE(r.fault) << text.toStdString() << "\n" << r.message.toStdString();
    if (r.accepted) {
      // Such scripts are counted but kept from acorn, which would refuse them. The check on
      // unbalanced below still applies to them.
      if (usesLexerLeniency(text)) {
        ++lenient;
      } else {
        accepted.push_back(text);
      }
      EXPECT_EQ(r.unbalanced.toStdString(), "") << text.toStdString();
    } else {
      ++refused;
    }
  }
  // Every generated program is in the language.
  for (const QString& p : generated) {
    const CompileOutcome r = compileScript(pool.next(), p);
    EXPECT_TRUE(r.accepted) << p.toStdString() << "\n" << r.message.toStdString() << " line " << r.line;
  }
  // These bounds keep the comparison from becoming empty. With 1500 generated programs, more than
  // 1800 scripts must reach acorn, so over 300 of them come from the files and the damaged copies,
  // and the leniency filter may not swallow 100 or more.
  EXPECT_GT(refused, 1000);
  EXPECT_LT(lenient, 100);
  EXPECT_GT(accepted.size(), generated.size() + 300);

  QString error;
  const QStringList verdicts = acornVerdicts(accepted, false, &error);
  if (verdicts.isEmpty()) GTEST_SKIP() << error.toStdString();
  // Verdicts are matched to scripts by position, so acornVerdicts() must answer in the order
  // given, with one entry for each script.
  for (size_t i = 0; i < accepted.size(); ++i) {
    EXPECT_EQ(verdicts[static_cast<qsizetype>(i)].toStdString(), "ok") << accepted[i].toStdString();
  }
}

// The relaxations that the ES3 reference parser is given (node/parse.js) are ones the language
// keeps: plain acorn in ES3 mode refuses these, and the engine accepts them.
TEST_F(Parser, DocumentedRelaxations) {
  if (nodeProgram().isEmpty()) GTEST_SKIP() << "node not installed";
  // One script for each relaxation: a trailing comma in an object literal, no semicolon between a
  // do loop and a statement on the same line, and a var and a function sharing a name within a
  // block.
  const std::vector<QString> scripts = {QStringLiteral("x = {a: 1, b: 2,}"),
                                        QStringLiteral("do { x++ } while (x < 3) y = 1"),
                                        QStringLiteral("{ var s; function s() {} }")};
  for (const QString& s : scripts) EXPECT_TRUE(compileScript(cx, s).accepted) << s.toStdString();
  QString error;
  // The second argument selects plain ES3 mode; with false, as in the test above, the relaxations
  // are on. Running the same scripts both ways shows that the relaxations alone make the
  // difference.
  const QStringList strict = acornVerdicts(scripts, true, &error);
  if (strict.isEmpty()) GTEST_SKIP() << error.toStdString();
  for (const QString& v : strict) EXPECT_TRUE(v.startsWith(QStringLiteral("error"))) << v.toStdString();
  const QStringList relaxed = acornVerdicts(scripts, false, &error);
  for (const QString& v : relaxed) EXPECT_EQ(v, QStringLiteral("ok"));
  // The lexer's leniencies, left out of the comparison above: accepted here, refused by acorn.
  std::vector<QString> lenient;
  // The hex escape in the last text ends at the equals sign, which is no hex digit, so it yields
  // character 26.
  for (const char* text : {"x = 1e", "x = 1e+", "x = 0x", "x = .5e-", "x = 1 /* open", "x\x1a= 1"}) {
    lenient.push_back(QString::fromLatin1(text));
    EXPECT_TRUE(usesLexerLeniency(lenient.back())) << text;
    EXPECT_TRUE(compileScript(cx, lenient.back()).accepted) << text;
  }
  const QStringList lenientVerdicts = acornVerdicts(lenient, false, &error);
  // The size is asserted because the loop below would pass without checking anything if the list
  // were empty.
  ASSERT_EQ(lenientVerdicts.size(), static_cast<qsizetype>(lenient.size())) << error.toStdString();
  for (const QString& v : lenientVerdicts)
    EXPECT_TRUE(v.startsWith(QStringLiteral("error"))) << v.toStdString();
  // Near misses that the filter must let through: complete exponents and hex numbers, an e inside
  // a name or a string, and a comment that is closed. Matching them would quietly shrink the set
  // compared with acorn.
  for (const char* text : {"x = 1e3", "x = a1e", "x = 0x1f", "x = 1.5e+2", "x = 'e'", "x = 1 /* c */ + 2"}) {
    EXPECT_FALSE(usesLexerLeniency(QString::fromLatin1(text))) << text;
  }
}

}  // namespace
