// Font roles: overrides over derived defaults, description texts, and the metrics caches that painting
// reads on every paint.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <map>
#include <memory>
#include <optional>

#include "foundation/text_utils.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_internal.h"

namespace {

// Holds just the roles whose font differed from their default when set. A role missing here takes
// Util_GetFont, so it follows the font it derives from.
std::map<int, QFont> g_current;  // current overrides
std::map<int, QFont> g_saved;    // saved overrides, what the settings store keeps
// Computed from the current fonts of other roles, so an entry is stale as soon as one of those
// changes.
std::map<int, QFont> g_defaults;
std::map<int, std::unique_ptr<QFontMetrics>> g_metrics;
int g_averageWidth = -1;  // -1: not computed
std::optional<QFont> g_defaultAppFont;
int g_defaultBuilds = 0;
int g_metricsBuilds = 0;

bool IsRole(int role) { return role >= 0 && role < FONT_ROLE_COUNT; }

// These three caches depend on the current overrides and must be emptied together.
// g_defaultAppFont does not depend on them and stays.
void ClearDerivedCaches() {
  g_defaults.clear();
  g_metrics.clear();
  g_averageWidth = -1;
}

// Families that are fixed-pitch already; fontconfig spells some of them in another case.
const char* const kMonospaceFamilies[] = {
    "Fixed",           "Liberation Mono",  "Monospace",     "Nimbus Mono",    "Nimbus Mono L",
    "Terminal",        "Ubuntu Mono",      "UM Typewriter", "Terminus",       "ProFont",
    "Lucida Console",  "Letter Gothic",    "HyperFont",     "FixedSys",       "Everson Mono",
    "Droid Sans Mono", "Dejavu Sans Mono", "Courier",       "Courier New",    "Courier 10 Pitch",
    "Consolas",        "Andale Mono",      "FreeMono",      "TlwgTypewriter", "Menlo",
    "Monaco",
};

// QFontInfo reports the font the system really matched, so the copy names an installed family
// rather than an alias.
QFont ResolvedCopy(const QFont& font) {
  const QFontInfo info(font);
  QFont resolved(info.family(), info.pointSize(), info.weight(), info.italic());
  return resolved;
}

}  // namespace

// ---- defaults ----

QFont Util_GetDefaultAppFont() {
  // Read once and kept, because Util_SetFont on FONT_APP replaces the application font, and a
  // later read would take that override for the default.
  if (!g_defaultAppFont) {
    QFont font = ResolvedCopy(QGuiApplication::font());
    font.setPointSize(8);
    font.setStyleName(QStringLiteral("Normal"));
    g_defaultAppFont = font;
  }
  return *g_defaultAppFont;
}

QFont Util_MakeMonospaceFont(const QFont& font) {
  for (const char* family : kMonospaceFamilies)
    if (font.family().compare(QLatin1String(family), Qt::CaseInsensitive) == 0) return font;
  // A family that should not exist makes the matcher fall back on the typewriter hint, which
  // yields the platform's fixed-pitch choice.
  QFont probe(font);
  probe.setFamily(QStringLiteral("unknown"));
  probe.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
  const QFontInfo info(probe);
  QString family = info.family();
  // fontconfig may answer the unknown family with a proportional font; its fixed font is what was meant.
  if (!info.fixedPitch()) family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  QFont result(family, info.pointSize(), info.weight(), info.italic());
  // The style name belongs to the probed family, so it is left off when the family came from
  // systemFont instead.
  if (info.fixedPitch()) result.setStyleName(info.styleName());
  result.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
  return result;
}

// Calls Util_GetCurrentFont for the parent role, which may come back here for the parent's own
// default. The recursion ends at FONT_APP, so DerivedFrom must never form a loop.
QFont Util_GetFont(int role) {
  if (!IsRole(role)) return QFont();
  auto it = g_defaults.find(role);
  if (it != g_defaults.end()) return it->second;
  QFont font;
  if (role == FONT_APP)
    font = Util_GetDefaultAppFont();
  else if (role == FONT_APP_MONO)
    font = Util_MakeMonospaceFont(Util_GetCurrentFont(FONT_APP));
  else
    font = Util_GetCurrentFont(FONT_ROLES[role].DerivedFrom);
  ++g_defaultBuilds;
  g_defaults[role] = font;
  return font;
}

QFont Util_GetCurrentFont(int role, bool fromSaved) {
  if (!IsRole(role)) return QFont();
  const std::map<int, QFont>& overrides = fromSaved ? g_saved : g_current;
  auto it = overrides.find(role);
  // A missing saved override also falls back to the default built from current fonts.
  return it != overrides.end() ? it->second : Util_GetFont(role);
}

// Compares the matched fonts, so two requested families that resolve to the same installed one
// count as equal. Underline, style name and the like are ignored.
bool Util_FontsDiffer(const QFont& a, const QFont& b) {
  const QFontInfo x(a), y(b);
  return x.family() != y.family() || x.pointSize() != y.pointSize() || x.weight() != y.weight() ||
         x.italic() != y.italic();
}

void Util_SetFont(int role, const QFont& font, bool alsoSaved) {
  if (!IsRole(role)) return;
  // Setting a role to its default removes the override instead of storing a copy, so the role
  // moves again when its parent changes. Without alsoSaved the saved entry is left as it was.
  if (Util_FontsDiffer(font, Util_GetFont(role))) {
    g_current[role] = font;
    if (alsoSaved) g_saved[role] = font;
  } else {
    if (alsoSaved) g_saved.erase(role);
    g_current.erase(role);
  }
  // Every default may derive from the changed role.
  ClearDerivedCaches();
  if (role == FONT_APP) QApplication::setFont(font);
}

