// The disassembly export, as CSV and as assembler source, onto a disk that fills up part way: the command
// fails, the console tells why, and the file the export would have replaced stays as it was, with nothing
// left beside it. The disk is a small tmpfs; where none can be mounted the case is skipped with the reason.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "tests/foundation/save_failure.h"

namespace full_disk_export_test {

const QByteArray kOld(300, 'o');
constexpr qint64 kDisk = 32 * 1024;

TEST(FullDiskExport, DisassemblyCutShortFailsAndKeepsTheOldFile) {
  MainWindow();
  SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString project = WriteSimProject(dir, QStringLiteral("export.cvproj"),
                                          QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf"));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("cm4_o0.elf")));
  savefailure::SmallDisk disk(kDisk);
  if (!disk.IsMounted()) GTEST_SKIP() << disk.Why();
  const struct {
    const char* name;
    const char* options;
  } kinds[] = {{"program.csv", "EXPORT_AS_CSV"}, {"program.asm", "0"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The whole export is larger than the disk: it cannot fit, a cut file would be a real loss.
    const QString roomy = dir.filePath(QLatin1String(kind.name));
    ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"\", %2)").arg(roomy, kind.options)),
              QString());
    ASSERT_GT(QFileInfo(roomy).size(), kDisk);

    const QString full = disk.Path() + QLatin1Char('/') + QLatin1String(kind.name);
    QFile old(full);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(kOld);
    old.close();
    CLogFile log;
    const QString error =
        ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"\", %2)").arg(full, kind.options));
    EXPECT_TRUE(error.endsWith(QStringLiteral("Failed to export window contents."))) << error.toStdString();
    EXPECT_EQ(savefailure::ReadAll(full), kOld);
    EXPECT_EQ(savefailure::Entries(disk.Path()), QStringList{QLatin1String(kind.name)});
    const QStringList logged = log.Lines().filter(QStringLiteral("No space left on device"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(full)) << logged.first().toStdString();
    QFile::remove(full);
  }
}

}  // namespace full_disk_export_test
