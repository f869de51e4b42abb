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
  // Whether the terminal captures the KVX output channel. Switching logs the new state; while connected the
  // probe starts or stops KVX at once (a probe without background memory access is warned of).
  void SetCaptureKVX(bool capture);
  bool IsCaptureKVX() const { return m_captureKVX; }
  // Whether the terminal captures SWO (the trace source is SWO); while connected SWO starts or stops at
  // once with the frequencies of the system variables.
  void SetCaptureSWO(bool capture);
  bool IsCaptureSWO() const { return m_captureSWO; }
  // Starts SWO capture again with the current frequencies; nothing while it is off or not connected.
  void RestartSWO();
  // A non-empty path (re)opens the terminal log file, an empty one closes it; each logged.
  void SetLogFile(const QString& path);

 private:
  QString m_text;
  bool m_captureKVX = false;
  bool m_captureSWO = false;
};
