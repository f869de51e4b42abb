// The Show commands that place data and code: Show.Data (memory or the register a variable lives in),
// Show.MemoryMap, the three pointer-value commands, Show.InstTrace and Show.PCLine; and the question
// whether the probe may halt the core for background memory accesses. GUI thread only.
#include <QAbstractProxyModel>
#include <QDir>
#include <QUrl>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_manuals.h"
#include "app/mainwindow/main_window_session_util.h"
#include "core/core.h"
#include "core/memory_map.h"
#include "debuginfo/elfw.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expr_services.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "target/device_data_manager.h"
#include "target/device_probe.h"
#include "ui/framework/tree_view.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/memory/memory_usage_window.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/trace/inst_trace_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_NOT_A_NUMBER = 33,
  MSG_NO_MEMORY_LOCATION = 57,
  MSG_NO_DATA_LOCATION = 58,
  MSG_NOT_A_POINTER = 59,
  MSG_POINTER_READ_FAILED = 60,
  MSG_NULL_POINTER = 61,
  MSG_NOT_IN_MEMORY_MAP = 85,
};

QString Hex(U64 value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); }

// A size argument in hexadecimal with or without prefix; 0 when it is none.
U64 HexSize(const QString& text) {
  QString digits = text.trimmed();
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
  bool ok = false;
  const U64 value = digits.toULongLong(&ok, 16);
  return ok ? value : 0;
}

// The value of up to eight bytes in the target's byte order.
U64 TargetValue(const U8* bytes, U32 n) {
  U64 v = 0;
  if (ELFW_GetByteOrder() == 1) {
    for (U32 i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  } else {
    for (U32 i = n; i-- > 0;) v = (v << 8) | bytes[i];
  }
  return v;
}

U64 AlignDown(U64 address) {
  const U64 alignment = Core::GetInstAlignment();
  if (address == ~0ull || alignment <= 1) return address;
  return address - address % alignment;
}

// The register a location names: the first name of the register item whose key its one register piece
// holds; empty for any other location.
QString RegisterOfLocation(const ELF_SYM_LOC& loc) {
  if (loc.count != 1 || loc.pieces[0].kind != ELF_LOC_REG) return QString();
  return CRegisterWindow::GetRegisterNames(loc.pieces[0].reg).value(0);
}

// A slot that reads its arguments as a list, without a count check: a stale error cleared, arguments 1 and
// 2 as texts (one not given reads as empty).
struct LIST_SLOT {
  explicit LIST_SLOT(const char* name) : Id(Cmd(name)) {
    CmdTable_SetCommandError(Id, QString(), QString());
    Args = CmdTable_GetActionArgs(Id);
  }
  QString Arg(int i) const { return Args.value(i); }
  void Fail(I32 message, const QString& detail) const {
    CmdTable_SetCommandError(Id, Message(message), detail);
  }
  int Id;
  QStringList Args;
};

// An index of a model as the view shows it, through however many proxies lie between; invalid when the
// view does not show that model.
QModelIndex MapToView(QAbstractItemModel* view, const QModelIndex& index) {
  if (!view || !index.isValid() || index.model() == view)
    return index.model() == view ? index : QModelIndex();
  auto* proxy = qobject_cast<QAbstractProxyModel*>(view);
  if (!proxy) return QModelIndex();
  const QModelIndex inner = MapToView(proxy->sourceModel(), index);
  return inner.isValid() ? proxy->mapFromSource(inner) : QModelIndex();
}

}  // namespace

void CMainWindow::OnActionShowDataTriggered() {
  const LIST_SLOT slot("Show.Data");
  const QString text = slot.Arg(0);
  ELF_SYM_LOC loc;
  U64 size = 0;
  if (!Expr_GetLocation(text, &loc, &size)) {
    slot.Fail(MSG_NO_DATA_LOCATION, Util_QuotePathIfSpaced(text));
    return;
  }
  if (size == 0) size = HexSize(slot.Arg(1));
  if (ELF_IsSymLocInMemory(loc)) {
    const int memory = Cmd("Show.Memory");
    CmdTable_SetActionArgVariants(memory, Hex(loc.pieces[0].address), size ? Hex(size) : QString());
    OnActionShowMemoryTriggered();
    CmdTable_SetActionArgVariants(slot.Id, text);
    return;
  }
  // A variable held in a register shows that register, whatever the variable is called.
  const QString reg = RegisterOfLocation(loc);
  CRegisterWindow* window = qobject_cast<CRegisterWindow*>(m_RegisterWindows.value(0));
  const QString name = reg.isEmpty() ? text.trimmed() : reg;
  if (!window || !window->FindItem(name, Qt::CaseInsensitive).isValid()) {
    slot.Fail(MSG_NO_DATA_LOCATION, Util_QuotePathIfSpaced(text));
    return;
  }
  OnActionShowRegisterTriggered(name);
  CmdTable_SetActionArgVariants(slot.Id, text);
}

