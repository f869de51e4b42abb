/*
 * Shows the text of a target exception in one reusable, modeless window. Instance creates the
 * dialog on demand and g_instance remembers it until the destructor runs. Closing only hides it,
 * so the text and the check box state last until the next ShowException or the end of the object.
 */
#include "ui/dialogs/target_exception_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cstring>

namespace {
CTargetExceptionDialog* g_instance = nullptr;
}  // namespace

CTargetExceptionDialog* CTargetExceptionDialog::Instance(QWidget* parent) {
  // A parent passed while the dialog exists is ignored.
  if (!g_instance) g_instance = new CTargetExceptionDialog(parent);
  return g_instance;
}

bool CTargetExceptionDialog::Exists() { return g_instance != nullptr; }

CTargetExceptionDialog::CTargetExceptionDialog(QWidget* parent) : CDialog(parent) {
  setObjectName(QStringLiteral("TargetExceptionDialog"));
  setWindowTitle(QStringLiteral("Target Exception"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  m_text = new QPlainTextEdit(this);
  m_text->setObjectName(QStringLiteral("textException"));
  m_text->setReadOnly(true);
  m_doNotShow = new QCheckBox(QStringLiteral("Do not show again for this session"), this);
  m_doNotShow->setObjectName(QStringLiteral("checkBoxDoNotShow"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Hiding instead of destroying keeps the "Do not show again" choice, which is stored nowhere but
  // in the check box.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  layout->addWidget(m_text);
  layout->addWidget(m_doNotShow);
  layout->addWidget(buttons);
  resize(560, 320);
}

CTargetExceptionDialog::~CTargetExceptionDialog() {
  // Lets Instance build a new dialog after a parent has deleted this one, instead of returning a
  // dangling pointer.
  if (g_instance == this) g_instance = nullptr;
}

// Replaces the previous text and shows the window whatever the check box says; suppression is for
// the caller to test with IsSuppressed. A null record gives an empty text.
void CTargetExceptionDialog::ShowException(const char* record) {
  // The record is a text of at most its size; a missing terminator ends it there.
  const size_t length = record ? strnlen(record, kRecordSize) : 0;
  m_text->setPlainText(QString::fromUtf8(record, static_cast<qsizetype>(length)));
  show();
  raise();
}

bool CTargetExceptionDialog::IsSuppressed() const { return m_doNotShow->isChecked(); }
void CTargetExceptionDialog::SetSuppressed(bool suppressed) { m_doNotShow->setChecked(suppressed); }
QString CTargetExceptionDialog::GetText() const { return m_text->toPlainText(); }
