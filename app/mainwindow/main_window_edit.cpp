// The Edit commands that change the theme (colours, fonts), the distribution of fonts and preferences to
// the windows, and the main window's reactions to system variables and preferences that go beyond the
// stored value. All of it runs on the GUI thread, inside the command that caused it; reactions may nest.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <atomic>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "core/core_plugin_host.h"
#include "core/trace_params.h"
#include "debuginfo/elfw.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "target/device.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/theme.h"
#include "ui/windows/console/terminal_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
  MSG_UNKNOWN_COLOR = 52,
  MSG_UNKNOWN_SYMBOL = 55,
  MSG_UNKNOWN_FONT = 62,
  MSG_INVALID_STARTUP_POINT = 148,
  MSG_TIMESTAMPS_DISABLED_FORMAT = 164,
  MSG_TIMESTAMP_FORMAT_TRACE_SOURCE = 165,
};

// The probe library version from which the trace port width can be configured.
constexpr U32 kPortWidthLibVersion = 61402;
constexpr I64 kTraceSourceBuffer = 2;
constexpr I64 kTraceSourceSwo = 3;
constexpr I64 kTimestampFormatInstCount = 1;
// Longest family name a font text may give; longer texts are refused rather than handed to the font
// database.
constexpr int kMaxFamilyLength = 256;

bool IsNumber(const QString& text, int* value) {
  bool ok = false;
  *value = text.trimmed().toInt(&ok, 0);
  return ok;
}

// A role by id (C notation), else by key then label, compared without regard to letter case; -1 if none.
template <typename Role>
int RoleOfText(const QString& text, const Role* roles, int count) {
  int id = -1;
  if (IsNumber(text, &id) && id >= 0 && id < count) return id;
  for (int i = 0; i < count; ++i)
    if (text.compare(QLatin1String(roles[i].Key), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String(roles[i].Label), Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

bool IsTimeFormat(I64 format) { return format == 2 || format == 3; }

}  // namespace

// ---- colour and font texts ------------------------------------------------------------------------------

QColor MainWindow_ParseColorText(const QString& text) {
  if (text.contains(QChar(0))) return QColor();
  QColor color(text);
  if (color.isValid()) return color;
  bool ok = false;
  const uint value = text.trimmed().toUInt(&ok, 0);
  return ok ? QColor::fromRgba(value) : QColor();
}

QFont MainWindow_ParseFontText(const QString& text, bool* ok) {
  *ok = false;
  QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 3 || text.contains(QChar(0))) return QFont();
  for (QString& part : parts) part = part.trimmed().remove(QLatin1Char('"'));
  const QString& family = parts[0];
  QString size = parts[1];
  const QString& style = parts[2];
  if (family.isEmpty() || family.size() > kMaxFamilyLength) return QFont();
  bool numberOk = false;
  const uint points = size.remove(QLatin1String("pt")).toUInt(&numberOk, 10);
  if (!numberOk || points < 1 || points > 59) return QFont();
  const auto has = [&style](const char* word) {
    return style.contains(QLatin1String(word), Qt::CaseInsensitive);
  };
  QFont::Weight weight = QFont::Normal;
  if (has("Bold") || has("Black") || has("Dark"))
    weight = QFont::Bold;
  else if (has("Medium"))
    weight = QFont::DemiBold;
  else if (has("Light"))
    weight = QFont::Light;
  QFont font(family, static_cast<int>(points), weight, has("Italic") || has("Oblique"));
  font.setStyleName(style);
  *ok = true;
  return font;
}

// ---- Edit.Color, Edit.Font
// ---------------------------------------------------------------------------------

void CMainWindow::OnActionEditColorTriggered() {
  CCommandSlot slot("Edit.Color", -1);
  if (!slot.Ok()) return;
  const int role = RoleOfText(slot.Arg(0), THEME_COLOR_ROLES, COLOR_ROLE_COUNT);
  if (role < 0) {
    slot.Fail(MSG_UNKNOWN_COLOR, slot.Arg(0));
    return;
  }
  QColor color = MainWindow_ParseColorText(slot.Arg(1));
  if (!color.isValid()) {
    slot.Fail(MSG_INVALID_PARAMETER, slot.Arg(1));
    return;
  }
  Util_SetThemeColor(role, color, true);
  const QList<CWindow*> windows = GetWindowList();
  SetColor(role, color);
  Repaint();
  for (CWindow* window : windows) {
    if (window == this) continue;
    window->SetColor(role, color);
    window->Repaint();
  }
  CmdTable_SetActionArgs(slot.Id(), {QLatin1String(THEME_COLOR_ROLES[role].Key),
                                     QStringLiteral("0x%1")
                                         .arg(color.rgb() | 0xFF000000u, 8, 16, QLatin1Char('0'))
                                         .toUpper()
                                         .replace(QLatin1String("0X"), QLatin1String("0x"))});
}

void CMainWindow::OnActionEditFontTriggered() {
  // The persist flag goes beyond the script prototype: the count is not checked.
  const int id = Cmd("Edit.Font");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  const int role = RoleOfText(args.value(0), FONT_ROLES, FONT_ROLE_COUNT);
  if (role < 0) {
    CmdTable_SetCommandError(id, Message(MSG_UNKNOWN_FONT), Util_QuotePathIfSpaced(args.value(0)));
    return;
  }
  bool ok = false;
  const QFont font = MainWindow_ParseFontText(args.value(1), &ok);
  if (!ok) {
    CmdTable_SetCommandError(id, Message(MSG_INVALID_PARAMETER),
                             QLatin1Char('"') + args.value(1) + QLatin1Char('"'));
    return;
  }
  bool persistOk = false;
  const bool persist = args.value(2).trimmed().toInt(&persistOk, 10) != 0 && persistOk;
  Util_SetFont(role, font, persist);
  ApplyGUIFontsToDebugWindows();
  CmdTable_SetActionArgs(id, {QLatin1String(FONT_ROLES[role].Key), args.value(1)});
}

// ---- fonts and preferences to the windows -----------------------------------------------------------------

void CMainWindow::ApplyGUIFontsToDebugWindow(CWindow* window) {
  if (!window) return;
  CDockWindow* dock = nullptr;
  for (QWidget* w = window; w && !dock; w = w->parentWidget()) dock = qobject_cast<CDockWindow*>(w);
  for (int role = 0; role < FONT_ROLE_COUNT; ++role) {
    QFont font = Util_GetCurrentFont(role);
    if (dock && role == FONT_APP) dock->setFont(font);
    window->SetFont(role, font);
  }
  // Measured after the window took its fonts: a window may retitle itself for a new font (the memory
  // usage window shows its address range), and the minimum is there to keep the shown title readable.
  if (dock) dock->setMinimumSize(dock->GetTitleMinimumSize());
}

void CMainWindow::ApplyGUIFontsToDebugWindows() {
  ApplyGUIFontsToDebugWindow(this);
  for (CWindow* window : GetWindowList())
    if (window != this) ApplyGUIFontsToDebugWindow(window);
}

void CMainWindow::ApplyUserPreference(int id, I64 value) {
  SetPreference(id, value);
  for (CWindow* window : GetWindowList()) {
    if (window == this) continue;
    window->SetPreference(id, value);
    window->Repaint();
  }
}

namespace {

// The preferences every window takes, with their current values. The first preference only guards a
// question of the symbol windows and is not a window setting.
template <typename Apply>
void ForEachWindowPreference(Apply apply) {
  for (int id = PREF_ASK_MAX_SYM_MEMBERS + 1; id <= static_cast<int>(PREF_TRACE_SYNC_WITH_CODE); ++id) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    apply(id, info ? SysVar_GetValue(info) : 0);
  }
}

}  // namespace

