// What the user had survives the seams between runs: the Break & Tracepoints window's two tables keep their
// columns, a project saved under a new name into another folder opens with its program, sources, register
// description and breakpoints, and the timeline's data-graph colours come back. A restart is what the
// program does: the project closes (writing its user file), the perspective and settings are saved, and a
// child process of this test program, on the same settings store, opens the project in a fresh main window
// and reports what its windows show.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <functional>

#include "debuginfo/elfw.h"
#include "foundation/app_data.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/tree_view.h"
#include "ui/widgets/table_header.h"
#include "ui/widgets/tool_bar.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/timeline_window.h"

namespace session_seams {
namespace {

const QString kElf = QStringLiteral("demo_cm4.elf");
const char* const kChildVar = "CORVANE_SEAMS_CHILD";
const char* const kProjectVar = "CORVANE_SEAMS_PROJECT";

bool IsChild(const char* what) { return qgetenv(kChildVar) == what; }

void SetSessionSaveFlags(I64 value) { SysVar_SetValue(SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS), value); }

// The breakpoint jobs posted have completed and their news reached the window.
bool Settled() {
  return WaitFor([] {
    return OutstandingBreakpointJobs == 0 && TargetToGUI_PendingCount() == 0 &&
           CDevice::GetInstance()->FindQueuedJob(JT_ANY, 4, 0) < 0;
  });
}

// The titles of the columns a header shows, in the order it shows them (an unnamed column as "-").
QString ShownColumns(QHeaderView* header) {
  QStringList names;
  for (int visual = 0; header && visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0) continue;
    const QString name = header->model()->headerData(logical, Qt::Horizontal).toString();
    names << (name.isEmpty() ? QStringLiteral("-") : name);
  }
  return names.join(QLatin1Char('|'));
}

// What the Break & Tracepoints window shows, once shown: its two tables' columns and the breakpoint rows'
// locations.
QStringList BreakpointWindowShows() {
  ConsoleLines(QStringLiteral("Window.Show(\"Break & Tracepoints\")"));
  CBreakpointWindow* window = CBreakpointWindow::GetInstance();
  QTreeView* breakpoints = window->GetTreeView();
  QStringList locations;
  QAbstractItemModel* model = breakpoints->model();
  int location = 0;
  for (int column = 0; column < model->columnCount(); ++column)
    if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Location")) location = column;
  for (int row = 0; row < model->rowCount(); ++row)
    locations << model->index(row, location).data().toString();
  locations.sort();
  return {QStringLiteral("breakpoints: ") + ShownColumns(breakpoints->header()),
          QStringLiteral("vector catches: ") + ShownColumns(window->VectorCatchView()->header()),
          QStringLiteral("rows: ") + locations.join(QLatin1Char('|'))};
}

// The program's end as far as the session goes: the project closes and writes its user file, the
// perspective and the settings are saved.
void Quit(CMainWindow* main) {
  main->SavePerspective();
  CProject::Instance()->Close();
  main->SaveSettings();
  ASSERT_TRUE(AppData_Save());
}

// Runs this program's child case for the seam on the project with the parent's settings store; its
// "SHOWS:" lines. A failed child fails the test with its output.
// settingsHome: another settings store than the parent's, as on a computer where the program never ran.
QStringList Restart(const char* seam, const QString& project, const QString& settingsHome = QString()) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildVar), QString::fromLatin1(seam));
  env.insert(QString::fromLatin1(kProjectVar), project);
  env.insert(QStringLiteral("CORVANE_TEST_SETTINGS_HOME"),
             settingsHome.isEmpty() ? QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) : settingsHome);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=SessionSeamsChild.*")});
  EXPECT_TRUE(child.waitForFinished(600000));
  const QString out = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  QStringList shows;
  for (const QString& line : out.split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("SHOWS: "))) shows << line.mid(7).trimmed();
  return shows;
}

