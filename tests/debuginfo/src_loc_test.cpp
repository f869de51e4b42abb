// Source-location descriptors and their text forms; hexadecimal addresses against addr2line.

#include <gtest/gtest.h>

#include <fstream>

#include "core/core.h"
#include "debuginfo/line_table.h"
#include "debuginfo/src_docs.h"
#include "debuginfo/symbol_lookup.h"
#include "elf_test_support.h"
#include "foundation/file_finder.h"
#include "foundation/path.h"
#include "store_test_base.h"

namespace {

// The expression evaluator is a setting outside the test object, so TearDown removes it before the
// base class cleans up. GoogleTest runs TearDown even after a failed ASSERT, so a test that
// installs FakeEval cannot leak it into the next one.
struct SrcLocTest : elftest::StoreTestBase {
  void TearDown() override {
    ELFW_SetSrcLocExprEvaluator(nullptr);
    StoreTestBase::TearDown();
  }
  // The ASSERT leaves only this function, not the test that called it. Callers therefore check
  // what they look up afterwards, mostly the file number from FileNoOf.
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
};

// Gives the number of the first registered path whose last component equals the name, case
// included. It needs an open program; without a match it returns 0xFFFFFFFF, which callers must
// rule out before using the number as an expected value.
U32 FileNoOf(const QString& name) {
  for (const QString& p : ELFW_GetSrcFilePaths())
    if (Util_FileNameOfPath(p) == name) return ELFW_GetSrcFileNo(p);
  return 0xFFFFFFFFu;
}

TEST_F(SrcLocTest, ParseDescriptors) {
  Open("cm4_o0");
  U32 mainC = FileNoOf(QStringLiteral("main.c"));
  ASSERT_NE(mainC, 0xFFFFFFFFu);
  struct Case {
    const char* text;
    U32 file, line, column, status;
  };
  const U32 kNone = 0xFFFFFFFFu;  // status left untouched
  // Numbers follow the C prefixes: 0x1A is 26 and 010 is octal 8, which is why 08 cannot be read.
  // Status 2 goes with a file that is not found, 3 with a line part that is no number. In
  // "main.c:abc:4" the 4 is taken as the line, so the rest is looked up as a path and fails with
  // 2.
  const Case cases[] = {
      {"main.c:12", mainC, 12, 0, kNone},
      {"main.c:12:7", mainC, 12, 7, kNone},
      {" main.c:0x1A ", mainC, 26, 0, kNone},
      {"main.c:010", mainC, 8, 0, kNone},
      {"main.c:12:x", mainC, 12, 0, kNone},  // bad column: warned, column 0
      {"7: 12: 3", 7, 12, 3, kNone},         // numeric form, no test of the file number
      {"main.c:abc", 0, 0, 0, kNone},        // no line part at all
      {"C:\\src\\main.c:abc", 0, 0, 0, 3},   // line part is no number
      {"main.c:abc:4", 0, 0, 0, 2},          // "main.c:abc" is the path
      {"nowhere.c:5", 0, 0, 0, 2},
      {"C:\\src\\main.c:12", mainC, 12, 0, kNone},  // drive letter kept; found by file name
      {"main.c:08", 0, 0, 0, kNone},                // 08 is no number, so no third part
      {"", 0, 0, 0, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to a value Parse does not report in these cases, so that leaving the status alone can
    // be told from writing 0.
    U32 status = kNone;
    CSrcLoc loc = CSrcLoc::Parse(QString::fromUtf8(c.text), &status);
    EXPECT_EQ(loc.FileNo, c.file);
    EXPECT_EQ(loc.Line, c.line);
    EXPECT_EQ(loc.Column, c.column);
    // Parse reports failure through the out parameter only; the Status in the location stays 0
    // even when the parameter receives 2 or 3.
    EXPECT_EQ(loc.Status, 0u);
    EXPECT_EQ(status, c.status);
  }
  EXPECT_EQ(CSrcLoc::Parse(QStringLiteral("main.c:1"), nullptr).Line, 1u);
}

TEST_F(SrcLocTest, TextFormsRoundTrip) {
  Open("cm4_o0");
  U32 mainC = FileNoOf(QStringLiteral("main.c"));
  ASSERT_NE(mainC, 0xFFFFFFFFu);
  CSrcLoc loc{mainC, 42, 0, 0};
  // The numeric form writes the column even when it is 0 and puts a blank after each colon, so
  // reading it back also shows that Parse accepts those blanks.
  EXPECT_EQ(loc.ToNumericString(), QStringLiteral("%1: 42: 0").arg(mainC));
  CSrcLoc back = CSrcLoc::Parse(loc.ToNumericString(), nullptr);
  EXPECT_EQ(back, loc);
  EXPECT_EQ(loc.ToFileNameString(), QStringLiteral("main.c:42"));
  EXPECT_EQ(loc.ToPathString(), ELFW_GetSrcFilePath(mainC) + QStringLiteral(":42"));
  EXPECT_EQ(loc.ToDisplayString(), QStringLiteral("main.c:42"));
  loc.Column = 9;
  EXPECT_EQ(loc.ToFileNameString(), QStringLiteral("main.c:42:9"));
  EXPECT_EQ(CSrcLoc::Parse(loc.ToPathString(), nullptr), loc);
  // Paths with blanks, commas and non-ASCII letters in the file part survive the file form.
  const QString odd = QStringLiteral("/tmp/a dir, x/Grüße.c");
  // The file part comes from the argument, not from FileNo; only line and column are taken from
  // the location.
  EXPECT_EQ(loc.ToStringWithFile(odd), odd + QStringLiteral(":42:9"));
  for (const CSrcLoc& bad : {CSrcLoc{}, CSrcLoc{mainC, 0, 0, 0}, CSrcLoc{0xFFFFFFFFu, 3, 0, 0}}) {
    EXPECT_TRUE(bad.ToFileNameString().isEmpty());
    EXPECT_TRUE(bad.ToPathString().isEmpty());
  }
}

TEST_F(SrcLocTest, DisplayFormUsesPathWhenFileNamesRepeat) {
  Open("cm4_o0");
  QHash<QString, int> counts;
  // Counting goes first, over all paths, because whether a name is ambiguous is known only once
  // every path has been seen.
  for (const QString& p : ELFW_GetSrcFilePaths()) ++counts[Util_FileNameOfPath(p)];
  for (const QString& p : ELFW_GetSrcFilePaths()) {
    CSrcLoc loc{ELFW_GetSrcFileNo(p), 3, 0, 0};
    if (!loc.IsValid()) continue;
    EXPECT_EQ(loc.ToDisplayString(),
              counts[Util_FileNameOfPath(p)] > 1 ? loc.ToPathString() : loc.ToFileNameString());
  }
}

TEST_F(SrcLocTest, HexAddressesResolveAsAddr2lineDoes) {
  for (const char* fixture : {"cm4_o0", "cm4_cpp"}) {
    SCOPED_TRACE(fixture);
    Open(fixture);
    std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".addr2line.txt");
    ASSERT_TRUE(in.good());
    std::string addr, function, where;
    int checked = 0;
    // The expected file holds three lines per address: the address, the function and the file with
    // its line. Reading them together in the condition drops an incomplete group at the end.
    while (std::getline(in, addr) && std::getline(in, function) && std::getline(in, where)) {
      size_t cut = where.find(" (discriminator");
      if (cut != std::string::npos) where.resize(cut);
      if (where.rfind("??", 0) == 0 || where.size() < 3 || where.substr(where.size() - 2) == ":?") continue;
      // The last colon is the one before the line number; an earlier one could belong to the path.
      size_t colon = where.rfind(':');
      QString want = Util_FileNameOfPath(QString::fromStdString(where.substr(0, colon))) + QLatin1Char(':') +
                     QString::fromStdString(where.substr(colon + 1));
      // Each address is tried as written and without its first two characters, the 0x prefix,
      // since FromText must read both as hexadecimal.
      for (QString text : {QString::fromStdString(addr), QString::fromStdString(addr).mid(2)}) {
        CSrcLoc loc = CSrcLoc::FromText(text, false);
        EXPECT_EQ(loc.Status, 0u);
        EXPECT_EQ(loc, ELFW_GetSrcLocAt(std::stoull(addr, nullptr, 16))) << text.toStdString();
        // Where several rows share the address, addr2line's pick among them depends on rows that
        // are not statements; compare the addresses with one location only.
        QStringList all;
        for (CSrcLoc at : ELFW_GetSrcLocsAt(std::stoull(addr, nullptr, 16))) {
          at.Column = 0;  // addr2line shows no columns
          all << at.ToFileNameString();
        }
        if (all.size() == 1) {
          EXPECT_EQ(all.first().toStdString(), want.toStdString()) << text.toStdString();
          // Counted once per spelling, so an address with a single location adds 2, and passing
          // the check for more than 6 takes at least four such addresses in each fixture.
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 6);
    ELFW_Close();
  }
}

// FakeEval ignores the expression text and returns this handle, so a test sets the outcome before
// calling FromText; 0 plays an expression without a result.
ELF_SYM_HANDLE g_evalResult = 0;
ELF_SYM_HANDLE FakeEval(const QString&) { return g_evalResult; }

TEST_F(SrcLocTest, FromTextStatuses) {
  Open("cm4_o0");
  // Unlike Parse, FromText stores the status in the location it returns.
  EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("nowhere.c:5"), false).Status, 2u);
  // Far outside the program: no line, no function.
  CSrcLoc loc = CSrcLoc::FromText(QStringLiteral("0x7ffffff0"), false);
  EXPECT_FALSE(loc.IsValid());
  EXPECT_EQ(loc.Status, 4u);
  g_evalResult = 0;
  ELFW_SetSrcLocExprEvaluator(&FakeEval);
  // The same address gave 4 with expressions off; with them on and the evaluator returning 0, the
  // status becomes 5.
  EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("0x7ffffff0"), true).Status, 5u);
  EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("no_such_thing"), false).Status, 0u);
  // A text that is a hexadecimal number and an expression prefers the expression's location.
  ELF_SYM_HANDLE add = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
    if (ELFW_GetSymbolName(f) == QLatin1String("add_reducer")) add = f;
  ASSERT_NE(add, 0u);
  g_evalResult = add;
  CSrcLoc viaExpr = CSrcLoc::FromText(QStringLiteral("add"), true);
  EXPECT_TRUE(viaExpr.IsValid());
  EXPECT_EQ(viaExpr, ELFW_GetSymbolSrcLoc(add));
  // The text "add" consists of hexadecimal digits only, so with expressions off it is read as
  // address 0xADD (2781) and must not lead to the function's line.
  EXPECT_NE(CSrcLoc::FromText(QStringLiteral("add"), false).Line, viaExpr.Line);
}

