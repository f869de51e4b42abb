// The filter header around a tree view with a real proxy: typing filters, leaving the bar, bar cells
// under their sections, totals, the deferred filter dialog; and the filter dialog's field rules.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <cfloat>
#include <map>

#include "fake_table_model.h"
#include "foundation/conversions.h"
#include "test_app.h"
#include "ui/framework/filter_dialog.h"
#include "ui/framework/filter_header.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"

namespace {

// Adds the total roles, per column, to the fake model.
class TotalsModel : public FakeTableModel {
 public:
  using FakeTableModel::FakeTableModel;
  std::map<std::pair<int, int>, QVariant> Totals;  // (row, column) -> ROLE_TOTAL_VALUE
  std::map<std::pair<int, int>, QVariant> Extra;   // (role, column) -> value answered by every row
  // Only the presence of a key counts; the stored bool is not read.
  std::map<std::pair<int, int>, bool> Partial;     // (row, column)

  mutable int TotalReads = 0;

  // Answers the total roles and the Extra values for top-level rows only. Extra is looked up
  // before the base model, so it can also override standard roles such as the decoration or the
  // tool tip.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (index.isValid() && !index.parent().isValid()) {
      const auto key = std::make_pair(index.row(), index.column());
      if (role == ROLE_TOTAL_VALUE) {
        // Counted before the lookup, so cells without a total count too: one walk over 200 rows
        // and four columns makes 800 reads.
        ++TotalReads;
        const auto it = Totals.find(key);
        return it == Totals.end() ? QVariant() : it->second;
      }
      if (role == ROLE_TOTAL_PARTIAL) return Partial.count(key) ? QVariant(true) : QVariant();
      const auto it = Extra.find(std::make_pair(role, index.column()));
      if (it != Extra.end()) return it->second;
    }
    return FakeTableModel::data(index, role);
  }
};

// Members are built in the order they are declared, so Window has to come before the widgets
// parented to it, and View before the model and proxy that take it. On destruction the model goes
// before Window deletes its child widgets.
struct HeaderRig {
  QWidget Window;
  CTreeView* View = new CTreeView(&Window, true);
  TotalsModel Model{
      View,
      {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Ratio"), QStringLiteral("Wide")},
      {COLUMN_TEXT, COLUMN_NUMERIC | COLUMN_DEC, COLUMN_NUMERIC | COLUMN_FLOAT, COLUMN_TEXT}};
  CSortFilter* Proxy = new CSortFilter(View, &Model);
  CFilterHeaderView* Header = new CFilterHeaderView(&Window);

  // Row r gets the size r + 1, so the default rig holds the sizes 1 to 8, and the expected row
  // counts in the tests follow from that. The last column has no sort value.
  explicit HeaderRig(int rows = 8) {
    for (int r = 0; r < rows; ++r)
      Model.Root()->Add({QStringLiteral("row%1").arg(r), QString::number(r + 1), QStringLiteral("0.5"),
                         QStringLiteral("w")},
                        {QVariant(), r + 1, 0.5});
    Model.Refresh();
    Proxy->setSourceModel(&Model);
    View->setModel(Proxy);
    auto* layout = new QVBoxLayout(&Window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Header);
    Header->SetTreeView(View);
    // Four sections of 150 make 600 pixels in a window 400 wide, so the tree is wider than its
    // view from the start.
    for (int c = 0; c < 4; ++c) View->setColumnWidth(c, 150);
    Header->SetFilterBarVisible(true);
    Header->SetTotalValueBarWanted(true);
    Window.resize(400, 300);
    Window.show();
    // An ASSERT macro returns from its function and cannot be used in a constructor, so a failure
    // is only recorded here and the setup goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window, 120000));
    Settle();
  }
  // Runs event processing until the header's timer passes are done.
  void Settle() {
    // The limit keeps a header that never finishes from hanging the run; the check after the loop
    // then reports the failure.
    QDeadlineTimer deadline(120000);
    // Qt posts some layout work; let it arrive before asking the header.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    while (Header->HasPendingWork() && !deadline.hasExpired()) QTest::qWait(5);
    EXPECT_FALSE(Header->HasPendingWork());
  }
  // A missing item and an empty one both compare equal to QString(), so a check against it does
  // not tell them apart.
  QString Cell(QTableWidget* bar, int column) {
    const QTableWidgetItem* item = bar->item(0, column);
    return item ? item->text() : QString();
  }
  // Fetched anew for each use, because closing a cell ends its editor. The result is null when no
  // editor is open or when it is not a line edit, so tests assert it before typing.
  QLineEdit* Editor() { return qobject_cast<QLineEdit*>(Header->GetFilterBarDelegate()->GetOpenEditor()); }
  // Refilters and recomputes the totals directly, so a test can check both without waiting for the
  // header's timers.
  void ApplyFilters() {
    Proxy->InvalidateFilter();
    Header->UpdateTotalValues();
  }
};

}  // namespace

