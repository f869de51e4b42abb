// The Elf queries that project scripts ask about the open program file, the ELF parser flags, the
// context-switch symbols of the timeline and the manuals opened with the desktop's viewer. GUI thread only.
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_manuals.h"
#include "app/mainwindow/main_window_session_util.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
};

constexpr U64 kNoAddress = ~0ull;

// A query slot: the count checked, then the result stored; a wrong count stores nothing.
template <typename F>
void Query(const char* name, F value) {
  CCommandSlot slot(name, -1);
  if (!slot.Ok()) return;
  CmdTable_SetCommandResult(slot.Id(), static_cast<I64>(value()));
}

// Opens a document of our own found by the file finder; fails with its unresolved name when it is missing.
void OpenManual(const char* command, const QString& fileName) {
  CCommandSlot slot(command, -1);
  if (!slot.Ok()) return;
  const QString path = CFileFinder::Instance()->ResolveFile(fileName, false);
  if (!ZFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) {
    CmdTable_SetCommandError(slot.Id(), QStringLiteral("file not found: ") + fileName, QString());
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

}  // namespace

void CMainWindow::OnActionElfGetBaseAddrTriggered() {
  Query("Elf.GetBaseAddr", [] { return ELFW_GetLowestSegmentAddr(); });
}

void CMainWindow::OnActionElfGetFileClassTriggered() {
  Query("Elf.GetFileClass", [] {
    const ELF_FILE* file = ELFW_GetCurrentFile();
    return file ? ELF_GetFileClass(file) : U8(0);
  });
}

void CMainWindow::OnActionElfGetEntryPointPCTriggered() {
  Query("Elf.GetEntryPointPC", [] { return ELFW_GetCurrentFile() ? ELFW_GetEntryPoint() : U64(0); });
}

void CMainWindow::OnActionElfGetEntryFuncPCTriggered() {
  Query("Elf.GetEntryFuncPC", [] {
    // The handle and its range under one lock: a program opened meanwhile would leave a stale handle.
    QMutexLocker lock(&ELFW_Lock);
    const ELF_SYM_HANDLE entry = ELFW_GetCurrentFile() ? ELF_GetEntryFunction() : 0;
    if (entry == 0) return kNoAddress;
    return ELFW_GetSymbolAddrRange(entry).first;
  });
}

void CMainWindow::OnActionElfGetEndianessTriggered() {
  Query("Elf.GetEndianess", [] { return ELFW_GetByteOrder() == 1 ? 1 : 0; });
}

void CMainWindow::OnActionElfSetConfigTriggered() {
  CCommandSlot slot("Elf.SetConfig", -1);
  if (!slot.Ok()) return;
  bool ok = false;
  const U32 flags = slot.Arg(0).trimmed().toUInt(&ok, 0);
  ELF_BitOffsetMode = ok ? flags : 0;
}

void CMainWindow::OnActionElfPrintSectionInfoTriggered() {
  CCommandSlot slot("Elf.PrintSectionInfo", -1);
  if (!slot.Ok()) return;
  bool ok = false;
  const U32 column = slot.Arg(0).trimmed().toUInt(&ok, 0);
  if (!ok) {
    slot.Fail(MSG_INVALID_PARAMETER, slot.Arg(0));
    CmdTable_SetCommandResult(slot.Id(), -1);
    return;
  }
  ELFW_PrintDataSections(column == 0);
}

void CMainWindow::OnActionOSAddContextSwitchSymbolTriggered() {
  CCommandSlot slot("OS.AddContextSwitchSymbol", -1);
  if (!slot.Ok()) return;
  m_contextSwitchSymbols.append(slot.Arg(0));
}

void CMainWindow::OnActionHelpUserGuideTriggered() {
  OpenManual("Help.UserGuide", Manuals_UserGuideFileName());
}

void CMainWindow::OnActionHelpReleaseNotesTriggered() {
  OpenManual("Help.ReleaseNotes", Manuals_ReleaseNotesFileName());
}