void Report(const QStringList& lines) {
  for (const QString& line : lines) std::printf("SHOWS: %s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// The wired main window, shown, with the session's own saves of the user file off: each test saves when it
// means to.
CMainWindow* WiredMainWindow() {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  SetSessionSaveFlags(0);
  return main;
}

// Opens the project of the child's environment in the fresh main window.
void OpenChildProject(CMainWindow* main) {
  ShowMainWindowWired(main);
  SetSessionSaveFlags(0);
  ASSERT_TRUE(OpenProjectFile(QString::fromLocal8Bit(qgetenv(kProjectVar)), kElf));
  ASSERT_TRUE(Settled());
}

// ---- the Break & Tracepoints window ----------------------------------------------------------------------

TEST(SessionSeams, BreakAndTracepointsTablesKeepTheirColumnsOverRestarts) {
  CMainWindow* main = WiredMainWindow();
  QTemporaryDir dir;
  const QString project = CopyOfDemoProject(dir);
  ASSERT_TRUE(OpenProjectFile(project, kElf));
  for (const char* line : {"Break.Set(main)", "Break.SetOnSrc(\"demo.c:52\")"})
    EXPECT_TRUE(ConsoleErrorOf(QString::fromLatin1(line)).isEmpty()) << line;
  ASSERT_TRUE(Settled());
  const QStringList before = BreakpointWindowShows();
  EXPECT_TRUE(before[0].contains(QLatin1String("Location"))) << before[0].toStdString();
  EXPECT_TRUE(before[1].contains(QLatin1String("Vector Catch"))) << before[1].toStdString();
  ASSERT_NE(before[2], QStringLiteral("rows: "));
  ASSERT_NO_FATAL_FAILURE(Quit(main));
  // The second start reads what the first one's end wrote.
  for (int run = 1; run <= 2; ++run) EXPECT_EQ(Restart("breakpoints", project), before) << "start " << run;
}

TEST(SessionSeamsChild, BreakAndTracepointsWindow) {
  if (!IsChild("breakpoints")) GTEST_SKIP() << "run by BreakAndTracepointsTablesKeepTheirColumnsOverRestarts";
  CMainWindow* main = MainWindow();
  ASSERT_NO_FATAL_FAILURE(OpenChildProject(main));
  Report(BreakpointWindowShows());
  ASSERT_NO_FATAL_FAILURE(Quit(main));
}

// A user file as the last release wrote it for the demo: both tables' lines under the window's name, and
// the breakpoint table's line of a session that had already lost its columns to the other's.
TEST(SessionSeams, AUserFileOfTheLastReleaseShowsBothTablesWithTheirColumns) {
  WiredMainWindow();
  QTemporaryDir dir;
  const QString project = CopyOfDemoProject(dir);
  const struct {
    const char* Fixture;
    const char* Breakpoints;
  } cases[] = {{"demo_two_tables.cvproj.user", "-|Type|Location|Extras"},
               {"demo_lost_columns.cvproj.user", "-|Type|Location|Extras"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    const QString user = CProject::GetUserFilePath(project);
    QFile::remove(user);
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(CORVANE_MAINWINDOW_FIXTURES "/") + QLatin1String(c.Fixture), user));
    QFile(user).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // As the perspective of a session that had lost them restores the breakpoint table: its named columns
    // hidden.
    QHeaderView* header = CBreakpointWindow::GetInstance()->GetTreeView()->header();
    for (int column = 1; column < header->count(); ++column) header->hideSection(column);
    ASSERT_TRUE(OpenProjectFile(project, kElf));
    ASSERT_TRUE(Settled());
    const QStringList shows = BreakpointWindowShows();
    EXPECT_EQ(shows[0], QStringLiteral("breakpoints: ") + QLatin1String(c.Breakpoints));
    EXPECT_EQ(shows[1], QStringLiteral("vector catches: -|Vector Catch|Description"));
    // The address row groups its digits with a narrow space.
    EXPECT_TRUE(shows[2].contains(QLatin1String("0828|demo.c:52"))) << shows[2].toStdString();
    CProject::Instance()->Close();
    // Written again, each table under its own name, the breakpoint table with its columns.
    const QStringList lines =
        CUserFile(user).FindLines(QStringLiteral("TableHeader=\"Break & Tracepoints\""));
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("\"Location\""))) << lines[0].toStdString();
    EXPECT_EQ(CUserFile(user).FindLines(QStringLiteral("TableHeader=\"Vector Catches\"")).size(), 1);
  }
}

