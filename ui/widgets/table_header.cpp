/*
 * Turns a table's column layout into one line of text and back. GetUserConfigStr writes owner,
 * sort column, sort order, visible columns and widths, and saves the names of all columns in
 * AppData. The ConfigureUser methods parse such a line into the m_stored members without touching
 * the header; ApplyUserConfig then shows, sizes, orders and sorts the sections from them, so a
 * parse must succeed first. Columns are stored by name and looked up again through GetColumnName,
 * which lets a line outlive a change of column numbers. Barred columns are dropped while parsing
 * and stay hidden while applying.
 */
#include "ui/widgets/table_header.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include <algorithm>

#include "foundation/app_data.h"
#include "foundation/text_utils.h"
#include "ui/theme/theme.h"

namespace {

const char* const kConfigKeys[TABLE_HEADER_KEY_COUNT] = {"TableHeader", "SortCol", "SortOrder", "VisibleCols",
                                                         "ColWidths"};

// Stored widths below this are raised to the smallest usable one.
constexpr int kMinStoredWidth = 28;
constexpr int kRaisedWidth = 27;
// Given to a visible column for which the line holds no width, which shows as a stored width of 0.
constexpr int kDefaultRestoredWidth = 100;

// The nearest ancestor of the model-view window class. The window framework sits above the widget kit, so
// the class is found by its name and the window's name asked through the meta-object system.
QWidget* ModelViewWindowOf(const QWidget* widget) {
  // The search starts at the parent, so the widget itself is never the answer. inherits also
  // accepts classes derived from the named one.
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (w->inherits("CModelViewWindow")) return w;
  return nullptr;
}

// The key of a line item: the first key it starts with (letter case counts), -1 for none.
int KeyOfItem(const QString& item) {
  for (int key = 0; key < TABLE_HEADER_KEY_COUNT; ++key)
    if (item.startsWith(QLatin1String(kConfigKeys[key]))) return key;
  return -1;
}

// The text after the item's first "=", one pair of enclosing quotes removed.
QString ValueOfItem(const QString& item) {
  const qsizetype equals = item.indexOf(QLatin1Char('='));
  return Util_UnquoteString(equals < 0 ? QString() : item.mid(equals + 1));
}

// The parts of a "[a;b;c]" list, at most max of them.
QStringList ListParts(QString value, int max) {
  // Brackets are removed wherever they stand, not just at the ends. Empty parts are kept, so an
  // empty value still counts as one part.
  value.remove(QLatin1Char('['));
  value.remove(QLatin1Char(']'));
  QStringList parts = value.split(QLatin1Char(';'), Qt::KeepEmptyParts);
  if (parts.size() > max) parts.erase(parts.begin() + max, parts.end());
  return parts;
}

QStringList ColumnNamesGroups(const QString& owner) { return {QStringLiteral("AppData"), owner}; }
const QString kColumnNamesKey = QStringLiteral("ColNames");

}  // namespace

void Util_ApplyTableHeaderFont(QWidget* widget) {
  if (!widget) return;
  widget->setFont(Util_GetCurrentFont(FONT_TABLE_HEADER));
  // The height is fixed from the line height at the time of the call, 15 giving 22 for example, so
  // a changed font needs another call.
  widget->setFixedHeight(Util_GetFontLineHeight(FONT_TABLE_HEADER) + 7);
}

CTableHeader::CTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsMovable(true);
  Util_ApplyTableHeaderFont(this);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setDefaultSectionSize(26);
  setSortIndicatorShown(true);
  setSortIndicator(0, Qt::AscendingOrder);
  // The last visible section takes the width left over, so the size written for it is the
  // stretched one.
  setStretchLastSection(true);
}

CTableHeader::~CTableHeader() = default;

void CTableHeader::SetName(const QString& name) {
  setObjectName(name);
  // An empty name switches back to asking the enclosing window for its name.
  m_ownName = !name.isEmpty();
}

// This name ties a stored line and the saved column names to one table. A name given by SetName
// wins, then the window's GetName, then the object name. invokeMethod returns false when the
// window offers no invokable GetName that returns a QString, and the object name is used then as
// well.
QString CTableHeader::GetOwnerWindowName() const {
  QString name;
  if (!m_ownName)
    if (QWidget* window = ModelViewWindowOf(this);
        window &&
        QMetaObject::invokeMethod(window, "GetName", Qt::DirectConnection, Q_RETURN_ARG(QString, name)))
      return name;
  return objectName();
}

