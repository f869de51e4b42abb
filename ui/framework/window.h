// The base of every debug window and of the main window: a Qt main window that is also a device-event
// listener. It gives all windows one identity (name with aliases, title, display format, behaviour flags,
// active, enabled and focus states), the common actions of the "Window" form with the empty-window frame,
// and the virtual operations through which the main window, the command table and other windows reach any
// window without knowing its class. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "debuginfo/dwarf_state.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/types.h"
#include "project/user_file.h"
#include "target/device_event.h"

class CDockWindow;
class CWindowForm;
class QAction;
class QActionGroup;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QGestureEvent;
class QMenu;
class QPinchGesture;
class QTimer;
class QToolBar;

// Behaviour bits of a window.
typedef U32 WINDOW_FLAGS;
enum : U32 {
  WINDOW_FLAG_ACTIVATE_ON_HALT = 0x1,   // active at every halt, inactive 500 ms after a resume
  WINDOW_FLAG_BACKGROUND_ACCESS = 0x2,  // values read and edited while inactive or running
  WINDOW_FLAG_CLEAR_ON_HIDE = 0x4,      // cleared when hidden
  WINDOW_FLAG_CLEAR_ON_DISCONNECT = 0x8,
  WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE = 0x10,
  WINDOW_FLAG_MODIFIABLE = 0x20,  // the only windows Window.Clear clears
  WINDOW_FLAG_CONFIRM_CLEAR = 0x40,
  WINDOW_FLAG_FIT_ON_EXPAND = 0x80,
  WINDOW_FLAG_FIT_ON_COLLAPSE = 0x100,
  WINDOW_FLAG_FILTER_BAR = 0x200,
  WINDOW_FLAG_TOTAL_VALUE_BAR = 0x400,
  WINDOW_FLAG_TOOLBAR = 0x800,
  WINDOW_FLAG_DISTINCT_ROW_IDS = 0x2000,
  WINDOW_FLAG_ENTRY_ROW = 0x4000,
  WINDOW_FLAGS_DEFAULT = 0x4C,
};

// Value representation of a window or item; the number is the radix.
enum DISPLAY_FORMATS : I32 {
  DISPLAY_FORMAT_DEFAULT = 0,
  DISPLAY_FORMAT_BINARY = 2,
  DISPLAY_FORMAT_CHAR = 8,
  DISPLAY_FORMAT_DEC = 10,
  DISPLAY_FORMAT_HEX = 16,
};
// True for the five values above.
bool Util_IsDisplayFormat(I64 value);

// The session state that the empty-window frame reports.
enum DEBUG_STATES : I32 {
  DEBUG_STATE_RUNNING = 1,
  DEBUG_STATE_HALTED = 2,
  DEBUG_STATE_NOT_CONNECTED = 3,
};

// Parts of a view state that RestoreState keeps instead of restoring.
typedef U32 VIEW_STATE_ELEM_FLAGS;

// Kinds of plug-in the main window announces.
enum PLUGIN_TYPES : I32 {
  PLUGIN_TYPE_CORE_SUPPORT = 0,
  PLUGIN_TYPE_OS = 1,
};

// Other names under which windows are addressed: older and shorter forms.
struct WINDOW_NAME_ALIAS {
  const char* Alias;
  const char* WindowName;
};
extern const WINDOW_NAME_ALIAS WINDOW_NAME_ALIASES[19];

class CWindow : public QMainWindow, public CDeviceEventListener {
  Q_OBJECT

