// The Export commands as the console and project scripts reach them: the sampling windows' tables read back
// by Python's csv module, the arguments the code profile and trace exports store (and the console echoes),
// refused option texts and paths, the disassembly's assembler source that arm-none-eabi-as takes without a
// diagnostic and its CSV against arm-none-eabi-objdump, and the Cortex-M condition of the assembler export.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>

#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/fifo_buffer.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/disassembly/disassembly_export_dialog.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"

namespace export_commands_test {

void WriteRecord(CFifoBuffer& ring, const std::vector<U64>& fields, U32 fieldSize) {
  QByteArray record;
  for (U64 f : fields) record.append(reinterpret_cast<const char*>(&f), fieldSize);
  ASSERT_GE(ring.Append(record.constData(), static_cast<U64>(record.size())), 0);
}

QString Joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

class ExportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    main = MainWindow();
    SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0);
  }
  void TearDown() override { StopSessionIfConnected(); }

  void OpenProgram(const char* program) {
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(program) + ".elf";
    const QString project = WriteSimProject(dir, QStringLiteral("export.cvproj"), elf);
    ASSERT_TRUE(OpenProjectFile(project, QLatin1String(program) + ".elf"));
  }

  QString File(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  // A path below a plain file, where no folder can be made.
  QString Unmakeable() {
    QFile plain(File("plain"));
    EXPECT_TRUE(plain.open(QIODevice::WriteOnly));
    return File("plain/sub/out.csv");
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

TEST_F(ExportCommands, SamplingTablesWriteTheirRows) {
  CDataSamplingWindow* data = CDataSamplingWindow::GetInstance();
  data->Clear();
  // Straight into the store: without a program the window would refuse both names.
  data->GetSetupModel()->AddExpression(QStringLiteral("counter"));
  data->GetSetupModel()->AddExpression(QStringLiteral("level"));
  CFifoBuffer& dataRing = CFifoBuffer::DataSamples();
  ASSERT_EQ(dataRing.Resize(24 * 16), 0);
  QStringList expected{QStringLiteral("Index|Time|counter|level")};
  for (U64 i = 0; i < 5; ++i) {
    const I64 time = 1000 * static_cast<I64>(i);
    const double values[2] = {double(i * i), -double(i)};
    QByteArray record(reinterpret_cast<const char*>(&time), 8);
    record.append(reinterpret_cast<const char*>(values), 16);
    ASSERT_EQ(dataRing.Append(record.constData(), 24), 0);
    expected << QStringLiteral("%1|0.00%2|%3|%4")
                    .arg(i)
                    .arg(QString::number(i) + QStringLiteral("000"))
                    .arg(i * i)
                    .arg(-static_cast<I64>(i));
  }
  const QString dataPath = File("data.csv");
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.DataGraphs(\"%1\")").arg(dataPath)), "");
  EXPECT_EQ(PythonCsvRows(dataPath), expected);

  CPowerSamplingWindow::GetInstance();
  CFifoBuffer& powerRing = CFifoBuffer::PowerSamples();
  ASSERT_EQ(powerRing.Resize(POWER_RECORD_SIZE * 16), 0);
  CPowerSamplingModel::SetPowerUnit(POWER_UNIT_MILLIAMPS);
  expected = QStringList{QStringLiteral("Index|Time|Ch 0 [mA]")};
  for (U64 i = 0; i < 4; ++i) {
    const POWER_SAMPLE_RECORD record{500 + 100 * i, U32(10 + i), 0};
    ASSERT_EQ(powerRing.Append(&record, sizeof record), 0);
    expected << QStringLiteral("%1|0.000%2|%3.000").arg(i).arg(100 * i, 3, 10, QLatin1Char('0')).arg(10 + i);
  }
  const QString powerPath = File("power.csv");
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.PowerGraphs(\"%1\")").arg(powerPath)), "");
  EXPECT_EQ(PythonCsvRows(powerPath), expected);
  // File > Export > Power Graphs writes the same table to the file picked in its dialog.
  const QString menuPath = File("power_menu.csv");
  {
    QStringList titles;
    ModalAnswerer choose([&](QWidget* w) {
      titles << w->windowTitle();
      if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
        dialog->selectFile(menuPath);
        static_cast<QDialog*>(dialog)->accept();
      } else if (auto* other = qobject_cast<QDialog*>(w)) {
        other->reject();
      }
    });
    main->GetForm().actionExportPowerGraphsDlg->trigger();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(menuPath); })) << titles.join(u',').toStdString();
  }
  // The rows' times count from the pane's time base, which the first export may have moved: the rest equal.
  const auto untimed = [](QStringList rows) {
    for (QString& row : rows) {
      QStringList cells = row.split(u'|');
      if (cells.size() > 1) cells.removeAt(1);
      row = cells.join(u'|');
    }
    return rows;
  };
  EXPECT_EQ(untimed(PythonCsvRows(menuPath)), untimed(expected));

  // A table that cannot be written fails the command; an empty path writes a virtual file.
  const QString bad = Unmakeable();
  for (const char* command : {"Export.DataGraphs", "Export.PowerGraphs"}) {
    SCOPED_TRACE(command);
    const int id = CmdTable_FindCommandId(QString::fromLatin1(command));
    EXPECT_EQ(CommandErrorOf(QString::fromLatin1(command), {bad}), "Invalid filename.");
    CmdTable_SetActionArgs(id, {bad});
    CmdTable_TriggerCommand(id);
    EXPECT_EQ(CmdTable_GetCommandResult(id), -1);
    CmdTable_ResetCommandState(id);
    EXPECT_EQ(CommandErrorOf(QString::fromLatin1(command), {QString()}), "");
    EXPECT_EQ(CommandErrorOf(QString::fromLatin1(command), {dataPath, dataPath}), "Wrong parameter count.");
  }
  EXPECT_FALSE(QFile::exists(bad));
  data->Clear();
}

