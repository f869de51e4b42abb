// The C/C++ source tokenizer: its rules as one table of lines, the disassembly-line rules, gap filling,
// line start states, comment blanking checked against the cross compiler's preprocessor over every C and
// C++ source of the test firmware, and the word and expression searches.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/core.h"
#include "debuginfo/sym_loc.h"
#include "foundation/file_types.h"
#include "ui/widgets/src_tokenizer.h"

// Found by argument-dependent lookup (QString is global), so gtest prints the texts it compares.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// "kind:text" of every span of a line, in text order.
QStringList Tokens(int mode, int mnemonicColumn, const QString& text, int* state) {
  QList<SRC_SPAN> spans;
  QList<int> kinds;
  SrcTokenizer_TokenizeLine(mode, mnemonicColumn, text, &spans, &kinds, state);
  QStringList out;
  for (qsizetype i = 0; i < spans.size(); ++i)
    out << QString::number(kinds[i]) + QLatin1Char(':') + text.mid(spans[i].Start, spans[i].Length);
  return out;
}

struct TOKEN_CASE {
  const char* Line;
  int Mode;
  int StateIn;
  QStringList Tokens;
  int StateOut;
};

TEST(SourceTokenizer, LinesOfTheCModes) {
  const TOKEN_CASE cases[] = {
      {"int x = 10u; // count", 1, 0, {"3:int", "5:x", "1:// count"}, 0},
      {"  #include \"a.h\"", 1, 0, {"4:#include", "2:\"a.h\""}, 0},
      {"char c = '\\''; /* q */ return", 1, 0, {"3:char", "5:c", "2:'\\''", "1:/* q */", "3:return"}, 0},
      {"s = \"// not /* a comment\";", 1, 0, {"5:s", "2:\"// not /* a comment\""}, 0},
      {"x = 1; /* open", 1, 0, {"5:x", "1:/* open"}, 1},
      {"still */ while", 1, 1, {"1:still */", "3:while"}, 0},
      {"all comment", 1, 1, {"1:all comment"}, 1},
      {"", 1, 1, {"1:"}, 1},
      // C and C++ share one keyword list.
      {"class A; bool b;", 1, 0, {"3:class", "5:A", "3:bool", "5:b"}, 0},
      {"class A; bool b;", 2, 0, {"3:class", "5:A", "3:bool", "5:b"}, 0},
      // Only a word after a delimiter starts an identifier; one at the text's end is kept only as a keyword.
      {"0x1f intx _int", 2, 0, {"5:intx"}, 0},
      {"int", 0, 0, {}, 0},
      {"int", 1, 0, {"3:int"}, 0},
      // An unterminated literal goes on on the next line.
      {"\"unterminated", 1, 0, {"2:\"unterminated"}, 5},
      {"rest\" x", 1, 5, {"2:rest\""}, 0},
      {"'c", 1, 0, {"2:'c"}, 6},
      // The closing "*/" may share its "*" with the opening "/*"; the closing "/" opens nothing.
      {"/*/", 1, 0, {"1:/*/"}, 0},
      {"/* a *//", 1, 0, {"1:/* a */"}, 0},
      // Escaped quotes.
      {"\"a\\\"b\"", 1, 0, {"2:\"a\\\"b\""}, 0},
      {"\"a\\\\\" x", 1, 0, {"2:\"a\\\\\""}, 0},
      // An apostrophe after an identifier character is a digit separator, not a literal.
      {"1'000", 1, 0, {}, 0},
      {"x=sizeof(y)", 1, 0, {"5:x", "5:y"}, 0},
      {"(sizeof(y))", 1, 0, {"3:sizeof", "5:y"}, 0},
      // A carriage return ends a word but is no delimiter.
      {"return\r", 1, 0, {"5:return"}, 0},
      {"x return", 1, 0, {"5:x", "3:return"}, 0},
      // Words longer than 13 characters are looked up only at the text's end.
      {"reinterpret_cast(x)", 2, 0, {"5:reinterpret_cast", "5:x"}, 0},
      {"y = reinterpret_cast", 2, 0, {"5:y", "3:reinterpret_cast"}, 0},
      // An angle-bracket name only directly after a directive.
      {"#include<stdio.h>", 1, 0, {"4:#include", "2:<stdio.h>"}, 0},
      {"#include <stdio.h>", 1, 0, {"4:#include", "5:stdio"}, 0},
      {"# define", 1, 0, {}, 0},
      {"#foo", 1, 0, {}, 0},
      {"#if defined(X)", 1, 0, {"4:#if", "5:defined", "5:X"}, 0},
      {"#pragma once", 0, 0, {"4:#pragma"}, 0},
      {"#warning", 1, 0, {"4:#warning"}, 0},
      // Line comments never carry over; ";" is a comment only in assembler sources.
      {"// x", 1, 0, {"1:// x"}, 0},
      {"mov r0, #1 ; note", 3, 0, {"5:mov", "5:r0", "1:; note"}, 0},
      {"mov r0, #1 ; note", 1, 0, {"5:mov", "5:r0"}, 0},
      {"a; /* b */ c;", 3, 0, {"5:a", "1:; /* b */ c;"}, 0},
      // A stray disassembly state is forgotten.
      {"int", 1, 10, {"3:int"}, 0},
  };
  for (const TOKEN_CASE& c : cases) {
    SCOPED_TRACE(c.Line);
    SCOPED_TRACE(c.Mode);
    const QString text = QString::fromLatin1(c.Line);
    int state = c.StateIn;
    EXPECT_EQ(Tokens(c.Mode, 0, text, &state), c.Tokens);
    EXPECT_EQ(state, c.StateOut);

    // Filled, the spans tile the text exactly, the added ones plain.
    QList<SRC_SPAN> spans;
    QList<int> kinds;
    state = c.StateIn;
    SrcTokenizer_TokenizeLine(c.Mode, 0, text, &spans, &kinds, &state);
    const qsizetype before = spans.size();
    SrcTokenizer_FillGaps(&spans, &kinds, static_cast<int>(text.size()));
    int pos = 0;
    for (qsizetype i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].Start, pos);
      pos += spans[i].Length;
    }
    EXPECT_EQ(pos, text.size());
    EXPECT_GE(spans.size(), before);
  }
}