// Every table header of the main window's windows keeps its layout under a name of its own.
TEST(SessionSeams, EveryTableHeaderHasANameOfItsOwn) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QMap<QString, int> names;
  for (CTableHeader* header : main->findChildren<CTableHeader*>()) ++names[header->GetOwnerWindowName()];
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    EXPECT_FALSE(it.key().isEmpty()) << it.value() << " headers without a name";
    EXPECT_EQ(it.value(), 1) << it.key().toStdString();
  }
}

// ---- a project saved under another name into another folder ----------------------------------------------

// A command run as a project script runs it: its result and its error.
I64 RunCommand(const char* name, const QStringList& args, QString* error) {
  const int id = CmdTable_FindCommandId(QLatin1String(name));
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  *error = CmdTable_GetCommandError(id);
  const I64 result = CmdTable_GetCommandResult(id);
  CmdTable_ResetCommandState(id);
  return result;
}

// The demo project in folder/proj with its "$(ProjectDir)/.." paths leading to links beside it: the
// program's folder (fw) and the register descriptions (regs).
QString DemoProjectWithRelativePaths(const QString& folder) {
  QDir(folder).mkpath(QStringLiteral("proj"));
  QFile::link(QStringLiteral(CORVANE_FIXTURE_DIR), folder + QStringLiteral("/fw"));
  QFile::link(QStringLiteral(CORVANE_DEMO_DIR "/../platform/coreplugins/regfiles"),
              folder + QStringLiteral("/regs"));
  QFile in(QStringLiteral(CORVANE_DEMO_DIR "/demo.cvproj"));
  if (!in.open(QIODevice::ReadOnly)) return QString();
  QString text = QString::fromUtf8(in.readAll());
  text.replace(QStringLiteral("$(ProjectDir)/../tests/firmware"), QStringLiteral("$(ProjectDir)/../fw"));
  text.replace(QStringLiteral("$(ProjectDir)/../platform/coreplugins/regfiles"),
               QStringLiteral("$(ProjectDir)/../regs"));
  const QString path = folder + QStringLiteral("/proj/demo.cvproj");
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) return QString();
  return path;
}

// What a project shows once open: its load findings, program, register description files, breakpoints,
// and the source tab's file with whether it has text.
QStringList ProjectShows() {
  CProject* project = CProject::Instance();
  QStringList shows;
  QList<I32> ids;
  QStringList args;
  project->CollectLoadFindings(&ids, &args);
  QStringList findings;
  for (qsizetype i = 0; i < ids.size(); ++i) findings << CProject::FindingText(ids[i], args[i]);
  shows << QStringLiteral("findings: ") +
               (findings.isEmpty() ? QStringLiteral("none") : findings.join(QLatin1String("; ")));
  shows << QStringLiteral("program: ") + QFileInfo(project->GetProgramFilePath()).canonicalFilePath();
  QStringList svd;
  for (const QString& file : project->GetSvdFiles()) svd << QFileInfo(file).canonicalFilePath();
  shows << QStringLiteral("register descriptions: ") + svd.join(QLatin1Char('|'));
  shows << BreakpointWindowShows()[2];
  CSourceWindow* source = CSourceWindow::GetInstance();
  QStringList documents;
  for (const QString& path : source->GetDocumentPaths())
    documents << QFileInfo(path).fileName() + (source->GetDocText(path).isEmpty() ? " (blank)" : "");
  shows << QStringLiteral("documents: ") + documents.join(QLatin1Char('|'));
  return shows;
}

