// The system-variable editor and the "System Variables" dialog.
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>

#include "commands/command_console.h"
#include "dialog_test_support.h"
#include "foundation/sys_var_ids.h"
#include "ui/dialogs/settings/sys_vars_editor.h"
#include "ui/theme/theme.h"
#include "ui/widgets/small_views.h"

using namespace dialogtest;

namespace {

// Types into, clicks and resets the cells of the system-variable editor, then checks three results
// against each other: the stored variable, the cell's text and the call echoed by the command
// console. The fixture wires the program up before each test and removes it afterwards, while a
// spy collects the console's lines. Reading those lines empties the spy, so each look sees what
// was printed since the one before. The last test carries an edit further, through the dialog's
// save button into a project file.
enum : int { CMD_EDIT_PREFERENCE = 21, CMD_EDIT_SYSVAR = 22 };

class SysVarsEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here ends SetUp and skips the test body, but googletest still calls
    // TearDown.
    ASSERT_TRUE(m_dir.isValid());
    InstallWiredProgram();
    // Both edit commands start from a reset state, so that arguments or results of an earlier test
    // do not reach this one.
    CmdTable_ResetCommandState(CMD_EDIT_SYSVAR);
    CmdTable_ResetCommandState(CMD_EDIT_PREFERENCE);
  }
  void TearDown() override { RemoveWiredProgram(); }

  // Returns the text as displayed, including the leading space the editor puts before names and
  // values, which is why the expected texts start with one.
  static QString Cell(const CSysVarsEditor& e, int row, int column) { return e.item(row, column)->text(); }
  // Finds a row by comparing the variable's info pointer, so tests need not rely on the display
  // order. A variable that is not shown gives -1.
  static int Row(const CSysVarsEditor& e, int id) {
    for (int row = 0; row < e.rowCount(); ++row)
      if (e.VariableOfRow(row) == SysVar_GetInfo(id)) return row;
    return -1;
  }

  // The console's lines of one class since the last look. Once a command has run its state is reset, so what
  // it was called with and what it reported are read from its echo.
  QStringList TakeLines(int messageClass) {
    QStringList lines;
    for (const QList<QVariant>& line : m_lines)
      if (line.at(1).toInt() == messageClass) lines << line.at(0).toString();
    // Clears the lines of all classes, not just the one asked for: a look for echoes also drops
    // pending errors, and the other way round.
    m_lines.clear();
    return lines;
  }
  // The last echo of a command, as the console shows it.
  QString LastEcho() {
    const QStringList echoes = TakeLines(CONSOLE_CLASS_COMMAND);
    return echoes.isEmpty() ? QString() : echoes.last();
  }

  QTemporaryDir m_dir;
  // The spy is connected when the fixture is constructed, before SetUp runs, so lines printed
  // while the program is wired up are collected too.
  QSignalSpy m_lines{CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted};
};

TEST_F(SysVarsEditorTest, TypedResetModeNamesStoreTheirCodeAndSendTheCommand) {
  CSysVarsEditor editor;
  editor.SetVariables({VAR_BREAK_AT_THIS_SYMBOL, VAR_RESET_MODE});
  const int row = Row(editor, VAR_RESET_MODE);
  // Rows follow the order given to SetVariables, so the second variable is in row 1.
  ASSERT_EQ(row, 1);
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_RESET_MODE);
  QSignalSpy edited(CMainWindow::GetInstance(), &CMainWindow::SysVarEdited);
  for (const char* typed : {" reset & run", "\"reset & run\"", " \"Reset & Run\" "}) {
    SCOPED_TRACE(typed);
    // Puts the value back to 1 behind the editor's back. Without this the second and third texts
    // would find 2 already stored and prove nothing.
    SysVar_SetValue(info, 1);
    editor.item(row, CSysVarsEditor::COL_VALUE)->setText(QString::fromLatin1(typed));
    EXPECT_EQ(SysVar_GetValue(info), 2);
    // The cell does not keep what was typed: quotes, case and spacing give way to the variable's
    // own name for the value.
    EXPECT_EQ(Cell(editor, row, CSysVarsEditor::COL_VALUE), " Reset & Run");
    EXPECT_EQ(LastEcho(), "Edit.SysVar (VAR_RESET_MODE, RM_RESET_AND_RUN);");
    EXPECT_TRUE(editor.GetResetButton(row)->isEnabled());
  }
  // One signal for each of the three typed texts; the direct SysVar_SetValue calls add none.
  ASSERT_EQ(edited.count(), 3);
  EXPECT_EQ(edited.last().at(0).toInt(), VAR_RESET_MODE);
  EXPECT_EQ(edited.last().at(1).toLongLong(), 2);

  // A text that does not read leaves the value; the command still reports it.
  editor.item(row, CSysVarsEditor::COL_VALUE)->setText(QStringLiteral("sideways"));
  // The refused text is also replaced in the cell by the name of the value still stored, 2.
  EXPECT_EQ(SysVar_GetValue(info), 2);
  EXPECT_EQ(Cell(editor, row, CSysVarsEditor::COL_VALUE), " Reset & Run");
}

