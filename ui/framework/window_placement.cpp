// The window base's user settings: the live placement of its dock and the state of its bars, written as
// the window's line of the user file, and the values read back from that line, which the main window
// places the docks from.
#include <QDockWidget>
#include <QStringList>
#include <algorithm>
#include <iterator>

#include "foundation/conversions.h"
#include "foundation/text_utils.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window.h"
#include "ui/framework/window_placement.h"
#include "ui/theme/ui_util.h"

namespace {

// The table is read both ways: from key to id when a line is parsed, and from id to key when it is
// written.
struct USER_SETTING_KEY {
  int Id;
  const char* Key;
};

// Keys are compared with case, so "x" is accepted and "X" is not.
const USER_SETTING_KEY kKeys[] = {
    {USER_SETTING_OPEN_WINDOW, "OpenWindow"},
    {USER_SETTING_DOCK_AREA, "DockArea"},
    {USER_SETTING_X, "x"},
    {USER_SETTING_Y, "y"},
    {USER_SETTING_W, "w"},
    {USER_SETTING_H, "h"},
    {USER_SETTING_TAB_POS, "TabPos"},
    {USER_SETTING_TOP_OF_STACK, "TopOfStack"},
    {USER_SETTING_FILTER_BAR_SHOWN, "FilterBarShown"},
    {USER_SETTING_TOTAL_VALUE_BAR_SHOWN, "TotalValueBarShown"},
    {USER_SETTING_DISPLAY_FORMAT, "DisplayFormat"},
    {USER_SETTING_TOOLBAR_SHOWN, "ToolBarShown"},
};

// The window flag each bar setting mirrors; 0 for the other settings.
WINDOW_FLAGS FlagOfSetting(int setting) {
  switch (setting) {
    case USER_SETTING_FILTER_BAR_SHOWN:
      return WINDOW_FLAG_FILTER_BAR;
    case USER_SETTING_TOTAL_VALUE_BAR_SHOWN:
      return WINDOW_FLAG_TOTAL_VALUE_BAR;
    case USER_SETTING_TOOLBAR_SHOWN:
      return WINDOW_FLAG_TOOLBAR;
    default:
      return 0;
  }
}

// The width (height) of a dock, or of its group's top dock while it is behind another tab.
int DockExtent(QDockWidget* dock, bool width) {
  // A negative position marks a dock that is behind another tab, whose own size does not count.
  // The width is judged by x and the height by y; without a top dock the result is 0.
  if ((width ? dock->x() : dock->y()) >= 0) return width ? dock->width() : dock->height();
  QDockWidget* top = Dock_GetTopOfTabGroup(dock);
  if (!top) return 0;
  return width ? top->width() : top->height();
}

int ParseDecimal(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  // Text that is not wholly a decimal number gives 0: "300" yields 300, but "300px" and "0x10"
  // yield 0.
  return ok ? value : 0;
}

}  // namespace

QList<int> CWindow::GetUserSettings() {
  QList<int> ids = {USER_SETTING_OPEN_WINDOW, USER_SETTING_DOCK_AREA, USER_SETTING_X,
                    USER_SETTING_Y,           USER_SETTING_W,         USER_SETTING_H};
  // A tab position of -1 means there is none to save, so neither tab setting is listed.
  if (GetUserSettingValue(USER_SETTING_TAB_POS, false) != -1)
    ids << USER_SETTING_TAB_POS << USER_SETTING_TOP_OF_STACK;
  ids << USER_SETTING_FILTER_BAR_SHOWN << USER_SETTING_TOTAL_VALUE_BAR_SHOWN << USER_SETTING_TOOLBAR_SHOWN;
  return ids;
}

int CWindow::GetUserSetting(QString Name) {
  for (const USER_SETTING_KEY& k : kKeys)
    if (Name == QLatin1String(k.Key)) return k.Id;
  return -1;
}

QString CWindow::GetUserSettingName(int Setting) {
  for (const USER_SETTING_KEY& k : kKeys)
    if (Setting == k.Id) return QLatin1String(k.Key);
  return QString();
}

