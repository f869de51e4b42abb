/*
 * Shows an RTOS plug-in's tasks as tables and lets the user look at the registers of a task that
 * is not running. UpdatePage has the script or the native plug-in refill the tables, then finds
 * the executing row. Activating a row goes through DoActivateTask, which collects the task's
 * registers into a frame table, starts the call stack from it and queues the new position to the
 * device. g_activeTaskId records whose context is shown; 0 means the CPU's own, and a halt or step
 * goes back to that.
 */
#include "ui/windows/plugins/rtos_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTreeView>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "foundation/text_utils.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_job.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"

namespace {

CRTOSWindow* g_instance = nullptr;
// Kept outside the window object, so it can be read and reset with no RTOS window open. 0 stands
// for the CPU's own context.
U32 g_activeTaskId = 0;
CRTOSWindow::REGISTER_NAME_SOURCE g_registerNames = nullptr;

const QString kTaskList = QStringLiteral("Task List");

// Made on first use: a pixmap needs the GUI application, which static objects precede.
QPixmap* g_squares = nullptr;
QPixmap* g_triangles = nullptr;
bool g_iconsBuilt = false;

const QPixmap& NullPixmap() {
  static const QPixmap null;
  return null;
}

// Position gives the meaning: the first pattern finds the state column by its header, the next
// three classify the cell text. They are regular expressions, not wildcards, so Ready* is Read
// followed by any number of y.
QList<QRegularExpression> DefaultPatterns() {
  QList<QRegularExpression> list;
  for (const char* p : {"State|Status", "Ready*", "Running|Executing", "Waiting*"})
    list.append(QRegularExpression(QLatin1String(p)));
  return list;
}

QPixmap MakeIcon(const QColor& fill, bool triangle) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(Qt::gray, 1));
  p.setBrush(fill);
  if (triangle) {
    QPainterPath path;
    path.moveTo(3.5, 2.5);
    path.lineTo(13.5, 8);
    path.lineTo(3.5, 13.5);
    path.closeSubpath();
    p.drawPath(path);
  } else {
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
  }
  return pixmap;
}

bool TargetRunning() {
  const CDevice* device = CDevice::GetInstance();
  return device->IsConnected() && !device->IsHaltedFlag();
}

void QueueExecState(U64 pc, U8 pcStatus, U64 sp, U8 spStatus) {
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_SET_EXEC_STATE;
  job.input1 = pc;
  job.input2 = pcStatus;
  job.input3 = sp;
  job.input4 = spStatus;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
}

// The task list view's current index at a model row (through the sort proxy), its icons repainted.
void ShowCurrentRow(CPluginWindow* window, QTreeView* tasks, int row) {
  CPluginDataModel* model = window->GetModel(tasks->objectName());
  QModelIndex index = model ? model->index(row, 0) : QModelIndex();
  if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(tasks->model())) index = proxy->mapFromSource(index);
  tasks->setCurrentIndex(index);
  if (model) model->RefreshAll();
}

}  // namespace

// ---- task model ---------------------------------------------------------------------------------------

CTaskDataModel::CTaskDataModel(QTreeView* view, bool taskList)
    : CPluginDataModel(view), m_taskList(taskList) {}

CTaskDataModel::~CTaskDataModel() = default;

void CTaskDataModel::SetStatePatterns(const QList<QRegularExpression>& patterns) {
  m_patterns.clear();
  // Copies, since the options are changed: plug-in patterns match without regard to case even when
  // they do not ask for it.
  for (QRegularExpression p : patterns) {
    p.setPatternOptions(p.patternOptions() | QRegularExpression::CaseInsensitiveOption);
    m_patterns.append(p);
  }
  RefreshAll();
}

// The first header with a match anywhere in it wins: with Name, Priority, State the default
// pattern gives 2. An empty pattern would match any header, so it counts as no state column. The
// search is repeated on each call, so columns may come after the patterns.
int CTaskDataModel::FindStateColumn() const {
  if (m_patterns.isEmpty() || m_patterns.first().pattern().isEmpty() || !m_patterns.first().isValid())
    return -1;
  for (int c = 0; c < m_headers.size(); ++c)
    if (m_patterns.first().match(m_headers.at(c)).hasMatch()) return c;
  return -1;
}

