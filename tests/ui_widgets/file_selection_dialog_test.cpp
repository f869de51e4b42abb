/*
 * Runs the file dialog against a scripted chooser and the AppData store, checking what the field
 * shows and which path is remembered. Tests queue paths in answers; a click on the select button
 * takes one and appends its caption, folder and filter to asked. Run drives a whole modal session,
 * while tests that build a dialog themselves look at its initial text or browse without exec().
 * SetUp clears the remembered path and TearDown takes the chooser out again.
 */
#include "ui/widgets/file_selection_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "foundation/app_data.h"
#include "modal_driver.h"
#include "test_app.h"

namespace {

const QStringList kGroups = {QStringLiteral("AppData"), QStringLiteral("FileSelectionDialog")};
const QString kKey = QStringLiteral("LastInputFilePath");

// The browse chooser answers from a script of paths (empty = cancelled) and records what it was asked.
class FileSelectionDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppData_Remove(kGroups, kKey);
    // The chooser is static and captures this, so TearDown has to replace it before the fixture is
    // destroyed.
    CFileSelectionDialog::SetOpenFileChooser(
        [this](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
          asked << QStringList{caption, folder, filter};
          return answers.isEmpty() ? QString() : answers.takeFirst();
        });
  }
  void TearDown() override { CFileSelectionDialog::SetOpenFileChooser({}); }

  // Runs a dialog: browses once per answer, then presses OK or Cancel; returns the field's text.
  QString Run(bool ok, int browses) {
    CFileSelectionDialog dialog;
    // exec() blocks until the dialog closes, so the clicks must be prepared before it is called.
    CModalDriver driver([&](QDialog* d) {
      auto* self = static_cast<CFileSelectionDialog*>(d);
      for (int i = 0; i < browses; ++i) self->GetButtonSelectFile()->click();
      self->GetButtonBox()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
      return true;
    });
    const int result = dialog.exec();
    // EXPECT rather than ASSERT: gtest's fatal checks return without a value, and this function
    // returns a QString.
    EXPECT_EQ(result, ok ? QDialog::Accepted : QDialog::Rejected);
    return dialog.GetEditBoxFile()->text();
  }

  QStringList answers;
  QList<QStringList> asked;
};

TEST_F(FileSelectionDialogTest, FirstUseStartsEmptyAndBrowsesWithoutAFolder) {
  CFileSelectionDialog dialog;
  EXPECT_TRUE(dialog.GetEditBoxFile()->text().isEmpty());
  EXPECT_TRUE(dialog.GetEditBoxFile()->isReadOnly());
  answers << QStringLiteral("/opt/plugins/libcore.so");
  dialog.GetButtonSelectFile()->click();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0], QStringLiteral("Open File"));
  EXPECT_TRUE(asked[0][1].isEmpty());
  EXPECT_EQ(asked[0][2], QStringLiteral(" Library Files (*.so);;All Files (*)"));
  EXPECT_EQ(dialog.GetEditBoxFile()->text(), QStringLiteral("/opt/plugins/libcore.so"));
}

TEST_F(FileSelectionDialogTest, OkRemembersThePathAndTheNextBrowseStartsInItsFolder) {
  answers << QStringLiteral("/opt/plugins/libcore.so");
  EXPECT_EQ(Run(true, 1), QStringLiteral("/opt/plugins/libcore.so"));
  EXPECT_EQ(AppData_GetValue(kGroups, kKey).toString(), QStringLiteral("/opt/plugins/libcore.so"));

  CFileSelectionDialog next;
  EXPECT_EQ(next.GetEditBoxFile()->text(), QStringLiteral("/opt/plugins/libcore.so"));
  // No answer is left, so this browse counts as cancelled, but its folder is still recorded as
  // asked[1].
  next.GetButtonSelectFile()->click();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[1][1], QStringLiteral("/opt/plugins"));
}

TEST_F(FileSelectionDialogTest, CancelLeavesTheRememberedPath) {
  AppData_SetValue(kGroups, kKey, QStringLiteral("/old/lib.so"));
  answers << QStringLiteral("/new/lib.so");
  // The browse puts /new/lib.so in the field; only OK may carry it into the store.
  Run(false, 1);
  EXPECT_EQ(AppData_GetValue(kGroups, kKey).toString(), QStringLiteral("/old/lib.so"));
}

TEST_F(FileSelectionDialogTest, CancelledBrowseKeepsTheOldTextAndOkStoresIt) {
  AppData_SetValue(kGroups, kKey, QStringLiteral("/old/lib.so"));
  answers << QString();
  EXPECT_EQ(Run(true, 1), QStringLiteral("/old/lib.so"));
  EXPECT_EQ(AppData_GetValue(kGroups, kKey).toString(), QStringLiteral("/old/lib.so"));

  // A cancelled browse after a chosen one keeps the chosen one.
  answers << QStringLiteral("/chosen/lib.so") << QString();
  EXPECT_EQ(Run(true, 2), QStringLiteral("/chosen/lib.so"));
  EXPECT_EQ(AppData_GetValue(kGroups, kKey).toString(), QStringLiteral("/chosen/lib.so"));
}

TEST_F(FileSelectionDialogTest, OkWithAnEmptyFieldStoresAnEmptyPath) {
  EXPECT_EQ(Run(true, 0), QString());
  // A missing key could read back as empty text too; Contains tells a stored empty path from no
  // path.
  EXPECT_TRUE(AppData_Contains(kGroups, kKey));
  EXPECT_TRUE(AppData_GetValue(kGroups, kKey).toString().isEmpty());
  CFileSelectionDialog next;
  EXPECT_TRUE(next.GetEditBoxFile()->text().isEmpty());
}

}  // namespace
