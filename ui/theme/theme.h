// The theme: 41 colour roles and 11 font roles, each with a built-in default, a current value that painting
// reads and a saved value that the settings store keeps; the caches that hang on them (tinted arrow
// pixmaps, icons, font metrics, derived default fonts) and the contrast shift. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "foundation/types.h"

enum THEME_COLOR_ROLE_ID : int {
  COLOR_ASM_BACKG = 0,
  COLOR_ASM_LABEL_BACKG = 1,
  COLOR_CALL_SITE_ACTIVE = 2,
  COLOR_CALL_SITE_INACTIVE = 3,
  COLOR_CHANGE_LEVEL_1_BG = 4,
  COLOR_CHANGE_LEVEL_2_BG = 5,
  COLOR_CHANGE_LEVEL_3_BG = 6,
  COLOR_CHANGE_LEVEL_1_FG = 7,
  COLOR_CHANGE_LEVEL_2_FG = 8,
  COLOR_CHANGE_LEVEL_3_FG = 9,
  COLOR_EXEC_PROFILE_GOOD_INSTR = 10,
  COLOR_EXEC_PROFILE_BAD_INSTR = 11,
  COLOR_LOGGING_INFO = 12,
  COLOR_LOGGING_WARNING = 13,
  COLOR_LOGGING_ERROR = 14,
  COLOR_LOGGING_SCRIPT = 15,
  COLOR_LOGGING_QUORIX = 16,
  COLOR_PC_ACTIVE = 17,
  COLOR_PC_INACTIVE = 18,
  COLOR_PC_BACKTRACE = 19,
  COLOR_PROGRESS_BAR_PROGRESS = 20,
  COLOR_PROGRESS_BAR_REMAINING = 21,
  COLOR_SELECTION_HIGHLIGHT = 22,
  COLOR_SELECTION_HIGHLIGHT_TEXT = 23,
  COLOR_SELECTION_SRC_VIEWER = 24,
  COLOR_SYNTAX_REGISTER = 25,
  COLOR_SYNTAX_LABEL = 26,
  COLOR_SYNTAX_MNEMONIC = 27,
  COLOR_SYNTAX_IMMEDIATE = 28,
  COLOR_SYNTAX_KEYWORD = 29,
  COLOR_SYNTAX_DIRECTIVE = 30,
  COLOR_SYNTAX_STRING = 31,
  COLOR_SYNTAX_COMMENT = 32,
  COLOR_SYNTAX_TEXT = 33,
  COLOR_SYMBOL_GLOBAL_VAR = 34,
  COLOR_SYMBOL_LOCAL_VAR = 35,
  COLOR_SYMBOL_CONSTANT = 36,
  COLOR_SYMBOL_MEMBER = 37,
  COLOR_SYMBOL_FUNCTION = 38,
  COLOR_TABLE_GRID_LINES = 39,
  COLOR_MATCH_HIGHLIGHT = 40,
  COLOR_ROLE_COUNT = 41,
};

// Defaults standing for colours of the application palette, resolved when a role is reset.
enum : U32 {
  THEME_PALETTE_BASE = 0xFF000001,
  THEME_PALETTE_TEXT = 0xFF000002,
  THEME_PALETTE_HIGHLIGHT = 0xFF000003,
  THEME_PALETTE_HIGHLIGHTED_TEXT = 0xFF000004,
  THEME_PALETTE_BASE_SHIFTED = 0xFF000005,  // Base contrast-shifted by 40
};

enum FONT_ROLE_ID : int {
  FONT_APP = 0,
  FONT_APP_MONO = 1,
  FONT_ASM_CODE = 2,
  FONT_CONSOLE = 3,
  FONT_EXEC_CNT_ASM = 4,
  FONT_EXEC_CNT_SRC = 5,
  FONT_ITEM_NAME = 6,
  FONT_ITEM_VALUE = 7,
  FONT_LINE_NUMBERS = 8,
  FONT_SRC_CODE = 9,
  FONT_TABLE_HEADER = 10,
  FONT_ROLE_COUNT = 11,
};

// One colour role. In THEME_COLOR_ROLES the colour is the default, replaced by the resolved default when
// the role is reset.
struct THEME_COLOR_ROLE {
  I32 Id;
  U32 Color;  // ARGB
  const char* Key;
  const char* Label;
  const char* Description;
};

struct FONT_ROLE {
  I32 Id;
  const char* Key;
  const char* Label;
  const char* Description;
  I32 DerivedFrom;  // the role whose current font is this role's default; -1 for the two base roles
};

extern THEME_COLOR_ROLE THEME_COLOR_ROLES[COLOR_ROLE_COUNT];
extern const FONT_ROLE FONT_ROLES[FONT_ROLE_COUNT];

// ---- colours ----
QColor Util_GetThemeColor(int role);  // an invalid colour outside 0 to 40
void Util_ResetThemeColor(int role);
// The colour a reset would give the role now (palette defaults resolved); invalid outside 0 to 40.
QColor Util_GetDefaultThemeColor(int role);
void Util_SetThemeColor(int role, const QColor& color, bool alsoSaved);
// Lightens a dark colour (HSL lightness up to 128) or darkens a light one by delta per channel, clamped.
QColor Util_ShiftColor(const QColor& color, int delta);
// The colour a role's saved table holds (what the next start restores); invalid outside 0 to 40.
QColor Util_GetSavedThemeColor(int role);

// ---- fonts ----
QFont Util_GetCurrentFont(int role, bool fromSaved = false);
QFont Util_GetFont(int role);
void Util_SetFont(int role, const QFont& font, bool alsoSaved);
bool Util_IsFontChanged(int role);
bool Util_FontsDiffer(const QFont& a, const QFont& b);
QString Util_GetFontDescription(int role);
QFont Util_ParseFontDescription(const QString& text, bool* ok);
QFont Util_GetDefaultAppFont();
QFont Util_MakeMonospaceFont(const QFont& font);
int Util_GetFontLineHeight(int role);
int Util_GetTextWidth(int role, const QString& text);
int Util_GetAverageCharWidth();
int Util_GetFontStrokeWidth(const QFont& font);
// The cached metrics of a role's current font; null outside 0 to 10. Valid until a font is set.
const QFontMetrics* Util_GetFontMetrics(int role);
// Drops every current and saved override with the cached defaults and metrics (start-up), and releases
// the metrics and the default application font (quit).
void Util_ResetFontOverrides();
void Util_ReleaseFontCaches();

// ---- persistence, through AppData ----
void Util_LoadThemeSettings();
void Util_SaveThemeSettings();

// ---- pixmaps and icons ----
QPixmap Util_GetPixmap(const QString& name, int variant = 1);
QIcon Util_GetIcon(const QString& name);
QColor Util_GetPCArrowColor(bool active);
QColor Util_GetCallSiteArrowColor(bool active);
// The arrow tint: hue of the tint, its saturation times 1.05 and each pixel's own value times 1.15 (both
// at most 255), the pixel's alpha kept.
QImage Util_TintImage(const QImage& image, const QColor& tint);

// What the caches hold and how often they were built; for tests and benchmarks.
struct THEME_CACHE_STATS {
  int PixmapEntries;
  int IconEntries;
  int DefaultFontBuilds;  // fonts computed into the default cache since start
  int MetricsBuilds;      // QFontMetrics objects built since start
};
THEME_CACHE_STATS Util_GetThemeCacheStats();