// What the console echoes after each export is the call with the arguments the export used.
TEST_F(ExportCommands, ExportsStoreTheArgumentsTheyUsed) {
  OpenProgram("demo_cm4");
  const QString report = File("report.txt");
  QString lines = Joined(ConsoleLines(QStringLiteral("Export.CodeProfile(\"%1\", 0, \"\")").arg(report)));
  EXPECT_TRUE(lines.contains(QStringLiteral("Export.CodeProfile (\"%1\", 4, \"\")").arg(report)))
      << lines.toStdString();
  EXPECT_TRUE(QFile::exists(report));

  const QString csv = File("lines.csv");
  lines = Joined(
      ConsoleLines(QStringLiteral("Profile.ExportCSV(\"%1\", CSV_LINES, EXPORT_FILE_PATHS, \"\")").arg(csv)));
  EXPECT_TRUE(lines.contains(QStringLiteral("Export.CodeProfile (\"%1\", 11, \"\")").arg(csv)))
      << lines.toStdString();
  // Only the typed line: no echo of Profile.ExportCSV after it ran.
  EXPECT_EQ(lines.count(QStringLiteral("Profile.ExportCSV")), 1) << lines.toStdString();
  EXPECT_EQ(PythonCsvRows(csv).value(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("File"));

  const QString trace = File("trace.csv");
  lines = Joined(ConsoleLines(QStringLiteral("Export.Trace(\"%1\", 0)").arg(trace)));
  EXPECT_TRUE(lines.contains(QStringLiteral("Export.Trace (\"%1\", 0)").arg(trace))) << lines.toStdString();
}

const char* const kCortexMOnly = "disassembly export as assembly code is only available on Cortex-M.";

TEST_F(ExportCommands, BadOptionsAndPathsAreRefused) {
  const QString out = File("out.txt");
  // A new project after one of a Cortex-M device names no target: the assembler export is refused even for
  // a good path.
  OpenProgram("demo_cm4");
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.NewProject"))), 0);
  ASSERT_EQ(CDevice::GetInstance()->GetCoreFamily(), 0);
  EXPECT_EQ(CommandErrorOf(QStringLiteral("Export.Disassembly"), {out, QString(), QStringLiteral("0")}),
            QString::fromLatin1(kCortexMOnly));
  EXPECT_EQ(CommandErrorOf(QStringLiteral("Export.Disassembly"),
                           {out, QStringLiteral("main"), QStringLiteral("REMOVE_TRAILING_NOPS")}),
            QString::fromLatin1(kCortexMOnly));

  OpenProgram("demo_cm4");
  const QString bad = Unmakeable();
  const struct {
    const char* Command;
    QStringList Args;
    QString Error;
  } cases[] = {
      {"Export.CodeProfile",
       {out, QStringLiteral("EXPORT_AS_CVS"), QString()},
       QStringLiteral("Invalid parameter: EXPORT_AS_CVS")},
      {"Export.CodeProfile", {out, QStringLiteral("-1"), QString()}, QStringLiteral("Invalid parameter: -1")},
      {"Export.CodeProfile", {bad, QStringLiteral("0"), QString()}, QStringLiteral("Invalid filename.")},
      {"Profile.ExportCSV",
       {out, QStringLiteral("CSV_LINES"), QStringLiteral("EXPORT_AS_CVS"), QString()},
       QStringLiteral("Invalid parameter: EXPORT_AS_CVS")},
      {"Profile.ExportCSV",
       {out, QStringLiteral("-1"), QStringLiteral("0"), QString()},
       QStringLiteral("Invalid parameter: -1")},
      {"Export.Trace", {bad, QStringLiteral("0")}, QStringLiteral("Invalid filename.")},
      {"Export.Trace", {out, QStringLiteral("main")}, QStringLiteral("Invalid parameter: main")},
      {"Export.Disassembly",
       {out, QString(), QStringLiteral("EXPORT_AS_CVS")},
       QStringLiteral("Invalid parameter: EXPORT_AS_CVS")},
      {"Export.Disassembly", {out, QString(), QStringLiteral("-1")}, QStringLiteral("Invalid parameter: -1")},
      // The path's folder can be named, the writer cannot make it.
      {"Export.Disassembly",
       {bad, QStringLiteral("main"), QStringLiteral("EXPORT_AS_CSV")},
       QStringLiteral("Failed to export window contents.")},
      {"Export.Disassembly",
       {out, QStringLiteral("no_such_function"), QStringLiteral("EXPORT_AS_CSV")},
       QStringLiteral("Failed to export window contents.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Command) + " " + c.Args.join(QLatin1Char(',')).toStdString());
    EXPECT_EQ(CommandErrorOf(QString::fromLatin1(c.Command), c.Args), c.Error);
  }
  EXPECT_FALSE(QFile::exists(out));
  EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(ExportCommands, AssemblerExportIsRefusedOnRiscV) {
  const QString path = dir.filePath(QStringLiteral("rv.cvproj"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
  f.write(
      "void OnProjectLoad (void) {\n  Project.SetDevice (\"CVSIM-RV32\");\n  File.Open "
      "(\"" CORVANE_FIXTURE_DIR "/bin/demo_rv32.elf\");\n}\n");
  f.close();
  ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("demo_rv32.elf")));
  ASSERT_NE(CDevice::GetInstance()->GetCoreFamily(), 0);
  const QString out = File("rv.s");
  EXPECT_EQ(CommandErrorOf(QStringLiteral("Export.Disassembly"), {out, QString(), QStringLiteral("0")}),
            QString::fromLatin1(kCortexMOnly));
  EXPECT_FALSE(QFile::exists(out));
  // The CSV export needs no Cortex-M.
  EXPECT_EQ(CommandErrorOf(QStringLiteral("Export.Disassembly"),
                           {out, QStringLiteral("main"), QStringLiteral("2")}),
            QString());
  EXPECT_GT(PythonCsvRows(out).size(), 2);
}

// The nine columns of one function, row by row against objdump and addr2line (tests/mainwindow/
// dasm_csv_check.py): address, length, opcode and encoding, row numbers, labels and source lines, the
// program's relative source paths read below the fixtures folder, the project's root path.
bool CheckFunctionCsv(const QString& csv, const char* program, const char* function, const char* tools) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          {QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/dasm_csv_check.py"), csv,
           QStringLiteral(CORVANE_FIXTURE_DIR "/bin/%1.elf").arg(QLatin1String(program)),
           QLatin1String(function), QLatin1String(tools), QStringLiteral(CORVANE_FIXTURE_DIR)});
  EXPECT_TRUE(p.waitForFinished(60000));
  const QByteArray out = p.readAll();
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  return p.exitCode() == 0;
}

// The export reassembled and linked at the program's addresses gives the program's bytes
// (tests/disasm_export/ relink_check.py); with start and end (hexadecimal), the export of that range at its
// place.
bool Relinks(const QString& source, const char* program, const QString& start = QString(),
             const QString& end = QString()) {
  QStringList args = {QStringLiteral(CORVANE_SOURCE_DIR "/tests/disasm_export/relink_check.py"),
                      QStringLiteral(CORVANE_FIXTURE_DIR "/bin/%1.elf").arg(QLatin1String(program)), source};
  if (!start.isEmpty()) args << QStringLiteral("--range") << start << end;
  QProcess check;
  check.setProcessChannelMode(QProcess::MergedChannels);
  check.start(QStringLiteral("python3"), args);
  EXPECT_TRUE(check.waitForFinished(120000));
  const QByteArray report = check.readAll();
  EXPECT_EQ(check.exitCode(), 0) << report.toStdString();
  return check.exitCode() == 0 && report.contains("RESULT OK");
}

// The field of a row of CsvRows.
QString Field(const QString& row, int column) { return row.section(QLatin1Char('|'), column, column); }

TEST_F(ExportCommands, DisassemblyCsvOfAFunctionMatchesObjdump) {
  OpenProgram("cm4_o0");
  const QString csv = File("main.csv");
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"main\", EXPORT_AS_CSV)").arg(csv)),
            "");
  ASSERT_TRUE(CheckFunctionCsv(csv, "cm4_o0", "main", "arm-none-eabi-"));

  // The same rows for the function's range given as start and size or as start and end.
  const QStringList rows = PythonCsvRows(csv);
  ASSERT_GT(rows.size(), 2);
  const U64 start = Field(rows[1], 1).toULongLong(nullptr, 16);
  const U64 end = Field(rows.last(), 1).toULongLong(nullptr, 16) + Field(rows.last(), 3).toULongLong();
  for (const QString& entity : {QStringLiteral("0x%1,0x%2").arg(start, 0, 16).arg(end - start, 0, 16),
                                QStringLiteral("0x%1-0x%2").arg(start, 0, 16).arg(end, 0, 16)}) {
    SCOPED_TRACE(entity.toStdString());
    const QString range = File("range.csv");
    ASSERT_EQ(ConsoleErrorOf(
                  QStringLiteral("Export.Disassembly(\"%1\", \"%2\", EXPORT_AS_CSV)").arg(range, entity)),
              "");
    EXPECT_EQ(PythonCsvRows(range), rows);
  }

  // Two ranges given out of order: sorted, an empty line between them, row numbers restarting. The
  // recorded arguments are the normalised ones.
  const QString two = File("two.csv");
  ASSERT_EQ(
      ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"whole program\", EXPORT_AS_CSV)").arg(two)),
      "");
  const QStringList whole = PythonCsvRows(two);
  EXPECT_GT(whole.size(), rows.size());
  for (const QString& row : rows.mid(2)) {
    // Inside the function, rows carry no label of their own and so read the same in the whole program,
    // but for the row number column.
    const QString tail = row.section(QLatin1Char('|'), 1);
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [&](const QString& w) {
      return w.section(QLatin1Char('|'), 1) == tail;
    })) << row.toStdString();
  }
  QFile raw(two);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  // One range per function, sorted by address: an empty line between each two.
  EXPECT_GT(bytes.count("\n\n"), 5);
  U64 previous = 0;
  for (const QByteArray& block : bytes.split('\n')) {
    if (block.isEmpty() || block.startsWith("Instruction")) continue;
    if (block.startsWith("    1,")) {
      const U64 first = block.split(',').value(1).toULongLong(nullptr, 16);
      EXPECT_GE(first, previous) << block.toStdString();
      previous = first;
    }
  }
}

