// The reusable modal input dialog: one form with a single-line edit, a pair of range edits, an editable
// combo box, a multi-line text edit, a check box and a hint label, of which each use shows what it needs.
// It validates the text while it is typed (unsigned integer or floating-point number) and enables OK
// accordingly, or cuts multi-line text at a limit and shows the count; Return in an edit accepts only while
// OK is enabled. It sizes itself from its text and opens centred on the active window. GUI thread only.
#pragma once

#include <QChar>
#include <QPoint>
#include <QSize>
#include <QString>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShowEvent;

// Validation of the text while it is typed.
enum : I32 {
  INPUT_VALIDATION_NONE = 0,      // no check; multi-line text is cut at the maximum and counted
  INPUT_VALIDATION_UNSIGNED = 1,  // an unsigned 32-bit integer in C syntax
  INPUT_VALIDATION_FLOAT = 2,     // a floating-point number
};

class CInputDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CInputDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  // Single-line input: the text, or a null string when not accepted.
  QString GetText();
  // One character: the first one, or the null character when not accepted or empty.
  QChar GetChar();
  // Multi-line input: the text, or a null string when not accepted.
  QString GetMultiLineText();

  // For callers that run the dialog themselves.
  void EqualizeButtonWidths();
  QPoint GetPopupPos();

  void SetValidationMode(I32 mode) { m_ValidationMode = mode; }
  I32 GetValidationMode() const { return m_ValidationMode; }
  // 0: no limit.
  void SetMaxChars(I32 count) { m_MaxChars = count; }

  QSize sizeHint() const override;

  // The form's widgets, which callers fill.
  QGroupBox* GetGroupBox() const { return m_pGroupBox; }
  QLabel* GetLabel() const { return m_pLabel; }
  QLineEdit* GetLineEdit() const { return m_pLineEdit; }
  QFrame* GetFrameMinMax() const { return m_pFrameMinMax; }
  QLineEdit* GetLineEditMin() const { return m_pLineEditMin; }
  QLineEdit* GetLineEditMax() const { return m_pLineEditMax; }
  QComboBox* GetComboBox() const { return m_pComboBox; }
  QFrame* GetFrameTextEdit() const { return m_pFrameTextEdit; }
  QPlainTextEdit* GetTextEdit() const { return m_pTextEdit; }
  QCheckBox* GetCheckBox() const { return m_pCheckBox; }
  QDialogButtonBox* GetButtonBox() const { return m_pButtonBox; }

 signals:
  void TextValueChanged(const QString& text);

 public slots:
  void OnTextValueChanged();
  // Accepts with result code 1, unless validation has disabled OK.
  void OnAcceptButtonClicked();
  void OnRejectButtonClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Setup();
  void SetupUi();
  void SizeAndPlace();

  I32 m_MaxChars = 0;
  QFrame* m_pFrameOuter = nullptr;
  QGroupBox* m_pGroupBox = nullptr;
  QLabel* m_pLabel = nullptr;
  QFrame* m_pFrame = nullptr;
  QLineEdit* m_pLineEdit = nullptr;
  QFrame* m_pFrameMinMax = nullptr;
  QLineEdit* m_pLineEditMin = nullptr;
  QLabel* m_pLabelMax = nullptr;
  QLineEdit* m_pLineEditMax = nullptr;
  QComboBox* m_pComboBox = nullptr;
  QFrame* m_pFrameTextEdit = nullptr;
  QPlainTextEdit* m_pTextEdit = nullptr;
  QCheckBox* m_pCheckBox = nullptr;
  QFrame* m_pFrameButtons = nullptr;
  QDialogButtonBox* m_pButtonBox = nullptr;
  I32 m_ValidationMode = INPUT_VALIDATION_NONE;
};

// The window title from an action text: every "&" and every "..." removed.
void Util_SetTitleFromActionText(QWidget* widget, const QString& text);
// The first button box among the widget's descendants; null when there is none.
QDialogButtonBox* Util_FindButtonBox(QWidget* widget);
