// The main window's action states: the rules over the session state, and their application to the form.
#include "app/mainwindow/main_window_actions.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QToolButton>

#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "expr/expr_services.h"
#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"
#include "project/project.h"
#include "script/script_host.h"
#include "target/device.h"
#include "ui/widgets/tool_bar.h"
#include "ui/windows/source/source_window.h"

namespace {

// Collects the rule results as rows of availability, enabled state and visibility, in the order of
// the calls. A field of -1 means "leave as it is", because ApplyActionStates writes only fields
// that are 0 or more. One name may therefore appear in several rows that each fill different
// fields. If two rows set the same field, the later one wins.
class CRules {
 public:
  // Keeps a reference and not a copy, so the vector must outlive this object.
  explicit CRules(std::vector<ACTION_STATE>& out) : m_out(out) {}
  // Availability and enabled state together, shown or hidden.
  void Set(const char* name, bool on, I8 visible = 1) { m_out.push_back({name, I8(on), I8(on), visible}); }
  // Expands to one row per name, all with the same state. Visibility defaults to 1 here, so a Set
  // that says nothing about it still shows the action, whereas Widget leaves it alone by default.
  void Set(std::initializer_list<const char*> names, bool on, I8 visible = 1) {
    for (const char* n : names) Set(n, on, visible);
  }
  // For commands that scripts may issue while the menu item is greyed out: available 1 with
  // enabled 0 gives exactly that.
  void Split(const char* name, bool available, bool enabled, I8 visible) {
    m_out.push_back({name, I8(available), I8(enabled), visible});
  }
  // Touches visibility only; availability and enabled state stay with whatever set them before.
  void Show(const char* name, I8 visible) { m_out.push_back({name, -1, -1, visible}); }
  // Widgets without availability: enabled and, when given, shown.
  void Widget(const char* name, I8 enabled, I8 visible = -1) {
    m_out.push_back({name, -1, enabled, visible});
  }

 private:
  std::vector<ACTION_STATE>& m_out;
};

}  // namespace

