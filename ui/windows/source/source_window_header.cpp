// The header bar: the scope box (classes, structures and namespaces around the active document's
// functions) and the symbol box (the functions of the chosen scope); choosing a function shows it.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QTimer>

#include <algorithm>

#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/widgets/context_menu.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

// The DWARF tag numbers of these entries, as ELFW_GetSymbolTag is compared with them.
enum : U16 { TAG_CLASS = 2, TAG_STRUCT = 19, TAG_SUBPROGRAM = 46, TAG_NAMESPACE = 57 };
enum : int { CMD_SRC_LOCK_HEADER_BAR = 311 };

QIcon SymbolIcon(ELF_SYM_HANDLE handle) {
  const U16 tag = ELFW_GetSymbolTag(handle);
  const char* name = tag == TAG_CLASS || tag == TAG_STRUCT ? "arrow-curve.png"
                     : tag == TAG_NAMESPACE                ? "brackets.png"
                                                           : "function-single.png";
  return QIcon(QStringLiteral(":/Resources/Icons/") + QLatin1String(name));
}

// Items by lower-case name; for the scope box a repeated name keeps one item, the later handle.
void FillBox(QComboBox* box, const QList<ELF_SYM_HANDLE>& handles, bool uniqueNames) {
  QList<QPair<QString, ELF_SYM_HANDLE>> items;
  for (ELF_SYM_HANDLE h : handles) {
    const QString name = ELFW_GetSymbolName(h);
    if (uniqueNames) {
      // Names are compared with case here but sorted without it below, so "Foo" and "foo" stay two
      // entries that end up side by side.
      auto same = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.first == name; });
      if (same != items.end()) {
        same->second = h;
        continue;
      }
    }
    items.append({name, h});
  }
  // The stable sort keeps entries whose lower-case names are equal, such as overloads of one
  // function, in the order the handles came in.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first.toLower() < b.first.toLower(); });
  box->clear();
  for (const auto& i : items)
    box->addItem(SymbolIcon(i.second), i.first, QVariant::fromValue<qulonglong>(i.second));
  box->setMinimumWidth(20);
}

// A remembered text that is no longer in the box falls back to the first entry; in an empty box
// the selection stays empty.
void SelectItemText(QComboBox* box, const QString& text) {
  const int i = box->findText(text);
  box->setCurrentIndex(i >= 0 ? i : 0);
}

}  // namespace

// The boxes are connected through activated, which Qt sends for a choice by the user but not for
// setCurrentIndex. Code that selects an entry itself must therefore call the handler when it wants
// the effect, as InitHeaderBar does. The timer has to exist before SetHeaderBarLocked at the end,
// which stops it.
void CSourceWindow::CreateHeaderBar() {
  auto* layout = new QHBoxLayout(m_frameHeaderBar);
  layout->setContentsMargins(2, 1, 2, 1);
  m_comboBoxScope = new QComboBox(m_frameHeaderBar);
  m_comboBoxScope->setObjectName(QStringLiteral("comboBoxScope"));
  m_comboBoxSymbols = new QComboBox(m_frameHeaderBar);
  m_comboBoxSymbols->setObjectName(QStringLiteral("comboBoxSymbols"));
  layout->addWidget(m_comboBoxScope, 1);
  layout->addWidget(m_comboBoxSymbols, 2);
  // A small window gives its height to the editor first: the boxes may be clipped, the editor never vanishes.
  m_frameHeaderBar->setMinimumSize(0, 1);
  m_frameHeaderBar->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_frameHeaderBar, &QWidget::customContextMenuRequested, this,
          &CSourceWindow::OnHeaderBarContextMenuRequested);
  connect(m_comboBoxScope, QOverload<int>::of(&QComboBox::activated), this,
          [this] { OnComboBoxScopeIndexChanged(); });
  connect(m_comboBoxSymbols, QOverload<int>::of(&QComboBox::activated), this,
          [this] { OnComboBoxSymbolsIndexChanged(); });
  m_headerBarTimer = new QTimer(this);
  m_headerBarTimer->setObjectName(QStringLiteral("headerBarUpdateTimer"));
  m_headerBarTimer->setSingleShot(true);
  // Zero means the first check runs as soon as the event loop is free; OnMouseMoved later sets 10
  // or 150 ms.
  m_headerBarTimer->setInterval(0);
  connect(m_headerBarTimer, &QTimer::timeout, this, &CSourceWindow::OnHeaderBarUpdateTimerTimeout);
  // Unlocked, the bar shows only while the pointer is over the top of the window.
  SetHeaderBarLocked(SysVar_GetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR)) != 0);
}