TEST_F(SrcLocTest, TextOffsets) {
  const QString text = QStringLiteral("ab\ncd\nefghij");
  struct Case {
    U32 line, column;
    int offset;
  };
  for (const Case& c : {Case{3, 5, 10}, Case{4, 1, -1}, Case{3, 99, 11}, Case{2, 0, 2}, Case{1, 0, 0},
                        Case{1, 2, 1}, Case{0, 1, -1}}) {
    CSrcLoc loc{1, c.line, c.column, 0};
    EXPECT_EQ(loc.GetTextOffset(text), c.offset) << c.line << ":" << c.column;
  }
}

TEST_F(SrcLocTest, OpenDocumentEntriesRoundTrip) {
  // Blanks, commas, equals signs and quotes all have a meaning in the entry syntax, so these paths
  // come back whole only if writer and reader agree on quoting.
  const QString paths[] = {QStringLiteral("/tmp/plain/main.c"), QStringLiteral("/tmp/a dir, with commas/x.c"),
                           QStringLiteral("/tmp/k=v/\"quoted\"/Grüße.c"),
                           QStringLiteral("/tmp/odd,=, \",x.c")};
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    CSrcFile doc;
    doc.Path = path;
    doc.FileName = Util_FileNameOfPath(path);
    doc.Line = 123;
    QString out;
    QString entry = CSrcFile::WriteOpenDocumentEntry(&doc, out);
    EXPECT_EQ(entry, out);
    EXPECT_TRUE(entry.startsWith(QStringLiteral("OpenDocument=\"")));
    CSrcFile back;
    EXPECT_EQ(CSrcFile::ReadOpenDocumentEntry(&back, entry), 2);
    EXPECT_EQ(back.Path, Util_CleanPath(path));
    EXPECT_EQ(back.Line, 123);
  }
  // Starts non-empty to show that a null document clears the output string as well as returning an
  // empty one.
  QString junk = QStringLiteral("junk");
  EXPECT_TRUE(CSrcFile::WriteOpenDocumentEntry(nullptr, junk).isEmpty());
  EXPECT_TRUE(junk.isEmpty());
}