TEST_F(ExportCommands, DisassemblyCsvOnRiscVMatchesObjdump) {
  const QString path = dir.filePath(QStringLiteral("rv.cvproj"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
  f.write(
      "void OnProjectLoad (void) {\n  Project.SetDevice (\"CVSIM-RV32\");\n  Project.AddRootPath "
      "(\"" CORVANE_FIXTURE_DIR "\");\n  File.Open (\"" CORVANE_FIXTURE_DIR "/bin/demo_rv32.elf\");\n}\n");
  f.close();
  ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("demo_rv32.elf")));
  const QString csv = File("rv_main.csv");
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"main\", EXPORT_AS_CSV)").arg(csv)),
            "");
  CheckFunctionCsv(csv, "demo_rv32", "main", "riscv64-unknown-elf-");
}

// A range longer than 30,000 instructions stops at 30,000 rows; numbers stay unquoted, quotes doubled.
TEST_F(ExportCommands, DisassemblyCsvRowLimitAndQuoting) {
  OpenProgram("cm4_o0");
  const QString csv = File("big.csv");
  ASSERT_EQ(
      ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"0x0,0x100000\", EXPORT_AS_CSV)").arg(csv)),
      "");
  const QStringList rows = PythonCsvRows(csv);
  ASSERT_EQ(rows.size(), 1 + CDisassemblyExportDialog::kMaxRowsPerRange);
  EXPECT_EQ(Field(rows.last(), 0), QStringLiteral("30000"));
  QFile raw(csv);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = raw.readAll().split('\n');
  for (const QByteArray& line : lines) {
    // An operand that reads as a number is written bare; every other non-empty text is quoted.
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() < 7 || line.startsWith("Instruction")) continue;
    const QByteArray opcode = fields[5];
    ASSERT_TRUE(opcode.isEmpty() || (opcode.startsWith('"') && opcode.endsWith('"'))) << line.toStdString();
  }
}

