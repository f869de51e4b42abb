/*
 * Gathers the target's output and sends typed lines back to it. A single-shot timer queues read
 * jobs for SWO and KVX; their completions append the bytes to a line store and leave counters from
 * which the next tick picks its pace or lets the polling end. Typed lines go out as KVX writes, or
 * answer a semihosting read while one is waiting. The system variables hold whether a source is
 * captured: the setters write them first, then the Update and Restart methods bring the probe into
 * line, and UpdateActions copies them to the check marks, which the polls go by.
 */
#include "ui/windows/console/terminal_window.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <limits>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_job.h"
#include "target/kvx_buffer_sizes.h"
#include "target/quorix_settings.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/console/console_form.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"

namespace {

// The first window constructed registers itself here and its destructor clears the pointer, so a
// later GetInstance makes a new window.
CTerminalWindow* g_instance = nullptr;
// Consecutive empty polls while the target is held after a reset; one count for the process.
int g_idleTicks = 0;

// Milliseconds of a monotonic clock, never 0.
I64 MonotonicMs() {
  // The clock starts at the first call. The added 1 keeps 0 free as the mark for "no window begun"
  // in m_rateStartMs.
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed() + 1;
}

// The terminal's own commands form an inclusive range from first to last, which UpdateActions
// walks id by id.
enum : int {
  CMD_EDIT_COPY = 19,
  CMD_EDIT_SELECT_ALL = 20,
  CMD_WINDOW_SHOW = 106,
  CMD_PROJECT_SET_KVX = 150,
  CMD_PROJECT_SET_TRACE_SOURCE = 162,
  CMD_TERMINAL_FIRST = 270,
  CMD_TERMINAL_LAST = 275,
};
enum : I32 {
  MSG_KVX_START_FAILED = 78,
  MSG_DATA_LIMIT_REACHED = 137,
  MSG_LOGGING_TERMINAL = 180,
  MSG_KVX_WITHOUT_BMA = 226,
};
// The values 1 and 2 between these two are the ETM and ETB entries of the name table in
// RestoreTraceSourceBeforeSWO.
constexpr I64 kTraceSourceNone = 0;
constexpr I64 kTraceSourceSWO = 3;
constexpr U32 kKVXTerminalBuffer = 0;
constexpr U32 kSWOTerminalPort = 0;

// A variable that cannot be read counts as 0, so a switch that is missing reads as off.
I64 Var(I32 id) {
  I64 value = 0;
  return SysVar_GetIntValue(id, &value) ? value : 0;
}

void SetVar(I32 id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); }

CDevice* Device() { return CDevice::GetInstance(); }

// A job with its inputs and optionally a data buffer, queued by its type's ring.
void Schedule(U32 type, U64 input1 = 0, U64 input2 = 0, U64 input3 = 0, const QByteArray* data = nullptr,
              U32 bufferSize = 0, U32 flags = 0) {
  // Cleared as a whole, so that fields not set below reach the device layer as 0.
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = type;
  job.flags = flags;
  job.input1 = input1;
  job.input2 = input2;
  job.input3 = input3;
  // The data decides the size when there is any. A read passes just a size and gets an empty
  // buffer for the device to fill.
  if (data) bufferSize = static_cast<U32>(data->size());
  if (bufferSize) {
    // Without its buffer the job is not queued at all.
    if (CDevice::AllocJobParam(&job, 0, bufferSize) != 0) return;
    if (data) std::memcpy(job.param[0], data->constData(), static_cast<size_t>(data->size()));
  }
  Device()->ScheduleJob(&job, 3);
}

bool ProbeHasSWO() { return Device()->GetHWCapabilityFlag(DEVICE_HW_CAP_SWO) != 0; }

// The stop is queued just for probes that have SWO, so callers may ask for it without checking.
void StopSWO() {
  if (ProbeHasSWO()) Schedule(JT_STOP_SWO_TRACE, 0xFFFFFFFFu);
}

void StartSWO() {
  Schedule(JT_START_SWO_TRACE, static_cast<U32>(Var(VAR_SWO_CPU_SPEED)), static_cast<U32>(Var(VAR_SWO_SPEED)),
           static_cast<U32>(Var(VAR_SWO_PORTMASK)));
}

void StopKVX() { Schedule(JT_STOP_KVX); }

// The first symbol of that name that has an address wins. ~0 means none was found: StartKVX hands
// that on to the probe, and OnProgramFileOpened takes it as a program without KVX.
U64 FindKVXControlBlock() {
  for (ELF_SYM_HANDLE sym :
       ELFW_FindSymbolsByName(QStringLiteral("_TARVEX_KVX"), true, false, false, true, false)) {
    const U64 address = ELFW_GetSymbolAddr(sym);
    if (address != ~0ull) return address;
  }
  return ~0ull;
}

void StartKVX() {
  // Without the symbol the probe searches the ranges Project.AddKVXSearchRange set.
  Schedule(JT_SET_CONFIG_PARAM, static_cast<U64>(DCP_KVX_CB_ADDR), FindKVXControlBlock());
  Schedule(JT_START_KVX);
}

// Every byte of the read, non-printable ones as octal escapes; a 0 byte is \000 and does not end the text.
QString EscapeAllBytes(const U8* data, qsizetype n) {
  // Works in pieces between the 0 bytes, so that Util_EscapeBytes is given none. The three bytes
  // 'A', 0, 'B' become the piece "A", the text \000 and the piece "B".
  QString out;
  out.reserve(n);
  const char* bytes = reinterpret_cast<const char*>(data);
  for (qsizetype from = 0; from < n;) {
    const void* zero = std::memchr(bytes + from, 0, static_cast<size_t>(n - from));
    const qsizetype end = zero ? static_cast<const char*>(zero) - bytes : n;
    // fromRawData does not copy; the view is good for this call because the caller's buffer
    // outlives it.
    out += Util_EscapeBytes(QByteArray::fromRawData(bytes + from, end - from));
    if (end < n) out += QLatin1String("\\000");
    // Steps over the 0 byte. Without one, end is n, so from becomes n + 1 and the loop ends.
    from = end + 1;
  }
  return out;
}

// The first bytes up to a 0 byte, as one character per byte.
QString BytesUpToZero(const U8* data, qsizetype n) {
  // A completion may bring no data; that gives an empty text.
  if (!data || n <= 0) return QString();
  const void* zero = std::memchr(data, 0, static_cast<size_t>(n));
  const qsizetype length = zero ? static_cast<const U8*>(zero) - data : n;
  return QString::fromLatin1(reinterpret_cast<const char*>(data), length);
}

QString CatalogueTitle(I32 id, const QString& arg = QString()) {
  const QByteArray utf8 = arg.toUtf8();
  // Room for the argument plus 1024 bytes for the message's own words: a path of 100 bytes gets a
  // buffer of 1124.
  QByteArray buffer(utf8.size() + 1024, '\0');
  return QString::fromUtf8(
      Msg_FormatTitle(id, buffer.data(), static_cast<I32>(buffer.size()), utf8.constData()));
}

}  // namespace