TEST(FilterHeader, TypedFiltersReachTheProxyAndShowWithSymbols) {
  HeaderRig rig;
  QTableWidget* bar = rig.Header->GetFilterBar();
  rig.Header->OpenFilterCell(1);
  ASSERT_NE(rig.Editor(), nullptr);
  rig.Editor()->clear();
  QTest::keyClicks(rig.Editor(), QStringLiteral("<=5"));

  // Checked before Return is pressed: typing alone has to reach the proxy.
  EXPECT_EQ(rig.Proxy->GetFilterText(1), QStringLiteral("<=5"));
  QTest::keyClick(rig.Editor(), Qt::Key_Return);
  rig.Settle();
  // The escape takes exactly four hex digits, so this is the sign U+2264 followed by the digit 5.
  // The bar shows the sign while the proxy keeps the two ASCII characters.
  EXPECT_EQ(rig.Cell(bar, 1), QStringLiteral("\u22645"));
  rig.ApplyFilters();
  // Of the sizes 1 to 8, those from 1 to 5 pass.
  EXPECT_EQ(rig.Proxy->rowCount(), 5);

  rig.Header->OpenFilterCell(1);
  ASSERT_NE(rig.Editor(), nullptr);
  rig.Editor()->clear();
  // QTest types ASCII only; the symbol comes as the text of one key event.
  QTest::sendKeyEvent(QTest::Click, rig.Editor(), Qt::Key_unknown, QStringLiteral("\u2265"), Qt::NoModifier);
  QTest::keyClicks(rig.Editor(), QStringLiteral("5"));
  // The typed sign is turned back into its ASCII form on the way to the proxy.
  EXPECT_EQ(rig.Proxy->GetFilterText(1), QStringLiteral(">=5"));

  // Escape: the filter typed so far stays and is shown again; the tree gets the focus back.
  QTest::keyClick(rig.Editor(), Qt::Key_Escape);
  rig.Settle();
  EXPECT_EQ(rig.Proxy->GetFilterText(1), QStringLiteral(">=5"));
  EXPECT_EQ(rig.Cell(bar, 1), QStringLiteral("\u22655"));
  EXPECT_TRUE(rig.View->hasFocus());

  // An emptied cell with Return means no filter.
  rig.Header->OpenFilterCell(1);
  ASSERT_NE(rig.Editor(), nullptr);
  // Select all and Backspace empties the cell through key events, as a user would, where the steps
  // above call clear().
  rig.Editor()->selectAll();
  QTest::keyClick(rig.Editor(), Qt::Key_Backspace);
  QTest::keyClick(rig.Editor(), Qt::Key_Return);
  rig.Settle();
  EXPECT_EQ(rig.Proxy->GetFilterText(1), QStringLiteral("*"));
  EXPECT_EQ(rig.Cell(bar, 1), QStringLiteral("*"));
  EXPECT_TRUE(rig.View->hasFocus());
}

TEST(FilterHeader, ShowingOrHidingTheBarClearsEveryFilter) {
  HeaderRig rig;
  // The rig starts with the bar visible, so hiding comes first and both passes are real changes.
  for (bool visible : {false, true}) {
    rig.Proxy->SetColumnFilter(0, QStringLiteral("row1"));
    rig.Proxy->SetColumnFilter(1, QStringLiteral(">=3"));
    rig.Header->SetFilterBarVisible(visible);
    EXPECT_FALSE(rig.Proxy->HasFilters());
    EXPECT_EQ(rig.Proxy->GetFilterText(1), QStringLiteral("*"));
    rig.Settle();
  }
}