// The CSV byte for byte as recorded in tests/mainwindow/expected/*.dasm.csv: whole programs with several
// code sections, data among the code, an assembler unit without line rows, C++ names and code in RAM, and
// an address range over the vectors and the first functions (labels inside a range, data items).
TEST_F(ExportCommands, DisassemblyCsvReadsAsRecorded) {
  const struct {
    const char* program;
    const char* entity;
    const char* expected;
  } cases[] = {
      {"cm4_dasm", "whole program", "cm4_dasm.whole.dasm.csv"},
      {"cm4_dasm", "0x0,0x300", "cm4_dasm.range.dasm.csv"},
      {"cm4_ramcode", "whole program", "cm4_ramcode.whole.dasm.csv"},
      {"cm4_cpp", "whole program", "cm4_cpp.whole.dasm.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.entity);
    OpenProgram(c.program);
    const QString csv = File("recorded.csv");
    ASSERT_EQ(ConsoleErrorOf(
                  QStringLiteral("Export.Disassembly(\"%1\", \"%2\", EXPORT_AS_CSV)").arg(csv, c.entity)),
              "");
    QFile written(csv);
    QFile expected(QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/expected/") + c.expected);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << expected.fileName().toStdString();
    const QList<QByteArray> got = written.readAll().split('\n');
    const QList<QByteArray> want = expected.readAll().split('\n');
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
      ASSERT_EQ(got[i].toStdString(), want[i].toStdString()) << "line " << i + 1;
    EXPECT_EQ(got.size(), want.size());
  }
}

// An empty File writes an in-memory document, which the source window then shows.
TEST_F(ExportCommands, DisassemblyCsvWithoutFileOpensAnInMemoryDocument) {
  OpenProgram("cm4_o0");
  const QList<CSrcFile> before = CSourceWindow::GetInstance()->GetOpenDocs();
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"\", \"main\", EXPORT_AS_CSV)")), "");
  const QList<CSrcFile> after = CSourceWindow::GetInstance()->GetOpenDocs();
  ASSERT_EQ(after.size(), before.size() + 1);
  const CSrcFile& shown = CSourceWindow::GetInstance()->GetActiveFile();
  EXPECT_TRUE(ZFile::IsVirtualFile(shown.Path)) << shown.Path.toStdString();
  const QByteArray text = ZFile::VirtualFileData(shown.Path);
  EXPECT_TRUE(text.startsWith("Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n"));
  EXPECT_TRUE(text.contains("\"main()\"")) << text.left(400).toStdString();
}

