// The model-view window's column fitting and header menu, its keyboard and mouse input, the drag of an
// item's text and the placing of context menus, off screen; and the device list's filter header.
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include "foundation/sys_var_ids.h"
#include "model_view_fixture.h"
#include "project/sys_var.h"
#include "ui/dialogs/settings/util_filter_header.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/table_header.h"

namespace {

const QStringList kHeaders{QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Type")};

// Records what the base announces and which columns it fits.
class CInputWindow : public CTestModelViewWindow {
 public:
  // Passes the three shared headers on, so the fixture's model has columns 0 to 2 and column 2,
  // "Type", is the last one in the expectations below.
  explicit CInputWindow(const QString& name, bool filterHeader = false)
      : CTestModelViewWindow(name, kHeaders, filterHeader) {}

  // Records the column before the base runs, so the list holds the calls in order, repeats
  // included. A test clears it just before the step it checks, because showing or filling the
  // window may fit columns too.
  void ResizeColumnToContents(int column) override {
    fitted.append(column);
    CModelViewWindow::ResizeColumnToContents(column);
  }
  // The index is noted and the base still runs, so the window reacts as usual while the test
  // counts the announcements.
  void OnItemClicked(QModelIndex index) override {
    clicked.append(index);
    CModelViewWindow::OnItemClicked(index);
  }
  // Activation stops here: the base is not called, so a double-click or Return leaves nothing
  // behind but this entry.
  void OnItemActivated(QModelIndex index) override { activated.append(index); }
  QDrag* CreateDragObject(QModelIndex index) override {
    QDrag* drag = CModelViewWindow::CreateDragObject(index);
    dragTexts.append(drag && drag->mimeData() ? drag->mimeData()->text() : QStringLiteral("<none>"));
    return drag;
  }
  // Recording the position without calling the base keeps a popup from opening, so a test can ask
  // for several menus in a row without one waiting to be closed.
  void OnContextMenuRequested(QPoint pos) override { itemMenus.append(pos); }
  void OnHeaderContextMenuRequested(QPoint pos) override {
    headerMenus.append(pos);
    if (runHeaderMenu) CModelViewWindow::OnHeaderContextMenuRequested(pos);
  }

  // Gives an index of the model the view itself holds, which is what calls such as expand,
  // visualRect and setCurrentIndex need. The recorded clicks and activations are compared with
  // indexes of w.model instead; the two kinds must not be mixed.
  QModelIndex ViewIndex(int row, int column = 0, QModelIndex parent = QModelIndex()) {
    return view->model()->index(row, column, parent);
  }
  // Reads back the width that a column fit stored in the model's header data. Without a stored
  // size the variant converts to an invalid QSize and the result is -1, so a fit that never
  // happened cannot pass for a width.
  int SizeHint(int column) {
    return model->headerData(column, Qt::Horizontal, Qt::SizeHintRole).toSize().width();
  }

  QList<int> fitted;
  QList<QModelIndex> clicked;
  QList<QModelIndex> activated;
  QStringList dragTexts;
  QList<QPoint> itemMenus;
  QList<QPoint> headerMenus;
  bool runHeaderMenu = false;
};

// A row whose first cell is "nofit" refuses the column fit on expand through its role.
class CFitRoleModel : public CRequestingModel {
 public:
  using CRequestingModel::CRequestingModel;
  // The refusal depends on the first cell of the row, whichever column is asked about. Other roles
  // and rows go to the base, and value(0) yields an empty value for a row without cells.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (role == ROLE_FIT_ON_EXPAND && index.isValid() &&
        Node(index)->Cells.value(0) == QStringLiteral("nofit"))
      return false;
    return CRequestingModel::data(index, role);
  }
};

// The number is padded to two digits, so row 5 is "row05" and text order equals row order for up
// to 100 rows. With more, "row100" would sort before "row11" and row numbers would no longer match
// the names in a sorted view.
std::unique_ptr<FakeRow> FlatRows(int count) {
  auto root = std::make_unique<FakeRow>();
  for (int i = 0; i < count; ++i)
    root->Add({QStringLiteral("row%1").arg(i, 2, 10, QLatin1Char('0')), "1", "int"});
  return root;
}

// A: A1, A2 (collapsed parent); B (top-level leaf).
std::unique_ptr<FakeRow> SmallTree() {
  auto root = std::make_unique<FakeRow>();
  // Add returns the new row, which is how children are hung below it; chained calls therefore go
  // one level deeper each time.
  FakeRow* a = root->Add({"A", "1", "struct"});
  a->Add({"A1", "2", "int"});
  a->Add({"A2", "3", "int"});
  root->Add({"B", "4", "int"});
  return root;
}

// Delivers a key press without a release, and synchronously, so the effect can be checked on the
// next line. The text matters as well as the key: Qt's item views take the letters for their
// type-to-find search from the event's text.
void SendKey(QWidget* target, Qt::Key key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &press);
}

