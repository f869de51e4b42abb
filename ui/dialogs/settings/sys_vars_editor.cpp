/*
 * Edits variables in place in a table, and wraps that table in a modal dialog that can save to the
 * project. Typed text, a choice from the drop-down list and a reset all end in a new text in the
 * value cell; the itemChanged signal then takes it to OnItemTextChanged, which parses it, shows
 * the resulting value and sends the edit command. Two flags, m_rebuilding and m_iconUpdate, hold
 * that handler back while the editor changes cells on its own account. Sorting can move rows, so a
 * row's variable is looked up by the text of the name column and not by position.
 */
#include "ui/dialogs/settings/sys_vars_editor.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyleOptionViewItem>

#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/small_views.h"

namespace {

enum : int {
  CMD_EDIT_PREFERENCE = 21,
  CMD_EDIT_SYSVAR = 22,
};

// Despite its name the property holds the variable's id, not a row number, so it stays right when
// sorting moves the row.
const char kRowProperty[] = "sysVarRow";

// One pair of enclosing double quotes removed: a value typed as a script string means the same.
QString Unquoted(QString text) {
  // Trimming comes first so that the cell's leading space does not hide a quote. Each end is
  // tested by itself: a text with only an opening quote loses that one, and a single quote
  // character leaves an empty text.
  text = text.trimmed();
  if (text.startsWith(QLatin1Char('"'))) text.remove(0, 1);
  if (text.endsWith(QLatin1Char('"'))) text.chop(1);
  return text;
}

// Accepts null, so the result of VariableOfRow can be passed in unchecked.
bool IsSelection(const SYS_VAR_INFO* info) { return info && SysVar_IsSelection(info); }

// Lightness runs from 0 to 255; a background of 100 still gets the white arrow, one of 101 the
// other.
QIcon MarkerIcon(const QColor& background) {
  return Util_GetIcon(background.lightness() < 101 ? QStringLiteral("menu-indicator-small-white.png")
                                                   : QStringLiteral("menu-indicator-small.png"));
}

}  // namespace

CSysVarsEditor::CSysVarsEditor(QWidget* parent) : QTableWidget(parent) {
  setObjectName(QStringLiteral("SysVarsEditor"));
  resize(760, 218);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTextElideMode(Qt::ElideNone);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSortingEnabled(false);
  setColumnCount(COL_COUNT);
  setHorizontalHeaderLabels({QStringLiteral("Description"), QStringLiteral("Value"), QStringLiteral("Range"),
                             QStringLiteral("Reset"), QStringLiteral("Display Name"),
                             QStringLiteral("Name")});
  QHeaderView* header = horizontalHeader();
  // Dragging a header changes the visual order only; the COL_ numbers stay valid as logical
  // columns.
  header->setSectionsMovable(true);
  header->setDefaultSectionSize(120);
  header->setMinimumSectionSize(32);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  const int lineHeight = Util_GetFontLineHeight(FONT_APP);
  header->setFixedHeight(lineHeight + 10);
  header->setSectionResizeMode(COL_VALUE, QHeaderView::Interactive);
  header->hideSection(COL_RANGE);
  setColumnHidden(COL_DISPLAY_NAME, true);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(lineHeight + 7);

  // One box serves all rows: OpenDropDown refills and moves it. The box itself stays hidden and
  // only its list pops up.
  m_dropDown = new CComboBox(this);
  m_dropDown->hide();
  CmdTable_RegisterActions(this);

  connect(this, &QTableWidget::cellClicked, this, &CSysVarsEditor::OnCellClicked);
  connect(this, &QTableWidget::itemChanged, this, &CSysVarsEditor::OnItemTextChanged);
  connect(this, &QTableWidget::cellActivated, this, &CSysVarsEditor::OnItemActivated);
  connect(this, &QTableWidget::currentCellChanged, this,
          [this](int row, int column, int, int) { OnCurrentItemChanged(row, column); });
  // textActivated reports the user's choices only. A signal for every index change would also fire
  // while OpenDropDown fills the box, and would write into the cell.
  connect(m_dropDown, &QComboBox::textActivated, this, &CSysVarsEditor::OnComboBoxItemSelected);
}

