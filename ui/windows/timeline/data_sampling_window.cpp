/*
 * Keeps a list of expressions to sample on a Setup tab, shows the recorded values on a Samples tab
 * and lends the same samples to the timeline's data pane through plain functions. Requests from
 * actions, drops and the setup table become commands, whose work AddItemByText and
 * RemoveItemByText do. The expression list and the sample ring are shared static state of the two
 * models, and a record's length depends on the number of expressions. A change of the list
 * therefore stops the sampling first and drops the old samples. Drawing goes through two pacers, a
 * quick one for new samples and a slower one for the statistics of the setup rows.
 */
#include "ui/windows/timeline/data_sampling_window.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/sym_loc.h"
#include "expr/expr_services.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/fifo_buffer.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_probe.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/widgets/frame_pacer.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/table_header.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

// Five refreshes a second: as often as a changing number can be read.
constexpr U32 kStatisticsIntervalMs = 200;
// Set by the first window constructed and reset by that window's destructor. The pane functions
// below are plain functions without an object, so this is how they reach the window.
CDataSamplingWindow* g_instance = nullptr;

// The constructor binds these numbers to the window's actions, and OnDragDrop runs the add command
// by its number.
enum : int { CMD_DATA_GRAPH_ADD = 351, CMD_DATA_GRAPH_REMOVE = 352 };

// The data pane reads the samples in the ring itself, at the times of the samples table.
U64 PaneSampleCount() { return CDataSamplingModel::GetSampleCount(); }
// Capacity in whole records. A ring of 24000 bytes with 24-byte records (two expressions) holds
// 1000. A ring without a record layout yet has record size 0 and reports 0 instead of dividing by
// it.
U64 PaneMaxSampleCount() {
  const CFifoBuffer& ring = CDataSamplingModel::Ring();
  return ring.GetRecordSize() ? ring.GetSize() / ring.GetRecordSize() : 0;
}
// A time below zero is raised to 0 before the cast, because -1 as an unsigned number would lie at
// the far end of the time axis.
U64 PaneSampleTime(U64 index) {
  return static_cast<U64>(std::max<I64>(0, CDataSamplingSetupModel::GetSampleTimePs(index)));
}
double PaneSampleValue(U32 graph, U64 index) {
  return CDataSamplingModel::GetSampleValue(static_cast<int>(graph), index);
}
// With no samples there is no index to give, so -1 is returned before the search runs.
I64 PaneFindSample(U64 time) {
  if (!CDataSamplingModel::GetSampleCount()) return -1;
  return static_cast<I64>(CDataSamplingSetupModel::FindSampleIndex(time));
}
// The pane may ask after the window is gone, since the installed operations outlive it. The format
// is then 0.
U32 PaneValueFormat(U32 graph) {
  return g_instance ? static_cast<U32>(g_instance->GetSetupModel()->GetDisplayFormat(static_cast<int>(graph)))
                    : 0;
}

// True when the caller may go on. With an empty store the question is skipped, so the user is
// asked only when samples would be lost.
bool MayClearSamples() {
  return CDataSamplingModel::GetSampleCount() == 0 ||
         CMessageBox::AskClearSamplingData() == QDialogButtonBox::Yes;
}

// A command name the table does not know gives a negative id, and the call then does nothing.
void RunWindowCommand(const char* command, const QString& window, const QString& text) {
  const int id = CmdTable_FindCommandId(QLatin1String(command));
  if (id >= 0) CmdTable_ExecuteCommand(id, window, text);
}

// The formatted text is turned into a QString before returning, since the buffer lives only as
// long as this call.
QString Message(I32 id, const QString& expression) {
  char buffer[512];
  const QByteArray text = expression.toUtf8();
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer, text.constData()));
}

}  // namespace

