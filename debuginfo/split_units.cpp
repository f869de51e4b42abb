// The console line after an open that tells of the split units the join left as skeletons.
#include "debuginfo/split_units.h"

#include <QFileInfo>

#include "debuginfo/elf.h"
#include "debuginfo/symbol_store.h"
#include "foundation/elf_error_info.h"
#include "foundation/messages.h"

namespace {

// Turns the result of the last split-unit join into at most two console warnings.
// ELFW_ReportSplitUnits fetches the report of the current file and words one message per kind of
// failure, and Report hands each to the message callback, or drops it when none is set. The join
// has to run first, since the counts come from it.
void Report(I32 code, const QString& text) {
  if (!ELF_ErrorCallback) return;
  // info.text only points into these bytes, so they must outlive the callback.
  const QByteArray line = text.toUtf8();
  ELF_ERROR_INFO info = {};
  info.code = code;
  info.flags = MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING;
  info.text = line.constData();
  ELF_ErrorCallback(&info, nullptr);
}

}  // namespace

void ELFW_ReportSplitUnits(const QString& ProgramPath) {
  ELF_SPLIT_REPORT r;
  if (!ELF_GetSplitReport(ELFW_State().CurrentFile, &r)) return;
  const QString program = QFileInfo(ProgramPath).fileName();
  if (r.missing > 0) {
    Report(ELF_ERR_SPLIT_UNITS_MISSING,
           QStringLiteral("Split debugging information not found: %1 (%2 of %3 units; no %4.dwp either): the "
                          "functions, variables and macros of those units are missing")
               .arg(r.firstMissing)
               .arg(r.missing)
               .arg(r.units)
               .arg(program));
  }
  // Tested apart from the missing units, so one open can give both warnings.
  if (r.unread > 0) {
    Report(ELF_ERR_SPLIT_UNITS_UNREAD,
           QStringLiteral("Split debugging information not read from %1: %2 (%3 of %4 units): the functions, "
                          "variables and macros of those units are missing")
               .arg(r.firstUnread, r.unreadWhy)
               .arg(r.unread)
               .arg(r.units));
  }
}
