// The code profile export: the report's fixed-width rows, the item-name lists, the output name's
// extension, the selection by name on a C++ program, and CSV files checked against the cross binutils
// (nm, objdump, addr2line) after Python's csv module read them back.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>

#include "code_profile_test_support.h"
#include "core/dasm_cache.h"
#include "foundation/file.h"
#include "ui/windows/profile/code_profile_export.h"
#include "ui/windows/profile/code_profile_export_dialog.h"
#include "ui/windows/profile/code_profile_window.h"

namespace {

using namespace code_profile_test;
using namespace CodeProfileExport;

QString B(int n) { return QString(n, QLatin1Char(' ')); }

TEST(CodeProfileReport, RowsOfTheWorkedExample) {
  // L = 20: main with 12 of 20 executable lines and 100 of 150 instructions covered.
  CODE_PROFILE_REPORT_TOTALS t;
  t.LineCount = 20;
  t.CoveredLineCount = 12;
  t.InstCount = 150;
  t.CoveredInstCount = 100;
  const QString expected = B(2) + "main" + B(18) + "|" + B(11) + "12 /" + B(11) + "20" + B(10) + "60.0%" +
                           B(2) + "|" + B(10) + "100 /" + B(10) + "150" + B(10) + "66.7%" + "\n";
  EXPECT_EQ(CoverageDataRow(QStringLiteral("main"), 24, 45, 45, t), expected);
  t.RunCount = 999;
  t.FetchCount = 1000;
  EXPECT_EQ(ProfileDataRow(QStringLiteral("main"), 24, 30, 30, t),
            B(2) + "main" + B(18) + "|" + B(25) + "999" + B(2) + "|" + B(23) + "1 000" + B(2) + "\n");
  EXPECT_EQ(TableRow({"Module/Function", "Source Lines", "Instructions"}, 24, 45, 45),
            "Module/Function" + B(9) + "|" + B(16) + "Source Lines" + B(17) + "|" + B(16) + "Instructions" +
                B(17) + "\n");
  EXPECT_EQ(SeparatorLine(24, 30, 30),
            QString(24, '-') + "+" + QString(30, '-') + "+" + QString(30, '-') + "\n");
}

// Instruction rows ascend by address; an address met twice (an instruction under two groups) gives one row,
// the one met last, whatever the order the tree gave them in.
TEST(CodeProfileExportRows, InstructionRowsAscendWithOneRowPerAddress) {
  const struct {
    std::vector<U64> starts;
    std::vector<int> expected;  // indices into starts
  } cases[] = {
      {{}, {}},
      {{0x10}, {0}},
      {{0x18, 0x10, 0x14}, {1, 2, 0}},
      {{0x10, 0x14, 0x10}, {2, 1}},
      {{0x20, 0x10, 0x20, 0x10, 0x20}, {3, 4}},
      {{0x8, 0x0, 0xFFFFFFFF0ull, 0x4}, {1, 3, 0, 2}},
  };
  for (const auto& c : cases) {
    std::vector<CCodeProfileNode> nodes(c.starts.size());
    QList<CCodeProfileNode*> rows;
    for (size_t i = 0; i < nodes.size(); ++i) {
      nodes[i].Kind = CPN_INST;
      nodes[i].Start = c.starts[i];
      nodes[i].Size = 2;
      rows.append(&nodes[i]);
    }
    SortRows(rows, EXPORT_AS_CSV | EXPORT_CSV_INSTS);
    QList<CCodeProfileNode*> expected;
    for (int i : c.expected) expected.append(&nodes[static_cast<size_t>(i)]);
    EXPECT_EQ(rows, expected) << c.starts.size() << " rows";
    // The row records of an export without the tree follow the same rule; the line tells them apart.
    std::vector<CODE_PROFILE_INST_ROW> records;
    for (size_t i = 0; i < c.starts.size(); ++i)
      records.push_back({c.starts[i], 2, CSrcLoc{1, U32(i), 0, 0}});
    SortInstRows(records);
    std::vector<U32> kept, expectedLines;
    for (const CODE_PROFILE_INST_ROW& r : records) kept.push_back(r.Loc.Line);
    for (int i : c.expected) expectedLines.push_back(U32(i));
    EXPECT_EQ(kept, expectedLines) << c.starts.size() << " records";
  }
}

TEST(CodeProfileReport, NumbersAndPercentages) {
  const struct {
    U64 value;
    const char* text;
  } counts[] = {{0, "0"}, {999, "999"}, {1000, "1 000"}, {1234567, "1 234 567"}};
  for (const auto& c : counts) EXPECT_EQ(FormatCount(c.value), QLatin1String(c.text)) << c.value;
  EXPECT_EQ(FormatPercent(0, 0), "0.0%");
  EXPECT_EQ(FormatPercent(1, 3), "33.3%");
  EXPECT_EQ(FormatPercent(3, 3), "100.0%");
}

TEST(CodeProfileReport, TreeWithoutProgramIsByteExact) {
  CCodeProfileNode root;
  root.Kind = CPN_ROOT;
  CODE_PROFILE_EXPORT_JOB job;
  job.Root = &root;
  job.Options = EXPORT_WHOLE_APPLICATION;
  job.Date = QStringLiteral("16 Dec 2026");
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(WriteReport(&buffer, job));
  const QString sep45 = "----+" + QString(45, '-') + "+" + QString(45, '-') + "\n";
  const QString sep30 = "----+" + QString(30, '-') + "+" + QString(30, '-') + "\n";
  const QString zeroCell = B(12) + "0 /" + B(12) + "0" + B(11) + "0.0%";
  const QString expected =
      "Corvane Code Profile Report\n\n"
      "Project:       \nApplication:   \nDate:          16 Dec 2026\n\n\n"
      "Code Coverage Summary\n\nModule/Function\n" +
      sep45 + sep45 + "  Total|" + zeroCell + "  |" + zeroCell + "\n" +
      "\n\nCode Profile Summary\n\nModule/Function\n" + sep30 + sep30 + "  Total|" + B(27) + "0  |" + B(27) +
      "0  \n";
  EXPECT_EQ(QString::fromUtf8(bytes).toStdString(), expected.toStdString());
}

TEST(CodeProfileExportNames, JoinAndSplitKeepCxxNames) {
  const QStringList names = {"f<int, char>", "operator new", "plain", "a\\b", "ns::foo"};
  const QString joined = JoinItemNames(names);
  EXPECT_FALSE(joined.contains(QLatin1Char('"')));
  EXPECT_EQ(SplitItemNames(joined), names);
  const struct {
    const char* text;
    QStringList items;
  } plain[] = {
      {"foo, bar", {"foo", "bar"}},
      {" foo ,, ,bar ", {"foo", "bar"}},
      {"", {}},
      {"f<int,\\ char>", {"f<int", " char>"}},
      {"f<int\\,\\ char>", {"f<int, char>"}},
  };
  for (const auto& c : plain) EXPECT_EQ(SplitItemNames(QString::fromUtf8(c.text)), c.items) << c.text;
}

TEST(CodeProfileExportNames, FormatSwitchCutsOnlyInsideTheFileName) {
  const struct {
    const char* path;
    bool csv;
    const char* result;
  } cases[] = {
      {"/tmp/out.d/report", true, "/tmp/out.d/report.csv"},
      {"/tmp/out.d/report.txt", true, "/tmp/out.d/report.csv"},
      {"/tmp/out.d/report.csv", false, "/tmp/out.d/report.txt"},
      {"report", false, "report.txt"},
      {"a.b.c", true, "a.b.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceExtension(QString::fromUtf8(c.path), c.csv), QString::fromUtf8(c.result)) << c.path;
}

// ---- on programs --------------------------------------------------------------------------------------

// Programs whose instruction rows the exports' paths must agree on; some meet an address twice.
const struct {
  const char* elf;
  U64 codeStart;
} kRowPrograms[] = {{"demo_cm4.elf", 0},
                    {"cm4_cpp.elf", 0},
                    {"cm0p_dwarf4.elf", 0},
                    {"semi_cm4.elf", 0},
                    {"cm4_dasm.elf", 0x08000000}};

class CodeProfileExportTest : public CodeProfileModelTest {
 protected:
  // The filter texts of the function rows a selection by the items exports.
  QStringList SelectedFunctions(const QStringList& items, U32 extra = 0) {
    CCodeProfileExportDialog dialog;
    dialog.ApplyOptions(EXPORT_SELECTED_FUNCS | EXPORT_AS_CSV | EXPORT_CSV_FUNCS | extra, items);
    CODE_PROFILE_EXPORT_JOB job;
    job.Root = &dialog.GetModel()->GetRoot();
    job.Options = EXPORT_CSV_FUNCS | extra;
    if (!(extra & EXPORT_WHOLE_APPLICATION) && !items.isEmpty())
      job.CheckState = [&dialog](CCodeProfileNode& n) { return int(dialog.GetModel()->GetCheckState(n)); };
    QStringList names;
    for (CCodeProfileNode* n : CollectRows(job)) names << n->GetFilterText();
    names.sort();
    return names;
  }
  static QJsonArray ReadCsv(const QString& path) {
    const QString json =
        RunTool(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import csv,json,sys\n"
                                "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='')))))"),
                 path});
    return QJsonDocument::fromJson(json.toUtf8()).array();
  }
  // The program's rows over and over, with counts: more rows than a few batches hold, and batches that end
  // mid-program.
  static std::vector<CODE_PROFILE_INST_ROW> RepeatedRows(CCodeProfileDataModel& model, size_t atLeast) {
    U64 n = 0;
    model.SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
    CCodeProfileNode outline = model.BuildOutline();
    std::vector<CODE_PROFILE_INST_ROW> once = CollectInstRows(model, outline);
    SortInstRows(once);
    for (const CODE_PROFILE_INST_ROW& r : once) {
      Set(r.Start, 1 + (n * 7) % 13, n % 3 == 0 ? 1 : 0);
      ++n;
    }
    SetTotal(n);
    std::vector<CODE_PROFILE_INST_ROW> rows;
    while (!once.empty() && rows.size() < atLeast) rows.insert(rows.end(), once.begin(), once.end());
    return rows;
  }
};

TEST_F(CodeProfileExportTest, SelectionByName) {
  Open("cm4_cpp.elf");
  if (!opened) return;
  const QStringList whole = SelectedFunctions({});
  ASSERT_GT(whole.size(), 20);
  const struct {
    QStringList items;
    QStringList selected;
  } cases[] = {
      {{"hash"}, {"hash"}},
      {{"compute_cpp"}, {"compute_cpp"}},
      {{"corvane::compute_cpp"}, {"compute_cpp"}},  // the qualified name
      {{"Variant::hash"}, {"hash"}},                // a tail of it after "::"
      {{"riant::hash"}, {}},
      {{"compute"}, {}},     // not compute_run nor compute_cpp
      {{"ompute_run"}, {}},  // a tail that does not follow "::"
      {{"compute_ru"}, {}},
      {{"factorial", "fibonacci"}, {"factorial", "fibonacci"}},
      {{"nothing_like_it"}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SelectedFunctions(c.items).join('|').toStdString(), c.selected.join('|').toStdString())
        << c.items.join(',').toStdString();
  EXPECT_EQ(SelectedFunctions({"hash"}, EXPORT_WHOLE_APPLICATION), whole);
  // [Unaccounted] is admitted (a section of the report) only when it is named.
  const struct {
    QStringList items;
    bool admitted;
  } unaccounted[] = {{{"hash"}, false}, {{"[Unaccounted]"}, true}, {{"hash", "[Unaccounted]"}, true}};
  for (const auto& c : unaccounted) {
    CCodeProfileExportDialog dialog;
    dialog.ApplyOptions(EXPORT_SELECTED_FUNCS | EXPORT_AS_CSV | EXPORT_CSV_FUNCS, c.items);
    CCodeProfileNode& root = dialog.GetModel()->GetRoot();
    ASSERT_GT(root.ChildCount(), 0);
    CCodeProfileNode& node = root.Child(root.ChildCount() - 1);
    ASSERT_EQ(node.Kind, CPN_UNACCOUNTED);
    CODE_PROFILE_EXPORT_JOB job;
    job.Root = &root;
    job.Options = EXPORT_CSV_FUNCS;
    job.CheckState = [&dialog](CCodeProfileNode& n) { return int(dialog.GetModel()->GetCheckState(n)); };
    EXPECT_EQ(IsAdmitted(node, job), c.admitted) << c.items.join(',').toStdString();
  }
}

TEST_F(CodeProfileExportTest, CsvFilesAgreeWithTheBinutils) {
  Open("demo_cm4.elf");
  if (!opened) return;
  // Some counts, so that the counted columns are not all zero.
  for (U64 a = 0x828; a < 0x860; a += 2) Set(a, 3, 1);
  SetTotal(3 * 0x1C);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* kind;
    U32 options;
  } kinds[] = {{"funcs", EXPORT_AS_CSV | EXPORT_CSV_FUNCS},
               {"lines", EXPORT_AS_CSV | EXPORT_CSV_LINES},
               {"insts", EXPORT_AS_CSV | EXPORT_CSV_INSTS}};
  for (const auto& k : kinds) {
    const QString path = dir.filePath(QString::fromLatin1(k.kind) + ".csv");
    U32 options = k.options;
    ASSERT_TRUE(CCodeProfileWindow::ExportCodeProfile(nullptr, path, options, QString())) << k.kind;
    EXPECT_EQ(options, k.options) << "the options are not changed";
    const QString out = RunTool(QStringLiteral("python3"),
                                {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_profile/check_export_csv.py"),
                                 QString::fromUtf8(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"),
                                 QString::fromLatin1(k.kind), path, QStringLiteral(CORVANE_FIXTURE_DIR)});
    EXPECT_TRUE(out.startsWith(QLatin1String("OK "))) << k.kind << ":\n" << out.toStdString();
    EXPECT_GT(out.mid(3).trimmed().toInt(), 10) << k.kind;
  }
  // The counted columns: the instruction rows carry the counts set, main's row their sums.
  U64 executed = 0;
  int counted = 0;
  for (const QJsonValue& v : ReadCsv(dir.filePath(QStringLiteral("insts.csv")))) {
    const QJsonArray r = v.toArray();
    bool isNumber = false;
    const U64 address = r[3].toString().toULongLong(&isNumber, 16);
    if (!isNumber) continue;
    const bool set = address >= 0x828 && address < 0x860;
    EXPECT_EQ(r[5].toString(), set ? "3" : "0") << address;
    EXPECT_EQ(r[7].toString(), set ? "1" : "0") << address;
    executed += r[6].toString().toULongLong();
    counted += set ? 1 : 0;
  }
  EXPECT_GT(counted, 10);
  bool mainSeen = false;
  for (const QJsonValue& v : ReadCsv(dir.filePath(QStringLiteral("funcs.csv")))) {
    const QJsonArray r = v.toArray();
    if (r[2].toString() != QLatin1String("main()")) continue;
    mainSeen = true;
    EXPECT_EQ(r[8].toString().toULongLong(), executed);
    EXPECT_EQ(r[6].toString().toInt(), counted) << "every counted instruction is covered";
  }
  EXPECT_TRUE(mainSeen);
}

// The instruction rows' code is the text the disassembly cache would hold: the export disassembles the rows
// it does not find there for the row alone, without filling the cache, and writes the same bytes either way.
TEST_F(CodeProfileExportTest, InstructionRowsAreTheSameWithAndWithoutTheDisassemblyCache) {
  for (const char* elf : {"demo_cm4.elf", "cm4_cpp.elf"}) {
    SCOPED_TRACE(elf);
    // Each program afresh, as its own test would open it.
    TearDown();
    opened = false;
    Open(elf);
    if (!opened) return;
    QTemporaryDir dir;
    const auto exportInsts = [&](const char* name) {
      const QString path = dir.filePath(QString::fromLatin1(name));
      U32 options = EXPORT_AS_CSV | EXPORT_CSV_INSTS;
      EXPECT_TRUE(CCodeProfileWindow::ExportCodeProfile(nullptr, path, options, QString()));
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      return f.readAll();
    };
    const QByteArray uncached = exportInsts("uncached.csv");
    ASSERT_GT(uncached.count('\n'), 100);
    QList<U64> addresses;
    int conditional = 0, plain = 0;
    const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]{8}$"));
    for (const QByteArray& line : uncached.split('\n').mid(1)) {
      if (line.isEmpty()) continue;
      // The fourth field; quoted names and code before and after it may hold commas.
      QList<QByteArray> fields{QByteArray()};
      bool quoted = false;
      for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted)
          fields.append(QByteArray());
        else
          fields.last() += c;
      }
      ASSERT_EQ(fields.size(), 9) << line.toStdString();
      const QString address = QString::fromLatin1(fields[3]);
      EXPECT_TRUE(upperHex.match(address).hasMatch()) << line.toStdString();
      addresses << address.toULongLong(nullptr, 16);
      (line.endsWith(",1") ? conditional : plain)++;
    }
    // Both programs hold conditional branches and plain instructions; a column stuck at one value fails.
    EXPECT_GT(conditional, 0);
    EXPECT_GT(plain, 0);
    for (U64 a : addresses) EXPECT_FALSE(Core::IsDisasmCached(a)) << std::hex << a;
    for (U64 a : addresses) Core::DisassembleInst(a);
    EXPECT_EQ(exportInsts("cached.csv"), uncached);
  }
}