TEST_F(SysVarsEditorTest, ProjectVariablesGoThroughEditSysVarAndPreferencesThroughEditPreference) {
  CSysVarsEditor editor;
  editor.SetVariables({PREF_ASK_MAX_SYM_MEMBERS, PREF_CG_GROUP_BY_ROOT_FUNCS});
  editor.item(Row(editor, PREF_ASK_MAX_SYM_MEMBERS), CSysVarsEditor::COL_VALUE)
      ->setText(QStringLiteral("no"));
  // This variable goes through Edit.SysVar in spite of its PREF_ prefix, so the prefix does not
  // tell which command is used. The typed "no" is sent as 0.
  EXPECT_EQ(LastEcho(), "Edit.SysVar (PREF_ASK_MAX_SYM_MEMBERS, 0);");

  const SYS_VAR_INFO* group = SysVar_GetInfo(PREF_CG_GROUP_BY_ROOT_FUNCS);
  // Created after the first edit, so the count below covers the second edit alone.
  QSignalSpy preference(CMainWindow::GetInstance(), &CMainWindow::UserPreferenceEdited);
  editor.item(Row(editor, PREF_CG_GROUP_BY_ROOT_FUNCS), CSysVarsEditor::COL_VALUE)
      ->setText(QStringLiteral("no"));
  // The call shows and records the variable and its value; the editor's persist flag is not part of it.
  EXPECT_EQ(LastEcho(), "Edit.Preference (PREF_CG_GROUP_BY_ROOT_FUNCS, 0);");
  EXPECT_EQ(preference.count(), 1);
  // The editor asked for the saved value as well, so that the preference outlives the session.
  EXPECT_EQ(SysVar_GetValue(group), 0);
  EXPECT_EQ(SysVar_GetSavedValue(group), 0);
}

TEST_F(SysVarsEditorTest, ResetButtonFollowsTheDefaultAndResetSendsTheCommand) {
  CSysVarsEditor editor;
  editor.SetVariables({VAR_RESET_MODE, VAR_BREAK_AT_THIS_SYMBOL});
  const int mode = Row(editor, VAR_RESET_MODE), symbol = Row(editor, VAR_BREAK_AT_THIS_SYMBOL);
  // The mode starts at its default, 1, so there is nothing to reset.
  EXPECT_FALSE(editor.GetResetButton(mode)->isEnabled());
  editor.item(mode, CSysVarsEditor::COL_VALUE)->setText(QStringLiteral("Reset & Halt"));
  ASSERT_TRUE(editor.GetResetButton(mode)->isEnabled());
  CmdTable_ResetCommandState(CMD_EDIT_SYSVAR);
  // The reset hangs on the button's pressed signal, so it happens without a release or a full
  // click.
  emit editor.GetResetButton(mode)->pressed();
  EXPECT_EQ(SysVar_GetValue(SysVar_GetInfo(VAR_RESET_MODE)), 1);
  EXPECT_FALSE(editor.GetResetButton(mode)->isEnabled());
  // Both the edit and the reset have been echoed by now; LastEcho takes the later one, which names
  // the default 1 as RM_BREAK_AT_SYMBOL.
  EXPECT_EQ(LastEcho(), "Edit.SysVar (VAR_RESET_MODE, RM_BREAK_AT_SYMBOL);");

  // A string variable: the typed text with its quotes removed, and reset copies the default text whole.
  editor.item(symbol, CSysVarsEditor::COL_VALUE)->setText(QStringLiteral("\"Reset_Handler\""));
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_BREAK_AT_THIS_SYMBOL)), "Reset_Handler");
  EXPECT_TRUE(editor.GetResetButton(symbol)->isEnabled());
  editor.OnActionResetTriggered(symbol);
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_BREAK_AT_THIS_SYMBOL)), "main");
  EXPECT_EQ(Cell(editor, symbol, CSysVarsEditor::COL_VALUE), " main");
  EXPECT_FALSE(editor.GetResetButton(symbol)->isEnabled());
}

