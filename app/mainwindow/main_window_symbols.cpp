// The main window's questions to the symbol windows.
#include "app/mainwindow/main_window.h"
#include "expr/symbol.h"
#include "ui/windows/symbols/globals_window.h"
#include "ui/windows/symbols/locals_window.h"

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
