// The code profile export dialog: its selection model, its form, and the export it performs.
#include "ui/windows/profile/code_profile_export_dialog.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDate>
#include <QDebug>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemDelegate>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <memory>

#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "script/script_host.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"

namespace {

// Handed to Msg_FormatTitle, whose text OpenOutput shows in the status bar once an output could be
// opened.
constexpr I32 kMsgExporting = 184;
// Bounds the walks of CollectSelectedNames and SelectByNameIn. Both start with depth 1 at the
// root's children, so nodes down to ten levels below the root are looked at and deeper ones are
// left alone. CheckSubtree is not bound by it.
constexpr int kMaxDepth = 10;

QString CatalogueTitle(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_FormatTitle(id, buffer, sizeof buffer));
}

// Keeps the window painting during a long export. User input is left out, so a click cannot start
// a second export or change the selection while rows are being written.
void LetNonInputEventsThrough() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1); }

// Also true for a node without children. CheckSubtree relies on this to pass over groups that have
// nothing real to select.
bool HoldsOnlyPlaceholders(const CCodeProfileNode& node) {
  for (int i = 0; i < node.ChildCount(); ++i)
    if (node.Child(i).Kind != CPN_PLACEHOLDER) return false;
  return true;
}

}  // namespace

// ---- the selection model ----------------------------------------------------------------------------

CCodeProfileExportDataModel::CCodeProfileExportDataModel(QObject* view) : CCodeProfileDataModel(view) {
  // Added to the options the base class starts with, not put in their place.
  SetOptions(GetOptions() | OPTION_GROUP_BY_FILES);
}

CCodeProfileExportDataModel::~CCodeProfileExportDataModel() { m_checkStates.clear(); }

// Shows two levels: the root's children and their children. A row whose parent is itself a row
// reports no children, so the view cannot open it, and SetRowsCheckState, which walks by this
// count, stops there too.
int CCodeProfileExportDataModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return const_cast<CCodeProfileExportDataModel*>(this)->GetRoot().ChildCount();
  if (parent.parent().isValid()) return 0;
  return NodeOf(parent).ChildCount();
}

// Answers the check state for a valid index in whatever column, before the base class sees the
// role. The states 0, 1 and 2 have the values of Qt's unchecked, partially checked and checked, so
// no mapping is needed.
QVariant CCodeProfileExportDataModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::CheckStateRole) {
    if (!index.isValid()) return QVariant();
    return static_cast<int>(GetCheckState(NodeOf(index)));
  }
  return CCodeProfileDataModel::data(index, role);
}

// Toggles by the node's present state and ignores the value passed in: checked becomes 0, while
// unchecked and partially checked both become 2. The rows below the index take the same state.
bool CCodeProfileExportDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole) return CCodeProfileDataModel::setData(index, value, role);
  // An invalid index has no flags, so it leaves here before NodeOf would be asked for its node.
  // Columns other than the first also leave the states unchanged.
  if (!(flags(index) & Qt::ItemIsUserCheckable)) return true;
  const U32 state = GetCheckState(NodeOf(index)) == 2 ? 0 : 2;
  SetRowsCheckState(index, state);
  // Names no single row, because rows above and below the toggled one can show a different state
  // as well.
  emit dataChanged(QModelIndex(), QModelIndex());
  return true;
}

Qt::ItemFlags CCodeProfileExportDataModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = CTableModel::flags(index) | Qt::ItemIsEnabled;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

// A stored state other than 0 is returned as it is. A stored 0 and a missing entry mean the same:
// the state is then derived from the direct children's stored states. Children stored as 2, 2, 0
// give 1, children stored as 2, 2, 2 give 2, and children without entries give 0.
U32 CCodeProfileExportDataModel::GetCheckState(CCodeProfileNode& node) const {
  const U32 stored = m_checkStates.value(node.GetId(), 0);
  if (stored != 0) return stored;
  // Without this a leaf would skip the loop with all still true and count as checked.
  if (node.ChildCount() == 0) return 0;
  bool all = true, any = false;
  for (int i = 0; i < node.ChildCount(); ++i) {
    // Reads the map rather than calling GetCheckState, so the derivation looks one level down and
    // does not recurse.
    const U32 s = m_checkStates.value(node.Child(i).GetId(), 0);
    all = all && s == 2;
    any = any || s != 0;
  }
  return all ? 2 : any ? 1 : 0;
}