CTerminalWindow::CTerminalWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("Terminal"), flags) {
  // GetInstance relies on this line: it drops the result of new and returns g_instance.
  if (!g_instance) g_instance = this;
  // Made before SetupForm, which hands the store to the viewer it builds.
  m_store = new CTextViewerStore;
  SetupForm();
  // Has to follow SetupForm, where the actions are made and named.
  CmdTable_RegisterActions(this);
  setContextMenuPolicy(Qt::CustomContextMenu);
  ConnectSignal(this, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(OnContextMenuRequested(QPoint)));
  ConnectSignal(m_actionEnableSWO, SIGNAL(triggered()), this, SLOT(OnActionEnableSWOTriggered()));
  ConnectSignal(m_actionEnableKVX, SIGNAL(triggered()), this, SLOT(OnActionEnableKVXTriggered()));
  ConnectSignal(m_actionClearOnReset, SIGNAL(triggered()), this, SLOT(OnActionClearOnResetTriggered()));
  ConnectSignal(m_actionZeroTermInput, SIGNAL(triggered()), this, SLOT(OnActionZeroTermInputTriggered()));
  ConnectSignal(m_actionEchoInput, SIGNAL(triggered()), this, SLOT(OnActionEchoInputTriggered()));
  ConnectSignal(m_actionOpenSHSettings, SIGNAL(triggered()), this,
                SLOT(OnActionOpenSHSettingsDialogTriggered()));
  m_updateTimer = new QTimer(this);
  m_updateTimer->setObjectName(QStringLiteral("terminalPollTimer"));
  // Each timeout decides whether there is another one and when. Polling ends simply because the
  // handler does not start the timer again.
  m_updateTimer->setSingleShot(true);
  m_updateTimer->setInterval(kPollIntervalMs);
  connect(m_updateTimer, &QTimer::timeout, this, &CTerminalWindow::OnUpdateTimerTimeout);
  connect(this, &CTerminalWindow::TextEntered, this, &CTerminalWindow::OnTextEntered);
  // Lets eventFilter see the input field's key presses before the field itself does.
  m_lineEdit->installEventFilter(this);
  SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  UpdateActions();
}

CTerminalWindow::~CTerminalWindow() {
  // The polls end first, so that no timeout comes while the rest is taken down.
  delete m_updateTimer;
  // A window that never became the instance must leave the pointer and the log file of the
  // registered one alone.
  if (g_instance == this) {
    g_instance = nullptr;
    ZFile::CloseOutputFile(OUTPUT_FILE_TERMINAL_LOG);
  }
  // The viewer lets go of the store before it is deleted, or it would keep a pointer to freed
  // memory.
  m_viewer->SetStore(nullptr);
  m_store->Clear();
  delete m_store;
}

void CTerminalWindow::SetupForm() {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("TerminalWindow"));
  resize(450, 212);
  setFocusPolicy(Qt::StrongFocus);

  auto makeAction = [this](const char* name, bool checkable, const char* text, const char* toolTip,
                           const char* statusTip) {
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(checkable);
    action->setText(QLatin1String(text));
    action->setToolTip(QLatin1String(toolTip));
    if (statusTip) action->setStatusTip(QLatin1String(statusTip));
    // The shortcut works while the focus is in this window or one of its children, so it does not
    // act for other docked windows. Qt also requires the action to be added to the window, which
    // the loop at the end of SetupForm does.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
  };
  m_actionEnableSWO =
      makeAction("actionTerminalEnableSWO", true, "Capture S&WO", "Capture SWO Data", "Capture SWO Data");
  m_actionEnableSWO->setChecked(true);
  m_actionEnableKVX = makeAction("actionTerminalEnableKVX", true, "Capture K&VX", "Capture Output via KVX",
                                 "Capture Output via KVX");
  m_actionClearOnReset =
      makeAction("actionTerminalClearOnReset", true, "Clear On &Reset", "Clear On Reset", nullptr);
  m_actionZeroTermInput = makeAction("actionTerminalZeroTermInput", true, "&Zero-Terminate Input",
                                     "Zero-Terminate Input", nullptr);
  m_actionEchoInput = makeAction("actionTerminalEchoInput", true, "&Echo Input", "Echo Input", nullptr);
  m_actionOpenSHSettings = makeAction("actionTerminalOpenSHSettingsDialog", false, "&Semihosting Settings...",
                                      "Semihosting Settings...", nullptr);
  m_actionOpenSHSettings->setVisible(true);

  const CONSOLE_FORM_PARTS parts =
      Console_BuildViewerAndInputLine(this, m_store, "horizontalLayout_2", "label");
  m_viewer = parts.viewer;
  m_frameLineEdit = parts.frameLineEdit;
  m_label = parts.label;
  m_lineEdit = parts.lineEdit;
  for (QAction* action :
       {GetForm()->actionWinClear, m_actionEnableSWO, m_actionEnableKVX, m_actionClearOnReset,
        m_actionEchoInput, m_actionZeroTermInput, m_actionOpenSHSettings})
    addAction(action);
}

// The parent matters just for the call that creates the window; later calls ignore it.
CTerminalWindow* CTerminalWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CTerminalWindow(parent);
  return g_instance;
}

const QString& CTerminalWindow::ResetSeparator() {
  static const QString separator =
      QStringLiteral("- - - - - - - - - - - - - - - - - TARGET RESET - - - - - - - - - - - - - - - - -");
  return separator;
}

// ---- display ---------------------------------------------------------------------------------------------

U64 CTerminalWindow::GetDataLimit() {
  // 64-bit: the preference goes up to 0xFFFFFFFF KB, which times 1000 does not fit into 32 bits.
  return static_cast<U64>(static_cast<U32>(Var(PREF_TERMINAL_DATA_LIMIT))) * 1000u;
}

void CTerminalWindow::AddText(const QString& text) { AddText(text, QColor()); }

void CTerminalWindow::AddErrorText(const QString& text) {
  AddText(text, Util_GetThemeColor(COLOR_LOGGING_ERROR));
}

void CTerminalWindow::AddText(const QString& text, const QColor& color) {
  const U64 limit = GetDataLimit();
  // Past the limit new text is dropped, from the log file too, until Clear sets the count back to
  // 0.
  if (m_storedChars > limit) return;
  const QString shown = Var(PREF_TERMINAL_NO_CONTROL_CHARS) ? Util_KeepPrintable(text) : text;
  GenerateAndStoreDataObjects(shown, color);
  ScrollToEnd();
  if (ZFile::GetOutputFile(OUTPUT_FILE_TERMINAL_LOG)) {
    // As received: no line ends or time stamps added. The file is cut when it grows too large.
    const QByteArray bytes = shown.toUtf8();
    ZFile::WriteOutputFile(OUTPUT_FILE_TERMINAL_LOG, bytes.constData(), bytes.size());
  }
  // The text that crosses the limit is still stored whole, and the warning comes with it; the next
  // call returns at the top, so it is not repeated. With a preference of 1 the limit is 1000: at
  // 990 stored characters, 50 more make 1040 and warn, and what follows is dropped.
  if (m_storedChars > limit) Log_Warning(CatalogueTitle(MSG_DATA_LIMIT_REACHED));
}

// Cuts the text at line feeds and continues a line left open by the previous call. "a\nb" stores
// "a" and an open "b"; a following "c\n" turns that into "bc" and closes it. An empty piece stores
// no line, and line feeds do not count towards the limit.
void CTerminalWindow::GenerateAndStoreDataObjects(const QString& text, const QColor& color) {
  if (text.isEmpty()) return;
  bool first = true;
  for (qsizetype from = 0;;) {
    const qsizetype end = text.indexOf(u'\n', from);
    const qsizetype length = (end < 0 ? text.size() : end) - from;
    m_storedChars += static_cast<U64>(length);
    // Just the first piece can belong to the open line; the pieces after it follow a line feed of
    // this text.
    if (first && !m_lastLineComplete && m_store->GetLineCount() > 0) {
      // The rest of the last, unfinished line.
      if (length > 0) {
        // TakeLast hands over ownership, so the old line is deleted once its text and formats are
        // copied out, and a longer one takes its place.
        CFormattedTextLine* last = m_store->TakeLast();
        QString lineText;
        QList<CFormattedTextLine::TextFormat_t> formats;
        last->GetText(&lineText, &formats);
        delete last;
        // Must come before the text grows, since the old length is where the new range starts.
        // "ab" continued by "cde" gets the range from 2 with length 3 in the new colour, and the
        // earlier ranges keep theirs.
        formats.append({static_cast<I32>(lineText.size()), static_cast<I32>(length), color});
        lineText += QStringView(text).mid(from, length);
        m_store->Append(new CFormattedTextLine(std::move(lineText), std::move(formats)));
      }
    } else if (length > 0) {
      m_store->Append(new CFormattedTextLine(text.mid(from, length), color, CFormattedTextLine::WholeLine));
    }
    first = false;
    if (end < 0) break;
    from = end + 1;
  }
  // A lone line feed stores nothing but closes the open line here. The reset separator depends on
  // that for its leading line feed.
  m_lastLineComplete = text.endsWith(u'\n');
}

