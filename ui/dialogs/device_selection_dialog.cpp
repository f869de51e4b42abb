/*
 * Lets the user pick one device from a filterable, sortable table, together with a core and an
 * endianness. Device data flows from the caller's table through m_index and the model to the
 * filter proxy that the view shows, so a device has a table index, a source row and a view row;
 * methods here exchange table indexes and convert at the edges. ChooseDevice runs the whole
 * sequence: build, preselect, apply the settings text, execute, read the result. The result is
 * stored by accept or reject and has to be copied before the dialog is deleted.
 */
#include "ui/dialogs/device_selection_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "foundation/format.h"
#include "ui/dialogs/settings/device_data_model.h"
#include "ui/dialogs/settings/util_filter_header.h"
#include "ui/theme/theme.h"

namespace {

// The text between the first <name> and the first </name>; empty when either is missing.
QString TagText(const QString& text, const QString& name) {
  const QString open = u'<' + name + u'>';
  const qsizetype start = text.indexOf(open);
  const qsizetype end = text.indexOf(QStringLiteral("</") + name + u'>');
  if (start < 0 || end < 0) return QString();
  const qsizetype from = start + open.size();
  // Both searches begin at the start of the text, so a closing tag found before the opening one
  // gives an empty result. In "<Endian>1</Endian>" the value starts at 8 and ends at 9, which
  // yields "1".
  return end > from ? text.mid(from, end - from) : QString();
}

// An unsigned number with C prefixes; 0 when the text is not one.
int CNumber(const QString& text) {
  bool ok = false;
  // Base 0 lets the prefix decide: "0x10" is 16 and "010" is 8. Values beyond the range of int
  // count as 0.
  const qulonglong v = text.trimmed().toULongLong(&ok, 0);
  return ok && v <= 0x7FFFFFFF ? static_cast<int>(v) : 0;
}

// Exact duplicates dropped, then ordered by lower-case form; of names equal but for case the later one
// stays.
QStringList FilterValues(const QStringList& names) {
  // The map sorts by its lower-case key and insert overwrites: "Beta", "alpha", "beta" become
  // "alpha", "beta".
  QMap<QString, QString> byLower;
  for (const QString& name : names) byLower.insert(name.toLower(), name);
  return byLower.values();
}

}  // namespace

CTableViewDeviceSelection::CTableViewDeviceSelection(QWidget* parent) : QTableView(parent) {
  setMouseTracking(true);
  setCursor(Qt::ArrowCursor);
}

// Fills one table entry from a device record and returns the flash size it stored, or 0 with the
// entry untouched when either pointer is null. A null name or manufacturer leaves the entry's old
// text in place. Long texts are cut, and since strncpy writes no terminator then, it is set by
// hand.
U32 CDeviceSelectionDialog::CopyDeviceInfo(DEVICE_TABLE_ENTRY* entry, const QUORIXARM_DEVICE_INFO* info) {
  if (!entry || !info) return 0;
  if (info->sName) {
    std::strncpy(entry->Name, info->sName, sizeof entry->Name - 1);
    entry->Name[sizeof entry->Name - 1] = '\0';
  }
  if (info->sManu) {
    std::strncpy(entry->Manufacturer, info->sManu, sizeof entry->Manufacturer - 1);
    entry->Manufacturer[sizeof entry->Manufacturer - 1] = '\0';
  }
  entry->Reserved = 0;
  entry->CoreId = info->Core;
  // This is the size the record itself states; entry->FlashSize below is worked out separately
  // from the sector lists of the banks.
  entry->Info1 = info->FlashSize;
  entry->Info2 = info->RAMAddr;
  entry->Info3 = info->EndianMode;
  // The record holds 16 banks: a list without its zero entry stops there, not in the bytes behind it.
  const U32* lists[QUORIXARM_DEVICE_MAX_BANKS];
  U32 count = 0;
  for (int b = 0; b < QUORIXARM_DEVICE_MAX_BANKS; ++b) {
    const QUORIXARM_FLASH_BANK& bank = info->aFlashBank[b];
    // A bank whose first eight bytes are zero ends the list. A bank without a sector list is
    // merely skipped, so count can be smaller than the number of banks read but cannot outgrow the
    // array.
    U64 head = 0;
    std::memcpy(&head, &bank, sizeof head);
    if (head == 0) break;
    if (bank.paSectors) lists[count++] = reinterpret_cast<const U32*>(bank.paSectors);
  }
  entry->FlashSize = Util_FormatFlashSize(lists, count, entry->FlashSizeText);
  return entry->FlashSize;
}

