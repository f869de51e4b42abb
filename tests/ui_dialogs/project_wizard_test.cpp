// The new-project wizard driven offscreen against the simulated probe library and the probe thread: device
// choice through the selection dialog's driver, paging, the lines and record of Finished, the optional
// page's core defaults, the flash-bank loaders, the probe tables and the remembered answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <memory>

#include "core/core_plugin_host.h"
#include "foundation/app_data.h"
#include "project/initial_registers.h"
#include "project/project.h"
#include "support.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/widgets/small_views.h"

namespace {

// Gives the whole test run a temporary configuration directory, so the settings saved here stay
// apart from those of the user running the tests.
class ConfigHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
  }
  // Static, so it reads the path back from the environment variable instead of m_dir. It is valid
  // once SetUp() has run.
  static QString StorePath() {
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/TARVEX/Corvane.conf";
  }

 private:
  // Deletes the directory with its contents when the environment object is destroyed at the end of
  // the run.
  QTemporaryDir m_dir;
};

// Initialising this variable registers the environment before the tests start. GoogleTest takes
// ownership of the object, and the pointer itself is not used again.
[[maybe_unused]] ::testing::Environment* const g_configHome =
    ::testing::AddGlobalTestEnvironment(new ConfigHomeEnvironment);

// What the selection dialog's driver chooses next.
QString g_deviceToChoose;
// Read when the selection dialog is driven, so a test sets it before ChooseDevice(). SetUp() puts
// it back because a global outlives the test.
bool g_bigEndian = false;

// Rejecting on an unknown name still closes the dialog, so the modal loop ends and the test fails
// on its expectations instead of hanging.
void ChooseInDialog(CDeviceSelectionDialog* dialog) {
  const int device = dialog->FindDevice(g_deviceToChoose);
  if (device >= 0) {
    dialog->SelectDevice(device);
    dialog->GetEndianCombo()->setCurrentIndex(g_bigEndian ? 1 : 0);
    dialog->accept();
  } else {
    dialog->reject();
  }
}

// What the Finished signal delivered. Count adds up the emissions, so a second one is noticed,
// while Lines and Record hold the latest.
struct FINISHED {
  int Count = 0;
  QStringList Lines;
  CORE_SCRIPT_FUNC_PARAS Record{};
};

// Drives the wizard through its child widgets, found by object name, and gathers its result in
// finished. A test usually calls Open(), ChooseDevice(), GoToPage() and Finish() in that order.
class ProjectWizardTest : public ::testing::Test {
 public:
  // Settings, core plug-in and the device name in the CDevice singleton all outlive a test. They
  // are cleared so that the wizard opens with no device chosen.
  void SetUp() override {
    TestApp();
    AppData.clear();
    CorePlugin_Deinit();
    std::memset(CDevice::GetInstance()->GetQuorixSettings()->DeviceName, 0,
                sizeof CDevice::GetInstance()->GetQuorixSettings()->DeviceName);
    g_bigEndian = false;
  }
  // The wizard goes before the core plug-in is unloaded. The settings are cleared last, so nothing
  // stored up to then reaches the next test.
  void TearDown() override {
    wizard.reset();
    CorePlugin_Deinit();
    AppData.clear();
  }