// The position is in the target's own coordinates, and item views get their mouse input through
// the viewport. The buttons argument follows Qt's convention of the state after the event: a press
// passes the left button, a release passes none. A move has no causing button, so whether one is
// held shows in buttons alone.
void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

// Runs fn on the next open popup menu, then closes it.
void OnNextMenu(std::function<void(QMenu*)> fn) {
  // Must be called before the menu opens. The timer fires once events are processed, which happens
  // inside the menu's own event loop while the opening call is still waiting. The lambda copies fn
  // because the parameter is gone by then.
  QTimer::singleShot(0, [fn] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // If no menu is the active popup at that moment, fn does not run; what it would have collected
    // stays empty and the caller's expectations fail.
    if (!menu) return;
    fn(menu);
    // Triggering an action from code does not close a menu, so this is what ends its loop and lets
    // the opening call return.
    menu->close();
  });
}

// Writes a system variable, which outlives the window under test. The tests set it back to 0
// before they check anything, so a failing assertion cannot leave it changed for the tests that
// follow.
void SetPref(int id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); }

}  // namespace

// ---- column fitting ---------------------------------------------------------------------------------------

TEST(ModelViewColumns, FitUsesCharacterCountsOfEveryDisplayedRowAndAMinimumWidth) {
  ModelViewTestApp();
  const QFont mono(QStringLiteral("DejaVu Sans Mono"), 10);
  Util_SetFont(FONT_ITEM_VALUE, mono, false);
  // In a monospaced font each digit has the same advance, so the expected width is simply the
  // character count times this value plus a fixed margin.
  const int digit = QFontMetrics(mono).horizontalAdvance(QLatin1Char('0'));

  CInputWindow w(QStringLiteral("Fit"));
  w.model->SetColumnFlags({COLUMN_TEXT, COLUMN_VALUE_FONT, COLUMN_TEXT});
  auto root = FlatRows(60);
  // The longest value lies far below the viewport.
  root->Children[55]->Cells[1] = QString(20, QLatin1Char('7'));
  // The model takes over the tree here, so later changes to cells go through the model's Root()
  // and need a Refresh().
  w.model->Reset(std::move(root));
  w.ShowOffscreen(500, 200);
  // At scroll value 0 in a window this low, row 55 is out of sight, so the next fit can find its
  // 20 digits only by looking beyond the viewport.
  ASSERT_EQ(w.view->verticalScrollBar()->value(), 0);

  w.ResizeColumnToContents(1);
  // With a digit 8 pixels wide this is 20 * 8 + 14 = 174, clear of the minimum of 100. The width
  // is stored as the size hint and also applied to the section.
  EXPECT_EQ(w.SizeHint(1), 20 * digit + 14);
  EXPECT_EQ(w.GetHeader()->sectionSize(1), 20 * digit + 14);
  w.ResizeColumnToContents(2);
  EXPECT_EQ(w.SizeHint(2), 100) << "short texts get the minimum width";

  // Scrolled down, rows above the viewport still count.
  w.model->Root()->Children[55]->Cells[1] = QStringLiteral("1");
  // Now the longest value sits near the top while row 55 is short, so a fit that started at the
  // first visible row would miss these 22 digits.
  w.model->Root()->Children[2]->Cells[1] = QString(22, QLatin1Char('7'));
  w.model->Refresh();
  ProcessEvents();
  w.ScrollToBottom();
  // The bar counts rows, so a value above 3 means that row 2 has left the viewport at the top.
  ASSERT_GT(w.view->verticalScrollBar()->value(), 3);
  w.ResizeColumnToContents(1);
  EXPECT_EQ(w.SizeHint(1), 22 * digit + 14);
}

TEST(ModelViewColumns, TheTreeColumnAddsTheIndentationOfDeepRows) {
  ModelViewTestApp();
  CInputWindow w(QStringLiteral("Indent"));
  const QString longName(30, QLatin1Char('n'));
  auto root = std::make_unique<FakeRow>();
  root->Add({"top", "1", "int"})->Add({"mid", "1", "int"})->Add({longName, "1", "int"});
  w.model->Reset(std::move(root));
  w.ShowOffscreen();
  // The long name is on the third level and is displayed only when both rows above it are
  // expanded.
  w.view->expandAll();
  ProcessEvents();
  // The deepest row has two ancestors, giving two steps of indentation; a decorated root adds one
  // more for the expanders of the top level.
  const int levels = w.view->rootIsDecorated() ? 3 : 2;
  w.ResizeColumnToContents(0);
  // With a decorated root, an indentation of 20 and an average character of 7 pixels, this is 3 *
  // 20 + 14 + 14 + 30 * 7 = 298.
  EXPECT_EQ(w.SizeHint(0), levels * w.view->indentation() + 14 + 14 + 30 * Util_GetAverageCharWidth());
}

