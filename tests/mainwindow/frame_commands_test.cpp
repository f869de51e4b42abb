// The main window's small File, Edit, Tools and Window commands, its folder actions and its export-dialog
// actions, each run through its command or menu action as the user reaches it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "ui/dialogs/quorix_settings_dialog.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// Runs a command as a script does, without the console's after-step; whether its arguments were withdrawn.
bool RunWithdrawn(int id) {
  CCommandConsole::GetInstance()->RemoveCommandListener(MainWindow());
  CmdTable_SetActionArgs(id, {});
  CmdTable_TriggerCommand(id);
  CCommandConsole::GetInstance()->AddCommandListener(MainWindow());
  const bool withdrawn = CmdTable_AreActionArgsCleared(id);
  CmdTable_ResetCommandState(id);
  return withdrawn;
}

// A debug window that counts the calls the commands make on it; an edit field inside takes the focus.
class CRecordingWindow : public CWindow {
 public:
  explicit CRecordingWindow(QWidget* parent) : CWindow(parent, QStringLiteral("RecordingWindow")) {
    setObjectName(QStringLiteral("RecordingWindow"));
    auto* layout = new QVBoxLayout(this);
    field = new QLineEdit(this);
    layout->addWidget(field);
  }
  void SelectAll() override { ++selectAll; }
  QLineEdit* field = nullptr;
  int selectAll = 0;
};

// Gives the widget's window the activation and the widget the keyboard focus.
bool FocusOn(QWidget* widget) {
  widget->window()->show();
  widget->window()->activateWindow();
  QApplication::setActiveWindow(widget->window());
  widget->setFocus(Qt::OtherFocusReason);
  return WaitFor([widget] { return QApplication::focusWidget() == widget; }, 120000);
}

// The desktop's answers captured: each request by kind and URL; ShowItems answers as told.
struct SHELL_CAPTURE {
  static QStringList requests;
  static bool fileManagerAnswers;
  static bool ShowItems(const QStringList& urls) {
    requests << QStringLiteral("ShowItems ") + urls.join(u' ');
    return fileManagerAnswers;
  }
  static bool OpenUrl(const QString& url) {
    requests << QStringLiteral("OpenUrl ") + url;
    return true;
  }
};
QStringList SHELL_CAPTURE::requests;
bool SHELL_CAPTURE::fileManagerAnswers = true;

class ShellCapture {
 public:
  ShellCapture() : m_saved(App_GetShellHooks()) {
    static const APP_SHELL_HOOKS hooks = {&SHELL_CAPTURE::ShowItems, &SHELL_CAPTURE::OpenUrl};
    SHELL_CAPTURE::requests.clear();
    SHELL_CAPTURE::fileManagerAnswers = true;
    App_SetShellHooks(&hooks);
  }
  ~ShellCapture() { App_SetShellHooks(&m_saved); }

 private:
  APP_SHELL_HOOKS m_saved;
};

QString Url(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

class FrameCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(dir.isValid());
    source = CSourceWindow::GetInstance();
  }
  void TearDown() override {
    {
      ModalAnswerer no([](QWidget* w) {
        if (!ModalAnswerer::Click(w, QStringLiteral("&No")) && !ModalAnswerer::Click(w, QStringLiteral("No")))
          if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      });
      source->CloseAll();
    }
    CProject::Instance()->Close();
    main->OpenProgramFile(QString());
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void Type(const QString& text) {
    QWidget* canvas = source->GetEditor()->GetCanvas();
    canvas->setFocus();
    QTest::keyClicks(canvas, text);
  }
  CMainWindow* main = nullptr;
  CSourceWindow* source = nullptr;
  QTemporaryDir dir;
};

}  // namespace

// ---- documents
// ---------------------------------------------------------------------------------------------

