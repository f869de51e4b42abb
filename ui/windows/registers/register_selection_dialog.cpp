/*
 * Lets the user tick registers in a tree and turns the check marks into three process-wide lists.
 * CreateModel builds a temporary model for the dialog's view, the recursive walks set or read its
 * check marks, TakeChoice publishes the lists and DeleteModel drops the model again. The same
 * sequence serves the visible dialog, from showEvent to hideEvent, and the static operations that
 * run without showing it. The check marks sit on items shared with the register window's model, so
 * they outlive the temporary model and have to be cleared where an earlier choice must not count.
 */
#include "ui/windows/registers/register_selection_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "commands/command_registry.h"
#include "ui/framework/filter_header.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

constexpr int kMaxDepth = 100;
constexpr int kCheckColumn = REG_COLUMN_AUTO;
constexpr int kPathRole = 48;
constexpr int kEntryRowRole = 62;

// The view belongs to the dialog's widget tree, and the QPointer turns null when it is destroyed.
// The model is a plain pointer that exists only between CreateModel and DeleteModel, so the walks
// test it first.
QPointer<CTreeView> g_view;
CRegistersDataModel* g_model = nullptr;

// Holds for registers directly under a group or named group. Registers of a peripheral fail the
// test; CollectMemoryRanges handles those, so the two collectors never take the same register.
bool IsInCpuGroup(const CRegisterItem* item) {
  return item && item->IsRegister() && item->Parent &&
         (item->Parent->Kind == REG_KIND_GROUP || item->Parent->Kind == REG_KIND_NAMED_GROUP);
}

}  // namespace

QList<U32> CRegisterSelectionDialog::s_SelectedRegisterKeys;
QList<ADDR_RANGE> CRegisterSelectionDialog::s_SelectedMemoryRanges;
QStringList CRegisterSelectionDialog::s_SelectedPaths;

CRegisterSelectionDialog::CRegisterSelectionDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RegisterSelectionDialog"));
  resize(693, 623);
  setWindowTitle(QStringLiteral("Select Registers"));
  ui.verticalLayout_2 = new QVBoxLayout(this);
  ui.verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  ui.verticalLayout_2->setContentsMargins(8, 8, 8, 8);
  ui.frame = new QFrame(this);
  ui.frame->setObjectName(QStringLiteral("frame"));
  ui.frame->setFrameShape(QFrame::StyledPanel);
  ui.frame->setFrameShadow(QFrame::Sunken);
  ui.verticalLayout = new QVBoxLayout(ui.frame);
  ui.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  ui.verticalLayout->setSpacing(0);
  ui.verticalLayout->setContentsMargins(0, 0, 0, 0);
  ui.filterHeader = new CFilterHeaderView(ui.frame);
  ui.filterHeader->setObjectName(QStringLiteral("filterHeader"));
  ui.filterHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  ui.filterHeader->setFocusPolicy(Qt::StrongFocus);
  ui.verticalLayout->addWidget(ui.filterHeader);
  ui.verticalLayout_2->addWidget(ui.frame);
  ui.verticalLayout_2->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
  ui.buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
  ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
  ui.verticalLayout_2->addWidget(ui.buttonBox);
  setTabOrder(ui.filterHeader, ui.buttonBox);

  CmdTable_RegisterActions(this);
  Util_ApplyDialogStyle(this);
  auto* view = new CTreeView(ui.filterHeader, true);
  ui.filterHeader->SetTreeView(view);
  view->setSortingEnabled(false);
  view->header()->setObjectName(objectName());
  ui.filterHeader->ClearFilters();
  ui.filterHeader->SetFilterBarVisible(false);
  ui.filterHeader->UpdateValueBarVisibility();
  // Focus given to the header goes on to the tree's viewport, so the keyboard works on the rows
  // when the dialog opens.
  ui.filterHeader->setFocusProxy(view->viewport());
  // Select all and unselect all in the tree's menu work on this view.
  Util_SetTopLevelCheckStateView(view);
  auto* selectAll = new QAction(QStringLiteral("Select All"), this);
  selectAll->setObjectName(QStringLiteral("actionSelectAll"));
  auto* unselectAll = new QAction(QStringLiteral("Unselect All"), this);
  unselectAll->setObjectName(QStringLiteral("actionUnselectAll"));
  connect(selectAll, &QAction::triggered, this, &CRegisterSelectionDialog::OnActionSelectAllTriggered);
  connect(unselectAll, &QAction::triggered, this, &CRegisterSelectionDialog::OnActionUnselectAllTriggered);
  view->addAction(selectAll);
  view->addAction(unselectAll);
  view->setContextMenuPolicy(Qt::ActionsContextMenu);

  ui.buttonBox->clear();
  ui.buttonBox->addButton(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
  ui.buttonBox->addButton(QDialogButtonBox::Ok);
  ui.buttonBox->addButton(QDialogButtonBox::Cancel);
  g_view = view;
}