// Works on rows, so it reaches the two levels rowCount shows. An invalid index stands for the
// root, which gets no entry of its own; its state stays derived from its children. The caller has
// to emit dataChanged.
void CCodeProfileExportDataModel::SetRowsCheckState(const QModelIndex& index, U32 state) {
  if (index.isValid()) m_checkStates.insert(NodeOf(index).GetId(), state);
  const int rows = rowCount(index);
  // The parameter hides the model's index() method, hence the explicit this.
  for (int i = 0; i < rows; ++i) SetRowsCheckState(this->index(i, 0, index), state);
}

// Works on nodes, so unlike SetRowsCheckState it also stores states for levels the view does not
// show. Placeholders get no entry, nor do the groups for missing functions or lines that hold
// nothing else.
void CCodeProfileExportDataModel::CheckSubtree(CCodeProfileNode& node, U32 state) {
  if (node.Kind == CPN_PLACEHOLDER) return;
  if ((node.Kind == CPN_NO_FUNCTION || node.Kind == CPN_NO_LINE) && HoldsOnlyPlaceholders(node)) return;
  m_checkStates.insert(node.GetId(), state);
  for (int i = 0; i < node.ChildCount(); ++i) CheckSubtree(node.Child(i), state);
}

// Looking at stored states is enough: GetCheckState derives a state other than 0 only from a child
// with a stored one. Entries of 0, left by unchecking, do not count.
bool CCodeProfileExportDataModel::HasAnyChecked() const {
  for (U32 s : m_checkStates)
    if (s == 1 || s == 2) return true;
  return false;
}

// ---- the dialog -------------------------------------------------------------------------------------

CCodeProfileExportDialog::CCodeProfileExportDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags) {
  // Has to come first: the model, the view settings and the connections below use the widgets it
  // creates. It also sets the default radio buttons before any slot is connected, so no slot runs
  // while there is no model yet.
  BuildForm();
  m_model = new CCodeProfileExportDataModel(m_treeView);
  m_treeView->setItemDelegate(new QItemDelegate(m_treeView));
  m_treeView->setModel(m_model);
  m_treeView->header()->hide();
  m_treeView->setSortingEnabled(false);
  m_treeView->setAutoScroll(true);
  m_treeView->setFrameShape(QFrame::StyledPanel);
  m_treeView->setFrameShadow(QFrame::Sunken);
  m_treeView->setIndentation(12);
  // The model has more columns than a selection needs; only the first, with the name and the check
  // box, stays visible.
  for (int column = 1; column < m_model->columnCount(); ++column) m_treeView->setColumnHidden(column, true);
  m_validateTimer = new QTimer(this);
  m_validateTimer->setInterval(500);
  // ValidateInput starts the timer again after each check, so a slow check cannot make timeouts
  // pile up.
  m_validateTimer->setSingleShot(true);

  // Changing the scope toggles both radio buttons, one off and one on, so the slot runs for each
  // of them and has to bear being repeated. The same holds for the two format buttons.
  connect(m_radioButtonSelectedFuncs, SIGNAL(toggled(bool)), this, SLOT(OnExportScopeChanged()));
  connect(m_radioButtonApplication, SIGNAL(toggled(bool)), this, SLOT(OnExportScopeChanged()));
  connect(m_radioButtonFormatText, SIGNAL(toggled(bool)), this, SLOT(OnOutputFormatChanged()));
  connect(m_radioButtonFormatCSV, SIGNAL(toggled(bool)), this, SLOT(OnOutputFormatChanged()));
  connect(m_buttonSelectFile, SIGNAL(clicked()), this, SLOT(OnButtonSelectFileClicked()));
  connect(m_checkBoxExportFilePaths, SIGNAL(stateChanged(int)), this, SLOT(OnCheckboxPathsToggled()));
  connect(m_treeView, SIGNAL(collapsed(QModelIndex)), this, SLOT(OnItemCollapsedOrExpanded(QModelIndex)));
  connect(m_treeView, SIGNAL(expanded(QModelIndex)), this, SLOT(OnItemCollapsedOrExpanded(QModelIndex)));
  connect(m_validateTimer, SIGNAL(timeout()), this, SLOT(ValidateInput()));
  // Called by hand since the defaults were set before the connections: this hides the tree and the
  // next call disables the CSV options.
  OnExportScopeChanged();
  OnOutputFormatChanged();
  // Replaces the fixed size set in BuildForm by one that follows the application font: sixty
  // digits wide and as low as the layout allows.
  resize(60 * Util_GetTextWidth(FONT_APP, QStringLiteral("0")), minimumSizeHint().height());
}

// Nothing to delete by hand: the widgets and the timer have Qt parents that delete them.
CCodeProfileExportDialog::~CCodeProfileExportDialog() = default;

