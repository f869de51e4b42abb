// The Edit commands that change one shown item: its display format, its refresh rate and its memory zone.
// The item is sought by name in the windows that list it (tree and table windows, the watch windows, the
// first register window), else a window of that name takes a window-wide setting where there is one.
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "foundation/text_utils.h"
#include "script/script_const.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"
#include "ui/theme/item_roles.h"
#include "ui/windows/symbols/watch_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
  MSG_UNKNOWN_SYMBOL = 55,
};

bool IsDisplayFormat(I64 format) {
  return format == DISPLAY_FORMAT_DEFAULT || format == DISPLAY_FORMAT_BINARY ||
         format == DISPLAY_FORMAT_CHAR || format == DISPLAY_FORMAT_DEC || format == DISPLAY_FORMAT_HEX;
}

// "Invalid parameter: TEXT" as one error text, without a separate detail.
void FailWithText(int id, const QString& text) {
  CmdTable_SetCommandError(id, Title(MSG_INVALID_PARAMETER) + QStringLiteral(": ") + text, QString());
}

// The row's value of the role set through the window's own model; false when the index is not the model's.
bool SetRowValue(CModelViewWindow* window, const QModelIndex& index, int role, const QVariant& value) {
  CTableModel* model = window ? window->GetModel() : nullptr;
  if (!model || !index.isValid() || index.model() != model) return false;
  if (role == ROLE_DISPLAY_FORMAT) {
    // Changed and signalled only when the row's format differs; its children keep theirs.
    model->SetRowValueRecursive(index, role, value.toUInt(), false, true);
    return true;
  }
  model->setData(index, value, role);
  model->NotifyDataChanged(index, index);
  return true;
}

}  // namespace

int CMainWindow::ApplyItemDisplayFormat(CWindow* window, const QString& name, int format) {
  auto* view = qobject_cast<CModelViewWindow*>(window);
  if (!view) return -1;
  return SetRowValue(view, view->FindItem(name, Qt::CaseSensitive), ROLE_DISPLAY_FORMAT, format) ? 0 : -1;
}

void CMainWindow::OnActionEditDisplayFormatTriggered() {
  CCommandSlot slot("Edit.DisplayFormat", 0);
  if (!slot.Ok()) return;
  const QString name = slot.Arg(0);
  const I64 format = ScriptConst_GetValue(slot.Arg(1));
  if (!IsDisplayFormat(format)) {
    slot.Fail(MSG_INVALID_PARAMETER, Util_QuotePathIfSpaced(slot.Arg(1)));
    return;
  }
  const int value = static_cast<int>(format);
  // The focused tree or table window first: the item the user is looking at.
  if (CWindow* focused = GetFocusedWindow(); ApplyItemDisplayFormat(focused, name, value) == 0) return;
  if (CWindow* named = FindWindowByName(name)) {
    named->SetDisplayFormat(value);
    return;
  }
  bool found = false;
  for (CWindow* window : GetWindowList())
    if (window != this && ApplyItemDisplayFormat(window, name, value) == 0) found = true;
  if (found) return;
  // Register names are known in any letter case.
  auto* registers = qobject_cast<CModelViewWindow*>(m_RegisterWindows.value(0));
  if (registers &&
      SetRowValue(registers, registers->FindItem(name, Qt::CaseInsensitive), ROLE_DISPLAY_FORMAT, value))
    return;
  slot.Fail(MSG_UNKNOWN_SYMBOL, name);
}

void CMainWindow::OnActionEditRefreshRateTriggered() {
  CCommandSlot slot("Edit.RefreshRate", -1);
  if (!slot.Ok()) return;
  const QString name = slot.Arg(0);
  const QString rateText = slot.Arg(1);
  const int rate = rateText.trimmed().compare(QLatin1String("off"), Qt::CaseInsensitive) == 0
                       ? 0
                       : Util_TextToSpeed(rateText.toUtf8().constData());
  if (rate < 0) {
    FailWithText(slot.Id(), rateText);
    return;
  }
  if (auto* watch = qobject_cast<CWatchWindow*>(GetActiveWatchWindow())) {
    const QModelIndex index = watch->FindItem(name, Qt::CaseSensitive);
    if (index.isValid()) {
      watch->SetItemRefreshRate(index, rate);
      return;
    }
  }
  if (CWindow* named = FindWindowByName(name)) {
    named->SetRefreshRate(rate);
    return;
  }
  FailWithText(slot.Id(), name);
}

void CMainWindow::OnActionEditMemZoneTriggered() {
  CCommandSlot slot("Edit.MemZone", -1);
  if (!slot.Ok()) return;
  const QString name = slot.Arg(0);
  const QString zone = slot.Arg(1);
  if (auto* watch = qobject_cast<CWatchWindow*>(GetActiveWatchWindow()))
    if (SetRowValue(watch, watch->FindItem(name, Qt::CaseSensitive), ROLE_MEMORY_ZONE, zone)) return;
  auto* registers = qobject_cast<CModelViewWindow*>(m_RegisterWindows.value(0));
  if (registers &&
      SetRowValue(registers, registers->FindItem(name, Qt::CaseInsensitive), ROLE_MEMORY_ZONE, zone))
    return;
  FailWithText(slot.Id(), name);
}
