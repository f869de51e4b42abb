/*
 * Keeps a start, a size and an end address consistent in hexadecimal text fields, next to one
 * value whose meaning depends on m_mode. The range is held in the fields themselves and read back
 * whenever a number is needed, so an empty or unreadable field is part of the state. A range edit
 * rewrites the dependent field and then calls UpdateControls, which decides whether OK can be
 * pressed. The last load and save paths are read in the constructor and written back in the
 * destructor.
 */
#include "ui/windows/memory/generic_memory_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "commands/command_registry.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/path.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

const QStringList& Groups() {
  static const QStringList groups{QStringLiteral("AppData"), QStringLiteral("GenericMemoryDialog")};
  return groups;
}

// Unconvertible text reads as 0, as the range rules want it.
U64 ReadHex(const QString& text, bool* ok = nullptr) { return text.toULongLong(ok, 16); }

QString Hex(U64 value) { return Util_FormatHex(value, 0, false, false, false); }

struct MODE_TEXTS {
  const char* Title;
  const char* Icon;
  const char* OkText;
  const char* Label;
};
// UpdateControls indexes this table with m_mode, so the rows must stay in the order of the MDM_
// values from MDM_LOAD to MDM_ADD_REGION.
const MODE_TEXTS kModes[] = {
    {"Load Memory Data", "drive-upload.png", "Load", "File:"},
    {"Save Memory Data", "drive-download.png", "Save", "File:"},
    {"Fill Memory", "document--pencil.png", "Fill", "Fill Value:"},
    {"Add Memory Region", "table-insert-row.png", "OK", "Name:"},
};

}  // namespace

CGenericMemoryDialog::CGenericMemoryDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
  SetupUi();
  CmdTable_RegisterActions(this);
  setObjectName(QStringLiteral("GenericMemoryDialog"));
  Util_ApplyDialogStyle(this);
  setModal(true);
  resize(55 * Util_GetTextWidth(FONT_APP, QStringLiteral("0")), 0);
  QLabel* labels[] = {ui.labelFile, ui.labelAddress, ui.labelEndAddr, ui.labelSize};
  const QFontMetrics metrics(ui.labelFile->font());
  int widest = 0;
  for (QLabel* l : labels) widest = std::max(widest, metrics.horizontalAdvance(l->text()));
  for (QLabel* l : labels) l->setMinimumWidth(widest + 10);
  QFrame* frames[] = {ui.frameGenericValue, ui.frameAddress, ui.frameEndAddr, ui.frameSize};
  int tallest = 0;
  for (QFrame* f : frames) tallest = std::max(tallest, f->sizeHint().height());
  for (QFrame* f : frames) f->setFixedHeight(f == ui.frameGenericValue ? tallest + 1 : tallest);
  ui.buttonBox->button(QDialogButtonBox::Ok)->setDefault(true);
  ui.editBoxGenVal->setFocus();

  connect(ui.buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CGenericMemoryDialog::OnButtonAcceptClicked);
  connect(ui.buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CGenericMemoryDialog::OnButtonCancelClicked);
  connect(ui.buttonSelectFile, &QToolButton::clicked, this, &CGenericMemoryDialog::OnButtonSelectFileClicked);
  // textEdited reports changes by the user and not those made with setText, so a handler can
  // rewrite another range field without setting off that field's handler in turn.
  connect(ui.editBoxGenVal, &QLineEdit::textEdited, this,
          &CGenericMemoryDialog::OnEditboxGenericValTextChanged);
  connect(ui.editBoxAddress, &QLineEdit::textEdited, this,
          &CGenericMemoryDialog::OnEditboxStartAddrTextChanged);
  connect(ui.editBoxEndAddr, &QLineEdit::textEdited, this,
          &CGenericMemoryDialog::OnEditboxEndAddrTextChanged);
  connect(ui.editBoxSize, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxNumBytesTextChanged);

  const QString fallback = QDir::homePath() + QStringLiteral("/data.bin");
  m_savePath = AppData_GetValue(Groups(), QStringLiteral("DefaultDirSave"), fallback).toString();
  m_openPath = AppData_GetValue(Groups(), QStringLiteral("DefaultDirOpen"), fallback).toString();
  resize(width(), 0);
}

// The paths are written back after a cancel too: they then hold what the constructor read, which
// on a first run is data.bin in the home directory.
CGenericMemoryDialog::~CGenericMemoryDialog() {
  AppData_SetValue(Groups(), QStringLiteral("DefaultDirSave"), m_savePath);
  AppData_SetValue(Groups(), QStringLiteral("DefaultDirOpen"), m_openPath);
}