void CTerminalWindow::ScrollToEnd() {
  const I32 count = m_store->GetLineCount();
  if (count > 0) {
    QString last;
    m_store->GetLine(count - 1, &last, nullptr);
    m_viewer->SetCursorPos(QPoint(static_cast<int>(last.size()), count - 1), false, false);
  }
  // The ranges are brought up to date first; otherwise maximum() below would still be that of the
  // shorter text.
  m_viewer->UpdateScrollBars();
  m_viewer->GetScrollBarX()->setValue(m_viewer->GetScrollBarX()->minimum());
  m_viewer->GetScrollBarY()->setValue(m_viewer->GetScrollBarY()->maximum());
  m_viewer->GetCanvas()->update();
}

// Empties the input field along with the output. The cursor is reset after the store is emptied,
// so that it does not point at a line that is gone.
void CTerminalWindow::Clear() {
  m_store->Clear();
  m_lineEdit->clear();
  m_viewer->ResetCursor();
  m_viewer->UpdateScrollBars();
  m_viewer->Refresh();
  // Reopens AddText after the data limit was reached.
  m_storedChars = 0;
  // The next text starts a line of its own, even if the removed output ended in the middle of one.
  m_lastLineComplete = true;
}

void CTerminalWindow::ClearSelection() {
  m_viewer->ClearSelection();
  m_viewer->Refresh();
}

void CTerminalWindow::CancelOperation() {
  ClearSelection();
  CancelWaitForInput();
}

// Names the two states that CancelOperation ends, a selection and a pending input request. While
// either holds, Escape cancels instead of moving the focus.
bool CTerminalWindow::IsEscapeKeyOpActive() { return m_viewer->HasSelection() || m_waitingForInput; }

// ---- semihosting input ----------------------------------------------------------------------------------

void CTerminalWindow::SetInputBackground(const QColor& color) {
  Util_SetBackgroundColor(m_lineEdit, color);
  Util_SetBackgroundColor(m_label, color);
}

// Brings the window to the user and returns at once. The request is finished later by
// OnTextEntered with a line, or by CancelWaitForInput without one; the flag tells both that an
// answer is owed.
void CTerminalWindow::WaitForInput() {
  if (!IsOpen())
    CmdTable_ExecuteCommand(CMD_WINDOW_SHOW, GetName());
  else if (!isVisible())
    if (QWidget* dock = parentWidget()) dock->raise();
  m_waitingForInput = true;
  SetInputBackground(QColor::fromRgba(kInputWaitingColor));
  m_lineEdit->setFocus();
}

// Answers the pending read without data, so that the target is not left waiting. The result of
// SYS_READ is the number of bytes not filled, so a request for 64 bytes completes with 64, meaning
// nothing was read; SYS_READC completes with -1.
void CTerminalWindow::CancelWaitForInput() {
  if (!m_waitingForInput) return;
  m_waitingForInput = false;
  CSemiHost* service = CSemiHost::GetInstance();
  const I32 op = service->GetCurrentOperation();
  if (op == SYS_READ || op == SYS_READC) {
    CConsoleWindow::PostText(QStringLiteral("Semihosting input request canceled"), -1);
    service->CompleteOperation(op, op == SYS_READ ? static_cast<I64>(service->GetPendingInputLength()) : -1);
  }
  SetInputBackground(Util_GetBaseColor());
}

// The request is cancelled before the disconnect, while its answer can still go to the target.
void CTerminalWindow::OnDeviceAboutToDisconnect() { CancelWaitForInput(); }

QString CTerminalWindow::GetText() { return m_store->GetAllText(); }

QString CTerminalWindow::GetSelectedText() { return m_viewer->GetSelectedText(); }

QString CTerminalWindow::GetClearAllPostfix() { return QStringLiteral("Terminal"); }

void CTerminalWindow::SelectAll() { m_viewer->SelectAll(); }

bool CTerminalWindow::IsEmpty() {
  // The terminal of the process; a window being torn down answers for itself rather than make a new one.
  const CTerminalWindow* terminal = g_instance ? g_instance : this;
  return terminal->m_store->GetLineCount() == 0;
}

// KVX is read from the target's memory while the program runs, so capturing it asks for background
// access.
bool CTerminalWindow::IsBackgrMemAccRequired() { return IsCapturingKVX(); }

bool CTerminalWindow::IsCapturingKVX() { return Var(VAR_KVX_ENABLED) != 0; }

bool CTerminalWindow::IsCapturingSWO() { return Var(VAR_TRACE_SOURCE) == kTraceSourceSWO; }

void CTerminalWindow::SetFont(int role, QFont& font) {
  if (role == FONT_APP_MONO) m_viewer->SetFont(font);
}

void CTerminalWindow::SetInputBoxFocus() { m_lineEdit->setFocus(); }

void CTerminalWindow::SetSuppressControlCharacters(bool on) {
  App_EditPreference(PREF_TERMINAL_NO_CONTROL_CHARS, on ? 1 : 0, true, true);
  UpdateActions();
}

// An empty path ends logging. If the file cannot be opened the slot is closed again, so that
// AddText finds no log file and writes nothing.
void CTerminalWindow::SetLogFile(QString path) {
  if (path.isEmpty()) {
    Log_Info(QStringLiteral("Logging disabled"));
    ZFile::CloseOutputFile(OUTPUT_FILE_TERMINAL_LOG);
    return;
  }
  Log_Info(CatalogueTitle(MSG_LOGGING_TERMINAL, path));
  if (ZFile::OpenOutputFile(OUTPUT_FILE_TERMINAL_LOG, path.toUtf8().constData()) != 1)
    ZFile::CloseOutputFile(OUTPUT_FILE_TERMINAL_LOG);
}

// Writes CSV with a header record. The store counts lines from 0, the export from 1. The second
// parameter is not used, and a negative result of the write is the failure case.
bool CTerminalWindow::Export(QString path, QString&) {
  QStringList records;
  records.reserve(m_store->GetLineCount() + 1);
  records.append(QStringLiteral("LineNo,Text"));
  for (I32 i = 0; i < m_store->GetLineCount(); ++i) {
    QString text;
    m_store->GetLine(i, &text, nullptr);
    records.append(QString::number(i + 1) + u',' + Util_QuoteCsvField(text));
  }
  return ZFile::WriteText(path, records.join(u'\n'), nullptr, true) >= 0;
}

// Reacts to a preference and does not store it: the value is used for the log line, and
// UpdateActions reads the preferences itself.
void CTerminalWindow::SetPreference(int id, I64 value) {
  switch (id) {
    case PREF_TERMINAL_NO_CONTROL_CHARS:
      Log_Info(value ? QStringLiteral("Disabled output of control characters")
                     : QStringLiteral("Enabled output of control characters"));
      UpdateActions();
      break;
    case PREF_TERMINAL_CLEAR_ON_RESET:
    case PREF_TERMINAL_ECHO_INPUT:
    case PREF_TERMINAL_ZERO_TERM_INPUT:
      UpdateActions();
      break;
    default:
      break;
  }
}

