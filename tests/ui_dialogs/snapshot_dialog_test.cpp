// The debug-snapshot dialog: content boxes against the stored flags (read back from the settings file by
// Python), Select All, the info of a snapshot to load, the default file name, and the selections it reads
// from and writes to the project's user file.
#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include "app/mainwindow/snapshot_dialog.h"
#include "dialog_test_support.h"
#include "foundation/app_data.h"
#include "foundation/log.h"
#include "project/snapshot_file.h"
#include "project/user_file.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/registers/register_selection_dialog.h"

using namespace dialogtest;

namespace {

// Turns the ranges into pairs, which have an equality operator and can be written as plain
// literals in the expected lists.
QList<QPair<U64, U64>> Pairs(const QList<ADDR_RANGE>& ranges) {
  QList<QPair<U64, U64>> pairs;
  for (const ADDR_RANGE& r : ranges) pairs.append({r.Start, r.Size});
  return pairs;
}

// In the settings file this path becomes the section AppData and a key that starts with
// SnapshotDialog, as the Python check below reads it.
const QStringList kFlagsKey = {QStringLiteral("AppData"), QStringLiteral("SnapshotDialog")};

// The lines caught by the log sink. The sink lambda in SetUp captures nothing, so the list has to
// be reachable without the fixture. It outlives each test, which is why it is cleared before use.
QStringList& LoggedLines() {
  static QStringList lines;
  return lines;
}

// Runs the dialog code that opens a sub-dialog or a question; the driver answers it inside its loop.
void RunWithDriver(CModalDriver& driver, const std::function<void()>& open) {
  open();
  // A hang guard only: the driver has answered before open() returns.
  QDeadlineTimer guard(120000);
  // Keeps events running in case the driver has not answered yet. When it has, the loop is skipped
  // and only the count is checked.
  while (driver.handled == 0 && !guard.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(driver.handled, 1);
}

// What Python prints for a short script; the exit code goes to *code.
QString RunPython(const QString& script, const QStringList& args, int* code) {
  QProcess p;
  // An earlier test may leave the process in a folder that is gone.
  p.setWorkingDirectory(QDir::tempPath());
  p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
  // There is no time limit here. An interpreter that did not start or that crashed gives -1 and an
  // empty text, which callers can tell from a script that failed.
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit) {
    *code = -1;
    return QString();
  }
  *code = p.exitCode();
  // After a failed script the text is the error output, so a caller can print the Python traceback
  // in its assertion message.
  return QString::fromUtf8(*code == 0 ? p.readAllStandardOutput() : p.readAllStandardError()).trimmed();
}

// Redirects the settings to a temporary folder and catches the console log, so that the tests
// neither read nor change the user's own settings. TearDown puts back the log sink and the
// environment variable.
class SnapshotDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    InstallWiredProgram();
    // qgetenv gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing. TearDown relies on the difference to choose between unsetting and restoring.
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    // QSettings reads the variable once per process; the path override reaches later settings objects.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    // A value stored by an earlier test in this process would otherwise decide which boxes start
    // checked.
    AppData_Remove(kFlagsKey, QStringLiteral("Flags"));
    m_savedSink = Log_GetConsoleSink();
    LoggedLines().clear();
    Log_SetConsoleSink([](const QString& text, I32) { LoggedLines() << text; });
  }
  void TearDown() override {
    Log_SetConsoleSink(m_savedSink);
    AppData_Remove(kFlagsKey, QStringLiteral("Flags"));
    if (m_savedConfig.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", m_savedConfig);
    RemoveWiredProgram();
  }

  // An unknown name gives a null pointer, and the callers use the result without a check, so the
  // names must match the form exactly.
  static QCheckBox* Box(const CSnapshotDialog& d, const char* name) {
    return d.findChild<QCheckBox*>(QLatin1String(name));
  }
  // The result follows the order of this list, not the order of the flag bits, so expected lists
  // must be written in the same order. Select All is left out because it only mirrors the others.
  static QStringList Checked(const CSnapshotDialog& d) {
    QStringList names;
    for (const char* n : {"checkBoxRAM", "checkBoxRegs", "checkBoxTrace", "checkBoxHSS", "checkBoxPowerTrace",
                          "checkBoxTerminal", "checkBoxConsole"})
      if (Box(d, n)->isChecked()) names << QLatin1String(n);
    return names;
  }
  // The file path typed as a user types it, and the OK button as the user sees it.
  static void TypePath(CSnapshotDialog& d, const QString& path) {
    // setText emits textChanged but not textEdited, and the tests expect the dialog to update the
    // info and the OK button from it.
    d.findChild<QLineEdit*>(QStringLiteral("editBoxFile"))->setText(path);
  }
  static bool OkEnabled(const CSnapshotDialog& d) {
    return d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
        ->button(QDialogButtonBox::Ok)
        ->isEnabled();
  }
  static QString Label(const CSnapshotDialog& d, const char* name) {
    return d.findChild<QLabel*>(QLatin1String(name))->text();
  }
  // A user file holding the given lines, read back as the project reads it.
  CUserFile UserFile(const QStringList& lines) {
    // Every call in a test writes to the same path, so the lines replace those of the previous
    // call.
    const QString path = m_dir.filePath(QStringLiteral("project.cvuser"));
    EXPECT_EQ(0, CUserFile::Write(path, lines));
    return CUserFile(path);
  }
  // Keeps the messages about user file lines and cuts off what precedes "Invalid", so that the
  // expected texts need no log prefix.
  QStringList WarningsLogged() const {
    QStringList w;
    for (const QString& line : LoggedLines())
      if (line.contains(QLatin1String("at user file line")))
        w << line.mid(line.indexOf(QLatin1String("Invalid")));
    return w;
  }

  // Serves both as the configuration root and as the folder for the snapshots, project and user
  // files of a test.
  QTemporaryDir m_dir;
  QByteArray m_savedConfig;
  LOG_CONSOLE_SINK m_savedSink = nullptr;
};

