/*
 * Drives the colour and font boxes through their buttons, combo boxes and modal dialogs, then
 * checks the theme state, the look of the entries and the echoed commands. Chosen colours and
 * fonts live in state outside the boxes, so the fixtures reset it before and after a test. An
 * EditCommandRecorder in the fixture binds its own actions to both command ids before a box is
 * built and puts the earlier ones back at the end. A choice is thus seen twice, as a changed theme
 * value and as a call text in the recorder.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFrame>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "modal_driver.h"
#include "test_app.h"
#include "ui/theme/theme.h"
#include "ui/widgets/color_box.h"
#include "ui/widgets/font_box.h"

// QString is a global type, so googletest finds this overload by argument-dependent lookup only in
// the global namespace; inside the unnamed one it would be missed.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Edit.Color and Edit.Font bound to bare actions that record the call texts the console would echo.
struct EditCommandRecorder {
  EditCommandRecorder() {
    for (int id : {CColorBox::EDIT_COLOR_COMMAND, CFontBox::EDIT_FONT_COMMAND}) {
      // The comparison picks the slot: false, 0, for the colour command and true, 1, for the font
      // command, the order the destructor relies on.
      previous[id == CFontBox::EDIT_FONT_COMMAND] = CmdTable_GetAction(id);
      auto* action = new QAction(&owner);
      CmdTable_BindAction(id, action);
      // The id is captured by value because the loop moves on, and the call text is read at the
      // moment the action triggers.
      QObject::connect(action, &QAction::triggered, &owner,
                       [this, id] { calls << CmdTable_GetCommandCallText(id); });
    }
  }
  // The body runs before owner and its two actions are destroyed, so the command table is not left
  // pointing at deleted actions.
  ~EditCommandRecorder() {
    CmdTable_BindAction(CColorBox::EDIT_COLOR_COMMAND, previous[0]);
    CmdTable_BindAction(CFontBox::EDIT_FONT_COMMAND, previous[1]);
  }
  QObject owner;
  QAction* previous[2] = {};
  QStringList calls;
};

QStringList ComboTexts(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

bool ItemBold(const QComboBox* combo, int i) {
  return combo->itemData(i, Qt::FontRole).value<QFont>().bold();
}

class ColorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);
  }
  void TearDown() override { SetUp(); }
  EditCommandRecorder recorder;
};

TEST_F(ColorBoxTest, RolesAreListedByLabelWhateverTheGivenOrder) {
  CColorBox box;
  box.SetColorRoles({COLOR_SYNTAX_TEXT, COLOR_PC_ACTIVE, COLOR_ASM_BACKG});
  const QStringList labels = ComboTexts(box.GetComboBox());
  QStringList sorted = labels;
  // QString's operator< compares code units, so the expected order is case-sensitive and
  // independent of the locale.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(labels, sorted);
  EXPECT_EQ(labels.size(), 3);
  for (int i = 0; i < 3; ++i) {
    // The role travels with its entry as user data, since the row no longer matches the order
    // given.
    const int role = box.GetComboBox()->itemData(i, Qt::UserRole).toInt();
    EXPECT_EQ(labels[i], QString::fromUtf8(THEME_COLOR_ROLES[role].Label));
  }
  // A role given twice is listed once.
  box.SetColorRoles({COLOR_PC_ACTIVE, COLOR_PC_ACTIVE});
  EXPECT_EQ(box.GetComboBox()->count(), 1);
  EXPECT_EQ(box.GetCurrentRole(), int(COLOR_PC_ACTIVE));
}

TEST_F(ColorBoxTest, WithoutRolesEverythingIsDisabledAndButtonsDoNothing) {
  CColorBox box;
  box.SetColorRoles({});
  EXPECT_EQ(box.GetCurrentRole(), -1);
  EXPECT_FALSE(box.GetComboBox()->isEnabled());
  EXPECT_FALSE(box.GetChooserFrame()->isEnabled());
  // The slots are called directly, so the test reaches their handling of role -1 even with the
  // controls disabled.
  box.OnButtonSelectColorClicked();
  box.OnButtonResetColorClicked();
  EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(ColorBoxTest, ChosenColourIsAppliedBoldAndEchoedAsHex) {
  CColorBox box;
  box.SetColorRoles({COLOR_PC_ACTIVE, COLOR_SYNTAX_TEXT});
  // Entries are sorted by label, so the row has to be found through its role.
  box.GetComboBox()->setCurrentIndex(box.GetComboBox()->findData(int(COLOR_PC_ACTIVE)));
  const int index = box.GetComboBox()->currentIndex();
  EXPECT_FALSE(box.GetResetButton()->isEnabled());

  // The checks follow the click directly, so the dialog must be answered while click() runs;
  // returning false declines a dialog of another kind.
  CModalDriver driver([](QDialog* dialog) {
    auto* colors = qobject_cast<QColorDialog*>(dialog);
    if (!colors) return false;
    colors->setCurrentColor(QColor(0x12, 0xAB, 0xEF));
    colors->accept();
    return true;
  });
  box.GetSelectButton()->click();
  EXPECT_EQ(Util_GetThemeColor(COLOR_PC_ACTIVE), QColor(0x12, 0xAB, 0xEF));
  EXPECT_EQ(Util_GetSavedThemeColor(COLOR_PC_ACTIVE), QColor(0x12, 0xAB, 0xEF));
  EXPECT_TRUE(ItemBold(box.GetComboBox(), index));
  EXPECT_TRUE(box.GetResetButton()->isEnabled());
  ASSERT_EQ(recorder.calls.size(), 1);
  // The components 0x12, 0xAB and 0xEF appear as two lower-case digits each, giving #12abef.
  EXPECT_EQ(recorder.calls[0], QStringLiteral("Edit.Color (COLOR_PC_ACTIVE, \"#12abef\");"));

  // Choosing the default again: no longer bold, reset disabled.
  box.SetRoleColor(COLOR_PC_ACTIVE, Util_GetDefaultThemeColor(COLOR_PC_ACTIVE));
  EXPECT_FALSE(ItemBold(box.GetComboBox(), index));
  EXPECT_FALSE(box.GetResetButton()->isEnabled());
}

TEST_F(ColorBoxTest, ResetAtTheDefaultStillIssuesTheCommand) {
  CColorBox box;
  box.SetColorRoles({COLOR_TABLE_GRID_LINES});
  // A click on the button would do nothing, as reset is disabled at the default, so the slot is
  // called instead.
  box.OnButtonResetColorClicked();
  ASSERT_EQ(recorder.calls.size(), 1);
  const QString hex = Util_GetDefaultThemeColor(COLOR_TABLE_GRID_LINES).name();
  EXPECT_EQ(recorder.calls[0], QStringLiteral("Edit.Color (COLOR_TABLE_GRID_LINES, \"%1\");").arg(hex));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^#[0-9a-f]{6}$")).match(hex).hasMatch());
}

class FontBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { Util_ResetFontOverrides(); }
  void TearDown() override { Util_ResetFontOverrides(); }
  EditCommandRecorder recorder;
};

TEST_F(FontBoxTest, RolesKeepTheirOrderAndRepeats) {
  CFontBox box;
  box.SetFontRoles({FONT_SRC_CODE, FONT_APP, FONT_SRC_CODE});
  const QString src = QLatin1Char(' ') + QString::fromUtf8(FONT_ROLES[FONT_SRC_CODE].Label);
  EXPECT_EQ(ComboTexts(box.GetComboBox()),
            (QStringList{src, QLatin1Char(' ') + QString::fromUtf8(FONT_ROLES[FONT_APP].Label), src}));
  EXPECT_EQ(box.GetCurrentRole(), int(FONT_SRC_CODE));
  EXPECT_EQ(box.GetEditBox()->text(), QLatin1Char(' ') + Util_GetFontDescription(FONT_SRC_CODE));
  EXPECT_FALSE(box.GetResetButton()->isEnabled());
}

TEST_F(FontBoxTest, ChosenFontIsAppliedMarkedAndEchoedInQuotes) {
  CFontBox box;
  box.SetFontRoles({FONT_SRC_CODE});
  QFont chosen = Util_GetCurrentFont(FONT_SRC_CODE);
  chosen.setPointSize(chosen.pointSize() + 5);
  CModalDriver driver([&](QDialog* dialog) {
    auto* fonts = qobject_cast<QFontDialog*>(dialog);
    if (!fonts) return false;
    fonts->setCurrentFont(chosen);
    fonts->accept();
    return true;
  });
  box.GetSelectButton()->click();
  ASSERT_EQ(driver.handled, 1);
  EXPECT_TRUE(Util_IsFontChanged(FONT_SRC_CODE));
  EXPECT_EQ(box.GetComboBox()->itemData(0, Qt::FontRole).value<QFont>().weight(), QFont::Bold);
  EXPECT_TRUE(box.GetResetButton()->isEnabled());
  ASSERT_EQ(recorder.calls.size(), 1);
  // Read back after the dialog, so the expected text is built from the font in effect, not from
  // the one requested.
  const QFont now = Util_GetCurrentFont(FONT_SRC_CODE);
  // The description with its runs of blanks reduced to one, in quotes.
  const QString expected = QStringLiteral("Edit.Font (FONT_SRC_CODE, \"%1, %2pt, Normal\");")
                               .arg(now.family())
                               .arg(now.pointSize());
  EXPECT_EQ(recorder.calls[0], expected);

  box.GetResetButton()->click();
  EXPECT_FALSE(Util_IsFontChanged(FONT_SRC_CODE));
  EXPECT_EQ(box.GetComboBox()->itemData(0, Qt::FontRole).value<QFont>().weight(), QFont::Normal);
  EXPECT_FALSE(box.GetResetButton()->isEnabled());
  ASSERT_EQ(recorder.calls.size(), 2);
  // Only the command and the role are compared, not the description of the font returned to.
  EXPECT_TRUE(recorder.calls[1].startsWith(QStringLiteral("Edit.Font (FONT_SRC_CODE, \"")));
}

}  // namespace