TEST_F(SrcLocTest, OpenDocumentEntriesRead) {
  CSrcFile doc;
  // Entries written unquoted by hand still read; a second '=' ends the value.
  EXPECT_EQ(
      CSrcFile::ReadOpenDocumentEntry(&doc, QStringLiteral("OpenDocument=a.c, FilePath=/x/a.c, Line=7")), 2);
  EXPECT_EQ(doc.Path, QStringLiteral("/x/a.c"));
  EXPECT_EQ(doc.Line, 7);
  // The record is reused on purpose: this entry has no FilePath, so Path keeps /x/a.c from the one
  // before, while the unreadable line number resets Line from 7 to 0 and the field still counts in
  // the result.
  EXPECT_EQ(CSrcFile::ReadOpenDocumentEntry(&doc, QStringLiteral("OpenDocument=a.c, Line=seven")), 1);
  EXPECT_EQ(doc.Line, 0);
  // An entry that does not begin with OpenDocument is refused as a whole, so its FilePath must not
  // reach the record.
  EXPECT_EQ(CSrcFile::ReadOpenDocumentEntry(&doc, QStringLiteral("Breakpoint=1, FilePath=/y.c, Line=3")), 0);
  EXPECT_EQ(doc.Path, QStringLiteral("/x/a.c"));
  EXPECT_EQ(
      CSrcFile::ReadOpenDocumentEntry(nullptr, QStringLiteral("OpenDocument=a.c, FilePath=/y.c, Line=3")), 0);
  EXPECT_EQ(
      CSrcFile::ReadOpenDocumentEntry(&doc, QStringLiteral("OpenDocument=\"unterminated, FilePath=/z.c")), 0);
  EXPECT_EQ(CSrcFile::UserFileKeyId(QStringLiteral("OpenDocument")), 0);
  EXPECT_EQ(CSrcFile::UserFileKeyId(QStringLiteral("FilePath")), 1);
  EXPECT_EQ(CSrcFile::UserFileKeyId(QStringLiteral("Line")), 2);
  // Keys are compared with case, and 3, one past the last known id, means an unknown key.
  EXPECT_EQ(CSrcFile::UserFileKeyId(QStringLiteral("line")), 3);
}