QString CTableHeader::GetColumnName(int logicalIndex) const {
  QAbstractItemModel* m = model();
  if (!m || logicalIndex < 0 || logicalIndex >= count()) return QString();
  const QString text = m->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
  // The profile's first column holds files with their functions; it kept its older name in stored lines.
  if (text == QLatin1String("Function") && GetOwnerWindowName() == QLatin1String("Code Profile"))
    return QStringLiteral("File / Function");
  return text;
}

int CTableHeader::FindColumnByName(const QString& name) const {
  for (int i = 0; i < count(); ++i) {
    // A null name means that the column has no header text, and such a column is never found.
    // Without the check it would match an empty name, since QString treats null and empty as
    // equal. Of two columns with the same name the lower number wins.
    const QString columnName = GetColumnName(i);
    if (!columnName.isNull() && columnName == name) return i;
  }
  return -1;
}

// ---- visible columns ------------------------------------------------------------------------------------

int CTableHeader::GetVisibleColumns(int* columns) const {
  int n = 0;
  if (!m_restoreVisibility) {
    for (; n < count() && n < kMaxStoredColumns; ++n) columns[n] = n;
    return n;
  }
  for (int visual = 0; visual < count() && n < kMaxStoredColumns; ++visual) {
    const int logical = logicalIndex(visual);
    if (!isSectionHidden(logical)) columns[n++] = logical;
  }
  return n;
}

// Finds the section at a position counted among visible sections only, by adding the hidden ones
// before it. With visual order hidden, A, B, position 1 stops at B with one hidden section counted
// and asks for visual index 2. A position past the last visible section yields an index beyond the
// header, for which Qt returns -1.
int CTableHeader::VisualToLogicalVisible(int position) const {
  int hidden = 0;
  int visible = 0;
  for (int visual = 0; visual < count(); ++visual) {
    if (isSectionHidden(logicalIndex(visual)))
      ++hidden;
    else if (++visible == position + 1)
      break;
  }
  return logicalIndex(position + hidden);
}

int CTableHeader::LogicalToVisibleIndex(int logicalIndex) const {
  const int visual = visualIndex(logicalIndex);
  int hidden = 0;
  // The count includes the section itself, so the result for a hidden section is the position of
  // the visible one before it, or -1 if there is none.
  for (int v = 0; v <= visual && v < count(); ++v)
    if (isSectionHidden(this->logicalIndex(v))) ++hidden;
  return visual - hidden;
}

// ---- the line -------------------------------------------------------------------------------------------

QString CTableHeader::GetConfigKeyName(int key) {
  return key >= 0 && key < TABLE_HEADER_KEY_COUNT ? QLatin1String(kConfigKeys[key]) : QString();
}

QString CTableHeader::GetConfigValueStr(int key) const {
  switch (key) {
    case TABLE_HEADER_KEY_OWNER:
      return Util_QuoteString(GetOwnerWindowName());
    case TABLE_HEADER_KEY_SORT_COL: {
      const int section = sortIndicatorSection();
      const QString name = section == -1 ? QString() : GetColumnName(section);
      // "None" stands for a header without a sort column or with an untitled one; ParseConfigValue
      // turns it back into -1.
      return Util_QuoteString(name.isNull() ? QStringLiteral("None") : name);
    }
    case TABLE_HEADER_KEY_SORT_ORDER:
      return Util_QuoteString(sortIndicatorOrder() == Qt::DescendingOrder ? QStringLiteral("DESCENDING")
                                                                          : QStringLiteral("ASCENDING"));
    case TABLE_HEADER_KEY_VISIBLE_COLS: {
      int columns[kMaxStoredColumns];
      const int n = GetVisibleColumns(columns);
      QStringList names;
      for (int i = 0; i < n; ++i) names << Util_QuoteString(GetColumnName(columns[i]));
      // Lists are separated by semicolons because ConfigureUserAs splits the whole line at commas.
      return QLatin1Char('[') + names.join(QLatin1Char(';')) + QLatin1Char(']');
    }
    case TABLE_HEADER_KEY_COL_WIDTHS: {
      const int n = std::min(count() - hiddenSectionCount(), kMaxStoredColumns);
      QStringList widths;
      for (int j = 0; j < n; ++j) widths << QString::number(sectionSize(VisualToLogicalVisible(j)));
      return QLatin1Char('[') + widths.join(QLatin1Char(';')) + QLatin1Char(']');
    }
    default:
      return QString();
  }
}

