// The item delegate: its highlight table, and what it paints, read back
// from the pixels of real views (ranges, the selected look, right-aligned cells, syntax colours, check boxes
// at either edge with clicks that hit them, the member-limit line), and its line editors' hooks.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "test_app.h"
#include "ui/framework/table_model.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/item_delegate.h"
#include "ui/widgets/src_tokenizer.h"

namespace {

// Fully opaque on purpose: the member-limit test compares it unchanged with pixels whose alpha has
// been forced to 0xFF.
constexpr QRgb kRed = 0xFFFF0000;

// ---- highlight table

TEST(ItemDelegateHighlights, KeysFollowTheSourceRowIdThroughAProxy) {
  QTableView view;
  QStandardItemModel model(3, 2);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 2; ++col) {
      auto* item = new QStandardItem(QStringLiteral("cell"));
      item->setData(100 + row, ROLE_ROW_ID);
      model.setItem(row, col, item);
    }
  // A row id whose key wraps around: 0x08000000 * 31 overflows 32 bits.
  model.item(2, 1)->setData(0x08000000u, ROLE_ROW_ID);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.sort(0, Qt::DescendingOrder);
  view.setModel(&proxy);
  // The view owns the delegate as its parent; setItemDelegate does not take ownership.
  auto* delegate = new CItemDelegate(&view);
  view.setItemDelegate(delegate);

  const QModelIndex cell = proxy.mapFromSource(model.index(0, 1));
  delegate->SetCellHighlights(cell, {{0, 1, kRed}, {2, 2, 0xFF00FF00}});
  // A second call for the same cell adds to its ranges instead of replacing them. The later call's
  // range comes first and the earlier ones keep their order, hence the starts 3, 0, 2 below.
  delegate->SetCellHighlights(cell, {{3, 1, 0xFF0000FF}});
  EXPECT_EQ(CItemDelegate::CellKey(cell), CItemDelegate::MakeMatchKey(100, 1));
  // The key is row id * 31 + 22103 + column: for id 100 and column 1 that is 3100 + 22103 + 1 =
  // 25204.
  EXPECT_EQ(CItemDelegate::MakeMatchKey(100, 1), 100 * 31 + 22103 + 1);
  const QList<ITEM_MATCH> ranges = delegate->FindMatches(CItemDelegate::MakeMatchKey(100, 1));
  ASSERT_EQ(ranges.size(), 3);
  QList<int> starts;
  for (const ITEM_MATCH& m : ranges) starts << m.Pos;
  EXPECT_EQ(starts, (QList<int>{3, 0, 2}));

  const I64 wrapped = CItemDelegate::CellKey(proxy.mapFromSource(model.index(2, 1)));
  // The key is worked out in 32 bits and only then widened with its sign. 0x08000000 * 31 is
  // 0xF8000000, and adding 22104 gives 0xF8005658, whose top bit is set, so the result is
  // negative. A key computed in 64 bits would be positive and would not match.
  EXPECT_EQ(wrapped, static_cast<I64>(static_cast<I32>(0xF8000000u + 22104u)));
  EXPECT_LT(wrapped, 0);

  // The filter's mark replaces the cell's ranges; clearing empties the table.
  delegate->AddMatch(CItemDelegate::MakeMatchKey(100, 1), 1, 1, kRed);
  EXPECT_EQ(delegate->FindMatches(CItemDelegate::MakeMatchKey(100, 1)).size(), 1);
  delegate->ClearCellHighlights();
  EXPECT_TRUE(delegate->GetMatches().isEmpty());
}

// ---- painting

// One column of cells in a table view with a large fixed font, painted into an image.
struct PaintRig {
  QTableView View;
  QStandardItemModel Model{0, 1};
  // A child of View, which deletes it. View has to be declared first, so that it is already
  // constructed when the delegate takes it as parent.
  CItemDelegate* Delegate = new CItemDelegate(&View);