TEST(ModelViewColumns, NarrowSectionsDividerDoubleClickAndExpandTriggerFits) {
  ModelViewTestApp();
  struct Case {
    int section0;
    bool fitsAll;
  };
  // The widths sit on both sides of the limit: 26 still triggers a fit of all columns, 27 does
  // not. 0 stands for a hidden section, whose size Qt reports as 0 and which must not count as too
  // narrow.
  for (const Case& c :
       {Case{20, true}, Case{1, true}, Case{26, true}, Case{0, false}, Case{27, false}, Case{150, false}}) {
    SCOPED_TRACE(c.section0);
    CInputWindow w(QStringLiteral("Narrow"));
    w.model->Reset(FlatRows(3));
    w.ShowOffscreen();
    // A stretched last section would take its width from the window; without stretching, the
    // sections keep the 120 pixels set next, and section 0 alone decides the case.
    w.GetHeader()->setStretchLastSection(false);
    for (int i = 0; i < 3; ++i) w.GetHeader()->resizeSection(i, 120);
    if (c.section0 == 0)
      w.GetHeader()->setSectionHidden(0, true);
    else
      w.GetHeader()->resizeSection(0, c.section0);
    w.fitted.clear();
    w.AdjustColumnWidths();
    // With a narrow section, each column is fitted once and the last one again, giving 0, 1, 2, 2.
    // Otherwise just the last column is fitted.
    EXPECT_EQ(w.fitted, c.fitsAll ? QList<int>({0, 1, 2, 2}) : QList<int>({2}));
  }

  CInputWindow w(QStringLiteral("Triggers"));
  // This model replaces the one the fixture created, but w.model still points to the old one. From
  // here on the rows must be reached through the view, as ViewIndex does.
  auto* model = new CFitRoleModel(w.view, kHeaders, QList<int>(3, COLUMN_TEXT));
  auto root = SmallTree();
  root->Add({"nofit", "5", "struct"})->Add({"child", "6", "int"});
  model->Reset(std::move(root));
  w.SetDataModel(model, nullptr);
  w.ShowOffscreen();
  w.fitted.clear();
  emit w.GetHeader()->sectionHandleDoubleClicked(1);
  EXPECT_EQ(w.fitted, QList<int>({1}));

  w.fitted.clear();
  w.view->expand(w.ViewIndex(0));
  EXPECT_TRUE(w.fitted.isEmpty()) << "the preference is off";
  // Expanding a row that is already open emits nothing, so it has to be collapsed before the same
  // step can be tried with the preference on.
  w.view->collapse(w.ViewIndex(0));
  w.SetPreference(PREF_RESIZE_COL_ON_EXPAND, 1);
  w.view->expand(w.ViewIndex(0));
  EXPECT_EQ(w.fitted, QList<int>({0}));
  w.fitted.clear();
  // Row 2 is "nofit". It has a child, so it really expands, and the preference is still on; the
  // empty list therefore comes from the role.
  w.view->expand(w.ViewIndex(2));
  EXPECT_TRUE(w.fitted.isEmpty()) << "the row's role says no";
  w.SetPreference(PREF_RESIZE_COL_ON_EXPAND, 0);
}

// ---- header menu ------------------------------------------------------------------------------------------

TEST(ModelViewHeaderMenu, PooledSeparatorAndBarTogglesFollowThePreferences) {
  ModelViewTestApp();
  CInputWindow w(QStringLiteral("Pool"));
  const QList<QAction*> first = w.GetHeaderMenuActions();
  const QList<QAction*> second = w.GetHeaderMenuActions();
  ASSERT_EQ(first.size(), 3);
  ASSERT_NE(first[0], nullptr);
  EXPECT_TRUE(first[0]->isSeparator());
  EXPECT_EQ(first[0], second[0]) << "the same separator on every call";
  EXPECT_EQ(first[1], w.GetFormAction(QStringLiteral("actionToggleFilterBar")));
  EXPECT_EQ(first[2], w.GetFormAction(QStringLiteral("actionToggleTotalValueBar")));

  struct Case {
    int pref;
    int nullEntry;
  };
  // A disabled bar leaves a null at its place, and the other entries keep their positions. As the
  // toggles are at 1 and 2, 3 - nullEntry names the other one: 3 - 1 = 2 and 3 - 2 = 1.
  for (const Case& c : {Case{PREF_FILTER_BARS_DISABLED, 1}, Case{PREF_TOTAL_VALUE_BARS_DISABLED, 2}}) {
    SetPref(c.pref, 1);
    const QList<QAction*> actions = w.GetHeaderMenuActions();
    SetPref(c.pref, 0);
    EXPECT_EQ(actions[c.nullEntry], nullptr);
    EXPECT_NE(actions[3 - c.nullEntry], nullptr);
  }

  // The concrete windows end their menus with them; null entries add nothing.
  SetPref(PREF_FILTER_BARS_DISABLED, 1);
  QMenu menu;
  menu.addAction(QStringLiteral("&Copy"));
  w.AddHeaderActionsToMenu(&menu);
  SetPref(PREF_FILTER_BARS_DISABLED, 0);
  // Copy, the separator and the remaining toggle make three; the null for the filter bar was
  // skipped.
  ASSERT_EQ(menu.actions().size(), 3);
  EXPECT_TRUE(menu.actions()[1]->isSeparator());
  EXPECT_EQ(menu.actions()[2]->text(), QStringLiteral("&Total Value Bar"));
  // Copy was added without an icon, so the one found here was set during AddHeaderActionsToMenu,
  // which also works on entries already in the menu.
  EXPECT_FALSE(menu.actions()[0]->icon().isNull());
}