void CMainWindow::OnActionShowRegisterTriggered(QString name) {
  if (name.isEmpty()) return;
  // Only the first register window is ever searched.
  auto* window = qobject_cast<CRegisterWindow*>(m_RegisterWindows.value(0));
  if (!window) return;
  auto find = [window, &name] {
    return MapToView(window->GetTreeView() ? window->GetTreeView()->model() : nullptr,
                     window->FindItem(name, Qt::CaseInsensitive));
  };
  if (!find().isValid()) return;
  // Showing the window may rebuild its model: the item is looked for again afterwards.
  ShowWindow(window, false);
  const QModelIndex index = find();
  if (!index.isValid()) return;
  window->ExpandItem(index);
  window->ScrollToItem(index);
  window->SelectItem(index);
}

void CMainWindow::OnActionShowMemoryMapTriggered() {
  const LIST_SLOT slot("Show.MemoryMap");
  const QString text = slot.Arg(0);
  U64 address = 0, size = 0;
  if (text.trimmed().isEmpty() || !Expr_EvaluateAddress(text, &address, &size)) {
    slot.Fail(MSG_NO_MEMORY_LOCATION, text);
    return;
  }
  if (size == 0) size = HexSize(slot.Arg(1));
  // The size is a 32-bit count: the zoom's products must not wrap for a large one.
  const U64 span = static_cast<U32>(size);
  CMemoryUsageWindow* window = CMemoryUsageWindow::GetInstance();
  ShowWindow(window, false);
  CmdTable_SetActionArgVariants(slot.Id, text);
  if (window->ShowRegion(address, span) < 0) {
    CmdTable_SetCommandError(slot.Id, Message(MSG_NOT_IN_MEMORY_MAP), QString());
    return;
  }
  window->SelectRegion(REGION_TYPE_ALL, address);
}

bool CMainWindow::ResolvePointerTarget(int commandId, const QString& text, U64* target, U32* size,
                                       ELF_SYM_HANDLE* handle) {
  *target = 0;
  *size = 0;
  *handle = 0;
  auto fail = [commandId](I32 message) {
    CmdTable_SetCommandError(commandId, Message(message), QString());
    return false;
  };
  ELF_SYM_LOC loc;
  U64 bytes = 0;
  CSymbol value;
  if (text.trimmed().isEmpty() || !Expr_GetLocation(text, &loc, &bytes, &value))
    return fail(MSG_NOT_A_POINTER);
  const bool named = !value.GetRawName().isEmpty() || !value.GetType().TypeText.isEmpty();
  if (named && value.GetTypeKind() != CSYMBOL_KIND_POINTER) return fail(MSG_NOT_A_POINTER);
  U32 n = static_cast<U32>(qMin<U64>(value.GetSize(), 8));
  if (n == 0) n = qMin<U32>(Core::GetStaticInfo().PointerSize, 8);
  if (n == 0) n = 4;
  U8 data[8] = {};
  if (CDeviceDataManager::GetInstance()->ReadSymData(loc, n, nullptr, data) != 0)
    return fail(MSG_POINTER_READ_FAILED);
  const U64 pointer = TargetValue(data, n);
  if (pointer == 0) return fail(MSG_NULL_POINTER);
  *target = pointer;
  QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsAtAddr(pointer, true, true, true);
  if (found.isEmpty() && AlignDown(pointer) != pointer)
    found = ELFW_FindSymbolsAtAddr(AlignDown(pointer), true, true, true);
  if (!found.isEmpty()) {
    *handle = found.first();
    *size = static_cast<U32>(ELFW_GetSymbolSize(*handle));
  }
  return true;
}

void CMainWindow::OnActionShowPtrValueSrcTriggered() {
  const LIST_SLOT slot("Show.ValueSource");
  U64 target = 0;
  U32 size = 0;
  ELF_SYM_HANDLE handle = 0;
  if (!ResolvePointerTarget(slot.Id, slot.Arg(0), &target, &size, &handle)) return;
  const int source = Cmd("Show.Source");
  CmdTable_SetActionArgVariants(source, handle ? ELFW_GetQualifiedSymbolName(handle, false) : Hex(target));
  OnActionShowSourceTriggered();
  // The target command's failure is this command's.
  const QString error = CmdTable_GetCommandError(source);
  if (!error.isEmpty()) CmdTable_SetCommandError(slot.Id, error, QString());
}