  PaintRig() {
    View.setItemDelegate(Delegate);
    View.setModel(&Model);
    // Grid and headers are switched off so that the image holds nothing but the cells, and the
    // column is kept narrower than the view so that right-aligned text stays in sight.
    View.setShowGrid(false);
    View.setFont(TestMonoFont(16));
    View.horizontalHeader()->hide();
    View.verticalHeader()->hide();
    View.resize(420, 200);
    View.setColumnWidth(0, 400);
  }
  // Appends one row. The model owns the returned item, but a test may still change its alignment
  // or data before grabbing.
  QStandardItem* Add(const QString& text, U32 rowId) {
    auto* item = new QStandardItem(text);
    item->setData(rowId, ROLE_ROW_ID);
    // Background and text colour are fixed here, so the pixel searches do not depend on the theme.
    item->setData(QColor(Qt::white), Qt::BackgroundRole);
    item->setForeground(QColor(Qt::black));
    Model.appendRow(item);
    View.resizeRowsToContents();
    return item;
  }
  QImage Grab() {
    // The view must be shown and its events handled before the grab, so that the layout is settled
    // when the pixels are read.
    View.show();
    ProcessEvents();
    return View.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Horizontal extent [first, last] of the pixels of one colour within a row; first > last when none.
  QPair<int, int> Extent(const QImage& image, int row, QRgb color) {
    // The rectangle is in viewport coordinates, which are also those of the grabbed image. The
    // row's first and last pixel lines are left out of the search.
    const QRect r = View.visualRect(Model.index(row, 0));
    // These start values make first greater than last when no pixel matches, which the tests use
    // as the sign for "not found".
    int first = INT_MAX, last = -1;
    for (int y = r.top() + 1; y < r.bottom(); ++y)
      for (int x = r.left(); x <= r.right() && x < image.width(); ++x)
        if ((image.pixel(x, y) | 0xFF000000) == (color | 0xFF000000)) {
          first = qMin(first, x);
          last = qMax(last, x);
        }
    return {first, last};
  }
  int Advance(const QString& text) { return QFontMetrics(View.font()).horizontalAdvance(text); }
};

TEST(ItemDelegatePaint, RangesLandOnTheirCharactersLeftAndRightAlignedAndNeverOnSelectedRows) {
  PaintRig rig;
  const QString text = QStringLiteral("MMMMWWWWMMMM");
  rig.Add(text, 1);
  QStandardItem* right = rig.Add(text, 2);
  right->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QStandardItem* selected = rig.Add(text, 3);
  // Nothing is selected in the view itself. The delegate takes a row as selected when its
  // background has the selection colour.
  selected->setData(Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT), Qt::BackgroundRole);
  // Each row gets the same range, characters 4 to 7, which is the "WWWW" in the middle.
  for (int row = 0; row < 3; ++row) rig.Delegate->SetCellHighlights(rig.Model.index(row, 0), {{4, 4, kRed}});

  const QImage image = rig.Grab();
  struct CASE {
    int Row;
    int TextStart;  // x where the cell's text begins
  };
  const int width = rig.Advance(text);
  const int cellRight = rig.View.visualRect(rig.Model.index(1, 0)).right();
  // right() is the last pixel inside the cell, hence the + 1. With a margin of 4, say, a text 120
  // wide in a cell from 0 to 399 starts at 399 - 4 - 120 + 1 = 276, ends at 395 and leaves four
  // pixels free.
  for (const CASE& c :
       {CASE{0, CItemDelegate::kTextMargin}, CASE{1, cellRight - CItemDelegate::kTextMargin - width + 1}}) {
    SCOPED_TRACE(c.Row);
    const auto [first, last] = rig.Extent(image, c.Row, kRed);
    ASSERT_LE(first, last) << "no range painted";
    // The expected span comes from font widths: the four letters before the range give its start,
    // and the four inside it give its length. One pixel of play is allowed on the left.
    const int from = c.TextStart + rig.Advance(text.left(4));
    const int to = from + rig.Advance(text.mid(4, 4));
    EXPECT_GE(first, from - 1);
    EXPECT_LE(last, to);
    // The "WWWW" glyphs span most of the range.
    EXPECT_GT(last - first, (to - from) / 2);
  }
  // The selected row: selection text colour, no range.
  const auto [firstSel, lastSel] = rig.Extent(image, 2, kRed);
  EXPECT_GT(firstSel, lastSel);
  // Finding the selection text colour shows that the row was painted, so the missing red is not
  // just an empty row.
  const auto [firstText, lastText] =
      rig.Extent(image, 2, Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT).rgb());
  EXPECT_LE(firstText, lastText);
}

