// The source window's own commands: show the PC line, run to the caret, set the next statement or
// instruction, break when a symbol changes; and which of them the caret's row and word make available.
// Each runs through the command table, so the console echoes it and scripts can replay it.
#include <QAction>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "debuginfo/line_table.h"
#include "expr/expr_services.h"
#include "foundation/conversions.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/widgets/quick_find_widget.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/data_sampling_window.h"

namespace {

// Binds the window's actions to the command table and keeps their visibility and arguments in step
// with the caret. CreateActions turns each kActions entry into a QAction wired to a slot, and the
// slots take their input from the caret's row, the find dialog or the command's stored argument.
// UpdateActions works the other way, carrying row, selection, target state and preferences into
// the table. Break-on-change relies on that order, because its symbol is the argument
// UpdateSymbolActions stored earlier. An address of all ones (~0ull) means that a row or line has
// none.
enum : int {
  CMD_SHOW_PC_LINE = 182,
  CMD_BREAK_SET_ON_SYMBOL = 205,
  CMD_SRC_SHOW_PC = 299,
  CMD_SRC_SET_NEXT_STMNT = 300,
  CMD_SRC_SET_NEXT_PC = 301,
  CMD_SRC_RUN_TO_CURSOR = 302,
  CMD_SRC_BREAK_ON_CHANGE = 313,
  CMD_SRC_FIND_NEXT = 292,
  CMD_SRC_FIND_NEXT_UNDER_CURSOR = 293,
  CMD_SRC_FIND_PREV = 294,
  CMD_SRC_SHOW_NEXT_DOCUMENT = 295,
  CMD_SRC_SHOW_PREV_DOCUMENT = 296,
  CMD_SRC_SHOW_LINE = 297,
  CMD_SRC_SHOW_CODE_PROFILE = 309,
  CMD_SRC_SHOW_INST_ENCODINGS = 310,
  CMD_SRC_OPEN_INCLUDE_FILE = 314,
  CMD_SRC_CUT = 315,
  CMD_SRC_PASTE = 316,
  CMD_SHOW_DATA = 171,
  CMD_SHOW_MEMORY_MAP = 172,
  CMD_SHOW_DEFINITION = 174,
  CMD_SHOW_DECLARATION = 175,
  CMD_SHOW_DISASSEMBLY = 176,
  CMD_SHOW_CALL_GRAPH = 177,
  CMD_SHOW_VALUE_SOURCE = 185,
  CMD_SHOW_VALUE_DISASSEMBLY = 186,
  CMD_SHOW_VALUE_DATA = 187,
  CMD_WATCH_QUICK = 276,
  CMD_WATCH_ADD = 277,
  CMD_DATA_GRAPH_ADD = 351,
  MSG_NO_SYMBOL_LOCATION = 57,
};

// Id is the key under which the command table finds the action, Name becomes the Qt object name,
// and the ampersand in Text marks the menu mnemonic. Slot is a member pointer, so a handler with
// the wrong signature fails to compile instead of failing to connect at run time.
struct SRC_ACTION {
  int Id;
  const char* Name;
  const char* Text;
  void (CSourceWindow::*Slot)();
};

// Only CreateActions walks this table, so adding a row is enough to create, connect and bind an
// action. Rows with a bare number have no enumerator; 311 is tested again by number in
// CreateActions, so both places must change together.
const SRC_ACTION kActions[] = {
    {CMD_SRC_SHOW_PC, "actionSrcShowPC", "Show &PC", &CSourceWindow::OnActionShowPCTriggered},
    {CMD_SRC_SET_NEXT_STMNT, "actionSrcSetNextStmnt", "Set &Next Statement",
     &CSourceWindow::OnActionSetNextStmntTriggered},
    {CMD_SRC_SET_NEXT_PC, "actionSrcSetNextPC", "Set Next &Instruction",
     &CSourceWindow::OnActionSetNextPCTriggered},
    {CMD_SRC_RUN_TO_CURSOR, "actionSrcRunToCursor", "&Run To Cursor",
     &CSourceWindow::OnActionRunToCursorTriggered},
    {CMD_SRC_BREAK_ON_CHANGE, "actionSrcBreakOnChange", "&Break On Change",
     &CSourceWindow::OnActionBreakOnChangeTriggered},
    {CMD_SRC_FIND_NEXT, "actionSrcFindNext", "Find &Next", &CSourceWindow::OnActionFindNextTriggered},
    {CMD_SRC_FIND_NEXT_UNDER_CURSOR, "actionSrcFindNextUnderCursor", "Find Next &Under Cursor",
     &CSourceWindow::OnActionFindNextUnderCursorTriggered},
    {CMD_SRC_FIND_PREV, "actionSrcFindPrev", "Find &Previous", &CSourceWindow::OnActionFindPrevTriggered},
    {CMD_SRC_SHOW_LINE, "actionSrcShowLine", "Go To &Line...", &CSourceWindow::OnActionGotoLineTriggered},
    {CMD_SRC_SHOW_NEXT_DOCUMENT, "actionSrcShowNextDocument", "Show Ne&xt Document",
     &CSourceWindow::OnActionShowNextDocumentTriggered},
    {CMD_SRC_SHOW_PREV_DOCUMENT, "actionSrcShowPrevDocument", "Show &Previous Document",
     &CSourceWindow::OnActionShowPrevDocumentTriggered},
    {CMD_SRC_OPEN_INCLUDE_FILE, "actionSrcOpenIncludeFile", "Open Incl&ude File",
     &CSourceWindow::OnActionOpenIncludeFileTriggered},
    {CMD_SRC_SHOW_CODE_PROFILE, "actionSrcShowCodeProfile", "&Execution Counters",
     &CSourceWindow::OnActionShowCodeProfileTriggered},
    {CMD_SRC_SHOW_INST_ENCODINGS, "actionSrcShowInstEncodings", "&Instruction Encodings",
     &CSourceWindow::OnActionShowInstEncodingsTriggered},
    {CMD_SRC_CUT, "actionSrcCut", "Cut", &CSourceWindow::OnActionCutTriggered},
    {CMD_SRC_PASTE, "actionSrcPaste", "Paste", &CSourceWindow::OnActionPasteTriggered},
    {303, "actionSrcExpandLine", "E&xpand Line", &CSourceWindow::OnActionExpandLineTriggered},
    {305, "actionSrcCollapseLine", "C&ollapse Line", &CSourceWindow::OnActionCollapseLineTriggered},
    {304, "actionSrcExpandAllLines", "E&xpand All", &CSourceWindow::OnActionExpandAllLinesTriggered},
    {306, "actionSrcCollapseAllLines", "C&ollapse All", &CSourceWindow::OnActionCollapseAllLinesTriggered},
    {308, "actionSrcShowPrevObsvPoint", "Previous O&bservation Point",
     &CSourceWindow::OnActionShowPrevObsvPointTriggered},
    {307, "actionSrcShowNextObsvPoint", "Next O&bservation Point",
     &CSourceWindow::OnActionShowNextObsvPointTriggered},
    {311, "actionSrcLockHeaderBar", "Loc&k Header Bar", &CSourceWindow::OnActionLockHeaderBarTriggered},
    {312, "actionSrcResetCodeProfile", "&Reset Execution Counters",
     &CSourceWindow::OnActionResetCodeProfileTriggered},
    {298, "actionSrcGotoHeaderFile", "Go To &Header File", &CSourceWindow::OnActionGotoHeaderFileTriggered},
};

// Resolves the name on each call, so the Debug commands used below need no numeric id here.
int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// Visibility, and availability through the command when it is bound.
void Enable(int id, bool on) {
  QAction* action = CmdTable_GetAction(id);
  // A command without a bound action is left wholly untouched, its enabled state included.
  if (!action) return;
  action->setVisible(on);
  CmdTable_SetCommandEnabled(id, on);
}

// Only the digits are upper-cased, because the prefix is joined on afterwards: 0x8000abcd gives
// "0x8000ABCD". There is no zero padding, so 16 gives "0x10".
QString HexArg(U64 address) { return QStringLiteral("0x") + QString::number(address, 16).toUpper(); }

}  // namespace

