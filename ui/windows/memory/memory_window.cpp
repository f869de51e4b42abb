/*
 * Puts a hex editor into a dock window and connects it to the debugged target. Free functions form
 * a table of callbacks through which the editor reads and writes target memory, evaluates
 * expressions, runs commands and keeps settings. A synchronous read is answered through the call
 * itself; an asynchronous one comes back through OnDeviceReadMemDone, which checks the window
 * state and the memory zone before it hands the bytes to the editor. Device events start and stop
 * the periodic refresh, drop cached data and reload the page. SetupEditor has to run first: while
 * m_editor is null, the methods that need it return early or fall back to CWindow.
 */
#include "ui/windows/memory/memory_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "debuginfo/line_table.h"
#include "expr/expr_services.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_session.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window_placement.h"
#include "ui/theme/theme.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/memory/hex_editor.h"

namespace {

// The id of the one setting this class adds to those of CWindow: the address at which the editor's
// view starts.
constexpr int kEditorAddressSetting = 11;
// Access flags of the device layer: direct read, item-wise retry of failed chunks, halting around the
// access, code-range mark.
constexpr U32 kAccDirect = 0x2;
constexpr U32 kAccItemRetry = 0x4;
constexpr U32 kAccHalt = 0x8;
constexpr U32 kAccCodeRange = 0x10;
constexpr U32 kPrioAuto = 3;
constexpr int kConfigByteOrder = 9;

CDevice* Dev() { return CDevice::GetInstance(); }
CDeviceDataManager* Data() { return CDeviceDataManager::GetInstance(); }

U32 TargetAddrSize() { return Core::GetStaticInfo().AddrSize; }

// False without a connection too, so a false result alone does not mean that the target is halted.
bool TargetRunning() { return Dev()->IsConnected() && !Dev()->IsHaltedFlag(); }

// Running as the user sees it: a stop the probe thread handles on the target's behalf (a semihosting call,
// a breakpoint condition, a step under way) resumes by itself, so it is no halt for an edit to rely on.
bool TargetRunningForUser() {
  return TargetRunning() || (Dev()->IsConnected() && Dev()->IsRunControlPending());
}

// Each read retries failed chunks item by item and carries the code-range mark. A background
// access capability other than exactly 1 adds the halt flag, and a changed access width asks for a
// direct read.
U32 ReadFlags(const HEX_MEM_REQUEST& r) {
  U32 flags = kAccItemRetry | kAccCodeRange;
  if (Dev()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) != 1) flags |= kAccHalt;
  if (r.AccessWidthChanged) flags |= kAccDirect;
  return flags;
}

// An empty zone name becomes null. Otherwise the result points to the request's own text and is
// valid no longer than that.
const char* ZoneOf(const HEX_MEM_REQUEST& r) { return r.acZone[0] ? r.acZone : nullptr; }

// The memory window that hosts an editor: its Qt parent once set up, an ancestor while it is being built.
CMemoryWindow* WindowOfEditor(QObject* editor) {
  for (QObject* o = editor ? editor->parent() : nullptr; o; o = o->parent())
    if (auto* w = qobject_cast<CMemoryWindow*>(o)) return w;
  // Reached for a null editor or one outside a memory window; HostReadMemAsync then queues
  // nothing.
  return nullptr;
}

// Length and bytes per line are narrowed to 32 bits and the access width to 8, so one request has
// to stay below 4 GiB to be read whole.
int HostReadMem(const HEX_MEM_REQUEST& r, U8* data, U8* status) {
  return static_cast<int>(Data()->ReadMemData(r.Address, ZoneOf(r), static_cast<U32>(r.Length),
                                              static_cast<U32>(r.BytesPerLine),
                                              static_cast<I8>(r.AccessWidth), ReadFlags(r), data, status));
}

