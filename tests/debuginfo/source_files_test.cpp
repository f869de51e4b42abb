// Program source files: path numbers, registration from the line tables and unit file lists (checked
// against llvm-dwarfdump), name lookups, aliases, existence and the per-file code queries.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

#include <map>
#include <sstream>
#include <string>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"

namespace {

constexpr U32 kNone = 0xFFFFFFFFu;

struct SourceFilesTest : ::testing::Test {
  void TearDown() override {
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    ELF_ErrorCallback = nullptr;
  }
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
};

// djb2 over bytes, each taken as a signed 8-bit value.
U32 Djb2(const char* bytes) {
  U32 h = 5381;
  for (const char* p = bytes; *p; ++p)
    h = h * 33u + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*p)));
  return h;
}

QString Quoted(const QString& line) {
  qsizetype a = line.indexOf('"');
  qsizetype b = line.lastIndexOf('"');
  return a >= 0 && b > a ? line.mid(a + 1, b - a - 1) : QString();
}

// Every file-name entry of every line table as llvm-dwarfdump lists it: the candidate full paths of
// the entry (cleaned), of which the store must have registered one. A relative folder is below folder
// 0 of a version-5 table, else below the unit's DW_AT_comp_dir, which is any of compDirs here.
QList<QStringList> LineTableEntries(const std::string& path, const QStringList& compDirs) {
  std::string out;
  QList<QStringList> entries;
  if (!elftest::RunCommand("llvm-dwarfdump --debug-line " + path, &out)) return entries;
  QMap<int, QString> dirs;
  QString name;
  int version = 0;
  for (const QString& line : QString::fromStdString(out).split('\n')) {
    QString t = line.trimmed();
    if (t.startsWith("debug_line[")) dirs.clear();
    if (t.startsWith("version: ")) version = t.mid(9).toInt();
    static const QRegularExpression dirRe(QStringLiteral("^include_directories\\[\\s*(\\d+)\\]"));
    QRegularExpressionMatch m = dirRe.match(t);
    if (m.hasMatch()) dirs.insert(m.captured(1).toInt(), Quoted(t));
    if (t.startsWith("name: ")) name = Quoted(t);
    if (!t.startsWith("dir_index: ")) continue;
    int index = t.mid(11).toInt();
    QString dir = (version < 5 && index == 0) ? QString() : dirs.value(index);
    QString joined = QDir::isAbsolutePath(name) || dir.isEmpty() ? name : dir + "/" + name;
    QStringList candidates;
    if (QDir::isAbsolutePath(joined)) {
      candidates << QDir::cleanPath(joined);
    } else if (version >= 5 && QDir::isAbsolutePath(dirs.value(0))) {
      candidates << QDir::cleanPath(dirs.value(0) + "/" + joined);
    } else {
      candidates << QDir::cleanPath(joined);
      for (const QString& c : compDirs) candidates << QDir::cleanPath(c + "/" + joined);
    }
    entries.append(candidates);
  }
  return entries;
}

// Unit names, alone and joined with DW_AT_comp_dir; the folders themselves into compDirs.
QSet<QString> UnitPaths(const std::string& path, QStringList* compDirs) {
  std::string out;
  QSet<QString> paths;
  if (!elftest::RunCommand("llvm-dwarfdump --debug-info " + path, &out)) return paths;
  QString name;
  bool inUnit = false;
  for (const QString& line : QString::fromStdString(out).split('\n')) {
    QString t = line.trimmed();
    if (t.contains("DW_TAG_compile_unit")) {
      inUnit = true;
      name.clear();
    } else if (t.contains("DW_TAG_")) {
      inUnit = false;
    }
    if (!inUnit) continue;
    if (t.startsWith("DW_AT_name")) {
      name = Quoted(t);
      paths.insert(QDir::cleanPath(name));
    }
    if (t.startsWith("DW_AT_comp_dir")) {
      compDirs->append(Quoted(t));
      if (!name.isEmpty()) paths.insert(QDir::cleanPath(Quoted(t) + "/" + name));
    }
  }
  compDirs->removeDuplicates();
  return paths;
}

}  // namespace