// Bar columns follow the visual order of the tree's sections and leave out hidden ones, so a bar
// column number is in general not a model column. Each step changes the header in one way and
// compares positions and widths again.
TEST(FilterHeader, BarCellsStayUnderTheirSections) {
  HeaderRig rig;
  QHeaderView* header = rig.View->header();
  // An ASSERT inside the lambda leaves only the lambda, so the later steps still run after a
  // failed one.
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    rig.Settle();
    QTableWidget* bars[] = {rig.Header->GetFilterBar(), rig.Header->GetTotalValueBar()};
    ASSERT_EQ(bars[0]->columnCount(), header->count() - header->hiddenSectionCount());
    for (QTableWidget* bar : bars) {
      for (int i = 0, visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        // A hidden section takes no bar column, so i stays where it is. After the move the visual
        // order is 1, 2, 0, 3; with section 2 hidden, bar columns 0, 1, 2 stand for sections 1, 0,
        // 3.
        if (header->isSectionHidden(logical)) continue;
        // Both in the coordinates of the filter header.
        const QPoint barX = bar->viewport()->mapTo(rig.Header, QPoint(bar->columnViewportPosition(i), 0));
        const QPoint sectionX =
            header->viewport()->mapTo(rig.Header, QPoint(header->sectionViewportPosition(logical), 0));
        EXPECT_EQ(barX.x(), sectionX.x()) << "bar column " << i;
        EXPECT_EQ(bar->columnWidth(i), header->sectionSize(logical)) << "bar column " << i;
        ++i;
      }
    }
  };
  check("start");
  ASSERT_FALSE(rig.Header->GetFilterBarDelegate()->IsEditorOpen());
  header->moveSection(0, 2);
  check("moved");
  // Takes the logical index; after the move, section 1 is the leftmost, so the sections to its
  // right shift as well.
  header->resizeSection(1, 90);
  check("resized");
  rig.View->setColumnHidden(2, true);
  check("hidden");
  // The widths set for the three sections left are 90, 150 and 150, 390 in all, which could fit
  // into the window of 400. The smaller window makes sure there is something to scroll.
  rig.Window.resize(250, 300);
  rig.Settle();
  rig.View->horizontalScrollBar()->setValue(rig.View->horizontalScrollBar()->maximum());
  // With a scroll offset of 0 the last check would prove nothing new.
  ASSERT_GT(rig.View->horizontalScrollBar()->value(), 0);
  check("scrolled");
}

TEST(FilterHeader, Totals) {
  HeaderRig rig(3);
  QTableWidget* totals = rig.Header->GetTotalValueBar();
  // Column 0 adds up to 3, column 1 to 1000 + 200 + 34 = 1234 and column 2 to 0.5. Column 3 has no
  // totals and stays empty.
  rig.Model.Totals = {{{0, 0}, 1},    {{1, 0}, 1},   {{2, 0}, 1},   // count column: "Total: 3"
                      {{0, 1}, 1000}, {{1, 1}, 200}, {{2, 1}, 34},  // 1234 grouped
                      {{0, 2}, 0.25}, {{1, 2}, 0.25}};              // 0.5
  // Row 2 has no ratio total but is marked partial, which alone puts the plus sign after the sum.
  rig.Model.Partial = {{{2, 2}, true}};
  rig.Header->UpdateTotalValues();
  EXPECT_EQ(rig.Cell(totals, 0), QStringLiteral("Total: 3"));
  EXPECT_EQ(rig.Cell(totals, 1), Util_FormatInt64Grouped(1234, true, false));
  // Without this check the line above would also pass if the formatter left the digits ungrouped.
  EXPECT_NE(rig.Cell(totals, 1), QStringLiteral("1234"));
  EXPECT_EQ(rig.Cell(totals, 2), QStringLiteral("0.5+"));
  EXPECT_EQ(rig.Cell(totals, 3), QString());

  // Averages; an average with no values shows 0.
  rig.Model.Extra[{ROLE_TOTAL_AVERAGE, 1}] = true;
  rig.Model.Extra[{ROLE_TOTAL_AVERAGE, 3}] = true;
  rig.Header->UpdateTotalValues();
  // 1234 over three rows, at six significant digits, gives 411.333.
  EXPECT_EQ(rig.Cell(totals, 1), QStringLiteral("%1").arg(1234.0 / 3, 0, 'g', 6));
  EXPECT_EQ(rig.Cell(totals, 3), QStringLiteral("0"));

  // Sums beyond the 64-bit range stay in the general format.
  rig.Model.Extra.clear();
  // The sum 2e19 lies above the largest signed 64-bit value, about 9.22e18. The average marks had
  // to be cleared first, or the bar would show 1e19.
  rig.Model.Totals = {{{0, 1}, 1e19}, {{1, 1}, 1e19}};
  rig.Header->UpdateTotalValues();
  EXPECT_EQ(rig.Cell(totals, 1), QStringLiteral("2e+19"));

  // Only rows passing the filters count.
  rig.Model.Totals = {{{0, 1}, 10}, {{1, 1}, 20}, {{2, 1}, 30}};
  rig.Proxy->SetColumnFilter(1, QStringLiteral(">=2"));
  rig.ApplyFilters();
  ASSERT_EQ(rig.Proxy->rowCount(), 2);
  // The sizes are 1, 2 and 3, so the filter drops the first row and 20 + 30 remain.
  EXPECT_EQ(rig.Cell(totals, 1), QStringLiteral("50"));

  // The icon of the first row that has one, with its tool tip.
  QPixmap pixmap(8, 8);
  pixmap.fill(Qt::red);
  rig.Model.Extra[{ROLE_TOTAL_ICON, 2}] = true;
  rig.Model.Extra[{Qt::DecorationRole, 2}] = QIcon(pixmap);
  rig.Model.Extra[{Qt::ToolTipRole, 2}] = QStringLiteral("why");
  rig.Header->UpdateTotalValues();
  EXPECT_FALSE(totals->item(0, 2)->icon().isNull());
  EXPECT_EQ(totals->item(0, 2)->toolTip(), QStringLiteral("why"));
  // Column 1 answers neither the icon role nor a decoration, so the icon must stay with column 2.
  EXPECT_TRUE(totals->item(0, 1)->icon().isNull());
}