// Flash is programmed with the CPU stopped: an edit there while the target runs asks first. When the user
// goes on, the write halts the CPU around the programming and lets it run on afterwards.
bool MayWriteFlashWhileRunning(const HEX_MEM_REQUEST& r) {
  const QString text =
      QStringLiteral(
          "The target is running. Writing %1 bytes of flash memory at %2 stops the CPU while the "
          "flash is programmed; it runs on afterwards.\n\nWrite to flash memory now?")
          .arg(r.Length)
          .arg(CMemoryWindow::FormatCommandAddress(r.Address, TargetAddrSize()));
  // Only a result of 1 lets the write go ahead; any other answer counts as a refusal.
  return CMessageBox::ShowMessage(QStringLiteral("Edit Flash Memory"), text, 0,
                                  QStringLiteral("question-48.png"),
                                  QDialogButtonBox::Yes | QDialogButtonBox::No) == 1;
}

int HostWriteMem(const HEX_MEM_REQUEST& r, const U8* data) {
  // The flags are looked up for the start address and then used for the whole length.
  U32 flags = Dev()->GetRangeAccessFlags(r.Address);
  // The code-range mark: the device programs these bytes as flash.
  if (TargetRunningForUser() && (flags & kAccCodeRange)) {
    // A refusal has its own return code, so the editor can tell it from a failed write (-1).
    // Nothing has been queued at this point.
    if (!MayWriteFlashWhileRunning(r)) return HEX_WRITE_DECLINED;
    // The halt is added only after the user has agreed. A write outside flash keeps the flags of
    // its range, even while the target runs.
    flags |= kAccHalt;
  }
  // The scheduling result: a write that could not be queued is no success.
  const I64 result = Data()->WriteMemData(r.Address, static_cast<U32>(r.Length), data,
                                          static_cast<I8>(r.AccessWidth), flags, ZoneOf(r));
  return result < 0 ? -1 : 0;
}

// Fills the buffer with a comma-separated, null-terminated list of zone names and returns how many
// it holds. A null buffer or a size of 0 gives 0 and writes nothing.
int HostGetZones(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  const U32 n = std::min<U32>(Dev()->GetNumMemZones(), DEVICE_MAX_MEM_ZONES);
  QByteArray joined;
  int whole = 0;
  for (U32 i = 0; i < n; ++i) {
    const QByteArray name(Dev()->GetMemZoneName(i));
    // The list is extended on trial and kept only if it leaves room for the terminator. With a
    // size of 8, "AAA,BBB" (7 characters) fits; a third name "C" would make 9, so the loop ends
    // and 2 is returned. Stopping at the first name that does not fit keeps the names a gapless
    // run from zone 0.
    const QByteArray next = i == 0 ? name : joined + ',' + name;
    // Only names that fit whole are counted, so that no cut name is offered.
    if (next.size() >= size) break;
    joined = next;
    ++whole;
  }
  std::memcpy(buffer, joined.constData(), static_cast<size_t>(joined.size()));
  buffer[joined.size()] = 0;
  return whole;
}

int HostLog(const QString& text, int level) {
  // Levels 1 and 4 have flags of their own; every other level is logged with 0x42.
  const MSG_FLAGS flags = level == 1 ? 0x41 : level == 4 ? 0x44 : 0x42;
  return Log_Write(text.toUtf8().constData(), flags);
}

int RunShowCommand(const char* command, U64 address) {
  // The command is looked up by name on each call, and an unknown name gives -1 without running
  // anything. The address travels as text, as if it had been typed.
  const int id = CmdTable_FindCommandId(QString::fromLatin1(command));
  if (id < 0) return -1;
  return static_cast<int>(
      CmdTable_ExecuteCommand(id, CMemoryWindow::FormatCommandAddress(address, TargetAddrSize())));
}

int HostSaveSettings(const QString& group, const QStringList& keys, const QVariantList& values) {
  // Keys and values are paired by position; if the lists differ in length, the surplus entries are
  // ignored.
  for (int i = 0; i < keys.size() && i < values.size(); ++i)
    AppData.insert(AppData_MakeKey({QStringLiteral("AppData"), group}, keys[i]), values[i]);
  return 0;
}