TEST_F(ExportCommands, DisassemblyCsvFailuresKeepNormalisedArguments) {
  OpenProgram("cm4_o0");
  const QString out = File("var.csv");
  // A variable is no function: the range cannot be found, the export fails and nothing is written.
  static QStringList logged;
  logged.clear();
  const LOG_CONSOLE_SINK oldSink = Log_GetConsoleSink();
  Log_SetConsoleSink([](const QString& text, I32) { logged.append(text); });
  const QStringList lines =
      ConsoleLines(QStringLiteral("Export.Disassembly(\"%1\", \"current_mode\", 0x2)").arg(out));
  Log_SetConsoleSink(oldSink);
  const QString joined = Joined(lines);
  EXPECT_TRUE(Joined(logged).contains(QStringLiteral("address range could not be determined for symbol")))
      << Joined(logged).toStdString();
  EXPECT_TRUE(joined.contains(QStringLiteral("Failed to export window contents"))) << joined.toStdString();
  EXPECT_TRUE(joined.contains(QStringLiteral("Export.Disassembly (\"%1\", \"current_mode\", 2)").arg(out)))
      << joined.toStdString();
  EXPECT_FALSE(QFile::exists(out));
}

// Connected to the simulated Cortex-M4, the whole program as assembler source.
TEST_F(ExportCommands, AssemblerExportAssemblesWithoutDiagnostics) {
  OpenProgram("cm4_o0");
  ConsoleErrorOf(QStringLiteral("Debug.SetConnectMode(CM_ATTACH_HALT)"));
  ConsoleErrorOf(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(
      WaitFor([] { return CDevice::GetInstance()->IsConnected() && CDevice::GetInstance()->IsHaltedFlag(); },
              120000));
  const QString source = File("cm4_o0.s");
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"\", 0)").arg(source)), "");
  // An accepted assembler choice comes back on this core.
  {
    CDisassemblyExportDialog accepted;
    accepted.radioButtonText->click();
    accepted.SetResultCode(QDialog::Accepted);
  }
  EXPECT_TRUE(CDisassemblyExportDialog().radioButtonText->isChecked());
  AppData_Remove({QStringLiteral("AppData"), QStringLiteral("DisassemblyExportDialog")},
                 QStringLiteral("OutputFormat"));
  QProcess as;
  as.setProcessChannelMode(QProcess::MergedChannels);
  as.start(QStringLiteral("arm-none-eabi-as"),
           {QStringLiteral("-mcpu=cortex-m4"), QStringLiteral("-mfpu=fpv4-sp-d16"), QStringLiteral("-mthumb"),
            QStringLiteral("-o"), File("cm4_o0.o"), source});
  ASSERT_TRUE(as.waitForFinished(60000));
  EXPECT_EQ(as.exitCode(), 0);
  EXPECT_EQ(as.readAll().toStdString(), "");
  EXPECT_TRUE(Relinks(source, "cm4_o0"));
}