TEST_F(SourceFilesTest, EquivalentPathsShareOneNumber) {
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {
      {"C:\\Src\\Main.c", "c:/src/main.c"},
      {"c:/src/./sub/../main.c", "c:/src/main.c"},
      {"a/./b/../c.c", "a/c.c"},
      {"src//common/x.c", "SRC/common/X.C"},
  };
  for (const Case& c : cases) EXPECT_EQ(ELFW_SrcPathToFileNo(c.a), ELFW_SrcPathToFileNo(c.b)) << c.a;
  EXPECT_NE(ELFW_SrcPathToFileNo("a/c.c"), ELFW_SrcPathToFileNo("b/c.c"));
  // Null and empty both name the empty text.
  EXPECT_EQ(ELFW_SrcPathToFileNo(nullptr), 5381u);
  EXPECT_EQ(ELFW_SrcPathToFileNo(""), 5381u);
  EXPECT_EQ(ELFW_SrcQPathToFileNo(QString()), 5381u);
  // Bytes above 0x7F are read one character per byte: 0xC4 is 'Ä', lower-cased 'ä', hashed as UTF-8.
  EXPECT_EQ(ELFW_SrcPathToFileNo("/src/\xC4.c"), Djb2("/src/\xC3\xA4.c"));
  EXPECT_EQ(ELFW_SrcPathToFileNo("/src/\xC4.c"), ELFW_SrcPathToFileNo("/src/\xE4.c"));
}

TEST_F(SourceFilesTest, RegisteredFilesAgreeWithTheLineTables) {
  if (!elftest::HaveTool("llvm-dwarfdump")) GTEST_SKIP() << "llvm-dwarfdump not installed";
  for (const std::string& name : elftest::FixtureNames()) {
    SCOPED_TRACE(name);
    std::string path = elftest::FixturePath(name);
    Open(name);
    QStringList compDirs;
    QSet<QString> unitPaths = UnitPaths(path, &compDirs);
    QList<QStringList> entries = LineTableEntries(path, compDirs);
    ASSERT_FALSE(entries.isEmpty());
    QSet<QString> known = unitPaths;
    for (const QStringList& candidates : entries) {
      U32 found = kNone;
      for (const QString& p : candidates) {
        known.insert(p);
        U32 n = ELFW_SrcQPathToFileNo(p);
        if (found == kNone && ELFW_IsKnownSrcFileNo(n)) {
          found = n;
          EXPECT_EQ(ELFW_GetSrcFilePath(n).toLower(), p.toLower());
          EXPECT_EQ(ELFW_GetSrcFileNo(p), n);
        }
      }
      EXPECT_NE(found, kNone) << candidates.join(" | ").toStdString();
    }
    // Nothing registered that neither a line table nor a unit names.
    QSet<QString> knownLower;
    for (const QString& p : known) knownLower.insert(p.toLower());
    QStringList registered = ELFW_GetSrcFilePaths();
    for (const QString& p : registered) EXPECT_TRUE(knownLower.contains(p.toLower())) << p.toStdString();
    EXPECT_GT(registered.size(), 3);
  }
}