// The totals walk every row: they are worked out once after the rows change, not again at each pass
// that lays the bars out (a resize, a sort), and not at all while the total bar is hidden.
TEST(FilterHeader, TotalsAreWorkedOutOnceAfterTheRowsChangeAndNotWhileHidden) {
  constexpr int kRows = 200;
  HeaderRig rig(kRows);
  QTableWidget* totals = rig.Header->GetTotalValueBar();
  for (int r = 0; r < kRows; ++r) rig.Model.Totals[{r, 1}] = r + 1;
  // Setting up the rig may already have read totals; only reads from here on count.
  rig.Model.TotalReads = 0;
  rig.Model.Refresh();
  rig.Window.resize(420, 310);
  rig.Settle();
  rig.View->sortByColumn(1, Qt::DescendingOrder);
  rig.Settle();
  rig.Window.resize(400, 300);
  rig.Settle();
  // The sum of 1 to 200 is 200 * 201 / 2 = 20100.
  EXPECT_EQ(rig.Cell(totals, 1), Util_FormatInt64Grouped(kRows * (kRows + 1) / 2, true, false));
  // The sort may move the row whose icon the bar shows: one walk after the reset, one after the sort.
  EXPECT_GT(rig.Model.TotalReads, 0);
  // Two walks over 200 rows and four columns allow 1600 reads. A further walk for either resize
  // would go over that.
  EXPECT_LE(rig.Model.TotalReads, 2 * 4 * kRows);

  rig.Header->SetTotalValueBarWanted(false);
  rig.Header->UpdateValueBarVisibility();
  rig.Settle();
  rig.Model.TotalReads = 0;
  // Row 0 goes from 1 to 1001, which raises the sum by 1000 to 21100. The reset and the resize
  // that follow must not cause a read while the bar is hidden.
  rig.Model.Totals[{0, 1}] = 1001;
  rig.Model.Refresh();
  rig.Window.resize(420, 310);
  rig.Settle();
  EXPECT_EQ(rig.Model.TotalReads, 0);
  // Shown again, the bar shows the rows as they are now.
  rig.Header->SetTotalValueBarWanted(true);
  rig.Header->UpdateValueBarVisibility();
  rig.Settle();
  EXPECT_EQ(rig.Cell(totals, 1), Util_FormatInt64Grouped(kRows * (kRows + 1) / 2 + 1000, true, false));
}

