/*
 * Shows the variables in scope at the selected call frame's PC. Call stack events and the Auto
 * Mode action lead to CollectLocals, which sets the debug information's scope to the PC and builds
 * a new node for each variable; SetSymbolList then takes the list. The PC and function last loaded
 * are remembered, so that a repeated event at the same PC only refreshes values, and whatever
 * makes the list stale must reset them. CollectParameters stands apart: it gives a caller the
 * arguments of one frame and leaves the window as it is.
 */
#include "ui/windows/symbols/locals_window.h"

#include <QMenu>
#include <QMutexLocker>
#include <QTreeView>

#include <algorithm>
#include <vector>

#include "core/call_frame.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/functions.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/symbols/globals_window.h"
#include "ui/windows/symbols/symbols_data_model.h"

namespace {

CLocalsWindow* g_instance = nullptr;

constexpr U16 kTagLexicalBlock = 11;
constexpr U16 kTagFormalParameter = 5;
constexpr U16 kAttrPrototyped = 0x27;

// The PC as the windows print addresses: two digits per byte of the core's address size.
QString PcDigits(U64 pc) {
  const U32 size = Core::GetAddrSizeAt(pc);
  // A 4-byte address prints 0x8000 as 00008000; a size of 0, where the core gives none, counts as
  // 4.
  const int digits = 2 * static_cast<int>(size ? size : 4);
  return QStringLiteral("%1").arg(pc, digits, 16, QLatin1Char('0')).toUpper();
}

// Whether one of a lexical block's address ranges holds the PC: an optimised loop's block comes in pieces,
// and its locals live in any of them.
bool BlockHolds(ELF_SYM_HANDLE block, U64 pc) {
  QMutexLocker lock(&ELFW_Lock);
  U64 fixed[2 * 16];
  U32 n = ELFW_ReadSymbolAddrRanges(block, 16, fixed);
  std::vector<U64> large;
  const U64* p = fixed;
  // The first read returns how many ranges there are, even when more than the 16 that fit. The
  // second read gets a buffer for them all, and the smaller of both counts keeps the loop inside
  // it.
  if (n > 16) {
    large.resize(2 * static_cast<size_t>(n));
    n = std::min(n, ELFW_ReadSymbolAddrRanges(block, n, large.data()));
    p = large.data();
  }
  // Ranges are half-open: with 0x100-0x110 and 0x140-0x150, PC 0x10F and 0x140 are inside, 0x110
  // is not.
  for (U32 i = 0; i < n; ++i)
    if (pc >= p[2 * i] && pc < p[2 * i + 1]) return true;
  return false;
}

}  // namespace

CLocalsWindow::CLocalsWindow(QWidget* parent) : CSymbolsWindow(parent, 0) {
  if (!g_instance) g_instance = this;
  SetName(QStringLiteral("Local Data"));
  SetFlag(0x1000, true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
  SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
  SetFlag(WINDOW_FLAG_DISTINCT_ROW_IDS, true);
  m_treeView->setDragDropMode(QAbstractItemView::DragOnly);
  addAction(actionSymAutoMode);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(actionSymAutoMode, &QAction::triggered, this, &CLocalsWindow::OnActionAutoModeTriggered);
  connect(m_treeView, &QWidget::customContextMenuRequested, this, &CLocalsWindow::OnContextMenuRequested);
}

CLocalsWindow::~CLocalsWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CLocalsWindow* CLocalsWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CLocalsWindow(parent);
  return g_instance;
}

bool CLocalsWindow::Exists() { return g_instance != nullptr; }

