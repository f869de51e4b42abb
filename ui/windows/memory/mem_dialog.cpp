/*
 * Asks for a file or a fill value and an address range before memory is loaded, saved or filled;
 * it only collects and checks the input and does no transfer itself. SetMode chooses the operation
 * and adapts the controls. Start and size are the leading fields: the end address is derived from
 * them, and typing an end rewrites the size. m_value mirrors the file or fill value field, and
 * UpdateControls brings the widgets in line after each change. Settings are read by the
 * constructor and written by the destructor.
 */
#include "ui/windows/memory/mem_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The order is shared with the value lists in ReadSettings and WriteSettings; a new key also needs
// the padding count in ReadSettings raised.
const char* const kSettingKeys[] = {"DefaultDirSave", "DefaultDirOpen", "Base Address", "Size"};

// Unconvertible text reads as 0, as the range rules want it.
U64 ReadHex(const QString& text, bool* ok = nullptr) { return text.toULongLong(ok, 16); }

QStringList SettingKeys() {
  QStringList keys;
  for (const char* k : kSettingKeys) keys << QString::fromLatin1(k);
  return keys;
}

}  // namespace

// Kept in a function object so that the way a warning is shown can be replaced. The title fits
// because only the fill checks in OnButtonAcceptClicked use it.
std::function<void(const QString&)> CMemDialog::ShowWarning = [](const QString& text) {
  QMessageBox::warning(nullptr, QStringLiteral("Fill Memory"), text);
};

CMemDialog::CMemDialog(QWidget* parent, Qt::WindowFlags flags, const CHexEditorHostApi& host)
    : QDialog(parent, flags), m_host(host) {
  // The name also identifies the dialog's settings to the host, so it has to be set before
  // ReadSettings runs.
  setObjectName((parent ? parent->objectName() : QString()) + QStringLiteral("_MemDialog"));
  SetupUi();
  setModal(true);
  // Wide enough for 55 digits; height 0 lets the layout settle on its minimum.
  resize(55 * fontMetrics().horizontalAdvance(QLatin1Char('0')), 0);
  QLabel* labels[] = {m_form.labelFile, m_form.pLabelWidth, m_form.pLabelAddr, m_form.pLabelEndAddr,
                      m_form.pLabelSize};
  const QFontMetrics metrics(m_form.labelFile->font());
  int widest = 0;
  for (QLabel* l : labels) widest = std::max(widest, metrics.horizontalAdvance(l->text()));
  // One common width puts the vertical lines of the rows under each other.
  for (QLabel* l : labels) l->setMinimumWidth(widest + 10);
  QFrame* frames[] = {m_form.pFrameGenericValue, m_form.pFrameWidth, m_form.pFrameAddr, m_form.pFrameEndAddr,
                      m_form.pFrameSize};
  int tallest = 0;
  for (QFrame* f : frames) tallest = std::max(tallest, f->sizeHint().height());
  for (QFrame* f : frames) f->setFixedHeight(f == m_form.pFrameGenericValue ? tallest + 1 : tallest);
  m_form.buttonBox->button(QDialogButtonBox::Ok)->setDefault(true);
  m_form.pEditBoxGenVal->setFocus();

  connect(m_form.buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CMemDialog::OnButtonAcceptClicked);
  connect(m_form.buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CMemDialog::OnButtonCancelClicked);
  connect(m_form.pButtonSelectFile, &QToolButton::clicked, this, &CMemDialog::OnButtonSelectFileClicked);
  // textEdited reports only what the user types, not setText, so handlers that rewrite each
  // other's fields do not set one another off. Code that sets a field has to call the handler
  // itself, as SetStartAddress and SetSize do.
  connect(m_form.pEditBoxGenVal, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxGenericValTextChanged);
  connect(m_form.pComboBoxWidth, &QComboBox::editTextChanged, this, &CMemDialog::OnComboboxWidthTextChanged);
  connect(m_form.pEditBoxAddr, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxStartAddrTextChanged);
  connect(m_form.editBoxEndAddr, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxEndAddrTextChanged);
  connect(m_form.pEditBoxSize, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxNumBytesTextChanged);

  // Ends up in UpdateControls, which touches nearly the whole form, so SetupUi must be done by
  // now.
  ReadSettings();
  // UpdateControls may have hidden or shown rows, so the height is fitted again.
  resize(width(), 0);
}

