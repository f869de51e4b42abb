/*
 * Implements a window that lists expressions typed by the user, evaluates each into a symbol node
 * and shows it as a top-level row, with a blank entry row below for typing the next. The model's
 * expression list is the master: an edit changes that list and then calls Rebuild, which evaluates
 * it again and hands the nodes to the base window. Refresh rate, format and memory zone are kept
 * as row state under ids built from expression serials, not row numbers. While the target runs, a
 * timer picks the visible rows that are due and lets painting read them again. Expressions and
 * their settings travel through the user file as text lines, one per expression.
 */
#include "ui/windows/symbols/watch_window.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expr_services.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/user_file.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/framework/window_placement.h"
#include "ui/theme/item_roles.h"
#include "ui/widgets/context_menu.h"

namespace {
// Raised at the end of the constructor and lowered in the destructor. IsMatched relies on it to
// pick a window when the name carries no number.
int g_watchWindowCount = 0;
// The depth up to which a member row's id takes in its ancestors.
constexpr int kMaxIdDepth = 100;
// The most watched-expression lines a window reads from the user file.
constexpr int kMaxUserExpressions = 10000;
// CopyText applies this limit in characters and again in UTF-8 bytes, so a target buffer needs
// 2048 bytes, the last one for the terminating zero.
constexpr int kMaxUserText = 2047;
// "Do Not Save Expressions" in PREF_SESSION_SAVE_FLAGS.
constexpr I64 kDisableSaveExpressions = 0x10;
// Both the writer and the reader of the user file use this key. Changing it makes the lines of
// existing files unreadable to the window.
const QString kWatchedExpressionKey = QStringLiteral("WatchedExpression");

// The quotes keep commas inside an expression from splitting the line: f(a,b) is written as
// "f(a,b)", and SplitUserLine passes over the comma between the quotes.
QString Quote(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// One leading and one trailing double quote removed, as the writer put them.
QString Unquote(QString text) {
  // The two ends are tested separately. A text that is one lone quote loses it here, and the
  // second test then sees an empty string.
  if (text.startsWith(QLatin1Char('"'))) text.remove(0, 1);
  if (text.endsWith(QLatin1Char('"'))) text.chop(1);
  return text;
}

// The text is cut twice because one character can take several bytes in UTF-8. The first cut
// bounds the conversion, the second bounds what is copied.
void CopyText(char* target, const QString& text) {
  const QByteArray bytes = text.left(kMaxUserText).toUtf8().left(kMaxUserText);
  std::memcpy(target, bytes.constData(), static_cast<size_t>(bytes.size()));
  target[bytes.size()] = 0;
}

// These names go into the user file, and ParseUserFileExpressions turns them back into numbers
// through ScriptConst_GetValue. A format not listed here gives an empty name, which is read back
// as 0 and so counts as no format.
QString DisplayFormatName(int format) {
  switch (format) {
    case 2:
      return QStringLiteral("DISPLAY_FORMAT_BINARY");
    case 8:
      return QStringLiteral("DISPLAY_FORMAT_CHAR");
    case 10:
      return QStringLiteral("DISPLAY_FORMAT_DEC");
    case 16:
      return QStringLiteral("DISPLAY_FORMAT_HEX");
    default:
      return QString();
  }
}
}  // namespace

// ---- CWatchDataModel

CWatchDataModel::CWatchDataModel(QObject* view) : CSymbolsDataModel(view) {}

// The zone chosen by the user is row state, while evaluation takes the zone from the expression.
// This copies it across, so it has to run before EvaluateExpression for the same row.
void CWatchDataModel::TakeRowZone(int row) {
  if (row < 0 || row >= m_expressions.size()) return;
  m_expressions[row].SetMemZone(data(index(row, SYMBOLS_COL_NAME), ROLE_MEMORY_ZONE).toString());
}

// The test goes by the number of nodes, not of expressions, because the two differ between a
// change to the expression list and the Rebuild that follows it. An invalid index is not an entry
// row.
bool CWatchDataModel::IsEntryRow(const QModelIndex& index) const {
  return index.isValid() && !index.parent().isValid() && index.row() >= GetSymbolList().size();
}

// The additional row exists at the top level only; the children of a node are counted by the base
// alone.
int CWatchDataModel::rowCount(const QModelIndex& parent) const {
  const int rows = CSymbolsDataModel::rowCount(parent);
  return !parent.isValid() && m_entryRow ? rows + 1 : rows;
}

// The entry row has no node behind it, so its index is created here with a null pointer. With
// three nodes, rows 0 to 2 come from the base and row 3 is the entry row.
QModelIndex CWatchDataModel::index(int row, int column, const QModelIndex& parent) const {
  if (!parent.isValid() && m_entryRow && row == GetSymbolList().size() && column >= 0 &&
      column < SYMBOLS_COL_COUNT)
    return createIndex(row, column, nullptr);
  return CSymbolsDataModel::index(row, column, parent);
}

// The refresh and type columns show text put together from row state; the remaining roles and
// columns go to the base, except for the settings of the entry row.
QVariant CWatchDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const bool entry = IsEntryRow(index);
  if (role == Qt::DisplayRole && index.column() == SYMBOLS_COL_REFRESH) {
    if (entry) return QVariant();
    // A row without a rate gives an invalid value, which toInt turns into 0 and so into "Off"; a
    // stored 5 reads "5 Hz".
    const int rate = CTableModel::data(index, ROLE_REFRESH_RATE).toInt();
    if (rate <= 0) return QStringLiteral("Off");
    return Util_FormatIntGrouped(rate, true, false) + QStringLiteral(" Hz");
  }
  if (role == Qt::DisplayRole && index.column() == SYMBOLS_COL_TYPE) {
    if (entry) return QVariant();
    QString text = CSymbolsDataModel::data(index, role).toString();
    const QString zone = CTableModel::data(index, ROLE_MEMORY_ZONE).toString();
    // A row of type int with the zone Z reads "int via Z". Whoever changes a zone must therefore
    // have this column repainted, as OnMemZoneMenuActionTriggered does.
    if (!zone.isEmpty()) text += QStringLiteral(" via ") + zone;
    return text;
  }
  // An invalid value means "not set" to the callers, so the entry row counts as having no rate,
  // zone or format.
  if (entry && (role == ROLE_REFRESH_RATE || role == ROLE_MEMORY_ZONE || role == ROLE_DISPLAY_FORMAT))
    return QVariant();
  return CSymbolsDataModel::data(index, role);
}