// The order of construction matters: the setup model must exist before the samples model takes it,
// the tabs before the tool bar becomes their corner widget, and the read timer before its interval
// is handed to the pacer.
CDataSamplingWindow::CDataSamplingWindow(QWidget* parent)
    : CModelViewWindow(parent, QStringLiteral("Data Sampling")) {
  // GetInstance relies on this assignment, as it does not keep the pointer it creates. A further
  // window leaves the first one in place.
  if (!g_instance) g_instance = this;
  SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  SetFlag(WINDOW_FLAG_ENTRY_ROW, true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("tabWidget"));
  // The setup table is the window's framework table: its filter and total-value bars, its header formats,
  // its sorting (the entry row stays last) and the per-row display formats Edit.DisplayFormat sets.
  m_setupView = new CTreeView(this, true);
  m_setupView->setObjectName(QStringLiteral("treeViewSetup"));
  m_setupView->header()->setObjectName(QStringLiteral("Data Sampling Setup"));
  // This header view carries the tree, so it is the widget added as the Setup page further down,
  // not the tree itself.
  auto* filterHeader = new CModelViewWindowFilterHeaderView(this, GetHeaderMenuActions());
  filterHeader->setObjectName(QStringLiteral("pageSetup"));
  filterHeader->SetTreeView(m_setupView);
  SetFilterHeaderView(filterHeader);
  m_setup = new CDataSamplingSetupModel(m_setupView);
  SetDataModel(m_setup, new CSortFilter(m_setupView, m_setup));
  // Sortable, but shown in the order the expressions were added (the data pane's graph order) until the
  // user picks a column.
  m_setupView->header()->setSortIndicator(-1, Qt::AscendingOrder);
  m_setupView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
  // Asks without looking at the sample count here, unlike MayClearSamples.
  m_setup->SetClearQuestion([] { return CMessageBox::AskClearSamplingData() == QDialogButtonBox::Yes; });
  // The model only learns yes or no; the reason for a refusal is written to the log here.
  m_setup->SetChecker([](const QString& text) {
    QString reason;
    if (CheckSampleableExpression(text, reason)) return true;
    Log_Warning(reason);
    return false;
  });
  // Every change of the list goes through the command table, so it is echoed and can be scripted.
  m_setup->SetCommandRunner([this](const QString& command, const QString& text) {
    // When the command table does not know the command, the window does the work directly.
    // Anything other than Window.Add is then treated as a removal.
    const int id = CmdTable_FindCommandId(command);
    if (id >= 0)
      CmdTable_ExecuteCommand(id, GetName(), text);
    else if (command == QLatin1String("Window.Add"))
      AddItemByText(text);
    else
      RemoveItemByText(text);
  });
  m_samples = new CDataSamplingModel(this);
  m_samples->SetSetupModel(m_setup);
  m_table = new CTableWidget(m_tabs);
  // The table's own export menu entry finds its command by this name.
  m_table->setObjectName(QStringLiteral("Data Sampling Table"));
  // The samples' layout is kept apart from the setup table's, which has the window's name.
  if (auto* header = qobject_cast<CTableHeader*>(m_table->GetTable()->horizontalHeader())) {
    header->SetName(m_table->objectName());
    header->AddAliasName(GetName());
  }
  m_table->SetModel(m_samples);
  m_table->SetProgressText(QStringLiteral("Exporting data sampling data..."));
  m_table->SetProgressHooks(&StatusBar_OnProgressStart, &StatusBar_OnProgressValue, &StatusBar_OnProgressEnd);
  // Its right-clicks reach the window, whose Samples menu holds the table's own entries.
  m_table->setContextMenuPolicy(Qt::NoContextMenu);
  // Needed for the Tab key, which eventFilter uses to move the focus on from the table.
  m_table->installEventFilter(this);
  m_tabs->addTab(filterHeader, QStringLiteral("Setup"));
  m_tabs->addTab(m_table, QStringLiteral("Samples"));
  // DrawNewSamples leaves the samples model alone while the Setup tab is in front, so the table
  // has to catch up when its tab is chosen.
  connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
    if (m_tabs->currentWidget() == m_table) m_samples->Refresh();
  });
  CreateToolBar();
  setCentralWidget(m_tabs);
  m_readTimer = new QTimer(this);
  // Fires once for each start, so the next read needs a new start and timeouts cannot pile up
  // behind a slow read.
  m_readTimer->setSingleShot(true);
  m_readTimer->setInterval(20);
  connect(m_readTimer, &QTimer::timeout, this, &CDataSamplingWindow::OnReadTimerTimeout);
  m_pacer = new CFramePacer(this, [this] { DrawNewSamples(); });
  m_pacer->SetDataInterval(static_cast<U32>(m_readTimer->interval()));
  // The setup rows change with the samples only in their statistics: the rows are looked over at the same
  // pace, not at every read.
  m_statisticsPacer = new CFramePacer(this, [this] {
    if (!IsVisible()) return;
    m_setup->RefreshStatistics();
    Update(CDevice::GetInstance()->GetCachedPC(), 0);
  });
  m_statisticsPacer->SetDataInterval(kStatisticsIntervalMs);

  m_actionGraph = new QAction(Util_GetIcon(QStringLiteral("signal-add.png")), QStringLiteral("&Graph"), this);
  m_actionGraph->setObjectName(QStringLiteral("actionDataGraphAdd"));
  m_actionGraph->setToolTip(QStringLiteral("Graph Symbol"));
  m_actionGraph->setStatusTip(QStringLiteral("Add Symbol to Traced Data"));
  m_actionRemove =
      new QAction(Util_GetIcon(QStringLiteral("cross-script.png")), QStringLiteral("&Remove"), this);
  m_actionRemove->setObjectName(QStringLiteral("actionDataGraphRemove"));
  m_actionRemove->setToolTip(QStringLiteral("Remove Selected Item"));
  m_actionRemove->setStatusTip(QStringLiteral("Remove Symbol from Watched Data"));
  // The shortcuts act only while the focus is in this window or one of its children, so a key
  // pressed in another window removes nothing here.
  for (QAction* a : {m_actionGraph, m_actionRemove}) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Other windows and scripts graph an expression through the command; the window is its one owner.
  if (!CmdTable_GetAction(CMD_DATA_GRAPH_ADD)) CmdTable_BindAction(CMD_DATA_GRAPH_ADD, m_actionGraph);
  // An action that is already bound stays bound, so a second window does not take the command away
  // from the first.
  if (!CmdTable_GetAction(CMD_DATA_GRAPH_REMOVE)) CmdTable_BindAction(CMD_DATA_GRAPH_REMOVE, m_actionRemove);
  // Qt serves an action's shortcut only when the action belongs to a widget, hence this call
  // besides the menu entry.
  addAction(m_actionRemove);
  connect(m_actionGraph, &QAction::triggered, this, &CDataSamplingWindow::OnActionDataGraphAddTriggered);
  connect(m_actionRemove, &QAction::triggered, this, &CDataSamplingWindow::OnActionRemoveTriggered);
  m_setupView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_setupView, &QWidget::customContextMenuRequested, this,
          &CDataSamplingWindow::OnContextMenuSetupRequested);

  // The timeline's own operations take precedence; these serve the pane until it installs them.
  PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(PLOT_PANE_DATA);
  // The sample count function stands for the whole set: if it is present, none of the operations
  // is replaced.
  if (!ops->pfGetSampleCount) InstallPaneOperations(ops);
  CDataSamplingSetupModel::RebuildSampleFifo();
}