CRegisterSelectionDialog::~CRegisterSelectionDialog() {
  // The model goes first, while g_view still points to the view that has to be detached from it.
  DeleteModel();
  g_view = nullptr;
}

CTreeView* CRegisterSelectionDialog::GetTreeView() { return g_view; }
CRegistersDataModel* CRegisterSelectionDialog::GetDialogModel() { return g_model; }

void CRegisterSelectionDialog::DeleteModel() {
  CRegistersDataModel* model = GetDialogModel();
  if (!model) return;
  // The view lets go of the model before the delete, and only if it still shows this one. Clearing
  // g_model ahead of the delete keeps GetDialogModel from handing out a dying object.
  if (CTreeView* view = GetTreeView(); view && view->model() == model) view->setModel(nullptr);
  g_model = nullptr;
  delete model;
}

// Replaces any earlier dialog model. It leaves g_model null when no dialog exists or no register
// window has set a shared model; callers must be ready for that.
void CRegisterSelectionDialog::CreateModel() {
  DeleteModel();
  if (!g_view) return;
  CRegisterWindow::UpdateRegisterModel();
  CRegistersDataModel* source = CRegistersDataModel::GetInstance();
  if (!source) return;
  // Without description files the loaded core's registers stand in for the CPU group.
  if (source->GetFileList().isEmpty() && source->GetTopLevelItems().isEmpty())
    source->BuildCoreRegisterGroup();
  g_model = new CRegistersDataModel(g_view, *source);
  g_model->SetSelectionMode(true);
  g_view->setModel(g_model);
  g_view->setColumnHidden(REG_COLUMN_VALUE, true);
  g_view->setColumnHidden(kCheckColumn, false);
  QHeaderView* header = g_view->header();
  // swapSections works on visual positions, so repeating it would undo the first swap. The test
  // leaves a header alone that already starts with the check column.
  if (header->visualIndex(kCheckColumn) != 0) header->swapSections(REG_COLUMN_NAME, kCheckColumn);
  g_view->setCurrentIndex(g_view->indexAt(QPoint(0, 0)));
}

void CRegisterSelectionDialog::CheckAllCpuRegisters(const QModelIndex& index, int depth) {
  if (!g_model || depth > kMaxDepth) return;
  const CRegisterItem* item = CRegistersDataModel::ItemOf(index);
  if (index.isValid() && item && item->IsRegister()) {
    // Stricter than CollectCpuRegisterKeys: the register must also pass IsCpuRegister. Other
    // registers of a CPU group are thus not ticked by default, yet are collected if they carry a
    // check mark.
    if (IsInCpuGroup(item) && CRegistersDataModel::IsCpuRegister(item))
      g_model->setData(index.siblingAtColumn(kCheckColumn), Qt::Checked, Qt::CheckStateRole);
    // A register ends the descent, so its fields are not visited.
    return;
  }
  for (int row = 0, n = g_model->rowCount(index); row < n; ++row)
    CheckAllCpuRegisters(g_model->index(row, 0, index), depth + 1);
}