TEST(ItemDelegatePaint, SyntaxColouringNeedsTheSwitchTheModeAndAnUnselectedRow) {
  struct CASE {
    bool Switch;
    int Mode;
    bool Selected;
    bool Coloured;
  };
  const QRgb keyword = Util_GetTextTokenColor(STK_KEYWORD).rgb();
  // Only the first case meets all three conditions. Each of the others drops exactly one: the
  // switch, the mode, or the row being unselected.
  for (const CASE& c : {CASE{true, 1, false, true}, CASE{false, 1, false, false}, CASE{true, 0, false, false},
                        CASE{true, 1, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.Switch << c.Mode << c.Selected);
    PaintRig rig;
    rig.Delegate->SetSyntaxColoring(c.Switch);
    QStandardItem* item = rig.Add(QStringLiteral("x; return while"), 1);
    item->setData(c.Mode, ROLE_SYNTAX_LANGUAGE);
    if (c.Selected) item->setData(Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT), Qt::BackgroundRole);
    const QImage image = rig.Grab();
    // Of this text only "return" and "while" are keywords, so the coloured extent has to begin
    // behind the three characters "x; ".
    const auto [first, last] = rig.Extent(image, 0, keyword);
    EXPECT_EQ(first <= last, c.Coloured);
    if (c.Coloured) {
      // The keywords sit where the plain text would have put them.
      EXPECT_GE(first, CItemDelegate::kTextMargin + rig.Advance(QStringLiteral("x; ")) - 1);
    }
  }
}

// A checkable cell in column 1 of a two-column table; the column header's role 58 and the item's say
// whether the box sits at the right edge.
struct CheckRig {
  QTableView View;
  QStandardItemModel Model{1, 2};
  CheckRig(bool right) {
    View.setItemDelegate(new CItemDelegate(&View));
    View.setModel(&Model);
    View.resize(400, 120);
    View.setColumnWidth(0, 60);
    View.setColumnWidth(1, 200);
    View.setShowGrid(false);
    Model.setItem(0, 0, new QStandardItem(QString()));
    // The text is left empty so that the check box is the only dark thing in the cell for Box() to
    // find.
    auto* item = new QStandardItem(QString());
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    item->setData(QColor(Qt::white), Qt::BackgroundRole);
    if (right) item->setData(1, ROLE_HAS_DROP_DOWN);
    Model.setItem(0, 1, item);
    Model.setHeaderData(1, Qt::Horizontal, right ? 1 : 0, ROLE_HAS_DROP_DOWN);
    View.show();
    ProcessEvents();
  }
  // The drawn box: the extent of the non-white pixels inside the cell, away from its grid lines.
  QRect Box() {
    const QImage image = View.viewport()->grab().toImage();
    const QRect cell = View.visualRect(Model.index(0, 1));
    // Starts as a null rectangle and grows by each dark pixel. It stays null when nothing was
    // drawn, and the test checks for that before using it.
    QRect box;
    for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
      for (int x = cell.left(); x < cell.right() - 1; ++x)
        if (qGray(image.pixel(x, y)) < 235) box |= QRect(x, y, 1, 1);
    return box;
  }
  // A full click is a press and a release. In the release event no button is held any more, just
  // as Qt reports it.
  void Click(QPoint pos) {
    SendMouse(View.viewport(), QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    SendMouse(View.viewport(), QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
    ProcessEvents();
  }
  Qt::CheckState State() { return Model.item(0, 1)->checkState(); }
};

TEST(ItemDelegateCheck, TheBoxIsDrawnAtItsEdgeAndClicksThereToggleIt) {
  for (bool right : {false, true}) {
    SCOPED_TRACE(right);
    CheckRig rig(right);
    const QRect cell = rig.View.visualRect(rig.Model.index(0, 1));
    // The place to click is taken from the pixels, not from the delegate's own calculation, so
    // drawing and hit testing are checked against each other.
    const QRect box = rig.Box();
    ASSERT_FALSE(box.isNull());
    if (right)
      EXPECT_GT(box.left(), cell.center().x());
    else
      EXPECT_LT(box.right(), cell.center().x());
    // A click on the far side of the cell does nothing; a click on the drawn box toggles it, twice back.
    rig.Click(QPoint(right ? cell.left() + 30 : cell.right() - 30, cell.center().y()));
    EXPECT_EQ(rig.State(), Qt::Unchecked);
    rig.Click(box.center());
    EXPECT_EQ(rig.State(), Qt::Checked);
    rig.Click(box.center());
    EXPECT_EQ(rig.State(), Qt::Unchecked);
  }
}

// A symbol-like tree whose member lists are cut at the preference's limit.
class LimitedModel : public CTableModel {
 public:
  explicit LimitedModel(QObject* view) : CTableModel(view) {}
  bool HasMemberDisplayLimit() override { return true; }
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
    if (row < 0 || column < 0 || column >= 2 || row >= rowCount(parent)) return QModelIndex();
    // The internal id holds the parent: 0 for a top-level row, otherwise the parent's row + 1.
    // Members of top-level row 0 therefore carry 1, which keeps them apart from the top level.
    return createIndex(row, column, quintptr(parent.isValid() ? parent.row() + 1 : 0));
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid() || child.internalId() == 0) return QModelIndex();
    // Reverses the coding of index(): id 1 leads back to row 0. The parent itself is always a
    // top-level index in column 0, with id 0.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    if (!parent.isValid()) return 3;
    // Only column 0 of a top-level row has children and members have none, so the tree is two
    // levels deep with three members under each of three rows.
    return parent.internalId() == 0 && parent.column() == 0 ? 3 : 0;
  }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole) return QStringLiteral("MMMM");
    if (role == Qt::ForegroundRole) return QColor(kRed);
    // Keeps the row ids distinct, as no list reaches ten rows: top-level row 2 gets 2, and member
    // 2 of top-level row 0 gets 1 * 10 + 2 = 12.
    if (role == ROLE_ROW_ID) return static_cast<uint>(index.internalId() * 10 + index.row());
    return QVariant();
  }
};