// The demo and a C++ program built at -O2 (by g++ and by clang), as the user exports them: assembled and
// linked at the original addresses, every section comes back byte for byte. Pointers in data are the
// labels of what they point at, numbers that fall inside the code stay numbers.
TEST_F(ExportCommands, AssemblerExportIsTheProgram) {
  for (const char* program : {"demo_cm4", "cm4_asmexport", "cm4_asmexport_clang"}) {
    SCOPED_TRACE(program);
    OpenProgram(program);
    const QString source = File("whole.s");
    ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"\", 0)").arg(source)), "");
    EXPECT_TRUE(Relinks(source, program));
    if (strcmp(program, "demo_cm4") != 0) continue;
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The task table: a name pointer into the strings among the code, a period of 1000 that lies inside
    // format_uint's code, the task function.
    const qsizetype tasks = text.indexOf(QLatin1String("\ntasks:\n"));
    ASSERT_GE(tasks, 0);
    const QString table = text.mid(tasks, text.indexOf(QLatin1String("\n\n"), tasks) - tasks);
    EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("\\.word +_text_00000F4C\\n"))))
        << table.toStdString();
    EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("\\.word +0x000003E8\\n"))));
    EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("\\.word +task_sensor\\n"))));
    EXPECT_FALSE(table.contains(QLatin1String("format_uint")));
    // The string a name points at carries that label.
    EXPECT_TRUE(text.contains(QLatin1String("\n_text_00000F4C:\n")));
  }
}

