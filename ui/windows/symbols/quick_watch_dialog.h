// The quick-watch dialog "Quick Watch": an editable expression box with the history of the expressions
// evaluated, and a watch window below it that shows the current one. The history and the dialog's size
// persist under AppData in the group of its object name. GUI thread only.
#pragma once

#include "ui/widgets/dialog_base.h"

class QComboBox;
class QLabel;
class QPushButton;
class CWatchWindow;

class CQuickWatchDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CQuickWatchDialog(QWidget* parent = nullptr);

  // Selects the history entry with exactly this text (added when missing) and shows it in the value view.
  void SetExpression(const QString& text);
  // The history, in the combo box's order.
  QStringList GetHistory() const;
  QComboBox* GetExpressionBox() const { return m_expressions; }
  // The line that says why an entry shows no value; hidden while there is nothing to say.
  QLabel* GetMessageLabel() const { return m_message; }
  CWatchWindow* GetValueView() const { return m_values; }

  void RestoreSettings();
  void SaveSettings();

 public slots:
  void OnButtonCloseClicked();
  void OnExpressionChanged();

 protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* m_expressions = nullptr;
  QLabel* m_message = nullptr;
  CWatchWindow* m_values = nullptr;
  QPushButton* m_close = nullptr;
};
