// The tree view: vetoed expansion, its keys, the drop-down list, re-sorting and the viewport row walk.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include "fake_table_model.h"
#include "test_app.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"
#include "ui/widgets/small_views.h"

namespace {

// A table model tree behind the proxy, as a window wires it.
struct TreeRig {
  // Declared first because the model and the proxy take its address in their initialisers. Members
  // are destroyed in reverse order, so the view also outlives both.
  CTreeView View{nullptr, true};
  FakeTableModel Model{
      &View, {QStringLiteral("Name"), QStringLiteral("Value")}, {COLUMN_TEXT, COLUMN_NUMERIC}};
  CSortFilter Proxy{&View, &Model};

  // Builds two top-level rows, "parent" with one child and "leaf". The rows are added and
  // refreshed before the proxy and the view are attached, so both start from the complete tree.
  TreeRig() {
    FakeRow* parent = Model.Root()->Add({QStringLiteral("parent"), QStringLiteral("1")});
    parent->Add({QStringLiteral("child"), QStringLiteral("2")});
    Model.Root()->Add({QStringLiteral("leaf"), QStringLiteral("3")});
    Model.Refresh();
    Proxy.setSourceModel(&Model);
    View.setModel(&Proxy);
  }
};

// A standard model with checkable and editable cells and a nested row, for the keys.
QStandardItemModel* MakeKeyModel(QObject* parent) {
  // The parent object owns the model, so callers that pass their view need not delete it.
  auto* model = new QStandardItemModel(0, 3, parent);
  QList<QStandardItem*> top;
  for (int c = 0; c < 3; ++c) {
    auto* item = new QStandardItem(QStringLiteral("top%1 with a long text to scroll").arg(c));
    item->setEditable(false);
    top.append(item);
  }
  // Together with the box in column 2 this lets the Space case tell whether the hidden column was
  // skipped: only column 2 may change.
  top[0]->setCheckable(true);  // hidden by the tests
  top[2]->setCheckable(true);
  auto* child = new QStandardItem(QStringLiteral("child"));
  child->setEditable(false);
  // The child hangs under the column 0 item, so its index is (0, 0) below the index of row 0,
  // column 0.
  top[0]->appendRow(child);
  model->appendRow(top);
  QList<QStandardItem*> plain;
  for (int c = 0; c < 3; ++c) {
    plain.append(new QStandardItem(QStringLiteral("plain")));
    plain.back()->setEditable(false);
  }
  // The second row has neither check boxes nor children, so Space and Left have nothing to act on
  // there.
  model->appendRow(plain);
  return model;
}

}  // namespace

TEST(TreeView, VetoedExpandKeepsRowCollapsedAndStateUnchanged) {
  TreeRig rig;
  const QModelIndex parent = rig.Proxy.index(0, 0);
  bool allow = false;
  // The handler answers through the bool reference. It captures allow by reference, so changing
  // the variable later changes the answer without reconnecting.
  QObject::connect(&rig.View, &CTreeView::AboutToExpand, [&](QModelIndex, bool& ok) { ok = allow; });
  rig.View.expand(parent);
  EXPECT_FALSE(rig.View.isExpanded(parent));
  // An invalid value shows that the vetoed attempt wrote nothing to the model, not even a 0.
  EXPECT_FALSE(parent.data(ROLE_EXPANDED).isValid());

  allow = true;
  rig.View.expand(parent);
  EXPECT_TRUE(rig.View.isExpanded(parent));
  EXPECT_EQ(parent.data(ROLE_EXPANDED).toInt(), 1);

  // Collapsing has its own signal and veto. While it is refused the row must stay expanded,
  // although expansion is still allowed.
  bool allowCollapse = false;
  QObject::connect(&rig.View, &CTreeView::AboutToCollapse,
                   [&](QModelIndex, bool& ok) { ok = allowCollapse; });
  rig.View.collapse(parent);
  EXPECT_TRUE(rig.View.isExpanded(parent));
  allowCollapse = true;
  rig.View.collapse(parent);
  EXPECT_FALSE(rig.View.isExpanded(parent));
  // An accepted collapse stores an explicit 0, unlike the row that was never expanded, which had
  // no value at all.
  EXPECT_EQ(parent.data(ROLE_EXPANDED).toInt(), 0);
}

