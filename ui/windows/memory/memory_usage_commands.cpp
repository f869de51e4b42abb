// The memory usage window's tooltips, context menu, Go To dialog, Edit Regions and its one setting.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/memory_map.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "ui/framework/window_form.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/memory/memory_usage_window.h"

namespace {

enum : int {
  CMD_SHOW_DATA = 171,
  CMD_SHOW_MEMORY_MAP = 172,
  CMD_SHOW_SOURCE = 173,
  CMD_SHOW_DISASSEMBLY = 176,
  CMD_SHOW_VALUE_SOURCE = 185,
  CMD_SHOW_VALUE_DISASSEMBLY = 186,
  CMD_SHOW_VALUE_DATA = 187,
  CMD_SET_BREAKPOINT = 373,
  CMD_CLEAR_BREAKPOINT = 374,
};

constexpr int kTooltipDelayMs = 500;

// The form's name: the window itself takes its dock's name, which the user may see changed.
QStringList SettingGroups() { return {QStringLiteral("AppData"), QStringLiteral("MemoryUsageWindow")}; }

// The unit text comes from Util_FormatWithUnit; the word " Byte" is appended whatever the size.
QString SizeText(U64 size) { return Util_FormatWithUnit(size, 1, false, false, 1) + QStringLiteral(" Byte"); }

}  // namespace

// ---- settings
// -------------------------------------------------------------------------------------------------

void CMemoryUsageWindow::LoadSettings() {
  // Without a stored value the input is "0", so the first Go To dialog opens with that text.
  m_goToInput =
      AppData_GetValue(SettingGroups(), QStringLiteral("LastDialogInput"), QStringLiteral("0")).toString();
}

void CMemoryUsageWindow::SaveSettings() {
  AppData_SetValue(SettingGroups(), QStringLiteral("LastDialogInput"), m_goToInput);
}

// ---- tooltips
// -------------------------------------------------------------------------------------------------

QString CMemoryUsageWindow::RegionToolTipText(const MEMMAP_REGION& r) {
  return m_layout.RegionLabel(&r) + QStringLiteral(": ") +
         m_layout.FormatAddress(r.Start, m_layout.HexGroup) + QStringLiteral(", ") + SizeText(r.Size);
}

void CMemoryUsageWindow::ShowRegionToolTip(const MEMMAP_REGION& r) {
  CToolTip* tip = CToolTip::GetInstance();
  tip->Clear();
  tip->SetTitle(RegionToolTipText(r));
  tip->ShowAt(QCursor::pos(), 0);
}

// An item can stand for a run of regions: the table lists those between First and Last that the
// map returns, and the title sums up the run. The count comes from list indexes, so nested regions
// and regions that fail to read are counted too: First 4 and Last 9 give "6 Regions".
void CMemoryUsageWindow::ShowItemToolTip(const MEMUSAGE_ITEM& item) {
  const U32 first = item.First.ListIndex, last = item.Last.ListIndex;
  const U64 runSize = item.Last.DisplayPos + item.Last.Size - item.First.DisplayPos;
  const U32 count = last >= first ? last - first + 1 : 0;
  QStringList names, values;
  // Runs from last down to first, so the highest addresses come first, as on the canvas. The test
  // precedes the decrement, which lets the unsigned index reach 0 and stop.
  for (U32 i = last + 1; i-- > first;) {
    MEMMAP_REGION r{};
    if (MemMap_GetRegion(item.First.Type, i, &r) != 0) continue;
    names << m_layout.RegionLabel(&r).trimmed();
    values << m_layout.FormatAddress(r.Start, m_layout.HexGroup) + QStringLiteral(", ") + SizeText(r.Size);
  }
  CToolTip* tip = CToolTip::GetInstance();
  tip->Clear();
  tip->SetTable(names, values);
  tip->SetTitle(QString::number(count) + QStringLiteral(" Regions: ") +
                m_layout.FormatAddress(item.First.Start, m_layout.HexGroup) + QStringLiteral(", ") +
                SizeText(runSize));
  tip->ShowAt(QCursor::pos(), 0);
}

// Takes canvas coordinates. A tooltip must not appear over an open menu or during a drag.
bool CMemoryUsageWindow::CanShowToolTip(QPoint p) const {
  return !m_menuOpen && m_dragState == 0 && m_ui.canvasWidget->rect().contains(p);
}