// Fills the frequency list, selects the present speed and only then connects the change signal, so
// that building the box does not run a command.
void CDataSamplingWindow::CreateToolBar() {
  auto* toolBar = new QToolBar(m_tabs);
  toolBar->setObjectName(QStringLiteral("toolBarSamplFreq"));
  toolBar->setStyleSheet(QStringLiteral("QToolBar{border: 0px}"));
  auto* label = new QLabel(QStringLiteral("Sampling Freq:  "), toolBar);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_comboFreq = new QComboBox(toolBar);
  m_comboFreq->setObjectName(QStringLiteral("comboBoxSamplFreq"));
  m_comboFreq->setFrame(false);
  m_comboFreq->setEditable(false);
  m_comboFreq->setMinimumWidth(0);
  // These texts also serve as values: one is looked up by the output of SysVar_FormatValue and
  // parsed again on selection. A new entry must be spelled in the form that both functions use.
  for (const char* entry : {"Off", "100 Hz", "200 Hz", "500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz", "max"})
    m_comboFreq->addItem(QString::fromLatin1(entry));
  const QString now = SysVar_FormatValue(SysVar_GetInfo(VAR_HSS_SPEED), App_GetSysVarValue(VAR_HSS_SPEED, 0));
  const int current = m_comboFreq->findText(now, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // findText gives -1 for a speed that has no entry, and the first entry then stays current.
  if (current >= 0) m_comboFreq->setCurrentIndex(current);
  connect(m_comboFreq, &QComboBox::currentIndexChanged, this,
          &CDataSamplingWindow::OnComboBoxSamplFreqIdxChanged);
  toolBar->addWidget(label);
  toolBar->addWidget(m_comboFreq);
  m_tabs->setCornerWidget(toolBar, Qt::TopRightCorner);
  m_comboFreq->installEventFilter(this);
  // The window's Toolbar switch shows and hides it.
  m_toolBar = toolBar;
}

// Runs for a choice in the box as well as for one in the frequency menu, which only moves the
// box's index.
void CDataSamplingWindow::OnComboBoxSamplFreqIdxChanged(int index) {
  if (index < 0) return;
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_HSS_SPEED);
  bool ok = false;
  const I64 value = SysVar_ParseValueText(info, m_comboFreq->itemText(index), &ok);
  // A value equal to the present one ends here, so setting the box to follow the variable does not
  // send the command again.
  if (!ok || value == App_GetSysVarValue(VAR_HSS_SPEED, 0)) return;
  if (CProject* project = CProject::Instance()) project->SetVariable(VAR_HSS_SPEED, value);
  // Through the command, so that the change is echoed and every window hears of it.
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Edit.SysVar")),
                          QStringLiteral("VAR_HSS_SPEED"), m_comboFreq->itemText(index));
}