// Puts the arrow icon at the right end of the cell, as in a combo box. The elide mode set here per
// item takes the place of the view's ElideNone when the cells are painted.
void CSysVarsEditor::initViewItemOption(QStyleOptionViewItem* option) const {
  QTableWidget::initViewItemOption(option);
  option->textElideMode = Qt::ElideRight;
  option->decorationPosition = QStyleOptionViewItem::Right;
}

// The rows must exist before the columns can be measured. The sort indicator sorts by name only
// where sorting is enabled, as in the dialog below; elsewhere the rows keep the order of the ids.
void CSysVarsEditor::SetVariables(const QList<int>& ids) {
  m_ids = ids;
  Rebuild();
  resizeColumnsToContents();
  horizontalHeader()->setSectionResizeMode(COL_RESET, QHeaderView::ResizeToContents);
  horizontalHeader()->setSortIndicator(COL_NAME, Qt::AscendingOrder);
  horizontalHeader()->setSortIndicatorShown(true);
}

void CSysVarsEditor::Rebuild() {
  // Filling the cells emits itemChanged; without the flag a rebuild would send edit commands for
  // values nobody changed.
  m_rebuilding = true;
  // Rows must not move while they are filled.
  const bool sorting = isSortingEnabled();
  setSortingEnabled(false);
  clearContents();
  setRowCount(static_cast<int>(m_ids.size()));
  int descriptionWidth = 0;
  for (int row = 0; row < m_ids.size(); ++row) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(m_ids[row]);
    // An unknown id leaves its row blank. VariableOfRow returns null for such a row and the
    // handlers pass over it.
    if (!info) continue;
    const bool selection = IsSelection(info);
    auto makeItem = [&](int column, const QString& text, bool editable, bool userData) {
      // The leading space is a margin for the eye; code that reads a cell's text back trims it
      // first.
      auto* item = new QTableWidgetItem(QLatin1Char(' ') + text);
      Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
      if (editable) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
      item->setData(Qt::UserRole, userData);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      // Four more digits of width keep the text clear of the cell's edge when the columns are
      // fitted to their contents.
      item->setSizeHint(QFontMetrics(item->font()).size(0, item->text() + QStringLiteral("0000")));
      setItem(row, column, item);
      return item;
    };
    makeItem(COL_NAME, QString::fromLatin1(info->Name), false, false);
    makeItem(COL_DISPLAY_NAME, QString::fromLatin1(info->DisplayName ? info->DisplayName : ""), false, false);
    makeItem(COL_RANGE, SysVar_GetRangeText(info), false, false);
    QTableWidgetItem* description = makeItem(
        COL_DESCRIPTION, QString::fromLatin1(info->Description ? info->Description : ""), false, false);
    descriptionWidth = qMax(descriptionWidth, description->sizeHint().width());
    QString value = SysVar_FormatValue(info);
    value.replace(QStringLiteral("&&"), QStringLiteral("&"));
    // A selection variable cannot be typed into; its text changes through the drop-down list or a
    // reset.
    QTableWidgetItem* valueItem = makeItem(COL_VALUE, value, !selection, selection);
    if (!SysVar_GetValueNames(info).isEmpty())
      valueItem->setIcon(Util_GetIcon(QStringLiteral("menu-indicator-small.png")));

    // The button sits in a wrapper widget so that the layout can centre it, which is why
    // GetResetButton searches the cell's children.
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto* reset = new QPushButton(Util_GetIcon(QStringLiteral("reset-11.png")), QString(), cell);
    reset->setMaximumWidth(26);
    reset->setFocusPolicy(Qt::NoFocus);
    reset->setProperty(kRowProperty, m_ids[row]);
    reset->setEnabled(SysVar_IsNonDefault(info));
    connect(reset, &QPushButton::pressed, this, &CSysVarsEditor::OnResetButtonPressed);
    layout->addWidget(reset);
    setCellWidget(row, COL_RESET, cell);
  }
  setColumnWidth(COL_DESCRIPTION, descriptionWidth);
  // If sorting was on, this sorts the finished rows at once, still under the m_rebuilding flag.
  setSortingEnabled(sorting);
  m_rebuilding = false;
}