void CMainWindow::ApplyUserPreferencesToDebugWindows() {
  ForEachWindowPreference([this](int id, I64 value) { ApplyUserPreference(id, value); });
}

void CMainWindow::ApplyFontsAndPreferencesToNewWindow(CWindow* window) {
  if (!window || window == this) return;
  ApplyGUIFontsToDebugWindow(window);
  ForEachWindowPreference([window](int id, I64 value) { window->SetPreference(id, value); });
  window->Repaint();
}

void CMainWindow::OnUserPreferenceChanged(int id, I64 value) {
  if (id == PREF_TIMESTAMP_FORMAT) {
    OnPreferenceTimestampFormatChanged(id, value);
    value = Var(PREF_TIMESTAMP_FORMAT);
  }
  ApplyUserPreference(id, value);
  // The backtrace mode follows the preference at once; the selection's changes set it too.
  if (id == PREF_TRACE_SYNC_WITH_CODE) SetBacktraceMode(g_BacktraceSelectionActive && value != 0);
}

// ---- reactions to system variables -----------------------------------------------------------------------

void CMainWindow::OnSysVarBreakAtThisSymbolChanged(int, I64) {
  if (!ELFW_FileLoaded) return;
  const QString text = VarText(VAR_BREAK_AT_THIS_SYMBOL);
  if (!text.isEmpty()) {
    CExpression expression(text);
    expression.Evaluate(CSrcLoc());
    if (!expression.GetResultSymbol().GetHandle())
      CmdTable_SetCommandError(Cmd("Edit.SysVar"), Title(MSG_UNKNOWN_SYMBOL), QString());
  }
  UpdateBreakAtThisPC(text);
}

void CMainWindow::OnSysVarStartupCompletionPointChanged(int, I64) {
  if (!ELFW_FileLoaded) return;
  const QString text = VarText(VAR_STARTUP_COMPLETION_POINT);
  if (!text.isEmpty()) {
    CExpression expression(text);
    expression.Evaluate(CSrcLoc());
    if (!expression.GetResultSymbol().GetHandle()) {
      char buffer[512];
      CmdTable_SetCommandError(Cmd("Edit.SysVar"),
                               QString::fromUtf8(Msg_FormatTitle(MSG_INVALID_STARTUP_POINT, buffer,
                                                                 sizeof buffer, text.toUtf8().constData())),
                               QString());
    }
  }
  UpdateStartupCompletionPC(text);
}