// The scopes come from FileNo, but OnComboBoxScopeIndexChanged fills the symbol box and the record
// from m_activeFileNo. FileNo must therefore be the active document already when this is called.
void CSourceWindow::InitHeaderBar(U32 FileNo) {
  if (!m_comboBoxScope) return;
  const QString path = ELFW_GetSrcFilePath(FileNo);
  m_headerBarTimer->start();
  const CSrcFile& doc = GetFile(FileNo);
  if (doc.TabNo == -1) return;
  QList<ELF_SYM_HANDLE> scopes;
  for (ELF_SYM_HANDLE f : ELFW_GetSrcFileFunctions(FileNo)) {
    const QList<ELF_SYM_HANDLE> outer = ELFW_GetScopeAncestors(f);
    for (int i = 0; i < outer.size() && i < 64; ++i) {
      const U16 tag = ELFW_GetSymbolTag(outer[i]);
      // This drops repeated handles; FillBox then also merges different handles that carry the
      // same name, for example a namespace reopened in several places.
      if ((tag == TAG_CLASS || tag == TAG_STRUCT || tag == TAG_NAMESPACE) && !scopes.contains(outer[i]))
        scopes << outer[i];
    }
  }
  FillBox(m_comboBoxScope, scopes, true);
  // Inserted after the sort so that it stays on top. It carries no handle, so its data reads as 0,
  // which OnComboBoxScopeIndexChanged takes as "no filter".
  m_comboBoxScope->insertItem(0, QIcon(QStringLiteral(":/Resources/Icons/document-text.png")),
                              QStringLiteral("File Scope"));
  // Copied first, because the scope handler called below writes ScopeText into the document's
  // record.
  const QString scopeText = doc.ScopeText, symbolText = doc.SymbolText;
  SelectItemText(m_comboBoxScope, scopeText);
  OnComboBoxScopeIndexChanged();
  SelectItemText(m_comboBoxSymbols, symbolText);
  // Stores what was really selected, which is the first entry when the remembered symbol was not
  // found.
  if (CSrcFile* record = Record(FileNo)) record->SymbolText = m_comboBoxSymbols->currentText();
  // "File Scope" is always present, so a count above 1 means that there is a real scope to choose.
  m_comboBoxScope->setEnabled(m_comboBoxScope->count() > 1);
  m_comboBoxSymbols->setEnabled(m_comboBoxSymbols->count() > 1);
}

// Remembers the chosen scope in the document's record and rebuilds the symbol box from it. The
// refill selects the first function, so a caller that wants another one selects it afterwards.
void CSourceWindow::OnComboBoxScopeIndexChanged() {
  CSrcFile* doc = Record(m_activeFileNo);
  if (!doc) return;
  doc->ScopeText = m_comboBoxScope->currentText();
  QList<ELF_SYM_HANDLE> functions;
  for (ELF_SYM_HANDLE f : ELFW_GetSrcFileFunctions(m_activeFileNo))
    if (ELFW_GetSymbolTag(f) == TAG_SUBPROGRAM) functions << f;
  const ELF_SYM_HANDLE scope = m_comboBoxScope->currentData().toULongLong();
  // Filtered by the scope's name rather than its handle, since the scope box keeps a single handle
  // for a repeated name.
  if (scope != 0) functions = ELFW_FilterSymbolsByScopeName(functions, scope);
  FillBox(m_comboBoxSymbols, functions, false);
  m_comboBoxSymbols->setEnabled(m_comboBoxSymbols->count() > 1);
}