TEST_F(SourceFilesTest, UnitPathsResolveAgainstTheLineTableFolderOnlyForVersion5Tables) {
  // cm4_o0: version-5 units whose line tables are version 3; their relative names stay as they are
  // (the unit folder is "."), and no entry 1 of an old table is taken for a folder.
  Open("cm4_o0");
  EXPECT_TRUE(ELFW_IsKnownSrcFileNo(ELFW_SrcPathToFileNo("src/common/main.c")));
  for (const QString& p : ELFW_GetSrcFilePaths())
    EXPECT_FALSE(p.startsWith("src/common/src/")) << p.toStdString();
  ELFW_Close();
  // rv32imac: libgcc units with version-5 line tables whose first folder is absolute.
  if (!elftest::HaveTool("llvm-dwarfdump")) GTEST_SKIP() << "llvm-dwarfdump not installed";
  Open("rv32imac");
  QMutexLocker lock(&ELFW_Lock);
  const ELFW_STATE& s = ELFW_State();
  int resolved = 0;
  for (qsizetype i = 0; i < s.CompileUnitList.size(); ++i) {
    QString name = QString::fromUtf8(ELF_GetSymbolRawName(s.CompileUnitList[i]));
    QString text = name;
    bool changed = ELFW_ResolveCuSrcPath(static_cast<int>(i), text);
    EXPECT_EQ(changed, !QDir::isAbsolutePath(name) && text != name);
    if (!changed) continue;
    ++resolved;
    EXPECT_TRUE(QDir::isAbsolutePath(text)) << text.toStdString();
    EXPECT_TRUE(text.endsWith("/" + name));
    EXPECT_TRUE(ELFW_IsKnownSrcFileNo(ELFW_SrcQPathToFileNo(text))) << text.toStdString();
  }
  EXPECT_GT(resolved, 0);
}

// The folder the load keeps for each unit is the first entry of a version 5 line table's folder list, as
// llvm-dwarfdump reads it, and empty for older tables.
TEST_F(SourceFilesTest, UnitLineTableFoldersKeptByTheLoadAgreeWithLlvmDwarfdump) {
  if (!elftest::HaveTool("llvm-dwarfdump")) GTEST_SKIP() << "llvm-dwarfdump not installed";
  for (const char* fixture : {"rv32imac", "cm4_o0", "cm4_cxxo2", "cm0p_dwarf4"}) {
    SCOPED_TRACE(fixture);
    std::string dump;
    ASSERT_TRUE(elftest::RunCommand(
        "llvm-dwarfdump --debug-line " + elftest::FixturePath(fixture) + " 2>/dev/null", &dump));
    // Per line table offset: the folder expected.
    std::map<U64, std::string> expected;
    const QRegularExpression table(QStringLiteral("^debug_line\\[0x([0-9a-f]+)\\]$"));
    const QRegularExpression version(QStringLiteral("^\\s*version: (\\d+)$"));
    const QRegularExpression first(QStringLiteral("^include_directories\\[\\s*0\\] = .*\"(.*)\"$"));
    U64 offset = ~0ull;
    int tableVersion = 0;
    for (const QString& line : QString::fromStdString(dump).split(QLatin1Char('\n'))) {
      if (auto m = table.match(line); m.hasMatch()) {
        offset = m.captured(1).toULongLong(nullptr, 16);
        tableVersion = 0;
        expected[offset] = "";
      } else if (auto v = version.match(line); v.hasMatch() && offset != ~0ull && tableVersion == 0) {
        tableVersion = v.captured(1).toInt();
      } else if (auto f = first.match(line); f.hasMatch() && offset != ~0ull && tableVersion >= 5) {
        expected[offset] = f.captured(1).toStdString();
      }
    }
    ASSERT_FALSE(expected.empty());
    Open(fixture);
    ELF_FILE* file = ELFW_State().CurrentFile;
    const U64 units = ELF_GetDieListCount(file, ELF_DIE_LIST_UNITS);
    ASSERT_GT(units, 0u);
    for (U64 u = 0; u < units; ++u) {
      Dwarf_Die unit = ELF_GetDieListEntry(file, ELF_DIE_LIST_UNITS, u);
      ASSERT_NE(unit, nullptr);
      const char* dir = nullptr;
      ASSERT_TRUE(ELF_GetUnitFirstLineDir(file, ELF_GetDieKey(unit), &dir));
      bool found = false;
      const U64 lines = ELF_GetOwnAttrInt(unit, DW_AT_stmt_list, &found);
      EXPECT_EQ(std::string(dir), found ? expected[lines] : std::string()) << "unit " << u;
    }
    ELFW_Close();
  }
}