void CMainWindow::OnActionShowPtrValueDasmTriggered() {
  const LIST_SLOT slot("Show.ValueDisassembly");
  U64 target = 0;
  U32 size = 0;
  ELF_SYM_HANDLE handle = 0;
  if (!ResolvePointerTarget(slot.Id, slot.Arg(0), &target, &size, &handle)) return;
  const int dasm = Cmd("Show.Disassembly");
  CmdTable_SetActionArgVariants(dasm, Hex(AlignDown(target)));
  OnActionShowDisassemblyTriggered();
  const QString error = CmdTable_GetCommandError(dasm);
  if (!error.isEmpty()) CmdTable_SetCommandError(slot.Id, error, QString());
}

void CMainWindow::OnActionShowPtrValueDataTriggered() {
  const LIST_SLOT slot("Show.ValueData");
  U64 target = 0;
  U32 size = 0;
  ELF_SYM_HANDLE handle = 0;
  if (!ResolvePointerTarget(slot.Id, slot.Arg(0), &target, &size, &handle)) return;
  const int memory = Cmd("Show.Memory");
  CmdTable_SetActionArgVariants(memory, Hex(target), Hex(size));
  OnActionShowMemoryTriggered();
  const QString error = CmdTable_GetCommandError(memory);
  if (!error.isEmpty()) CmdTable_SetCommandError(slot.Id, error, QString());
}

void CMainWindow::OnActionShowInstTraceTriggered() {
  const int id = Cmd("Show.InstTrace");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString arg = CmdTable_GetSingleActionArg(id);
  bool ok = false;
  const U64 position = arg.trimmed().toULongLong(&ok, 0);
  if (!ok) {
    CmdTable_SetCommandError(id, Message(MSG_NOT_A_NUMBER), Util_QuotePathIfSpaced(arg));
    return;
  }
  ActivateWindow(CInstTraceWindow::GetInstance(), false);
  emit BacktraceSelected(static_cast<I64>(position));
}

void CMainWindow::OnActionShowPCLineTriggered() {
  const int id = Cmd("Show.PCLine");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  CSourceWindow::GetInstance()->SelectPcLine();
}

// ---- background memory access ----------------------------------------------------------------------------

bool CMainWindow::IsBackgrMemAccRequired() {
  for (CWindow* window : GetWindowList())
    if (window != this && window->IsOpen() && window->IsBackgrMemAccRequired()) return true;
  return false;
}

void CMainWindow::AskAllowBMAEmulationIfRequired() {
  CDevice* device = CDevice::GetInstance();
  if (m_ResumeMode == GO_USER && device->IsRunningFlag() && IsBackgrMemAccRequired() &&
      !device->IsBackgroundMemAccessAvailable())
    AskAllowBMAEmulation();
}

void CMainWindow::AskAllowBMAEmulation() {
  // The online timer keeps running inside the question's own event loop: it must not ask again there.
  static bool asking = false;
  if (asking) return;
  if (CDevice::GetInstance()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) != 2) return;
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_ALLOW_BMA_EMULATION);
  if (!info || SysVar_WasChanged(info)) return;
  // The details are a section of our own manual, wherever the finder places it.
  QString manual = CFileFinder::Instance()->ResolveFile(Manuals_UserGuideFileName(), false);
  // Not found: where the installation keeps it.
  if (QDir::isRelativePath(manual)) manual = QDir(App_GetDocDir()).filePath(Manuals_UserGuideFileName());
  QUrl url = QUrl::fromLocalFile(QDir::cleanPath(manual));
  url.setFragment(QStringLiteral("background-memory-access"));
  const QString link = url.toString().toHtmlEscaped();
  const QString text =
      QStringLiteral(
          "Debugging features have been activated that require memory<br>to be accessed periodically while "
          "the program is running.<br><br>The target does not support memory access during program "
          "execution.<br>Quorix has to stop the CPU for a short period of time when accessing<br>memory "
          "(background memory access emulation).<br><br>For details, refer to <a href=\"") +
      link + QStringLiteral("\">") + link +
      QStringLiteral("</a><br><br>Enable background memory access emulation?");
  asking = true;
  bool permanentYes = false;
  // While another box is open this answers No without showing anything.
  const int answer = CMessageBox::ShowMessage(QStringLiteral("Background Memory Access Emulation"), text, -1,
                                              QStringLiteral("question-48.png"),
                                              QDialogButtonBox::Yes | QDialogButtonBox::No, 1, &permanentYes);
  asking = false;
  const I64 allow = answer == 1 ? 1 : 0;
  if (permanentYes) CProject::Instance()->SetVariable(VAR_ALLOW_BMA_EMULATION, allow);
  const int edit = Cmd("Edit.SysVar");
  CmdTable_SetActionArgVariants(edit, QStringLiteral("VAR_ALLOW_BMA_EMULATION"), QString::number(allow));
  CmdTable_ExecuteCommand(edit);
}
