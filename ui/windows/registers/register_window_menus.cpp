// The register window's presentation: the refresh-rate submenu, display formats (fields share one format
// of their own), writing a field by its enumerated values, the change baseline of a register just
// expanded, the Show commands' arguments, the context and header menus, and the title and name.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>

#include <memory>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/ctype_info.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/item_roles.h"
#include "ui/widgets/context_menu.h"
#include "ui/windows/registers/register_proxy_model.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// Ties the current row of a register tree to the format, Show and refresh-rate actions, and builds
// the window's menus and title from it. Most methods turn the view's current index into a model
// item and branch on whether it is a register, a field or neither. GetCurrentItemAddress reduces
// that item to one number, which UpdateActions turns into command arguments and visibility.
// BuildContextMenu calls UpdateActions before it adds those commands, since the actions live in
// the command table and not in the menu. Indexes from the view pass through MapToSourceIndex
// before the model sees them.
int Command(const char* name) { return CmdTable_FindCommandId(QLatin1String(name)); }

bool PrefSet(I32 id) { return App_GetSysVarValue(id, 0) != 0; }

}  // namespace

// ---- refresh-rate submenu

QMenu* CRegisterWindow::CreateRefreshRateMenu(QComboBox* combo) {
  // The menu has no parent yet, so the caller must adopt or delete it; the action group goes with
  // it. A null combo gives an empty menu.
  auto* menu = new QMenu(QStringLiteral("Re&fresh Rate"));
  auto* group = new QActionGroup(menu);
  for (int i = 0; combo && i < combo->count(); ++i) {
    QAction* action = menu->addAction(combo->itemText(i));
    action->setCheckable(true);
    action->setChecked(i == combo->currentIndex());
    group->addAction(action);
  }
  connect(menu, &QMenu::triggered, this, &CRegisterWindow::OnSamplingFreqMenuActionTriggered);
  return menu;
}

void CRegisterWindow::OnSamplingFreqMenuActionTriggered(QAction* action) {
  if (!m_toolBar || !m_rateCombo) return;
  // The actions were added in the order of the combo's entries, so the position in the menu is the
  // combo index: the third action selects index 2. An action whose parent is no menu gives -1,
  // which clears the selection.
  auto* menu = action ? qobject_cast<QMenu*>(action->parent()) : nullptr;
  m_rateCombo->setCurrentIndex(menu ? static_cast<int>(menu->actions().indexOf(action)) : -1);
}

// ---- display formats and fields

void CRegisterWindow::OnDisplayFormatChanged(int format) {
  const CRegisterItem* item = CRegistersDataModel::ItemOf(CurrentModelIndex());
  // All fields share one format kept in the model, so a change made on a field leaves the window's
  // own format alone.
  if (item && item->IsField()) {
    m_registers->SetBitFieldDisplayFormat(static_cast<U8>(format));
  } else {
    CWindow::OnDisplayFormatChanged(format);
    UpdateActions();
    // Formats set on single rows are dropped here, so that the new default takes effect on them as
    // well.
    m_registers->ClearRowValues(ROLE_DISPLAY_FORMAT);
    m_registers->SetDefaultDisplayFormat(format);
    Repaint();
  }
  if (m_treeView) m_treeView->viewport()->update();
}

void CRegisterWindow::OnDropDownItemSelected(QModelIndex index, int item, QString) {
  const QModelIndex source = MapToSourceIndex(index);
  const CRegisterItem* field = CRegistersDataModel::ItemOf(source);
  if (!field || !field->IsField() || item < 0 || item >= field->ValueTexts.size()) return;
  // An entry stands for the number its text begins with, whatever the order of the values.
  const QString text = field->ValueTexts.at(item).toString().trimmed();
  qsizetype digits = 0;
  while (digits < text.size() && text.at(digits).isDigit()) ++digits;
  bool ok = false;
  // An entry reading "3: Output" gives 3. Text without leading digits fails the conversion and
  // nothing is written.
  const U64 value = text.left(digits).toULongLong(&ok);
  if (!ok) return;
  int format = 0, count = 0;
  // The number is passed on as edit text, as if typed into the value cell, so it is first
  // formatted the way that row shows its values.
  m_registers->GetRowFormat(source, field, &format, &count);
  const U32 low = static_cast<U32>(value);
  const QString valueText = Util_ValueToText(&low, 0, C_BASE_TYPE_UINT, format, count, false, false);
  m_registers->setData(source.siblingAtColumn(REG_COLUMN_VALUE), valueText, Qt::EditRole);
}

