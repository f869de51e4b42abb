#include "ui/windows/console/terminal_window.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_job.h"

namespace {

CTerminalWindow* g_instance = nullptr;
constexpr I32 MSG_LOGGING_TERMINAL = 180;

// A stream job with its inputs, scheduled by automatic priority.
void Schedule(U32 type, U64 input1 = 0, U64 input2 = 0, U64 input3 = 0) {
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = type;
  job.input1 = input1;
  job.input2 = input2;
  job.input3 = input3;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
}

I64 Var(I32 id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  return info ? SysVar_GetValue(info) : 0;
}

void StartSWO() {
  Schedule(JT_START_SWO_TRACE, static_cast<U64>(Var(VAR_SWO_CPU_SPEED)), static_cast<U64>(Var(VAR_SWO_SPEED)),
           static_cast<U64>(Var(VAR_SWO_PORTMASK)));
}

void StopSWO() { Schedule(JT_STOP_SWO_TRACE, static_cast<U64>(Var(VAR_SWO_PORTMASK))); }

}  // namespace

CTerminalWindow::CTerminalWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Terminal")) {
  if (!g_instance) g_instance = this;
}

CTerminalWindow::~CTerminalWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CTerminalWindow* CTerminalWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CTerminalWindow(parent);
  return g_instance;
}

bool CTerminalWindow::Exists() { return g_instance != nullptr; }

void CTerminalWindow::AddText(const QString& text, const QColor&) {
  m_text += text;
  if (ZFile::GetOutputFile(OUTPUT_FILE_TERMINAL_LOG)) {
    const QByteArray bytes = text.toUtf8();
    ZFile::WriteOutputFile(OUTPUT_FILE_TERMINAL_LOG, bytes.constData(), bytes.size());
  }
}

void CTerminalWindow::SetCaptureKVX(bool capture) {
  CDevice* device = CDevice::GetInstance();
  const bool connected = device->IsConnected();
  if (capture && connected && device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 0)
    Log_Warning(QStringLiteral("KVX needs background memory access, which the probe does not offer."));
  m_captureKVX = capture;
  Log_Info(capture ? QStringLiteral("KVX capture enabled") : QStringLiteral("KVX capture disabled"));
  if (connected) Schedule(capture ? JT_START_KVX : JT_STOP_KVX);
}

void CTerminalWindow::SetCaptureSWO(bool capture) {
  if (capture == m_captureSWO) return;
  m_captureSWO = capture;
  if (!CDevice::GetInstance()->IsConnected()) return;
  if (capture)
    StartSWO();
  else
    StopSWO();
}

void CTerminalWindow::RestartSWO() {
  if (!m_captureSWO || !CDevice::GetInstance()->IsConnected()) return;
  StopSWO();
  StartSWO();
}

void CTerminalWindow::SetLogFile(const QString& path) {
  if (path.isEmpty()) {
    Log_Info(QStringLiteral("Logging disabled"));
    ZFile::CloseOutputFile(OUTPUT_FILE_TERMINAL_LOG);
    return;
  }
  char buffer[512];
  Log_Info(
      QString::fromUtf8(Msg_Format(MSG_LOGGING_TERMINAL, buffer, sizeof buffer, path.toUtf8().constData())));
  if (ZFile::OpenOutputFile(OUTPUT_FILE_TERMINAL_LOG, path.toUtf8().constData()) != 1)
    ZFile::CloseOutputFile(OUTPUT_FILE_TERMINAL_LOG);
}

void CTerminalWindow::Clear() { m_text.clear(); }
