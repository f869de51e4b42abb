// The main window's commands that show code in the disassembly window: Show.Disassembly (an expression,
// a hexadecimal number or a symbol name) and Show.PC. GUI thread only.
#include <QDockWidget>

#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "expr/expr_services.h"
#include "foundation/messages.h"
#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/disassembly/disassembly_window.h"

namespace {

int CmdId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// Brings the window's dock forward without taking the keyboard focus from where it is.
void BringUp(CDisassemblyWindow* window) {
  if (CDockWindow* dock = Util_GetDockOfWidget(window)) {
    dock->show();
    dock->raise();
  }
}

}  // namespace

// Tries the text as an expression first and as a bare hexadecimal number second. An empty argument
// skips both and ends in the error.
void CMainWindow::OnActionShowDisassemblyTriggered() {
  const int id = CmdId("Show.Disassembly");
  CmdTable_SetCommandError(id, QString(), QString());
  const QString text = CmdTable_GetActionArgs(id).value(0).trimmed();
  U64 address = ~0ull, size = 0;
  bool ok = !text.isEmpty() && Expr_EvaluateAddress(text, &address, &size);
  // The evaluator refused the text, so it is read as hexadecimal: 0x1F loses its prefix and gives
  // 31, while a character that is no hexadecimal digit clears ok.
  if (!ok && !text.isEmpty()) {
    QString digits = text;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
    address = digits.toULongLong(&ok, 16);
  }
  // All ones stands for no address, so FFFFFFFFFFFFFFFF is refused although it parses.
  if (!ok || address == ~0ull) {
    char buffer[256];
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_FormatTitle(56, buffer, sizeof buffer)), text);
    return;
  }
  CDisassemblyWindow* window = CDisassemblyWindow::GetInstance();
  BringUp(window);
  CmdTable_SetActionArgVariants(id, text);
  if (window->IsEmpty()) return;
  // The calls below use the readjusted address, so the line is looked up for the same address that
  // was shown.
  const U64 shown = window->ReadjustAddr(address, true);
  window->ShowAddress(shown, true, true);
  const int line = window->GetLineOfAddr(shown);
  window->SetCursorPos(0, line, false);
  window->EnsureLineVisible(line);
}

void CMainWindow::OnActionShowPCTriggered() {
  CDisassemblyWindow* window = CDisassemblyWindow::GetInstance();
  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  // Tested before the dock is raised, so nothing moves on the screen without a PC or content.
  if (pc == ~0ull || window->IsEmpty()) return;
  BringUp(window);
  const U64 aligned = window->ReadjustAddr(pc, false);
  window->SetLastShownAddr(aligned);
  int line = window->GetLineOfAddr(aligned);
  // A negative line means the window has no line for the PC: the address is shown first, then the
  // line is looked up again. Otherwise only view and cursor move.
  if (line < 0) {
    window->ShowAddress(aligned, true, true);
    line = window->GetLineOfAddr(aligned);
    window->SetCursorPos(0, line, false);
    window->EnsureLineVisible(line);
  } else {
    window->PushWaypoint();
    window->EnsureLineVisible(line);
    window->SetCursorPos(0, line, false);
  }
}