TEST(ItemDelegateMemberLimit, TheLimitRowShowsOnlyTheLimitLine) {
  const SYS_VAR_INFO* limit = SysVar_GetInfo(PREF_MAX_SYMBOL_MEMBERS);
  ASSERT_NE(limit, nullptr);
  // The preference outlives this test, so its value is saved here and put back in the last line.
  // The checks in between must stay EXPECTs; a failing ASSERT would leave early and skip the
  // restoring.
  const I64 old = SysVar_GetValue(limit);
  // With a limit of 2, members 0 and 1 are shown normally and the member at row 2 becomes the
  // limit row.
  SysVar_SetValue(limit, 2);

  QTreeView view;
  LimitedModel model(&view);
  auto* delegate = new CItemDelegate(&view);
  view.setItemDelegate(delegate);
  view.setModel(&model);
  view.setFont(TestMonoFont(12));
  view.resize(500, 300);
  view.setColumnWidth(0, 150);
  // Members must be expanded to have a place on screen; otherwise visualRect would be empty and
  // nothing would be counted for them.
  view.expandAll();
  view.show();
  ProcessEvents();

  const QModelIndex parent = model.index(0, 0);
  EXPECT_TRUE(delegate->IsMemberLimitRow(model.index(2, 1, parent)));
  EXPECT_FALSE(delegate->IsMemberLimitRow(model.index(1, 0, parent)));
  EXPECT_FALSE(delegate->IsMemberLimitRow(model.index(2, 0)));  // top level: no member list

  const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Only the row's vertical range is taken from the index. Horizontally the count runs from fromX
  // to the edge of the image, so it covers both columns whichever cell is passed.
  auto rowPixels = [&](const QModelIndex& index, QRgb color, int fromX) {
    const QRect r = view.visualRect(index);
    int count = 0;
    for (int y = r.top() + 1; y < r.bottom(); ++y)
      for (int x = fromX; x < image.width(); ++x)
        if ((image.pixel(x, y) | 0xFF000000) == color) ++count;
    return count;
  };
  // Ordinary rows show their red cell texts; the limit row none, but the dimmed limit line running past
  // the first column.
  EXPECT_GT(rowPixels(model.index(1, 0, parent), kRed, 0), 0);
  EXPECT_EQ(rowPixels(model.index(2, 0, parent), kRed, 0), 0);
  // rowPixels forces the alpha of the pixel but not that of the colour it is given, so the colour
  // has to be made opaque here.
  const QRgb dimmed = Util_GetTextColor(false).rgb() | 0xFF000000;
  EXPECT_GT(rowPixels(model.index(2, 0, parent), dimmed, view.columnViewportPosition(1) + 10), 0);
  SysVar_SetValue(limit, old);
}

