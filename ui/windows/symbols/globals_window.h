// The global data window "Global Data": the tree of all global variables of the open program file, built
// once per file, with values read as the symbol window base reads them but not within 50 ms of a single
// step. It also tells the local data window's Auto Mode which globals a function's text names. GUI thread
// only.
#pragma once

#include <QList>

#include "ui/windows/symbols/symbols_window.h"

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

  void Init() override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  bool IsValueAccessAllowed() override;
  void OnDeviceStepped(U64 pc) override;

 public slots:
  void OnContextMenuRequested(QPoint pos) override;

 private:
  explicit CGlobalsWindow(QWidget* parent);
};