// A set flag means a box that is not checked. 0x21 is 1 + 32, which leaves RAM and Terminal
// unchecked and the other five checked.
TEST_F(SnapshotDialogTest, StoredFlagsSetTheBoxesAndTheDialogStoresWhatIsLeftUnchecked) {
  AppData_SetValue(kFlagsKey, QStringLiteral("Flags"), 0x21u);
  {
    // The block destroys this dialog before the settings are saved, and before a second dialog
    // reads them.
    CSnapshotDialog dialog;
    EXPECT_EQ(Checked(dialog), (QStringList{"checkBoxRegs", "checkBoxTrace", "checkBoxHSS",
                                            "checkBoxPowerTrace", "checkBoxConsole"}));
    EXPECT_EQ(Box(dialog, "checkBoxSelectAll")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(dialog.GetFlags(), 0x21u);
    // Power Graphs carries 8 and Data Graphs 16, though Data Graphs comes first on the form.
    Box(dialog, "checkBoxPowerTrace")->setChecked(false);
    Box(dialog, "checkBoxConsole")->setChecked(false);
    EXPECT_EQ(dialog.GetFlags(), 0x21u | DISABLE_SAVE_POWER_TRACE | DISABLE_SAVE_CONSOLE);
  }
  // Writes the settings to disk; Python sees only the file and not what this process holds in
  // memory.
  ASSERT_TRUE(AppData_Save());
  const QString conf = m_dir.filePath(QStringLiteral("TARVEX/Corvane.conf"));
  ASSERT_TRUE(QFile::exists(conf));
  int code = 0;
  // Setting optionxform to str keeps the case of the key, which configparser would otherwise turn
  // into lower case. The four backslashes become two in the Python source and so one in the key,
  // SnapshotDialog\\Flags as Python spells it.
  const QString flags = RunPython(QStringLiteral("import configparser, sys\n"
                                                 "c = configparser.ConfigParser(interpolation=None)\n"
                                                 "c.optionxform = str\n"
                                                 "c.read(sys.argv[1])\n"
                                                 "print(int(c['AppData']['SnapshotDialog\\\\Flags']))\n"),
                                  {conf}, &code);
  ASSERT_EQ(code, 0) << flags.toStdString();
  // 33 + 8 + 64 is 105, or 0x69, the same value the next dialog must start with.
  EXPECT_EQ(flags, QString::number(0x21 | 8 | 64));

  // A new dialog starts from what the last one left.
  CSnapshotDialog again;
  EXPECT_EQ(again.GetFlags(), 0x69u);
}

// Follows one dialog through the states of Select All. What a click does depends on the state
// before it: from partial or checked it clears the boxes, from unchecked it checks the enabled
// ones.
TEST_F(SnapshotDialogTest, SelectAllClearsAPartialSelectionAndThenChecksEveryEnabledBox) {
  CSnapshotDialog dialog;
  dialog.SetSaveMode(true);
  QCheckBox* all = Box(dialog, "checkBoxSelectAll");
  EXPECT_EQ(all->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.GetFlags(), 0u);

  Box(dialog, "checkBoxTrace")->setChecked(false);
  EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
  all->click();
  EXPECT_TRUE(Checked(dialog).isEmpty());
  EXPECT_EQ(all->checkState(), Qt::Unchecked);
  // Seven content boxes, one bit each: 1 + 2 + 4 + 8 + 16 + 32 + 64 is 0x7F.
  EXPECT_EQ(dialog.GetFlags(), 0x7Fu);

  // A disabled box stays as it is when everything is checked again.
  Box(dialog, "checkBoxHSS")->setEnabled(false);
  // The click before had cleared all the boxes, including the one now disabled. That one stays
  // unchecked, so its flag is the only one left and Select All shows a partial state.
  all->click();
  EXPECT_EQ(dialog.GetFlags(), static_cast<U32>(DISABLE_SAVE_HSS));
  EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
  // The partial state comes from a disabled box this time, and the click still clears instead of
  // trying to check the rest again.
  all->click();
  EXPECT_EQ(dialog.GetFlags(), 0x7Fu);

  // From all checked a click clears everything.
  Box(dialog, "checkBoxHSS")->setEnabled(true);
  all->click();
  EXPECT_EQ(dialog.GetFlags(), 0u);
  EXPECT_EQ(all->checkState(), Qt::Checked);
  all->click();
  EXPECT_EQ(dialog.GetFlags(), 0x7Fu);
  EXPECT_EQ(all->checkState(), Qt::Unchecked);
}

// The dialog is never shown here, so the checks use isHidden(), which reports what was hidden
// explicitly. isVisible() would be false for every widget.
TEST_F(SnapshotDialogTest, LoadModeShowsTheInfoOfASnapshotAndRefusesOtherFiles) {
  const QString snapshot = m_dir.filePath(QStringLiteral("board.cvsnap"));
  ASSERT_EQ(0, SessionFile_Save(snapshot.toUtf8().constData(), 0x7F));
  const QString other = m_dir.filePath(QStringLiteral("notes.cvsnap"));
  {
    // The name has the right extension and the text even starts with a Producer line, so only a
    // check of the real content can refuse it.
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Producer: \tsomebody\nthis is plain text, not a compressed session\n");
  }

  CSnapshotDialog dialog;
  dialog.SetSaveMode(false);
  EXPECT_EQ(dialog.windowTitle(), "Load Debug Snapshot");
  EXPECT_TRUE(dialog.findChild<QWidget*>(QStringLiteral("frameSaveSnapshot"))->isHidden());
  EXPECT_FALSE(dialog.findChild<QWidget*>(QStringLiteral("groupBoxSnapshotInfo"))->isHidden());

  dialog.findChild<QLineEdit*>(QStringLiteral("editBoxFile"))->setText(snapshot);
  // Names and values stand in two labels with one line per property, so both must have the same
  // number of lines for the rows to match up.
  const QStringList labels = Label(dialog, "labelProperty").split(QLatin1Char('\n'));
  const QStringList values = Label(dialog, "labelValue").split(QLatin1Char('\n'));
  // Ends the test when the count is wrong, with the label text in the message, before the lines
  // are looked at one by one.
  ASSERT_EQ(labels.size(), 10) << Label(dialog, "labelProperty").toStdString();
  EXPECT_EQ(labels.first(), "Producer:");
  EXPECT_EQ(labels.last(), "File size:");
  ASSERT_EQ(values.size(), 10);
  EXPECT_EQ(values.last(), "1 KB");  // a small file still counts as one kilobyte
  EXPECT_TRUE(OkEnabled(dialog));

  // A file with the wrong content, a file that does not exist and a folder. All three must give
  // the same message, clear the values left by the valid snapshot and disable OK.
  for (const QString& path : {other, m_dir.filePath(QStringLiteral("missing.cvsnap")), m_dir.path()}) {
    SCOPED_TRACE(path.toStdString());
    TypePath(dialog, path);
    EXPECT_EQ(Label(dialog, "labelProperty"), "not a valid snapshot file");
    EXPECT_TRUE(Label(dialog, "labelValue").isEmpty());
    EXPECT_FALSE(OkEnabled(dialog));
  }

  // Save mode takes any usable path, existing or not.
  dialog.SetSaveMode(true);
  EXPECT_EQ(dialog.windowTitle(), "Save Debug Snapshot");
  EXPECT_EQ(dialog.findChild<QGroupBox*>(QStringLiteral("groupBoxFile"))->title(), "Output File");
  EXPECT_TRUE(OkEnabled(dialog));
  // An empty field is refused in save mode too, since it names no file to write.
  TypePath(dialog, QString());
  EXPECT_FALSE(OkEnabled(dialog));
}

// Load mode never proposes a file that is not there: a field naming a missing file (today's default name)
// becomes the newest snapshot of its folder, and stays as it was when the folder holds none.
TEST_F(SnapshotDialogTest, LoadModeProposesTheNewestSnapshotOfTheFolderForAMissingName) {
  CSnapshotDialog dialog;
  const QString missing = m_dir.filePath(CSnapshotDialog::GetDefaultFileName());
  TypePath(dialog, missing);
  // The folder holds no snapshot yet, so there is nothing to propose: the name stays, and OK is
  // disabled because the file is missing.
  dialog.SetSaveMode(false);
  EXPECT_EQ(dialog.GetFilePath(), missing);
  EXPECT_FALSE(OkEnabled(dialog));

  const QString older = m_dir.filePath(QStringLiteral("older.cvsnap"));
  const QString newer = m_dir.filePath(QStringLiteral("newer.cvsnap"));
  const QString notes = m_dir.filePath(QStringLiteral("notes.cvsnap"));
  for (const QString& path : {older, newer}) ASSERT_EQ(0, SessionFile_Save(path.toUtf8().constData(), 0x7F));
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a snapshot");
  }
  const QDateTime now = QDateTime::currentDateTime();
  // The files are written within moments of each other, so their times are set explicitly.
  // notes.cvsnap is the youngest at 100 seconds but is no snapshot, so the answer must be
  // newer.cvsnap at 200 seconds and not older.cvsnap at 300.
  for (const auto& [path, age] : {std::pair{older, 300}, std::pair{newer, 200}, std::pair{notes, 100}}) {
    QFile f(path);
    // ReadWrite keeps the content, whereas WriteOnly would empty the snapshots. The file has to be
    // open for setFileTime to work.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime));
  }
  // Goes back to save mode first, so that the missing name is in the field when the dialog changes
  // to load mode again.
  dialog.SetSaveMode(true);
  TypePath(dialog, missing);
  dialog.SetSaveMode(false);
  EXPECT_EQ(dialog.GetFilePath(), newer);
  EXPECT_TRUE(OkEnabled(dialog));
  // The proposed file is also read: its ten properties appear without the user touching the field.
  EXPECT_EQ(Label(dialog, "labelProperty").split(QLatin1Char('\n')).size(), 10);

  // A name the user gave that exists stays, whatever its folder holds besides.
  TypePath(dialog, older);
  // Switching there and back gives the dialog a chance to replace the name. older.cvsnap must
  // survive it although newer.cvsnap is in the same folder.
  dialog.SetSaveMode(true);
  dialog.SetSaveMode(false);
  EXPECT_EQ(dialog.GetFilePath(), older);
}

