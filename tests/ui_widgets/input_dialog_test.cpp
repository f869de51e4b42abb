// The input dialog: validation while typing, Return only while OK is enabled, the multi-line limit, the
// results of the three Get operations, placement, and the two dialog utilities.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "modal_driver.h"
#include "project/sys_var.h"
#include "test_app.h"
#include "ui/widgets/input_dialog.h"

namespace {

QPushButton* OkOf(CInputDialog& d) { return d.GetButtonBox()->button(QDialogButtonBox::Ok); }

}  // namespace

TEST(InputDialogTest, ValidationEnablesOk) {
  struct CASE {
    int mode;
    const char* text;
    bool valid;
  };
  // The unsigned limit is tried from both sides and in both notations: 4294967295 and 0xFFFFFFFF
  // pass, one more fails. A leading 0 means octal, so 017 passes while 08 does not. Empty text
  // fails in the unsigned and float modes but passes in mode 3.
  const CASE cases[] = {
      {INPUT_VALIDATION_UNSIGNED, "0x1F", true},
      {INPUT_VALIDATION_UNSIGNED, "017", true},
      {INPUT_VALIDATION_UNSIGNED, "42", true},
      {INPUT_VALIDATION_UNSIGNED, "4294967295", true},
      {INPUT_VALIDATION_UNSIGNED, "0xFFFFFFFF", true},
      {INPUT_VALIDATION_UNSIGNED, "abc", false},
      {INPUT_VALIDATION_UNSIGNED, "", false},
      {INPUT_VALIDATION_UNSIGNED, "4294967296", false},  // over 32 bits
      {INPUT_VALIDATION_UNSIGNED, "0x100000000", false},
      {INPUT_VALIDATION_UNSIGNED, "99999999999999999999999999", false},
      {INPUT_VALIDATION_UNSIGNED, "08", false},  // not octal
      {INPUT_VALIDATION_UNSIGNED, "-1", false},
      {INPUT_VALIDATION_FLOAT, "1.5", true},
      {INPUT_VALIDATION_FLOAT, "-2e3", true},
      {INPUT_VALIDATION_FLOAT, "abc", false},
      {INPUT_VALIDATION_FLOAT, "", false},
      {3, "", true},
      {3, "anything", true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in mode " + std::to_string(c.mode));
    CInputDialog dialog;
    dialog.SetValidationMode(c.mode);
    // QLineEdit reports a change only when the text really differs. A new line edit is already
    // empty, so without this seed the cases with an empty text would never reach the validation.
    dialog.GetLineEdit()->setText(QStringLiteral("seed"));
    dialog.GetLineEdit()->setText(QLatin1String(c.text));
    EXPECT_EQ(OkOf(dialog)->isEnabled(), c.valid);
  }
  // Mode 0 never touches OK.
  CInputDialog dialog;
  OkOf(dialog)->setEnabled(false);
  dialog.GetLineEdit()->setText(QStringLiteral("abc"));
  EXPECT_FALSE(OkOf(dialog)->isEnabled());
}

// A caller that runs the dialog itself with validation (as the range and combo inputs do).
TEST(InputDialogTest, ReturnDoesNothingWhileOkIsDisabled) {
  // Goes through the three fields by pointer to member function, so that Return is tried in each
  // of them. A new dialog per round keeps the result code of one from reaching the next.
  for (QLineEdit* (CInputDialog::*field)() const :
       {&CInputDialog::GetLineEdit, &CInputDialog::GetLineEditMin, &CInputDialog::GetLineEditMax}) {
    CInputDialog dialog;
    dialog.GetFrameMinMax()->show();
    dialog.SetValidationMode(INPUT_VALIDATION_UNSIGNED);
    bool stayedOpen = false;
    // The driver has to exist before exec, which blocks; its callback acts on the dialog while
    // that is open.
    CModalDriver driver([&](QDialog*) {
      QLineEdit* edit = (dialog.*field)();
      dialog.GetLineEdit()->setText(QStringLiteral("abc"));  // the line edit is what validation reads
      SendKey(edit, Qt::Key_Return);
      // Result code 1 means accepted, so the first Return must leave the dialog visible and the
      // code different from 1. The second Return, after the text became valid, has to close it
      // with 1.
      stayedOpen = dialog.isVisible() && dialog.GetResultCode() != 1;
      dialog.GetLineEdit()->setText(QStringLiteral("0x10"));
      SendKey(edit, Qt::Key_Return);
      return true;
    });
    dialog.exec();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(dialog.GetResultCode(), 1);
  }
}

TEST(InputDialogTest, GetOperationsAndTheirResults) {
  {
    CInputDialog dialog;
    dialog.GetLineEdit()->setText(QStringLiteral("counter"));
    bool selected = false;
    CModalDriver driver([&](QDialog*) {
      // Read while the dialog is open and before the text is replaced: GetText must bring up a
      // preset text fully selected, so that typing overwrites it.
      selected = dialog.GetLineEdit()->selectedText() == QStringLiteral("counter");
      dialog.GetLineEdit()->setText(QStringLiteral("counter + 1"));
      dialog.GetButtonBox()->button(QDialogButtonBox::Ok)->click();
      return true;
    });
    EXPECT_EQ(dialog.GetText(), QStringLiteral("counter + 1"));
    EXPECT_TRUE(selected);
  }
  struct CASE {
    int key;  // 0: Cancel button
    bool accepted;
  };
  // The three ways to leave the dialog: Escape, the Cancel button and Return. Both operations are
  // run through each of them, and only Return may deliver a value.
  for (const CASE c : {CASE{Qt::Key_Escape, false}, CASE{0, false}, CASE{Qt::Key_Return, true}}) {
    SCOPED_TRACE(c.key);
    CInputDialog text;
    CModalDriver d1([&](QDialog*) {
      text.GetLineEdit()->setText(QStringLiteral("x"));
      if (c.key)
        SendKey(text.GetLineEdit(), c.key);
      else
        text.GetButtonBox()->button(QDialogButtonBox::Cancel)->click();
      return true;
    });
    const QString got = text.GetText();
    // Cancelling is told by a null string, so isNull is compared here and not isEmpty.
    EXPECT_EQ(got.isNull(), !c.accepted);
    if (c.key == Qt::Key_Escape) {
      EXPECT_EQ(text.GetResultCode(), 2);
    }

    CInputDialog character;
    int maxLength = 0;
    CModalDriver d2([&](QDialog*) {
      maxLength = character.GetLineEdit()->maxLength();
      // With the maximum length at 1 the line edit itself cuts "ab" to "a", which is the character
      // expected on Return.
      character.GetLineEdit()->setText(QStringLiteral("ab"));
      if (c.key)
        SendKey(character.GetLineEdit(), c.key);
      else
        character.GetButtonBox()->button(QDialogButtonBox::Cancel)->click();
      return true;
    });
    EXPECT_EQ(character.GetChar(), c.accepted ? QChar('a') : QChar());
    EXPECT_EQ(maxLength, 1);
    // The limit of 1 holds only while GetChar runs. Afterwards it is back at the largest int, so
    // the same dialog can take longer texts again.
    EXPECT_EQ(character.GetLineEdit()->maxLength(), 2147483647);
  }
  // An accepted empty text is an empty character.
  CInputDialog empty;
  CModalDriver d3([&](QDialog*) {
    SendKey(empty.GetLineEdit(), Qt::Key_Return);
    return true;
  });
  EXPECT_EQ(empty.GetChar(), QChar());
}

TEST(InputDialogTest, MultiLineTextIsCutAtTheLimitAndCounted) {
  CInputDialog dialog;
  dialog.SetMaxChars(10);
  dialog.GetLabel()->show();
  QString count;
  QString afterPaste;
  int cursor = -1;
  CModalDriver driver([&](QDialog*) {
    // In the multi-line operation the single line edit is out of sight and the text edit takes its
    // place.
    EXPECT_TRUE(dialog.GetLineEdit()->isHidden());
    dialog.GetTextEdit()->insertPlainText(QStringLiteral("line one\nline two"));  // a paste of 17
    // Text, cursor and label are copied at once, because the edit further down overwrites them.
    afterPaste = dialog.GetTextEdit()->toPlainText();
    cursor = dialog.GetTextEdit()->textCursor().position();
    count = dialog.GetLabel()->text();
    // Text set by the program has to update the counter just as a paste does.
    dialog.GetTextEdit()->setPlainText(QStringLiteral("short"));
    EXPECT_EQ(dialog.GetLabel()->text(), QStringLiteral("5/10 characters"));
    dialog.GetButtonBox()->button(QDialogButtonBox::Ok)->click();
    return true;
  });
  EXPECT_EQ(dialog.GetMultiLineText(), QStringLiteral("short"));
  // The line break counts as one character: 8 for the first line, 1 for the break and 1 letter of
  // the second make 10. The cursor ends behind the last character kept.
  EXPECT_EQ(afterPaste, QStringLiteral("line one\nl"));
  EXPECT_EQ(cursor, 10);
  EXPECT_EQ(count, QStringLiteral("10/10 characters"));
}

TEST(InputDialogTest, OpensCentredOnTheCursorWithoutAnActiveWindow) {
  // The expected position below applies only when no window is active, so the test stops here if
  // another one has been left active.
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  CInputDialog dialog;
  QCursor::setPos(400, 300);
  // The position is read back instead of assumed, since the platform need not put the cursor
  // exactly where it was asked to.
  const QPoint cursor = QCursor::pos();
  const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
  // The dialog's centre goes to the cursor and is then raised by the title bar. For a 200 x 100
  // dialog and the cursor at 400, 300 that is x = 300 and y = 250 less the title bar height.
  EXPECT_EQ(dialog.GetPopupPos(),
            cursor - QPoint(dialog.width() / 2, dialog.height() / 2) - QPoint(0, titleBar));
  // Sized from the title: a longer title gives a wider dialog.
  dialog.setWindowTitle(QStringLiteral("T"));
  const int narrow = dialog.sizeHint().width();
  dialog.setWindowTitle(QStringLiteral("A much longer window title for the input"));
  EXPECT_GT(dialog.sizeHint().width(), narrow);
}

TEST(InputDialogTest, TitleFromActionTextAndButtonBoxSearch) {
  // Ampersands vanish even when doubled, and the three dots vanish in the middle of a text as well
  // as at its end.
  const struct {
    const char* text;
    const char* title;
  } cases[] = {
      {"&Add Expression...", "Add Expression"}, {"Fill &&Memory", "Fill Memory"}, {"Go...to...", "Goto"}};
  QWidget widget;
  for (const auto& c : cases) {
    Util_SetTitleFromActionText(&widget, QLatin1String(c.text));
    EXPECT_EQ(widget.windowTitle(), QLatin1String(c.title));
  }
  // Without a button box among the children, or without a widget at all, the search gives null.
  EXPECT_EQ(Util_FindButtonBox(&widget), nullptr);
  EXPECT_EQ(Util_FindButtonBox(nullptr), nullptr);
  CInputDialog dialog;
  EXPECT_EQ(Util_FindButtonBox(&dialog), dialog.GetButtonBox());
}
