// The terminal window. So far its frame (an empty window named "Terminal" that the main window docks, shows
// and addresses by name like every debug window) and the text it holds, which snapshots save and restore.
// GUI thread only.
#pragma once

#include <QColor>
#include <QString>

#include "ui/framework/window.h"

class CTerminalWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CTerminalWindow(QWidget* parent = nullptr);
  ~CTerminalWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CTerminalWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  QString GetText() const { return m_text; }
  // Appends the text as it stands; an invalid colour is the default one.
  void AddText(const QString& text, const QColor& color = QColor());
  void Clear() override;
  // Whether the terminal captures the KVX output channel.
  void SetCaptureKVX(bool capture) { m_captureKVX = capture; }
  bool IsCaptureKVX() const { return m_captureKVX; }

 private:
  QString m_text;
  bool m_captureKVX = false;
};
