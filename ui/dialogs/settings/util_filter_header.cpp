/*
 * Lays a row of filter editors under the sections of a list's header and keeps it aligned while
 * columns are resized, moved, scrolled, hidden or shown. The editors are children of the header,
 * stored by logical column, and sit in a bottom viewport margin that updateGeometries reserves.
 * Layout changes end in AdjustPositions, which reads m_filterShown and m_lastVisiblePos, so both
 * must be current before it runs. Edits end in OnEditorChanged, which only emits a signal; a
 * listener reads the texts back through GetEditorText.
 */
#include "ui/dialogs/settings/util_filter_header.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

#include "ui/widgets/context_menu.h"

// The editors exist at once but stay hidden, because m_filterShown starts false. No model is set
// yet, so there are no sections and the closing recount gives 0 visible columns and position -1;
// sectionCountChanged repeats it once sections appear.
UtilFilterHeader::UtilFilterHeader(QAbstractItemView* list, int columnCount, const QSet<int>& comboColumns)
    : QHeaderView(Qt::Horizontal, list), m_list(list) {
  setSectionsMovable(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  m_filterAction = new QAction(tr("Filter"), this);
  m_filterAction->setCheckable(true);
  connect(m_filterAction, &QAction::toggled, this, &UtilFilterHeader::OnToggleFilter);

  for (int column = 0; column < std::max(0, columnCount); ++column) {
    QWidget* editor = nullptr;
    if (comboColumns.contains(column)) {
      auto* combo = new QComboBox(this);
      combo->setEditable(true);
      connect(combo, &QComboBox::editTextChanged, this, &UtilFilterHeader::OnEditorChanged);
      editor = combo;
    } else {
      auto* line = new QLineEdit(this);
      connect(line, &QLineEdit::textChanged, this, &UtilFilterHeader::OnEditorChanged);
      editor = line;
    }
    editor->hide();
    m_editors.append(editor);
  }

  connect(this, &QHeaderView::sectionResized, this, &UtilFilterHeader::AdjustPositions);
  connect(this, &QHeaderView::sectionMoved, this, &UtilFilterHeader::OnSectionMoved);
  connect(this, &QHeaderView::sectionCountChanged, this, &UtilFilterHeader::RecountVisibleColumns);
  connect(this, &QWidget::customContextMenuRequested, this, &UtilFilterHeader::OnContextMenu);
  if (list && list->horizontalScrollBar())
    connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this, &UtilFilterHeader::AdjustPositions);
  RecountVisibleColumns();
}

UtilFilterHeader::UtilFilterHeader(QAbstractItemView* list, OPTIONS options)
    : QHeaderView(Qt::Horizontal, list), m_list(list) {
  m_editorSpacing = 4;
  m_filterShown = (options & OPT_FILTER_SHOWN) != 0;
  m_filterMenuEnabled = (options & OPT_FILTER_TOGGLE_IN_MENU) != 0;
  m_columnMenuEnabled = (options & OPT_COLUMN_TOGGLES_IN_MENU) != 0;
  m_liveLineEdits = (options & OPT_LIVE_LINE_EDITS) != 0;
  m_filterAction = new QAction(tr("Filter"), this);
  m_filterAction->setCheckable(true);
  // Set before toggled is connected, so the initial state does not run OnToggleFilter on a
  // half-built header.
  m_filterAction->setChecked(m_filterShown);
  connect(m_filterAction, &QAction::toggled, this, &UtilFilterHeader::OnToggleFilter);
  connect(this, &QHeaderView::sectionResized, this, &UtilFilterHeader::AdjustPositions);
  connect(this, &QHeaderView::sectionMoved, this, &UtilFilterHeader::OnSectionMoved);
  connect(this, &QHeaderView::sectionCountChanged, this, &UtilFilterHeader::RecountVisibleColumns);
  // Qt emits customContextMenuRequested only under the custom policy, so without this option the
  // connection below stays idle until the policy is set elsewhere.
  if (options & OPT_OWN_CONTEXT_MENU) setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &UtilFilterHeader::OnContextMenu);
  if (list && list->horizontalScrollBar())
    connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this, &UtilFilterHeader::AdjustPositions);
}

QWidget* UtilFilterHeader::NewLineEdit() {
  auto* line = new QLineEdit(this);
  line->setPlaceholderText(tr("Filter"));
  // QLineEdit emits editingFinished on Return too, so one Return reaches OnEditorChanged twice.
  // Listeners must accept a repeated signal with unchanged text.
  connect(line, &QLineEdit::returnPressed, this, &UtilFilterHeader::OnEditorChanged);
  connect(line, &QLineEdit::editingFinished, this, &UtilFilterHeader::OnEditorChanged);
  if (m_liveLineEdits) connect(line, &QLineEdit::textChanged, this, &UtilFilterHeader::OnEditorChanged);
  line->setVisible(m_filterShown);
  return line;
}