TEST(SessionSeams, ProjectSavedAsIntoAnotherFolderOpensWithItsFilesAndBreakpoints) {
  CMainWindow* main = WiredMainWindow();
  QTemporaryDir dir;
  const QString project = DemoProjectWithRelativePaths(dir.path());
  ASSERT_FALSE(project.isEmpty());
  ASSERT_TRUE(OpenProjectFile(project, kElf));
  for (const char* line : {"Break.Set(main)", "Break.SetOnSrc(\"demo.c:52\")",
                           "File.Open(\"" CORVANE_FIXTURE_DIR "/src/demo.c\")"})
    EXPECT_TRUE(ConsoleErrorOf(QString::fromLatin1(line)).isEmpty()) << line;
  ASSERT_TRUE(Settled());
  const QStringList before = ProjectShows();
  EXPECT_EQ(before[0], QStringLiteral("findings: none"));
  EXPECT_TRUE(before[2].contains(QLatin1String("/cortex_m_system.svd"))) << before[2].toStdString();

  // Two levels away from the old folder, through the command the menu entry runs.
  const QString copy = dir.filePath(QStringLiteral("saved/here/copy.cvproj"));
  QDir(dir.path()).mkpath(QStringLiteral("saved/here"));
  EXPECT_TRUE(ConsoleErrorOf(QStringLiteral("File.SaveProjectAs(\"%1\")").arg(copy)).isEmpty());
  ASSERT_EQ(QFileInfo(CProject::Instance()->GetFilePath()), QFileInfo(copy));
  // The session's user file is there at once, not only when the project closes.
  EXPECT_EQ(CUserFile(CProject::GetUserFilePath(copy)).FindLines(QStringLiteral("Breakpoint=")).size(), 2);
  const QString text = ZFile::ReadText(copy);
  EXPECT_TRUE(text.contains(QLatin1String("File.Open (\"$(ProjectDir)/../../fw/bin/demo_cm4.elf\")")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("Project.AddRootPath (\"$(ProjectDir)/../../fw\")")));
  ASSERT_NO_FATAL_FAILURE(Quit(main));
  // The old project is as it was.
  EXPECT_TRUE(ZFile::ReadText(project).contains(QLatin1String("\"$(ProjectDir)/../fw/bin/demo_cm4.elf\"")));

  EXPECT_EQ(Restart("saved_as", copy).join(QLatin1Char('\n')).toStdString(),
            before.join(QLatin1Char('\n')).toStdString());
}

TEST(SessionSeamsChild, SavedAsProject) {
  if (!IsChild("saved_as"))
    GTEST_SKIP() << "run by ProjectSavedAsIntoAnotherFolderOpensWithItsFilesAndBreakpoints";
  CMainWindow* main = MainWindow();
  ASSERT_NO_FATAL_FAILURE(OpenChildProject(main));
  // The restored source tab reads its file once the window is shown.
  WaitFor([] { return !CSourceWindow::GetInstance()->GetDocumentPaths().isEmpty(); });
  Report(ProjectShows());
  CProject::Instance()->Close();
}

// A user file at the new name is another project's session: the project is saved there only when the user
// agrees to replace it.
TEST(SessionSeams, SaveProjectAsReplacesAnExistingUserFileOnlyWhenTheUserAgrees) {
  WiredMainWindow();
  QTemporaryDir dir;
  const QString project = CopyOfDemoProject(dir);
  ASSERT_TRUE(OpenProjectFile(project, kElf));
  EXPECT_TRUE(ConsoleErrorOf(QStringLiteral("Break.Set(main)")).isEmpty());
  ASSERT_TRUE(Settled());
  const QString copy = dir.filePath(QStringLiteral("other.cvproj"));
  const QString user = CProject::GetUserFilePath(copy);
  ASSERT_EQ(CUserFile::Write(user, {QStringLiteral("WatchedExpression=\"theirs\", Window=Watched Data 1")}),
            0);
  const struct {
    const char* Button;
    bool Saved;
  } cases[] = {{"No", false}, {"Yes", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Button);
    // The box's buttons carry their mnemonic ("&Yes").
    ModalAnswerer answer([&](QWidget* w) {
      for (QAbstractButton* button : w->findChildren<QAbstractButton*>())
        if (QString(button->text()).remove(QLatin1Char('&')) == QLatin1String(c.Button))
          return button->click();
    });
    QString error;
    EXPECT_EQ(RunCommand("File.SaveProjectAs", {copy}, &error), c.Saved ? 1 : 2);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(answer.Seen(), QStringList{QStringLiteral("Confirm Overwrite")});
    EXPECT_EQ(QFileInfo(CProject::Instance()->GetFilePath()), QFileInfo(c.Saved ? copy : project));
    EXPECT_EQ(QFileInfo::exists(copy), c.Saved);
    const CUserFile file(user);
    EXPECT_EQ(file.FindLines(QStringLiteral("WatchedExpression=\"theirs\"")).size(), c.Saved ? 0 : 1);
    EXPECT_EQ(file.FindLines(QStringLiteral("Breakpoint=")).size(), c.Saved ? 1 : 0);
  }
  CProject::Instance()->Close();
}

// ---- the data graphs' colours ----------------------------------------------------------------------------

