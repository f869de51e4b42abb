// Program segment and data section listings, checked against size -A and the program headers.

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <sstream>

#include "core/core.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "foundation/log.h"

namespace {

// Captures the text that the listing functions print and checks it line by line. The fixture
// routes the log's console output to Sink, which appends to the one list behind Lines(). A test
// opens an ELF file, calls a print function and reads that list, directly or cut into columns by
// DataRows and Num. The expected numbers come from the size tool for the fixture files and from
// hand-laid sections for the built ones. The list outlives each call, so it has to be cleared
// between two listings.
QStringList& Lines() {
  static QStringList lines;
  return lines;
}

void Sink(const QString& text, I32) { Lines().append(text); }

struct ListingsTest : ::testing::Test {
  // The static info is shared by the whole process; SetUp copies it here and TearDown writes it
  // back, so an address size set by one test does not reach the next.
  CORE_STATIC_INFO savedInfo;
  void SetUp() override {
    savedInfo = Core::GetStaticInfo();
    Core::GetStaticInfo().AddrSize = 4;
    Lines().clear();
    Log_SetConsoleSink(&Sink);
  }
  void TearDown() override {
    // The sink goes first, so nothing logged while closing lands in the list. TearDown also runs
    // after a fatal failure or a skip, which covers tests that leave their file open.
    Log_SetConsoleSink(nullptr);
    ELFW_Close();
    ELF_ErrorCallback = nullptr;
    Core::GetStaticInfo() = savedInfo;
  }
  // ASSERT_EQ returns from the function it stands in, so this helper has to return void.
  void Open(const std::string& path) { ASSERT_EQ(ELFW_Open(QString::fromStdString(path)), 0); }
};

// Numbers of a listing row: grouped decimals with blanks between groups.
U64 Num(const QString& text) { return QString(text).remove(' ').toULongLong(); }

struct Row {
  QString name;
  U64 addr = 0;
  // Code, read-only data, read-write data and zero-initialised data, in that order.
  U64 cols[4] = {};
};

// Rows of the data-section listing: name, address and the four class columns. Columns are apart by
// at least four blanks; grouped numbers hold single blanks.
QList<Row> DataRows(const QStringList& lines, int) {
  QList<Row> rows;
  int sep = 0;
  static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
  for (const QString& l : lines) {
    // The first dashed line starts the rows and the second ends them, so the headings and the
    // total row are never parsed as sections.
    if (l.startsWith("---")) {
      ++sep;
      continue;
    }
    if (sep != 1) continue;
    QStringList parts = l.trimmed().split(gap);
    // Name, address and four columns make six parts. ADD_FAILURE records the bad row and goes on,
    // as ASSERT cannot be used in a function that returns a value.
    if (parts.size() != 6) {
      ADD_FAILURE() << l.toStdString();
      continue;
    }
    Row r;
    r.name = parts[0];
    r.addr = parts[1].toULongLong(nullptr, 16);
    for (int c = 0; c < 4; ++c) r.cols[c] = Num(parts[2 + c]);
    rows.append(r);
  }
  return rows;
}

}  // namespace