// Edited names do not end up in the model directly. They go to the owning window, which changes
// the expression list and builds the rows again.
bool CWatchDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  const bool entry = IsEntryRow(index);
  if (role != Qt::EditRole) {
    // The entry row stands for no expression: state kept for it would outlive every row it becomes.
    if (entry) return false;
    return CSymbolsDataModel::setData(index, value, role);
  }
  auto* window = qobject_cast<CWatchWindow*>(GetOwningWindow());
  if (entry) {
    const QString text = value.toString();
    // Blank text is refused, so closing the editor of the entry row without typing adds no
    // expression.
    if (!(flags(index) & Qt::ItemIsEditable) || text.trimmed().isEmpty() || !window) return false;
    window->AddItemByText(text);
    return true;
  }
  if (index.column() == SYMBOLS_COL_NAME && !index.parent().isValid()) {
    // The window may replace the rows during this call, so the index must not be used after it.
    if (window) window->OnItemTextEdited(index, value.toString());
    return true;
  }
  return CSymbolsDataModel::setData(index, value, role);
}

QVariant CWatchDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == SYMBOLS_COL_NAME && orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return QStringLiteral("Expression");
  return CSymbolsDataModel::headerData(section, orientation, role);
}

// The name of a member comes from its parent's type and not from the user. Only top-level names,
// which are the expressions, may stay editable.
Qt::ItemFlags CWatchDataModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = CSymbolsDataModel::flags(index);
  if (index.isValid() && index.column() == SYMBOLS_COL_NAME && index.parent().isValid())
    flags &= ~Qt::ItemIsEditable;
  return flags;
}

void CWatchDataModel::Clear() {
  m_expressions.clear();
  CSymbolsDataModel::Clear();
}

// Row state is looked up by this id, so it has to come out the same after the nodes are replaced;
// hence it uses serials and member names, not node pointers. A top-level row has the serial
// itself, so two rows with the same text still differ. Zero stands for no row.
U32 CWatchDataModel::ComputeRowId(const QModelIndex& index) const {
  if (!index.isValid()) return 0;
  if (!index.parent().isValid()) {
    if (index.row() >= m_expressions.size()) return 0;
    return static_cast<U32>(m_expressions.at(index.row()).GetSerial());
  }
  U32 id = 23;
  QModelIndex current = index;
  // The walk starts at the row and goes up, so below 100 levels it is the outermost ancestors, the
  // expression's serial included, that no longer enter the id.
  for (int step = 0; step < kMaxIdDepth && current.isValid(); ++step) {
    const QModelIndex up = current.parent();
    U32 part = 0;
    if (up.isValid())
      part = Util_HashString(data(current.siblingAtColumn(SYMBOLS_COL_NAME), Qt::DisplayRole).toString());
    else if (current.row() < m_expressions.size())
      part = static_cast<U32>(m_expressions.at(current.row()).GetSerial());
    // For a member x directly under the expression with serial 7 the first step gives 23 * 31 +
    // hash(x), and the second multiplies that by 31 and adds 7. Overflow wraps, as the arithmetic
    // is unsigned.
    id = id * 31u + part;
    current = up;
  }
  return id;
}

// ---- CWatchWindow

CWatchWindow::CWatchWindow(QWidget* parent, int number)
    : CSymbolsWindow(parent, 0,
                     [](QObject* view) -> CSymbolsDataModel* { return new CWatchDataModel(view); }) {
  // The cast relies on the factory passed to the base constructor above, which creates a
  // CWatchDataModel.
  m_watchModel = static_cast<CWatchDataModel*>(m_symbolsModel);
  SetName(MakeWindowName(number));
  SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);
  SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  SetFlag(WINDOW_FLAG_CONFIRM_CLEAR, true);
  SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
  SetFlag(WINDOW_FLAG_DISTINCT_ROW_IDS, true);
  SetFlag(WINDOW_FLAG_ENTRY_ROW, true);
  m_watchModel->SetEntryRowMode(true);
  SetColumnEditable(SYMBOLS_COL_NAME, true);
  for (int column :
       {SYMBOLS_COL_REFRESH, SYMBOLS_COL_ACCESS, SYMBOLS_COL_SCOPE, SYMBOLS_COL_TYPE, SYMBOLS_COL_SIZE})
    SetColumnVisible(column, false, false);

  actionWatchMoveUp = new QAction(QStringLiteral("Move item up"), this);
  actionWatchMoveUp->setObjectName(QStringLiteral("actionWatchMoveUp"));
  actionWatchMoveUp->setToolTip(QStringLiteral("Move item up (Ctrl+Up)"));
  actionWatchMoveUp->setStatusTip(QStringLiteral("move item up"));
  actionWatchMoveUp->setShortcut(QKeySequence(QStringLiteral("Ctrl+Up")));
  actionWatchMoveDown = new QAction(QStringLiteral("Move item down"), this);
  actionWatchMoveDown->setObjectName(QStringLiteral("actionWatchMoveDown"));
  actionWatchMoveDown->setToolTip(QStringLiteral("Move item down (Ctrl+Down)"));
  actionWatchMoveDown->setStatusTip(QStringLiteral("Move item down"));
  actionWatchMoveDown->setShortcut(QKeySequence(QStringLiteral("Ctrl+Down")));
  for (QAction* action : {actionWatchMoveDown, actionWatchMoveUp}) {
    // The shortcut works only while the focus is within this window. With a wider context, two
    // open watch windows would both claim Ctrl+Up and Qt would treat the key as ambiguous.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setIconVisibleInMenu(false);
    addAction(action);
  }
  connect(actionWatchMoveUp, &QAction::triggered, this, &CWatchWindow::OnActionMoveUpTriggered);
  connect(actionWatchMoveDown, &QAction::triggered, this, &CWatchWindow::OnActionMoveDownTriggered);
  CreateToolBar();
  if (QTreeView* view = GetTreeView()) {
    // A top-level row number is used directly as an index into the expression list, and the user
    // sets the order by moving rows, so the view must not sort.
    view->setSortingEnabled(false);
    view->header()->setSortIndicatorShown(false);
    view->setDragDropMode(QAbstractItemView::DragDrop);
  }
  if (QTreeView* view = GetTreeView())
    connect(view, &QWidget::customContextMenuRequested, this, &CWatchWindow::OnContextMenuRequested);
  m_liveTimer = new QTimer(this);
  m_liveTimer->setObjectName(QStringLiteral("liveUpdateTimer"));
  connect(m_liveTimer, &QTimer::timeout, this, &CWatchWindow::OnLiveUpdateTimerTimeout);
  // Shown again while the target runs: the live update resumes; hidden, its next tick stops it.
  connect(this, &CWindow::VisibilityChanged, this, [this](bool visible) {
    // An active timer is left alone, since a restart would put it back to the start-up interval.
    if (visible && !m_liveTimer->isActive()) StartLiveTimerOnce();
  });
  m_watchModel->Clear();
  emit ContentChanged();
  // This comes after the loop that hid the refresh column, and shows the column again when the
  // device can read memory in the background.
  UpdateRefreshColumn();
  UpdateBackgroundAccess();
  ++g_watchWindowCount;
}

CWatchWindow::~CWatchWindow() { --g_watchWindowCount; }

QString CWatchWindow::MakeWindowName(int number) { return QStringLiteral("Watched Data %1").arg(number); }

int CWatchWindow::GetInstanceCount() { return g_watchWindowCount; }

