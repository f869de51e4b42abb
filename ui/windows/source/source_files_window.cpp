/*
 * Lists the source files named by the program's debug information in a sortable table, from which
 * a file can be opened, located or given another path. The data model owns the records and maps
 * file numbers to rows; the window puts it behind a sort proxy, so an index from the view must be
 * mapped before the model can use it. Opening a program file rebuilds the list, while an update of
 * the instruction cache refreshes the existing rows. Actions run through the command table, and
 * the arguments set for the current row also decide what the context menu offers.
 */
#include "ui/windows/source/source_files_window.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <memory>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/inst_cache.h"
#include "core/inst_store.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"

namespace {

// Not an owner: the first window built registers itself here, and its destructor takes the pointer
// back.
CSourceFilesWindow* g_instance = nullptr;

constexpr int kRamWarningMsg = 167;

// ELF section flags.
constexpr U32 kShfAlloc = 0x2;
constexpr U32 kShfExecInstr = 0x4;

// Lookups return references, so a miss needs a record that outlives the call; one shared,
// default-built record serves for that.
const CSrcFile& EmptyRecord() {
  static const CSrcFile record;
  return record;
}

// A virtual file or an existing regular file: a path the record can be rebuilt from.
bool IsUsable(const QString& path) {
  if (path.isEmpty()) return false;
  // Asked first, since such a path need not exist on disk, where the test below would reject it.
  if (ZFile::IsVirtualFile(path)) return true;
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

QString FileCommand(const char* name) { return QString::fromLatin1(name); }

int CommandId(const char* name) { return CmdTable_FindCommandId(FileCommand(name)); }

}  // namespace

// ---- model

CSourceFilesDataModel::CSourceFilesDataModel(QObject* view) : CTableModel(view) {
  setObjectName(QStringLiteral("SrcFilesDataModel"));
}

CSourceFilesDataModel::~CSourceFilesDataModel() = default;

// Must follow any change to the rows or their file numbers, or FindFile would return the wrong
// record. If two rows share a number, the later one wins.
void CSourceFilesDataModel::Reindex() {
  m_index.clear();
  m_index.reserve(m_files.size());
  for (int row = 0; row < m_files.size(); ++row) m_index.insert(m_files[row].FileNo, row);
}

void CSourceFilesDataModel::Load() {
  BeginResetModel();
  const QStringList paths = ELFW_GetSrcFilePaths();
  m_files.clear();
  m_index.clear();
  // Keyed by cleaned path; the list keeps the order of the first appearance, so that rows come in the
  // same order on every run.
  QHash<QString, int> byKey;
  for (const QString& path : paths) {
    if (path.isEmpty() || path.endsWith(QLatin1String("<built-in>")) ||
        path.endsWith(QLatin1String("<stdin>")))
      continue;
    CSrcFile record(path);
    if (!record.Exists && !record.NoCodeNotHeader) {
      const QString resolved = CFileFinder::Instance()->ResolveFile(path, false);
      // The search result replaces the record only when it is a different and usable path;
      // otherwise the row stays in the list, marked as not existing.
      if (resolved != path && IsUsable(resolved)) record = CSrcFile(resolved);
    }
    const QString key = record.CleanedPath;
    const auto it = byKey.constFind(key);
    if (it == byKey.constEnd()) {
      byKey.insert(key, static_cast<int>(m_files.size()));
      m_files.append(record);
    } else if (record.CodeSize > m_files[*it].CodeSize) {
      // Different raw paths can share one cleaned path. The record with more code then takes over
      // the row of the first: a size of 120 replaces a size of 0 in row 3, while equal sizes keep
      // the earlier record.
      m_files[*it] = record;
    }
  }
  Reindex();
  EndResetModel();
}

// Keeps the rows and their order, but searches again for files not found so far. The counts are
// read after a replacement because they go by FileNo, which the new record may change; the index
// is rebuilt for the same reason.
void CSourceFilesDataModel::Update() {
  BeginResetModel();
  for (int row = 0; row < m_files.size(); ++row) {
    CSrcFile& file = m_files[row];
    if (!file.Exists) {
      const QString resolved = CFileFinder::Instance()->ResolveFile(file.Path, false);
      // The reset announces the changed Path cells with everything else.
      if (IsUsable(resolved)) file = CSrcFile(resolved);
    }
    file.InstCount = ELFW_GetSrcFileInstCount(file.FileNo);
    file.CodeSize = ELFW_GetSrcFileCodeSize(file.FileNo);
    file.SrcLineCount = ELFW_GetSrcFileLineCount(file.FileNo);
  }
  Reindex();
  EndResetModel();
}

// Matches the stored path exactly and goes on after a hit, so each row with that path is changed.
void CSourceFilesDataModel::ReplaceFilePath(const QString& oldPath, const QString& newPath) {
  for (int row = 0; row < m_files.size(); ++row) {
    if (m_files[row].Path != oldPath) continue;
    m_files[row].Path = newPath;
    emit dataChanged(index(row, COL_PATH), index(row, COL_PATH));
  }
}

void CSourceFilesDataModel::Clear() {
  BeginResetModel();
  m_files.clear();
  m_index.clear();
  EndResetModel();
}

// The reference points into m_files and lasts only until the list next changes. An unknown number
// gives the empty record.
const CSrcFile& CSourceFilesDataModel::FindFile(U32 fileNo) const {
  const auto it = m_index.constFind(fileNo);
  if (it == m_index.constEnd() || *it < 0 || *it >= m_files.size()) return EmptyRecord();
  return m_files[*it];
}

const CSrcFile& CSourceFilesDataModel::GetFileAt(const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= m_files.size()) return EmptyRecord();
  return m_files[index.row()];
}