int CTaskDataModel::GetStateClass(int row) const {
  const int col = FindStateColumn();
  if (col < 0) return RTOS_STATE_OTHER;
  const QString state = GetValue(row, col);
  // The patterns are tried in order and the first match wins, at any place in the text. With the
  // default patterns "Waiting" fails 1 and 2, matches 3 and gives class 2.
  for (int i = 1; i <= 3; ++i) {
    // A missing or empty pattern classifies nothing.
    if (i >= m_patterns.size() || m_patterns.at(i).pattern().isEmpty() || !m_patterns.at(i).isValid())
      continue;
    if (m_patterns.at(i).match(state).hasMatch()) return i - 1;
  }
  return RTOS_STATE_OTHER;
}

// In the task list the current row's first cell gets the triangle, a cell under a header reading
// exactly State or Status the coloured square, and other cells the base class's icon. Rows are
// model rows.
const QPixmap& CTaskDataModel::GetIcon(int row, int col) const {
  if (!m_taskList) return CPluginDataModel::GetIcon(row, col);
  // Exists comes first because GetInstance would create the window.
  if (col == 0 && CRTOSWindow::Exists() && CRTOSWindow::GetInstance()->GetCurrentRow() == row &&
      row < rowCount())
    return CRTOSWindow::GetStateTriangle(m_patterns.isEmpty() ? RTOS_STATE_OTHER : GetStateClass(row));
  const QString header = m_headers.value(col);
  if ((header == QLatin1String("Status") || header == QLatin1String("State")) && !m_patterns.isEmpty() &&
      FindStateColumn() >= 0 && row >= 0 && row < rowCount())
    return CRTOSWindow::GetStateSquare(GetStateClass(row));
  return CPluginDataModel::GetIcon(row, col);
}

// ---- window -------------------------------------------------------------------------------------------

CRTOSWindow::CRTOSWindow(QWidget* parent) : CPluginWindow(parent, QStringLiteral("RTOS")) {
  if (!g_instance) g_instance = this;
  setFocusPolicy(Qt::NoFocus);
  BuildStateIcons();
}

CRTOSWindow::~CRTOSWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CRTOSWindow* CRTOSWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CRTOSWindow(parent);
  return g_instance;
}

bool CRTOSWindow::Exists() { return g_instance != nullptr; }

void CRTOSWindow::SetRegisterNameSource(REGISTER_NAME_SOURCE source) { g_registerNames = source; }
CRTOSWindow::REGISTER_NAME_SOURCE CRTOSWindow::GetRegisterNameSource() { return g_registerNames; }

// A script's own name goes before the native plug-in's, and RTOS is the last resort. The list view
// handle is hashed from this, so it changes with the plug-in's name.
QString CRTOSWindow::GetDisplayName() {
  if (CJavaScriptManager::Instance()->IsTypeLoaded(SCRIPT_PLUGIN_RTOS))
    if (const CJavaScript* script = CJavaScriptManager::Instance()->GetRTOSScript())
      if (script->IsValid() && !script->GetDisplayName().isEmpty()) return script->GetDisplayName();
  const QString native = OSPlugin_GetLoadedName();
  return native.isEmpty() ? QStringLiteral("RTOS") : native;
}

U32 CRTOSWindow::GetListViewHandle() { return Util_HashString(GetDisplayName()); }

bool CRTOSWindow::IsMatched(QString name) {
  return Util_UnquoteString(name) == QLatin1String("OS") || CPluginWindow::IsMatched(name);
}

bool CRTOSWindow::IsPluginLoaded() {
  return CJavaScriptManager::Instance()->IsTypeLoaded(SCRIPT_PLUGIN_RTOS) ||
         !OSPlugin_GetLoadedName().isEmpty();
}

bool CRTOSWindow::IsEmpty() { return !IsPluginLoaded(); }

QString CRTOSWindow::GetEmptyWindowText(DEBUG_STATES state) {
  return IsPluginLoaded() ? CPluginWindow::GetEmptyWindowText(state)
                          : QStringLiteral("No RTOS plug-in loaded");
}

// ---- pages

int CRTOSWindow::NewPage(const QString& name, bool defaultColumns) {
  return CreatePage(name, defaultColumns, name == kTaskList);
}

