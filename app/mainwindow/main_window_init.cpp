// The main window's construction: the form, the split buttons, the status bar, the binding of every action
// to its command, the View menu's sections, the debug windows in their docks and the GUI timers; and the
// reset of the process-wide state that comes before all of it.
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include "app/mainwindow/main_window.h"
#include "commands/command_registry.h"
#include "core/trace_store.h"
#include "foundation/app_data.h"
#include "project/sys_var.h"
#include "target/device_types.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/theme.h"
#include "ui/widgets/menu_separator.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/tool_bar.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/memory/memory_usage_window.h"
#include "ui/windows/memory/memory_window.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/plugins/smart_view_window.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/symbols/call_graph_window.h"
#include "ui/windows/symbols/call_stack_window.h"
#include "ui/windows/symbols/functions_window.h"
#include "ui/windows/symbols/globals_window.h"
#include "ui/windows/symbols/locals_window.h"
#include "ui/windows/symbols/watch_window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/timeline_window.h"
#include "ui/windows/trace/inst_trace_window.h"

// Prepares state that does not depend on the main window. Both halves follow the same pattern:
// defaults first, stored values second, so that a stored value wins. With the order reversed, the
// reset would wipe out what had just been loaded.
void App_InitGlobalState() {
  SysVar_ResetToDefaults();
  SysVar_LoadPreferences();
  // Fonts and colours fall back to their defaults before the user's stored ones are read.
  Util_ResetFontOverrides();
  // Valid roles run from 0 to COLOR_ROLE_COUNT - 1, so a role added before the count is reset here
  // without further work.
  for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);
  Util_LoadThemeSettings();
  ITrace_Init();
  ITrace_FreeBlockLayout();
}