// Tells whether the shown number of instructions may be wrong. Before start-up completes, a count
// of 0 or code that only exists at run time is enough. Afterwards a non-zero count is accepted,
// and a 0 is doubted only when the lowest code address cannot be looked up in the store.
bool CSourceFilesDataModel::IsInstCountUncertain(int row) const {
  if (row < 0 || row >= m_files.size()) return false;
  const CSrcFile& file = m_files[row];
  if (!file.HasCode()) return false;
  const bool startupComplete = App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) != 0;
  // Before start-up a file whose function the start-up code copies into RAM warns too, though its code in
  // flash makes its count non-zero: the program file's bytes need not be what the target will run there.
  if (!startupComplete && (file.InstCount == 0 || HasRuntimeCode(file))) return true;
  if (file.InstCount != 0) return false;
  const INST_STORE_OPS* store = Core::GetInstStore();
  CORE_INST_INFO info{};
  return !store || !store->Lookup || store->Lookup(&info, file.LowestCodeAddr) < 0;
}

// Tests only the first address of each range, against sections that are both allocated and
// executable. One hit in a section that the instruction cache does not find in the file is enough.
bool CSourceFilesDataModel::HasRuntimeCode(const CSrcFile& file) {
  ELF_FILE* elf = Core::GetProgramFile();
  if (!elf) return false;
  const U32 sections = ELF_GetSectionCount(elf);
  for (const ELFW_ADDR_RANGE& range : ELFW_GetSrcFileAddrRanges(file.FileNo)) {
    for (U32 i = 0; i < sections; ++i) {
      const U32 flags = ELF_GetSectionFlags(elf, i);
      if (!(flags & kShfExecInstr) || !(flags & kShfAlloc)) continue;
      const U64 start = ELF_GetSectionAddr(elf, i), size = ELF_GetSectionSize(elf, i);
      // Subtracting first avoids start + size, which could wrap at the top of the address space. A
      // section at 0x20000000 of size 0x400 contains 0x20000100, as 0x100 < 0x400, but not
      // 0x20000400.
      if (range.first >= start && range.first - start < size && !InstCache_IsSectionInFile(i)) return true;
    }
  }
  return false;
}