int CRTOSWindow::CreatePage(const QString& name, bool defaultColumns, bool taskList) {
  if (GetView(name)) {
    SelectPage(name);
    return -1;
  }
  if (!GetSplitter()) return -1;
  auto* view = new CTreeView(GetSplitter(), true);
  auto* model = new CTaskDataModel(view, taskList);
  // AddPage makes the new page current, so the pattern and column calls below act on it. It is
  // also counted by now, so AddColumn does not set out to create a task list again.
  const int result = AddPage(name, view, model);
  SetStateColors(DefaultPatterns());
  if (defaultColumns && GetNumColumns() == 0) {
    AddColumn(QStringLiteral("Name"));
    AddColumn(QStringLiteral("Priority"));
    AddColumn(QStringLiteral("State"));
    // Sorting by number puts priority 10 after 9; as text it would come before 2. The column is
    // looked up by name, so it must exist already.
    SetSortByNumber(QStringLiteral("Priority"), true);
  }
  return result;
}

int CRTOSWindow::AddColumn(const QString& name) {
  // The first column a plug-in adds makes the task list.
  if (GetNumPages() == 0) {
    CreatePage(kTaskList, false, true);
    SetPageVisible(kTaskList, true);
  }
  return CPluginWindow::AddColumn(name);
}

void CRTOSWindow::HostSelectFirstPage() {
  if (QTreeView* first = GetFirstPageView()) SelectPage(first->objectName());
}

// A plug-in may name its pages differently; the first one it made then serves as the task list.
QTreeView* CRTOSWindow::GetTaskListView() {
  if (QTreeView* view = GetView(kTaskList)) return view;
  return GetFirstPageView();
}

// The list follows the order of DefaultPatterns: state header, ready, running, waiting. A shorter
// list leaves the later classes without a match.
void CRTOSWindow::HostSetStateColors(const QStringList& patterns) {
  QList<QRegularExpression> list;
  for (const QString& p : patterns) list.append(QRegularExpression(p));
  SetStateColors(list);
}

void CRTOSWindow::SetStateColors(const QList<QRegularExpression>& patterns) {
  auto* model = qobject_cast<CTaskDataModel*>(GetCurrentModel());
  if (!model) return;
  model->SetStatePatterns(patterns);
  BuildStateIcons();
}

void CRTOSWindow::SetColor(int role, QColor& color) {
  CPluginWindow::SetColor(role, color);
  BuildStateIcons();
  Repaint();
}

// ---- icons

QColor CRTOSWindow::GetStateColor(int stateClass) {
  QColor c;
  switch (stateClass) {
    case RTOS_STATE_READY:
      c = Util_GetThemeColor(COLOR_PC_INACTIVE);
      break;
    case RTOS_STATE_RUNNING:
      c = Util_GetThemeColor(COLOR_PC_ACTIVE);
      break;
    case RTOS_STATE_WAITING:
      c = QColor::fromRgba(0xFFFFAAAAu);
      break;
    default:
      c = Util_GetThemeColor(COLOR_CALL_SITE_ACTIVE);
      break;
  }
  c.setAlpha(255);
  return c;
}

void CRTOSWindow::BuildStateIcons() {
  // Pixmaps need the GUI application; without one the icons stay null.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // Allocated once and then assigned in place, because GetStateSquare and GetStateTriangle hand
  // out references to the elements. The four entries are classes 0 to 3.
  if (!g_squares) {
    g_squares = new QPixmap[4];
    g_triangles = new QPixmap[4];
  }
  for (int i = 0; i < 4; ++i) {
    g_squares[i] = MakeIcon(GetStateColor(i), false);
    g_triangles[i] = MakeIcon(GetStateColor(i), true);
  }
  g_iconsBuilt = true;
}

const QPixmap& CRTOSWindow::GetStateSquare(int stateClass) {
  return g_iconsBuilt && stateClass >= 0 && stateClass < 4 ? g_squares[stateClass] : NullPixmap();
}

const QPixmap& CRTOSWindow::GetStateTriangle(int stateClass) {
  return g_iconsBuilt && stateClass >= 0 && stateClass < 4 ? g_triangles[stateClass] : NullPixmap();
}

// ---- refresh

void CRTOSWindow::UpdateEmptyState() {
  // A plug-in loaded or gone: the tables or the empty window's text take the window's place.
  if (IsPluginLoaded() == m_hadPlugin) return;
  m_hadPlugin = !m_hadPlugin;
  emit ContentChanged();
}

