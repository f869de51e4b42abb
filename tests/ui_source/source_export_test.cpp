// The source window's CSV export of cm4_o0's src/common/compute.c: Python's csv module reads seven columns
// from it, lines end in CR LF, every source row's Address is the first is_stmt address llvm-dwarfdump lists
// for its line (expected/export_cm4_o0_compute_addrs.txt, written by make_export_expected.py), an expanded
// line's inline rows follow it with their instruction addresses, and the PC, breakpoint and tracepoint marks
// are those the side bar computes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <sstream>

#include "debuginfo/line_table.h"
#include "source_on_board.h"
#include "target/breakpoint.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

std::map<int, U64> DwarfFirstStmtAddrs() {
  std::map<int, U64> out;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/ui_source/expected/export_cm4_o0_compute_addrs.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string number, addr;
    std::getline(fields, number, '\t');
    std::getline(fields, addr);
    out[std::stoi(number)] = std::stoull(addr, nullptr, 16);
  }
  return out;
}

// The records of a CSV file as Python's csv module reads them; fields joined by a tab, one record a line.
QList<QStringList> PythonCsvRecords(const QString& path) {
  QProcess python;
  python.start(
      QStringLiteral("python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import csv,sys,json\n"
                      "print(json.dumps(list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))))"),
       path});
  QList<QStringList> out;
  if (!python.waitForFinished(60000) || python.exitCode() != 0) return out;
  const QJsonArray records = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
  for (const QJsonValue& r : records) {
    QStringList fields;
    for (const QJsonValue& f : r.toArray()) fields << f.toString();
    out << fields;
  }
  return out;
}

// Marks on line 44 (first address 0x10c) and at its instruction 0x110, as the breakpoint window answers.
struct EXPORT_MARKS {
  static inline int lineBp = 0;
  static inline int instBp = 0;
  static inline int tpState = 0;
  static inline bool tpTied = false;
  static TP Tracepoint(U32 fileNo) {
    TP tp{};
    tp.State = static_cast<U8>(tpState);
    if (tpTied) {
      tp.SrcFile = fileNo;
      tp.SrcLine = 44;
    }
    return tp;
  }
  static inline U32 fileNo = 0;
  static const SOURCE_WINDOW_BP_HOOKS* Hooks() {
    static const SOURCE_WINDOW_BP_HOOKS hooks = {
        [](const CSrcLoc& loc) { return loc.Line == 44 ? lineBp : 0; },
        [](const CSrcLoc& loc) { return loc.Line == 44 && instBp != 0; },
        [](U64 address, bool* byLine) {
          *byLine = address == 0x10c && lineBp != 0;
          return address == 0x10c ? lineBp : address == 0x110 ? instBp : 0;
        },
        [](const CSrcLoc& loc) { return loc.Line == 44 ? Tracepoint(fileNo) : TP{}; },
        [](U64 address) { return address == 0x110 ? Tracepoint(fileNo) : TP{}; },
        nullptr,
        nullptr,
    };
    return &hooks;
  }
};

class SourceExport : public SourceOnBoard {
 protected:
  void SetUp() override {
    SourceOnBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    SourceWindow_SetBreakpointHooks(nullptr);
    SourceOnBoard::TearDown();
  }
  // The export's records, or a failure; the header record first.
  QList<QStringList> ExportRecords(const QString& name) {
    const QString csv = dir.filePath(name);
    QString error;
    if (!w->Export(csv, error)) {
      ADD_FAILURE() << "export failed: " << error.toStdString();
      return {};
    }
    return PythonCsvRecords(csv);
  }

  QTemporaryDir dir;
};