// The colour of each data-graph legend row's swatch, as its icon shows it.
QStringList DataLegendColours() {
  TimelineWindowForm& ui = CTimelineWindow::GetInstance()->GetUi();
  QStringList colours;
  for (int row = 0; row < ui.layoutDataGraphNames->rowCount(); ++row) {
    QLayoutItem* swatch = ui.layoutDataGraphNames->itemAtPosition(row, 0);
    QLayoutItem* label = ui.layoutDataGraphNames->itemAtPosition(row, 1);
    if (!swatch || !label) continue;
    auto* button = qobject_cast<QToolButton*>(swatch->widget());
    const QImage image = button->icon().pixmap(button->iconSize()).toImage();
    colours << qobject_cast<QLabel*>(label->widget())->text() + QLatin1Char('=') +
                   image.pixelColor(image.rect().center()).name();
  }
  return colours;
}

bool DataLegendHas(int rows) { return DataLegendColours().size() == rows; }

TEST(SessionSeams, DataGraphColoursChosenInTheTimelineComeBackAfterARestart) {
  CMainWindow* main = WiredMainWindow();
  QTemporaryDir dir;
  const QString project = CopyOfDemoProject(dir);
  ASSERT_TRUE(OpenProjectFile(project, kElf));
  for (const char* expression : {"demo_samples", "demo_temperature"})
    ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"%1\")").arg(QLatin1String(expression)));
  ConsoleLines(QStringLiteral("Window.Show(\"Timeline\")"));
  ASSERT_TRUE(WaitFor([] { return DataLegendHas(2); })) << DataLegendColours().join(' ').toStdString();
  // The first graph's swatch clicked and a colour chosen in its dialog; the second keeps its own.
  const QColor mine(30, 160, 90);
  {
    ModalAnswerer answer([&](QWidget* w) {
      if (auto* dialog = qobject_cast<QColorDialog*>(w)) {
        dialog->setCurrentColor(mine);
        dialog->accept();
      }
    });
    TimelineWindowForm& ui = CTimelineWindow::GetInstance()->GetUi();
    qobject_cast<QToolButton*>(ui.layoutDataGraphNames->itemAtPosition(0, 0)->widget())->click();
    EXPECT_EQ(answer.Seen().size(), 1);
  }
  ASSERT_TRUE(WaitFor([&] { return DataLegendColours().value(0).endsWith(mine.name()); }))
      << DataLegendColours().join(' ').toStdString();
  const QStringList before = DataLegendColours();
  ASSERT_NO_FATAL_FAILURE(Quit(main));
  EXPECT_EQ(Restart("colours", project), before);
}

TEST(SessionSeamsChild, DataGraphColours) {
  if (!IsChild("colours")) GTEST_SKIP() << "run by DataGraphColoursChosenInTheTimelineComeBackAfterARestart";
  CMainWindow* main = MainWindow();
  ASSERT_NO_FATAL_FAILURE(OpenChildProject(main));
  ConsoleLines(QStringLiteral("Window.Show(\"Timeline\")"));
  ASSERT_TRUE(WaitFor([] { return DataLegendHas(2); }));
  Report(DataLegendColours());
  CProject::Instance()->Close();
}

// ---- a whole session over a quit and a new start ---------------------------------------------------------

// The rows of a tree view as it shows them: the check box of the first column (when it has one) and the
// texts of the shown columns, children indented under their row.
QStringList ViewRows(QTreeView* view) {
  QStringList rows;
  QAbstractItemModel* model = view->model();
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      QStringList cells;
      const QVariant check = model->index(row, 0, parent).data(Qt::CheckStateRole);
      if (check.isValid())
        cells << (check.toInt() == Qt::Checked ? "[x]" : check.toInt() == Qt::Unchecked ? "[ ]" : "[-]");
      for (int column = 0; column < model->columnCount(parent); ++column)
        if (!view->isColumnHidden(column)) cells << model->index(row, column, parent).data().toString();
      rows << QString(depth * 2, QLatin1Char(' ')) + cells.join(QLatin1Char('|'));
      walk(model->index(row, 0, parent), depth + 1);
    }
  };
  walk(QModelIndex(), 0);
  return rows;
}