void CRTOSWindow::UpdatePage(bool force) {
  // Handles belong to one filling of the table, so they go before the plug-in is called; it must
  // set them again during its update.
  m_taskHandles.clear();
  if (force || IsVisible()) {
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    if (scripts->IsTypeLoaded(SCRIPT_PLUGIN_RTOS)) {
      CJavaScript* script = scripts->GetRTOSScript();
      // A script is not called while the target runs; the tables then keep their last contents.
      if (script && script->IsValid() && !TargetRunning())
        script->CallFunction(SCRIPT_CB_RTOS_UPDATE, QStringList(), nullptr);
    } else if (!QCoreApplication::closingDown()) {
      OSPlugin_CallUpdate(GetUserData());
    }
  }
  CPluginWindow::UpdatePage(force);
  QTreeView* tasks = GetTaskListView();
  if (tasks) {
    m_idColumn = FindColumn(QStringLiteral("ID"));
    m_nameColumn = FindColumn(QStringLiteral("Name"));
    m_stateColumn = FindColumn(QStringLiteral("Status"));
    if (m_stateColumn < 0) m_stateColumn = FindColumn(QStringLiteral("State"));
  }
  // Needs the handles and the state column from above. A refresh moves the current row back to the
  // executing task; GetTasks corrects that afterwards when another task's context is shown.
  m_executingRow = FindExecutingTask();
  m_currentRow = m_executingRow;
  if (tasks) ShowCurrentRow(this, tasks, m_currentRow);
}

int CRTOSWindow::FindExecutingTask() {
  // A script marks the running task by giving it no handle: its registers are the CPU's.
  for (auto it = m_taskHandles.cbegin(); it != m_taskHandles.cend(); ++it)
    if (it.value() == 0 || it.value() == -1) return it.key();
  if (m_stateColumn < 0) return -1;
  const int rows = GetNumRows();
  for (int row = 0; row < rows; ++row) {
    const QString state = GetValue(row, m_stateColumn);
    if (state.compare(QLatin1String("Executing"), Qt::CaseInsensitive) == 0 ||
        state.compare(QLatin1String("Running"), Qt::CaseInsensitive) == 0)
      return row;
  }
  return -1;
}

// The ID column is read as hexadecimal, so "1A" gives 26. Without a readable ID the row number
// plus one is used: row 0 becomes 1, because 0 means that no task is active.
RTOS_TASK_INFO CRTOSWindow::GetTaskInfo(int row) {
  RTOS_TASK_INFO info;
  bool ok = false;
  const U32 id = m_idColumn >= 0 ? GetValue(row, m_idColumn).trimmed().toUInt(&ok, 16) : 0;
  info.Id = ok ? id : static_cast<U32>(row + 1);
  info.Handle = m_taskHandles.value(row, 0);
  if (m_nameColumn >= 0) info.Name = GetValue(row, m_nameColumn);
  if (m_stateColumn >= 0) info.State = GetValue(row, m_stateColumn);
  return info;
}

void CRTOSWindow::SetTaskHandle(int row, int handle) { m_taskHandles.insert(row, handle); }

// Part of a call in progress: GetTaskRegsFromScript empties this list, calls the script and then
// reads what was left here.
void CRTOSWindow::SetActiveTaskRegs(const QList<U32>& values) { m_activeTaskRegs = values; }

// ---- task context

U32 CRTOSWindow::GetActiveTaskId() { return g_activeTaskId; }

// Returns -1 when no task is active, 3 when the register has no slot, and otherwise the status
// byte kept with the value, 0 for a known one.
I32 CRTOSWindow::ReadTaskContextReg(U32 reg, U32 size, U64* value) {
  if (g_activeTaskId == 0) return -1;
  const CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(0, 0);
  if (!cell || !cell->pValues || !cell->pStatus || reg >= cell->RegCount) return 3;
  U64 v = 0;
  std::memcpy(&v, cell->pValues + static_cast<size_t>(reg) * cell->ValueWidth,
              std::min<U32>(8, cell->ValueWidth));
  // Cuts the value to the size asked for: size 4 keeps the low 32 bits. Size 8 is left out because
  // shifting a 64-bit number by 64 is undefined.
  if (size < 8) v &= (U64(1) << (8 * size)) - 1;
  if (value) *value = v;
  return cell->pStatus[reg];
}