// The position in the menu is the index in the box, because CreateSamplingFreqMenu adds one action
// per entry in the same order. Choosing the entry already current emits no change signal and so
// has no effect.
void CDataSamplingWindow::OnSamplingFreqMenuActionTriggered(QAction* action) {
  auto* menu = qobject_cast<QMenu*>(sender());
  const int index = menu ? static_cast<int>(menu->actions().indexOf(action)) : -1;
  if (index >= 0) m_comboFreq->setCurrentIndex(index);
}

// Built anew for each context menu, so the check mark shows the present choice. The callers make
// it a child of their own menu, which then deletes it.
QMenu* CDataSamplingWindow::CreateSamplingFreqMenu() {
  auto* menu = new QMenu(QStringLiteral("Sampling Fre&quency"), this);
  for (int i = 0; i < m_comboFreq->count(); ++i) {
    QAction* action = menu->addAction(m_comboFreq->itemText(i));
    action->setCheckable(true);
    action->setChecked(i == m_comboFreq->currentIndex());
  }
  connect(menu, &QMenu::triggered, this, &CDataSamplingWindow::OnSamplingFreqMenuActionTriggered);
  return menu;
}

// The functions hold no pointer to this window, so the table stays callable after the window is
// destroyed.
void CDataSamplingWindow::InstallPaneOperations(PLOT_SOURCE_OPS* ops) {
  ops->pfGetSampleCount = PaneSampleCount;
  ops->pfGetMaxSampleCount = PaneMaxSampleCount;
  ops->pfGetSampleTime = PaneSampleTime;
  ops->pfGetSampleValue = PaneSampleValue;
  ops->pfFindSampleAtTime = PaneFindSample;
  ops->pfGetValueFormat = PaneValueFormat;
}

CDataSamplingWindow::~CDataSamplingWindow() {
  if (g_instance == this) g_instance = nullptr;
}

// The constructor stores the new window in g_instance. The parent counts only on the call that
// creates it; later calls ignore it.
CDataSamplingWindow* CDataSamplingWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CDataSamplingWindow(parent);
  return g_instance;
}

bool CDataSamplingWindow::Exists() { return g_instance != nullptr; }

// Tells whether an expression can be sampled and fills the reason only on a refusal. The tests run
// from empty text over the kind of value to its location, and the first one that fails chooses the
// message.
bool CDataSamplingWindow::CheckSampleableExpression(const QString& expression, QString& reason) {
  if (expression.trimmed().isEmpty()) {
    reason = Message(35, expression);
    return false;
  }
  CExpression probe(expression);
  // Evaluated with a default source location instead of that of a selected frame, so the answer
  // does not depend on where the target has stopped.
  probe.Evaluate(CSrcLoc());
  const CSymbol& result = probe.GetResultSymbol();
  const I32 kind = result.GetTypeKind();
  // The same three numbers are looked for in the type and in the symbol itself, and a match in
  // either is enough to refuse.
  const bool aggregate = kind == 1 || kind == 2 || kind == 19 || result.GetKind() == 1 ||
                         result.GetKind() == 2 || result.GetKind() == 19;
  // Neither a value nor a type text means the evaluation produced nothing. The size limit follows
  // from the record, which has 8 bytes per expression: a value of 8 bytes fits, one of 9 does not.
  if ((result.GetValue().isEmpty() && result.GetType().TypeText.isEmpty()) || result.GetSize() > 8 ||
      aggregate || result.GetKind() == CSYMBOL_KIND_FUNCTION) {
    reason = Message(138, expression);
    return false;
  }
  // The remaining tests concern the location. A sample is read again and again from one place, so
  // a local in a register, a location that is not fixed and one that depends on the frame are each
  // refused with their own message.
  if (probe.HasRegisterLocal()) {
    reason = Message(139, expression);
    return false;
  }
  if (!probe.HasFixedLocation()) {
    reason = Message(141, expression);
    return false;
  }
  if (!ELF_IsSymLocFrameIndependent(result.EvaluateLocation())) {
    reason = Message(140, expression);
    return false;
  }
  return true;
}

// The reason is dropped, so asking this writes nothing to the log.
bool CDataSamplingWindow::IsSampleableExpression(const QString& expression) {
  QString reason;
  return !expression.isEmpty() && CheckSampleableExpression(expression, reason);
}

