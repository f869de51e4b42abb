/*
 * Shows program output as coloured, time-stamped lines, copies it to an optional log file, and
 * sends typed commands to CCommandConsole. Command output and log messages arrive at PostText,
 * which adds them directly on the GUI thread and otherwise leaves them in a locked queue that
 * AddPostedText empties in slices. AddTextInternal puts the lines into the store, from which the
 * viewer draws and Export reads. The first window built becomes the process's console, and it
 * alone takes posted output and saves the history.
 */
#include "ui/windows/console/console_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/console/console_form.h"

namespace {

enum : int {
  CMD_EDIT_COPY = 19,
  CMD_EDIT_SELECT_ALL = 20,
};

// LoadHistory and SaveHistory share this group path and key, so a change here leaves an already
// stored history unread.
const QStringList kHistoryGroups = {QStringLiteral("AppData"), QStringLiteral("ConsoleWindow")};
const QString kHistoryKey = QStringLiteral("CommandHistory");

// Lines posted from other threads wait here for the GUI thread; the lock also guards the instance pointer
// against a console that goes away while another thread posts.
struct POSTED_LINES {
  std::mutex Mutex;
  CConsoleWindow* Console = nullptr;
  QList<std::pair<QString, int>> Lines;
  // True from the moment a call of AddPostedText is queued until that method finds the queue empty
  // under the lock. While it is true, PostText only appends.
  bool Scheduled = false;
};
POSTED_LINES& Posted() {
  static POSTED_LINES posted;
  return posted;
}
// Read without the lock by GUI-thread callers; written only under it.
std::atomic<CConsoleWindow*> g_instance{nullptr};

// How long one turn of the event loop may spend adding posted lines before other events get their turn.
constexpr qint64 kPostedSliceNs = 5 * 1000 * 1000;

void LogSink(const QString& text, I32 messageClass) { CConsoleWindow::PostText(text, messageClass); }

// The message class doubles as the index of the theme colour. A class outside 0 to 40, or one for
// which the theme has no valid colour, is shown in black.
QColor ClassColor(int msgClass) {
  if (msgClass >= 0 && msgClass <= 40) {
    const QColor color = Util_GetThemeColor(msgClass);
    if (color.isValid()) return color;
  }
  return QColor(Qt::black);
}

}  // namespace

QString Console_GetClassName(int msgClass) {
  switch (msgClass) {
    case CONSOLE_MSG_INFO:
      return QStringLiteral("Info");
    case CONSOLE_MSG_WARNING:
      return QStringLiteral("Warning");
    case CONSOLE_MSG_ERROR:
      return QStringLiteral("Error");
    case CONSOLE_MSG_SCRIPT:
      return QStringLiteral("Script");
    case CONSOLE_MSG_QUORIX:
      return QStringLiteral("Quorix");
    default:
      return QStringLiteral("Standard");
  }
}

QString Console_KeepPrintable(const QString& text) {
  // Printable ASCII, most of any text, skips the category look-up.
  auto dropped = [](QChar ch) {
    // Other_Control covers 0x00 to 0x1F and 0x7F to 0x9F, so a tab stays while escape, carriage
    // return and DEL go. A line feed would go too, which is why AddTextInternal splits the text
    // first.
    return (ch.unicode() < 0x20 || ch.unicode() >= 0x7F) && ch != u'\t' &&
           ch.category() == QChar::Other_Control;
  };
  if (std::none_of(text.begin(), text.end(), dropped)) return text;
  QString kept;
  kept.reserve(text.size());
  for (const QChar ch : text)
    if (!dropped(ch)) kept.append(ch);
  return kept;
}

