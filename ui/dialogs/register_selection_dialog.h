// The register selection of a debug snapshot: a tree of a copy of the register model's registers with a
// check column in front, "Select All" and "Unselect All" in its context menu, and OK, Cancel and
// " Save to Project ". It remembers the button that last closed it.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "foundation/types.h"

class CTreeView;
class QStandardItemModel;

// A register the dialog offers: a CPU register by its probe index, or a memory-mapped register's range.
struct REGISTER_CHOICE {
  QString Name;
  U32 Index = 0xFFFFFFFFu;
  U64 Address = 0;
  U64 Size = 0;
  bool Cpu = true;
};
// The registers to offer, taken afresh from the register model of the register windows, which sit above
// the dialogs; the wiring installs it. While unset the dialog offers none.
typedef QList<REGISTER_CHOICE> (*REGISTER_CHOICE_SOURCE)();
void RegisterSelection_SetSource(REGISTER_CHOICE_SOURCE source);
REGISTER_CHOICE_SOURCE RegisterSelection_GetSource();

class CRegisterSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  enum : int { BUTTON_NONE = -1, BUTTON_OK = 1024, BUTTON_SAVE = 2048, BUTTON_CANCEL = 0x400000 };

  explicit CRegisterSelectionDialog(QWidget* parent = nullptr);

  // Rebuilds the list from a fresh copy of the register model and takes the selection afresh (nothing
  // selected).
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
  // The first offered register of that name, case ignored; null when none.
  const REGISTER_CHOICE* FindChoice(const QString& name) const;
  QList<REGISTER_CHOICE> m_choices;
  QList<U32> m_cpuRegs;
  QList<QPair<U64, U64>> m_memRegs;
  QStringList m_names;
  int m_lastButton = BUTTON_NONE;
};