int CWindow::GetUserSettingValue(int Setting, bool GetConfiguredValue) {
  // The two modes read different sources: the configured value is what was last parsed from the
  // user file, the other is the live state of the window and its dock. An id outside the array
  // reads as 0.
  if (GetConfiguredValue) {
    if (Setting < 0 || Setting >= static_cast<int>(std::size(m_userSettings))) return 0;
    return m_userSettings[Setting];
  }
  // Bar states live in the window's flags, so they are answered before the dock is needed.
  if (const WINDOW_FLAGS flag = FlagOfSetting(Setting)) return TestFlag(flag) ? 1 : 0;
  CDockWindow* dock = GetDock();
  if (!dock) return 0;
  const bool floating = dock->isFloating();
  switch (Setting) {
    case USER_SETTING_DOCK_AREA:
      return Dock_GetArea(dock);
    case USER_SETTING_X:
      // The meaning of x and y depends on the dock: the position of the frame when floating, the
      // column and row index when docked. The saved DockArea tells which one applies.
      return floating ? Dock_GetFrameX(dock) : Dock_GetColumnIndex(dock);
    case USER_SETTING_Y:
      return floating ? Dock_GetFrameY(dock) : Dock_GetRowIndex(dock);
    case USER_SETTING_W:
      return DockExtent(dock, true);
    case USER_SETTING_H:
      return DockExtent(dock, false);
    case USER_SETTING_TAB_POS:
      return Dock_GetTabPosition(dock);
    case USER_SETTING_TOP_OF_STACK:
      // The visible region is empty when another tab covers the dock, which then is not the top of
      // its stack.
      return dock->visibleRegion().isEmpty() ? 0 : 1;
    default:
      return 0;
  }
}

QString CWindow::GetUserSettingValueStr(int Setting) {
  switch (Setting) {
    case USER_SETTING_OPEN_WINDOW:
      // The window's name is the value here, so this setting does not go through
      // GetUserSettingValue.
      return Util_QuoteString(GetName());
    case USER_SETTING_DOCK_AREA:
      switch (GetUserSettingValue(Setting, false)) {
        case DOCK_AREA_LEFT:
          return QStringLiteral("LEFT");
        case DOCK_AREA_RIGHT:
          return QStringLiteral("RIGHT");
        case DOCK_AREA_BOTTOM:
          return QStringLiteral("BOTTOM");
        case DOCK_AREA_FLOATING:
          return QStringLiteral("FLOATING");
        default:
          // An empty string makes GetUserConfigStr leave the setting out of the line.
          return QString();
      }
    case USER_SETTING_X:
    case USER_SETTING_Y:
    case USER_SETTING_W:
    case USER_SETTING_H:
    case USER_SETTING_TAB_POS:
      return QString::number(GetUserSettingValue(Setting, false));
    case USER_SETTING_TOP_OF_STACK:
    case USER_SETTING_FILTER_BAR_SHOWN:
    case USER_SETTING_TOTAL_VALUE_BAR_SHOWN:
    case USER_SETTING_TOOLBAR_SHOWN:
      return GetUserSettingValue(Setting, false) ? QStringLiteral("1") : QStringLiteral("0");
    default:
      return QString();
  }
}

int CWindow::ParseUserSettingValueStr(int Setting, QString ValueStr) {
  const QString text = Util_UnquoteString(ValueStr);
  switch (Setting) {
    case USER_SETTING_OPEN_WINDOW:
      // The settings array holds integers, so only a hash of the name is kept and the name cannot
      // be read back from it.
      return static_cast<int>(Util_HashString(text));
    case USER_SETTING_DOCK_AREA: {
      const QString lower = text.toLower();
      const struct {
        const char* Word;
        int Area;
      } areas[] = {{"bottom", DOCK_AREA_BOTTOM},
                   {"left", DOCK_AREA_LEFT},
                   {"right", DOCK_AREA_RIGHT},
                   {"floating", DOCK_AREA_FLOATING}};
      for (const auto& a : areas)
        if (lower.contains(QLatin1String(a.Word))) return a.Area;
      return DOCK_AREA_NONE;
    }
    case USER_SETTING_TOP_OF_STACK:
    case USER_SETTING_FILTER_BAR_SHOWN:
    case USER_SETTING_TOTAL_VALUE_BAR_SHOWN:
    case USER_SETTING_TOOLBAR_SHOWN:
      return Util_ParseBool(text) ? 1 : 0;
    default:
      return ParseDecimal(text);
  }
}

