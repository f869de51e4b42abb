// The windows that exist in numbered copies (registers, memory, watched data, SmartView): their lists, the
// add and remove slots with the renumbering, the current memory and watch window, and the four View
// submenus with their new-window actions. GUI thread only.
#include <QAction>
#include <QMenu>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "expr/expr_services.h"
#include "foundation/messages.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/memory_window.h"
#include "ui/windows/plugins/smart_view_window.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/symbols/watch_window.h"

using MainWindowSession::Cmd;

namespace {

// One row per kind of numbered window. The member pointers name actions of the form, so shared
// code reaches them as ui.*info.ViewAction without a switch. Create gets the dock as parent and
// the number counted from 1.
struct NUMBERED_KIND_INFO {
  const char* BaseName;
  Qt::DockWidgetArea Area;
  QAction* MainWindowForm::*ViewAction;
  QAction* MainWindowForm::*NewWindowAction;
  CWindow* (*Create)(QWidget* dock, int number);
  QString (*MakeName)(int number);
};

// Indexed directly with NUMBERED_WINDOW_KINDS, and ShowWindowOfKind casts the row index back to
// the enum: the rows must stay in the enum's order.
const NUMBERED_KIND_INFO kKinds[] = {
    {"Registers", Qt::RightDockWidgetArea, &MainWindowForm::actionWindowShowRegisters,
     &MainWindowForm::actionWindowNewRegistersWindow,
     [](QWidget* dock, int n) -> CWindow* { return new CRegisterWindow(dock, n); },
     &CRegisterWindow::MakeWindowName},
    {"Memory", Qt::BottomDockWidgetArea, &MainWindowForm::actionWindowShowMemory,
     &MainWindowForm::actionWindowNewMemoryWindow,
     [](QWidget* dock, int n) -> CWindow* {
       auto* window = new CMemoryWindow(dock, n);
       window->SetupEditor();
       window->centralWidget()->setVisible(true);
       window->StartPeriodicRefresh();
       return window;
     },
     &CMemoryWindow::MakeWindowName},
    {"Watched Data", Qt::LeftDockWidgetArea, &MainWindowForm::actionWindowShowWatchedData,
     &MainWindowForm::actionWindowNewWatchWindow,
     [](QWidget* dock, int n) -> CWindow* { return new CWatchWindow(dock, n); },
     &CWatchWindow::MakeWindowName},
    {"SmartView", Qt::LeftDockWidgetArea, &MainWindowForm::actionWindowShowSmartView,
     &MainWindowForm::actionWindowNewSmartViewWindow,
     [](QWidget* dock, int n) -> CWindow* {
       auto* window = new CSmartViewWindow(dock, n);
       window->setFocusPolicy(Qt::NoFocus);
       window->SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
       window->CreateToolBar();
       window->Clear();
       return window;
     },
     &CSmartViewWindow::MakeWindowName},
};

// Qt takes a single ampersand in a title as a mnemonic mark and hides it; doubled, it is shown.
// "A&B" becomes "A&&B". The title is passed by value because replace() changes it in place.
QString DockTitle(QString title) { return title.replace(QLatin1Char('&'), QLatin1String("&&")); }

}  // namespace

// Returns a reference to the member list, so appending or removing through it changes the main
// window's own state. SmartView leaves the switch and is served by the last return, which gives
// every path a value.
QList<CWindow*>& CMainWindow::NumberedList(NUMBERED_WINDOW_KINDS kind) {
  switch (kind) {
    case NUMBERED_REGISTERS:
      return m_RegisterWindows;
    case NUMBERED_MEMORY:
      return m_MemoryWindows;
    case NUMBERED_WATCH:
      return m_WatchWindows;
    case NUMBERED_SMARTVIEW:
      break;
  }
  return m_SmartViewWindows;
}

// The cast only reaches the non-const selector, which changes nothing. The list is returned by
// value, so a caller can go on iterating while windows are added or removed.
QList<CWindow*> CMainWindow::GetNumberedWindows(NUMBERED_WINDOW_KINDS kind) const {
  return const_cast<CMainWindow*>(this)->NumberedList(kind);
}

