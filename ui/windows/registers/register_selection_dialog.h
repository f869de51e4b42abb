// The register selection of a debug snapshot: the register tree of the first register window with a check
// column in front. The result of the last choice lives process-wide in three lists (the keys of the chosen
// CPU registers, the address ranges of the chosen memory-mapped registers and the paths of the topmost
// checked rows); the snapshot dialog owns the dialog and reads the lists. Two static operations make the
// same result without showing the dialog; both need a dialog to exist. GUI thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QStringList>

#include "foundation/types.h"

class CFilterHeaderView;
class CRegistersDataModel;
class CTreeView;
class QDialogButtonBox;
class QFrame;
class QVBoxLayout;

// The form "RegisterSelectionDialog".
struct RegisterSelectionDialogForm {
  QVBoxLayout* verticalLayout_2 = nullptr;
  QFrame* frame = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  CFilterHeaderView* filterHeader = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
};

class CRegisterSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CRegisterSelectionDialog(QWidget* parent = nullptr);
  ~CRegisterSelectionDialog() override;

  // Every CPU register of the CPU groups is chosen, besides the registers still checked.
  static void SelectDefaultRegisters();
  // The rows the paths name are chosen (paths of no row are dropped).
  static void SetSelectedPaths(const QStringList& paths);

  // Walks over the dialog model from an index (the invalid index is the root), at most 100 levels deep.
  static void CreateModel();
  static void CheckAllCpuRegisters(const QModelIndex& index, int depth);
  static void CollectCpuRegisterKeys(const QModelIndex& index, QList<U32>* list, int depth);
  static void CollectMemoryRanges(const QModelIndex& index, QList<ADDR_RANGE>* list, int depth);
  static void CollectCheckedPaths(const QModelIndex& index, QStringList* list, int depth);
  static void ApplyCheckedPaths(const QModelIndex& index, QStringList* list, int depth);
  static CTreeView* GetTreeView();
  static CRegistersDataModel* GetDialogModel();

  const RegisterSelectionDialogForm& Form() const { return ui; }

  static QList<U32> s_SelectedRegisterKeys;
  static QList<ADDR_RANGE> s_SelectedMemoryRanges;
  static QStringList s_SelectedPaths;

  int m_clickedButton = -1;  // the QDialogButtonBox::StandardButton that last closed the dialog

 public slots:
  void OnButtonSaveToProjectClicked();
  void OnButtonCancelClicked();
  void OnButtonOkClicked();
  void OnActionSelectAllTriggered();
  void OnActionUnselectAllTriggered();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The three lists from the dialog model's check marks.
  static void TakeChoice();
  static void DeleteModel();
  static void UncheckAll();

  RegisterSelectionDialogForm ui;
};