// The symbol windows' expansion asks a preference whose change re-sorts the proxy before the row expands.
TEST(TreeView, ExpandFollowsTheRowWhenTheHandlerReordersTheModel) {
  TreeRig rig;
  // Ascending order puts "leaf" at row 0 and "parent" at row 1. The descending sort in the handler
  // swaps them, so the row moves in the middle of expand().
  rig.Proxy.sort(0, Qt::AscendingOrder);
  const QModelIndex parent = rig.Proxy.index(1, 0);
  ASSERT_EQ(parent.data().toString(), QStringLiteral("parent"));
  // Leaves the bool untouched, so the expansion goes ahead; only the order of the rows changes
  // beneath it.
  QObject::connect(&rig.View, &CTreeView::AboutToExpand, [&](QModelIndex, bool&) {
    rig.Proxy.sort(0, Qt::DescendingOrder);
    rig.Proxy.invalidate();
  });
  rig.View.expand(parent);
  // The row is looked up again because the old plain index does not follow a sort: it still says
  // row 1, where "leaf" now is.
  const QModelIndex moved = rig.Proxy.index(0, 0);
  ASSERT_EQ(moved.data().toString(), QStringLiteral("parent"));
  EXPECT_TRUE(rig.View.isExpanded(moved));
  EXPECT_EQ(moved.data(ROLE_EXPANDED).toInt(), 1);
  // Fails if the view expanded whatever stood at the old position instead of following the row.
  EXPECT_FALSE(rig.View.isExpanded(rig.Proxy.index(1, 0)));
}

TEST(TreeView, Keys) {
  struct Case {
    const char* Name;
    int Key;
    int StartRow;        // top-level row made current; -1 the child of row 0
    bool Expanded;       // row 0 expanded before the key
    int ScrollX;         // horizontal scroll value before the key
    int CheckCol2;       // expected check state of row 0, column 2 afterwards
    int ScrollAfter;     // expected scroll value, -1 not checked
    bool ExpandedAfter;  // row 0 expanded afterwards
    int CurrentRow;      // expected current row at the top level; -1 the child
  };
  // Left first scrolls by one step, 40 to 39, and leaves the row open; only at scroll value 0 does
  // it collapse the row. Pressed on the child, it both makes row 0 current and collapses it. Check
  // state 2 is Qt::Checked.
  const Case cases[] = {
      {"space toggles first visible checkable", Qt::Key_Space, 0, false, 0, 2, -1, false, 0},
      {"space on a row without cells to toggle", Qt::Key_Space, 1, false, 0, 0, -1, false, 1},
      {"left scrolls first", Qt::Key_Left, 0, true, 40, 0, 40 - 1, true, 0},
      {"left collapses", Qt::Key_Left, 0, true, 0, 0, 0, false, 0},
      {"left on child moves to parent", Qt::Key_Left, -1, true, 0, 0, 0, false, 0},
      {"left on collapsed top row does nothing", Qt::Key_Left, 1, false, 0, 0, 0, false, 1},
      {"right expands", Qt::Key_Right, 0, false, 0, 0, -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CTreeView view(nullptr, false);
    QStandardItemModel* model = MakeKeyModel(&view);
    view.setModel(model);
    view.setColumnHidden(0, false);
    view.header()->setStretchLastSection(false);
    // Once column 0 is hidden, two columns of 300 pixels remain in a view 300 wide, so there is
    // room to scroll to 40. Stretching of the last section is off so that these widths hold.
    for (int col = 0; col < 3; ++col) view.setColumnWidth(col, 300);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 120000));
    // Column 0's check box sits in a column the user cannot toggle by key while it is hidden.
    view.setColumnHidden(0, true);
    // With a step of 1 the scrolling case ends exactly at 39.
    view.horizontalScrollBar()->setSingleStep(1);
    const QModelIndex top = model->index(0, 0);
    if (c.Expanded) view.expand(top);
    // Row 0 is expanded before this so that its child can be shown when it becomes current. The
    // scroll value is set afterwards, since making an index current may itself scroll the view.
    view.setCurrentIndex(c.StartRow < 0 ? model->index(0, 0, top) : model->index(c.StartRow, 1));
    view.horizontalScrollBar()->setValue(c.ScrollX);
    QTest::keyClick(&view, static_cast<Qt::Key>(c.Key));
    EXPECT_EQ(model->index(0, 2).data(Qt::CheckStateRole).toInt(), c.CheckCol2);
    // Holds for every case: no key may toggle the box in the hidden column.
    EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).toInt(), 0);
    if (c.ScrollAfter >= 0) {
      EXPECT_EQ(view.horizontalScrollBar()->value(), c.ScrollAfter);
    }
    EXPECT_EQ(view.isExpanded(top), c.ExpandedAfter);
    const QModelIndex current = view.currentIndex();
    if (c.CurrentRow < 0) {
      EXPECT_TRUE(current.parent().isValid());
    } else {
      EXPECT_FALSE(current.parent().isValid());
      EXPECT_EQ(current.row(), c.CurrentRow);
    }
  }
}

