// The memory region editor "Edit Memory Regions": a three-column table of named regions (name, base
// address, size) edited in place, through the generic memory dialog (Add), by removal, by importing
// memory-map description files and by loading default regions. It edits only its own two lists; the owner
// fills them, runs the dialog and reads them after an accepted run. Cancel, Escape and closing restore the
// lists as they were when the dialog was shown. GUI thread only.
#pragma once

#include <QList>
#include <QStringList>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QAction;
class QDialogButtonBox;
class QFrame;
class QHBoxLayout;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

// The form "MemMapConfigDialog".
struct MemMapConfigDialogForm {
  QAction* actionAdd = nullptr;
  QAction* actionRemove = nullptr;
  QAction* actionRemoveAll = nullptr;
  QAction* actionImport = nullptr;
  QAction* actionLoadDefault = nullptr;
  QVBoxLayout* verticalLayout_2 = nullptr;
  QFrame* frame = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QTableWidget* tableWidget = nullptr;
  QFrame* frameToolButtons = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QPushButton* buttonAdd = nullptr;
  QPushButton* buttonRemove = nullptr;
  QPushButton* buttonRemoveAll = nullptr;
  QPushButton* buttonImport = nullptr;
  QPushButton* buttonLoadDefault = nullptr;
  QFrame* line = nullptr;
  QFrame* frameButtons = nullptr;
  QHBoxLayout* horizontalLayout_3 = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
};

class CMemMapConfigDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CMemMapConfigDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CMemMapConfigDialog() override;

  void UpdateTable();
  // From the memory map when the parent is the main window, else the device's areas and the program
  // file's allocated sections.
  void LoadDefaultRegions();
  void LoadMemoryMapRegions();
  void LoadDeviceRegions();
  void LoadProgramFileRegions();
  // Appends the segments of a memory-map description file: the number of elements read, -1 when an
  // element is no complete segment (the segments before it stay), 0 when the file does not read.
  int ImportMemoryMap(const QString& path);
  // Writes one region line per region into the project file. 0, or negative when nothing was written.
  int SaveToProject();
  void AddRegion();
  QString GetImportFileName();
  const MemMapConfigDialogForm& Form() const { return ui; }

  // A name that would break the project file line it is written into (a double quote or a line break).
  static bool IsValidRegionName(const QString& name);

  // The owners read and write these directly; after changing the lists they call UpdateTable.
  QList<ADDR_RANGE> m_regions;
  QStringList m_names;
  QList<ADDR_RANGE> m_regionBackup;
  QStringList m_nameBackup;
  int m_pressedButton = -1;  // the QDialogButtonBox::StandardButton that last closed the dialog

 public slots:
  void reject() override;
  void showEvent(QShowEvent* event) override;
  // Every column as wide as its header and texts need, at least a third of the table.
  void FitColumns();
  void OnButtonSaveToProjectClicked();
  void OnButtonOkClicked();
  void OnButtonCancelClicked();
  void OnTableCellEditingDone(int row, int column);
  void OnContextMenuRequested(const QPoint& pos);
  void OnActionTriggered();
  void OnActionButtonPressed();

 private:
  void InitDialog();
  void InitTable();
  void ConnectSignals();
  // Whether an element is a complete segment; its start, size and name.
  bool ParseMemorySegment(const struct XML_NODE* element, U64* start, U64* size, QString* name);
  void AppendRegion(U64 start, U64 size, const QString& name, bool update = true);

  bool m_updateGuard = true;
  MemMapConfigDialogForm ui;
};
