// The source window's own commands: show the PC line, run to the caret, set the next statement or
// instruction, break when a symbol changes; and which of them the caret's row and word make available.
// Each runs through the command table, so the console echoes it and scripts can replay it.
#include <QAction>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "debuginfo/line_table.h"
#include "expr/expr_services.h"
#include "foundation/messages.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

enum : int {
  CMD_SHOW_PC_LINE = 182,
  CMD_BREAK_SET_ON_SYMBOL = 205,
  CMD_SRC_SHOW_PC = 299,
  CMD_SRC_SET_NEXT_STMNT = 300,
  CMD_SRC_SET_NEXT_PC = 301,
  CMD_SRC_RUN_TO_CURSOR = 302,
  CMD_SRC_BREAK_ON_CHANGE = 313,
  MSG_NO_SYMBOL_LOCATION = 57,
};

struct SRC_ACTION {
  int Id;
  const char* Name;
  const char* Text;
  void (CSourceWindow::*Slot)();
};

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
};

int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// Visibility, and availability through the command when it is bound.
void Enable(int id, bool on) {
  QAction* action = CmdTable_GetAction(id);
  if (!action) return;
  action->setVisible(on);
  CmdTable_SetCommandEnabled(id, on);
}

QString HexArg(U64 address) { return QStringLiteral("0x") + QString::number(address, 16).toUpper(); }

}  // namespace

void CSourceWindow::CreateActions() {
  for (const SRC_ACTION& a : kActions) {
    auto* action = new QAction(QString::fromLatin1(a.Text), this);
    action->setObjectName(QString::fromLatin1(a.Name));
    // The window's keys act while it has the focus; the main window's own keys stay unambiguous.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, a.Slot);
    // The newest window takes the commands: there is one in the program, and a window made on demand
    // before it (a location asking for a document's text) must not keep them.
    CmdTable_BindAction(a.Id, action);
  }
}

// ---- the commands

void CSourceWindow::OnActionShowPCTriggered() { CmdTable_TriggerCommand(CMD_SHOW_PC_LINE); }

void CSourceWindow::OnActionRunToCursorTriggered() {
  const int rowIndex = m_editor->GetCursorPos().y();
  const SRC_EDIT_ROW* row = m_editor->GetRow(rowIndex);
  if (row->TextOffset < 0) return;
  if (row->IsSource) {
    const CSrcLoc loc{m_activeFileNo, static_cast<U32>(row->Line)};
    const CSrcLoc parsed = CSrcLoc::FromText(loc.ToNumericString(), true);
    CmdTable_ExecuteCommand(Cmd("Debug.RunTo"), parsed.ToDisplayString());
  } else if (row->Address != ~0ull) {
    CmdTable_ExecuteCommand(Cmd("Debug.RunTo"), HexArg(row->Address));
  }
}

void CSourceWindow::OnActionSetNextStmntTriggered() {
  const QPoint cursor = m_editor->GetCursorPos();
  const SRC_EDIT_ROW* row = m_editor->GetRow(cursor.y());
  const CSrcLoc loc{m_editor->GetFileNo(), static_cast<U32>(qMax(0, row->Line)),
                    static_cast<U32>(qMax(0, cursor.x())), 0};
  if (!loc.IsValid()) return;
  CmdTable_ExecuteCommand(Cmd("Debug.SetNextStatement"), loc.ToDisplayString());
}

void CSourceWindow::OnActionSetNextPCTriggered() {
  const SRC_EDIT_ROW* row = m_editor->GetRow(m_editor->GetCursorPos().y());
  if (row->IsSource || row->TextOffset < 0 || row->Address == ~0ull) return;
  CmdTable_ExecuteCommand(Cmd("Debug.SetNextPC"), HexArg(row->Address));
}