// The texts come in row order, so a position in the result is also a row number and an index into
// the model's expressions.
QStringList CWatchWindow::GetExpressions() const {
  QStringList texts;
  for (const CExpression& expression : m_watchModel->GetExpressions()) texts << expression.GetText();
  return texts;
}

// Maps a requested rate onto the four that the menu offers: -3 becomes 0, 3 and 4 become 2, and 7
// becomes 5.
int CWatchWindow::ClampRefreshRate(int rate) {
  if (rate <= 0) return 0;
  if (rate == 1) return 1;
  if (rate < 5) return 2;
  return 5;
}

// ---- the entry row

void CWatchWindow::OnViewMousePressed(QMouseEvent* event) {
  CSymbolsWindow::OnViewMousePressed(event);
  CTreeView* view = GetTreeView();
  if (!event || !view || event->button() != Qt::LeftButton) return;
  const QModelIndex index = view->indexAt(event->position().toPoint());
  if (!index.isValid() || !m_watchModel->IsEntryRow(MapToSourceIndex(index))) return;
  // Opened once the press is through, so that the view's own handling of it does not close the editor.
  const QPersistentModelIndex cell = index.siblingAtColumn(SYMBOLS_COL_NAME);
  // The view is the context object, so the call is dropped if the view goes away first. The
  // persistent index turns invalid if the row disappears in the meantime.
  QTimer::singleShot(0, view, [view, cell] {
    if (cell.isValid() && !view->IsEditing()) view->QAbstractItemView::edit(cell);
  });
}

// Lets the user start typing on the entry row without opening an editor first. Keys pressed while
// an editor is open are left alone, otherwise each one would try to open it again.
bool CWatchWindow::eventFilter(QObject* watched, QEvent* event) {
  CTreeView* view = GetTreeView();
  if (view && event->type() == QEvent::KeyPress && (watched == view || watched == view->viewport()) &&
      !view->IsEditing()) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = view->currentIndex();
    // Shift is not among the excluded modifiers, so capitals and shifted signs start an expression
    // as well, while shortcuts such as Ctrl+Up pass through.
    const bool typed = !key->text().isEmpty() && key->text().front().isPrint() &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed && current.isValid() && m_watchModel->IsEntryRow(MapToSourceIndex(current))) {
      view->QAbstractItemView::edit(current.siblingAtColumn(SYMBOLS_COL_NAME));
      // The character is the expression's first: the editor that has just taken the focus gets it.
      if (QWidget* editor = QApplication::focusWidget(); editor && editor != view) {
        // The original event is addressed to the view, so a copy goes to the editor. Returning
        // true stops the original, which would otherwise be handled a second time by the view.
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(editor, &copy);
        return true;
      }
    }
  }
  return CSymbolsWindow::eventFilter(watched, event);
}

// Takes a source index, not a view index. The timer is started again at the end so that a new rate
// takes effect while the target is already running.
void CWatchWindow::SetItemRefreshRate(QModelIndex index, int rate) {
  if (!index.isValid() || m_watchModel->IsEntryRow(index)) return;
  m_watchModel->ResetRowStateRecursive(index);
  m_watchModel->setData(index, ClampRefreshRate(rate), ROLE_REFRESH_RATE);
  m_watchModel->NotifyDataChanged(index, index);
  StartLiveTimerOnce();
}

// ---- rows

CSymbol* CWatchWindow::EvaluateExpression(const CExpression& expression) const {
  // The caller owns the returned node: Rebuild passes it on through SetSymbolList, and the live
  // update holds it in a unique_ptr.
  auto* node = new CSymbol;
  ELF_SYM_LOC location;
  U64 size = 0;
  // A named object, so the zone stays in force until the function returns; it has to exist before
  // the evaluation below.
  const CExprMemZoneScope zone(expression.GetMemZone());
  // An expression that names nothing (yet) keeps its row, under its own text.
  Expr_GetLocation(expression.GetText(), &location, &size, node);
  // Set after the evaluation, so that the row shows the text as typed, whatever name the
  // evaluation gave the node.
  node->SetName(expression.GetText());
  return node;
}

// Call this after each change to the expression list. It makes one node per expression in the same
// order, which is what lets row numbers serve as indexes into that list.
void CWatchWindow::Rebuild(bool force) {
  QList<CSymbol*> list;
  for (int row = 0; row < m_watchModel->GetExpressions().size(); ++row) {
    m_watchModel->TakeRowZone(row);
    list.append(EvaluateExpression(m_watchModel->GetExpressions().at(row)));
  }
  // False means the new nodes brought no change, so the rows on screen stay and their values have
  // to be refreshed separately. The nodes belong to the model either way, so the list must not be
  // used or freed here.
  if (!SetSymbolList(list, force)) RefreshVisibleItems();
  emit ContentChanged();
}

// Sets the scope first and rebuilds afterwards, because the expressions are resolved in whatever
// scope is set at that moment.
void CWatchWindow::OnUpdateTimerTimeout() {
  StorePendingMemberLimit();
  const CCallFrame& frame = CCallStack::GetInstance()->GetSelectedFrame();
  if (!m_watchModel->GetExpressions().isEmpty()) {
    // The expressions see the selected frame's scope; without a frame with a valid PC (none unwound,
    // or no session) the target's own PC, or none at all.
    const U64 pc = frame.PCStatus == FRAME_STATUS_VALID ? frame.PC : CDevice::GetInstance()->GetCachedPC();
    ELFW_SetScopePC(pc);
  }
  // The rows are built anew only when the frame's function changed; otherwise the values on screen are
  // read again where the halt or the caller cleared them.
  Rebuild(frame.Function != m_scopeFunction);
  // Remembered for the next call: stepping within one function leaves it equal and the rebuild
  // unforced, while entering another function or selecting its frame forces one.
  m_scopeFunction = frame.Function;
}

// A row equal to the number of expressions is valid and appends; a row outside that range is
// ignored.
void CWatchWindow::InsertExpression(const CExpression& expression, int row) {
  const QList<CExpression>& expressions = m_watchModel->GetExpressions();
  if (row < 0 || row > expressions.size()) return;
  // The check evaluates a copy, so the expression that goes into the list is not touched by it. An
  // expression with a register local is only warned about and still inserted.
  CExpression probe(expression);
  probe.Evaluate(CSrcLoc());
  if (probe.HasRegisterLocal()) {
    char buffer[512];
    const QByteArray text = expression.GetText().toUtf8();
    Log_Warning(QString::fromUtf8(Msg_Format(142, buffer, sizeof buffer, text.constData())));
  }
  m_watchModel->InsertExpression(row, expression);
  Rebuild();
  StartLiveTimerOnce();
  // Selects the row after the new one. Appending to two expressions puts the new one in row 2 and
  // selects row 3, the entry row, ready for the next text.
  SelectRow(row + 1);
}

void CWatchWindow::AddItemByText(QString text) {
  InsertItemByText(text, static_cast<int>(m_watchModel->GetExpressions().size()));
}