QString CTableHeader::GetUserConfigStr() {
  QStringList items;
  // The owner has key 0 and so comes first, which ConfigureUserAs demands of a line.
  for (int key = 0; key < TABLE_HEADER_KEY_COUNT; ++key)
    items << GetConfigKeyName(key) + QLatin1Char('=') + GetConfigValueStr(key);
  // Saved together with the line and including hidden columns, so that GetNewColumns can tell a
  // column the user has hidden from one that did not exist yet.
  SaveColumnNames();
  return items.join(QLatin1String(", "));
}

int CTableHeader::ParseColumnList(const QString& value, int* out, int max) const {
  int n = 0;
  for (const QString& part : ListParts(value, std::min(max, int(kMaxStoredColumns)))) {
    const int column = FindColumnByName(Util_UnquoteString(part));
    // Names the model no longer has and barred columns are skipped, so the result can be shorter
    // than the list. ConfigureUserFromLines judges a line by that difference.
    if (column < 0 || IsColumnBarred(column)) continue;
    out[n++] = column;
  }
  return n;
}

int CTableHeader::ParseIntList(const QString& value, int* out, int max) {
  int n = 0;
  for (const QString& part : ListParts(value, std::min(max, int(kMaxStoredColumns)))) {
    bool ok = false;
    const int number = Util_UnquoteString(part).trimmed().toInt(&ok, 10);
    if (!ok) continue;
    // A stored 10 becomes 27 and a stored 28 stays, so no parsed width is 0 and 0 remains free to
    // mean that no width was given.
    out[n++] = number < kMinStoredWidth ? kRaisedWidth : number;
  }
  return n;
}

// Writes the values to out and returns how many there are; 0 means that nothing usable was found.
// The owner's hash travels through the int array and is cast back by the caller.
int CTableHeader::ParseConfigValue(int key, const QString& value, int* out, int max) const {
  if (max < 1) return 0;
  switch (key) {
    case TABLE_HEADER_KEY_OWNER:
      out[0] = static_cast<int>(Util_HashString(value));
      return 1;
    case TABLE_HEADER_KEY_SORT_COL: {
      // Columns are tried first, so a column that is really called None can still be the sort
      // column.
      const int column = FindColumnByName(value);
      if (column >= 0) {
        out[0] = column;
        return 1;
      }
      if (value == QLatin1String("None")) {
        out[0] = -1;
        return 1;
      }
      return 0;
    }
    case TABLE_HEADER_KEY_SORT_ORDER:
      // "DESCENDING" does not contain "ASCENDING", as it has an E before the S. Any text without
      // the word counts as descending.
      out[0] = value.contains(QLatin1String("ASCENDING"), Qt::CaseInsensitive) ? Qt::AscendingOrder
                                                                               : Qt::DescendingOrder;
      return 1;
    case TABLE_HEADER_KEY_VISIBLE_COLS:
      return ParseColumnList(value, out, max);
    case TABLE_HEADER_KEY_COL_WIDTHS:
      return ParseIntList(value, out, max);
    default:
      return 0;
  }
}

bool CTableHeader::ConfigureUser(const QString& line) { return ConfigureUserAs(line, GetOwnerWindowName()); }

// Picks the best of several lines for this table. The table's own name is tried first, and an
// alias counts only if no line fits the names before it. Among fitting lines the one with the
// fewest unknown columns wins, then the one with the most known: 3 listed and 3 known beats 5
// listed and 4 known. On a full tie the earlier line stays.
bool CTableHeader::ConfigureUserFromLines(const QStringList& lines) {
  for (const QString& owner : QStringList{GetOwnerWindowName()} + m_aliases) {
    qsizetype best = -1;
    int bestUnknown = 0;
    int bestKnown = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (lines[i].isEmpty() || !ConfigureUserAs(lines[i], owner)) continue;
      const int unknown = m_storedListedCount - m_storedVisibleCount;
      if (best < 0 || unknown < bestUnknown || (unknown == bestUnknown && m_storedVisibleCount > bestKnown)) {
        best = i;
        bestUnknown = unknown;
        bestKnown = m_storedVisibleCount;
      }
    }
    if (best < 0) continue;
    // Parsed again because each fitting line has overwritten the stored state, which by now may
    // belong to a later line than the best one.
    return owner == GetOwnerWindowName() ? ConfigureUser(lines[best]) : ConfigureUserAs(lines[best], owner);
  }
  ClearStoredState();
  return false;
}