TEST_F(SourceFilesTest, LookupsByNameCaseAndAlias) {
  Open("cm0p_dwarf4");
  U32 compute = ELFW_GetSrcFileNo(QStringLiteral("src/common/compute.c"));
  ASSERT_NE(compute, kNone);
  EXPECT_EQ(ELFW_GetSrcFileNo(QStringLiteral("SRC\\Common\\Compute.C")), compute);
  EXPECT_EQ(ELFW_GetSrcFileNo(QStringLiteral("/elsewhere/COMPUTE.c")), compute);  // by file name
  EXPECT_EQ(ELFW_GetSrcFileNo(QString()), kNone);
  EXPECT_EQ(ELFW_GetSrcFileNo(QStringLiteral("/elsewhere/none.c")), kNone);
  EXPECT_EQ(ELFW_FindSrcFileByName(QStringLiteral("compute.C")), compute);
  EXPECT_EQ(ELFW_CountSrcFilesNamed(QStringLiteral("util.c")), 0);
  {
    QMutexLocker lock(&ELFW_Lock);
    ELFW_AddLineTableSrcFiles("a/util.c");
    ELFW_AddLineTableSrcFiles("b/util.c");
    ELFW_AddLineTableSrcFiles("A/Util.c");  // same number as a/util.c: the first path keeps it
  }
  EXPECT_EQ(ELFW_CountSrcFilesNamed(QStringLiteral("UTIL.C")), 2);
  // The counts are kept between questions: a file added later is counted too.
  {
    QMutexLocker lock(&ELFW_Lock);
    ELFW_AddLineTableSrcFiles("c/UTIL.C");
  }
  EXPECT_EQ(ELFW_CountSrcFilesNamed(QStringLiteral("util.c")), 3);
  EXPECT_EQ(ELFW_CountSrcFilesNamed(QStringLiteral("compute.c")), 1);
  EXPECT_EQ(ELFW_GetSrcFilePath(ELFW_SrcPathToFileNo("A/Util.c")), "a/util.c");
  EXPECT_EQ(ELFW_GetFileNameOfPath(QStringLiteral("x/y/Name.c")), "Name.c");

  // Existence: the fixture sources are found below the fixture folder.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(CORVANE_FIXTURE_DIR), 0);
  EXPECT_TRUE(ELFW_SrcFileExists(compute));
  U32 missing = kNone;
  QString missingPath;
  for (const QString& p : ELFW_GetSrcFilePaths())
    if (p.startsWith("/build/")) missingPath = p, missing = ELFW_SrcQPathToFileNo(p);
  ASSERT_NE(missing, kNone) << "cm0p_dwarf4 names libgcc sources of the tool-chain build";
  EXPECT_FALSE(ELFW_SrcFileExists(missing));
  EXPECT_FALSE(ELFW_SrcFileExists(12345));  // not registered
  // An alias for an existing file is ignored; one for a missing file makes it count as existing.
  ELFW_AddSrcFileAlias(QStringLiteral("src/common/compute.c"), QStringLiteral("/tmp/other.c"));
  EXPECT_EQ(ELFW_GetSrcFileNo(QStringLiteral("/tmp/other.c")), kNone);
  ELFW_AddSrcFileAlias(missingPath, QStringLiteral("/tmp/replacement/chosen.S"));
  EXPECT_EQ(ELFW_GetSrcFileNo(QStringLiteral("/tmp/replacement/chosen.S")), missing);
  EXPECT_TRUE(ELFW_SrcFileExists(missing));
  EXPECT_EQ(ELFW_GetSrcFilePath(missing), missingPath);
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(SourceFilesTest, FileCodeQueriesKeepDerivedListsApart) {
  static U32 builds = 0;
  builds = 0;
  ELFW_PART_HOOKS hooks = {};
  hooks.BuildFileAddrRanges = [] { ++builds; };
  ELFW_SetPartHooks(&hooks);
  Open("cm4_o2");
  ELFW_ExpandAll();
  builds = 0;
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  U32 n = ELFW_GetSrcFileNo(QStringLiteral("src/common/compute.c"));
  ASSERT_NE(n, kNone);
  // Two functions of the file with code ranges, and an inlined instance that must not count.
  QList<U64> functions;
  for (U64 f : s.DwarfFunctionList) {
    ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    if (r.first != 0 && r.second != 0 && functions.size() < 2) functions.append(f);
  }
  ASSERT_EQ(functions.size(), 2);
  ASSERT_FALSE(s.InlinedSubroutineList.isEmpty());
  ELFW_ADDR_RANGE r0 = ELFW_GetSymbolAddrRange(functions[0]);
  ELFW_ADDR_RANGE r1 = ELFW_GetSymbolAddrRange(functions[1]);
  U64 lo = std::min(r0.first, r1.first) - 16;
  U64 hi = std::max(r0.first + r0.second, r1.first + r1.second) + 32;
  s.FileFunctions.insert(n, functions[0]);
  s.FileFunctions.insert(n, s.InlinedSubroutineList.first());
  s.FileFunctions.insert(n, functions[1]);
  s.FileAddrRanges.insert(n, {ELFW_ADDR_RANGE(lo, hi - lo)});
  s.FileAddrRange.insert(n, ELFW_ADDR_RANGE(lo, hi - lo));
  // Another registered file whose number is n + 1 keeps its own entry.
  ELFW_AddLineTableSrcFiles("neighbour.c");
  s.PathTable.insert(n + 1, QStringLiteral("neighbour.c"));
  s.FileAddrRanges.insert(n + 1, {ELFW_ADDR_RANGE(0x100, 0x10)});
  s.FileAddrRanges.insert(n + 2, {ELFW_ADDR_RANGE(0x200, 0x20)});

  EXPECT_EQ(ELFW_GetSrcFileAddrRange(n), ELFW_ADDR_RANGE(lo, hi - lo));
  EXPECT_EQ(builds, 0u);  // tables present: no rebuild
  QList<ELF_SYM_HANDLE> listed = ELFW_GetSrcFileFunctions(n);
  EXPECT_EQ(listed.first(), functions[1]);  // most recently added first
  EXPECT_EQ(listed.size(), 3);

  QList<ELFW_ADDR_RANGE> fr = ELFW_GetSrcFileFunctionRanges(n);
  QList<ELFW_ADDR_RANGE> expected = {r0, r1};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fr, expected);
  QList<ELFW_ADDR_RANGE> other = ELFW_GetSrcFileOtherCodeRanges(n);
  U64 covered = 0;
  for (const ELFW_ADDR_RANGE& r : other) {
    covered += r.second;
    for (const ELFW_ADDR_RANGE& f : fr)
      EXPECT_TRUE(r.first + r.second <= f.first || r.first >= f.first + f.second);
  }
  U64 overlap = (r0.first < r1.first + r1.second && r1.first < r0.first + r0.second) ? 1 : 0;
  ASSERT_EQ(overlap, 0u);
  EXPECT_EQ(covered, (hi - lo) - r0.second - r1.second);
  EXPECT_EQ(ELFW_GetSrcFileCodeSize(n), hi - lo);
  // The neighbours' entries are untouched by the derived lists.
  EXPECT_EQ(ELFW_GetSrcFileAddrRanges(n + 1), (QList<ELFW_ADDR_RANGE>{ELFW_ADDR_RANGE(0x100, 0x10)}));
  EXPECT_EQ(s.FileAddrRanges.value(n + 2), (QList<ELFW_ADDR_RANGE>{ELFW_ADDR_RANGE(0x200, 0x20)}));

  // A file without functions: no function ranges, the other code is all its code.
  U32 lonely = ELFW_SrcPathToFileNo("neighbour.c");
  s.FileAddrRanges.insert(lonely, {ELFW_ADDR_RANGE(0x300, 0x30)});
  EXPECT_TRUE(ELFW_GetSrcFileFunctionRanges(lonely).isEmpty());
  EXPECT_EQ(ELFW_GetSrcFileOtherCodeRanges(lonely), (QList<ELFW_ADDR_RANGE>{ELFW_ADDR_RANGE(0x300, 0x30)}));
  // Unregistered numbers answer empty.
  EXPECT_EQ(ELFW_GetSrcFileAddrRange(777), ELFW_ADDR_RANGE(0, 0));
  EXPECT_TRUE(ELFW_GetSrcFileFunctions(777).isEmpty());
  EXPECT_EQ(ELFW_GetSrcFileInstCount(n), 0u);  // no core support loaded
  EXPECT_EQ(ELFW_GetSrcFileLineCount(n), 0u);
}

