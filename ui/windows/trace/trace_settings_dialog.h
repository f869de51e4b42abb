// The modal "Trace Settings" dialog: where instruction trace data comes from and the settings of that
// source. It never sets a trace variable itself: its choice becomes project-script lines that OK runs in
// the console (echoed) and Save to Project first merges into the project file. For SWO it asks the probe
// thread to measure the CPU clock and to list the SWO speeds it can derive. GUI thread only.
#pragma once

#include <QList>
#include <QStringList>

#include "foundation/types.h"
#include "target/device_event.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class CTraceTimingDialog;

class CTraceSettingsDialog : public CDialog, public CDeviceEventListener {
  Q_OBJECT
 public:
  explicit CTraceSettingsDialog(QWidget* parent = nullptr);
  ~CTraceSettingsDialog() override;

  void LoadFromSysVars();
  void UpdateSWOControls();
  QStringList BuildCommands(int filter);
  void AddTraceSourceCommand(int filter, QStringList* lines);
  void AddTracePinsCommands(int filter, QStringList* lines);
  void AddSWOCommands(int filter, QStringList* lines);
  void ApplySettings();

  // The maximum instruction count; ok (may be null) false for a text that is no count (empty, not a
  // number, negative), and a count beyond 64 bits is the largest one.
  U64 GetMaxInstCount(bool* ok = nullptr) const;
  U32 GetSWOCpuSpeed() const;
  I32 GetSWOSpeed() const;
  void SetSWOCpuSpeed(U32 hz);
  void FillSWOSpeeds(const QList<U32>& speeds);
  void SetPortMask(U32 mask);
  U32 GetPortMask() const;
  // A CPU frequency text in Hz; false when it is no positive frequency.
  static bool ReadCpuClock(const QString& text, U64* hz);

  void OnDeviceGetSWOSpeedsDone(U32 cpuHz, U32 count, U32* speeds) override;
  void OnDeviceMeasureCoreSpeedDone(I64 hz) override;

  static void FillPortWidthCombo(QComboBox* combo);
  static bool IsSysVarValueChanged(int id, U64 value, int filter);
  static int GetSysVarCommandText(int filter, int id, U64 value, QString* text);

  CTraceTimingDialog* GetTimingDialog() const { return m_timing; }

  // The controls tests and the window's own code drive.
  QComboBox* comboBoxTraceSource = nullptr;
  QStackedWidget* stackedWidget = nullptr;
  QCheckBox* checkBoxTimestamps = nullptr;
  QLineEdit* editBoxCpuClock = nullptr;
  QComboBox* comboBoxTracePortWidth = nullptr;
  QLineEdit* editBoxMaxInstCnt = nullptr;
  QLineEdit* editBoxTraceTiming = nullptr;
  QToolButton* buttonTraceTiming = nullptr;
  QCheckBox* checkBoxTimestampsSWO = nullptr;
  QCheckBox* checkBoxAutoSelectCpuClock = nullptr;
  QSpinBox* spinBoxCpuClockSWO = nullptr;
  QCheckBox* checkBoxAutoSelectSWOClock = nullptr;
  QComboBox* comboBoxSWOClock = nullptr;
  QCheckBox* checkBoxPort[32] = {};
  QLineEdit* editBoxCpuClockTraceBuffer = nullptr;

 public slots:
  void OnComboBoxTracePortWidthIndexChanged();
  void OnComboBoxTraceSourceIndexChanged();
  void OnButtonOkClicked();
  void OnButtonCancelClicked();
  void OnButtonSaveToProjectClicked();
  void OnButtonTraceTimingClicked();
  void OnSpinBoxCPUClockValueChanged();
  void OnEditBoxCPUClockTextChanged() {}
  void OnActionAutoSelectSWOSpeedTriggered();
  void OnActionAutoSelectCpuSpeedTriggered();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildForm();
  void QueueSWOSpeeds(U32 cpuHz);

  CTraceTimingDialog* m_timing = nullptr;
};