bool CTableHeader::ConfigureUserAs(const QString& line, const QString& ownerName) {
  QString text = line;
  qsizetype cut = text.indexOf(QLatin1String("//"));
  // "$$" is looked for only when the line has no "//"; whichever is found ends the line.
  if (cut < 0) cut = text.indexOf(QLatin1String("$$"));
  if (cut >= 0) text.truncate(cut);
  QStringList items = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
  for (QString& item : items) item = item.trimmed();

  if (items.isEmpty() || KeyOfItem(items.first()) != TABLE_HEADER_KEY_OWNER) return false;
  const U32 owner = Util_HashString(Util_UnquoteString(ownerName));
  // A line for another owner is turned away before the stored state is cleared, so an earlier
  // result survives it. A line for this owner replaces that result even if it proves unusable.
  if (Util_HashString(ValueOfItem(items.first())) != owner) return false;

  ClearStoredState();
  for (const QString& item : items) {
    const int key = KeyOfItem(item);
    if (key < 0) continue;
    int values[kMaxStoredColumns];
    const int n = ParseConfigValue(key, ValueOfItem(item), values, kMaxStoredColumns);
    switch (key) {
      case TABLE_HEADER_KEY_OWNER:
        m_storedOwnerHash = static_cast<U32>(values[0]);
        break;
      case TABLE_HEADER_KEY_SORT_COL:
        if (n > 0) m_storedSortColumn = values[0];
        break;
      case TABLE_HEADER_KEY_SORT_ORDER:
        m_storedSortOrder = values[0];
        break;
      case TABLE_HEADER_KEY_VISIBLE_COLS:
        // A list that names no known column leaves no layout.
        m_storedVisibleCount = n;
        m_storedListedCount = int(ListParts(ValueOfItem(item), kMaxStoredColumns).size());
        std::copy(values, values + n, m_storedVisibleColumns);
        // When visibility is not to be restored, the list only has to name one known column to
        // count; the layout then becomes all columns in their logical order.
        if (n > 0 && !m_restoreVisibility) {
          m_storedVisibleCount = std::min(count(), int(kMaxStoredColumns));
          for (int i = 0; i < m_storedVisibleCount; ++i) m_storedVisibleColumns[i] = i;
        }
        break;
      case TABLE_HEADER_KEY_COL_WIDTHS:
        if (n == 0) break;
        // Entries beyond the new list must be 0, or widths from an earlier item would be taken for
        // columns that have none.
        std::fill(std::begin(m_storedWidths), std::end(m_storedWidths), 0);
        std::copy(values, values + n, m_storedWidths);
        break;
      default:
        break;
    }
  }
  if (IsStoredStateValid()) return true;
  ClearStoredState();
  return false;
}

// ---- applying -------------------------------------------------------------------------------------------

void CTableHeader::ShowSection(int logicalIndex, bool visible) {
  setSectionHidden(logicalIndex, !visible);
  emit SectionVisibilityChanged(logicalIndex, visible);
}