// The table is flat: a valid parent is a cell, and cells have no children.
int CSourceFilesDataModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_files.size());
}

int CSourceFilesDataModel::columnCount(const QModelIndex&) const { return COL_COUNT; }

QIcon CSourceFilesDataModel::StatusIcon(const CSrcFile& file) const {
  static const QIcon binary = Util_GetIcon(QStringLiteral("document-binary.png"));
  static const QIcon empty = Util_GetIcon(QStringLiteral("document-empty.png"));
  static const QIcon missing = Util_GetIcon(QStringLiteral("document--exclamation.png"));
  if (!file.Exists) return missing;
  return file.HasCode() ? binary : empty;
}

QVariant CSourceFilesDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_files.size()) return CTableModel::data(index, role);
  const CSrcFile& file = m_files[index.row()];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      switch (column) {
        case COL_FILE:
          return file.FileName;
        case COL_STATUS:
          // Code decides first; a file without any is external when NoCodeNotHeader is set and
          // included otherwise.
          if (file.HasCode()) return QStringLiteral("compiled");
          return file.NoCodeNotHeader ? QStringLiteral("external") : QStringLiteral("included");
        case COL_SIZE:
          // A size of 0 leaves the cell blank, while an instruction count of 0 is written out.
          return file.CodeSize == 0 ? QString() : Util_FormatUInt64Grouped(file.CodeSize, true, false);
        case COL_INSTS:
          return Util_FormatUInt64Grouped(file.InstCount, true, false);
        case COL_PATH:
          return file.CleanedPath;
        default:
          return QVariant();
      }
    case Qt::DecorationRole:
      if (column == COL_FILE) return StatusIcon(file);
      if (column == COL_INSTS && IsInstCountUncertain(index.row())) {
        static const QIcon warning = Util_GetIcon(QStringLiteral("exclamation-small.png"));
        return warning;
      }
      return QVariant();
    case Qt::ToolTipRole:
      if (column == COL_PATH) return file.CleanedPath;
      if (column == COL_INSTS && IsInstCountUncertain(index.row())) {
        const MSG_ENTRY* entry = Msg_GetEntry(kRamWarningMsg);
        return entry ? QString::fromUtf8(entry->sTitle) : QString();
      }
      file.GetTooltip();
      return QString();
    case ROLE_SORT_VALUE:
      // Raw numbers, because formatted texts would compare by character and put 1000 before 20.
      if (column == COL_SIZE) return QVariant::fromValue<qulonglong>(file.CodeSize);
      if (column == COL_INSTS) return QVariant::fromValue<qulonglong>(file.InstCount);
      return QVariant();
    case ROLE_SORT_GROUP:
      return file.Exists;
    case ROLE_TOTAL_VALUE:
      if (column == COL_FILE) return 1;
      if (column == COL_SIZE) return QVariant::fromValue<qulonglong>(file.CodeSize);
      if (column == COL_INSTS) return QVariant::fromValue<qulonglong>(file.InstCount);
      return QVariant();
    case ROLE_HAS_DROP_DOWN:
      return column == COL_INSTS ? QVariant(1) : QVariant();
    case ROLE_TOTAL_ICON:
      return column == COL_INSTS;
    case ROLE_TITLE_COLUMN:
      return 0;
    default:
      return CTableModel::data(index, role);
  }
}

// Changes no record itself: an edited path is passed on as an alias command. The comparison uses
// CleanedPath because that is what the cell showed; unchanged text runs no command, and true is
// returned either way.
bool CSourceFilesDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != COL_PATH || index.row() >= m_files.size())
    return CTableModel::setData(index, value, role);
  if (role != Qt::EditRole) return CTableModel::setData(index, value, role);
  const QString shown = m_files[index.row()].CleanedPath;
  const QString entered = value.toString();
  if (entered != shown)
    CmdTable_ExecuteCommand(CommandId("Project.AddFileAlias"), Util_QuoteString(shown),
                            Util_QuoteString(entered));
  return true;
}