// The order of the steps matters: BuildForm creates the view that the model and header need, and
// the proxy needs the header. The index is built before the filter lists are read from it, and the
// rows reach the model last, when the index can answer for them. Row numbers start out equal to
// table indexes, 0 to count - 1. A null table leaves the filter lists unset.
CDeviceSelectionDialog::CDeviceSelectionDialog(QWidget* parent, const DEVICE_TABLE_ENTRY* table, int count)
    : CDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  BuildForm();
  m_model = new CDeviceDataModel(&m_index, m_view);
  m_model->Clear();

  m_header = new UtilFilterHeader(m_view, UtilFilterHeader::OPT_ALL);
  m_header->CreateEditors();
  m_proxy = new CDeviceDataProxyModel(m_header, this);
  m_proxy->setSourceModel(m_model);
  m_view->setModel(m_proxy);
  connect(m_header, &UtilFilterHeader::SignalFilterChanged, m_proxy,
          &CDeviceDataProxyModel::OnColFilterChanged);
  connect(m_proxy, &CDeviceDataProxyModel::FiltersApplied, this,
          [this] { ScrollToDevice(GetCurrentDevice()); });
  m_view->setHorizontalHeader(m_header);
  m_header->setSectionsMovable(true);
  m_header->setSectionsClickable(true);
  m_header->setSortIndicatorShown(true);
  m_header->setSortIndicator(0, Qt::AscendingOrder);
  m_header->setStretchLastSection(true);
  m_view->setSortingEnabled(true);
  m_view->sortByColumn(0, Qt::AscendingOrder);

  m_labelSelected->clear();
  for (QPushButton* b : {m_buttonOk, m_buttonCancel}) {
    // Without a default button, Enter in a filter editor does not press OK; Enter in the table
    // arrives through the activated signal instead.
    b->setDefault(false);
    b->setAutoDefault(false);
  }
  m_view->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);

  connect(m_buttonOk, &QPushButton::pressed, this, &CDeviceSelectionDialog::accept);
  connect(m_buttonCancel, &QPushButton::pressed, this, &CDeviceSelectionDialog::reject);
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &CDeviceSelectionDialog::OnTableSelectionChanged);
  connect(m_view, &QAbstractItemView::activated, this, &CDeviceSelectionDialog::OnTableCellActivated);
  m_labelSelected->installEventFilter(this);

  m_model->Clear();
  QVector<int> rows;
  if (table && count > 0) {
    rows.reserve(count);
    for (int i = 0; i < count; ++i) rows.append(i);
    m_index.Build(table, count);
    m_header->SetFilterItems(CDeviceDataModel::COL_MANUFACTURER, FilterValues(m_index.Manufacturers()));
    m_header->SetFilterItems(CDeviceDataModel::COL_CORE, FilterValues(m_index.CoreNames().values()));
    m_proxy->OnColFilterChanged();
  } else if (table) {
    // An empty table still offers its two value filters, without values.
    m_header->SetFilterItems(CDeviceDataModel::COL_MANUFACTURER, {});
    m_header->SetFilterItems(CDeviceDataModel::COL_CORE, {});
    m_proxy->OnColFilterChanged();
  }
  if (!rows.isEmpty()) m_model->SetRows(rows);
}