// Where each shown window is: floating, or the side of the main window it is docked at.
QStringList WindowPlaces(CMainWindow* main) {
  QStringList places;
  for (CWindow* window : main->GetWindowList()) {
    CDockWindow* dock = window && window != main ? window->GetDock() : nullptr;
    if (!dock || !dock->isVisible()) continue;
    static const QMap<int, QString> kAreas{{Qt::LeftDockWidgetArea, "left"},
                                           {Qt::RightDockWidgetArea, "right"},
                                           {Qt::TopDockWidgetArea, "top"},
                                           {Qt::BottomDockWidgetArea, "bottom"}};
    places << window->GetName() + QStringLiteral(": ") +
                  (dock->isFloating() ? QStringLiteral("floating")
                                      : kAreas.value(main->dockWidgetArea(dock), QStringLiteral("none")));
  }
  places.sort();
  return places;
}

// Everything the whole session shows: the Break & Tracepoints window's two tables with their columns and
// rows, the watches, the sampled expressions and their graph colours, the windows' places and the tool
// bars shown.
QStringList WholeSessionShows(CMainWindow* main) {
  QStringList shows = BreakpointWindowShows().mid(0, 2);
  CBreakpointWindow* breakpoints = CBreakpointWindow::GetInstance();
  // The rows with their children, in an order of their own: the window lists them in the order their
  // jobs completed.
  QStringList groups;
  for (const QString& row : ViewRows(breakpoints->GetTreeView())) {
    if (row.startsWith(QLatin1Char(' ')) && !groups.isEmpty())
      groups.last() += QStringLiteral("\nbreakpoint row: ") + row;
    else
      groups << QStringLiteral("breakpoint row: ") + row;
  }
  groups.sort();
  for (const QString& group : groups) shows << group.split(QLatin1Char('\n'));
  for (const QString& row : ViewRows(breakpoints->VectorCatchView()))
    if (row.startsWith(QLatin1String("[x]"))) shows << QStringLiteral("vector catch: ") + row;
  auto* watch = qobject_cast<CModelViewWindow*>(main->FindWindowByName(QStringLiteral("Watched Data 1")));
  QAbstractItemModel* watches = watch && watch->GetTreeView() ? watch->GetTreeView()->model() : nullptr;
  for (int row = 0; watches && row < watches->rowCount(); ++row)
    shows << QStringLiteral("watch: ") + watches->index(row, 0).data().toString();
  for (const QString& colour : DataLegendColours()) shows << QStringLiteral("data graph: ") + colour;
  for (const QString& place : WindowPlaces(main)) shows << QStringLiteral("window: ") + place;
  QStringList bars;
  for (CToolBar* bar : main->GetToolBars())
    if (bar && bar->isVisible()) bars << bar->windowTitle();
  bars.sort();
  shows << QStringLiteral("tool bars: ") + bars.join(QLatin1Char('|'));
  return shows;
}

// The program's File > Exit, with the questions of a quit answered as a user who keeps his work, and what
// the program's shut-down does once the window has closed.
void QuitByFileExit(CMainWindow* main) {
  ModalAnswerer answer([](QWidget* w) {
    for (const char* text : {"&Yes", "Yes", "&Save", "Save"})
      if (ModalAnswerer::Click(w, QLatin1String(text))) return;
  });
  ConsoleLines(QStringLiteral("File.Exit()"));
  ASSERT_TRUE(WaitFor([&] { return !main->isVisible(); })) << answer.Seen().join(' ').toStdString();
  main->SaveSettings();
  ASSERT_TRUE(AppData_Save());
}

bool DataGraphsShown(int rows) {
  ConsoleLines(QStringLiteral("Window.Show(\"Timeline\")"));
  return WaitFor([&] { return DataLegendHas(rows); });
}