// Creates the widgets and their layouts with the default choices. Widgets that other methods read
// are kept in members; the boxes and frames around them are held by their parents alone.
void CCodeProfileExportDialog::BuildForm() {
  setObjectName(QStringLiteral("CodeProfileExportDialog"));
  setWindowTitle(QStringLiteral("Export Code Profile Data"));
  resize(407, 521);
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/document--pencil.png")));
  auto* top = new QVBoxLayout(this);
  const auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
  };

  auto* scope = new QGroupBox(QStringLiteral("Report Scope"), this);
  named(scope, "groupBoxScope");
  auto* scopeLayout = new QVBoxLayout(scope);
  // Radio buttons exclude one another within one parent, so scope, output format and CSV kind are
  // independent choices because each set sits in a group box of its own.
  m_radioButtonApplication = new QRadioButton(QStringLiteral("Whole Application"), scope);
  named(m_radioButtonApplication, "radioButtonApplication");
  m_radioButtonApplication->setChecked(true);
  m_radioButtonSelectedFuncs = new QRadioButton(QStringLiteral("Selected Functions"), scope);
  named(m_radioButtonSelectedFuncs, "radioButtonSelectedFuncs");
  m_frameTreeView = new QFrame(scope);
  named(m_frameTreeView, "frameTreeView");
  auto* treeLayout = new QVBoxLayout(m_frameTreeView);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  m_treeView = new QTreeView(m_frameTreeView);
  named(m_treeView, "treeView");
  // Counts into the dialog's minimum height while the frame is visible, which is the height
  // OnExportScopeChanged resizes to.
  m_treeView->setMinimumHeight(150);
  m_treeView->setTextElideMode(Qt::ElideNone);
  // Lets the view measure one row for all instead of asking each row of a large tree for its
  // height.
  m_treeView->setUniformRowHeights(true);
  treeLayout->addWidget(m_treeView);
  scopeLayout->addWidget(m_radioButtonApplication);
  scopeLayout->addWidget(m_radioButtonSelectedFuncs);
  scopeLayout->addWidget(m_frameTreeView);
  top->addWidget(scope);

  auto* formatFrame = new QFrame(this);
  named(formatFrame, "frameFormat");
  auto* formatLayout = new QHBoxLayout(formatFrame);
  formatLayout->setContentsMargins(0, 0, 0, 0);
  auto* format = new QGroupBox(QStringLiteral("Output Format"), formatFrame);
  named(format, "groupBoxOutputFormat");
  auto* formatBox = new QVBoxLayout(format);
  m_radioButtonFormatText = new QRadioButton(QStringLiteral("Report"), format);
  named(m_radioButtonFormatText, "radioButtonFormatText");
  m_radioButtonFormatText->setChecked(true);
  m_radioButtonFormatCSV = new QRadioButton(QStringLiteral("CSV"), format);
  named(m_radioButtonFormatCSV, "radioButtonFormatCSV");
  formatBox->addWidget(m_radioButtonFormatText);
  formatBox->addWidget(m_radioButtonFormatCSV);
  m_groupBoxCSVOptions = new QGroupBox(QStringLiteral("CSV Format"), formatFrame);
  named(m_groupBoxCSVOptions, "groupBoxCSVOptions");
  auto* csvBox = new QVBoxLayout(m_groupBoxCSVOptions);
  m_radioButtonCSVFuncs = new QRadioButton(QStringLiteral("Functions"), m_groupBoxCSVOptions);
  named(m_radioButtonCSVFuncs, "radioButtonCSVFuncs");
  m_radioButtonCSVFuncs->setChecked(true);
  m_radioButtonCSVLines = new QRadioButton(QStringLiteral("Source Lines"), m_groupBoxCSVOptions);
  named(m_radioButtonCSVLines, "radioButtonCSVLines");
  m_radioButtonCSVInsts = new QRadioButton(QStringLiteral("Instructions"), m_groupBoxCSVOptions);
  named(m_radioButtonCSVInsts, "radioButtonCSVInsts");
  csvBox->addWidget(m_radioButtonCSVFuncs);
  csvBox->addWidget(m_radioButtonCSVLines);
  csvBox->addWidget(m_radioButtonCSVInsts);
  formatLayout->addWidget(format);
  formatLayout->addWidget(m_groupBoxCSVOptions);
  top->addWidget(formatFrame);

  auto* options = new QGroupBox(QStringLiteral("Other Options"), this);
  named(options, "groupBoxOptions");
  auto* optionsLayout = new QVBoxLayout(options);
  m_checkBoxExportFilePaths = new QCheckBox(QStringLiteral("Export File Paths"), options);
  named(m_checkBoxExportFilePaths, "checkBoxExportFilePaths");
  optionsLayout->addWidget(m_checkBoxExportFilePaths);
  top->addWidget(options);

  auto* fileGroup = new QGroupBox(QStringLiteral("Output File"), this);
  named(fileGroup, "groupBoxFile");
  auto* fileGroupLayout = new QVBoxLayout(fileGroup);
  auto* fileFrame = new QFrame(fileGroup);
  named(fileFrame, "frameFile");
  fileFrame->setFrameShape(QFrame::StyledPanel);
  fileFrame->setFrameShadow(QFrame::Sunken);
  auto* fileLayout = new QHBoxLayout(fileFrame);
  fileLayout->setContentsMargins(0, 0, 0, 0);
  m_editBoxFile = new QLineEdit(fileFrame);
  named(m_editBoxFile, "editBoxFile");
  m_editBoxFile->setFrame(false);
  m_buttonSelectFile = new QToolButton(fileFrame);
  named(m_buttonSelectFile, "buttonSelectFile");
  m_buttonSelectFile->setText(QStringLiteral("..."));
  m_buttonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
  m_buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
  fileLayout->addWidget(m_editBoxFile);
  fileLayout->addWidget(m_buttonSelectFile);
  fileGroupLayout->addWidget(fileFrame);
  top->addWidget(fileGroup);

  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  named(m_buttonBox, "buttonBox");
  top->addWidget(m_buttonBox);
  // Reaches the accept() of this class, which may ask about overwriting before the dialog closes.
  connect(m_buttonBox, SIGNAL(accepted()), this, SLOT(accept()));
  connect(m_buttonBox, SIGNAL(rejected()), this, SLOT(reject()));
}

