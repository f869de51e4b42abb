/*
 * Shows the groups of a proxy's source model as a flat list of check boxes and turns the user's
 * choice back into the proxy's hidden list. FillList has to run first: it walks the model tree,
 * adds the rows, unchecks what the proxy hides and derives the parents' states. A user's change
 * then spreads down to the descendants and back up to the ancestors, and accept collects the
 * unchecked keys. Two maps, from model index to list row and back, tie the flat list to the tree.
 * A file-wide flag keeps the dialog's own check changes from being taken for the user's.
 */
#include "ui/windows/registers/register_filter_dialog.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSpacerItem>

#include <memory>

#include "ui/theme/item_roles.h"
#include "ui/windows/registers/register_proxy_model.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// Set while the dialog changes check states itself, so that OnItemChanged takes only the user's changes.
bool g_programmaticChange = false;

// Raises the flag for the life of a scope. The destructor puts back the earlier value instead of
// false, so an inner guard that ends does not clear the flag for an outer one.
class ProgrammaticChange {
 public:
  ProgrammaticChange() : m_old(g_programmaticChange) { g_programmaticChange = true; }
  ~ProgrammaticChange() { g_programmaticChange = m_old; }

 private:
  bool m_old;
};

// The list code of an item kind; 0 for kinds that are not listed.
int ListCode(int kind) {
  // The codes are not the kind values: REG_KIND_PERIPHERAL is 10, but its code is 7.
  // AddItemsRecursive walks through an item of code 0 without giving it a row.
  switch (kind) {
    case REG_KIND_CPU:
      return 2;
    case REG_KIND_GROUP:
      return 3;
    case REG_KIND_NAMED_GROUP:
      return 4;
    case REG_KIND_PERIPHERALS:
      return 5;
    case REG_KIND_PERIPHERAL_GROUP:
      return 6;
    case REG_KIND_PERIPHERAL:
      return 7;
    default:
      return 0;
  }
}

}  // namespace

CRegisterFilterDialog::CRegisterFilterDialog(QWidget* parent) : QDialog(parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("RegisterFilterDialog"));
  resize(314, 364);
  setWindowTitle(QStringLiteral("Display Registers"));
  auto* grid = new QGridLayout(this);
  grid->setObjectName(QStringLiteral("gridLayout"));
  m_label = new QLabel(QStringLiteral("Select registers to display:"), this);
  m_label->setObjectName(QStringLiteral("label"));
  grid->addWidget(m_label, 0, 0);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("listWidget"));
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows fill a column from top to bottom and go on in the next one; a resize lays them out anew.
  m_list->setWrapping(true);
  m_list->setFlow(QListView::TopToBottom);
  m_list->setResizeMode(QListView::Adjust);
  grid->addWidget(m_list, 1, 0, 1, 2);
  grid->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0, 1, 2);
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  m_buttons->setObjectName(QStringLiteral("buttonBox"));
  grid->addWidget(m_buttons, 3, 1);
  connect(m_buttons, &QDialogButtonBox::accepted, this, &CRegisterFilterDialog::accept);
  // Cancel needs no undo, because the proxy is written in accept alone.
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A provisional cell size, which FillList replaces by one measured from the texts.
  m_list->setGridSize(QSize(70, 15));
  connect(m_list, &QListWidget::itemChanged, this, &CRegisterFilterDialog::OnItemChanged);
}

// An unknown row gives an invalid index, for which SetCheckStateRecursive does nothing.
QModelIndex CRegisterFilterDialog::IndexOfRow(int row) const { return m_indexes.value(row); }

QListWidgetItem* CRegisterFilterDialog::ListItemOf(const QModelIndex& index) const {
  const auto it = m_rows.find(index);
  return it == m_rows.end() ? nullptr : m_list->item(it.value());
}