// What the demo project shows with the committed user file of the whole session below, which the current
// code wrote at File > Exit: the tables, rows, watches, colours, window places and tool bars it holds.
QStringList UserFileFixtureShows() {
  // The addresses group their digits with a narrow space.
  return {"breakpoints: -|Type|Location|Extras",
          "vector catches: -|Vector Catch|Description",
          "breakpoint row: [ ]||Code|demo.c:83|lcg_state = lcg_state * 1664525u + 1013904223u;",
          "breakpoint row:   [ ]||Code|0000\u200801F0|ldr r3, =0x20000008",
          "breakpoint row: [x]||Code|0000\u20080828|push {r7, lr}",
          "breakpoint row: [x]||Code|demo.c:52|When r->count > 3 and 2 skipped, r->head = (r->head + 1u) % "
          "RING_SIZE;",
          "breakpoint row:   [x]||Code|0000\u2008007A|When r->count > 3 and 2 skipped, ldr r3, [r7, #4]",
          "breakpoint row: [x]||Code|demo.c:62|Type=Hardware, const uint32_t slot = (index + RING_SIZE - 1u) "
          "% RING_SIZE;",
          "breakpoint row:   [x]||Code|0000\u200800C2|Type=Hardware, ldr r3, [r7, #8]",
          "breakpoint row: [x]||Data|2000\u20080100|Read/Write, 4 Bytes",
          "breakpoint row: [x]||Data|demo_temperature|Write, Automatic",
          "breakpoint row: [x]||Trace Start|demo.c:72|",
          "breakpoint row: [x]||Trace Stop|demo.c:75|",
          "vector catch: [x]||Reset|Halt on core reset",
          "vector catch: [x]||NoCoprocessor|Halt on usage fault: coprocessor access",
          "watch: demo_samples",
          "watch: sensor_ring",
          "watch:",
          "data graph: demo_samples=#1ea05a",
          "data graph: demo_temperature=#c828a0",
          "window: Break & Tracepoints: left",
          "window: Call Stack: floating",
          "window: Console: right",
          "window: Data Sampling: bottom",
          "window: Functions: left",
          "window: Local Data: right",
          "window: Memory 1: bottom",
          "window: Registers 1: right",
          "window: Timeline: bottom",
          "window: Watched Data 1: left",
          "tool bars: File"};
}

// A user file of the current format loads unchanged, on a computer with no settings of the program: all it
// holds comes back from it alone.
TEST(SessionSeams, AUserFileOfTheCurrentFormatShowsItsWholeSession) {
  TestApp();
  QTemporaryDir dir, settings;
  const QString project = CopyOfDemoProject(dir);
  ASSERT_FALSE(project.isEmpty());
  const QString user = CProject::GetUserFilePath(project);
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_MAINWINDOW_FIXTURES "/demo_session.cvproj.user"), user));
  QFile(user).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(Restart("whole_session_again", project, settings.path()).join(QLatin1Char('\n')).toStdString(),
            UserFileFixtureShows().join(QLatin1Char('\n')).toStdString());
}

// The project the whole session is set up in, and the lines it shows then: the parent's copy of the demo.
TEST(SessionSeams, AWholeSessionComesBackAfterFileExitAndANewStart) {
  // The settings store the starts share.
  TestApp();
  QTemporaryDir dir;
  const QString project = CopyOfDemoProject(dir);
  ASSERT_FALSE(project.isEmpty());
  const QStringList before = Restart("whole_session", project);
  ASSERT_FALSE(before.isEmpty());
  // Every kind the session holds is there to compare.
  const QString all = before.join(QLatin1Char('\n'));
  for (const char* part : {"r->count > 3", "Trace Start", "Trace Stop", "demo_temperature", "[ ]|",
                           "vector catch: ", "watch: demo_samples", "data graph: ", ": floating"})
    EXPECT_TRUE(all.contains(QLatin1String(part))) << part << " in\n" << all.toStdString();
  // As the committed user file of this session shows it (below).
  EXPECT_EQ(all.toStdString(), UserFileFixtureShows().join(QLatin1Char('\n')).toStdString());
  // The second new start reads what the first one's File > Exit wrote.
  for (int run = 1; run <= 2; ++run)
    EXPECT_EQ(Restart("whole_session_again", project).join(QLatin1Char('\n')).toStdString(),
              all.toStdString())
        << "start " << run;
  if (!qEnvironmentVariableIsEmpty("CORVANE_SEAMS_KEEP_USER_FILE"))
    QFile::copy(CProject::GetUserFilePath(project), qEnvironmentVariable("CORVANE_SEAMS_KEEP_USER_FILE"));
}