void CCodeProfileExportDialog::SetFilterSets(const CODE_PROFILE_FILTER_SET& load,
                                             const CODE_PROFILE_FILTER_SET& coverage) {
  m_model->SetFilterSets(load, coverage);
}

// Sets exactly one scope bit and one CSV kind bit. The kind bit is there for a text report too, so
// EXPORT_AS_CSV alone tells the formats apart. Whole application, CSV and instructions without
// paths give 0x40 + 16 + 2 = 0x52.
U32 CCodeProfileExportDialog::GetOptions() const {
  U32 options = m_radioButtonSelectedFuncs->isChecked() ? EXPORT_SELECTED_FUNCS : EXPORT_WHOLE_APPLICATION;
  options |= m_radioButtonCSVLines->isChecked()   ? EXPORT_CSV_LINES
             : m_radioButtonCSVInsts->isChecked() ? EXPORT_CSV_INSTS
                                                  : EXPORT_CSV_FUNCS;
  if (!m_radioButtonFormatText->isChecked()) options |= EXPORT_AS_CSV;
  if (m_checkBoxExportFilePaths->isChecked()) options |= EXPORT_FILE_PATHS;
  return options;
}

// Validation, the overwrite question and the file chooser all take the path from here, so they see
// the same expanded form.
QString CCodeProfileExportDialog::GetFilePath() const {
  return CFileFinder::ExpandPath(m_editBoxFile->text());
}

// Adds the name of the topmost checked node on each branch and does not go below it, since that
// name stands for everything under it. With every function of a file checked the list gets the
// file's name; with one of two checked it gets that function's name.
void CCodeProfileExportDialog::CollectSelectedNames(CCodeProfileNode& node, QStringList& names, int depth) {
  if (depth > kMaxDepth) return;
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& c = node.Child(i);
    if (c.Kind == CPN_PLACEHOLDER) continue;
    if (m_model->GetCheckState(c) == 2)
      names << c.GetFilterText();
    else
      CollectSelectedNames(c, names, depth + 1);
  }
}

QStringList CCodeProfileExportDialog::GetSelectedItemNames() {
  CCodeProfileNode& root = m_model->GetRoot();
  // The whole tree is given as one blank name. ApplyOptions drops blank names and takes a list
  // with no others for the whole application.
  if (m_model->GetCheckState(root) == 2) return {QString()};
  QStringList names;
  CollectSelectedNames(root, names, 1);
  return names;
}

// The name carries only the date, so a second export on the same day is offered the same file and
// leads to the overwrite question.
QString CCodeProfileExportDialog::GetDefaultFileName() const {
  return QStringLiteral("Corvane_CP_") + Util_FormatDateYYMMDD(QDate::currentDate()) + QLatin1Char('.') +
         ((GetOptions() & EXPORT_AS_CSV) ? QStringLiteral("csv") : QStringLiteral("txt"));
}