// A function, or a range of addresses, as assembler source: it assembles on its own (what it calls or
// reads outside is declared at its address) and links at its address to the program's bytes there.
TEST_F(ExportCommands, AssemblerExportOfAFunctionOrARange) {
  OpenProgram("demo_cm4");
  const struct {
    const char* Entity;
    const char* Start;
    const char* End;
  } cases[] = {
      {"demo_sinf", "100", "1ec"},
      {"0x1ec-0x380", "1ec", "380"},  // noise and format_fixed2, whole
      {"0x124,0xc8", "124", "1ec"},   // from inside demo_sinf to its end, literals included
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entity);
    const QString source = File("part.s");
    ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"%2\", 0)").arg(source, c.Entity)),
              "");
    EXPECT_TRUE(Relinks(source, "demo_cm4", QLatin1String(c.Start), QLatin1String(c.End)));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll())
                    .contains(QRegularExpression(QStringLiteral("Export whole file: +No\\n"))));
  }
}

}  // namespace export_commands_test

namespace export_commands_test {

// A written export opens in the source window up to 0x4FFFFF bytes; a larger one is only named in the log
// (message 174) and stays closed.
TEST_F(ExportCommands, AnExportTooBigForTheSourceWindowIsOnlyLogged) {
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  const QString small = File("small.csv");
  const QString big = File("big.csv");
  for (const auto& [path, size] : {std::pair{small, qint64(1000)}, std::pair{big, qint64(0x4FFFFF + 1)}}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(QByteArray(static_cast<qsizetype>(size), 'x')), size);
  }
  static QStringList printed;
  printed.clear();
  const LOG_CONSOLE_SINK console = Log_GetConsoleSink();
  Log_SetConsoleSink([](const QString& text, I32) { printed << text; });
  main->OnFileExported(small);
  main->OnFileExported(big);
  Log_SetConsoleSink(console);
  const QString want =
      QStringLiteral("Exported file %1 too big for being automatically loaded into source viewer").arg(big);
  EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), [&](const QString& l) { return l.contains(want); }))
      << Joined(printed).toStdString();
  ASSERT_TRUE(CSourceWindow::Exists());
  EXPECT_TRUE(CSourceWindow::GetInstance()->IsOpen(small));
  EXPECT_FALSE(CSourceWindow::GetInstance()->IsOpen(big));
  CSourceWindow::GetInstance()->Close(small);
}

}  // namespace export_commands_test