// ---- line editors

class MenuDelegate : public CItemDelegate {
 public:
  using CItemDelegate::CItemDelegate;
  using CItemDelegate::CreateEditorContextMenu;
  // The answer of ShowEditorContextMenu: with true the request counts as handled, with false the
  // delegate emits editorContextMenuRequested.
  bool Shows = true;
  bool ShowEditorContextMenu(const QPoint&) override { return Shows; }
};

TEST(ItemDelegateEditor, EditorFillsTheCellAndCarriesTheExtraMenuActions) {
  QTableView view;
  QStandardItemModel model(2, 2);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col) model.setItem(row, col, new QStandardItem(QStringLiteral("v")));
  auto* delegate = new MenuDelegate(&view);
  view.setItemDelegate(delegate);
  view.setModel(&model);
  view.resize(300, 200);
  view.show();
  ProcessEvents();
  // Both actions live on the stack and the delegate is given only their addresses, so they must
  // outlast the menu made from them.
  QAction before(QStringLiteral("Before"));
  QAction after(QStringLiteral("After"));
  delegate->SetEditorMenuActions({&before}, {&after});

  EXPECT_EQ(delegate->CreateEditorContextMenu(), nullptr);  // no editor open
  const QModelIndex cell = model.index(1, 1);
  view.edit(cell);
  ProcessEvents();
  auto* line = qobject_cast<QLineEdit*>(delegate->GetOpenEditor());
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(delegate->IsEditorOpen());
  EXPECT_EQ(line->geometry(), view.visualRect(cell));
  EXPECT_EQ(line->contextMenuPolicy(), Qt::CustomContextMenu);

  QMenu* menu = delegate->CreateEditorContextMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  // More than two actions means that the editor's own entries are there too, between the two extra
  // ones.
  ASSERT_GT(actions.size(), 2);
  EXPECT_EQ(actions.first(), &before);
  EXPECT_EQ(actions.last(), &after);
  // The menu belongs to the caller. Deleting it leaves the two extra actions alone, since a menu
  // does not own actions added to it.
  delete menu;

  // A subclass that shows nothing hands the request on.
  qRegisterMetaType<QLineEdit*>();
  QSignalSpy requested(delegate, &CItemDelegate::editorContextMenuRequested);
  // Emitting the line edit's signal stands in for a right click. Shows is still true here, so
  // nothing may be passed on.
  emit line->customContextMenuRequested(QPoint(3, 4));
  EXPECT_EQ(requested.count(), 0);
  delegate->Shows = false;
  emit line->customContextMenuRequested(QPoint(3, 4));
  ASSERT_EQ(requested.count(), 1);
  EXPECT_EQ(requested[0][0].value<QLineEdit*>(), line);
  EXPECT_EQ(requested[0][1].toPoint(), QPoint(3, 4));

  QSignalSpy text(delegate, &CItemDelegate::editorTextChanged);
  line->setText(QStringLiteral("typed"));
  EXPECT_EQ(text.count(), 1);
  // This signal is how a delegate asks its view to close the editor. Events are run before the
  // state is read again, and line must not be used from here on.
  emit delegate->closeEditor(line, QAbstractItemDelegate::RevertModelCache);
  ProcessEvents();
  EXPECT_FALSE(delegate->IsEditorOpen());
  EXPECT_EQ(delegate->GetOpenEditor(), nullptr);
}

}  // namespace