void UtilFilterHeader::CreateEditors() {
  constexpr int kColumns = 5;
  if (m_editors.size() >= kColumns) return;
  while (m_editors.size() < kColumns) m_editors.append(NewLineEdit());
  // The new editors need places first; then updateGeometries enlarges the margin, since
  // ReservedHeight counted an editor height of 0 while the list was empty.
  RecountVisibleColumns();
  updateGeometries();
}

void UtilFilterHeader::SetFilterItems(int column, const QStringList& values, const QString& preselect,
                                      const QList<QIcon>& icons, const QVariantList& data) {
  if (column < 0 || column >= m_editors.size()) return;
  auto* combo = qobject_cast<QComboBox*>(m_editors[column]);
  if (combo) {
    // Clearing would otherwise announce a filter change for each intermediate state.
    const QSignalBlocker quiet(combo);
    combo->clear();
  } else {
    // The line edit goes together with its text, so a filter typed there is lost when the column
    // becomes a combo box.
    delete m_editors[column];
    combo = new QComboBox(this);
    combo->setEditable(true);
    combo->setAutoFillBackground(true);
    combo->view()->setTextElideMode(Qt::ElideNone);
    connect(combo, &QComboBox::currentIndexChanged, this, &UtilFilterHeader::OnEditorChanged);
    connect(combo, &QComboBox::editTextChanged, this, &UtilFilterHeader::OnEditorChanged);
    combo->setVisible(m_filterShown);
    m_editors[column] = combo;
  }
  if (!values.isEmpty()) {
    // Adding the first entry makes it current in the combo box. Blocking keeps that silent, so
    // filling alone never announces a filter change.
    const QSignalBlocker quiet(combo);
    combo->addItem(QString());
    // Icons and data are taken only when there is exactly one per value: 3 values with 2 icons
    // show no icon at all, rather than icons on the wrong entries.
    const bool withIcons = icons.size() == values.size();
    const bool withData = data.size() == values.size();
    for (int i = 0; i < values.size(); ++i)
      combo->addItem(withIcons ? icons[i] : QIcon(), values[i], withData ? data[i] : QVariant());
  }
  QAbstractItemView* list = combo->view();
  // Widens the popup to its longest entry plus the scroll bar, as eliding is off. With a hint of
  // 120 and a scroll bar of 17 the minimum is 120 + 17 + 4 = 141.
  list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() + 4);
  AdjustPositions();
  if (!preselect.isEmpty()) {
    const int found = combo->findText(preselect, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Runs with signals unblocked, so a preselection that is found announces the filter change.
    // One that is not found leaves the empty entry current and stays silent.
    if (found >= 0) combo->setCurrentIndex(found);
  }
}

// A column without an editor gives a null widget, which both casts pass on as null, so the result
// is an empty string.
QString UtilFilterHeader::GetEditorText(int column) const {
  QWidget* editor = GetEditor(column);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentText();
  return QString();
}

void UtilFilterHeader::RecountVisibleColumns() {
  m_visibleCount = count() - hiddenSectionCount();
  m_lastVisiblePos = FindLastVisiblePos(count() - 1);
  AdjustPositions();
}

// Walks visual positions, not logical columns, because the user can reorder sections. With 5
// sections and the one at visual 4 hidden, a start at 4 returns 3.
int UtilFilterHeader::FindLastVisiblePos(int from) const {
  for (int visual = std::min(from, count() - 1); visual >= 0; --visual)
    if (!isSectionHidden(logicalIndex(visual))) return visual;
  return -1;
}

// The first editor stands for the whole row, so all editors get the same height; without editors
// it is 0.
int UtilFilterHeader::EditorHeight() const {
  QWidget* first = m_editors.value(0, nullptr);
  return first ? first->sizeHint().height() : 0;
}

int UtilFilterHeader::ReservedHeight() const { return m_filterShown ? EditorHeight() + m_editorSpacing : 0; }

QSize UtilFilterHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  size.rheight() += ReservedHeight();
  return size;
}

void UtilFilterHeader::updateGeometries() {
  // The margin is set before the base class lays out the header, so that the section area already
  // excludes the editor row.
  setViewportMargins(0, 0, 0, ReservedHeight());
  QHeaderView::updateGeometries();
  AdjustPositions();
}