// Each showing starts over with a suggested path and a rebuilt tree. The rebuild comes before the
// sorting and the width fitting, as both work on its rows.
void CCodeProfileExportDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  QString path = App_GetDefaultDirForFile(QString()) + QLatin1Char('/') + GetDefaultFileName();
  // Falls back to the bare file name where the default folder does not give a usable path.
  if (!Util_IsValidFilePath(path)) path = GetDefaultFileName();
  m_editBoxFile->setText(path);
  m_model->Rebuild(true, true);
  m_treeView->sortByColumn(0, Qt::AscendingOrder);
  FitNameColumn();
  if (QWidget* main = Util_GetMainWindowWidget()) Util_CenterOnWidget(this, main);
  m_validateTimer->start();
}

void CCodeProfileExportDialog::hideEvent(QHideEvent* event) {
  m_validateTimer->stop();
  CDialog::hideEvent(event);
}

// Decides whether OK can be pressed. An empty path passes, as OpenOutput then gets an in-memory
// file; selected functions need at least one stored check.
void CCodeProfileExportDialog::ValidateInput() {
  const QString path = GetFilePath();
  const bool pathOk = path.isEmpty() || CodeProfileExport::IsValidOutputPath(path);
  const bool scopeOk = m_radioButtonApplication->isChecked() || m_model->HasAnyChecked();
  if (QPushButton* ok = m_buttonBox->button(QDialogButtonBox::Ok)) ok->setEnabled(pathOk && scopeOk);
  // Checks again every 500 ms while the dialog is visible, which picks up typed paths and changed
  // check boxes without a signal from either. hideEvent stops a timer that is still pending.
  if (isVisible()) m_validateTimer->start();
}

// Shows the tree only for selected functions and shrinks the dialog to the height then needed,
// keeping its width.
void CCodeProfileExportDialog::OnExportScopeChanged() {
  m_frameTreeView->setVisible(m_radioButtonSelectedFuncs->isChecked());
  resize(width(), minimumSizeHint().height());
  // Lets the layout settle before the model is reset, with user input held back.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  m_model->BeginResetModel();
  m_treeView->sortByColumn(0, Qt::AscendingOrder);
  m_model->EndResetModel();
}

// The constructor calls this while the path is still empty; only the CSV options are then updated,
// and showEvent fills in the name later.
void CCodeProfileExportDialog::OnOutputFormatChanged() {
  const bool csv = m_radioButtonFormatCSV->isChecked();
  // The extension is cut inside the file name only: a "." in a folder name is not an extension.
  if (!m_editBoxFile->text().isEmpty())
    m_editBoxFile->setText(CodeProfileExport::ReplaceExtension(GetFilePath(), csv));
  m_groupBoxCSVOptions->setEnabled(csv);
}

void CCodeProfileExportDialog::OnButtonSelectFileClicked() {
  const bool csv = m_radioButtonFormatCSV->isChecked();
  const QString filter = (csv ? QStringLiteral("CSV Files (*.csv)") : QStringLiteral("Text Files (*.txt)")) +
                         QStringLiteral(";;All Files (*)");
  // The chooser does not ask about an existing file because accept() does; otherwise the user
  // would be asked twice.
  const QString path =
      QFileDialog::getSaveFileName(Util_GetMainWindowWidget(), QStringLiteral("Export Code Profile Data"),
                                   GetFilePath(), filter, nullptr, QFileDialog::DontConfirmOverwrite);
  // The chooser belongs to the main window, not to this dialog, so the dialog has to be brought
  // back to the front.
  activateWindow();
  // Cancelling gives an empty path, which must not wipe out the one already entered.
  if (!path.isEmpty()) m_editBoxFile->setText(path);
}

void CCodeProfileExportDialog::OnCheckboxPathsToggled() {
  const U32 options = m_model->GetOptions();
  m_model->SetOptions(m_checkBoxExportFilePaths->isChecked()
                          ? options | CCodeProfileDataModel::OPTION_SHOW_FULL_PATHS
                          : options & ~U32(CCodeProfileDataModel::OPTION_SHOW_FULL_PATHS));
  m_model->NotifyDataChanged(QModelIndex(), QModelIndex());
}

// Returning without the base call leaves the dialog open, so a refused overwrite lets the user
// pick another name.
void CCodeProfileExportDialog::accept() {
  const QString path = GetFilePath();
  // The question answers 1 for Yes (its first button), not the button's code.
  if (Util_FileExists(path) && CMessageBox::AskOverwriteFile(Util_FileNameOfPath(path)) != 1) return;
  CDialog::accept();
}

// Opens the menu only over the visible tree. The event arrives at the dialog, so its global
// position is mapped into the frame before the test. It is accepted either way and goes no further
// up.
void CCodeProfileExportDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (m_frameTreeView->isVisible() &&
      m_frameTreeView->rect().contains(m_frameTreeView->mapFromGlobal(event->globalPos())))
    OnContextMenuRequested();
  event->accept();
}