// The text is trimmed before it is stored, so later comparisons by exact text see no surrounding
// blanks.
void CWatchWindow::InsertItemByText(QString text, int position) {
  text = text.trimmed();
  if (text.isEmpty()) return;
  InsertExpression(CExpression(text), position);
}

// Returns the row number, which now belongs to the next expression or to the entry row, so the
// caller can select it; -1 means nothing was removed.
int CWatchWindow::RemoveRow(int row) {
  if (row < 0 || row >= m_watchModel->GetExpressions().size()) return -1;
  m_watchModel->RemoveExpression(row);
  Rebuild();
  return row;
}

// The selected row is tried first, so among several rows with the same text the one the user
// picked goes and the others stay.
void CWatchWindow::RemoveItemByText(QString text) {
  text = text.trimmed();
  int removed = -1;
  const QModelIndex current = MapToSourceIndex(GetTreeView() ? GetTreeView()->currentIndex() : QModelIndex());
  const QStringList texts = GetExpressions();
  if (current.isValid() && !current.parent().isValid() && current.row() < texts.size() &&
      texts.at(current.row()) == text) {
    removed = RemoveRow(current.row());
  } else {
    // Exact matches first; only without one does a row whose expression ends with the text go.
    for (const bool exact : {true, false}) {
      // Rows are visited from the bottom up so that a removal does not shift those still to come.
      // With a, b, a and b selected, removing a takes row 2 and then row 0, and removed ends as 0,
      // the topmost.
      for (int row = static_cast<int>(GetExpressions().size()) - 1; row >= 0; --row) {
        // The list is fetched anew in each round because RemoveRow has just changed it.
        const QString expression = GetExpressions().at(row);
        if (exact ? expression == text : expression.endsWith(text)) removed = RemoveRow(row);
      }
      if (removed != -1) break;
    }
  }
  emit ContentChanged();
  if (removed != -1) SelectRow(removed);
}

// Replaces the expression of a top-level row. Member rows and the entry row are turned away, the
// latter because its number is not below the number of expressions.
void CWatchWindow::OnItemTextEdited(QModelIndex index, QString text) {
  const int row = index.row();
  if (!index.isValid() || index.parent().isValid() || row >= m_watchModel->GetExpressions().size()) return;
  if (text == m_watchModel->GetExpressions().at(row).GetText()) {
    // Unchanged text keeps the expression and with it the row's settings; the selection just moves
    // on, as it does after an insertion.
    SelectRow(row + 1);
    return;
  }
  // A new expression with a new serial: the old row's format, rate and zone do not carry over.
  m_watchModel->RemoveExpression(row);
  Rebuild();
  // Clearing the text of a row deletes the row.
  if (text.trimmed().isEmpty()) {
    emit ContentChanged();
    return;
  }
  // The same position is used again, so an edited expression keeps its place among the others.
  InsertItemByText(text, row);
}

// Here to is the final position, counted after the row has been taken out: moving 0 to 2 in a, b,
// c gives b, c, a.
void CWatchWindow::MoveExpression(int from, int to) {
  QList<CExpression> expressions = m_watchModel->GetExpressions();
  if (from == to || from < 0 || from >= expressions.size() || to < 0 || to >= expressions.size()) return;
  expressions.move(from, to);
  m_watchModel->SetExpressions(expressions);
  Rebuild();
}

// Does nothing on a member row, on the entry row, or at either end of the list.
void CWatchWindow::MoveCurrentRow(int delta) {
  const QModelIndex current = MapToSourceIndex(GetTreeView() ? GetTreeView()->currentIndex() : QModelIndex());
  if (!current.isValid() || current.parent().isValid()) return;
  const int from = current.row();
  const int to = from + delta;
  if (from >= m_watchModel->GetExpressions().size() || to < 0 || to >= m_watchModel->GetExpressions().size())
    return;
  MoveExpression(from, to);
  // The selection goes along with the moved row, so pressing the shortcut again or holding the
  // button moves the same expression on.
  SelectRow(to);
}

// Needs the two move actions, so the constructor calls it after creating them. A tool bar that is
// already a direct child is used in place of a new one.
void CWatchWindow::CreateToolBar() {
  auto* bar = findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!bar) bar = new QToolBar(this);
  auto* spacer = new QLabel(bar);
  // The empty label takes up all free width and so pushes the two buttons to the right edge.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  bar->addWidget(spacer);
  bar->addAction(actionWatchMoveUp);
  bar->addAction(actionWatchMoveDown);
  // Held down, the buttons move the row on, twice as fast as a button repeats by default.
  for (QToolButton* button : bar->findChildren<QToolButton*>()) {
    // The bar may already hold other buttons, which keep their own repeat and focus behaviour.
    if (button->defaultAction() != actionWatchMoveUp && button->defaultAction() != actionWatchMoveDown)
      continue;
    button->setAutoRepeat(true);
    // The buttons can be reached by Tab but do not take the focus on a click, so the selected row
    // keeps it.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoRepeatInterval(button->autoRepeatInterval() / 2);
    button->setFixedWidth(22);
  }
  bar->setMovable(false);
  // Taking the bar out and adding it again places it in the top area, also when it was docked
  // elsewhere before.
  removeToolBar(bar);
  addToolBar(Qt::TopToolBarArea, bar);
  bar->setFixedHeight(fontMetrics().height() + 9);
  // Hidden at first; the ToolBarShown user setting brings it up.
  bar->hide();
  m_toolBar = bar;
}

int CWatchWindow::GetUserSettingValue(int Setting, bool GetConfiguredValue) {
  // Asks isHidden instead of isVisible, because a bar in a window behind another tab is not
  // visible although the user has it switched on.
  if (Setting == USER_SETTING_TOOLBAR_SHOWN && !GetConfiguredValue)
    return m_toolBar && !m_toolBar->isHidden() ? 1 : 0;
  return CSymbolsWindow::GetUserSettingValue(Setting, GetConfiguredValue);
}

bool CWatchWindow::SetUserSetting(QString Name, QString ValueStr) {
  if (Name == QLatin1String("ToolBarShown")) {
    // Text that is not a number converts to 0 and so hides the bar.
    if (m_toolBar) m_toolBar->setVisible(ValueStr.trimmed().toInt() != 0);
    UpdateActions();
    return true;
  }
  return CSymbolsWindow::SetUserSetting(Name, ValueStr);
}

void CWatchWindow::OnActionMoveUpTriggered() { MoveCurrentRow(-1); }

void CWatchWindow::OnActionMoveDownTriggered() { MoveCurrentRow(1); }

void CWatchWindow::Clear() {
  CSymbolsWindow::Clear();
  // Brings the nodes in line with the expressions left after the base has cleared, and announces
  // the new content.
  Rebuild();
}

// Calls CWindow directly, so an override in a class between it and this one does not run.
void CWatchWindow::OnProgramFileOpened(QString path) {
  // The rows are evaluated again against the new symbols; their settings are kept under the serials of
  // their expressions, which a program file does not change, so no clear-and-restore is needed here.
  CWindow::OnProgramFileOpened(path);
  Rebuild();
}