// The instruction CSV of the whole application is written from row records that walk the functions, not
// from the complete tree: its bytes must be those of the tree's rows, with the counts, the exclusions by
// id, the file paths and the grouping. The C++ programs hold aliases (constructors, the same code under
// two names), so that the order in which equal addresses are met may count; functions no longer share
// code, each ending where the next one starts, so a program need not meet an address twice.
TEST_F(CodeProfileExportTest, InstructionRowsWithoutTheTreeEqualTheTreesRows) {
  for (const auto& program : kRowPrograms) {
    const char* elf = program.elf;
    SCOPED_TRACE(elf);
    TearDown();
    opened = false;
    Open(elf, program.codeStart, program.codeStart + 0x2000);
    if (!opened) return;
    // A different count on every instruction, every fifth one partly not executed.
    model->SetOptions(model->GetOptions() | CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
    model->Rebuild(false, true);
    U64 n = 0, total = 0;
    CCodeProfileNode* someFunction = nullptr;
    Walk(model->GetRoot(), [&](CCodeProfileNode& node) {
      if (node.Kind == CPN_FUNCTION && node.ChildCount() > 1 && !someFunction) someFunction = &node;
      if (node.Kind != CPN_INST) return;
      Set(node.Start, 1 + (n * 7) % 13, n % 5 == 0 ? 1 : 0);
      total += 1 + (n * 7) % 13;
      ++n;
    });
    SetTotal(total);
    ASSERT_TRUE(someFunction);
    CODE_PROFILE_FILTER_SET excluded;
    someFunction->AddSubtreeToSet(excluded, 0);

    const struct {
      const char* name;
      U32 modelOptions;
      U32 exportOptions;
      bool exclude;
    } cases[] = {
        {"by files", CCodeProfileDataModel::OPTION_GROUP_BY_FILES, 0, false},
        {"file paths",
         CCodeProfileDataModel::OPTION_GROUP_BY_FILES | CCodeProfileDataModel::OPTION_SHOW_FULL_PATHS,
         EXPORT_FILE_PATHS, false},
        {"one function excluded by id", CCodeProfileDataModel::OPTION_GROUP_BY_FILES, 0, true},
        {"functions without files", 0, 0, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const U32 options = EXPORT_AS_CSV | EXPORT_CSV_INSTS | EXPORT_WHOLE_APPLICATION | c.exportOptions;
      const CODE_PROFILE_FILTER_SET load = c.exclude ? excluded : CODE_PROFILE_FILTER_SET();
      QByteArray fromTree, fromRecords;
      {
        CCodeProfileDataModel tree(nullptr);
        tree.SetOptions(c.modelOptions);
        tree.SetFilterSets(load, {});
        tree.Rebuild(false, true);
        CODE_PROFILE_EXPORT_JOB job;
        job.Root = &tree.GetRoot();
        job.Options = options;
        QList<CCodeProfileNode*> rows = CollectRows(job);
        SortRows(rows, options);
        QBuffer out(&fromTree);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(WriteCsv(&out, rows, options, nullptr));
      }
      {
        CCodeProfileDataModel records(nullptr);
        records.SetOptions(c.modelOptions);
        CCodeProfileNode outline = records.BuildOutline();
        std::vector<CODE_PROFILE_INST_ROW> rows = CollectInstRows(records, outline);
        SortInstRows(rows);
        QBuffer out(&fromRecords);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(WriteInstCsv(&out, rows, options, load, nullptr));
      }
      ASSERT_GT(fromTree.count('\n'), 100);
      EXPECT_EQ(fromRecords.toStdString(), fromTree.toStdString());
      // The exclusion reaches the rows: some fetch counts of 0 where every instruction was counted.
      EXPECT_EQ(fromRecords.contains(",0,0,0,"), c.exclude);
    }
  }
}

// The export's outline is the lazily built, sorted tree node for node, and every node in it links to its
// parent at its row: the rows' walk climbs and descends it by those links.
void ExpectOutlineIsTheLazySortedTree(CCodeProfileDataModel& model) {
  const CCodeProfileNode outline = model.BuildOutline();
  model.Rebuild(true, true);
  int compared = 0;
  std::function<void(const CCodeProfileNode&, const CCodeProfileNode&)> same =
      [&](const CCodeProfileNode& o, const CCodeProfileNode& t) {
        ASSERT_EQ(o.ChildCount(), t.ChildCount());
        for (int i = 0; i < o.ChildCount(); ++i) {
          const CCodeProfileNode& oc = o.Child(i);
          const CCodeProfileNode& tc = t.Child(i);
          ASSERT_TRUE(oc.Parent == &o && oc.Row == i) << "child " << i << " of kind " << o.Kind;
          ASSERT_TRUE(oc.Kind == tc.Kind && oc.SymHandle == tc.SymHandle && oc.FileNo == tc.FileNo &&
                      oc.Start == tc.Start && oc.Size == tc.Size && oc.DataRanges == tc.DataRanges)
              << "child " << i << " of kind " << o.Kind;
          ++compared;
          same(oc, tc);
        }
      };
  same(outline, model.GetRoot());
  EXPECT_GT(compared, 10);
}

// The export walks the functions in address order and asks the tree's order only where rows share an
// address: it must keep the very rows sorting the tree-ordered records keeps, field for field, also on
// programs where two functions (or two lines of one) hold the same instruction.
TEST_F(CodeProfileExportTest, AddressOrderWalkKeepsTheRowsOfTheTreeOrder) {
  for (const auto& program : kRowPrograms) {
    SCOPED_TRACE(program.elf);
    TearDown();
    opened = false;
    Open(program.elf, program.codeStart, program.codeStart + 0x2000);
    if (!opened) return;
    for (const U32 modelOptions : {U32(CCodeProfileDataModel::OPTION_GROUP_BY_FILES), U32(0)}) {
      SCOPED_TRACE(modelOptions);
      CCodeProfileDataModel records(nullptr);
      records.SetOptions(modelOptions);
      std::vector<CODE_PROFILE_INST_ROW> expected, walked;
      {
        CCodeProfileNode outline = records.BuildOutline();
        expected = CollectInstRows(records, outline);
      }
      SortInstRows(expected);
      {
        CCodeProfileNode outline = records.BuildOutline();
        walked = CollectSortedInstRows(records, outline);
      }
      ExpectOutlineIsTheLazySortedTree(records);
      ASSERT_GT(expected.size(), 50u);
      ASSERT_EQ(walked.size(), expected.size());
      for (size_t i = 0; i < walked.size(); ++i) {
        const CODE_PROFILE_INST_ROW& w = walked[i];
        const CODE_PROFILE_INST_ROW& e = expected[i];
        ASSERT_TRUE(w.Start == e.Start && w.Size == e.Size && w.Loc == e.Loc)
            << "row " << i << ": 0x" << std::hex << w.Start << " line " << std::dec << w.Loc.Line
            << ", expected 0x" << std::hex << e.Start << " line " << std::dec << e.Loc.Line;
      }
    }
  }
}

// A device that takes the first Limit bytes and fails every write after them.
class LimitedDevice : public QIODevice {
 public:
  explicit LimitedDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }
  QByteArray Bytes;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (Bytes.size() + size > limit_) return -1;
    Bytes.append(data, size);
    return size;
  }

 private:
  qint64 limit_;
};