void CCodeProfileExportDialog::OnContextMenuRequested() {
  const QPoint pos = QCursor::pos();
  auto* menu = new CPopupMenu(pos);
  connect(menu->addAction(QStringLiteral("&Select All")), SIGNAL(triggered()), this, SLOT(SelectAll()));
  connect(menu->addAction(QStringLiteral("&Unselect All")), SIGNAL(triggered()), this, SLOT(UnselectAll()));
  if (m_radioButtonSelectedFuncs->isChecked()) {
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("E&xpand All")), SIGNAL(triggered()), this, SLOT(ExpandAll()));
    connect(menu->addAction(QStringLiteral("C&ollapse All")), SIGNAL(triggered()), this, SLOT(CollapseAll()));
  }
  CPopupMenu::ExecAt(menu, pos);
  delete menu;
}

void CCodeProfileExportDialog::ExpandAll() {
  m_treeView->expandAll();
  FitNameColumn();
}

void CCodeProfileExportDialog::CollapseAll() {
  m_treeView->collapseAll();
  FitNameColumn();
}

// Passing the invalid index starts at the root and so covers both shown levels.
void CCodeProfileExportDialog::SelectAll() {
  m_model->SetRowsCheckState(QModelIndex(), 2);
  emit m_model->dataChanged(QModelIndex(), QModelIndex());
}

// Dropping the entries is enough, since a missing one reads as unchecked.
void CCodeProfileExportDialog::UnselectAll() {
  m_model->ClearCheckStates();
  emit m_model->dataChanged(QModelIndex(), QModelIndex());
}

void CCodeProfileExportDialog::OnItemCollapsedOrExpanded(QModelIndex) { FitNameColumn(); }

// Measures from the row at the top of the viewport down through the open rows below it. Four
// digits and 50 pixels are added to each text for indentation, check box and margin. A tree
// without rows keeps its width.
void CCodeProfileExportDialog::FitNameColumn() {
  const QFontMetrics metrics(m_treeView->font());
  int widest = 0;
  for (QModelIndex index = m_treeView->indexAt(QPoint(0, 0)); index.isValid();
       index = m_treeView->indexBelow(index))
    widest =
        std::max(widest, metrics.horizontalAdvance(index.data().toString() + QStringLiteral("0000")) + 50);
  if (widest > 0) m_treeView->setColumnWidth(0, widest);
}

// ---- the export -------------------------------------------------------------------------------------

void CCodeProfileExportDialog::SelectByNameIn(CCodeProfileNode& node, const QStringList& items, int depth) {
  // A matching node has its whole subtree checked and is not searched further; any other is
  // searched below. The walk goes on after a match, so several nodes of the same name are all
  // selected.
  if (depth > kMaxDepth) return;
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& c = node.Child(i);
    if (c.Kind == CPN_PLACEHOLDER) continue;
    bool match = false;
    for (const QString& item : items)
      if ((match = CodeProfileExport::NameSelects(c, item))) break;
    if (match)
      m_model->CheckSubtree(c, 2);
    else
      SelectByNameIn(c, items, depth + 1);
  }
}

// Adds to the states already stored; ApplyOptions clears them first.
void CCodeProfileExportDialog::SelectItemsByName(const QStringList& items) {
  SelectByNameIn(m_model->GetRoot(), items, 1);
}

// Brings the dialog into the state an export asks for. The rebuild precedes the selection, because
// names are looked up in the tree and states are stored by the ids of its nodes.
void CCodeProfileExportDialog::ApplyOptions(U32 options, const QStringList& items) {
  ApplyPathOption(options);
  m_model->Rebuild(false, true);
  QStringList named = items;
  named.removeAll(QString());
  // The whole-application bit wins over any names given.
  if (named.isEmpty() || (options & EXPORT_WHOLE_APPLICATION)) {
    m_radioButtonApplication->setChecked(true);
  } else {
    m_radioButtonSelectedFuncs->setChecked(true);
    // Removes what the user had checked, so that only the named items are exported.
    m_model->ClearCheckStates();
    SelectItemsByName(named);
  }
}

void CCodeProfileExportDialog::ApplyPathOption(U32 options) {
  const bool paths = options & EXPORT_FILE_PATHS;
  // With signals on, setChecked would run OnCheckboxPathsToggled and do the option change and the
  // notification below twice.
  m_checkBoxExportFilePaths->blockSignals(true);
  m_checkBoxExportFilePaths->setChecked(paths);
  m_checkBoxExportFilePaths->blockSignals(false);
  const U32 modelOptions = m_model->GetOptions();
  m_model->SetOptions(paths ? modelOptions | CCodeProfileDataModel::OPTION_SHOW_FULL_PATHS
                            : modelOptions & ~U32(CCodeProfileDataModel::OPTION_SHOW_FULL_PATHS));
  m_model->NotifyDataChanged(QModelIndex(), QModelIndex());
}

