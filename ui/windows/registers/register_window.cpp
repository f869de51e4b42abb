/*
 * Shows the register tree in a dockable window and keeps its values current while the target
 * halts, steps, resets or runs. Each window pairs a register model with a filtering proxy, and the
 * first window's model serves as the shared instance. Most device events only clear request states
 * or caches, after which repainted rows ask for their values again through the proxy. While the
 * target runs, a single-shot timer reads the visible peripheral registers in the background and
 * re-arms itself. The filter and the refresh rate are kept as text in the user settings.
 */
#include "ui/windows/registers/register_window.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QToolBar>

#include <memory>

#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "project/project.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_session.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/registers/register_filter_dialog.h"
#include "ui/windows/registers/register_proxy_model.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// The register windows in creation order; the first one's model is the process-wide one.
QList<CRegisterWindow*>& Windows() {
  // Built on first use, so it exists whenever the first window is constructed. Constructor and
  // destructor keep it free of dangling pointers.
  static QList<CRegisterWindow*> list;
  return list;
}

CDevice* Dev() { return CDevice::GetInstance(); }

const char* const kRateTexts[] = {" Off", " 1 Hz", " 2 Hz", " 5 Hz"};

// Memory access flags of the periodic reads: background access, halting around it without native support.
constexpr U32 kRefreshFlagsNative = 0x12;
constexpr U32 kRefreshFlagsHalting = 0x1A;
constexpr U32 kPrioAuto = 3;

bool StartupComplete() { return Device_GetSysVar(VAR_STARTUP_COMPLETE) != 0; }

// A target that is not connected does not count as running, whatever its halted flag says.
bool TargetRunning() { return Dev()->IsConnected() && !Dev()->IsHaltedFlag(); }

}  // namespace

CRegisterWindow::CRegisterWindow(QWidget* parent, int number)
    : CModelViewWindow(parent, MakeWindowName(number)) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("RegisterWindow"));
  resize(220, 245);
  // Minimum and maximum width are equal, which fixes the width at 220, while the height stays free
  // up to Qt's largest widget size.
  setMinimumSize(220, 0);
  setMaximumSize(220, 16777215);
  setWindowIcon(Util_GetIcon(QStringLiteral("window-registers.png")));
  m_actionFilterDialog = new QAction(this);
  m_actionFilterDialog->setObjectName(QStringLiteral("actionRegShowFilterDialog"));
  m_actionFilterDialog->setText(QStringLiteral("&Display Registers..."));
  m_actionFilterDialog->setToolTip(QStringLiteral("Select Register Groups to Display"));
  m_actionAddSvdFile = new QAction(this);
  m_actionAddSvdFile->setObjectName(QStringLiteral("actionRegAddSVDFile"));
  m_actionAddSvdFile->setText(QStringLiteral("&Add SVD File..."));
  m_actionAddSvdFile->setToolTip(QStringLiteral("Add SVD File"));
  m_actionAddSvdFile->setShortcut(QKeySequence(QStringLiteral("Alt+Shift++")));
  setObjectName(MakeWindowName(number));
  if (parent) setObjectName(parent->objectName().isEmpty() ? MakeWindowName(number) : parent->objectName());

  m_refreshTimer = new QTimer(this);
  // Single-shot with interval 0: the first round comes on the next pass of the event loop, and
  // OnPeriodicRefreshTimeout then sets the real interval and starts the timer again. A slow round
  // therefore cannot pile up ticks.
  m_refreshTimer->setSingleShot(true);
  m_refreshTimer->setInterval(0);
  auto* view = new CTreeView(this, false);
  m_registers = new CRegistersDataModel(view);
  m_registerProxy = new CRegisterProxyModel(view, m_registers);
  m_registers->SetSelectionMode(false);
  m_registers->SetBitFieldDisplayFormat(DISPLAY_FORMAT_BINARY);
  SetTreeView(view, true);
  SetDataModel(m_registers, m_registerProxy);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  if (m_header) m_header->swapSections(REG_COLUMN_NAME, REG_COLUMN_AUTO);
  SetColumnVisible(REG_COLUMN_ADDRESS, false, false);
  // This goes through the class's own SetColumnVisible, which also records the column as not
  // chosen by the user.
  SetColumnVisible(REG_COLUMN_AUTO, false, false);
  SetColumnEditable(REG_COLUMN_VALUE, true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
  CreateToolBar();
  InstallWindowActions();
  CmdTable_RegisterActions(this);

  ConnectSignal(m_actionFilterDialog, SIGNAL(triggered()), this, SLOT(OnActionFilterDialogTriggered()));
  ConnectSignal(m_actionAddSvdFile, SIGNAL(triggered()), this, SLOT(OnActionAddSVDFileTriggered()));
  connect(m_refreshTimer, &QTimer::timeout, this, &CRegisterWindow::OnPeriodicRefreshTimeout);
  connect(view, &QWidget::customContextMenuRequested, this, &CRegisterWindow::OnContextMenuRequested);
  connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { OnItemClicked(i); });

  // The first window owns the model the other subsystems reach the registers through.
  if (Windows().isEmpty()) CRegistersDataModel::SetInstance(m_registers);
  Windows().append(this);
  Clear();
  emit ContentChanged();
  StartPeriodicRefresh();
}