TEST_F(FrameCommands, CloseAllCancelledKeepsEveryDocumentAndWithdrawsTheCommand) {
  main->show();
  const QString a = Write(QStringLiteral("a.c"), "int a;\n");
  const QString b = Write(QStringLiteral("b.c"), "int b;\n");
  source->Open(a);
  source->Open(b);
  Type(QStringLiteral("x"));
  ASSERT_TRUE(source->GetFile(b).HasUnsavedChanges);
  {
    ModalAnswerer cancel([](QWidget* w) { EXPECT_TRUE(ModalAnswerer::Click(w, QStringLiteral("Cancel"))); });
    EXPECT_TRUE(RunWithdrawn(Cmd("File.CloseAll")));
    EXPECT_EQ(cancel.Seen().size(), 1);
  }
  EXPECT_TRUE(source->IsOpen(a));
  EXPECT_TRUE(source->IsOpen(b));
  EXPECT_TRUE(source->GetFile(b).HasUnsavedChanges);
  EXPECT_EQ(Read(b), QByteArray("int b;\n"));
}

TEST_F(FrameCommands, SaveAllWithoutAProjectFileAsksForOneThenSavesTheDocuments) {
  main->show();
  CProject::Instance()->Close();
  ASSERT_TRUE(CProject::Instance()->GetFilePath().isEmpty() ||
              !QFileInfo::exists(CProject::Instance()->GetFilePath()));
  const QString a = Write(QStringLiteral("a.c"), "int a;\n");
  source->Open(a);
  Type(QStringLiteral("y"));
  ASSERT_TRUE(source->GetFile(a).HasUnsavedChanges);
  // The project-path dialog is cancelled: the documents are saved all the same.
  ModalAnswerer cancel;
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("File.SaveAll()")), QString());
  EXPECT_EQ(cancel.Seen(), QStringList{QStringLiteral("Save Project As...")});
  EXPECT_FALSE(source->GetFile(a).HasUnsavedChanges);
  EXPECT_EQ(Read(a), QByteArray("yint a;\n"));
}

TEST_F(FrameCommands, SaveAllWithAProjectFileSavesItWithoutAsking) {
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  const QString project = WriteSimProject(dir, QStringLiteral("s.cvproj"), elf);
  {
    ModalAnswerer decline;
    ASSERT_TRUE(OpenProjectFile(project, elf));
  }
  ModalAnswerer none;
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("File.SaveAll()")), QString());
  EXPECT_TRUE(none.Seen().isEmpty()) << none.Seen().join(u',').toStdString();
  EXPECT_EQ(main->GetRecentProjects().value(0), project);
}

TEST_F(FrameCommands, OpenProjectInEditorShowsTheProjectFileAsADocument) {
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  const QString project = WriteSimProject(dir, QStringLiteral("e.cvproj"), elf);
  {
    ModalAnswerer decline;
    ASSERT_TRUE(OpenProjectFile(project, elf));
  }
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("File.OpenProjectInEditor()")), QString());
  EXPECT_TRUE(source->IsOpen(project));
  EXPECT_EQ(source->GetActiveFile().Path, project);
}

// ---- Edit.SelectAll, undock and dock --------------------------------------------------------------------

TEST_F(FrameCommands, SelectAllUndockAndDockFollowTheFocusedWindow) {
  main->show();
  auto* dock = new CDockWindow(main);
  dock->setObjectName(QStringLiteral("dockRecording"));
  auto* window = new CRecordingWindow(dock);
  dock->setWidget(window);
  main->addDockWidget(Qt::BottomDockWidgetArea, dock);
  main->AddWindow(window);
  dock->show();
  const int selectAll = Cmd("Edit.SelectAll");
  QAction* undock = main->GetForm().actionWindowUndock;
  QAction* dockAction = main->GetForm().actionWindowDock;
  ASSERT_TRUE(undock && dockAction);

  // Outside every debug window: nothing.
  QWidget outside;
  auto* field = new QLineEdit(&outside);
  ASSERT_TRUE(FocusOn(field));
  CmdTable_ExecuteCommand(selectAll);
  undock->trigger();
  EXPECT_EQ(window->selectAll, 0);
  EXPECT_FALSE(dock->isFloating());
  outside.hide();

  // Undocked, the window floats; the focus in its content still selects there.
  ASSERT_TRUE(FocusOn(window->field));
  undock->trigger();
  ASSERT_TRUE(dock->isFloating());
  ASSERT_TRUE(FocusOn(window->field));
  CmdTable_ExecuteCommand(selectAll);
  EXPECT_EQ(window->selectAll, 1);
  dockAction->trigger();
  EXPECT_FALSE(dock->isFloating());

  // With no focused debug window neither moves anything.
  dock->setFloating(true);
  ASSERT_TRUE(FocusOn(field));
  dockAction->trigger();
  EXPECT_TRUE(dock->isFloating());
  dock->setFloating(false);
  main->removeDockWidget(dock);
  delete dock;
}