bool CRTOSWindow::GetTasks(U32* runningId, QList<QPair<QString, U32>>* rows) {
  if (!g_instance) return false;
  CRTOSWindow* w = g_instance;
  const U32 activeId = g_activeTaskId;
  w->UpdatePage(true);
  // Another window asking for the tasks is no refresh of the user's: the task whose context is shown stays
  // the current row, or the list would mark the executing task beside the activated task's registers.
  if (activeId != 0 && activeId == g_activeTaskId) {
    for (int row = 0; row < w->GetNumRows(); ++row) {
      if (w->GetTaskInfo(row).Id != activeId) continue;
      w->m_currentRow = row;
      if (QTreeView* tasks = w->GetTaskListView()) ShowCurrentRow(w, tasks, row);
      break;
    }
  }
  if (runningId) *runningId = w->m_executingRow >= 0 ? w->GetTaskInfo(w->m_executingRow).Id : 0;
  if (rows) {
    rows->clear();
    for (int row = 0; row < w->GetNumRows(); ++row) {
      const RTOS_TASK_INFO info = w->GetTaskInfo(row);
      rows->append({info.Name, info.Id});
    }
  }
  return true;
}

// Prepares the core's spare table for a new set of registers: values and unwind rules become zero,
// statuses 3. A register the caller does not fill keeps status 3.
CORE_FRAME_REGS* CRTOSWindow::ResetRegisterTable() {
  CORE_FRAME_REGS* table = Core::GetSpareFrameRegs();
  if (!table || !table->pValues || !table->pStatus || table->RegCount == 0) return nullptr;
  std::memset(table->pValues, 0, static_cast<size_t>(table->RegCount) * table->ValueWidth);
  std::memset(table->pStatus, 3, table->RegCount);
  if (table->paRules) std::memset(table->paRules, 0, sizeof(CORE_UNWIND_RULE) * table->RegCount);
  return table;
}

void CRTOSWindow::ActivateTask(int row) {
  if (g_instance)
    g_instance->DoActivateTask(row);
  else if (row < 0)
    g_activeTaskId = 0;
}

void CRTOSWindow::DoActivateTask(int row) {
  // A negative row asks for the CPU's context. The executing task has the same one, as its
  // registers are still in the CPU.
  if (row < 0 || row == m_executingRow) {
    RestoreCpuContext();
    return;
  }
  // contains must be tested as well: value() gives 0 for a row without a handle, which would pass
  // for the running task.
  if (m_taskHandles.contains(row) && (m_taskHandles.value(row) == 0 || m_taskHandles.value(row) == -1)) {
    RestoreCpuContext();
    return;
  }
  const U32 id = GetTaskInfo(row).Id;
  CORE_FRAME_REGS* table = nullptr;
  int result = GetTaskRegsFromScript(row, &table);
  if (result < 0) result = GetTaskRegs(id, &table);
  if (result != 0 || !table) return;
  // While the target runs the registers are read but the context stays: the task may have moved on.
  if (TargetRunning()) return;
  // Set only once the registers are there, so a failed read leaves the earlier task ID standing.
  g_activeTaskId = id;
  ShowTaskPosition(table);
}

void CRTOSWindow::ShowTaskPosition(const CORE_FRAME_REGS* table) {
  CCallStack* stack = CCallStack::GetInstance();
  // Frame 0 must be built from the table first; its PC and SP are then what the device is told.
  stack->InitTopFrame(const_cast<CORE_FRAME_REGS*>(table));
  const CCallFrame& top = stack->GetFrame(0, 0);
  QueueExecState(top.PC, top.PCStatus, top.SP, top.SPStatus);
}