TEST(SessionSeamsChild, WholeSessionSetUp) {
  if (!IsChild("whole_session")) GTEST_SKIP() << "run by AWholeSessionComesBackAfterFileExitAndANewStart";
  CMainWindow* main = MainWindow();
  ASSERT_NO_FATAL_FAILURE(OpenChildProject(main));
  // Breakpoints of every kind: on a function, on source lines (one with a condition and a skip count, one
  // hardware only, one disabled), both tracepoint kinds, data breakpoints on a symbol and on an address
  // (disabled), and a vector catch.
  for (const char* line :
       {"Break.Set(main)", "Break.SetOnSrc(\"demo.c:52\")",
        "Break.Edit(\"demo.c:52\", \"r->count > 3\", 0, 2, \"\", \"\", \"\")",
        "Break.SetOnSrcEx(\"demo.c:62\", BP_TYPE_HARD)", "Break.SetOnSrc(\"demo.c:83\")",
        "Break.DisableOnSrc(\"demo.c:83\")", "Trace.SetPoint(TP_OP_START_TRACE, \"demo.c:72\")",
        "Trace.SetPoint(TP_OP_STOP_TRACE, \"demo.c:75\")",
        "Break.SetOnSymbol(\"demo_temperature\", AT_WRITE_ONLY)",
        "Break.SetOnData(0x20000100, 0, AT_READ_WRITE, AW_WORD)", "Break.SetVectorCatch(0x5)",
        "Watch.Add(\"demo_samples\")", "Watch.Add(\"sensor_ring\")",
        "Window.Add(\"Data Sampling\", \"demo_samples\")",
        "Window.Add(\"Data Sampling\", \"demo_temperature\")", "Window.Show(\"Call Stack\")",
        "Window.Show(\"Local Data\")", "Window.Show(\"Watched Data 1\")"})
    EXPECT_EQ(ConsoleErrorOf(QString::fromLatin1(line)).toStdString(), "") << line;
  ASSERT_TRUE(Settled());
  // Both data graphs' colours chosen through their legend swatches.
  ASSERT_TRUE(DataGraphsShown(2)) << DataLegendColours().join(' ').toStdString();
  const QColor colours[] = {QColor(30, 160, 90), QColor(200, 40, 160)};
  for (int graph = 0; graph < 2; ++graph) {
    ModalAnswerer answer([&](QWidget* w) {
      if (auto* dialog = qobject_cast<QColorDialog*>(w)) {
        dialog->setCurrentColor(colours[graph]);
        dialog->accept();
      }
    });
    TimelineWindowForm& ui = CTimelineWindow::GetInstance()->GetUi();
    qobject_cast<QToolButton*>(ui.layoutDataGraphNames->itemAtPosition(graph, 0)->widget())->click();
    ASSERT_TRUE(WaitFor([&] { return DataLegendColours().value(graph).endsWith(colours[graph].name()); }))
        << DataLegendColours().join(' ').toStdString();
  }
  // The perspective changed: the Call Stack undocked by its title bar's float button, the Console dragged to
  // the right side, the File tool bar shown and the Debug tool bar hidden through their menu entries.
  CDockWindow* callStack = main->FindWindowByName(QStringLiteral("Call Stack"))->GetDock();
  auto* floatButton = callStack->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_floatbutton"));
  ASSERT_NE(floatButton, nullptr);
  floatButton->click();
  ASSERT_TRUE(WaitFor([&] { return callStack->isFloating() && callStack->isVisible(); }));
  main->addDockWidget(Qt::RightDockWidgetArea, main->FindWindowByName(QStringLiteral("Console"))->GetDock());
  for (CToolBar* bar : main->GetToolBars()) {
    const QString title = bar->windowTitle();
    if ((title == QLatin1String("File")) != bar->isVisible() &&
        (title == QLatin1String("File") || title == QLatin1String("Debug")))
      bar->toggleViewAction()->trigger();
  }
  const QStringList shows = WholeSessionShows(main);
  ASSERT_NO_FATAL_FAILURE(QuitByFileExit(main));
  Report(shows);
}

TEST(SessionSeamsChild, WholeSessionAgain) {
  if (!IsChild("whole_session_again"))
    GTEST_SKIP() << "run by AWholeSessionComesBackAfterFileExitAndANewStart";
  CMainWindow* main = MainWindow();
  ASSERT_NO_FATAL_FAILURE(OpenChildProject(main));
  ASSERT_TRUE(DataGraphsShown(2)) << DataLegendColours().join(' ').toStdString();
  const QStringList shows = WholeSessionShows(main);
  ASSERT_NO_FATAL_FAILURE(QuitByFileExit(main));
  Report(shows);
}

}  // namespace
}  // namespace session_seams