TEST(ModelViewHeaderMenu, ColumnEntriesHideAColumnAndFitTheNewLastOne) {
  ModelViewTestApp();
  CInputWindow w(QStringLiteral("ColumnMenu"));
  w.model->Reset(FlatRows(3));
  w.ShowOffscreen();
  auto* header = qobject_cast<CTableHeader*>(w.GetHeader());
  ASSERT_NE(header, nullptr);
  // Barring column 1 takes it out of the menu but leaves it on screen, which is why it can become
  // the last visible column below.
  w.SetColumnAvailable(1, false);
  QSignalSpy visibility(header, &CTableHeader::SectionVisibilityChanged);

  QStringList texts;
  bool flagWhileOpen = false;
  w.fitted.clear();
  OnNextMenu([&](QMenu* menu) {
    flagWhileOpen = CPopupMenu::s_bMenuOpen;
    for (QAction* a : menu->actions()) texts.append(a->isSeparator() ? QStringLiteral("|") : a->text());
    menu->actions()[1]->trigger();  // "Type", checked: hides it
  });
  // The qualified call bypasses the recording override and runs the real menu. It returns only
  // after the handler set up above has closed the popup, so the results can be read straight away.
  w.CModelViewWindow::OnHeaderContextMenuRequested(QPoint(5, 5));
  EXPECT_EQ(texts, QStringList({"Name", "Type", "|", "|", "&Filter Bar", "&Total Value Bar"}))
      << "the barred column is not offered; the pooled separator follows the plain one";
  EXPECT_TRUE(flagWhileOpen);
  EXPECT_FALSE(CPopupMenu::s_bMenuOpen);
  EXPECT_TRUE(header->isSectionHidden(2));
  ASSERT_EQ(visibility.size(), 1);
  EXPECT_EQ(visibility[0], QVariantList({2, false}));
  EXPECT_EQ(w.fitted, QList<int>({2, 1})) << "the hidden column, then the new last visible one";

  // Hide Name through its entry too; Value is barred but shown, so it stays as the last column.
  header->setSectionHidden(1, true);
  // Columns 1 and 2 are hidden by now, which leaves column 0 as the last one. The request is
  // refused without a signal, so the count stays at the 1 from hiding "Type".
  w.SetColumnVisible(0, false, false);
  EXPECT_FALSE(header->isSectionHidden(0)) << "the last visible column cannot be hidden";
  EXPECT_EQ(visibility.size(), 1);
}

// ---- keys -------------------------------------------------------------------------------------------------

