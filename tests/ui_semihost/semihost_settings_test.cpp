// The semihosting settings text, the permission check with its question, the settings dialog's lists and
// fields, and console input through the terminal's input line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "semihost_harness.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"
#include "ui/windows/console/semihost_settings_dialog.h"
#include "ui/windows/console/terminal_window.h"

namespace {

// Drives the semihosting settings from their text form up to the calls that depend on them,
// against a fake target and scripted prompts. The settings are one process-wide list of key=value
// pairs: tests load it from text, act through the accessors, the permission check, the dialog or
// the service, and then compare the text that results. Calls to the service take their arguments
// from a block of words placed in the fake target's memory, and their outcome is read back as the
// last result. What was asked and what the console printed accumulate, so both are cleared before
// a step that checks them.
class SemihostSettings : public ::testing::Test {
 protected:
  // Tests such as RememberedAnswerStoresOnlyTheAffectedKeys compare the whole settings text
  // without loading one first, so each test has to start with an empty list.
  void SetUp() override { SEMIHOST_FIXTURE::Get().Install(); }
  void TearDown() override { SEMIHOST_FIXTURE::Get().Uninstall(); }
};

TEST_F(SemihostSettings, TextFormAndValues) {
  // One item per parsing rule: blanks around key and value are trimmed, and items that are empty,
  // have no equals sign, no key or no value are dropped. Only the first equals sign splits, so
  // TargetCmdLine keeps a=b=c.
  SemihostSettings_FromText(
      QStringLiteral(" ModeBP = 1,,AllowRemove=0, novalue, =3,Key=,TargetCmdLine=a=b=c"));
  EXPECT_EQ(SemihostSettings_ToText(), QStringLiteral("ModeBP=1,AllowRemove=0,TargetCmdLine=a=b=c"));
  // SetValue replaces a known key in its place and appends a new one at the end. Numbers below 10
  // are written in decimal and larger ones in hex, so 9 stays 9 while 10 becomes 0xA.
  SemihostSettings_SetValue(QStringLiteral("BPAddress"), 0x2000);
  SemihostSettings_SetValue(QStringLiteral("ModeBP"), 9);
  SemihostSettings_SetValue(QStringLiteral("Vector"), 10);
  EXPECT_EQ(SemihostSettings_ToText(),
            QStringLiteral("ModeBP=9,AllowRemove=0,TargetCmdLine=a=b=c,BPAddress=0x2000,Vector=0xA"));
  struct Case {
    const char* text;
    U64 value;
  };
  // The prefix selects the base as in C: 010 is octal 8 and 0x1f is 31. Text that is no unsigned
  // number, such as x or -1, reads as 0 and so cannot be told from a real 0 by value.
  for (const Case& c : {Case{"010", 8}, Case{"0x1f", 31}, Case{"0X1F", 31}, Case{"12", 12}, Case{"x", 0},
                        Case{"-1", 0}, Case{"0", 0}}) {
    SemihostSettings_FromText(QStringLiteral("ExitMode=") + QString::fromLatin1(c.text));
    EXPECT_EQ(SemihostSettings_GetValue(QStringLiteral("ExitMode")), c.value) << c.text;
  }
  // FromText replaced the whole list, so ModeBP is gone. A missing key reads as all ones and its
  // text as null, which keeps it apart from a key set to 0.
  EXPECT_EQ(SemihostSettings_GetValue(QStringLiteral("ModeBP")), ~0ull);
  EXPECT_TRUE(SemihostSettings_GetText(QStringLiteral("ModeBP")).isNull());
  SemihostSettings_Remove(QStringLiteral("ExitMode"));
  EXPECT_EQ(SemihostSettings_ToText(), QString());
  // Duplicates: the first pair wins and is the one replaced.
  SemihostSettings_FromText(QStringLiteral("ModeSVC=1,ModeSVC=2"));
  EXPECT_EQ(SemihostSettings_GetChoice(QStringLiteral("ModeSVC")), 1u);
  SemihostSettings_SetValue(QStringLiteral("ModeSVC"), 0);
  EXPECT_EQ(SemihostSettings_ToText(), QStringLiteral("ModeSVC=0,ModeSVC=2"));
}

TEST_F(SemihostSettings, ValidateReportsAndKeeps) {
  // Four kinds of pair: an unknown key, a known key whose value is not a number, a free-text key
  // whose x is acceptable, and a valid hex number. Only the first two may be reported.
  SemihostSettings_FromText(QStringLiteral("Colour=blue,ModeBP=x,TargetCmdLine=x,BKPTNumber=0xAB"));
  ClearConsole();
  SemihostSettings_Validate();
  const QString console = ConsoleText();
  EXPECT_TRUE(console.contains(QStringLiteral("Unknown semihosting setting: Colour")));
  EXPECT_TRUE(console.contains(QStringLiteral("Invalid semihosting setting value: ModeBP=x")));
  EXPECT_FALSE(console.contains(QStringLiteral("TargetCmdLine")));
  EXPECT_FALSE(console.contains(QStringLiteral("BKPTNumber")));
  // Validation only reports: the two pairs it complained about are still in the list.
  EXPECT_EQ(SemihostSettings_Get().Pairs.size(), 4);
}

TEST_F(SemihostSettings, PermissionCheck) {
  SEMIHOST_FIXTURE& f = SEMIHOST_FIXTURE::Get();
  // The mode is a bit set, so an open for reading and writing depends on both AllowOpenRead and
  // AllowOpenWrite.
  constexpr U32 R = SEMIHOST_MODE_READ, W = SEMIHOST_MODE_WRITE;
  struct Case {
    const char* settings;
    int kind;
    U32 mode;
    // 1 lets the operation run, 2 refuses it.
    int result;
    bool asked;
    const char* line;  // the console line it leaves, if any
  };
  // A key that is set to anything but 1 refuses without a question, even if the other key involved
  // grants. A question comes only when no key refuses and at least one is unset: with
  // AllowOpenRead=1 alone, a read/write open still asks because of the write half. An open with
  // mode 0 and a close involve no key and pass.
  const Case cases[] = {
      {"AllowOpenRead=1,AllowOpenWrite=0", SYS_OPEN, R, 1, false, nullptr},
      {"AllowOpenRead=1,AllowOpenWrite=0", SYS_OPEN, W, 2, false,
       "Command SysOpen with mode write only not permitted."},
      {"AllowOpenRead=1,AllowOpenWrite=0", SYS_OPEN, R | W, 2, false,
       "Command SysOpen with mode read/write not permitted."},
      {"AllowOpenRead=1", SYS_OPEN, R | W, 1, true, nullptr},
      {"AllowOpenRead=1,AllowOpenWrite=1", SYS_OPEN, R | W, 1, false, nullptr},
      {"", SYS_OPEN, 0, 1, false, nullptr},
      {"", SYS_CLOSE, R, 1, false, nullptr},
      // Only 1 grants: any other value is "No", as the dialog shows it.
      {"AllowRename=2", SYS_RENAME, 0, 2, false, "Command SysRename with mode unspecified not permitted."},
      {"AllowRemove=x", SYS_REMOVE, 0, 2, false, "Command SysRemove with mode unspecified not permitted."},
      {"AllowRemove=1", SYS_REMOVE, 0, 1, false, nullptr},
      {"", SYS_REMOVE, 0, 1, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " kind " + std::to_string(c.kind) + " mode " +
                 std::to_string(c.mode));
    SemihostSettings_FromText(QString::fromLatin1(c.settings));
    // Both records grow from call to call; without clearing them, a question or console line from
    // an earlier case would count for this one.
    f.Asked.clear();
    ClearConsole();
    EXPECT_EQ(SemihostSettings_CheckPermission(c.kind, c.mode, QStringLiteral("/a"), QString()), c.result);
    EXPECT_EQ(!f.Asked.isEmpty(), c.asked);
    if (c.line) {
      EXPECT_TRUE(ConsoleText().contains(QString::fromLatin1(c.line))) << ConsoleText().toStdString();
    }
  }
  // A refusal is logged; the question names the operation and both files, new name first.
  SemihostSettings_FromText(QString());
  f.Asked.clear();
  // The prompt answers a refusal with 0, which the check turns into its own result 2.
  f.AskAnswer = 0;
  ClearConsole();
  EXPECT_EQ(SemihostSettings_CheckPermission(SYS_RENAME, 0, QStringLiteral("/new"), QStringLiteral("/old")),
            2);
  EXPECT_EQ(f.Asked, QStringList{QStringLiteral("rename a file|/new|/old")});
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Command SysRename not executed: rejected by user.")));
  // Without the "do not show again" tick the refusal holds for this one call and no key is stored.
  EXPECT_EQ(SemihostSettings_ToText(), QString());
}

TEST_F(SemihostSettings, RememberedAnswerStoresOnlyTheAffectedKeys) {
  SEMIHOST_FIXTURE& f = SEMIHOST_FIXTURE::Get();
  f.AskRemember = true;
  f.AskAnswer = 1;
  EXPECT_EQ(SemihostSettings_CheckPermission(SYS_OPEN, SEMIHOST_MODE_READ, QStringLiteral("/a"), QString()),
            1);
  EXPECT_EQ(SemihostSettings_ToText(), QStringLiteral("AllowOpenRead=1"));
  // Now granted without a question.
  f.Asked.clear();
  EXPECT_EQ(SemihostSettings_CheckPermission(SYS_OPEN, SEMIHOST_MODE_READ, QStringLiteral("/a"), QString()),
            1);
  EXPECT_TRUE(f.Asked.isEmpty());
  struct Case {
    int kind;
    U32 mode;
    int how;
    const char* text;
  };
  // The cases build on each other, starting from the AllowOpenRead=1 stored above, so their order
  // matters. The third field decides what is stored: 1 writes 1, 2 writes 0, and 0 removes the key
  // so that the next call asks again. The mode bits pick the open keys: the write-only case
  // changes AllowOpenWrite from 0 to 1 and leaves AllowOpenRead alone. A close has no key and
  // changes nothing.
  for (const Case& c :
       {Case{SYS_OPEN, SEMIHOST_MODE_READ | SEMIHOST_MODE_WRITE, 2, "AllowOpenRead=0,AllowOpenWrite=0"},
        Case{SYS_OPEN, SEMIHOST_MODE_WRITE, 1, "AllowOpenRead=0,AllowOpenWrite=1"},
        Case{SYS_RENAME, 0, 1, "AllowOpenRead=0,AllowOpenWrite=1,AllowRename=1"},
        Case{SYS_REMOVE, 0, 2, "AllowOpenRead=0,AllowOpenWrite=1,AllowRename=1,AllowRemove=0"},
        Case{SYS_OPEN, SEMIHOST_MODE_READ, 0, "AllowOpenWrite=1,AllowRename=1,AllowRemove=0"},
        Case{SYS_CLOSE, SEMIHOST_MODE_READ, 1, "AllowOpenWrite=1,AllowRename=1,AllowRemove=0"}}) {
    SemihostSettings_StorePermission(c.kind, c.mode, c.how);
    EXPECT_EQ(SemihostSettings_ToText(), QString::fromLatin1(c.text));
  }
}

// The service asks with absolute paths, and a refused open leaves no file behind.
TEST_F(SemihostSettings, FileOperationsAskWithAbsolutePaths) {
  QTemporaryDir dir;
  const QString old = QDir::currentPath();
  // The target passes the bare name new.txt, which resolves against the current directory; the
  // temporary folder therefore has to be current. The old directory is restored at the end, before
  // the folder is deleted.
  QDir::setCurrent(dir.path());
  SEMIHOST_FIXTURE& f = SEMIHOST_FIXTURE::Get();
  FAKE_TARGET& t = FAKE_TARGET::Get();
  t.Put(0x20000200, "new.txt");
  // The open's argument block: address of the name, mode, and the name's length without its ending
  // zero. Mode 4 is the one asked about as an open for writing.
  t.PutWord(0x20000100, 0x20000200);
  t.PutWord(0x20000104, 4);
  t.PutWord(0x20000108, 7);
  f.AskAnswer = 0;
  CSemiHost::GetInstance()->ExecuteOperation(SYS_OPEN, 0x20000100);
  EXPECT_EQ(CSemiHost::GetInstance()->GetLastResult(), -1);
  const QString path = QDir(dir.path()).absoluteFilePath(QStringLiteral("new.txt"));
  EXPECT_EQ(f.Asked, QStringList{QStringLiteral("open a file for writing|") + path + u'|'});
  EXPECT_FALSE(QFile::exists(path));
  // Renaming onto an existing file asks whether to replace it.
  QFile(path).open(QIODevice::WriteOnly);
  // The unnamed QFile is destroyed at the end of the statement, which closes the handle and leaves
  // an empty file on disk for the rename.
  QFile(QDir(dir.path()).absoluteFilePath(QStringLiteral("old.txt"))).open(QIODevice::WriteOnly);
  t.Put(0x20000300, "old.txt");
  // The rename's block holds address and length of the old name, then of the new one. The new name
  // is still at 0x20000200 from the open above.
  t.PutWord(0x20000100, 0x20000300);
  t.PutWord(0x20000104, 7);
  t.PutWord(0x20000108, 0x20000200);
  t.PutWord(0x2000010C, 7);
  f.Asked.clear();
  f.AskAnswer = 1;
  f.Overwrite = false;
  ClearConsole();
  CSemiHost::GetInstance()->ExecuteOperation(SYS_RENAME, 0x20000100);
  EXPECT_EQ(CSemiHost::GetInstance()->GetLastResult(), -1);
  // The permission question comes first and is granted here; the overwrite question follows it,
  // hence the last entry.
  EXPECT_EQ(f.Asked.last(), QStringLiteral("overwrite ") + path);
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Command SYS_RENAME rejected by user.")));
  f.Overwrite = true;
  // The argument block is still in target memory, so the same call can be repeated with only the
  // scripted answer changed.
  CSemiHost::GetInstance()->ExecuteOperation(SYS_RENAME, 0x20000100);
  EXPECT_EQ(CSemiHost::GetInstance()->GetLastResult(), 0);
  EXPECT_FALSE(QFile::exists(QDir(dir.path()).absoluteFilePath(QStringLiteral("old.txt"))));
  QDir::setCurrent(old);
}

TEST_F(SemihostSettings, DialogListsAndFields) {
  // One dialog serves all cases below, so LoadSettings must also reset fields an earlier case
  // filled in. Otherwise the BPAddress typed in one case would be stored again by the next, which
  // expects BKPTNumber alone.
  CSemihostSettingsDialog dialog;
  // Nothing set: every list at its first entry, the advanced group collapsed; storing writes nothing.
  dialog.LoadSettings();
  for (QComboBox* box : dialog.findChildren<QComboBox*>())
    EXPECT_EQ(box->currentIndex(), 0) << box->objectName().toStdString();
  EXPECT_FALSE(dialog.GetGroupBoxAdvanced()->isChecked());
  dialog.StoreSettings();
  EXPECT_EQ(SemihostSettings_ToText(), QString());

  struct Case {
    const char* before;
    std::function<void()> edit;
    const char* after;
  };
  // Entry 0 of a list stands for "not set": storing it removes the key, while entry 2 of the file
  // write list stores 0. Numbers typed into the fields are normalised, so 16 is stored as 0x10, 9
  // stays 9 and zz becomes 0. A mode without a list entry, such as ModeBKPT=7, falls back to entry
  // 0 and its key disappears on storing.
  const Case cases[] = {
      {"", [&] { dialog.GetComboBoxAllowFileWrite()->setCurrentIndex(2); }, "AllowOpenWrite=0"},
      {"AllowOpenWrite=0", [&] { dialog.GetComboBoxAllowFileWrite()->setCurrentIndex(0); }, ""},
      {"", [&] { dialog.GetLineEditBPAddr()->setText(QStringLiteral("0x2000")); }, "BPAddress=0x2000"},
      {"", [&] { dialog.GetLineEditBKPTNumber()->setText(QStringLiteral("16")); }, "BKPTNumber=0x10"},
      {"", [&] { dialog.GetLineEditBKPTNumber()->setText(QStringLiteral("9")); }, "BKPTNumber=9"},
      {"", [&] { dialog.GetLineEditArmSVCNumber()->setText(QStringLiteral("zz")); }, "SVCNumberARM=0"},
      // Any value but 1 shows as No and is written back as 0.
      {"AllowRename=2", [] {}, "AllowRename=0"},
      {"ModeSVC=2,ModeBKPT=1,ModeBP=1,InputViaTerminal=1", [] {},
       "ModeSVC=2,ModeBKPT=1,ModeBP=1,InputViaTerminal=1"},
      {"ModeBKPT=7", [] {}, ""},
      {"", [&] { dialog.SetLastChoices(); }, "ModeSVC=2,ModeBKPT=2,ModeBP=1"},
      // Keys the dialog does not show stay.
      {"TargetCmdLine=x y,ExitMode=1", [] {}, "TargetCmdLine=x y,ExitMode=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    SemihostSettings_FromText(QString::fromLatin1(c.before));
    dialog.LoadSettings();
    c.edit();
    dialog.StoreSettings();
    EXPECT_EQ(SemihostSettings_ToText(), QString::fromLatin1(c.after));
  }
  SemihostSettings_FromText(QStringLiteral("AllowRename=2,SVCNumberThumb=0xAB"));
  dialog.LoadSettings();
  EXPECT_EQ(dialog.GetComboBoxAllowFileRename()->currentText(), QStringLiteral("No"));
  EXPECT_EQ(dialog.GetLineEditThumbSVCNumber()->text(), QStringLiteral("0xAB"));
  // The group was collapsed with empty settings; with these settings loaded it opens.
  EXPECT_TRUE(dialog.GetGroupBoxAdvanced()->isChecked());

  struct Label {
    U32 family;
    const char* text;
  };
  // Families without a label of their own, 0 and 13 here, get the one that names both
  // instructions.
  for (const Label& l :
       {Label{19, "Semihosting on EBREAK"}, Label{1, "Semihosting on BKPT"}, Label{20, "Semihosting on BKPT"},
        Label{0, "Semihosting on BKPT/EBREAK"}, Label{13, "Semihosting on BKPT/EBREAK"}})
    EXPECT_EQ(CSemihostSettingsDialog::ModeBKPTLabel(l.family), QString::fromLatin1(l.text)) << l.family;
  EXPECT_EQ(dialog.GetButtonSave()->text(), QStringLiteral("  Save to Project  "));
  EXPECT_TRUE(dialog.GetButtonOk()->isDefault());
}

// InputViaTerminal=1: the pending read waits for the terminal's input line, which turns light green.
TEST_F(SemihostSettings, TerminalInputAnswersThePendingRead) {
  SemihostSettings_FromText(QStringLiteral("InputViaTerminal=1"));
  CTerminalWindow* terminal = CTerminalWindow::GetInstance();
  terminal->resize(400, 200);
  terminal->show();
  FAKE_TARGET& t = FAKE_TARGET::Get();
  CSemiHost* service = CSemiHost::GetInstance();
  // Prepares a read of the given length from handle 0 into 0x20001000. The buffer is filled with #
  // first, so bytes the service did not write can be recognised.
  auto read = [&](U64 length) {
    t.Put(0x20001000, QByteArray(8, '#'));
    t.PutWord(0x20000100, 0);
    t.PutWord(0x20000104, 0x20001000);
    t.PutWord(0x20000108, length);
    return service->ExecuteOperation(SYS_READ, 0x20000100);
  };
  const U64 answers = service->GetAnswerCount();
  EXPECT_EQ(read(8), CSemiHost::STATUS_PENDING);
  // A pending call is not an answer yet: the count must move only once the input line delivers.
  EXPECT_EQ(service->GetAnswerCount(), answers);
  EXPECT_TRUE(terminal->IsWaitingForInput());
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Semihosting input request started")));
  const QImage image = terminal->GetInputLine()->grab().toImage();
  // The value is in Qt's AARRGGBB order, so FF is full opacity and 98FB98 the background colour.
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 3).rgba(), 0xFF98FB98u);
  // Emitting the signal stands in for the user's Enter. The checks below run without an event loop
  // in between, so the service has to complete the read inside this call.
  emit terminal->TextEntered(QStringLiteral("abc"));
  EXPECT_FALSE(terminal->IsWaitingForInput());
  EXPECT_EQ(service->GetAnswerCount(), answers + 1);
  // Eight bytes asked, three and the zero byte written: five not filled.
  EXPECT_EQ(service->GetLastResult(), 5);
  // The fifth byte is still the # filled in before, so nothing was written behind the ending zero.
  EXPECT_EQ(t.Bytes(0x20001000, 5), QByteArray("abc\0#", 5));