QVariant CSourceFilesDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section >= 0 && section < COL_COUNT) {
    // The order has to match the COL_ constants, which index this array.
    static const char* const kHeaders[COL_COUNT] = {"File", "Status", "Size", "#Insts", "Path"};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kHeaders[section]);
    if (role == ROLE_COLUMN_FLAGS)
      return section == COL_SIZE || section == COL_INSTS ? COLUMN_NUMERIC | COLUMN_DEC : COLUMN_TEXT;
  }
  return CTableModel::headerData(section, orientation, role);
}

// Path is the one column made editable here, and OnItemActivated relies on the flag to tell an
// edit from an open.
Qt::ItemFlags CSourceFilesDataModel::flags(const QModelIndex& index) const {
  if (index.isValid() && index.column() == COL_PATH)
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  return CTableModel::flags(index);
}

// ---- window

CSourceFilesWindow::CSourceFilesWindow(QWidget* parent)
    : CModelViewWindow(parent, QStringLiteral("Source Files")) {
  if (!g_instance) g_instance = this;
  setWindowIcon(Util_GetIcon(QStringLiteral("document-attribute-c.png")));
  resize(220, 245);
  setMinimumSize(220, 0);
  // The same width as the minimum, so the window is fixed at 220; 16777215 is Qt's own limit for a
  // widget's size and leaves the height free.
  setMaximumSize(220, 16777215);
  m_actionOpen = new QAction(this);
  m_actionOpen->setObjectName(QStringLiteral("actionSrcFilesOpen"));
  m_actionOpen->setText(QStringLiteral("&Show Source"));
  m_actionOpen->setIconText(QStringLiteral("Open File"));
  m_actionOpen->setToolTip(QStringLiteral("Show In Source Viewer"));
  m_actionOpen->setShortcut(QKeySequence(QStringLiteral("Return")));
  // With this context Return acts only while the focus is in this window or one of its children.
  m_actionOpen->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  m_actionOpen->setIcon(Util_GetIcon(QStringLiteral("document-attribute-c.png")));
  CmdTable_RegisterActions(this);

  auto* view = new CTreeView(this, true);
  SetTreeView(view, false);
  setCentralWidget(view);
  m_dataModel = new CSourceFilesDataModel(view);
  SetDataModel(m_dataModel, new CSortFilter(view, m_dataModel));
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
  setContextMenuPolicy(Qt::CustomContextMenu);
  addAction(m_actionOpen);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  connect(m_actionOpen, &QAction::triggered, this, &CSourceFilesWindow::OnActionOpenTriggered);
  connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { OnItemActivated(i); });
  connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { OnItemClicked(i); });
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](QPoint pos) { OnContextMenuRequested(view->viewport()->mapFrom(view, pos)); });
  m_dataModel->Clear();
  emit ContentChanged();
}

CSourceFilesWindow::~CSourceFilesWindow() {
  if (g_instance == this) g_instance = nullptr;
}

// The result of new is not stored here because the constructor sets g_instance. parent matters
// only in the call that creates the window.
CSourceFilesWindow* CSourceFilesWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CSourceFilesWindow(parent);
  return g_instance;
}

bool CSourceFilesWindow::Exists() { return g_instance != nullptr; }

// Gives Path as stored, not the cleaned form shown in the table, and in the model's order, however
// the view is sorted.
QStringList CSourceFilesWindow::GetFilePaths() const {
  QStringList paths;
  for (const CSrcFile& file : m_dataModel->GetFiles()) paths << file.Path;
  return paths;
}

bool CSourceFilesWindow::IsFlat() { return true; }

void CSourceFilesWindow::Init() {
  QElapsedTimer timer;
  timer.start();
  m_dataModel->Load();
  const qint64 ns = timer.nsecsElapsed();
  // The fraction is padded to three digits: 5,007,000 ns gives 5 and 007, hence 5.007 ms, where
  // unpadded digits would read 5.7.
  qDebug().noquote() << QStringLiteral("Source files window initialized in %1.%2 ms")
                            .arg(ns / 1000000)
                            .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
  emit ContentChanged();
}