  // Connects before the wizard is shown. A test that opens a second wizard resets the first one
  // beforehand, because the assignment here would construct the new one while the old one still
  // lived.
  void Open() {
    wizard = std::make_unique<CProjectWizard>(nullptr);
    QObject::connect(wizard.get(), &CProjectWizard::Finished, [this](void* paras, QStringList lines) {
      ++finished.Count;
      finished.Lines = lines;
      // The record is copied inside the handler, so the test does not depend on the pointer once
      // the signal has returned.
      std::memcpy(&finished.Record, paras, sizeof finished.Record);
    });
    wizard->show();
    ProcessEvents();
  }
  template <class T>
  T* Child(const char* name) {
    // The object must match in both name and type. A miss is reported with its name before the
    // null pointer is handed back.
    T* w = wizard->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // The wizard's paging buttons sit under the standard ids No (next) and Retry (back). On the last
  // page this same button is Finish.
  QPushButton* Next() { return Child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::No); }
  QPushButton* Back() { return Child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Retry); }
  // Pages count from 0: the device, the connection, the program file and the optional settings.
  int Page() { return Child<QStackedWidget>("stackedWidget")->currentIndex(); }
  // Emits the signal directly, unlike click(), which does nothing on a disabled button. The
  // handler is therefore reached even while the button is disabled.
  void Release(QAbstractButton* b) { emit b->released(); }
  // The driver is set up before the button is released because the selection dialog is modal and
  // blocks until it is answered. An unknown name leaves the wizard's choice as it was.
  void ChooseDevice(const QString& name) {
    g_deviceToChoose = name;
    CModalDriver driver([](QDialog* dialog) {
      auto* selection = qobject_cast<CDeviceSelectionDialog*>(dialog);
      if (!selection) return false;
      ChooseInDialog(selection);
      return true;
    });
    Release(Child<QToolButton>("buttonSelectDevice"));
    ProcessEvents();
  }
  void GoToPage(int page) {
    while (Page() < page) Release(Next());
    while (Page() > page) Release(Back());
  }
  // Finish on the last page, then the look-up's completion.
  void Finish() {
    // The look-up completes asynchronously, so this waits until a Finished signal has been
    // counted. Count has to be 0 on entry, or the wait would end at once. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE because an ASSERT leaves just this function.
    GoToPage(3);
    Release(Next());
    ASSERT_TRUE(WaitFor([this] { return finished.Count > 0; }));
  }

  // Reset in TearDown() while finished still exists, since the signal handler writes there through
  // this.
  std::unique_ptr<CProjectWizard> wizard;
  FINISHED finished;
};

// The Cortex-M4 core's register description file, which the Register Set list selects for the device.
const QString kM4RegisterFile = QStringLiteral(CORE_ARM_PLUGIN_DIR "/cpu_cortex_m4f.xml");
// The lines of a run in which nothing but the device is chosen. The order matters: tests replace
// index 0 (device), 1 (host interface) or 3 (speed), and take the first four where no register
// file is named.
const QStringList kOnlyDeviceLines = {
    QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");"),
    QStringLiteral("Project.SetHostIF (\"USB\", \"\");"),
    QStringLiteral("Project.SetTargetIF (\"JTAG\");"),
    QStringLiteral("Project.SetTIFSpeed (\"4 MHz\");"),
    QStringLiteral("Project.AddSvdFile (\"%1\");").arg(kM4RegisterFile),
};

}  // namespace