bool CWindow::SetUserSetting(QString Name, QString ValueStr) {
  const int id = GetUserSetting(Name);
  if (id < 0 || id >= static_cast<int>(std::size(m_userSettings))) return false;
  const int value = ParseUserSettingValueStr(id, ValueStr);
  // A bar setting takes effect at once through its flag, while placement values are only stored
  // until the docks are placed.
  if (const WINDOW_FLAGS flag = FlagOfSetting(id)) SetFlag(flag, value != 0);
  m_userSettings[id] = value;
  return true;
}

// Only the stored values return to 0; flags that SetUserSetting has already changed stay as they
// are.
void CWindow::ResetUserConfig() { std::fill(std::begin(m_userSettings), std::end(m_userSettings), 0); }

bool CWindow::IsUserSettingSaveDisabled(int Setting) {
  // The test relies on the placement ids lying between these two in the enum. Settings outside
  // this range are saved in every session.
  if (Setting < USER_SETTING_DOCK_AREA || Setting > USER_SETTING_TOP_OF_STACK) return false;
  return Util_TestSessionSaveFlags(DISABLE_SAVE_WINDOW_LAYOUT);
}

int CWindow::GetUserConfigLineNo(CUserFile File) {
  const QString key = GetUserSettingName(USER_SETTING_OPEN_WINDOW);
  const QStringList lines = File.FindLines(QString());
  const QString name = GetName();
  const QStringList aliases = GetAliasNames();
  for (int i = 0; i < lines.size(); ++i) {
    if (!lines[i].startsWith(key)) continue;
    const QString value = Util_UnquoteString(File.GetLineValue(i, key));
    // Aliases count too, so a line that uses another name of the window is still found. The first
    // matching line wins.
    if (value == name || aliases.contains(value)) return i;
  }
  return -1;
}

QString CWindow::GetUserConfigStr(CUserFile File) {
  if (!IsOpen()) return QString();
  const int lineNo = GetUserConfigLineNo(File);
  QStringList pairs;
  for (int id : GetUserSettings()) {
    const QString key = GetUserSettingName(id);
    // While saving the layout is disabled, the values already in the file are written again, so
    // the stored placement survives the rewrite.
    const QString value =
        IsUserSettingSaveDisabled(id) ? File.GetLineValue(lineNo, key) : GetUserSettingValueStr(id);
    if (value.isEmpty()) continue;
    pairs << key + QLatin1Char('=') + value;
  }
  // The result has the form "DockArea=LEFT, x=0, y=1". ApplyUserConfigLine splits it at the commas
  // and trims the blanks.
  return pairs.join(QLatin1String(", "));
}

void CWindow::ConfigureUser(CUserFile File) {
  const int lineNo = GetUserConfigLineNo(File);
  // Without a line of its own, the window keeps its current settings; they are not reset.
  if (lineNo == -1) return;
  const QStringList lines = File.GetLines();
  ApplyUserConfigLine(lineNo < lines.size() ? lines[lineNo] : QString());
}

int CWindow::ApplyUserConfigLine(QString line) {
  int accepted = 0;
  for (const QString& item : line.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    // Keeping empty parts guarantees that parts[0] exists even for an empty item, whose empty key
    // is then rejected.
    const QStringList parts = item.split(QLatin1Char('='), Qt::KeepEmptyParts);
    const QString key = parts[0].trimmed();
    const QString value = parts.size() > 1 ? parts[1].trimmed() : QString();
    // Unknown keys are skipped without stopping the rest: "x=1, y=2, foo=3" stores two values and
    // returns 2.
    if (SetUserSetting(key, value)) ++accepted;
  }
  return accepted;
}