// Returns newly allocated nodes and keeps no pointer to them. The order is the locals, then the
// object pointer, then with includeGlobals the globals the function's text names. A function of 0
// stands for the one found at the PC.
QList<CSymbol*> CLocalsWindow::CollectLocals(U64 pc, ELF_SYM_HANDLE function, bool includeGlobals) {
  QList<CSymbol*> out;
  // Must come first: the scope function, the lookup of "this" and the list of locals below all
  // depend on the scope set here.
  ELFW_SetScopePC(pc);
  ELF_SYM_HANDLE objectPointer = 0;
  QList<ELF_SYM_HANDLE> locals;
  {
    // Held only while the handles are gathered; BlockHolds takes the same lock itself in the loop
    // further down.
    QMutexLocker lock(&ELFW_Lock);
    objectPointer = ELFW_GetObjectPointer(function != 0 ? function : ELFW_GetScopeFunction());
    if (objectPointer == 0) {
      const QList<ELF_SYM_HANDLE> named = ELFW_FindLocalsByName(QStringLiteral("this"));
      if (!named.isEmpty()) objectPointer = named.first();
    }
    locals = ELFW_GetScopeLocals(true);
  }
  CSymbol* thisNode = nullptr;
  for (int i = 0; i < locals.size(); ++i) {
    const ELF_SYM_HANDLE handle = locals.at(i);
    // The object pointer is left out here and added after the loop, so that it isn't listed twice.
    if (handle == 0 || handle == objectPointer) continue;
    const ELF_SYM_HANDLE parent = ELF_GetParent(handle);
    // Only a variable directly inside a lexical block is tested. Parameters and locals at function
    // level have another parent and are kept for any PC in the function.
    if (parent != 0 && ELFW_GetSymbolTag(parent) == kTagLexicalBlock) {
      if (!BlockHolds(parent, pc)) continue;
    }
    auto* node = new CSymbol;
    node->SetFromSymbolHandle(handle, pc, i, nullptr);
    if (node->GetName() == QLatin1String("this") && !thisNode)
      thisNode = node;
    else
      out.append(node);
  }
  // A "this" found among the locals is used only if it has a location at this PC; otherwise the
  // object pointer's own entry takes its place, if there is one.
  if (thisNode && thisNode->IsValid() && thisNode->EvaluateLocation().count > 0) {
    out.append(thisNode);
  } else {
    delete thisNode;
    if (objectPointer != 0) {
      auto* node = new CSymbol;
      node->SetFromSymbolHandle(objectPointer, pc, static_cast<int>(locals.size()), nullptr);
      out.append(node);
    }
  }
  if (includeGlobals) {
    CGlobalsWindow::GetInstance();
    const QList<ELF_SYM_HANDLE> globals =
        CGlobalsWindow::GetGlobalsUsedBy(function != 0 ? function : ELFW_GetScopeFunction());
    for (int i = 0; i < globals.size(); ++i) {
      if (globals.at(i) == 0) continue;
      auto* node = new CSymbol;
      node->SetFromSymbolHandle(globals.at(i), pc, i, nullptr);
      out.append(node);
    }
  }
  return out;
}

// Brings the window to the given frame. A negative index or a disabled window changes nothing, not
// even the remembered PC, so the next call still loads.
void CLocalsWindow::LoadFrameLocals(int frame) {
  if (!IsEnabled() || frame < 0) return;
  const CCallFrame& f = CCallStack::GetInstance()->GetFrame(frame, 0);
  // Signed, to be comparable with m_lastPC, where -1 means that nothing is loaded.
  const I64 pc = static_cast<I64>(f.PC);
  if (pc == m_lastPC) {
    RefreshVisibleItems();
    return;
  }
  const QList<CSymbol*> list = CollectLocals(f.PC, f.Function, m_autoMode);
  // A false result leaves the values to be refreshed here. The second argument tells whether the
  // function differs from the one last shown, as opposed to a new PC within it.
  if (!SetSymbolList(list, f.Function != m_lastFunction)) RefreshVisibleItems();
  m_lastPC = pc;
  m_lastFunction = f.Function;
  UpdateTitle();
}

// Returns the number of parameters, 0 for a function known to take none, or -1 when they can't be
// told. The nodes already in out are deleted first, so they must be the caller's to give up; with
// 0 or -1 the list comes back empty.
int CLocalsWindow::CollectParameters(int frame, QList<CSymbol*>& out) {
  qDeleteAll(out);
  out.clear();
  const CCallFrame& f = CCallStack::GetInstance()->GetFrame(frame, 0);
  if (f.Function == 0) {
    Log_InfoToFile(QStringLiteral("frame @ 0x%1 has no ELF API handle").arg(PcDigits(f.PC)));
    return -1;
  }
  if (f.PCStatus == FRAME_STATUS_FAILED) {
    Log_InfoToFile(
        QStringLiteral("cannot evaluate function parameter values: frame with invalid call site PC"));
    return -1;
  }
  const U64 n = ELF_GetChildCount(f.Function);
  // The children also include locals and nested blocks; only formal parameters pass, in the order
  // of their declaration entries.
  for (U64 i = 0; i < n; ++i) {
    const ELF_SYM_HANDLE child = ELF_GetChild(f.Function, i);
    if (child == 0 || ELFW_GetSymbolTag(child) != kTagFormalParameter) continue;
    auto* node = new CSymbol;
    node->SetFromSymbolHandle(child, f.PC, static_cast<int>(out.size()), nullptr);
    // Read at once, so the caller gets nodes that already hold their values.
    node->UpdateValue(node->ReadValue());
    const int kind = node->GetTypeKind();
    if (node->IsTextDisplayEnabled() && (kind == CSYMBOL_KIND_ARRAY || kind == CSYMBOL_KIND_POINTER))
      node->SetStringPreview(node->ReadStringBytes());
    out.append(node);
  }
  if (!out.isEmpty()) return static_cast<int>(out.size());
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  bool prototyped = false;
  // An empty list alone is ambiguous. In C, f(void) carries the prototyped attribute and gives 0;
  // without the attribute the parameters are unknown and the result is -1.
  if (ELF_GetHandleDie(f.Function, &file, &die)) ELF_GetAttrInt(die, kAttrPrototyped, &prototyped);
  return prototyped ? 0 : -1;
}