// Can be called again, as it starts by dropping the old rows and maps. The maps hold plain
// QModelIndex values, which are good only while the source model keeps its structure, so a changed
// model needs another call. A null proxy leaves the list empty.
void CRegisterFilterDialog::FillList(CRegisterProxyModel* proxy) {
  m_proxy = proxy;
  m_list->clear();
  m_rows.clear();
  m_indexes.clear();
  {
    ProgrammaticChange guard;
    int row = 0;
    if (m_proxy && m_proxy->sourceModel()) AddItemsRecursive(QModelIndex(), &row);
    // Cells as wide as the widest text, so that the wrapped columns line up.
    const QFontMetrics metrics(m_list->font());
    QSize cell(56, 4);
    // Starts below zero so that even a text of width 0 sets the cell. A widest text of 100 by 13
    // pixels gives a cell of 156 by 17; the height is taken from the widest text, not from the
    // tallest.
    int widest = -1;
    for (int i = 0; i < m_list->count(); ++i) {
      const QRect r = metrics.boundingRect(m_list->item(i)->text());
      if (r.width() > widest) {
        widest = r.width();
        cell = QSize(r.width() + 56, r.height() + 4);
      }
    }
    m_list->setGridSize(cell);
  }
  if (m_proxy && !m_proxy->GetFilteredItems().isEmpty()) {
    const QStringList& hidden = m_proxy->GetFilteredItems();
    // accept collects only the topmost unchecked items, so each match is unchecked together with
    // its descendants.
    for (int i = 0; i < m_list->count(); ++i)
      if (hidden.contains(m_list->item(i)->data(ROLE_KEY_TEXT).toString()))
        SetCheckStateRecursive(IndexOfRow(i), Qt::Unchecked);
  }
  // The unchecking above went downwards only; this pass brings the ancestors into line.
  UpdateCheckStates(QModelIndex());
}

void CRegisterFilterDialog::AddItemsRecursive(const QModelIndex& index, int* row) {
  const QAbstractItemModel* model = m_proxy->sourceModel();
  const int code = index.isValid() ? ListCode(index.data(ROLE_REG_ITEM_KIND).toInt()) : 0;
  if (code) {
    AddListItem(m_list, index, code);
    m_rows.insert(index, *row);
    m_indexes.insert(*row, index);
    // The counter must match the list's own row numbers: it starts at 0 on the cleared list and
    // goes up once per added row.
    ++*row;
    // Named groups (4) and peripherals (7) end the walk, so the registers below them get no row.
    if (code == 4 || code == 7) return;
  }
  const int rows = model->rowCount(index);
  for (int r = 0; r < rows; ++r) AddItemsRecursive(model->index(r, 0, index), row);
}

void CRegisterFilterDialog::AddListItem(QListWidget* list, const QModelIndex& index, int code) {
  // Four blanks per ancestor show the tree in the flat list: an item with two ancestors gets
  // eight. The indented text is for display; the key text is what gets compared and collected.
  int depth = 0;
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ++depth;
  auto* item = new QListWidgetItem(QString(4 * depth, QLatin1Char(' ')) + index.data().toString());
  item->setData(ROLE_KEY_TEXT, index.data(ROLE_KEY_TEXT));
  item->setData(ROLE_REG_FILTER_CODE, code);
  item->setIcon(index.data(Qt::DecorationRole).value<QIcon>());
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  item->setCheckState(Qt::Checked);
  list->addItem(item);
}

void CRegisterFilterDialog::SetItemCheckState(const QModelIndex& index, Qt::CheckState state) {
  QListWidgetItem* item = ListItemOf(index);
  if (!item || !(item->flags() & Qt::ItemIsUserCheckable)) return;
  ProgrammaticChange guard;
  item->setCheckState(state);
}

void CRegisterFilterDialog::SetCheckStateRecursive(const QModelIndex& index, Qt::CheckState state) {
  SetItemCheckState(index, state);
  const QAbstractItemModel* model = m_proxy ? m_proxy->sourceModel() : nullptr;
  if (!model || !index.isValid()) return;
  const int rows = model->rowCount(index);
  for (int r = 0; r < rows; ++r) SetCheckStateRecursive(model->index(r, 0, index), state);
}

