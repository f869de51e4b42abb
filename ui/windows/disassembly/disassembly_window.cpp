#include "ui/windows/disassembly/disassembly_window.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/dasm_cache.h"
#include "core/inst_store.h"
#include "foundation/conversions.h"
#include "target/device.h"
#include "target/device_event.h"

namespace {
CDisassemblyWindow* g_instance = nullptr;
}  // namespace

CDisassemblyWindow::CDisassemblyWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Disassembly")) {
  if (!g_instance) g_instance = this;
}

CDisassemblyWindow::~CDisassemblyWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CDisassemblyWindow* CDisassemblyWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CDisassemblyWindow(parent);
  return g_instance;
}

bool CDisassemblyWindow::Exists() { return g_instance != nullptr; }

QString CDisassemblyWindow::GetInstLineText(U64 address, bool showEncodings, int prefixFlags) {
  (void)prefixFlags;
  const U32 addrSize = Core::GetAddrSizeAt(address);
  QString text = QString::fromLatin1(Util_HexDigits(address, static_cast<int>(addrSize * 2), false));
  text += QLatin1String("  ");
  if (showEncodings) {
    const U32 maxLen = std::max<U32>(Core::GetStaticInfo().MaxInstLen, 1);
    const U32 size = std::min(Core::DisassembleInst(address), maxLen);
    U8 bytes[32] = {};
    QString encoding;
    if (size <= sizeof bytes && Core::ReadImage(address, size, bytes) >= 0)
      for (U32 i = 0; i < size; ++i) encoding += QString::fromLatin1(Util_HexDigits(bytes[i], 2, false));
    text += encoding.leftJustified(static_cast<qsizetype>(maxLen * 2)) + QLatin1String("  ");
  }
  return text + Core::GetCachedDisasmText(address);
}

void CDisassemblyWindow::DrawInstText(QPainter* painter, const QRect& rect, U64 address, bool plain,
                                      bool showEncodings, int flags, int alpha) {
  (void)plain;
  (void)flags;
  (void)alpha;
  painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    GetInstLineText(address, showEncodings, 0));
}

namespace {

int QueueJob(DEVICE_JOB* job) { return CDevice::GetInstance()->ScheduleJob(job, 3); }

}  // namespace

int CDisassemblyWindow::StepInstAsync() {
  TargetToGUI_AboutToStep();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_STEP_INST;
  return QueueJob(&job);
}

int CDisassemblyWindow::StepOverInstAsync() {
  CDevice* device = CDevice::GetInstance();
  const U64 pc = device->GetCachedPC();
  CORE_INST_INFO info;
  std::memset(&info, 0, sizeof info);
  // What the code analysis already holds for the PC goes before a fresh decode.
  const INST_STORE_OPS* store = Core::IsInitialized() ? Core::GetInstStore() : nullptr;
  bool known = pc != ~0ull && store && store->Lookup && store->Lookup(&info, pc) >= 0 && info.Size != 0;
  if (!known && pc != ~0ull)
    known = Core::GetInstInfo(Core::GetImageModeAt(pc), pc, &info) >= 0 && info.Size != 0;
  if (!known || !(info.Flags & CORE_INST_FLAG_CALL)) return StepInstAsync();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_RUN_TO;
  job.input1 = pc + info.Size;
  job.input2 = device->GetCachedSP();
  return QueueJob(&job);
}