// Runs once, and the order is binding. SetupUi creates the objects everything else uses,
// PlacePanels needs the tool bar and menus, and CreateDebugWindows needs the docks. It must have
// finished before the window is first shown, because showEvent starts a timer that only
// CreateTimers makes.
void CMainWindow::InitUi() {
  ui.SetupUi(this);
  // The main window can take the focus through the Tab key but not through a mouse click on it.
  setFocusPolicy(Qt::TabFocus);
  setWindowIcon(Util_GetIcon(QStringLiteral("magnifier-32.png")));
  // A QSettings object created without names derives its storage place from these two strings, so
  // changing either one makes such an object look somewhere else.
  QCoreApplication::setOrganizationName(QStringLiteral("TARVEX"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
  PlacePanels();

  m_StatusBar = CStatusBar::GetInstance();
  setStatusBar(m_StatusBar);  // deletes the form's plain bar
  // Clearing the pointer turns an accidental later use into a plain null access instead of a use
  // of freed memory.
  ui.statusbar = nullptr;
  m_StatusBar->setSizeGripEnabled(false);

  // The default applies to QLocale objects created from now on, and setLocale covers this window
  // and the children that inherit from it. Numbers formatted through them therefore use a decimal
  // point, 1.5 and not 1,5, even on a system set to another language.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::AnyTerritory));
  setLocale(QLocale(QLocale::English, QLocale::AnyTerritory));
  // Qt 6 reads and writes local 8-bit text as UTF-8 already; there is no codec to set.

  CmdTable_RegisterActions(this);
  AddActionsToWindow();

  // Lightness runs from 0 to 255. Light text implies a dark background: white text (255) selects
  // the white icon, black text (0) the dark one, and exactly 100 still counts as light.
  ui.actionToolsSysVars->setIcon(Util_GetIcon(palette().color(QPalette::Text).lightness() >= 100
                                                  ? QStringLiteral("edit-mathematics-white.png")
                                                  : QStringLiteral("edit-mathematics.png")));
  SetupMenuView();
  CreateDebugWindows();
  InitToolBars();
  CreateTimers();
}

// Puts the two split buttons on the Debug tool bar. Each panel is a plain widget that its form
// fills, and the drop-down menus come from the main form, so an entry is the same QAction wherever
// it appears.
void CMainWindow::PlacePanels() {
  auto* reset = new QWidget(ui.toolBarDebug);
  // The limit of 20 pixels keeps the panel from stretching the tool bar.
  reset->setMaximumHeight(20);
  m_ResetPanel.SetupUi(reset);
  m_ResetPanel.buttonResetMenu->setMenu(ui.menuReset);
  // insertWidget places the panel in front of the given action and wraps it in an action of its
  // own. That action is not kept here, while the one for the connect panel is.
  ui.toolBarDebug->insertWidget(ui.actionDebugStepOver, reset);
  // menuAction is the QAction that stands for the whole menu. It gets a name and a status tip like
  // an ordinary command, and AddActionsToWindow later adds it to the window.
  ui.menuReset->menuAction()->setObjectName(QStringLiteral("actionDebugReset"));
  ui.menuReset->menuAction()->setStatusTip(QStringLiteral("Resets the Program"));

  auto* connectPanel = new QWidget(ui.toolBarDebug);
  connectPanel->setMaximumHeight(20);
  m_ConnectPanel.SetupUi(connectPanel);
  m_ConnectPanel.buttonConnectMenu->setMenu(ui.menuConnect);
  // The action is kept because a tool bar shows or hides an inserted widget through it.
  m_ConnectPanelAction = ui.toolBarDebug->insertWidget(ui.actionDebugStop, connectPanel);
  ui.menuConnect->menuAction()->setObjectName(QStringLiteral("actionDebugStart"));
  ui.menuConnect->menuAction()->setStatusTip(QStringLiteral("Start Debug Session"));
}

namespace {

// Combines two sources: icon and tips come from the entry of the current mode, the shortcut from
// the action of the menu as a whole. An entry with the tip "Halt" and a menu shortcut of F4 would
// give "Halt (F4)".
void DressButton(QToolButton* button, QAction* entry, QAction* command) {
  button->setIcon(entry->icon());
  // PortableText writes the key names the same way on each platform and in each language.
  const QString shortcut = command ? command->shortcut().toString(QKeySequence::PortableText) : QString();
  button->setToolTip(entry->toolTip() + QStringLiteral(" (") + shortcut + QLatin1Char(')'));
  button->setStatusTip(entry->statusTip());
}

}  // namespace

// Changes only how the button looks. A mode that is neither of the two tested ones, including an
// unknown value, shows the break-at-symbol entry.
void CMainWindow::SetResetModeButton(int mode) {
  QAction* entry = mode == RM_RESET_HALT      ? ui.actionDebugResetHalt
                   : mode == RM_RESET_AND_RUN ? ui.actionDebugResetRun
                                              : ui.actionDebugResetBreakAtSymbol;
  DressButton(m_ResetPanel.buttonReset, entry, ui.menuReset->menuAction());
}

// Counterpart of SetResetModeButton for the connect panel, with download-and-reset as the entry
// for any mode not tested.
void CMainWindow::SetConnectModeButton(int mode) {
  QAction* entry = mode == CM_ATTACH        ? ui.actionDebugAttach
                   : mode == CM_ATTACH_HALT ? ui.actionDebugAttachHalt
                                            : ui.actionDebugDownloadReset;
  DressButton(m_ConnectPanel.buttonConnect, entry, ui.menuConnect->menuAction());
}

// An action added to the window answers to its shortcut while the window is active, even if no
// visible menu or tool bar shows it. The loop adds whatever is not listed, so a new action that
// should stay off the window has to be entered in notAdded.
void CMainWindow::AddActionsToWindow() {
  // Actions that only serve commands or the windows' own menus keep their shortcuts where they are placed.
  const QList<QAction*> notAdded = {
      ui.actionEditCopy,
      ui.actionEditSelectAll,
      ui.actionWindowNewMemoryWindow,
      ui.actionWindowNewRegistersWindow,
      ui.actionWindowNewWatchWindow,
      ui.actionWindowNewSmartViewWindow,
      ui.actionToolbarRemoveCustomButton,
      ui.actionToolbarEnableCustomButton,
      ui.actionToolbarDisableCustomButton,
      ui.actionToolbarPressButton,
      ui.actionDebugDownloadReset,
      ui.actionDebugAttach,
      ui.actionDebugAttachHalt,
      ui.actionDebugExecAddCommandOnOpen,
      ui.actionDebugResetHalt,
      ui.actionDebugResetBreakAtSymbol,
      ui.actionDebugResetRun,
      ui.actionBreakEnableAll,
      ui.actionBreakDisableAll,
      ui.actionBreakSetOnData,
      ui.actionBreakClearOnData,
      ui.actionBreakEnableOnData,
      ui.actionBreakDisableOnData,
      ui.actionBreakSetOnSymbol,
      ui.actionBreakClearOnSymbol,
      ui.actionBreakEnableOnSymbol,
      ui.actionBreakDisableOnSymbol,
      ui.actionBreakClearAllOnData,
      ui.actionSetFlashLoader,
      ui.actionSetQuorixScript,
      ui.actionSetQuorixLogFile,
      ui.actionProjSetSWO,
      ui.actionExecConnect,
      ui.actionExecReset,
      ui.actionExecDownload,
      ui.actionElfGetFileClass,
      ui.actionExportCodeProfileDlg,
      ui.actionExportDasmDlg,
      ui.actionExportTraceDlg,
      ui.actionExportPowerGraphsDlg,
      ui.actionExportDataGraphsDlg,
      ui.actionFileOpenProjectFolder,
      ui.actionFileOpenProgramFolder,
      ui.actionFileOpenSrcFolder,
      ui.actionFileOpenCorvaneFolder,
  };
  for (QAction* action : ui.GetActions())
    if (!notAdded.contains(action)) addAction(action);
  // The two menu actions belong to their menus and are not members of the form's record, so they
  // are added separately. Their shortcuts are the ones the split buttons advertise.
  addAction(ui.menuConnect->menuAction());
  addAction(ui.menuReset->menuAction());
  // The loop has already skipped these two. Removing them also undoes an addition made before this
  // method ran, and Qt ignores the call if the action is not there.
  removeAction(ui.actionEditCopy);
  removeAction(ui.actionEditSelectAll);
}

// Replaces separators of the View menu by titled headings, matching them by position alone.
void CMainWindow::SetupMenuView() {
  static const char* const kSections[] = {"General", "Advanced", "Static", "Information"};
  int separators = 0;
  // This list is a copy, so inserting into and removing from the menu inside the loop does not
  // disturb the iteration.
  const QList<QAction*> entries = ui.menuView->actions();
  for (QAction* entry : entries) {
    if (!entry->isSeparator()) continue;
    const int n = separators++;
    // The four titles cover separators 0 to 3. A fifth one would get n = 4 and stay a plain line,
    // which also keeps the index inside kSections.
    if (n >= 4) continue;
    auto* header = new CMenuSeparator(ui.menuView);
    header->SetText(QString::fromLatin1(kSections[n]));
    // The heading goes in before the separator is taken out. The other way round, insertAction
    // would no longer find its reference and would append the heading at the end of the menu.
    ui.menuView->insertAction(entry, header->CreateWidgetAction(ui.menuView));
    ui.menuView->removeAction(entry);
  }
  SetupMenuViewRegisters();
  SetupMenuViewMemory();
  SetupMenuViewWatchedData();
  SetupMenuViewSmartView();
}

// Joins a debug window to its dock and makes it known to the main window. setWidget makes the dock
// the window's parent, so the dock owns it from here on. A null viewAction is allowed: the window
// is then registered without an entry in m_WindowActions.
void CMainWindow::DockWindow(CWindow* window, CDockWindow* dock, const QString& name, QAction* viewAction) {
  dock->setWidget(window);
  // Giving the focus to the dock passes it on to the debug window inside.
  dock->setFocusProxy(window);
  dock->hide();
  // QMainWindow::saveState and restoreState recognise docks by object name. Names must therefore
  // be unique, and renaming one loses its place in layouts saved earlier.
  dock->setObjectName(name);
  window->setObjectName(name);
  // The title is a separate copy because replace changes the string in place. "Break &
  // Tracepoints" becomes "Break && Tracepoints", as Qt would otherwise read the single ampersand
  // as a mnemonic mark.
  QString title = name;
  dock->setWindowTitle(title.replace(QLatin1Char('&'), QLatin1String("&&")));
  if (viewAction) m_WindowActions.insert(viewAction, window);
  AddWindow(window);
}

// Creates the debug windows and places them in the form's docks. The sequence of calls is also the
// sequence in which the windows reach AddWindow, starting with the main window itself.
void CMainWindow::CreateDebugWindows() {
  AddWindow(this);
  // Only direct children are searched, so bars and docks nested inside other widgets are not
  // picked up. The search runs before the windows are docked, so at this point it finds what the
  // form has created.
  m_ToolBars = findChildren<CToolBar*>(QString(), Qt::FindDirectChildrenOnly);
  m_DockWindows = findChildren<CDockWindow*>(QString(), Qt::FindDirectChildrenOnly);

  DockWindow(CCallStackWindow::GetInstance(ui.dockWidgetCallStack), ui.dockWidgetCallStack,
             QStringLiteral("Call Stack"), ui.actionWindowShowCallStack);
  AddRegisterWindow();
  DockWindow(CSourceFilesWindow::GetInstance(ui.dockWidgetSrcFiles), ui.dockWidgetSrcFiles,
             QStringLiteral("Source Files"), ui.actionWindowShowSrcFiles);
  DockWindow(CDisassemblyWindow::GetInstance(ui.dockWidgetDisassembly), ui.dockWidgetDisassembly,
             QStringLiteral("Disassembly"), ui.actionWindowShowDisassembly);

  // The source window takes the form's central placeholder's place.
  CSourceWindow* source = CSourceWindow::GetInstance(this);
  // QMainWindow deletes the previous central widget together with its layout, hence the two
  // pointers cleared below.
  setCentralWidget(source);
  ui.centralwidget = nullptr;
  ui.gridLayout = nullptr;
  AddWindow(source);
  // Of the source and disassembly windows, the source window starts as the active one. The
  // disassembly window was created a few lines above, so GetInstance needs no parent here.
  source->SetActive(true);
  CDisassemblyWindow::GetInstance()->SetActive(false);

  DockWindow(CBreakpointWindow::GetInstance(ui.dockWidgetBreakpoints), ui.dockWidgetBreakpoints,
             QStringLiteral("Break & Tracepoints"), ui.actionWindowShowBreakpoints);
  AddMemoryWindow();
  DockWindow(CGlobalsWindow::GetInstance(ui.dockWidgetGlobals), ui.dockWidgetGlobals,
             QStringLiteral("Global Data"), ui.actionWindowShowGlobalData);
  DockWindow(CLocalsWindow::GetInstance(ui.dockWidgetLocals), ui.dockWidgetLocals,
             QStringLiteral("Local Data"), ui.actionWindowShowLocalData);
  AddWatchWindow();
  AddSmartViewWindow();
  DockWindow(CFunctionsWindow::GetInstance(ui.dockWidgetFunctions), ui.dockWidgetFunctions,
             QStringLiteral("Functions"), ui.actionWindowShowFunctions);
  DockWindow(CCallGraphWindow::GetInstance(ui.dockWidgetCallGraph), ui.dockWidgetCallGraph,
             QStringLiteral("Call Graph"), ui.actionWindowShowCallGraph);
  DockWindow(CMemoryUsageWindow::GetInstance(ui.dockWidgetMemoryUsage), ui.dockWidgetMemoryUsage,
             QStringLiteral("Memory Usage"), ui.actionWindowShowMemoryUsage);
  DockWindow(CCodeProfileWindow::GetInstance(ui.dockWidgetCodeProfile), ui.dockWidgetCodeProfile,
             QStringLiteral("Code Profile"), ui.actionWindowShowCodeProfile);
  DockWindow(CInstTraceWindow::GetInstance(ui.dockWidgetInstrTrace), ui.dockWidgetInstrTrace,
             QStringLiteral("Instruction Trace"), ui.actionWindowShowInstTrace);
  DockWindow(CTerminalWindow::GetInstance(ui.dockWidgetTerminal), ui.dockWidgetTerminal,
             QStringLiteral("Terminal"), ui.actionWindowShowTerminal);
  // Overrides the form's caption, so it has to run after SetupUi. Another call of RetranslateUi
  // would write the form's own texts again.
  ui.actionWindowShowDataGraph->setText(QStringLiteral("Data Sam&pling"));
  ui.actionWindowShowDataGraph->setToolTip(QStringLiteral("Data Sampling"));
  ui.actionWindowShowDataGraph->setStatusTip(QStringLiteral("Show Data Sampling Window"));
  DockWindow(CDataSamplingWindow::GetInstance(ui.dockWidgetDataGraph), ui.dockWidgetDataGraph,
             QStringLiteral("Data Sampling"), ui.actionWindowShowDataGraph);
  ui.actionWindowShowPowerGraph->setText(QStringLiteral("Power S&ampling"));
  ui.actionWindowShowPowerGraph->setToolTip(QStringLiteral("Power Sampling"));
  ui.actionWindowShowPowerGraph->setStatusTip(QStringLiteral("Show Power Sampling Window"));
  DockWindow(CPowerSamplingWindow::GetInstance(ui.dockWidgetPowerGraph), ui.dockWidgetPowerGraph,
             QStringLiteral("Power Sampling"), ui.actionWindowShowPowerGraph);
  DockWindow(CTimelineWindow::GetInstance(ui.dockWidgetTimeline), ui.dockWidgetTimeline,
             QStringLiteral("Timeline"), ui.actionWindowShowTimeline);
  DockWindow(CFindResultsWindow::GetInstance(ui.dockWidgetFindResults), ui.dockWidgetFindResults,
             QStringLiteral("Find Results"), ui.actionWindowShowFindResults);
  DockWindow(CConsoleWindow::GetInstance(ui.dockWidgetConsole), ui.dockWidgetConsole,
             QStringLiteral("Console"), ui.actionWindowShowConsole);
  DockWindow(CRTOSWindow::GetInstance(ui.dockWidgetOS), ui.dockWidgetOS, QStringLiteral("RTOS"),
             ui.actionWindowShowOS);
  // The entry has no debug window behind it. The null value keeps the action known to the map, and
  // whoever reads the map must check for it.
  m_WindowActions.insert(ui.actionWindowShowQuorixCtrlPanel, nullptr);
  // The watches dock of the form receives no window; the numbered watch windows have docks of their own.
  ui.dockWidgetWatches->hide();
  // Every window exists now: each takes the theme's fonts and the user's preferences once.
  ApplyGUIFontsToDebugWindows();
  ApplyUserPreferencesToDebugWindows();
}

// Creates the timers but starts none of them and connects nothing. Starting a single-shot timer
// that is already running restarts its interval, so a burst of requests ends in one reaction: with
// 300 ms, starts at 0, 100 and 200 ms fire once, at 500 ms.
void CMainWindow::CreateTimers() {
  // Named, so that a look at the window's children tells which of its delayed reactions are pending.
  const struct {
    // A pointer to member lets each row say which field receives its timer, so a further timer
    // needs only a row and a field.
    QTimer* CMainWindow::*Member;
    const char* Name;
    // In milliseconds. The repeating online update at 200 comes to about five ticks a second.
    int Interval;
    bool SingleShot;
  } timers[] = {
      {&CMainWindow::m_OnlineUpdateTimer, "onlineUpdateTimer", 200, false},
      {&CMainWindow::m_WindowStateRestoreTimer, "windowStateRestoreTimer", 100, true},
      {&CMainWindow::m_WindowStateSaveTimer, "windowStateSaveTimer", 300, true},
      {&CMainWindow::m_TabBarUpdateTimer, "tabBarUpdateTimer", 200, true},
      {&CMainWindow::m_WindowShownTimer, "windowShownTimer", 10, true},
      {&CMainWindow::m_TargetHaltedTimer, "targetHaltedTimer", 100, true},
  };
  for (const auto& t : timers) {
    // The main window is the parent and deletes the timers with itself.
    auto* timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(t.Name));
    timer->setInterval(t.Interval);
    timer->setSingleShot(t.SingleShot);
    this->*t.Member = timer;
  }
}

namespace {
// Any index outside the list gives null instead of an assertion. With two windows, 0 and 1 return
// a window, while -1 and 2 return null.
CWindow* At(const QList<CWindow*>& list, int i) { return i >= 0 && i < list.size() ? list[i] : nullptr; }
}  // namespace

// This getter and the three below inherit that rule, so a caller may probe with rising indices
// until it gets null.
CWindow* CMainWindow::GetRegisterWindow(int i) const { return At(m_RegisterWindows, i); }
CWindow* CMainWindow::GetMemoryWindow(int i) const { return At(m_MemoryWindows, i); }
CWindow* CMainWindow::GetWatchWindow(int i) const { return At(m_WatchWindows, i); }
CWindow* CMainWindow::GetSmartViewWindow(int i) const { return At(m_SmartViewWindows, i); }

// Finds out whether the current style draws a visible handle between docks, by painting one into a
// tiny image. If all pixels come out alike, there is nothing to see, and a thin line is added
// through the style sheet. Returns true only when the sheet was changed.
bool CMainWindow::ApplySeparatorStyle() {
  QWidget* reference = ui.dockWidgetConsole;
  QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
  // A known background matters: a style that paints nothing leaves nine white pixels, which counts
  // as uniform.
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    QStyleOption option;
    option.initFrom(reference);
    // Both corners are inclusive, so (0,0) to (2,2) covers the full 3 by 3 image. This must follow
    // initFrom, which sets the rectangle to that of the dock.
    option.rect = QRect(QPoint(0, 0), QPoint(2, 2));
    reference->style()->drawPrimitive(QStyle::PE_IndicatorDockWidgetResizeHandle, &option, &painter,
                                      reference);
  }
  const QRgb centre = image.pixel(1, 1);
  // A single pixel that differs from the centre means the style has a handle of its own, which is
  // then left alone.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      if (image.pixel(x, y) != centre) return false;
  // lighter(115) raises the brightness by 15 percent, for example from 100 to 115.
  const QColor colour = palette().color(QPalette::Dark).lighter(115);
  // The rule is appended so that the existing sheet survives. Each successful call would append it
  // again, which is why showEvent calls this only once.
  setStyleSheet(styleSheet() + QStringLiteral("\nQMainWindow::separator:vertical {background: ") +
                colour.name() + QStringLiteral("; width: 1px; height: 1px;}"));
  return true;
}

// Qt sends a show event each time the window appears, for instance after being minimised. The base
// class sees all of them, while the steps below belong to the first one only.
void CMainWindow::showEvent(QShowEvent* event) {
  CWindow::showEvent(event);
  if (m_shownOnce) return;
  // Set before the work starts, so a show event arriving in the middle of it returns early.
  m_shownOnce = true;
  ApplySeparatorStyle();
  // The 10 ms single shot lets this event finish first; the reaction then runs from the event
  // loop.
  m_WindowShownTimer->start();
}
