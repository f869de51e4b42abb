// The code profile export as a project script, the console and the code profile window reach it: the
// commands Export.CodeProfile and Profile.ExportCSV with the three CSV kinds and the report, their errors,
// and the window's filters in what is written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "commands/command_registry.h"
#include "core/code_profile.h"
#include "core/exec_counters.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_export_dialog.h"
#include "ui/windows/profile/code_profile_window.h"

namespace profile_export_test {

// An empty result means the command succeeded, which is what the tests compare against.
QString ConsoleError(const QString& line) { return ConsoleErrorOf(line); }

// Runs the Python checker on one CSV against the demo program and returns what it prints. Callers
// accept only output that begins with "OK ". The exit code and the error stream are not read, so a
// script that cannot start or dies early gives text without that prefix and fails the caller's
// expectation.
QString Check(const char* kind, const QString& csv) {
  QProcess p;
  p.start(QStringLiteral("python3"),
          {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_profile/check_export_csv.py"),
           QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"), QString::fromLatin1(kind), csv,
           QStringLiteral(CORVANE_FIXTURE_DIR)});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The instruction rows' fetch counts by address (upper-case hexadecimal), read by Python's csv module.
QHash<QString, QString> FetchCounts(const QString& csv) {
  QProcess p;
  // The script skips the header row and prints columns 3 and 5 with a space between, so a row for
  // main prints as "00000828 5" and is stored as key "00000828" with value "5". An address without
  // a row yields an empty string, which differs from "0": an expectation of "0" also proves that
  // the row was written.
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import csv,sys\nfor r in list(csv.reader(open(sys.argv[1], newline='')))[1:]:\n"
                          "    print(r[3], r[5])"),
           csv});
  p.waitForFinished(60000);
  QHash<QString, QString> counts;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    counts.insert(line.section(' ', 0, 0), line.section(' ', 1, 1));
  return counts;
}

// Writes a project script, opens it and reports whether the demo program came up. The body runs
// inside OnProjectLoad after File.Open, so its commands can rely on the program having been
// requested first; it must hold complete script statements.
bool OpenProjectWith(const QTemporaryDir& dir, const QString& body) {
  const QString path = dir.filePath(QStringLiteral("export.cvproj"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  // The temporary stream flushes when it is destroyed at the end of this statement, so the whole
  // script is in the file before it is closed.
  QTextStream(&f) << "void OnProjectLoad (void) {\n  Project.SetDevice (\"CVSIM-M4F\");\n"
                  << "  Project.AddRootPath (\"" << CORVANE_FIXTURE_DIR << "\");\n"
                  << "  File.Open (\"" << CORVANE_FIXTURE_DIR << "/bin/demo_cm4.elf\");\n"
                  << body << "}\n";
  f.close();
  // A finding of the load (a script error) is printed, not asked about.
  SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0);
  MainWindow()->show();
  bool opened = false;
  // Connected before the command runs, since the signal may arrive while it executes. The flag
  // stays set once the demo program has been seen, whatever file is reported later.
  auto c = QObject::connect(MainWindow(), &CMainWindow::ProgramFileOpened, [&](const QString& p) {
    opened = opened || p.endsWith(QLatin1String("demo_cm4.elf"));
  });
  const int result = CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path);
  // A failed command skips the wait, which could otherwise last the full two minutes.
  const bool done = result == 0 && WaitFor([&] { return opened; }, 120000);
  // The lambda refers to a local variable, so the connection must not outlive this function.
  QObject::disconnect(c);
  EXPECT_EQ(Script_GetLastError().toStdString(), "");
  return done;
}

