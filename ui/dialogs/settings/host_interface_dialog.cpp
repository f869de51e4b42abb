/*
 * Lets the user choose between a USB probe, optionally by serial number, and one reached over
 * TCP/IP by host name or address. The widgets themselves hold the settings: LoadSettings fills
 * them from an XML record and GetSettingsXml reads them back. UpdateControls derives what is
 * visible and whether OK is enabled. Probe tables are filled on show and on a radio click;
 * choosing a row writes the text field, and typing in the field selects the matching row, with the
 * table's signals blocked to keep the two from chasing each other.
 */
#include "ui/dialogs/settings/host_interface_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/dialogs/settings/settings_xml.h"
#include "ui/theme/theme.h"

namespace {

// These numbers are both the ConnectMode stored in the record and the interface passed to
// EnumerateProbes, so changing them would misread saved settings.
constexpr int kHostUSB = 1;
constexpr int kHostIP = 2;

// A decimal number of 32 bits, or false.
bool ReadSerialNo(const QString& text, U32* value) {
  // Empty text is no number here; callers for which an empty field is acceptable test for it
  // themselves. On failure the value is left untouched.
  if (text.isEmpty()) return false;
  // isDigit also accepts digits of other scripts, hence the second test. Checking characters first
  // also refuses signs and spaces, which the conversion alone could let through.
  for (QChar c : text)
    if (!c.isDigit() || c.unicode() > 127) return false;
  bool ok = false;
  const qulonglong v = text.toULongLong(&ok, 10);
  // 4294967295 is the largest number accepted; 4294967296 still converts to 64 bits but is refused
  // here.
  if (!ok || v > 0xFFFFFFFFull) return false;
  *value = static_cast<U32>(v);
  return true;
}

QTableWidget* NewProbeTable(QWidget* parent, const char* name, const QStringList& columns) {
  auto* table = new QTableWidget(parent);
  table->setObjectName(QLatin1String(name));
  table->setColumnCount(static_cast<int>(columns.size()));
  table->setHorizontalHeaderLabels(columns);
  table->setFocusPolicy(Qt::StrongFocus);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab then leaves the table for the next widget instead of walking through its cells.
  table->setTabKeyNavigation(false);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->horizontalHeader()->setHighlightSections(false);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  return table;
}

// The text of the row's cell in the named column; empty without one.
QString CellText(QTableWidget* table, int row, const QString& column) {
  // Columns are found by their header text, so a label given to NewProbeTable must match the name
  // used in the lookups. A row of -1, as reported when no cell is current, has no item and gives
  // an empty text.
  for (int c = 0; c < table->columnCount(); ++c) {
    QTableWidgetItem* header = table->horizontalHeaderItem(c);
    if (header && header->text() == column) {
      QTableWidgetItem* item = table->item(row, c);
      return item ? item->text() : QString();
    }
  }
  return QString();
}

}  // namespace

CHostInterfaceDialog::CHostInterfaceDialog(QWidget* parent) : QDialog(parent) {
  // Must come first: the connections need the widgets, and the initial values set in there should
  // not reach the slots.
  Init();
  connect(m_editSerialNo, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnTextBoxSerialNoEdited);
  connect(m_editSerialNo, &QLineEdit::textChanged, this,
          &CHostInterfaceDialog::OnEditBoxHostOptionTextChanged);
  connect(m_editHostName, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnTextBoxHostNameEdited);
  connect(m_editHostName, &QLineEdit::textChanged, this,
          &CHostInterfaceDialog::OnEditBoxHostOptionTextChanged);
  // clicked, unlike toggled, is not emitted by setChecked, so loading settings does not start an
  // enumeration.
  connect(m_radioUSB, &QRadioButton::clicked, this, &CHostInterfaceDialog::OnRadioButtonHostIFClicked);
  connect(m_radioIP, &QRadioButton::clicked, this, &CHostInterfaceDialog::OnRadioButtonHostIFClicked);
  connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CHostInterfaceDialog::OnAcceptButtonClicked);
  connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CHostInterfaceDialog::OnRejectButtonClicked);
  connect(m_tableIP, &QTableWidget::currentCellChanged, this,
          &CHostInterfaceDialog::OnTableWidgetIPCellSelected);
  connect(m_tableUSB, &QTableWidget::currentCellChanged, this,
          &CHostInterfaceDialog::OnTableWidgetUSBCellSelected);
}

