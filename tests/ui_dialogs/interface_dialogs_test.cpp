// The host interface and target interface dialogs: the elements they read and write (checked byte for byte
// and parsed back by Python's XML reader), their input checks and the simulated probes they list.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "dialog_test_support.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/dialogs/settings/host_interface_dialog.h"
#include "ui/dialogs/settings/target_interface_dialog.h"

namespace {

// A missing child is reported by name, but the null pointer is still returned, so a caller that
// uses it at once crashes after the message. ASSERT is not possible here because the function
// returns a value.
template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QLatin1String(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

QString Record(const QString& inner) { return "<QuorixSettings>" + inner + "</QuorixSettings>"; }

// The child texts of an element as Python's XML reader parses them, "name=text" joined by ";".
QString PythonChildren(const QString& element) {
  // If Python is missing or rejects the XML, standard output stays empty and the caller's
  // comparison fails. An element without text has None as its text in Python, which the script
  // turns into an empty string.
  QProcess p;
  p.start("python3", {"-c",
                      "import sys, xml.etree.ElementTree as E\n"
                      "r = E.fromstring(sys.stdin.read())\n"
                      "print(';'.join('%s=%s' % (c.tag, c.text or '') for c in r))\n"});
  p.waitForStarted();
  p.write(element.toUtf8());
  // The script reads standard input up to its end, so without closing the channel it would wait
  // until the timeout below.
  p.closeWriteChannel();
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class HostInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogtest::EnsureApplication();
    // Set before the dialog is built, so that each test starts with probe listing allowed.
    SysVar_SetValue(SysVar_GetInfo(VAR_ALLOW_ENUMERATE_EMUS), 1);
    dialog = std::make_unique<CHostInterfaceDialog>();
    dialog->UpdateControls();
  }
  // The variable outlives the fixture and one test sets it to 0, so it is put back here for
  // whatever runs next.
  void TearDown() override { SysVar_SetValue(SysVar_GetInfo(VAR_ALLOW_ENUMERATE_EMUS), 1); }
  // The accessors search again on each call because a test may replace the dialog; a stored widget
  // pointer would then dangle.
  QLineEdit* Serial() { return Child<QLineEdit>(dialog.get(), "lineEditSerialNo"); }
  QLineEdit* Host() { return Child<QLineEdit>(dialog.get(), "lineEditHostName"); }
  QRadioButton* Ip() { return Child<QRadioButton>(dialog.get(), "radioButtonIP"); }
  QRadioButton* Usb() { return Child<QRadioButton>(dialog.get(), "radioButtonUSB"); }
  std::unique_ptr<CHostInterfaceDialog> dialog;
};

}  // namespace

TEST_F(HostInterfaceTest, UsbElementByteExactAndReadBack) {
  dialog->LoadSettings(
      Record("<HostInterface><ConnectMode>0x1</ConnectMode><USBSerialNo>0x1E240</USBSerialNo>"
             "<HostName/><UseSerialNo>1</UseSerialNo></HostInterface>"));
  EXPECT_TRUE(Usb()->isChecked());
  EXPECT_EQ(Serial()->text(), "123456");
  // Numbers are read in decimal or hexadecimal but written in hexadecimal: 0x1E240 is the 123456
  // shown in the field, and the "1" of UseSerialNo comes back as 0x1. An empty host name is
  // written as a self-closing element.
  EXPECT_EQ(dialog->GetSettingsXml(),
            "<HostInterface>\n\t<ConnectMode>0x1</ConnectMode>\n\t<USBSerialNo>0x1E240</USBSerialNo>\n"
            "\t<HostName/>\n\t<UseSerialNo>0x1</UseSerialNo>\n</HostInterface>\n");
}