TEST_F(ListingsTest, DataSectionsAgreeWithSizeA) {
  for (const std::string& name : elftest::FixtureNames()) {
    SCOPED_TRACE(name);
    std::string path = elftest::FixturePath(name);
    std::string out;
    std::string tool = elftest::HaveTool("size") ? "size" : "arm-none-eabi-size";
    // The skip leaves the whole test, not just this fixture.
    if (!elftest::RunCommand(tool + " -A " + path, &out)) GTEST_SKIP() << "size not installed";
    Open(path);
    // Class 2 is ELFCLASS64. The class is read from the current file, so this has to follow Open.
    Core::GetStaticInfo().AddrSize = ELF_GetFileClass(ELFW_GetCurrentFile()) == 2 ? 8 : 4;
    Lines().clear();
    ELFW_PrintDataSections(false);
    ASSERT_GE(Lines().size(), 6);
    EXPECT_EQ(Lines()[0], "Data sections:");
    QList<Row> rows = DataRows(Lines(), 0);
    // size -A: name, size, address of every section; the listing has the allocated ones.
    std::map<std::string, std::pair<U64, U64>> expected;
    std::istringstream in(out);
    std::string line;
    // The first two lines of size -A are the file name and the column headings.
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string n;
      U64 size = 0, addr = 0;
      if (words >> n >> size >> addr && n != "Total") expected[n] = {size, addr};
    }
    ASSERT_FALSE(rows.isEmpty());
    U64 sum = 0;
    for (const Row& r : rows) {
      auto it = expected.find(r.name.toStdString());
      // Stops before the iterator is dereferenced for a name that size did not list.
      ASSERT_NE(it, expected.end()) << r.name.toStdString();
      EXPECT_EQ(r.addr, it->second.second) << r.name.toStdString();
      // With at most one column filled, as checked below, the sum is that column's value. Zero is
      // accepted for sections that belong to no class.
      U64 nonzero = r.cols[0] + r.cols[1] + r.cols[2] + r.cols[3];
      EXPECT_TRUE(nonzero == 0 || nonzero == it->second.first) << r.name.toStdString();
      EXPECT_LE((r.cols[0] != 0) + (r.cols[1] != 0) + (r.cols[2] != 0) + (r.cols[3] != 0), 1);
      sum += nonzero;
    }
    // Names classified as size -A shows them: .text code, .bss zero-initialised, .data read-write.
    for (const Row& r : rows) {
      if (r.name == ".text") {
        EXPECT_EQ(r.cols[0], expected[".text"].first);
      } else if (r.name == ".bss") {
        EXPECT_EQ(r.cols[3], expected[".bss"].first);
      } else if (r.name == ".data") {
        EXPECT_EQ(r.cols[2], expected[".data"].first);
      }
    }
    // The total row sums the columns.
    QString total;
    for (const QString& l : Lines())
      if (l.trimmed().startsWith("Total:")) total = l;
    ASSERT_FALSE(total.isEmpty());
    QStringList parts = total.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}")));
    // The label and four sums: the total row has no address.
    ASSERT_EQ(parts.size(), 5) << total.toStdString();
    U64 totals = 0;
    for (int c = 1; c < 5; ++c) totals += Num(parts[c]);
    EXPECT_EQ(totals, sum);
    ELFW_Close();
  }
}

TEST_F(ListingsTest, SortedByNameOrInFileOrder) {
  Open(elftest::FixturePath("cm4_o0"));
  ELFW_PrintDataSections(true);
  QList<Row> sorted = DataRows(Lines(), 9);
  // Without this, DataRows would return the first listing's rows again, since its count of dashed
  // lines would already be past one when the second listing starts.
  Lines().clear();
  // What Elf.PrintSectionInfo(1) prints; its argument's check is the command's (program queries test).
  ELFW_PrintDataSections(false);
  QList<Row> fileOrder = DataRows(Lines(), 9);
  QStringList a, b;
  for (const Row& r : sorted) a << r.name;
  for (const Row& r : fileOrder) b << r.name;
  EXPECT_EQ(a, (QStringList{".bss", ".data", ".isr_vector", ".text"}));
  EXPECT_EQ(b, (QStringList{".isr_vector", ".text", ".data", ".bss"}));
  Lines().clear();
  ELFW_PrintDataSections(true);
  // Four section rows and six lines around them.
  EXPECT_EQ(Lines().size(), 4 + 4 + 2);
}

