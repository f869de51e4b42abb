// The symbol windows in docks of a host main window, shown off screen and active, as the main window holds
// them; helpers that wait for the rows on screen to be read and read a window's rows as texts.
#pragma once

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QTreeView>

#include <functional>
#include <map>
#include <memory>

#include "expr/symbol.h"
#include "foundation/app.h"
#include "tests/app/widget_test_app.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/symbols/symbols_data_model.h"
#include "ui/windows/symbols/symbols_window.h"

inline QApplication* SymbolsTestApp() { return WidgetTestApp("test_ui_symbols"); }

// A host main window with one dock per window; the windows are singletons and live as long as the program.
class SymbolsHost {
 public:
  static SymbolsHost& Get() {
    static SymbolsHost host;
    return host;
  }
  QMainWindow* Window() { return m_host; }
  CDockWindow* NewDock(const QString& name) {
    auto* dock = new CDockWindow(m_host);
    dock->setObjectName(name);
    dock->setWindowTitle(name);
    m_host->addDockWidget(Qt::LeftDockWidgetArea, dock);
    return dock;
  }
  void Show(CSymbolsWindow* window, int w = 900, int h = 1400) {
    auto* dock = qobject_cast<CDockWindow*>(window->parentWidget());
    if (dock && dock->widget() != window) dock->setWidget(window);
    m_host->resize(w, h);
    m_host->show();
    if (dock) dock->show();
    WaitFor([window] { return window->IsVisible(); });
    window->SetEnabled(true);
    window->SetActive(true);
    ProcessEvents();
  }

 private:
  SymbolsHost() : m_host(new QMainWindow) { m_host->setCentralWidget(new QWidget(m_host)); }
  // Kept until the process ends: the application's font cache is gone before static objects would be.
  QMainWindow* m_host;
};

// Source index of a proxy row.
inline QModelIndex SourceOf(CSymbolsWindow* w, const QModelIndex& proxy) {
  return w->MapToSourceIndex(proxy);
}

// The top-level row named name (column 0 of the source model); invalid when none.
inline QModelIndex TopRow(CSymbolsWindow* w, const QString& name) {
  CSymbolsDataModel* m = w->GetSymbolsModel();
  for (int r = 0; r < m->rowCount(); ++r) {
    const QModelIndex i = m->index(r, 0);
    if (i.data().toString() == name) return i;
  }
  return QModelIndex();
}

// Waits until no row on screen is still to be read or pending.
inline bool WaitForVisibleRows(CSymbolsWindow* w, int timeoutMs = 120000) {
  const bool done = WaitFor(
      [w] {
        w->OnUpdateTimerTimeout();
        for (const QModelIndex& v : Util_GetVisibleCellIndexes(w->GetTreeView(), 0)) {
          const QModelIndex s = w->MapToSourceIndex(v);
          if (CSymbolsDataModel::NodeOf(s) && s.data(ROLE_REQUEST_STATE).toInt() != 1) return false;
        }
        return true;
      },
      timeoutMs);
  if (!done) {
    for (const QModelIndex& v : Util_GetVisibleCellIndexes(w->GetTreeView(), 0)) {
      const QModelIndex s = w->MapToSourceIndex(v);
      if (CSymbolsDataModel::NodeOf(s) && s.data(ROLE_REQUEST_STATE).toInt() != 1)
        ADD_FAILURE() << "not read: " << s.data().toString().toStdString() << " state "
                      << s.data(ROLE_REQUEST_STATE).toInt();
    }
  }
  return done;
}

// Names of the top-level rows, in the model's order.
inline QStringList TopNames(CSymbolsWindow* w) {
  QStringList out;
  CSymbolsDataModel* m = w->GetSymbolsModel();
  for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
  return out;
}

// Preferences as the main window keeps them: a value per id read through the application hooks, and
// Edit.Preference stores the value and hands it to the symbol windows' SetPreference. Unknown ids fall back
// to the hooks the session installed.
struct TestPrefs {
  static std::map<I32, I64>& Values() {
    static std::map<I32, I64> v;
    return v;
  }
  static QList<CSymbolsWindow*>& Windows() {
    static QList<CSymbolsWindow*> w;
    return w;
  }
  static inline bool (*fallback)(I32, I64*) = nullptr;
  static inline int edits = 0;

  static void Install(bool (*chain)(I32, I64*) = nullptr) {
    fallback = chain;
    static const APP_HOOKS hooks = {Get, Name, nullptr, Execute, nullptr};
    App_SetHooks(&hooks);
  }
  static bool Get(I32 id, I64* value) {
    const auto it = Values().find(id);
    if (it != Values().end()) {
      *value = it->second;
      return true;
    }
    return fallback && fallback(id, value);
  }
  static QString Name(I32 id) { return QString::number(id); }
  static I32 Execute(I32, const QVariantList& args) {
    if (args.size() < 2) return -1;
    const I32 id = args.at(0).toInt();
    const I64 value = args.at(1).toLongLong();
    ++edits;
    Values()[id] = value;
    for (CSymbolsWindow* w : Windows()) w->SetPreference(id, value);
    return 0;
  }
};