QStringList CDataSamplingWindow::GetExpressions() const {
  return CDataSamplingSetupModel::GetExpressionTexts();
}

// The Setup tab comes to the front even when the text was a duplicate or was refused.
void CDataSamplingWindow::AddItemByText(QString text) {
  AddExpressions(QStringList{text}, true);
  m_tabs->setCurrentIndex(0);
}

// Adds several expressions with a single stop and restart. Texts are trimmed and duplicates
// dropped first: with "a" listed, the texts "a ", "b" and " b" leave just "b".
void CDataSamplingWindow::AddExpressions(const QStringList& texts, bool defaultFormats) {
  const QStringList listed = CDataSamplingSetupModel::GetExpressionTexts();
  QStringList fresh;
  for (const QString& text : texts)
    if (!listed.contains(text.trimmed()) && !fresh.contains(text.trimmed())) fresh << text.trimmed();
  if (fresh.isEmpty()) return;
  // Before a connection the probe has reported nothing, so there is nothing to warn about yet.
  CDevice* device = CDevice::GetInstance();
  // This is information only; the expressions are still checked and added.
  if (device->IsConnected() && device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) != 1) {
    char buffer[256];
    Log_Info(QString::fromUtf8(Msg_Format(183, buffer, sizeof buffer)));
  }
  // All checks come before StopSampling, so a request with nothing acceptable neither interrupts a
  // running sampling nor costs any samples.
  QStringList accepted;
  for (const QString& text : fresh) {
    QString reason;
    if (CheckSampleableExpression(text, reason))
      accepted << text;
    else
      Log_Warning(reason);
  }
  if (accepted.isEmpty()) return;
  // The sampling must rest while the list changes, because the record grows with it: from two
  // expressions to three it goes from 24 to 32 bytes. Samples of the old length could not be read
  // with the new list, so they are cleared before the restart.
  StopSampling();
  for (const QString& text : accepted) m_setup->AddExpression(text);
  ClearSamples();
  if (defaultFormats) InitDisplayFormats(accepted.size());
  StartSampling();
  emit ContentChanged();
}

// Gives the last count rows a format, relying on new expressions being appended. With 5 rows and a
// count of 2 it visits rows 4 and 3; the lower bound of 0 covers a count larger than the list.
void CDataSamplingWindow::InitDisplayFormats(int count) {
  const int n = CDataSamplingSetupModel::GetExpressionCount();
  for (int row = n - 1; row >= std::max(0, n - count); --row) {
    const CSymbol& result = CDataSamplingSetupModel::GetExpression(row).GetResultSymbol();
    const U32 base = result.GetType().BaseType;
    // Floating-point values keep their natural form.
    if (base == 11 || base == 12) continue;
    // An expression without a result has no type to judge by and keeps the format it has.
    if (result.GetValue().isEmpty() && result.GetType().TypeText.isEmpty()) continue;
    const I32 tag = result.GetTypeKind();
    const int format = tag == 15 || tag == 1 || tag == 16 ? DISPLAY_FORMAT_HEX : DISPLAY_FORMAT_DEC;
    if (m_setup->GetDisplayFormat(row) != format) m_setup->SetDisplayFormat(row, format);
  }
}

// The text is trimmed because AddExpressions stores it trimmed. When nothing matches, the samples
// are kept and the sampling merely restarts.
void CDataSamplingWindow::RemoveItemByText(QString text) {
  StopSampling();
  if (m_setup->RemoveExpression(text.trimmed())) ClearSamples();
  StartSampling();
}

// The list is emptied before the ring is rebuilt, so that the ring is laid out for no expressions.
// No restart follows, as nothing is left to sample.
void CDataSamplingWindow::Clear() {
  StopSampling();
  m_setup->Clear();
  CDataSamplingSetupModel::RebuildSampleFifo();
  ClearSamples();
  emit ContentChanged();
}

// The held reads have to go together with the ring. Otherwise AppendHeldReads would later add data
// from before the clearing, possibly with another record length.
void CDataSamplingWindow::ClearSamples() {
  m_heldReads.clear();
  CDataSamplingModel::ClearRing();
  m_samples->Refresh();
  m_setup->Refresh();
}

