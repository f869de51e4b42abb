// A model-view window over a small tree model, shown off screen, that counts what the base asks of it;
// the model answers row requests asynchronously (request state 2 while pending, 1 when done).
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMainWindow>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "commands/command_execution.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "target/device_event.h"
#include "tests/ui_framework/fake_table_model.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"

inline QApplication* ModelViewTestApp() {
  static int argc = 1;
  static char arg0[] = "test_ui_modelview";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Msg_InitCatalogue();
    CDeviceEventWorker::Install(a);
    return a;
  }();
  return app;
}

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

inline void Settle(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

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
    ASSERT_TRUE(WaitUntil([this] { return IsVisible(); }));
    Settle();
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
