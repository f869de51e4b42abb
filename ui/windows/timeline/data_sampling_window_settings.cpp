// The data sampling window's part of the project's user file: one "GraphedExpression" line per sampled
// expression with its display format and graph settings, and the window's own settings.
#include <QTabWidget>

#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "project/user_file.h"
#include "ui/framework/window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"

namespace {

// These ids are matched before the base class gets its turn, so a base setting with the same
// number would be hidden.
enum : int { SETTING_VISIBLE_TAB = 15, SETTING_UNIFORM_SPACING = 19 };
constexpr I64 kDisableSaveExpressions = 0x10;
const QString kKey = QStringLiteral("GraphedExpression");

struct FORMAT_NAME {
  int Format;
  const char* Name;
};
// FormatName and ParseFormat share this table, so a written name reads back as the same format.
// Renaming an entry makes lines saved under the old name lose their format on loading.
constexpr FORMAT_NAME kFormats[] = {{DISPLAY_FORMAT_BINARY, "DISPLAY_FORMAT_BINARY"},
                                    {DISPLAY_FORMAT_CHAR, "DISPLAY_FORMAT_CHAR"},
                                    {DISPLAY_FORMAT_DEC, "DISPLAY_FORMAT_DEC"},
                                    {DISPLAY_FORMAT_HEX, "DISPLAY_FORMAT_HEX"}};

QString FormatName(int format) {
  for (const FORMAT_NAME& f : kFormats)
    if (f.Format == format) return QString::fromLatin1(f.Name);
  return {};
}

// Accepts a table name, a hexadecimal number with a 0x prefix or a decimal number: "0x1F" loses
// its prefix and gives 31. Other text gives -1, which ConfigureUser ignores because it applies
// only formats above 0.
int ParseFormat(const QString& text) {
  for (const FORMAT_NAME& f : kFormats)
    if (text == QLatin1String(f.Name)) return f.Format;
  bool ok = false;
  const int value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16)
                                                                              : text.toInt(&ok, 10);
  return ok ? value : -1;
}

QString Unquote(QString text) {
  if (text.startsWith(QLatin1Char('"'))) text.remove(0, 1);
  if (text.endsWith(QLatin1Char('"'))) text.chop(1);
  return text;
}

// Splits at the separator outside double quotes: an expression such as a>=10 keeps its "=".
QStringList SplitOutsideQuotes(const QString& text, QChar separator, int maxParts) {
  QStringList parts;
  QString current;
  bool quoted = false;
  for (QChar c : text) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    // A maxParts of 0 or less sets no limit; with 2, only the first separator splits and later
    // ones stay in the second part. Quotes are copied into the parts, so the caller strips them
    // with Unquote.
    if (c == separator && !quoted && (maxParts <= 0 || parts.size() + 1 < maxParts)) {
      parts << current;
      current.clear();
      continue;
    }
    current += c;
  }
  // The last part is added even when empty, so the result has at least one entry and kv[0] in the
  // parser exists for any input.
  parts << current;
  return parts;
}

}  // namespace

// Writes one line per expression in row order, such as GraphedExpression="a>=10", Color=#e56a6f,
// Show=0. Format 0, an empty zone, scale 1 and a shown graph are left out, while the colour is
// always written.
QStringList CDataSamplingWindow::BuildGraphedExpressionLines() const {
  QStringList lines;
  const QList<QColor>& colors = CDataSamplingSetupModel::RestoredColors();
  const QList<double>& scales = CDataSamplingSetupModel::RestoredScales();
  const QList<bool>& shown = CDataSamplingSetupModel::RestoredShown();
  const QStringList texts = GetExpressions();
  for (int i = 0; i < texts.size(); ++i) {
    QStringList pairs{kKey + QStringLiteral("=\"") + texts[i] + QLatin1Char('"')};
    const int format = m_setup->GetDisplayFormat(i);
    if (format != 0) pairs << QStringLiteral("DisplayFormat=") + FormatName(format);
    const QString zone = m_setup->GetMemoryZone(i);
    if (!zone.isEmpty()) pairs << QStringLiteral("MemoryZone=\"") + zone + QLatin1Char('"');
    // What the timeline draws is what the user chose there; the restored values stand for a graph the
    // timeline has not built (yet), and without either the graph's default colour, never black.
    QColor color = colors.value(i);
    // The restored lists can be shorter than the expression list; value() then supplies the
    // fallback.
    double scale = scales.value(i, 1.0);
    bool isShown = shown.value(i, true);
    for (int g = 0; g < PlotGraph_GetCount(PLOT_PANE_DATA); ++g) {
      const PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_DATA, g);
      if (graph.Name != texts[i]) continue;
      color = graph.DrawColor();
      scale = graph.Scale;
      isShown = graph.Shown != 0;
      break;
    }
    // QColor::name() leaves out alpha, so an invalid or fully transparent colour would be saved as
    // #000000 if it were not replaced first.
    if (!color.isValid() || color.alpha() == 0) color = PlotGraph_DefaultColor(i);
    pairs << QStringLiteral("Color=") + color.name();
    // PLOT_GRAPH::Scaled treats 0 like 1, so both are saved the same way, by writing no YScale.
    if (scale == 0) scale = 1.0;
    if (scale != 1.0) pairs << QStringLiteral("YScale=") + QString::number(scale, 'g', 6);
    if (!isShown) pairs << QStringLiteral("Show=0");
    lines << pairs.join(QLatin1String(", "));
  }
  return lines;
}

