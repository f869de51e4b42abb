// The Elf queries, the ELF parser flags, the context-switch symbols and the Help manuals, run as project
// scripts run them; the program-file facts are checked against readelf and nm.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "app/mainwindow/main_window_manuals.h"
#include "commands/command_call_text.h"
#include "commands/command_entry.h"
#include "commands/command_table.h"
#include "debuginfo/dwarf_die.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

struct QUERY_RUN {
  QString Error;
  I64 Result = 0;
};

// Runs a command as a project script does: its error (empty on success) and the result it stored.
QUERY_RUN RunQuery(const char* name, const QStringList& args = {}) {
  CMainWindow* main = MainWindow();
  const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  CmdTable_SetCommandResult(id, 0x5A5A);
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  QUERY_RUN r{CmdTable_GetCommandError(id), CmdTable_GetCommandResult(id)};
  CmdTable_ResetCommandState(id);
  CCommandConsole::GetInstance()->AddCommandListener(main);
  return r;
}

QString Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// What readelf and nm say of a program file: the values the Elf queries give.
struct ELF_FACTS {
  I64 FileClass = 0, BigEndian = 0, Entry = 0, BaseAddr = -1, EntryFunc = -1;
};

ELF_FACTS FactsOf(const QString& elf) {
  ELF_FACTS f;
  const QString header = Tool(QStringLiteral("readelf"), {QStringLiteral("-hlW"), elf});
  if (header.contains(QStringLiteral("Class:")))
    f.FileClass = header.contains(QRegularExpression(QStringLiteral("Class:\\s+ELF64"))) ? 2 : 1;
  f.BigEndian = header.contains(QStringLiteral("big endian")) ? 1 : 0;
  const auto entry =
      QRegularExpression(QStringLiteral("Entry point address:\\s+(0x[0-9a-fA-F]+)")).match(header);
  // The entry PC: an Arm header's entry carries the Thumb state in bit 0, which no PC holds.
  if (entry.hasMatch()) f.Entry = entry.captured(1).toLongLong(nullptr, 16);
  if (header.contains(
          QRegularExpression(QStringLiteral("Machine:\\s+ARM$"), QRegularExpression::MultilineOption)))
    f.Entry &= ~1ll;
  // Program headers: Type Offset VirtAddr PhysAddr FileSiz MemSiz; the lowest physical address with data.
  const QRegularExpression load(
      QStringLiteral("^\\s*LOAD\\s+0x[0-9a-f]+\\s+0x[0-9a-f]+\\s+(0x[0-9a-f]+)\\s+(0x[0-9a-f]+)"),
      QRegularExpression::MultilineOption);
  for (auto it = load.globalMatch(header); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(2).toLongLong(nullptr, 16) == 0) continue;
    const I64 phys = m.captured(1).toLongLong(nullptr, 16);
    if (f.BaseAddr == -1 || phys < f.BaseAddr) f.BaseAddr = phys;
  }
  const QString symbols = Tool(QStringLiteral("nm"), {elf});
  const auto main =
      QRegularExpression(QStringLiteral("^([0-9a-f]+) T main$"), QRegularExpression::MultilineOption)
          .match(symbols);
  // A Thumb function's symbol carries the mode in bit 0; the function starts at the even address.
  if (main.hasMatch()) f.EntryFunc = main.captured(1).toLongLong(nullptr, 16) & ~1ll;
  return f;
}

// The lines the log hands the console while a capture is on, passed on as before.
QStringList* g_logged = nullptr;
LOG_CONSOLE_SINK g_nextSink = nullptr;
void RecordLogLine(const QString& text, I32 messageClass) {
  if (g_logged) *g_logged << text;
  if (g_nextSink) g_nextSink(text, messageClass);
}
QStringList LoggedBy(const char* name, const QStringList& args) {
  QStringList lines;
  g_nextSink = Log_GetConsoleSink();
  Log_SetConsoleSink(RecordLogLine);
  g_logged = &lines;
  CMainWindow* main = MainWindow();
  const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  CmdTable_ResetCommandState(id);
  CCommandConsole::GetInstance()->AddCommandListener(main);
  g_logged = nullptr;
  Log_SetConsoleSink(g_nextSink);
  return lines;
}

