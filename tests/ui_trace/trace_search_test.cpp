// The trace text search over canned rows: the walk order and its ends, the look-in parts of a row, the
// pattern options, and Find All's matches against Python's re over the same row texts.
#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QTemporaryFile>
#include <QVector>

#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/trace/trace_search.h"

namespace {

// Columns as a 32-bit core with encodings shown lays them out: address, encoding from 11, assembly from
// 23, source from 40.
constexpr I32 kEncoding = 11, kAsm = 23, kSource = 40;

QString Inst(const QString& addr, const QString& enc, const QString& asm_, const QString& src = QString()) {
  QString t = addr.leftJustified(kEncoding) + enc.leftJustified(kAsm - kEncoding) + asm_;
  if (!src.isEmpty()) t = t.leftJustified(kSource) + src;
  return t;
}

struct BLOCK {
  QString Header;
  QVector<U64> Addrs;  // row 0 first (the newest)
  bool Expanded = true;
};

class CannedRows : public CTraceSearchRows {
 public:
  QVector<BLOCK> Blocks;  // block 0 is the newest, shown at the bottom
  QMap<U64, QString> Texts;
  mutable int TextReads = 0;

  I64 GetFuncBlockCount() const override { return Blocks.size(); }
  I64 GetFuncBlockInstCount(I64 f) const override { return Blocks[f].Addrs.size(); }
  bool IsExpanded(I64 f) const override { return Blocks[f].Expanded; }
  U64 GetRowAddress(I64 f, I64 r) const override { return Blocks[f].Addrs[r]; }
  QString GetHeaderText(I64 f) const override { return QStringLiteral("  ") + Blocks[f].Header; }
  QString GetInstText(U64 a) const override {
    ++TextReads;
    return Texts.value(a);
  }
  I32 GetSourceColumn(U64) const override { return kSource; }
  I32 GetEncodingStart() const override { return kEncoding; }
  I32 GetAsmStart() const override { return kAsm; }
};

QRegularExpression Pattern(const QString& text, bool word = false, bool regexp = false, bool wild = false,
                           bool matchCase = false) {
  FIND_OPTIONS o;
  o.WholeWord = word;
  o.RegExp = regexp;
  o.Wildcards = wild;
  o.MatchCase = matchCase;
  return CFindReplaceDialog::BuildPattern(text, o);
}

QList<QPair<int, int>> RowMatches(const QString& text, const QRegularExpression& p, U32 lookIn) {
  CannedRows rows;
  rows.Blocks = {BLOCK{QStringLiteral("f"), {1}}};
  rows.Texts[1] = text;
  CTraceSearch search(rows);
  QList<QPair<int, int>> out;
  for (const TRACE_MATCH& m : search.SearchTraceRow(TRIPLE{0, 0, 0}, 1, text, p, -1, false, false, lookIn))
    out.append({m.Pos.Column, m.Length});
  return out;
}

}  // namespace