// Runs after Cancel too: the start and size then in the fields are stored, while the two paths
// change only on accept. The host's save function must still be usable when the dialog is
// destroyed.
CMemDialog::~CMemDialog() { WriteSettings(); }

// Builds one row, a sunken frame holding label, vertical line and field, and adds it to the bottom
// of rows. The frame and label are handed back through the pointers, and the returned layout lets
// the caller append more, such as the file button.
QHBoxLayout* MemDialog_AddFieldRow(QWidget* owner, QVBoxLayout* rows, const char* frameName,
                                   const char* layoutName, const char* labelName, const QString& text,
                                   const QString& tip, const char* lineName, QWidget* field, QFrame** frame,
                                   QLabel** label) {
  *frame = new QFrame(owner);
  (*frame)->setObjectName(QString::fromLatin1(frameName));
  (*frame)->setFrameShape(QFrame::StyledPanel);
  (*frame)->setFrameShadow(QFrame::Sunken);
  (*frame)->setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(*frame);
  layout->setObjectName(QString::fromLatin1(layoutName));
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  *label = new QLabel(text, *frame);
  (*label)->setObjectName(QString::fromLatin1(labelName));
  (*label)->setToolTip(tip);
  (*label)->setAutoFillBackground(true);
  auto* line = new QFrame(*frame);
  line->setObjectName(QString::fromLatin1(lineName));
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  // The field arrives without a parent; from here on the frame owns and deletes it.
  field->setParent(*frame);
  layout->addWidget(*label);
  layout->addWidget(line);
  layout->addWidget(field);
  rows->addWidget(*frame);
  return layout;
}

void CMemDialog::SetupUi() {
  resize(394, 169);
  // Rows appear in the order of the row() calls below.
  m_form.pVLayout = new QVBoxLayout(this);
  m_form.pVLayout->setObjectName(QStringLiteral("pVLayout"));
  const auto row = [this](const char* frameName, const char* layoutName, const char* labelName,
                          const QString& text, const QString& tip, const char* lineName, QWidget* field,
                          QFrame** frame, QLabel** label) {
    return MemDialog_AddFieldRow(this, m_form.pVLayout, frameName, layoutName, labelName, text, tip, lineName,
                                 field, frame, label);
  };
  const auto edit = [](const char* name) {
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->setFrame(false);
    e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return e;
  };
  m_form.pEditBoxGenVal = edit("pEditBoxGenVal");
  QHBoxLayout* valueRow = row("pFrameGenericValue", "pHLayout", "labelFile", QStringLiteral("File:  "),
                              QStringLiteral("Start Address"), "pLineGenVal", m_form.pEditBoxGenVal,
                              &m_form.pFrameGenericValue, &m_form.labelFile);
  // Made after its row because it needs the frame that row() creates as its parent.
  m_form.pButtonSelectFile = new QToolButton(m_form.pFrameGenericValue);
  m_form.pButtonSelectFile->setObjectName(QStringLiteral("pButtonSelectFile"));
  m_form.pButtonSelectFile->setText(QStringLiteral("..."));
  m_form.pButtonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_form.pButtonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
  valueRow->addWidget(m_form.pButtonSelectFile);

  m_form.pComboBoxWidth = new QComboBox;
  m_form.pComboBoxWidth->setObjectName(QStringLiteral("pComboBoxWidth"));
  m_form.pComboBoxWidth->setEditable(true);
  m_form.pComboBoxWidth->setFrame(false);
  // Typed text must not become an item, since GetWidth accepts exactly the listed widths.
  m_form.pComboBoxWidth->setInsertPolicy(QComboBox::NoInsert);
  m_form.pComboBoxWidth->setMinimumHeight(17);
  for (int w : {1, 2, 3, 4, 8}) m_form.pComboBoxWidth->addItem(QString::number(w), w);
  m_form.pComboBoxWidth->setCurrentIndex(0);
  row("pFrameWidth", "pLayoutWidthBox", "pLabelWidth", QStringLiteral("Width: "), QStringLiteral("Width"),
      "pLineWidth", m_form.pComboBoxWidth, &m_form.pFrameWidth, &m_form.pLabelWidth);

  m_form.pEditBoxAddr = edit("pEditBoxAddr");
  m_form.pEditBoxAddr->setMinimumHeight(17);
  row("pFrameAddr", "pLayoutAddrBox", "pLabelAddr", QStringLiteral("Start Address: "),
      QStringLiteral("Start Address"), "pLineAddr", m_form.pEditBoxAddr, &m_form.pFrameAddr,
      &m_form.pLabelAddr);
  m_form.editBoxEndAddr = edit("editBoxEndAddr");
  m_form.editBoxEndAddr->setMinimumHeight(17);
  row("pFrameEndAddr", "pLayoutAddrRange", "pLabelEndAddr", QStringLiteral("End Address: "),
      QStringLiteral("Start Address"), "pLineEndAddr", m_form.editBoxEndAddr, &m_form.pFrameEndAddr,
      &m_form.pLabelEndAddr);
  m_form.pEditBoxSize = edit("pEditBoxSize");
  m_form.pEditBoxSize->setMinimumHeight(17);
  row("pFrameSize", "pLayoutSize", "pLabelSize", QStringLiteral("Size:  "), QStringLiteral("Start Address"),
      "pLineSize", m_form.pEditBoxSize, &m_form.pFrameSize, &m_form.pLabelSize);

  m_form.pVLayout->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
  // Takes up any extra height, which keeps the rows at the top and the buttons at the bottom.
  m_form.pVLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
  m_form.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_form.buttonBox->setObjectName(QStringLiteral("buttonBox"));
  m_form.pVLayout->addWidget(m_form.buttonBox);
}