// The window is the parent of each action, so the actions are deleted with it.
void CSourceWindow::CreateActions() {
  for (const SRC_ACTION& a : kActions) {
    auto* action = new QAction(QString::fromLatin1(a.Text), this);
    action->setObjectName(QString::fromLatin1(a.Name));
    // The window's keys act while it has the focus; the main window's own keys stay unambiguous.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The two display switches show their preference as a check mark.
    action->setCheckable(a.Id == CMD_SRC_SHOW_CODE_PROFILE || a.Id == CMD_SRC_SHOW_INST_ENCODINGS ||
                         a.Id == 311);
    // A shortcut with a widget context works only for actions that were added to a widget; without
    // this call the keys would do nothing.
    addAction(action);
    // The slots take no argument, so Qt drops the checked flag of triggered; the switch slots read
    // isChecked from the action instead.
    connect(action, &QAction::triggered, this, a.Slot);
    // The newest window takes the commands: there is one in the program, and a window made on demand
    // before it (a location asking for a document's text) must not keep them.
    CmdTable_BindAction(a.Id, action);
  }
}

// ---- the commands

void CSourceWindow::OnActionShowPCTriggered() { CmdTable_TriggerCommand(CMD_SHOW_PC_LINE); }

// A source row is passed on as file and line, without the caret's column; an inline instruction
// row is passed on as its address.
void CSourceWindow::OnActionRunToCursorTriggered() {
  const int rowIndex = m_editor->GetCursorPos().y();
  const SRC_EDIT_ROW* row = m_editor->GetRow(rowIndex);
  // A negative TextOffset rules the row out before its line or address is looked at.
  if (row->TextOffset < 0) return;
  if (row->IsSource) {
    const CSrcLoc loc{m_activeFileNo, static_cast<U32>(row->Line)};
    // The location makes a round trip through its numeric text, and the command receives the
    // display form of the parsed result.
    const CSrcLoc parsed = CSrcLoc::FromText(loc.ToNumericString(), true);
    CmdTable_ExecuteCommand(Cmd("Debug.RunTo"), parsed.ToDisplayString());
  } else if (row->Address != ~0ull) {
    CmdTable_ExecuteCommand(Cmd("Debug.RunTo"), HexArg(row->Address));
  }
}

