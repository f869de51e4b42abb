/*
 * Checks the text helpers against fixed pairs of input and expected output, from quoting and UTF-8
 * conversion through newlines, tabs, spans and wrapping to hashing and wildcards. Many tests walk
 * a table of cases and add the input or its parameters to the failure message, so that a failing
 * row can be recognised. Helpers that answer through output parameters get variables preset to
 * values no row expects, so one that leaves them unwritten is noticed. The wildcard test goes a
 * step further and runs the translated pattern through QRegularExpression, checking what it
 * matches and not how it is spelled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "foundation/text_utils.h"
#include "foundation/wildcard.h"

#include <QRegularExpression>

namespace {
// Non-ASCII text is spelled as UTF-8 bytes in the tables. QString's == treats null and empty as
// equal, so comparing with S("") or QString() checks emptiness and not nullness.
QString S(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TEST(TextUtils, QuotingPathsAndValues) {
  EXPECT_EQ(Util_QuoteString(S("a")), S("\"a\""));
  EXPECT_EQ(Util_QuoteString(S("\"a\"")), S("\"\"a\"\""));  // always, even when quoted

  // Quotes are added when there is a space and the path is not yet enclosed at both ends. A
  // leading quote alone does not count as enclosed, so the half quoted row ends up with two quotes
  // in front.
  const std::pair<const char*, const char*> paths[] = {
      {"C:/My Files/a.elf", "\"C:/My Files/a.elf\""},
      {"\"C:/My Files/a.elf\"", "\"C:/My Files/a.elf\""},
      {"/opt/fw/a.elf", "/opt/fw/a.elf"},
      {"", ""},
      {"\"half quoted", "\"\"half quoted\""},
  };
  for (auto [in, want] : paths) EXPECT_EQ(Util_QuotePathIfSpaced(S(in)), S(want)) << in;

  // One quote is taken from each end independently, and inner quotes stay. The lone quote is first
  // and last character at once and must be removed just once.
  const std::pair<const char*, const char*> unquote[] = {
      {"\"abc\"", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc"}, {"\"", ""},
      {"\"\"", ""},       {"", ""},         {"a\"b", "a\"b"},
  };
  for (auto [in, want] : unquote) EXPECT_EQ(Util_UnquoteString(S(in)), S(want)) << in;

  EXPECT_EQ(Util_Parenthesize(S("x")), S("(x)"));
  // Empty text stays empty and does not become "()".
  EXPECT_EQ(Util_Parenthesize(QString()), QString());
}

TEST(TextUtils, CsvFieldsQuoteEverythingButNumbersAndQuotedFields) {
  // Numbers, the empty field and fields quoted at both ends pass unchanged; the rest is enclosed
  // with inner quotes doubled. The lone quote therefore becomes four: two for the doubled
  // character and two around it.
  const std::pair<const char*, const char*> cases[] = {
      {"a\"b", "\"a\"\"b\""},
      {"1.5", "1.5"},
      {"0x10", "0x10"},
      {"-42", "-42"},
      {"017", "017"},
      {"1e3", "1e3"},
      {"", ""},
      {"\"already quoted\"", "\"already quoted\""},
      {"a,b", "\"a,b\""},
      {"abc", "\"abc\""},  // hex letters first, but not a number
      {"main", "\"main\""},
      {"1 2", "\"1 2\""},
      {"\"", "\"\"\"\""},  // a lone quote is not a quoted field
      {"line\nbreak", "\"line\nbreak\""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(Util_QuoteCsvField(S(in)), S(want)) << in;
}

TEST(TextUtils, ToUtf8RingAndEmptyTexts) {
  // The second argument chooses what empty text gives: true yields a null pointer, false a pointer
  // to an empty C string.
  EXPECT_EQ(Util_ToUtf8(QString(), true), nullptr);
  EXPECT_EQ(Util_ToUtf8(S(""), true), nullptr);
  const char* empty = Util_ToUtf8(QString(), false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*empty, 0);

  // Covers UTF-8 sequences of two, three and four bytes; the last one is a surrogate pair in the
  // QString.
  EXPECT_STREQ(Util_ToUtf8(S("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")),
               "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");

  // Sixteen conversions stay valid together, also while another thread converts texts of its own.
  const char* held[16];
  // Only the pointers are kept, so each of the sixteen results needs a buffer of its own that
  // later conversions in this loop do not reuse.
  for (int i = 0; i < 16; ++i) held[i] = Util_ToUtf8(QStringLiteral("text %1").arg(i));
  std::thread other([] {
    for (int i = 0; i < 1000; ++i) Util_ToUtf8(QStringLiteral("other thread %1").arg(i));
  });
  // Joining first means all thousand foreign conversions are over before the held texts are
  // compared; a small ring shared between threads would have been overwritten by then.
  other.join();
  for (int i = 0; i < 16; ++i)
    EXPECT_STREQ(held[i], QStringLiteral("text %1").arg(i).toUtf8().constData()) << i;
}

TEST(TextUtils, DecodeTextFallsBackToByteOrderMarkOrLatin1) {
  QString codec;
  EXPECT_EQ(Util_DecodeText(QByteArray("caf\xC3\xA9"), &codec), S("caf\xC3\xA9"));
  EXPECT_EQ(codec, S("UTF-8"));

  // Not valid UTF-8 and no byte-order mark: Latin-1.
  EXPECT_EQ(Util_DecodeText(QByteArray("caf\xE9"), &codec), S("caf\xC3\xA9"));
  EXPECT_EQ(codec, S("ISO-8859-1"));

  // UTF-16LE with its byte-order mark.
  const char utf16[] = {'\xFF', '\xFE', 'a', 0, 'b', 0};
  // The size is passed explicitly because the text contains zero bytes; measured as a C string it
  // would end after 'a'. The byte-order mark selects the codec and does not appear in the result.
  EXPECT_EQ(Util_DecodeText(QByteArray(utf16, sizeof utf16), &codec), S("ab"));
  EXPECT_EQ(codec, S("UTF-16LE"));

  // The codec name may be left out by passing null.
  EXPECT_EQ(Util_DecodeText(QByteArray(), nullptr), QString());
}

TEST(TextUtils, KeepPrintableAndEscapeBytes) {
  // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would be
  // one character. Control characters and the non-ASCII letter are dropped, while tab, CR and LF
  // survive.
  EXPECT_EQ(Util_KeepPrintable(S("a\x01"
                                 "b\tc\r\n\x7F"
                                 "d\xC3\xA9")),
            S("ab\tc\r\nd"));

  const char raw[] = {0x41, 0x07, '\xFF', 0x00, 0x42};
  // Unprintable bytes become a backslash and three octal digits: 0x07 gives \007 and 0xFF gives
  // \377. The zero byte ends the text, so the 0x42 behind it is missing from the result.
  EXPECT_EQ(Util_EscapeBytes(QByteArray(raw, sizeof raw)), S("A\\007\\377"));
  // Tab, CR and LF pass through as they are; 0x1B is 33 in octal.
  EXPECT_EQ(Util_EscapeBytes(QByteArray("tab\there\r\n~ \x1B")), S("tab\there\r\n~ \\033"));
  EXPECT_EQ(Util_EscapeBytes(QByteArray()), QString());
}

TEST(TextUtils, ConvertNewlines) {
  // Mode 0 writes CR LF, modes 1 and 2 write LF in these rows, and the out-of-range modes 3 and -1
  // leave the text alone. CR LF counts as one line end but LF CR as two, so "\r\r\n\n\r" holds
  // four: CR, CR LF, LF, CR.
  struct Case {
    const char* in;
    int mode;
    const char* want;
  } cases[] = {
      {"a\rb\nc\r\nd", 0, "a\r\nb\r\nc\r\nd"},
      {"a\r\nb\rc", 1, "a\nb\nc"},
      {"a\r\nb\rc\n", 2, "a\nb\nc\n"},
      {"\r\r\n\n\r", 0, "\r\n\r\n\r\n\r\n"},
      {"\n\r", 1, "\n\n"},
      {"a\rb", 3, "a\rb"},
      {"a\rb", -1, "a\rb"},
      {"", 0, ""},
      // U+5060 is an ordinary character, not a line end.
      {"x\xE5\x81\xA0y\n", 0, "x\xE5\x81\xA0y\r\n"},
      {"\xE5\x81\xA0", 1, "\xE5\x81\xA0"},
  };
  for (const Case& c : cases) {
    // The input is reported in hex because line ends would not be readable in the message.
    EXPECT_EQ(Util_ConvertNewlines(S(c.in), c.mode), S(c.want))
        << c.mode << " " << QByteArray(c.in).toHex().constData();
  }
}

TEST(TextUtils, FirstWordAndWordBounds) {
  // Leading spaces and tabs are skipped, but the word itself ends at a space and not at a tab,
  // which is why "foo\tbar" stays together.
  const std::pair<const char*, const char*> words[] = {
      {"  foo bar", "foo"}, {"\tfoo\tbar baz", "foo\tbar"}, {"foo", "foo"}, {"", ""}, {" \t ", ""},
  };
  for (auto [in, want] : words) EXPECT_EQ(Util_FirstWord(S(in)), S(want)) << in;

  // The word fills 0 to 7, the space is at 8 and "#x" at 9 and 10. Position 8, just behind the
  // word, still selects it, and '#' counts as part of a word. From the end of the text on, and for
  // negative positions, the result is the position itself with length 0.
  const QString text = S("foo_bar1 #x");
  struct Case {
    int pos, start, length;
  } cases[] = {{3, 0, 8}, {0, 0, 8}, {8, 0, 8}, {9, 9, 2}, {10, 9, 2}, {11, 11, 0}, {50, 50, 0}, {-1, -1, 0}};
  for (const Case& c : cases) {
    int start = -7, length = -7;
    Util_WordBounds(text, c.pos, &start, &length);
    EXPECT_EQ(start, c.start) << c.pos;
    EXPECT_EQ(length, c.length) << c.pos;
  }
  int start = -7, length = -7;
  Util_WordBounds(QString(), 0, &start, &length);
  EXPECT_EQ(length, 0);
}

TEST(TextUtils, IncludeNameSpan) {
  // The start is an offset into the whole text, not into the line: "int x;\n" takes 7 characters
  // and the name begins 10 into its line, giving 17. No name, or one without its closing bracket,
  // gives -1 and length 0.
  struct Case {
    const char* text;
    int pos, start, length;
  } cases[] = {
      {"#include \"a/b.h\"", 3, 10, 5},
      {"#include <stdio.h>", 0, 10, 7},
      {"int x;\n#include <stdio.h>\n", 9, 17, 7},
      {"#include <a.h>\n#include \"b.h\"", 20, 25, 3},  // the line holding the position
      {"#include <a.h>", 500, 10, 3},                   // beyond the end: the last line
      {"#include <a.h", 3, -1, 0},
      {"int x;", 2, -1, 0},
      {"#include <a.h>", -1, -1, 0},
      {"", 0, -1, 0},
  };
  for (const Case& c : cases) {
    int start = 99, length = 99;
    Util_IncludeNameSpan(S(c.text), c.pos, &start, &length);
    EXPECT_EQ(start, c.start) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(TextUtils, TabsAndColumns) {
  EXPECT_EQ(Util_ExpandTabs(S("a\tb"), 4, 0), S("a   b"));
  // The last argument is the column at which the text begins: from column 2 a tab of width 4 needs
  // two spaces to reach column 4.
  EXPECT_EQ(Util_ExpandTabs(S("\tb"), 4, 2), S("  b"));
  EXPECT_EQ(Util_ExpandTabs(S("\t\tx\t"), 8, 0), S("                x       "));
  // A width of 0 drops the tabs instead of dividing by it.
  EXPECT_EQ(Util_ExpandTabs(S("a\tb"), 0, 0), S("ab"));
  EXPECT_EQ(Util_ExpandTabs(S("plain"), 4, 3), S("plain"));

  // 'b' follows the first tab and lands on column 4, 'c' on column 8. Positions past the end give
  // the column behind the last character, 9, and negative ones give 0.
  const QString line = S("a\tb\tc");
  struct Case {
    int pos, width, want;
  } cases[] = {{0, 4, 0}, {1, 4, 1}, {2, 4, 4}, {3, 4, 5}, {4, 4, 8}, {99, 4, 9}, {4, 0, 2}, {-3, 4, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Util_TabColumn(line, c.pos, c.width), c.want) << c.pos << " " << c.width;
}

TEST(TextUtils, LineStarts) {
  // An entry is the index of the newline before the line, so a line begins at entry + 1 and the
  // first line has -1. A trailing newline opens one more, empty line, whereas empty text has no
  // lines at all.
  EXPECT_EQ(Util_LineStarts(S("x\ny\n")), (QList<int>{-1, 1, 3}));
  EXPECT_EQ(Util_LineStarts(S("abc")), (QList<int>{-1}));
  EXPECT_EQ(Util_LineStarts(S("\n\n")), (QList<int>{-1, 0, 1}));
  EXPECT_TRUE(Util_LineStarts(QString()).isEmpty());
}

TEST(TextUtils, WrapText) {
  QString fifty;
  for (int i = 0; i < 50; ++i) fifty += (i ? " " : "") + QString(QChar(u'a' + i % 26));
  const QStringList lines = Util_WrapText(fifty);
  // With a limit of 46 characters, 23 one-letter words and 22 spaces take 45 and another word
  // would need 47. Two such lines use 46 words and leave 4.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].size(), 45);
  EXPECT_EQ(lines[1].size(), 45);
  EXPECT_EQ(lines[0].split(' ').size(), 23);
  EXPECT_EQ(lines[1].split(' ').size(), 23);
  EXPECT_EQ(lines[2].split(' ').size(), 4);

  const QString longWord(60, u'w');
  // A word longer than the limit is not broken; it gets a line to itself.
  EXPECT_EQ(Util_WrapText(S("ab ") + longWord + S(" cd")), (QStringList{S("ab"), longWord, S("cd")}));
  EXPECT_EQ(Util_WrapText(S("  a \n\t b  ")), (QStringList{S("a b")}));
  EXPECT_TRUE(Util_WrapText(S("   ")).isEmpty());
  // Exactly 46 characters fit on one line.
  const QString fits = QString(20, u'x') + S(" ") + QString(25, u'y');
  EXPECT_EQ(Util_WrapText(fits), QStringList{fits});
}

TEST(TextUtils, FormatDateYYMMDD) {
  EXPECT_EQ(Util_FormatDateYYMMDD(QDate(2024, 3, 7)), S("240307"));
  EXPECT_EQ(Util_FormatDateYYMMDD(QDate(1999, 12, 31)), S("991231"));
  EXPECT_EQ(Util_FormatDateYYMMDD(QDate(2000, 1, 1)), S("000101"));
}

TEST(TextUtils, RemoveLinesAndPrepend) {
  // The indented lines show that trimming serves the matching alone: the lines that stay keep
  // their leading spaces.
  const QStringList lines = {S("  keep me"), S("drop THIS line"), S("  Project.SetDevice x  "), S("tail")};
  QStringList plain = lines;
  Util_RemoveLinesContaining(plain, {S("THIS"), S("Project.")}, false);
  EXPECT_EQ(plain, (QStringList{S("  keep me"), S("tail")}));

  QStringList caseSensitive = lines;
  Util_RemoveLinesContaining(caseSensitive, {S("this")}, false);
  EXPECT_EQ(caseSensitive, lines);

  QStringList re = lines;
  Util_RemoveLinesContaining(re, {S("^Project\\.Set"), S("il$")}, true);  // anchored on the trimmed text
  EXPECT_EQ(re, (QStringList{S("  keep me"), S("drop THIS line")}));

  QStringList invalid = lines;
  // A pattern that does not compile removes nothing.
  Util_RemoveLinesContaining(invalid, {S("([")}, true);
  EXPECT_EQ(invalid, lines);

  QStringList list = {S("c")};
  Util_PrependStrings(list, {S("a"), S("b")});
  EXPECT_EQ(list, (QStringList{S("a"), S("b"), S("c")}));
}

TEST(TextUtils, LetterFrequencies) {
  const QMap<QChar, float>& f = Util_LetterFrequencies();
  ASSERT_EQ(f.size(), 26);
  EXPECT_FLOAT_EQ(f.value(u'e'), 12.702f);
  EXPECT_FLOAT_EQ(f.value(u'z'), 0.074f);
  float sum = 0;
  for (float v : f) sum += v;
  EXPECT_NEAR(sum, 100.054, 0.001);  // the published table's own total
  // Each call returns the same map, so a reference to it can be kept.
  EXPECT_EQ(&Util_LetterFrequencies(), &f);
}

// Expected values computed with Python over str.encode('utf-8').
// djb2 with each UTF-8 byte as a signed char: h = h * 33 + c (mod 2^32). Non-ASCII bytes enter negative.
TEST(TextUtils, HashStringIsDjb2OverSignedUtf8Bytes) {
  // The empty text gives the start value 5381. For "a" that is 5381 * 33 + 97 = 177670, and for
  // "ab" 177670 * 33 + 98 = 5863208.
  struct Case {
    QString text;
    U32 want;
  } cases[] = {
      {QString(), 5381u},
      {QStringLiteral(""), 5381u},
      {QStringLiteral("a"), 177670u},
      {QStringLiteral("ab"), 5863208u},
      {QStringLiteral("main"), 2090499946u},
      {QStringLiteral("hello world"), 894552257u},
      // U+00E9 is C3 A9: 5381*33 + (-61), then *33 + (-87)
      {QString::fromUtf8("\xC3\xA9"), 5857809u},
      {QString::fromUtf8("caf\xC3\xA9"), 255153275u},
      {QString::fromUtf8("\xE2\x82\xAC"), 193340085u},       // U+20AC
      {QString::fromUtf8("\xF0\x9F\x98\x80"), 2085789420u},  // U+1F600, a surrogate pair in UTF-16
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Util_HashString(c.text), c.want) << c.text.toStdString();
    // Both functions must agree on the same text, so the QString version has to hash the UTF-8
    // bytes and not the UTF-16 units.
    EXPECT_EQ(Util_HashCString(c.text.toUtf8().constData()), c.want) << c.text.toStdString();
  }
  EXPECT_EQ(Util_HashCString(nullptr), 5381u);
}

// Unix wildcards searched anywhere in a row: "*" runs across "/", "\" quotes, sets and their complement,
// an unclosed "[" is literal.
TEST(TextUtils, WildcardUnixToRegExp) {
  struct CASE {
    const char* wildcard;
    const char* text;
    int index;  // of the first match, -1 none
    int length;
  };
  // The index and length pin down how far a match reaches: "*" takes as much as it can, so "// *"
  // covers the rest of the row, 7 characters from index 7. A "]" directly after "[" is a member of
  // the set, regular expression characters such as "." and "+" are literal, and so is a backslash
  // at the end.
  const CASE cases[] = {
      {"a*c", "xx a/b//c", 3, 6},
      {"// *", "int x; // note", 7, 7},
      {"f?o", "a fzo", 2, 3},
      {"\\*p", "*p and p", 0, 2},
      {"\\?", "why?", 3, 1},
      {"[ab]c", "zbc", 1, 2},
      {"[!ab]c", "acbcxc", 4, 2},
      {"[^a]c", "acxc", 2, 2},
      {"[]]x", "a]x", 1, 2},
      {"[a-c]9", "d9b9", 2, 2},
      {"x[", "ax[", 1, 2},
      {"a.b", "axb a.b", 4, 3},
      {"(x)+", "(x)+", 0, 4},
      {"trail\\", "trail\\", 0, 6},
      {"nothing", "something", -1, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.wildcard);
    const QRegularExpression re(Util_WildcardUnixToRegExp(QString::fromLatin1(c.wildcard)));
    // An invalid pattern ends the test here, since its match result would say nothing about the
    // row.
    ASSERT_TRUE(re.isValid()) << re.pattern().toStdString();
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(c.text));
    EXPECT_EQ(m.hasMatch() ? m.capturedStart() : -1, c.index);
    if (m.hasMatch()) {
      EXPECT_EQ(m.capturedLength(), c.length);
    }
  }
}