// The rows are decoded in turn, formatted on a thread of their own, or decoded and formatted on a pool of
// threads: the file must be the one writing in turn gives, the progress the same, and a write that fails
// anywhere fails the export at once.
TEST_F(CodeProfileExportTest, FormattingThreadWritesTheSameBytes) {
  Open("demo_cm4.elf");
  if (!opened) return;
  const std::vector<CODE_PROFILE_INST_ROW> rows = RepeatedRows(*model, 70000);
  ASSERT_GE(rows.size(), 70000u);
  const U32 options = EXPORT_AS_CSV | EXPORT_CSV_INSTS | EXPORT_FILE_PATHS;
  const int threadCounts[] = {0, 1, 2, 3, 8, -1};
  QByteArray bytes[std::size(threadCounts)];
  std::vector<int> progress[std::size(threadCounts)];
  for (size_t t = 0; t < std::size(threadCounts); ++t) {
    LimitedDevice out(std::numeric_limits<qint64>::max());
    ASSERT_TRUE(WriteInstCsv(
        &out, rows, options, {}, [&progress, t](int v) { progress[t].push_back(v); }, threadCounts[t]));
    bytes[t] = out.Bytes;
    ASSERT_FALSE(progress[t].empty());
    EXPECT_EQ(progress[t].back(), static_cast<int>(rows.size()));
    // A pool stops its threads for the progress, so it reports fewer of the same steps.
    EXPECT_TRUE(std::is_sorted(progress[t].begin(), progress[t].end()));
    EXPECT_TRUE(std::includes(progress[0].begin(), progress[0].end(), progress[t].begin(), progress[t].end()))
        << threadCounts[t] << " threads";
    EXPECT_TRUE(bytes[t] == bytes[0])
        << threadCounts[t] << " threads: " << bytes[t].size() << " bytes, in turn " << bytes[0].size();
  }
  EXPECT_EQ(bytes[0].count('\n'), static_cast<qsizetype>(rows.size() + 1));
  // Failing at the first byte, inside the first batch and inside a later one.
  for (const qint64 limit : {qint64(0), qint64(100), bytes[0].size() / 2, bytes[0].size() - 1}) {
    for (const int threads : {0, 1, 4}) {
      LimitedDevice out(limit);
      EXPECT_FALSE(WriteInstCsv(&out, rows, options, {}, nullptr, threads)) << limit << " " << threads;
      EXPECT_TRUE(bytes[0].startsWith(out.Bytes)) << limit << " " << threads;
    }
  }
  // No rows: the header alone.
  for (const int threads : {0, 4}) {
    LimitedDevice out(std::numeric_limits<qint64>::max());
    ASSERT_TRUE(WriteInstCsv(&out, {}, options, {}, nullptr, threads));
    EXPECT_EQ(out.Bytes, CsvHeader(options).toUtf8()) << threads;
  }
}