void CHostInterfaceDialog::Init() {
  setObjectName(QStringLiteral("HostInterfaceDialog"));
  setWindowTitle(QStringLiteral("Host Interface Settings"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
  resize(620, 420);
  auto* layout = new QVBoxLayout(this);

  auto* groupHost = new QGroupBox(QStringLiteral("Host Interface"), this);
  groupHost->setObjectName(QStringLiteral("groupBoxHostInterface"));
  auto* hostLayout = new QVBoxLayout(groupHost);
  auto* frameUSB = new QWidget(groupHost);
  frameUSB->setObjectName(QStringLiteral("frameUSB"));
  auto* usbRow = new QHBoxLayout(frameUSB);
  usbRow->setContentsMargins(0, 0, 0, 0);
  m_radioUSB = new QRadioButton(QStringLiteral("USB  "), frameUSB);
  m_radioUSB->setObjectName(QStringLiteral("radioButtonUSB"));
  m_radioUSB->setChecked(true);
  m_labelSerialNo = new QLabel(QStringLiteral("Serial No:"), frameUSB);
  m_labelSerialNo->setObjectName(QStringLiteral("labelSerialNo"));
  m_editSerialNo = new QLineEdit(frameUSB);
  m_editSerialNo->setObjectName(QStringLiteral("lineEditSerialNo"));
  usbRow->addWidget(m_radioUSB);
  usbRow->addStretch(1);
  usbRow->addWidget(m_labelSerialNo);
  usbRow->addWidget(m_editSerialNo);
  auto* frameIP = new QWidget(groupHost);
  frameIP->setObjectName(QStringLiteral("frameIP"));
  auto* ipRow = new QHBoxLayout(frameIP);
  ipRow->setContentsMargins(0, 0, 0, 0);
  m_radioIP = new QRadioButton(QStringLiteral("TCP/IP  "), frameIP);
  m_radioIP->setObjectName(QStringLiteral("radioButtonIP"));
  m_labelHostName = new QLabel(QStringLiteral("IP Address: "), frameIP);
  m_labelHostName->setObjectName(QStringLiteral("labelHostName"));
  m_editHostName = new QLineEdit(frameIP);
  m_editHostName->setObjectName(QStringLiteral("lineEditHostName"));
  ipRow->addWidget(m_radioIP);
  ipRow->addStretch(1);
  ipRow->addWidget(m_labelHostName);
  ipRow->addWidget(m_editHostName);
  hostLayout->addWidget(frameUSB);
  hostLayout->addWidget(frameIP);
  layout->addWidget(groupHost);

  m_groupUSB = new QGroupBox(QStringLiteral("Emulators connected via USB"), this);
  m_groupUSB->setObjectName(QStringLiteral("groupBoxUSB"));
  m_tableUSB =
      NewProbeTable(m_groupUSB, "tableWidgetUSB",
                    {QStringLiteral("Product"), QStringLiteral("Nickname"), QStringLiteral("Serial No")});
  (new QVBoxLayout(m_groupUSB))->addWidget(m_tableUSB);
  layout->addWidget(m_groupUSB);
  m_groupIP = new QGroupBox(QStringLiteral("Emulators connected via TCP/IP"), this);
  m_groupIP->setObjectName(QStringLiteral("groupBoxIP"));
  m_tableIP = NewProbeTable(m_groupIP, "tableWidgetIP",
                            {QStringLiteral("Product"), QStringLiteral("Nickname"),
                             QStringLiteral("Serial No"), QStringLiteral("IP Address")});
  (new QVBoxLayout(m_groupIP))->addWidget(m_tableIP);
  layout->addWidget(m_groupIP);

  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  layout->addWidget(m_buttonBox);
  // Each call places its second widget right after its first, so the chain has to be built from
  // front to back.
  setTabOrder(m_buttonBox, m_radioUSB);
  setTabOrder(m_radioUSB, m_editSerialNo);
  setTabOrder(m_editSerialNo, m_radioIP);
  setTabOrder(m_radioIP, m_editHostName);
  setTabOrder(m_editHostName, m_tableUSB);
  setTabOrder(m_tableUSB, m_tableIP);

  const int numberWidth =
      QFontMetrics(m_editHostName->font()).horizontalAdvance(QStringLiteral("999.999.999.999"));
  m_editSerialNo->setMinimumWidth(numberWidth);
  m_editHostName->setMinimumWidth(numberWidth + 20);
  m_radioUSB->setMinimumWidth(m_radioIP->sizeHint().width());

  // The radio buttons sit in different parent widgets, and Qt makes them exclusive by themselves
  // only among siblings; without this group both could be checked.
  m_group = new QButtonGroup(this);
  m_group->setExclusive(true);
  m_group->addButton(m_radioUSB);
  m_group->addButton(m_radioIP);

  const int rowHeight = Util_GetFontLineHeight(FONT_APP) + 7;
  const int w = width();
  for (QTableWidget* table : {m_tableUSB, m_tableIP}) {
    table->horizontalHeader()->setMaximumHeight(rowHeight);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Either way the columns take 96 percent: at a width of 620, three columns of 182 or four of
    // 136 pixels. The last section stretches over what remains.
    const double share = table == m_tableUSB ? 0.32 : 0.24;
    for (int c = 0; c < table->columnCount(); ++c)
      table->setColumnWidth(c, static_cast<int>((w - 50) * share));
  }
}

bool CHostInterfaceDialog::EnumerationAllowed() {
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_ALLOW_ENUMERATE_EMUS);
  // A variable that is not found counts as permission; only a value of 0 forbids the enumeration.
  return !info || SysVar_GetValue(info) != 0;
}

void CHostInterfaceDialog::LoadSettings(const QString& recordText) {
  CXmlDoc doc;
  XML_DOC_NODE* root = SettingsXml_Parse(doc, recordText);
  XML_DOC_NODE* host = root ? Xml_FindNode(root, "HostInterface") : nullptr;
  const U64 mode = Xml_NodeToU64(host ? Xml_FindNode(host, "ConnectMode") : nullptr, kHostUSB);
  // Cut to 32 bits so that the number shown stays within what ReadSerialNo accepts: 0x100000005
  // becomes 5.
  const U64 serial = Xml_NodeToU64(host ? Xml_FindNode(host, "USBSerialNo") : nullptr, 0) & 0xFFFFFFFFull;
  const U64 useSerial = Xml_NodeToU64(host ? Xml_FindNode(host, "UseSerialNo") : nullptr, 0);
  XML_DOC_NODE* nameNode = host ? Xml_FindNode(host, "HostName") : nullptr;
  const QString hostName =
      nameNode ? QString::fromUtf8(nameNode->value(), static_cast<qsizetype>(nameNode->value_size()))
               : QString();
  // The radio button is set before the text, because the text's change handler picks the table to
  // search by the checked button. The field of the other interface keeps its contents.
  if (mode == kHostIP) {
    m_radioIP->setChecked(true);
    m_editHostName->setText(hostName);
  } else {
    m_radioUSB->setChecked(true);
    // The flag tells a chosen serial number 0 from none at all. A mode that is neither USB nor IP
    // falls back to USB without touching the field.
    if (mode == kHostUSB) m_editSerialNo->setText(useSerial ? QString::number(serial) : QString());
  }
  // Needed even after setText, which emits nothing when the text is unchanged.
  UpdateControls();
}

QString CHostInterfaceDialog::GetSettingsXml() const {
  CXmlDoc doc;
  XML_DOC_NODE* host = Xml_NewElement(doc, "HostInterface", nullptr);
  if (!host) return QString();
  U32 serial = 0;
  // Empty and unreadable texts are both stored as 0; UseSerialNo below depends on the text alone.
  // An empty field gives serial 0 with flag 0, while "0" gives serial 0 with flag 1.
  if (!ReadSerialNo(m_editSerialNo->text(), &serial)) serial = 0;
  SettingsXml_AddChild(doc, host, "ConnectMode",
                       SettingsXml_Hex(m_radioIP->isChecked() ? kHostIP : kHostUSB));
  SettingsXml_AddChild(doc, host, "USBSerialNo", SettingsXml_Hex(serial));
  SettingsXml_AddChild(doc, host, "HostName", m_editHostName->text().toUtf8());
  SettingsXml_AddChild(doc, host, "UseSerialNo", SettingsXml_Hex(m_editSerialNo->text().isEmpty() ? 0 : 1));
  return SettingsXml_Print(host);
}

void CHostInterfaceDialog::UpdateControls() {
  const bool ip = m_radioIP->isChecked();
  m_labelSerialNo->setVisible(!ip);
  m_editSerialNo->setVisible(!ip);
  m_labelHostName->setVisible(ip);
  m_editHostName->setVisible(ip);
  U32 serial = 0;
  // TCP/IP needs some text, whose form is not checked, so host names pass as well as addresses.
  // For USB an empty field is valid, and otherwise it must be a 32-bit number: "12a" disables OK.
  const bool valid = ip ? !m_editHostName->text().isEmpty()
                        : m_editSerialNo->text().isEmpty() || ReadSerialNo(m_editSerialNo->text(), &serial);
  if (QPushButton* ok = GetOkButton()) ok->setEnabled(valid);
  m_groupUSB->setVisible(m_radioUSB->isChecked());
  m_groupIP->setVisible(ip);
}

void CHostInterfaceDialog::UpdateTable(int hostInterface, QTableWidget* table) {
  // EnumerateProbes receives no buffer size, so the array must have room for DEVICE_MAX_PROBES
  // entries.
  std::vector<QUORIXARM_EMU_CONNECT_INFO> probes(DEVICE_MAX_PROBES);
  std::memset(probes.data(), 0, probes.size() * sizeof(QUORIXARM_EMU_CONNECT_INFO));
  const int count = CDevice::GetInstance()->EnumerateProbes(static_cast<U32>(hostInterface), probes.data());
  // With no probe found the table stays as it was; a negative count empties it below.
  if (count == 0) return;
  const int columns = table->columnCount();
  // Cells are rebuilt only when the number of rows changes. With the same number the items stay
  // and just get new texts, which leaves the selection in place.
  if (count != table->rowCount()) {
    table->clearContents();
    table->setRowCount(count < 0 ? 0 : count);
    if (count < 0) return;
    for (int r = 0; r < count; ++r)
      for (int c = 0; c < columns; ++c) table->setItem(r, c, new QTableWidgetItem);
  }
  // The second limit guards the read from the array, should the count exceed its size.
  for (int r = 0; r < count && r < static_cast<int>(DEVICE_MAX_PROBES); ++r) {
    const QUORIXARM_EMU_CONNECT_INFO& p = probes[static_cast<size_t>(r)];
    QStringList texts = {QString::fromUtf8(p.acProduct, strnlen(p.acProduct, sizeof p.acProduct)),
                         QString::fromUtf8(p.acNickName, strnlen(p.acNickName, sizeof p.acNickName)),
                         QString::number(p.SerialNumber)};
    // Only the TCP/IP table has a fourth column. The address bytes are printed in memory order,
    // the first byte leftmost.
    if (columns > 3) {
      const U8* a = p.aIPAddr;
      texts << QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    }
    for (int c = 0; c < columns && c < texts.size(); ++c) {
      QTableWidgetItem* item = table->item(r, c);
      if (!item) table->setItem(r, c, item = new QTableWidgetItem);
      item->setText(texts[c]);
      item->setTextAlignment(Qt::AlignCenter);
    }
  }
}

void CHostInterfaceDialog::UpdateUSBTable() { UpdateTable(kHostUSB, m_tableUSB); }
void CHostInterfaceDialog::UpdateIPTable() { UpdateTable(kHostIP, m_tableIP); }

// Searches the children rather than using m_buttonBox, and can return null, which UpdateControls
// checks for.
QPushButton* CHostInterfaceDialog::GetOkButton() const {
  auto* box = findChild<QDialogButtonBox*>();
  return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

void CHostInterfaceDialog::OnTextBoxSerialNoEdited() { UpdateControls(); }
void CHostInterfaceDialog::OnTextBoxHostNameEdited() { UpdateControls(); }
void CHostInterfaceDialog::OnCheckboxUseSerialNoClicked() { UpdateControls(); }

// The controls are switched first, so choosing an interface works even where enumeration is
// forbidden.
void CHostInterfaceDialog::OnRadioButtonHostIFClicked() {
  UpdateControls();
  if (!EnumerationAllowed()) return;
  if (m_radioIP->isChecked())
    UpdateIPTable();
  else
    UpdateUSBTable();
}

// Setting the text runs the field's own handlers, which validate it and enable OK. When no row is
// current the text found is empty, so the field is cleared.
void CHostInterfaceDialog::OnTableWidgetIPCellSelected(int row, int) {
  m_editHostName->setText(CellText(m_tableIP, row, QStringLiteral("IP Address")));
}

void CHostInterfaceDialog::OnTableWidgetUSBCellSelected(int row, int) {
  m_editSerialNo->setText(CellText(m_tableUSB, row, QStringLiteral("Serial No")));
}

void CHostInterfaceDialog::OnEditBoxHostOptionTextChanged(const QString& text) {
  // Both fields share this slot; the checked radio button, not the sender, decides which table is
  // searched.
  const bool usb = m_radioUSB->isChecked();
  QTableWidget* table = usb ? m_tableUSB : m_tableIP;
  const QString column = usb ? QStringLiteral("Serial No") : QStringLiteral("IP Address");
  // Selecting a row writes its text back into the field: the same text, so nothing changes.
  const QSignalBlocker quiet(table);
  // Cleared first so that a text matching no row leaves none highlighted. The match is exact, so
  // typing "123" does not select "1234", and the first of several equal rows wins.
  table->clearSelection();
  for (int r = 0; r < table->rowCount(); ++r) {
    if (CellText(table, r, column) == text) {
      table->selectRow(r);
      break;
    }
  }
}

// close() ends a visible QDialog through reject(), so the dialog's result code is the same for OK
// and Cancel. m_accepted is what tells them apart, and it is set before closing.
void CHostInterfaceDialog::OnAcceptButtonClicked() {
  m_accepted = 1;
  close();
}

void CHostInterfaceDialog::OnRejectButtonClicked() {
  m_accepted = 0;
  close();
}

void CHostInterfaceDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QWidget* active = QApplication::activeWindow();
  const QPoint centre = active && active != this ? active->frameGeometry().center() : QCursor::pos();
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // move() places the window frame while height() leaves it out, hence the title bar term. For a
  // centre of 800, 500, a size of 620 by 420 and a title bar of 30, the corner lands at 487, 260.
  move(centre.x() - width() / 2 - 3, centre.y() - height() / 2 - titleBar);
  // Repeated here because the dialog can be shown without LoadSettings having run. Enumerating on
  // show, after the settings chose the interface, fills the table that is visible.
  UpdateControls();
  if (!EnumerationAllowed()) return;
  if (m_radioIP->isChecked())
    UpdateIPTable();
  else
    UpdateUSBTable();
}