// Scans all variables for the exact name shown in the row. Null means the row has no name item or
// the name is unknown.
const SYS_VAR_INFO* CSysVarsEditor::VariableOfRow(int row) const {
  const QTableWidgetItem* name = item(row, COL_NAME);
  if (!name) return nullptr;
  const QString wanted = name->text().trimmed();
  for (int id = 0; id < static_cast<int>(SYS_VAR_COUNT); ++id) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    if (info && wanted == QLatin1String(info->Name)) return info;
  }
  return nullptr;
}

// Compares the variables behind the rows, so it gives the current place after sorting. A null
// argument would match the first blank row, so a caller has to deal with null before or after the
// call.
int CSysVarsEditor::RowOfVariable(const SYS_VAR_INFO* info) const {
  for (int row = 0; row < rowCount(); ++row)
    if (VariableOfRow(row) == info) return row;
  return -1;
}

QPushButton* CSysVarsEditor::GetResetButton(int row) const {
  QWidget* cell = cellWidget(row, COL_RESET);
  return cell ? cell->findChild<QPushButton*>() : nullptr;
}

// Setting the text emits itemChanged. Unless m_rebuilding is set, the call therefore runs the
// whole edit path; the drop-down list and the reset count on this.
void CSysVarsEditor::WriteValueCell(int row, const QString& text) {
  QTableWidgetItem* value = item(row, COL_VALUE);
  if (!value) return;
  QString shown = text;
  shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
  value->setText(QLatin1Char(' ') + shown);
}

// Changing an icon emits itemChanged just as changing a text does; the flag keeps it from being
// taken for an edit.
void CSysVarsEditor::SetMarker(int row, bool highlighted) {
  QTableWidgetItem* value = item(row, COL_VALUE);
  if (!value) return;
  m_iconUpdate = true;
  value->setIcon(
      MarkerIcon(highlighted ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT) : Util_GetBaseColor()));
  m_iconUpdate = false;
}

void CSysVarsEditor::OnCurrentItemChanged(int row, int column) {
  // The arrow goes back to its normal look only when the selection really leaves the cell that had
  // it.
  if (m_dropDownRow >= 0 && IsSelection(VariableOfRow(m_dropDownRow)) &&
      (row != m_dropDownRow || column != COL_VALUE))
    SetMarker(m_dropDownRow, false);
  m_dropDownOpen = false;
  if (column == COL_VALUE) {
    // Kept for any value cell, selection or not; only the arrow below depends on the kind of
    // variable.
    m_dropDownRow = row;
    if (IsSelection(VariableOfRow(row))) SetMarker(row, true);
  } else {
    m_dropDownRow = -1;
  }
}

// Clicks on the same value cell take turns: the first opens the list and sets m_dropDownOpen, the
// second only clears it, the third opens the list again. A click in another row starts afresh.
void CSysVarsEditor::OnCellClicked(int row, int column) {
  if (row != m_dropDownRow) m_dropDownOpen = false;
  if (column != COL_VALUE || m_dropDownOpen) {
    m_dropDownOpen = false;
    return;
  }
  const SYS_VAR_INFO* info = VariableOfRow(row);
  if (!IsSelection(info)) return;
  m_dropDownRow = row;
  m_dropDownOpen = true;
  OpenDropDown(info, visualRect(model()->index(row, COL_VALUE)));
}

void CSysVarsEditor::OnDropDownMenuRequested(QRect rect, int id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  if (!info) return;
  const int row = RowOfVariable(info);
  if (row >= 0) m_dropDownRow = row;
  OpenDropDown(info, rect);
}