// Works from the predicates alone and reads no widget or device. The predicates change only the
// values in the rows, never which names appear, and ApplyActionStates relies on that when it
// resolves the names a single time. Keep new rules unconditional and put the condition into the
// arguments.
std::vector<ACTION_STATE> MainWindow_ComputeActionStates(const ACTION_PREDICATES& p) {
  std::vector<ACTION_STATE> out;
  // Only spares reallocations while the rows are added; the vector still grows if there are more.
  out.reserve(280);
  CRules r(out);

  r.Widget("menuFileRecentProjects", p.RecentProjects);
  r.Widget("menuFileRecentPrograms", p.RecentPrograms);

  // File.Open and File.Load keep the state they were given.
  r.Set({"File.NewProject", "File.NewProjectWizard", "File.Close", "File.CloseAll", "File.CloseAllButThis",
         "File.CloseAllUnedited", "File.SelectInExplorer", "File.Locate", "File.Reload", "File.Exit"},
        true);
  r.Set("File.OpenProjectInEditor", p.Script);
  // Save looks at the current document alone, while SaveAll below also counts a modified project.
  // With a modified project and no document open, Save is off and SaveAll is on.
  r.Set("File.Save", p.Doc && p.DocMod);
  r.Set({"File.SaveAs", "File.SaveCopyAs"}, p.Doc);
  r.Set("File.SaveProjectAs", p.Proj);
  r.Set("File.SaveAll", (p.Proj && p.PMod) || (p.Doc && p.Unsaved));
  // Available and enabled but hidden, so the command can be run without showing up as an item.
  r.Set("File.OpenRecent", true, 0);

  r.Set({"Export.CodeProfile",
         "Export.Disassembly",
         "Export.PowerGraphs",
         "Export.DataGraphs",
         "Export.Trace",
         "Edit.Preference",
         "Edit.SysVar",
         "Edit.Color",
         "Edit.Font",
         "Edit.Copy",
         "Edit.SelectAll",
         "Edit.DisplayFormat",
         "Edit.MemZone",
         "Edit.RefreshRate",
         "Find.Text",
         "Find.TextInFiles",
         "Find.TextInTrace",
         "Find.SourceFile",
         "Find.Function",
         "Find.GlobalData",
         "Tools.QuorixSettings",
         "Tools.TraceSettings",
         "Tools.SemihostingSettings",
         "Tools.Preferences",
         "Tools.SysVars"},
        true);

  // The start split button acts only while disconnected, the reset split button only while connected.
  const bool start = p.Plugin && !p.Conn;
  // Both halves of the split button also need the connect button to be up. An update that finds it
  // pressed disables them, and UpdateActions then releases it, so the next update can enable them
  // again.
  r.Widget("buttonConnect", start && p.ConnectButtonReleased);
  r.Widget("buttonConnectMenu", start && p.ConnectButtonReleased);
  // Scripts and the console reach the start and reset commands whenever a core is configured, so that
  // their own state checks answer ("Already connected", "Not connected") as for run control.
  for (const char* name : {"Debug.Start", "actionDebugAttach", "actionDebugAttachHalt"})
    r.Split(name, p.Plugin, start, -1);
  // Start and reset exclude each other through the connection state, and without a plug-in both
  // are false.
  const bool reset = p.Plugin && p.Conn;
  r.Widget("menuReset", reset);
  r.Widget("buttonReset", reset);
  r.Widget("buttonResetMenu", reset);
  for (const char* name :
       {"Debug.Reset", "actionDebugResetBreakAtSymbol", "actionDebugResetHalt", "actionDebugResetRun"})
    r.Split(name, p.Plugin, reset, -1);

  // Run control: scripts may issue it whenever a core is configured (the slot reports the state); the menu
  // item only where it makes sense. F5 is both Start and Continue: never both enabled.
  r.Split("Debug.Stop", p.Plugin, p.Plugin && p.Conn, p.Conn);
  // Continue and Halt take opposite visibility from the halt flag, so exactly one of them is
  // shown, connected or not. Connected and halted gives Continue shown and enabled, Halt hidden
  // and disabled. Disconnected, the one that is shown is greyed out.
  r.Split("Debug.Continue", p.Plugin, p.Plugin && p.Conn && p.Halt, p.Halt);
  r.Split("Debug.Halt", p.Plugin, p.Plugin && p.Conn && !p.Halt, !p.Halt);
  for (const char* step : {"Debug.StepInto", "Debug.StepOver", "Debug.StepOut"})
    r.Split(step, p.Plugin, p.Plugin && p.Conn && p.Halt, 1);
  // These three depend on data stored on their own actions, which ReadActionPredicates inspects.
  // They stay visible when there is no target to act on.
  r.Split("Debug.SetNextPC", p.Plugin, p.Plugin && p.DataSetNextPC, 1);
  r.Split("Debug.SetNextStatement", p.Plugin, p.Plugin && p.DataSetNextStmnt, 1);
  r.Split("Debug.RunTo", p.Plugin, p.Plugin && p.DataRunTo, 1);
  r.Set({"Debug.SetResetMode", "Debug.SetConnectMode", "Debug.LoadSnapshot", "Timeline.Reset"}, true);
  r.Set({"Debug.ReadIntoInstCache", "Debug.Connect", "Debug.Disconnect", "Debug.Download"}, p.Plugin);
  // Same state as the group above, but with -1 so that its visibility is not forced to shown.
  r.Split("actionDebugDownloadReset", p.Plugin, p.Plugin, -1);
  r.Set("Debug.SaveSnapshot", p.Conn);

  // While connected the start split button gives its place to Debug.Stop.
  r.Widget("buttonConnect", -1, !p.Conn);
  r.Widget("buttonConnectMenu", -1, !p.Conn);
  // Completes the earlier Debug.Start row, which left visibility at -1. When connected, the two
  // rows together give available, disabled and hidden.
  r.Show("Debug.Start", !p.Conn);

  r.Set({"Help.About",
         "Help.Commands",
         "Window.Show",
         "actionWindowShowConsole",
         "actionWindowShowTerminal",
         "actionWindowShowTimeline",
         "actionWindowShowFindResults",
         "actionWindowShowSrcFiles",
         "actionWindowShowFunctions",
         "actionWindowShowCallGraph",
         "actionWindowShowCodeProfile",
         "actionWindowShowDataGraph",
         "actionWindowShowDisassembly",
         "actionWindowShowRegisters",
         "actionWindowShowInstTrace",
         "actionWindowShowGlobalData",
         "actionWindowShowLocalData",
         "actionWindowShowWatchedData",
         "actionWindowShowBreakpoints",
         "actionWindowShowCallStack",
         "actionWindowShowMemory",
         "actionWindowShowMemoryUsage",
         "actionWindowShowPowerGraph",
         "actionWindowShowQuorixCtrlPanel",
         "Window.Close",
         "Window.CloseAll",
         "actionWindowDock",
         "actionWindowUndock",
         "Window.SetDisplayFormat",
         "Window.Add",
         "Window.Remove",
         "Window.Clear",
         "Window.WaitForUpdateComplete"},
        true);
  // Always offered: without a plug-in the windows say that none is loaded.
  r.Set({"actionWindowShowOS", "actionWindowShowSmartView"}, true, true);

  r.Set({"Toolbar.Show", "Toolbar.Close", "actionToolbarShowFile", "actionToolbarShowDebug",
         "actionToolbarShowViews"},
        true);
  r.Set("actionToolbarShowCustom", p.Custom);

  // Set ties availability to the connection as well, so while connected these lose both
  // availability and enabled state but stay visible.
  r.Set({"Project.SetDevice", "Project.SetFlashLoader", "Project.SetQuorixScript", "Project.SetHostIF",
         "Project.SetTargetIF", "Project.SetJTAGConfig", "Project.SetCorePlugin"},
        !p.Conn);
  r.Set({"Project.AddSvdFile",
         "Project.SetTIFSpeed",
         "Project.ConfigSWO",
         "Project.SetSWO",
         "Project.SetSemihosting",
         "Project.ConfigSemihosting",
         "Project.SetKVX",
         "Project.AddKVXSearchRange",
         "Project.AddRootPath",
         "Project.AddSearchPath",
         "Project.AddFileAlias",
         "Project.AddPathSubstitute",
         "Project.SetBPType",
         "Project.RelocateSymbols",
         "Project.SetOSPlugin",
         "Project.SetConsoleLogFile",
         "Project.SetTerminalLogFile",
         "Project.DisableSessionSave",
         "Project.SetTraceSource",
         "Project.SetTracePortWidth",
         "Project.SetTraceTiming",
         "Project.SetTraceFile"},
        true);

  r.Set("Show.Data", true);
  // The condition is passed as visibility: the commands remain available and enabled, and the
  // items only disappear when the value is not a pointer. Show.CallGraph, Show.PC and Show.PCLine
  // work the same way.
  r.Set({"Show.ValueSource", "Show.ValueDisassembly", "Show.ValueData"}, true, p.ValuePointer);
  r.Set({"Show.MemoryMap", "Show.Source", "Show.Disassembly"}, true);
  r.Set("Show.CallGraph", true, p.DataShowCallGraph);
  r.Set("Show.Line", true);
  r.Set("Show.PC", true, p.PcKnown);
  r.Set("Show.PCLine", true, p.PcLine);
  r.Set({"Show.InstTrace", "Show.Memory", "Show.NextResult", "Show.PrevResult", "actionSrcShowNextObsvPoint",
         "actionSrcShowPrevObsvPoint", "Window.ShowFullScreen", "actionWindowNewMemoryWindow",
         "actionWindowNewRegistersWindow", "actionWindowNewWatchWindow"},
        true);
  // Shown without a plug-in too: its submenu then tells what is missing beside the entry that loads one.
  r.Set("actionWindowNewSmartViewWindow", p.SmartView);
  // No availability or enabled state is given here, so this update leaves both untouched for these
  // two.
  r.Show("Show.Declaration", 1);
  r.Show("Show.Definition", 1);

  r.Set({"Watch.Add", "Watch.Quick", "Watch.Insert", "Watch.Remove", "DataGraph.Add"}, true);

  // Only code breakpoints count for Break.ClearAll, only data breakpoints for Break.ClearAllOnData.
  r.Set("Break.ClearAll", p.BreakpointCount > 0);
  // With no code breakpoints and two data breakpoints, Break.ClearAll is off and this one is on.
  r.Set("Break.ClearAllOnData", p.DataBreakpointCount > 0);
  r.Set({"Break.Clear", "Break.ClearOnSrc", "Break.ClearOnData", "Break.ClearOnSymbol", "Break.Enable",
         "Break.EnableOnSrc", "Break.EnableOnData", "Break.EnableOnSymbol", "Break.Disable",
         "Break.DisableOnSrc", "Break.DisableOnData", "Break.DisableOnSymbol", "Break.Set", "Break.SetEx",
         "Break.SetOnSrc", "Break.SetOnSrcEx", "Break.SetOnData", "Break.SetOnSymbol"},
        true);
  // Visibility is left alone here, unlike in the group above, which forces its items to shown.
  r.Split("Break.EnableAll", true, true, -1);
  r.Split("Break.DisableAll", true, true, -1);

  r.Set({"Trace.SetPoint", "Trace.ClearPoint", "Trace.EnablePoint", "Trace.DisablePoint"}, true);
  r.Set("Trace.ClearAllPoints", p.TracepointCount > 0);

  r.Set({"Target.SetReg",
         "Target.GetReg",
         "Target.WriteU32",
         "Target.WriteU16",
         "Target.WriteU8",
         "Target.ReadU32",
         "Target.ReadU16",
         "Target.ReadU8",
         "Target.FillMemory",
         "Target.FillMemoryEx",
         "Target.LoadMemory",
         "Target.SaveMemory",
         "Target.SetAccessWidth",
         "Target.LoadMemoryMap",
         "Target.AddMemorySegment",
         "Util.Sleep",
         "Util.Log",
         "Util.LogHex",
         "Util.Error",
         "Exec.Command",
         "Exec.AddCommandOnOpen",
         "Exec.Download",
         "Script.Exec",
         "Script.DefineConst"},
        true);
  return out;
}

