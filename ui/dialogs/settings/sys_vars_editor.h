// The table of system variables with their descriptions and values, edited in place: a drop-down list for
// selection variables, the cell's text editor for the others, a reset button per row. Every change goes
// out as Edit.SysVar (ids below 46) or Edit.Preference, so that it is echoed, scripted and announced like
// any other command. The "System Variables" dialog shows it with the dialog-flag variables. GUI thread only.
#pragma once

#include <QList>
#include <QTableWidget>

#include "ui/widgets/dialog_base.h"

class CComboBox;
class QAbstractButton;
class QDialogButtonBox;
class QPushButton;
struct SYS_VAR_INFO;

class CSysVarsEditor : public QTableWidget {
  Q_OBJECT
 public:
  enum COLUMNS : int {
    COL_DESCRIPTION = 0,
    COL_VALUE = 1,
    COL_RANGE = 2,
    COL_RESET = 3,
    COL_DISPLAY_NAME = 4,
    COL_NAME = 5,
    COL_COUNT = 6,
  };

  explicit CSysVarsEditor(QWidget* parent = nullptr);

  void SetVariables(const QList<int>& ids);
  QList<int> GetVariables() const { return m_ids; }
  CComboBox* GetDropDown() const { return m_dropDown; }
  QPushButton* GetResetButton(int row) const;
  // The variable of a row, found by its Name cell; null for none.
  const SYS_VAR_INFO* VariableOfRow(int row) const;

 public slots:
  void OnItemActivated(int row, int column);
  void OnItemTextChanged(QTableWidgetItem* item);
  void OnDropDownMenuRequested(QRect rect, int id);
  void OnCurrentItemChanged(int row, int column);
  void OnCellClicked(int row, int column);
  void OnResetButtonPressed();
  void OnActionResetTriggered(int row);
  void OnComboBoxItemSelected(QString text);

 protected:
  void initViewItemOption(QStyleOptionViewItem* option) const override;

 private:
  void Rebuild();
  void WriteValueCell(int row, const QString& text);
  void OpenDropDown(const SYS_VAR_INFO* info, const QRect& cell);
  void SetMarker(int row, bool highlighted);
  int RowOfVariable(const SYS_VAR_INFO* info) const;

  QList<int> m_ids;
  bool m_rebuilding = false;
  int m_dropDownRow = -1;
  bool m_dropDownOpen = false;
  CComboBox* m_dropDown = nullptr;
  bool m_iconUpdate = false;
};

class CSysVarsDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CSysVarsDialog(QWidget* parent = nullptr);

  CSysVarsEditor* GetEditor() const { return m_editor; }
  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }
  // Every id 0 to 121 with the dialog flag, in id order.
  static const QList<int>& DialogVariables();

 public slots:
  void OnButtonClicked(QAbstractButton* button);

 private:
  CSysVarsEditor* m_editor = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
};