TEST_F(SourceFilesTest, RangesAreBuiltOnFirstUseAndEverythingIsEmptyAfterClose) {
  static U32 builds = 0;
  builds = 0;
  ELFW_PART_HOOKS hooks = {};
  hooks.BuildFileAddrRanges = [] { ++builds; };
  ELFW_SetPartHooks(&hooks);
  Open("cm4_o0");
  EXPECT_EQ(builds, 0u);  // left to the first question
  U32 n = ELFW_GetSrcFileNo(QStringLiteral("src/common/main.c"));
  ELFW_GetSrcFileAddrRange(n);
  EXPECT_EQ(builds, 1u);
  ELFW_GetSrcFileAddrRanges(n);
  ELFW_GetSrcFileCodeSize(n);
  EXPECT_EQ(builds, 1u);  // built once, even when it left the tables empty
  ELFW_Close();
  EXPECT_FALSE(ELFW_IsKnownSrcFileNo(n));
  EXPECT_EQ(ELFW_GetSrcFileNo(QStringLiteral("src/common/main.c")), kNone);
  EXPECT_TRUE(ELFW_GetSrcFilePaths().isEmpty());
  EXPECT_TRUE(ELFW_GetSrcFilePath(n).isEmpty());
  EXPECT_FALSE(ELFW_SrcFileExists(n));
  EXPECT_TRUE(ELFW_GetSrcFileAddrRanges(n).isEmpty());
  EXPECT_EQ(ELFW_GetSrcFileCodeSize(n), 0u);
}

