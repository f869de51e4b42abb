/*
 * Converts a tool bar's place between live widget state and one line of text. Going out,
 * GetStateLine() asks GetStateValue(), which turns a docked bar's pixels into row and column
 * indexes through the row queries. Coming in, ApplyStateLine() splits the line, parses each part
 * and stores the numbers without moving the bar. The row queries start from GetAll(), whose answer
 * is kept in one function-local static while a CToolBarListCache lives.
 */
#include "ui/widgets/tool_bar.h"

#include <QCloseEvent>
#include <algorithm>

#include "foundation/app.h"
#include "foundation/text_utils.h"
#include "ui/theme/ui_util.h"

namespace {

// Indexed by the KEY_ values, so the order must match that enum: ParseStateItem() hands out the
// index of the matching name as the key.
const char* const kKeyNames[] = {"OpenToolbar", "Floating", "x", "y"};

// Unquoting first lets the quoted title in a line and the bare window title give the same hash.
I32 TitleHash(const QString& title) { return I32(Util_HashString(Util_UnquoteString(title))); }

// Rows are formed by docked tool bars only: a floating one stands at a screen position that says nothing
// about the rows of the tool-bar area.
bool InRows(const CToolBar* toolBar) { return toolBar->isVisible() && !toolBar->isFloating(); }

QList<int> SortedDistinct(QList<int> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// Depth counts the live CToolBarListCache objects; All has meaning only while Valid is set.
struct TOOL_BAR_LIST_CACHE {
  int Depth = 0;
  bool Valid = false;
  QList<CToolBar*> All;
};
TOOL_BAR_LIST_CACHE& ListCache() {
  static TOOL_BAR_LIST_CACHE cache;
  return cache;
}

QList<CToolBar*> FindAll() {
  QWidget* main = Util_GetMainWindowWidget();
  return main ? main->findChildren<CToolBar*>() : QList<CToolBar*>();
}

}  // namespace

CToolBarListCache::CToolBarListCache() { ++ListCache().Depth; }

// Only the outermost guard drops the list, so nested guards share one search and no widget
// pointers are kept after the last one ends.
CToolBarListCache::~CToolBarListCache() {
  TOOL_BAR_LIST_CACHE& cache = ListCache();
  if (--cache.Depth > 0) return;
  cache.Valid = false;
  cache.All.clear();
}

CToolBar::CToolBar(QWidget* parent) : QToolBar(parent) {}

QList<CToolBar*> CToolBar::GetAll() {
  TOOL_BAR_LIST_CACHE& cache = ListCache();
  if (cache.Depth == 0) return FindAll();
  if (!cache.Valid) {
    cache.All = FindAll();
    cache.Valid = true;
  }
  return cache.All;
}

QList<int> CToolBar::GetRowYs() {
  QList<int> ys;
  for (const CToolBar* t : GetAll())
    if (InRows(t)) ys << t->pos().y();
  return SortedDistinct(ys);
}

int CToolBar::GetRowIndex(int y) { return int(GetRowYs().indexOf(y)); }

QList<int> CToolBar::GetRowXs(int y) {
  QList<int> xs;
  for (const CToolBar* t : GetAll())
    if (InRows(t) && (y == -1 || t->pos().y() == y)) xs << t->pos().x();
  return SortedDistinct(xs);
}

// A docked bar gives indexes, a floating one pixels. With visible docked bars at (0,0), (120,0)
// and (0,30), the second gives x=1, y=0 and the third x=0, y=1. A hidden docked bar is not in the
// rows, so it gives -1 unless a visible bar shares the coordinate.
int CToolBar::GetStateValue(CToolBar* toolBar, int key) {
  if (!toolBar) return 0;
  const QPoint pos = toolBar->pos();
  switch (key) {
    case KEY_FLOATING:
      return toolBar->isFloating() ? FLOATING_CODE : DOCKED_CODE;
    case KEY_X:
      return toolBar->isFloating() ? pos.x() : int(GetRowXs(pos.y()).indexOf(pos.x()));
    case KEY_Y:
      return toolBar->isFloating() ? pos.y() : GetRowIndex(pos.y());
    default:
      return 0;
  }
}

int CToolBar::ParseStateValue(int key, const QString& text) {
  const QString value = Util_UnquoteString(text);
  switch (key) {
    case KEY_OPEN_TOOLBAR:
      return TitleHash(value);
    case KEY_FLOATING:
      return value.trimmed().toInt() != 0 ? FLOATING_CODE : DOCKED_CODE;
    case KEY_X:
    case KEY_Y:
      // Text that is no number parses as 0 and negatives are raised to 0, so a -1 written for a
      // bar outside the rows reads back as 0.
      return std::max(value.trimmed().toInt(), 0);
    default:
      return 0;
  }
}

bool CToolBar::ParseStateItem(const QString& item, int* key, int* value) {
  int found = -1;
  for (int k = 0; k < 4 && found < 0; ++k)
    if (item.startsWith(QLatin1String(kKeyNames[k]))) found = k;
  if (found < 0) return false;
  const qsizetype eq = item.indexOf(QLatin1Char('='));
  const QString text = eq < 0 ? item : item.mid(eq + 1);
  if (key) *key = found;
  if (value) *value = ParseStateValue(found, text);
  return true;
}

bool CToolBar::ApplyStateLine(const QString& line) {
  qsizetype cut = line.indexOf(QLatin1String("//"));
  if (cut < 0) cut = line.indexOf(QLatin1Char('#'));
  const QStringList parts = (cut < 0 ? line : line.left(cut)).split(QLatin1Char(','));
  int key = 0, value = 0;
  // Nothing has been stored yet, so a line for another tool bar leaves the earlier values intact.
  if (!ParseStateItem(parts.first().trimmed(), &key, &value) || value != TitleHash(windowTitle()))
    return false;
  // Keys absent from this line must read as 0 instead of keeping a value from an earlier line.
  m_TitleHash = m_FloatingCode = m_X = m_Y = 0;
  for (const QString& part : parts) {
    if (!ParseStateItem(part.trimmed(), &key, &value)) continue;
    switch (key) {
      case KEY_OPEN_TOOLBAR:
        m_TitleHash = value;
        break;
      case KEY_FLOATING:
        m_FloatingCode = value;
        break;
      case KEY_X:
        m_X = value;
        break;
      case KEY_Y:
        m_Y = value;
        break;
    }
  }
  return true;
}

QString CToolBar::GetStateLine() {
  return QStringLiteral("OpenToolbar=%1, Floating=%2, x=%3, y=%4")
      .arg(Util_QuoteString(windowTitle()))
      .arg(GetStateValue(this, KEY_FLOATING) == FLOATING_CODE ? 1 : 0)
      .arg(GetStateValue(this, KEY_X))
      .arg(GetStateValue(this, KEY_Y));
}

I32 CToolBar::GetStoredValue(int key) const {
  switch (key) {
    case KEY_OPEN_TOOLBAR:
      return m_TitleHash;
    case KEY_FLOATING:
      return m_FloatingCode;
    case KEY_X:
      return m_X;
    case KEY_Y:
      return m_Y;
    default:
      return 0;
  }
}

void CToolBar::closeEvent(QCloseEvent* event) {
  // The command hides the bar, so that the close is echoed and can be scripted like any other command.
  event->ignore();
  const APP_HOOKS& hooks = App_GetHooks();
  if (hooks.ExecuteCommand)
    hooks.ExecuteCommand(TOOLBAR_CLOSE_COMMAND, QVariantList{windowTitle()});
  else
    hide();  // no command table in this process
}

bool Util_WidgetHasNoActions(const QWidget* widget) { return !widget || widget->actions().isEmpty(); }