void CDeviceSelectionDialog::BuildForm() {
  setObjectName(QStringLiteral("DeviceSelectionDialog"));
  setWindowTitle(QStringLiteral("Target Device Settings"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
  resize(854, 600);
  auto* grid = new QGridLayout(this);
  grid->setSpacing(7);
  grid->setContentsMargins(7, 2, 7, 9);

  auto* frameHeader = new QFrame(this);
  frameHeader->setObjectName(QStringLiteral("frameHeader"));
  auto* headerLayout = new QHBoxLayout(frameHeader);
  headerLayout->setSpacing(7);
  headerLayout->setContentsMargins(0, 5, 0, 0);
  auto* labelText = new QLabel(QStringLiteral("Selected Device:"), frameHeader);
  labelText->setObjectName(QStringLiteral("labelSelectedDeviceText"));
  m_labelSelected = new QLabel(frameHeader);
  m_labelSelected->setObjectName(QStringLiteral("labelSelectedDevice"));
  m_labelSelected->setAlignment(Qt::AlignCenter);
  m_comboEndian = new QComboBox(frameHeader);
  m_comboEndian->setObjectName(QStringLiteral("comboBoxEndian"));
  m_comboEndian->addItems({QStringLiteral("Little Endian"), QStringLiteral("Big Endian")});
  m_comboCore = new QComboBox(frameHeader);
  m_comboCore->setObjectName(QStringLiteral("comboBoxSelectedCore"));
  m_comboCore->addItem(QStringLiteral("Core #0"));
  headerLayout->addWidget(labelText);
  headerLayout->addWidget(m_labelSelected);
  headerLayout->addStretch(1);
  headerLayout->addWidget(m_comboEndian);
  headerLayout->addWidget(m_comboCore);
  grid->addWidget(frameHeader, 0, 0, 1, 2);

  auto* frameTable = new QFrame(this);
  frameTable->setObjectName(QStringLiteral("frameTable"));
  auto* tableLayout = new QHBoxLayout(frameTable);
  tableLayout->setSpacing(0);
  tableLayout->setContentsMargins(0, 0, 0, 0);
  m_view = new CTableViewDeviceSelection(frameTable);
  m_view->setObjectName(QStringLiteral("tableView"));
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_view->setFrameShape(QFrame::Box);
  m_view->setTabKeyNavigation(false);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_view->verticalHeader()->hide();
  tableLayout->addWidget(m_view);
  grid->addWidget(frameTable, 1, 0, 1, 2);

  auto* line = new QFrame(this);
  line->setObjectName(QStringLiteral("lineButtons"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, 3, 0, 1, 2);

  auto* buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("widget"));
  auto* buttonLayout = new QHBoxLayout(buttons);
  buttonLayout->setContentsMargins(0, 0, 0, 0);
  buttonLayout->addStretch(1);
  m_buttonOk = new QPushButton(QStringLiteral("OK"), buttons);
  m_buttonOk->setObjectName(QStringLiteral("buttonOk"));
  m_buttonCancel = new QPushButton(QStringLiteral("Cancel"), buttons);
  m_buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
  buttonLayout->addWidget(m_buttonOk);
  buttonLayout->addWidget(m_buttonCancel);
  grid->addWidget(buttons, 4, 0, 1, 2);
  setTabOrder(m_comboEndian, m_comboCore);

  const QFont appFont = Util_GetFont(FONT_APP);
  setFont(appFont);
  // The loop reaches just the widgets that exist by now, so it has to stay behind their creation;
  // the filter header is added later by the constructor.
  for (QWidget* w : findChildren<QWidget*>()) w->setFont(appFont);
  setStyleSheet(QStringLiteral("gridline-color: gray;"));
}

// The comparison is exact, including case. The result is a table index, not a row, or -1 when no
// row has the name.
int CDeviceSelectionDialog::FindDevice(const QString& name) const {
  for (int t : m_model->GetRows())
    if (m_model->GetDeviceName(t) == name) return t;
  return -1;
}

// Goes from table index to source row to view row. Device 7 may be source row 7 but view row 2
// after filtering and sorting. A device that the filters hide maps to an invalid index and so also
// gives -1.
int CDeviceSelectionDialog::RowOfDevice(int tableIndex) const {
  const int sourceRow = static_cast<int>(m_model->GetRows().indexOf(tableIndex));
  if (sourceRow < 0) return -1;
  return m_proxy->mapFromSource(m_model->index(sourceRow, 0)).row();
}

// An unknown or filtered-out device clears the current index as well as the selection, because
// GetCurrentDevice reads the current index and would otherwise still report the previous device.
void CDeviceSelectionDialog::SelectDevice(int tableIndex) {
  const int row = RowOfDevice(tableIndex);
  if (row < 0) {
    m_view->selectionModel()->clearCurrentIndex();
    m_view->clearSelection();
  } else {
    m_view->setCurrentIndex(m_proxy->index(row, 0));
  }
  ScrollToDevice(tableIndex);
}

void CDeviceSelectionDialog::ScrollToDevice(int tableIndex) {
  const int row = RowOfDevice(tableIndex);
  if (row < 0) return;
  m_view->scrollTo(m_proxy->index(row, 0), QAbstractItemView::PositionAtCenter);
}

int CDeviceSelectionDialog::GetCurrentDevice() const {
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid()) return -1;
  const QModelIndex source = m_proxy->mapToSource(current);
  // The source model keeps the table index in the internal id, so the answer does not depend on
  // sorting or filtering.
  return source.isValid() ? static_cast<int>(source.internalId()) : -1;
}

QString CDeviceSelectionDialog::GetTargetDeviceXml() const {
  const int current = GetCurrentDevice();
  const QString name = current >= 0 ? m_model->GetDeviceName(current) : QString();
  // The name is inserted last, so a "%1" inside it is not taken for a place marker.
  return QStringLiteral(
             "<TargetDevice>\n<CoreIndex>%1</CoreIndex>\n<Endian>%2</Endian>\n"
             "<DeviceName>\"%3\"</DeviceName>\n</TargetDevice>")
      .arg(m_comboCore->currentIndex())
      .arg(m_comboEndian->currentIndex())
      .arg(name);
}

// Counterpart of GetTargetDeviceXml, whose quotes around the name are removed again here. A
// missing or unreadable number counts as 0 and selects the first entry, and a name that is not in
// the table clears the selection.
void CDeviceSelectionDialog::SetTargetDeviceXml(const QString& text) {
  QString name = TagText(text, QStringLiteral("DeviceName")).trimmed();
  name.remove(u'"');
  name.remove(u'\'');
  const int core = CNumber(TagText(text, QStringLiteral("CoreIndex")));
  const int endian = CNumber(TagText(text, QStringLiteral("Endian")));
  // A position without an entry leaves the box without a current entry.
  m_comboCore->setCurrentIndex(core < m_comboCore->count() ? core : -1);
  m_comboEndian->setCurrentIndex(endian < m_comboEndian->count() ? endian : -1);
  SelectDevice(FindDevice(name));
}

// The result is complete before QDialog::accept ends exec, since ChooseDevice reads it right
// afterwards. Accepted is also set when no row is current; TableIndex is then -1, so a caller has
// to look at both.
void CDeviceSelectionDialog::accept() {
  m_result = DEVICE_SELECTION();
  m_result.Accepted = true;
  m_result.TableIndex = GetCurrentDevice();
  const DEVICE_DETAILS* d = m_index.Details(m_result.TableIndex);
  m_result.Reserved = d ? static_cast<I32>(d->Reserved) : -1;
  m_result.CoreId = m_model->GetCoreId(m_result.TableIndex);
  m_result.CoreIndex = m_comboCore->currentIndex();
  m_result.BigEndian = m_comboEndian->currentIndex() != 0;
  m_result.DeviceName = m_model->GetDeviceName(m_result.TableIndex);
  if (m_result.TableIndex < 0) m_result.TableIndex = -1;
  QDialog::accept();
}

void CDeviceSelectionDialog::reject() {
  m_result = DEVICE_SELECTION();
  QDialog::reject();
}

void CDeviceSelectionDialog::OnTableSelectionChanged(const QModelIndex& current, const QModelIndex&) {
  // Clearing the current index also ends up here; the label then keeps its last text.
  if (current.row() < 0) return;
  const QModelIndex source = m_proxy->mapToSource(current);
  if (!source.isValid()) return;
  m_labelSelected->setText(m_model->GetDeviceName(static_cast<int>(source.internalId())));
}

void CDeviceSelectionDialog::OnTableCellActivated() {
  // An activation counts only while the table itself has the focus.
  if (m_view->hasFocus()) accept();
}

void CDeviceSelectionDialog::OnLabelSelectedDeviceClicked() { ScrollToDevice(GetCurrentDevice()); }

void CDeviceSelectionDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  // The widths are measured from the contents first, so showing the dialog again does not widen
  // already widened columns. Device and core then get half as much again: 80 pixels become 120.
  m_view->resizeColumnsToContents();
  for (int column : {CDeviceDataModel::COL_DEVICE, CDeviceDataModel::COL_CORE})
    m_view->setColumnWidth(column, static_cast<int>(m_view->columnWidth(column) * 1.5));
  if (m_header->GetEditorCount() > 1) {
    if (QWidget* editor = m_header->GetEditor(CDeviceDataModel::COL_DEVICE)) editor->setFocus();
  }
  if (QWidget* p = parentWidget()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(p->geometry().center());
    move(r.topLeft());
  }
  ScrollToDevice(GetCurrentDevice());
}