namespace {

// The source paths in the order the store registered them.
std::vector<std::string> RegisteredPaths() {
  std::vector<std::string> out;
  const ELFW_STATE& s = ELFW_State();
  for (U32 n : s.PathOrder) out.push_back(s.PathTable.value(n).toStdString());
  return out;
}

}  // namespace

// The loaders hand the open each unit's line-table names as they read its header: the store registers the
// same paths in the same order as from every unit's list read again from its table (the loaders' lists are
// given once), with several loaders, one, and on damaged copies.
TEST_F(SourceFilesTest, UnitFileNamesFromTheLoadersRegisterAsTheTablesLists) {
  std::vector<std::string> names = elftest::FixtureNames();
  for (const char* more : {"cm4_cxxo2", "cm4_store_selfsib", "cm4_cxxo2_lastsib", "cm4_fuzz_nestedsib"})
    names.push_back(more);
  for (const std::string& name : names) {
    for (U32 threads : {1u, 3u}) {
      SCOPED_TRACE(name + " threads " + std::to_string(threads));
      ELF_SetLoadThreads(threads);
      if (ELFW_Open(QString::fromStdString(elftest::FixturePath(name))) != 0) continue;
      QMutexLocker lock(&ELFW_Lock);
      const std::vector<std::string> loaded = RegisteredPaths();
      ELFW_STATE& s = ELFW_State();
      s.PathTable.clear();
      s.PathOrder.clear();
      s.FileNameTable.clear();
      ELF_GetSrcLineFileNames(s.CurrentFile, [](const char* path) { ELFW_AddLineTableSrcFiles(path); });
      ELFW_AddDebugInfoSrcFiles();
      EXPECT_EQ(loaded, RegisteredPaths());
      lock.unlock();
      ELFW_Close();
    }
  }
  ELF_SetLoadThreads(0);
}