int CRTOSWindow::GetTaskRegsFromScript(int row, CORE_FRAME_REGS** table) {
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  if (!scripts->IsTypeLoaded(SCRIPT_PLUGIN_RTOS)) return -1;
  CJavaScript* script = scripts->GetRTOSScript();
  if (!script || !script->IsValid()) return -1;
  m_activeTaskRegs.clear();
  const int result = script->CallFunction(SCRIPT_CB_RTOS_SETACTIVETASK, {QString::number(row)}, nullptr);
  if (result < 0) return result;
  CORE_FRAME_REGS* regs = ResetRegisterTable();
  if (!regs) return -1;
  // Values beyond the table's slots are dropped.
  const int n = std::min<int>(m_activeTaskRegs.size(), int(regs->RegCount));
  for (int i = 0; i < n; ++i) {
    const U32 v = m_activeTaskRegs.at(i);
    // The script's values have 32 bits; the table was zeroed, so the upper part of a wider slot
    // reads 0. Value i goes to slot i, so the script must keep the table's order.
    std::memcpy(regs->pValues + static_cast<size_t>(i) * regs->ValueWidth, &v, sizeof v);
    regs->pStatus[i] = 0;
  }
  *table = regs;
  return 0;
}

int CRTOSWindow::GetTaskRegs(U32 id, CORE_FRAME_REGS** table) {
  if (!Core::IsInitialized()) return -1;
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  QStringList names;
  for (U32 i = 0; i < info.RegCount; ++i) names.append(g_registerNames ? g_registerNames(i) : QString());
  const U32 numRegs = std::min<U32>(U32(names.size()), info.RegCount);
  CORE_FRAME_REGS* regs = ResetRegisterTable();
  if (!regs) return -1;
  char core[64] = {};
  if (const auto getCoreName = Core::GetPluginAPI().pfGetCoreName) {
    // A failed call leaves an empty name, and the last byte is forced to 0 so that the text ends
    // within the buffer.
    if (getCoreName(CDevice::GetInstance()->GetCoreId(), core, sizeof core) != 0) core[0] = 0;
    core[sizeof core - 1] = 0;
  }
  const QByteArray joined = names.join(QLatin1Char(',')).toUtf8();
  // The plug-in fills one slot per core register; the table holds only the registers unwinding uses.
  std::vector<U8> values(static_cast<size_t>(info.RegCount) * 8, 0);
  std::vector<U8> status(info.RegCount, 3);
  const int result =
      OSPlugin_GetTaskRegs(id, core, values.data(), status.data(), joined.constData(), numRegs);
  if (result != 0) return -1;
  const U32 n = std::min<U32>(info.RegCount, regs->RegCount);
  for (U32 i = 0; i < n; ++i) {
    // The plug-in's buffer has 8 bytes per register whatever the slot width: register 3 is read
    // from offset 24. Any status other than 0 is stored as 1.
    std::memcpy(regs->pValues + static_cast<size_t>(i) * regs->ValueWidth, values.data() + 8 * i,
                std::min<U32>(8, regs->ValueWidth));
    regs->pStatus[i] = status[i] == 0 ? 0 : 1;
  }
  *table = regs;
  return 0;
}

// With a device connected, a job with PC and SP marked as failed is queued and no table is filled.
// Without one the registers come from the cache, so leaving a task works offline too.
void CRTOSWindow::RestoreCpuContext() {
  CDevice* device = CDevice::GetInstance();
  if (device->IsConnected()) {
    g_activeTaskId = 0;
    QueueExecState(0, EXEC_STATE_FAILED, 0, EXEC_STATE_FAILED);
    return;
  }
  if (!Core::IsInitialized()) return;
  CORE_FRAME_REGS* regs = ResetRegisterTable();
  if (!regs) return;
  const auto cached = DataManager_GetCacheHooks().GetRegCacheValue;
  for (U32 i = 0; i < regs->RegCount; ++i) {
    const U32 probe = Core::GetProbeRegIndex(i);
    U64 v = 0;
    // A register counts as known only if the probe has an index for it, a cache hook is installed
    // and the read succeeds; the others get status 1.
    const bool known = probe != ~0u && cached && cached(probe, &v) == 0;
    if (known) std::memcpy(regs->pValues + static_cast<size_t>(i) * regs->ValueWidth, &v, 8);
    regs->pStatus[i] = known ? 0 : 1;
  }
  g_activeTaskId = 0;
  ShowTaskPosition(regs);
}

// ---- events and actions