bool CDeviceSelectionDialog::eventFilter(QObject* watched, QEvent* event) {
  // A QLabel has no click signal, so the press is caught here and still passed on to the base
  // class.
  if (watched == m_labelSelected && event->type() == QEvent::MouseButtonPress) OnLabelSelectedDeviceClicked();
  return CDialog::eventFilter(watched, event);
}

// Escape works in two steps: from a line edit, a combo box or a direct child of one it moves the
// focus to the table, and from elsewhere it rejects the dialog.
void CDeviceSelectionDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // The dialog's own focus child: the application's focus widget is null while the window is not active.
    QWidget* focus = focusWidget();
    const bool inEditor = qobject_cast<QLineEdit*>(focus) || qobject_cast<QComboBox*>(focus) ||
                          (focus && qobject_cast<QComboBox*>(focus->parentWidget()));
    if (inEditor) {
      m_view->setFocus();
      return;
    }
    reject();
    return;
  }
  CDialog::keyPressEvent(event);
}

// An empty preselect chooses table index 0, an unknown one nothing. A non-empty settings text
// comes afterwards and overrides device, core and endianness, so bigEndianDefault matters only
// without such a text. The text is rewritten after an accepted choice and only if it was
// non-empty; this reads the combo boxes and the view, so it has to happen before the delete.
DEVICE_SELECTION CDeviceSelectionDialog::ChooseDevice(QWidget* parent, const DEVICE_TABLE_ENTRY* table,
                                                      int count, QString* settingsText, bool bigEndianDefault,
                                                      const QString& preselect) {
  auto* dialog = new CDeviceSelectionDialog(parent, table, count);
  dialog->SelectDevice(preselect.isEmpty() ? 0 : dialog->FindDevice(preselect));
  if (settingsText && !settingsText->isEmpty())
    dialog->SetTargetDeviceXml(*settingsText);
  else if (bigEndianDefault)
    dialog->m_comboEndian->setCurrentIndex(1);
  dialog->exec();
  const DEVICE_SELECTION result = dialog->m_result;
  if (result.Accepted && settingsText && !settingsText->isEmpty())
    *settingsText = dialog->GetTargetDeviceXml();
  delete dialog;
  return result;
}