int HostLoadSettings(const QString& group, const QStringList& keys, QVariantList& values) {
  // One value is appended for each key, in key order, so the caller can match them by position.
  for (const QString& k : keys) values << AppData_GetValue({QStringLiteral("AppData"), group}, k, QVariant());
  return 0;
}

int HostEvalAddress(const QString& text, U64* address, U32* size) {
  U64 a = 0, n = 0;
  // On failure neither output is touched, so the caller's values stay as they were.
  if (!Expr_EvaluateAddress(text, &a, &n)) return -1;
  *address = a;
  *size = static_cast<U32>(std::min<U64>(n, 0xFFFFFFFFull));
  return 0;
}

// Queues a read with the hosting window as its receiver; the bytes arrive in OnDeviceReadMemDone.
// The return value is 0 whether or not a window was found, so it says nothing about the read.
int HostReadMemAsync(CHexEditor* editor, const HEX_MEM_REQUEST& r) {
  CMemoryWindow* window = WindowOfEditor(editor);
  if (!window) return 0;
  // The answer may arrive before this call returns (cache hit, no connection).
  Data()->ReadMemDataAsync(window, r.Address, static_cast<U32>(r.Length), ZoneOf(r),
                           static_cast<U32>(r.BytesPerLine), static_cast<I8>(r.AccessWidth), ReadFlags(r),
                           kPrioAuto);
  return 0;
}

// Returns 1 to go on, -1 for the dialog's answer 2, and 0 for any other answer. A file that does
// not exist yet needs no question and gives 1.
int HostConfirmOverwrite(const QString& path) {
  if (!Util_FileExists(path)) return 1;
  const int answer = CMessageBox::AskOverwriteFile(QFileInfo(path).fileName());
  return answer == 1 ? 1 : answer == 2 ? -1 : 0;
}

QString HostExpandPath(const QString& path) {
  // The returned instance is not used; the call makes sure that it exists before the static
  // ExpandPath runs.
  CFileFinder::Instance();
  return CFileFinder::ExpandPath(path);
}

// The callback does not say which editor changed, so the focused memory window is taken. Without
// one, no signal is sent.
void HostOnChanged() {
  if (CMemoryWindow* w = CMemoryWindow::GetFocusedMemoryWindow()) emit w->StatusTextChanged();
}

CHexEditorHostApi MakeHostApi() {
  CHexEditorHostApi api;
  api.ReadMem = HostReadMem;
  api.WriteMem = HostWriteMem;
  api.GetZones = HostGetZones;
  api.Log = HostLog;
  api.ShowDasm = [](U64 a) { return RunShowCommand("Show.Disassembly", a); };
  api.ShowSrc = [](U64 a) { return RunShowCommand("Show.Source", a); };
  api.HasSrcLine = [](U64 a) { return ELFW_HasSrcLocAt(a) ? 1 : 0; };
  api.SaveSettings = HostSaveSettings;
  api.LoadSettings = HostLoadSettings;
  api.EvalAddress = HostEvalAddress;
  api.ReadMemAsync = HostReadMemAsync;
  api.ConfirmOverwrite = HostConfirmOverwrite;
  api.ExpandPath = HostExpandPath;
  api.OnChanged = HostOnChanged;
  return api;
}

bool HexBlockSeparator() { return App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 0) != 0; }

// "0x" and 8 digits, 16 above 32 bits, grouped by the preference.
QString StatusAddress(U64 a) {
  return Util_FormatHex(a, a > 0xFFFFFFFFull ? 16 : 8, true, HexBlockSeparator(), false);
}

}  // namespace

// ---- process-wide ------------------------------------------------------------------------------------

const CHexEditorHostApi& CMemoryWindow::GetHostApi() {
  // Built on the first call and kept until the process ends, so the reference stays valid for
  // every editor that is given it.
  static const CHexEditorHostApi api = MakeHostApi();
  return api;
}

// Asks for two hex digits per address byte: an address size of 4 gives 8 digits, one of 8 gives
// 16.
QString CMemoryWindow::FormatCommandAddress(U64 address, U32 addrSize) {
  return QStringLiteral("0x") +
         QString::fromLatin1(Util_HexDigits(address, static_cast<int>(2 * addrSize), false));
}