// The words the tokenizer colours: C and C++ keywords, and the preprocessor directives.
const char* const kTokenizerKeywords[] = {
    "alignas",
    "alignof",
    "and",
    "and_eq",
    "asm",
    "auto",
    "bitand",
    "bitor",
    "bool",
    "break",
    "case",
    "catch",
    "char",
    "char16_t",
    "char32_t",
    "class",
    "compl",
    "const",
    "const_cast",
    "constexpr",
    "continue",
    "decltype",
    "default",
    "delete",
    "do",
    "double",
    "dynamic_cast",
    "else",
    "enum",
    "explicit",
    "export",
    "extern",
    "false",
    "final",
    "float",
    "for",
    "friend",
    "goto",
    "if",
    "inline",
    "int",
    "long",
    "mutable",
    "namespace",
    "new",
    "noexcept",
    "not",
    "not_eq",
    "null",
    "nullptr",
    "operator",
    "or",
    "or_eq",
    "override",
    "private",
    "protected",
    "public",
    "register",
    "reinterpret_cast",
    "restrict",
    "return",
    "short",
    "signed",
    "sizeof",
    "static",
    "static_assert",
    "static_cast",
    "struct",
    "switch",
    "template",
    "this",
    "thread_local",
    "throw",
    "true",
    "try",
    "typedef",
    "typeid",
    "typename",
    "uchar",
    "uint",
    "ulong",
    "union",
    "unsigned",
    "ushort",
    "using",
    "virtual",
    "void",
    "volatile",
    "wchar_t",
    "while",
    "xor",
    "xor_eq",
};
const char* const kTokenizerDirectives[] = {
    "#include", "#define", "#undef", "#if",   "#ifdef", "#ifndef",
    "#error",   "#pragma", "#else",  "#elif", "#endif", "#warning",
};