// Works from the leaves up. A parent takes the state of its first listed child and turns partly
// checked at the first one that differs, which later children cannot undo: checked, unchecked,
// unchecked gives checked, partly, partly. An item without listed children keeps its own state.
Qt::CheckState CRegisterFilterDialog::UpdateCheckStates(const QModelIndex& index) {
  QListWidgetItem* own = index.isValid() ? ListItemOf(index) : nullptr;
  Qt::CheckState state = own ? own->checkState() : Qt::Checked;
  const QAbstractItemModel* model = m_proxy ? m_proxy->sourceModel() : nullptr;
  if (!model) return state;
  const int rows = model->rowCount(index);
  bool first = true;
  for (int r = 0; r < rows; ++r) {
    const QModelIndex child = model->index(r, 0, index);
    if (!m_rows.contains(child)) continue;
    const Qt::CheckState childState = UpdateCheckStates(child);
    if (first)
      state = childState;
    else if (childState != state)
      state = Qt::PartiallyChecked;
    first = false;
  }
  if (own && (own->flags() & Qt::ItemIsUserCheckable)) {
    ProgrammaticChange guard;
    own->setCheckState(state);
  }
  return state;
}

void CRegisterFilterDialog::OnItemChanged(QListWidgetItem* item) {
  if (g_programmaticChange || !item || !(item->flags() & Qt::ItemIsUserCheckable)) return;
  const QModelIndex index = IndexOfRow(m_list->row(item));
  // A state other than unchecked counts as checked, so the descendants never receive a partly
  // checked state from here.
  SetCheckStateRecursive(index, item->checkState() == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
  UpdateCheckStates(QModelIndex());
}

void CRegisterFilterDialog::contextMenuEvent(QContextMenuEvent* event) {
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(QStringLiteral("&Select All"), this, &CRegisterFilterDialog::OnActionSelectAllTriggered);
  menu->addAction(QStringLiteral("&Unselect All"), this,
                  &CRegisterFilterDialog::OnActionUnselectAllTriggered);
  // exec returns once the menu is closed, so the menu outlives the action chosen in it.
  menu->exec(event->globalPos());
}

// Parents and children all get the same state, so no UpdateCheckStates pass is needed afterwards.
void CRegisterFilterDialog::SetAllCheckStates(Qt::CheckState state) {
  ProgrammaticChange guard;
  for (int i = 0; i < m_list->count(); ++i) {
    QListWidgetItem* item = m_list->item(i);
    if (item->flags() & Qt::ItemIsUserCheckable) item->setCheckState(state);
  }
}

void CRegisterFilterDialog::OnActionSelectAllTriggered() { SetAllCheckStates(Qt::Checked); }

void CRegisterFilterDialog::OnActionUnselectAllTriggered() { SetAllCheckStates(Qt::Unchecked); }

void CRegisterFilterDialog::CollectUncheckedItems(const QModelIndex& index, QStringList* list) {
  QListWidgetItem* item = index.isValid() ? ListItemOf(index) : nullptr;
  // An unchecked row stands for its whole subtree. With one of a group's three peripherals
  // unchecked, that peripheral's key is collected; with all three unchecked, the group's key
  // alone.
  if (item && item->checkState() == Qt::Unchecked) {
    list->append(item->data(ROLE_KEY_TEXT).toString());
    return;
  }
  // Relies on the parents' states being current: a checked row is taken to have nothing hidden
  // below it. Partly checked rows and unlisted indexes are searched further.
  if (item && item->checkState() == Qt::Checked) return;
  const QAbstractItemModel* model = m_proxy->sourceModel();
  const int rows = model->rowCount(index);
  for (int r = 0; r < rows; ++r) CollectUncheckedItems(model->index(r, 0, index), list);
}

void CRegisterFilterDialog::accept() {
  if (m_proxy && m_proxy->sourceModel()) {
    QStringList hidden;
    CollectUncheckedItems(QModelIndex(), &hidden);
    m_proxy->SetFilteredItems(hidden, false);
  }
  QDialog::accept();
}