// Halted on line 44's first instruction with line 44 expanded: the header and seven fields a record, CR LF
// line ends with none after the last line, the dwarfdump addresses on source rows, ten blanks and " " on rows
// without code, the inline rows with "  " and their instructions, "->" on the PC's row only, and the text as
// the editor shows it (quotes survive the round trip).
TEST_F(SourceExport, RowsAddressesAndLineEndsMatchTheLineTable) {
  ASSERT_TRUE(RunToAddr(0x10c));
  DrainAll();
  e->RequestLineExpansion(CSrcLoc{fileNo, 44});
  DrainAll();
  const int source44 = RowOf(44);
  const int inlineCount = e->GetRow(source44)->InlineCount;
  ASSERT_GE(inlineCount, 3);

  const QString csv = dir.filePath(QStringLiteral("compute.csv"));
  QString error;
  ASSERT_TRUE(w->Export(csv, error)) << error.toStdString();
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_FALSE(bytes.endsWith('\n'));
  EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
  EXPECT_EQ(bytes.count("\r\n"), e->GetLineCount() + inlineCount);

  const QList<QStringList> records = PythonCsvRecords(csv);
  ASSERT_EQ(records.size(), e->GetLineCount() + inlineCount + 1);
  EXPECT_EQ(records[0], (QStringList{"LineNo", "ExecIndicator", "BreakPointIndicator", "TracePointIndicator",
                                     "LineExpansionIndicator", "Address", "SrcLine"}));
  const std::map<int, U64> dwarf = DwarfFirstStmtAddrs();
  ASSERT_GT(dwarf.size(), 100u);
  int withCode = 0, quoted = 0;
  for (int r = 0; r < e->GetRowCount(); ++r) {
    const QStringList& f = records[r + 1];
    SCOPED_TRACE("row " + std::to_string(r) + ": " + f.join(u'|').toStdString());
    ASSERT_EQ(f.size(), 7);
    const SRC_EDIT_ROW* row = e->GetRow(r);
    EXPECT_EQ(f[6], e->GetRowText(r));
    if (f[6].contains(u'"')) ++quoted;
    EXPECT_EQ(f[1], r == source44 ? "->" : "  ");
    EXPECT_EQ(f[2], " ");
    EXPECT_EQ(f[3], " ");
    if (!row->IsSource) {
      EXPECT_EQ(f[0], "  ");
      EXPECT_EQ(f[4], " ");
      EXPECT_EQ(f[5], QStringLiteral("0x%1").arg(row->Address, 8, 16, QLatin1Char('0')));
      continue;
    }
    EXPECT_EQ(f[0], QString::number(row->Line));
    const auto it = dwarf.find(row->Line);
    if (it == dwarf.end()) {
      EXPECT_EQ(f[4], " ");
      EXPECT_EQ(f[5], QString(10, u' '));
      continue;
    }
    ++withCode;
    EXPECT_EQ(f[4], row->Line == 44 ? "-" : "+");
    EXPECT_EQ(f[5], QStringLiteral("0x%1").arg(it->second, 8, 16, QLatin1Char('0')));
  }
  EXPECT_EQ(withCode, static_cast<int>(dwarf.size()));
  EXPECT_GT(quoted, 0);
  // The inline rows are the instructions of line 44, in the editor's order.
  const QList<U64> addrs = ELFW_GetSrcLocCodeAddrs(CSrcLoc{fileNo, 44});
  for (int k = 0; k < inlineCount; ++k)
    EXPECT_EQ(records[source44 + 2 + k][5], QStringLiteral("0x%1").arg(addrs[k], 8, 16, QLatin1Char('0')));
}

