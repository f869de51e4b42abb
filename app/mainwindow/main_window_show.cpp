// Show.Source, Show.Definition and Show.Declaration: the source window at a location given as
// "file:line[:column]", an address or a symbol expression, or at a symbol's defining or declaring place, with
// the symbol's name selected on its line. GUI thread only.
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
  MSG_NO_DEFINITION = 76,
  MSG_NO_DECLARATION = 77,
};

// The symbol a text evaluates to; 0 when it names none or does not evaluate.
ELF_SYM_HANDLE SymbolOfText(const QString& text) {
  if (text.trimmed().isEmpty()) return 0;
  CExpression expression(text);
  if (expression.Evaluate(CSrcLoc()) < 0) return 0;
  return expression.GetResultSymbol().GetHandle();
}

// Selects the symbol's name on the location's line (else the given column, else nothing) in the source
// window; a location without line or file fails with the command's text. Only Show.Source asks whether the
// file exists: the others position in whatever the window can open.
void PositionSource(int id, CSrcLoc location, ELF_SYM_HANDLE handle, I32 failure, bool checkExists) {
  const QString name = handle ? ELFW_GetSymbolName(handle) : QString();
  if (!location.IsValid()) {
    CmdTable_SetCommandError(id, Message(failure), QString());
    return;
  }
  if (checkExists) {
    // The store's path may still be the one the compiler recorded: the finder's search decides.
    const QString path = ELFW_GetSrcFilePath(location.FileNo);
    if (!ELFW_SrcFileExists(location.FileNo) &&
        !Util_FileExists(CFileFinder::Instance()->ResolveFile(path, false))) {
      CmdTable_SetCommandError(id, QStringLiteral("File not found: ") + path, QString());
      return;
    }
  }
  location.EnsureDocOpen(true);
  const QString line = CSourceWindow::GetFileTextLine(location);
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
  CmdTable_SetActionArgVariants(id, CmdTable_GetActionArgs(id).value(0));
}

// Show.Definition and Show.Declaration: the place comes from the symbol the text names.
void PositionAtSymbol(const char* command, CSrcLoc (*place)(ELF_SYM_HANDLE), I32 failure) {
  CCommandSlot slot(command, -1);
  if (!slot.Ok()) return;
  const ELF_SYM_HANDLE handle = SymbolOfText(slot.Arg(0));
  PositionSource(slot.Id(), handle ? place(handle) : CSrcLoc(), handle, failure, false);
}

}  // namespace

void CMainWindow::OnActionShowSourceTriggered() {
  CCommandSlot slot("Show.Source", -1);
  if (!slot.Ok()) return;
  const QString text = slot.Arg(0);
  PositionSource(slot.Id(), CSrcLoc::FromText(text, true), SymbolOfText(text), MSG_NO_SOURCE_INFO, true);
}

void CMainWindow::OnActionShowDefinitionTriggered() {
  PositionAtSymbol("Show.Definition", &ELFW_GetSymbolDefLoc, MSG_NO_DEFINITION);
}

void CMainWindow::OnActionShowDeclarationTriggered() {
  PositionAtSymbol("Show.Declaration", &ELFW_GetSymbolDeclLoc, MSG_NO_DECLARATION);
}