TEST_F(ProjectWizardTest, AWholeRunPostsOneLookUpAndFinishesOnceWithTheChosenDevice) {
  Open();
  EXPECT_EQ(wizard->windowTitle(), QStringLiteral("New Project Wizard"));
  EXPECT_EQ(Child<QLineEdit>("editBoxTargetDevice")->text(), QString());
  // Without a device there is nothing to go on with, and the first page has no page before it.
  EXPECT_FALSE(Next()->isEnabled());
  EXPECT_FALSE(Back()->isEnabled());
  EXPECT_EQ(Child<QComboBox>("comboBoxTargetInterface")->currentText(), QStringLiteral("JTAG"));
  EXPECT_EQ(Child<QComboBox>("comboBoxTIFSpeed")->currentText(), QStringLiteral("4 MHz"));
  EXPECT_EQ(Child<QComboBox>("comboBoxHostInterface")->currentText(), QStringLiteral("USB"));

  ChooseDevice(QStringLiteral("CVSIM-M4F"));
  EXPECT_EQ(Child<QLineEdit>("editBoxTargetDevice")->text(), QStringLiteral("CVSIM-M4F"));
  EXPECT_TRUE(Next()->isEnabled());

  // The walk enters pages 1 and 2 from both sides. Going back from page 3 also checks that
  // "&Finish" turns into "&Next >" again.
  const struct {
    const char* Button;
    int Page;
    const char* Title;
    const char* NextText;
  } steps[] = {
      {"next", 1, "Connection Settings", "&Next >"}, {"next", 2, "Program File", "&Next >"},
      {"back", 1, "Connection Settings", "&Next >"}, {"next", 2, "Program File", "&Next >"},
      {"next", 3, "Optional Settings", "&Finish"},   {"back", 2, "Program File", "&Next >"},
      {"next", 3, "Optional Settings", "&Finish"},
  };
  for (const auto& s : steps) {
    Release(QLatin1String(s.Button) == QLatin1String("next") ? Next() : Back());
    SCOPED_TRACE(s.Title);
    EXPECT_EQ(Page(), s.Page);
    EXPECT_EQ(Child<QLabel>("labelTitle")->text(), QLatin1String(s.Title));
    EXPECT_EQ(Next()->text(), QLatin1String(s.NextText));
    EXPECT_TRUE(Back()->isEnabled());
  }

  // Finish posts the look-up; Finish stays disabled until it completes, and a second press posts nothing.
  Release(Next());
  EXPECT_TRUE(wizard->IsLookupPending());
  EXPECT_FALSE(Next()->isEnabled());
  // Release() gets through to the handler although the button is disabled, so the wizard itself
  // has to ignore the second press while a look-up is pending.
  Release(Next());
  ASSERT_TRUE(WaitFor([this] { return finished.Count > 0; }));
  // Waits until no matching job is queued and then processes events a little longer. A second
  // Finished signal would have arrived by then and raised Count to 2.
  ASSERT_TRUE(WaitFor([] { return CDevice::GetInstance()->FindQueuedJob(JT_ANY, 4, 0) < 0; }));
  ProcessEvents(50);
  EXPECT_EQ(finished.Count, 1);
  EXPECT_EQ(finished.Lines, kOnlyDeviceLines);
  // Pins the size of the record that Open() copies out of the untyped pointer.
  EXPECT_EQ(sizeof finished.Record, 1032u);
  // The Arm plug-in's defaults: both registers from the vector table at the base address.
  EXPECT_EQ(finished.Record.PCChoice, 2u);
  EXPECT_EQ(finished.Record.SPChoice, 2u);
  EXPECT_EQ(wizard->result(), QDialog::Accepted);
  // A late completion of a look-up that nobody awaits changes nothing.
  wizard->OnDeviceGetDeviceInfoDone("CVSIM-M4F", 0x0E0000FF);
  EXPECT_EQ(finished.Count, 1);
}