// Calls the OK handler directly on a dialog that is not running, so the outcome is read from
// result(). No must leave everything as it was, and Yes must accept and drop the old load
// warnings.
TEST_F(SnapshotDialogTest, OkOnAnExistingFileInSaveModeAsksBeforeOverwriting) {
  const QString path = m_dir.filePath(QStringLiteral("old.cvsnap"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is no snapshot, which does not matter here: in save mode the question depends on
    // the file being there.
    f.write("x");
  }
  CSnapshotDialog dialog;
  dialog.SetSaveMode(true);
  TypePath(dialog, path);
  // A marker for the two answers: the count stays 1 after No and falls to 0 after Yes.
  dialog.AddLoadWarning(QStringLiteral("left from the last load"));
  for (const QDialogButtonBox::StandardButton answer : {QDialogButtonBox::No, QDialogButtonBox::Yes}) {
    QString question;
    // Collects the question from the labels before it presses the wanted button. A box without
    // that button is not counted as handled.
    CModalDriver driver([&](QDialog* box) {
      for (QLabel* l : box->findChildren<QLabel*>()) question += l->text();
      for (QDialogButtonBox* bb : box->findChildren<QDialogButtonBox*>())
        if (QPushButton* b = bb->button(answer)) {
          b->click();
          return true;
        }
      return false;
    });
    // Sets a known result before each answer, so that the value checked below comes from this
    // pass.
    dialog.setResult(QDialog::Rejected);
    RunWithDriver(driver, [&] { dialog.OnButtonOkClicked(); });
    EXPECT_TRUE(question.contains(QLatin1String("old.cvsnap"))) << question.toStdString();
    if (answer == QDialogButtonBox::No) {
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
      EXPECT_EQ(dialog.GetLoadWarningCount(), 1);
    } else {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.GetLoadWarningCount(), 0);
    }
  }
}