// ---- settings ----------------------------------------------------------------------------------------

void CMemDialog::ReadSettings() {
  QVariantList values;
  // A host without this function, or one that returns fewer values, leads to empty paths and
  // zeros.
  if (m_host.LoadSettings) m_host.LoadSettings(objectName(), SettingKeys(), values);
  while (values.size() < 4) values << QVariant();
  m_savePath = values[0].isValid() ? values[0].toString() : QString();
  m_openPath = values[1].isValid() ? values[1].toString() : QString();
  SetStartAddress(values[2].isValid() ? values[2].toULongLong() : 0);
  // Size goes last: for a size of 0 its handler shows the start as the end address, whereas the
  // start handler would clear that field.
  SetSize(values[3].isValid() ? values[3].toULongLong() : 0);
}

void CMemDialog::WriteSettings() {
  if (!m_host.SaveSettings) return;
  const QVariantList values = {m_savePath, m_openPath, qulonglong(GetStartAddress()), qulonglong(GetSize())};
  m_host.SaveSettings(objectName(), SettingKeys(), values);
}

// ---- operations --------------------------------------------------------------------------------------

QString CMemDialog::FormatAddress(U64 value) {
  const U32 s = CHexEditor::GetAddressSize();
  // The mask cuts the value to the target's address size, so with 4 bytes 0x100001000 becomes
  // 00001000. Eight bytes must skip it, as a shift by 64 is undefined.
  if (s < 8) value &= (1ull << (8 * s)) - 1;
  return QStringLiteral("%1").arg(value, int(2 * s), 16, QLatin1Char('0')).toUpper();
}

void CMemDialog::SetMode(MEM_DIALOG_MODES mode) {
  // Set first, because SetGenericValue and UpdateControls below depend on it.
  m_mode = mode;
  switch (mode) {
    case MDM_LOAD:
      setWindowTitle(QStringLiteral("Load Memory Data"));
      setWindowIcon(QIcon(QStringLiteral(":/Icons/drive-upload.png")));
      // In load mode this also sets the size from the remembered file.
      SetGenericValue(m_openPath);
      break;
    case MDM_SAVE:
      setWindowTitle(QStringLiteral("Save Memory Data"));
      setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/drive-download.png")));
      SetGenericValue(m_savePath);
      break;
    case MDM_FILL:
      setWindowTitle(QStringLiteral("Fill Memory"));
      setWindowIcon(QIcon(QStringLiteral(":/Icons/document--pencil.png")));
      SetGenericValue(QStringLiteral("0"));
      break;
    // Title, value and controls stay as they were.
    case MDM_ADD_REGION:  // the memory map dialog sets up its region dialog itself
      break;
  }
}