TEST(SourceTokenizer, WordListsAndModesOfSuffixes) {
  QStringList keywords;
  for (const char* k : kTokenizerKeywords) keywords << QLatin1String(k);
  QStringList directives;
  for (const char* d : kTokenizerDirectives) directives << QLatin1String(d);
  EXPECT_EQ(keywords.size(), 92);
  EXPECT_EQ(directives.size(), 12);
  EXPECT_TRUE(keywords.contains(QStringLiteral("thread_local")));
  // C's own spelling of bool is no keyword of the list.
  for (int mode : {1, 2}) {
    int state = 0;
    EXPECT_FALSE(Tokens(mode, 0, QStringLiteral("(_Bool)"), &state).contains(QStringLiteral("3:_Bool")));
  }
  EXPECT_EQ(directives.first(), QStringLiteral("#include"));
  for (const QString& k : keywords) {
    for (int mode : {1, 2}) {
      int state = 0;
      const QString inside = QLatin1String(k.size() <= 13 ? "3:" : "5:") + k;
      EXPECT_EQ(Tokens(mode, 0, QLatin1Char('(') + k + QLatin1Char(')'), &state), QStringList{inside})
          << k.toStdString();
      EXPECT_EQ(Tokens(mode, 0, QLatin1Char('(') + k, &state), QStringList{"3:" + k}) << k.toStdString();
    }
    int state = 0;
    EXPECT_EQ(Tokens(0, 0, k, &state), QStringList()) << k.toStdString();
  }
  for (const QString& d : directives) {
    int state = 0;
    EXPECT_EQ(Tokens(0, 0, d + QLatin1Char(' '), &state), QStringList{"4:" + d}) << d.toStdString();
  }
  const std::pair<const char*, int> suffixes[] = {
      {"cpp", SM_CPP},        {"HPP", SM_CPP},      {"c", SM_C},       {"H", SM_C},
      {"asm", SM_ASM_SOURCE}, {"S", SM_ASM_SOURCE}, {"txt", SM_PLAIN}, {"", SM_PLAIN}};
  for (auto [suffix, mode] : suffixes) EXPECT_EQ(Util_GetSyntaxMode(QLatin1String(suffix)), mode) << suffix;
}

// Registers "r0" to "r15", "sp" and "pc" as the register windows would resolve them; "mixed" is a variable
// living in a register and in memory.
bool FakeRegisters(const QString& name, ELF_SYM_LOC* loc) {
  *loc = {};
  const QString n = name.toLower();
  bool ok = false;
  const int number = n.startsWith(QLatin1Char('r')) ? n.mid(1).toInt(&ok) : -1;
  if ((ok && number >= 0 && number <= 15) || n == QLatin1String("sp") || n == QLatin1String("pc")) {
    loc->count = 1;
    loc->pieces[0].kind = ELF_LOC_REG;
    loc->pieces[0].size = 4;
    return true;
  }
  if (n == QLatin1String("mixed")) {
    loc->count = 2;
    loc->pieces[0].kind = ELF_LOC_REG;
    loc->pieces[1].kind = ELF_LOC_ADDR;
    return true;
  }
  return false;
}

TEST(SourceTokenizer, DisassemblyLines) {
  const U32 savedWidth = Core::GetStaticInfo().MaxMnemonicLen;
  Core::GetStaticInfo().MaxMnemonicLen = 6;
  SrcTokenizer_SetRegisterResolver(&FakeRegisters);
  struct CASE {
    const char* Line;
    int Column;
    QStringList Tokens;
    int StateOut = 0;
  };
  const CASE cases[] = {
      // The mnemonic field runs from the mnemonic column over the longest mnemonic's width; registers are
      // looked for only after it.
      {"ldr.w  r3, [sp, #-0x1C]", 0, {"6:ldr.w", "9:r3", "9:sp", "8:#-0x1C"}},
      {"bl     0x8C <main+0x10>", 0, {"6:bl", "7:<main+0x10>"}},
      {"00000060  ldr    r0, mixed", 10, {"6:ldr", "9:r0", "7:mixed"}},
      {"00000060  ldr  r0", 10, {"6:ldr", "6:r0"}},
      {"r0     r0", 0, {"6:r0", "9:r0"}},
      {"b      loop.1", 0, {"6:b", "7:loop.1"}},
      {"#0x1F", 0, {"8:#0x1F"}},
      {"<open", 0, {"7:<open"}, 11},                   // an open angle-bracket label stays open
      {"add    r1,r2", 0, {"6:add", "9:r1", "9:r2"}},  // "," ends a word and may start one
      {"x\tr1", 0, {"6:x"}},                           // a tab is no word delimiter
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Line);
    int state = 3;  // whatever comes in, a disassembly line starts afresh
    EXPECT_EQ(Tokens(SM_DISASSEMBLY, c.Column, QString::fromLatin1(c.Line), &state), c.Tokens);
    EXPECT_EQ(state, c.StateOut);
  }
  // Without the register windows no word is a register.
  SrcTokenizer_SetRegisterResolver(nullptr);
  int state = 0;
  EXPECT_EQ(Tokens(SM_DISASSEMBLY, 0, QStringLiteral("mov    r0, r1"), &state),
            (QStringList{"6:mov", "7:r0", "7:r1"}));
  EXPECT_FALSE(SrcTokenizer_IsRegisterName(20, QStringLiteral("r0")));
  SrcTokenizer_SetRegisterResolver(&FakeRegisters);
  // The column is that of the last tokenized line: a word inside the mnemonic field is never a register.
  Tokens(SM_DISASSEMBLY, 4, QString(), &state);
  EXPECT_FALSE(SrcTokenizer_IsRegisterName(9, QStringLiteral("r0")));
  EXPECT_TRUE(SrcTokenizer_IsRegisterName(10, QStringLiteral("r0")));
  EXPECT_FALSE(SrcTokenizer_IsRegisterName(10, QStringLiteral("mixed")));
  SrcTokenizer_SetRegisterResolver(nullptr);
  Core::GetStaticInfo().MaxMnemonicLen = savedWidth;
}