QString CMemoryWindow::MakeWindowName(int number) { return QStringLiteral("Memory %1").arg(number); }

// ---- life cycle --------------------------------------------------------------------------------------

CMemoryWindow::CMemoryWindow(QWidget* parent, int number) : CWindow(parent, MakeWindowName(number)) {
  // Only the count changes here. The editor is created later by SetupEditor.
  ++s_count;
}

CMemoryWindow::~CMemoryWindow() { --s_count; }

// While SetupEditor is still inside the editor's constructor, m_editor is not set, yet a read
// started there may already be answered. The search among the children finds the editor in that
// case.
CHexEditor* CMemoryWindow::Editor() const {
  return m_editor ? m_editor : findChild<CHexEditor*>(QString(), Qt::FindChildrenRecursively);
}

void CMemoryWindow::SetupEditor() {
  if (m_editor) return;
  // The dock's object name is preferred to the window's own, and the editor and this window then
  // share it.
  const QString name = parentWidget() ? parentWidget()->objectName() : GetName();
  auto* editor =
      new CHexEditor(centralWidget() ? centralWidget() : this, Qt::WindowFlags(), name, GetHostApi());
  // A main window is made a window of its own whatever its parent; as the central widget it is none.
  editor->setWindowFlags(Qt::Widget);
  editor->SetOptions(1);
  editor->ShowRefreshRateBox(true);
  editor->SetAddressSize(static_cast<U8>(TargetAddrSize()));
  setObjectName(name);
  setCentralWidget(editor);
  setFocusProxy(editor);
  // Has to be set before the SetFont call below, which does nothing while m_editor is null.
  m_editor = editor;
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
  SetActivateOnHalt();
  QFont font = Util_GetCurrentFont(FONT_APP_MONO);
  SetFont(FONT_APP_MONO, font);
}

void CMemoryWindow::SetActivateOnHalt() {
  // Without background access, memory can be read only while the CPU is stopped, so the window is
  // activated on each halt. The answer can change with a connection or with the emulation setting,
  // so both events call this again.
  SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, !Dev()->IsBackgroundMemAccessAvailable());
}

void CMemoryWindow::StartPeriodicRefresh() {
  if (!m_editor) return;
  // All three conditions are needed: startup finished, memory readable in the background, target
  // running. Callers can therefore call this at any time without checking first.
  if (Device_GetSysVar(VAR_STARTUP_COMPLETE) == 0 || !Dev()->IsBackgroundMemAccessAvailable() ||
      !TargetRunning())
    return;
  QTimer* timer = m_editor->GetAutoUpdateTimer();
  // An interval of 0 stands for "off". It must not be started, since a QTimer with interval 0
  // fires on every pass of the event loop.
  if (timer->interval() > 0) timer->start();
  m_editor->SetRunning(true);
  m_editor->UpdateTitle();
  RepaintDock();
}

void CMemoryWindow::StopPeriodicRefresh() {
  if (!m_editor) return;
  // Stopping a QTimer keeps its interval, so the chosen rate survives and StartPeriodicRefresh can
  // go on with it.
  m_editor->GetAutoUpdateTimer()->stop();
  m_editor->SetRunning(false);
  m_editor->UpdateTitle();
}

void CMemoryWindow::RepaintDock() {
  if (QWidget* dock = parentWidget()) dock->update();
}

// ---- address box -------------------------------------------------------------------------------------

void CMemoryWindow::ShowAddress(U64 address) {
  // An address beyond the end is moved to one past the last: with a maximum of 0xFFFFFFFF,
  // 0x120000000 becomes 0x100000000. The sum cannot overflow, because no address exceeds a maximum
  // of all ones. Callers check m_editor beforehand.
  if (address > CHexEditor::GetMaxAddr()) address = CHexEditor::GetMaxAddr() + 1;
  m_editor->HideItemEditor();
  m_editor->SetCursor(address, 0);
  m_editor->SetViewStart(address);
  m_editor->UpdateTitle();
}