// ---- the main window's side ------------------------------------------------------------------------------

namespace {

// Tells whether an action carries a usable argument. A null action, an unset variant and the int 0
// give false. The type is tested too, so a zero stored as a 64-bit integer or an empty string
// still counts as data.
bool HoldsData(const QAction* action) {
  if (!action) return false;
  const QVariant data = action->data();
  // The integer 0 is the command table's mark of a run without arguments.
  return data.isValid() && !(data.typeId() == QMetaType::Int && data.toInt() == 0);
}

}  // namespace

// Takes one snapshot of the session for the rules, so that all of them judge the same state.
ACTION_PREDICATES CMainWindow::ReadActionPredicates() {
  ACTION_PREDICATES p;
  CDevice* device = CDevice::GetInstance();
  CProject* project = CProject::Instance();
  p.Plugin = CorePlugin_IsInitialized();
  p.Conn = device->IsConnected();
  p.Halt = device->IsHaltedFlag();
  p.Proj = project->IsProjectPresent();
  p.PMod = project->IsModified();
  p.Script = !Script_GetScriptPath().isEmpty();
  // Without a source window the three document predicates keep their initial values from
  // ACTION_PREDICATES.
  if (CSourceWindow::Exists()) {
    CSourceWindow* source = CSourceWindow::GetInstance();
    p.Doc = source->GetDocumentCount() > 0;
    p.DocMod = source->IsCurrentDocumentModified();
    p.Unsaved = source->HasDocumentWithUnsavedChanges(false);
  }
  // An existing but empty custom tool bar does not count.
  p.Custom = ui.toolBarCustom && !ui.toolBarCustom->actions().isEmpty();
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  p.Rtos = scripts->IsTypeLoaded(SCRIPT_PLUGIN_RTOS) || !OSPlugin_GetLoadedName().isEmpty();
  p.SmartView = scripts->IsTypeLoaded(SCRIPT_PLUGIN_SMARTVIEW);
  // All bits set marks an unknown PC; address 0 is a known one.
  p.PcKnown = device->GetCachedPC() != ~0ull;
  const U32 fileNo = device->GetExecSrcFileNo();
  p.PcLine = fileNo >= 1 && fileNo <= 0xFFFFFFFEu && device->GetExecSrcLine() != 0;
  if (p.Plugin) {
    p.DataSetNextPC = HoldsData(ui.actionDebugSetNextPC);
    p.DataSetNextStmnt = HoldsData(ui.actionDebugSetNextStmnt);
    p.DataRunTo = HoldsData(ui.actionDebugRunTo);
  }
  p.DataShowCallGraph = HoldsData(ui.actionShowCallGraph);
  // Looked up on the first call and kept for the rest of the run, so the command must be in the
  // table by then.
  static const int showValueSource = CmdTable_FindCommandId(QStringLiteral("Show.ValueSource"));
  const QString value = CmdTable_GetSingleActionArg(showValueSource);
  // The empty check comes first so that no empty expression is passed on for evaluation.
  p.ValuePointer = !value.isEmpty() && Expr_IsPointerOrUntyped(value);
  p.RecentProjects = !m_recentProjects.isEmpty();
  p.RecentPrograms = !m_recentPrograms.isEmpty();
  p.ConnectButtonReleased = !m_ConnectPanel.buttonConnect->isDown();
  p.BreakpointCount = device->BpListGetCount();
  p.DataBreakpointCount = device->WpListGetCount();
  p.TracepointCount = device->TpListGetCount();
  return p;
}

