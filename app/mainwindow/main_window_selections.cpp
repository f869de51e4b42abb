// Selections made in any window prepare the arguments of the Show, Watch and DataGraph commands, so that a
// menu entry, context-menu entry or shortcut acts on what was selected last. GUI thread only.
#include <QMutexLocker>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/symbol.h"

using MainWindowSession::Cmd;

namespace {

// DWARF's tag numbers in decimal: 46 is 0x2E and 29 is 0x1D. They are compared with the tags the
// symbol store reports.
constexpr I32 kTagSubprogram = 46;
constexpr I32 kTagInlinedSubroutine = 29;

// A command's state reset and its new arguments attached. Not while the command runs: a selection its run
// makes must not become the arguments its echo shows (Watch.Add showing the symbol its new row selected).
void Prepare(const char* command, const QStringList& args) {
  const int id = Cmd(command);
  if (CCommandConsole::GetInstance()->IsCommandRunning(id)) return;
  CmdTable_ResetCommandState(id);
  CmdTable_SetActionArgs(id, args);
}

// The selection handlers call this first and then Prepare what the new selection can supply, so a
// command left unprepared does not keep the previous selection's arguments. A running command is
// passed over here for the same reason as in Prepare.
void Reset(std::initializer_list<const char*> commands) {
  for (const char* command : commands) {
    const int id = Cmd(command);
    if (!CCommandConsole::GetInstance()->IsCommandRunning(id)) CmdTable_ResetCommandState(id);
  }
}

// The digits are a minimum width, padded with zeros: 0x1F4 with 8 digits gives "0x000001F4", and a
// longer value is not cut. The upper-casing is meant for the digits A to F but also turns the
// prefix into "0X", which the last step puts back.
QString HexAddress(U64 address, U32 digits) {
  return QStringLiteral("0x%1")
      .arg(address, static_cast<int>(digits), 16, QLatin1Char('0'))
      .toUpper()
      .replace(QLatin1String("0X"), QLatin1String("0x"));
}

}  // namespace

void CMainWindow::OnSrcLocSelected(CSrcLoc loc, int flags) {
  CWindow::OnSrcLocSelected(loc, flags);
  Reset({"Show.Source", "Show.CallGraph"});
  if (loc.IsValid()) {
    const QString text = loc.ToDisplayString();
    Prepare("Show.Source", {text});
    // Held to the end of this block, over every lookup in the symbol store; UpdateActions runs
    // after it is released.
    QMutexLocker lock(&ELFW_Lock);
    if (ELFW_SrcLocHasCode(loc) && flags == 0) Prepare("Show.Disassembly", {text});
    const I32 tags[] = {kTagSubprogram};
    // The filter leaves only real subprograms, so a function merely inlined at this line does not
    // become the call graph's root. Of several, the first is taken.
    const QList<ELF_SYM_HANDLE> functions = ELFW_FilterSymbolsByTag(ELFW_GetFunctionsAtSrcLoc(loc), 1, tags);
    if (!functions.isEmpty()) {
      const QString name = ELFW_GetQualifiedSymbolName(functions.first(), false);
      Prepare("Show.CallGraph", {name});
    }
  }
  UpdateActions();
}