TEST(ModelViewKeys, PlusAndMinusExpandCollapseAndMoveTheCurrentRow) {
  ModelViewTestApp();
  struct Case {
    const char* name;
    Qt::Key key;
    QList<int> currentPath;  // row numbers, top level first
    // Both flags describe row A, whichever row is current when the key arrives.
    bool expandedBefore;
    bool expandedAfter;
    QList<int> pathAfter;
    int announcements;
  };
  // Minus on leaf A2 does two things in one press: A becomes the current row and is collapsed,
  // with a single announcement. B has no parent row to move to, so there the key changes nothing.
  const Case cases[] = {
      {"plus on a leaf", Qt::Key_Plus, {0, 0}, true, true, {0, 0}, 0},
      {"plus on a collapsed parent", Qt::Key_Plus, {0}, false, true, {0}, 1},
      {"minus on an expanded parent", Qt::Key_Minus, {0}, true, false, {0}, 1},
      {"minus on a leaf", Qt::Key_Minus, {0, 1}, true, false, {0}, 1},
      {"minus on a collapsed parent", Qt::Key_Minus, {0}, false, false, {0}, 0},
      {"minus on a top-level leaf", Qt::Key_Minus, {1}, true, true, {1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CInputWindow w(QStringLiteral("Keys"));
    w.model->Reset(SmallTree());
    w.ShowOffscreen();
    const QModelIndex parent = w.ViewIndex(0);
    if (c.expandedBefore) w.view->expand(parent);
    QModelIndex current = w.ViewIndex(c.currentPath[0]);
    if (c.currentPath.size() > 1) current = w.ViewIndex(c.currentPath[1], 0, current);
    w.view->setCurrentIndex(current);
    // Making a row current can announce it as well, so the list is emptied to count only what the
    // key causes.
    w.clicked.clear();
    SendKey(w.view, c.key, c.key == Qt::Key_Plus ? QStringLiteral("+") : QStringLiteral("-"));
    EXPECT_EQ(w.view->isExpanded(parent), c.expandedAfter);
    QModelIndex expected = w.ViewIndex(c.pathAfter[0]);
    if (c.pathAfter.size() > 1) expected = w.ViewIndex(c.pathAfter[1], 0, expected);
    EXPECT_EQ(w.view->currentIndex(), expected);
    EXPECT_EQ(w.clicked.size(), c.announcements);
    for (const QModelIndex& index : w.clicked) EXPECT_EQ(index.model(), w.model) << "the model's index";
  }
}

TEST(ModelViewKeys, ReturnActivatesAndPageKeysScrollByWholePages) {
  ModelViewTestApp();
  CInputWindow w(QStringLiteral("Pages"));
  w.model->Reset(FlatRows(80));
  w.ShowOffscreen(500, 200);
  const int perPage = w.GetRowsPerPage();
  ASSERT_GT(perPage, 2);
  QScrollBar* bar = w.view->verticalScrollBar();

  w.view->setCurrentIndex(w.ViewIndex(3));
  SendKey(w.view, Qt::Key_Return);
  ASSERT_EQ(w.activated.size(), 1);
  EXPECT_EQ(w.activated[0], w.model->index(3, 0));

  bar->setValue(20);
  // With no current row, the page keys can be judged by the scroll position alone.
  w.view->setCurrentIndex(QModelIndex());
  SendKey(w.view, Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), 20 + perPage);
  SendKey(w.view, Qt::Key_PageUp);
  // Page Up moves one row more than Page Down. With 6 rows per page the bar goes from 20 to 26 and
  // then back by 7 to 19.
  EXPECT_EQ(bar->value(), 20 - 1);
}

TEST(ModelViewKeys, AnArrowOnlyScrollsIntoViewAndALetterPutsTheRowAtTheTop) {
  ModelViewTestApp();
  CInputWindow w(QStringLiteral("Hints"));
  // Sorted by name: 40 "a" rows, "b" at row 40, then 40 "c" rows.
  auto root = FlatRows(80);
  // Replaces only the first letter, so "row00" becomes "aow00" and "row40" becomes "cow40"; the
  // order within each group is kept.
  for (int i = 0; i < 80; ++i) root->Children[i]->Cells[0][0] = i < 40 ? QLatin1Char('a') : QLatin1Char('c');
  root->Add({"b", "1", "int"});
  w.model->Reset(std::move(root));
  w.ShowOffscreen(500, 200);
  QScrollBar* bar = w.view->verticalScrollBar();
  const int perPage = w.GetRowsPerPage();
  bar->setValue(0);
  w.view->setCurrentIndex(w.ViewIndex(perPage - 1));
  // Selecting the row may already have scrolled, so the bar is put back to the top. The current
  // row is then the last on the page and Down steps just past it.
  bar->setValue(0);
  SendKey(w.view, Qt::Key_Down);
  EXPECT_EQ(w.view->currentIndex().row(), perPage);
  EXPECT_LE(bar->value(), 2) << "scrolled just far enough";
  SendKey(w.view, Qt::Key_B, QStringLiteral("b"));
  EXPECT_EQ(w.view->currentIndex().data().toString(), QStringLiteral("b"));
  // The bar counts rows, so a value equal to the row number, 40 here, means that this row is the
  // first one shown. The 40 rows after it leave enough range to scroll that far.
  EXPECT_EQ(bar->value(), w.view->currentIndex().row()) << "the row found by typing is at the top";
}

// ---- mouse and drag ---------------------------------------------------------------------------------------

TEST(ModelViewMouse, APressAnnouncesOnceAndADoubleClickOnTheExpanderDoesNotActivate) {
  ModelViewTestApp();
  CInputWindow w(QStringLiteral("Mouse"));
  w.model->Reset(SmallTree());
  w.ShowOffscreen();
  QWidget* viewport = w.view->viewport();
  w.view->setCurrentIndex(w.ViewIndex(1));
  w.clicked.clear();

  // B is already current, so this press changes no selection and the announcement must come from
  // the press itself.
  const QPoint onB = w.view->visualRect(w.ViewIndex(1)).center();
  SendMouse(viewport, QEvent::MouseButtonPress, onB, Qt::LeftButton);
  SendMouse(viewport, QEvent::MouseButtonRelease, onB, Qt::NoButton);
  ASSERT_EQ(w.clicked.size(), 1) << "the current row again";
  EXPECT_EQ(w.clicked[0], w.model->index(1, 0));

  // Here the press does change the selection. Were the press and the change both announced, there
  // would be two new entries instead of one. The recorded index keeps the clicked column, 1.
  const QPoint onA = w.view->visualRect(w.ViewIndex(0, 1)).center();
  SendMouse(viewport, QEvent::MouseButtonPress, onA, Qt::LeftButton);
  SendMouse(viewport, QEvent::MouseButtonRelease, onA, Qt::NoButton);
  ASSERT_EQ(w.clicked.size(), 2) << "another row, through the selection change only";
  EXPECT_EQ(w.clicked[1], w.model->index(0, 1));

  const QRect cell = w.view->visualRect(w.ViewIndex(0));
  ASSERT_GT(cell.left(), 2);
  // Two pixels left of the cell lies the branch area where the tree draws the expander of A,
  // outside the item itself.
  const QPoint expander(cell.left() - 2, cell.center().y());
  SendMouse(viewport, QEvent::MouseButtonDblClick, expander, Qt::LeftButton);
  EXPECT_TRUE(w.activated.isEmpty());
  SendMouse(viewport, QEvent::MouseButtonDblClick, cell.center(), Qt::LeftButton);
  ASSERT_EQ(w.activated.size(), 1);
  EXPECT_EQ(w.activated[0], w.model->index(0, 0));
}

TEST(ModelViewMouse, ADragStartsAtTheStartDragDistanceWithTheDisplayText) {
  ModelViewTestApp();
  QApplication::setStartDragDistance(30);
  CInputWindow w(QStringLiteral("Drag"));
  w.model->Reset(FlatRows(3));
  w.ShowOffscreen();
  QWidget* viewport = w.view->viewport();
  const QPoint press = w.view->visualRect(w.ViewIndex(1)).center();
  SendMouse(viewport, QEvent::MouseButtonPress, press, Qt::LeftButton);
  // The distance is the sum of both offsets: 20 + 9 = 29 falls one short of 30.
  SendMouse(viewport, QEvent::MouseMove, press + QPoint(20, 9), Qt::LeftButton);
  EXPECT_TRUE(w.dragTexts.isEmpty()) << "29 pixels";
  SendMouse(viewport, QEvent::MouseMove, press + QPoint(40, 0), Qt::NoButton);
  EXPECT_TRUE(w.dragTexts.isEmpty()) << "no button held";
  // 20 + 10 reaches 30 exactly and starts the drag, although the straight-line distance is only
  // about 22. The move before it was 40 away but had no button down.
  SendMouse(viewport, QEvent::MouseMove, press + QPoint(20, -10), Qt::LeftButton);
  EXPECT_EQ(w.dragTexts, QStringList({QStringLiteral("row01")})) << "30 pixels, Manhattan length";
}

// ---- context menus ----------------------------------------------------------------------------------------

TEST(ModelViewContextMenu, KeyboardMenusOpenUnderTheCurrentRowAndAreasChooseTheMenu) {
  ModelViewTestApp();
  CInputWindow w(QStringLiteral("Context"));
  w.model->Reset(FlatRows(40));
  w.ShowOffscreen(500, 200);
  QWidget* viewport = w.view->viewport();
  const QPoint mouseGlobal = viewport->mapToGlobal(QPoint(40, 30));

  QContextMenuEvent noCurrent(QContextMenuEvent::Keyboard, QPoint(40, 30), mouseGlobal);
  // Without a current row there is nothing to open the menu under, so the position carried by the
  // event is used, converted to window coordinates.
  EXPECT_EQ(w.GetContextMenuPos(&noCurrent), w.mapFromGlobal(mouseGlobal));
  w.view->setCurrentIndex(w.ViewIndex(2));
  const int bottom = viewport->mapTo(&w, w.view->visualRect(w.ViewIndex(2)).bottomLeft()).y();
  // The same event now gives another answer because a row is current: x is fixed at 5 and y is the
  // row's lower edge, both in window coordinates.
  EXPECT_EQ(w.GetContextMenuPos(&noCurrent), QPoint(5, bottom));
  QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(40, 30), mouseGlobal);
  EXPECT_EQ(w.GetContextMenuPos(&byMouse), w.mapFromGlobal(mouseGlobal));

  // Through the window's event filter: a menu-key press on the rows opens the item menu under the row.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), viewport->mapToGlobal(QPoint(0, 0)));
  QCoreApplication::sendEvent(viewport, &key);
  ASSERT_EQ(w.itemMenus.size(), 1);
  // The handler gets viewport coordinates, so the viewport's origin in the window is subtracted
  // from the 5, and y is the row's bottom as the view reports it.
  EXPECT_EQ(w.itemMenus[0],
            QPoint(5 - viewport->mapTo(&w, QPoint(0, 0)).x(), w.view->visualRect(w.ViewIndex(2)).bottom()));

  w.itemMenus.clear();
  const QPoint headerOrigin = w.GetHeader()->mapTo(&w, QPoint(0, 0));
  const QPoint viewportOrigin = viewport->mapTo(&w, QPoint(0, 0));
  // ShowContextMenu takes window coordinates and passes them on relative to the area that was hit,
  // so both calls arrive as (10, 3), one in each list.
  w.ShowContextMenu(headerOrigin + QPoint(10, 3));
  w.ShowContextMenu(viewportOrigin + QPoint(10, 3));
  w.ShowContextMenu(w.view->verticalScrollBar()->mapTo(&w, QPoint(2, 20)));
  EXPECT_EQ(w.headerMenus, QList<QPoint>({QPoint(10, 3)}));
  EXPECT_EQ(w.itemMenus, QList<QPoint>({QPoint(10, 3)})) << "nothing on the scroll bar";

  // No menu at all while a cell editor is open.
  w.model->setHeaderData(0, Qt::Horizontal, true, Qt::EditRole);
  w.view->edit(w.ViewIndex(2), QAbstractItemView::AllEditTriggers, nullptr);
  // The check applies only if an editor did open. The count then stays at the 1 left by the
  // viewport call above.
  if (w.view->IsEditing()) {
    w.ShowContextMenu(viewportOrigin + QPoint(10, 3));
    EXPECT_EQ(w.itemMenus.size(), 1);
  }
}