 public:
  CWindow(QWidget* parent, QString name, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CWindow() override;

  // The refresh rule's test: pc is the device's current program counter, both aligned to the core's
  // instruction alignment; all ones is current only while the device's PC is not valid.
  static bool IsCurrentPC(U64 pc);

  // Connects as every window does: an action's triggered() also announces ActionTriggered before and
  // ActionPerformed after the handler. True when the last connection made succeeded.
  bool ConnectSignal(const QObject* sender, const char* signal, const QObject* receiver, const char* slot);

  // The proposed file of the Export dialog: "Corvane_<name>_<yymmdd>.csv" in the project folder.
  QString GetExportFilePath();

  // Context-menu helpers.
  QAction* AddDisplayFormatMenu(QMenu* menu);
  static void AddMenuSection(QWidget* menu, const QString& text);

  // The form's actions and frame widgets, for concrete windows and tests.
  CWindowForm* GetForm() const { return m_form; }
  QActionGroup* GetDisplayFormatGroup() const { return m_displayFormatGroup; }
  QToolBar* GetToolBar() const { return m_toolBar; }
  void SetUpdatePolicy(int policy) { m_updatePolicy = policy; }
  int GetUpdatePolicy() const { return m_updatePolicy; }
  // The program file the window last heard of, and its deactivate timer, for the derived bases.
  QString GetProgramFilePath() const { return m_programFilePath; }
  QTimer* GetDeactivateTimer() const { return m_deactivateTimer; }

  // Applies one user-file line item by item through SetUserSetting; the number of items accepted.
  int ApplyUserConfigLine(QString line);

  bool eventFilter(QObject* watched, QEvent* event) override;
  QSize sizeHint() const override;

 signals:
  void ActionTriggered(QAction* pAction);
  void ActionPerformed(QAction* pAction);
  void ActivationChanged(bool Active);
  void BacktraceSelected(I64 InstIdx);
  void BacktraceSelectionChanged(I64 InstIdx);
  void ContentChanged();
  void DisplayFormatChanged(int Format);
  void FuncSelected(ELF_SYM_HANDLE hFunc);
  void FocusChanged(bool HasFocus);
  void FlagChanged(WINDOW_FLAGS Flag, bool Value);
  void FloatingStateChanged(bool IsFloating);
  void InstSelected(U64 Addr);
  void SrcLocSelected(CSrcLoc Location, int Type = 0);
  void SymbolSelected(U64 SymID);
  void StatusTextChanged();
  void SizeChanged(int w, int h);
  void StateChanged(bool Enabled);
  void TimeReferencesChanged();
  void TimeSelected(I64 Time);
  void VisibilityChanged(bool Visible);
  void FileExported(QString FilePath);

 public slots:
  CDockWindow* GetDock() const;

  virtual void ApplyEditFocus();
  virtual void BackupState();
  virtual void Clear();
  virtual void ClearStateBackup();
  virtual void CancelOperation();
  virtual void CollapseAll();
  virtual bool Export(QString FilePath, QString& OutErrorMsg);
  virtual void ExportDialog();
  virtual void ExpandAll();
  virtual void Init();
  virtual I64 PerformAction(int ActionID, QVariant v1 = QVariant(), QVariant v2 = QVariant(),
                            QVariant v3 = QVariant(), QVariant v4 = QVariant());
  virtual void Repaint();
  virtual void RestoreState(VIEW_STATE_ELEM_FLAGS DoNotRestoreFlags = 1);
  virtual void SelectAll();
  virtual void SetRefreshRate(int FreqHz);
  virtual void SetDisplayFormat(int DisplayFormat);
  virtual void SetFont(int FontID, QFont& Font);
  virtual void SetColor(int ColorID, QColor& Color);
  virtual void SetPreference(int SysVarID, I64 Value);
  virtual void SetWindowTitle(QString Title);
  virtual void ShowContextMenu(QPoint Pos);
  virtual void SetSrcLanguage(ELF_SRC_LANG Lang);
  virtual void SetEnabled(bool Enabled);
  virtual void SetActive(bool Active);
  virtual void ScrollToTop();
  virtual void ScrollToBottom();
  virtual void ScrollToLeft();
  virtual void ScrollToRight();
  virtual void ScrollBy(int dx, int dy);
  virtual void SetName(QString Name);
  virtual void SetFlag(WINDOW_FLAGS Flag, bool Enabled);
  virtual bool TestFlag(WINDOW_FLAGS Flag);
  virtual void UnselectAll();
  virtual void Update(U64 NewPC, U8 StatusPC);
  virtual void OnPopupClosed(int Value);
  virtual int GetRefreshRate();
  virtual U8 GetDisplayFormat();
  virtual QStringList GetAliasNames();
  // Invokable: the table header, which sits below this class, asks its window for the name by it.
  Q_INVOKABLE virtual QString GetName();
  virtual QString GetDisplayName();
  virtual QString GetWindowTitle();
  virtual QString GetClearAllPostfix();
  virtual QString GetSelectedText();
  virtual QString GetWordUnderCursor();
  virtual QString GetEmptyWindowText(DEBUG_STATES State);
  virtual QString GetEmptyWindowButtonText(DEBUG_STATES State);
  virtual QPoint GetContextMenuPos(QContextMenuEvent* pEvent);
  virtual QString GetStatusText();
  virtual WINDOW_FLAGS GetFlags();
  virtual bool HasFocus();
  virtual bool IsMatched(QString Input);
  virtual bool IsContentsModifiable();
  virtual bool IsEnabled();
  virtual bool IsEmpty();
  virtual bool IsOpen();
  virtual bool IsVisible();
  virtual bool IsObscured();
  virtual bool IsFloating();
  virtual bool IsActive();
  virtual bool IsUpdating();
  virtual bool IsEscapeKeyOpActive();
  virtual bool IsBackgrMemAccRequired();
  virtual void ConfigureUser(CUserFile File);
  virtual QList<int> GetUserSettings();
  virtual int GetUserSetting(QString Name);
  virtual QString GetUserSettingName(int Setting);
  virtual QString GetUserSettingValueStr(int Setting);
  virtual int GetUserSettingValue(int Setting, bool GetConfiguredValue);
  virtual int GetUserConfigLineNo(CUserFile File);
  virtual QString GetUserConfigStr(CUserFile File);
  virtual bool IsUserSettingSaveDisabled(int Setting);
  virtual int ParseUserSettingValueStr(int Setting, QString ValueStr);
  virtual void ResetUserConfig();
  virtual bool SetUserSetting(QString Name, QString ValueStr);

 protected slots:
  virtual void OnCallFrameEvaluated(int StackPos, U32 Cnt, U64* paValues, U8* paStatus);
  virtual void OnCallStackUnwinded();
  virtual void OnSysVarChanged(int VarID, I64 Value);
  virtual void OnPluginLoaded(QString FilePath, PLUGIN_TYPES Type);
  virtual void OnPluginUnloaded(QString FilePath, PLUGIN_TYPES Type);
  virtual void OnPluginReconfigured(QString FilePath, PLUGIN_TYPES Type);
  virtual void OnDebugSnapshotLoaded();
  virtual void OnProgramFileOpened(QString FilePath);
  virtual void OnProgramFileAboutToDownload(QString FilePath);
  virtual void OnProgramFileDownloaded(QString FilePath);
  virtual void OnProjectFileOpened(QString FileName);
  virtual void OnProjectFileClosed(QString FileName);
  virtual void OnProjectFileAboutToOpen(QString FileName);
  virtual void OnTimeReferencesChanged();
  virtual void OnInstCacheUpdated();
  virtual void OnRunToSymbolDone(U64 PC);
  virtual void OnStartupComplete(U64 PC);
  virtual bool OnPaint(QWidget* pWidget);
  virtual void OnFocusChanged(bool HasFocus);
  virtual void OnFocusChanged(QWidget* pOld, QWidget* pNew);
  virtual void OnDragEnter(QDragEnterEvent* pEvent);
  virtual void OnDragLeave(QDragLeaveEvent* pEvent);
  virtual void OnDragMove(QDragMoveEvent* pEvent);
  virtual void OnDragDrop(QDropEvent* pEvent);
  virtual void OnDisplayFormatChanged(int Format);
  virtual void OnSizeChanged(int w, int h);
  virtual void OnFlagChanged(WINDOW_FLAGS Flag, bool Value);
  virtual void OnStateChanged(bool Enabled);
  virtual void OnStatusChanged();
  virtual void OnGestureEvent(QGestureEvent* pEvent);
  virtual void OnPinchGestureEvent(QPinchGesture* pEvent);
  virtual void OnFloatingStateChanged(bool IsFloating);
  virtual void OnVisibilityChanged(bool Visible);
  virtual void OnActivationChanged(bool Active);
  virtual void OnContextMenuRequested(QPoint Pos);
  virtual void OnGuiInitComplete();
  virtual void OnEmptyWindowButtonClicked();
  virtual void OnContentChanged();
  virtual void OnActionAddTriggered();
  virtual void OnActionClearTriggered();
  virtual void OnActionTriggered();
  virtual void OnActionPerformed();
  virtual void OnActionSetDispFormTriggered();
  virtual void OnActionShowToolbarTriggered();
  virtual void OnActionExportTriggered();
  virtual void OnDeactivateTimerTimeout();
  virtual void OnWindowOpened(CWindow* pWindow);
  virtual void OnWindowClosed(CWindow* pWindow);
  virtual void OnBacktraceSelected(I64 InstIdx);
  virtual void OnBacktraceSelectionChanged(I64 InstIdx);
  virtual void OnTimeSelected(I64 Time);
  virtual void OnSrcLocSelected(CSrcLoc Loc, int Type = 0);
  virtual void OnFuncSelected(ELF_SYM_HANDLE ElfHandle);
  virtual void OnSymbolSelected(U64 SymID);
  virtual void OnInstSelected(U64 Addr);

 public:
  virtual void UpdateEmptyWindowFrame();
  // Where the empty-window frame lies: the whole window, less what must stay usable above it.
  virtual QRect GetEmptyFrameRect() const;
  virtual void UpdateActions();

  // Device events.
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  // The window never saw the semihosting stop: nothing it shows changed.
  void OnDeviceSemihostingResumeDone(RESUME_MODES) override {}
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP) override;
  void OnDeviceSetBPDone(U64 address) override;
  void OnDeviceSetBPFailed(U64 address) override;
  void OnDeviceClearBPDone(U64 address) override;
  void OnDeviceClearBPFailed(U64 address) override;
  void OnDeviceWPStateChanged() override;
  void OnDeviceBPStateChanged() override;
  void OnDeviceTPStateChanged() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  QToolBar* m_toolBar = nullptr;  // created by the concrete windows that have one