// Unlike run to cursor, this passes the caret's column along with the line. Both are clamped at 0
// before the cast, since -1 would turn into 4294967295 as an unsigned value.
void CSourceWindow::OnActionSetNextStmntTriggered() {
  const QPoint cursor = m_editor->GetCursorPos();
  const SRC_EDIT_ROW* row = m_editor->GetRow(cursor.y());
  const CSrcLoc loc{m_editor->GetFileNo(), static_cast<U32>(qMax(0, row->Line)),
                    static_cast<U32>(qMax(0, cursor.x())), 0};
  if (!loc.IsValid()) return;
  CmdTable_ExecuteCommand(Cmd("Debug.SetNextStatement"), loc.ToDisplayString());
}

// Works on inline rows only: a source row, a row with a negative TextOffset or one without an
// address is ignored.
void CSourceWindow::OnActionSetNextPCTriggered() {
  const SRC_EDIT_ROW* row = m_editor->GetRow(m_editor->GetCursorPos().y());
  if (row->IsSource || row->TextOffset < 0 || row->Address == ~0ull) return;
  CmdTable_ExecuteCommand(Cmd("Debug.SetNextPC"), HexArg(row->Address));
}

void CSourceWindow::OnActionBreakOnChangeTriggered() {
  const int id = CMD_SRC_BREAK_ON_CHANGE;
  // The error of an earlier run is cleared first, so that a failure seen afterwards belongs to
  // this one.
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 0)) return;
  const QString symbol = CmdTable_GetSingleActionArg(id);
  const auto watchWidth = SourceWindow_GetBreakpointHooks().SymbolWatchWidth;
  // An empty symbol and an unset hook both end as -1, the same as a symbol for which the hook
  // finds no width, so one test below covers the three cases.
  const int width = symbol.isEmpty() || !watchWidth ? -1 : watchWidth(symbol);
  if (width < 0) {
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_Catalogue[MSG_NO_SYMBOL_LOCATION].sTitle), symbol);
    return;
  }
  // The actual work is left to the set-on-symbol command, with the width passed by name and the
  // access type fixed to writes.
  const I64 result = CmdTable_ExecuteCommand(CMD_BREAK_SET_ON_SYMBOL, symbol, QStringLiteral("AT_WRITE_ONLY"),
                                             QString::fromLatin1(ScriptConst_AccessWidthName(width)),
                                             QStringLiteral("0x0"), QStringLiteral("0xFFFFFFFF"));
  if (result < 0) {
    // The inner command's error is copied to this command, because a caller looks for it under the
    // id it ran.
    CmdTable_SetCommandError(id, CmdTable_GetCommandError(CMD_BREAK_SET_ON_SYMBOL), symbol);
    return;
  }
  // Passes the inner command's result on as this command's own, so a script gets the same value
  // from either.
  CmdTable_SetCommandResult(id, result);
}

// ---- find next and previous, through the find-in-files dialog's text, options and look-in choice

