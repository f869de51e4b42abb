// What the window tests share: one widget application, a recording window, and event helpers.
#pragma once

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <utility>
#include <vector>

#include "ui/framework/window.h"
#include "ui/framework/window_form.h"
#include "ui/widgets/message_box.h"
#include "widget_test_app.h"

inline QApplication* TestApp() { return WidgetTestApp("test_app"); }

// Answers the next message box that opens with the button, and keeps its text.
class CBoxAnswerer : public QObject {
 public:
  explicit CBoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer) {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      ++asked;
      text = box->GetMessageLabel()->text();
      title = box->windowTitle();
      box->GetButtonBox()->button(static_cast<QDialogButtonBox::StandardButton>(m_answer))->click();
    });
    m_timer.start(10);
  }
  int asked = 0;
  QString text;
  QString title;

 private:
  QMessageBox::StandardButton m_answer;
  QTimer m_timer;
};

// A debug window that records what the base asks of it.
class CRecordingWindow : public CWindow {
 public:
  CRecordingWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {}

  void Update(U64 pc, U8 status) override { updates.emplace_back(pc, status); }
  void Clear() override {
    ++clears;
    CWindow::Clear();
  }
  void ExpandAll() override { ++expands; }
  void CollapseAll() override { ++collapses; }
  bool IsEmpty() override { return empty; }
  QString GetClearAllPostfix() override { return postfix; }
  bool Export(QString path, QString& error) override {
    exported.append(path);
    if (exportMode == 0) return CWindow::Export(path, error);
    return exportMode == 1;  // mode 2 fails without a text
  }
  QString GetEmptyWindowButtonText(DEBUG_STATES state) override { return buttonText; }
  QString GetEmptyWindowText(DEBUG_STATES state) override {
    return noText ? QString() : CWindow::GetEmptyWindowText(state);
  }

  std::vector<std::pair<U64, U8>> updates;
  int clears = 0;
  int expands = 0;
  int collapses = 0;
  bool empty = false;
  bool noText = false;
  QString postfix;
  QString buttonText;
  int exportMode = 0;  // 0 the base's answer, 1 success, 2 failure without a text
  QStringList exported;
};