// Appends a window at the end of its kind's list and leaves its dock hidden; showing it is up to
// the caller. The number is the list size plus one: with two windows present the new one is 3,
// which is free because a removal renumbers the rest.
void CMainWindow::AddNumberedWindow(NUMBERED_WINDOW_KINDS kind) {
  const NUMBERED_KIND_INFO& info = kKinds[kind];
  QList<CWindow*>& list = NumberedList(kind);
  const int number = static_cast<int>(list.size()) + 1;
  auto* dock = new CDockWindow(this);
  dock->setObjectName(info.MakeName(number));
  addDockWidget(info.Area, dock);
  CWindow* window = info.Create(dock, number);
  window->Init();
  list.append(window);
  AddWindow(window);
  dock->setWidget(window);
  dock->setFocusProxy(window);
  dock->hide();
  // Replaces the provisional name given before the window existed with the one the window reports
  // itself.
  dock->setObjectName(window->GetName());
  dock->setWindowTitle(DockTitle(window->GetDisplayName()));
  m_DockWindows.append(dock);
  // Only these two kinds have a current window, so only their focus changes are followed.
  if (kind == NUMBERED_MEMORY || kind == NUMBERED_WATCH)
    connect(window, &CWindow::FocusChanged, this, [this, window](bool focused) {
      if (focused) NoteNumberedWindowFocus(window);
    });
  // The first window of a kind is connected with all windows at the first show and takes its fonts and
  // preferences with them once all exist.
  if (list.size() >= 2) {
    ConnectWindow(window, false);
    ApplyFontsAndPreferencesToNewWindow(window);
  }
}

void CMainWindow::AddRegisterWindow() { AddNumberedWindow(NUMBERED_REGISTERS); }
void CMainWindow::AddMemoryWindow() { AddNumberedWindow(NUMBERED_MEMORY); }
void CMainWindow::AddWatchWindow() { AddNumberedWindow(NUMBERED_WATCH); }
void CMainWindow::AddSmartViewWindow() { AddNumberedWindow(NUMBERED_SMARTVIEW); }

// Takes one window out of everything that refers to it, then schedules its deletion. Null or a
// window of another kind is not found in the list and changes nothing. The last window of a kind
// is kept, closed but alive, so ShowWindowOfKind can hand it out again.
void CMainWindow::RemoveNumberedWindow(NUMBERED_WINDOW_KINDS kind, CWindow* window) {
  QList<CWindow*>& list = NumberedList(kind);
  const int index = window ? static_cast<int>(list.indexOf(window)) : -1;
  if (index < 0) return;
  int* current = kind == NUMBERED_MEMORY  ? &m_CurrentMemoryWindow
                 : kind == NUMBERED_WATCH ? &m_CurrentWatchWindow
                                          : nullptr;
  if (list.size() == 1) {
    if (current) *current = 0;
    return;
  }
  list.removeAt(index);
  m_windows.removeAll(QPointer<CWindow>(window));
  // A menu entry may outlive the window until the menu is next rebuilt. With its map entry gone,
  // triggering it finds null instead of a deleted window. erase() already returns the next
  // iterator, so only the other branch advances.
  for (auto it = m_WindowActions.begin(); it != m_WindowActions.end();)
    it = it.value() == window ? m_WindowActions.erase(it) : std::next(it);
  // The current window keeps being addressed after the removal: its index moves with it, and a removed
  // current window hands over to the first.
  if (current) {
    // With current 2 of three windows, removing index 0 gives current 1, still the same window;
    // removing index 2 gives 0. An index below the removed one stays as it is.
    if (*current == index)
      *current = 0;
    else if (*current > index)
      --*current;
  }
  CCommandConsole::GetInstance()->RemoveCommandListener(window);
  // The window sits in its dock, so deleting the dock deletes it too; only a window without a dock
  // is deleted by itself.
  if (CDockWindow* dock = Util_GetDockOfWidget(window)) {
    m_DockWindows.removeAll(dock);
    dock->hide();
    removeDockWidget(dock);
    // The close that led here may still be running inside the window's own signal emission.
    dock->deleteLater();
  } else {
    window->deleteLater();
  }
  const NUMBERED_KIND_INFO& info = kKinds[kind];
  // Closes the gap in the numbers: after the second of three goes, the third is named as number 2.
  // The titles follow, as they are built from the display name.
  for (int i = 0; i < list.size(); ++i) {
    CWindow* w = list[i];
    w->SetName(info.MakeName(i + 1));
    if (CDockWindow* dock = Util_GetDockOfWidget(w)) dock->setWindowTitle(DockTitle(w->GetDisplayName()));
  }
  // The list cannot be empty here, since a single remaining window returned early above; first()
  // is therefore valid as the fallback.
  if (current && (kind == NUMBERED_MEMORY || kind == NUMBERED_WATCH)) {
    // The console listens to the kind's current window.
    if (CWindow* w = list.value(*current, list.first()))
      CCommandConsole::GetInstance()->AddCommandListener(w);
  }
}