void CSourceWindow::FindFromCursor(const QString& Text, bool Backwards) {
  CFindReplaceDialog* dialog = CFindReplaceDialog::GetInstance();
  const QString path = GetActiveFile().Path;
  QPoint start = m_editor->GetCursorPos();
  // With a selection, a backward search starts at its beginning and not at the caret. If columns
  // 10 to 14 are selected and the caret is at 14, searching back from 14 could find the selected
  // text again; from 10 it moves on.
  if (Backwards) {
    QPoint selStart, selEnd;
    if (m_editor->GetSelection().IsSet()) {
      m_editor->GetSelection().Normalize(&selStart, &selEnd);
      start = selStart;
    }
  }
  dialog->SetCurrentDocument(path);
  // The direction is a member of the shared dialog, so it is set just for this call and put back
  // to false; left on, it would turn the dialog's later searches around.
  dialog->m_backwards = Backwards;
  dialog->FindFrom(Text, path, start);
  dialog->m_backwards = false;
}

// While the quick-find popup is open, F3 and Shift+F3 step through its matches instead.
void CSourceWindow::OnActionFindNextTriggered() {
  if (CQuickFindWidget* quick = CQuickFindWidget::GetOpenInstance()) {
    quick->OnButtonFindNextPressed();
    return;
  }
  // Repeats the text held by the dialog, whichever window it was entered from.
  FindFromCursor(CFindReplaceDialog::GetInstance()->m_findText, false);
}
void CSourceWindow::OnActionFindPrevTriggered() {
  if (CQuickFindWidget* quick = CQuickFindWidget::GetOpenInstance()) {
    quick->OnButtonFindPrevPressed();
    return;
  }
  FindFromCursor(CFindReplaceDialog::GetInstance()->m_findText, true);
}

// A selection wins over the word at the caret. The quick-find popup is not consulted here, unlike
// in the two slots above.
void CSourceWindow::OnActionFindNextUnderCursorTriggered() {
  QString text = m_editor->GetSelectedText();
  if (text.isEmpty()) text = m_editor->GetTextAtCursor(0);
  FindFromCursor(text, false);
}

// ---- availability

void CSourceWindow::UpdateActions() {
  // Without an editor there is no caret to judge by, so only the base class part runs.
  if (m_editor) {
    if (QAction* encodings = CmdTable_GetAction(CMD_SRC_SHOW_INST_ENCODINGS)) {
      encodings->setVisible(true);
      // setChecked emits toggled but not triggered, so refreshing the check mark does not run the
      // slot that writes the preference.
      encodings->setChecked(SysVar_GetValue(SysVar_GetInfo(PREF_SHOW_ENCODINGS_SRC)) != 0);
    }
    CmdTable_SetCommandEnabled(CMD_SRC_SHOW_INST_ENCODINGS, true);
    if (QAction* counters = CmdTable_GetAction(CMD_SRC_SHOW_CODE_PROFILE))
      counters->setChecked(SysVar_GetValue(SysVar_GetInfo(PREF_SHOW_EXEC_COUNTERS_SRC)) != 0);
    UpdateRunActions();
    UpdateSymbolActions();
    UpdateDocumentActions();
    UpdateMenuActions();
  }
  CWindow::UpdateActions();
}

// Showing the PC line needs a valid PC location and a target that is not running. The other three
// commands need a connected, halted target and a caret row that has code.
void CSourceWindow::UpdateRunActions() {
  CDevice* device = CDevice::GetInstance();
  const bool halted = device->IsConnected() && device->IsHaltedFlag();
  Enable(CMD_SRC_SHOW_PC, m_pcLoc.IsValid() && !IsTargetRunning());
  const QPoint cursor = m_editor->GetCursorPos();
  const SRC_EDIT_ROW* row = m_editor->GetRow(cursor.y());
  bool hasCode = false;
  if (halted && row->TextOffset >= 0) {
    // The lock is held for the symbol lookup alone and released before the actions are changed.
    QMutexLocker lock(&ELFW_Lock);
    // A source row counts as code if its line maps to an address, an inline row if it carries one
    // itself.
    hasCode = row->IsSource
                  ? ELFW_GetSrcLocAddr(CSrcLoc{m_editor->GetFileNo(), static_cast<U32>(row->Line)}) != ~0ull
                  : row->Address != ~0ull;
  }
  for (int id : {CMD_SRC_SET_NEXT_STMNT, CMD_SRC_SET_NEXT_PC, CMD_SRC_RUN_TO_CURSOR}) Enable(id, hasCode);
  // One key sets the next statement on a source row and the next instruction on an inline row.
  QAction* stmnt = CmdTable_GetAction(CMD_SRC_SET_NEXT_STMNT);
  QAction* pc = CmdTable_GetAction(CMD_SRC_SET_NEXT_PC);
  if (stmnt && pc) {
    // The key follows the editor's action row, whereas the visibility above follows the caret's
    // row.
    const bool source = m_editor->GetRow(m_editor->GetActionRow())->IsSource;
    // Set Next PC has no key of its own: on an inline row it takes the statement's, so the key stays.
    const QString stmntKey = CmdTable_GetShortcut(CMD_SRC_SET_NEXT_STMNT);
    const QString pcKey = CmdTable_GetShortcut(CMD_SRC_SET_NEXT_PC);
    // Two active actions with the same key are ambiguous to Qt and neither would fire, so one of
    // them always gives its key up. With Ctrl+K on the statement and none on the PC command, a
    // source row yields Ctrl+K and nothing, an inline row nothing and Ctrl+K.
    stmnt->setShortcut(source ? QKeySequence(stmntKey) : QKeySequence());
    pc->setShortcut(source ? QKeySequence() : QKeySequence(pcKey.isEmpty() ? stmntKey : pcKey));
  }
}