void CMemDialog::SetGenericValue(const QString& text) {
  // m_value has to be current before UpdateControls runs, which writes it back into the field
  // whenever the field has no focus.
  m_value = text;
  m_form.pEditBoxGenVal->setText(text);
  if (m_mode == MDM_LOAD && !text.isEmpty()) {
    const QFileInfo info(text);
    // A path that is no regular file gives size 0. SetSize also recomputes the end address.
    SetSize(info.isFile() ? U64(info.size()) : 0);
  }
  UpdateControls();
}

void CMemDialog::SetStartAddress(U64 address) {
  const QString text = FormatAddress(address);
  m_form.pEditBoxAddr->setText(text);
  // setText does not emit textEdited, so the end address is refreshed by calling the handler
  // directly.
  OnEditboxStartAddrTextChanged(text);
}

void CMemDialog::SetSize(U64 size) {
  const QString text = QString::number(size, 16);
  m_form.pEditBoxSize->setText(text);
  OnEditboxNumBytesTextChanged(text);
}

// Answers -1 for any text that is not in the list, so a typed 5 is refused while 3 is accepted.
int CMemDialog::GetWidth() const {
  const QString text = m_form.pComboBoxWidth->currentText();
  const int index = m_form.pComboBoxWidth->findText(text, Qt::MatchFixedString);
  if (index < 0) return -1;
  bool ok = false;
  const int w = m_form.pComboBoxWidth->itemText(index).toInt(&ok, 10);
  return ok ? w : -1;
}

U64 CMemDialog::GetStartAddress() const { return ReadHex(m_form.pEditBoxAddr->text()); }
U64 CMemDialog::GetSize() const { return ReadHex(m_form.pEditBoxSize->text()); }

void CMemDialog::UpdateControls() {
  QPushButton* ok = m_form.buttonBox->button(QDialogButtonBox::Ok);
  const bool fill = m_mode == MDM_FILL;
  ok->setText(m_mode == MDM_LOAD   ? QStringLiteral("Load")
              : m_mode == MDM_SAVE ? QStringLiteral("Save")
                                   : QStringLiteral("Fill"));
  // Loading needs an existing path. The other modes leave Ok enabled and check their input in
  // OnButtonAcceptClicked.
  ok->setEnabled(m_mode != MDM_LOAD || (!m_value.isEmpty() && QFileInfo::exists(m_value)));
  m_form.labelFile->setText(fill ? QStringLiteral("Fill Value:") : QStringLiteral("File:"));
  m_form.pButtonSelectFile->setVisible(!fill);
  m_form.pFrameWidth->setVisible(fill);
  // A load takes its length from the file, so only the start address can be edited.
  m_form.editBoxEndAddr->setEnabled(m_mode != MDM_LOAD);
  m_form.pEditBoxSize->setEnabled(m_mode != MDM_LOAD);
  // While the user types, the field is left alone; setText would throw the cursor to the end.
  if (!m_form.pEditBoxGenVal->hasFocus()) m_form.pEditBoxGenVal->setText(m_value);
  m_form.pEditBoxGenVal->setToolTip(m_value);
}

// ---- range rules -------------------------------------------------------------------------------------

void CMemDialog::UpdateEndFromSize() {
  // With the highest address 0xFFFFFFFF and start 0xFFFFFF00, size 0xFF shows FFFFFFFE, but size
  // 0x100 ends on the highest address itself and clears the field. Testing n - 1 < m first keeps m
  // - n + 1 from wrapping.
  const U64 s = GetStartAddress(), n = GetSize(), m = CHexEditor::GetMaxAddr();
  // The end is shown only while the last byte lies below the highest address.
  if (n != 0 && n - 1 < m && s < m - n + 1)
    m_form.editBoxEndAddr->setText(FormatAddress(s + n - 1));
  else
    m_form.editBoxEndAddr->clear();
}