// The name without a number stands for a window whose name contains the current count: with three
// windows open, "Watched Data 3" matches.
bool CWatchWindow::IsMatched(QString name) {
  if (name == QLatin1String("Watched Data")) return GetName().contains(QString::number(GetInstanceCount()));
  return CSymbolsWindow::IsMatched(name);
}

// Escape has something to do here only while a button has the focus; CancelOperation then gives
// the focus back to the window.
bool CWatchWindow::IsEscapeKeyOpActive() {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QToolButton*>(focus) || qobject_cast<QPushButton*>(focus);
}

void CWatchWindow::CancelOperation() { setFocus(); }

// New frame values can change the function or the PC of the selected frame, so the scope is set
// and the rows are evaluated again before the base handles the values.
void CWatchWindow::OnCallFrameEvaluated(int stackPos, U32 count, U64* values, U8* statuses) {
  OnUpdateTimerTimeout();
  CSymbolsWindow::OnCallFrameEvaluated(stackPos, count, values, statuses);
}

// ---- background access

void CWatchWindow::UpdateRefreshColumn() {
  const bool want = CDevice::GetInstance()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) != 0;
  // Leaving early when nothing changed matters: otherwise each connection would show the column
  // again after the user had hidden it.
  if (m_refreshColumnShown == static_cast<int>(want)) return;
  m_refreshColumnShown = want ? 1 : 0;
  SetColumnAvailable(SYMBOLS_COL_REFRESH, want);
  SetColumnVisible(SYMBOLS_COL_REFRESH, want, false);
}

// The flag gates the live update, so the timer is started again after it is set, to pick up the
// new state.
void CWatchWindow::UpdateBackgroundAccess() {
  SetFlag(WINDOW_FLAG_BACKGROUND_ACCESS, CDevice::GetInstance()->IsBackgroundMemAccessAvailable());
  StartLiveTimerOnce();
}

void CWatchWindow::OnSysVarChanged(int VarID, I64 Value) {
  CSymbolsWindow::OnSysVarChanged(VarID, Value);
  if (VarID == VAR_ALLOW_BMA_EMULATION) UpdateBackgroundAccess();
}

// ---- live update

namespace {

// Monotonic: a changed wall clock neither stalls the reads nor makes every row due at once.
I64 MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Compares the pieces byte by byte. Two locations without pieces count as the same.
bool SameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
  if (a.count != b.count) return false;
  for (U32 i = 0; i < a.count && i < 2; ++i)
    if (std::memcmp(&a.pieces[i], &b.pieces[i], sizeof(ELF_SYM_LOC_PIECE)) != 0) return false;
  return true;
}

}  // namespace

void CWatchWindow::OnDeviceSemihostingResumeDone(RESUME_MODES) {
  if (m_liveTimer && !m_liveTimer->isActive()) StartLiveTimerOnce();
}

// The 100 ms interval also marks the start-up tick, which OnLiveUpdateTimerTimeout recognises by
// it. Starting a running timer begins the wait anew, so several calls in a row lead to a single
// tick.
void CWatchWindow::StartLiveTimerOnce() {
  if (!m_liveTimer) return;
  m_liveTimer->setInterval(100);
  m_liveTimer->start();
}

// The casts are there because IsVisible and MapToSourceIndex are not const. The entry row has no
// rate, so it does not count as live.
bool CWatchWindow::HasVisibleLiveItems() const {
  // A closed window, or one behind another tab, has no row in view whatever its viewport holds.
  if (!const_cast<CWatchWindow*>(this)->IsVisible()) return false;
  CTreeView* view = GetTreeView();
  if (!view) return false;
  for (const QModelIndex& index : Util_GetVisibleCellIndexes(view, 0)) {
    const QModelIndex source = const_cast<CWatchWindow*>(this)->MapToSourceIndex(index);
    if (m_watchModel->data(source, ROLE_REFRESH_RATE).toInt() > 0) return true;
  }
  return false;
}

bool CWatchWindow::IsBackgrMemAccRequired() { return HasVisibleLiveItems(); }

// Starts or stops the timer to match the present state and does nothing when the two already
// agree, so it may be called on every tick.
void CWatchWindow::UpdateLiveUpdateState() {
  const CDevice* device = CDevice::GetInstance();
  const bool wanted = TestFlag(WINDOW_FLAG_BACKGROUND_ACCESS) && HasVisibleLiveItems() &&
                      device->IsConnected() && !device->IsHaltedFlag() &&
                      App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) != 0;
  if (wanted == m_liveTimer->isActive()) return;
  // Set when stopping as well: it takes away the 100 ms mark, so the tick that called this is not
  // treated as the start-up tick any more.
  m_liveTimer->setInterval(50);
  if (wanted)
    m_liveTimer->start();
  else
    m_liveTimer->stop();
  m_watchModel->NotifyDataChanged(QModelIndex(), QModelIndex());
}

// Returns the visible rows whose period has passed and notes the time for each at once, so calling
// it twice in a row does not give the same rows again.
QList<QModelIndex> CWatchWindow::CollectDueRows(I64 now) {
  QList<QModelIndex> due;
  CTreeView* view = GetTreeView();
  if (!view) return due;
  for (const QModelIndex& index : Util_GetVisibleCellIndexes(view, 0)) {
    // Only the entry row is left out: the last row in view is read like the others.
    const QModelIndex source = MapToSourceIndex(index);
    if (!source.isValid() || m_watchModel->IsEntryRow(source)) continue;
    const int rate = m_watchModel->data(source, ROLE_REFRESH_RATE).toInt();
    if (rate <= 0) continue;
    // Read times are kept by row id and not by row number, so a row that moves keeps its rhythm.
    const U32 id = m_watchModel->GetRowId(source);
    // At 5 Hz the period is 200 ms. The row is due once more than 200 ms have passed, which the 50
    // ms timer notices at one of its next ticks.
    const I64 period = static_cast<I64>(1000.0 / rate);
    const I64 last = m_lastLiveRead.value(id, 0);
    // The comparison is unsigned, so a noted time later than now gives a huge difference and makes
    // the row due instead of blocking it. A row not read before starts from 0.
    if (static_cast<U64>(now - last) <= static_cast<U64>(period)) continue;
    m_lastLiveRead.insert(id, now);
    due.append(source);
  }
  return due;
}

