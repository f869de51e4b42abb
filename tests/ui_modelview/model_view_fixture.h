// A model-view window over a small tree model, shown off screen, that counts what the base asks of it;
// the model answers row requests asynchronously (request state 2 while pending, 1 when done).
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScrollBar>
#include <QTimer>
#include <functional>
#include <memory>

#include "commands/command_execution.h"
#include "tests/app/widget_test_app.h"
#include "tests/ui_framework/fake_table_model.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"

// Not TestApp: the tests on the simulated board have the probe-thread tests' TestApp as well.
inline QApplication* ModelViewTestApp() { return WidgetTestApp("test_ui_modelview"); }

class CRequestingModel : public FakeTableModel {
 public:
  using FakeTableModel::FakeTableModel;

  void RequestRowData(const QModelIndex& index) override {
    if (!index.isValid()) return;
    ++requests;
    requestedRows.append(index.row());
    setData(index, 2, ROLE_REQUEST_STATE);
    if (!answer) return;
    const QPersistentModelIndex row(index);
    QTimer::singleShot(0, this, [this, row] {
      if (row.isValid()) SetRowValueRecursive(row, ROLE_REQUEST_STATE, 1, false, true);
    });
  }

  int requests = 0;
  QList<int> requestedRows;
  bool answer = true;
};

class CTestModelViewWindow : public CModelViewWindow {
 public:
  // In a dock of a host main window, as the main window holds every debug window.
  CTestModelViewWindow(const QString& name, const QStringList& headers, bool filterHeader = false)
      : CModelViewWindow(NewDock(), name) {
    m_host.reset(parentWidget()->parentWidget());
    auto* dock = qobject_cast<CDockWindow*>(parentWidget());
    dock->setWidget(this);
    SetName(name);
    static_cast<QMainWindow*>(m_host.get())->addDockWidget(Qt::BottomDockWidgetArea, dock);
    view = new CTreeView(this, true);
    SetTreeView(view, filterHeader);
    if (!filterHeader) setCentralWidget(view);
    model = new CRequestingModel(view, headers, QList<int>(headers.size(), COLUMN_TEXT));
    SetDataModel(model, nullptr);
  }

  void Init() override { ++inits; }
  void Clear() override {
    ++clears;
    CModelViewWindow::Clear();
  }
  void RefreshVisibleItems() override {
    ++refreshes;
    CModelViewWindow::RefreshVisibleItems();
  }

  ~CTestModelViewWindow() override {
    setParent(nullptr);
    m_host.release()->deleteLater();
  }

  void ShowOffscreen(int w = 600, int h = 400) {
    m_host->resize(w, h + 100);
    m_host->show();
    ASSERT_TRUE(WaitFor([this] { return IsVisible(); }));
    ProcessEvents();
  }

  CTreeView* view = nullptr;
  CRequestingModel* model = nullptr;
  int inits = 0;
  int clears = 0;
  int refreshes = 0;

 private:
  static QWidget* NewDock() {
    auto* host = new QMainWindow;
    host->setCentralWidget(new QWidget(host));
    return new CDockWindow(host);
  }

  std::unique_ptr<QWidget> m_host;
};
