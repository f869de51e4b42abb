// Colours and fonts in the application settings store: read at start-up after the roles were reset,
// written when the program quits.
#include <QStringList>

#include "foundation/app_data.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_internal.h"

namespace {

QStringList ColorGroups() {
  return {QStringLiteral("AppData"), QStringLiteral("Preferences"), QStringLiteral("Colors")};
}
QStringList FontGroups() {
  return {QStringLiteral("AppData"), QStringLiteral("Preferences"), QStringLiteral("Fonts")};
}

// A stored text; the INI store reads an unquoted text with commas as a list, which is joined back.
QString StoredText(const QVariant& value) {
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
  return value.toString();
}

}  // namespace

void Util_LoadThemeSettings() {
  for (int role = 0; role < COLOR_ROLE_COUNT; ++role) {
    const QString key = QLatin1String(THEME_COLOR_ROLES[role].Key);
    const QString fallback = QColor::fromRgba(THEME_COLOR_ROLES[role].Color).name();
    const QColor color(StoredText(AppData_GetValue(ColorGroups(), key, fallback)));
    // A text that names no colour keeps the default rather than painting with an invalid colour.
    Util_SetThemeColor(role, color.isValid() ? color : QColor(fallback), true);
  }
  for (int role = 0; role < FONT_ROLE_COUNT; ++role) {
    const QString key = QLatin1String(FONT_ROLES[role].Key);
    if (!AppData_Contains(FontGroups(), key)) continue;
    bool ok = false;
    const QFont font = Util_ParseFontDescription(StoredText(AppData_GetValue(FontGroups(), key)), &ok);
    if (ok) Util_SetFont(role, font, true);
  }
}

void Util_SaveThemeSettings() {
  for (int role = 0; role < COLOR_ROLE_COUNT; ++role) {
    const QString key = QLatin1String(THEME_COLOR_ROLES[role].Key);
    if (Util_GetThemeColor(role).rgba() == THEME_COLOR_ROLES[role].Color)
      AppData_Remove(ColorGroups(), key);
    else
      AppData_SetValue(ColorGroups(), key, Util_GetSavedThemeColor(role).name());
  }
  for (int role = 0; role < FONT_ROLE_COUNT; ++role) {
    const QString key = QLatin1String(FONT_ROLES[role].Key);
    if (Theme_HasSavedFontOverride(role))
      AppData_SetValue(FontGroups(), key, Util_GetFontDescription(role));
    else
      AppData_Remove(FontGroups(), key);
  }
}