// Each tick first checks whether live update is still wanted, then finds the due rows, evaluates
// their expressions again to see whether a location moved, and finally releases the rows for a new
// read.
void CWatchWindow::OnLiveUpdateTimerTimeout() {
  UpdateLiveUpdateState();
  if (m_watchModel->GetExpressions().isEmpty() || !IsVisible() || !TestFlag(WINDOW_FLAG_BACKGROUND_ACCESS))
    return;
  CTreeView* view = GetTreeView();
  // An open cell editor keeps its row as it is until it closes.
  if ((view && view->IsEditing()) || CDevice::GetInstance()->IsHaltedFlag()) return;
  // The start-up tick reads nothing. It stops the timer so that UpdateLiveUpdateState sees a
  // difference and, if live update is wanted, starts it again at 50 ms.
  if (m_liveTimer->interval() == 100) {
    m_liveTimer->stop();
    UpdateLiveUpdateState();
    return;
  }
  const QList<QModelIndex> due = CollectDueRows(MonotonicMs());
  if (due.isEmpty()) return;
  QList<int> tops;
  for (const QModelIndex& row : due) {
    // The due rows are marked as requested while their expressions are evaluated; the mark is
    // taken back below so that the next painting can ask for their values.
    m_watchModel->SetRowValueRecursive(row, ROLE_REQUEST_STATE, 1, false, true);
    QModelIndex top = row;
    while (top.parent().isValid()) top = top.parent();
    // Each expression is evaluated once, however many of its members are due: p->a and p->b share
    // the top row of p.
    if (!tops.contains(top.row())) tops.append(top.row());
  }
  const QList<CExpression>& expressions = m_watchModel->GetExpressions();
  for (int row : tops) {
    if (row < 0 || row >= expressions.size()) continue;
    const CSymbol* current = CSymbolsDataModel::NodeOf(m_watchModel->index(row, SYMBOLS_COL_NAME));
    m_watchModel->TakeRowZone(row);
    // This node serves only for the comparison, and the unique_ptr frees it on the early return
    // too.
    std::unique_ptr<CSymbol> fresh(EvaluateExpression(expressions.at(row)));
    // A pointer that moved its target, or a frame that changed: the whole list is built again.
    if (!current || !SameLocation(current->EvaluateLocation(), fresh->EvaluateLocation())) {
      // A rebuild can replace the rows, after which the indexes in due are no longer valid, so the
      // function has to end here.
      OnUpdateTimerTimeout();
      return;
    }
  }
  for (const QModelIndex& row : due) {
    if (m_watchModel->data(row, ROLE_REQUEST_STATE).toInt() != 0)
      m_watchModel->SetRowValueRecursive(row, ROLE_REQUEST_STATE, 0, false, true);
  }
  // Painting reads the due rows again through the device data cache.
  m_watchModel->NotifyDataChanged(QModelIndex(), QModelIndex());
  if (view) view->viewport()->update();
}

void CWatchWindow::OnStartupComplete(U64 PC) {
  CSymbolsWindow::OnStartupComplete(PC);
  StartLiveTimerOnce();
}

void CWatchWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  StartLiveTimerOnce();
  CSymbolsWindow::OnDeviceResumeDone(mode);
}

// The loaded snapshot's memory is what the expressions read now: the values shown are read again, as after
// a halt, instead of staying those of the program file or of the last session.
void CWatchWindow::OnDebugSnapshotLoaded() {
  CSymbolsWindow::OnDebugSnapshotLoaded();
  // Both are cleared before the refresh, otherwise rows already marked as requested or held in the
  // cache could keep their old values.
  ClearRequestStates();
  ClearItemCaches();
  RefreshVisibleItems();
}

void CWatchWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  CSymbolsWindow::OnDeviceConnectDone(mode);
  // Capabilities and background access depend on the connected device, so both are looked up anew
  // after each connection.
  UpdateRefreshColumn();
  UpdateBackgroundAccess();
  RepaintView();
  UpdateActions();
}

void CWatchWindow::OnDeviceConfigParamChanged(int param, int value) {
  CSymbolsWindow::OnDeviceConfigParamChanged(param, value);
  if (param != 0) return;
  UpdateRefreshColumn();
  UpdateBackgroundAccess();
}

// ---- user file

QStringList CWatchWindow::GetUserConfigLines() {
  QStringList lines;
  // The entry row has no text, so reaching it ends the loop, as does running out of rows.
  for (int row = 0;; ++row) {
    const QModelIndex index = m_watchModel->index(row, SYMBOLS_COL_NAME);
    if (!index.isValid()) break;
    const QString text = m_watchModel->data(index, Qt::DisplayRole).toString();
    if (text.isEmpty()) break;
    const QString zone = m_watchModel->data(index, ROLE_MEMORY_ZONE).toString();
    const int format = m_watchModel->data(index, ROLE_DISPLAY_FORMAT).toInt();
    const int rate = m_watchModel->data(index, ROLE_REFRESH_RATE).toInt();
    // A full line looks like WatchedExpression="f(a,b)", RefreshRate=2, Window=Watched Data 1.
    // Settings without a value are left out, so that reading the line back leaves them unset.
    QStringList items{kWatchedExpressionKey + QLatin1Char('=') + Quote(text.left(kMaxUserText))};
    if (rate != 0) items << QStringLiteral("RefreshRate=%1").arg(rate);
    if (format != 0) items << QStringLiteral("DisplayFormat=") + DisplayFormatName(format);
    if (!zone.isEmpty()) items << QStringLiteral("MemoryZone=") + Quote(zone.left(kMaxUserText));
    items << QStringLiteral("Window=") + GetName();
    lines << items.join(QLatin1String(", "));
  }
  return lines;
}

// Splits at commas outside quotes. The quotes stay in the parts, and the blank after each comma
// does too, so callers trim and unquote. Even an empty line gives one part.
QStringList CWatchWindow::SplitUserLine(const QString& line) {
  QStringList parts;
  QString part;
  bool quoted = false;
  for (const QChar c : line) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (c == QLatin1Char(',') && !quoted) {
      parts << part;
      part.clear();
      continue;
    }
    part += c;
  }
  parts << part;
  return parts;
}

// A line that names no window belongs to the first one. If the entry occurs more than once, the
// last counts.
QString CWatchWindow::GetUserLineWindow(const QString& line) {
  QString window;
  for (const QString& part : SplitUserLine(line)) {
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq >= 0 && Unquote(part.left(eq).trimmed()) == QLatin1String("Window"))
      window = Unquote(part.mid(eq + 1).trimmed());
  }
  return window.isEmpty() ? MakeWindowName(1) : window;
}