// Applies the rows in order. The first call resolves each name to its object, and later calls use
// the stored result. Names that were not found are stored as null and skipped from then on, so the
// actions, menus and buttons must exist before the first call.
void CMainWindow::ApplyActionStates(const std::vector<ACTION_STATE>& states) {
  if (m_actionTargets.isEmpty()) {
    const QMap<QByteArray, QObject*> buttons = {
        {"buttonConnect", m_ConnectPanel.buttonConnect},
        {"buttonConnectMenu", m_ConnectPanel.buttonConnectMenu},
        {"buttonReset", m_ResetPanel.buttonReset},
        {"buttonResetMenu", m_ResetPanel.buttonResetMenu},
    };
    for (const ACTION_STATE& s : states) {
      const QByteArray name(s.Name);
      // A name with several rows is resolved once.
      if (m_actionTargets.contains(name)) continue;
      QObject* target = nullptr;
      // The form of the name selects the lookup: a dot means a command, such as "Debug.Halt", and
      // the prefixes "menu" and "button" mean widgets. Anything else is taken as the object name
      // of a QAction. A new button also needs an entry in the map above.
      if (name.contains('.'))
        target = CmdTable_GetAction(CmdTable_FindCommandId(QString::fromLatin1(name)));
      else if (name.startsWith("menu"))
        target = findChild<QMenu*>(QString::fromLatin1(name));
      else if (name.startsWith("button"))
        target = buttons.value(name);
      else
        target = findChild<QAction*>(QString::fromLatin1(name));
      m_actionTargets.insert(name, target);
    }
  }
  for (const ACTION_STATE& s : states) {
    // Wraps the characters without copying them, which suits a key that is used only for this
    // lookup. The keys stored above are real copies.
    QObject* target = m_actionTargets.value(QByteArray::fromRawData(s.Name, qsizetype(strlen(s.Name))));
    if (!target) continue;
    if (auto* action = qobject_cast<QAction*>(target)) {
      // An unset property reads as 0, so a state of 0 is not written to an action that never had
      // one.
      if (s.Available >= 0 && action->property(CMD_AVAILABILITY_PROPERTY).toInt() != s.Available)
        action->setProperty(CMD_AVAILABILITY_PROPERTY, int(s.Available));
      if (s.Enabled >= 0) action->setEnabled(s.Enabled != 0);
      if (s.Visible >= 0) action->setVisible(s.Visible != 0);
    } else if (auto* widget = qobject_cast<QWidget*>(target)) {
      if (s.Enabled >= 0) widget->setEnabled(s.Enabled != 0);
      // Menus come through this branch too, and setVisible(true) on a QMenu would open it as a
      // popup. Their rows therefore leave visibility at -1.
      if (s.Visible >= 0) widget->setVisible(s.Visible != 0);
    }
  }
  // A tool-bar widget is shown and hidden through its tool-bar action.
  if (m_ConnectPanelAction) m_ConnectPanelAction->setVisible(!m_ConnectPanel.buttonConnect->isHidden());
}

