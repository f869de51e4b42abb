// The generic memory dialog: the range fields kept consistent, the OK button's rules per mode, the load
// address question for a binary program file, and the remembered files.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "foundation/app_data.h"
#include "foundation/file.h"
#include "foundation/path.h"
#include "tests/ui_dialogs/dialog_test_support.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/windows/memory/generic_memory_dialog.h"

namespace {

using namespace dialogtest;

// Fields are compared as text, not as numbers, so an empty field, the letter case and the spelling
// the user typed all count: a typed "20ff" must stay lower case, a computed "ABC" must be upper
// case.
struct RANGE_TEXTS {
  QString Start, End, Size;
  bool Ok;
  bool operator==(const RANGE_TEXTS& o) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RANGE_TEXTS; otherwise a failed comparison prints raw bytes.
void PrintTo(const RANGE_TEXTS& r, std::ostream* os) {
  *os << "{" << r.Start.toStdString() << ", " << r.End.toStdString() << ", " << r.Size.toStdString() << ", "
      << r.Ok << "}";
}

RANGE_TEXTS Texts(const CGenericMemoryDialog& d) {
  const GenericMemoryDialogForm& f = d.Form();
  return {f.editBoxAddress->text(), f.editBoxEndAddr->text(), f.editBoxSize->text(),
          f.buttonBox->button(QDialogButtonBox::Ok)->isEnabled()};
}

class GenericMemoryDialogTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    InstallWiredProgram();
  }
  void TearDown() override { RemoveWiredProgram(); }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The QFile closes
  // on return, which flushes the bytes, so callers see the full size on disk.
  QString MakeFile(const char* name, int size) {
    const QString path = m_dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, '\x5A'));
    return path;
  }
  // The main window's question, as it asks it for a binary program file.
  static void PresetLoad(CGenericMemoryDialog& d, const QString& path) {
    d.m_mode = MDM_LOAD;
    d.SetGenericValue(path);
    // QLineEdit::setText does not emit textEdited, so the handler is called by hand with the same
    // text; the result then does not depend on which signal the dialog listens to.
    d.Form().editBoxAddress->setText(QStringLiteral("0"));
    d.OnEditboxStartAddrTextChanged(QStringLiteral("0"));
    // Comes last, so that the end is worked out from a start already in place: 256 bytes give size
    // 100 and end 0 + 100 - 1 = FF, all in hexadecimal.
    d.SetSize(static_cast<U64>(Util_FileSize(path)));
  }
  QTemporaryDir m_dir;
};