TEST_F(SysVarsEditorTest, EditCommandsRefuseUnknownVariablesAndUnreadableValues) {
  // A variable may be named or given by number, a value likewise. Ok means that the command prints
  // no error line.
  const struct {
    int Command;
    QStringList Args;
    bool Ok;
  } cases[] = {
      {CMD_EDIT_SYSVAR, {"VAR_RESET_MODE", "Reset & Halt"}, true},
      {CMD_EDIT_SYSVAR, {"16", "2"}, true},
      {CMD_EDIT_SYSVAR, {"VAR_NO_SUCH_THING", "1"}, false},
      {CMD_EDIT_SYSVAR, {"VAR_RESET_MODE", "sideways"}, false},
      {CMD_EDIT_SYSVAR, {"VAR_RESET_MODE"}, false},
      {CMD_EDIT_PREFERENCE, {"PREF_CG_GROUP_BY_ROOT_FUNCS", "no"}, true},
      {CMD_EDIT_PREFERENCE, {"PREF_CG_GROUP_BY_ROOT_FUNCS", "maybe", "1"}, false},
      {CMD_EDIT_PREFERENCE, {"999", "1"}, false},
      {CMD_EDIT_PREFERENCE, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(',').toStdString());
    CmdTable_SetActionArgs(c.Command, c.Args);
    // Drops what was printed before, so that the errors read after the trigger belong to this
    // case.
    TakeLines(CONSOLE_CLASS_ERROR);
    // The trigger returns 0 for refused calls too, so the console's error lines are what tells
    // success from refusal.
    EXPECT_EQ(CmdTable_TriggerCommand(c.Command), 0);
    const QStringList errors = TakeLines(CONSOLE_CLASS_ERROR);
    EXPECT_EQ(errors.isEmpty(), c.Ok) << errors.join(u'|').toStdString();
    // Arguments must not carry over: the last case has none and has to be refused for that reason.
    CmdTable_ResetCommandState(c.Command);
  }
  // Without the flag word only the current value changes.
  const SYS_VAR_INFO* group = SysVar_GetInfo(PREF_CG_GROUP_BY_ROOT_FUNCS);
  // The "no" case stored 0 and left the saved value at 1. The "maybe" case carried the flag word
  // but was refused, so it saved nothing.
  EXPECT_EQ(SysVar_GetValue(group), 0);
  EXPECT_EQ(SysVar_GetSavedValue(group), 1);
}

TEST_F(SysVarsEditorTest, DoubleAmpersandsShowAsOne) {
  const SYS_VAR_INFO* symbol = SysVar_GetInfo(VAR_BREAK_AT_THIS_SYMBOL);
  // Stored directly and before the editor is filled, so the test covers how a stored text is
  // shown, not how a typed one is read.
  ASSERT_EQ(SysVar_ParseValue(symbol, "a&&b", false), 0);
  CSysVarsEditor editor;
  editor.SetVariables({VAR_BREAK_AT_THIS_SYMBOL});
  EXPECT_EQ(Cell(editor, 0, CSysVarsEditor::COL_VALUE), " a&b");
  EXPECT_EQ(Cell(editor, 0, CSysVarsEditor::COL_NAME), " VAR_BREAK_AT_THIS_SYMBOL");
}