CConsoleWindow::CConsoleWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("Console"), flags) {
  // SetupForm hands the store to the viewer, so it has to exist before that call.
  m_store = new CTextViewerStore;
  SetupForm();
  CmdTable_RegisterActions(this);
  setContextMenuPolicy(Qt::CustomContextMenu);
  ConnectSignal(this, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(OnContextMenuRequested(QPoint)));
  ConnectSignal(m_actionHelp, SIGNAL(triggered()), this, SLOT(OnActionHelpTriggered()));
  ConnectSignal(m_actionShowTimestamps, SIGNAL(triggered()), this, SLOT(OnActionShowTimestampsTriggered()));
  connect(m_lineEdit, &QLineEdit::returnPressed, this, [this] { OnCommandEntered(m_lineEdit->text()); });
  m_lineEdit->installEventFilter(this);
  SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);

  AddCommandListener(this);
  LoadHistory();
  m_timer.start();
  UpdateActions();

  // Only the first console is the process's console; a second one (tests) stays a plain window.
  CConsoleWindow* expected = nullptr;
  {
    POSTED_LINES& posted = Posted();
    std::lock_guard<std::mutex> lock(posted.Mutex);
    if (g_instance.compare_exchange_strong(expected, this)) posted.Console = this;
  }
  if (g_instance.load() != this) return;
  connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted, this,
          [](const QString& text, int msgClass) { CConsoleWindow::PostText(text, msgClass); });
  // Output is hooked up only after registration, since PostText drops text while no console is
  // registered.
  Log_SetConsoleSink(&LogSink);
}

// The log sink is taken out first, then the target and the waiting lines are dropped under the
// lock, so a later post finds no console and returns. A window that did not become the instance
// leaves the stored history and the log file alone.
CConsoleWindow::~CConsoleWindow() {
  if (g_instance.load() == this) {
    Log_SetConsoleSink(nullptr);
    POSTED_LINES& posted = Posted();
    std::lock_guard<std::mutex> lock(posted.Mutex);
    posted.Console = nullptr;
    posted.Lines.clear();
    posted.Scheduled = false;
    g_instance.store(nullptr);
    SaveHistory();
    ZFile::CloseOutputFile(OUTPUT_FILE_CONSOLE_LOG);
  }
  // The viewer is a child widget and outlives this body, so it must let go of the store before the
  // store is deleted.
  m_viewer->SetStore(nullptr);
  m_store->Clear();
  m_viewer->ResetCursor();
  delete m_store;
}

void CConsoleWindow::SetupForm() {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("ConsoleWindow"));
  resize(868, 494);
  setFocusPolicy(Qt::StrongFocus);

  m_actionHelp = new QAction(this);
  m_actionHelp->setObjectName(QStringLiteral("actionConsoleHelp"));
  m_actionHelp->setIcon(Util_GetIcon(QStringLiteral("quill-help.png")));
  m_actionHelp->setText(QStringLiteral("&List Commands"));
  m_actionHelp->setToolTip(QStringLiteral("List Commands"));
  m_actionHelp->setStatusTip(QStringLiteral("Display Command List"));
  m_actionHelp->setShortcut(QKeySequence(QStringLiteral("Alt+C, Alt+ß")));
  m_actionShowTimestamps = new QAction(this);
  m_actionShowTimestamps->setObjectName(QStringLiteral("actionConsoleShowTimestamps"));
  m_actionShowTimestamps->setCheckable(true);
  m_actionShowTimestamps->setText(QStringLiteral("Ti&mestamps"));
  m_actionShowTimestamps->setToolTip(QStringLiteral("Show Timestamps"));
  m_actionShowTimestamps->setStatusTip(QStringLiteral("Show Timestamps"));

  const CONSOLE_FORM_PARTS parts =
      Console_BuildViewerAndInputLine(this, m_store, "horizontalLayout", "labelArrow");
  m_viewer = parts.viewer;
  m_frameLineEdit = parts.frameLineEdit;
  m_labelArrow = parts.label;
  m_lineEdit = parts.lineEdit;
  addAction(GetForm()->actionWinClear);
  addAction(m_actionHelp);
  addAction(m_actionShowTimestamps);
}

// ---- output -----------------------------------------------------------------------------------------------

CConsoleWindow* CConsoleWindow::GetInstance(QWidget* parent) {
  if (!g_instance.load()) new CConsoleWindow(parent);
  return g_instance.load();
}