void CMemoryWindow::ReevaluateAddressBox() {
  if (!m_editor) return;
  const QString text = m_editor->GetAddressBox()->currentText();
  bool ok = false;
  // Only the ok flag matters here. Text that does not parse as a hex number is treated as an
  // expression, whose value may have changed since it was entered.
  Util_TextToInt(text, 16, &ok);
  // A typed address stays where it is.
  if (ok || text.trimmed().isEmpty()) return;
  U64 address = 0, size = 0;
  // An expression that cannot be evaluated at the moment leaves the view where it is.
  if (!Expr_EvaluateAddress(text, &address, &size)) return;
  ShowAddress(address);
  // Size 0 means that the expression names a place without an extent, so nothing is selected.
  if (size != 0) m_editor->SetSelection(address, size);
}

// ---- window operations -------------------------------------------------------------------------------

namespace {
// The check of the parent takes in a child of a combo box, such as the line edit of an editable
// one. qobject_cast gives null for null, so a missing focus widget yields false.
bool IsToolBarFocus() {
  QWidget* w = QApplication::focusWidget();
  return qobject_cast<QToolButton*>(w) || qobject_cast<QComboBox*>(w) ||
         (w && qobject_cast<QComboBox*>(w->parentWidget()));
}
}  // namespace

void CMemoryWindow::CancelOperation() {
  if (!m_editor) return;
  // Works in two stages: with the focus in the tool bar, the first call only moves it back to the
  // text and keeps the selection; the next call clears the selection.
  if (IsToolBarFocus()) {
    m_editor->GetTextEditor()->setFocus();
    return;
  }
  m_editor->ClearSelection();
  Repaint();
}

// Has to cover the same cases as CancelOperation, otherwise the key is claimed with nothing to do
// or not claimed when there is.
bool CMemoryWindow::IsEscapeKeyOpActive() {
  return (m_editor && m_editor->GetSelectionLength() != 0) || IsToolBarFocus();
}

void CMemoryWindow::Repaint() {
  if (!m_editor) return CWindow::Repaint();
  m_editor->MarkAllLinesDirty();
  // A QPlainTextEdit draws its text on the viewport, so the viewport has to be updated, not the
  // editor widget.
  m_editor->GetTextEditor()->viewport()->update();
}

void CMemoryWindow::SetRefreshRate(int rate) {
  if (!m_editor) return;
  // Only an item whose interval is exactly 1000 / rate is chosen; every other rate is " off".
  static const int kMs[] = {100, 200, 500, 1000, 2000, 5000};
  QComboBox* box = m_editor->GetRefreshRateBox();
  const int ms = rate > 0 ? 1000 / rate : 0;
  // Starts at the last entry, "off", and the loop stops short of it. The table has to follow the
  // order of the box's entries: rate 5 gives 200 ms and index 1, while rate 3 gives 333 ms,
  // matches nothing and stays "off".
  int index = box->count() - 1;
  for (int i = 0; i < 6 && i < box->count() - 1; ++i)
    if (kMs[i] == ms) index = i;
  box->setCurrentIndex(index);
}

int CMemoryWindow::GetRefreshRate() {
  if (!m_editor) return 0;
  // The inverse of SetRefreshRate for the rates it accepts: 200 ms gives 5, and "off" gives 0.
  const int ms = m_editor->GetAutoUpdateTimer()->interval();
  return ms > 0 ? 1000 / ms : 0;
}

void CMemoryWindow::SetFont(int role, QFont& font) {
  if (role == FONT_APP_MONO && m_editor) m_editor->SetFont(font);
}

void CMemoryWindow::SetActive(bool active) {
  if (m_editor) {
    const bool none = Dev()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 0;
    m_editor->GetTextEditor()->setEnabled(active);
    // With some form of background access the scroll bar and tool bar are left alone, so the user
    // can still move through memory while the text is disabled.
    if (none) {
      m_editor->GetScrollBar()->setEnabled(active);
      m_editor->GetToolBar()->setEnabled(active);
    }
  }
  CWindow::SetActive(active);
}