// ---- Tools
// --------------------------------------------------------------------------------------------------

TEST_F(FrameCommands, QuorixSettingsLeftWithoutApplyingWithdrawsTheCommand) {
  const int id = Cmd("Tools.QuorixSettings");
  const struct {
    QDialogButtonBox::StandardButton Button;
    bool Withdrawn;
  } cases[] = {{QDialogButtonBox::Cancel, true}, {QDialogButtonBox::Ok, false}};
  for (const auto& c : cases) {
    ModalAnswerer answer([&](QWidget* w) {
      auto* dialog = qobject_cast<CQuorixSettingsDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      dialog->GetButtonBox()->button(c.Button)->click();
    });
    EXPECT_EQ(RunWithdrawn(id), c.Withdrawn) << c.Button;
    EXPECT_EQ(answer.Seen(), QStringList{QStringLiteral("Quorix Settings")});
  }
  EXPECT_EQ(CommandErrorOf(QStringLiteral("Tools.QuorixSettings"), {QStringLiteral("1")}),
            QStringLiteral("Wrong parameter count."));
}

TEST_F(FrameCommands, SysVarsOpensTheVariableEditor) {
  ModalAnswerer answer;
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Tools.SysVars()")), QString());
  ASSERT_EQ(answer.Seen().size(), 1);
}

// ---- folder and export-dialog actions
// -----------------------------------------------------------------------

TEST_F(FrameCommands, FolderActionsShowWhatIsThereAndTheInstallationFolderAlways) {
  ShellCapture capture;
  const MainWindowForm& form = main->GetForm();
  CProject::Instance()->Close();
  main->OpenProgramFile(QString());
  // No project, program or document: only the installation folder.
  for (QAction* a : {form.actionFileOpenProjectFolder, form.actionFileOpenProgramFolder,
                     form.actionFileOpenSrcFolder, form.actionFileOpenCorvaneFolder})
    a->trigger();
  EXPECT_EQ(SHELL_CAPTURE::requests, QStringList{QStringLiteral("OpenUrl ") + Url(App_GetInstallDir())});

  // A document: the file manager selects it; without a file manager its folder opens.
  // The URL is encoded: a blank in a name is "%20".
  const QString doc = Write(QStringLiteral("d e.c"), "int d;\n");
  source->Open(doc);
  SHELL_CAPTURE::requests.clear();
  form.actionFileOpenSrcFolder->trigger();
  SHELL_CAPTURE::fileManagerAnswers = false;
  form.actionFileOpenSrcFolder->trigger();
  EXPECT_EQ(SHELL_CAPTURE::requests,
            (QStringList{QStringLiteral("ShowItems ") + Url(doc), QStringLiteral("ShowItems ") + Url(doc),
                         QStringLiteral("OpenUrl ") + Url(dir.path())}));
}