TEST_F(HostInterfaceTest, RecordsOpenWithTheirInterface) {
  // A stored serial number shows only when UseSerialNo is set, so 77 stays hidden. 0x1FFFFFFFF
  // needs 33 bits and shows as 4294967295, the largest 32-bit value. An empty Inner stands for
  // text that is no XML at all.
  const struct {
    QString Inner;
    bool Ip;
    QString Serial;
    QString Host;
  } cases[] = {
      {"", false, "", ""},
      {"<Other/>", false, "", ""},
      {"<HostInterface><ConnectMode>2</ConnectMode><HostName>lab-probe</HostName></HostInterface>", true, "",
       "lab-probe"},
      {"<HostInterface><ConnectMode>1</ConnectMode><USBSerialNo>77</USBSerialNo><UseSerialNo>0</UseSerialNo>"
       "</HostInterface>",
       false, "", ""},
      {"<HostInterface><ConnectMode>1</ConnectMode><USBSerialNo>0x1FFFFFFFF</USBSerialNo><UseSerialNo>1"
       "</UseSerialNo></HostInterface>",
       false, "4294967295", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Inner.toStdString());
    dialog = std::make_unique<CHostInterfaceDialog>();
    dialog->LoadSettings(c.Inner.isEmpty() ? QStringLiteral("not xml <") : Record(c.Inner));
    EXPECT_EQ(Ip()->isChecked(), c.Ip);
    EXPECT_EQ(Serial()->text(), c.Serial);
    // The host text is compared only where the record selects TCP/IP.
    if (c.Ip) {
      EXPECT_EQ(Host()->text(), c.Host);
    }
    // The dialog is never shown in this test, so isVisible() would be false for everything;
    // isHidden() tells which widgets were hidden explicitly.
    EXPECT_EQ(Child<QGroupBox>(dialog.get(), "groupBoxUSB")->isHidden(), c.Ip);
    EXPECT_EQ(Child<QGroupBox>(dialog.get(), "groupBoxIP")->isHidden(), !c.Ip);
    EXPECT_EQ(Serial()->isHidden(), c.Ip);
    EXPECT_EQ(Host()->isHidden(), !c.Ip);
    // Even an unreadable record leaves a usable dialog: USB, no serial number, OK enabled.
    EXPECT_TRUE(dialog->GetOkButton()->isEnabled());
  }
}

TEST_F(HostInterfaceTest, SerialNumberChecksAndRoundTrip) {
  dialog->LoadSettings(Record(""));
  // The field accepts a decimal 32-bit value: 4294967295 is the last that fits, 4294967296 is one
  // too many. Empty is accepted as well, meaning that no serial number is given.
  const struct {
    QString Text;
    bool Ok;
  } cases[] = {{"12ab", false}, {"4294967296", false}, {"-1", false},
               {"", true},      {"4294967295", true},  {"0", true}};
  for (const auto& c : cases) {
    Serial()->setText(c.Text);
    EXPECT_EQ(dialog->GetOkButton()->isEnabled(), c.Ok) << c.Text.toStdString();
  }
  Serial()->setText("4294967295");
  const QString element = dialog->GetSettingsXml();
  EXPECT_TRUE(element.contains("<USBSerialNo>0xFFFFFFFF</USBSerialNo>"));
  // A second dialog reads the written element, so nothing left in the first one can hide a value
  // lost on the way.
  CHostInterfaceDialog again;
  again.LoadSettings(Record(element));
  EXPECT_EQ(Child<QLineEdit>(&again, "lineEditSerialNo")->text(), "4294967295");

  // TCP/IP needs a host name; the hidden serial number is written all the same.
  Ip()->click();
  // The USB check had passed; switching to TCP/IP applies the host name rule at once, and the name
  // is still empty.
  EXPECT_FALSE(dialog->GetOkButton()->isEnabled());
  Host()->setText("a&b \"c\" 'd' <e>");
  EXPECT_TRUE(dialog->GetOkButton()->isEnabled());
  const QString ip = dialog->GetSettingsXml();
  // Ampersand, apostrophe and angle brackets are escaped, while the double quote is written as it
  // is, which XML allows in element text.
  EXPECT_TRUE(ip.contains("<HostName>a&amp;b \"c\" &apos;d&apos; &lt;e&gt;</HostName>")) << ip.toStdString();
  EXPECT_EQ(PythonChildren(ip),
            "ConnectMode=0x2;USBSerialNo=0xFFFFFFFF;HostName=a&b \"c\" 'd' <e>;UseSerialNo=0x1");
  CHostInterfaceDialog back;
  back.LoadSettings(Record(ip));
  EXPECT_EQ(Child<QLineEdit>(&back, "lineEditHostName")->text(), "a&b \"c\" 'd' <e>");
}