bool OpenProgram(const QTemporaryDir& dir, const QString& program) {
  // A program the simulated Cortex-M4 does not run brings up the load warnings: they are dismissed.
  ModalAnswerer dismiss;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + program + QStringLiteral(".elf");
  return OpenProjectFile(WriteSimProject(dir, program + QStringLiteral(".cvproj"), elf), program + ".elf");
}

// Receives the addresses the desktop would open.
class CUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  void Open(const QUrl& url) { Urls << url; }
};

}  // namespace

TEST(ProgramQueries, EqualReadelfAndNm) {
  if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("nm")).isEmpty())
    GTEST_SKIP() << "readelf and nm are needed as the oracle";
  MainWindow();
  for (const char* program : {"demo_cm4", "cr5_be"}) {
    SCOPED_TRACE(program);
    QTemporaryDir dir;
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + program + ".elf";
    // The first in a project of the simulated Cortex-M4, the big-endian one opened into it as a program.
    if (std::string(program) == "demo_cm4")
      ASSERT_TRUE(OpenProgram(dir, QString::fromLatin1(program)));
    else
      ASSERT_TRUE(OpenProjectFile(elf, QString::fromLatin1(program) + ".elf"));
    const ELF_FACTS f = FactsOf(elf);
    ASSERT_NE(f.FileClass, 0);
    const struct {
      const char* Command;
      I64 Expected;
    } table[] = {
        {"Elf.GetFileClass", f.FileClass},   {"Elf.GetEndianess", f.BigEndian},
        {"Elf.GetEntryPointPC", f.Entry},    {"Elf.GetBaseAddr", f.BaseAddr},
        {"Elf.GetEntryFuncPC", f.EntryFunc},
    };
    for (const auto& row : table) {
      const QUERY_RUN r = RunQuery(row.Command);
      EXPECT_TRUE(r.Error.isEmpty()) << row.Command << ": " << r.Error.toStdString();
      EXPECT_EQ(r.Result, row.Expected) << row.Command;
    }
  }
}

TEST(ProgramQueries, WithoutProgramAndWithWrongCounts) {
  MainWindow();
  // A new project after one with a program: the queries answer as if no program had ever been open.
  QTemporaryDir dir;
  ASSERT_TRUE(OpenProgram(dir, QStringLiteral("demo_cm4")));
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.NewProject"))), 0);
  for (const char* query : {"Elf.GetFileClass", "Elf.GetEndianess", "Elf.GetEntryPointPC"}) {
    const QUERY_RUN r = RunQuery(query);
    EXPECT_TRUE(r.Error.isEmpty()) << query;
    EXPECT_EQ(r.Result, 0) << query;
  }
  EXPECT_EQ(RunQuery("Elf.GetEntryFuncPC").Result, -1);
  // A wrong count fails with the table's result, not a class.
  const QUERY_RUN extra = RunQuery("Elf.GetFileClass", {QStringLiteral("1")});
  EXPECT_TRUE(extra.Error.startsWith(QStringLiteral("Wrong parameter count"))) << extra.Error.toStdString();
  EXPECT_EQ(extra.Result, -1);
}

