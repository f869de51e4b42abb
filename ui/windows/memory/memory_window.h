// A memory window (one of several, numbered): the debug window around one hex editor. It gives the editor
// its host (reads and writes through the device data cache, zones, log, settings, address evaluation,
// files), keeps the periodic refresh to background memory access, follows the device events, and keeps
// the view start in the user file. GUI thread only.
#pragma once

#include <QPointer>

#include "ui/framework/window.h"

class CHexEditor;
struct CHexEditorHostApi;

class CMemoryWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CMemoryWindow(QWidget* parent = nullptr, int number = 1);
  ~CMemoryWindow() override;

  // The name of the window with the number: the kind's name, one blank and the number.
  static QString MakeWindowName(int number);

  // The host table every editor of a memory window copies.
  static const CHexEditorHostApi& GetHostApi();
  // Memory windows alive, and the one that holds the focus (null when none).
  static int GetMemoryWindowCount() { return s_count; }
  static CMemoryWindow* GetFocusedMemoryWindow() { return s_focused.data(); }
  // The argument of the Show commands for an address: "0x" and 2 * addrSize upper-case digits (the
  // minimal count for the size 0).
  static QString FormatCommandAddress(U64 address, U32 addrSize);

  // Creates the hosted editor; the dock's name must be set before.
  void SetupEditor();
  // Starts the editor's periodic refresh when the target runs with background memory access.
  void StartPeriodicRefresh();
  void StopPeriodicRefresh();
  // A symbol or expression in the address box follows its value: the view moves there and selects it.
  void ReevaluateAddressBox();
  CHexEditor* GetEditor() const { return m_editor; }

  // ---- window operations ----
  void CancelOperation() override;
  void Repaint() override;
  void SetRefreshRate(int rate) override;
  void SetFont(int role, QFont& font) override;
  void SetActive(bool active) override;
  void SetName(QString name) override;
  void Update(U64 pc, U8 status) override;
  int GetRefreshRate() override;
  QString GetDisplayName() override;
  QString GetWindowTitle() override;
  QString GetStatusText() override;
  bool IsMatched(QString text) override;
  bool IsEscapeKeyOpActive() override;
  bool IsBackgrMemAccRequired() override;
  QList<int> GetUserSettings() override;
  int GetUserSetting(QString name) override;
  QString GetUserSettingName(int id) override;
  QString GetUserSettingValueStr(int id) override;
  int GetUserSettingValue(int id, bool stored) override;
  bool SetUserSetting(QString name, QString value) override;
  void OnSysVarChanged(int id, I64 value) override;
  void OnPluginLoaded(QString path, PLUGIN_TYPES type) override;
  void OnPluginReconfigured(QString path, PLUGIN_TYPES type) override;
  void OnRunToSymbolDone(U64 pc) override;
  void OnStartupComplete(U64 pc) override;

  // ---- device events ----
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  // Its reads go on: a semihosting call may have come before the run was seen running.
  void OnDeviceSemihostingResumeDone(RESUME_MODES) override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceEndDownloadDone(const char* path, DOWNLOAD_MODES mode) override;
  void OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status) override;
  void OnDeviceWriteMemDone(U64 address, U32 count, U8* data) override;
  void OnVisibilityChanged(bool visible) override;
  void OnDeviceConfigParamChanged(int id, int value) override;
  void OnDeviceWriteAccess(bool registers) override;

 public slots:
  void OnFocusChanged(bool in) override;
  void OnFlagChanged(WINDOW_FLAGS flag, bool on) override;

 private:
  // The editor, also while it is being built and not yet the central widget.
  CHexEditor* Editor() const;
  void ReloadOrForget();
  void ShowAddress(U64 address);
  void RepaintDock();
  void SetActivateOnHalt();

  CHexEditor* m_editor = nullptr;
  bool m_reloadWhenShown = false;  // a write or download changed memory while the window was hidden

  static inline int s_count = 0;
  // Guarded: a window destroyed while it holds the focus must not stay referenced.
  static inline QPointer<CMemoryWindow> s_focused;
};
