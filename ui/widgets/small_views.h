// Small stand-ins for plain Qt views and inputs: a list view whose size hint follows its rows, a table
// widget with a settable icon position, a spin box that shows the chosen digit-group separator and a combo
// box that tells the main window when its popup closed. GUI thread only.
#pragma once

#include <QComboBox>
#include <QListView>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>

#include "foundation/types.h"

class CListView : public QListView {
  Q_OBJECT
 public:
  explicit CListView(QWidget* parent = nullptr);

  void SetMaxRows(int rows);
  int GetMaxRows() const { return m_MaxRows; }
  QSize sizeHint() const override { return m_SizeHint; }
  void setModel(QAbstractItemModel* model) override;

 public slots:
  void OnLayoutChanged();
  // Room for the model's rows, at most the maximum, plus a horizontal scroll bar unless it is always off.
  void UpdateSizeHint();

 private:
  int m_MaxRows = 10;
  QSize m_SizeHint{0, 0};
};

class CTableIconPosWidget : public QTableWidget {
  Q_OBJECT
 public:
  explicit CTableIconPosWidget(QWidget* parent = nullptr);

  void SetDecorationPosition(QStyleOptionViewItem::Position position);
  void SetTextElideMode(Qt::TextElideMode mode);

 protected:
  void initViewItemOption(QStyleOptionViewItem* option) const override;

 private:
  int m_DecorationPosition = QStyleOptionViewItem::Left;
  int m_TextElideMode = Qt::ElideNone;
};

// Digit groups shown with the separator of the decimal block-separator preference (a punctuation space by
// default, or none); typed text may carry the separator anywhere.
class CSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit CSpinBox(QWidget* parent = nullptr);

 protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;

 private:
  QString WithoutSeparators(const QString& text) const;
};

class CComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit CComboBox(QWidget* parent = nullptr);

  void showPopup() override;
  void hidePopup() override;

  // Set when a combo box's popup closes; the main window's Escape handling clears it and swallows the
  // Escape key that closed the popup.
  static bool s_bPopupClosed;

 private:
  bool m_bPopupShown = false;
};

// The item texts in item order; empty for a null combo box.
QStringList Util_ComboBoxItemTexts(const QComboBox* comboBox);