TEST_F(FrameCommands, ExportDialogActionsReachEachWindowsExportOnce) {
  const MainWindowForm& form = main->GetForm();
  // The data graphs are the samples table's rows, which its own export writes.
  const struct {
    QAction* Action;
    CWindow* Window;
    QAction* Export = nullptr;  // the window's export action when none is given
  } cases[] = {
      {form.actionExportTraceDlg, CInstTraceWindow::GetInstance(main)},
      {form.actionExportPowerGraphsDlg, CPowerSamplingWindow::GetInstance(main)},
      {form.actionExportDataGraphsDlg, CDataSamplingWindow::GetInstance(main),
       CDataSamplingWindow::GetInstance(main)->GetTable()->GetActionExport()},
      {form.actionExportDasmDlg, CDisassemblyWindow::GetInstance(main)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Window->objectName().toStdString());
    ASSERT_NE(c.Action, nullptr);
    CWindow* window = c.Window;
    QAction* exportAction =
        c.Export ? c.Export : window->findChild<QAction*>(QStringLiteral("actionWinExport"));
    ASSERT_NE(exportAction, nullptr);
    QSignalSpy spy(exportAction, &QAction::triggered);
    ModalAnswerer decline;
    c.Action->trigger();
    EXPECT_EQ(spy.size(), 1);
  }
}

// ---- pictures ---------------------------------------------------------------------------------------------

// On a real X server with a window manager: each Tools dialog comes up with its form drawn; its picture is
// left in CORVANE_SCREENSHOT_DIR for a person to look at.
TEST(FrameDialogsScreen, EachToolsDialogShowsItsForm) {
  CMainWindow* main = MainWindow();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  const QString dir = QString::fromLocal8Bit(qgetenv("CORVANE_SCREENSHOT_DIR"));
  const struct {
    const char* Command;
    const char* Picture;
  } cases[] = {
      {"Tools.Preferences()", "tools_preferences.png"},
      {"Tools.QuorixSettings()", "tools_quorix_settings.png"},
      {"Tools.SysVars()", "tools_sys_vars.png"},
      {"Tools.TraceSettings()", "tools_trace_settings.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    int colours = 0;
    QSize size;
    ModalAnswerer answer([&](QWidget* w) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 120000));
      QTest::qWait(100);
      const QImage shot = w->grab().toImage();
      size = shot.size();
      QSet<QRgb> seen;
      for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) seen.insert(shot.pixel(x, y));
      colours = seen.size();
      if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + u'/' + QLatin1String(c.Picture)));
      }
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
    EXPECT_EQ(ConsoleErrorOf(QString::fromLatin1(c.Command)), QString());
    EXPECT_EQ(answer.Seen().size(), 1);
    EXPECT_GT(size.width(), 100);
    // Text, frames and buttons: far more than a blank window's one or two colours.
    EXPECT_GT(colours, 8);
  }
  main->hide();
}

// Under a private session bus watched by dbus-monitor (dbus_show_items.sh): the source-folder action asks the
// file manager over the bus with the program's own request, and with no file manager there the folder
// opens instead. The script finds the request in the monitor's record.
TEST(ShellDesktop, TheFileManagerIsAskedOverTheSessionBusThenTheFolderOpens) {
  const QString path = QString::fromLocal8Bit(qgetenv("CORVANE_SHOW_ITEMS_FILE"));
  if (path.isEmpty()) GTEST_SKIP() << "needs dbus_show_items.sh";
  CMainWindow* main = MainWindow();
  const APP_SHELL_HOOKS wired = App_GetShellHooks();
  ASSERT_NE(wired.ShowItems, nullptr);
  static QStringList opened;
  opened.clear();
  const APP_SHELL_HOOKS hooks = {wired.ShowItems, [](const QString& url) {
                                   opened << url;
                                   return true;
                                 }};
  App_SetShellHooks(&hooks);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("int s;\n");
  f.close();
  CSourceWindow::GetInstance()->Open(path);
  main->GetForm().actionFileOpenSrcFolder->trigger();
  App_SetShellHooks(&wired);
  EXPECT_EQ(opened, QStringList{Url(QFileInfo(path).absolutePath())});
  CSourceWindow::GetInstance()->Close(path);
}