// Expects the cell rectangle in viewport coordinates, as visualRect gives it, and relies on the
// caller having set m_dropDownRow, the row a choice is written to.
void CSysVarsEditor::OpenDropDown(const SYS_VAR_INFO* info, const QRect& cell) {
  m_dropDown->clear();
  m_dropDown->setFixedHeight(verticalHeader()->defaultSectionSize());
  const QStringList names = SysVar_GetValueNames(info);
  m_dropDown->addItems(names);
  // A current value that is not among the names gives index -1, so nothing is preselected.
  m_dropDown->setCurrentIndex(static_cast<int>(names.indexOf(SysVar_FormatValue(info))));
  const QFontMetrics metrics(Util_GetFont(FONT_ITEM_NAME));
  int widest = 0;
  for (const QString& name : names) widest = qMax(widest, metrics.horizontalAdvance(name));
  // At least as wide as the cell: with a cell of 120 and a widest name of 140 the list becomes 150
  // wide.
  m_dropDown->setFixedWidth(qMax(cell.width(), widest + 10));
  // The cell rectangle is the viewport's; the list is the editor's child.
  m_dropDown->move(viewport()->mapTo(this, QPoint(cell.left(), cell.bottom() + 6)));
  m_dropDown->showPopup();
}

void CSysVarsEditor::OnItemActivated(int row, int column) {
  if (column == COL_VALUE) {
    const SYS_VAR_INFO* info = VariableOfRow(row);
    if (IsSelection(info)) {
      m_dropDownRow = row;
      OpenDropDown(info, visualRect(model()->index(row, COL_VALUE)));
    } else if (QTableWidgetItem* value = item(row, COL_VALUE)) {
      editItem(value);
    }
  } else if (column == COL_RESET) {
    // click() also emits pressed, the signal the reset is connected to, and does nothing on a
    // disabled button, so a value at its default is left alone.
    if (QPushButton* reset = GetResetButton(row)) reset->click();
  }
}

// Does not touch the variable itself; the new cell text sends the choice through OnItemTextChanged
// like typed input.
void CSysVarsEditor::OnComboBoxItemSelected(QString text) {
  if (!text.isEmpty() && m_dropDownRow >= 0) WriteValueCell(m_dropDownRow, Unquoted(text));
  m_dropDownOpen = false;
}

void CSysVarsEditor::OnItemTextChanged(QTableWidgetItem* changed) {
  // Lets through only changes to value cells that did not come from a rebuild, an icon change or
  // the rewrite further down.
  if (!changed || changed->column() != COL_VALUE || m_rebuilding || m_iconUpdate) return;
  const int row = changed->row();
  const SYS_VAR_INFO* info = VariableOfRow(row);
  if (!info) return;
  // A text that does not read leaves the variable as it was; the command still goes out so that its
  // own checks report it.
  SysVar_ParseValue(info, Unquoted(changed->text()).toUtf8().constData(), false);
  // Read back from the variable, so the cell shows the accepted value in its standard form, or the
  // former value after a text that did not parse.
  const QString text = SysVar_FormatValue(info);
  // The rewrite emits itemChanged again; without the flag this handler would call itself.
  m_rebuilding = true;
  WriteValueCell(row, text);
  m_rebuilding = false;
  const int id = SysVar_IndexOf(info);
  const QString name = QString::fromLatin1(info->Name);
  // The position in the variable table picks the command: ids below the first stored one are
  // edited as system variables, the rest as preferences.
  if (id < static_cast<int>(SYS_VAR_FIRST_STORED))
    CmdTable_ExecuteCommand(CMD_EDIT_SYSVAR, name, text);
  else
    CmdTable_ExecuteCommand(CMD_EDIT_PREFERENCE, name, text, QStringLiteral("1"));
  if (QPushButton* reset = GetResetButton(row)) reset->setEnabled(SysVar_IsNonDefault(info));
}

// Works only as a slot, since the button is taken from sender(). The id on the button is turned
// into the row where the variable stands now.
void CSysVarsEditor::OnResetButtonPressed() {
  const auto* button = qobject_cast<QPushButton*>(sender());
  if (!button) return;
  const int row = RowOfVariable(SysVar_GetInfo(button->property(kRowProperty).toInt()));
  if (row >= 0) OnActionResetTriggered(row);
}