TEST(SourceTokenizer, FillGaps) {
  struct CASE {
    QList<SRC_SPAN> Spans;
    QList<int> Kinds;
    int Length;
    QList<SRC_SPAN> Filled;
    QList<int> FilledKinds;
  };
  const CASE cases[] = {
      {{}, {}, 5, {{0, 5}}, {0}},
      {{}, {}, 0, {{0, 0}}, {0}},
      // "*p = 1;": the "*" before the identifier is covered by a plain span.
      {{{1, 1}}, {5}, 7, {{0, 1}, {1, 1}, {2, 5}}, {0, 5, 0}},
      {{{0, 3}, {5, 2}}, {3, 1}, 7, {{0, 3}, {3, 2}, {5, 2}}, {3, 0, 1}},
      // Spans beyond the length or over earlier ones are cut.
      {{{2, 3}, {4, 4}, {20, 2}}, {3, 1, 2}, 7, {{0, 2}, {2, 3}, {5, 2}}, {0, 3, 1}},
  };
  for (const CASE& c : cases) {
    QList<SRC_SPAN> spans = c.Spans;
    QList<int> kinds = c.Kinds;
    SrcTokenizer_FillGaps(&spans, &kinds, c.Length);
    ASSERT_EQ(spans.size(), c.Filled.size());
    for (qsizetype i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].Start, c.Filled[i].Start) << i;
      EXPECT_EQ(spans[i].Length, c.Filled[i].Length) << i;
    }
    EXPECT_EQ(kinds, c.FilledKinds);
  }
}

TEST(SourceTokenizer, LineStartStates) {
  struct CASE {
    const char* Text;
    QList<int> States;
  };
  const CASE cases[] = {
      {"", {}},
      {"a", {0}},
      {"a\n", {0, 0}},
      {"/* a\n b */\nc", {0, 1, 0}},
      {"/*/\nx", {0, 0}},
      {"// a /*\nb", {0, 0}},
      {"s = \"open\nstill\";\n", {0, 5, 0}},
      {"c = 'x\n';", {0, 6}},
      {"1'000\nx", {0, 0}},
      {"x\"\"\ny", {0, 0}},  // a closing quote does not open the next literal at once
      {"x\"\"\"\ny", {0, 5}},
      {"x = '\\''; /*\n", {0, 1}},
  };
  for (const CASE& c : cases) {
    QList<int> states{7, 7};
    SrcTokenizer_GetLineStartStates(QString::fromLatin1(c.Text), &states);
    EXPECT_EQ(states, c.States) << c.Text;
  }
}