bool CConsoleWindow::Exists() { return g_instance.load() != nullptr; }

void CConsoleWindow::PostText(const QString& text, int msgClass) {
  CConsoleWindow* console = g_instance.load(std::memory_order_acquire);
  if (console && QThread::currentThread() == console->thread()) {
    console->AddTextInternal(text, msgClass);
    console->ScrollToBottomLeft();
    console->update();
    return;
  }
  // Another thread: one queued call adds whatever piled up meanwhile, in the order it was posted.
  POSTED_LINES& posted = Posted();
  std::lock_guard<std::mutex> lock(posted.Mutex);
  // Text posted before a console exists or after it has gone is dropped.
  if (!posted.Console) return;
  posted.Lines.append({text, msgClass});
  if (posted.Scheduled) return;
  posted.Scheduled = true;
  CConsoleWindow* target = posted.Console;
  // The lock is held until the call is queued, which keeps the destructor from clearing the target
  // in between. From another thread AutoConnection only queues, so AddPostedText does not run here
  // and meet the held lock.
  QMetaObject::invokeMethod(
      target, [target] { target->AddPostedText(); }, Qt::AutoConnection);
}

// Works through a private batch, m_posted, with m_postedNext as the next line to add. A fresh
// batch is swapped out of the shared queue only when the old one is used up, which keeps the order
// and spares posting threads from waiting while lines are stored. If the time slice ends first,
// batch and position stay for the next call.
void CConsoleWindow::AddPostedText() {
  POSTED_LINES& posted = Posted();
  QElapsedTimer slice;
  slice.start();
  for (;;) {
    if (m_postedNext >= m_posted.size()) {
      m_posted.clear();
      m_postedNext = 0;
      std::lock_guard<std::mutex> lock(posted.Mutex);
      if (posted.Console != this) return;
      if (posted.Lines.isEmpty()) {
        // Cleared under the same lock that saw the queue empty: a thread posting right after finds
        // it false and queues a new call, so its line is not left waiting.
        posted.Scheduled = false;
        break;
      }
      m_posted.swap(posted.Lines);
    }
    const std::pair<QString, int>& line = m_posted[m_postedNext++];
    AddTextInternal(line.first, line.second);
    // The rest waits behind whatever else the event loop has queued meanwhile.
    if ((m_postedNext & 0xFF) == 0 && slice.nsecsElapsed() >= kPostedSliceNs) {
      // The elapsed time is read only after every 256th line of a batch, so a slice can run past 5
      // ms. Scheduled stays true meanwhile. QueuedConnection is needed because within one thread
      // AutoConnection would call back at once instead of yielding.
      QMetaObject::invokeMethod(
          this, [this] { AddPostedText(); }, Qt::QueuedConnection);
      break;
    }
  }
  ScrollToBottomLeft();
  update();
}

// The clock has to count in nanoseconds, as AddTextInternal divides by 1000. An empty one brings
// back the window's own timer.
void CConsoleWindow::SetClock(CLOCK clock) { m_clock = std::move(clock); }

void CConsoleWindow::RestoreText(const QStringList& lines, int msgClass) {
  Clear();
  // False keeps restored lines out of the log file; their stamp is the time of restoring.
  for (const QString& line : lines) AddTextInternal(line, msgClass, false);
  ScrollToBottomLeft();
  update();
}

// Stores one line for each piece between line feeds, all with the same stamp, class and colour.
// For "a\nb" the first pass finds the line feed at 1 and adds "a", then goes on from 2, finds none
// and adds "b". A line feed at the end adds an empty last line.
void CConsoleWindow::AddTextInternal(QString text, int msgClass, bool toLogFile) {
  if (text.isEmpty()) return;
  // Nanoseconds become microseconds: 1500000 is stored as 1500.
  const I64 stamp = (m_clock ? m_clock() : m_timer.nsecsElapsed()) / 1000;
  const QColor color = ClassColor(msgClass);
  const bool logging = toLogFile && ZFile::GetOutputFile(OUTPUT_FILE_CONSOLE_LOG) != nullptr;
  for (qsizetype from = 0;;) {
    const qsizetype end = text.indexOf(u'\n', from);
    const QString part = from == 0 && end < 0 ? text : text.mid(from, end < 0 ? -1 : end - from);
    QString shown = Console_KeepPrintable(part);
    m_store->Append(new CFormattedTextLineConsole(std::move(shown), color, stamp, msgClass));
    if (logging) {
      // The log gets the piece as it was posted, control characters included; only the shown text
      // is stripped.
      const QByteArray bytes = part.toUtf8() + '\n';
      ZFile::WriteOutputFile(OUTPUT_FILE_CONSOLE_LOG, bytes.constData(), bytes.size());
    }
    if (end < 0) break;
    from = end + 1;
  }
}