void CSourceFilesWindow::Update() { m_dataModel->Update(); }

void CSourceFilesWindow::OnProgramFileOpened(QString path) {
  const QString known = GetProgramFilePath();
  // Reopening the same program keeps the view's state across the rebuild. It has to be saved
  // before Init(), which resets the model.
  if (!known.isEmpty() && path == known) {
    BackupState();
    Init();
    RestoreState(VIEW_STATE_ELEM_NONE);
  } else {
    if (!known.isEmpty()) Clear();
    Init();
  }
  // The list is built here, visible or not: other windows look files up in it.
  CWindow::OnProgramFileOpened(path);
}

void CSourceFilesWindow::OnInstCacheUpdated() { m_dataModel->Update(); }

QString CSourceFilesWindow::GetEmptyWindowText(DEBUG_STATES) { return QStringLiteral("No source files"); }

void CSourceFilesWindow::UpdateActions() {
  const QModelIndex current = m_treeView ? MapToSourceIndex(m_treeView->currentIndex()) : QModelIndex();
  const CSrcFile& file = m_dataModel->GetFileAt(current);
  const int open = CmdTable_GetIdByAction(m_actionOpen);
  const int locate = CommandId("File.Locate");
  const int explorer = CommandId("File.SelectInExplorer");
  // Arguments and errors of the previous row are cleared first, so that without a current row none
  // of the three commands keeps an old path.
  for (int id : {open, locate, explorer}) {
    CmdTable_SetActionArgs(id, QStringList());
    CmdTable_SetCommandError(id, QString(), QString());
  }
  if (current.isValid()) {
    // A file that does not exist can be located, but gets no arguments for opening or showing it
    // in the explorer.
    if (file.Exists) {
      CmdTable_SetActionArgs(explorer, {file.Path});
      CmdTable_SetActionArgs(open, {file.Path});
    }
    CmdTable_SetActionArgs(locate, {file.Path});
  }
  CModelViewWindow::UpdateActions();
}

void CSourceFilesWindow::OnActionOpenTriggered() {
  if (!m_treeView) return;
  const QModelIndex current = m_treeView->currentIndex();
  if (!current.isValid()) return;
  const CSrcFile& file = m_dataModel->GetFileAt(MapToSourceIndex(current));
  if (file.Path.isEmpty()) return;
  CmdTable_ExecuteCommand(CommandId("File.Open"), Util_QuoteString(file.Path));
}

void CSourceFilesWindow::OnItemClicked(QModelIndex) { UpdateActions(); }

void CSourceFilesWindow::OnItemActivated(QModelIndex index) {
  const QModelIndex source = MapToSourceIndex(index);
  // Return on the editable Path cell begins an edit, not an open.
  if (source.isValid() && (m_dataModel->flags(source) & Qt::ItemIsEditable)) return;
  OnActionOpenTriggered();
}

void CSourceFilesWindow::OnContextMenuRequested(QPoint pos) {
  // Has to come first, because the menu is chosen by the arguments it sets: one argument for the
  // open command means that the file exists, and otherwise File.Locate is offered instead.
  UpdateActions();
  auto menu = std::make_unique<QMenu>(this);
  const int open = CmdTable_GetIdByAction(m_actionOpen);
  if (CmdTable_GetActionArgs(open).size() == 1) {
    menu->addAction(m_actionOpen);
    if (QAction* a = CmdTable_GetAction(CommandId("File.SelectInExplorer"))) menu->addAction(a);
  } else if (QAction* a = CmdTable_GetAction(CommandId("File.Locate"))) {
    menu->addAction(a);
  }
  AddHeaderActionsToMenu(menu.get());
  if (menu->isEmpty() || !m_treeView) return;
  CPopupMenu::ExecAt(menu.get(), m_treeView->viewport()->mapToGlobal(pos));
}
