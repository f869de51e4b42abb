// The power sampling window "Power Sampling": records the target's current consumption through the probe's
// power trace and lists the samples. It starts power trace when the target starts running, reads the
// probe's sample buffer every 10 ms while samples come in, hands each batch to the power store and stops
// power trace once the target has halted and the probe has nothing more to deliver. Its tool bar and
// context menu choose the sampling frequency, the project's VAR_POWER_SAMPLING_SPEED; PREF_MAX_POWER_SAMPLES
// sizes the store. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <vector>

#include "ui/framework/window.h"

class CPowerSamplingModel;
class CTableWidget;
class QComboBox;
class QFrame;
class QMenu;
class QTimer;

// The window's numbered user setting.
constexpr int POWER_USER_SETTING_UNIFORM_SPACING = 19;

class CPowerSamplingWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CPowerSamplingWindow(QWidget* parent = nullptr);
  ~CPowerSamplingWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CPowerSamplingWindow* GetInstance(QWidget* parent = nullptr);

  // Columns of the sample table; the graph columns start at 2.
  int GetColumnCount() const;
  QString GetColumnHeader(int column) const;
  // The name of power graph i in the timeline: the header of column i + 2 and " [mA]".
  QString GetPowerColumnName(int index) const;
  // Moving-average length in samples, 0 = off.
  void SetAverageLength(int length);
  void SetUniformSampleSpacing(bool uniform);
  bool GetUniformSampleSpacing() const;

  CPowerSamplingModel* GetModel() const { return m_model; }
  CTableWidget* GetTable() const { return m_table; }
  QComboBox* GetFrequencyComboBox() const { return m_comboFreq; }
  QTimer* GetReadTimer() const { return m_readTimer; }
  U64 GetEmptyReads() const { return m_emptyReads; }
  // The held samples into the file; false when it could not be written.
  bool ExportTable(const QString& path);

  void ClearData();
  void SetReadTimerActive(bool on);
  void StartPowerSampling(bool force);
  void StopPowerSampling();
  QMenu* CreateSamplingFreqMenu();

  // CWindow
  // The window's table as CSV (Window.Export, File > Export > Power Graphs).
  bool Export(QString path, QString& error) override;
  void SetRefreshRate(int freqHz) override;
  int GetRefreshRate() override;
  bool IsUpdating() override;
  QList<int> GetUserSettings() override;
  int GetUserSetting(QString name) override;
  QString GetUserSettingName(int setting) override;
  QString GetUserSettingValueStr(int setting) override;
  bool SetUserSetting(QString name, QString value) override;

  // Device events.
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceStartPowerTraceDone(U32 channels, I64 frequency, U32 refSelect, U32 condition) override;
  void OnDeviceStartPowerTraceFailed(U32, U32, U32, U32) override;
  void OnDeviceReadPowerTraceDone(U32 requested, I64 count, U64* samples) override;
  void OnDeviceReadPowerTraceFailed(U32 requested) override;
  void OnDeviceAboutToDisconnect() override;
  void OnDeviceAboutToResume(RESUME_MODES mode) override;

 public slots:
  void Clear() override;
  void CancelOperation() override;
  void Repaint() override;
  void SetFont(int role, QFont& font) override;
  void SetPreference(int id, I64 value) override;
  bool IsEscapeKeyOpActive() override;
  QString GetStatusText() override;
  void OnReadTimerTimeout();
  void OnSampleListRowSelected(U64 row);
  void OnActionShowToolbarTriggered() override;
  void OnSamplingFreqMenuActionTriggered(QAction* action);
  void OnComboBoxSamplFreqIdxChanged(int index);
  void OnContextMenuRequested(QPoint pos) override;
  void OnTimeSelected(I64 time) override;
  void OnDebugSnapshotLoaded() override;
  void OnSysVarChanged(int id, I64 value) override;
  void OnStartupComplete(U64 pc) override;

 private:
  void CreateToolBar();
  void ReadSamples(U64 count, const U64* samples);
  // The reads that came in while the table exported, into the store after it.
  void AppendHeldReads();
  void EmptyRead();
  // Starts power trace again once the stop that a frequency change sent has reached the probe.
  void RestartAfterStop(int triesLeft);

  CPowerSamplingModel* m_model = nullptr;
  CTableWidget* m_table = nullptr;
  QFrame* m_frameToolBar = nullptr;
  QComboBox* m_comboFreq = nullptr;
  QTimer* m_readTimer = nullptr;
  bool m_reading = false;
  U64 m_emptyReads = 0;
  QElapsedTimer m_sinceRepaint;
  // Reads held while the table exports: the export writes the rows the store held at its start, while
  // sampling goes on. Each with the store's rebase flag at its arrival.
  struct HELD_READ {
    bool Rebase;
    std::vector<U64> Samples;
  };
  std::vector<HELD_READ> m_heldReads;
};