TEST(TraceSearch, RowMatchesByPatternOptionsAndLookInParts) {
  using L = QList<QPair<int, int>>;
  const QString regs = Inst("08000100", "0a 46", "mov r10, r1, r1x", "x = r1;");
  const QString cross = Inst("080001aa", "bb 20", "movs r0, #32");
  const QString path = Inst("08000104", "00 bf", "nop", "src/app/main.c:12");
  const struct {
    const char* name;
    QString text;
    QRegularExpression pattern;
    U32 lookIn;
    L expected;
  } cases[] = {
      {"overlapping literal", QStringLiteral("aaaa"), Pattern("aa"), 0x0F, {{0, 2}, {1, 2}, {2, 2}}},
      {"whole word skips r10", regs, Pattern("r1", true), 0x0F, {{kAsm + 9, 2}, {kSource + 4, 2}}},
      {"whole word, assembly only", regs, Pattern("r1", true), 0x04, {{kAsm + 9, 2}}},
      {"plain r1 inside r10 and r1x",
       regs,
       Pattern("r1"),
       0x04,
       {{kAsm + 4, 2}, {kAsm + 9, 2}, {kAsm + 13, 2}}},
      {"lone bracket as expression", regs, Pattern("[", false, true), 0x0F, {}},
      {"address into encoding, both", cross, Pattern("aa   bb"), 0x03, {{6, 7}}},
      {"address into encoding, address only", cross, Pattern("aa   bb"), 0x01, {}},
      {"address into encoding, encoding only", cross, Pattern("aa   bb"), 0x02, {}},
      {"address and assembly do not touch", cross, Pattern("aa.*movs", false, true), 0x05, {}},
      {"assembly text not in address", cross, Pattern("movs"), 0x01, {}},
      {"assembly text in assembly", cross, Pattern("movs"), 0x04, {{kAsm, 4}}},
      {"look-in 0", regs, Pattern("r1"), 0x00, {}},
      {"header bit alone on an instruction row", regs, Pattern("r1"), 0x10, {}},
      {"wildcard star crosses slash", path, Pattern("src*main", false, false, true), 0x08, {{kSource, 12}}},
      {"case sensitive", regs, Pattern("X", false, false, false, true), 0x0F, {}},
      {"case insensitive", regs, Pattern("X"), 0x08, {{kSource, 1}}},
      {"empty matches left out", regs, Pattern("q*", false, true), 0x0F, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(RowMatches(c.text, c.pattern, c.lookIn), c.expected) << c.name;
}

TEST(TraceSearch, RangeSearchHonoursColumnAndDirection) {
  const QString text = QStringLiteral("ab ab ab");
  const QRegularExpression p = Pattern("ab");
  const struct {
    I32 column;
    bool backward;
    int expected;  // column of the first match, -1 none
  } cases[] = {{-1, false, 0}, {0, false, 0}, {1, false, 3}, {7, false, -1},
               {8, true, 6},   {6, true, 3},  {1, true, 0},  {0, true, -1}};
  for (const auto& c : cases) {
    QList<TRACE_MATCH> out;
    CTraceSearch::SearchTextRange(TRIPLE{0, 0, 0}, text, p, 0, text.size(), c.column, c.backward, true, &out);
    EXPECT_EQ(out.isEmpty() ? -1 : out.first().Pos.Column, c.expected) << c.column << " " << c.backward;
  }
  // A range later in the row still sees the word boundary left of it.
  QList<TRACE_MATCH> out;
  CTraceSearch::SearchTextRange(TRIPLE{0, 0, 0}, QStringLiteral("xr1 r1"), Pattern("r1", true), 1, 5, -1,
                                false, false, &out);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out.first().Pos.Column, 4);
}

namespace {

// Three function blocks: block 2 at the top, block 1 collapsed, block 0 the newest at the bottom.
CannedRows ThreeBlocks() {
  CannedRows rows;
  rows.Texts[0x10] = Inst("08000010", "aa aa", "ldr r1, [r0]");
  rows.Texts[0x20] = Inst("08000020", "00 bf", "nop");
  rows.Texts[0x30] = Inst("08000030", "aa aa", "bl main");
  rows.Blocks = {BLOCK{QStringLiteral("main 3"), {0x10, 0x20, 0x30}},
                 BLOCK{QStringLiteral("helper 2"), {0x10, 0x30}, false},
                 BLOCK{QStringLiteral("Reset_Handler 2"), {0x20, 0x30}}};
  return rows;
}

}  // namespace

TEST(TraceSearch, WalkGoesDownTheWindowAndSkipsCollapsedRows) {
  CannedRows rows = ThreeBlocks();
  CTraceSearch search(rows);
  QList<TRIPLE> down;
  for (TRIPLE p{2, -1, 0}; !p.IsNone(); p = search.Step(p, false)) down.append(p);
  const QList<TRIPLE> expected = {{2, -1, 0}, {2, 1, 0}, {2, 0, 0}, {1, -1, 0},
                                  {0, -1, 0}, {0, 2, 0}, {0, 1, 0}, {0, 0, 0}};
  EXPECT_EQ(down, expected);
  QList<TRIPLE> up;
  for (TRIPLE p{0, 0, INT_MAX}; !p.IsNone(); p = search.Step(p, true))
    up.prepend(TRIPLE{p.FuncBlock, p.Row, 0});
  EXPECT_EQ(up, expected);
  EXPECT_TRUE(search.Step(TRIPLE{7, 0, 0}, false).IsNone());
  EXPECT_TRUE(search.Step(TRIPLE{0, 9, 0}, true).IsNone());
  CannedRows none;
  EXPECT_TRUE(CTraceSearch(none).Step(TRIPLE{0, -1, 0}, false).IsNone());
}

TEST(TraceSearch, FindNextAndPreviousStopAtTheEndsAndNeverEnterCollapsedBlocks) {
  CannedRows rows = ThreeBlocks();
  CTraceSearch search(rows);
  const QRegularExpression bl = Pattern("bl main");
  TRACE_MATCH m;
  // Down from the top: block 2's row 1 first, then past the collapsed block 1 (which holds 0x30 too).
  ASSERT_TRUE(search.FindFrom(TRIPLE{2, -1, 0}, bl, false, 0x0F, &m));
  EXPECT_EQ(m.Pos, (TRIPLE{2, 1, kAsm}));
  EXPECT_EQ(m.Length, 7);
  ASSERT_TRUE(search.FindFrom(TRIPLE{2, 1, kAsm + 1}, bl, false, 0x0F, &m));
  EXPECT_EQ(m.Pos, (TRIPLE{0, 2, kAsm}));
  // From one past the last match nothing is left below: no wrap to the top.
  EXPECT_FALSE(search.FindFrom(TRIPLE{0, 2, kAsm + 1}, bl, false, 0x0F, &m));
  // Find previous from the start of a row goes on upwards, again past block 1, and ends at the top.
  ASSERT_TRUE(search.FindFrom(TRIPLE{0, 0, 0}, bl, true, 0x0F, &m));
  EXPECT_EQ(m.Pos, (TRIPLE{0, 2, kAsm}));
  ASSERT_TRUE(search.FindFrom(TRIPLE{0, 2, kAsm}, bl, true, 0x0F, &m));
  EXPECT_EQ(m.Pos, (TRIPLE{2, 1, kAsm}));
  EXPECT_FALSE(search.FindFrom(TRIPLE{2, 1, kAsm}, bl, true, 0x0F, &m));
  // Header rows only with the header part; the collapsed block's header is searched.
  ASSERT_TRUE(search.FindFrom(TRIPLE{2, -1, 0}, Pattern("helper"), false, 0x1F, &m));
  EXPECT_EQ(m.Pos, (TRIPLE{1, -1, 2}));
  EXPECT_FALSE(search.FindFrom(TRIPLE{2, -1, 0}, Pattern("helper"), false, 0x0F, &m));
  // "aa" in the encodings, stepping the column past each match start as Find Next does.
  QList<I32> columns;
  TRIPLE from{2, 1, 0};
  while (search.FindFrom(from, Pattern("aa"), false, 0x02, &m) && columns.size() < 6) {
    columns.append(m.Pos.Column);
    from = m.Pos;
    from.Column += 1;
  }
  EXPECT_EQ(columns, (QList<I32>{11, 14, 11, 14, 11, 14}));
  // A quit request ends the walk.
  EXPECT_FALSE(search.FindFrom(TRIPLE{2, -1, 0}, bl, false, 0x0F, &m, [] { return true; }));
}

TEST(TraceSearch, FindAllAgreesWithPythonReOverTheSearchedRows) {
  CannedRows rows = ThreeBlocks();
  // Repeated addresses read their text once per search.
  for (int i = 0; i < 40; ++i) rows.Blocks[0].Addrs.append(i % 2 ? 0x10 : 0x30);
  CTraceSearch search(rows);
  for (const char* text : {"aa", "r", "main", "a a", "nop"}) {
    int count = 0;
    QStringList searched;
    TRIPLE lastRow;
    rows.TextReads = 0;
    search.FindAll(
        Pattern(text), 0x1F,
        [&](const TRACE_MATCH& m, const QString&, U64) {
          ++count;
          EXPECT_TRUE(m.Pos.FuncBlock != 1 || m.Pos.Row == -1) << "collapsed row searched";
        },
        [&] { return true; });
    EXPECT_LE(rows.TextReads, 3);
    for (TRIPLE p{2, -1, 0}; !p.IsNone(); p = search.Step(p, false)) {
      U64 a = 0;
      searched.append(search.GetRowText(p, &a));
    }
    QTemporaryFile dump;
    ASSERT_TRUE(dump.open());
    dump.write(searched.join(QLatin1Char('\n')).toUtf8());
    dump.flush();
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import re,sys\n"
                             "p=re.compile('(?=(' + re.escape(sys.argv[2]) + '))', re.I)\n"
                             "print(sum(len(p.findall(l)) for l in open(sys.argv[1]).read().split('\\n')))"),
              dump.fileName(), QString::fromLatin1(text)});
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(count, py.readAllStandardOutput().trimmed().toInt()) << text;
  }
  // Stopping after the first row.
  int count = 0;
  search.FindAll(
      Pattern("a"), 0x1F, [&](const TRACE_MATCH&, const QString&, U64) { ++count; }, [] { return false; });
  EXPECT_EQ(count, 1);  // the top header row alone
}