// Rows written while they are still being collected: the file, the rows and the progress are those of
// writing the collected rows, whatever the threads, and a device that fails mid-collection fails the
// export with the bytes before the failure only.
TEST_F(CodeProfileExportTest, RowsWrittenWhileCollectedKeepTheirOrder) {
  bool handedOut = false;
  for (const char* elf : {"demo_cm4.elf", "cm4_cpp.elf", "cm0p_dwarf4.elf", "semi_cm4.elf"}) {
    SCOPED_TRACE(elf);
    TearDown();
    opened = false;
    Open(elf);
    if (!opened) return;
    model->SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
    std::vector<CODE_PROFILE_INST_ROW> collected;
    {
      CCodeProfileNode outline = model->BuildOutline();
      collected = CollectSortedInstRows(*model, outline);
    }
    U64 n = 0;
    for (const CODE_PROFILE_INST_ROW& r : collected) {
      Set(r.Start, 1 + (n * 7) % 13, n % 3 == 0 ? 1 : 0);
      ++n;
    }
    SetTotal(n);
    const U32 options = EXPORT_AS_CSV | EXPORT_CSV_INSTS | EXPORT_FILE_PATHS;
    LimitedDevice whole(std::numeric_limits<qint64>::max());
    ASSERT_TRUE(WriteInstCsv(&whole, collected, options, {}, nullptr, 0));
    const auto collectInTurn = [this](std::vector<CODE_PROFILE_INST_ROW>& rows) {
      CCodeProfileNode outline = model->BuildOutline();
      size_t expected = 0;
      std::unique_ptr<INST_ROW_FEED> feed = CollectSortedInstRowsInTurn(*model, outline, rows, &expected);
      EXPECT_GT(expected, 0u);
      return feed;
    };
    for (const int threads : {0, 1, 2, 8}) {
      std::vector<CODE_PROFILE_INST_ROW> rows;
      const std::unique_ptr<INST_ROW_FEED> more = collectInTurn(rows);
      if (!more) {
        // The functions' ranges meet: every row was collected at once.
        EXPECT_EQ(rows.size(), collected.size());
        continue;
      }
      handedOut = true;
      EXPECT_LT(rows.size(), collected.size()) << "collected before the writing started";
      std::vector<int> progress;
      LimitedDevice out(std::numeric_limits<qint64>::max());
      ASSERT_TRUE(WriteInstCsv(
          &out, rows, options, {}, [&progress](int v) { progress.push_back(v); }, threads, more.get()));
      EXPECT_TRUE(out.Bytes == whole.Bytes)
          << threads << " threads: " << out.Bytes.size() << " bytes of " << whole.Bytes.size();
      ASSERT_EQ(rows.size(), collected.size());
      EXPECT_TRUE(std::equal(rows.begin(), rows.end(), collected.begin(),
                             [](const CODE_PROFILE_INST_ROW& x, const CODE_PROFILE_INST_ROW& y) {
                               return x.Start == y.Start && x.Size == y.Size && x.Loc == y.Loc;
                             }));
      ASSERT_FALSE(progress.empty());
      EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
      EXPECT_EQ(progress.back(), static_cast<int>(rows.size()));
      for (const qint64 limit : {qint64(0), qint64(100), whole.Bytes.size() / 2, whole.Bytes.size() - 1}) {
        std::vector<CODE_PROFILE_INST_ROW> again;
        const std::unique_ptr<INST_ROW_FEED> feed = collectInTurn(again);
        ASSERT_TRUE(feed);
        LimitedDevice failing(limit);
        EXPECT_FALSE(WriteInstCsv(&failing, again, options, {}, nullptr, threads, feed.get())) << limit;
        EXPECT_TRUE(whole.Bytes.startsWith(failing.Bytes)) << limit << " " << threads;
      }
    }
  }
  EXPECT_TRUE(handedOut) << "no program's rows were written while collected";
}