TEST_F(ProjectWizardTest, FinishedCarriesOneLinePerAnswer) {
  const QString install = App_GetInstallDir();
  ASSERT_FALSE(install.isEmpty());
  // Each case edits the form through the fixture pointer. Speed replaces the speed line, and Extra
  // is appended behind the common lines.
  const struct {
    const char* Name;
    std::function<void(ProjectWizardTest*)> Edit;
    QStringList Extra;  // lines after the four of the device and connection
    QString Speed;
  } cases[] = {
      {"only a device", [](ProjectWizardTest*) {}, {}, QStringLiteral("4 MHz")},
      {"a typed speed is kept",
       [](ProjectWizardTest* t) {
         // setEditText() enters a free text as a user would type it, so the value need not be an
         // entry of the list.
         t->Child<QComboBox>("comboBoxTIFSpeed")->setEditText(QStringLiteral("3.3 MHz"));
       },
       {},
       QStringLiteral("3.3 MHz")},
      {"files inside the installation",
       [install](ProjectWizardTest* t) {
         // Peripheral, script and log paths below the installation directory are written with
         // $(InstallDir), but the program file keeps its full path.
         t->Child<QLineEdit>("editBoxTargetPeripherals")->setText(install + "/Config/Peripherals/board.svd");
         t->Child<QLineEdit>("editBoxProgramFile")->setText(install + "/Samples/app.elf");
         t->Child<QLineEdit>("editBoxQuorixScriptFile")->setText(install + "/Scripts/probe.qxs");
         // Mixed and doubled separators are tidied as well: "\Logs\\probe.log" behind the
         // directory becomes "/Logs/probe.log".
         t->Child<QLineEdit>("editBoxQuorixLogFile")->setText(install + "\\Logs\\\\probe.log");
       },
       {QStringLiteral("Project.AddSvdFile (\"$(InstallDir)/Config/Peripherals/board.svd\");"),
        QStringLiteral("File.Open (\"%1/Samples/app.elf\");").arg(install),
        QStringLiteral("Project.SetQuorixScript (\"$(InstallDir)/Scripts/probe.qxs\");"),
        QStringLiteral("Project.SetQuorixLogFile (\"$(InstallDir)/Logs/probe.log\");")},
       QStringLiteral("4 MHz")},
      {"files elsewhere keep their paths",
       [](ProjectWizardTest* t) {
         t->Child<QLineEdit>("editBoxTargetPeripherals")->setText("/srv/svd/board.svd");
       },
       {QStringLiteral("Project.AddSvdFile (\"/srv/svd/board.svd\");")},
       QStringLiteral("4 MHz")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this reset Count would still be 1 from the case before, and Finish() would return
    // before the new signal had come.
    finished = FINISHED();
    AppData.clear();  // each case starts without the answers the one before left
    Open();
    ChooseDevice(QStringLiteral("CVSIM-M4F"));
    GoToPage(3);
    // The edit is made with the last page showing, so a change to a field of an earlier page must
    // still reach the lines.
    c.Edit(this);
    ASSERT_NO_FATAL_FAILURE(Finish());
    QStringList expected = kOnlyDeviceLines;
    expected[3] = QStringLiteral("Project.SetTIFSpeed (\"%1\");").arg(c.Speed);
    expected += c.Extra;
    EXPECT_EQ(finished.Lines, expected);
    wizard.reset();
  }
}

TEST_F(ProjectWizardTest, APlugInsExtensionsAndLocationDefaultsReachTheLines) {
  // The project names its own core support plug-in, which the wizard loads for the chosen core.
  const QString plugin = QStringLiteral(WIZARD_TEST_PLUGIN);
  // The path is given to both the plug-in host and the project, and both are process-wide state.
  CorePlugin_SetProjectPath(plugin);
  CProject::Instance()->SetCorePluginPath(plugin);
  // The destructor clears both paths on every way out of the test, including the early return of a
  // failed ASSERT.
  struct RESTORE {
    ~RESTORE() {
      CorePlugin_SetProjectPath(QString());
      CProject::Instance()->SetCorePluginPath(QString());
    }
  } restore;

  // Extension is an index into the combo box, not into the plug-in's table. The constant that is
  // not offered is left out of the list, so index 2 is "Custom Coprocessor" and yields DASM_CDE.
  const struct {
    const char* Name;
    int Extension;  // the entry chosen
    QStringList Extra;
  } cases[] = {
      {"None", 0, {}},
      {"an offered extension", 2, {QStringLiteral("Project.ConfigDisassembly (DASM_CDE);")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    finished = FINISHED();
    AppData.clear();
    Open();
    ChooseDevice(QStringLiteral("CVSIM-M4F"));
    auto* extensions = Child<QComboBox>("comboBoxInstSetExtensions");
    // isHidden() reports the frame's own flag, so the answer does not depend on whether its page
    // is the one showing.
    EXPECT_FALSE(Child<QFrame>("frameInstSetExtension")->isHidden());
    EXPECT_EQ(Util_ComboBoxItemTexts(extensions), QStringList({QStringLiteral("None"), QStringLiteral("DSP"),
                                                               QStringLiteral("Custom Coprocessor")}));
    EXPECT_EQ(extensions->currentText(), QStringLiteral("None"));
    extensions->setCurrentIndex(c.Extension);
    GoToPage(3);
    // The plug-in's core defaults arrive as form values: its PC choice 4 checks "set to location"
    // and its SP choice 3 checks "read from location", each with the address filled in.
    EXPECT_TRUE(Child<QRadioButton>("radioButtonSetPCToLocation")->isChecked());
    EXPECT_EQ(Child<QLineEdit>("lineEditLocationPC")->text(), QStringLiteral("0x08000004"));
    EXPECT_TRUE(Child<QLineEdit>("lineEditLocationPC")->isEnabled());
    EXPECT_TRUE(Child<QRadioButton>("radioButtonReadSPFromLocation")->isChecked());
    EXPECT_EQ(Child<QLineEdit>("lineEditReadFromLocationSP")->text(), QStringLiteral("0x08000000"));
    ASSERT_NO_FATAL_FAILURE(Finish());
    // The test plug-in names no register description file.
    QStringList expected = QStringList{QStringLiteral("Project.SetCorePlugin (\"%1\");").arg(plugin)} +
                           kOnlyDeviceLines.mid(0, 4) + c.Extra;
    EXPECT_EQ(finished.Lines, expected);
    // The untouched defaults come back in the record with the same numbers the plug-in gave.
    EXPECT_EQ(finished.Record.PCChoice, 4u);
    EXPECT_EQ(InitialRegs_GetLocation(finished.Record.acPCLocation), QStringLiteral("0x08000004"));
    EXPECT_EQ(finished.Record.SPChoice, 3u);
    EXPECT_EQ(InitialRegs_GetLocation(finished.Record.acSPLocation), QStringLiteral("0x08000000"));
    wizard.reset();
  }
}

TEST_F(ProjectWizardTest, ALongLocationIsCutOnACharacterBoundary) {
  Open();
  ChooseDevice(QStringLiteral("CVSIM-M4F"));
  GoToPage(3);
  // Radio buttons are clicked for real, because the checked state has to change and not just a
  // signal be sent.
  Child<QRadioButton>("radioButtonReadPCFromLocation")->click();
  // 600 two-byte characters: 511 bytes would split the 256th.
  Child<QLineEdit>("lineEditReadFromLocationPC")->setText(QString(600, QChar(0x00E4)));
  ASSERT_NO_FATAL_FAILURE(Finish());
  EXPECT_EQ(finished.Record.PCChoice, 3u);
  const QByteArray stored(finished.Record.acPCLocation);
  // 255 characters of two bytes each make 510. The array is built from a C string, so the size
  // also shows that the stored text is terminated there.
  EXPECT_EQ(stored.size(), 510);
  // Half a character at the end would decode to a replacement character and break this comparison.
  EXPECT_EQ(QString::fromUtf8(stored), QString(255, QChar(0x00E4)));
}

TEST_F(ProjectWizardTest, TheOptionalPageTakesTheCoreDefaultsUntilTheUserChooses) {
  Open();
  ChooseDevice(QStringLiteral("CVSIM-M4F"));
  // Before the page is entered the form's own start values stand.
  EXPECT_TRUE(Child<QRadioButton>("radioButtonSetPCToElfEntryPoint")->isChecked());
  GoToPage(3);
  EXPECT_TRUE(Child<QRadioButton>("radioButtonReadPCFromVectorTable")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>("radioButtonReadSPFromVectorTable")->isChecked());

  // From here on the page holds the user's choices. Leaving it and coming back must not put the
  // core defaults over them.
  Child<QRadioButton>("radioButtonSetPCToLocation")->click();
  Child<QLineEdit>("lineEditLocationPC")->setText(QStringLiteral("0x1000"));
  Child<QRadioButton>("radioButtonDoNotSetSP")->click();
  EXPECT_TRUE(Child<QLineEdit>("lineEditLocationPC")->isEnabled());
  GoToPage(1);
  GoToPage(3);
  EXPECT_TRUE(Child<QRadioButton>("radioButtonSetPCToLocation")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>("radioButtonDoNotSetSP")->isChecked());

  // Choosing a device again applies its core afresh.
  GoToPage(0);
  // It is the same device as before, so the defaults return because a choice was made, not because
  // the name changed.
  ChooseDevice(QStringLiteral("CVSIM-M4F"));
  GoToPage(3);
  EXPECT_TRUE(Child<QRadioButton>("radioButtonReadPCFromVectorTable")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>("radioButtonReadSPFromVectorTable")->isChecked());
}

TEST_F(ProjectWizardTest, FlashBanksOfATwoBankDeviceOfferTheSecondLoaderWhereThereIsOne) {
  Open();
  ChooseDevice(QStringLiteral("CVSIM-M4F-2B"));
  auto* table = Child<QTableWidget>("tableWidgetFlashBanks");
  ASSERT_EQ(table->rowCount(), 2);
  // The separator shows in the table only.
  const QString first = table->item(0, 0)->text();
  EXPECT_NE(first, QStringLiteral("0x00000000"));
  EXPECT_EQ(QString(first).remove(QRegularExpression(QStringLiteral("\\s"))), QStringLiteral("0x00000000"));
  EXPECT_EQ(QString(table->item(1, 0)->text()).remove(QRegularExpression(QStringLiteral("\\s"))),
            QStringLiteral("0x10000000"));
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Internal Flash"));
  EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("Internal DataFlash"));
  // The icon in the loader column marks a bank with more than one loader. The second bank has a
  // single loader and shows none.
  EXPECT_FALSE(table->item(0, 2)->icon().isNull());
  EXPECT_TRUE(table->item(1, 2)->icon().isNull());

  auto* dropDown = Child<QComboBox>("comboBoxFlashLoader");
  // One loader: no list opens.
  emit table->cellClicked(1, 2);
  EXPECT_EQ(dropDown->count(), 0);
  // The one combo box serves the whole table and is filled for the bank that was clicked.
  emit table->cellClicked(0, 2);
  ASSERT_EQ(dropDown->count(), 2);
  EXPECT_EQ(dropDown->currentText(), QStringLiteral("Internal"));
  dropDown->hidePopup();
  // Qt sends textActivated when a user picks an entry, not when code changes the selection, so the
  // test emits it itself after closing the list.
  emit dropDown->textActivated(QStringLiteral("Internal_NoVerify"));
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("Internal_NoVerify"));
  // The pair uses the plain address without the white space shown in the table, and the bank left
  // at its default is not listed.
  EXPECT_EQ(wizard->GetFlashLoaderText(), QStringLiteral("0x00000000 = Internal_NoVerify"));

  // The choice survives a return to the device page.
  GoToPage(1);
  GoToPage(0);
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("Internal_NoVerify"));

  ASSERT_NO_FATAL_FAILURE(Finish());
  QStringList expected = kOnlyDeviceLines;
  expected[0] = QStringLiteral("Project.SetDevice (\"CVSIM-M4F-2B\");");
  expected += QStringLiteral("Project.SetFlashLoader (\"0x00000000 = Internal_NoVerify\");");
  EXPECT_EQ(finished.Lines, expected);
}