// Handles the data limit here and passes other preferences to the base class. Zero and negative
// limits both give a ring of 0 bytes, and the samples are cleared even when the size stays the
// same.
void CDataSamplingWindow::SetPreference(int id, I64 value) {
  if (id == PREF_DATA_SAMPLING_DATA_LIMIT) {
    CFifoBuffer& ring = CDataSamplingModel::Ring();
    const U64 limit = value < 0 ? 0 : static_cast<U64>(value);
    const U64 bytes = limit ? CDataSamplingModel::RingBytesForLimit(limit, ring.GetRecordSize()) : 0;
    // The limit counts in units of 1000 bytes. This only tells the user; the size itself was
    // already worked out by RingBytesForLimit.
    if (limit > FIFO_BUFFER_MAX_SIZE / 1000)
      Log_Warning(QStringLiteral("Data sampling limit reduced to %1 KB").arg(FIFO_BUFFER_MAX_SIZE / 1000));
    if (bytes != ring.GetSize()) ring.Resize(bytes);
    ClearSamples();
    return;
  }
  CModelViewWindow::SetPreference(id, value);
}

// Everything is refreshed at once, so pending paced refreshes are cancelled to avoid doing the
// same work again shortly after.
void CDataSamplingWindow::Repaint() {
  m_pacer->Cancel();
  m_statisticsPacer->Cancel();
  m_samples->Refresh();
  m_setup->Refresh();
  CWindow::Repaint();
}

void CDataSamplingWindow::DrawNewSamples() {
  if (!IsVisible()) return;
  // The samples table behind the Setup tab is brought up to date when it is shown.
  if (m_tabs->currentWidget() == m_table) m_samples->Refresh();
  // Requested on each draw, but the pacer spreads the requests to its own 200 ms interval, so the
  // statistics follow more slowly than the table.
  m_statisticsPacer->Request();
}

void CDataSamplingWindow::SetUniformSampleSpacing(bool uniform) {
  CDataSamplingSetupModel::SetUniformSampleSpacing(uniform);
}

bool CDataSamplingWindow::GetUniformSampleSpacing() const {
  return CDataSamplingSetupModel::GetUniformSampleSpacing();
}

// Reports the sample count, the time span and the largest gap between neighbouring samples.
// Samples at 0, 100, 250 and 300 us have gaps of 100, 150 and 50, which gives a largest gap of 150
// us at 250 us, the time of the later sample relative to the first.
QString CDataSamplingWindow::GetStatusText() {
  const U64 n = CDataSamplingModel::GetSampleCount();
  // The span is in picoseconds, while the gaps below are in microseconds. The division by
  // 1000000000 gives whole milliseconds, so a span of 300 us shows as 0 ms.
  const I64 spanPs = n ? CDataSamplingSetupModel::GetSampleTimePs(n - 1) : 0;
  // Asked several times a second while the store only grows: only the samples since the last call are
  // walked. A store that was cleared or refilled (its first or last walked time differs) is walked anew.
  MAX_DELTA& m = m_maxDelta;
  const I64 first = n ? CDataSamplingModel::GetSampleTime(0) : 0;
  // The count is compared first, so that the last walked index is known to exist before its time
  // is read.
  if (n < m.Scanned ||
      (m.Scanned && (first != m.FirstUs || CDataSamplingModel::GetSampleTime(m.Scanned - 1) != m.LastUs)))
    m = MAX_DELTA{};
  if (!m.Scanned) m.FirstUs = first;
  // Sample 0 has no predecessor, hence the start at 1 or later. After three walked samples the
  // loop goes on with index 3 against index 2, so the gap between two calls is not missed.
  for (U64 i = std::max<U64>(m.Scanned, 1); i < n; ++i) {
    const I64 d = CDataSamplingModel::GetSampleTime(i) - CDataSamplingModel::GetSampleTime(i - 1);
    // Strictly greater, so among equal gaps the earliest one is reported.
    if (d > m.DeltaUs) {
      m.DeltaUs = d;
      m.AtUs = CDataSamplingModel::GetSampleTime(i) - first;
    }
  }
  m.Scanned = n;
  if (n) m.LastUs = CDataSamplingModel::GetSampleTime(n - 1);
  const I64 maxDeltaUs = m.DeltaUs, atUs = m.AtUs;
  return QStringLiteral("Data Sampling: %1 samples (%2ms). Max delta: %3 us @ %4 us")
      .arg(n)
      .arg(spanPs / 1000000000)
      .arg(maxDeltaUs)
      .arg(atUs);
}

void CDataSamplingWindow::ExportDialog() { m_table->GetActionExport()->trigger(); }

// Refuses to start while another export runs. Reads held back in the meantime are added
// afterwards, whether the export succeeded or not, and the result is the export's alone.
bool CDataSamplingWindow::ExportTable(const QString& path) {
  if (m_table->IsExporting()) return false;
  m_samples->Refresh();
  const bool ok = m_table->ExportToFile(path);
  AppendHeldReads();
  return ok;
}