TEST(FilterHeader, UpDownBetweenTreeAndBars) {
  HeaderRig rig;
  rig.View->setFocus();
  // Only the first row leads up into the bar, and the current column decides which filter cell
  // opens.
  rig.View->setCurrentIndex(rig.Proxy->index(0, 1));
  QTest::keyClick(rig.View, Qt::Key_Up);
  ASSERT_NE(rig.Editor(), nullptr);
  EXPECT_EQ(rig.Header->GetFilterBar()->currentColumn(), 1);
  // Up inside the bar stays there; Down leaves it for the tree.
  QTest::keyClick(rig.Editor(), Qt::Key_Up);
  EXPECT_NE(rig.Editor(), nullptr);
  QTest::keyClick(rig.Editor(), Qt::Key_Down);
  rig.Settle();
  EXPECT_TRUE(rig.View->hasFocus());
  // Up on a row below the first moves inside the tree.
  rig.View->setCurrentIndex(rig.Proxy->index(3, 1));
  QTest::keyClick(rig.View, Qt::Key_Up);
  EXPECT_EQ(rig.View->currentIndex().row(), 2);
  EXPECT_TRUE(rig.View->hasFocus());
}

TEST(FilterHeader, SetFilterOpensTheDialogAfterTheMenuForTheColumnUnderTheMouse) {
  HeaderRig rig;
  QTableWidget* bar = rig.Header->GetFilterBar();
  const QRect cell = bar->visualItemRect(bar->item(0, 1));
  QCursor::setPos(bar->viewport()->mapToGlobal(cell.center()));
  // The tree takes the focus first, so that giving it to the bar is a real change of focus.
  rig.View->setFocus();
  bar->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(rig.Header->GetCurrentFilterColumn(), 1);

  bool openedDuringTrigger = false;
  COLUMN_FILTER seen;
  // The slot runs inside trigger(), so it records whether a dialog already exists at that moment.
  // The two checks below cover the time during the trigger and right after it.
  QObject::connect(rig.Header->GetSetFilterAction(), &QAction::triggered,
                   [&] { openedDuringTrigger = rig.Header->GetOpenDialog() != nullptr; });
  rig.Header->GetSetFilterAction()->trigger();
  EXPECT_FALSE(openedDuringTrigger);
  EXPECT_EQ(rig.Header->GetOpenDialog(), nullptr);

  // Answer the dialog once it runs.
  QTimer poll;
  // The timer ticks while Settle() processes events and fills in the dialog from there. The lambda
  // refers to seen, which is declared before the timer and so outlives it.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    CFilterHeaderDialog* dialog = rig.Header->GetOpenDialog();
    if (!dialog || !dialog->isVisible()) return;
    // Stopped before the dialog is touched, so that no later tick answers it a second time.
    poll.stop();
    dialog->GetLineEditMin()->setText(QStringLiteral("3"));
    dialog->GetLineEditMax()->setText(QStringLiteral("6"));
    // Read before the click, since accepting may end the dialog.
    seen = dialog->GetFilter();
    dialog->GetButton(QDialogButtonBox::Ok)->click();
  });
  poll.start(5);
  rig.Settle();
  EXPECT_EQ(seen.Text, QStringLiteral("3-6"));
  const COLUMN_FILTER stored = rig.Proxy->GetColumnFilter(1);
  EXPECT_TRUE(stored.Active);
  EXPECT_EQ(stored.Text, QStringLiteral("3-6"));
  EXPECT_EQ(stored.Low, 3);
  EXPECT_EQ(stored.High, 6);
  // Sizes 3 to 6 make four rows, both bounds included. ApplyFilters() is not called here, so
  // accepting the dialog has to lead to the refiltering.
  EXPECT_EQ(rig.Proxy->rowCount(), 4);
}

