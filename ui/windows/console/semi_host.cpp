#include "ui/windows/console/semi_host.h"

#include <QByteArray>
#include <cstring>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/semihost_host.h"
#include "foundation/log.h"
#include "target/device.h"
#include "target/quorix_settings.h"

namespace {

enum : U64 {
  SYS_WRITEC = 0x03,
  SYS_WRITE0 = 0x04,
};
constexpr U64 kFailed = ~0ull;
constexpr U32 kChunk = 64;
constexpr U32 kMaxText = 4096;  // a longer text is cut there

void Print(const QByteArray& text) {
  SEMIHOST_OUTPUT output = {text.constData(), static_cast<I32>(text.size()), static_cast<I32>(text.size())};
  SemihostHost_WriteText(&output);
}

}  // namespace

CSemiHost* CSemiHost::GetInstance() {
  static CSemiHost* instance = new CSemiHost;
  return instance;
}

bool CSemiHost::ActivateForCorePlugin() {
  const auto init = Core::GetPluginAPI().pfInitSemihosting;
  const bool active = m_enabled && init && init("") == 0;
  CDevice::GetInstance()->SetTargetSemihostingActive(active);
  return active;
}

void CSemiHost::SetTrapBreakpoint() {
  const I64 address = m_enabled && m_trapAddress != ~0ull ? static_cast<I64>(m_trapAddress) : -1;
  CDevice::GetInstance()->SetConfigParamAsync(DCP_SEMIHOST_BP_ADDR, address);
}

void CSemiHost::Enable() {
  m_enabled = true;
  SetTrapBreakpoint();
  if (CorePlugin_IsInitialized()) ActivateForCorePlugin();
}

void CSemiHost::Disable() {
  const bool wasActive = CorePlugin_IsInitialized() && m_enabled;
  m_enabled = false;
  SetTrapBreakpoint();
  CDevice::GetInstance()->SetTargetSemihostingActive(false);
  if (!wasActive) return;
  if (const auto deinit = Core::GetPluginAPI().pfDeinitSemihosting) deinit();
}

QList<QPair<QString, QString>> CSemiHost::ParseConfig(const QString& text) {
  QList<QPair<QString, QString>> pairs;
  for (const QString& entry : text.split(u',', Qt::SkipEmptyParts)) {
    const qsizetype eq = entry.indexOf(u'=');
    if (eq < 0) continue;
    const QString key = entry.left(eq).trimmed();
    const QString value = entry.mid(eq + 1).trimmed();
    if (!key.isEmpty() && !value.isEmpty()) pairs.append({key, value});
  }
  return pairs;
}

void CSemiHost::ApplyConfig(const QList<QPair<QString, QString>>& pairs) {
  for (const auto& [key, value] : pairs) {
    if (key.compare(QLatin1String("TrapAddress"), Qt::CaseInsensitive) != 0) {
      Log_Error(QStringLiteral("Unknown semihosting setting: ") + key);
      continue;
    }
    bool ok = value.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0;
    const U64 address = ok ? ~0ull : value.toULongLong(&ok, 0);
    if (!ok) {
      Log_Error(QStringLiteral("Invalid semihosting setting value: ") + key + u'=' + value);
      continue;
    }
    m_trapAddress = address;
    SetTrapBreakpoint();
  }
}

void CSemiHost::OnDeviceSemihostingRequest(U64 operation, U64 parameter) {
  CDevice* device = CDevice::GetInstance();
  if (operation == SYS_WRITEC) {
    U8 c = 0;
    SemihostHost_ReadMem(parameter, &c, 1);
    Print(QByteArray(1, static_cast<char>(c)));
    device->SetPendingSemihostingResult(0);
    return;
  }
  if (operation == SYS_WRITE0) {
    QByteArray text;
    U8 chunk[kChunk];
    while (text.size() < static_cast<qsizetype>(kMaxText)) {
      SemihostHost_ReadMem(parameter + static_cast<U64>(text.size()), chunk, kChunk);
      const auto* end = static_cast<const U8*>(memchr(chunk, 0, kChunk));
      text.append(reinterpret_cast<const char*>(chunk), end ? end - chunk : kChunk);
      if (end) break;
    }
    Print(text);
    device->SetPendingSemihostingResult(0);
    return;
  }
  device->SetPendingSemihostingResult(kFailed);
}