void CMemoryWindow::SetName(QString name) {
  if (m_editor) {
    m_editor->setObjectName(name);
    m_editor->UpdateTitle();
  }
  setObjectName(name);
  CWindow::SetName(name);
}

// The arguments are ignored: the whole visible page is reloaded, and a hidden window does nothing.
void CMemoryWindow::Update(U64, U8) {
  if (m_editor && IsVisible()) m_editor->ReloadPage();
}

QString CMemoryWindow::GetDisplayName() {
  if (!m_editor) return GetName();
  const U32 s = TargetAddrSize();
  return GetName() + QStringLiteral(" @ ") +
         Util_FormatHex(m_editor->GetViewStart(), static_cast<int>(2 * s), false, HexBlockSeparator(), false);
}

QString CMemoryWindow::GetWindowTitle() {
  return m_editor ? m_editor->windowTitle() : CWindow::GetWindowTitle();
}

QString CMemoryWindow::GetStatusText() {
  if (!m_editor) return QString();
  QString text = QStringLiteral("Csr @ ") + StatusAddress(m_editor->GetCursorAddress()) +
                 QStringLiteral(" Nibble ") + QString::number(m_editor->GetCursorNibble());
  if (m_editor->GetSelectionLength() != 0) {
    const U64 a = m_editor->GetSelectionAnchor(), e = m_editor->GetSelectionEnd();
    // A selection made backwards has its anchor above its end, so the two are sorted first. Both
    // ends belong to the selection: anchor 0x1F and end 0x10 give a length of 16.
    const U64 lo = std::min(a, e), hi = std::max(a, e);
    text += QStringLiteral(", Sel @ ") + StatusAddress(lo) + QStringLiteral(" Len ") +
            Util_FormatUInt64Grouped(hi - lo + 1, true, false);
  }
  return text;
}

bool CMemoryWindow::IsMatched(QString text) {
  // The bare word "Memory" picks a window by the current window count: with three windows open,
  // "Memory 3" matches.
  if (text == QLatin1String("Memory")) return GetName().contains(QString::number(GetMemoryWindowCount()));
  return CWindow::IsMatched(text);
}

bool CMemoryWindow::IsBackgrMemAccRequired() {
  // Looks at the interval, not at whether the timer is running, so a chosen rate counts even while
  // the target is halted.
  return m_editor && m_editor->GetAutoUpdateTimer()->interval() > 0;
}

// ---- user settings -----------------------------------------------------------------------------------

QList<int> CMemoryWindow::GetUserSettings() { return CWindow::GetUserSettings() << kEditorAddressSetting; }

int CMemoryWindow::GetUserSetting(QString name) {
  return name == QLatin1String("EditorAddress") ? kEditorAddressSetting : CWindow::GetUserSetting(name);
}

QString CMemoryWindow::GetUserSettingName(int id) {
  return id == kEditorAddressSetting ? QStringLiteral("EditorAddress") : CWindow::GetUserSettingName(id);
}

QString CMemoryWindow::GetUserSettingValueStr(int id) {
  if (id != kEditorAddressSetting) return CWindow::GetUserSettingValueStr(id);
  // The same form that SetUserSetting reads back. Without an editor the address is given as 0.
  return QStringLiteral("0x") +
         QString::fromLatin1(Util_HexDigits(m_editor ? m_editor->GetViewStart() : 0, 0, false));
}

int CMemoryWindow::GetUserSettingValue(int id, bool stored) {
  // Stored values are asked of the base class only for ids 1 to 99; any other id gives 0.
  if (stored) return id >= 1 && id <= 99 ? CWindow::GetUserSettingValue(id, true) : 0;
  if (id == USER_SETTING_TOOLBAR_SHOWN && m_editor) return m_editor->GetToolBar()->isVisible() ? 1 : 0;
  return CWindow::GetUserSettingValue(id, false);
}