void CRegisterSelectionDialog::CollectCpuRegisterKeys(const QModelIndex& index, QList<U32>* list, int depth) {
  if (!g_model || depth > kMaxDepth) return;
  const CRegisterItem* item = CRegistersDataModel::ItemOf(index);
  if (index.isValid() && item && item->IsRegister()) {
    // Keys go by the group kind, not the register class: a system register of a CPU group counts too.
    if (IsInCpuGroup(item) && item->Selected) list->append(g_model->GetRegisterKey(item));
    return;
  }
  for (int row = 0, n = g_model->rowCount(index); row < n; ++row)
    CollectCpuRegisterKeys(g_model->index(row, 0, index), list, depth + 1);
}

void CRegisterSelectionDialog::CollectMemoryRanges(const QModelIndex& index, QList<ADDR_RANGE>* list,
                                                   int depth) {
  if (!g_model || depth > kMaxDepth) return;
  const CRegisterItem* item = CRegistersDataModel::ItemOf(index);
  if (index.isValid() && item && item->IsRegister()) {
    if (item->Parent && item->Parent->Kind == REG_KIND_PERIPHERAL && item->Selected) {
      const U64 address = item->Parent->BaseAddress + item->AddressOffset;
      // Whole bytes: 32 bits give 4, and anything below 8 bits gives 0.
      U64 size = item->BitSize >= 8 ? item->BitSize / 8 : 0;
      // Keeps the range from wrapping past the top of the 64-bit space. At address
      // 0xFFFFFFFFFFFFFFFC, 4 bytes still fit (3 is not above 3), while 8 bytes do not (7 is above
      // 3) and the size becomes 0. The entry is appended in both cases.
      if (size != 0 && size - 1 > ~0ull - address) size = 0;
      list->append({address, size});
    }
    return;
  }
  for (int row = 0, n = g_model->rowCount(index); row < n; ++row)
    CollectMemoryRanges(g_model->index(row, 0, index), list, depth + 1);
}

// Records the topmost checked rows only. A fully checked peripheral adds its own path and the walk
// stops there; a partially checked one adds nothing itself and is searched further; an unchecked
// row, or one without a check state, is skipped with all that lies below it.
void CRegisterSelectionDialog::CollectCheckedPaths(const QModelIndex& index, QStringList* list, int depth) {
  if (!g_model || depth > kMaxDepth) return;
  if (index.isValid()) {
    const QVariant state = g_model->data(index.siblingAtColumn(kCheckColumn), Qt::CheckStateRole);
    if (!state.isValid()) return;
    const int s = state.toInt();
    if (s == Qt::Checked) {
      list->append(g_model->data(index.siblingAtColumn(0), kPathRole).toString());
      return;
    }
    if (s != Qt::PartiallyChecked) return;
  }
  for (int row = 0, n = g_model->rowCount(index); row < n; ++row)
    CollectCheckedPaths(g_model->index(row, 0, index), list, depth + 1);
}

// The reverse of CollectCheckedPaths. The caller's list is consumed: each path found is removed,
// which lets the walk stop as soon as none is left. Callers therefore pass a copy.
void CRegisterSelectionDialog::ApplyCheckedPaths(const QModelIndex& index, QStringList* list, int depth) {
  if (!g_model || depth > kMaxDepth || list->isEmpty()) return;
  if (index.isValid()) {
    const QString path = g_model->data(index.siblingAtColumn(0), kPathRole).toString();
    const int found = list->indexOf(path);
    if (found >= 0) {
      g_model->setData(index.siblingAtColumn(kCheckColumn), Qt::Checked, Qt::CheckStateRole);
      list->removeAt(found);
      return;
    }
    const CRegisterItem* item = CRegistersDataModel::ItemOf(index);
    // Nothing below a register is searched, so a path that names a field matches no row.
    if (item && item->IsRegister()) return;
  }
  for (int row = 0, n = g_model->rowCount(index); row < n && !list->isEmpty(); ++row)
    ApplyCheckedPaths(g_model->index(row, 0, index), list, depth + 1);
}