// Fills at most ElemCnt records with the lines meant for this window and returns how many were
// filled; the array belongs to the caller.
int CWatchWindow::ParseUserFileExpressions(CUserFile File, int ElemCnt, USER_EXPRESSION* paExpressions) {
  if (!paExpressions || ElemCnt <= 0) return 0;
  const QString name = GetName();
  const QString prefix = kWatchedExpressionKey + QLatin1Char('=');
  int count = 0;
  for (const QString& line : File.FindLines(QString())) {
    if (count >= ElemCnt) break;
    if (!line.startsWith(prefix)) continue;
    // Starts out zeroed, so settings missing from the line stay 0 or empty, which ConfigureUser
    // takes as not given.
    USER_EXPRESSION record{};
    QString window;
    for (const QString& part : SplitUserLine(line)) {
      // Splits at the first equals sign only, so an expression such as a==b stays whole in the
      // value.
      const qsizetype eq = part.indexOf(QLatin1Char('='));
      const QString key = Unquote((eq < 0 ? part : part.left(eq)).trimmed());
      const QString value = eq < 0 ? QString() : Unquote(part.mid(eq + 1).trimmed());
      if (key == kWatchedExpressionKey) {
        CopyText(record.acExpression, value);
      } else if (key == QLatin1String("RefreshRate")) {
        const QByteArray text = value.toUtf8();
        record.RefreshRate = Util_TextToSpeed(text.constData());
      } else if (key == QLatin1String("DisplayFormat")) {
        record.DisplayFormat = value.isEmpty() ? 0 : static_cast<I32>(ScriptConst_GetValue(value));
      } else if (key == QLatin1String("MemoryZone")) {
        CopyText(record.acMemZone, value);
      } else if (key == QLatin1String("Window")) {
        window = value;
      }
    }
    // The window's name can come last on the line, so whether the record is wanted is decided
    // after all parts are read. The rule is the one in GetUserLineWindow.
    const bool mine = window.isEmpty() ? name == MakeWindowName(1) : window == name;
    if (!mine) continue;
    paExpressions[count++] = record;
  }
  return count;
}

QString CWatchWindow::GetUserConfigStr(CUserFile File) {
  QStringList lines;
  // The default of -1 covers a variable that has no value. In that case, as with saving switched
  // off, the lines already in the file are handed back, so that they are not lost on the next
  // save.
  const I64 flags = App_GetSysVarValue(PREF_SESSION_SAVE_FLAGS, -1);
  if (flags < 0 || (flags & kDisableSaveExpressions)) {
    // Only this window's own lines: every window handing back all of them would multiply them per save.
    for (const QString& line : File.FindLines(kWatchedExpressionKey))
      if (GetUserLineWindow(line) == GetName()) lines << line;
  } else {
    lines = GetUserConfigLines();
  }
  const QString own = CSymbolsWindow::GetUserConfigStr(File);
  if (!own.isEmpty()) lines << own;
  return lines.join(QLatin1Char('\n'));
}

void CWatchWindow::ConfigureUser(CUserFile File) {
  // Records are 4 KiB each: only as many as the file has watched-expression lines, not the most allowed.
  const int lines = static_cast<int>(
      std::min<qsizetype>(File.FindLines(kWatchedExpressionKey).size(), kMaxUserExpressions));
  if (lines == 0) {
    CSymbolsWindow::ConfigureUser(File);
    return;
  }
  std::vector<USER_EXPRESSION> records(static_cast<size_t>(lines));
  const int count = ParseUserFileExpressions(File, lines, records.data());
  for (int i = 0; i < count; ++i) {
    const USER_EXPRESSION& record = records[static_cast<size_t>(i)];
    const QString text = QString::fromUtf8(record.acExpression);
    if (text.trimmed().isEmpty()) continue;
    // An expression already in the window is not added a second time; the line then only fills in
    // settings that its row lacks.
    int row = static_cast<int>(GetExpressions().indexOf(text));
    if (row < 0) {
      AddItemByText(text);
      // AddItemByText appends, so the new expression is in the last row.
      row = static_cast<int>(GetExpressions().size()) - 1;
      if (row < 0) continue;
    }
    const QModelIndex index = m_watchModel->index(row, SYMBOLS_COL_NAME);
    if (!index.isValid()) continue;
    // The file never overrides what the row already has.
    if (record.RefreshRate > 0 && !m_watchModel->data(index, ROLE_REFRESH_RATE).isValid())
      SetItemRefreshRate(index, record.RefreshRate);
    if (record.DisplayFormat > 0 && !m_watchModel->data(index, ROLE_DISPLAY_FORMAT).isValid())
      m_watchModel->setData(index, record.DisplayFormat, ROLE_DISPLAY_FORMAT);
    // The zone goes into the row state here; the expression itself gets it when TakeRowZone next
    // runs for the row.
    if (record.acMemZone[0] && !m_watchModel->data(index, ROLE_MEMORY_ZONE).isValid())
      m_watchModel->setData(index, QString::fromUtf8(record.acMemZone), ROLE_MEMORY_ZONE);
  }
  CSymbolsWindow::ConfigureUser(File);
}

// ---- drag and drop

namespace {
// The view row a drag of a watch row started from, until the next drop on a watch window.
QPersistentModelIndex& DragSource() {
  // One static index shared by all watch windows, so a drop can tell a row of its own view from
  // one dragged out of another. Being persistent, it turns invalid when the row goes away.
  static QPersistentModelIndex index;
  return index;
}
}  // namespace

QDrag* CWatchWindow::CreateDragObject(QModelIndex index) {
  QDrag* drag = CSymbolsWindow::CreateDragObject(index);
  DragSource() = index;
  return drag;
}

void CWatchWindow::OnDragEnter(QDragEnterEvent* event) {
  CTreeView* view = GetTreeView();
  const QMimeData* data = event ? event->mimeData() : nullptr;
  if (!data || !view || !view->acceptDrops()) return;
  if (data->hasFormat(QStringLiteral(".symbol")) || data->hasFormat(QStringLiteral("text/plain")))
    event->acceptProposedAction();
}

void CWatchWindow::OnDragMove(QDragMoveEvent* event) {
  CTreeView* view = GetTreeView();
  if (!event || !view) return;
  // The event position is relative to this window, while indexAt expects viewport coordinates.
  const QModelIndex at = view->indexAt(view->viewport()->mapFrom(this, event->position().toPoint()));
  // Only top-level rows show the drop marker, since a drop places expressions and not members; -1
  // removes it.
  view->SetDropMarkerRow(at.isValid() && !at.parent().isValid() ? at.row() : -1);
  if (at.isValid()) m_watchModel->NotifyDataChanged(MapToSourceIndex(at), MapToSourceIndex(at));
}

// Text from elsewhere is inserted before the target expression or, with none there, appended. A
// top-level row of this view is moved, and a member dropped on a top-level row becomes a new
// expression there.
void CWatchWindow::OnDragDrop(QDropEvent* event) {
  CTreeView* view = GetTreeView();
  const QMimeData* data = event ? event->mimeData() : nullptr;
  if (!data || !view) return;
  const auto mode = view->dragDropMode();
  if (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop) return;
  if (!data->hasText()) return;
  const QString text = data->text();
  const QModelIndex target =
      MapToSourceIndex(view->indexAt(view->viewport()->mapFrom(this, event->position().toPoint())));
  // A row dragged from another watch window belongs to another model and is treated as plain text,
  // since its row number means nothing here.
  const QModelIndex source = DragSource().isValid() && DragSource().model() == view->model()
                                 ? MapToSourceIndex(DragSource())
                                 : QModelIndex();
  const bool expressionRow =
      target.isValid() && !target.parent().isValid() && !m_watchModel->data(target, ROLE_ENTRY_ROW).toBool();
  if (!source.isValid()) {
    if (expressionRow)
      CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Window.Insert")), GetName(), text,
                              QString::number(target.row()));
    else
      CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Window.Add")), GetName(), text);
  } else if (target.isValid() && !target.parent().isValid()) {
    if (source.parent().isValid()) {
      CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Window.Insert")), GetName(), text,
                              QString::number(target.row()));
    } else {
      // Taking out a row above the target shifts the target up by one. In a, b, c, d, dragging row
      // 0 onto row 2 gives b, a, c, d. Dropping on the entry row, here row 4, gives position 3 and
      // so moves the row to the end.
      const int from = source.row();
      const int to = target.row();
      // Lands before the target row.
      MoveExpression(from, from < to ? to - 1 : to);
    }
  }
  view->SetDropMarkerRow(-1);
  m_watchModel->NotifyDataChanged(QModelIndex(), QModelIndex());
  // Forgotten after the drop, so that text dropped later from elsewhere is not taken for a move of
  // this row.
  DragSource() = QPersistentModelIndex();
}