bool CMemoryWindow::SetUserSetting(QString name, QString value) {
  if (name != QLatin1String("EditorAddress")) return CWindow::SetUserSetting(name, value);
  QString digits = value.trimmed();
  // The prefix is optional and the digits are hex either way: "10" and "0x10" both mean address
  // 16.
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
  bool ok = false;
  // The whole 64-bit view start round-trips, as it is written.
  const U64 address = digits.toULongLong(&ok, 16);
  // The check runs on what is left after the prefix, so "0x" alone and "0x+10" are refused as
  // well.
  if (!ok || digits.isEmpty() || digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+')))
    return false;
  if (m_editor) ShowAddress(address);
  return true;
}

// ---- system variables, plug-ins, focus, flags --------------------------------------------------------

void CMemoryWindow::OnSysVarChanged(int id, I64) {
  if (id != VAR_ALLOW_BMA_EMULATION) return;
  const bool bma = Dev()->IsBackgroundMemAccessAvailable();
  SetActivateOnHalt();
  // The window is usable when there is no connection, when the target is halted, or when memory
  // can be read while it runs.
  SetActive(!Dev()->IsConnected() || Dev()->IsHaltedFlag() || bma);
  // A periodic refresh cannot go on without background access, so the user is told through the log
  // and the rate box is set to its last entry, "off".
  if (!bma && m_editor && m_editor->GetAutoUpdateTimer()->interval() > 0) {
    char buffer[256];
    Log_Info(QString::fromUtf8(Msg_Format(236, buffer, sizeof buffer)));
    QComboBox* box = m_editor->GetRefreshRateBox();
    box->setCurrentIndex(box->count() - 1);
  }
  StartPeriodicRefresh();
}

void CMemoryWindow::OnPluginLoaded(QString, PLUGIN_TYPES type) {
  // The address size is read again after a core support plug-in was loaded or reconfigured; other
  // plug-in types do not affect the editor.
  if (type == PLUGIN_TYPE_CORE_SUPPORT && m_editor)
    m_editor->SetAddressSize(static_cast<U8>(TargetAddrSize()));
}

void CMemoryWindow::OnPluginReconfigured(QString path, PLUGIN_TYPES type) { OnPluginLoaded(path, type); }

void CMemoryWindow::OnRunToSymbolDone(U64) {
  if (m_editor) m_editor->InvalidateCache();
}

// A target that was resumed during startup got no refresh, since StartPeriodicRefresh refuses
// until startup is complete. This call makes up for it.
void CMemoryWindow::OnStartupComplete(U64) { StartPeriodicRefresh(); }

void CMemoryWindow::OnFocusChanged(bool in) {
  // The loss of focus clears the pointer only if it still names this window. Another memory window
  // may have taken the focus already, and its entry must stay.
  if (in)
    s_focused = this;
  else if (s_focused == this)
    s_focused = nullptr;
}

void CMemoryWindow::OnFlagChanged(WINDOW_FLAGS flag, bool on) {
  if (flag != WINDOW_FLAG_TOOLBAR || !m_editor) return;
  // The action's check mark and the tool bar are set together, so that the menu agrees with what
  // is shown.
  m_editor->FindFormAction(QStringLiteral("pActionMemoryShowToolbar"))->setChecked(on);
  m_editor->GetToolBar()->setVisible(on);
  m_editor->ReloadPage();
}

// ---- device events -----------------------------------------------------------------------------------

void CMemoryWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  if (!m_editor) return CWindow::OnDeviceConnectDone(mode);
  StopPeriodicRefresh();
  // The cache has to be dropped before ReloadPage below, or the page could be filled with bytes
  // from before the connection.
  m_editor->InvalidateCache();
  SetActivateOnHalt();
  // Attaching can find the target running, so the refresh may have to start at once;
  // StartPeriodicRefresh checks whether it does.
  if (mode == CM_ATTACH) StartPeriodicRefresh();
  m_editor->ReloadPage();
  RepaintDock();
  ReevaluateAddressBox();
  emit ContentChanged();
  Repaint();
  UpdateActions();
}