void CSourceWindow::OnComboBoxSymbolsIndexChanged() {
  CSrcFile* doc = Record(m_activeFileNo);
  // The program may be gone since the box was filled: its handles then name nothing.
  if (!doc || !ELFW_IsKnownSrcFileNo(m_activeFileNo)) return;
  const ELF_SYM_HANDLE handle = m_comboBoxSymbols->currentData().toULongLong();
  const CSrcLoc loc = handle ? ELFW_GetSymbolDeclLoc(handle) : CSrcLoc();
  // Remembered even when the symbol has no usable location and the editor therefore does not move.
  doc->SymbolText = m_comboBoxSymbols->currentText();
  if (loc.Line != 0 && loc.FileNo != 0 && loc.FileNo != ~0u) {
    SelectSrcLoc(loc, 0, true, true);
    OnHeaderBarUpdateTimerTimeout();
  }
}

// Selects without jumping: setCurrentIndex does not send activated, so
// OnComboBoxSymbolsIndexChanged does not run. A symbol that the current scope does not list leaves
// the selection as it is.
void CSourceWindow::SetHeaderBarSelection(ELF_SYM_HANDLE hSymbol) {
  if (!m_comboBoxSymbols || hSymbol == 0) return;
  const int i = m_comboBoxSymbols->findData(QVariant::fromValue<qulonglong>(hSymbol));
  if (i >= 0) m_comboBoxSymbols->setCurrentIndex(i);
}

// One step of a polling loop: the single-shot timer is started again at the end while an unlocked
// bar is showing, and the loop ends when the bar hides, is locked or the window loses focus. An
// open list counts as a reason to show, because hiding the bar would take the list away under the
// user's pointer.
void CSourceWindow::OnHeaderBarUpdateTimerTimeout() {
  if (!m_frameHeaderBar || !HasFocus()) return;
  const bool locked = SysVar_GetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR)) != 0;
  const bool listOpen = m_comboBoxScope->view()->isVisible() || m_comboBoxSymbols->view()->isVisible();
  bool hovered = false;
  // The pointer's place is a round trip to the X server: asked only when it decides.
  if (!locked && !listOpen && !GetActiveFile().Path.isEmpty()) {
    QWidget* central = m_frameHeaderBar->parentWidget();
    const QPoint topLeft = central->mapToGlobal(QPoint(-2, 2));
    // The hover area ends about 50 pixels short of the window's right edge: in a window 800 wide
    // it reaches x = 751, measured from the bar's parent.
    const QPoint bottomRight = central->mapToGlobal(
        QPoint(width() - 50, m_tabWidget->geometry().bottom() + m_frameHeaderBar->height()) + QPoint(1, 1));
    hovered = QRect(topLeft, bottomRight).contains(QCursor::pos());
  }
  const bool show = hovered || locked || listOpen;
  if (m_frameHeaderBar->isVisible() != show) SetHeaderBarVisible(show);
  // A locked bar stays for good: watching it would keep an idle window busy.
  if (show && !locked) m_headerBarTimer->start();
}

// Stopping the timer keeps a pending check from undoing the new state. After unlocking, the bar
// stays hidden until a mouse move starts the timer again.
void CSourceWindow::SetHeaderBarLocked(bool Locked) {
  if (!m_frameHeaderBar) return;
  m_headerBarTimer->stop();
  SetHeaderBarVisible(Locked);
  AdjustHeaderBarLeftMargin();
}

void CSourceWindow::SetHeaderBarVisible(bool Visible) {
  if (m_frameHeaderBar) m_frameHeaderBar->setVisible(Visible);
}

void CSourceWindow::AdjustHeaderBarLeftMargin() { UpdateHeaderBarMargin(); }

// The caller owns the menu; RunMenu deletes it. Without the lock action the menu stays empty and
// RunMenu does not open it.
QMenu* CSourceWindow::BuildHeaderBarMenu() {
  auto* menu = new CPopupMenu(this);
  if (QAction* lock = CmdTable_GetAction(CMD_SRC_LOCK_HEADER_BAR)) {
    lock->setVisible(true);
    lock->setChecked(SysVar_GetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR)) != 0);
    CmdTable_SetCommandEnabled(CMD_SRC_LOCK_HEADER_BAR, true);
    menu->addAction(lock);
  }
  return menu;
}

void CSourceWindow::OnHeaderBarContextMenuRequested(QPoint Pos) {
  RunMenu(BuildHeaderBarMenu(), m_frameHeaderBar->mapToGlobal(Pos));
}