void CConsoleWindow::ScrollToBottomLeft() {
  // The ranges must take in the new lines first, or maximum would still be the old last position.
  m_viewer->UpdateScrollBars();
  m_viewer->GetScrollBarX()->setValue(m_viewer->GetScrollBarX()->minimum());
  m_viewer->GetScrollBarY()->setValue(m_viewer->GetScrollBarY()->maximum());
}

void CConsoleWindow::Update() {
  m_viewer->Refresh();
  m_viewer->GetCanvas()->update();
}

void CConsoleWindow::Clear() {
  m_store->Clear();
  m_viewer->ResetCursor();
  m_viewer->UpdateScrollBars();
  m_viewer->Refresh();
}

QString CConsoleWindow::GetText() { return m_store->GetAllText(); }

// Only what the user selected: without a selection the viewer gives its current line, the last command,
// which the find commands would take for the text to search.
QString CConsoleWindow::GetSelectedText() {
  return m_viewer->HasSelection() ? m_viewer->GetSelectedText() : QString();
}

void CConsoleWindow::SelectAll() { m_viewer->SelectAll(); }

void CConsoleWindow::UnselectAll() {
  m_viewer->ClearSelection();
  Update();
}

void CConsoleWindow::CancelOperation() { UnselectAll(); }

bool CConsoleWindow::IsEscapeKeyOpActive() { return m_viewer->HasSelection(); }

QString CConsoleWindow::GetClearAllPostfix() { return QStringLiteral("Console"); }

void CConsoleWindow::SetFont(int role, QFont& font) {
  if (role == FONT_APP_MONO) m_viewer->SetFont(font);
}

void CConsoleWindow::SetColor(int, QColor&) {
  // Stored lines keep the colour they were added with; new lines read the theme.
}

void CConsoleWindow::SetLogFile(QString path) {
  if (path.isEmpty()) {
    ZFile::CloseOutputFile(OUTPUT_FILE_CONSOLE_LOG);
    return;
  }
  // Any result but 1 counts as a failed open. AddTextInternal looks for the output file with each
  // text, so a change applies from the next one.
  if (ZFile::OpenOutputFile(OUTPUT_FILE_CONSOLE_LOG, path.toUtf8().constData()) != 1)
    ZFile::CloseOutputFile(OUTPUT_FILE_CONSOLE_LOG);
}

bool CConsoleWindow::Export(QString path, QString&) {
  QStringList records;
  records.reserve(m_store->GetLineCount() + 1);
  records.append(QStringLiteral("LineNo,Class,RawTimeStamp,TimeStamp,Text"));
  for (I32 i = 0; i < m_store->GetLineCount(); ++i) {
    // The cast relies on AddTextInternal storing no other line type; a new kind of line in this
    // store would need a check here.
    const auto* line = static_cast<const CFormattedTextLineConsole*>(m_store->GetLineObject(i));
    QString text;
    line->GetText(&text, nullptr);
    // The whole 64-bit count: a 32-bit one would start again from 0 after 71.6 minutes.
    records.append(QString::number(i + 1) + u',' + Util_QuoteCsvField(Console_GetClassName(line->m_MsgKind)) +
                   u',' +
                   QString::number(line->GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).toLongLong()) +
                   u',' + Util_QuoteCsvField(line->GetAttribute(CFormattedTextLine::ATTR_PREFIX).toString()) +
                   u',' + Util_QuoteCsvField(text));
  }
  return ZFile::WriteText(path, records.join(u'\n'), nullptr, true) >= 0;
}