// ---- context menu

QList<QAction*> CWatchWindow::GetHeaderMenuActions() {
  QList<QAction*> actions = CSymbolsWindow::GetHeaderMenuActions();
  QAction* toolbar = GetForm() ? GetForm()->actionWinShowToolbar : nullptr;
  if (toolbar && toolbar->isEnabled()) {
    int at = 0;
    while (at < actions.size() && !actions.at(at)->isSeparator()) ++at;
    // Goes right behind the first separator, or to the end when there is none.
    actions.insert(at < actions.size() ? at + 1 : at, toolbar);
  }
  return actions;
}

// Returns null and adds nothing without a valid row or when the device cannot read memory in the
// background.
QMenu* CWatchWindow::AddRefreshRateMenu(QMenu* menu, const QModelIndex& source) {
  if (!source.isValid() || CDevice::GetInstance()->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 0)
    return nullptr;
  QMenu* rates = menu->addMenu(QStringLiteral("Re&fresh Rate"));
  const int current = std::max(0, m_watchModel->data(source, ROLE_REFRESH_RATE).toInt());
  // These are exactly the values ClampRefreshRate can give, so a rate set through
  // SetItemRefreshRate has a matching entry to check.
  for (int rate : {0, 1, 2, 5}) {
    QAction* a = rates->addAction(rate == 0 ? QStringLiteral("Off") : QStringLiteral("%1 Hz").arg(rate));
    a->setCheckable(true);
    a->setChecked(rate == current);
  }
  connect(rates, &QMenu::triggered, this, &CWatchWindow::OnRefreshRateMenuActionTriggered);
  return rates;
}

QMenu* CWatchWindow::AddMemZoneMenu(QMenu* menu, const QModelIndex& source) {
  CDevice* device = CDevice::GetInstance();
  if (!source.isValid() || device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 0 ||
      device->GetNumMemZones() == 0)
    return nullptr;
  QMenu* zones = menu->addMenu(QStringLiteral("Memory &Zone"));
  const QString current = m_watchModel->data(source, ROLE_MEMORY_ZONE).toString();
  for (U32 i = 0; i < device->GetNumMemZones(); ++i) {
    const QString name = QString::fromUtf8(device->GetMemZoneName(i));
    // The handler takes the zone's name from this text and trims the leading blank, so both places
    // have to change together.
    QAction* a = zones->addAction(QLatin1Char(' ') + name);
    a->setCheckable(true);
    // A row without a zone has the first entry checked.
    a->setChecked(current.isEmpty() ? i == 0 : name == current);
  }
  connect(zones, &QMenu::triggered, this, &CWatchWindow::OnMemZoneMenuActionTriggered);
  return zones;
}

void CWatchWindow::OnRefreshRateMenuActionTriggered(QAction* action) {
  const QModelIndex source = MapToSourceIndex(GetTreeView()->currentIndex()).siblingAtColumn(0);
  CSymbol* node = CSymbolsDataModel::NodeOf(source);
  if (!action || !source.isValid() || !node) return;
  QString rate = action->text();
  // The other entries are passed on as they read, such as "2 Hz", so the menu text is also the
  // command's argument.
  if (rate == QLatin1String("Off")) rate = QStringLiteral("0");
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Edit.RefreshRate")), node->GetExpression(),
                          rate);
  m_watchModel->NotifyDataChanged(source, source);
}

void CWatchWindow::OnMemZoneMenuActionTriggered(QAction* action) {
  const QModelIndex source = MapToSourceIndex(GetTreeView()->currentIndex()).siblingAtColumn(0);
  if (!action || !source.isValid()) return;
  QString zone = action->text().trimmed();
  // "Default" is stored as no zone at all, which also drops the "via" part from the type column.
  if (zone == QLatin1String("Default")) zone.clear();
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Edit.MemZone")),
                          m_watchModel->data(source, Qt::DisplayRole).toString(), zone);
  // The zone shows up in the type column, so that cell is the one to repaint.
  const QModelIndex type = source.siblingAtColumn(SYMBOLS_COL_TYPE);
  m_watchModel->NotifyDataChanged(type, type);
}

void CWatchWindow::OnContextMenuRequested(QPoint pos) {
  UpdateActions();
  auto* menu = new QMenu(this);
  const QModelIndex current = GetTreeView()->currentIndex();
  const QModelIndex source = MapToSourceIndex(current);
  // The menu has two forms: one for a row with an expression or member, and a shorter one for the
  // entry row or no row.
  const bool item = current.isValid() && !m_watchModel->IsEntryRow(source);
  if (item) {
    if (!source.parent().isValid()) menu->addAction(actionSymRemove);
    // The order matters: 380 is added only if 381 did not get into the menu, so 381 has to be
    // tried first.
    for (int id : {381, 380, 384}) {
      QAction* a = CmdTable_GetAction(id);
      if (!a || (id == 380 && menu->actions().contains(CmdTable_GetAction(381)))) continue;
      if (id == 381 && !a->isVisible()) continue;
      menu->addAction(a);
    }
    // The -1 is not a command; it marks where a new section begins.
    for (int id : {351, -1, 185, 186, 187, 173, 171}) {
      if (id < 0)
        AddMenuSection(menu, QString());
      else if (QAction* a = CmdTable_GetAction(id))
        menu->addAction(a);
    }
  }
  AddMenuSection(menu, QString());
  if (item) {
    // The position passed is the centre of the current cell and not the mouse position, so the
    // format menu refers to the same row as the other entries.
    AddItemDisplayFormatMenu(GetTreeView()->visualRect(current).center(), menu);
    AddRefreshRateMenu(menu, source);
    AddMemZoneMenu(menu, source);
  } else {
    AddDisplayFormatMenu(menu);
  }
  menu->addSeparator();
  if (CWindowForm* form = GetForm()) {
    menu->addAction(form->actionWinAdd);
    menu->addAction(form->actionWinClear);
  }
  // Expanding makes sense only when some row has children.
  if (!IsFlat()) AddExpandActionsToMenu(menu);
  menu->addSeparator();
  menu->addAction(actionSymShowMemberFuncs);
  AddHeaderActionsToMenu(menu);
  ExecContextMenu(menu, pos);
}