CRegisterWindow::~CRegisterWindow() {
  // The window leaves the list first, so that first() below names a surviving window. The shared
  // model then passes to the oldest remaining window, or becomes null with the last one, and never
  // points to a model about to be destroyed.
  Windows().removeAll(this);
  if (CRegistersDataModel::GetInstance() == m_registers) {
    CRegistersDataModel::SetInstance(Windows().isEmpty() ? nullptr : Windows().first()->m_registers);
  }
}

QString CRegisterWindow::MakeWindowName(int number) { return QStringLiteral("Registers %1").arg(number); }

CRegisterWindow* CRegisterWindow::GetRegisterWindow(int n) {
  // Counts from 0 in creation order, and an index out of range gives null. When a window is
  // destroyed the later ones move down by one, so an index is no lasting handle.
  return n >= 0 && n < Windows().size() ? Windows().at(n) : nullptr;
}

int CRegisterWindow::GetRegisterWindowCount() { return static_cast<int>(Windows().size()); }

// ---- construction parts

void CRegisterWindow::CreateToolBar() {
  m_toolBar = new QToolBar(this);
  m_toolBar->setMovable(false);
  auto* spacer = new QLabel(m_toolBar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  m_toolBar->addWidget(spacer);
  m_toolBar->addWidget(new QLabel(QStringLiteral("Auto Refresh: "), m_toolBar));
  m_rateCombo = new QComboBox(m_toolBar);
  m_rateCombo->setFrame(false);
  // The entries must stay in step with REG_REFRESH_RATES, because GetRefreshRate uses the combo's
  // index to look up the rate. Index 1, the preset below, is " 1 Hz".
  for (const char* text : kRateTexts) m_rateCombo->addItem(QLatin1String(text));
  m_rateCombo->setCurrentIndex(1);
  m_rateCombo->setMinimumWidth(static_cast<int>(m_rateCombo->minimumSizeHint().width() * 1.33));
  m_toolBar->addWidget(m_rateCombo);
  addToolBar(m_toolBar);
  m_toolBar->hide();
  m_toolBar->setFixedHeight(fontMetrics().height() + 9);
}

void CRegisterWindow::InstallWindowActions() {
  CModelViewWindow::InstallWindowActions();
  if (m_actionFilterDialog) addAction(m_actionFilterDialog);
  if (m_actionAddSvdFile) addAction(m_actionAddSvdFile);
}

// ---- refresh rate and periodic refresh

int CRegisterWindow::GetRefreshRate() {
  if (!m_toolBar || !m_rateCombo) return 0;
  const int i = m_rateCombo->currentIndex();
  // An empty selection has index -1 and gives 0, as does an index past the end of the table.
  return i >= 0 && i < static_cast<int>(std::size(REG_REFRESH_RATES)) ? REG_REFRESH_RATES[i] : 0;
}

void CRegisterWindow::SetRefreshRate(int rate) {
  if (!m_rateCombo) return;
  // A rate the table does not list falls back to entry 0, " Off".
  int item = 0;
  for (int i = 1; i < static_cast<int>(std::size(REG_REFRESH_RATES)); ++i)
    if (REG_REFRESH_RATES[i] == rate) item = i;
  m_rateCombo->setCurrentIndex(item);
}

void CRegisterWindow::StartPeriodicRefresh() {
  // Polling needs a finished startup, background memory access and a running target. Callers may
  // call this at any event; if a condition fails nothing starts, and a later event has to try
  // again.
  if (!StartupComplete() || !Dev()->IsBackgroundMemAccessAvailable() || !TargetRunning()) return;
  m_refreshTimer->start();
}

// One polling round: queue reads for the visible registers that qualify, then re-arm. The reads
// are asynchronous, and their results arrive through OnDeviceReadMemDone, which updates the
// window.
void CRegisterWindow::OnPeriodicRefreshTimeout() {
  const int rate = GetRefreshRate();
  if (rate >= 1 && m_treeView) {
    const U32 flags =
        Dev()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 1 ? kRefreshFlagsNative : kRefreshFlagsHalting;
    // Only rows on screen are read, which bounds the traffic to the target however large the tree
    // is. The cells are proxy indexes and must be mapped before the register model can use them.
    for (const QModelIndex& cell : Util_GetVisibleCellIndexes(m_treeView, REG_COLUMN_NAME)) {
      const QModelIndex index = MapToSourceIndex(cell);
      const CRegisterItem* item = CRegistersDataModel::ItemOf(index);
      // The address is a peripheral base plus an offset, so registers of other groups are left
      // out, as are those not marked for live update.
      if (!item || !item->IsRegister() || !item->LiveUpdate || !item->Parent ||
          item->Parent->Kind != REG_KIND_PERIPHERAL)
        continue;
      // A read with a side effect (clear-on-read and the like) would destroy the data it shows.
      if (item->ReadAction != RA_NONE) continue;
      // A 32-bit register reads 4 bytes and wider ones are capped at 8. Fewer than 8 bits give 0
      // and are skipped.
      const U32 bytes = static_cast<U32>(std::min<U64>(item->BitSize / 8, 8));
      if (bytes == 0) continue;
      const U64 address = item->Parent->BaseAddress + item->AddressOffset;
      CDeviceDataManager::GetInstance()->ReadMemDataAsync(this, address, bytes, nullptr, 0, -1, flags,
                                                          kPrioAuto);
      // Makes the row ask for its value again on the next paint; otherwise it could keep showing
      // the value already requested.
      m_registers->ResetRowRequestState(index);
    }
  }
  // Checked again because the target may have stopped. In that case the timer stays off until the
  // next resume starts it.
  if (TargetRunning()) {
    // 2 Hz gives 500 ms and 5 Hz gives 200 ms. With the rate off, the timer still ticks once a
    // second without reading, so a rate chosen later takes effect without a restart.
    m_refreshTimer->setInterval(rate > 0 ? 1000 / rate : 1000);
    m_refreshTimer->start();
  }
}

void CRegisterWindow::OnDeviceReadMemDone(U64, U32, const char*, U8*, U8*) { Update(0, 0); }

void CRegisterWindow::OnUpdateTimerTimeout() {
  if (IsVisible()) RefreshVisibleItems();
}

void CRegisterWindow::OnActionRefreshItemTriggered() {
  if (!m_treeView) return;
  const QModelIndex index = CurrentModelIndex();
  if (!index.isValid()) return;
  // The reset comes first so that a value already requested does not stand in the way of the new
  // request.
  m_registers->ResetRowRequestState(index);
  m_registers->RequestRowData(index);
}

void CRegisterWindow::OnActionRefreshAllTriggered() {
  ClearRequestStates();
  RefreshVisibleItems();
}

QModelIndex CRegisterWindow::CurrentModelIndex() const {
  if (!m_treeView) return QModelIndex();
  // The view's current index belongs to the proxy. It is mapped to the register model and moved to
  // the name column, so callers get the same index whichever cell of the row is current.
  const QModelIndex current = m_registerProxy->mapToSource(m_treeView->currentIndex());
  return current.isValid() ? current.siblingAtColumn(REG_COLUMN_NAME) : QModelIndex();
}

// ---- loading

QStringList CRegisterWindow::GetRegisterFiles() {
  QStringList files;
  CFileFinder* finder = CFileFinder::Instance();
  for (const QString& path : CProject::Instance()->GetSvdFiles()) {
    const QString resolved = finder->ResolveFile(path, false);
    // Files that cannot be found are left out silently, and the rest keep the project's order.
    if (Util_FileExists(resolved)) files.append(resolved);
  }
  return files;
}

void CRegisterWindow::Init() {
  QElapsedTimer timer;
  timer.start();
  ClearRequestStates();
  // With a negative device index nothing is loaded; the rows already present stay, with their
  // request states cleared.
  if (Dev()->GetQuorixSettings()->DeviceIndex < 0) return;
  const QStringList files = GetRegisterFiles();
  // The core's stand-in group is no file's: it goes before files are read.
  if (m_registers->GetFileList().isEmpty() && !m_registers->GetTopLevelItems().isEmpty())
    m_registers->Clear();
  m_registers->LoadRegisterFiles(files);
  m_registerProxy->invalidate();
  emit ContentChanged();
  CollapseAll();
  // A state backup means expansion is to be restored from it, so the default expansion is applied
  // only without one.
  if (!HasStateBackup()) ExpandFirstGroup();
  const qint64 ns = timer.nsecsElapsed();
  qDebug().noquote() << QStringLiteral("Register window initialized in %1.%2 ms")
                            .arg(ns / 1000000)
                            .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

void CRegisterWindow::Clear() {
  m_registers->Clear();
  // The proxy is invalidated after the model is emptied, so its mapping is rebuilt from the new
  // state.
  m_registerProxy->invalidate();
  emit ContentChanged();
}

// Opens the first top-level row and, below it, the first plain group that has rows. It works on
// the view's own model, so rows hidden by the filter are not considered.
void CRegisterWindow::ExpandFirstGroup() {
  if (!m_treeView || !m_treeView->model()) return;
  QAbstractItemModel* model = m_treeView->model();
  const QModelIndex first = model->index(0, 0);
  if (!first.isValid()) return;
  m_treeView->expand(first);
  const int rows = model->rowCount(first);
  for (int r = 0; r < rows; ++r) {
    const QModelIndex child = model->index(r, 0, first);
    if (child.data(ROLE_REG_ITEM_KIND).toInt() == REG_KIND_GROUP && model->rowCount(child) > 0) {
      m_treeView->expand(child);
      return;
    }
  }
}

// ---- filter dialog and SVD files

void CRegisterWindow::OnActionFilterDialogTriggered() {
  auto dialog = std::make_unique<CRegisterFilterDialog>(this);
  CmdTable_RegisterActions(dialog.get());
  dialog->FillList(m_registerProxy);
  if (dialog->exec() == QDialog::Accepted) {
    emit ContentChanged();
    ExpandFirstGroup();
  }
  // The dialog is destroyed before the signal goes out, so no listener runs while it still exists.
  // This signal is sent after a cancel as well.
  dialog.reset();
  emit ContentChanged();
}

void CRegisterWindow::OnFilterSettingsChanged() {
  emit ContentChanged();
  ExpandFirstGroup();
}

void CRegisterWindow::OnActionAddSVDFileTriggered() {
  const QString folder = QFileInfo(CProject::Instance()->GetFilePath()).absolutePath();
  const QString path = Util_GetOpenFileName(this, Util_GetMainWindowWidget(), QStringLiteral("Add SVD File"),
                                            folder, QStringLiteral("*.svd *.xml;;") + Util_FilterAllFiles());
  if (path.isEmpty()) return;
  // Only the project's list changes here; Init is what reads the files into the model.
  CProject::Instance()->AddSvdFile(path);
}

// ---- the Auto column

void CRegisterWindow::SetColumnVisible(int column, bool visible, bool fit) {
  CModelViewWindow::SetColumnVisible(column, visible, fit);
  // The choice is taken from what the header shows after the base call, not from the requested
  // flag.
  if (column == REG_COLUMN_AUTO && m_header) m_autoColumnChoice = !m_header->isSectionHidden(column);
}

void CRegisterWindow::UpdateAutoColumn() {
  const bool available = Dev()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) != 0;
  SetColumnAvailable(REG_COLUMN_AUTO, available);
  const bool show = available && m_autoColumnChoice;
  // Hidden differing from show means the column is already right: hidden with show false, or
  // visible with show true. Only the two mismatches go on.
  if (!m_header || m_header->isSectionHidden(REG_COLUMN_AUTO) != show) return;
  // The user's choice outlives a probe without background access.
  const bool choice = m_autoColumnChoice;
  // Calls the base version, so that hiding the column for lack of support is not taken for the
  // user's wish; the saved choice is written back afterwards.
  CModelViewWindow::SetColumnVisible(REG_COLUMN_AUTO, show, false);
  m_autoColumnChoice = choice;
}

// ---- user file

QString CRegisterWindow::GetFilteredItemsText() const {
  // Two hidden paths give "[A.B;C]" and an empty filter gives "[]", the form SetFilteredItemsText
  // reads back.
  return QLatin1Char('[') + m_registerProxy->GetFilteredItems().join(QLatin1Char(';')) + QLatin1Char(']');
}

bool CRegisterWindow::SetFilteredItemsText(const QString& text) {
  QString list = text;
  // Brackets are removed wherever they occur, so "[A;B]" and "A;B" give the same two paths. Empty
  // parts are dropped, and "[]" therefore clears the filter.
  list.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
  m_registerProxy->SetFilteredItems(list.split(QLatin1Char(';'), Qt::SkipEmptyParts), false);
  emit ContentChanged();
  ExpandFirstGroup();
  return true;
}

QList<int> CRegisterWindow::GetUserSettings() {
  // The two settings are added to the base class's list. Their names, values and parsing are
  // handled in the methods below, and other ids and names are passed on to the base.
  return CModelViewWindow::GetUserSettings() << USER_SETTING_FILTERED_ITEMS << USER_SETTING_REFRESH_RATE;
}

int CRegisterWindow::GetUserSetting(QString name) {
  if (name == QLatin1String("FilteredItems")) return USER_SETTING_FILTERED_ITEMS;
  if (name == QLatin1String("RefreshRate")) return USER_SETTING_REFRESH_RATE;
  return CModelViewWindow::GetUserSetting(name);
}

QString CRegisterWindow::GetUserSettingName(int setting) {
  if (setting == USER_SETTING_FILTERED_ITEMS) return QStringLiteral("FilteredItems");
  if (setting == USER_SETTING_REFRESH_RATE) return QStringLiteral("RefreshRate");
  return CModelViewWindow::GetUserSettingName(setting);
}

QString CRegisterWindow::GetUserSettingValueStr(int setting) {
  if (setting == USER_SETTING_FILTERED_ITEMS) return GetFilteredItemsText();
  if (setting == USER_SETTING_REFRESH_RATE) return QString::number(GetRefreshRate());
  return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CRegisterWindow::IsUserSettingSaveDisabled(int setting) {
  if (setting == USER_SETTING_FILTERED_ITEMS) return Util_TestSessionSaveFlags(0x20);
  if (setting == USER_SETTING_REFRESH_RATE) return false;
  return CModelViewWindow::IsUserSettingSaveDisabled(setting);
}

bool CRegisterWindow::SetUserSetting(QString name, QString value) {
  const int id = GetUserSetting(name);
  if (id == USER_SETTING_FILTERED_ITEMS) return SetFilteredItemsText(value);
  if (id == USER_SETTING_REFRESH_RATE) {
    // Text that is not a number reads as 0, and SetRefreshRate deals with rates it does not know.
    SetRefreshRate(value.trimmed().toInt());
    return true;
  }
  return CModelViewWindow::SetUserSetting(name, value);
}

// ---- device and window events

void CRegisterWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  ClearRequestStates();
  UpdateAutoColumn();
  emit ContentChanged();
  Repaint();
  UpdateActions();
  // After an attach the target may already be running, so polling is tried at once. Otherwise
  // OnStartupComplete or OnDeviceResumeDone starts it.
  if (mode == CM_ATTACH) StartPeriodicRefresh();
}

void CRegisterWindow::OnDeviceDisconnectDone() {
  UpdateAutoColumn();
  ClearRequestStates();
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  Repaint();
  UpdateActions();
  emit ContentChanged();
}

void CRegisterWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  // Cached item data is dropped only for this resume mode; the other modes keep it.
  if (mode == GO_USER) ClearItemCaches();
  StartPeriodicRefresh();
  CModelViewWindow::OnDeviceResumeDone(mode);
}

void CRegisterWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  UpdateWindowTitle();
  // Only the request states go, so rows fetch anew when painted, while the cached item data stays,
  // unlike after a reset.
  m_registers->ClearRowValues(ROLE_REQUEST_STATE);
  CWindow::OnDeviceHaltDone(pc, reason);
}

void CRegisterWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  UpdateWindowTitle();
  ClearRequestStates();
  ClearItemCaches();
  CWindow::OnDeviceResetDone(pc, mode);
}

void CRegisterWindow::OnDeviceStepped(U64 pc) {
  UpdateWindowTitle();
  // A visible window ages its change marks by one step. A hidden one drops them, so it does not
  // reappear with marks from steps long past.
  if (IsVisible())
    m_registers->AgeChangeLevels();
  else
    m_registers->ClearRowValues(ROLE_CHANGE_LEVEL);
  m_registers->ClearRowValues(ROLE_REQUEST_STATE);
  CWindow::OnDeviceStepped(pc);
}

void CRegisterWindow::OnStartupComplete(U64 pc) {
  StartPeriodicRefresh();
  CModelViewWindow::OnStartupComplete(pc);
}

void CRegisterWindow::OnProjectFileOpened(QString path) {
  // The header's present state is taken as the choice before UpdateAutoColumn runs, since that
  // call may hide the column when the probe lacks background access.
  m_autoColumnChoice = m_header && !m_header->isSectionHidden(REG_COLUMN_AUTO);
  UpdateAutoColumn();
  CModelViewWindow::OnProjectFileOpened(path);
}

