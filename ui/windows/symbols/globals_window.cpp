/*
 * Builds the list of global variables in timer slices and shows it once the last slice is done.
 * Init starts a fill, OnFillSlice takes the next run of handles and drops duplicates and variables
 * without storage, and Clear abandons a fill that runs. The nodes belong to the fill until the
 * last slice hands them to SetSymbolList. Apart from that, the time of the last step holds back
 * value reads, and GetGlobalsUsedBy searches a function's source text for the names of globals.
 */
#include "ui/windows/symbols/globals_window.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "expr/symbol.h"
#include "foundation/clock.h"
#include "foundation/text_utils.h"
#include "ui/framework/table_model.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/symbols/symbols_data_model.h"

namespace {

CGlobalsWindow* g_instance = nullptr;

// The time of the last single step (process clock, ms); reads wait until more than 49 ms have passed since.
qint64 g_stepTime = 0;

qint64 Now() { return static_cast<qint64>(Clock_Milliseconds()); }

constexpr int kTagConstant = 39;
constexpr U32 kLocKindConstant = 1;

// The text the function spans in its document as the source view holds it, else as the file holds it.
QString FunctionText(ELF_SYM_HANDLE function) {
  const QPair<CSrcLoc, CSrcLoc> range = ELFW_GetFunctionLineRange(function);
  if (!range.first.IsValid()) return QString();
  QString text = range.first.EnsureDocOpen(true);
  if (text.isEmpty()) {
    QFile file(ELFW_GetSrcFilePath(range.first.FileNo));
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
  }
  CSrcLoc last = range.second;
  // When the range ends in another file, its end line means nothing in this text, so only the
  // function's first line is taken.
  if (last.FileNo != range.first.FileNo) last = range.first;
  int from = range.first.GetTextOffset(text);
  // The end offset is that of the last line's start: take the whole last line.
  CSrcLoc after = last;
  after.Line += 1;
  after.Column = 0;
  int to = after.GetTextOffset(text);
  if (to < 0) to = static_cast<int>(text.size());
  if (from < 0) from = 0;
  return to > from ? text.mid(from, to - from) : QString();
}

// Address 0 also stands for a variable the linker dropped; it is a real one where the symbol table places
// the object there (a Cortex-M vector table).
bool ObjectAtZero(const QString& name) {
  const ELF_FILE* file = ELFW_GetCurrentFile();
  const I32 index = file ? ELF_FindElfSymbolByName(name.toUtf8().constData()) : -1;
  return index >= 0 && ELF_GetElfSymbolAddrInSlot(file, static_cast<U32>(index)) == 0;
}

}  // namespace

struct CGlobalsWindow::FILL {
  // Frees the nodes of a fill dropped midway; a finished fill has emptied the list first.
  ~FILL() { qDeleteAll(List); }
  QList<ELF_SYM_HANDLE> Globals;
  qsizetype Next = 0;
  QSet<U64> Keys;
  QList<CSymbol*> List;
};