// The breakpoint and tracepoint columns of line 44's source row, of its first inline row (0x10c, where a
// line breakpoint sits) and of its third (0x110, an instruction's own breakpoint or tracepoint).
TEST_F(SourceExport, BreakpointAndTracepointMarks) {
  ASSERT_TRUE(RunToAddr(0x67a));  // elsewhere: no PC marks on line 44
  DrainAll();
  e->RequestLineExpansion(CSrcLoc{fileNo, 44});
  DrainAll();
  EXPORT_MARKS::fileNo = fileNo;
  SourceWindow_SetBreakpointHooks(EXPORT_MARKS::Hooks());
  const int source = RowOf(44) + 1, first = source + 1, third = source + 3;  // record indices
  struct CASE {
    const char* what;
    int lineBp, instBp, tpState;
    bool tpTied;
    const char *sourceBp, *firstBp, *thirdBp, *sourceTp, *thirdTp;
  } cases[] = {
      {"line breakpoint on", BP_STATE_ON, 0, 0, false, "B", "b", " ", " ", " "},
      {"line breakpoint mixed", BP_STATE_MIXED, 0, 0, false, "B", " ", " ", " ", " "},
      {"line breakpoint disabled", BP_STATE_DISABLED, 0, 0, false, "X", "x", " ", " ", " "},
      {"instruction breakpoint on", 0, BP_STATE_ON, 0, false, "b", " ", "B", " ", " "},
      {"instruction breakpoint disabled", 0, BP_STATE_DISABLED, 0, false, "b", " ", "X", " ", " "},
      {"tracepoint on a line", 0, 0, 1, true, " ", " ", " ", "T", "t"},
      {"tracepoint disabled on a line", 0, 0, 2, true, " ", " ", " ", "X", "x"},
      {"tracepoint without a line", 0, 0, 1, false, " ", " ", " ", "t", "T"},
      {"tracepoint disabled without a line", 0, 0, 2, false, " ", " ", " ", "x", "X"},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPORT_MARKS::lineBp = c.lineBp;
    EXPORT_MARKS::instBp = c.instBp;
    EXPORT_MARKS::tpState = c.tpState;
    EXPORT_MARKS::tpTied = c.tpTied;
    const QList<QStringList> records = ExportRecords(QStringLiteral("marks%1.csv").arg(n++));
    ASSERT_GT(records.size(), third);
    EXPECT_EQ(records[source][2], c.sourceBp);
    EXPECT_EQ(records[first][2], c.firstBp);
    EXPECT_EQ(records[third][2], c.thirdBp);
    EXPECT_EQ(records[source][3], c.sourceTp);
    EXPECT_EQ(records[third][3], c.thirdTp);
    for (int r : {source, first, third}) EXPECT_EQ(records[r][1], "  ");
  }
}

// Errors: a path that cannot be written (nothing written, no message: the caller words it), a file that is
// not open, no document.
TEST_F(SourceExport, ErrorsWriteNothing) {
  QString error;
  // A path under a plain file: no folder can be made there.
  QFile blocker(dir.filePath(QStringLiteral("plain")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString unwritable = dir.filePath(QStringLiteral("plain/x.csv"));
  EXPECT_FALSE(w->Export(unwritable, error));
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(QFileInfo(blocker.fileName()).size(), 0);
  const QString notOpen = dir.filePath(QStringLiteral("n.csv"));
  EXPECT_FALSE(w->Export(QStringLiteral("src/common/nosuch.c"), notOpen, error));
  EXPECT_FALSE(QFile::exists(notOpen));

  w->CloseAll();
  error.clear();
  EXPECT_FALSE(w->Export(dir.filePath(QStringLiteral("none.csv")), error));
  EXPECT_EQ(error, QStringLiteral("No active file selected"));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.csv"))));
}

// Exporting a document other than the active one shows it first, so rows and row count are its own.
TEST_F(SourceExport, AnotherOpenDocumentIsShownBeforeItsRowsAreRead) {
  const U32 otherNo = ELFW_GetSrcLocAt(0x60).FileNo;  // main's file
  ASSERT_NE(otherNo, fileNo);
  const QString other = ELFW_GetSrcFilePath(otherNo);
  w->Open(other);
  ASSERT_EQ(w->GetActiveFileNo(), otherNo);
  const QString csv = dir.filePath(QStringLiteral("named.csv"));
  QString error;
  ASSERT_TRUE(w->Export(path, csv, error));
  EXPECT_EQ(w->GetActiveFileNo(), fileNo) << w->GetActiveFile().Path.toStdString();
  const QList<QStringList> records = PythonCsvRecords(csv);
  ASSERT_EQ(records.size(), w->GetFile(path).LineCount + 1);
  for (int r = 0; r < e->GetRowCount(); ++r) EXPECT_EQ(records[r + 1][6], e->GetRowText(r)) << r;
}

}  // namespace