  struct Char {
    const char* line;
    I64 result;
  };
  // A single-character read takes the first character of the line, 0x61 for abc, and drops the
  // rest. An empty line gives 0.
  for (const Char& c : {Char{"abc", 0x61}, Char{"", 0}}) {
    EXPECT_EQ(service->ExecuteOperation(SYS_READC, 0), CSemiHost::STATUS_PENDING);
    emit terminal->TextEntered(QString::fromLatin1(c.line));
    EXPECT_EQ(service->GetLastResult(), c.result) << c.line;
  }
  // Escape and a disconnect cancel: the read completes as one that received nothing.
  for (int way = 0; way < 2; ++way) {
    ClearConsole();
    EXPECT_EQ(read(6), CSemiHost::STATUS_PENDING);
    if (way == 0)
      QTest::keyClick(terminal->GetInputLine(), Qt::Key_Escape);
    else
      terminal->OnDeviceAboutToDisconnect();
    EXPECT_FALSE(terminal->IsWaitingForInput()) << way;
    // Reads answer the number of bytes not filled, so a cancelled read of 6 answers 6.
    EXPECT_EQ(service->GetLastResult(), 6) << way;
    EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Semihosting input request canceled"))) << way;
  }
  EXPECT_EQ(service->ExecuteOperation(SYS_READC, 0), CSemiHost::STATUS_PENDING);
  QTest::keyClick(terminal->GetInputLine(), Qt::Key_Escape);
  // A cancelled character read answers -1, which keeps it apart from the 0 of an empty line.
  EXPECT_EQ(service->GetLastResult(), -1);
  // The terminal window is a shared instance that outlives this test, so it is hidden again.
  terminal->hide();
}

}  // namespace
