// The store on a program built with gcc -gsplit-dwarf at DWARF 5 and 4 (tests/firmware/build_store.sh): the
// program keeps skeleton units and its line table, the units' entries are in .dwo files beside it. Lines,
// functions, globals and locals are gdb-multiarch's (store_answers.py), which reads the .dwo files too.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <regex>
#include <sstream>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "foundation/log.h"
#include "store_answers.h"
#include "store_test_base.h"

namespace {

using elftest::GdbLine;
using elftest::ParseGdbLine;
using elftest::ReadGdb;

struct StoreSplitDwarfTest : elftest::StoreTestBase, ::testing::WithParamInterface<const char*> {};
struct StoreSplitDwarfOnlyTest : elftest::StoreTestBase {};

TEST_P(StoreSplitDwarfTest, LinesAtStatementRowsAgreeWithGdb) {
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(GetParam()))), 0);
  std::set<U64> statements;
  for (U32 i = 0; i < ELF_GetSrcLineCount(); ++i) {
    ELF_SRC_LINE row;
    if (ELF_GetSrcLine(ELFW_GetCurrentFile(), i, &row) == 0 && (row.flags & 2))
      statements.insert(row.address);
  }
  U32 compared = 0;
  for (const auto& [key, text] : ReadGdb(GetParam(), "gdb-lines")) {
    if (key.rfind("pc 0x", 0) != 0) continue;
    const U64 pc = std::stoull(key.substr(5), nullptr, 16);
    const GdbLine want = ParseGdbLine(text);
    // At the start of a statement row: the store's choice among rows that are no statement is its own.
    if (want.line == 0 || want.start != pc || !statements.count(pc)) continue;
    const CSrcLoc loc = ELFW_GetSrcLocAt(pc);
    EXPECT_EQ(loc.Line, want.line) << std::hex << pc;
    EXPECT_EQ(ELFW_GetSrcFilePath(loc.FileNo).toStdString(), want.file) << std::hex << pc;
    ++compared;
  }
  EXPECT_GT(compared, 40u);
}

// gdb's "info functions" / "info variables" answers of the program's own sources: name and declaration line.
std::map<std::string, U32> GdbDeclared(const char* program, bool functions) {
  const std::string text = ReadGdb(program, "gdb-symbols")[""];
  const size_t split = text.find("All defined variables:");
  std::istringstream in(functions ? text.substr(0, split) : text.substr(split));
  std::map<std::string, U32> out;
  bool ours = false;
  const std::regex entry(R"(^(\d+):\t.*?([A-Za-z_][A-Za-z0-9_]*)(\(.*\))?(\[\d+\])?;$)");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("File ", 0) == 0)
      ours = line.rfind("File src/", 0) == 0 || line.rfind("File ./src/", 0) == 0;
    std::smatch m;
    // Members are named by their class: only the functions and variables of a file scope are compared.
    if (ours && line.find("::") == std::string::npos && std::regex_match(line, m, entry))
      out[m[2]] = static_cast<U32>(std::stoul(m[1]));
  }
  return out;
}

// The split units' entries are read: every function and global gdb lists from the program's sources is
// the store's, from its debugging entry, declared on gdb's line; the locals gdb names at a PC are in scope.
void ExpectGdbsSymbols(const QString& path, const char* program) {
  ASSERT_EQ(ELFW_Open(path), 0);
  const std::map<std::string, U32> functions = GdbDeclared(program, true);
  const std::map<std::string, U32> globals = GdbDeclared(program, false);
  ASSERT_GE(functions.size(), 6u);
  ASSERT_GE(globals.size(), 7u);
  std::map<std::string, U32> gotFunctions, gotGlobals;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
    if (ELFW_GetSymbolTag(f) == 46) gotFunctions[ELFW_PlainSymbolName(f).toStdString()] = ELF_GetDeclLine(f);
  for (ELF_SYM_HANDLE g : ELFW_GlobalVariables())
    gotGlobals[ELFW_PlainSymbolName(g).toStdString()] = ELF_GetDeclLine(g);
  for (const auto& [name, line] : functions) {
    EXPECT_TRUE(gotFunctions.count(name)) << name;
    EXPECT_EQ(gotFunctions[name], line) << name;
  }
  for (const auto& [name, line] : globals) {
    EXPECT_TRUE(gotGlobals.count(name)) << name;
    EXPECT_EQ(gotGlobals[name], line) << name;
  }
  U32 compared = 0;
  for (const auto& [key, text] : ReadGdb(program)) {
    if (key.rfind("scope 0x", 0) != 0) continue;
    ELFW_SetScopePC(std::stoull(key.substr(8), nullptr, 16));
    QSet<QString> names;
    for (ELF_SYM_HANDLE h : ELFW_GetScopeLocals(true)) names.insert(ELFW_PlainSymbolName(h));
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Symbol ", 0) != 0 || line.find(" is a function") != std::string::npos) continue;
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_TRUE(names.contains(QString::fromStdString(name))) << key << ": " << name;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10u);
}

// A folder of the test's own, removed with it.
struct TempFolder {
  QString path = QDir::temp().filePath(
      QStringLiteral("corvane-split-%1-%2").arg(QCoreApplication::applicationPid()).arg(++Count()));
  TempFolder() { QDir().mkpath(path); }
  ~TempFolder() { QDir(path).removeRecursively(); }
  QString Copy(const std::string& from, const QString& name) const {
    const QString to = QDir(path).filePath(name);
    EXPECT_TRUE(QFile::copy(QString::fromStdString(from), to)) << name.toStdString();
    return to;
  }
  static int& Count() {
    static int n = 0;
    return n;
  }
};