CGlobalsWindow::CGlobalsWindow(QWidget* parent) : CSymbolsWindow(parent, 0) {
  if (!g_instance) g_instance = this;
  SetName(QStringLiteral("Global Data"));
  SetFlag(0x1000, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
  SetFlag(WINDOW_FLAG_DISTINCT_ROW_IDS, true);
  m_treeView->setDragDropMode(QAbstractItemView::DragOnly);
  connect(m_treeView, &QWidget::customContextMenuRequested, this, &CGlobalsWindow::OnContextMenuRequested);
}

CGlobalsWindow::~CGlobalsWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CGlobalsWindow* CGlobalsWindow::GetInstance(QWidget* parent) {
  // The constructor stores the new object in g_instance, so the result of new needs no assignment
  // here.
  if (!g_instance) new CGlobalsWindow(parent);
  return g_instance;
}

bool CGlobalsWindow::Exists() { return g_instance != nullptr; }

void CGlobalsWindow::Init() {
  m_fillTimer.start();
  DropFill();
  // A large program's globals take a second to list: they are made in slices between event-loop turns.
  m_fill = std::make_unique<FILL>();
  m_fill->Globals = ELFW_GlobalVariables();
  // The base version is called on purpose: this class's own Clear would drop the fill just made.
  CSymbolsWindow::Clear();
  if (!m_fillSliceTimer) {
    m_fillSliceTimer = new QTimer(this);
    // With interval 0 the timer fires once per turn of the event loop, so input and painting get
    // their turn between slices.
    m_fillSliceTimer->setInterval(0);
    connect(m_fillSliceTimer, &QTimer::timeout, this, [this] { OnFillSlice(); });
  }
  m_fillSliceTimer->start();
}

void CGlobalsWindow::Clear() {
  DropFill();
  CSymbolsWindow::Clear();
}

void CGlobalsWindow::DropFill() {
  if (m_fillSliceTimer) m_fillSliceTimer->stop();
  m_fill.reset();
}

void CGlobalsWindow::OnFillSlice() {
  if (!m_fill) return;
  FILL& f = *m_fill;
  // With 2,500 globals and a slice of 1,024 the runs end at 1,024, 2,048 and 2,500, so the third
  // call shows the list.
  const qsizetype end = std::min(f.Globals.size(), f.Next + m_fillSlice);
  for (; f.Next < end; ++f.Next) {
    const int i = static_cast<int>(f.Next);
    const ELF_SYM_HANDLE handle = f.Globals.at(i);
    const U64 address = ELFW_GetSymbolAddr(handle);
    // Tested before a node is built, to save the work for a repeated address. The value ~0 means
    // no address and is shared by unrelated variables, so it can't mark a duplicate.
    if (address != ~0ull && f.Keys.contains(address)) continue;
    auto* node = new CSymbol;
    node->SetFromSymbolHandle(handle, ~0ull, i, nullptr);
    const ELF_SYM_LOC& loc = node->GetLocation();
    const bool constant =
        ELFW_GetSymbolTag(handle) == kTagConstant ||
        (loc.count > 0 && loc.pieces[0].kind == kLocKindConstant && !ELF_IsSymLocMixed(loc)) ||
        !node->GetConstValue().isEmpty();
    U64 key = address;
    if (constant) {
      // Constants may have no address of their own, so they are told apart by name: the second one
      // of the same name is dropped.
      key = Util_HashString(node->GetName());
      if (f.Keys.contains(key)) {
        delete node;
        continue;
      }
    } else if (address == ~0ull || (address == 0 && !ObjectAtZero(node->GetName()))) {
      delete node;
      continue;
    }
    f.Keys.insert(key);
    f.List.append(node);
  }
  if (f.Next < f.Globals.size()) return;
  QList<CSymbol*> list;
  // The nodes must leave the fill before DropFill, whose destructor would delete them. After
  // DropFill the reference f is dead.
  list.swap(f.List);
  DropFill();
  SetSymbolList(list, true);
  const qint64 ns = m_fillTimer.nsecsElapsed();
  qDebug().noquote() << QStringLiteral("Globals window initialized in %1.%2 ms")
                            .arg(ns / 1000000)
                            .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

QList<ELF_SYM_HANDLE> CGlobalsWindow::GetGlobalsUsedBy(ELF_SYM_HANDLE function) {
  QList<ELF_SYM_HANDLE> out;
  const QString text = FunctionText(function);
  if (text.isEmpty()) return out;
  for (ELF_SYM_HANDLE handle : ELFW_GlobalVariables()) {
    const QString name = ELFW_GetSymbolName(handle);
    // An empty name would leave a pattern of two word boundaries, which matches in nearly every
    // text.
    if (name.isEmpty()) continue;
    // Names are escaped: a C++ name such as operator[] must not change what the pattern matches.
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name)));
    if (word.match(text).hasMatch()) out.append(handle);
  }
  return out;
}

QString CGlobalsWindow::GetEmptyWindowText(DEBUG_STATES) { return QStringLiteral("No global data"); }

bool CGlobalsWindow::IsValueAccessAllowed() {
  // After a step at 1,000 ms, a read at 1,049 ms is still refused and one at 1,050 ms is allowed.
  return CSymbolsWindow::IsValueAccessAllowed() && Now() - g_stepTime > 49;
}

void CGlobalsWindow::OnDeviceStepped(U64 pc) {
  // Set first, so that whatever the calls below set off already finds value reads held back.
  g_stepTime = Now();
  if (IsVisible())
    m_model->AgeChangeLevels();
  else
    m_model->ClearRowValues(ROLE_CHANGE_LEVEL);
  ClearRequestStates();
  CWindow::OnDeviceStepped(pc);
}

void CGlobalsWindow::OnContextMenuRequested(QPoint pos) {
  UpdateActions();
  auto* menu = new QMenu(this);
  BuildSymbolContextMenu(menu, true);
  AddHeaderActionsToMenu(menu);
  ExecContextMenu(menu, pos);
}
