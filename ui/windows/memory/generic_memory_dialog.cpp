#include "ui/windows/memory/generic_memory_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CGenericMemoryDialog::CGenericMemoryDialog(QWidget* parent, GENERIC_MEMORY_MODES mode) : CDialog(parent) {
  setObjectName(QStringLiteral("GenericMemoryDialog"));
  setWindowTitle(mode == GENERIC_MEMORY_MODE_LOAD ? QStringLiteral("Load Memory") : QString());
  auto* form = new QFormLayout;
  lineEditFile = new QLineEdit(this);
  lineEditFile->setObjectName(QStringLiteral("lineEditFile"));
  lineEditFile->setReadOnly(true);
  labelSize = new QLabel(this);
  labelSize->setObjectName(QStringLiteral("labelSize"));
  lineEditStartAddress = new QLineEdit(this);
  lineEditStartAddress->setObjectName(QStringLiteral("lineEditStartAddress"));
  form->addRow(QStringLiteral("File:"), lineEditFile);
  form->addRow(QStringLiteral("Size:"), labelSize);
  form->addRow(QStringLiteral("Start address:"), lineEditStartAddress);
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  connect(buttonBox, &QDialogButtonBox::accepted, this, &CGenericMemoryDialog::accept);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &CGenericMemoryDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttonBox);
}

void CGenericMemoryDialog::SetFilePath(const QString& path) { lineEditFile->setText(path); }

void CGenericMemoryDialog::SetSize(U64 size) {
  labelSize->setText(QString::number(size) + QStringLiteral(" bytes"));
}

void CGenericMemoryDialog::SetStartAddress(const QString& text) { lineEditStartAddress->setText(text); }

U64 CGenericMemoryDialog::GetStartAddress() const {
  QString text = lineEditStartAddress->text().trimmed();
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text.remove(0, 2);
  bool ok = false;
  const U64 address = text.toULongLong(&ok, 16);
  return ok && !text.isEmpty() ? address : ~0ull;
}

void CGenericMemoryDialog::accept() {
  // An address that does not read as a number keeps the dialog open.
  if (GetStartAddress() == ~0ull) {
    lineEditStartAddress->setFocus();
    lineEditStartAddress->selectAll();
    return;
  }
  SetResultCode(1);
  CDialog::accept();
}
