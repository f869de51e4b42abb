// The memory region editor: a table of named regions (address, size) with OK, Cancel and
// " Save to Project ". It remembers the button that last closed it.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

#include "foundation/types.h"

class QTableWidget;

class CMemMapConfigDialog : public QDialog {
  Q_OBJECT
 public:
  enum : int { BUTTON_NONE = -1, BUTTON_OK = 1024, BUTTON_SAVE = 2048, BUTTON_CANCEL = 0x400000 };

  explicit CMemMapConfigDialog(QWidget* parent = nullptr);

  // The regions and, in the same order, their names.
  QList<QPair<U64, U64>>& Regions() { return m_regions; }
  QStringList& Names() { return m_names; }
  void ClearRegions();
  void AddRegion(const QString& name, U64 address, U64 size);
  // The device's RAM areas as the default regions.
  void LoadDefaultRegions();
  // Refills the table from the lists.
  void UpdateTable();
  int GetLastButton() const { return m_lastButton; }

 public slots:
  void OnButtonOkClicked();
  void OnButtonCancelClicked();
  void OnButtonSaveToProjectClicked();

 private:
  QTableWidget* m_table = nullptr;
  QList<QPair<U64, U64>> m_regions;
  QStringList m_names;
  int m_lastButton = BUTTON_NONE;
};