void CTerminalWindow::OnSysVarChanged(int id, I64 value) {
  if (id == VAR_KVX_ENABLED) UpdateActions();
  // Remembers the latest source other than SWO, the one RestoreTraceSourceBeforeSWO goes back to.
  // SWO itself is left out, or switching it off would select it again.
  if (id == VAR_TRACE_SOURCE && value != kTraceSourceSWO) m_traceSourceBeforeSWO = value;
}

void CTerminalWindow::RestoreTraceSourceBeforeSWO() {
  // As the user would set it, so that the instruction trace the source names starts again.
  static const char* const kNames[] = {"TRACE_SOURCE_NONE", "TRACE_SOURCE_ETM", "TRACE_SOURCE_ETB"};
  // The value indexes the name table: 1 gives TRACE_SOURCE_ETM, while anything outside 0 to 2
  // falls back to TRACE_SOURCE_NONE.
  const I64 source = m_traceSourceBeforeSWO;
  CmdTable_ExecuteCommand(CMD_PROJECT_SET_TRACE_SOURCE,
                          QString::fromLatin1(kNames[source >= 0 && source < 3 ? source : 0]));
  // A source the command does not take still must not leave SWO marked as captured.
  if (IsCapturingSWO()) SetVar(VAR_TRACE_SOURCE, kTraceSourceNone);
}

// Sets the check marks from the variables and preferences. The marks are more than display: the
// polls read the SWO and KVX marks to decide what to fetch, so a change of either variable has to
// end up here. setChecked does not emit triggered(), so none of the action slots run again.
void CTerminalWindow::UpdateActions() {
  // Without the actions there is nothing to update.
  if (!m_actionEnableSWO) return;
  m_actionEnableSWO->setChecked(IsCapturingSWO());
  m_actionEnableKVX->setChecked(IsCapturingKVX());
  m_actionClearOnReset->setChecked(Var(PREF_TERMINAL_CLEAR_ON_RESET) != 0);
  m_actionZeroTermInput->setChecked(Var(PREF_TERMINAL_ZERO_TERM_INPUT) != 0);
  m_actionEchoInput->setChecked(Var(PREF_TERMINAL_ECHO_INPUT) != 0);
  for (int id = CMD_TERMINAL_FIRST; id <= CMD_TERMINAL_LAST; ++id) {
    CmdTable_SetCommandEnabled(id, true);
    if (QAction* action = CmdTable_GetAction(id)) action->setVisible(true);
  }
}

// ---- actions and menus ----------------------------------------------------------------------------------

void CTerminalWindow::OnActionEnableSWOTriggered() {
  // Switched off, the trace source goes back to what it was before SWO.
  if (m_actionEnableSWO->isChecked())
    CmdTable_ExecuteCommand(CMD_PROJECT_SET_TRACE_SOURCE, QStringLiteral("TRACE_SOURCE_SWO"));
  else if (IsCapturingSWO())
    RestoreTraceSourceBeforeSWO();
  // The click has already flipped the mark. If the command did not take effect, this sets the mark
  // back to what the variable says.
  UpdateActions();
}

void CTerminalWindow::OnActionEnableKVXTriggered() {
  CmdTable_ExecuteCommand(CMD_PROJECT_SET_KVX, m_actionEnableKVX->isChecked() ? 1 : 0);
  UpdateActions();
}

// Qt changes the check mark before it emits triggered(), so isChecked() is the state the user
// asked for. The same holds for the two slots below.
void CTerminalWindow::OnActionClearOnResetTriggered() {
  App_EditPreference(PREF_TERMINAL_CLEAR_ON_RESET, m_actionClearOnReset->isChecked() ? 1 : 0, true, true);
}

void CTerminalWindow::OnActionEchoInputTriggered() {
  App_EditPreference(PREF_TERMINAL_ECHO_INPUT, m_actionEchoInput->isChecked() ? 1 : 0, true, true);
}

void CTerminalWindow::OnActionZeroTermInputTriggered() {
  App_EditPreference(PREF_TERMINAL_ZERO_TERM_INPUT, m_actionZeroTermInput->isChecked() ? 1 : 0, true, true);
}

void CTerminalWindow::OnActionOpenSHSettingsDialogTriggered() {
  CSemiHost::GetInstance()->ShowSettingsDialog();
}

// The entry's data is its index in the list of value names. It is stored as the preference and is
// the number SendKVX switches on.
void CTerminalWindow::OnEndOfLineMenuActionTriggered(QAction* action) {
  if (action) App_EditPreference(PREF_TERMINAL_EOL_FORMAT, action->data().toInt(), true, true);
}

// For the mouse the menu opens at the pointer; for the keyboard at the text cursor of the part
// that has the focus, viewer or input field. Without an event it is the window's origin.
QPoint CTerminalWindow::GetContextMenuPos(QContextMenuEvent* event) {
  if (!event) return QPoint();
  if (event->reason() == QContextMenuEvent::Mouse) return mapFromGlobal(event->globalPos());
  if (m_viewer->hasFocus() || m_viewer->GetCanvas()->hasFocus())
    return m_viewer->GetCanvas()->mapTo(this, m_viewer->GetCursorRect().bottomRight());
  const QRect caret = m_lineEdit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  return m_lineEdit->mapTo(this, QPoint(caret.x(), 0));
}

// The caller owns the menu. The shared actions belong to the window and outlive it; the line-end
// entries are made anew each time, so their check mark follows the current preference.
QMenu* CTerminalWindow::BuildContextMenu() {
  CPopupMenu::EnsureCheckIcon();
  auto* menu = new CPopupMenu(this);
  for (int id : {CMD_EDIT_COPY, CMD_EDIT_SELECT_ALL})
    if (QAction* action = CmdTable_GetAction(id)) menu->addAction(action);
  menu->addSeparator();
  menu->addAction(GetForm()->actionWinClear);
  menu->addAction(m_actionClearOnReset);
  menu->addSeparator();
  menu->addAction(m_actionEnableKVX);
  menu->addAction(m_actionEnableSWO);
  menu->addSeparator();
  menu->addAction(m_actionZeroTermInput);
  menu->addAction(m_actionEchoInput);
  QMenu* eol = menu->addMenu(QStringLiteral("End Of &Line Input"));
  // An action group is exclusive by default, so one line end at a time is marked.
  auto* group = new QActionGroup(eol);
  const QStringList names = SysVar_GetValueNames(SysVar_GetInfo(PREF_TERMINAL_EOL_FORMAT));
  const I64 current = Var(PREF_TERMINAL_EOL_FORMAT);
  for (int i = 0; i < names.size(); ++i) {
    QAction* entry = eol->addAction(names[i]);
    entry->setCheckable(true);
    entry->setChecked(i == current);
    entry->setData(i);
    group->addAction(entry);
  }
  connect(eol, &QMenu::triggered, this, &CTerminalWindow::OnEndOfLineMenuActionTriggered);
  menu->addSeparator();
  menu->addAction(m_actionOpenSHSettings);
  menu->addSeparator();
  menu->addAction(GetForm()->actionWinExport);
  return menu;
}

void CTerminalWindow::OnContextMenuRequested(QPoint pos) {
  QWidget* canvas = m_viewer->GetCanvas();
  // Positions outside the text area, such as the input field, get no menu from here.
  if (!canvas->rect().contains(canvas->mapFrom(this, pos))) return;
  // The marks are refreshed before the menu shows them.
  UpdateActions();
  QMenu* menu = BuildContextMenu();
  CPopupMenu::ExecAt(menu, mapToGlobal(pos));
  delete menu;
}