void CMainWindow::OnSysVarMemZoneRunningChanged(int, I64) {
  if (CDevice::GetInstance()->IsConnected()) CheckMemZoneRunning(true);
}

void CMainWindow::OnSysVarDasmFlagsChanged(int, I64) {
  // The plug-in reads the disassembler options when it is configured.
  if (CorePlugin_IsInitialized()) CorePlugin_Reconfigure();
}

void CMainWindow::OnSysVarTraceSourceChanged(int, I64 value) {
  AdjustTimestampFormatIfRequired();
  CTerminalWindow::GetInstance()->SetCaptureSWO(value == kTraceSourceSwo);
  UpdateSimpleTraceState(false);
}

void CMainWindow::OnSysVarTracePortWidthChanged(int id, I64) {
  CDevice* device = CDevice::GetInstance();
  device->UpdateQuorixLibVersion();
  if (device->GetQuorixLibVersion() >= kPortWidthLibVersion) return;
  Log_Write(
      "Configuration of the trace port width is not supported by this version of the Quorix library. "
      "Please update to version 6.14b or later.",
      0x44);
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  SysVar_SetValue(info, SysVar_GetDefault(info));
  SysVar_SetChanged(id, 1);
}

void CMainWindow::OnSysVarTracePortDelayChanged(int id, I64 value) {
  if (value % 50 != 0) {
    // Toward zero: C++ keeps the remainder's sign with the dividend.
    SysVar_SetValue(SysVar_GetInfo(id), static_cast<I32>(value - value % 50));
    SysVar_SetChanged(id, 1);
  }
  CDevice* device = CDevice::GetInstance();
  if (!device->IsConnected()) return;
  I32 delays[4];
  for (int i = 0; i < 4; ++i) delays[i] = static_cast<I32>(Var(VAR_TRACE_PORT_DELAY_0 + i));
  device->ExecQuorixCmdAsync(CDevice::BuildTraceSampleAdjustCmd(delays), 1);
}

void CMainWindow::OnSysVarTraceTimestampsChanged(int, I64 value) {
  const I64 format = Var(PREF_TIMESTAMP_FORMAT);
  if (value != 0 || !IsTimeFormat(format)) return;
  const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_TIMESTAMP_FORMAT);
  char buffer[512];
  Log_Info(QString::fromUtf8(
      Msg_Format(MSG_TIMESTAMPS_DISABLED_FORMAT, buffer, sizeof buffer,
                 SysVar_FormatValue(info, format).toUtf8().constData(),
                 SysVar_FormatValue(info, kTimestampFormatInstCount).toUtf8().constData())));
  App_EditPreference(PREF_TIMESTAMP_FORMAT, kTimestampFormatInstCount, true, true);
}

void CMainWindow::OnSysVarTraceCoreClockChanged(int, I64 value) {
  // The timing analysis divides by the clock.
  ITrace_SetCoreClock(value == 0 ? 1 : value);
}

void CMainWindow::AdjustTimestampFormatIfRequired() {
  const I64 format = Var(PREF_TIMESTAMP_FORMAT);
  if (Var(VAR_TRACE_SOURCE) != kTraceSourceBuffer || !IsTimeFormat(format)) return;
  char buffer[512];
  Log_Info(QString::fromUtf8(
      Msg_Format(MSG_TIMESTAMP_FORMAT_TRACE_SOURCE, buffer, sizeof buffer,
                 SysVar_FormatValue(SysVar_GetInfo(PREF_TIMESTAMP_FORMAT), format).toUtf8().constData(),
                 "TRACE_SOURCE_ETB")));
  App_EditPreference(PREF_TIMESTAMP_FORMAT, kTimestampFormatInstCount, false, false);
}

void CMainWindow::OnPreferenceTimestampFormatChanged(int, I64) {
  AdjustTimestampFormatIfRequired();
  if (Var(VAR_TRACE_TIMESTAMPS_ENABLED) != 1 && IsTimeFormat(Var(PREF_TIMESTAMP_FORMAT)))
    App_EditSysVar(VAR_TRACE_TIMESTAMPS_ENABLED, 1, true);
  // The effective format, not the requested one: a corrected request must not come back with the next load.
  // Without an open project there is no file to write (a write would only report a save error).
  CProject* project = CProject::Instance();
  if (!project->GetFilePath().isEmpty())
    project->SetVariable(PREF_TIMESTAMP_FORMAT, Var(PREF_TIMESTAMP_FORMAT));
}

// ---- drops onto the main window ---------------------------------------------------------------------------

void CMainWindow::OnDragEnter(QDragEnterEvent* event) {
  if (acceptDrops() && event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainWindow::OnDragDrop(QDropEvent* event) {
  if (!event->mimeData() || !event->mimeData()->hasUrls()) return;
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  const QString path = urls.first().toLocalFile();
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  OpenFile(path);
}