void CGenericMemoryDialog::SetupUi() {
  resize(394, 169);
  setWindowTitle(QStringLiteral("Load Memory Data"));
  ui.verticalLayout = new QVBoxLayout(this);
  ui.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  // The line edit is created first because MemDialog_AddFieldRow takes it as an argument, while
  // the frame and label pointers are passed on for it to set. The returned layout lets the browse
  // button join its row.
  const auto row = [this](const char* frameName, const char* layoutName, const char* labelName,
                          const QString& text, const char* lineName, QLineEdit** field, const char* fieldName,
                          QFrame** frame, QLabel** label) {
    *field = new QLineEdit;
    (*field)->setObjectName(QString::fromLatin1(fieldName));
    (*field)->setFrame(false);
    return MemDialog_AddFieldRow(this, ui.verticalLayout, frameName, layoutName, labelName, text,
                                 QStringLiteral("Start Address"), lineName, *field, frame, label);
  };
  QHBoxLayout* valueRow =
      row("frameGenericValue", "horizontalLayout", "labelFile", QStringLiteral("File:  "), "line",
          &ui.editBoxGenVal, "editBoxGenVal", &ui.frameGenericValue, &ui.labelFile);
  ui.buttonSelectFile = new QToolButton(ui.frameGenericValue);
  ui.buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
  ui.buttonSelectFile->setText(QStringLiteral("..."));
  ui.buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ui.buttonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
  valueRow->addWidget(ui.buttonSelectFile);
  row("frameAddress", "horizontalLayout_3", "labelAddress", QStringLiteral("Address:  "), "line_2",
      &ui.editBoxAddress, "editBoxAddress", &ui.frameAddress, &ui.labelAddress);
  row("frameEndAddr", "horizontalLayout_4", "labelEndAddr", QStringLiteral("End Address: "), "lineEndAddr",
      &ui.editBoxEndAddr, "editBoxEndAddr", &ui.frameEndAddr, &ui.labelEndAddr);
  row("frameSize", "horizontalLayout_2", "labelSize", QStringLiteral("Size:  "), "line_3", &ui.editBoxSize,
      "editBoxSize", &ui.frameSize, &ui.labelSize);
  for (QLineEdit* e : {ui.editBoxAddress, ui.editBoxEndAddr, ui.editBoxSize}) e->setMinimumHeight(17);
  ui.verticalLayout->addStretch(1);
  ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
  ui.verticalLayout->addWidget(ui.buttonBox);
}

// m_value is set before SetSize because that ends in UpdateControls, which reads it for the file
// check. The field is written here directly since UpdateControls leaves it alone while it has the
// focus. In load mode the size follows the file, and a negative result of Util_FileSize counts as
// 0.
void CGenericMemoryDialog::SetGenericValue(const QString& text) {
  m_value = text;
  ui.editBoxGenVal->setText(text);
  if (m_mode == MDM_LOAD) SetSize(static_cast<U64>(std::max<I64>(0, Util_FileSize(text))));
  UpdateControls();
}

void CGenericMemoryDialog::SetSize(U64 size) {
  const QString text = QString::number(size, 16);
  ui.editBoxSize->setText(text);
  // setText emits no textEdited, so the handler is called by hand; without this call the end
  // address would still belong to the old size.
  OnEditboxNumBytesTextChanged(text);
}

U64 CGenericMemoryDialog::GetStartAddress() const { return ReadHex(ui.editBoxAddress->text()); }

// Tests readability and not order: the handlers empty the end or the size when the range cannot be
// expressed, and an empty field fails to convert. A size of 0 passes.
bool CGenericMemoryDialog::IsRangeValid() const {
  bool start = false, end = false, size = false;
  ReadHex(ui.editBoxAddress->text(), &start);
  ReadHex(ui.editBoxEndAddr->text(), &end);
  ReadHex(ui.editBoxSize->text(), &size);
  return start && end && size;
}

void CGenericMemoryDialog::UpdateControls() {
  const int mode = m_mode >= MDM_LOAD && m_mode <= MDM_ADD_REGION ? m_mode : MDM_LOAD;
  const MODE_TEXTS& t = kModes[mode];
  setWindowTitle(QString::fromLatin1(t.Title));
  setWindowIcon(Util_GetIcon(QString::fromLatin1(t.Icon)));
  ui.buttonSelectFile->setVisible(mode == MDM_LOAD || mode == MDM_SAVE);
  QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok);
  ok->setText(QString::fromLatin1(t.OkText));
  ok->setEnabled(IsRangeValid() && (mode != MDM_LOAD || Util_FileExists(m_value)));
  ui.labelFile->setText(QString::fromLatin1(t.Label));
  ui.editBoxEndAddr->setEnabled(mode != MDM_LOAD);
  ui.editBoxSize->setEnabled(mode != MDM_LOAD);
  // Rewriting the text while the user types would move the cursor to the end, so a focused field
  // keeps its text.
  if (!ui.editBoxGenVal->hasFocus()) ui.editBoxGenVal->setText(m_value);
  ui.editBoxGenVal->setToolTip(m_value);
}