// ---- input ------------------------------------------------------------------------------------------------

bool CTerminalWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_lineEdit && event->type() == QEvent::KeyPress)
    return OnInputFieldKeyPressed(static_cast<QKeyEvent*>(event));
  return CWindow::eventFilter(watched, event);
}

// True swallows the key; false lets the input field handle it as well. m_historyPos is -1 while no
// history entry is being shown.
bool CTerminalWindow::OnInputFieldKeyPressed(QKeyEvent* event) {
  const int n = static_cast<int>(m_history.size());
  int& c = m_historyPos;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const QString text = m_lineEdit->text();
      // Cleared before the signal, with the text already copied. The field then handles the key on
      // an empty line, because false is returned.
      m_lineEdit->clear();
      emit TextEntered(text);
      return false;
    }
    case Qt::Key_Escape:
      // The first Escape ends a selection or a pending request; with neither active, Escape moves
      // the focus to the output.
      if (IsEscapeKeyOpActive()) {
        CancelOperation();
        return false;
      }
      m_viewer->setFocus();
      return true;
    case Qt::Key_Up:
      // Newest first: Up goes back in time and wraps to the newest.
      if (n > 0) {
        // With three entries and a start at -1, Up shows 0, 1, 2 and then 0 again.
        c = (c < 0 || c >= n - 1) ? 0 : c + 1;
        m_lineEdit->setText(m_history[c]);
      }
      return true;
    case Qt::Key_Down:
      if (n > 0) {
        // The reverse way: with three entries and a start at -1, Down shows 2, 1, 0 and then 2
        // again.
        c = (c <= 0 || c > n) ? n - 1 : c - 1;
        m_lineEdit->setText(m_history[c]);
      }
      return true;
    default:
      return false;
  }
}

// An empty line is not remembered, but it still goes out, as a bare line end over KVX or as the
// answer to a pending read.
void CTerminalWindow::OnTextEntered(QString text) {
  m_historyPos = -1;
  if (!text.isEmpty()) {
    // A repeated line moves to the front instead of appearing twice. It is removed before the size
    // is checked, so that repeating a line in a full history does not cost the oldest entry.
    m_history.removeAll(text);
    if (m_history.size() >= kMaxHistory) m_history.removeLast();
    m_history.prepend(text);
  }
  if (!m_waitingForInput) {
    SendKVX(text);
    return;
  }
  // The line answers the target's pending read instead of going through KVX.
  m_waitingForInput = false;
  CSemiHost* service = CSemiHost::GetInstance();
  const I32 op = service->GetCurrentOperation();
  if (op == SYS_READ) {
    const U64 length = service->GetPendingInputLength();
    const I32 notFilled = service->WriteInputToTarget(text.toUtf8(), service->GetPendingInputBuffer(),
                                                      static_cast<U32>(length));
    // The semihosting result of SYS_READ is the number of bytes left unfilled, so 0 stands for a
    // full buffer.
    service->CompleteOperation(op, notFilled);
  } else if (op == SYS_READC) {
    // Just the first character counts. The cast to U8 keeps the upper half of Latin-1 positive:
    // 0xE9 is answered as 233, not as -23, which could be taken for an error. An empty line
    // answers 0.
    service->CompleteOperation(op, text.isEmpty() ? 0 : static_cast<U8>(text.at(0).toLatin1()));
  }
  SetInputBackground(Util_GetBaseColor());
}

void CTerminalWindow::SendKVX(QString text) {
  // One byte per character, then the line end, then the terminator: "ok" with CR LF and zero
  // termination is sent as 5 bytes.
  QByteArray bytes = text.toLatin1();
  switch (Var(PREF_TERMINAL_EOL_FORMAT)) {
    case 0:
      bytes.append("\r\n");
      break;
    case 1:
      bytes.append('\n');
      break;
    case 2:
      bytes.append('\r');
      break;
    default:
      break;
  }
  if (Var(PREF_TERMINAL_ZERO_TERM_INPUT)) bytes.append('\0');
  // Nothing to send: a job without data would only be refused by the device layer.
  if (bytes.isEmpty()) return;
  // Typed input exists nowhere else: a resume or halt that cancels the queued reads must not drop it.
  Schedule(JT_WRITE_KVX, kKVXTerminalBuffer, static_cast<U64>(bytes.size()), 0, &bytes, 0,
           JOB_FLAG_NOT_CANCELLABLE);
}

// The echo waits for the completed write, so the terminal shows what reached the target's buffer.
// It stops at the 0 byte that zero termination adds.
void CTerminalWindow::OnDeviceWriteKVXDone(U32 index, U32 length, U8* data) {
  if (index != kKVXTerminalBuffer) return;
  if (Var(PREF_TERMINAL_ECHO_INPUT) && length > 0) AddText(BytesUpToZero(data, length));
}

void CTerminalWindow::OnDeviceWriteKVXFailed(U32 index, U32 length, I64 written, U8* data) {
  if (index != kKVXTerminalBuffer) return;
  // The reported count is forced into 0 to length before it is used as a size. Of 10 bytes with 4
  // written, 4 are echoed and 6 are reported as trailing.
  const qsizetype w = written < 0 ? 0 : written > length ? length : static_cast<qsizetype>(written);
  // The line end is at the tail that was not written, so the echo gets one of its own.
  if (Var(PREF_TERMINAL_ECHO_INPUT) && w > 0) AddText(BytesUpToZero(data, w) + u'\n');
  Log_Error(QString::number(static_cast<qsizetype>(length) - w) + QStringLiteral(" trailing bytes of ") +
            Util_QuoteString(BytesUpToZero(data, length).simplified()) +
            QStringLiteral(" could not be written to target's KVX buffer"));
}

// ---- sources ---------------------------------------------------------------------------------------------

void CTerminalWindow::UpdateSWOCapture() {
  // Without a connection there is nothing to adjust; OnStartupComplete and OnDeviceResetDone call
  // this again later.
  if (!Device()->IsConnected()) return;
  if (!IsCapturingSWO() || Var(VAR_STARTUP_COMPLETE) == 0) {
    // Before the startup is complete the capture stays off, even if the variable asks for it.
    StopSWO();
  } else if (m_heldAfterReset && Var(VAR_SWO_CPU_SPEED) == 0) {
    // SWO needs the core clock; its measurement's completion starts SWO.
    Schedule(JT_MEASURE_CORE_SPEED);
  } else {
    StartSWO();
  }
  UpdateActions();
}

void CTerminalWindow::UpdateKVXCapture() {
  if (!Device()->IsConnected()) return;
  // The channel count and rates belong to the earlier run of KVX and are learned again.
  ResetKVXChannels();
  if (!IsCapturingKVX() || Var(VAR_STARTUP_COMPLETE) == 0) {
    StopKVX();
  } else if (!Device()->IsKVXActive()) {
    StartKVX();
    // Counts the starts whose completion is still due. OnDeviceStartKVXDone and
    // OnDeviceStartKVXFailed take them back, and read failures are ignored until then.
    ++m_kvxStartsPending;
  }
  // Started while halted, KVX may hold what the target wrote before: the polls drain it.
  if (IsCapturingKVX() && Var(VAR_STARTUP_COMPLETE) != 0) StartUpdateTimer();
}