TEST(SourceTokenizer, CommentSpansAndBlanking) {
  const QString text = QStringLiteral("a /* b\r\n c */ d // e\nf \"/* g */\"");
  QList<SRC_SPAN> spans;
  SrcTokenizer_FindCommentSpans(text, &spans);
  ASSERT_EQ(spans.size(), 2);
  EXPECT_EQ(text.mid(spans[0].Start, spans[0].Length), QStringLiteral("/* b\r\n c */"));
  EXPECT_EQ(text.mid(spans[1].Start, spans[1].Length), QStringLiteral("// e\n"));
  QString blanked = text;
  SrcTokenizer_BlankComments(&blanked, QLatin1Char('#'));
  EXPECT_EQ(blanked, QStringLiteral("a ####\r\n##### d ####\nf \"/* g */\""));
  EXPECT_EQ(SrcTokenizer_BlankComments(text), QString(blanked).replace(QLatin1Char('#'), QLatin1Char(' ')));
  // A backslash does not continue a line comment (the one difference from the preprocessor).
  EXPECT_EQ(SrcTokenizer_BlankComments(QStringLiteral("// a \\\nb")), QStringLiteral("      \nb"));
  QString empty;
  SrcTokenizer_BlankComments(&empty, QLatin1Char(' '));
  EXPECT_TRUE(empty.isEmpty());
  SrcTokenizer_BlankComments(nullptr, QLatin1Char(' '));
}

