// The main window's questions to the symbol windows.
#include "app/mainwindow/main_window.h"

#include <QApplication>

#include "app/mainwindow/main_window_session_util.h"
#include "expr/symbol.h"
#include "ui/windows/symbols/call_graph_window.h"
#include "ui/windows/symbols/globals_window.h"
#include "ui/windows/symbols/locals_window.h"

// The windows take 32-bit ids, so 0 and anything larger are refused before the cast; 0x100000001
// would otherwise find symbol 1. Listed windows are asked first, then the locals and globals
// windows if they exist without being listed, and the first match wins.
CSymbol* CMainWindow::FindSymbolById(U64 id) const {
  if (id == 0 || id > 0xFFFFFFFFull) return nullptr;
  QList<CSymbolsWindow*> windows;
  for (CWindow* window : GetWindowList())
    if (auto* symbols = qobject_cast<CSymbolsWindow*>(window)) windows.append(symbols);
  if (CLocalsWindow::Exists() && !windows.contains(CLocalsWindow::GetInstance()))
    windows.append(CLocalsWindow::GetInstance());
  if (CGlobalsWindow::Exists() && !windows.contains(CGlobalsWindow::GetInstance()))
    windows.append(CGlobalsWindow::GetInstance());
  for (CSymbolsWindow* window : windows)
    if (CSymbol* node = window->FindSymbolById(static_cast<U32>(id))) return node;
  return nullptr;
}

void CMainWindow::OnActionShowCallGraphTriggered() {
  constexpr I32 kInvalidParameter = 35;
  const MainWindowSession::CCommandSlot slot("Show.CallGraph", 1);
  if (!slot.Ok()) return;
  CCallGraphWindow* window = CCallGraphWindow::GetInstance();
  ActivateWindow(window, true);
  // The path is looked for in the whole graph.
  window->EnsureBuilt();
  const QString text = slot.Arg(0);
  // Without a function name the command just shows the graph.
  if (text.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QList<I32> path = window->FindPathToFunction(text);
  window->ExpandPath(path, true);
  QApplication::restoreOverrideCursor();
  // An empty path means that the function was not found, which is reported once the cursor is back
  // to normal.
  if (path.isEmpty()) slot.Fail(kInvalidParameter, text);
}