void CTableHeader::ApplyUserConfig() {
  if (!IsStoredStateValid()) return;
  // Columns that appeared after the line was written are missing from its list; without this step
  // they would stay hidden.
  const QList<int> newColumns = GetNewColumns();
  // Everything is hidden first, so a listener of SectionVisibilityChanged sees even a column that
  // stays visible go and come back.
  for (int column = 0; column < count(); ++column) ShowSection(column, false);
  for (int i = 0; i < m_storedVisibleCount; ++i) ShowSection(m_storedVisibleColumns[i], true);
  // A barred column stays hidden even when it is new.
  for (int column : newColumns)
    if (!IsColumnBarred(column)) ShowSection(column, true);
  setSectionsMovable(true);
  for (int j = 0; j < m_storedVisibleCount; ++j)
    resizeSection(m_storedVisibleColumns[j], m_storedWidths[j] ? m_storedWidths[j] : kDefaultRestoredWidth);

  // Order the first n visible sections as stored by exchanging neighbours; a column the stored list does
  // not hold sorts before the stored ones. Each exchange removes one inversion, so n(n-1)/2 exchanges
  // restore any stored order.
  const int n = m_storedVisibleCount;
  const QList<int> stored(m_storedVisibleColumns, m_storedVisibleColumns + n);
  const int maxExchanges = n * (n - 1) / 2 + 1;
  for (int exchanges = 0; exchanges < maxExchanges; ++exchanges) {
    bool exchanged = false;
    for (int j = 0; j + 1 < n; ++j) {
      const int left = VisualToLogicalVisible(j);
      const int right = VisualToLogicalVisible(j + 1);
      if (left < 0 || right < 0) break;
      if (stored.indexOf(left) > stored.indexOf(right)) {
        // swapSections takes visual indexes, and hidden sections may lie between the two
        // neighbours. With 2, 0, 1 stored and 0, 1, 2 shown, the passes give 0, 2, 1 and then 2,
        // 0, 1.
        swapSections(visualIndex(left), visualIndex(right));
        exchanged = true;
        break;
      }
    }
    if (!exchanged) break;
  }

  if (QWidget* window = ModelViewWindowOf(this)) {
    QTreeView* tree = nullptr;
    // The nearest tree view around the header decides whether the sort arrow shows; if there is
    // none below the window, the first tree view found in the window does.
    for (QWidget* w = parentWidget(); w && w != window && !tree; w = w->parentWidget())
      tree = qobject_cast<QTreeView*>(w);
    if (!tree) tree = window->findChild<QTreeView*>();
    if (tree) setSortIndicatorShown(tree->isSortingEnabled());
  }
  // With sorting enabled, a QTreeView sorts its rows when the indicator changes, so this also
  // restores the row order and comes after the columns are in place.
  if (isSortIndicatorShown())
    setSortIndicator(m_storedSortColumn, m_storedSortOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool CTableHeader::HasValidUserConfig() const { return IsStoredStateValid(); }

bool CTableHeader::IsStoredStateValid() const {
  if (m_storedVisibleCount < 1) return false;
  bool named = false;
  for (int i = 0; i < m_storedVisibleCount; ++i) {
    if (m_storedVisibleColumns[i] < 0 || m_storedVisibleColumns[i] >= count()) return false;
    named = named || !GetColumnName(m_storedVisibleColumns[i]).isEmpty();
  }
  if (named) return true;
  // Only unnamed columns would leave a header without titles (as another table's line did, whose only
  // column in common was the unnamed check-box column): no layout, unless the header has no titles at all.
  for (int column = 0; column < count(); ++column)
    if (!GetColumnName(column).isEmpty()) return false;
  return true;
}

// Rescues a header whose titled columns are all hidden. Returns false and changes nothing if a
// titled column is visible or none has a title.
bool CTableHeader::ShowAllIfNoNamedColumn() {
  bool anyNamed = false;
  for (int column = 0; column < count(); ++column) {
    if (GetColumnName(column).isEmpty()) continue;
    if (!isSectionHidden(column)) return false;
    anyNamed = true;
  }
  if (!anyNamed) return false;
  for (int column = 0; column < count(); ++column)
    if (!IsColumnBarred(column)) ShowSection(column, true);
  return true;
}

void CTableHeader::ClearStoredState() {
  m_storedOwnerHash = 0;
  m_storedSortColumn = 0;
  m_storedSortOrder = 0;
  m_storedVisibleCount = 0;
  m_storedListedCount = 0;
  std::fill(std::begin(m_storedVisibleColumns), std::end(m_storedVisibleColumns), 0);
  std::fill(std::begin(m_storedWidths), std::end(m_storedWidths), 0);
}

QList<int> CTableHeader::GetStoredVisibleColumns() const {
  return QList<int>(m_storedVisibleColumns, m_storedVisibleColumns + m_storedVisibleCount);
}

QList<int> CTableHeader::GetStoredColumnWidths() const {
  // As many entries as there are stored visible columns, with 0 where the line gave no width.
  return QList<int>(m_storedWidths, m_storedWidths + m_storedVisibleCount);
}

// Only records the bar; a section that is visible now stays so until a layout is applied.
void CTableHeader::SetColumnBarred(int logicalIndex, bool barred) {
  if (barred)
    m_barred.insert(logicalIndex, true);
  else
    m_barred.remove(logicalIndex);
}

bool CTableHeader::IsColumnBarred(int logicalIndex) const { return m_barred.value(logicalIndex, false); }

// ---- column names in AppData ----------------------------------------------------------------------------

QStringList CTableHeader::LoadColumnNames() const {
  return AppData_GetValue(ColumnNamesGroups(GetOwnerWindowName()), kColumnNamesKey).toStringList();
}

void CTableHeader::SaveColumnNames() const {
  QStringList names;
  for (int i = 0; i < count(); ++i) names << GetColumnName(i);
  AppData_SetValue(ColumnNamesGroups(GetOwnerWindowName()), kColumnNamesKey, names);
}

QList<int> CTableHeader::GetNewColumns() const {
  const QStringList stored = LoadColumnNames();
  QList<int> columns;
  for (int i = 0; i < count(); ++i) {
    const QString name = GetColumnName(i);
    // With saved names Name and Size, a column Type is new, and so is a renamed one. If nothing
    // was saved, all columns would look new, so only one named Auto counts then.
    if (stored.isEmpty() ? name == QLatin1String("Auto") : !stored.contains(name, Qt::CaseSensitive))
      columns << i;
  }
  return columns;
}
