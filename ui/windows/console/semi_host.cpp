#include "ui/windows/console/semi_host.h"

#include <QByteArray>
#include <cstring>

#include "core/core.h"
#include "core/semihost_host.h"
#include "target/device.h"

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
  const bool active = init && init("") == 0;
  CDevice::GetInstance()->SetTargetSemihostingActive(active);
  return active;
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