// Cuts each line at its commas and each part at its first equals sign, so keys may come in any
// order. Unknown keys are skipped, and the last of a repeated key counts.
QList<GRAPHED_EXPRESSION> CDataSamplingWindow::ParseGraphedExpressionLines(const CUserFile& file) {
  QList<GRAPHED_EXPRESSION> records;
  for (const QString& line : file.FindLines(kKey + QLatin1Char('='))) {
    GRAPHED_EXPRESSION r;
    // A line that names no colour leaves the graph its default one.
    r.Color = QColor();
    for (const QString& part : SplitOutsideQuotes(line, QLatin1Char(','), 0)) {
      if (part.trimmed().isEmpty()) continue;
      const QStringList kv = SplitOutsideQuotes(part, QLatin1Char('='), 2);
      const QString key = Unquote(kv[0].trimmed());
      const QString value = Unquote(kv.value(1).trimmed());
      if (key == kKey)
        r.Expression = value;
      else if (key == QLatin1String("DisplayFormat"))
        r.DisplayFormat = ParseFormat(value);
      else if (key == QLatin1String("MemoryZone"))
        r.MemoryZone = value;
      else if (key == QLatin1String("Color"))
        r.Color = QColor(value);
      else if (key == QLatin1String("YScale"))
        r.YScale = value.toDouble();
      else if (key == QLatin1String("Show"))
        r.Shown = value.toInt() != 0;
    }
    records << r;
  }
  return records;
}

QString CDataSamplingWindow::GetUserConfigStr(CUserFile file) {
  const I64 flags = App_GetSysVarValue(PREF_SESSION_SAVE_FLAGS, -1);
  // With a negative flag value or the disable bit set, the expression lines are taken from the
  // given file and the window's current expressions are not written.
  QStringList lines =
      flags < 0 || (flags & kDisableSaveExpressions) ? file.FindLines(kKey) : BuildGraphedExpressionLines();
  const QString own = CModelViewWindow::GetUserConfigStr(file);
  if (!own.isEmpty()) lines << own;
  return lines.join(QLatin1Char('\n'));
}

// Merges stored expressions into the window: missing ones are added, and a format or memory zone
// already set on a row is kept. The restored lists are built locally and replace the shared ones
// after the loop, so a file without such lines empties them.
void CDataSamplingWindow::ConfigureUser(CUserFile file) {
  QList<QColor> colors;
  QList<double> scales;
  QList<bool> shown;
  for (const GRAPHED_EXPRESSION& r : ParseGraphedExpressionLines(file)) {
    if (!GetExpressions().contains(r.Expression)) AddExpressions(QStringList{r.Expression}, false);
    const int row = GetExpressions().indexOf(r.Expression);
    // A refused expression keeps no settings: later expressions would take its place in the lists.
    if (row < 0) continue;
    if (r.DisplayFormat > 0 && m_setup->GetDisplayFormat(row) == 0)
      m_setup->SetDisplayFormat(row, r.DisplayFormat);
    if (!r.MemoryZone.isEmpty() && m_setup->GetMemoryZone(row).isEmpty())
      m_setup->SetMemoryZone(row, r.MemoryZone);
    // A row without a stored line keeps its graph's default colour (an invalid one here), not black.
    while (colors.size() < row) {
      // The list index must equal the row. If the lists hold one entry and the next stored
      // expression sits at row 2, one placeholder fills index 1 first.
      colors << QColor();
      scales << 1.0;
      shown << true;
    }
    // An expression that occurs twice finds its index already filled, so its first line supplies
    // colour, scale and visibility.
    if (colors.size() == row) {
      colors << r.Color;
      scales << r.YScale;
      shown << r.Shown;
    }
  }
  CDataSamplingSetupModel::RestoredColors() = colors;
  CDataSamplingSetupModel::RestoredScales() = scales;
  CDataSamplingSetupModel::RestoredShown() = shown;
  CModelViewWindow::ConfigureUser(file);
}

// Each id added here needs a matching branch in the four methods below, spelled the same in all of
// them; without one, the call falls through to the base class.
QList<int> CDataSamplingWindow::GetUserSettings() {
  return CModelViewWindow::GetUserSettings() << SETTING_VISIBLE_TAB << SETTING_UNIFORM_SPACING;
}

int CDataSamplingWindow::GetUserSetting(QString name) {
  if (name == QLatin1String("VisibleTab")) return SETTING_VISIBLE_TAB;
  if (name == QLatin1String("UniformSampleSpacing")) return SETTING_UNIFORM_SPACING;
  return CModelViewWindow::GetUserSetting(name);
}

QString CDataSamplingWindow::GetUserSettingName(int setting) {
  if (setting == SETTING_VISIBLE_TAB) return QStringLiteral("VisibleTab");
  if (setting == SETTING_UNIFORM_SPACING) return QStringLiteral("UniformSampleSpacing");
  return CModelViewWindow::GetUserSettingName(setting);
}

QString CDataSamplingWindow::GetUserSettingValueStr(int setting) {
  if (setting == SETTING_VISIBLE_TAB) return QString::number(m_tabs->currentIndex());
  if (setting == SETTING_UNIFORM_SPACING) return QString::number(GetUniformSampleSpacing() ? 1 : 0);
  return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CDataSamplingWindow::SetUserSetting(QString name, QString value) {
  if (name == QLatin1String("VisibleTab")) {
    // Text that is not a number gives 0, which selects the first tab.
    m_tabs->setCurrentIndex(value.trimmed().toInt());
    return true;
  }
  if (name == QLatin1String("UniformSampleSpacing")) {
    SetUniformSampleSpacing(Util_ParseBool(value.trimmed()));
    Repaint();
    return true;
  }
  return CModelViewWindow::SetUserSetting(name, value);
}
