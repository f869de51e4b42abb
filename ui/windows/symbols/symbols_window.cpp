/*
 * Keeps a tree of program variables in step with the target: it takes new symbol lists, passes
 * arriving reads to their rows and reacts to preferences, selection and menus. Refreshes run
 * through the update timer. When access is allowed, it refreshes the visible rows; otherwise it
 * sets m_accessWaiting, and a show, an activation, a flag change or the poll timer starts it
 * again. Finished reads name a location or an address, not a row, so each is matched against the
 * candidate rows before the model gets it. m_askMemberLimit is lowered while view state is
 * restored, so that rows expanded by the program raise no question.
 */
#include "ui/windows/symbols/symbols_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QTreeView>

#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/symbols/symbols_data_model.h"
#include "ui/windows/symbols/symbols_data_proxy_model.h"
#include "ui/windows/timeline/data_sampling_window.h"

namespace {

enum : int {
  CMD_WINDOW_REMOVE = 114,
  CMD_SHOW_SOURCE = 173,
  CMD_DATAGRAPH_ADD = 351,
  CMD_BREAK_TOGGLE = 373,
  CMD_BREAK_TOGGLE_2 = 374,
  CMD_SYM_REMOVE = 406,
};

// Set by OnGuiInitComplete and shared by all symbols windows. Until then UpdateActions shows the
// graph action whatever its expression is.
bool g_guiInitComplete = false;

bool SameLoc(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
  if (a.count != b.count) return false;
  // Pieces are compared byte for byte, and no more than the first two are looked at, whatever the
  // count says.
  for (U32 i = 0; i < a.count && i < 2; ++i)
    if (std::memcmp(&a.pieces[i], &b.pieces[i], sizeof(ELF_SYM_LOC_PIECE)) != 0) return false;
  return true;
}

// An empty value means nothing has been read yet or the read failed; the constant value then
// stands in for it, so comparing and copying lists work on the same bytes.
QByteArray ValueOrInitial(const CSymbol* node) {
  return node->GetValue().isEmpty() ? node->GetConstValue() : node->GetValue();
}

// The owner frees the action. A null or empty shortcut leaves the action without a key.
QAction* MakeAction(QWidget* owner, const char* name, const char* text, const char* tip, const char* status,
                    const char* shortcut) {
  auto* action = new QAction(owner);
  action->setObjectName(QLatin1String(name));
  action->setText(QLatin1String(text));
  action->setToolTip(QLatin1String(tip));
  action->setStatusTip(QLatin1String(status));
  if (shortcut && *shortcut) action->setShortcut(QKeySequence(QLatin1String(shortcut)));
  // The key works only while the focus is in the owner or one of its children, so a key such as
  // Del does not act on this window from elsewhere.
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  return action;
}

}  // namespace