void CMemoryUsageWindow::StartToolTipTimer() {
  if (!m_tooltipTimer) {
    m_tooltipTimer = new QTimer(this);
    m_tooltipTimer->setSingleShot(true);
    connect(m_tooltipTimer, &QTimer::timeout, this, &CMemoryUsageWindow::OnTooltipDelayTimeout);
  }
  // Starting a running timer restarts it, so the tooltip waits for 500 ms without a new call.
  m_tooltipTimer->start(kTooltipDelayMs);
}

// The mouse may have moved or a button gone down during the delay, so position and state are read
// anew here instead of being kept from the start of the timer.
void CMemoryUsageWindow::OnTooltipDelayTimeout() {
  const QPoint p = m_ui.canvasWidget->mapFromGlobal(QCursor::pos());
  if (!CanShowToolTip(p) || QApplication::mouseButtons() != Qt::NoButton || !QApplication::activeWindow())
    return;
  ShowToolTipAt(p);
}

// A run of several regions under the point gets the table; otherwise the region hit gets its own
// text. HitTest's result 1, a region found but not under the point, dismisses the tooltip just as
// a miss does. Between lanes LaneTypeAt gives REGION_TYPE_ALL, which FindItem rejects, so HitTest
// decides there.
void CMemoryUsageWindow::ShowToolTipAt(QPoint p) {
  const QPointF m = m_layout.Inverse.map(QPointF(p));
  MEMUSAGE_ITEM item;
  if (m_layout.FindItem(m_layout.LaneTypeAt(m.x()), m_layout.FromAxis(m.y()), 1, &item) == 0 && item.Valid &&
      item.First.ListIndex != item.Last.ListIndex) {
    ShowItemToolTip(item);
    return;
  }
  MEMMAP_REGION r{};
  if (m_layout.HitTest(m, &r, false) == 0)
    ShowRegionToolTip(r);
  else
    CToolTip::GetInstance()->Dismiss();
}

// ---- context menu
// ---------------------------------------------------------------------------------------------

QMenu* CMemoryUsageWindow::CreateContextMenu() {
  // The window is the parent, but OnContextMenuRequested deletes the menu after each use, so that
  // menus do not pile up until the window closes.
  auto* menu = new QMenu(this);
  const auto add = [menu](QAction* a) {
    // An id for which the command table returns no action is left out of the menu.
    if (!a) return;
    menu->addAction(a);
    CPopupMenu::SetCopyPasteIcons(menu);
  };
  add(CmdTable_GetAction(CMD_SET_BREAKPOINT));
  add(CmdTable_GetAction(CMD_CLEAR_BREAKPOINT));
  AddMenuSection(menu, QString());
  for (int id : {CMD_SHOW_SOURCE, CMD_SHOW_DISASSEMBLY, CMD_SHOW_DATA, CMD_SHOW_VALUE_SOURCE,
                 CMD_SHOW_VALUE_DISASSEMBLY, CMD_SHOW_VALUE_DATA})
    add(CmdTable_GetAction(id));
  AddMenuSection(menu, QString());
  add(m_ui.actionMemUsageZoomIn);
  add(m_ui.actionMemUsageZoomOut);
  add(m_ui.actionMemUsageShowAll);
  AddMenuSection(menu, QString());
  add(m_ui.actionMemUsageGotoDialog);
  add(m_ui.actionMemUsageEditSegments);
  AddMenuSection(menu, QString());
  if (GetForm()) add(GetForm()->actionWinShowToolbar);
  return menu;
}

// p is in canvas coordinates, while OnContextMenuRequested expects window coordinates.
void CMemoryUsageWindow::ShowContextMenu(QPoint p) {
  if (m_ui.canvasWidget->contentsRect().contains(p))
    OnContextMenuRequested(m_ui.canvasWidget->mapTo(this, p));
}

void CMemoryUsageWindow::OnContextMenuRequested(QPoint p) {
  if (IsEmpty()) return;
  QMenu* menu = CreateContextMenu();
  // The tooltip timer can still fire while the menu is open; the flag makes CanShowToolTip refuse
  // until the menu has closed.
  m_menuOpen = true;
  CToolTip::GetInstance()->Dismiss();
  CPopupMenu::ExecAt(menu, mapToGlobal(p));
  m_menuOpen = false;
  delete menu;
}