void CRegisterWindow::OnItemExpanded(QModelIndex index) {
  CModelViewWindow::OnItemExpanded(index);
  const QModelIndex source = MapToSourceIndex(index);
  const CRegisterItem* item = CRegistersDataModel::ItemOf(source);
  if (!item || !item->IsRegister()) return;
  // Child rows hang under the name column, whichever column the expanded index came from.
  const QModelIndex name = source.siblingAtColumn(REG_COLUMN_NAME);
  for (int row = 0; row < m_registers->rowCount(name); ++row) {
    const QModelIndex child = m_registers->index(row, REG_COLUMN_NAME, name);
    if (!child.isValid()) continue;
    // The fields of a register just opened start unchanged.
    m_registers->setData(child, m_registers->data(child, ROLE_SORT_VALUE), ROLE_LAST_VALUE);
    m_registers->setData(child, 4, ROLE_CHANGE_LEVEL);
  }
}

// ---- current item and commands

U64 CRegisterWindow::GetCurrentItemAddress(bool* valid) {
  bool ok = false;
  U64 value = 0;
  const CRegisterItem* item = CRegistersDataModel::ItemOf(CurrentModelIndex());
  if (item && item->IsRegister()) {
    // A memory-mapped register yields the address it lies at; any other register yields its
    // contents, which may themselves be an address.
    if (item->Parent && item->Parent->Kind == REG_KIND_PERIPHERAL)
      value = CRegistersDataModel::GetItemAddress(item, &ok);
    else
      value = m_registers->GetContextRegisterValue(item, &ok);
  } else if (item && item->IsField() && item->Parent && item->Parent->IsRegister()) {
    const U64 reg = m_registers->GetContextRegisterValue(item->Parent, &ok);
    // With a mask of 0x30 and Lsb 4, a register value of 0x25 gives 0x20 >> 4 = 2. Limiting the
    // shift to 63 keeps it defined for a 64-bit value.
    value = (reg & item->Mask) >> (item->Lsb & 63);
  }
  if (valid) *valid = ok;
  // Zero is also a possible result, so callers must look at valid to tell it from a failure.
  return ok ? value : 0;
}

void CRegisterWindow::UpdateActions() {
  if (!m_registers) return;
  CModelViewWindow::UpdateActions();
  bool valid = false;
  const U64 v = GetCurrentItemAddress(&valid);
  const U32 alignment = std::max<U32>(Core::GetStaticInfo().InstAlignment, 1);
  // Rounds down to an instruction boundary: 0x101 with alignment 2 becomes 0x100. The all-ones
  // value is kept as it is, and the minimum alignment of 1 avoids a division by zero.
  const U64 a = v == ~0ull ? v : v - v % alignment;
  const CRegisterItem* item = CRegistersDataModel::ItemOf(CurrentModelIndex());
  const bool field = item && item->IsField();
  if (field) {
    const U8 format = m_registers->GetBitFieldDisplayFormat();
    CWindowForm* form = GetForm();
    form->actionWinSetDisplayFormatAuto->setChecked(format == DISPLAY_FORMAT_DEFAULT);
    form->actionWinSetDisplayFormatBinary->setChecked(format == DISPLAY_FORMAT_BINARY);
    form->actionWinSetDisplayFormatChar->setChecked(format == DISPLAY_FORMAT_CHAR);
    form->actionWinSetDisplayFormatDec->setChecked(format == DISPLAY_FORMAT_DEC);
    form->actionWinSetDisplayFormatHex->setChecked(format == DISPLAY_FORMAT_HEX);
  }
  const int data = Command("Show.Data"), source = Command("Show.Source"),
            disassembly = Command("Show.Disassembly");
  // A field's value is a few bits of a register and no address, so the Show commands are hidden
  // for it.
  const bool usable = valid && !field;
  if (usable) {
    const U32 addrSize = std::max<U32>(Core::GetStaticInfo().AddrSize, 4);
    const QString vText = Util_FormatHex(v, static_cast<int>(2 * addrSize), true, false, false);
    const QString aText = Util_FormatHex(a, static_cast<int>(2 * addrSize), true, false, false);
    // Data is shown from the exact value, while source and disassembly use the aligned one.
    CmdTable_SetActionArgVariants(data, vText, QStringLiteral("0x") + QString::number(addrSize, 16));
    CmdTable_SetActionArgVariants(source, aText);
    CmdTable_SetActionArgVariants(disassembly, aText);
  }
  // Source needs more than a usable value: the aligned address must be nonzero and have a source
  // location.
  if (QAction* act = CmdTable_GetAction(source)) act->setVisible(usable && a != 0 && ELFW_HasSrcLocAt(a));
  if (QAction* act = CmdTable_GetAction(data)) act->setVisible(usable);
  if (QAction* act = CmdTable_GetAction(disassembly)) act->setVisible(usable);
}

// ---- menus