void CRegisterSelectionDialog::TakeChoice() {
  // All three lists are gathered before any is published. Without a model the walks add nothing,
  // and the previous choice is replaced by empty lists.
  QList<U32> keys;
  QList<ADDR_RANGE> ranges;
  QStringList paths;
  CollectCpuRegisterKeys(QModelIndex(), &keys, 0);
  CollectMemoryRanges(QModelIndex(), &ranges, 0);
  CollectCheckedPaths(QModelIndex(), &paths, 0);
  s_SelectedRegisterKeys = keys;
  s_SelectedMemoryRanges = ranges;
  s_SelectedPaths = paths;
}

void CRegisterSelectionDialog::SelectDefaultRegisters() {
  CreateModel();
  CheckAllCpuRegisters(QModelIndex(), 0);
  TakeChoice();
  DeleteModel();
}

// Sets the top-level rows only and relies on the model to carry the state down to their children.
void CRegisterSelectionDialog::UncheckAll() {
  if (!g_model) return;
  for (int row = 0, n = g_model->rowCount(); row < n; ++row)
    g_model->setData(g_model->index(row, kCheckColumn), Qt::Unchecked, Qt::CheckStateRole);
}

void CRegisterSelectionDialog::SetSelectedPaths(const QStringList& paths) {
  CreateModel();
  // Check marks left on the shared items by an earlier choice would join the user's saved one.
  UncheckAll();
  QStringList copy = paths;
  ApplyCheckedPaths(QModelIndex(), &copy, 0);
  TakeChoice();
  DeleteModel();
}

void CRegisterSelectionDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The model is rebuilt at each showing, since hideEvent deletes it, and the check marks are then
  // restored from the saved paths rather than from what the items still carry.
  CreateModel();
  if (g_model) {
    UncheckAll();
    if (!s_SelectedPaths.isEmpty()) {
      QStringList copy = s_SelectedPaths;
      ApplyCheckedPaths(QModelIndex(), &copy, 0);
    }
  }
  Util_CenterOnParent(this);
  if (!g_view || !g_model) return;
  const int w = g_view->width();
  for (int row = 0, n = g_model->rowCount(); row < n; ++row) {
    const QModelIndex index = g_model->index(row, 0);
    // Rows that report true for this role stay collapsed; the other top-level rows are opened.
    if (!g_model->data(index, kEntryRowRole).toBool()) g_view->expand(index);
  }
  g_view->setCurrentIndex(g_view->indexAt(QPoint(0, 0)));
  QHeaderView* header = g_view->header();
  // The four shares add up to the view's width: at 600 pixels they are 60, 180, 120 and 240.
  header->resizeSection(kCheckColumn, w * 10 / 100);
  header->resizeSection(REG_COLUMN_NAME, w * 30 / 100);
  header->resizeSection(REG_COLUMN_ADDRESS, w * 20 / 100);
  header->resizeSection(REG_COLUMN_DESCRIPTION, w * 40 / 100);
}

void CRegisterSelectionDialog::hideEvent(QHideEvent* event) {
  DeleteModel();
  QDialog::hideEvent(event);
}

void CRegisterSelectionDialog::OnButtonOkClicked() {
  m_clickedButton = QDialogButtonBox::Ok;
  // Must come before accept(): accepting hides the dialog, hideEvent deletes the model, and the
  // check marks could no longer be read.
  TakeChoice();
  accept();
}

void CRegisterSelectionDialog::OnButtonSaveToProjectClicked() {
  m_clickedButton = QDialogButtonBox::Save;
  TakeChoice();
  accept();
}

void CRegisterSelectionDialog::OnButtonCancelClicked() {
  // TakeChoice is not called, so the three lists keep the previous choice.
  m_clickedButton = QDialogButtonBox::Cancel;
  reject();
}

void CRegisterSelectionDialog::OnActionSelectAllTriggered() { Util_SetTopLevelCheckState(true); }

void CRegisterSelectionDialog::OnActionUnselectAllTriggered() { Util_SetTopLevelCheckState(false); }
