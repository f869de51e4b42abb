// The probe settings dialog through Tools.QuorixSettings: its summaries, the splices of the sub-dialogs'
// elements into its working copy (parsed by Python's XML reader after each), the commands OK echoes in the
// console per changed group, and "  Save to Project  " on a project written by the project-file writer.
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

#include "commands/command_console.h"
#include "dialog_test_support.h"
#include "foundation/wait.h"
#include "script/script_host.h"
#include "target/device.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/quorix_settings_dialog.h"
#include "ui/dialogs/settings/host_interface_dialog.h"
#include "ui/dialogs/settings/target_interface_dialog.h"

using namespace dialogtest;

namespace {

// The device settings that most tests start from. The numbers are hexadecimal except Speed, which
// is decimal: 0x1E240 is 123456, the serial number in the host summary, and 4000 reads as 4 MHz.
// Endian 1 is big-endian and TargetIF 1 is SWD. HostName is filled in although the summary takes
// the USB serial number.
const char kRecord[] =
    "<QuorixSettings>\n"
    "\t<HostInterface>\n\t\t<ConnectMode>0x1</ConnectMode>\n\t\t<USBSerialNo>0x1E240</USBSerialNo>\n"
    "\t\t<HostName>192.168.10.20</HostName>\n\t\t<UseSerialNo>0x1</UseSerialNo>\n\t</HostInterface>\n"
    "\t<TargetDevice>\n\t\t<CoreIndex>0x0</CoreIndex>\n\t\t<Endian>0x1</Endian>\n"
    "\t\t<DeviceName>CVSIM-M4F</DeviceName>\n\t</TargetDevice>\n"
    "\t<TargetInterface>\n\t\t<TargetIF>0x1</TargetIF>\n\t\t<DRPre>0x0</DRPre>\n\t\t<IRPre>0x0</IRPre>\n"
    "\t\t<MultipleTargets>0x0</MultipleTargets>\n\t\t<Speed>4000</Speed>\n\t\t<UseAdaptive>0x0</"
    "UseAdaptive>\n"
    "\t\t<UseMaxSpeed>0x0</UseMaxSpeed>\n\t</TargetInterface>\n"
    "</QuorixSettings>\n";

// Pipes the text to Python's ElementTree. A parse error raises an exception there, which ends the
// interpreter with a nonzero exit code. The exit status is checked first because the exit code
// means nothing after a crash.
bool PythonParses(const QString& text) {
  QProcess p;
  p.start("python3", {"-c", "import sys, xml.etree.ElementTree as E\nE.fromstring(sys.stdin.read())\n"});
  p.waitForStarted();
  p.write(text.toUtf8());
  // sys.stdin.read() returns only at end of input, so without this the script would wait until the
  // 30-second limit.
  p.closeWriteChannel();
  p.waitForFinished(30000);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Collects the labels at any depth below the dialog. The separator keeps neighbouring texts apart
// when a test searches the result.
QString LabelTexts(QDialog* d) {
  QStringList texts;
  for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
  return texts.join('|');
}

// Gives each test the wired program and a device configured from kRecord. Run() goes through the
// real command and returns the command lines the dialog caused, while the tests that only need the
// dialog's methods create it directly.
class QuorixSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // Saved before the test can change it, so that TearDown can go back.
    m_cwd = QDir::currentPath();
    InstallWiredProgram();
    ASSERT_EQ(CDevice::GetInstance()->Configure(kRecord), 0);
    CmdTable_ResetCommandState(CmdTable_FindCommandId("Tools.QuorixSettings"));
  }
  void TearDown() override {
    RemoveWiredProgram();
    // Loading a project moves into its folder, which goes with this test.
    QDir::setCurrent(m_cwd);
  }
  // Runs Tools.QuorixSettings from the console with the dialog handed to drive; the command echoes.
  QStringList Run(const std::function<void(CQuorixSettingsDialog*)>& drive) {
    // The callback turns down dialogs of another type by returning false. It returns true once
    // drive has finished, and the check on handled below expects exactly one such dialog.
    CModalDriver driver([&](QDialog* d) {
      auto* dialog = qobject_cast<CQuorixSettingsDialog*>(d);
      if (!dialog) return false;
      drive(dialog);
      // ExecuteCommand returns only when the modal dialog closes. A drive that leaves it open,
      // whether on purpose or after a failed ASSERT, must not block the test.
      if (dialog->isVisible()) dialog->reject();
      return true;
    });
    // The spy lives as long as the fixture, so a second Run in the same test would otherwise
    // return the echoes of the first one too.
    m_lines.clear();
    CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Tools.QuorixSettings()"));
    EXPECT_EQ(driver.handled, 1);
    // The commands set the probe's settings on its thread: the next dialog opens on all of them.
    CDevice* device = CDevice::GetInstance();
    // Both the queue and the current job are checked, because a job that has left the queue may
    // still be running.
    EXPECT_EQ(Wait_Until(
                  [device] {
                    return device->FindQueuedJob(JT_ANY, 4, 0) < 0 &&
                           !device->GetCurrentJob(nullptr, nullptr);
                  },
                  10000, true),
              WAIT_DONE);
    QStringList echoes;
    // Each recorded signal holds the text at index 0 and the line class at index 1. The filter
    // drops other console output and the echo of the Tools command that opened the dialog.
    for (const QList<QVariant>& line : m_lines)
      if (line.at(1).toInt() == CONSOLE_CLASS_COMMAND && !line.at(0).toString().startsWith("Tools."))
        echoes << line.at(0).toString();
    return echoes;
  }