TEST(ProgramQueries, SectionInfoOrderAndParserFlags) {
  QTemporaryDir dir;
  MainWindow();
  ASSERT_TRUE(OpenProgram(dir, QStringLiteral("cm4_o0")));
  // The section names of the table's rows, in the order printed.
  auto sectionsPrinted = [](const QString& arg) {
    QStringList names;
    for (const QString& line : LoggedBy("Elf.PrintSectionInfo", {arg})) {
      const auto m = QRegularExpression(QStringLiteral("(^|\\s)(\\.\\S+)\\s+[0-9A-Fa-f]{4,}\\s")).match(line);
      if (m.hasMatch()) names << m.captured(2);
    }
    return names;
  };
  const QStringList fileOrder = sectionsPrinted(QStringLiteral("1"));
  // readelf -S: the allocated sections in the file's order.
  QStringList expected;
  const QString table =
      Tool(QStringLiteral("readelf"), {QStringLiteral("-SW"), CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf"});
  const QRegularExpression row(
      QStringLiteral("^\\s*\\[\\s*\\d+\\]\\s+(\\S+)\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\S*A\\S*)"),
      QRegularExpression::MultilineOption);
  for (auto it = row.globalMatch(table); it.hasNext();) expected << it.next().captured(1);
  if (!table.isEmpty()) {
    EXPECT_EQ(fileOrder, expected);
  }
  ASSERT_FALSE(fileOrder.isEmpty());
  QStringList sorted = fileOrder;
  std::sort(sorted.begin(), sorted.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(sectionsPrinted(QStringLiteral("0")), sorted);

  const QUERY_RUN bad = RunQuery("Elf.PrintSectionInfo", {QStringLiteral("x")});
  EXPECT_TRUE(bad.Error.startsWith(QStringLiteral("Invalid parameter"))) << bad.Error.toStdString();
  EXPECT_EQ(bad.Result, -1);

  // The flags: a number sets them, a text that is none clears them without an error.
  const struct {
    const char* Arg;
    U32 Flags;
  } flags[] = {{"1", 1}, {"0x3", 3}, {"abc", 0}};
  for (const auto& f : flags) {
    ELF_BitOffsetMode = 0xFF;
    EXPECT_TRUE(RunQuery("Elf.SetConfig", {QString::fromLatin1(f.Arg)}).Error.isEmpty()) << f.Arg;
    EXPECT_EQ(ELF_BitOffsetMode, f.Flags) << f.Arg;
  }
}

TEST(ProgramQueries, ContextSwitchSymbolsKeepEveryEntryAndGoWithTheProject) {
  CMainWindow* main = MainWindow();
  const int newProject = CmdTable_FindCommandId(QStringLiteral("File.NewProject"));
  ASSERT_EQ(CmdTable_ExecuteCommand(newProject), 0);
  for (const QString& name : {QStringLiteral("PendSV_Handler"), QStringLiteral("PendSV_Handler"), QString()})
    EXPECT_TRUE(RunQuery("OS.AddContextSwitchSymbol", {name}).Error.isEmpty());
  EXPECT_EQ(main->GetContextSwitchSymbols(),
            (QStringList{QStringLiteral("PendSV_Handler"), QStringLiteral("PendSV_Handler"), QString()}));
  EXPECT_FALSE(RunQuery("OS.AddContextSwitchSymbol").Error.isEmpty());
  EXPECT_EQ(main->GetContextSwitchSymbols().size(), 3);
  // The next project names its own.
  ASSERT_EQ(CmdTable_ExecuteCommand(newProject), 0);
  EXPECT_TRUE(main->GetContextSwitchSymbols().isEmpty());
}

TEST(HelpCommands, ManualsOpenAsFileUrlsOrFailNamingTheFile) {
  MainWindow();
  CUrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
  const struct {
    const char* Command;
    QString FileName;
  } docs[] = {{"Help.UserGuide", Manuals_UserGuideFileName()},
              {"Help.ReleaseNotes", Manuals_ReleaseNotesFileName()}};
  QTemporaryDir folder;
  for (const auto& doc : docs) {
    SCOPED_TRACE(doc.Command);
    EXPECT_TRUE(RunQuery(doc.Command, {QStringLiteral("x")})
                    .Error.startsWith(QStringLiteral("Wrong parameter count")));
    EXPECT_EQ(RunQuery(doc.Command).Error, QStringLiteral("file not found: ") + doc.FileName);
    EXPECT_TRUE(recorder.Urls.isEmpty());
  }
  // Found through the search paths as the finder looks for documents.
  CFileFinder::Instance()->AddSearchPath(folder.path());
  for (const auto& doc : docs) {
    SCOPED_TRACE(doc.Command);
    QFile file(folder.filePath(doc.FileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CFileFinder::Instance()->ClearCache();
    recorder.Urls.clear();
    EXPECT_TRUE(RunQuery(doc.Command).Error.isEmpty());
    ASSERT_EQ(recorder.Urls.size(), 1);
    EXPECT_EQ(recorder.Urls.first(), QUrl::fromLocalFile(QDir(folder.path()).filePath(doc.FileName)));
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

#include "program_queries_test.moc"

TEST(HelpCommands, CommandListHasARowPerBoundCommandInTheConsole) {
  CMainWindow* main = MainWindow();
  CWindow* console = main->FindWindowByName(QStringLiteral("Console"));
  ASSERT_NE(console, nullptr);
  QSet<QString> bound;
  for (U32 id = 0; id < CMD_COUNT; ++id) {
    const CCommandEntry& e = CmdTable_GetEntry(static_cast<int>(id));
    if (e.Id < CMD_COUNT && e.Action && e.Echoed) bound << CmdTable_ParseFunctionName(e.Prototype);
  }
  bound.remove(QString());
  // One row each: no command missing, none twice.
  QStringList listed;
  for (const QString& line : ConsoleLines(QStringLiteral("Help.Commands()"))) {
    const QString first = line.trimmed().section(QLatin1Char(' '), 0, 0);
    if (bound.contains(first)) listed << first;
  }
  EXPECT_EQ(listed.size(), bound.size());
  EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), bound);
  EXPECT_TRUE(console->IsOpen());
}

namespace {

// The 1-based line of compute.c whose text starts with the prefix; 0 when none does.
U32 ComputeLineStartingWith(const QString& prefix) {
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/compute.c"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i)
    if (lines[i].startsWith(prefix)) return static_cast<U32>(i + 1);
  return 0;
}

}  // namespace

TEST(ShowSource, SelectsTheLocationAndTheSymbolsNameOnIt) {
  QTemporaryDir dir;
  MainWindow();
  ASSERT_TRUE(OpenProgram(dir, QStringLiteral("cm4_o0")));
  // A function's location is where it is declared, and the name is selected there.
  const U32 factorialLine = ComputeLineStartingWith(QStringLiteral("uint32_t factorial("));
  ASSERT_NE(factorialLine, 0u);
  const struct {
    const char* Text;
    U32 Line;
    int Column, Length;
  } table[] = {
      {"compute.c:12", 12, 0, 0},
      {"factorial", factorialLine, 9, 9},
      // A file position names no symbol: the column is not selected from, the line is.
      {"compute.c:12:5", 12, 0, 0},
  };
  CSourceWindow* source = CSourceWindow::GetInstance();
  for (const auto& row : table) {
    SCOPED_TRACE(row.Text);
    const QUERY_RUN r = RunQuery("Show.Source", {QString::fromLatin1(row.Text)});
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_TRUE(source->GetActiveFile().Path.endsWith(QStringLiteral("/compute.c")));
    const SRC_SELECTION& s = source->GetEditor()->GetSelection();
    EXPECT_EQ(s.AnchorRow, static_cast<I32>(row.Line) - 1);
    EXPECT_EQ(s.EndRow, static_cast<I32>(row.Line) - 1);
    EXPECT_EQ(s.AnchorCol, row.Column);
    EXPECT_EQ(s.EndCol - s.AnchorCol, row.Length);
  }
  // Bad texts fail and leave the view where it was.
  const SRC_SELECTION before = source->GetEditor()->GetSelection();
  for (const QString& bad :
       {QString(100000, u'x'), QStringLiteral("(factorial"), QString::fromUtf8("a\0b", 3),
        QStringLiteral("(no_such_type*)0"), QStringLiteral("compute.c:0")}) {
    EXPECT_FALSE(RunQuery("Show.Source", {bad}).Error.isEmpty()) << bad.left(40).toStdString();
    EXPECT_EQ(source->GetEditor()->GetSelection().AnchorRow, before.AnchorRow);
    EXPECT_EQ(source->GetEditor()->GetSelection().AnchorCol, before.AnchorCol);
  }
}

TEST(ShowSource, AMissingSourceFileIsNamed) {
  QTemporaryDir dir;
  MainWindow();
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  ModalAnswerer dismiss;
  ASSERT_TRUE(OpenProjectFile(
      WriteSimProject(dir, QStringLiteral("nosrc.cvproj"), elf, QString(), QString(), false), "cm4_o0.elf"));
  const QString error = RunQuery("Show.Source", {QStringLiteral("compute.c:12")}).Error;
  EXPECT_TRUE(error.startsWith(QStringLiteral("File not found: "))) << error.toStdString();
  EXPECT_TRUE(error.endsWith(QStringLiteral("compute.c"))) << error.toStdString();
}