// Picks another loader and then the default again. The earlier pick has to be dropped, not
// replaced by an entry that names the default.
TEST_F(ProjectWizardTest, ChoosingTheDefaultLoaderAgainMakesNoLoaderLine) {
  Open();
  ChooseDevice(QStringLiteral("CVSIM-M4F-2B"));
  auto* table = Child<QTableWidget>("tableWidgetFlashBanks");
  auto* dropDown = Child<QComboBox>("comboBoxFlashLoader");
  emit table->cellClicked(0, 2);
  dropDown->hidePopup();
  emit dropDown->textActivated(QStringLiteral("Internal_NoVerify"));
  emit table->cellClicked(0, 2);
  dropDown->hidePopup();
  emit dropDown->textActivated(QStringLiteral("Internal"));
  EXPECT_EQ(wizard->GetFlashLoaderText(), QString());
  ASSERT_NO_FATAL_FAILURE(Finish());
  EXPECT_EQ(finished.Lines.filter(QStringLiteral("SetFlashLoader")), QStringList());
  // The count also rules out an unexpected line of another kind.
  EXPECT_EQ(finished.Lines.size(), kOnlyDeviceLines.size());
}

TEST_F(ProjectWizardTest, BigEndianIsShownButNotHandedOn) {
  Open();
  // Set before ChooseDevice(), which reads it while driving the dialog.
  g_bigEndian = true;
  ChooseDevice(QStringLiteral("CVSIM-M4F"));
  // The suffix belongs to the displayed text. GetDeviceName() and the SetDevice line carry the
  // bare name.
  EXPECT_EQ(Child<QLineEdit>("editBoxTargetDevice")->text(), QStringLiteral("CVSIM-M4F (Big Endian)"));
  EXPECT_EQ(wizard->GetDeviceName(), QStringLiteral("CVSIM-M4F"));
  ASSERT_NO_FATAL_FAILURE(Finish());
  EXPECT_EQ(finished.Lines.first(), kOnlyDeviceLines.first());
}