void CGenericMemoryDialog::UpdateEndFromStartAndSize() {
  const U64 s = ReadHex(ui.editBoxAddress->text());
  const U64 n = ReadHex(ui.editBoxSize->text());
  const U64 top = 0xFFFFFFFFFFFFFFFEull;
  // The end is inclusive: start 1000 and size 100, both hexadecimal, give 10FF. Comparing s with
  // top - n instead of adding first avoids wrapping past 64 bits. Start FFFFFFFFFFFFFF00 with size
  // 100 fails the test, since top - n is FFFFFFFFFFFFFEFE; the end is then emptied, which turns OK
  // off.
  if (n != 0 && n < top && s < top - n)
    ui.editBoxEndAddr->setText(Hex(s + n - 1));
  else
    ui.editBoxEndAddr->clear();
}

void CGenericMemoryDialog::OnEditboxGenericValTextChanged(const QString& text) {
  // Typing a path does not change the size: only SetGenericValue and the file chooser do.
  m_value = text;
  UpdateControls();
}

void CGenericMemoryDialog::OnEditboxStartAddrTextChanged(const QString&) {
  UpdateEndFromStartAndSize();
  UpdateControls();
}

// A size of 0 or an unreadable one sets the end to the start. Zero can still pass IsRangeValid,
// while unreadable text keeps OK disabled through the size field.
void CGenericMemoryDialog::OnEditboxNumBytesTextChanged(const QString& text) {
  bool ok = false;
  const U64 n = ReadHex(text, &ok);
  if (ok && n != 0)
    UpdateEndFromStartAndSize();
  else
    ui.editBoxEndAddr->setText(Hex(ReadHex(ui.editBoxAddress->text())));
  UpdateControls();
}

// The size is end minus start plus 1, so 1000 to 10FF gives 100 in hexadecimal. An end below the
// start empties the size, which disables OK until the fields agree again.
void CGenericMemoryDialog::OnEditboxEndAddrTextChanged(const QString&) {
  const U64 s = ReadHex(ui.editBoxAddress->text());
  const U64 e = ReadHex(ui.editBoxEndAddr->text());
  if (e < s)
    ui.editBoxSize->clear();
  else
    ui.editBoxSize->setText(Hex(e - s + 1));
  UpdateControls();
}

void CGenericMemoryDialog::OnButtonAcceptClicked() {
  // A save path is kept even when the file does not exist yet, a load path only when it does. The
  // other modes leave both remembered paths unchanged.
  if (m_mode == MDM_SAVE && !m_value.isEmpty())
    m_savePath = m_value;
  else if (m_mode == MDM_LOAD && Util_FileExists(m_value))
    m_openPath = m_value;
  SetResultCode(1);
  accept();
}

void CGenericMemoryDialog::OnButtonCancelClicked() {
  SetResultCode(0);
  reject();
}

void CGenericMemoryDialog::OnButtonSelectFileClicked() {
  const QString filter = QStringLiteral("Binary Data Files (*.bin);;All Files (*)");
  if (m_mode == MDM_LOAD) {
    const QString path = Util_GetOpenFileName(this, Util_GetMainWindowWidget(),
                                              QStringLiteral("Load Memory Data from..."), m_value, filter);
    ui.editBoxGenVal->setFocus();
    // A null path means the chooser was cancelled, so value and size stay as they were.
    if (path.isNull()) return;
    SetGenericValue(path);
    // SetGenericValue has just set the size from Util_FileSize; it is set again here because the
    // size of a virtual file is taken from its data.
    SetSize(ZFile::IsVirtualFile(path) ? static_cast<U64>(ZFile::VirtualFileData(path).size())
                                       : static_cast<U64>(std::max<I64>(0, Util_FileSize(path))));
  } else if (m_mode == MDM_SAVE) {
    const QString path = Util_GetSaveFileName(
        this, Util_GetMainWindowWidget(), QStringLiteral("Save Memory Data to..."), m_value, filter, true);
    ui.editBoxGenVal->setFocus();
    if (!path.isNull()) SetGenericValue(path);
  }
}

void CGenericMemoryDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  if (parentWidget()) Util_CenterOnParent(this);
  ui.editBoxGenVal->deselect();
}