TEST(TreeView, DropDownOpensFromRightSquareOnly) {
  struct Case {
    const char* Name;
    QStringList Items;
    int CellWidth;
  };
  const Case cases[] = {
      {"narrow items end at the cell's right edge", {QStringLiteral("a"), QStringLiteral("bb")}, 300},
      {"a wide item starts at the cell's left edge",
       {QStringLiteral("an item far wider than its cell, wider still")},
       60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CTreeView view(nullptr, false);
    auto* model = new QStandardItemModel(1, 2, &view);
    model->setData(model->index(0, 0), QStringLiteral("name"));
    model->setData(model->index(0, 1), QStringLiteral("choice"));
    QVariantList items;
    for (const QString& item : c.Items) items.append(item);
    // The choices travel as a QVariantList under their own role, separate from the text the cell
    // displays.
    model->setData(model->index(0, 1), items, ROLE_DROP_DOWN_ITEMS);
    view.setModel(model);
    view.header()->setStretchLastSection(false);
    view.setColumnWidth(0, 100);
    view.setColumnWidth(1, c.CellWidth);
    view.resize(500, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 120000));

    const QModelIndex cell = model->index(0, 1);
    const QRect rect = view.visualRect(cell);
    // A press inside the cell, left of the square, only selects it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 3, rect.center().y()));
    // No editor may exist yet, which also proves that the one found below came from the second
    // press.
    EXPECT_EQ(view.GetDropDownEditor(), nullptr);
    EXPECT_EQ(view.currentIndex(), cell);

    // Only a press is sent, without a release, so the list must open on the press itself. The
    // point lies 2 pixels inside the cell's right edge.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 2, rect.center().y()));
    CComboBox* combo = view.GetDropDownEditor();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(view.GetDropDownIndex(), cell);
    EXPECT_EQ(Util_ComboBoxItemTexts(combo), c.Items);
    const int w = combo->width() - 10;
    // Aligns the combo's right edge with the cell's unless that would start it left of the cell.
    // With a cell from 100 to 399 and a combo 50 wide, w is 40 and x is 100 + (399 - 149) = 350,
    // so the combo ends at 399. A wider combo makes the difference negative and it is clamped to
    // 0.
    const int expectedX = rect.left() + std::max(0, rect.right() - (rect.left() + w + 9));
    // The position is compared in the view's coordinates, not the viewport's, so the header's
    // height is included.
    EXPECT_EQ(combo->pos(), view.viewport()->mapTo(&view, QPoint(expectedX, rect.top())));
    // When the items are wider than the cell, the clamp applies and the combo must start exactly
    // at the cell's left edge.
    if (c.CellWidth < w) {
      EXPECT_EQ(combo->x(), view.viewport()->mapTo(&view, rect.topLeft()).x());
    }
    // Closes the popup before the view goes out of scope at the end of the case.
    combo->hidePopup();
  }
}