void CMainWindow::OnSymbolSelected(U64 id) {
  CWindow::OnSymbolSelected(id);
  // A row without a symbol (a watch window's entry row) selects nothing: read as address 0 it named the
  // vector table, which the next Watch.Quick then showed.
  if (id == 0) {
    Reset({"Show.Data", "Show.MemoryMap", "Show.ValueSource", "Show.ValueData", "Show.ValueDisassembly",
           "Show.Source", "Show.Disassembly", "Show.CallGraph", "Show.Definition", "Show.Declaration",
           "Watch.Add", "Watch.Quick", "DataGraph.Add"});
    UpdateActions();
    return;
  }
  QString name, address;
  // The id is either that of a symbol node or, when no node has it, an address to look up in the
  // debug information. Only a node supplies an address argument; the lookup yields just the name.
  if (CSymbol* node = FindSymbolById(id)) {
    name = node->GetCachedExpression();
    const U64 a = node->GetAddress();
    // Both 0 and all ones count as "no address", and the name then stands alone.
    if (a != 0 && a != ~0ull)
      address =
          QStringLiteral("0x%1").arg(a, 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
  } else {
    QMutexLocker lock(&ELFW_Lock);
    const QList<ELF_SYM_HANDLE> symbols = ELFW_FindSymbolsAtAddr(id, true, false, true);
    if (symbols.isEmpty()) {
      UpdateActions();
      return;
    }
    name = ELFW_GetQualifiedSymbolName(symbols.first(), false);
  }
  // Show.Data and Show.MemoryMap take the address as a second argument when there is one; the
  // commands in the loop below get the name only.
  const QStringList withAddress = address.isEmpty() ? QStringList{name} : QStringList{name, address};
  Prepare("Show.Data", withAddress);
  Prepare("Show.MemoryMap", withAddress);
  for (const char* command :
       {"Show.ValueSource", "Show.ValueData", "Show.ValueDisassembly", "Show.Source", "Show.Disassembly",
        "Show.CallGraph", "Show.Definition", "Show.Declaration", "Watch.Add", "Watch.Quick", "DataGraph.Add"})
    Prepare(command, {name});
  UpdateActions();
}

void CMainWindow::OnFuncSelected(ELF_SYM_HANDLE handle) {
  CWindow::OnFuncSelected(handle);
  Reset({"Show.Source", "Show.Disassembly", "Show.CallGraph", "Show.MemoryMap"});
  {
    QMutexLocker lock(&ELFW_Lock);
    const QString name = ELFW_GetQualifiedSymbolName(handle, false);
    QString location;
    // For an inlined function, Show.Source leads to the place it was inlined into; without a valid
    // call site it falls back to the function's name.
    if (ELFW_GetSymbolTag(handle) == kTagInlinedSubroutine) {
      const CSrcLoc site = ELFW_GetInlineCallSiteLoc(handle);
      if (site.IsValid()) location = site.ToDisplayString();
    }
    const U64 address = ELFW_GetSymbolAddr(handle, true);
    // Two hex digits per address byte: an address size of 4 gives 8 digits.
    if (address != ~0ull)
      Prepare("Show.Disassembly", {HexAddress(address, Core::GetAddrSizeAt(address) * 2)});
    if (!name.isEmpty()) {
      Prepare("Show.CallGraph", {name});
      Prepare("Show.MemoryMap", {name});
      Prepare("Show.Source", {location.isEmpty() ? name : location});
    }
  }
  UpdateActions();
}

void CMainWindow::OnInstSelected(U64 address) {
  CWindow::OnInstSelected(address);
  Reset({"Show.Disassembly", "Show.Source", "Show.Data", "Show.MemoryMap", "Show.CallGraph"});
  if (address != ~0ull) {
    const QString text = HexAddress(address, Core::GetAddrSizeAt(address) * 2);
    U32 size = Core::GetInstSize(address);
    // An instruction of unknown size counts as the shortest the core has, so that the ranges given
    // to Show.Data and Show.MemoryMap are not empty.
    if (size == 0) size = Core::GetStaticInfo().MinInstLen;
    Prepare("Show.Disassembly", {text});
    QMutexLocker lock(&ELFW_Lock);
    if (ELFW_HasSrcLocAt(address)) Prepare("Show.Source", {text});
    // An address outside any known function leaves Show.CallGraph as reset above.
    if (const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(address, false))
      Prepare("Show.CallGraph", {ELFW_GetQualifiedSymbolName(function, false)});
    Prepare("Show.Data", {text, QString::number(size)});
    Prepare("Show.MemoryMap", {text, QString::number(size)});
  }
  UpdateActions();
}