// Python supplies the expected date as two digits each for year, month and day, independently of
// the dialog's own formatting.
TEST_F(SnapshotDialogTest, DefaultFileNameIsTheProjectNameAndTodaysDate) {
  int code = 0;
  const QString script = QStringLiteral("import datetime; print(datetime.date.today().strftime('%y%m%d'))");
  const QString before = RunPython(script, {}, &code);
  ASSERT_EQ(code, 0);
  // Without a project the part before the underscore is empty, so the name starts with the
  // underscore.
  EXPECT_EQ(CSnapshotDialog::GetDefaultFileName(), "_" + before + ".cvsnap");

  // The name contains a second dot on purpose: only the last suffix may go, which leaves
  // "motor.ctl" and not "motor".
  MakeProject(m_dir, QStringLiteral("motor.ctl.cvproj"), {});
  // Taken between the two Python dates, so it has to match at least one of them.
  const QString name = CSnapshotDialog::GetDefaultFileName();
  const QString after = RunPython(script, {}, &code);
  // Around midnight either date is right.
  EXPECT_TRUE(name == "motor.ctl_" + before + ".cvsnap" || name == "motor.ctl_" + after + ".cvsnap")
      << name.toStdString();

  // The file field starts in the project's folder.
  CSnapshotDialog dialog;
  EXPECT_EQ(QFileInfo(dialog.GetFilePath()).fileName(), name);
  EXPECT_EQ(QFileInfo(dialog.GetFilePath()).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
}

TEST_F(SnapshotDialogTest, RegionsSavedToTheProjectGiveOneLineEach) {
  CSnapshotDialog dialog;
  CMemMapConfigDialog* regions = dialog.GetRegionDialog();
  EXPECT_EQ(regions->windowTitle(), "Select Snapshot Memory Regions");
  EXPECT_EQ(dialog.GetRegisterDialog()->windowTitle(), "Select Snapshot Registers");
  // m_regions and m_names are parallel lists: the name at an index belongs to the range at the
  // same index, so both must be changed together. The size 1024 comes out as 0x400 below.
  regions->m_regions = {{0x20000000, 1024}, {0x40024000, 0x1000}};
  regions->m_names = {QStringLiteral("Stack"), QStringLiteral("Backup")};
  // Before Save to Project nothing from the selection reaches the user file.
  EXPECT_EQ(dialog.GetUserSettings(), QString());
  CModalDriver driver([](QDialog* d) {
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text().trimmed() == QLatin1String("Save to Project")) {
        b->click();
        return true;
      }
    return false;
  });
  RunWithDriver(driver, [&] { dialog.OnButtonSelectRegionsClicked(); });
  // Confirms that the dialog was left through Save. Only then do the selected regions replace the
  // empty text checked above.
  ASSERT_EQ(regions->m_pressedButton, QDialogButtonBox::Save);
  EXPECT_EQ(dialog.GetUserSettings(),
            "SnapshotMemoryRegion=\"Stack\", Address=0x20000000, Size=0x400\n"
            "SnapshotMemoryRegion=\"Backup\", Address=0x40024000, Size=0x1000");
}

