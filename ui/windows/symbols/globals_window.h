// The global data window "Global Data": the tree of all global variables of the open program file, built
// once per file, with values read as the symbol window base reads them but not within 50 ms of a single
// step. It also tells the local data window's Auto Mode which globals a function's text names. GUI thread
// only.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <memory>

#include "ui/windows/symbols/symbols_window.h"

class QTimer;

class CGlobalsWindow : public CSymbolsWindow {
  Q_OBJECT
 public:
  ~CGlobalsWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CGlobalsWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // The globals whose names occur as whole words in the function's source text, in list order.
  static QList<ELF_SYM_HANDLE> GetGlobalsUsedBy(ELF_SYM_HANDLE function);

  // Lists the globals in slices between event-loop turns; the window shows them once all are made.
  void Init() override;
  void Clear() override;
  bool IsFillPending() const { return m_fill != nullptr; }
  void SetFillSlice(int globals) { m_fillSlice = globals > 0 ? globals : 1; }
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  bool IsValueAccessAllowed() override;
  void OnDeviceStepped(U64 pc) override;

 public slots:
  void OnContextMenuRequested(QPoint pos) override;

 private:
  explicit CGlobalsWindow(QWidget* parent);
  void DropFill();
  void OnFillSlice();

  struct FILL;
  std::unique_ptr<FILL> m_fill;
  QTimer* m_fillSliceTimer = nullptr;
  QElapsedTimer m_fillTimer;
  // Some 1,000 globals of a large C++ program take about 50 ms.
  int m_fillSlice = 1024;
};