void CTerminalWindow::ResetKVXChannels() {
  // Assumes the largest number of channels; a failing read later shows where they end.
  m_kvxChannels = kKVXMaxChannels;
  m_kvxNextChannel = kKVXTerminalBuffer;
  std::fill(std::begin(m_rateStartMs), std::end(m_rateStartMs), 0);
  std::fill(std::begin(m_rateBytes), std::end(m_rateBytes), 0);
  // -1 stands for "not measured", which keeps a closed window at the open pace. 0 would mean a
  // measured source that was silent and would allow the longest pause. The fill covers the SWO
  // entry as well.
  std::fill(std::begin(m_peakRate), std::end(m_peakRate), -1.0);
  EndDrain();
}

// Stops first, unlike UpdateSWOCapture, so that a running capture takes over the current speeds
// and port mask.
void CTerminalWindow::RestartSWO() {
  if (!Device()->IsConnected()) return;
  StopSWO();
  if (IsCapturingSWO() && Var(VAR_STARTUP_COMPLETE)) StartSWO();
}

void CTerminalWindow::RestartKVX() {
  if (!Device()->IsConnected()) return;
  ResetKVXChannels();
  // Stopped without asking whether KVX is active: after a download the control block may lie
  // elsewhere, and StartKVX looks the symbol up again.
  StopKVX();
  if (IsCapturingKVX() && Var(VAR_STARTUP_COMPLETE)) {
    StartKVX();
    ++m_kvxStartsPending;
    StartUpdateTimer();
  }
}

// Semihosting is switched off in any case and on again just when connected and when
// IsTargetSemihostingActive is false.
void CTerminalWindow::RestartSemihosting() {
  if (!CorePlugin_IsInitialized()) return;
  CSemiHost* service = CSemiHost::GetInstance();
  service->Disable();
  if (!Device()->IsTargetSemihostingActive() && Device()->IsConnected()) service->Enable();
}

// The order matters: the settings are read, then validated, and the restart puts them to use.
void CTerminalWindow::ConfigSemihosting(QString text) {
  SemihostSettings_FromText(text);
  SemihostSettings_Validate();
  RestartSemihosting();
}

void CTerminalWindow::SetCaptureSWO(bool on) {
  const bool capturing = IsCapturingSWO();
  // Reported here, before the variable changes, because the comparison needs the old state.
  if (on != capturing) Log_Info(on ? QStringLiteral("SWO active") : QStringLiteral("SWO inactive"));
  if (on) {
    SetVar(VAR_TRACE_SOURCE, kTraceSourceSWO);
    if (Device()->IsConnected()) Schedule(JT_STOP_SIMPLE_TRACE);
  } else if (capturing) {
    SetVar(VAR_TRACE_SOURCE, kTraceSourceNone);
  }
  UpdateSWOCapture();
  UpdateActions();
}

void CTerminalWindow::SetCaptureKVX(bool on) {
  // An explicit choice ends the automatic one: from here on OnProgramFileOpened leaves KVX as it
  // was set.
  m_kvxSetByProgram = false;
  SetCaptureKVXState(on);
}

void CTerminalWindow::SetCaptureKVXState(bool on) {
  // Missing background access gives a note and does not stop the activation.
  if (on && !Device()->IsBackgroundMemAccessAvailable())
    Log_Info(QStringLiteral(
        "KVX has been activated, however the hardware does not support background memory access or BMA "
        "emulation is not permitted (see system variable VAR_ALLOW_BMA_EMULATION)"));
  if (on != IsCapturingKVX()) Log_Info(on ? QStringLiteral("KVX active") : QStringLiteral("KVX inactive"));
  // Written before UpdateKVXCapture, which reads the variable to choose between start and stop.
  SetVar(VAR_KVX_ENABLED, on ? 1 : 0);
  UpdateKVXCapture();
  UpdateActions();
}

void CTerminalWindow::OnProgramFileOpened(QString path) {
  // The rule applies while nobody but this rule changed the variable since the project was loaded.
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_KVX_ENABLED);
  if (!path.isEmpty() && (!SysVar_WasChanged(info) || m_kvxSetByProgram)) {
    const bool found = FindKVXControlBlock() != ~0ull;
    if (found != IsCapturingKVX()) {
      // Switching off has no condition. Switching on by itself requires the probe to report
      // background access, otherwise the user gets a message.
      if (!found || Device()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 1) {
        SetCaptureKVXState(found);
        // The write above marks the variable as changed. This flag records that the change came
        // from this rule, so that the next program opened may switch KVX again.
        m_kvxSetByProgram = true;
      } else {
        Log_Info(CatalogueTitle(MSG_KVX_WITHOUT_BMA));
      }
    }
  }
  CWindow::OnProgramFileOpened(path);
}

// ---- polling and data -----------------------------------------------------------------------------------

void CTerminalWindow::StartUpdateTimer() {
  // Stands for data just read, so that the first tick after a reset resets the idle count instead
  // of adding to it.
  m_swoBytesLast = 1;
  EndDrain();
  // A timer already running keeps its time; events in quick succession cannot push the next poll
  // further away.
  if (!m_updateTimer->isActive()) m_updateTimer->start(kPollIntervalMs);
}

bool CTerminalWindow::IsTargetHalted() {
  // Not while a halt is being handled: a breakpoint whose condition fails lets the target run on without
  // an event. Every other way from this state to running posts a resume the polls start again on.
  return Device()->GetState() == DEVICE_STATE_HALTED;
}

void CTerminalWindow::EndDrain() {
  // A new epoch: completions of the reads an earlier drain scheduled count no more.
  ++m_drainEpoch;
  // 0 is the tag of reads outside a drain, so the epoch skips it when it wraps.
  if (m_drainEpoch == 0) ++m_drainEpoch;
  m_draining = false;
  m_drainedChannels = 0;
  m_swoDrained = false;
}

bool CTerminalWindow::IsDrained() const {
  const bool kvx = m_actionEnableKVX->isChecked();
  // One bit per channel: three channels give 7. For 32 the shift would be undefined, hence the
  // case of its own. A source that is not captured counts as drained.
  const U32 all = m_kvxChannels >= 32 ? ~0u : (1u << m_kvxChannels) - 1u;
  return (!kvx || (m_drainedChannels & all) == all) && (!IsReadingSWO() || m_swoDrained);
}

bool CTerminalWindow::IsReadingSWO() const { return m_actionEnableSWO->isChecked() && ProbeHasSWO(); }

