// The power sampling window. So far its frame (a window named "Power Sampling" that the main window docks,
// shows and addresses by name like every debug window), its sample table over the power ring with the
// column face that the timeline's power pane mirrors: "Index", "Time" (microseconds after the oldest
// sample), then one column per channel and, while the moving average is on, its column after each channel;
// the uniform-spacing flag; and the power pane's reading of the power ring (records of a U32 time stamp in
// microseconds and a U32 current). GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CSamplingTableModel;
class CTableWidget;

class CPowerSamplingWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CPowerSamplingWindow(QWidget* parent = nullptr);
  ~CPowerSamplingWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CPowerSamplingWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Columns of the sample table; the graph columns start at 2.
  int GetColumnCount() const;
  QString GetColumnHeader(int column) const;
  // The name of power graph i in the timeline: the header of column i + 2 and " [mA]".
  QString GetPowerColumnName(int index) const;
  // Moving-average length in samples, 0 = off.
  void SetAverageLength(int length);
  int GetAverageLength() const { return m_averageLength; }
  void SetUniformSampleSpacing(bool uniform) { m_uniformSpacing = uniform; }
  bool GetUniformSampleSpacing() const { return m_uniformSpacing; }

  // The sample table; its export writes a header line and one comma-separated line per sample.
  CTableWidget* GetTable() const { return m_table; }
  // The held samples into the file; false when it could not be written.
  bool ExportTable(const QString& path);

 private:
  CSamplingTableModel* m_model = nullptr;
  CTableWidget* m_table = nullptr;
  int m_channels = 1;
  int m_averageLength = 0;
  bool m_uniformSpacing = false;
};