void CMemDialog::OnEditboxStartAddrTextChanged(const QString&) {
  // The size stays and the end moves along with the start.
  UpdateEndFromSize();
  UpdateControls();
}

void CMemDialog::OnEditboxNumBytesTextChanged(const QString& text) {
  bool ok = false;
  const U64 n = ReadHex(text, &ok);
  // An empty, invalid or zero size shows the start as the end address.
  if (ok && n != 0)
    UpdateEndFromSize();
  else
    m_form.editBoxEndAddr->setText(FormatAddress(GetStartAddress()));
  UpdateControls();
}

void CMemDialog::OnEditboxEndAddrTextChanged(const QString& text) {
  const U64 s = GetStartAddress(), e = ReadHex(text);
  // An end before the start empties the size, which GetSize then reads as 0. Otherwise both ends
  // count: 0x1000 to 0x10FF is size 0x100.
  if (e < s)
    m_form.pEditBoxSize->clear();
  else
    m_form.pEditBoxSize->setText(FormatAddress(e - s + 1));
  UpdateControls();
}

void CMemDialog::OnEditboxGenericValTextChanged(const QString& text) {
  m_value = text;
  UpdateControls();
}

void CMemDialog::OnComboboxWidthTextChanged(const QString&) { UpdateControls(); }

// ---- buttons -----------------------------------------------------------------------------------------

void CMemDialog::OnButtonAcceptClicked() {
  if (m_mode == MDM_SAVE && !m_value.isEmpty()) {
    // Remembered only now, so a cancelled choice does not reach the settings.
    m_savePath = m_value;
    accept();
    return;
  }
  // Checked again because the file may have gone since the button was enabled.
  if (m_mode == MDM_LOAD && !m_value.isEmpty() && QFileInfo::exists(m_value)) {
    m_openPath = m_value;
    accept();
    return;
  }
  if (m_mode != MDM_FILL) return;
  const int w = GetWidth();
  if (w < 1) {
    ShowWarning(QStringLiteral("Invalid width specified."));
    return;
  }
  bool ok = false;
  const U64 v = ReadHex(m_value.trimmed(), &ok);
  // A value that is no number would fill with zeros the user never asked for.
  if (!ok) {
    ShowWarning(QStringLiteral("Invalid fill value specified:\nThe fill value is not a hexadecimal number."));
    return;
  }
  // Width 2 allows up to 0xFFFF, so 12345 is refused. Width 8 takes the full range because a shift
  // by 64 is undefined.
  const U64 limit = w >= 8 ? ~0ull : (1ull << (8 * w)) - 1;
  if (v > limit) {
    ShowWarning(QStringLiteral("Width not suitable for fill value:\nFill value is wider than width."));
    return;
  }
  accept();
}

void CMemDialog::OnButtonCancelClicked() {
  setResult(0);
  reject();
}

void CMemDialog::OnButtonSelectFileClicked() {
  const QString filter = QStringLiteral("Binary Data Files (*.bin);;All Files (*)");
  if (m_mode == MDM_LOAD) {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Load Memory Data from..."), m_value, filter);
    m_form.pEditBoxGenVal->setFocus();
    // An empty path means the file dialog was cancelled; the old value and size stay.
    if (path.isEmpty()) return;
    SetGenericValue(path);
    const QFileInfo info(path);
    // Stricter than the size SetGenericValue has just set: a file that cannot be read counts as 0
    // bytes.
    SetSize(info.isFile() && info.isReadable() ? U64(info.size()) : 0);
  } else if (m_mode == MDM_SAVE) {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Memory Data to..."), m_value, filter);
    m_form.pEditBoxGenVal->setFocus();
    if (!path.isEmpty()) SetGenericValue(path);
  }
}

void CMemDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* active = QApplication::activeWindow(); active && active != this) {
    // move() positions the frame, title bar included, so the centring uses frameGeometry rather
    // than geometry.
    QRect r = frameGeometry();
    r.moveCenter(active->frameGeometry().center());
    move(r.topLeft());
  } else {
    QRect r = frameGeometry();
    r.moveCenter(mapToGlobal(frameGeometry().center()));
    move(r.topLeft());
  }
  // The first key typed replaces the offered value.
  m_form.pEditBoxGenVal->selectAll();
}