bool CConsoleWindow::IsEmpty() { return m_store->GetLineCount() == 0; }

// ---- window ----------------------------------------------------------------------------------------------

void CConsoleWindow::ShowTimestamps(bool show) {
  // setChecked emits toggled but not triggered, so this does not run
  // OnActionShowTimestampsTriggered again.
  m_actionShowTimestamps->setChecked(show);
  if (m_store->m_PrefixFlag == (show ? 1 : 0)) return;
  m_store->m_PrefixFlag = show ? 1 : 0;
  m_viewer->Refresh();
}

void CConsoleWindow::UpdateActions() {
  if (m_actionShowTimestamps) ShowTimestamps(App_GetSysVarValue(PREF_SHOW_TIMESTAMPS_CONSOLE, 0) != 0);
  CWindow::UpdateActions();
}

void CConsoleWindow::OnSysVarChanged(int id, I64 value) {
  if (id == PREF_SHOW_TIMESTAMPS_CONSOLE) ShowTimestamps(value != 0);
  CWindow::OnSysVarChanged(id, value);
}

void CConsoleWindow::OnActionShowTimestampsTriggered() {
  // Qt flips a checkable action before it emits triggered, so this is already the new state.
  const bool show = m_actionShowTimestamps->isChecked();
  ShowTimestamps(show);
  App_EditPreference(PREF_SHOW_TIMESTAMPS_CONSOLE, show ? 1 : 0, true, true);
}

void CConsoleWindow::OnActionHelpTriggered() { CmdTable_TriggerCommand(CMD_ID_HELP_COMMANDS); }

void CConsoleWindow::OnVisibilityChanged(bool visible) {
  if (visible) {
    Update();
    ScrollToBottom();
  }
  CWindow::OnVisibilityChanged(visible);
}

// A mouse request opens at the pointer. Any other goes to the text cursor if the viewer has the
// focus, and otherwise to the caret of the input line. Positions are in this window's coordinates,
// and a null event gives the origin.
QPoint CConsoleWindow::GetContextMenuPos(QContextMenuEvent* event) {
  if (!event) return QPoint();
  if (event->reason() == QContextMenuEvent::Mouse) return mapFromGlobal(event->globalPos());
  if (m_viewer->hasFocus() || m_viewer->GetCanvas()->hasFocus()) {
    const QRect cursor = m_viewer->GetCursorRect();
    return m_viewer->GetCanvas()->mapTo(this, cursor.bottomRight());
  }
  const QRect caret = m_lineEdit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  return m_lineEdit->mapTo(this, QPoint(caret.x(), 0));
}

void CConsoleWindow::OnContextMenuRequested(QPoint pos) {
  QWidget* canvas = m_viewer->GetCanvas();
  const QPoint onCanvas = canvas->mapFrom(this, pos);
  if (!canvas->rect().contains(onCanvas)) return;
  CPopupMenu menu(this);
  for (int id : {CMD_EDIT_COPY, CMD_EDIT_SELECT_ALL})
    if (QAction* action = CmdTable_GetAction(id)) menu.addAction(action);
  menu.addSeparator();
  menu.addAction(GetForm()->actionWinClear);
  menu.addSeparator();
  menu.addAction(m_actionHelp);
  menu.addSeparator();
  menu.addAction(m_actionShowTimestamps);
  menu.addSeparator();
  menu.addAction(GetForm()->actionWinExport);
  // Brings the check mark and the action states up to date before the menu shows them.
  UpdateActions();
  CPopupMenu::ExecAt(&menu, mapToGlobal(pos));
}

// ---- command line -----------------------------------------------------------------------------------------

bool CConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_lineEdit && event->type() == QEvent::KeyPress)
    return OnInputFieldKeyPressed(static_cast<QKeyEvent*>(event));
  return CWindow::eventFilter(watched, event);
}