// Adds the held reads in the order they were stored. The list is emptied only after the loop
// because the pointers lead into its byte arrays, and the time base is updated before the repaint
// so that drawing already covers the new samples.
void CDataSamplingWindow::AppendHeldReads() {
  if (m_heldReads.empty()) return;
  for (const QByteArray& read : m_heldReads)
    CDataSamplingModel::AppendSamples(reinterpret_cast<const U8*>(read.constData()),
                                      static_cast<U32>(read.size()));
  m_heldReads.clear();
  if (CTimelineWindow::Exists()) CTimelineWindow::GetInstance()->UpdateTimeBase();
  Repaint();
}

void CDataSamplingWindow::OnDebugSnapshotLoaded() {
  CModelViewWindow::OnDebugSnapshotLoaded();
  CFifoBuffer& ring = CDataSamplingModel::Ring();
  // A record has 8 leading bytes and 8 more per expression, so three expressions need 32 bytes. A
  // ring of any other record size cannot belong to the present list.
  const U64 recordSize = 8 + 8 * static_cast<U64>(CDataSamplingSetupModel::GetExpressionCount());
  if (ring.GetRecordSize() != recordSize) {
    // Values under the wrong columns would be worse than none.
    if (ring.GetRecordCount())
      Log_Warning(
          QStringLiteral("Data samples of the snapshot do not match its expressions and are discarded"));
    ring.SetRecordLayout(recordSize, 0, 8);
  }
  m_samples->Refresh();
  m_setup->Refresh();
}

// Takes the expression from the command's argument and hands it on to Window.Add. The question
// about losing samples comes only after the text proved not to be empty, and a "no" ends the
// command without a change.
void CDataSamplingWindow::OnActionDataGraphAddTriggered() {
  CmdTable_SetCommandError(CMD_DATA_GRAPH_ADD, QString(), QString());
  if (!CmdTable_CheckArgCount(CMD_DATA_GRAPH_ADD, -1)) return;
  const QString text = CmdTable_GetSingleActionArg(CMD_DATA_GRAPH_ADD).trimmed();
  if (text.isEmpty() || !MayClearSamples()) return;
  RunWindowCommand("Window.Add", GetName(), text);
  UpdateActions();
}

// The view's index belongs to the sorting and filtering proxy, so it must be mapped before its row
// can be used with the model. Without a current row the result is -1.
int CDataSamplingWindow::CurrentSetupRow() {
  const QModelIndex current = MapToSourceIndex(m_setupView->currentIndex());
  return current.isValid() && current.model() == m_setup ? current.row() : -1;
}

void CDataSamplingWindow::OnActionRemoveTriggered() {
  const QModelIndex current = m_setup->index(CurrentSetupRow(), 0);
  // This turns away both a missing row and the entry row, which comes after the last expression
  // and so has a row equal to the count.
  if (!current.isValid() || current.row() >= CDataSamplingSetupModel::GetExpressionCount()) return;
  if (!MayClearSamples()) return;
  RunWindowCommand("Window.Remove", GetName(), GetExpressions().value(current.row()));
}

// Judged by the data format alone; whether the text is blank is found out on the drop.
void CDataSamplingWindow::OnDragEnter(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data && (data->hasFormat(QStringLiteral(".symbol")) || data->hasText())) event->acceptProposedAction();
}

// The symbol format wins over plain text when both are present. The drop then takes the same way
// as the add command, including its question about existing samples.
void CDataSamplingWindow::OnDragDrop(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!data) return;
  QString text = data->hasFormat(QStringLiteral(".symbol"))
                     ? QString::fromUtf8(data->data(QStringLiteral(".symbol")))
                     : data->text();
  text = text.trimmed();
  if (text.isEmpty()) return;
  event->acceptProposedAction();
  CmdTable_ExecuteCommand(CMD_DATA_GRAPH_ADD, text);
}

// Sets each expression row as well as the window's own format, since a row's format would
// otherwise stay as it was.
void CDataSamplingWindow::SetDisplayFormat(int format) {
  for (int row = 0; row < CDataSamplingSetupModel::GetExpressionCount(); ++row)
    m_setup->SetDisplayFormat(row, format);
  CModelViewWindow::SetDisplayFormat(format);
  Repaint();
}