QList<QAction*> CRegisterWindow::GetHeaderMenuActions() {
  m_headerSeparatorCount = 0;
  QList<QAction*> actions;
  actions << AddHeaderMenuSeparator() << GetForm()->actionWinShowToolbar;
  if (!PrefSet(PREF_FILTER_BARS_DISABLED)) actions << actionToggleFilterBar;
  actions << AddHeaderMenuSeparator() << GetForm()->actionWinExport;
  return actions;
}

QMenu* CRegisterWindow::BuildContextMenu() {
  if (IsEmpty() || !m_treeView) return nullptr;
  auto* menu = new QMenu(this);
  const QModelIndex current = CurrentModelIndex();
  // Without a current item the menu offers the window's display format instead of the item's.
  if (!CRegistersDataModel::ItemOf(current)) {
    AddDisplayFormatMenu(menu);
  } else {
    UpdateActions();
    for (const char* name : {"Show.Source", "Show.Disassembly", "Show.Data"})
      if (QAction* action = CmdTable_GetAction(Command(name))) menu->addAction(action);
    menu->addSection(QString());
    AddItemDisplayFormatMenu(QPoint(), menu);
  }
  QMenu* rates = CreateRefreshRateMenu(m_rateCombo);
  // Setting the parent without passing the flags would reset them, and the submenu would no longer
  // be a popup window. From here on the context menu owns it.
  rates->setParent(menu, rates->windowFlags());
  menu->addMenu(rates);
  menu->addSection(QString());
  AddExpandActionsToMenu(menu);
  menu->addSection(QString());
  menu->addAction(m_actionAddSvdFile);
  menu->addAction(m_actionFilterDialog);
  AddHeaderActionsToMenu(menu);
  return menu;
}

void CRegisterWindow::OnContextMenuRequested(QPoint pos) {
  // The menu is also a child of the window, so without this owner each right click would leave one
  // behind until the window closes.
  std::unique_ptr<QMenu> menu(BuildContextMenu());
  if (!menu || menu->isEmpty()) return;
  CPopupMenu::ExecAt(menu.get(), m_treeView->viewport()->mapToGlobal(pos));
}

// ---- title and names

QString CRegisterWindow::GetFrameContextText(bool) {
  CDevice* dev = CDevice::GetInstance();
  if (dev->IsConnected() && !dev->IsHaltedFlag()) return QString();
  const CCallStack* stack = CCallStack::GetInstance();
  // The text is empty while a connected target runs or no frame context is active; otherwise it is
  // the frame's function name, or its PC in hex when the function is unknown and the PC is valid.
  if (!CRegistersDataModel::IsFrameContextActive()) return QString();
  const CCallFrame& frame = stack->GetSelectedFrame();
  if (frame.Function) return ELFW_GetSymbolDisplayName(frame.Function);
  if (frame.PCStatus != 0 || frame.PC == ~0ull) return QString();
  const U32 addrSize = std::max<U32>(Core::GetStaticInfo().AddrSize, 4);
  const bool group = App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 0) != 0;
  return Util_FormatHex(frame.PC, static_cast<int>(2 * addrSize), false, group, false);
}

void CRegisterWindow::UpdateWindowTitle() {
  const QString context = GetFrameContextText(true);
  // Gives "Registers 1 @ main" with a frame context, else the display name with its list of
  // groups.
  SetWindowTitle(context.isEmpty() ? GetDisplayName() : GetName() + QStringLiteral(" @ ") + context);
}

QString CRegisterWindow::GetDisplayName() {
  QStringList names;
  if (m_registerProxy) {
    // Reads the proxy's top rows, so groups hidden by the filter are left out; a repeated name is
    // listed once.
    for (int row = 0; row < m_registerProxy->rowCount(); ++row) {
      const QString text = m_registerProxy->index(row, REG_COLUMN_NAME).data().toString();
      if (!text.isEmpty() && !names.contains(text)) names << text;
    }
  }
  if (names.isEmpty()) return GetName();
  return GetName() + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void CRegisterWindow::SetName(QString name) {
  setObjectName(name);
  if (QWidget* dock = parentWidget()) dock->setObjectName(name);
  UpdateWindowTitle();
}

bool CRegisterWindow::IsMatched(QString name) {
  // The bare name stands for a window whose name contains the current window count: with two
  // windows open, "Registers 2" answers to it.
  if (name == QLatin1String("Registers"))
    return GetName().contains(QString::number(GetRegisterWindowCount()));
  return CModelViewWindow::IsMatched(name);
}

QModelIndex CRegisterWindow::FindItem(QString text, Qt::CaseSensitivity cs) {
  const CRegisterItem* item = m_registers->FindItem(text, cs);
  // The index belongs to the register model, not to the proxy that the view shows.
  return item ? m_registers->IndexOf(item) : QModelIndex();
}