TEST_F(HostInterfaceTest, ListsTheSimulatedProbesAndFollowsTheField) {
  CDevice::GetInstance();
  dialog->LoadSettings(Record(""));
  dialog->show();
  auto* usb = Child<QTableWidget>(dialog.get(), "tableWidgetUSB");
  auto* ip = Child<QTableWidget>(dialog.get(), "tableWidgetIP");
  // Stops the test if the list is empty; item(0, 0) would then be null and the next lines would
  // crash.
  ASSERT_GE(usb->rowCount(), 1);
  EXPECT_EQ(usb->item(0, 0)->text(), "Quorix PRO V5");
  EXPECT_EQ(usb->item(0, 1)->text(), "Bench");
  EXPECT_EQ(usb->item(0, 2)->text(), "123456");
  // Making a cell current copies the row's serial number, column 2, into the field, whichever
  // column was chosen.
  usb->setCurrentCell(0, 1);
  EXPECT_EQ(Serial()->text(), "123456");
  // The link works the other way too: a number that no listed probe has clears the selection, and
  // typing a listed one selects its row again.
  Serial()->setText("9");
  EXPECT_TRUE(usb->selectedItems().isEmpty());
  Serial()->setText("123456");
  EXPECT_FALSE(usb->selectedItems().isEmpty());

  Ip()->click();
  ASSERT_GE(ip->rowCount(), 1);
  EXPECT_EQ(ip->item(0, 3)->text(), "192.168.10.20");
  // Column 0 is chosen, yet the host field receives the address from column 3.
  ip->setCurrentCell(0, 0);
  EXPECT_EQ(Host()->text(), "192.168.10.20");
  dialog->hide();

  // Set before the dialog is built and shown. Both tables must then stay empty, even after
  // switching to TCP/IP.
  SysVar_SetValue(SysVar_GetInfo(VAR_ALLOW_ENUMERATE_EMUS), 0);
  CHostInterfaceDialog quiet;
  quiet.show();
  Child<QRadioButton>(&quiet, "radioButtonIP")->click();
  EXPECT_EQ(Child<QTableWidget>(&quiet, "tableWidgetUSB")->rowCount(), 0);
  EXPECT_EQ(Child<QTableWidget>(&quiet, "tableWidgetIP")->rowCount(), 0);
}

// ---- target interface ---------------------------------------------------------------------------------

namespace {

QString Tif(const QString& children) { return Record("<TargetInterface>" + children + "</TargetInterface>"); }

class TargetInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogtest::EnsureApplication();
    dialog = std::make_unique<CTargetInterfaceDialog>();
  }
  QComboBox* Combo(const char* name) { return Child<QComboBox>(dialog.get(), name); }
  QGroupBox* Chain() { return Child<QGroupBox>(dialog.get(), "groupBoxMultipleTargets"); }
  QLineEdit* IrPre() { return Child<QLineEdit>(dialog.get(), "lineEditIRPre"); }
  QPushButton* Ok() {
    return Child<QDialogButtonBox>(dialog.get(), "buttonBox")->button(QDialogButtonBox::Ok);
  }
  std::unique_ptr<CTargetInterfaceDialog> dialog;
};

}  // namespace

TEST_F(TargetInterfaceTest, ElementOfASwdRecordByteExact) {
  // Fixes the list's length and both ends, because other tests address entries by position, such
  // as index 12 for 4 MHz.
  EXPECT_EQ(Combo("comboBoxSpeed")->count(), 21);
  EXPECT_EQ(Combo("comboBoxSpeed")->itemText(0), "1 kHz");
  EXPECT_EQ(Combo("comboBoxSpeed")->itemText(20), "50 MHz");
  // Speed is in kHz, so 4000 selects "4 MHz".
  dialog->SetTargetInterfaceXml(Tif("<TargetIF>0x1</TargetIF><Speed>4000</Speed>"));
  EXPECT_EQ(Combo("comboBoxTargetIF")->currentText(), "SWD");
  EXPECT_EQ(Combo("comboBoxSpeed")->currentText(), "4 MHz");
  EXPECT_TRUE(Child<QRadioButton>(dialog.get(), "radioButtonSpeedManual")->isChecked());
  EXPECT_FALSE(Chain()->isChecked());
  // Speed is written in decimal, the other values in hexadecimal. Elements absent from the record
  // are written too, with 0x0.
  EXPECT_EQ(
      dialog->GetTargetInterfaceXml(),
      "<TargetInterface>\n\t<TargetIF>0x1</TargetIF>\n\t<DRPre>0x0</DRPre>\n\t<IRPre>0x0</IRPre>\n"
      "\t<MultipleTargets>0x0</MultipleTargets>\n\t<Speed>4000</Speed>\n\t<UseAdaptive>0x0</UseAdaptive>\n"
      "\t<UseMaxSpeed>0x0</UseMaxSpeed>\n</TargetInterface>\n");
}

