/*
 * Runs the compiler's tokenizer on its own, with no parsing or execution, and checks token kinds,
 * values, line numbers and the newline flag. The fixture ties a context, a code block and a
 * compiler together: number tokens are read back through the block's number table, names and
 * strings through the atom table. One helper drains a text into a list of codes, one turns a
 * raised error into its message and line, and one prints tokens in a tab-separated layout. That
 * layout is compared with what a node script using acorn prints for the same text, and those
 * comparisons are skipped when node or acorn is missing. The last test feeds randomly damaged
 * corpus files through the same compiler object.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <random>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"
#include "node_runner.h"

namespace {

// The macro must expand to a string literal, because it is joined to the rest of the path at
// compile time.
QString corpusDir() { return QStringLiteral(CORVANE_SOURCE_DIR "/tests/ecmascript/corpus"); }

class Lexer : public ::testing::Test {
 protected:
  // The lexer stores number literals in the current code block, so one must be set before the
  // first number is read.
  Lexer() : compiler(&cx) { compiler.currentCode = &code; }

  // The end token is part of the result, so expected lists finish with it. The value of the last
  // number stays readable afterwards, which NumberLiterals relies on.
  QList<I32> tokens(const QString& text) {
    compiler.setSource(text);
    QList<I32> out;
    for (;;) {
      const I32 t = compiler.nextToken();
      out << t;
      if (t == ES_TOK_END) return out;
    }
  }
  // Valid only after a name or string token, whose value is an atom index; for a number the same
  // integer indexes another table.
  QString atomText() { return ESAtom::atIndex(compiler.tokenValue())->text(); }
  // Looks in the fixture's own block, so it holds only while currentCode points there.
  double numberValue() { return code.numbers[static_cast<size_t>(compiler.tokenValue())]; }

  // The message and line of the SyntaxError that lexing the text raises.
  QString lexError(const QString& text, int* line = nullptr) {
    cx.sourceText = text;
    try {
      tokens(text);
    } catch (const ESException& e) {
      // The thrown value is an object whose properties are read through its class, with the result
      // delivered in the first argument.
      ESObject* o = e.value.asObject();
      ESValue v;
      o->objectClass->get(v, &cx, o, ESAtom::intern(QStringLiteral("message")));
      // The caller's variable is written only when an error was raised; otherwise it keeps its
      // earlier value.
      if (line) {
        ESValue l;
        o->objectClass->get(l, &cx, o, ESAtom::intern(QStringLiteral("lineNumber")));
        *line = static_cast<int>(l.asNumber());
      }
      // The kind of error is checked by prototype identity, so every message test also proves that
      // a SyntaxError was raised.
      EXPECT_EQ(o->prototype, cx.syntaxErrorClass->prototypeObject());
      return v.text();
    }
    // Matches no expected message, so a text that lexes without error fails the caller's
    // comparison.
    return QStringLiteral("<no error>");
  }

  // One line per token in the layout of node/tokens.js.
  QString describe(const QString& text) {
    // Words whose token code falls in a keyword range but which are listed as plain names, to
    // match the other tokenizer's kinds.
    static const QStringList futureReserved = {"class",   "const",  "enum", "export",
                                               "extends", "import", "super"};
    compiler.setSource(text);
    QStringList lines;
    for (;;) {
      const I32 t = compiler.nextToken();
      QString kind, value;
      if (t == ES_TOK_END) {
        kind = QStringLiteral("end");
      } else if (t == ES_TOK_NUMBER) {
        // The value is printed as the 16 hex digits of its bits, so 5 becomes 4014000000000000.
        // This compares doubles exactly and lets NaN equal NaN.
        kind = QStringLiteral("num");
        U64 bits;
        const double d = numberValue();
        std::memcpy(&bits, &d, 8);
        value = QString::asprintf("%016llx", static_cast<unsigned long long>(bits));
      } else if (t == ES_TOK_STRING) {
        kind = QStringLiteral("str");
        // Four hex digits per UTF-16 unit keep tabs and line breaks inside a string from upsetting
        // the tab-separated rows.
        for (QChar c : atomText()) value += QString::asprintf("%04x", c.unicode());
      } else if (t == ES_TOK_IDENTIFIER) {
        kind = QStringLiteral("name");
        // Two ranges are needed because codes that are not keywords, such as 186 for ++ and 190
        // for call, lie between this (162) and catch (199).
        value = atomText();
      } else if ((t >= ES_TOK_THIS && t <= ES_TOK_NULL) || (t >= ES_TOK_CATCH && t <= ES_TOK_TRY)) {
        value = ESCompiler::tokenName(t);
        // These spellings replace whatever tokenName() gives for the three literals.
        if (t == ES_TOK_TRUE) value = QStringLiteral("true");
        if (t == ES_TOK_FALSE) value = QStringLiteral("false");
        if (t == ES_TOK_NULL) value = QStringLiteral("null");
        kind = futureReserved.contains(value) ? QStringLiteral("name") : QStringLiteral("kw");
      } else {
        kind = QStringLiteral("punc");
        value = ESCompiler::tokenName(t);
      }
      // line() and newlineBefore() describe the token just read, so the row has to be built before
      // the next one is fetched.
      lines << QStringList{kind, value, QString::number(compiler.line()),
                           compiler.newlineBefore() ? "1" : "0"}
                   .join('\t');
      if (t == ES_TOK_END) break;
    }
    return lines.join('\n') + '\n';
  }

  // The compiler is built with the context's address, so the context is declared first and
  // destroyed last.
  ESContext cx;
  ESCode code;
  ESCompiler compiler;
};

TEST_F(Lexer, CompoundOperatorsLongestMatch) {
  EXPECT_EQ(tokens("a<<=b"),
            (QList<I32>{ES_TOK_IDENTIFIER, ES_TOK_SHL_ASSIGN, ES_TOK_IDENTIFIER, ES_TOK_END}));
  EXPECT_EQ(tokens("a>>>=b"),
            (QList<I32>{ES_TOK_IDENTIFIER, ES_TOK_USHR_ASSIGN, ES_TOK_IDENTIFIER, ES_TOK_END}));
  EXPECT_EQ(tokens("a>>>b>>c>=d>e"),
            (QList<I32>{ES_TOK_IDENTIFIER, ES_TOK_USHR, ES_TOK_IDENTIFIER, ES_TOK_SHR, ES_TOK_IDENTIFIER,
                        ES_TOK_GE, ES_TOK_IDENTIFIER, '>', ES_TOK_IDENTIFIER, ES_TOK_END}));
  EXPECT_EQ(tokens("!== != === =="),
            (QList<I32>{ES_TOK_STRICT_NE, ES_TOK_NE, ES_TOK_STRICT_EQ, ES_TOK_EQ, ES_TOK_END}));
  // Runs are split from the left: three plus signs give ++ and then +, never + and then ++.
  EXPECT_EQ(tokens("+++--- &&& |||"), (QList<I32>{ES_TOK_INC, '+', ES_TOK_DEC, '-', ES_TOK_LOGAND, '&',
                                                  ES_TOK_LOGOR, '|', ES_TOK_END}));
  EXPECT_EQ(tokens("a/b/=c"), (QList<I32>{ES_TOK_IDENTIFIER, '/', ES_TOK_IDENTIFIER, ES_TOK_DIV_ASSIGN,
                                          ES_TOK_IDENTIFIER, ES_TOK_END}));
}

TEST_F(Lexer, LinesAndNewlineBefore) {
  compiler.setSource("x = 1 // note\ny");
  EXPECT_EQ(compiler.nextToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(compiler.nextToken(), '=');
  EXPECT_EQ(compiler.nextToken(), ES_TOK_NUMBER);
  // The flag belongs to the last token returned: false for 1, then true for y, because the line
  // break that ends the comment still counts.
  EXPECT_FALSE(compiler.newlineBefore());
  EXPECT_EQ(compiler.nextToken(), ES_TOK_IDENTIFIER);
  EXPECT_TRUE(compiler.newlineBefore());
  EXPECT_EQ(compiler.line(), 2);

  // A block comment from line 3 to line 5 counts its lines but sets no newline-before.
  compiler.setSource("a\n\nb /* one\ntwo\nthree */ c");
  compiler.nextToken();
  compiler.nextToken();
  EXPECT_EQ(compiler.line(), 3);
  EXPECT_EQ(compiler.nextToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(compiler.line(), 5);
  EXPECT_FALSE(compiler.newlineBefore());

  // CR sets newline-before without counting a line.
  compiler.setSource("a\rb");
  compiler.nextToken();
  compiler.nextToken();
  EXPECT_TRUE(compiler.newlineBefore());
  EXPECT_EQ(compiler.line(), 1);

  // An unclosed block comment ends the text quietly.
  EXPECT_EQ(tokens("a /* never closed\n"), (QList<I32>{ES_TOK_IDENTIFIER, ES_TOK_END}));
  // Telling a division from /= or a comment needs the next character, which here lies past the end
  // of the text.
  EXPECT_EQ(tokens("a /"), (QList<I32>{ES_TOK_IDENTIFIER, '/', ES_TOK_END}));
  EXPECT_EQ(tokens(" \t\v\f\x1a "), (QList<I32>{ES_TOK_END}));
}