TEST_F(ProjectWizardTest, ProbeTablesListTheSimulatedProbesAndFollowTheTypedIdentifier) {
  Open();
  ChooseDevice(QStringLiteral("CVSIM-M4F"));
  GoToPage(1);
  auto* usb = Child<QTableWidget>("tableWidgetUSB");
  auto* ip = Child<QTableWidget>("tableWidgetIP");
  auto* option = Child<QLineEdit>("editBoxHostOption");
  EXPECT_EQ(Child<QLabel>("labelHostOption")->text(), QStringLiteral("Serial No (optional)"));
  EXPECT_FALSE(Child<QFrame>("frameUSB")->isHidden());
  EXPECT_TRUE(Child<QFrame>("frameIP")->isHidden());
  ASSERT_EQ(usb->rowCount(), 2);
  EXPECT_EQ(usb->item(0, 0)->text(), QStringLiteral("Quorix PRO V5"));
  EXPECT_EQ(usb->item(0, 1)->text(), QStringLiteral("Bench"));
  EXPECT_EQ(usb->item(1, 2)->text(), QStringLiteral("600100200"));

  option->setText(QStringLiteral("600100200"));
  // An ASSERT, because the next line takes the first selected row and needs one to exist.
  ASSERT_EQ(usb->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(usb->selectionModel()->selectedRows().first().row(), 1);
  // This is the beginning of the second probe's number. A partial match must clear the selection
  // instead of keeping the row.
  option->setText(QStringLiteral("6001002"));
  EXPECT_TRUE(usb->selectionModel()->selectedRows().isEmpty());

  // Changing the interface swaps the label and the visible table, while the same edit field now
  // takes an address.
  Child<QComboBox>("comboBoxHostInterface")->setCurrentText(QStringLiteral("IP"));
  EXPECT_EQ(Child<QLabel>("labelHostOption")->text(), QStringLiteral("IP Address"));
  EXPECT_TRUE(Child<QFrame>("frameUSB")->isHidden());
  EXPECT_FALSE(Child<QFrame>("frameIP")->isHidden());
  ASSERT_EQ(ip->rowCount(), 1);
  EXPECT_EQ(ip->item(0, 0)->text(), QStringLiteral("Quorix PRO V4 IP"));
  EXPECT_EQ(ip->item(0, 3)->text(), QStringLiteral("192.168.10.20"));
  option->setText(QStringLiteral("192.168.10.20"));
  ASSERT_EQ(ip->selectionModel()->selectedRows().size(), 1);

  ASSERT_NO_FATAL_FAILURE(Finish());
  // What was typed in the option field becomes the second argument of the host interface line,
  // which is empty when nothing is typed.
  EXPECT_EQ(finished.Lines[1], QStringLiteral("Project.SetHostIF (\"IP\", \"192.168.10.20\");"));
}

TEST_F(ProjectWizardTest, CancelStoresTheSevenAnswersAndAStoredSpeedIsIgnored) {
  // Stored before the wizard opens. The speed must come up as 4 MHz all the same, unlike the other
  // answers, which are restored.
  AppData_SetValue({QStringLiteral("AppData"), QStringLiteral("ProjectWizard")}, QStringLiteral("TifSpeed"),
                   QStringLiteral("12 MHz"));
  Open();
  EXPECT_EQ(Child<QComboBox>("comboBoxTIFSpeed")->currentText(), QStringLiteral("4 MHz"));
  ChooseDevice(QStringLiteral("CVSIM-M4F"));
  Child<QComboBox>("comboBoxTargetInterface")->setCurrentText(QStringLiteral("SWD"));
  Child<QComboBox>("comboBoxTIFSpeed")->setCurrentText(QStringLiteral("20 MHz"));
  Child<QLineEdit>("editBoxTargetPeripherals")->setText(QStringLiteral("/srv/svd/board.svd"));
  // The single and the doubled backslash are both expected as one forward slash in the store:
  // "C:/work/app.elf".
  Child<QLineEdit>("editBoxProgramFile")->setText(QStringLiteral("C:\\work\\\\app.elf"));
  Release(Child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel));
  EXPECT_EQ(wizard->result(), QDialog::Rejected);
  wizard.reset();
  EXPECT_EQ(finished.Count, 0);

  // Removes any earlier file, so what the script checks was written by this save.
  QFile::remove(ConfigHomeEnvironment::StorePath());
  ASSERT_TRUE(AppData_Save());
  QProcess python;
  python.setProcessChannelMode(QProcess::MergedChannels);
  // The script gets the store's path and the expected key and value pairs, and an exit code of 0
  // means they hold. The register file is expected under the core's name, not as a path.
  python.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_dialogs/wizard_store.py"),
                ConfigHomeEnvironment::StorePath(), QStringLiteral("Device=CVSIM-M4F"),
                QStringLiteral("CpuSvdFile=Cortex-M4F"), QStringLiteral("PeripheralFile=/srv/svd/board.svd"),
                QStringLiteral("TargetInterface=SWD"), QStringLiteral("TifSpeed=20 MHz"),
                QStringLiteral("HostInterface=USB"), QStringLiteral("ProgramFile=C:/work/app.elf")});
  // A timeout of -1 waits without limit. The result is false if the process could not be started.
  ASSERT_TRUE(python.waitForFinished(-1));
  EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();

  // The next run starts from the stored answers, the speed again at 4 MHz.
  Open();
  EXPECT_EQ(Child<QLineEdit>("editBoxTargetDevice")->text(), QStringLiteral("CVSIM-M4F"));
  EXPECT_EQ(Child<QComboBox>("comboBoxTargetInterface")->currentText(), QStringLiteral("SWD"));
  EXPECT_EQ(Child<QComboBox>("comboBoxTIFSpeed")->currentText(), QStringLiteral("4 MHz"));
  // The device came from the store, so the wizard can go on without the selection dialog.
  EXPECT_TRUE(Next()->isEnabled());
}