int g_scriptsLoaded = 0;
int AnyScriptLoaded() { return g_scriptsLoaded; }
int ScriptText(uint64_t, uint32_t, uint32_t, uint8_t, char* text, uint32_t size) {
  if (!g_scriptsLoaded) return -1;
  std::snprintf(text, size, "scripted\tr0");
  return 0;
}

// A disassembly script answers on the exporting thread only. Loaded before the export, the pool is not
// used; loaded while the progress runs events, the rows after that point show the script's text, exactly
// as writing in turn gives them.
TEST_F(CodeProfileExportTest, ScriptLoadedDuringTheExport) {
  Open("demo_cm4.elf");
  if (!opened) return;
  const std::vector<CODE_PROFILE_INST_ROW> rows = RepeatedRows(*model, 30000);
  const U32 options = EXPORT_AS_CSV | EXPORT_CSV_INSTS;
  static const CORE_PLUGIN_DASM_HOOKS hooks = {ScriptText, nullptr};
  // Cached texts answer before any script: none may be kept from an earlier case.
  Core::ClearDisasmCache();
  CorePlugin_SetDasmScriptHooks(&hooks, AnyScriptLoaded);
  const struct {
    const char* name;
    int loadedAt;  // the progress value that loads the script; 0 before the export
  } cases[] = {{"before", 0},
               {"during", 16384},  // a step at which the pool reports progress too
               {"in the last batch", static_cast<int>(rows.size())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes[2];
    for (const int threads : {0, 4}) {
      g_scriptsLoaded = c.loadedAt == 0 ? 1 : 0;
      LimitedDevice out(std::numeric_limits<qint64>::max());
      ASSERT_TRUE(WriteInstCsv(
          &out, rows, options, {},
          [&c](int v) {
            if (v >= c.loadedAt) g_scriptsLoaded = 1;
          },
          threads));
      bytes[threads ? 1 : 0] = out.Bytes;
    }
    EXPECT_TRUE(bytes[1] == bytes[0]) << bytes[1].size() << " bytes, in turn " << bytes[0].size();
    const QList<QByteArray> lines = bytes[0].split('\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(rows.size() + 2));
    // Lines 1 .. loadedAt hold the rows decoded before the load.
    const auto isScripted = [](const QByteArray& l) { return l.contains("\"scripted r0\""); };
    const qsizetype before = std::min<qsizetype>(c.loadedAt, static_cast<qsizetype>(rows.size()));
    EXPECT_EQ(std::count_if(lines.begin() + 1, lines.begin() + 1 + before, isScripted), 0);
    const qsizetype after = std::count_if(lines.begin() + 1 + before, lines.end(), isScripted);
    const qsizetype rowsAfter = static_cast<qsizetype>(rows.size()) - before;
    if (rowsAfter > 0) {
      EXPECT_GT(after, rowsAfter / 2);
    }
    EXPECT_LE(after, rowsAfter);
  }
  g_scriptsLoaded = 0;
  CorePlugin_SetDasmScriptHooks(nullptr);
}

// Which exports take the row records: the instruction CSV of the whole application without filter
// patterns; selections, other kinds and filtered statistics keep the tree.
TEST(CodeProfileExportRows, RecordsOnlyWhereTheTreeIsNotNeeded) {
  CODE_PROFILE_FILTER_SET none, patterns, ids;
  CODE_PROFILE_FILTER f;
  f.Text = QStringLiteral("main");
  patterns.Filters.append(f);
  ids.ExcludedIds.insert(7, 1);
  const U32 insts = EXPORT_AS_CSV | EXPORT_CSV_INSTS;
  const struct {
    U32 options;
    QStringList items;
    const CODE_PROFILE_FILTER_SET* load;
    const CODE_PROFILE_FILTER_SET* coverage;
    bool records;
  } cases[] = {
      {insts, {}, &none, &none, true},
      {insts | EXPORT_FILE_PATHS, {QString()}, &none, &none, true},  // "all checked"
      {insts, {QStringLiteral("main")}, &none, &none, false},        // a selection
      {insts | EXPORT_WHOLE_APPLICATION, {QStringLiteral("main")}, &none, &none, true},
      {insts, {}, &ids, &none, true},  // excluded ids alone are looked up per row
      {insts, {}, &patterns, &none, false},
      {insts, {}, &none, &patterns, false},
      {EXPORT_AS_CSV | EXPORT_CSV_FUNCS, {}, &none, &none, false},
      {EXPORT_AS_CSV | EXPORT_CSV_LINES, {}, &none, &none, false},
      {EXPORT_CSV_INSTS, {}, &none, &none, false},  // the report
  };
  for (const auto& c : cases)
    EXPECT_EQ(CanCollectInstRows(c.options, c.items, *c.load, *c.coverage), c.records)
        << c.options << " " << c.items.join(',').toStdString();
}

TEST_F(CodeProfileExportTest, OutputFiles) {
  Open("cm4_o0.elf");
  if (!opened) return;
  // An empty path writes an in-memory file that stays open for its readers.
  CCodeProfileExportDialog dialog;
  QString exported;
  QObject::connect(&dialog, &CDialog::FileExported, [&exported](const QString& name) { exported = name; });
  ASSERT_EQ(dialog.Export(QString(), EXPORT_AS_CSV | EXPORT_CSV_FUNCS, {}), 0);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^File[0-9]+\\.txt$")).match(exported).hasMatch())
      << exported.toStdString();
  EXPECT_TRUE(ZFile::IsVirtualFile(exported));
  EXPECT_TRUE(ZFile::ReadText(exported).startsWith(QLatin1String("File,Line,Function,")));
  // A device that takes no byte fails the export, and nothing claims it was written.
  exported.clear();
  for (U32 options : {U32(EXPORT_AS_CSV | EXPORT_CSV_INSTS), U32(EXPORT_CSV_FUNCS)}) {
    EXPECT_EQ(dialog.Export(QStringLiteral("/dev/full"), options, {}), -1) << options;
    EXPECT_TRUE(exported.isEmpty());
  }
  // A folder that cannot be created.
  EXPECT_EQ(dialog.Export(QStringLiteral("/proc/none/out.csv"), EXPORT_AS_CSV | EXPORT_CSV_FUNCS, {}), -1);
}

}  // namespace