TEST_F(ListingsTest, ProgramSegmentsSumTheirSections) {
  elftest::ElfBuilder b;
  // Type, flags, address and contents: type 1 is PROGBITS, and flags 6, 2 and 3 mean allocated
  // code, read-only data and writable data.
  b.sections.push_back({".text", 1, 6, 0x1000, std::vector<U8>(0x40, 0)});
  b.sections.push_back({".rodata", 1, 2, 0x1040, std::vector<U8>(0x10, 0)});
  b.sections.push_back({".data", 1, 3, 0x2000, std::vector<U8>(0x20, 0)});
  // Type 8 is NOBITS: the section has no bytes in the file, so its size is given apart from the
  // empty contents.
  elftest::Section bss{".bss", 8, 3, 0x2020, {}};
  bss.nobitsSize = 0x30;
  b.sections.push_back(bss);
  elftest::Section noinit{".noinit", 8, 3, 0x2050, {}};
  noinit.nobitsSize = 0x8;
  b.sections.push_back(noinit);
  elftest::Section tbss{".my.bss.extra", 8, 3, 0x2058, {}};
  tbss.nobitsSize = 0x4;
  b.sections.push_back(tbss);
  b.sections.push_back({".init_array", 14, 3, 0x2060, std::vector<U8>(4, 0)});
  b.sections.push_back({".outside", 1, 2, 0x9000, std::vector<U8>(8, 0)});
  b.segments.push_back({1, 5, 1, 0x1000, 0x1000, 0x50, 0x50});
  b.segments.push_back({1, 6, 3, 0x2000, 0x2000, 0x20, 0x64});
  b.segments.push_back({1, 4, 0, 0x3000, 0x3000, 0, 0x10});
  elftest::TempFile file(b.Build());
  Open(file.path());
  ELFW_PrintProgramSegments();
  QStringList l = Lines();
  ASSERT_EQ(l.size(), 10) << l.join('\n').toStdString();
  EXPECT_EQ(l[0], "Program segments:");
  EXPECT_EQ(l[1], "  Address         Size         Code      RO Data      RW Data      ZI Data    Flg");
  EXPECT_EQ(l[3], " 00001000           80           64           16            0            0    R E");
  // .data 32 + .noinit 8 read-write, .bss and .my.bss.extra 52 zero-initialised; .init_array counts nowhere.
  EXPECT_EQ(l[4], " 00002000           92            0            0           40           52    RW");
  // A segment that holds no section still gets a row, with size 0 despite its 0x10 bytes of
  // memory.
  EXPECT_EQ(l[5], " 00003000            0            0            0            0            0    R");
  // 80 + 92 + 0 = 172; the 8 bytes of .outside are missing because no segment covers them.
  EXPECT_EQ(l[7], "   Total:          172           64           16           40           52");
  EXPECT_EQ(l[9],
            "For further information on ELF file data sections, execute command Elf.PrintSectionInfo(0).");

  Lines().clear();
  ELFW_PrintDataSections(false);
  QList<Row> rows = DataRows(Lines(), 9);
  QMap<QString, Row> byName;
  for (const Row& r : rows) byName.insert(r.name, r);
  // .noinit and .my.bss.extra have the same type and flags, yet one counts as read-write and the
  // other as zero-initialised.
  EXPECT_EQ(byName[".noinit"].cols[2], 8u);
  EXPECT_EQ(byName[".my.bss.extra"].cols[3], 4u);
  EXPECT_EQ(byName[".init_array"].cols[0] + byName[".init_array"].cols[1] + byName[".init_array"].cols[2] +
                byName[".init_array"].cols[3],
            0u);
  EXPECT_EQ(byName[".outside"].cols[1], 8u);  // listed, though in no segment
  EXPECT_EQ(byName[".outside"].addr, 0x9000u);
}

TEST_F(ListingsTest, NoProgramHeadersNoSegmentListing) {
  elftest::ElfBuilder b;
  b.sections.push_back({".text", 1, 6, 0x1000, std::vector<U8>(0x40, 0)});
  elftest::TempFile file(b.Build());
  // Calls ELFW_Open directly because a refusal is an accepted outcome here, while the fixture's
  // Open would report it as a failure.
  if (ELFW_Open(QString::fromUtf8(file.path())) != 0)
    GTEST_SKIP() << "the module refuses a file without segments";
  Lines().clear();
  ELFW_PrintProgramSegments();
  EXPECT_TRUE(Lines().isEmpty());
}