void CMainWindow::RemoveRegisterWindow(CWindow* window) { RemoveNumberedWindow(NUMBERED_REGISTERS, window); }
void CMainWindow::RemoveMemoryWindow(CWindow* window) { RemoveNumberedWindow(NUMBERED_MEMORY, window); }
void CMainWindow::RemoveWatchWindow(CWindow* window) { RemoveNumberedWindow(NUMBERED_WATCH, window); }
void CMainWindow::RemoveSmartViewWindow(CWindow* window) { RemoveNumberedWindow(NUMBERED_SMARTVIEW, window); }

// The kind is not known here, so all four lists are tried; those that do not hold the window
// return at once. The pointer stays valid through all the calls because the removal deletes only
// later, from the event loop.
void CMainWindow::OnWindowClosed(CWindow* window) {
  CWindow::OnWindowClosed(window);
  RemoveRegisterWindow(window);
  RemoveMemoryWindow(window);
  RemoveWatchWindow(window);
  RemoveSmartViewWindow(window);
}

// Makes the focused window the current one of its kind and the kind's only console listener. A
// window that is not in the memory list is looked up among the watch windows, and one found in
// neither is ignored. The other kind's listener is left alone.
void CMainWindow::NoteNumberedWindowFocus(CWindow* window) {
  const bool memory = m_MemoryWindows.contains(window);
  QList<CWindow*>& list = memory ? m_MemoryWindows : m_WatchWindows;
  const int index = static_cast<int>(list.indexOf(window));
  if (index < 0) return;
  int& current = memory ? m_CurrentMemoryWindow : m_CurrentWatchWindow;
  CCommandConsole* console = CCommandConsole::GetInstance();
  for (CWindow* w : list)
    if (w != window) console->RemoveCommandListener(w);
  console->AddCommandListener(window);
  current = index;
}

// ---- View submenus
// ------------------------------------------------------------------------------------------

void CMainWindow::UpdateMenuViewOfKind(NUMBERED_WINDOW_KINDS kind) {
  // Rebuilds the submenu from scratch, so names changed by renumbering and windows opened or
  // closed since are picked up each time it is about to show.
  const NUMBERED_KIND_INFO& info = kKinds[kind];
  QMenu* menu = (ui.*info.ViewAction)->menu();
  if (!menu) return;
  // clear() deletes the entries the menu owns: their map entries go first.
  for (QAction* a : menu->actions()) m_WindowActions.remove(a);
  menu->clear();
  menu->addAction(ui.*info.NewWindowAction);
  // SmartView windows show what a plug-in gives: the entry that loads one stands beside the new window.
  if (kind == NUMBERED_SMARTVIEW) menu->addAction(ui.actionProjSetSmartViewPlugin);
  AddMenuSection(menu, QString());
  for (CWindow* window : NumberedList(kind)) {
    if (!window->IsOpen()) continue;
    // The menu is the parent, which is what lets clear() delete the entry at the next rebuild.
    auto* entry = new QAction(window->GetDisplayName(), menu);
    m_WindowActions.insert(entry, window);
    ConnectSignal(entry, SIGNAL(triggered()), this, SLOT(OnActionViewWindowTriggered()));
    menu->addAction(entry);
  }
}

void CMainWindow::UpdateMenuViewRegisters() { UpdateMenuViewOfKind(NUMBERED_REGISTERS); }
void CMainWindow::UpdateMenuViewMemory() { UpdateMenuViewOfKind(NUMBERED_MEMORY); }
void CMainWindow::UpdateMenuViewWatchedData() { UpdateMenuViewOfKind(NUMBERED_WATCH); }
void CMainWindow::UpdateMenuViewSmartView() { UpdateMenuViewOfKind(NUMBERED_SMARTVIEW); }

namespace {
void SetupKindMenu(CMainWindow* main, QAction* viewAction, const char* updateSlot) {
  // Without parent, as the action does not own its menu: the main window deletes it with the action.
  auto* menu = new QMenu;
  // Must come before the first fill below: the update slot fetches the menu from the action and
  // returns without doing anything if there is none.
  viewAction->setMenu(menu);
  QObject::connect(viewAction, &QObject::destroyed, menu, &QObject::deleteLater);
  QObject::connect(menu, SIGNAL(aboutToShow()), main, updateSlot);
  // The method's name without the slot marker and its "()": invokeMethod takes a name, not a signature.
  QByteArray name(updateSlot + 1);
  // SLOT() puts a one-character code in front, so "1UpdateMenuViewMemory()" becomes
  // "UpdateMenuViewMemory()" above and "UpdateMenuViewMemory" here.
  name.chop(2);
  // Fills the menu once right away, within this call, so it has its entries before it is first
  // opened.
  QMetaObject::invokeMethod(main, name.constData(), Qt::DirectConnection);
}
}  // namespace