// Takes the selection, or else the word at the caret, qualifies it for the caret's scope and
// stores it as the argument of the symbol commands.
void CSourceWindow::UpdateSymbolActions() {
  QString expression = m_editor->GetSelectedText();
  if (expression.isEmpty()) expression = m_editor->GetTextAtCursor(0);
  expression = expression.trimmed();
  if (!expression.isEmpty()) {
    const QPoint cursor = m_editor->GetCursorPos();
    // The caret's file, line and column form the scope in which the name is qualified; negative
    // values are clamped to 0 before the unsigned cast.
    const CSrcLoc scope{m_editor->GetFileNo(), static_cast<U32>(qMax(0, m_editor->GetRow(cursor.y())->Line)),
                        static_cast<U32>(qMax(0, cursor.x())), 0};
    expression = Expr_QualifySymbolName(expression, scope);
  }
  // Tested after qualification, so it is the final text and not the raw word that decides.
  const bool named = !expression.isEmpty();
  const bool asCode = named && Expr_IsFunctionOrUntyped(expression);
  // Until the window's setup is done the expression is not examined and the command counts as
  // available.
  const bool sampleable =
      !m_guiInitDone || (named && CDataSamplingWindow::IsSampleableExpression(expression));
  const struct {
    int Id;
    bool Visible;
  } commands[] = {
      {CMD_SHOW_DEFINITION, named},
      {CMD_SHOW_DECLARATION, named},
      {CMD_SHOW_DATA, named},
      {CMD_SHOW_VALUE_SOURCE, asCode},
      {CMD_SHOW_VALUE_DISASSEMBLY, asCode},
      {CMD_SHOW_VALUE_DATA, asCode},
      {CMD_SHOW_MEMORY_MAP, named},
      {CMD_SHOW_CALL_GRAPH, named},
      {CMD_WATCH_ADD, named},
      {CMD_DATA_GRAPH_ADD, sampleable},
      {CMD_WATCH_QUICK, named},
      {CMD_SRC_BREAK_ON_CHANGE, named},
  };
  for (const auto& c : commands) {
    // Only visibility follows the caret. The commands stay enabled, so hiding a menu entry does
    // not block the command itself.
    if (QAction* action = CmdTable_GetAction(c.Id)) action->setVisible(c.Visible);
    CmdTable_SetCommandEnabled(c.Id, true);
    // A running command keeps the arguments it runs with: the word under the caret would be its echo.
    if (CCommandConsole::GetInstance()->IsCommandRunning(c.Id)) continue;
    // Without a name the command's state is reset, so that the word from an earlier caret position
    // does not linger as its argument.
    if (named)
      CmdTable_SetActionArgVariants(c.Id, expression);
    else
      CmdTable_ResetCommandState(c.Id);
  }
  // Disassembly goes by the address of the action row, not by the symbol, so it is handled outside
  // the loop.
  const U64 address = m_editor->GetRow(m_editor->GetActionRow())->Address;
  if (QAction* action = CmdTable_GetAction(CMD_SHOW_DISASSEMBLY)) action->setVisible(address != ~0ull);
  CmdTable_SetCommandEnabled(CMD_SHOW_DISASSEMBLY, true);
  // The address is written at full width, two digits per byte: an AddrSize of 4 gives 8 digits.
  if (address == ~0ull)
    CmdTable_ResetCommandState(CMD_SHOW_DISASSEMBLY);
  else
    CmdTable_SetActionArgVariants(
        CMD_SHOW_DISASSEMBLY,
        Util_FormatHex(address, 2 * static_cast<int>(Core::GetStaticInfo().AddrSize), true, false, false));
}