CSymbolsWindow::CSymbolsWindow(QWidget* parent, WINDOW_FLAGS flags,
                               const std::function<CSymbolsDataModel*(QObject* view)>& makeModel)
    : CModelViewWindow(parent, QStringLiteral("SymbolsWindow")) {
  // Only bits that differ from the window's present flags are set. The bit doubles up to and
  // including WINDOW_FLAG_ENTRY_ROW, so higher bits in the argument have no effect.
  for (U32 bit = 1; bit <= WINDOW_FLAG_ENTRY_ROW; bit <<= 1)
    if ((flags & bit) != (GetFlags() & bit)) SetFlag(bit, (flags & bit) != 0);
  // The order matters: the model is built on the view, and the proxy needs both. A subclass can
  // supply its own model through makeModel; without one the plain model is used.
  auto* view = new CTreeView(this, true);
  m_symbolsModel = makeModel ? makeModel(view) : new CSymbolsDataModel(view);
  m_symbolsProxy = new CSymbolsDataProxyModel(view, m_symbolsModel);
  SetTreeView(view, true);
  SetDataModel(m_symbolsModel, m_symbolsProxy);

  resize(220, 175);
  actionSymRemove = MakeAction(this, "actionSymRemove", "&Remove", "Remove Selected Item",
                               "Remove Symbol from Watched Data", "Del");
  actionSymRemove->setIcon(Util_GetIcon(QStringLiteral("cross-script.png")));
  actionSymAutoMode =
      MakeAction(this, "actionSymAutoMode", "&Auto Mode", "Auto Mode", "Auto Mode", "Shift+A");
  actionSymAutoMode->setCheckable(true);
  actionSymShowMemberFuncs =
      MakeAction(this, "actionSymShowMemberFuncs", "&Member Functions", "Show C++ Class Member Functions",
                 "Show C++ Class Member Functions", "");
  actionSymShowMemberFuncs->setCheckable(true);
  CmdTable_RegisterActions(this);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetColumnEditable(SYMBOLS_COL_VALUE, true);
  m_runningPollTimer = new QTimer(this);
  // Single shot: OnUpdateTimerTimeout arms it again after each refusal, so polling ends by itself
  // once access is allowed, the target halts or the window is hidden.
  m_runningPollTimer->setSingleShot(true);
  m_runningPollTimer->setInterval(250);
  connect(m_runningPollTimer, &QTimer::timeout, this, &CSymbolsWindow::RefreshIfWaiting);
  connect(this, &CWindow::ActivationChanged, this, [this](bool active) {
    if (active) RefreshIfWaiting();
  });
  connect(this, &CWindow::FlagChanged, this, &CSymbolsWindow::RefreshIfWaiting);
  // The refresh column is hidden and also made unavailable, so it is not merely switched off for
  // the moment.
  SetColumnVisible(SYMBOLS_COL_REFRESH, false, false);
  SetColumnAvailable(SYMBOLS_COL_REFRESH, false);
  SetSyntaxColoring(true);
  SetSrcLanguage(static_cast<ELF_SRC_LANG>(ELFW_GetSourceLanguage()));
  addAction(actionSymShowMemberFuncs);
  if (actionExpandAll) addAction(actionExpandAll);
  if (actionCollapseAll) addAction(actionCollapseAll);
  connect(actionSymRemove, &QAction::triggered, this, &CSymbolsWindow::OnActionRemoveTriggered);
  connect(actionSymShowMemberFuncs, &QAction::triggered, this, &CSymbolsWindow::OnActionShowMemberFuncs);
  m_symbolsModel->Clear();
  emit ContentChanged();
}

CSymbolsWindow::~CSymbolsWindow() = default;

// ---- list handling

bool CSymbolsWindow::IsSameLayout(const QList<CSymbol*>& list) const {
  // Rows are compared by position and by location only. The same locations in another order are
  // therefore a different layout.
  const QList<CSymbol*>& old = m_symbolsModel->GetSymbolList();
  if (old.size() != list.size()) return false;
  for (int i = 0; i < list.size(); ++i)
    if (!SameLoc(old.at(i)->GetLocation(), list.at(i)->GetLocation())) return false;
  return true;
}

bool CSymbolsWindow::HasValueChanges(const QList<CSymbol*>& list) const {
  // A different layout counts as a change. Past this line both lists have the same length, so one
  // index is valid in both.
  if (!IsSameLayout(list)) return true;
  const QList<CSymbol*>& old = m_symbolsModel->GetSymbolList();
  for (int i = 0; i < list.size(); ++i) {
    const CSymbol* a = old.at(i)->GetParent(false);
    const CSymbol* b = list.at(i)->GetParent(false);
    for (; a && b; a = a->GetParent(false), b = b->GetParent(false))
      if (ValueOrInitial(a) != ValueOrInitial(b)) return true;
  }
  return false;
}

void CSymbolsWindow::CopyValues(const QList<CSymbol*>& list) {
  if (!IsSameLayout(list)) return;
  const QList<CSymbol*>& old = m_symbolsModel->GetSymbolList();
  for (int i = 0; i < list.size(); ++i) {
    CSymbol* a = old.at(i);
    const CSymbol* b = list.at(i);
    // Both chains are walked in step from the row's node up through its parents and end with the
    // shorter one. The old nodes stay in the model and only take over the new bytes.
    for (; a && b; a = a->GetParent(false), b = b->GetParent(false)) a->UpdateValue(ValueOrInitial(b));
  }
}