// The scope comes from the radio buttons, not from the bits passed in, so ApplyOptions has to run
// before. With options 0x26 but no names it has chosen the whole application, and the job gets
// 0x66 and a null CheckState.
CODE_PROFILE_EXPORT_JOB CCodeProfileExportDialog::MakeJob(U32 options) {
  CODE_PROFILE_EXPORT_JOB job;
  job.Root = &m_model->GetRoot();
  job.Options = options;
  if (m_radioButtonSelectedFuncs->isChecked()) {
    job.Options &= ~U32(EXPORT_WHOLE_APPLICATION);
    CCodeProfileExportDataModel* model = m_model;
    // Holds a plain pointer to the model, so the job must not outlive the dialog.
    job.CheckState = [model](CCodeProfileNode& n) { return static_cast<int>(model->GetCheckState(n)); };
  } else {
    job.Options |= EXPORT_WHOLE_APPLICATION;
  }
  return job;
}

namespace {

// A path gets a writer that replaces the file only once every byte is on the disk; an empty path an
// in-memory file. The writers write into a buffer for the in-memory file, which takes its bytes whole.
struct EXPORT_OUTPUT {
  std::unique_ptr<QFileDevice> File;
  // Declared before Buffer, which writes into it through a pointer, so that it is destroyed after
  // it.
  QByteArray Bytes;
  QBuffer Buffer;
  bool Virtual = false;
  // The two pointer types share no common type of their own, hence the cast. Virtual is settled in
  // OpenOutput, so call this only after it succeeded.
  QIODevice* Device() { return Virtual ? static_cast<QIODevice*>(&Buffer) : File.get(); }
};

bool OpenOutput(const QString& path, EXPORT_OUTPUT& out) {
  out.File = ZFile::NewWriter(path);
  if (!out.File || !ZFile::Open(QIODevice::WriteOnly | QIODevice::Text, out.File.get())) return false;
  out.Virtual = ZFile::IsVirtualFile(out.File->fileName());
  if (out.Virtual) {
    out.Buffer.setBuffer(&out.Bytes);
    // Opened without Text, so the buffer keeps the writers' bytes unchanged.
    out.Buffer.open(QIODevice::WriteOnly);
  }
  CStatusBar::GetInstance()->SetProgressMessage(CatalogueTitle(kMsgExporting));
  return true;
}

// Write errors are detected to the last byte: the flush and the close must succeed too.
bool FinishOutput(EXPORT_OUTPUT& out, bool written) {
  // A failed write returns before the close, so a half-written output does not replace an existing
  // file.
  if (!written) return false;
  if (out.Virtual)
    return ZFile::WriteData(out.Bytes.constData(), static_cast<U32>(out.Bytes.size()), out.File.get()) ==
           out.Bytes.size();
  return ZFile::Close(out.File.get());
}

}  // namespace

// Writes the node rows in m_rows, which Export has to fill and sort first. Returns 0, or -1 on
// failure.
int CCodeProfileExportDialog::WriteCsv(const QString& path, U32 options) {
  return WriteCsvWith(path, static_cast<int>(m_rows.size()),
                      [this, options](QIODevice* device, const std::function<void(int)>& progress) {
                        return CodeProfileExport::WriteCsv(device, m_rows, options, progress);
                      });
}

// The frame both CSV paths share: open, progress, finish, log and signal. rowCount only sets the
// range of the progress bar; the rows themselves come from the callback.
int CCodeProfileExportDialog::WriteCsvWith(
    const QString& path, int rowCount,
    const std::function<bool(QIODevice*, const std::function<void(int)>&)>& write) {
  EXPORT_OUTPUT out;
  if (!OpenOutput(path, out)) return -1;
  QElapsedTimer elapsed;
  elapsed.start();
  CStatusBar* status = CStatusBar::GetInstance();
  status->StartProgress(0, rowCount);
  status->SetProgressValue(1);
  const bool written = write(out.Device(), [status](int value) {
    status->SetProgressValue(value);
    LetNonInputEventsThrough();
  });
  // Ends the progress before the result is looked at, so a failed export does not leave the bar
  // standing.
  status->EndProgress();
  LetNonInputEventsThrough();
  // Taken before the file is closed, as the log and the signal both need it afterwards.
  const QString name = out.File->fileName();
  if (!FinishOutput(out, written)) {
    Log_Error(QStringLiteral("Could not write all of \"%1\"").arg(name));
    return -1;
  }
  const qint64 ns = elapsed.nsecsElapsed();
  // Prints whole milliseconds and three decimals: 1234567890 ns gives 1234 and 1234567 % 1000 =
  // 567, so "1234.567 ms".
  qDebug().noquote() << "Exported code profile data to CSV:"
                     << QString::asprintf("%d.%03d ms", static_cast<int>(ns / 1000000),
                                          static_cast<int>((ns / 1000) % 1000));
  emit FileExported(name);
  return 0;
}

