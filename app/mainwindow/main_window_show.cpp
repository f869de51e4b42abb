// Show.Source: the source window at a location given as "file:line[:column]", an address or a symbol
// expression, with the symbol's name selected on its line. GUI thread only.
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "debuginfo/elfw.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/file_finder.h"
#include "foundation/path.h"
#include "ui/windows/source/source_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_NO_SOURCE_INFO = 75,
};

}  // namespace

void CMainWindow::OnActionShowSourceTriggered() {
  CCommandSlot slot("Show.Source", -1);
  if (!slot.Ok()) return;
  const QString text = slot.Arg(0);
  CSrcLoc location = CSrcLoc::FromText(text, true);
  CExpression expression(text);
  ELF_SYM_HANDLE handle = 0;
  if (!text.trimmed().isEmpty() && expression.Evaluate(CSrcLoc()) >= 0)
    handle = expression.GetResultSymbol().GetHandle();
  const QString name = handle ? ELFW_GetSymbolName(handle) : QString();
  if (!location.IsValid()) {
    CmdTable_SetCommandError(slot.Id(), Title(MSG_NO_SOURCE_INFO), QString());
    return;
  }
  // The store's path may still be the one the compiler recorded: the finder's search decides.
  const QString path = ELFW_GetSrcFilePath(location.FileNo);
  if (!ELFW_SrcFileExists(location.FileNo) &&
      !Util_FileExists(CFileFinder::Instance()->ResolveFile(path, false))) {
    CmdTable_SetCommandError(slot.Id(), QStringLiteral("File not found: ") + path, QString());
    return;
  }
  location.EnsureDocOpen(true);
  const QString line = CSourceWindow::GetFileTextLine(location);
  // The selection covers the symbol's name where the line spells it, else the given column, else nothing.
  int start = 0, length = 0;
  const qsizetype at = name.isEmpty() ? 0 : line.indexOf(name, 0, Qt::CaseSensitive);
  if (at >= 0) {
    start = static_cast<int>(at);
    length = static_cast<int>(name.size());
  } else if (location.Column > 0) {
    start = static_cast<int>(location.Column) - 1;
    length = static_cast<int>(name.size());
  }
  location.Column = static_cast<U32>(start) + 1;
  CSourceWindow::GetInstance()->SelectSrcLoc(location, length, false, true);
}
