// The timeline window. So far its frame (an empty window named "Timeline" that the main window docks, shows
// and addresses by name like every debug window) and its reset of the sampled data. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CTimelineWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CTimelineWindow(QWidget* parent = nullptr);
  ~CTimelineWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CTimelineWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Clears the data and power samples.
  void ResetData();
  int GetResetCount() const { return m_resets; }

 private:
  int m_resets = 0;
};
