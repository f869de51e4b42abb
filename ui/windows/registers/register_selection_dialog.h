// The register selection of a debug snapshot: a tree of the register model's registers with a check column
// in front, "Select All" and "Unselect All" in its context menu, and OK, Cancel and " Save to Project ". It
// remembers the button that last closed it.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

#include "foundation/types.h"

class CTreeView;
class QStandardItemModel;

class CRegisterSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  enum : int { BUTTON_NONE = -1, BUTTON_OK = 1024, BUTTON_SAVE = 2048, BUTTON_CANCEL = 0x400000 };

  explicit CRegisterSelectionDialog(QWidget* parent = nullptr);

  // Rebuilds the list from the register model and takes the selection afresh (nothing selected).
  void Reset();
  // Selects exactly the registers with these names (case ignored); unknown names are passed over.
  void SelectByNames(const QStringList& names);

  const QList<U32>& GetSelectedCpuRegs() const { return m_cpuRegs; }
  const QList<QPair<U64, U64>>& GetSelectedMemRegs() const { return m_memRegs; }
  const QStringList& GetSelectedNames() const { return m_names; }
  int GetLastButton() const { return m_lastButton; }

 public slots:
  void OnButtonOkClicked();
  void OnButtonCancelClicked();
  void OnButtonSaveToProjectClicked();
  // Every register chosen, or none.
  void OnActionSelectAllTriggered();
  void OnActionUnselectAllTriggered();

 private:
  void TakeSelection();
  CTreeView* m_view = nullptr;
  QStandardItemModel* m_model = nullptr;
  QList<U32> m_cpuRegs;
  QList<QPair<U64, U64>> m_memRegs;
  QStringList m_names;
  int m_lastButton = BUTTON_NONE;
};
