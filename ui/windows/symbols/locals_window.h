// The local data window "Local Data": the locals of the call frame selected in the call-stack service
// (only those whose block holds the frame's PC), the function's this last, and with Auto Mode the globals
// its text names; rebuilt when the frame's PC changes, re-read when it does not. It also collects a
// frame's parameters for the call stack window. GUI thread only.
#pragma once

#include <QList>

#include "ui/windows/symbols/symbols_window.h"

class CLocalsWindow : public CSymbolsWindow {
  Q_OBJECT
 public:
  ~CLocalsWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CLocalsWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  void LoadFrameLocals(int frame);
  // Locals at the PC, then this, then (with includeGlobals) the globals the function's text names.
  static QList<CSymbol*> CollectLocals(U64 pc, ELF_SYM_HANDLE function, bool includeGlobals);
  // The frame's parameters with their values: their number; 0 for a prototyped function without any;
  // -1 when unknown.
  static int CollectParameters(int frame, QList<CSymbol*>& out);
  static QString GetCurrentFunctionName();
  void UpdateTitle();
  bool IsAutoMode() const { return m_autoMode; }
  I64 GetLastFramePC() const { return m_lastPC; }

  void Clear() override;
  void SetPreference(int id, I64 value) override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;

 public slots:
  void OnCallFrameEvaluated(int level, U32 count, U64* values, U8* statuses) override;
  void OnCallStackUnwinded() override;
  void OnContextMenuRequested(QPoint pos) override;
  void OnActionAutoModeTriggered();

 private:
  explicit CLocalsWindow(QWidget* parent);

  I64 m_lastPC = -1;
  ELF_SYM_HANDLE m_lastFunction = 0;
  bool m_autoMode = false;
};