// Each case reads one user file into a new dialog and checks three results: the regions taken
// over, the lines given back and the warnings logged. A line that yields no region can still be
// given back unchanged.
TEST_F(SnapshotDialogTest, UserFileLinesAreReadOrLoggedAndSkipped) {
  // Regions and Names are compared index by index. Lines is the file as written, before the user
  // file sorts it.
  struct Case {
    const char* Name;
    QStringList Lines;
    QList<QPair<U64, U64>> Regions;
    QStringList Names;
    QStringList Remembered;  // what the user file gets back without Save to Project
    QStringList Warnings;
  };
  // In the first case 0xFFFFFFFFFFFFFF00 + 0x200 passes 2^64 and the size becomes 0, while + 0x100
  // ends exactly at 2^64 and is kept. In the last case the line without = stands at index 2 but is
  // logged as 3, because its longer key sorts after the three SnapshotRegister lines. Positions
  // count from 0.
  const QList<Case> cases = {
      {"regions in order, hexadecimal with and without 0x, size past 2^64 becomes 0",
       {"SnapshotMemoryRegion=\"Stack\", Address=0x20000000, Size=0x400",
        "SnapshotMemoryRegion=\"Top\", Address=FFFFFFFFFFFFFF00, Size=0x200",
        "SnapshotMemoryRegion=\"Last\", Address=0xFFFFFFFFFFFFFF00, Size=0x100"},
       {{0x20000000, 0x400}, {0xFFFFFFFFFFFFFF00ull, 0}, {0xFFFFFFFFFFFFFF00ull, 0x100}},
       {"Stack", "Top", "Last"},
       {"SnapshotMemoryRegion=\"Stack\", Address=0x20000000, Size=0x400",
        "SnapshotMemoryRegion=\"Top\", Address=FFFFFFFFFFFFFF00, Size=0x200",
        "SnapshotMemoryRegion=\"Last\", Address=0xFFFFFFFFFFFFFF00, Size=0x100"},
       {}},
      {"a size that is not a number is logged with its raw text and drops the line",
       {"SnapshotMemoryRegion=\"Bad\", Address=0x20000000, Size= 4k",
        "SnapshotMemoryRegion=\"Ok\", "
        "Address=0x1000, Size=0x10"},
       {{0x1000, 0x10}},
       {"Ok"},
       {"SnapshotMemoryRegion=\"Bad\", Address=0x20000000, Size= 4k",
        "SnapshotMemoryRegion=\"Ok\", Address=0x1000, Size=0x10"},
       {"Invalid argument  4k at user file line 0"}},
      {"an address that is empty is logged; fewer than three values drop the line silently",
       {"SnapshotMemoryRegion=\"NoAddr\", Address=, Size=0x10",
        "SnapshotMemoryRegion=\"Short\", Address=0x10"},
       {},
       {},
       {"SnapshotMemoryRegion=\"NoAddr\", Address=, Size=0x10",
        "SnapshotMemoryRegion=\"Short\", Address=0x10"},
       {"Invalid argument  at user file line 0"}},
      {"a register named twice is remembered once; a line without = is logged; the regions stay",
       {"SnapshotRegister=\"R1\"", "SnapshotRegister=\"R1\"", "SnapshotRegisterR2",
        "SnapshotRegister=\"R3\""},
       {{0x1, 0x1}},
       {"Default"},
       {"SnapshotRegister=\"R1\"", "SnapshotRegister=\"R3\""},
       {"Invalid format at user file line 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The list is shared by all the cases, so warnings of the previous one would be counted again.
    LoggedLines().clear();
    CSnapshotDialog dialog;
    dialog.GetRegionDialog()->m_regions.clear();
    dialog.GetRegionDialog()->m_names.clear();
    // A marker region that tells replaced from kept. It disappears as soon as the file has region
    // lines, even when none of them is usable as in the third case, and it stays when the file has
    // only register lines.
    dialog.GetRegionDialog()->m_regions.append({0x1, 0x1});
    dialog.GetRegionDialog()->m_names.append(QStringLiteral("Default"));
    const CUserFile file = UserFile(c.Lines);
    dialog.ConfigureUser(file);
    EXPECT_EQ(Pairs(dialog.GetRegionDialog()->m_regions), c.Regions);
    EXPECT_EQ(dialog.GetRegionDialog()->m_names, c.Names);
    // The user file sorts its lines by key, stably; the positions logged are those of the sorted file.
    QStringList remembered = dialog.GetUserSettings().split(QLatin1Char('\n'));
    // Splitting an empty text would give one empty entry. Every case gives back at least one line,
    // so this does not come up here.
    EXPECT_EQ(remembered, c.Remembered);
    EXPECT_EQ(WarningsLogged(), c.Warnings);
  }
}

// The lines read from the user file and the current selection are separate states. GetUserSettings
// returns the former until Save to Project is pressed, so edits, closing the sub-dialogs and
// clearing must all leave it unchanged.
TEST_F(SnapshotDialogTest, WithoutSaveToProjectTheUserFileKeepsItsLinesWhateverIsSelected) {
  CSnapshotDialog dialog;
  const QStringList lines = {"SnapshotMemoryRegion=\"Stack\", Address=0x20000000, Size=0x400",
                             "SnapshotRegister=\"R0\"", "SnapshotRegister=\"pc\""};
  dialog.ConfigureUser(UserFile(lines));
  ASSERT_EQ(dialog.GetRegionDialog()->m_names, QStringList{"Stack"});

  // Changes closed with OK or Cancel stay out of the user file.
  dialog.GetRegionDialog()->m_regions.append({0x20001000, 0x800});
  // Added to both lists, to keep name and range at the same index. "Heap" is the change that must
  // not turn up in the user settings.
  dialog.GetRegionDialog()->m_names.append(QStringLiteral("Heap"));
  // Makes a driver callback for the button with the given caption. The ampersand that marks a
  // keyboard shortcut is removed first, so that "&OK" matches "OK" too.
  const auto click = [](const char* button) {
    return [button](QDialog* d) {
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text().remove(QLatin1Char('&')) == QLatin1String(button)) {
          b->click();
          return true;
        }
      return false;
    };
  };
  for (const char* button : {"OK", "Cancel"}) {
    SCOPED_TRACE(button);
    // Both sub-dialogs are opened for each button, because regions and registers are kept
    // separately and either could leak into the remembered lines.
    CModalDriver regions(click(button));
    RunWithDriver(regions, [&] { dialog.OnButtonSelectRegionsClicked(); });
    CModalDriver registers(click(button));
    RunWithDriver(registers, [&] { dialog.OnButtonSelectRegsClicked(); });
  }
  EXPECT_EQ(dialog.GetUserSettings(), lines.join(QLatin1Char('\n')));

  // Clearing the selections for a new project leaves the remembered lines alone.
  dialog.ClearSelections();
  EXPECT_EQ(dialog.GetUserSettings(), lines.join(QLatin1Char('\n')));

  // A user file without snapshot lines leaves the regions as they were and writes nothing back.
  dialog.GetRegionDialog()->m_regions.append({0x10, 0x10});
  // Refills the selection that was just cleared, so that the comparison below has something to
  // lose.
  dialog.GetRegionDialog()->m_names.append(QStringLiteral("Kept"));
  const QList<QPair<U64, U64>> before = Pairs(dialog.GetRegionDialog()->m_regions);
  dialog.ConfigureUser(UserFile({"Breakpoint=main"}));
  EXPECT_EQ(Pairs(dialog.GetRegionDialog()->m_regions), before);
  // The remembered lines belong to the file read last: reading one without snapshot lines forgets
  // the three from before, although the selected regions remain.
  EXPECT_EQ(dialog.GetUserSettings(), QString());
}

}  // namespace