QString CLocalsWindow::GetCurrentFunctionName() {
  CCallStack* stack = CCallStack::GetInstance();
  // The innermost frame, index 0, gives no name, so the title names a function only when an outer
  // frame is selected.
  if (stack->GetSelectedIndex() <= 0) return QString();
  const CCallFrame& f = stack->GetSelectedFrame();
  if (f.Function != 0) return ELFW_GetSymbolDisplayName(f.Function);
  if (f.PCStatus != FRAME_STATUS_VALID) return QString();
  QString digits = PcDigits(f.PC);
  if (App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 0) != 0 && digits.size() > 4) {
    QString grouped;
    // Groups of four from the left: 08001234 becomes 0800 1234.
    for (int i = 0; i < digits.size(); i += 4)
      grouped += (i ? QStringLiteral(" ") : QString()) + digits.mid(i, 4);
    digits = grouped;
  }
  return digits;
}

void CLocalsWindow::UpdateTitle() {
  const CDevice* device = CDevice::GetInstance();
  // While the target runs there is no current frame to name. Without a connection the title still
  // follows the selected frame.
  if (device->IsConnected() && !device->IsHaltedFlag()) {
    SetWindowTitle(GetName());
    return;
  }
  const QString function = GetCurrentFunctionName();
  SetWindowTitle(function.isEmpty() ? QStringLiteral("Local Data")
                                    : QStringLiteral("Local Data @ ") + function);
}

void CLocalsWindow::Clear() {
  // Without this reset, a halt at the same PC would take the short path in LoadFrameLocals and
  // leave the emptied window empty.
  m_lastFunction = 0;
  m_lastPC = -1;
  m_symbolsModel->Clear();
  emit ContentChanged();
}

void CLocalsWindow::SetPreference(int id, I64 value) {
  if (id == PREF_PREFIX_FUNC_CLASS_NAMES || id == PREF_SHOW_FUNC_TYPE_SIGNATURES) UpdateTitle();
  CSymbolsWindow::SetPreference(id, value);
}

QString CLocalsWindow::GetEmptyWindowText(DEBUG_STATES state) {
  switch (static_cast<int>(state)) {
    case 1:
      return QStringLiteral("Program running");
    case 2:
      return QStringLiteral("No local data");
    case 3:
      return QStringLiteral("No target connection");
    default:
      return QStringLiteral("No data");
  }
}

void CLocalsWindow::OnCallFrameEvaluated(int level, U32, U64*, U8*) {
  ClearRequestStates();
  LoadFrameLocals(level);
  ClearItemCaches();
}

void CLocalsWindow::OnCallStackUnwinded() {
  StorePendingMemberLimit();
  if (!IsEnabled()) return;
  const int selected = CCallStack::GetInstance()->GetSelectedIndex();
  // With no frame selected, the innermost one is shown.
  LoadFrameLocals(selected >= 0 ? selected : 0);
}

void CLocalsWindow::OnActionAutoModeTriggered() {
  if (actionSymAutoMode->isChecked() == m_autoMode) return;
  // The PC hasn't changed but the list will, so the remembered position is dropped. If there is no
  // frame now, the next load then builds the list in the new mode.
  m_lastFunction = 0;
  m_lastPC = -1;
  m_autoMode = actionSymAutoMode->isChecked();
  const int selected = CCallStack::GetInstance()->GetSelectedIndex();
  if (selected >= 0 && CCallStack::GetInstance()->GetFrameCount() > 0) {
    const CCallFrame& f = CCallStack::GetInstance()->GetFrame(selected, 0);
    SetSymbolList(CollectLocals(f.PC, f.Function, m_autoMode), true);
    m_lastPC = static_cast<I64>(f.PC);
    m_lastFunction = f.Function;
    UpdateTitle();
  }
}

void CLocalsWindow::OnDeviceDisconnectDone() { UpdateTitle(); }

// Calls CModelViewWindow directly and so passes over the handling CSymbolsWindow may have for a
// resume.
void CLocalsWindow::OnDeviceResumeDone(RESUME_MODES mode) { CModelViewWindow::OnDeviceResumeDone(mode); }

void CLocalsWindow::OnContextMenuRequested(QPoint pos) {
  auto* menu = new QMenu(this);
  BuildSymbolContextMenu(menu, false);
  menu->addAction(actionSymAutoMode);
  AddHeaderActionsToMenu(menu);
  ExecContextMenu(menu, pos);
}