// Entry 0 is the newest command, and position -1 means that none is being browsed. True swallows
// the key; false lets the line edit handle it as well.
bool CConsoleWindow::OnInputFieldKeyPressed(QKeyEvent* event) {
  const int n = static_cast<int>(m_history.size());
  int& c = m_historyPos;
  switch (event->key()) {
    case Qt::Key_Up:
      if (n > 0) {
        // Up goes to older entries and wraps: with 3 entries, -1 leads to 0, then 1, 2 and 0
        // again.
        c = (c < 0 || c >= n - 1) ? 0 : c + 1;
        m_lineEdit->setText(m_history[c]);
      }
      return false;
    case Qt::Key_Down:
      if (n > 0) {
        // Down runs the other way: with 3 entries, -1 or 0 leads to 2, the oldest, then 1 and 0.
        c = (c <= 0 || c > n) ? n - 1 : c - 1;
        m_lineEdit->setText(m_history[c]);
      }
      return false;
    case Qt::Key_Escape:
      m_viewer->setFocus();
      return true;
    default:
      // Return and Enter run the line through the input line's returnPressed.
      return false;
  }
}

void CConsoleWindow::OnCommandEntered(QString text) {
  m_historyPos = -1;
  // Removing earlier copies first keeps entries unique and makes room, so repeating a command from
  // a full history does not push out the oldest one. With b, a stored, entering a gives a, b.
  m_history.removeAll(text);
  if (m_history.size() >= kMaxHistory) m_history.removeLast();
  m_history.prepend(text);
  m_lineEdit->clear();
  if (text.isEmpty())
    PostText(text, CONSOLE_MSG_STANDARD);
  else
    ExecuteCommand(text);
}

int CConsoleWindow::ExecuteCommand(QString text) {
  // Printed output does not come back through this call; CCommandConsole emits LinePrinted, which
  // the constructor tied to PostText.
  return CCommandConsole::GetInstance()->ExecuteCommand(text);
}

void CConsoleWindow::PrintCommandHelp() { CCommandConsole::GetInstance()->PrintCommandHelp(); }

void CConsoleWindow::PrintCommandDisabled(QString text) {
  CCommandConsole::GetInstance()->PrintCommandDisabled(text);
}

void CConsoleWindow::AddCommandListener(CWindow* window) {
  CCommandConsole::GetInstance()->AddCommandListener(window);
}

void CConsoleWindow::RemoveCommandListener(CWindow* window) {
  CCommandConsole::GetInstance()->RemoveCommandListener(window);
}

void CConsoleWindow::OnActionTriggered(QAction* action) {
  CCommandConsole::GetInstance()->OnActionTriggered(action);
}

void CConsoleWindow::OnActionPerformed(QAction* action) {
  CCommandConsole::GetInstance()->OnActionPerformed(action);
}

void CConsoleWindow::LoadHistory() {
  m_historyPos = -1;
  const QVariant value = AppData_GetValue(kHistoryGroups, kHistoryKey);
  if (value.typeId() == QMetaType::QString) {
    // The older "#"-joined form; an empty text is an empty history.
    const QString joined = value.toString();
    // The text "a#b" gives the entries a and b. Without the check, an empty text would split into
    // one empty entry.
    m_history = joined.isEmpty() ? QStringList() : joined.split(u'#');
  } else {
    // Takes a plain string list as well as the typed list that SaveHistory writes for a single
    // entry; an invalid value gives an empty history. The oldest entries stand last, so the
    // trimming below drops those.
    m_history = value.toStringList();
  }
  while (m_history.size() > kMaxHistory) m_history.removeLast();
}

void CConsoleWindow::SaveHistory() const {
  // The settings file reads a one-entry string list back as a plain text, which would be taken for the older
  // "#"-joined form; a one-entry list is therefore kept as a typed value list.
  if (m_history.size() == 1)
    AppData_SetValue(kHistoryGroups, kHistoryKey, QVariantList{m_history.first()});
  else
    AppData_SetValue(kHistoryGroups, kHistoryKey, m_history);
}