TEST_F(GenericMemoryDialogTest, RangeFieldsFollowEachOtherAndDecideOk) {
  const QString bin256 = MakeFile("image.bin", 256);
  const QString empty = MakeFile("empty.bin", 0);
  ZFile::VirtualFileData(QStringLiteral("mem:/virtual.bin")) = QByteArray(16, '\0');
  struct Case {
    const char* Name;
    I32 Mode;
    QString Value;
    std::function<void(CGenericMemoryDialog&)> Type;  // what the user types after the preset
    RANGE_TEXTS Expected;
  };
  // Sends real key events, so each character passes through the dialog's handlers as it would for
  // a user. The field is cleared first, or the preset "0" would stay in front of the typed text.
  const auto type = [](const char* field, const char* text) {
    return [field, text](CGenericMemoryDialog& d) {
      auto* e = d.findChild<QLineEdit*>(QLatin1String(field));
      e->clear();
      QTest::keyClicks(e, QLatin1String(text));
    };
  };
  const auto nothing = [](CGenericMemoryDialog&) {};
  // The end is inclusive: end = start + size - 1, so size 20 from 0 gives 1F. Fields hold
  // hexadecimal; computed ones are upper case, typed ones stay as typed. A field that cannot be
  // computed is expected empty, with OK off.
  const Case cases[] = {
      {"a 256-byte file", MDM_LOAD, bin256, nothing, {"0", "FF", "100", true}},
      {"an empty file", MDM_LOAD, empty, nothing, {"0", "0", "0", true}},
      {"an in-memory file", MDM_LOAD, QStringLiteral("mem:/virtual.bin"), nothing, {"0", "F", "10", true}},
      {"a missing file", MDM_LOAD, m_dir.filePath("none.bin"), nothing, {"0", "0", "0", false}},
      {"a start near the top empties the end",
       MDM_ADD_REGION,
       QString(),
       [](CGenericMemoryDialog& d) {
         // The size goes in first, so that the new start makes the dialog work out the end again.
         // FFFFFFFFFFFFFF00 + 100 is 2^64, which wraps to 0 in 64 bits; the end is expected empty
         // and the size kept.
         d.SetSize(0x100);
         d.Form().editBoxAddress->setText(QStringLiteral("FFFFFFFFFFFFFF00"));
         d.OnEditboxStartAddrTextChanged(d.Form().editBoxAddress->text());
       },
       {"FFFFFFFFFFFFFF00", "", "100", false}},
      {"an empty region name is accepted",
       MDM_ADD_REGION,
       QString(),
       type("editBoxSize", "20"),
       {"0", "1F", "20", true}},
      {"an end below the start empties the size",
       MDM_FILL,
       QString(),
       [type](CGenericMemoryDialog& d) {
         // The order matters: the end is typed last, so the size is the field that follows. FFF
         // lies one below 1000, and the size is emptied rather than shown as 0, which would be a
         // valid entry.
         type("editBoxAddress", "1000")(d);
         type("editBoxEndAddr", "FFF")(d);
       },
       {"1000", "FFF", "", false}},
      {"size 0 sets the end to the start",
       MDM_SAVE,
       QString(),
       [type](CGenericMemoryDialog& d) {
         // Size 0 is the exception to the inclusive end: the formula would give ABB, but the end
         // is expected to equal the start.
         type("editBoxAddress", "abc")(d);
         type("editBoxSize", "0")(d);
       },
       {"abc", "ABC", "0", true}},
      {"a typed end gives the size",
       MDM_SAVE,
       QString(),
       [type](CGenericMemoryDialog& d) {
         // 20FF - 2000 + 1 = 100, counting both ends.
         type("editBoxAddress", "2000")(d);
         type("editBoxEndAddr", "20ff")(d);
       },
       {"2000", "20ff", "100", true}},
      {"a start that is no number",
       MDM_FILL,
       QString(),
       type("editBoxAddress", "xyz"),
       {"xyz", "", "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh dialog, since the fields and the mode would otherwise carry over.
    CGenericMemoryDialog d;
    d.show();
    if (c.Mode == MDM_LOAD) {
      PresetLoad(d, c.Value);
    } else {
      d.m_mode = c.Mode;
      d.SetGenericValue(c.Value);
      d.Form().editBoxAddress->setText(QStringLiteral("0"));
      d.OnEditboxStartAddrTextChanged(QStringLiteral("0"));
    }
    c.Type(d);
    EXPECT_EQ(Texts(d), c.Expected);
  }
  // A folder is no file to load, whatever size the file system gives it.
  CGenericMemoryDialog d;
  // Only OK is checked, because the size reported for a directory differs between file systems and
  // may well be nonzero, giving a range that looks valid.
  PresetLoad(d, m_dir.path());
  EXPECT_FALSE(Texts(d).Ok);
}

TEST_F(GenericMemoryDialogTest, ModesSetTitleButtonAndFields) {
  struct Case {
    I32 Mode;
    const char* Title;
    const char* Ok;
    const char* Label;
    bool Chooser;
    // Covers both the size and the end field. It is false for loading alone, where the file
    // decides the length.
    bool RangeEditable;
  };
  const Case cases[] = {
      {MDM_LOAD, "Load Memory Data", "Load", "File:", true, false},
      {MDM_SAVE, "Save Memory Data", "Save", "File:", true, true},
      {MDM_FILL, "Fill Memory", "Fill", "Fill Value:", false, true},
      {MDM_ADD_REGION, "Add Memory Region", "OK", "Name:", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    CGenericMemoryDialog d;
    // isVisible() is true only when the parents are shown too, so without this the chooser button
    // would read as hidden in every mode.
    d.show();
    d.m_mode = c.Mode;
    // Assigning m_mode changes no widget; the texts and enabled states follow from this call.
    d.UpdateControls();
    EXPECT_EQ(d.windowTitle(), c.Title);
    EXPECT_EQ(d.Form().buttonBox->button(QDialogButtonBox::Ok)->text(), c.Ok);
    EXPECT_EQ(d.Form().labelFile->text(), c.Label);
    EXPECT_EQ(d.Form().buttonSelectFile->isVisible(), c.Chooser);
    EXPECT_EQ(d.Form().editBoxSize->isEnabled(), c.RangeEditable);
    EXPECT_EQ(d.Form().editBoxEndAddr->isEnabled(), c.RangeEditable);
  }
}

TEST_F(GenericMemoryDialogTest, TypingAPathLeavesTheSizeButSetGenericValueTakesTheFiles) {
  const QString small = MakeFile("small.bin", 16);
  const QString big = MakeFile("big.bin", 0x300);
  CGenericMemoryDialog d;
  d.show();
  PresetLoad(d, small);
  EXPECT_EQ(d.Form().editBoxSize->text(), "10");
  d.Form().editBoxGenVal->setFocus();
  d.Form().editBoxGenVal->clear();
  // Each key updates m_value, but the size stays at the 16 bytes (hexadecimal 10) of the first
  // file, and OK stays on although the new file is longer.
  QTest::keyClicks(d.Form().editBoxGenVal, big);
  EXPECT_EQ(d.m_value, big);
  EXPECT_EQ(d.Form().editBoxSize->text(), "10");
  EXPECT_TRUE(d.Form().buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
  // m_value already holds this path, so the call must not return early on an unchanged value: the
  // size has to become 0x300.
  d.SetGenericValue(big);
  EXPECT_EQ(d.Form().editBoxSize->text(), "300");
}

TEST_F(GenericMemoryDialogTest, AcceptingRemembersTheFilesAndEscapeGivesTwo) {
  const QStringList groups = {QStringLiteral("AppData"), QStringLiteral("GenericMemoryDialog")};
  const QString loaded = MakeFile("loaded.bin", 8);
  const QString saved = MakeFile("exists.bin", 8);
  {
    CGenericMemoryDialog d;
    PresetLoad(d, loaded);
    // Called directly on a dialog that was never shown; the result code is set without an event
    // loop.
    d.OnButtonAcceptClicked();
    EXPECT_EQ(d.GetResultCode(), 1);
    EXPECT_EQ(d.GetStartAddress(), 0u);
  }
  {
    // An existing save file is taken as it is: the dialog asks nothing.
    CGenericMemoryDialog d;
    d.m_mode = MDM_SAVE;
    d.SetGenericValue(saved);
    d.Form().editBoxSize->setText(QStringLiteral("8"));
    d.OnEditboxNumBytesTextChanged(QStringLiteral("8"));
    d.Form().editBoxAddress->setText(QStringLiteral("0"));
    d.OnEditboxStartAddrTextChanged(QStringLiteral("0"));
    d.OnButtonAcceptClicked();
    EXPECT_EQ(d.GetResultCode(), 1);
  }
  // Both keys hold the full path of the file, not its folder, and opening and saving are
  // remembered apart.
  EXPECT_EQ(AppData_GetValue(groups, QStringLiteral("DefaultDirOpen"), QString()).toString(), loaded);
  EXPECT_EQ(AppData_GetValue(groups, QStringLiteral("DefaultDirSave"), QString()).toString(), saved);
  {
    CGenericMemoryDialog d;
    // Both paths are read in the constructor, before a mode is chosen.
    EXPECT_EQ(d.m_openPath, loaded);
    EXPECT_EQ(d.m_savePath, saved);
  }

  // Escape: result 2, and the main window opens nothing and keeps no load address.
  CMainWindow* main = CMainWindow::GetInstance();
  U64 address = 0;
  int answered = 0;
  // Has to exist before AskBinFileLoadAddress, which blocks in the modal dialog. The name check
  // comes before the static_cast, which does no type check itself.
  CModalDriver driver([&](QDialog* dialog) {
    if (dialog->objectName() != QLatin1String("GenericMemoryDialog")) return false;
    auto* d = static_cast<CGenericMemoryDialog*>(dialog);
    EXPECT_EQ(Texts(*d), (RANGE_TEXTS{"0", "7", "8", true}));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ++answered;
    return true;
  });
  EXPECT_EQ(main->AskBinFileLoadAddress(loaded, &address), 2);
  EXPECT_EQ(answered, 1);
  // Starting from 0 shows that the call wrote the value: 0 is a valid load address, so all ones
  // stands for "none".
  EXPECT_EQ(address, ~0ull);
}

}  // namespace