// Both register-file choosers open on SVD files, with all files as the second filter.
TEST_F(ProjectWizardTest, TheRegisterFileChoosersOfferSvdFilesThenAllFiles) {
  Open();
  for (const char* chooser : {"buttonSelectCpuSvdFile", "buttonSelectPeripherals"}) {
    QStringList filters;
    // The file dialog blocks inside Release(), so a timer running in the dialog's own event loop
    // has to read the filters and close it. Ticks before the dialog is up find no modal file
    // dialog and do nothing. If none opens, filters stays empty and the comparison fails.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&filters] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        filters = dialog->nameFilters();
        dialog->reject();
      }
    });
    answer.start(10);
    Release(Child<QToolButton>(chooser));
    answer.stop();
    EXPECT_EQ(filters, (QStringList{"Svd Files (*.svd *.xml)", "All Files (*)"})) << chooser;
  }
}

// The Register Set list offers the register description files of the chosen device's core and selects the
// core's own, for an Arm and a RISC-V device, and again after a change of device.
TEST_F(ProjectWizardTest, TheRegisterSetListOffersTheCoresFiles) {
  Open();
  auto* list = Child<QComboBox>("comboBoxCpuSvdFile");
  // The last case returns to the first device, so the list has to be filled again on each choice
  // and not just once.
  const struct {
    const char* Device;
    QString File;
  } cases[] = {
      {"CVSIM-M4F", kM4RegisterFile},
      {"CVSIM-RV32", QStringLiteral(CORE_RISCV_PLUGIN_DIR "/cpu_rv32.xml")},
      {"CVSIM-M4F", kM4RegisterFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Device);
    ChooseDevice(QLatin1String(c.Device));
    // Checked first, so a missing plug-in file is not mistaken for a wrong selection.
    ASSERT_TRUE(QFileInfo::exists(c.File)) << c.File.toStdString();
    // The entry's data holds the full path. The visible text is a display name, of which the test
    // asks just that it is not empty.
    EXPECT_EQ(list->currentData().toString(), c.File);
    EXPECT_FALSE(list->currentText().isEmpty());
  }
}