// Takes ownership of the nodes on both paths: the model keeps them after a replacement, otherwise
// they are deleted here, so the caller must not use them after the call. With an unchanged layout
// the old nodes stay, which spares the view a reset and keeps its expanded rows and selection.
// Returns whether the list was replaced or values were copied.
bool CSymbolsWindow::SetSymbolList(QList<CSymbol*> list, bool force) {
  if (force || !IsSameLayout(list)) {
    // The state must be saved before the model resets, because the reset invalidates the indexes
    // that the view's expansion and selection rest on.
    BackupState();
    m_symbolsModel->SetSymbolList(list);
    // Restoring can expand large arrays again, and that must not open the member limit dialog. The
    // previous setting is put back instead of plain true, so nested calls do not switch the
    // question on too early.
    const bool ask = m_askMemberLimit;
    m_askMemberLimit = false;
    RestoreState(VIEW_STATE_ELEM_NONE);
    m_askMemberLimit = ask;
    emit ContentChanged();
    return true;
  }
  bool changed = false;
  if (HasValueChanges(list)) {
    CopyValues(list);
    changed = true;
  }
  // Freed only after CopyValues has read the new nodes.
  qDeleteAll(list);
  if (changed) emit ContentChanged();
  return changed;
}

CSymbol* CSymbolsWindow::FindSymbolById(U32 serial) const { return m_symbolsModel->FindBySerial(serial); }

// ---- value access

bool CSymbolsWindow::IsValueAccessAllowed() {
  if (!IsVisible()) return false;
  const bool background = TestFlag(WINDOW_FLAG_BACKGROUND_ACCESS);
  if (!IsActive() && !background) return false;
  if (background) return true;
  const CDevice* device = CDevice::GetInstance();
  return !(device->IsConnected() && !device->IsHaltedFlag());
}

QList<QModelIndex> CSymbolsWindow::CandidateRows() const {
  QList<QModelIndex> rows;
  if (!m_treeView) return rows;
  for (const QModelIndex& visible : Util_GetVisibleCellIndexes(m_treeView, 0))
    rows.append(m_model->MapToSource(visible));
  // Ancestors can be scrolled out above the view while their values are still needed to locate the
  // rows below them. Those of the first row are enough: an ancestor of a later visible row is
  // either visible itself or also above the first row.
  if (!rows.isEmpty()) rows += m_symbolsModel->GetReferenceAncestors(rows.first());
  return rows;
}

// Gives one finished read to each candidate row with the same size, location and memory zone. Null
// bytes stand for a failed read and reach the model as an empty value. Sizes outside 1 to 8 are
// dropped, since the value has to fit the 64-bit integer used below.
void CSymbolsWindow::DeliverSymData(const ELF_SYM_LOC& loc, U32 size, const char* zone, const U8* bytes) {
  if (size < 1 || size > 8 || !IsValueAccessAllowed()) return;
  for (const QModelIndex& row : CandidateRows()) {
    CSymbol* node = CSymbolsDataModel::NodeOf(row);
    // State 1 means that the row already has its value, so a repeated answer does not overwrite
    // it.
    if (!node || node->GetSize() != size || row.data(ROLE_REQUEST_STATE).toInt() == 1) continue;
    // The location is evaluated again on arrival, so a row whose address has changed since the
    // request does not take bytes read from the old place.
    const ELF_SYM_LOC own = node->EvaluateLocation();
    if (!SameLoc(own, loc)) continue;
    const QByteArray rowZone = row.data(ROLE_MEMORY_ZONE).toString().toUtf8();
    if (!CDeviceDataManager::IsSameMemZone(rowZone.isEmpty() ? nullptr : rowZone.constData(), zone)) continue;
    QByteArray value;
    if (bytes) {
      value = QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
      // For these kinds the offset is added to the value that was read, not to an address. With 4
      // bytes holding 0x1000 and an offset of 8 the row gets 0x1008. The sum is cut back to the
      // row's size, so a carry beyond it is lost.
      if (own.count == 1 && (own.pieces[0].kind == 3 || own.pieces[0].kind == 5 || own.pieces[0].kind == 6) &&
          own.pieces[0].offset != 0) {
        U64 v = 0;
        std::memcpy(&v, value.constData(), size);
        v += static_cast<U64>(own.pieces[0].offset);
        value = QByteArray(reinterpret_cast<const char*>(&v), static_cast<qsizetype>(size));
      }
    }
    m_symbolsModel->OnRowDataReceived(this, row, value);
  }
}

