// "Set Filter": the small modal dialog for the filter of one column, a lower and an upper bound for a
// numeric column or a substring for a text column. It knows nothing of views or proxies: it turns a
// column filter record into field texts and field texts back into a record. GUI thread only.
#pragma once

#include <QDialogButtonBox>

#include "ui/framework/sort_filter_proxy.h"
#include "ui/widgets/dialog_base.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class CFilterHeaderDialog : public CDialog {
  Q_OBJECT

 public:
  explicit CFilterHeaderDialog(QWidget* parent);

  void SetFilter(const COLUMN_FILTER& filter);
  COLUMN_FILTER GetFilter() const;
  bool IsInputValid() const;
  // Fill the bound from a field's text; an empty text makes the bound absent. False when the text is no
  // number of the column's kind.
  bool ParseMin(const QString& text, COLUMN_FILTER* filter) const;
  bool ParseMax(const QString& text, COLUMN_FILTER* filter) const;
  QPushButton* GetButton(QDialogButtonBox::StandardButton which) const;

  QLineEdit* GetLineEditMin() const { return m_min; }
  QLineEdit* GetLineEditMax() const { return m_max; }
  QLineEdit* GetLineEditFilterText() const { return m_text; }
  QStackedWidget* GetStackedWidget() const { return m_stack; }

 public slots:
  void OnEditBoxTextChanged();
  void OnButtonOkClicked();
  void OnButtonCancelClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool ParseBound(const QString& text, double* value) const;
  QString FormatBound(double value) const;

  COLUMN_FILTER m_filter;
  QStackedWidget* m_stack;
  QLineEdit* m_min;
  QLineEdit* m_max;
  QLineEdit* m_text;
  QDialogButtonBox* m_buttons;
};
