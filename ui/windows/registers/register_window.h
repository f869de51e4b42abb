// A register window (one of several, numbered): the CPU and memory-mapped registers of the target as a
// tree over its own register model, filtered by a proxy that hides the groups and peripherals the user
// chose in "Display Registers", with a periodic refresh of the memory-mapped registers marked Auto while
// the target runs. The first window's model is the process-wide register model, through which the other
// subsystems reach the registers by the services below (names, locations, writes by key, tooltips, the
// CPU register description file of a core). GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QTreeView>

#include "debuginfo/sym_loc.h"
#include "foundation/types.h"
#include "ui/framework/model_view_window.h"

class CRegisterProxyModel;
class CRegistersDataModel;
class CRegisterItem;
class QComboBox;
class QMenu;
class QTimer;

// Refresh rates of the periodic refresh in Hz, in the order of the tool bar's combo box.
constexpr int REG_REFRESH_RATES[] = {0, 1, 2, 5};

enum REGISTER_USER_SETTINGS : int {
  USER_SETTING_FILTERED_ITEMS = 12,
  USER_SETTING_REFRESH_RATE = 13,
};

class CRegisterWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  explicit CRegisterWindow(QWidget* parent = nullptr, int number = 1);
  ~CRegisterWindow() override;
  // The name of the window with the number: "Registers", one blank and the number.
  static QString MakeWindowName(int number);

  // ---- the register windows, in creation order
  // The n-th register window (0 the first); null when there is none.
  static CRegisterWindow* GetRegisterWindow(int n);
  static int GetRegisterWindowCount();

  // ---- services of the process-wide register model (the first window's)
  // The CPU register description file that the core support plug-in names for the core, resolved through
  // the file finder and else beside the plug-in; empty when the plug-in names none or none is loaded.
  static QString GetCpuRegisterFilePath(U32 coreId);
  // The device display name that a register description file names before its groups, looked for in its
  // first 1000 bytes; empty when it has none there or the file cannot be read.
  static QString GetRegisterFileDisplayName(const QString& path);
  // Whether the register model holds a group of a CPU register description file.
  static bool HasCpuRegisters();
  // The project's register description files that resolve to existing files, in the project's order.
  static QStringList GetRegisterFiles();
  // After a core change: the register description files with the old core's CPU register file replaced by
  // the new core's; false (and the list left empty) when both cores name the same file or the project's
  // files do not hold the old one.
  static bool ReplaceCpuRegisterFile(U32 oldCore, U32 newCore, QStringList* files);

  // Makes the process-wide register model reflect the project's register description files, reading only
  // what changed; without any, the core's registers stand in.
  static void UpdateRegisterModel();

  // The register's name and alias name (each when not empty) for a register key; empty when none.
  static QStringList GetRegisterNames(U32 key);
  // The location of a register name (case ignored): a CPU register as one register piece with its key and
  // the core's register size; else the lowest contiguous memory run of the registers the name denotes;
  // no piece when the name denotes no register.
  static ELF_SYM_LOC ResolveRegisterSymbol(const QString& name);
  // The memory ranges of the memory-mapped registers at and below the item of a name or dotted path, in
  // tree order; CPU registers and registers in register groups have none.
  static QList<ADDR_RANGE> GetRegisterLocations(const QString& nameOrPath);
  // Writes the CPU register with the register key (a job while connected); false when no register has
  // that key or the write was refused.
  static bool WriteRegisterByKey(U64 key, U64 value);
  // Shows the tooltip of the register of that exact name (case compared) after the delay; false when no
  // register has it.
  static bool ShowRegisterToolTip(const QString& name, int delayMs);

  // ---- the window
  CRegistersDataModel* GetRegisterModel() const { return m_registers; }
  CRegisterProxyModel* GetRegisterProxy() const { return m_registerProxy; }
  QComboBox* GetRefreshRateCombo() const { return m_rateCombo; }
  QTimer* GetPeriodicRefreshTimer() const { return m_refreshTimer; }
  QAction* GetFilterDialogAction() const { return m_actionFilterDialog; }
  QAction* GetAddSvdFileAction() const { return m_actionAddSvdFile; }
  bool GetAutoColumnChoice() const { return m_autoColumnChoice; }

  QMenu* CreateRefreshRateMenu(QComboBox* combo);
  void StartPeriodicRefresh();
  void ExpandFirstGroup();
  U64 GetCurrentItemAddress(bool* valid);
  QString GetFrameContextText(bool cpuContext);
  void UpdateWindowTitle();
  void UpdateAutoColumn();
  QString GetFilteredItemsText() const;
  bool SetFilteredItemsText(const QString& text);
  // Builds the window's context menu for the current item (null when the window is empty); the caller
  // owns it.
  QMenu* BuildContextMenu();

  // ---- CWindow operations
  void Clear() override;
  void Init() override;
  void SetRefreshRate(int rate) override;
  int GetRefreshRate() override;
  void SetPreference(int id, I64 value) override;
  void SetName(QString name) override;
  QString GetDisplayName() override;
  bool IsMatched(QString name) override;
  QList<int> GetUserSettings() override;
  int GetUserSetting(QString name) override;
  QString GetUserSettingName(int setting) override;
  QString GetUserSettingValueStr(int setting) override;
  bool IsUserSettingSaveDisabled(int setting) override;
  bool SetUserSetting(QString name, QString value) override;
  void UpdateActions() override;

  // ---- CModelViewWindow operations
  void InstallWindowActions() override;
  void SetColumnVisible(int column, bool visible, bool fit) override;
  QModelIndex FindItem(QString text, Qt::CaseSensitivity cs) override;
  QList<QAction*> GetHeaderMenuActions() override;
  void OnItemClicked(QModelIndex index) override;

  // ---- device events
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  // Its reads go on: a semihosting call may have come before the run was seen running.
  void OnDeviceSemihostingResumeDone(RESUME_MODES) override {
    if (!m_refreshTimer->isActive()) StartPeriodicRefresh();
  }
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceReadMemDone(U64 address, U32 length, const char* zone, U8* data, U8* statuses) override;

 public slots:
  void OnUpdateTimerTimeout() override;
  void OnContentChanged() override;
  void OnVisibilityChanged(bool visible) override;
  void OnDisplayFormatChanged(int format) override;
  void OnPeriodicRefreshTimeout();
  void OnItemExpanded(QModelIndex index) override;
  void OnItemCollapsed(QModelIndex index) override;
  void OnDropDownItemSelected(QModelIndex index, int item, QString text) override;
  void OnContextMenuRequested(QPoint pos) override;
  void OnActionRefreshItemTriggered() override;
  void OnActionRefreshAllTriggered() override;
  void OnActionFilterDialogTriggered();
  void OnActionAddSVDFileTriggered();
  void OnSamplingFreqMenuActionTriggered(QAction* action);
  void OnFilterSettingsChanged();

 protected slots:
  void OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* statuses) override;
  void OnProjectFileOpened(QString path) override;
  void OnStartupComplete(U64 pc) override;

 private:
  void CreateToolBar();
  // The current item of the view in the model (column 0); invalid when none.
  QModelIndex CurrentModelIndex() const;

  CRegistersDataModel* m_registers = nullptr;
  CRegisterProxyModel* m_registerProxy = nullptr;
  QTimer* m_refreshTimer = nullptr;
  QComboBox* m_rateCombo = nullptr;
  QAction* m_actionFilterDialog = nullptr;
  QAction* m_actionAddSvdFile = nullptr;
  bool m_autoColumnChoice = false;
};