TEST_F(SrcLocTest, DocumentRecordOfAProgramSource) {
  CSrcFile none;
  EXPECT_EQ(none.FileNo, 0u);
  EXPECT_EQ(none.TabNo, -1);
  EXPECT_EQ(none.LowestCodeAddr, ~0ull);
  EXPECT_EQ(none.CodeEnd, ~0ull);
  EXPECT_FALSE(CSrcFile(QString()).Exists);
  Open("cm4_o0");
  const QString path = QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/compute.c");
  CSrcFile doc(path);
  U32 fileNo = FileNoOf(QStringLiteral("compute.c"));
  ASSERT_NE(fileNo, 0xFFFFFFFFu);
  EXPECT_EQ(doc.FileNo, fileNo);
  EXPECT_TRUE(doc.Exists);
  EXPECT_EQ(doc.FileName, QStringLiteral("compute.c"));
  EXPECT_EQ(doc.Extension, QStringLiteral("c"));
  EXPECT_EQ(doc.LowestCodeAddr, ELFW_GetSrcFileAddrRange(fileNo).first);
  // The store gives a range as start and size, whereas the record keeps start and end, with
  // CodeEnd one past the last byte.
  EXPECT_EQ(doc.CodeEnd - doc.LowestCodeAddr, ELFW_GetSrcFileAddrRange(fileNo).second);
  EXPECT_TRUE(doc.HasCode());
  EXPECT_FALSE(doc.NoCodeNotHeader);
  EXPECT_EQ(doc.TabNo, -1);
  CSrcFile moved;
  moved = std::move(doc);
  EXPECT_EQ(moved.FileNo, fileNo);
  EXPECT_EQ(moved.Path, path);
  CSrcFile missing(QStringLiteral("/nonexistent/dir/thing.h"));
  EXPECT_FALSE(missing.Exists);
  // A path the program does not know gives 0xFFFFFFFF, unlike the 0 of a default-constructed
  // record.
  EXPECT_EQ(missing.FileNo, 0xFFFFFFFFu);
  EXPECT_FALSE(missing.NoCodeNotHeader);  // a header
}

// A document chosen to replace a missing file (a file alias) is known by the missing file's name.
TEST_F(SrcLocTest, ReplacementDocumentIsKnownByTheNameOfTheFileItReplaces) {
  CFileFinder* finder = CFileFinder::Instance();
  // The finder is a single shared instance that keeps its aliases, so it is reset before and
  // after. The loop uses EXPECT, not ASSERT, so a mismatch does not skip the final reset.
  finder->Reset();
  const QString replacement = QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/compute.c");
  finder->AddFileAlias(QStringLiteral("C:/build/old/Compute_v1.c"), replacement);
  const struct {
    QString path;
    const char* knownAs;
  } cases[] = {
      {replacement, "Compute_v1.c"},
      {replacement.toUpper(), "Compute_v1.c"},  // compared ignoring case
      {QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/./compute.c"), "Compute_v1.c"},
      {QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/main.c"), "main.c"},
  };
  for (const auto& c : cases) {
    const CSrcFile doc(c.path);
    EXPECT_EQ(doc.KnownAsName, QLatin1String(c.knownAs)) << c.path.toStdString();
    // The alias changes KnownAsName only. For the upper-case path FileName is COMPUTE.C, while
    // KnownAsName is Compute_v1.c.
    EXPECT_EQ(doc.FileName, Util_FileNameOfPath(c.path));
  }
  finder->Reset();
}

}  // namespace