TEST(ModelViewContextMenu, DisplayFormatSubmenusInOrder) {
  ModelViewTestApp();
  CInputWindow w(QStringLiteral("Formats"));
  QMenu menu;
  w.AddItemDisplayFormatMenu(QPoint(), &menu);
  // A null menu is accepted and adds nothing, so the first menu still has its two submenus.
  w.AddItemDisplayFormatMenu(QPoint(), nullptr);
  ASSERT_EQ(menu.actions().size(), 2);
  ASSERT_NE(menu.actions()[0]->menu(), nullptr);
  EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Displa&y As"));
  QStringList names;
  for (QAction* a : menu.actions()[0]->menu()->actions()) names.append(a->objectName());
  EXPECT_EQ(names, QStringList({"actionDisplayAsDefault", "actionDisplayAsHex", "actionDisplayAsDec",
                                "actionDisplayAsBinary", "actionDisplayAsChar"}));
  EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Display &All As"));
}

// ---- the device list's filter header ----------------------------------------------------------------------

namespace {

struct FilterList {
  FilterList() {
    model.setColumnCount(4);
    model.setRowCount(3);
    for (int c = 0; c < 4; ++c) model.setHeaderData(c, Qt::Horizontal, QStringLiteral("Col%1").arg(c));
    header = new UtilFilterHeader(&view, 4, {2});
    header->setStretchLastSection(true);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    view.resize(600, 300);
    view.show();
    ProcessEvents();
  }
  // Toggles a column through its entry of the header's own menu.
  void Toggle(int column, bool show) {
    // The caller owns the returned menu, which is freed when Toggle ends. It must not be null
    // here, so the column part or the filter part of the menu has to be enabled.
    std::unique_ptr<QMenu> menu(header->BuildContextMenu());
    // Entries are matched by the logical column in their data, so moved sections are still found.
    // setChecked signals only on a change, which makes showing a visible column a step without
    // effect.
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->data().isValid() && a->data().toInt() == column &&
          a != header->GetFilterAction())
        a->setChecked(show);
  }
  // Members are destroyed in reverse order, so the view goes before the model it displays. The
  // header needs no delete, as setHorizontalHeader hands it to the view.
  QStandardItemModel model;
  QTableView view;
  UtilFilterHeader* header = nullptr;
};

}  // namespace