void CSymbolsWindow::OnDeviceReadSymDataDone(const ELF_SYM_LOC& loc, U32 size, const char* zone, U8* bytes) {
  DeliverSymData(loc, size, zone, bytes);
}

void CSymbolsWindow::OnDeviceReadSymDataFailed(const ELF_SYM_LOC& loc, U32 size, const char* zone) {
  DeliverSymData(loc, size, zone, nullptr);
}

// Delivers memory read for text previews. Unlike DeliverSymData it matches by address, and reads
// longer than the string limit are ignored because no preview asks for that many bytes.
void CSymbolsWindow::OnDeviceReadMemDone(U64 address, U32 size, const char* zone, U8* bytes, U8* errors) {
  const I64 maxLen = App_GetSysVarValue(PREF_MAX_STRING_LEN, 32);
  if (!IsValueAccessAllowed() || static_cast<I64>(size) > maxLen || !bytes) return;
  for (const QModelIndex& row : CandidateRows()) {
    CSymbol* node = CSymbolsDataModel::NodeOf(row);
    if (!node || !node->IsTextDisplayEnabled()) continue;
    bool match = false;
    if (node->GetTypeKind() == CSYMBOL_KIND_POINTER) {
      bool ok = false;
      // For a pointer the text lies at its target, so the pointer's own value must be readable
      // before the address can be compared.
      const U64 target = node->GetUIntValue(&ok, false);
      // The pointer's value is present (1) or its text is on the way (2).
      match = row.data(ROLE_REQUEST_STATE).toInt() != 0 && ok && target == address;
    } else if (node->GetTypeKind() == CSYMBOL_KIND_ARRAY || node->GetSize() == 1) {
      // An array's text is read at its own address and cut to the string limit. With a limit of
      // 32, a 100-byte array matches a 32-byte read and a 10-byte array a 10-byte read.
      match = node->GetAddress() == address &&
              std::min<U64>(node->GetSize(), static_cast<U64>(maxLen)) == static_cast<U64>(size);
    }
    if (!match) continue;
    const QByteArray text(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    // Without an error array each byte gets flag 0, so the flags are as long as the text.
    const QByteArray flags =
        errors ? QByteArray(reinterpret_cast<const char*>(errors), static_cast<qsizetype>(size))
               : QByteArray(static_cast<qsizetype>(size), '\0');
    m_symbolsModel->OnRowDataReceived(this, row, text, flags);
  }
  (void)zone;
}

void CSymbolsWindow::OnDeviceWPStateChanged() {
  Repaint();
  UpdateActions();
}

// Stores the limit chosen in OnItemAboutToExpand. SetPreference answers this preference by
// invalidating the proxy, and waiting for the timer keeps that out of the expansion still in
// progress. A pending value of 0 means nothing to store.
void CSymbolsWindow::StorePendingMemberLimit() {
  if (m_pendingMemberLimit == 0) return;
  App_EditPreference(PREF_MAX_SYMBOL_MEMBERS, m_pendingMemberLimit, true, true);
  m_pendingMemberLimit = 0;
}

// A refresh the access rules refuse waits for what allows it instead of asking again every 10 ms, which kept
// every hidden symbols window waking the program 100 times a second. Being shown and a halt update the
// window through its events, activation and the background-access flag through the signals connected
// above; only a running session's end has no event here, so while the target runs a shown window looks for
// it now and then. A refusal of a subclass's own (the pause after a step) ends by itself: asked again soon.
void CSymbolsWindow::OnUpdateTimerTimeout() {
  // Runs before the access check, since a chosen limit has to take effect even when the target may
  // not be read.
  StorePendingMemberLimit();
  m_accessWaiting = !IsValueAccessAllowed();
  if (!m_accessWaiting) {
    RefreshVisibleItems();
    return;
  }
  // The qualified call asks the base rules alone. If they allow access, the refusal came from an
  // override, and the timer simply runs again.
  if (CSymbolsWindow::IsValueAccessAllowed()) {
    if (m_updateTimer) m_updateTimer->start();
    return;
  }
  const CDevice* device = CDevice::GetInstance();
  if (IsVisible() && device->IsConnected() && !device->IsHaltedFlag()) m_runningPollTimer->start();
}

void CSymbolsWindow::showEvent(QShowEvent* event) {
  CModelViewWindow::showEvent(event);
  RefreshIfWaiting();
}

void CSymbolsWindow::RefreshIfWaiting() {
  // Goes through the timer instead of refreshing directly, so the access rules are checked again.
  // Without a refused refresh this does nothing.
  if (m_accessWaiting && m_updateTimer) m_updateTimer->start();
}

// ---- member limit

void CSymbolsWindow::OnItemAboutToExpand(QModelIndex index, bool& allow) {
  // The base handler runs first; the rest concerns only arrays that the user expands while the
  // question is enabled.
  CModelViewWindow::OnItemAboutToExpand(index, allow);
  const CSymbol* node = CSymbolsDataModel::NodeOf(MapToSourceIndex(index));
  if (!node || node->GetTypeKind() != CSYMBOL_KIND_ARRAY || !m_askMemberLimit ||
      App_GetSysVarValue(PREF_ASK_MAX_SYM_MEMBERS, 1) == 0)
    return;
  const I64 limit = App_GetSysVarValue(PREF_MAX_SYMBOL_MEMBERS, 512);
  // The first dimension is what the row shows as children: an array of 600 by 4 counts as 600, not
  // 2400. Without dimensions the child count is used.
  const U64 count = node->GetType().ArrayInfo.dimensionCount > 0 ? node->GetType().ArrayInfo.dimensions[0]
                                                                 : node->GetChildCount();
  if (static_cast<I64>(count) <= limit) return;
  CInputDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Display %1").arg(node->GetName().left(50)));
  dialog.GetLabel()->setText(QStringLiteral("Number of elements:"));
  dialog.GetLineEdit()->setText(QString::number(count));
  dialog.GetLineEdit()->selectAll();
  const bool dnsa = App_GetSysVarValue(PREF_DIALOG_SHOW_DNSA, 1) != 0;
  dialog.GetCheckBox()->setVisible(dnsa);
  if (dnsa) dialog.GetCheckBox()->setText(QStringLiteral("Do not show again"));
  dialog.GetLineEdit()->setMinimumHeight(QFontMetrics(Util_GetFont(FONT_APP)).height() + 8);
  const QString answer = dialog.GetText();
  // A null answer means the dialog was cancelled, which also cancels the expansion.
  if (answer.isNull()) {
    allow = false;
    return;
  }
  bool ok = false;
  const QString text = answer.trimmed();
  // Base 0 accepts C notation, so 0x200 is read as 512. Values above 32 bits are refused below
  // because the pending limit is stored as a U32.
  const U64 chosen = text.toULongLong(&ok, 0);
  // Text that is no number is no choice: storing 0 would hide all members but the first everywhere.
  if (!ok || chosen > 0xFFFFFFFFull) {
    allow = false;
    return;
  }
  if (dnsa && dialog.GetCheckBox()->isChecked()) App_EditPreference(PREF_ASK_MAX_SYM_MEMBERS, 0, true, false);
  // Accepting the present limit changes nothing, and the expansion goes on with it.
  if (static_cast<I64>(chosen) != limit) {
    if (chosen == 0) {
      // 0 is a real limit (the first member only); the pending value 0 means none, so store it now.
      App_EditPreference(PREF_MAX_SYMBOL_MEMBERS, 0, true, true);
    } else {
      m_pendingMemberLimit = static_cast<U32>(chosen);
      if (m_updateTimer) m_updateTimer->start();
    }
  }
}

void CSymbolsWindow::RestoreState(VIEW_STATE_ELEM_FLAGS flags) {
  // Saved and put back, so that a call from SetSymbolList, which has already lowered the flag,
  // leaves it lowered.
  const bool ask = m_askMemberLimit;
  m_askMemberLimit = false;
  CModelViewWindow::RestoreState(flags);
  m_askMemberLimit = ask;
}

// ---- actions and preferences

void CSymbolsWindow::OnActionRemoveTriggered() {
  const QModelIndex current = MapToSourceIndex(m_treeView->currentIndex());
  const CSymbol* node = CSymbolsDataModel::NodeOf(current);
  if (!node) return;
  // The command identifies the row by window name and expression, so a node without an expression
  // cannot be removed this way.
  const QString expression = node->GetExpression();
  if (!expression.isEmpty()) CmdTable_ExecuteCommand(CMD_WINDOW_REMOVE, GetName(), expression);
}

void CSymbolsWindow::OnActionShowMemberFuncs() {
  // The action says show while the preference says hide, hence the inversion.
  App_EditPreference(PREF_HIDE_MEMBER_FUNCS, actionSymShowMemberFuncs->isChecked() ? 0 : 1, true, true);
}

void CSymbolsWindow::SetFont(int role, QFont& font) { CModelViewWindow::SetFont(role, font); }

// Brings the window in line with a changed preference, then passes every id on to the base class.
void CSymbolsWindow::SetPreference(int id, I64 value) {
  switch (id) {
    case PREF_HIDE_MEMBER_FUNCS:
      m_symbolsProxy->InvalidateFilter();
      m_symbolsProxy->invalidate();
      UpdateActions();
      break;
    case PREF_MAX_SYMBOL_MEMBERS:
      // Request states are cleared so that rows are asked for again, and the proxy then applies
      // the new limit to the child rows.
      ClearRequestStates();
      m_symbolsProxy->invalidate();
      break;
    case PREF_MAX_STRING_LEN:
      // Previews were read with the old length, and OnDeviceReadMemDone compares lengths, so they
      // have to be requested again.
      ClearRequestStates();
      break;
    case PREF_RESET_DIALOG_DNSA:
      // Resetting the dialogs makes the member limit question appear again.
      App_EditPreference(PREF_ASK_MAX_SYM_MEMBERS, 1, true, false);
      break;
    default:
      // This relies on the text display preferences having consecutive ids. The timer handler is
      // called directly, so it still respects the access rules.
      if (id >= static_cast<int>(PREF_SHOW_CHAR_TEXT) && id <= static_cast<int>(PREF_SHOW_INT_PTR_TEXT))
        OnUpdateTimerTimeout();
      break;
  }
  CModelViewWindow::SetPreference(id, value);
}

void CSymbolsWindow::SetSrcLanguage(ELF_SRC_LANG lang) {
  const bool cpp = lang == ELF_LANG_CPP;
  // The access column is offered for C++ sources only, and for other languages the user cannot
  // switch it on either.
  SetColumnVisible(SYMBOLS_COL_ACCESS, cpp, false);
  SetColumnAvailable(SYMBOLS_COL_ACCESS, cpp);
  CModelViewWindow::SetSrcLanguage(lang);
}

void CSymbolsWindow::OnGuiInitComplete() {
  g_guiInitComplete = true;
  if (QAction* graph = CmdTable_GetAction(CMD_DATAGRAPH_ADD)) addAction(graph);
  CModelViewWindow::OnGuiInitComplete();
}

void CSymbolsWindow::UpdateActions() {
  const bool empty = m_symbolsModel->rowCount() == 0;
  if (QAction* remove = CmdTable_GetAction(CMD_SYM_REMOVE)) {
    remove->setVisible(!empty);
    remove->setEnabled(!empty);
  }
  if (QAction* graph = CmdTable_GetAction(CMD_DATAGRAPH_ADD)) {
    const QStringList args = CmdTable_GetActionArgs(CMD_DATAGRAPH_ADD);
    // Once the GUI is complete, the graph action shows only for an expression that can be sampled.
    // With no argument an empty string is tested.
    graph->setVisible(!g_guiInitComplete ||
                      CDataSamplingWindow::IsSampleableExpression(args.isEmpty() ? QString() : args.first()));
  }
  if (HasFocus()) {
    for (int id : {CMD_BREAK_TOGGLE, CMD_BREAK_TOGGLE_2})
      if (QAction* a = CmdTable_GetAction(id)) a->setVisible(false);
  }
  const bool cpp = ELFW_GetSourceLanguage() == ELF_LANG_CPP;
  actionSymShowMemberFuncs->setVisible(cpp);
  actionSymShowMemberFuncs->setEnabled(cpp);
  // Kept in step with the preference, because another symbols window may have changed it.
  actionSymShowMemberFuncs->setChecked(App_GetSysVarValue(PREF_HIDE_MEMBER_FUNCS, 0) == 0);
  CModelViewWindow::UpdateActions();
}

void CSymbolsWindow::OnSelectionChanged(QModelIndex current, QModelIndex previous) {
  CModelViewWindow::OnSelectionChanged(current, previous);
  UpdateActions();
  // An invalid current index sends no signal, so listeners keep the last symbol.
  if (!current.isValid()) return;
  const CSymbol* node = CSymbolsDataModel::NodeOf(MapToSourceIndex(current));
  if (node) {
    // The all-ones value is sent in place of an instruction address before the symbol's serial
    // number goes out.
    emit InstSelected(~0ull);
    emit SymbolSelected(node->GetSerial());
  } else {
    emit SymbolSelected(0);
  }
}

void CSymbolsWindow::OnItemDoubleClicked(QModelIndex index) {
  // Editable cells and the value column are left out, so a double click there does not jump to the
  // source.
  if (index.isValid() && index.column() != SYMBOLS_COL_VALUE && !(index.flags() & Qt::ItemIsEditable))
    CmdTable_TriggerCommand(CMD_SHOW_SOURCE);
}

QList<QAction*> CSymbolsWindow::GetHeaderMenuActions() {
  QList<QAction*> actions = CModelViewWindow::GetHeaderMenuActions();
  if (QAction* exportAction = GetFormAction(QStringLiteral("actionExport"))) {
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    actions << separator << exportAction;
  }
  return actions;
}

// Looks at top-level nodes only: when none of them shows children, nothing can be expanded, and
// the context menu drops its expand actions.
bool CSymbolsWindow::IsFlat() {
  for (const CSymbol* node : m_symbolsModel->GetSymbolList())
    if (CSymbolsDataModel::ShownChildCount(node) > 0) return false;
  return true;
}

QVariant CSymbolsWindow::GetItemDisplayFormat(QModelIndex index) {
  return m_symbolsModel->GetDisplayFormat(MapToSourceIndex(index));
}

// Searches only the rows on screen and returns a source model index, not a view index. An exact
// match wins at once; otherwise the first expression ending in the text is taken. For "x", a row
// "x" is preferred to an earlier row "a.x".
QModelIndex CSymbolsWindow::FindItem(QString text, Qt::CaseSensitivity cs) {
  if (text.isEmpty() || !m_treeView) return QModelIndex();
  QList<QModelIndex> rows = Util_GetVisibleCellIndexes(m_treeView, 0);
  const QModelIndex current = m_treeView->currentIndex().siblingAtColumn(0);
  // The current row goes first, so it wins when several rows match equally well. If it is scrolled
  // out of view, it is not searched.
  if (current.isValid() && rows.removeAll(current) > 0) rows.prepend(current);
  QModelIndex endsWith;
  for (const QModelIndex& row : rows) {
    const QModelIndex m = MapToSourceIndex(row);
    const CSymbol* node = CSymbolsDataModel::NodeOf(m);
    if (!node) continue;
    const QString expression = const_cast<CSymbol*>(node)->GetCachedExpression();
    if (expression.compare(text, cs) == 0) return m;
    if (!endsWith.isValid() && expression.endsWith(text, cs)) endsWith = m;
  }
  return endsWith;
}

QDrag* CSymbolsWindow::CreateDragObject(QModelIndex index) {
  if (!index.isValid()) return nullptr;
  const QModelIndex m = MapToSourceIndex(index);
  const CSymbol* node = CSymbolsDataModel::NodeOf(m);
  // A drag from the name column carries the full expression, which identifies a member outside
  // this tree too. Other columns, and nodes without an expression, carry the displayed text.
  QString text = node && index.column() == SYMBOLS_COL_NAME ? node->GetExpression() : QString();
  if (text.isEmpty()) text = index.data(Qt::DisplayRole).toString();
  const QRect rect = m_treeView->visualRect(index);
  const QFont font = index.data(Qt::FontRole).value<QFont>();
  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  const int iconWidth = icon.isNull() ? 0 : 16 + 6;
  // The width is the text plus 6 pixels on either side, plus 22 for an icon and its gap: a
  // 40-pixel text with an icon gives 74. The height is at least 16, so the icon fits.
  QPixmap pixmap(QFontMetrics(font).horizontalAdvance(text) + 12 + iconWidth, std::max(rect.height(), 16));
  pixmap.fill(palette().base().color());
  QPainter painter(&pixmap);
  painter.setPen(palette().text().color());
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  if (!icon.isNull()) icon.paint(&painter, 6, (pixmap.height() - 16) / 2, 16, 16);
  painter.setFont(font);
  painter.drawText(pixmap.rect().adjusted(6 + iconWidth, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  // Painting has to end before the pixmap is handed to the drag.
  painter.end();
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setText(text);
  // The drag owns the mime data from here on.
  drag->setMimeData(mime);
  drag->setPixmap(pixmap);
  // Measured from the cell's corner, so the picture stays under the pointer where the cell was
  // pressed.
  drag->setHotSpot(m_pressPos - rect.topLeft());
  return drag;
}

// ---- context menus

void CSymbolsWindow::BuildSymbolContextMenu(QMenu* menu, bool withMemoryMap) {
  const QModelIndex current = m_treeView->currentIndex();
  if (current.isValid()) {
    // The data-breakpoint actions (380, 381, 384) join once the breakpoint window binds them.
    for (int id : {381, 380, 384}) {
      QAction* a = CmdTable_GetAction(id);
      if (!a || (id == 380 && menu->actions().contains(CmdTable_GetAction(381)))) continue;
      if (id == 381 && !a->isVisible()) continue;
      menu->addAction(a);
    }
    // The value -1 marks a section break and is not a command. Ids without an action are passed
    // over.
    QList<int> ids = {277, 276, 351, -1, 185, 186, 187, 173, 171};
    if (withMemoryMap) ids << 172;
    for (int id : ids) {
      if (id < 0) {
        AddMenuSection(menu, QString());
        continue;
      }
      if (QAction* a = CmdTable_GetAction(id)) menu->addAction(a);
    }
  }
  AddMenuSection(menu, QString());
  // With a current row the format menu applies to that item, otherwise to the whole window.
  if (current.isValid())
    AddItemDisplayFormatMenu(current.isValid() ? m_treeView->visualRect(current).center() : QPoint(), menu);
  else
    AddDisplayFormatMenu(menu);
  if (!IsFlat()) {
    AddMenuSection(menu, QString());
    AddExpandActionsToMenu(menu);
  }
  AddMenuSection(menu, QString());
  menu->addAction(actionSymShowMemberFuncs);
}

// Takes ownership of the menu and deletes it even when it is empty and not shown. The position is
// in viewport coordinates.
void CSymbolsWindow::ExecContextMenu(QMenu* menu, QPoint pos) {
  if (!menu->isEmpty()) {
    CPopupMenu::EnsureCheckIcon();
    CPopupMenu::ExecAt(menu, m_treeView->viewport()->mapToGlobal(pos));
  }
  delete menu;
}