TEST(TreeView, SortViewCases) {
  // Ascending takes 1, 0 or -1, where -1 keeps the current order. Section and order are resolved
  // separately: section 7 in a two-column view keeps section 1 but still switches to ascending.
  struct Case {
    const char* Name;
    int Section;
    int Ascending;
    int ExpectSection;
    Qt::SortOrder ExpectOrder;
  };
  // Starts sorted on column 1 descending.
  const Case cases[] = {
      {"ascending 1", 0, 1, 0, Qt::AscendingOrder},
      {"ascending 0 is descending", 0, 0, 0, Qt::DescendingOrder},
      {"-1 keeps order", 0, -1, 0, Qt::DescendingOrder},
      {"section beyond count keeps section", 7, 1, 1, Qt::AscendingOrder},
      {"negative section keeps section", -1, -1, 1, Qt::DescendingOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TreeRig rig;
    // Each case has a fresh rig and starts from the same indicator, so a kept section shows as 1
    // and a kept order as descending.
    rig.View.header()->setSortIndicator(1, Qt::DescendingOrder);
    Util_SortView(&rig.View, c.Section, c.Ascending);
    EXPECT_EQ(rig.View.header()->sortIndicatorSection(), c.ExpectSection);
    EXPECT_EQ(rig.View.header()->sortIndicatorOrder(), c.ExpectOrder);
  }
  // Nothing happens while the view does not sort.
  TreeRig rig;
  // With sorting off, the request for section 0 must leave the indicator on section 1, where the
  // next line puts it.
  rig.View.setSortingEnabled(false);
  rig.View.header()->setSortIndicator(1, Qt::DescendingOrder);
  Util_SortView(&rig.View, 0, 1);
  EXPECT_EQ(rig.View.header()->sortIndicatorSection(), 1);
}

TEST(TreeView, VisibleCellIndexesAreTheRowsInsideTheViewport) {
  // One and two columns are both tried because the first visible section differs between them: 0
  // for a single column, 1 for two.
  for (int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    CTreeView view(nullptr, false);
    auto* model = new QStandardItemModel(200, columns, &view);
    for (int r = 0; r < 200; ++r)
      for (int c = 0; c < columns; ++c)
        model->setData(model->index(r, c), QStringLiteral("r%1c%2").arg(r).arg(c));
    view.setModel(model);
    view.resize(300, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 120000));
    // Scrolls away from the top, so a walk that simply started at row 0 would return the wrong
    // rows.
    view.verticalScrollBar()->setValue(37);

    // The reference answer is found the slow way, by testing the rectangle of all 200 rows against
    // the viewport. Rows that are only partly inside count as visible.
    QList<int> expected;
    for (int r = 0; r < 200; ++r)
      if (view.visualRect(model->index(r, 0)).intersects(view.viewport()->rect())) expected.append(r);
    // Guards the comparison: with no rows or all 200 expected, it could not tell a correct walk
    // from one that returns nothing or everything.
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_LT(expected.size(), 200);

    // One column starts at 0: its rows must still be found.
    EXPECT_EQ(Util_GetFirstVisibleSection(&view), columns == 1 ? 0 : 1);
    // Collected in the order returned, so the list comparison also requires the rows to run from
    // top to bottom without duplicates.
    QList<int> rows;
    for (const QModelIndex& index : Util_GetVisibleCellIndexes(&view, 0)) {
      EXPECT_EQ(index.column(), 0);
      rows.append(index.row());
    }
    EXPECT_EQ(rows, expected);
    // Unlike the visible walk, this one ignores the viewport and must return one index for each of
    // the 200 rows, whatever the column count.
    EXPECT_EQ(Util_GetAllRowIndexes(&view).size(), 200);
  }
}