std::string BinPath(const std::string& name) {
  const std::string elf = elftest::FixturePath("cm4_split5");
  return elf.substr(0, elf.rfind('/') + 1) + name;
}

TEST_P(StoreSplitDwarfTest, FunctionsGlobalsAndLocalsFromDwoFilesAgreeWithGdb) {
  ExpectGdbsSymbols(QString::fromStdString(elftest::FixturePath(GetParam())), GetParam());
}

// The same program with its units packed into program.dwp (llvm-dwp), alone in a folder. gdb 13 crashes on
// these packages, so the answers are those it gives from the .dwo files, which hold the same units.
TEST_P(StoreSplitDwarfTest, FunctionsGlobalsAndLocalsFromPackageAgreeWithGdb) {
  const std::string name = std::string(GetParam()) + "_dwp.elf";
  TempFolder folder;
  const QString program = folder.Copy(BinPath(name), QString::fromStdString(name));
  folder.Copy(BinPath(name + ".dwp"), QString::fromStdString(name + ".dwp"));
  ExpectGdbsSymbols(program, GetParam());
}

QStringList& ConsoleLines() {
  static QStringList lines;
  return lines;
}

void ConsoleSink(const QString& text, I32) { ConsoleLines().append(text); }

// The console lines of one open that name split debugging information or a damaged section.
QStringList OpenAndListSplitLines(const QString& program) {
  ConsoleLines().clear();
  Log_SetConsoleSink(&ConsoleSink);
  EXPECT_EQ(ELFW_Open(program), 0);
  Log_SetConsoleSink(nullptr);
  ELFW_Close();
  QStringList out;
  for (const QString& line : ConsoleLines())
    if (line.contains(QLatin1String("plit debugging")) || line.contains(QLatin1String("damaged")))
      out.append(line);
  return out;
}

// An open says once, in the console, which split units it could not read and why, naming the file looked
// for when it is missing, and never blames a damaged section; nothing when every unit was read.
TEST_P(StoreSplitDwarfTest, UnreadSplitUnitsAreReportedOnceNamingTheFile) {
  const QString program = QString::fromStdString(elftest::FixturePath(GetParam()));
  QStringList lines = OpenAndListSplitLines(program);
  EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
  // The program alone, its .dwo files left behind.
  TempFolder folder;
  lines = OpenAndListSplitLines(folder.Copy(elftest::FixturePath(GetParam()), QStringLiteral("alone.elf")));
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  const QString wanted =
      QStringLiteral(
          "Split debugging information not found: ./bin/%1-start.dwo (3 of 3 units; no alone.elf.dwp")
          .arg(QString::fromLatin1(GetParam()));
  EXPECT_TRUE(lines[0].contains(wanted)) << lines[0].toStdString();
}

// Damaged or wrong .dwo files beside the program: the open goes on without their units, says which file
// could not be read and why, and never crashes; a file whose entries only are damaged is read as far as
// the load can.
TEST_F(StoreSplitDwarfOnlyTest, DamagedDwoFilesAreReportedAndNeverCrash) {
  QFile source(QString::fromStdString(BinPath("cm4_split5-values.dwo")));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray good = source.readAll();
  const int infoAt = good.indexOf(QByteArray("\x05\x00\x05\x04", 4)) - 4;  // the split unit's header
  ASSERT_GT(infoAt, 0);
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* why;  // in the console line; null: the join may take the file
  };
  QByteArray flipped = good;
  for (int i = infoAt + 24; i < infoAt + 400 && i < flipped.size(); i += 7)
    flipped[i] = char(flipped[i] ^ 0x5a);
  QByteArray longUnit = good;
  longUnit[infoAt + 1] = char(0x7f);
  QFile other(QString::fromStdString(BinPath("cm4_split5-start.dwo")));
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  const Case cases[] = {
      {"empty", QByteArray(), "not an ELF file"},
      {"cut in the header", good.left(40), "not an ELF file"},
      {"cut in the sections", good.left(good.size() / 2), ""},
      {"another unit's file", other.readAll(), "no unit with the id"},
      {"unit longer than its section", longUnit, ""},
      {"flipped entry bytes", flipped, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const QString program = folder.Copy(elftest::FixturePath("cm4_split5"), QStringLiteral("p.elf"));
    folder.Copy(BinPath("cm4_split5-start.dwo"), QStringLiteral("cm4_split5-start.dwo"));
    folder.Copy(BinPath("cm4_split5-rb.dwo"), QStringLiteral("cm4_split5-rb.dwo"));
    QFile bad(QDir(folder.path).filePath(QStringLiteral("cm4_split5-values.dwo")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(c.bytes);
    bad.close();
    const QStringList lines = OpenAndListSplitLines(program);
    if (!c.why) continue;
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        lines[0].contains(QStringLiteral("not read from %1: %2").arg(bad.fileName(), QLatin1String(c.why))))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("(1 of 3 units)"))) << lines[0].toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, StoreSplitDwarfTest, ::testing::Values("cm4_split5", "cm4_split4"));

// The same sources split by clang (DWARF 5 at -O2, 4 at -O0): its own forms in skeletons and split units.
struct StoreSplitDwarfClangTest : StoreSplitDwarfTest {};

TEST_P(StoreSplitDwarfClangTest, FunctionsGlobalsAndLocalsAgreeWithGdb) {
  ExpectGdbsSymbols(QString::fromStdString(elftest::FixturePath(GetParam())), GetParam());
  EXPECT_TRUE(OpenAndListSplitLines(QString::fromStdString(elftest::FixturePath(GetParam()))).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Programs, StoreSplitDwarfClangTest,
                         ::testing::Values("cm4_split5_clang", "cm4_split4_clang"));

}  // namespace