TEST(UtilFilterHeader, ShowHideAndMoveKeepTheLastVisiblePosition) {
  ModelViewTestApp();
  struct Step {
    char op;  // 'h' hide, 's' show, 'm' move (a from visual, b to visual)
    // A logical column for hide and show, where b is unused, but a visual position for a move. The
    // two differ as soon as a section has been moved.
    int a;
    int b;
  };
  struct Case {
    const char* name;
    QList<Step> steps;
    // A visual position counted from 0, not a logical column.
    int last;
    int visible;
  };
  // In "past a hidden one", column 2 is hidden and visual 3 moves to 1, so the order becomes 0, 3,
  // 1, 2 with the hidden one at the end: last is 2 with 3 visible. Hiding the only visible column
  // is refused, so that case ends like the one before it.
  const QList<Case> cases = {
      {"hide the rightmost", {{'h', 3, 0}}, 2, 3},
      {"hide all but the first", {{'h', 3, 0}, {'h', 2, 0}, {'h', 1, 0}}, 0, 1},
      {"hide the only visible one", {{'h', 3, 0}, {'h', 2, 0}, {'h', 1, 0}, {'h', 0, 0}}, 0, 1},
      {"hide a middle one", {{'h', 1, 0}}, 3, 3},
      {"show again", {{'h', 3, 0}, {'s', 3, 0}}, 3, 4},
      {"show a visible one", {{'s', 2, 0}}, 3, 4},
      {"move the rightmost left", {{'m', 3, 0}}, 3, 4},
      {"move the rightmost left past a hidden one", {{'h', 2, 0}, {'m', 3, 1}}, 2, 3},
      {"move a section to the far right", {{'m', 0, 3}}, 3, 4},
      {"move a hidden section across the rightmost", {{'h', 3, 0}, {'m', 3, 0}}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterList list;
    ASSERT_EQ(list.header->GetVisibleColumnCount(), 4);
    ASSERT_EQ(list.header->GetLastVisiblePos(), 3);
    for (const Step& s : c.steps) {
      if (s.op == 'm')
        list.header->moveSection(s.a, s.b);
      else
        list.Toggle(s.a, s.op == 's');
    }
    EXPECT_EQ(list.header->GetLastVisiblePos(), c.last);
    EXPECT_EQ(list.header->GetVisibleColumnCount(), c.visible);
    EXPECT_FALSE(list.header->isSectionHidden(list.header->logicalIndex(c.last)));
  }
}

// The text in the column's filter editor, as a user leaves it there.
static void TypeInFilterEditor(UtilFilterHeader* header, int column, const QString& text) {
  // An editor is one kind or the other, so at most one cast succeeds, and a null editor passes
  // through without effect. setEditText changes a combo box only if it is editable.
  QWidget* editor = header->GetEditor(column);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(text);
  if (auto* combo = qobject_cast<QComboBox*>(editor)) combo->setEditText(text);
}

TEST(UtilFilterHeader, FilterToggleKeepsTextsGivesSpaceBackAndEveryEditSignalsOnce) {
  ModelViewTestApp();
  FilterList list;
  UtilFilterHeader* header = list.header;
  QSignalSpy changed(header, &UtilFilterHeader::SignalFilterChanged);
  const int bare = header->sizeHint().height();

  header->GetFilterAction()->setChecked(true);
  ProcessEvents();
  EXPECT_TRUE(header->IsFilterShown());
  const int editorHeight = header->GetEditor(0)->sizeHint().height();
  // The header grows by one editor row plus its spacing: 24 pixels bare with editors of 22 and a
  // spacing of 2 would give 48.
  EXPECT_EQ(header->sizeHint().height(), bare + editorHeight + header->GetEditorSpacing());
  EXPECT_EQ(header->height(), header->sizeHint().height()) << "the list makes room";
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(header->GetEditor(c)->isVisible());

  // Every editor change signals once, line edits and combo boxes alike.
  TypeInFilterEditor(header, 0, QStringLiteral("STM32"));
  TypeInFilterEditor(header, 2, QStringLiteral("Cortex-M4"));
  EXPECT_EQ(changed.size(), 2);

  // The last visible editor reaches the viewport's right edge, also after hiding the last column.
  list.Toggle(3, false);
  ProcessEvents();
  // With column 3 hidden the last visible position is 2. It is a visual position, so it goes
  // through logicalIndex before an editor is looked up.
  QWidget* last = header->GetEditor(header->logicalIndex(header->GetLastVisiblePos()));
  EXPECT_EQ(last->geometry().right(), header->viewport()->geometry().right());
  EXPECT_FALSE(header->GetEditor(3)->isVisible());

  header->GetFilterAction()->setChecked(false);
  ProcessEvents();
  EXPECT_EQ(header->sizeHint().height(), bare);
  EXPECT_EQ(header->height(), bare) << "the space is given back";
  for (int c = 0; c < 4; ++c) EXPECT_FALSE(header->GetEditor(c)->isVisible());

  header->GetFilterAction()->setChecked(true);
  ProcessEvents();
  EXPECT_EQ(header->GetEditorText(0), QStringLiteral("STM32"));
  EXPECT_EQ(header->GetEditorText(2), QStringLiteral("Cortex-M4"));
  EXPECT_EQ(changed.size(), 2) << "toggling is no edit";

  // The menu offers every column and the filter; without either part it is empty and not shown.
  std::unique_ptr<QMenu> menu(header->BuildContextMenu());
  // Four column entries come first, at 0 to 3, and the filter toggle is last at 5. The hidden
  // column stays listed, unchecked, so it can be brought back.
  ASSERT_EQ(menu->actions().size(), 6);
  EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Col3"));
  EXPECT_FALSE(menu->actions()[3]->isChecked());
  EXPECT_EQ(menu->actions()[5], header->GetFilterAction());
  header->SetColumnMenuEnabled(false);
  header->SetFilterMenuEnabled(false);
  // With both parts off the result is null, not an empty menu, so a caller has to test it before
  // use.
  EXPECT_EQ(header->BuildContextMenu(), nullptr);
}