 private:
  void ConnectSignals();
  // The refresh rule of the halt, reset, step and execution-state events.
  void RefreshForPC(U64 pc, U8 status, bool logSuperseded);
  void SetFrameVisible(bool visible);

  CWindowForm* m_form = nullptr;
  QActionGroup* m_displayFormatGroup = nullptr;
  bool m_enabled = true;
  bool m_active = false;
  bool m_hasFocus = false;
  I32 m_displayFormat = DISPLAY_FORMAT_DEFAULT;
  I32 m_updatePolicy = 0;
  I32 m_userSettings[100] = {};
  QString m_title;
  QString m_programFilePath;
  WINDOW_FLAGS m_flags = WINDOW_FLAGS_DEFAULT;
  QTimer* m_deactivateTimer = nullptr;
  CDockWindow* m_dock = nullptr;
  QPointer<QWidget> m_hiddenFocusProxy;  // set aside while the contents are hidden
};

// The first CWindow among the widget's descendants; null when none.
CWindow* Util_GetChildWindow(QWidget* widget);
// The nearest CWindow among the widget and its ancestors up to the first top-level widget; null when none.
CWindow* Util_GetWindowOfWidget(QWidget* widget);
// The nearest CDockWindow among the widget and its ancestors; null when none.
CDockWindow* Util_GetDockOfWidget(QWidget* widget);