// On an expression row the menu offers removal and the row's formats, elsewhere the format menu of
// the whole window. The caller deletes the result.
QMenu* CDataSamplingWindow::BuildSetupMenu() {
  auto* menu = new QMenu(this);
  const int row = CurrentSetupRow();
  if (row >= 0 && row < CDataSamplingSetupModel::GetExpressionCount()) {
    menu->addAction(m_actionRemove);
    menu->addSeparator();
    // The row's formats are the framework's: checked by the row's own, chosen through Edit.DisplayFormat.
    UpdateActions();
    QMenu* formats = menu->addMenu(tr("Displa&y As"));
    for (QAction* a : {actionDisplayAsDefault, actionDisplayAsHex, actionDisplayAsDec, actionDisplayAsBinary,
                       actionDisplayAsChar})
      formats->addAction(a);
  } else {
    AddDisplayFormatMenu(menu);
  }
  QMenu* frequency = CreateSamplingFreqMenu();
  // The flags are passed along because setParent with a parent alone resets them, and the submenu
  // would no longer be a popup.
  frequency->setParent(menu, frequency->windowFlags());
  menu->addMenu(frequency);
  menu->addSeparator();
  if (QAction* add = GetForm()->actionWinAdd) menu->addAction(add);
  if (QAction* clear = GetForm()->actionWinClear) menu->addAction(clear);
  if (QAction* reset = CmdTable_GetAction(CmdTable_FindCommandId(QStringLiteral("Timeline.Reset")))) {
    menu->addSeparator();
    menu->addAction(reset);
  }
  AddHeaderActionsToMenu(menu);
  return menu;
}

// The position is relative to the tree's viewport. exec returns when the menu closes, and only
// then is it deleted.
void CDataSamplingWindow::OnContextMenuSetupRequested(QPoint pos) {
  if (!isVisible()) return;
  UpdateActions();
  QMenu* menu = BuildSetupMenu();
  if (!menu->isEmpty()) menu->exec(m_setupView->viewport()->mapToGlobal(pos));
  delete menu;
}

QMenu* CDataSamplingWindow::BuildSamplesMenu() {
  auto* menu = new QMenu(this);
  QMenu* frequency = CreateSamplingFreqMenu();
  frequency->setParent(menu, frequency->windowFlags());
  menu->addMenu(frequency);
  menu->addAction(m_table->GetActionGotoTime());
  menu->addAction(m_table->GetActionExport());
  if (QAction* reset = CmdTable_GetAction(CmdTable_FindCommandId(QStringLiteral("Timeline.Reset"))))
    menu->addAction(reset);
  AddMenuSection(menu, QString());
  menu->addAction(GetForm()->actionWinShowToolbar);
  return menu;
}

// Here the position is relative to the window, unlike in the handler for the Setup tab.
void CDataSamplingWindow::OnContextMenuSamplesRequested(QPoint pos) {
  if (!isVisible()) return;
  UpdateActions();
  QMenu* menu = BuildSamplesMenu();
  if (!menu->isEmpty()) menu->exec(mapToGlobal(pos));
  delete menu;
}

// The position arrives in window coordinates and is converted for the Setup tab, whose handler
// maps from the viewport.
void CDataSamplingWindow::OnContextMenuRequested(QPoint pos) {
  UpdateActions();
  if (m_tabs->currentIndex() == 0)
    OnContextMenuSetupRequested(m_setupView->viewport()->mapFrom(this, pos));
  else
    OnContextMenuSamplesRequested(pos);
}

QList<QAction*> CDataSamplingWindow::GetHeaderMenuActions() {
  QList<QAction*> actions = CModelViewWindow::GetHeaderMenuActions();
  // Position 1 requires the base class to deliver at least one action.
  actions.insert(1, GetForm()->actionWinShowToolbar);
  actions << AddHeaderMenuSeparator() << GetForm()->actionWinExport;
  return actions;
}

// Tab moves between the parts of the window instead of between cells, and returning true keeps the
// view from handling it too. Shift+Tab arrives in Qt as a different key and, like Tab with Ctrl or
// Alt, goes to the base class.
bool CDataSamplingWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event && event->type() == QEvent::KeyPress && m_setupView) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool tab =
        key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (tab && (watched == m_setupView || watched == m_setupView->viewport() || watched == m_table ||
                watched == m_comboFreq)) {
      MoveFocusOnFrom(watched);
      return true;
    }
  }
  return CModelViewWindow::eventFilter(watched, event);
}

// The focus goes round from the setup tree to the samples table, then to the frequency box and
// back to the tree. The tab is switched before the focus is set, because a widget on a hidden page
// cannot receive keys.
void CDataSamplingWindow::MoveFocusOnFrom(QObject* from) {
  if (from == m_table) {
    m_comboFreq->setFocus(Qt::TabFocusReason);
  } else if (from == m_comboFreq) {
    m_tabs->setCurrentIndex(0);
    m_setupView->setFocus(Qt::TabFocusReason);
  } else {
    m_tabs->setCurrentIndex(1);
    m_table->setFocus(Qt::TabFocusReason);
  }
}
