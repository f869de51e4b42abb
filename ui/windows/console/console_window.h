// The command console window. So far its frame (an empty window named "Console" that the main window docks,
// shows and addresses by name like every debug window) and the text it holds, which snapshots save and
// restore. GUI thread only.
#pragma once

#include <QStringList>

#include "ui/framework/window.h"

class CConsoleWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CConsoleWindow(QWidget* parent = nullptr);
  ~CConsoleWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CConsoleWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // The whole text, one line per posted line.
  QString GetText() const;
  // Appends a line; msgClass -1 is the default message class.
  void PostText(const QString& line, int msgClass);
  void Clear() override;

 private:
  QStringList m_lines;
};