// The preprocessor's token stream of a file: its output split at white space.
QStringList Preprocess(const QString& compiler, const QStringList& flags, const QString& path,
                       QString* error) {
  QProcess cpp;
  cpp.setWorkingDirectory(QStringLiteral(CORVANE_FIXTURE_DIR));
  cpp.start(compiler, flags + QStringList{QStringLiteral("-E"), QStringLiteral("-P"), path});
  if (!cpp.waitForFinished(60000) || cpp.exitCode() != 0) {
    *error = QString::fromLocal8Bit(cpp.readAllStandardError());
    return {};
  }
  return QString::fromLocal8Bit(cpp.readAllStandardOutput())
      .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

TEST(SourceTokenizer, BlankedFirmwareSourcesPreprocessAlike) {
  const QString arm = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-gcc"));
  const QString host = QStandardPaths::findExecutable(QStringLiteral("gcc"));
  if (arm.isEmpty() || host.isEmpty()) GTEST_SKIP() << "arm-none-eabi-gcc or gcc missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir root(QStringLiteral(CORVANE_FIXTURE_DIR));
  int files = 0, blankedChars = 0;
  QDirIterator it(root.filePath(QStringLiteral("src")), {"*.c", "*.cpp", "*.h"}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = root.relativeFilePath(path);
    SCOPED_TRACE(relative.toStdString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString blanked = SrcTokenizer_BlankComments(text);
    ASSERT_EQ(blanked.size(), text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (blanked[i] == text[i]) continue;
      ++blankedChars;
      ASSERT_EQ(blanked[i], QLatin1Char(' '));
    }
    const QString copy = dir.filePath(QString::number(files) + QLatin1Char('_') + QFileInfo(path).fileName());
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(blanked.toUtf8());
    out.close();
    // The fixtures' own flags; the copy finds its neighbours through the original's folder. The host's
    // part of a program is built with the host compiler.
    const bool cxx = path.endsWith(QLatin1String(".cpp"));
    const bool hosted = QFileInfo(path).baseName() == QLatin1String("host_main");
    QStringList flags = {QStringLiteral("-x"),
                         cxx ? QStringLiteral("c++") : QStringLiteral("c"),
                         cxx ? QStringLiteral("-std=c++17") : QStringLiteral("-std=c11"),
                         QStringLiteral("-Isrc/common"),
                         QStringLiteral("-I../../platform/quorix"),
                         QStringLiteral("-I") + QFileInfo(path).absolutePath()};
    if (!hosted)
      flags << QStringLiteral("-ffreestanding") << QStringLiteral("-mcpu=cortex-m4")
            << QStringLiteral("-mthumb") << QStringLiteral("-mfpu=fpv4-sp-d16")
            << QStringLiteral("-mfloat-abi=hard");
    QString error;
    const QString compiler = hosted ? (cxx ? QStringLiteral("g++") : host) : arm;
    const QStringList original = Preprocess(compiler, flags, relative, &error);
    ASSERT_FALSE(original.isEmpty() && !error.isEmpty()) << error.toStdString();
    const QStringList fromBlanked = Preprocess(compiler, flags, copy, &error);
    EXPECT_EQ(fromBlanked, original);
    ++files;
  }
  EXPECT_GE(files, 40);
  EXPECT_GT(blankedChars, 1000);
}

TEST(SourceTokenizer, WordsAndExpressionsUnderAPosition) {
  struct CASE {
    const char* Text;
    int Position;
    const char* Word;
    const char* Expression;
  };
  const CASE cases[] = {
      {"a->b[i].c", 3, "b", "a->b"},
      {"a->b[i].c", 5, "i", "a->b[i]"},
      {"a->b[i].c", 8, ".c", "a->b[i].c"},
      {"a->b[i].c", 0, "a", "a"},
      {"a->b[i].c", 9, "", ""},  // at the end: no walk back
      {"a->b[i].c", 42, "", ""},
      {"x = s.m[k + 1];", 6, "s.m", "s.m"},
      {"  return g_sensors[i].gain * x;", 12, "g_sensors", "g_sensors"},
      {"  return g_sensors[i].gain * x;", 19, "i", "g_sensors[i]"},
      {"  return g_sensors[i].gain * x;", 23, ".gain", "g_sensors[i].gain"},
      {"corvane::util::clamp(v)", 10, "corvane::util", "corvane::util"},
      {"p->next->value", 12, "value", "p->next->value"},
      {"f(a, b)", 5, "b", "b"},
      {"   ", 1, "", ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Text);
    SCOPED_TRACE(c.Position);
    const QString text = QString::fromLatin1(c.Text);
    int start = -1, length = -1;
    SrcTokenizer_FindWordAt(text, c.Position, &start, &length);
    EXPECT_EQ(text.mid(start, length), QLatin1String(c.Word));
    SrcTokenizer_FindExpressionAt(text, c.Position, &start, &length);
    EXPECT_EQ(length == 0 ? QString() : text.mid(start, length), QLatin1String(c.Expression));
    if (length == 0) {
      EXPECT_EQ(start, 0);
    }
  }
  EXPECT_TRUE(SrcTokenizer_IsInsideSubscript(QStringLiteral("a[b[c]"), 5));
  EXPECT_FALSE(SrcTokenizer_IsInsideSubscript(QStringLiteral("a[b]"), 4));
  EXPECT_FALSE(SrcTokenizer_IsInsideSubscript(QString(), 3));
}

TEST(SourceTokenizer, BadInputNeverCrashes) {
  QString nuls(1000, QChar(0));
  QString wide = QString::fromUtf8("int \xE2\x82\xAC = 'x'; // \xF0\x9F\x98\x80\n\"\xE6\x97\xA5\"");
  QString crs(500, QLatin1Char('\r'));
  QString big(1 << 20, QLatin1Char('a'));
  big[500000] = QLatin1Char(' ');
  for (const QString& text : {nuls, wide, crs, big}) {
    for (int mode = -1; mode <= 5; ++mode) {
      QList<SRC_SPAN> spans;
      QList<int> kinds;
      int state = 0;
      SrcTokenizer_TokenizeLine(mode, 3, text, &spans, &kinds, &state);
      SrcTokenizer_FillGaps(&spans, &kinds, static_cast<int>(text.size()));
      int pos = 0;
      for (const SRC_SPAN& s : spans) {
        EXPECT_EQ(s.Start, pos);
        pos += s.Length;
      }
      EXPECT_EQ(pos, text.size());
    }
    QList<int> states;
    SrcTokenizer_GetLineStartStates(text, &states);
    EXPECT_EQ(states.size(), text.count(QLatin1Char('\n')) + 1);
    EXPECT_EQ(SrcTokenizer_BlankComments(text).size(), text.size());
    int start = 0, length = 0;
    SrcTokenizer_FindExpressionAt(text, static_cast<int>(text.size() / 2), &start, &length);
    SrcTokenizer_FindWordAt(text, -5, &start, &length);
  }
  // A character outside Latin-1 is one position and no identifier character.
  int state = 0;
  EXPECT_EQ(Tokens(1, 0, wide.section(QLatin1Char('\n'), 0, 0), &state),
            (QStringList{"3:int", "2:'x'", QString::fromUtf8("1:// \xF0\x9F\x98\x80")}));
}

}  // namespace