void CRTOSWindow::OnItemActivated(QObject* view, const QModelIndex& index) {
  QTreeView* tasks = GetTaskListView();
  if (!tasks || view != tasks) return;
  QModelIndex source = index;
  // The view may be sorted, while handles and cells are counted in model rows: a click on the top
  // line may mean row 3.
  if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(tasks->model())) source = proxy->mapToSource(index);
  if (!source.isValid()) return;
  m_currentRow = source.row();
  DoActivateTask(m_currentRow);
  if (CPluginDataModel* model = GetModel(tasks->objectName())) model->RefreshAll();
}

void CRTOSWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  // The saved registers of a task are out of date once the target has moved. The CPU's context is
  // restored before the base class reacts.
  if (g_activeTaskId != 0) DoActivateTask(-1);
  CPluginWindow::OnDeviceHaltDone(pc, reason);
}

void CRTOSWindow::OnDeviceStepped(U64 pc) {
  if (g_activeTaskId != 0) DoActivateTask(-1);
  CPluginWindow::OnDeviceStepped(pc);
}

void CRTOSWindow::OnActionRefreshTriggered() { UpdatePage(true); }

void CRTOSWindow::OnActionReloadTriggered() {
  CJavaScript* script = CJavaScriptManager::Instance()->GetRTOSScript();
  if (script && script->IsValid())
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Project.SetOSPlugin")),
                            script->GetFilePath());
}

void CRTOSWindow::OnActionEditTriggered() {
  CJavaScript* script = CJavaScriptManager::Instance()->GetRTOSScript();
  // Validity is not asked here, unlike for a reload, so a script that is not valid can still be
  // opened for editing.
  if (script)
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), script->GetFilePath());
}

void CRTOSWindow::OnActionLoadPluginTriggered() {
  // Without a file the command asks the user for one.
  const int id = CmdTable_FindCommandId(QStringLiteral("Project.SetOSPlugin"));
  CmdTable_ClearActionArgs(id);
  CmdTable_TriggerCommand(id);
}

void CRTOSWindow::OnContextMenuRequested(QPoint pos) {
  if (!IsVisible()) return;
  auto* menu = new CPopupMenu(this);
  BuildContextMenu(menu);
  if (!menu->isEmpty()) CPopupMenu::ExecAt(menu, pos);
  delete menu;
}

void CRTOSWindow::BuildContextMenu(QMenu* menu) {
  // An empty window still offers to load a plug-in: the way to fill it.
  QAction* load = menu->addAction(Util_GetIcon(QStringLiteral("folder-open-document-text.png")),
                                  QStringLiteral("Set &OS Plugin..."));
  load->setObjectName(QStringLiteral("actionRtosLoadPlugin"));
  connect(load, &QAction::triggered, this, &CRTOSWindow::OnActionLoadPluginTriggered);
  if (IsEmpty()) return;
  menu->addSeparator();
  QAction* refresh =
      menu->addAction(Util_GetIcon(QStringLiteral("arrow-refresh.png")), QStringLiteral("&Refresh"));
  connect(refresh, &QAction::triggered, this, &CRTOSWindow::OnActionRefreshTriggered);
  // Both entries work on the script's file; a native plug-in gets neither.
  if (CJavaScriptManager::Instance()->IsTypeLoaded(SCRIPT_PLUGIN_RTOS)) {
    QAction* reload =
        menu->addAction(Util_GetIcon(QStringLiteral("script--reload.png")), QStringLiteral("Reload &Plugin"));
    connect(reload, &QAction::triggered, this, &CRTOSWindow::OnActionReloadTriggered);
    QAction* edit =
        menu->addAction(Util_GetIcon(QStringLiteral("script--pencil.png")), QStringLiteral("&Edit Plugin"));
    connect(edit, &QAction::triggered, this, &CRTOSWindow::OnActionEditTriggered);
  }
  menu->addSeparator();
  if (GetNumPages() > 1) {
    // A copy, so sorting the menu entries leaves the creation order alone.
    QStringList pages = GetPageNames();
    pages.sort();
    for (const QString& page : pages) {
      QAction* a = menu->addAction(page);
      a->setCheckable(true);
      a->setChecked(IsPageVisible(page));
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
      // The menu reports its other actions here as well; only page entries are checkable. Their
      // text is the page name, and the check mark has already changed when the signal arrives.
      if (!action->isCheckable()) return;
      if (GetView(action->text())) SetPageVisible(action->text(), action->isChecked());
      UpdatePage(false);
    });
  }
}