  QTemporaryDir m_dir;
  QString m_cwd;
  QSignalSpy m_lines{CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted};
};

}  // namespace

TEST_F(QuorixSettingsTest, SummariesAndVersionTexts) {
  CQuorixSettingsDialog d;
  // One input record and the three summaries it must give. The later records show the fallbacks: a
  // missing TargetIF reads as SWD, a missing host element as plain USB, an unknown ConnectMode 5
  // as an empty text, Speed 0 as Automatic. Quotes around a host name are dropped, and a core
  // index is named only when it is not zero.
  const struct {
    QString Record;
    QString Host, Target, Device;
  } cases[] = {
      {kRecord, "USB: SN=123456", "SWD: 4 MHz", "CVSIM-M4F, Big Endian"},
      {"<QuorixSettings><TargetInterface><TargetIF>0</TargetIF><Speed>Automatic</Speed><UseMaxSpeed>1"
       "</UseMaxSpeed><MultipleTargets>1</MultipleTargets><DRPre>1</DRPre><IRPre>4</IRPre></TargetInterface>"
       "<HostInterface><ConnectMode>2</ConnectMode><HostName>\"lab\"</HostName></HostInterface>"
       "<TargetDevice><CoreIndex>2</CoreIndex><DeviceName>X</DeviceName></TargetDevice></QuorixSettings>",
       "TCP/IP: lab", "JTAG: auto speed, DRPre=1, IRPre=4", "X, Core #2"},
      {"<QuorixSettings><TargetInterface><Speed>0</Speed></TargetInterface><HostInterface><ConnectMode>5"
       "</ConnectMode></HostInterface></QuorixSettings>",
       "", "SWD: Automatic", ""},
      {"<QuorixSettings><TargetInterface><UseAdaptive>1</UseAdaptive><UseMaxSpeed>1</UseMaxSpeed>"
       "</TargetInterface></QuorixSettings>",
       "USB", "SWD: auto speed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Record.toStdString());
    // One dialog serves all the records, so each call has to replace the whole copy. A leftover of
    // the second record would show up as device "X" in the third.
    d.SetWorkingCopy(c.Record);
    EXPECT_EQ(d.GetHostInterfaceSummary(), c.Host);
    EXPECT_EQ(d.GetTargetInterfaceSummary(), c.Target);
    EXPECT_EQ(d.GetTargetDeviceSummary(), c.Device);
  }
  // Both speed flags: the summary says auto, the speed command adaptive.
  const QList<int> ids = d.GetTargetInterfaceSettings();
  // The working copy is still the last record of the table. It gives the interface command and
  // then the speed command, with no scan-chain command; the check also guards the index below.
  ASSERT_EQ(ids.size(), 2);
  EXPECT_EQ(CmdTable_GetCommandCallText(ids[1]), "Project.SetTIFSpeed (\"Adaptive\");");
  // The number splits into major, two digits of minor and two digits of revision: 61603 is 6, 16
  // and 03, and revision 3 is the letter c. Revision 0 adds no letter, and 12 gives l.
  EXPECT_EQ(CQuorixSettingsDialog::VersionText(61603), "6.16c");
  EXPECT_EQ(CQuorixSettingsDialog::VersionText(70200), "7.02");
  EXPECT_EQ(CQuorixSettingsDialog::VersionText(71012), "7.10l");
}

TEST_F(QuorixSettingsTest, NotConnectedHidesTheProbeGroup) {
  Run([](CQuorixSettingsDialog* d) {
    // isHidden() reports the frame's own hidden state, whereas isVisible() would also depend on
    // its parents.
    EXPECT_TRUE(d->findChild<QGroupBox*>("frameQuorixInfo")->isHidden());
    EXPECT_EQ(d->findChild<QLabel*>("labelDLLVersion")->text(), QString());
    EXPECT_EQ(d->GetDialogButton(QDialogButtonBox::Save)->text(), "  Save to Project  ");
    EXPECT_EQ(d->GetShownCopy(), d->GetWorkingCopy());
  });
}

// Takes fragments from two sub-dialogs and one written by hand, and splices them one after another
// into the same copy. Parsing after each splice shows which one broke it.
TEST_F(QuorixSettingsTest, SplicesKeepTheCopyWellFormedAndRefuseWhatDoesNotFit) {
  CQuorixSettingsDialog d;
  d.SetWorkingCopy(kRecord);
  CHostInterfaceDialog host;
  host.LoadSettings(kRecord);
  host.findChild<QLineEdit*>("lineEditSerialNo")->setText("42");
  CTargetInterfaceDialog tif;
  tif.SetTargetInterfaceXml(kRecord);
  // Endian 0 and the quoted name differ from kRecord on purpose: the summary must lose both the
  // quotes and ", Big Endian".
  const QString device =
      "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n"
      "<DeviceName>\"CVSIM-M33\"</DeviceName>\n</TargetDevice>";
  for (const QString& fragment : {host.GetSettingsXml(), tif.GetTargetInterfaceXml(), device}) {
    EXPECT_TRUE(d.ReplaceSettingsElement(fragment));
    EXPECT_TRUE(PythonParses(d.GetWorkingCopy())) << d.GetWorkingCopy().toStdString();
  }
  EXPECT_EQ(d.GetHostInterfaceSummary(), "USB: SN=42");
  EXPECT_EQ(d.GetTargetDeviceSummary(), "CVSIM-M33");
  const QString before = d.GetWorkingCopy();
  // An empty text, an element without a closing tag of its own, and an element the copy does not
  // contain. Each must be refused, and the copy must stay the same to the last character.
  for (const QString& bad :
       {QString(), QStringLiteral("<Short/>"), QStringLiteral("<NoSuchElement>x</NoSuchElement>")})
    EXPECT_FALSE(d.ReplaceSettingsElement(bad)) << bad.toStdString();
  EXPECT_EQ(d.GetWorkingCopy(), before);
}

// The runs build on each other: each dialog opens on the settings that the previous OK sent to the
// device. The first one changes nothing and must therefore send nothing.
TEST_F(QuorixSettingsTest, OkRunsOnlyTheCommandsOfChangedGroups) {
  EXPECT_EQ(Run([](CQuorixSettingsDialog* d) { d->GetDialogButton(QDialogButtonBox::Ok)->click(); }),
            QStringList());

  // Speed 2000 becomes "2 MHz", and MultipleTargets 1 brings in the scan-chain command with DRPre
  // 1 and IRPre 4.
  const QString jtag =
      "<TargetInterface>\n\t<TargetIF>0x0</TargetIF>\n\t<DRPre>0x1</DRPre>\n\t<IRPre>0x4</IRPre>\n"
      "\t<MultipleTargets>0x1</MultipleTargets>\n\t<Speed>2000</Speed>\n"
      "\t<UseAdaptive>0x0</UseAdaptive>\n\t<UseMaxSpeed>0x0</UseMaxSpeed>\n</TargetInterface>\n";
  EXPECT_EQ(Run([&](CQuorixSettingsDialog* d) {
              // A failed ASSERT leaves only this lambda; Run then rejects the dialog and the
              // comparison of the echoes fails as well.
              ASSERT_TRUE(d->ReplaceSettingsElement(jtag));
              d->GetDialogButton(QDialogButtonBox::Ok)->click();
            }),
            (QStringList{"Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"2 MHz\");",
                         "Project.SetJTAGConfig (1, 4);"}));

  // Big endian back to little: the byte order is sent too, or the session would stay big-endian.
  const QString little =
      "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n"
      "<DeviceName>\"CVSIM-M4F\"</DeviceName>\n</TargetDevice>";
  // The device name is the one already set and only Endian differs, yet the group is sent as a
  // whole, so SetDevice is expected too.
  EXPECT_EQ(Run([&](CQuorixSettingsDialog* d) {
              ASSERT_TRUE(d->ReplaceSettingsElement(little));
              d->GetDialogButton(QDialogButtonBox::Ok)->click();
            }),
            (QStringList{"Project.SetDevice (\"CVSIM-M4F\");", "Target.SetEndianess (0);"}));

  const QString ip =
      "<HostInterface>\n\t<ConnectMode>0x2</ConnectMode>\n\t<USBSerialNo>0x0</USBSerialNo>\n"
      "\t<HostName>lab-probe</HostName>\n\t<UseSerialNo>0x0</UseSerialNo>\n</HostInterface>\n";
  EXPECT_EQ(Run([&](CQuorixSettingsDialog* d) {
              ASSERT_TRUE(d->ReplaceSettingsElement(ip));
              d->GetDialogButton(QDialogButtonBox::Ok)->click();
            }),
            (QStringList{"Project.SetHostIF (\"IP\", \"lab-probe\");"}));

  // Cancel and Escape give the shown copy back and run nothing.
  EXPECT_EQ(Run([&](CQuorixSettingsDialog* d) {
              ASSERT_TRUE(d->ReplaceSettingsElement(ip));
              d->GetDialogButton(QDialogButtonBox::Cancel)->click();
              // Compared inside the callback, while the dialog still exists.
              EXPECT_EQ(d->GetWorkingCopy(),
                        QString::fromUtf8(CDevice::GetInstance()->GetQuorixSettingsText()));
            }),
            QStringList());
}

TEST_F(QuorixSettingsTest, ACancelledDeviceChoiceKeepsTheRememberedCore) {
  CQuorixSettingsDialog d;
  d.SetWorkingCopy(kRecord);
  CDevice::GetInstance()->UpdateQuorixNumDevices();
  {
    // Answers the selection dialog that the button handler opens modally. The enclosing block ends
    // this driver before the cancelling one below is created.
    CModalDriver choose([](QDialog* dialog) {
      auto* s = qobject_cast<CDeviceSelectionDialog*>(dialog);
      if (!s) return false;
      s->SelectDevice(s->FindDevice("CVSIM-M33"));
      s->accept();
      return true;
    });
    d.OnButtonSelectDeviceClicked();
  }
  EXPECT_EQ(CQuorixSettingsDialog::GetRememberedCoreId(), 0x0E0200FF);
  // The byte order of the record goes into the choice and comes back with it.
  EXPECT_EQ(d.GetTargetDeviceSummary(), "CVSIM-M33, Big Endian");
  EXPECT_TRUE(PythonParses(d.GetWorkingCopy()));
  {
    CModalDriver cancel([](QDialog* dialog) {
      auto* s = qobject_cast<CDeviceSelectionDialog*>(dialog);
      if (!s) return false;
      s->reject();
      return true;
    });
    d.OnButtonSelectDeviceClicked();
  }
  // The same values as after the accepted choice: rejecting must change neither the remembered
  // core nor the working copy.
  EXPECT_EQ(CQuorixSettingsDialog::GetRememberedCoreId(), 0x0E0200FF);
  EXPECT_EQ(d.GetTargetDeviceSummary(), "CVSIM-M33, Big Endian");
}

TEST_F(QuorixSettingsTest, MissingScriptFileKeepsTheDialogOpen) {
  QString boxes;
  bool stayed = false;
  Run([&](CQuorixSettingsDialog* d) {
    d->findChild<QLineEdit*>("editBoxQuorixScriptFile")->setText(m_dir.filePath("missing.qxs"));
    // A second driver inside the callback of the first, for the message box that OK brings up. It
    // must pass over the settings dialog, which is open as well, or it would reject that instead
    // of the box.
    CModalDriver box([&](QDialog* b) {
      if (b == d) return false;
      boxes = b->windowTitle().trimmed() + '|' + LabelTexts(b);
      b->reject();
      return true;
    });
    d->GetDialogButton(QDialogButtonBox::Ok)->click();
    // Read here because Run rejects a dialog that is still open as soon as this callback returns.
    stayed = d->isVisible();
  });
  EXPECT_TRUE(boxes.startsWith("File not found|")) << boxes.toStdString();
  EXPECT_TRUE(boxes.contains("The Quorix Script was not found:")) << boxes.toStdString();
  EXPECT_TRUE(boxes.contains(m_dir.filePath("missing.qxs"))) << boxes.toStdString();
  EXPECT_TRUE(stayed);
}

TEST_F(QuorixSettingsTest, SaveToProjectRewritesTheProbeLines) {
  // Three of these lines already agree with kRecord, since 0x1E240 is 123456. The scan-chain line
  // does not fit a record with MultipleTargets 0, and the two interface lines are absent.
  const QStringList original = {"Project.SetDevice (\"CVSIM-M4F\");", "Project.SetJTAGConfig (1, 4);",
                                "Target.SetEndianess (1);", "Project.SetHostIF (\"USB\", \"123456\");"};
  const QString path = MakeProject(m_dir, "probe.cvproj", original);
  // Saving overwrites the project in place, so the diff below needs a copy taken beforehand.
  const QString before = CopyOf(path);
  CProject::Instance()->SetFilePath(path);
  QSignalSpy saved(CProject::Instance(), &CProject::Saved);
  QStringList lines;
  bool closed = false;
  Run([&](CQuorixSettingsDialog* d) {
    // Taken before the click, while the dialog is open, as the reference for what the file must
    // contain afterwards.
    lines = d->GetProjectSettings();
    d->GetDialogButton(QDialogButtonBox::Save)->click();
    closed = !d->isVisible();
  });
  EXPECT_TRUE(closed);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(lines, (QStringList{"Project.SetDevice (\"CVSIM-M4F\");", "Target.SetEndianess (1);",
                                "Project.SetHostIF (\"USB\", \"123456\");", "Project.SetTargetIF (\"SWD\");",
                                "Project.SetTIFSpeed (\"4 MHz\");"}));
  // The file diff, by Python's difflib: the old probe lines out, the new ones in, nothing else.
  QProcess diff;
  // newline='' stops Python from translating line ends, so a line that lost its CRLF would show up
  // as a difference. With n=0 there are no context lines, and the filter drops the two file
  // headers.
  diff.start("python3", {"-c",
                         "import sys, difflib\n"
                         "a = open(sys.argv[1], newline='').read().split('\\r\\n')\n"
                         "b = open(sys.argv[2], newline='').read().split('\\r\\n')\n"
                         "for l in difflib.unified_diff(a, b, lineterm='', n=0):\n"
                         "  if l[:1] in '+-' and l[:3] not in ('+++', '---'): print(l)\n",
                         before, path});
  ASSERT_TRUE(diff.waitForFinished(30000));
  QStringList changed = QString::fromUtf8(diff.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  QStringList expected;
  // Only lines found on one side count as changes. Here that is SetJTAGConfig going out, and
  // SetTargetIF and SetTIFSpeed coming in; the two blanks after the sign are the indentation in
  // the project file.
  for (const QString& l : original)
    if (!lines.contains(l)) expected << "-  " + l;
  for (const QString& l : lines)
    if (!original.contains(l)) expected << "+  " + l;
  // Without multiple targets the scan-chain line goes; the interface lines come in.
  EXPECT_EQ(expected.size(), 3);
  // The diff follows positions in the file and the expected list does not, so both are sorted
  // before they are compared.
  std::sort(changed.begin(), changed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(changed, expected);
  // The rewritten project still runs in the project-script interpreter.
  EXPECT_EQ(0, Script_LoadProjectFile(path)) << Script_GetLastError().toStdString();
}

TEST_F(QuorixSettingsTest, SaveWithoutAProjectFileReportsAndStaysOpen) {
  // Names a file that is never created, so the save has nothing to rewrite.
  CProject::Instance()->SetFilePath(m_dir.filePath("gone.cvproj"));
  QString box;
  bool stayed = false;
  Run([&](CQuorixSettingsDialog* d) {
    CModalDriver driver([&](QDialog* b) {
      if (b == d) return false;
      box = b->windowTitle();
      b->reject();
      return true;
    });
    d->GetDialogButton(QDialogButtonBox::Save)->click();
    // Taken after the message box was closed and before Run closes the dialog itself.
    stayed = d->isVisible();
  });
  EXPECT_EQ(box.trimmed(), "Save to Project");
  EXPECT_TRUE(stayed);
}