TEST_F(TargetInterfaceTest, ScanChainPositionsAndTheirChecks) {
  dialog->SetTargetInterfaceXml(Tif("<TargetIF>0</TargetIF><MultipleTargets>1</MultipleTargets>"));
  // Choosing a position fills in IRPre with four times its value: 3 gives 12.
  Combo("comboBoxDRPre")->setCurrentIndex(3);
  EXPECT_EQ(IrPre()->text(), "12");
  for (const QString& bad : {QString(), QStringLiteral("4x")}) {
    IrPre()->setText(bad);
    EXPECT_FALSE(Ok()->isEnabled());
  }
  // The field still holds "4x" here. With the chain switched off that text no longer counts, so OK
  // must come back.
  Chain()->setChecked(false);
  dialog->UpdateControls();
  EXPECT_TRUE(Ok()->isEnabled());
  Ok()->click();
  EXPECT_EQ(dialog->GetAcceptedMark(), 1);
  // Position 3 and the bad text are not written: without a chain both values go out as 0x0. The
  // record had no speed, so the default of 1000 kHz appears.
  EXPECT_EQ(
      PythonChildren(dialog->GetTargetInterfaceXml()),
      "TargetIF=0x0;DRPre=0x0;IRPre=0x0;MultipleTargets=0x0;Speed=1000;UseAdaptive=0x0;UseMaxSpeed=0x0");

  // A position beyond the list shows as typed text and is written back in hexadecimal; the stored IRPre
  // wins over four times the position.
  CTargetInterfaceDialog far;
  // MultipleTargets is absent, yet the chain box ends up checked, because the record holds scan
  // chain positions. Four times 40 would be 160, but the stored 7 is kept. Decimal 40 is written
  // as 0x28.
  far.SetTargetInterfaceXml(Tif("<DRPre>40</DRPre><IRPre>7</IRPre>"));
  EXPECT_EQ(Child<QComboBox>(&far, "comboBoxDRPre")->currentText(), "40");
  EXPECT_EQ(Child<QLineEdit>(&far, "lineEditIRPre")->text(), "7");
  EXPECT_TRUE(Child<QGroupBox>(&far, "groupBoxMultipleTargets")->isChecked());
  EXPECT_TRUE(far.GetTargetInterfaceXml().contains("<DRPre>0x28</DRPre>"));
}

TEST_F(TargetInterfaceTest, ValuesTheBoxesCannotShowAreKeptUntilTheUserChooses) {
  // Shown and written values differ on purpose. Code 3 has no entry and shows as JTAG, and 4321
  // kHz shows as 1 MHz, but both must be written back unchanged, so that opening and saving a
  // record does not alter it. Only a record without a speed gets 1000.
  const struct {
    QString Children;
    QString ShownIF;
    QString ShownSpeed;
    QString WrittenIF;
    QString WrittenSpeed;
  } cases[] = {
      {"<TargetIF>3</TargetIF><Speed>4000</Speed>", "JTAG", "4 MHz", "0x3", "4000"},
      {"<TargetIF>7</TargetIF><Speed>Automatic</Speed><UseMaxSpeed>1</UseMaxSpeed>", "cJTAG", "1 MHz", "0x7",
       "Automatic"},
      {"<TargetIF>1</TargetIF><Speed>4321</Speed>", "SWD", "1 MHz", "0x1", "4321"},
      {"<TargetIF>1</TargetIF>", "SWD", "1 MHz", "0x1", "1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Children.toStdString());
    CTargetInterfaceDialog d;
    d.SetTargetInterfaceXml(Tif(c.Children));
    EXPECT_EQ(Child<QComboBox>(&d, "comboBoxTargetIF")->currentText(), c.ShownIF);
    EXPECT_EQ(Child<QComboBox>(&d, "comboBoxSpeed")->currentText(), c.ShownSpeed);
    const QString written = d.GetTargetInterfaceXml();
    EXPECT_TRUE(written.contains("<TargetIF>" + c.WrittenIF + "</TargetIF>")) << written.toStdString();
    EXPECT_TRUE(written.contains("<Speed>" + c.WrittenSpeed + "</Speed>")) << written.toStdString();
  }
  // Choosing entries replaces them.
  dialog->SetTargetInterfaceXml(Tif("<TargetIF>3</TargetIF><Speed>4321</Speed>"));
  QComboBox* tif = Combo("comboBoxTargetIF");
  QComboBox* speed = Combo("comboBoxSpeed");
  tif->setCurrentIndex(0);
  // Qt emits activated only when the user picks an entry, not on setCurrentIndex, so the test
  // emits it itself. Without it the dialog could not tell a choice from its own filling of the
  // box, and the stored 3 might be kept.
  emit tif->activated(0);
  speed->setCurrentIndex(12);
  emit speed->activated(12);
  const QString written = dialog->GetTargetInterfaceXml();
  EXPECT_TRUE(written.contains("<TargetIF>0x0</TargetIF>"));
  EXPECT_TRUE(written.contains("<Speed>4000</Speed>"));
}

TEST_F(TargetInterfaceTest, ConnectedOnlyTheSpeedIsEditable) {
  dialog->SetConnected(true);
  // The connected state is set first; this call then applies it to the group boxes.
  dialog->UpdateControls();
  EXPECT_FALSE(Child<QGroupBox>(dialog.get(), "groupBoxTargetIF")->isEnabled());
  EXPECT_FALSE(Chain()->isEnabled());
  // The speed can still be changed during a connection, while the interface and the scan chain are
  // locked.
  EXPECT_TRUE(Child<QGroupBox>(dialog.get(), "groupBoxSpeed")->isEnabled());
}