void CSourceWindow::OnActionBreakOnChangeTriggered() {
  const int id = CMD_SRC_BREAK_ON_CHANGE;
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 0)) return;
  const QString symbol = CmdTable_GetSingleActionArg(id);
  const auto watchWidth = SourceWindow_GetBreakpointHooks().SymbolWatchWidth;
  const int width = symbol.isEmpty() || !watchWidth ? -1 : watchWidth(symbol);
  if (width < 0) {
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_Catalogue[MSG_NO_SYMBOL_LOCATION].sTitle), symbol);
    return;
  }
  const I64 result = CmdTable_ExecuteCommand(CMD_BREAK_SET_ON_SYMBOL, symbol, QStringLiteral("AT_WRITE_ONLY"),
                                             QString::fromLatin1(ScriptConst_AccessWidthName(width)),
                                             QStringLiteral("0x0"), QStringLiteral("0xFFFFFFFF"));
  if (result < 0) {
    CmdTable_SetCommandError(id, CmdTable_GetCommandError(CMD_BREAK_SET_ON_SYMBOL), symbol);
    return;
  }
  CmdTable_SetCommandResult(id, result);
}

// ---- availability

void CSourceWindow::UpdateActions() {
  if (m_editor) {
    UpdateRunActions();
    UpdateSymbolActions();
  }
  CWindow::UpdateActions();
}

void CSourceWindow::UpdateRunActions() {
  CDevice* device = CDevice::GetInstance();
  const bool halted = device->IsConnected() && device->IsHaltedFlag();
  Enable(CMD_SRC_SHOW_PC, m_pcLoc.IsValid() && !IsTargetRunning());
  const QPoint cursor = m_editor->GetCursorPos();
  const SRC_EDIT_ROW* row = m_editor->GetRow(cursor.y());
  bool hasCode = false;
  if (halted && row->TextOffset >= 0) {
    QMutexLocker lock(&ELFW_Lock);
    hasCode = row->IsSource
                  ? ELFW_GetSrcLocAddr(CSrcLoc{m_editor->GetFileNo(), static_cast<U32>(row->Line)}) != ~0ull
                  : row->Address != ~0ull;
  }
  for (int id : {CMD_SRC_SET_NEXT_STMNT, CMD_SRC_SET_NEXT_PC, CMD_SRC_RUN_TO_CURSOR}) Enable(id, hasCode);
  // One key sets the next statement on a source row and the next instruction on an inline row.
  QAction* stmnt = CmdTable_GetAction(CMD_SRC_SET_NEXT_STMNT);
  QAction* pc = CmdTable_GetAction(CMD_SRC_SET_NEXT_PC);
  if (stmnt && pc) {
    const bool source = m_editor->GetRow(m_editor->GetActionRow())->IsSource;
    stmnt->setShortcut(source ? QKeySequence(CmdTable_GetShortcut(CMD_SRC_SET_NEXT_STMNT)) : QKeySequence());
    pc->setShortcut(source ? QKeySequence() : QKeySequence(CmdTable_GetShortcut(CMD_SRC_SET_NEXT_PC)));
  }
}

void CSourceWindow::UpdateSymbolActions() {
  QString expression = m_editor->GetSelectedText();
  if (expression.isEmpty()) expression = m_editor->GetTextAtCursor(0);
  expression = expression.trimmed();
  if (!expression.isEmpty()) {
    const QPoint cursor = m_editor->GetCursorPos();
    const CSrcLoc scope{m_editor->GetFileNo(), static_cast<U32>(qMax(0, m_editor->GetRow(cursor.y())->Line)),
                        static_cast<U32>(qMax(0, cursor.x())), 0};
    expression = Expr_QualifySymbolName(expression, scope);
  }
  QAction* action = CmdTable_GetAction(CMD_SRC_BREAK_ON_CHANGE);
  if (!action) return;
  action->setVisible(!expression.isEmpty());
  CmdTable_SetCommandEnabled(CMD_SRC_BREAK_ON_CHANGE, true);
  if (expression.isEmpty())
    CmdTable_ResetCommandState(CMD_SRC_BREAK_ON_CHANGE);
  else
    CmdTable_SetActionArgVariants(CMD_SRC_BREAK_ON_CHANGE, expression);
}