int CCodeProfileExportDialog::WriteReport(const QString& path, U32 options, const QStringList& items) {
  EXPORT_OUTPUT out;
  // Opened before the tree is rebuilt, so a path that cannot be written fails without that work.
  if (!OpenOutput(path, out)) return -1;
  CStatusBar* status = CStatusBar::GetInstance();
  status->StartProgress(0, 100000);
  status->SetProgressValue(1);
  ApplyOptions(options, items);
  // Follows ApplyOptions, which sets the radio buttons and the tree the job is made from.
  CODE_PROFILE_EXPORT_JOB job = MakeJob(options);
  job.ProjectPath = Script_GetScriptPath();
  job.ProgramPath = CProject::Instance()->GetProgramFilePath();
  // The locale's month name, as the user reads dates; the C locale would always give English.
  job.Date = QLocale::system().toString(QDate::currentDate(), QStringLiteral("dd MMM yyyy"));
  job.Progress = [status](int value) { status->SetProgressValue(value); };
  const bool written = CodeProfileExport::WriteReport(out.Device(), job);
  const QString name = out.File->fileName();
  const bool ok = FinishOutput(out, written);
  status->EndProgress();
  if (!ok) {
    Log_Error(QStringLiteral("Could not write all of \"%1\"").arg(name));
    return -1;
  }
  emit FileExported(name);
  return 0;
}

// Returns 0, or -1 if the output could not be opened or written completely. Text reports leave at
// once; CSV exports take one of two ways, with or without the complete tree.
int CCodeProfileExportDialog::Export(const QString& path, U32 options, const QStringList& items) {
  if (!(options & EXPORT_AS_CSV)) return WriteReport(path, options, items);
  // Override cursors stack, so each needs its restore. Both branches run on to the one at the end;
  // a return added between them would leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int result;
  // Filter set 1 serves as the load set and set 2 as the coverage set.
  if (CodeProfileExport::CanCollectInstRows(options, items, m_model->GetFilterSet(1),
                                            m_model->GetFilterSet(2))) {
    // Millions of instruction rows: the functions are walked one by one instead of building every node.
    ApplyPathOption(options);
    m_radioButtonApplication->setChecked(true);
    // Drops the node pointers of an earlier export, which this way does not use.
    m_rows.clear();
    const CCodeProfileNameMemo names;
    // Declared before the feed, which keeps a reference to it and appends to it during the
    // writing.
    std::vector<CODE_PROFILE_INST_ROW> rows;
    std::unique_ptr<CodeProfileExport::INST_ROW_FEED> feed;
    size_t expected = 0;
    {
      // The inner scope ends the outline's life once the feed is made, before the writing starts.
      CCodeProfileNode outline = m_model->BuildOutline();
      // The rows are written while they are still being collected, where their order allows.
      feed = CodeProfileExport::CollectSortedInstRowsInTurn(*m_model, outline, rows, &expected);
    }
    const CODE_PROFILE_FILTER_SET& load = m_model->GetFilterSet(1);
    // The progress bar counts in int, so a larger row count is cut to its maximum: 3000000000
    // expected rows become 2147483647. This limits the bar, not the rows written.
    result = WriteCsvWith(
        path, static_cast<int>(std::min<size_t>(expected, INT_MAX)),
        [&rows, &feed, options, &load](QIODevice* device, const std::function<void(int)>& progress) {
          return CodeProfileExport::WriteInstCsv(device, rows, options, load, progress, -1, feed.get());
        });
  } else {
    // The order matters: the rows are pointers to nodes of the tree built here, so the tree must
    // not be rebuilt between collecting them and the end of WriteCsv.
    ApplyOptions(options, items);
    const CODE_PROFILE_EXPORT_JOB job = MakeJob(options);
    m_rows = CodeProfileExport::CollectRows(job);
    CodeProfileExport::SortRows(m_rows, options);
    result = WriteCsv(path, options);
  }
  QApplication::restoreOverrideCursor();
  return result;
}