// A menu opened by keyboard appears at the centre of the selection's visible part. With no valid
// selection, or one scrolled out of the draw area, the position in the event is used. The result
// is in window coordinates, as OnContextMenuRequested needs.
QPoint CMemoryUsageWindow::GetContextMenuPos(QContextMenuEvent* event) {
  if (event->reason() != QContextMenuEvent::Mouse && m_selection.Valid) {
    const QRectF r = m_layout.ItemRect(m_selection, false).intersected(QRectF(m_layout.DrawArea));
    if (!r.isEmpty()) {
      const QPointF c = r.center();
      return m_ui.canvasWidget->mapTo(
          this, QPoint(static_cast<int>(std::lround(c.x())), static_cast<int>(std::lround(c.y()))));
    }
  }
  return mapFromGlobal(event->globalPos());
}

// ---- Go To and Edit Regions
// ---------------------------------------------------------------------------------------

QString CMemoryUsageWindow::RunGoToDialog() {
  QPointer<CInputDialog> dialog = new (std::nothrow) CInputDialog(this);
  if (!dialog) return QString();
  Util_SetTitleFromActionText(dialog, m_ui.actionMemUsageGotoDialog->text());
  dialog->setWindowIcon(m_ui.actionMemUsageGotoDialog->icon());
  dialog->GetGroupBox()->setTitle(QStringLiteral("Memory Map Location") + QLatin1Char(':'));
  dialog->GetGroupBox()->setVisible(true);
  dialog->GetLineEdit()->setText(m_goToInput);
  dialog->GetTextEdit()->setPlainText(
      QStringLiteral("Address:        \t\t e.g.  0x20000000\nAddress Range:  \t e.g.  0x20000000,1024\n"
                     "Symbol:         \t\t e.g.  main\nExpression:     \t\t e.g.  (MyStruct*)0x20000000"));
  dialog->GetTextEdit()->setReadOnly(true);
  dialog->GetFrameTextEdit()->setVisible(true);
  const QString text = dialog->GetText();
  m_goToInput = text;
  delete dialog;
  return text;
}

void CMemoryUsageWindow::OnActionGotoDialogTriggered() {
  const QString text = RunGoToDialog();
  if (!text.isEmpty()) CmdTable_ExecuteCommand(CMD_SHOW_MEMORY_MAP, text);
}

void CMemoryUsageWindow::OnActionEditSegmentsTriggered() {
  QPointer<CMemMapConfigDialog> editor =
      new (std::nothrow) CMemMapConfigDialog(qobject_cast<QMainWindow*>(Util_GetMainWindowWidget()));
  if (!editor) {
    Log_Error(QString::fromUtf8(Msg_Format(43, nullptr, 0)));
    return;
  }
  // Must come before exec: the dialog takes its backup when it is shown, and Cancel returns to
  // that backup.
  editor->LoadDefaultRegions();
  Util_CenterOnParent(editor);
  const int result = editor->exec();
  // exec runs an event loop in which the dialog can be destroyed, for instance with its parent;
  // the QPointer is then null and the lists are gone.
  if (!editor) return;
  if (result == QDialog::Accepted) {
    // The accepted lists replace the segments as a whole. Indexes pair m_regions with m_names, and
    // a missing name becomes an empty one through value().
    MemMap_ClearRegions(REGION_TYPE_SEGMENT);
    for (int i = 0; i < editor->m_regions.size(); ++i) {
      MEMMAP_REGION r{};
      r.Start = editor->m_regions[i].Start;
      r.Size = editor->m_regions[i].Size;
      r.Type = REGION_TYPE_SEGMENT;
      // A region the map refuses is skipped and the rest are still tried.
      if (MemMap_AddRegion(&r, editor->m_names.value(i).toUtf8().constData()) != 0) continue;
      MemMap_SortByStart(REGION_TYPE_SEGMENT);
      MemMap_Renumber();
    }
    // Must come before the delete, since the project lines are written from the editor's own
    // lists.
    if (editor->m_pressedButton == QDialogButtonBox::Save) editor->SaveToProject();
    Init();
  }
  delete editor;
}