TEST(FilterDialog, FieldCases) {
  struct Case {
    const char* Name;
    COLUMN_FILTER Given;
    QString ShownMin, ShownMax;  // after SetFilter
    QString TypeMin, TypeMax;    // then typed (null: leave)
    bool Valid;
    bool Active;
    QString Text;  // of GetFilter
    double Low, High;
  };
  auto numeric = [](int format, int flags, bool active, double low, double high) {
    COLUMN_FILTER f;
    f.Numeric = 1;
    f.Format = format;
    f.Flags = flags;
    f.Active = active;
    f.Low = low;
    f.High = high;
    return f;
  };
  const QString null;
  // DBL_MAX and its negative stand for an absent bound and show as an empty field. Typed numbers
  // follow C prefixes even when the format is 10: 0x10 is 16 and 010 is 8, while the filter text
  // keeps the spelling as typed.
  const Case cases[] = {
      {"hex bound shown", numeric(16, 0, true, 16, 255), "10", "ff", null, null, true, true, "10-ff", 16,
       255},
      {"float bound shown", numeric(0, COLUMN_FLOAT, true, 0.5, DBL_MAX), "0.5", "", null, null, true, true,
       ">=0.5", 0.5, DBL_MAX},
      {"inactive shows nothing", numeric(10, 0, false, 1, 2), "", "", null, null, true, false, QString(),
       -DBL_MAX, DBL_MAX},
      {"absent bounds empty", numeric(10, 0, true, -DBL_MAX, DBL_MAX), "", "", null, null, true, false,
       QString(), -DBL_MAX, DBL_MAX},
      {"0x10 read as 16", numeric(10, 0, false, 0, 0), "", "", "0x10", "", true, true, ">=0x10", 16, DBL_MAX},
      {"010 read as 8", numeric(10, 0, false, 0, 0), "", "", "", "010", true, true, "<=010", -DBL_MAX, 8},
      {"min 10 max 20", numeric(10, 0, false, 0, 0), "", "", "10", "20", true, true, "10-20", 10, 20},
      {"abc in min disables OK", numeric(10, 0, false, 0, 0), "", "", "abc", "", false, true, ">=abc", 0,
       DBL_MAX},
      {"abc in max disables OK", numeric(10, 0, false, 0, 0), "", "", "", "abc", false, true, "<=abc",
       -DBL_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CFilterHeaderDialog dialog(nullptr);
    // textChanged also fires for setText(), which the cases use in place of keys. It is connected
    // before SetFilter() so that the slot sees the given texts as well as the typed ones.
    QObject::connect(dialog.GetLineEditMin(), &QLineEdit::textChanged, &dialog,
                     &CFilterHeaderDialog::OnEditBoxTextChanged);
    QObject::connect(dialog.GetLineEditMax(), &QLineEdit::textChanged, &dialog,
                     &CFilterHeaderDialog::OnEditBoxTextChanged);
    dialog.SetFilter(c.Given);
    EXPECT_EQ(dialog.GetStackedWidget()->currentIndex(), 0);
    EXPECT_EQ(dialog.GetLineEditMin()->text(), c.ShownMin);
    EXPECT_EQ(dialog.GetLineEditMax()->text(), c.ShownMax);
    if (!c.TypeMin.isNull()) dialog.GetLineEditMin()->setText(c.TypeMin);
    if (!c.TypeMax.isNull()) dialog.GetLineEditMax()->setText(c.TypeMax);
    EXPECT_EQ(dialog.IsInputValid(), c.Valid);
    EXPECT_EQ(dialog.GetButton(QDialogButtonBox::Ok)->isEnabled(), c.Valid);
    // For invalid input only the validity and the OK button are checked; the result values listed
    // in those cases are not compared.
    if (!c.Valid) continue;
    const COLUMN_FILTER result = dialog.GetFilter();
    EXPECT_EQ(result.Active, c.Active);
    EXPECT_EQ(result.Text, c.Text);
    // QString treats null and empty as equal, so the comparison above cannot tell that an inactive
    // filter returns a null text.
    EXPECT_EQ(result.Text.isNull(), c.Text.isNull());
    EXPECT_EQ(result.Low, c.Low);
    EXPECT_EQ(result.High, c.High);
    EXPECT_EQ(result.Format, c.Given.Format);
  }
  // The substring page returns its text as typed, even an empty one, always active.
  for (const QString& text : {QStringLiteral("Abc"), QString()}) {
    CFilterHeaderDialog dialog(nullptr);
    COLUMN_FILTER f;
    f.Numeric = 0;
    f.Text = QStringLiteral("old");
    dialog.SetFilter(f);
    // Numeric picks the page: 0 for the numeric bounds, 1 for the substring field.
    EXPECT_EQ(dialog.GetStackedWidget()->currentIndex(), 1);
    EXPECT_EQ(dialog.GetLineEditFilterText()->text(), QStringLiteral("old"));
    dialog.GetLineEditFilterText()->setText(text);
    EXPECT_TRUE(dialog.IsInputValid());
    const COLUMN_FILTER result = dialog.GetFilter();
    EXPECT_TRUE(result.Active);
    EXPECT_EQ(result.Text, text);
  }
}