void CRegisterWindow::OnVisibilityChanged(bool visible) {
  UpdateWindowTitle();
  CModelViewWindow::OnVisibilityChanged(visible);
}

void CRegisterWindow::OnContentChanged() {
  UpdateWindowTitle();
  CModelViewWindow::OnContentChanged();
}

void CRegisterWindow::OnItemCollapsed(QModelIndex index) { CModelViewWindow::OnItemCollapsed(index); }

void CRegisterWindow::OnItemClicked(QModelIndex) { UpdateActions(); }

void CRegisterWindow::SetPreference(int id, I64 value) {
  // The title is refreshed for the preferences about function names; the base then receives the
  // preference whatever its id.
  if (id == PREF_PREFIX_FUNC_CLASS_NAMES || id == PREF_SHOW_FUNC_TYPE_SIGNATURES) UpdateWindowTitle();
  CModelViewWindow::SetPreference(id, value);
}

void CRegisterWindow::OnCallFrameEvaluated(int frame, U32, U64*, U8*) {
  if (!IsVisible() || !IsActive() || IsEmpty() || !m_model) return;
  if (frame < 0 || frame >= CCallStack::GetInstance()->GetFrameCount()) return;
  UpdateWindowTitle();
  // An outer frame has its own register values. Each core register index is mapped to the probe's
  // numbering so the rows can be refreshed for that frame, and the caches are cleared on both
  // sides so nothing held before or during the refresh survives.
  if (frame > 0) {
    const U32 count = Core::GetStaticInfo().RegCount;
    std::vector<U32> mapping(count);
    for (U32 i = 0; i < count; ++i) mapping[i] = Core::GetProbeRegIndex(i);
    ClearItemCaches();
    m_registers->RefreshRegisterRows(count, mapping.data());
    ClearItemCaches();
  } else {
    ClearRequestStates();
    const U64 pc = Dev()->GetCachedPC();
    // Frame 0 uses ordinary requests. A halted target passes its cached PC and 0; a running one
    // has no settled PC, so all ones and 1 are passed instead.
    Update(TargetRunning() ? ~0ull : pc, TargetRunning() ? 1 : 0);
  }
}
