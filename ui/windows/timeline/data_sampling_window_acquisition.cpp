// The data sampling window's job cycle: start high-speed sampling of the store's merged ranges, read the
// sampled blocks every 20 ms while it runs, and stop it when the session, the frequency or the
// expressions change.
#include <QComboBox>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_job.h"
#include "target/schedule_job.h"
#include "ui/widgets/frame_pacer.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

constexpr U32 kReadBytes = 200000;
// The most ranges one start carries on the probe side.
constexpr int kMaxRanges = 511;

CDevice* Device() { return CDevice::GetInstance(); }
bool Connected() { return Device()->IsConnected(); }
bool Halted() { return Device()->IsHaltedFlag(); }
I64 Speed() { return App_GetSysVarValue(VAR_HSS_SPEED, 0); }

bool Schedule(U32 type, U64 input1 = 0, U64 input2 = 0, U64 input3 = 0, const void* param = nullptr,
              U32 paramBytes = 0) {
  return Device_ScheduleJobWith(type, input1, input2, input3, 0, param, paramBytes);
}

}  // namespace

QList<U64> CDataSamplingWindow::BuildRangePairs(const QList<EXPR_RANGE>& ranges) {
  QList<U64> pairs;
  if (ranges.size() > kMaxRanges) return pairs;
  for (const EXPR_RANGE& r : ranges) {
    const U64 end = r.Start + r.Size;
    pairs << r.Start << (end < r.Start ? ~0ull : end);
  }
  return pairs;
}

U32 CDataSamplingWindow::PeriodUs(I64 frequencyHz) {
  if (frequencyHz <= 0) return 0;
  return static_cast<U32>((1e12 / static_cast<double>(frequencyHz)) / 1e6);
}

void CDataSamplingWindow::StartSampling() {
  if (!App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) || Speed() == 0 ||
      !CDataSamplingSetupModel::GetExpressionCount())
    return;
  // The active flag after the stop's job: a stop taken between the looks still clears it before it ends.
  if (!Device()->IsJobQueuedOrRunning(JT_STOP_HSS) && Device()->IsHSSActive()) return;
  const QList<EXPR_RANGE>& ranges = CDataSamplingModel::GetSampledRanges();
  if (ranges.isEmpty()) return;
  const QList<U64> pairs = BuildRangePairs(ranges);
  if (pairs.isEmpty()) {
    // More ranges than one start carries: refused rather than cut.
    char buffer[256];
    Log_Error(QString::fromUtf8(Msg_Format(84, buffer, sizeof buffer)));
    return;
  }
  Schedule(JT_START_HSS, static_cast<U64>(ranges.size()), PeriodUs(Speed()), 1, pairs.constData(),
           static_cast<U32>(pairs.size() * sizeof(U64)));
}

void CDataSamplingWindow::StopSampling() {
  if (Connected()) Schedule(JT_STOP_HSS);
}

void CDataSamplingWindow::SetReadTimerActive(bool on) {
  if (on && Connected() && Device()->IsHSSActive()) {
    m_reading = true;
    m_readTimer->start();
  } else {
    m_reading = false;
    m_readTimer->stop();
  }
}

void CDataSamplingWindow::OnReadTimerTimeout() {
  Schedule(JT_READ_HSS, kReadBytes, 0, 0, nullptr, kReadBytes);
}

void CDataSamplingWindow::OnDeviceReadHSSDone(U32 requested, I64 read, U8* buffer) {
  const U64 m = read > 0 ? std::min<U64>(static_cast<U64>(read), requested) : 0;
  if (m > 0 && buffer && m_table->IsExporting()) {
    m_heldReads.emplace_back(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(m));
  } else if (m > 0 && buffer) {
    CDataSamplingModel::AppendSamples(buffer, static_cast<U32>(m));
    // The data start follows the span just read, before anything shows the new samples.
    if (CTimelineWindow::Exists()) CTimelineWindow::GetInstance()->UpdateTimeBase();
  } else {
    ++m_emptyReads;
  }
  if (m_emptyReads > 3) {
    m_emptyReads = 0;
    if (!Halted())
      SetReadTimerActive(true);
    else
      SetReadTimerActive(false);
  } else {
    SetReadTimerActive(true);
  }
  // Drawn at the next frame: reads come faster than a screen shows them, and only the views change.
  if (m > 0) m_pacer->Request();
  if (!m_reading || (m > 0 && (!m_sinceStatus.isValid() || m_sinceStatus.elapsed() >= 250))) {
    m_sinceStatus.start();
    emit StatusTextChanged();
  }
}

void CDataSamplingWindow::OnDeviceReadHSSFailed(U32 requested) { OnDeviceReadHSSDone(requested, 0, nullptr); }

void CDataSamplingWindow::OnDeviceStartHSSDone(U32, U64*, int, int) {
  if (!Halted()) SetReadTimerActive(true);
  Update(0, 0);
}

void CDataSamplingWindow::OnDeviceStartHSSFailed(U32, U64*, int, int) {
  StopSampling();
  char buffer[256];
  Log_Error(QString::fromUtf8(Msg_Format(84, buffer, sizeof buffer)));
}

void CDataSamplingWindow::OnDeviceAboutToDisconnect() {
  m_restartAfterStop = false;
  StopSampling();
  SetReadTimerActive(false);
  CModelViewWindow::OnDeviceAboutToDisconnect();
}

void CDataSamplingWindow::OnDeviceAboutToResume(RESUME_MODES mode) {
  m_emptyReads = 0;
  SetReadTimerActive(true);
  CModelViewWindow::OnDeviceAboutToResume(mode);
}

void CDataSamplingWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  CModelViewWindow::OnDeviceConnectDone(mode);
  if (mode == CM_ATTACH) {
    ClearSamples();
    StartSampling();
  }
}

void CDataSamplingWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  CModelViewWindow::OnDeviceResetDone(pc, mode);
  StopSampling();
}

void CDataSamplingWindow::OnSysVarChanged(int id, I64 value) {
  CModelViewWindow::OnSysVarChanged(id, value);
  if (id != VAR_HSS_SPEED) return;
  // The box shows the value when it offers it (a script may set one it does not, such as 2 Hz).
  const int entry = m_comboFreq->findText(SysVar_FormatValue(SysVar_GetInfo(VAR_HSS_SPEED), value),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (entry >= 0 && entry != m_comboFreq->currentIndex()) {
    const QSignalBlocker block(m_comboFreq);
    m_comboFreq->setCurrentIndex(entry);
  }
  if (!Connected()) return StartSampling();
  StopSampling();
  m_restartAfterStop = true;
}

void CDataSamplingWindow::OnDeviceStopHSSDone() {
  if (!m_restartAfterStop) return;
  m_restartAfterStop = false;
  StartSampling();
}

void CDataSamplingWindow::OnDeviceStopHSSFailed() { OnDeviceStopHSSDone(); }

void CDataSamplingWindow::OnStartupComplete(U64 pc) {
  CModelViewWindow::OnStartupComplete(pc);
  StartSampling();
}