// Runs the whole chain: read the predicates, compute the rows, apply them.
void CMainWindow::UpdateActions() {
  // A reaction inside the update (a menu's show, say) must not start another.
  if (m_inUpdateActions) return;
  m_inUpdateActions = true;
  ApplyActionStates(MainWindow_ComputeActionStates(ReadActionPredicates()));
  // Must follow the apply step, since the predicates read the pressed state of this button. The
  // guard is released only afterwards, so reactions to this call cannot start another update
  // either.
  m_ConnectPanel.buttonConnect->setDown(false);
  m_inUpdateActions = false;
}

// Short path for a running target that touches only Continue and Halt. It repeats by hand the
// running side of their rules, so a change to those rules may be needed here too. When the target
// is halted it does nothing, and bringing Continue back is left to UpdateActions.
void CMainWindow::UpdateActionDebugHaltResume() {
  CDevice* device = CDevice::GetInstance();
  if (Script_IsAppClosing() || device->IsHaltedFlag()) return;
  const bool connected = device->IsConnected();
  ui.actionDebugContinue->setProperty(CMD_AVAILABILITY_PROPERTY, 1);
  ui.actionDebugContinue->setVisible(false);
  ui.actionDebugContinue->setEnabled(false);
  ui.actionDebugHalt->setProperty(CMD_AVAILABILITY_PROPERTY, 1);
  ui.actionDebugHalt->setVisible(true);
  // Halt is shown even without a connection, but greyed out.
  ui.actionDebugHalt->setEnabled(connected);
}