void CSysVarsEditor::OnActionResetTriggered(int row) {
  const SYS_VAR_INFO* info = VariableOfRow(row);
  if (!info || !info->Current || !info->Default) return;
  // A string is copied as a whole buffer, so both pointers must have SYS_VAR_TEXT_SIZE bytes
  // behind them. The copy goes past SysVar_SetValue, hence the changed mark is set by hand.
  if (SysVar_IsStringType(info)) {
    std::memcpy(info->Current, info->Default, SYS_VAR_TEXT_SIZE);
    SysVar_SetChanged(info->Id, 1);
  } else {
    SysVar_SetValue(info, SysVar_GetDefault(info));
  }
  // Rewriting the cell sends the command, as a typed value would.
  WriteValueCell(row, SysVar_FormatValue(info));
}

// ---- the dialog -----------------------------------------------------------------------------------------

const QList<int>& CSysVarsDialog::DialogVariables() {
  // Collected once, at the first call, in ascending id order; a DialogFlag changed later is not
  // noticed.
  static const QList<int> ids = [] {
    QList<int> list;
    for (int id = 0; id < static_cast<int>(SYS_VAR_COUNT); ++id) {
      const SYS_VAR_INFO* info = SysVar_GetInfo(id);
      if (info && info->DialogFlag) list.append(id);
    }
    return list;
  }();
  return ids;
}

CSysVarsDialog::CSysVarsDialog(QWidget* parent) : CDialog(parent) {
  setObjectName(QStringLiteral("SysVarsDialog"));
  resize(659, 347);
  setModal(true);
  setWindowTitle(QStringLiteral("System Variables"));
  auto* grid = new QGridLayout(this);
  grid->setObjectName(QStringLiteral("gridLayout"));
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(8);

  m_editor = new CSysVarsEditor(this);
  m_editor->setObjectName(QStringLiteral("tableWidget"));
  m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_editor->setFocusPolicy(Qt::StrongFocus);
  m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
  m_editor->setFrameShape(QFrame::Box);
  m_editor->setSelectionMode(QAbstractItemView::SingleSelection);
  m_editor->setSelectionBehavior(QAbstractItemView::SelectItems);
  m_editor->setTextElideMode(Qt::ElideNone);
  m_editor->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_editor->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Has to come before SetVariables, whose sort indicator then puts the rows in order of name.
  m_editor->setSortingEnabled(true);
  m_editor->horizontalHeader()->setDefaultSectionSize(120);
  m_editor->horizontalHeader()->setMinimumSectionSize(32);
  m_editor->horizontalHeader()->setStretchLastSection(true);
  m_editor->verticalHeader()->hide();
  grid->addWidget(m_editor, 0, 0);

  auto* line = new QFrame(this);
  line->setObjectName(QStringLiteral("line"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, 1, 0);

  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, Qt::Horizontal, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  grid->addWidget(m_buttonBox, 2, 0);

  Util_ApplyDialogStyle(this);
  CmdTable_RegisterActions(this);
  // The dialog's width is taken from the header's total length on the next line, so the columns
  // must have been fitted by then.
  m_editor->SetVariables(DialogVariables());
  resize(m_editor->horizontalHeader()->length(), 22 * Util_GetFontLineHeight(FONT_APP));
  Util_CenterOnParent(this);
  if (QPushButton* save = m_buttonBox->button(QDialogButtonBox::Save))
    save->setText(QStringLiteral("  Save to Project  "));
  connect(m_buttonBox, &QDialogButtonBox::clicked, this, &CSysVarsDialog::OnButtonClicked);
}

void CSysVarsDialog::OnButtonClicked(QAbstractButton* button) {
  switch (m_buttonBox->standardButton(button)) {
    // Edits took effect as they were made, so closing does not take them back; Save differs by
    // also writing them to the project.
    case QDialogButtonBox::Close:
      close();
      break;
    case QDialogButtonBox::Save:
      // An open cell editor commits its text when the current index goes away.
      m_editor->setCurrentIndex(QModelIndex());
      CProject::Instance()->SaveSystemSettings();
      close();
      break;
    default:
      break;
  }
}
