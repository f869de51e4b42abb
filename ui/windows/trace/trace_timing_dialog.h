// The "Trace Timing" dialog of the trace settings: the sampling delay of each trace data line D0 to D3,
// -5.00 ns to +5.00 ns in steps of 0.05 ns, used only with "Override Timings". It turns its choice into a
// Project.SetTraceTiming line; the live values stay in the system variables. GUI thread only.
#pragma once

#include <QStringList>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QComboBox;
class QFrame;

// Which lines a command builder produces: all, those whose value differs from the live value, those whose
// value differs from the default.
enum TRACE_CHANGE_FILTER : int { TRACE_FILTER_ALL = 0, TRACE_FILTER_LIVE = 1, TRACE_FILTER_DEFAULT = 2 };

class CTraceTimingDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CTraceTimingDialog(QWidget* parent = nullptr);

  // "+2.00 ns" (blank) or "+2.00ns"; no sign for 0.
  static QString FormatDelay(int ps, bool blank);
  static void FillDelayCombo(QComboBox* combo);
  // Whether the live delays are the default for the live port width.
  static bool IsDefaultTiming();

  void LoadFromSysVars();
  void UpdateDelayControls();
  int GetDelay(int line) const;
  bool IsChanged() const;
  void AddTimingCommand(int filter, QStringList* lines) const;
  void ApplySettings();
  QString GetSummaryText() const;

  int m_portWidth = 4;

  QComboBox* GetDelayCombo(int line) const { return m_delays[line]; }
  QFrame* GetDelayRow(int line) const { return m_rows[line]; }
  QCheckBox* GetOverrideBox() const { return m_checkOverride; }
  QCheckBox* GetIdenticalBox() const { return m_checkIdentical; }

 public slots:
  void OnComboBoxDelayValueChanged();
  void OnButtonOkClicked();
  void OnButtonCancelClicked();
  void OnCheckBoxIdenticalDelaysClicked();
  void OnCheckBoxOverrideTimingsClicked();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent*) override {}

 private:
  QCheckBox* m_checkOverride = nullptr;
  QCheckBox* m_checkIdentical = nullptr;
  QFrame* m_frameTraceTiming = nullptr;
  QFrame* m_rows[4] = {};
  QComboBox* m_delays[4] = {};
  bool m_initialising = true;
};

// Runs a command line in the console as typed there (echoed); the console is made when missing.
void TraceSettings_ExecuteLine(const QString& line);