// Works in two steps: first decide from the results of the last reads whether to go on and how
// fast, then queue new reads. Held after a reset, the polls end after kIdlePollLimit empty ticks
// in a row; halted, when all sources are drained; with the target running they go on.
void CTerminalWindow::OnUpdateTimerTimeout() {
  if (m_heldAfterReset) {
    // Any data from the last round starts the idle count anew.
    if (m_swoBytesLast > 0 || m_kvxBytesLast > 0) {
      g_idleTicks = 0;
      m_updateTimer->start(kPollIntervalMs);
    } else if (++g_idleTicks < kIdlePollLimit) {
      m_updateTimer->start(kPollIntervalMs);
    } else {
      g_idleTicks = 0;
    }
  } else if (IsTargetHalted()) {
    // Halted, the target writes nothing: each source is read until a read scheduled in this halt finds it
    // empty, then the polls end until the target runs again.
    if (!m_draining) {
      // Opens a new epoch, so that a read queued before the halt cannot declare a source empty
      // that was written to after it.
      EndDrain();
      m_draining = true;
    }
    if (IsDrained()) return;
    m_updateTimer->start(kPollIntervalMs);
  } else {
    // The target runs again, so what was found empty no longer holds.
    if (m_draining) EndDrain();
    // Much data in the last round gives the busy interval whether or not the window is visible;
    // after that a closed window may poll more slowly.
    m_updateTimer->start(m_readBusy ? kBusyPollIntervalMs : IsVisible() ? kPollIntervalMs : ClosedPollMs());
  }
  // The idle limit was reached: without a next tick no reads are queued either.
  if (!m_updateTimer->isActive()) return;
  // Cleared for the reads queued below; their completions fill these in for the next tick.
  m_readBusy = false;
  m_swoBytesLast = 0;
  m_kvxBytesLast = 0;
  const U64 tag = m_draining ? m_drainEpoch : 0;
  // Read also while the window is closed: the target's buffers would fill and its output be lost, and the
  // window shows all of it when it opens.
  if (IsReadingSWO() && !(m_draining && m_swoDrained))
    Schedule(JT_READ_SWO_TRACE, kSWOTerminalPort, kSWOReadSize, tag, nullptr, kSWOReadSize);
  if (m_actionEnableKVX->isChecked()) {
    // One channel per poll: the device queues only a few reads of a kind. Draining, the channels found
    // empty are skipped.
    if (m_kvxNextChannel >= m_kvxChannels) m_kvxNextChannel = kKVXTerminalBuffer;
    // At most one full turn, so the loop ends even when every channel is marked. With channels 0
    // and 1 drained and 0 next, it stops at 2.
    for (U32 i = 0; m_draining && i < m_kvxChannels && (m_drainedChannels & (1u << m_kvxNextChannel)); ++i)
      m_kvxNextChannel = (m_kvxNextChannel + 1) % m_kvxChannels;
    // All KVX channels are empty and just SWO is still being drained.
    if (m_draining && (m_drainedChannels & (1u << m_kvxNextChannel))) return;
    Schedule(JT_READ_KVX, m_kvxNextChannel, kKVXReadSize, tag, nullptr, kKVXReadSize);
    m_kvxNextChannel = (m_kvxNextChannel + 1) % m_kvxChannels;
  }
}

// The longest pause that the measured peak rates allow, from the time a buffer takes to fill.
// Rates are in bytes per millisecond: a ring of 1024 bytes filled at 2 bytes per ms and read every
// 4th poll gives 128 ms, divided by kClosedFillShare. The shortest time of all sources counts, and
// a source with a peak of 0 sets no limit.
int CTerminalWindow::ClosedPollMs() const {
  double period = kClosedPollMaxMs;
  if (m_actionEnableKVX->isChecked()) {
    for (U32 i = 0; i < m_kvxChannels; ++i) {
      const U32 size = Device_GetKVXUpBufferSize(i);
      // A ring of unknown size, or a rate not measured yet: the open pace.
      if (size == 0 || m_peakRate[i] < 0) return kPollIntervalMs;
      // Each channel is read once per turn of m_kvxChannels polls.
      if (m_peakRate[i] > 0)
        period = std::min(period, double(size) / (kClosedFillShare * m_peakRate[i] * double(m_kvxChannels)));
    }
  }
  if (IsReadingSWO() && m_peakRate[kSWOSource] < 0) return kPollIntervalMs;
  // SWO is read on every tick, so no channel count enters, and the size of one read takes the
  // place of the ring.
  if (IsReadingSWO() && m_peakRate[kSWOSource] > 0)
    period = std::min(period, double(kSWOReadSize) / (kClosedFillShare * m_peakRate[kSWOSource]));
  return std::clamp(static_cast<int>(period), kPollIntervalMs, kClosedPollMaxMs);
}

// Adds up the bytes of a source over windows of at least kRateWindowMs and keeps the highest rate.
// A window of 1500 ms with 3000 bytes gives 2 bytes per ms. The peak does not fall again until
// ResetKVXChannels.
void CTerminalWindow::NoteRead(U32 source, I64 bytes) {
  if (source > kSWOSource) return;
  const I64 now = MonotonicMs();
  // What the first read brings was written before any window began.
  if (m_rateStartMs[source] == 0) {
    m_rateStartMs[source] = now;
    return;
  }
  // A negative count is a read without data and must not lower the sum.
  m_rateBytes[source] += std::max<I64>(bytes, 0);
  const I64 span = now - m_rateStartMs[source];
  if (span < kRateWindowMs) return;
  m_peakRate[source] = std::max(m_peakRate[source], double(m_rateBytes[source]) / double(span));
  m_rateStartMs[source] = now;
  m_rateBytes[source] = 0;
}

void CTerminalWindow::OnVisibilityChanged(bool visible) {
  // A window being opened does not wait out the long pause of a closed one; the pending poll runs
  // at once.
  if (visible && m_updateTimer->isActive() && m_updateTimer->remainingTime() > kPollIntervalMs)
    m_updateTimer->start(0);
  CWindow::OnVisibilityChanged(visible);
}

void CTerminalWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
  // The read's tag tells its completion whether it belongs to the drain under way.
  m_completedReadTag = job && (job->type == JT_READ_KVX || job->type == JT_READ_SWO_TRACE) ? job->input3 : 0;
  // The base class passes the job to the handlers below, whose parameters do not carry the tag. It
  // is therefore kept in a member for the length of this call and cleared afterwards.
  CWindow::OnDeviceJobProcessed(job);
  m_completedReadTag = 0;
}

// A read tagged 5 that completes after EndDrain has moved on to 6 does not count: it may have been
// queued before the target last ran.
bool CTerminalWindow::IsDrainRead() const {
  return m_draining && m_completedReadTag != 0 && m_completedReadTag == m_drainEpoch;
}

// While the core still stands at the reset address it has written nothing since the reset, so what
// arrives is from before it. With clear on reset such output is dropped, as it would reappear in
// the emptied window.
bool CTerminalWindow::IsStaleOutput() const {
  return Var(PREF_TERMINAL_CLEAR_ON_RESET) && m_heldAfterReset &&
         static_cast<U32>(Device()->GetCachedPC()) == m_resetPC;
}

void CTerminalWindow::OnDeviceReadSWOTraceDone(U32 port, U32 maxBytes, I64 bytesRead, U8* data) {
  if (port != kSWOTerminalPort) return;
  // Never more than was asked for, which is the size of the job's buffer.
  const I64 n = bytesRead < static_cast<I64>(maxBytes) ? bytesRead : static_cast<I64>(maxBytes);
  if (m_heldAfterReset) m_swoBytesLast = static_cast<int>(n);
  NoteRead(kSWOSource, n);
  if (n >= kBusyReadBytes) m_readBusy = true;
  if (n <= 0 && IsDrainRead()) m_swoDrained = true;
  // Comes after the bookkeeping, so that dropped output still counts for the pace, the rates and
  // the drain.
  if (IsStaleOutput()) return;
  if (n > 0 && data)
    AddText(QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n)));
}

void CTerminalWindow::OnDeviceReadKVXDone(U32 index, U32 maxBytes, I64 bytesRead, U8* data) {
  // A read may complete after a failure has lowered the channel count; such a channel is no longer
  // of interest.
  if (index >= m_kvxChannels) return;
  const I64 n = bytesRead < static_cast<I64>(maxBytes) ? bytesRead : static_cast<I64>(maxBytes);
  // Summed, since several KVX reads can complete between two ticks.
  if (m_heldAfterReset && n > 0) m_kvxBytesLast += static_cast<int>(n);
  NoteRead(index, n);
  if (n >= kBusyReadBytes) m_readBusy = true;
  if (n <= 0 && IsDrainRead()) m_drainedChannels |= 1u << index;
  if (IsStaleOutput()) return;
  if (n > 0 && data) AddText(EscapeAllBytes(data, static_cast<qsizetype>(n)));
}