TEST_F(Lexer, PeekHoldsOneToken) {
  compiler.setSource("a b");
  // rawChar() takes an index into the text. The length itself and negative indexes give 0, and the
  // calls do not move the lexer.
  EXPECT_EQ(compiler.rawChar(1), u' ');
  EXPECT_EQ(compiler.rawChar(3), 0);
  EXPECT_EQ(compiler.rawChar(-1), 0);
  // Peeking already sets the token value, and a second peek returns the same token. The next
  // nextToken() hands out the held token before reading on to b.
  EXPECT_EQ(compiler.peekToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(atomText(), "a");
  EXPECT_EQ(compiler.peekToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(compiler.nextToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(compiler.nextToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(atomText(), "b");
  EXPECT_EQ(compiler.nextToken(), ES_TOK_END);
  // Asking again after the end keeps giving the end token.
  EXPECT_EQ(compiler.nextToken(), ES_TOK_END);
}

TEST_F(Lexer, NumberLiterals) {
  struct Case {
    const char* text;
    // More than one value means that the text splits into several numbers: 08 is 0 then 8, and
    // 1.5.3 is 1.5 then .3. A leading zero otherwise means octal, so 017 is 15, and 2^53 + 1
    // rounds to 2^53.
    QList<double> values;  // NaN compares by isnan
  } cases[] = {
      {"0x", {NAN}},         {"017", {15}},   {"0.5", {0.5}},
      {".5", {0.5}},         {"5e-1", {0.5}}, {"08", {0, 8}},
      {"1.5.3", {1.5, 0.3}}, {"0", {0}},      {"0xfF", {255}},
      {"1e3", {1000}},       {"1E+2", {100}}, {"00", {0}},
      {"0.", {0}},           {"3.", {3}},     {"9007199254740993", {9007199254740992.0}},
  };
  for (const Case& c : cases) {
    compiler.setSource(c.text);
    for (double expected : c.values) {
      // An assertion that stops the test, since numberValue() would read the table with the index
      // of some other kind of token.
      ASSERT_EQ(compiler.nextToken(), ES_TOK_NUMBER) << c.text;
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(numberValue())) << c.text;
      } else {
        EXPECT_EQ(numberValue(), expected) << c.text;
      }
    }
    // Proves that the listed values used up the whole text.
    EXPECT_EQ(compiler.nextToken(), ES_TOK_END) << c.text;
  }
  // A trailing exponent mark (and sign) is consumed but not part of the value.
  EXPECT_EQ(tokens("1e"), (QList<I32>{ES_TOK_NUMBER, ES_TOK_END}));
  EXPECT_EQ(numberValue(), 1);
  EXPECT_EQ(tokens("1e+"), (QList<I32>{ES_TOK_NUMBER, ES_TOK_END}));
  EXPECT_EQ(numberValue(), 1);
  EXPECT_EQ(tokens("5x"), (QList<I32>{ES_TOK_NUMBER, ES_TOK_IDENTIFIER, ES_TOK_END}));
  // Equal literals share an entry of the block's number table.
  ESCode other;
  // A fresh block shows exactly which entries this text adds: three literals give two entries, in
  // order of first use.
  compiler.currentCode = &other;
  tokens("2.5 + 2.5 + 7");
  EXPECT_EQ(other.numbers, (std::vector<double>{2.5, 7}));
  // The other block is a local, so the compiler must not keep pointing at it once the test
  // returns.
  compiler.currentCode = &code;
}

TEST_F(Lexer, StringsAndEscapes) {
  // Octal escapes stop before the value would pass 255: \377 is one character, while \400 is read
  // as \40, which is 32, followed by the digit 0. An unknown escape such as \q gives the letter
  // itself.
  struct Case {
    QString source;
    QString value;
  } cases[] = {
      {QStringLiteral("'a\\x41'"), QStringLiteral("aA")},
      {QStringLiteral("\"a\\101\""), QStringLiteral("aA")},
      {QStringLiteral("'\\x80'"), QString(QChar(0x80))},
      {QStringLiteral("'\\u4e2D!'"), QString(QChar(0x4E2D)) + '!'},
      {QStringLiteral("'\\b\\f\\n\\r\\t\\v\\q'"), QStringLiteral("\b\f\n\r\tvq")},
      {QStringLiteral("'\\'\\\"\\\\'"), QStringLiteral("'\"\\")},
      {QStringLiteral("'\\0\\7\\377\\400'"), QString(QChar(0)) + QChar(7) + QChar(255) + QChar(32) + '0'},
      {QStringLiteral("'a\\\nb'"), QStringLiteral("a\nb")},
      {QStringLiteral("\"it's\""), QStringLiteral("it's")},
      {QString::fromUtf8("'é日本'"), QString::fromUtf8("é日本")},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(tokens(c.source), (QList<I32>{ES_TOK_STRING, ES_TOK_END})) << c.source.toStdString();
    // Lexed again, this time stopping at the string, so that the atom is read while it is the
    // current token.
    compiler.setSource(c.source);
    compiler.nextToken();
    EXPECT_EQ(atomText(), c.value) << c.source.toStdString();
  }
  // A line break after a backslash is kept without counting a line.
  compiler.setSource("'a\\\nb' x");
  compiler.nextToken();
  compiler.nextToken();
  EXPECT_EQ(compiler.line(), 1);
}

TEST_F(Lexer, KeywordsAndNames) {
  // Keywords are matched by exact case, so True and Var are ordinary names.
  compiler.setSource("True true var Var typeof $_9");
  EXPECT_EQ(compiler.nextToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(atomText(), "True");
  EXPECT_EQ(compiler.nextToken(), ES_TOK_TRUE);
  EXPECT_EQ(compiler.nextToken(), ES_TOK_VAR);
  EXPECT_EQ(compiler.nextToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(compiler.nextToken(), ES_TOK_TYPEOF);
  EXPECT_EQ(compiler.nextToken(), ES_TOK_IDENTIFIER);
  EXPECT_EQ(atomText(), "$_9");
  // A name's value is its atom index, so interning the same text separately must lead to the same
  // atom.
  const I32 index = compiler.tokenValue();
  EXPECT_EQ(ESAtom::intern(QStringLiteral("$_9"))->index(), index);
}

TEST_F(Lexer, TokenNames) {
  // Codes are written as numbers to pin the numbering itself: moving a token constant shows up
  // here. A code without a name of its own gives token<n>, and a plain character gives itself.
  const struct {
    I32 code;
    const char* name;
  } names[] = {
      {';', ";"},
      {128, "end of input"},
      {129, "&="},
      {134, ">>>="},
      {139, "%="},
      {140, "||"},
      {141, "&&"},
      {142, "==="},
      {150, ">>>"},
      {152, "--"},
      {153, "a number"},
      {154, "0"},
      {157, "3"},
      {158, "token<158>"},
      {159, "an identifier"},
      {160, "token<160>"},
      {161, "a string"},
      {162, "this"},
      {177, "new"},
      {180, "switch"},
      {181, "token<181>"},
      {182, "token<182>"},
      {183, "token<183>"},
      {184, "#line"},
      {185, "#col"},
      {186, "++"},
      {188, "-"},
      {190, "call"},
      {196, "objectinit"},
      {197, "token<197>"},
      {198, "token<198>"},
      {199, "catch"},
      {211, "try"},
      {212, "try-catch"},
      {214, "try-catch-finally"},
      {215, "token<215>"},
  };
  for (const auto& n : names) {
    EXPECT_EQ(ESCompiler::tokenName(n.code), QString::fromLatin1(n.name)) << n.code;
  }
}

TEST_F(Lexer, ErrorsCarryTextAndLine) {
  int line = 0;
  // #line has a token name, but in source text the # is refused like any other unknown character.
  EXPECT_EQ(lexError("a = 1;\n#line 4", &line), "unknown character '#'");
  EXPECT_EQ(line, 2);
  EXPECT_EQ(lexError("x @ y", &line), "unknown character '@'");
  EXPECT_EQ(lexError("`", &line), "unknown character '`'");
  EXPECT_EQ(lexError("\\u0041", &line), "unknown character '\\'");
  EXPECT_EQ(lexError(QString::fromUtf8("\n\nvar é"), &line), QString::fromUtf8("unknown character 'é'"));
  EXPECT_EQ(line, 3);
  // The break that ends the string early is not counted before the error is raised, so the line is
  // the one the string stands on. CR ends a string just as LF does.
  EXPECT_EQ(lexError("'abc\n'", &line), "newline in string constant");
  EXPECT_EQ(line, 1);
  EXPECT_EQ(lexError("a\n'abc\r'", &line), "newline in string constant");
  EXPECT_EQ(line, 2);
  EXPECT_EQ(lexError("\n\n\"abc", &line), "end of file in string constant");
  EXPECT_EQ(line, 3);
  EXPECT_EQ(lexError("'abc\\", &line), "end of file in string constant");
  EXPECT_EQ(lexError("'\\x4'", &line), "malformed hex escape sequence");
  EXPECT_EQ(lexError("'\\u12g4'", &line), "malformed hex escape sequence");
  // When the text ends inside a hex escape, the escape is reported and not the end of the file.
  EXPECT_EQ(lexError("'\\u12", &line), "malformed hex escape sequence");
  EXPECT_EQ(cx.currentLine, 1u);
}

TEST_F(Lexer, AgreesWithAnES3TokenizerOnTheCorpus) {
  const QStringList files = QDir(corpusDir()).entryList({QStringLiteral("*.js")}, QDir::Files, QDir::Name);
  // Without any file the loop below would pass having compared nothing.
  ASSERT_FALSE(files.isEmpty());
  if (nodeProgram().isEmpty()) GTEST_SKIP() << "node not installed";
  for (const QString& name : files) {
    QFile f(corpusDir() + '/' + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QString error;
    const QString expected = runNodeScript(QStringLiteral("tokens.js"), bytes, &error);
    // A missing acorn skips the test; any other null result is a failure of the script and is
    // caught by the assertion below.
    if (expected.isNull() && error.contains(QLatin1String("Cannot find module 'acorn'"))) {
      GTEST_SKIP() << "acorn not installed (Debian package node-acorn)";
    }
    ASSERT_FALSE(expected.isNull()) << name.toStdString() << ": " << error.toStdString();
    const QStringList mine = describe(QString::fromUtf8(bytes)).split('\n');
    const QStringList theirs = expected.split('\n');
    // Compares the common part first, so that a mismatch names the first differing token; the row
    // counts are compared afterwards.
    for (qsizetype i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
      QStringList a = mine[i].split('\t');
      const QStringList b = theirs[i].split('\t');
      // A question mark in the fourth column means that the script gives no newline flag for this
      // token, so ours is masked and the other three columns still count.
      if (b.size() == 4 && b[3] == QLatin1String("?") && a.size() == 4) a[3] = QStringLiteral("?");
      ASSERT_EQ(a.join(' ').toStdString(), b.join(' ').toStdString()) << name.toStdString() << " token " << i;
    }
    EXPECT_EQ(mine.size(), theirs.size()) << name.toStdString();
  }
}

// Where the lexer deliberately differs from an ES3 tokenizer: the engine's reading is checked,
// and acorn (when installed) must read the same text differently, so that the table stays true.
TEST_F(Lexer, DeliberateDifferencesFromES3Tokenizer) {
  struct Row {
    QString source;
    // Numbers appear as bit patterns here too: 4020000000000000 is 8, the second token of 08.
    const char* engine;  // kind:value@line per token, or the engine's error message
    const char* why;
  };
  const Row rows[] = {
      {QStringLiteral("'\\v'"), "str:0076@1 end:@1", "backslash v is the letter v"},
      {QStringLiteral("08"), "num:0000000000000000@1 num:4020000000000000@1 end:@1", "08 is 0 followed by 8"},
      {QStringLiteral("'a\\\nb' x"), "str:0061000a0062@1 name:x@1 end:@1",
       "a line break after a backslash stays in the string and is not counted"},
      {QStringLiteral("a\rb"), "name:a@1 name:b@1 end:@1", "CR alone does not count a line"},
      {QStringLiteral("a = /x/"), "name:a@1 punc:=@1 punc:/@1 name:x@1 punc:/@1 end:@1",
       "no regular-expression literals"},
      {QStringLiteral("0x"), "num:7ff8000000000000@1 end:@1", "0x alone is the number NaN"},
      {QStringLiteral("1e"), "num:3ff0000000000000@1 end:@1", "a trailing exponent mark is dropped"},
      {QStringLiteral("5x"), "num:4014000000000000@1 name:x@1 end:@1", "a name may follow a number directly"},
      {QString::fromUtf8("\u00e9 = 1"), "unknown character '\u00e9'", "identifiers are ASCII"},
      {QStringLiteral("\\u0061"), "unknown character '\\'", "identifiers have no escapes"},
      {QString(QChar(0x2028)) + QStringLiteral("a"), "unknown character '\u2028'",
       "only TAB, VT, FF, SUB, blank, CR and LF separate"},
  };
  for (const Row& r : rows) {
    QString mine;
    try {
      QStringList compact;
      // Empty parts are skipped because describe() ends its text with a line break. The newline
      // column is left out of the compact form.
      for (const QString& line : describe(r.source).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        compact << f[0] + ':' + f[1] + '@' + f[2];
      }
      mine = compact.join(' ');
    } catch (const ESException& e) {
      ESValue m;
      e.value.asObject()->objectClass->get(m, &cx, e.value.asObject(),
                                           ESAtom::intern(QStringLiteral("message")));
      // An error discards the tokens before it, so the row's expected text is then the message
      // alone.
      mine = m.text();
    }
    EXPECT_EQ(mine.toStdString(), std::string(r.engine)) << r.why;
  }
  // The engine's own readings have been checked by this point, so skipping leaves out only the
  // comparison with acorn.
  if (nodeProgram().isEmpty()) GTEST_SKIP() << "node not installed: acorn's readings not checked";
  for (const Row& r : rows) {
    QString error;
    const QString acorn = runNodeScript(QStringLiteral("tokens.js"), r.source.toUtf8(), &error);
    if (acorn.isNull() && error.contains(QLatin1String("Cannot find module 'acorn'")))
      GTEST_SKIP() << "acorn not installed";
    QString mine;
    try {
      mine = describe(r.source);
    } catch (const ESException&) {
      // Not empty, so an engine error also differs from a null reading.
      mine = QStringLiteral("<error>");
    }
    EXPECT_NE(acorn, mine) << r.why << ": acorn reads it the same way";
  }
}

// Random mutations of the corpus: every text either lexes to its end or stops with a SyntaxError,
// in at most one token per character. Run under AddressSanitizer with CORVANE_SANITIZE=ON.
TEST_F(Lexer, MutatedSourcesLexCleanly) {
  QStringList seeds;
  for (const QString& name : QDir(corpusDir()).entryList({QStringLiteral("*.js")}, QDir::Files, QDir::Name)) {
    QFile f(corpusDir() + '/' + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    seeds << QString::fromUtf8(f.readAll());
  }
  // A fixed seed makes each run produce the same texts for the same corpus, so a failing round can
  // be repeated.
  std::mt19937 rng(1214);
  // Characters that start or end escapes, strings, comments and numbers, plus NUL, a lone
  // surrogate and units outside ASCII.
  const char16_t interesting[] = {'\\', '\'', '"', '/', '*',  '\n', '\r',  '0',    'x',   'e',
                                  '.',  '+',  'u', 0,   0x80, 0xFF, 0x100, 0xD800, 0xFFFF};
  int errors = 0;
  for (int iter = 0; iter < 20000; ++iter) {
    QString text = seeds[static_cast<qsizetype>(rng() % seeds.size())];
    const int edits = 1 + static_cast<int>(rng() % 8);
    // An earlier edit may have emptied the text, and the position below is taken modulo its
    // length.
    for (int e = 0; e < edits && !text.isEmpty(); ++e) {
      const qsizetype at = static_cast<qsizetype>(rng() % static_cast<U32>(text.size()));
      switch (rng() % 4) {
        case 0:
          // The count may reach past the end; remove() then cuts only what is there.
          text.remove(at, 1 + static_cast<qsizetype>(rng() % 16));
          break;
        case 1:
          text.insert(at, QChar(interesting[rng() % std::size(interesting)]));
          break;
        case 2:
          text[at] = QChar(static_cast<char16_t>(rng() % 0x180));
          break;
        default:
          text.truncate(at);
          break;
      }
    }
    compiler.setSource(text);
    // The block is shared by all rounds, so its number table would otherwise keep growing.
    code.numbers.clear();
    try {
      qsizetype count = 0;
      while (compiler.nextToken() != ES_TOK_END) {
        // Each token must use up at least one character, so a lexer that stops advancing fails
        // here instead of looping forever.
        ASSERT_LE(++count, text.size() + 1);
        ASSERT_LE(compiler.position(), text.size());
      }
    } catch (const ESException&) {
      ++errors;
    }
  }
  // At least one text must have failed, which shows that the edits do reach the error paths.
  EXPECT_GT(errors, 0);
}

}  // namespace
