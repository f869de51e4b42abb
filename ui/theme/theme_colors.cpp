// Colour roles: the current and saved tables beside the role table, reset against the application
// palette, and the contrast shift.
#include <QApplication>
#include <QPalette>

#include "ui/theme/theme.h"
#include "ui/theme/theme_internal.h"

namespace {

U32 g_current[COLOR_ROLE_COUNT];
U32 g_saved[COLOR_ROLE_COUNT];
// The built-in defaults with their palette sentinels: the role table holds resolved colours after a reset,
// and a later reset resolves again against the palette of its own moment.
U32 g_builtIn[COLOR_ROLE_COUNT];
bool g_initialised = false;

bool IsRole(int role) { return role >= 0 && role < COLOR_ROLE_COUNT; }

// Before the main window resets the roles, painting still gets the table's colours.
void EnsureInitialised() {
  if (g_initialised) return;
  g_initialised = true;
  for (int i = 0; i < COLOR_ROLE_COUNT; ++i)
    g_builtIn[i] = g_current[i] = g_saved[i] = THEME_COLOR_ROLES[i].Color;
}

QRgb Opaque(const QColor& color) { return color.rgb() | 0xFF000000u; }

U32 ResolveDefault(U32 color) {
  const QPalette palette = QGuiApplication::palette();
  switch (color) {
    case THEME_PALETTE_BASE:
      return Opaque(palette.color(QPalette::Base));
    case THEME_PALETTE_TEXT:
      return Opaque(palette.color(QPalette::Text));
    case THEME_PALETTE_HIGHLIGHT:
      return Opaque(palette.color(QPalette::Highlight));
    case THEME_PALETTE_HIGHLIGHTED_TEXT:
      return Opaque(palette.color(QPalette::HighlightedText));
    case THEME_PALETTE_BASE_SHIFTED:
      return Opaque(Util_ShiftColor(palette.color(QPalette::Base), 40));
    default:
      return color;
  }
}

}  // namespace

QColor Util_GetThemeColor(int role) {
  if (!IsRole(role)) return QColor();
  EnsureInitialised();
  return QColor::fromRgba(g_current[role]);
}

QColor Util_GetSavedThemeColor(int role) {
  if (!IsRole(role)) return QColor();
  EnsureInitialised();
  return QColor::fromRgba(g_saved[role]);
}

QColor Util_GetDefaultThemeColor(int role) {
  if (!IsRole(role)) return QColor();
  EnsureInitialised();
  return QColor::fromRgba(ResolveDefault(g_builtIn[role]));
}

void Util_ResetThemeColor(int role) {
  if (!IsRole(role)) return;
  EnsureInitialised();
  const U32 resolved = ResolveDefault(g_builtIn[role]);
  THEME_COLOR_ROLES[role].Color = resolved;
  g_current[role] = g_saved[role] = resolved;
}

void Util_SetThemeColor(int role, const QColor& color, bool alsoSaved) {
  if (!IsRole(role) || !color.isValid()) return;
  EnsureInitialised();
  // The tinted arrows of both sizes follow these roles; a stale 12-pixel arrow would keep the old tint.
  switch (role) {
    case COLOR_CALL_SITE_ACTIVE:
    case COLOR_CALL_SITE_INACTIVE: {
      const int variant = role == COLOR_CALL_SITE_ACTIVE ? 1 : 0;
      Theme_DropPixmap(QStringLiteral("arrow-pc-yellow.png"), variant);
      Theme_DropPixmap(QStringLiteral("arrow-pc-yellow-12.png"), variant);
      break;
    }
    case COLOR_PC_ACTIVE:
    case COLOR_PC_INACTIVE: {
      const int variant = role == COLOR_PC_ACTIVE ? 1 : 0;
      Theme_DropPixmap(QStringLiteral("arrow-pc.png"), variant);
      Theme_DropPixmap(QStringLiteral("arrow-pc-12.png"), variant);
      break;
    }
    case COLOR_SELECTION_HIGHLIGHT:
    case COLOR_SELECTION_HIGHLIGHT_TEXT: {
      QPalette palette = QGuiApplication::palette();
      palette.setColor(QPalette::Active,
                       role == COLOR_SELECTION_HIGHLIGHT ? QPalette::Highlight : QPalette::HighlightedText,
                       color);
      QApplication::setPalette(palette);
      break;
    }
    default:
      break;
  }
  g_current[role] = Opaque(color);
  if (alsoSaved) g_saved[role] = g_current[role];
}

QColor Util_ShiftColor(const QColor& color, int delta) {
  const QColor rgb = color.toRgb();
  const int r = rgb.red(), g = rgb.green(), b = rgb.blue();
  const int step = rgb.lightness() <= 128 ? delta : -delta;
  return QColor(qBound(0, r + step, 255), qBound(0, g + step, 255), qBound(0, b + step, 255), 255);
}