// A failure also ends the search for channels: if channel 3 fails on a connected target with
// active KVX, the count becomes 3 and the turn covers 0 to 2. Channel 0 is not cut off this way.
void CTerminalWindow::OnDeviceReadKVXFailed(U32 index, U32) {
  // A start is under way: the device runs queued reads before a start queued ahead of them, and their
  // failures, which arrive before the start's completion, tell nothing about the target's channels.
  if (m_kvxStartsPending > 0) return;
  // The target has no such channel: the turn ends before it until KVX starts again.
  if (index > kKVXTerminalBuffer && index < m_kvxChannels && Device()->IsConnected() &&
      Device()->IsKVXActive())
    m_kvxChannels = index;
  // Nothing more comes from it in this halt.
  if (IsDrainRead() && index < kKVXMaxChannels) m_drainedChannels |= 1u << index;
}

void CTerminalWindow::OnDeviceReadSWOTraceFailed(U32 port, U32) {
  // A failed read counts as empty, or a halted target whose SWO reads fail would be polled without
  // end.
  if (port == kSWOTerminalPort && IsDrainRead()) m_swoDrained = true;
}

void CTerminalWindow::OnDeviceStartKVXDone() {
  // The count is set to 0 on a disconnect, so a late completion must not take it below that.
  if (m_kvxStartsPending > 0) --m_kvxStartsPending;
}

// ---- events ----------------------------------------------------------------------------------------------

void CTerminalWindow::OnProgramReset(U64 pc, bool separator) {
  // Kept for IsStaleOutput, which compares it with the current PC as 32-bit values.
  m_resetPC = static_cast<U32>(pc);
  if (Var(PREF_TERMINAL_CLEAR_ON_RESET))
    Clear();
  else if (separator)
    // Line feeds on both sides: the separator stands on its own line after an unfinished one too.
    AddText(u'\n' + ResetSeparator() + u'\n');
}

void CTerminalWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  if (Var(PREF_TERMINAL_CLEAR_ON_RESET)) Clear();
  UpdateKVXCapture();
  if (mode == CM_ATTACH) {
    // Attaching involves no reset, so the polls must not stop at the idle limit.
    m_heldAfterReset = false;
    StartUpdateTimer();
  }
  Repaint();
  UpdateActions();
}

void CTerminalWindow::OnDeviceDisconnectDone() {
  m_updateTimer->stop();
  m_heldAfterReset = false;
  // The queued jobs went with the connection.
  m_kvxStartsPending = 0;
  if (CorePlugin_IsInitialized()) CSemiHost::GetInstance()->Disable();
  StopKVX();
  StopSWO();
  CWindow::OnDeviceDisconnectDone();
}

void CTerminalWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  m_heldAfterReset = false;
  StartUpdateTimer();
  CWindow::OnDeviceResumeDone(mode);
}

void CTerminalWindow::OnDeviceAboutToResume(RESUME_MODES mode) {
  StartUpdateTimer();
  CWindow::OnDeviceAboutToResume(mode);
}

void CTerminalWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  // Begins a new drain, which collects what the target wrote up to the halt.
  StartUpdateTimer();
  // In the two attach modes semihosting is enabled at a halt, as no download or reset of a normal
  // start does it.
  const I64 connectMode = Var(VAR_CONNECT_MODE);
  if ((connectMode == CM_ATTACH || connectMode == CM_ATTACH_HALT) && CorePlugin_IsInitialized() &&
      !Device()->IsTargetSemihostingActive() && Device()->IsConnected())
    CSemiHost::GetInstance()->Enable();
  CWindow::OnDeviceHaltDone(pc, reason);
}

void CTerminalWindow::OnDeviceStepped(U64 pc) {
  StartUpdateTimer();
  CWindow::OnDeviceStepped(pc);
}

void CTerminalWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  // Set before UpdateSWOCapture, which uses it to decide whether the core speed has to be measured
  // first.
  m_heldAfterReset = mode != RM_RESET_AND_RUN;
  OnProgramReset(pc, mode == RM_RESET_HALT);
  UpdateSWOCapture();
  // The base class is told of a halt with reason HR_RESET. The qualified call goes past this
  // class's own halt handler, which would start the polls and semihosting.
  CWindow::OnDeviceHaltDone(pc, HR_RESET);
}

void CTerminalWindow::OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES) { m_heldAfterReset = false; }

// The symbol's address takes the place of the reset address, so output counts as stale while the
// core stands there.
void CTerminalWindow::OnRunToSymbolDone(U64 pc) { OnProgramReset(pc, true); }

// Until now both updates only queued stops, since they check VAR_STARTUP_COMPLETE; this is where
// requested captures begin.
void CTerminalWindow::OnStartupComplete(U64) {
  UpdateKVXCapture();
  UpdateSWOCapture();
}

void CTerminalWindow::OnDeviceStartSWOTraceFailed(U32, U32, U32) {
  Log_Error(QStringLiteral("failed to activate SWO data capture: ") +
            QString::fromUtf8(Device()->GetErrorMsg(DEVICE_ERR_SWO)));
  if (IsCapturingSWO()) {
    Log_Info(QStringLiteral("SWO inactive"));
    // The capture never ran: the instruction trace it replaced comes back instead of going dark unsaid.
    RestoreTraceSourceBeforeSWO();
  }
  // The source is no longer SWO by now, so this queues a stop and not another start.
  UpdateSWOCapture();
  UpdateActions();
}

void CTerminalWindow::OnDeviceStartKVXFailed() {
  if (m_kvxStartsPending > 0) --m_kvxStartsPending;
  char buffer[512];
  Log_Error(QString::fromUtf8(Msg_Format(MSG_KVX_START_FAILED, buffer, sizeof buffer)));
  if (IsCapturingKVX()) {
    Log_Info(QStringLiteral("KVX inactive"));
    // Cleared before UpdateKVXCapture, which would otherwise queue another start and could fail
    // again in a loop.
    SetVar(VAR_KVX_ENABLED, 0);
  }
  UpdateKVXCapture();
  UpdateActions();
}

// Traps can be caught by breakpoints, which have just been cleared, so semihosting is set up
// again.
void CTerminalWindow::OnDeviceClearAllBPsDone() { RestartSemihosting(); }

// The second half of UpdateSWOCapture's measuring branch: with the core speed known, SWO can
// start.
void CTerminalWindow::OnDeviceMeasureCoreSpeedDone(I64) { RestartSWO(); }

void CTerminalWindow::OnDeviceMeasureCoreSpeedFailed() {
  Log_Error(QString::fromUtf8(Device()->GetErrorMsg(DEVICE_ERR_SWO)));
}

// Silences the three sources before the target's memory is rewritten. The variables stay as they
// are, and OnProgramFileDownloaded restarts from them. During the initial download both leave the
// captures to the startup.
void CTerminalWindow::OnProgramFileAboutToDownload(QString) {
  if (!Var(VAR_INITIAL_PROGRAM_OP_COMPLETE)) return;
  StopKVX();
  if (CorePlugin_IsInitialized()) CSemiHost::GetInstance()->Disable();
  StopSWO();
}

void CTerminalWindow::OnProgramFileDownloaded(QString) {
  if (Var(VAR_INITIAL_PROGRAM_OP_COMPLETE)) {
    RestartKVX();
    RestartSemihosting();
    RestartSWO();
  } else if (Var(VAR_CONNECT_MODE) == CM_DOWNLOAD_RESET && CorePlugin_IsInitialized() &&
             !Device()->IsTargetSemihostingActive() && Device()->IsConnected()) {
    CSemiHost::GetInstance()->Enable();
  }
}

void CTerminalWindow::OnProjectFileAboutToOpen(QString) {
  // The new project starts without a choice made by the program rule.
  m_kvxSetByProgram = false;
  ConfigSemihosting(QString());
  UpdateActions();
}

void CTerminalWindow::OnDebugSnapshotLoaded() {
  RestartSemihosting();
  RestartSWO();
  RestartKVX();
}