TEST(ProfileExport, ProjectScriptWritesTheThreeCsvKindsAndTheReport) {
  MainWindow();
  QTemporaryDir dir;
  const QString d = dir.path();
  // The single arg call replaces each %1, so all four exports go into the temporary folder.
  ASSERT_TRUE(
      OpenProjectWith(dir, QStringLiteral("  Export.CodeProfile (\"%1/report.txt\", 0, \"\");\n"
                                          "  Profile.ExportCSV (\"%1/funcs.csv\", CSV_FUNCS, 0, \"\");\n"
                                          "  Profile.ExportCSV (\"%1/lines.csv\", CSV_LINES, 0, \"\");\n"
                                          "  Profile.ExportCSV (\"%1/insts.csv\", CSV_INSTS, 0, \"\");\n")
                               .arg(d)));
  // The instruction CSV is the script's last export, so waiting for it covers the three before it.
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(dir.filePath(QStringLiteral("insts.csv"))); }, 120000));
  for (const char* kind : {"funcs", "lines", "insts"}) {
    const QString out = Check(kind, dir.filePath(QString::fromLatin1(kind) + ".csv"));
    EXPECT_TRUE(out.startsWith(QLatin1String("OK "))) << kind << ":\n" << out.toStdString();
  }
  QFile report(dir.filePath(QStringLiteral("report.txt")));
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(report.readAll());
  EXPECT_TRUE(text.startsWith(QLatin1String("Corvane Code Profile Report\n\nProject:       ")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("Application:   ") +
                            QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf")));
  EXPECT_TRUE(text.contains(QLatin1String("\n  main()"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("Code Profile Summary")));
}

// Separates two failures: a path that cannot be created, and one that opens but cannot be written.
TEST(ProfileExport, BadPathsFailTheCommand) {
  MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(OpenProjectWith(dir, QString()));
  // Below a file, where no folder can be made.
  QFile plain(dir.filePath(QStringLiteral("plain")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const QString invalid = dir.filePath(QStringLiteral("plain/out.csv"));
  EXPECT_TRUE(ConsoleError(QStringLiteral("Profile.ExportCSV(\"%1\", 0, 0, \"\")").arg(invalid))
                  .contains("Invalid filename"));
  EXPECT_FALSE(QFile::exists(invalid));
  // On Linux /dev/full opens normally but writes to it fail with "no space left", so this reaches
  // the write error and not the filename check. Both the CSV and the text report are tried.
  EXPECT_TRUE(ConsoleError(QStringLiteral("Export.CodeProfile(\"/dev/full\", EXPORT_AS_CSV, \"\")"))
                  .contains("Failed to export window contents"));
  EXPECT_TRUE(ConsoleError(QStringLiteral("Export.CodeProfile(\"/dev/full\", 0, \"\")"))
                  .contains("Failed to export window contents"));
  // A good path straight after the failures succeeds, so no earlier error is carried over.
  EXPECT_EQ(ConsoleError(QStringLiteral("Export.CodeProfile(\"%1\", 0, \"\")").arg(dir.filePath("ok.txt"))),
            "");
}

// A function excluded from load in the window is written with no fetches, by the command and by the
// window's own Export.
TEST(ProfileExport, TheWindowsFiltersReachTheExport) {
  MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(OpenProjectWith(dir, QString()));
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  // Counts are set per halfword: 0x828 up to 0x890 gives 0x34 addresses with 5 fetches each, and
  // 0x8ce up to 0x900 gives 0x19 addresses with 7.
  for (U64 a = 0x828; a < 0x890; a += 2) CounterTable_Set(CodeProfileFetchCounts, a, 5);
  for (U64 a = 0x8ce; a < 0x900; a += 2) CounterTable_Set(CodeProfileFetchCounts, a, 7);
  // The total is set by hand to match the entries: 5 * 52 + 7 * 25 = 435.
  CounterTable_SetTotal(CodeProfileFetchCounts, 5 * 0x34 + 7 * 0x19);
  CodeProfile_ClearCaches();
  const QString before = dir.filePath(QStringLiteral("before.csv"));
  // The export without filters is the baseline: it shows 5 at 0x828, so the later 0 can only come
  // from the exclusion.
  ASSERT_EQ(ConsoleError(QStringLiteral("Profile.ExportCSV(\"%1\", CSV_INSTS, 0, \"\")").arg(before)), "");
  EXPECT_EQ(FetchCounts(before).value(QStringLiteral("00000828")), "5");
  EXPECT_EQ(Check("insts", before).left(3).toStdString(), "OK ") << Check("insts", before).toStdString();
  ASSERT_EQ(ConsoleError(QStringLiteral("Profile.Exclude(\"main\")")), "");
  // The console command must have put exactly one filter into the window's own model, in set 1.
  ASSERT_EQ(window->GetDataModel()->GetFilterSet(1).Filters.size(), 1);

  const QString byCommand = dir.filePath(QStringLiteral("command.csv"));
  ASSERT_EQ(ConsoleError(QStringLiteral("Profile.ExportCSV(\"%1\", CSV_INSTS, 0, \"\")").arg(byCommand)), "");
  const QHash<QString, QString> counts = FetchCounts(byCommand);
  EXPECT_EQ(counts.value(QStringLiteral("00000828")), "0");
  EXPECT_EQ(counts.value(QStringLiteral("000008CE")), "7") << "kvx_init is not excluded";

  // The window's Export: the dialog, then Export.CodeProfile.
  const QString byWindow = dir.filePath(QStringLiteral("window.csv"));
  bool seen = false;
  // The export call below blocks while its modal dialog is open, so a timer firing in the dialog's
  // event loop has to fill it in and confirm it.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CCodeProfileExportDialog*>(QApplication::activeModalWidget());
    // Ticks before the dialog appears, or while another modal widget is active, do nothing, and
    // the dialog is answered only once.
    if (!dialog || seen) return;
    seen = true;
    dialog->findChild<QRadioButton*>(QStringLiteral("radioButtonFormatCSV"))->setChecked(true);
    dialog->findChild<QRadioButton*>(QStringLiteral("radioButtonCSVInsts"))->setChecked(true);
    dialog->GetFileEdit()->setText(byWindow);
    dialog->GetButtonBox()->button(QDialogButtonBox::Ok)->click();
  });
  poll.start(10);
  window->OnActionExportTriggered();
  poll.stop();
  // Without this, a dialog that never opened would show up only as missing counts below.
  ASSERT_TRUE(seen);
  const QHash<QString, QString> windowCounts = FetchCounts(byWindow);
  EXPECT_EQ(windowCounts.value(QStringLiteral("00000828")), "0");
  EXPECT_EQ(windowCounts.value(QStringLiteral("000008CE")), "7");
  // The filters and counters are shared beyond this test, so both are reset for the tests that
  // follow.
  CCodeProfileWindow::RemoveAllFilters();
  CodeProfile_ResetCounters();
}

}  // namespace profile_export_test