void UtilFilterHeader::OnEditorChanged() { emit SignalFilterChanged(); }

void UtilFilterHeader::OnSectionMoved(int, int, int) {
  // Counted from the right end rather than from the moved indexes: a hidden section moved across the
  // rightmost visible one shifts it too.
  m_lastVisiblePos = FindLastVisiblePos(count() - 1);
  AdjustPositions();
}

void UtilFilterHeader::AdjustPositions() {
  // QRect::bottom is the last row inside the rectangle, hence the + 1. A viewport 24 high at y 0
  // ends at 23, so with a spacing of 4 the editors start at 28.
  const int top = viewport()->geometry().bottom() + 1 + m_editorSpacing;
  const int height = EditorHeight();
  const int lastLogical = m_lastVisiblePos >= 0 ? logicalIndex(m_lastVisiblePos) : -1;
  for (int column = 0; column < m_editors.size(); ++column) {
    QWidget* editor = m_editors[column];
    // An editor may have no section, for example before the model is set; it stays hidden until
    // its column exists.
    const bool shown = m_filterShown && column < count() && !isSectionHidden(column);
    editor->setVisible(shown);
    if (!shown) continue;
    const int x = sectionViewportPosition(column);
    int width = sectionSize(column);
    // Covers the free space right of the last section: with a viewport 500 wide, x at 420 and a
    // section of 60, the editor becomes 80 wide.
    if (column == lastLogical && stretchLastSection()) width = std::max(width, viewport()->width() - x);
    editor->setGeometry(viewport()->x() + x, top, width, height);
  }
}

QMenu* UtilFilterHeader::BuildContextMenu() {
  auto* menu = new QMenu(this);
  if (m_columnMenuEnabled) {
    for (int column = 0; column < count(); ++column) {
      auto* action = new QAction(menu);
      action->setText(model() ? model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                              : QString());
      action->setCheckable(true);
      // Checked before the connection is made, so building the menu does not toggle columns.
      action->setChecked(!isSectionHidden(column));
      action->setData(column);
      connect(action, &QAction::toggled, this, &UtilFilterHeader::OnToggleColumn);
      menu->addAction(action);
    }
  }
  if (m_filterMenuEnabled) {
    if (!menu->isEmpty()) menu->addSeparator();
    // The action belongs to the header and the menu only shows it, so it survives the deletion of
    // the menu, unlike the column actions above, whose parent is the menu.
    menu->addAction(m_filterAction);
  }
  if (menu->isEmpty()) {
    delete menu;
    return nullptr;
  }
  return menu;
}

void UtilFilterHeader::OnContextMenu(QPoint pos) {
  QMenu* menu = BuildContextMenu();
  if (!menu) return;
  CPopupMenu::ExecAt(menu, mapToGlobal(pos));
  delete menu;
}

void UtilFilterHeader::OnToggleFilter(bool on) {
  m_filterShown = on;
  // A direct call has to bring the action along. That emits toggled and enters this slot once more
  // with the same value, where the states agree and the recursion ends.
  if (m_filterAction->isChecked() != on) m_filterAction->setChecked(on);
  for (QWidget* editor : m_editors) editor->setVisible(on);
  // The reserved space follows the flag before the list asks for the new geometry.
  updateGeometries();
  emit geometriesChanged();
}

void UtilFilterHeader::OnToggleColumn(bool show) {
  // The column comes from the sending action's data, so a plain call from code, which has no
  // sender, does nothing.
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const int column = action->data().toInt();
  if (column < 0 || column >= count()) return;
  // A column already in that state changes nothing, so that the count stays right.
  if (isSectionHidden(column) == !show) return;
  // The last visible column cannot be hidden, since the header, and with it this menu, would have
  // nothing left to click. The menu is rebuilt each time, so its check mark is right again on the
  // next opening.
  if (!show && m_visibleCount <= 1) return;
  m_visibleCount += show ? 1 : -1;
  setSectionHidden(column, !show);
  const int visual = visualIndex(column);
  if (show) {
    if (visual > m_lastVisiblePos) m_lastVisiblePos = visual;
  } else if (visual == m_lastVisiblePos) {
    // Needs the section hidden already, as the search skips hidden ones: hiding visual 4 starts
    // there and settles on 3 if that is shown.
    m_lastVisiblePos = FindLastVisiblePos(visual);
  }
  // Hiding or showing may already have placed the editors through sectionResized, but with the old
  // rightmost position, so they are placed again.
  AdjustPositions();
}