bool Util_IsFontChanged(int role) {
  if (!IsRole(role)) return false;
  // Compares instead of looking for an override, since a parent changed later can make an existing
  // override equal to the new default.
  return Util_FontsDiffer(Util_GetCurrentFont(role), Util_GetFont(role));
}

void Util_ResetFontOverrides() {
  g_current.clear();
  g_saved.clear();
  ClearDerivedCaches();
}

void Util_ReleaseFontCaches() {
  ClearDerivedCaches();
  g_defaultAppFont.reset();
}

// ---- description texts ----

QString Util_GetFontDescription(int role) {
  const QFont font = Util_GetCurrentFont(role);
  const QFontInfo info(font);
  // Any weight above Normal is described as bold, medium and demi-bold included.
  const bool bold = info.weight() > QFont::Normal;
  const QString style = info.italic() ? (bold ? QStringLiteral("Bold Italic") : QStringLiteral("Italic"))
                                      : (bold ? QStringLiteral("Bold") : QStringLiteral("Normal"));
  return font.family() + QStringLiteral(",  ") + QString::number(font.pointSize()) + QStringLiteral("pt,  ") +
         style;
}

QFont Util_ParseFontDescription(const QString& text, bool* ok) {
  // Cleared first, so the early return below already reports failure.
  if (ok) *ok = false;
  QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
  // "Courier New,  10pt,  Bold" gives exactly three parts; a family name containing a comma gives
  // more and is refused.
  if (parts.size() != 3) return QFont();
  for (QString& part : parts) part = part.trimmed().remove(QLatin1Char('"'));
  const QString& family = parts[0];
  bool isNumber = false;
  const uint size = QString(parts[1]).remove(QStringLiteral("pt")).toUInt(&isNumber);
  const QString& style = parts[2];
  auto has = [&style](const char* word) { return style.contains(QLatin1String(word), Qt::CaseInsensitive); };
  int weight = QFont::Normal;
  // The order decides for combined names: "DemiBold" contains "Bold" and so becomes Bold, not
  // DemiBold.
  if (has("Bold") || has("Black") || has("Dark"))
    weight = QFont::Bold;
  else if (has("Medium"))
    weight = QFont::DemiBold;
  else if (has("Light"))
    weight = QFont::Light;
  const bool italic = has("Italic") || has("Oblique");
  const bool inRange = isNumber && size >= 1 && size <= 59;
  // An out-of-range size is not handed to QFont, which would warn about it.
  QFont font(family, inRange ? int(size) : -1, weight, italic);
  font.setStyleName(style);
  // A bad size still returns a font with the parsed family and style; only ok tells the caller.
  if (ok) *ok = inRange;
  return font;
}

// ---- metrics ----

const QFontMetrics* Util_GetFontMetrics(int role) {
  if (!IsRole(role)) return nullptr;
  std::unique_ptr<QFontMetrics>& slot = g_metrics[role];
  if (!slot) {
    slot = std::make_unique<QFontMetrics>(Util_GetCurrentFont(role));
    ++g_metricsBuilds;
  }
  return slot.get();
}

int Util_GetFontLineHeight(int role) {
  const QFontMetrics* fm = Util_GetFontMetrics(role);
  return fm ? qMax(fm->height(), fm->lineSpacing()) : 0;
}

int Util_GetTextWidth(int role, const QString& text) {
  const QFontMetrics* fm = Util_GetFontMetrics(role);
  return fm ? fm->horizontalAdvance(text) : 0;
}

int Util_GetAverageCharWidth() {
  if (g_averageWidth >= 0) return g_averageWidth;
  const QFontMetrics* fm = Util_GetFontMetrics(FONT_ITEM_NAME);
  const QMap<QChar, float>& frequencies = Util_LetterFrequencies();
  double sum = 0, weights = 0;
  for (char16_t c = u'a'; c < u'z'; ++c) {  // 'z' and 'Z' are left out
    const double weight = frequencies.value(QChar(c));
    // Lower and upper case share one letter's weight, hence the doubled divisor. Widths 6 and 8
    // for a single letter give 14w / 2w = 7, and 7 * 1.03 truncates to 7.
    sum += weight * (fm->horizontalAdvance(QChar(c)) + fm->horizontalAdvance(QChar(c - u'a' + u'A')));
    weights += 2 * weight;
  }
  g_averageWidth = weights > 0 ? int(sum / weights * 1.03) : 0;
  return g_averageWidth;
}

int Util_GetFontStrokeWidth(const QFont& font) {
  const int side = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
  if (side <= 0) return 1;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is read.
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("I"));
  }
  const int y = side / 2;
  int count = 0;
  for (int x = 0; x < side; ++x) {
    const QRgb p = image.pixel(x, y);
    // The weights add up to 32, so the result is a grey level from 0 to 255; a grey pixel of 99
    // counts as stroke, one of 100 does not.
    if ((qRed(p) * 11 + qGreen(p) * 16 + qBlue(p) * 5) / 32 < 100) ++count;
  }
  // A thin, antialiased stem may have no pixel dark enough, so the width is at least 1.
  return qMax(1, count);
}

// ---- diagnostics ----

int Theme_DefaultFontBuilds() { return g_defaultBuilds; }
// Clearing the caches does not reset the counter, so rebuilds after a font change show up in it.
int Theme_MetricsBuilds() { return g_metricsBuilds; }

bool Theme_HasSavedFontOverride(int role) { return g_saved.count(role) != 0; }