void CMemoryWindow::OnDeviceDisconnectDone() {
  if (m_editor) m_editor->ReloadPage();
  emit ContentChanged();
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  Repaint();
  UpdateActions();
}

void CMemoryWindow::OnDeviceResumeDone(RESUME_MODES) {
  if (m_editor) m_editor->InvalidateCache();
  StartPeriodicRefresh();
  // Only a window that is activated on halt is deactivated again, half a second after the resume.
  // One with background access stays active while the target runs.
  if (TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT)) GetDeactivateTimer()->start(500);
  UpdateActions();
}

void CMemoryWindow::OnDeviceSemihostingResumeDone(RESUME_MODES) {
  // Starting an active QTimer begins its interval anew, so a target with frequent semihosting
  // calls could keep pushing the next refresh back. A running timer is left alone for that reason.
  if (m_editor && !m_editor->GetAutoUpdateTimer()->isActive()) StartPeriodicRefresh();
}

void CMemoryWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  // The refresh ends for a hidden window as well; only the repaint, the address box and the signal
  // depend on visibility.
  StopPeriodicRefresh();
  if (IsVisible()) {
    RepaintDock();
    ReevaluateAddressBox();
    emit ContentChanged();
  }
  CWindow::OnDeviceHaltDone(pc, reason);
}

void CMemoryWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  StopPeriodicRefresh();
  if (m_editor) m_editor->InvalidateCache();
  CWindow::OnDeviceResetDone(pc, mode);
}

void CMemoryWindow::OnDeviceStepped(U64 pc) {
  StopPeriodicRefresh();
  if (IsVisible() && m_editor) {
    // Earlier change marks are aged before the base class handles the step, so that they can be
    // told from changes this step brings.
    m_editor->AgeChangeMarks();
    RepaintDock();
    ReevaluateAddressBox();
    emit ContentChanged();
  }
  CWindow::OnDeviceStepped(pc);
}

void CMemoryWindow::OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES) { ReloadOrForget(); }

// The written range is not compared with the page: any completed write leads to a reload.
void CMemoryWindow::OnDeviceWriteMemDone(U64, U32, U8*) { ReloadOrForget(); }

// A hidden window reads nothing: its reads would queue before (and be taken for) the read of a script that
// waits for the next read job's end. It reads its page once shown.
void CMemoryWindow::ReloadOrForget() {
  if (!m_editor) return;
  if (IsOpen())
    m_editor->ReloadPage();
  else
    m_reloadWhenShown = true;
}

void CMemoryWindow::OnVisibilityChanged(bool visible) {
  if (visible && m_reloadWhenShown && m_editor) {
    // Cleared before the reload. However many writes or downloads took place while the window was
    // hidden, they cost a single read.
    m_reloadWhenShown = false;
    m_editor->ReloadPage();
  }
  CWindow::OnVisibilityChanged(visible);
}

void CMemoryWindow::OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status) {
  CHexEditor* editor = Editor();
  if (!editor || !data || !status) return;
  // While the editor is being built the window is not yet shown; its first page is accepted all the same.
  if (m_editor && !IsOpen()) return;
  // The user may have switched zones since the read was queued, so an answer for another zone is
  // dropped. The converted name is held in a local because constData points into it during the
  // comparison.
  const QByteArray own = editor->GetZoneName().toUtf8();
  if (!CDeviceDataManager::IsSameMemZone(zone, own.constData())) return;
  editor->ApplyMemoryData(address, count, data, status);
}

void CMemoryWindow::OnDeviceConfigParamChanged(int id, int value) {
  if (id != kConfigByteOrder || !m_editor) return;
  // No read follows: the new byte order affects how the bytes are shown, so redrawing all lines is
  // enough.
  m_editor->SetByteOrder(value != 0);
  m_editor->MarkAllLinesDirty();
  m_editor->GetTextEditor()->viewport()->update();
}

void CMemoryWindow::OnDeviceWriteAccess(bool registers) {
  // Register writes leave the page alone. A hidden window is passed over, so that it queues no
  // read.
  if (!registers && m_editor && IsOpen()) m_editor->ReloadPage();
}