TEST_F(SysVarsEditorTest, DropDownListsTheNamesBelowTheValueCell) {
  CSysVarsEditor editor;
  editor.SetVariables({VAR_BREAK_AT_THIS_SYMBOL, VAR_RESET_MODE});
  editor.show();
  const int row = Row(editor, VAR_RESET_MODE);
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_RESET_MODE);
  // A selection value is not typed into; a plain one is.
  EXPECT_FALSE(editor.item(row, CSysVarsEditor::COL_VALUE)->flags().testFlag(Qt::ItemIsEditable));
  // With two rows, 1 - row is the other one: here row is 1, so row 0 is checked.
  EXPECT_TRUE(editor.item(1 - row, CSysVarsEditor::COL_VALUE)->flags().testFlag(Qt::ItemIsEditable));

  // A real click would make the cell current first; calling the slot directly does not, so it is
  // done by hand.
  editor.setCurrentCell(row, CSysVarsEditor::COL_VALUE);
  editor.OnCellClicked(row, CSysVarsEditor::COL_VALUE);
  CComboBox* list = editor.GetDropDown();
  EXPECT_EQ(Util_ComboBoxItemTexts(list), SysVar_GetValueNames(info));
  EXPECT_EQ(list->currentText(), "Reset & Break At Symbol");
  const QRect cell = editor.visualRect(editor.model()->index(row, CSysVarsEditor::COL_VALUE));
  // visualRect works in viewport coordinates while the list is placed in those of the editor,
  // hence the mapping. The list starts 6 pixels below the cell's bottom edge.
  EXPECT_EQ(list->pos(), editor.viewport()->mapTo(&editor, QPoint(cell.left(), cell.bottom() + 6)));
  const QFontMetrics metrics(Util_GetFont(FONT_ITEM_NAME));
  int widest = 0;
  for (const QString& n : SysVar_GetValueNames(info)) widest = qMax(widest, metrics.horizontalAdvance(n));
  // The list is as wide as the cell unless a name needs more. With a cell of 120 pixels, a longest
  // name of 150 gives 160, and one of 100 leaves it at 120.
  EXPECT_EQ(list->width(), qMax(cell.width(), widest + 10));
  EXPECT_EQ(list->height(), editor.verticalHeader()->defaultSectionSize());
  list->hidePopup();

  // Choosing from the list writes the value through the same road as typing.
  editor.OnComboBoxItemSelected(QStringLiteral("Reset & Run"));
  EXPECT_EQ(SysVar_GetValue(info), 2);
  EXPECT_EQ(LastEcho(), "Edit.SysVar (VAR_RESET_MODE, RM_RESET_AND_RUN);");
}

TEST_F(SysVarsEditorTest, SaveToProjectWritesTheChangedDialogVariables) {
  const QString path = MakeProject(m_dir, QStringLiteral("sys.cvproj"),
                                   {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");"),
                                    QStringLiteral("File.Open (\"$(ProjectDir)/app.elf\");")});
  // Taken before the save, as the state the written file is compared with.
  const QString original = CopyOf(path);
  CSysVarsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "System Variables");
  QPushButton* save = dialog.GetButtonBox()->button(QDialogButtonBox::Save);
  EXPECT_EQ(save->text(), "  Save to Project  ");
  CSysVarsEditor* editor = dialog.GetEditor();
  EXPECT_EQ(CSysVarsDialog::DialogVariables().size(), 12);
  EXPECT_EQ(editor->rowCount(), 12);

  dialog.show();
  editor->item(Row(*editor, VAR_RESET_MODE), CSysVarsEditor::COL_VALUE)
      ->setText(QStringLiteral("reset & run"));
  // A value still in its cell editor is committed by the save.
  const int symbol = Row(*editor, VAR_BREAK_AT_THIS_SYMBOL);
  // Opens a cell editor and leaves it open. Text set on the line edit is not yet in the table's
  // item, so the save has to commit it first.
  editor->setCurrentCell(symbol, CSysVarsEditor::COL_VALUE);
  editor->editItem(editor->item(symbol, CSysVarsEditor::COL_VALUE));
  QLineEdit* cellEditor = editor->findChild<QLineEdit*>();
  ASSERT_NE(cellEditor, nullptr);
  cellEditor->setText(QStringLiteral("Reset_Handler"));
  save->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_BREAK_AT_THIS_SYMBOL)), "Reset_Handler");
  // The reset mode is written as a Debug.SetResetMode call, the symbol as an Edit.SysVar line. The
  // device and file lines that were there before are expected as well.
  EXPECT_TRUE(
      CheckProjectFile(path, original,
                       {"Edit.SysVar (VAR_BREAK_AT_THIS_SYMBOL, \"Reset_Handler\");",
                        "Debug.SetResetMode (RM_RESET_AND_RUN);", "Project.SetDevice (\"CVSIM-M4F\");"},
                       {"File.Open (\"$(ProjectDir)/app.elf\");"}));
}

}  // namespace
