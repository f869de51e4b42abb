// The store on a program built with gcc -gsplit-dwarf at DWARF 5 and 4 (tests/firmware/build_store.sh): the
// program keeps skeleton units and its line table, the units' entries are in .dwo files beside it. The
// lines at the statement rows are gdb-multiarch's (store_answers.py), with or without the .dwo files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "debuginfo/line_table.h"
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

TEST_P(StoreSplitDwarfTest, LinesAtStatementRowsAgreeWithGdb) {
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(GetParam()))), 0);
  U32 compared = 0;
  for (const auto& [key, text] : ReadGdb(GetParam(), "gdb-lines")) {
    if (key.rfind("pc 0x", 0) != 0) continue;
    const U64 pc = std::stoull(key.substr(5), nullptr, 16);
    const GdbLine want = ParseGdbLine(text);
    // At the start of a statement row: the store's choice among rows that are no statement is its own.
    if (want.line == 0 || want.start != pc || !ELFW_IsLineStartAddr(pc)) continue;
    const CSrcLoc loc = ELFW_GetSrcLocAt(pc);
    EXPECT_EQ(loc.Line, want.line) << std::hex << pc;
    EXPECT_EQ(ELFW_GetSrcFilePath(loc.FileNo).toStdString(), want.file) << std::hex << pc;
    ++compared;
  }
  EXPECT_GT(compared, 40u);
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

// The units' entries are in the .dwo files: an open says once, in the console, whether they were found and
// that they are not read, naming the file looked for when it is missing, and never blames a damaged section
// (as it did for DWARF 4).
TEST_P(StoreSplitDwarfTest, SplitUnitsAreReportedOnceNamingTheFileLookedFor) {
  const QString program = QString::fromStdString(elftest::FixturePath(GetParam()));
  QStringList lines = OpenAndListSplitLines(program);
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines[0].contains(QLatin1String("Split debugging information is not read (3 units")))
      << lines[0].toStdString();
  // The program alone, its .dwo files left behind.
  const QString alone = QDir::temp().filePath(QStringLiteral("corvane-split-%1-%2.elf")
                                                  .arg(QCoreApplication::applicationPid())
                                                  .arg(QString::fromLatin1(GetParam())));
  QFile::remove(alone);
  ASSERT_TRUE(QFile::copy(program, alone));
  lines = OpenAndListSplitLines(alone);
  QFile::remove(alone);
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  const QString wanted =
      QStringLiteral("Split debugging information not found: ./bin/%1-start.dwo (3 of 3 units")
          .arg(QString::fromLatin1(GetParam()));
  EXPECT_TRUE(lines[0].contains(wanted)) << lines[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, StoreSplitDwarfTest, ::testing::Values("cm4_split5", "cm4_split4"));

}  // namespace