void CMainWindow::SetupMenuViewRegisters() {
  SetupKindMenu(this, ui.actionWindowShowRegisters, SLOT(UpdateMenuViewRegisters()));
}
void CMainWindow::SetupMenuViewMemory() {
  SetupKindMenu(this, ui.actionWindowShowMemory, SLOT(UpdateMenuViewMemory()));
}
void CMainWindow::SetupMenuViewWatchedData() {
  SetupKindMenu(this, ui.actionWindowShowWatchedData, SLOT(UpdateMenuViewWatchedData()));
}
void CMainWindow::SetupMenuViewSmartView() {
  SetupKindMenu(this, ui.actionWindowShowSmartView, SLOT(UpdateMenuViewSmartView()));
}

// ---- new windows
// ----------------------------------------------------------------------------------------------

CWindow* CMainWindow::ShowWindowOfKind(const QString& name) {
  // Only the exact base name of a kind matches; other names give null. The first closed window of
  // the kind is reused before a new one is created, which keeps the number of copies down. The
  // bound must equal the number of rows in kKinds.
  for (int k = 0; k < 4; ++k) {
    const auto kind = static_cast<NUMBERED_WINDOW_KINDS>(k);
    if (name != QLatin1String(kKinds[k].BaseName)) continue;
    for (CWindow* w : NumberedList(kind))
      if (!w->IsOpen()) return w;
    AddNumberedWindow(kind);
    return NumberedList(kind).last();
  }
  return nullptr;
}

namespace {
// The texts passed in below are the BaseName values that ShowWindowOfKind compares with, so a
// change to one needs the same change to the other.
void ShowKind(const char* kindName) {
  CmdTable_ExecuteCommand(Cmd("Window.Show"), QString::fromLatin1(kindName));
}
}  // namespace

void CMainWindow::OnActionNewMemoryWindowTriggered() { ShowKind("Memory"); }
void CMainWindow::OnActionNewRegisterWindowTriggered() { ShowKind("Registers"); }
void CMainWindow::OnActionNewWatchWindowTriggered() { ShowKind("Watched Data"); }
void CMainWindow::OnActionNewSmartViewWindowTriggered() { ShowKind("SmartView"); }

void CMainWindow::OnActionViewWindowTriggered() {
  auto* action = qobject_cast<QAction*>(sender());
  CWindow* window = action ? m_WindowActions.value(action) : nullptr;
  if (!window) return;
  // The name is read at the moment of the click, so it is the window's present one even if a
  // renumbering came after the menu was built.
  CmdTable_ExecuteCommand(Cmd("Window.Show"), window->GetName());
}

void CMainWindow::OnActionShowMemoryTriggered() {
  const int id = Cmd("Show.Memory");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString text = args.value(0);
  bool sizeOk = false;
  // Base 0 follows the prefix: "0x20" is 32, "32" is 32 and "010" is octal 8. A size that does not
  // parse is no error but counts as not given.
  U64 given = args.size() > 1 ? args[1].trimmed().toULongLong(&sizeOk, 0) : 0;
  if (!sizeOk) given = 0;
  U64 address = 0, size = 0;
  if (text.trimmed().isEmpty() || !Expr_EvaluateAddress(text, &address, &size)) {
    char buffer[256];
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_FormatTitle(35, buffer, sizeof buffer)), text);
    return;
  }
  if (m_CurrentMemoryWindow < 0 || m_MemoryWindows.isEmpty()) return;
  // An index past the end falls back to the first window.
  auto* window =
      qobject_cast<CMemoryWindow*>(m_MemoryWindows.value(m_CurrentMemoryWindow, m_MemoryWindows.first()));
  if (!window || !window->GetEditor()) return;
  // Shown without taking the keyboard focus.
  if (CDockWindow* dock = Util_GetDockOfWidget(window)) {
    dock->show();
    dock->raise();
  }
  window->show();
  CHexEditor* editor = window->GetEditor();
  editor->GotoAddress(address, true, true);
  editor->ClearSelection();
  // A size given as argument wins over the one the expression yields: with an expression of size
  // 4, "0x10" selects 16 bytes and no argument selects 4. If both are 0, the selection stays
  // cleared.
  if (const U64 n = given != 0 ? given : size) editor->SetSelection(address, n);
  CmdTable_SetActionArgVariants(id, text);
}
