#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <memory>

#include "foundation/file_types.h"
#include "source_view_stand_in.h"
#include "test_app.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/doc_tab_widget.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Reads the paths from the item data in row order, because the visible text need not be the path.
QStringList ListedPaths(const CDocTabWidget& switcher) {
  QStringList paths;
  for (int row = 0; row < switcher.GetListWidget()->count(); ++row)
    paths << switcher.GetListWidget()->item(row)->data(CDocTabWidget::PATH_ROLE).toString();
  return paths;
}

// A key event as the keyboard sends it while Ctrl stays held: no release of Ctrl follows.
void KeyWithCtrlHeld(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers extra = Qt::NoModifier) {
  // QTest::keyClick with a modifier would also send the modifier's own press and release, and the
  // release would pick the current row and close the panel.
  QTest::simulateEvent(widget, true, key, Qt::ControlModifier | extra, QString(), false);
  QTest::simulateEvent(widget, false, key, Qt::ControlModifier | extra, QString(), false);
}

// The switcher as the source view creates and feeds it, over its editor area.
class SwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.editor.resize(800, 600);
    view.editor.show();
  }
  void Open(const QStringList& paths) {
    for (const QString& path : paths) view.OpenDocument(path);
  }
  StandInSourceView view;
  CDocTabWidget* const switcher = view.switcher;
};

TEST_F(SwitcherTest, ListKeepsActiveFirstAndPreviousSecond) {
  struct Step {
    char op;  // o opened, a activated, c closed
    const char* path;
    QStringList expected;
  };
  // Opening appends a path at the end and activating moves it to the front. From b.h, a.c, c.s,
  // activating c.s gives c.s, b.h, a.c, and activating a.c then gives a.c, c.s, b.h, so the second
  // row holds the document active before. Closing a path that is not listed changes nothing.
  const Step steps[] = {
      {'o', "/src/a.c", {"/src/a.c"}},
      {'a', "/src/a.c", {"/src/a.c"}},
      {'o', "/src/b.h", {"/src/a.c", "/src/b.h"}},
      {'a', "/src/b.h", {"/src/b.h", "/src/a.c"}},
      {'o', "/src/c.s", {"/src/b.h", "/src/a.c", "/src/c.s"}},
      {'a', "/src/c.s", {"/src/c.s", "/src/b.h", "/src/a.c"}},
      {'a', "/src/a.c", {"/src/a.c", "/src/c.s", "/src/b.h"}},
      // Closing the active document: the view activates another, which comes first.
      {'c', "/src/a.c", {"/src/c.s", "/src/b.h"}},
      {'a', "/src/b.h", {"/src/b.h", "/src/c.s"}},
      {'c', "/src/unknown.c", {"/src/b.h", "/src/c.s"}},
      {'c', "/src/c.s", {"/src/b.h"}},
      {'c', "/src/b.h", {}},
  };
  for (const Step& step : steps) {
    const QString path = QString::fromLatin1(step.path);
    if (step.op == 'o') switcher->OnDocumentOpened(path);
    if (step.op == 'a') switcher->OnActiveDocumentChanged(path);
    if (step.op == 'c') switcher->OnDocumentClosed(path);
    EXPECT_EQ(ListedPaths(*switcher), step.expected) << step.op << ' ' << step.path;
  }
}

TEST_F(SwitcherTest, ClosingComparesPathsExactly) {
  // Two files of the same name in different letter case are two documents here.
  Open({"/src/main.c", "/src/Main.c"});
  switcher->OnDocumentClosed(QStringLiteral("/src/MAIN.C"));
  EXPECT_EQ(ListedPaths(*switcher), (QStringList{"/src/Main.c", "/src/main.c"}));
  switcher->OnDocumentClosed(QStringLiteral("/src/Main.c"));
  EXPECT_EQ(ListedPaths(*switcher), (QStringList{"/src/main.c"}));
}

TEST_F(SwitcherTest, RowChosenByTheNextAndPreviousDocumentActions) {
  struct Case {
    int count, next, prev;
  };
  // The next document is the previously active one; with one or two entries, the last.
  for (const Case& c : {Case{0, -1, -1}, Case{1, 0, 0}, Case{2, 1, 1}, Case{3, 1, 2}, Case{5, 1, 4}}) {
    switcher->GetListWidget()->clear();
    for (int i = 0; i < c.count; ++i) switcher->AddDocument(QStringLiteral("/d/f%1.c").arg(i), false);
    EXPECT_EQ(switcher->GetNextDocumentRow(), c.next) << c.count << " entries";
    EXPECT_EQ(switcher->GetPrevDocumentRow(), c.prev) << c.count << " entries";
  }
}

TEST_F(SwitcherTest, CtrlTabAndCtrlShiftTabWrapWhileCtrlIsHeld) {
  Open({"/p/a.c", "/p/b.c", "/p/c.c"});
  QSignalSpy selected(switcher, &CDocTabWidget::DocumentSelected);
  QListWidget* list = switcher->GetListWidget();
  // Shows the panel with row 1, b.c, already picked, so a quick press and release of the shortcut
  // returns to the previous document.
  view.ShowNextDocument();
  EXPECT_EQ(list->currentRow(), 1);
  QTest::simulateEvent(list, true, Qt::Key_Control, Qt::ControlModifier, QString(), false);
  QList<int> rows;
  // From row 1 of three the walk goes to 2, wraps to 0 and comes back to 1.
  for (int i = 0; i < 3; ++i) {
    KeyWithCtrlHeld(list, Qt::Key_Tab);
    rows << list->currentRow();
  }
  EXPECT_EQ(rows, (QList<int>{2, 0, 1}));
  rows.clear();
  for (int i = 0; i < 3; ++i) {
    // Qt reports Shift+Tab as Key_Backtab, so the backward walk is a key of its own: from row 1 it
    // goes to 0, wraps to 2 and returns to 1.
    KeyWithCtrlHeld(list, Qt::Key_Backtab, Qt::ShiftModifier);
    rows << list->currentRow();
  }
  EXPECT_EQ(rows, (QList<int>{0, 2, 1}));
  // Tab without Ctrl walks nothing.
  SendKey(switcher, Qt::Key_Tab);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_TRUE(switcher->isVisible());
  EXPECT_EQ(selected.count(), 0);

  // The release carries no modifier, as Ctrl is already up, and is sent to the list, so the
  // switcher must also react to keys that reach its list.
  QTest::simulateEvent(list, false, Qt::Key_Control, Qt::NoModifier, QString(), false);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected[0][0].toString(), QStringLiteral("/p/b.c"));
  EXPECT_EQ(view.opened, QStringList{QStringLiteral("/p/b.c")});
  EXPECT_FALSE(switcher->isVisible());
}

TEST_F(SwitcherTest, ReleasingCtrlOverAnEmptyListSelectsNothingAndCloses) {
  QSignalSpy selected(switcher, &CDocTabWidget::DocumentSelected);
  switcher->show();
  KeyWithCtrlHeld(switcher->GetListWidget(), Qt::Key_Tab);
  KeyWithCtrlHeld(switcher->GetListWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::simulateEvent(switcher, false, Qt::Key_Control, Qt::NoModifier, QString(), false);
  // The signal is still emitted once, with an empty path, so a receiver has to accept that.
  ASSERT_EQ(selected.count(), 1);
  EXPECT_TRUE(selected[0][0].toString().isEmpty());
  EXPECT_FALSE(switcher->isVisible());
  for (QLabel* label :
       {switcher->GetFileNameLabel(), switcher->GetFileTypeLabel(), switcher->GetDirPathLabel()})
    EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
}

TEST_F(SwitcherTest, EscapeClosesWithoutSelecting) {
  Open({"/p/a.c"});
  QSignalSpy selected(switcher, &CDocTabWidget::DocumentSelected);
  switcher->show();
  SendKey(switcher->GetListWidget(), Qt::Key_Escape);
  EXPECT_FALSE(switcher->isVisible());
  EXPECT_EQ(selected.count(), 0);
}

TEST_F(SwitcherTest, LabelsShowNameTypeAndFolderElidedOnTheLeft) {
  // The folder is 11 + 12 * 21 + 3 = 266 characters long, too wide for the panel, so its label has
  // to be shortened.
  const QString folder = QStringLiteral("/home/user/") +
                         QStringLiteral("deeply/nested/folder/").repeated(12) + QStringLiteral("src");
  const QString longName = QStringLiteral("x").repeated(400) + QStringLiteral("_tail.c");
  // The last document opened comes first, so main.c ends in row 2, Makefile in row 1 and the long
  // name in row 0.
  Open({folder + QStringLiteral("/main.c"), QStringLiteral("/opt/Makefile"), folder + '/' + longName});
  switcher->show();
  QListWidget* list = switcher->GetListWidget();
  const QString ellipsis(QChar(0x2026));

  list->setCurrentRow(2);  // main.c
  EXPECT_EQ(switcher->GetFileNameLabel()->text(), QStringLiteral("main.c"));
  EXPECT_EQ(switcher->GetFileTypeLabel()->text(), Util_FileTypeDescription(QStringLiteral("c")));
  EXPECT_FALSE(switcher->GetFileTypeLabel()->text().isEmpty());
  const QString dir = switcher->GetDirPathLabel()->text();
  EXPECT_TRUE(dir.startsWith(ellipsis)) << dir.toStdString();
  EXPECT_TRUE(dir.endsWith(QStringLiteral("/src/"))) << dir.toStdString();
  EXPECT_LE(QFontMetrics(switcher->font()).horizontalAdvance(dir), list->width() - 20);
  // QIcon has no equality operator; equal cache keys show that both share the same icon data.
  EXPECT_EQ(list->item(2)->icon().cacheKey(), Util_GetFileTypeIcon(QStringLiteral("c")).cacheKey());

  // A path without '.': no type, the default icon; a short folder is not elided.
  list->setCurrentRow(1);
  EXPECT_EQ(switcher->GetFileNameLabel()->text(), QStringLiteral("Makefile"));
  EXPECT_TRUE(switcher->GetFileTypeLabel()->text().isEmpty());
  EXPECT_EQ(switcher->GetDirPathLabel()->text(), QStringLiteral("/opt/"));
  EXPECT_EQ(list->item(1)->icon().cacheKey(), Util_GetFileTypeIcon(QString()).cacheKey());

  // The file name itself is cut on the left too, keeping its end.
  list->setCurrentRow(0);
  const QString name = switcher->GetFileNameLabel()->text();
  EXPECT_TRUE(name.startsWith(ellipsis) && name.endsWith(QStringLiteral("_tail.c"))) << name.toStdString();
}

TEST_F(SwitcherTest, LabelsFitThePanelAsShown) {
  // The view picks the row before the panel is laid out: the labels must not keep that narrow width.
  Open({"/home/user/projects/demo/include/board.h", "/home/user/projects/demo/src/main.c"});
  // Opening main.c last makes it row 0, so this picks board.h in row 1. Both texts are expected
  // whole, without an ellipsis.
  view.ShowNextDocument();
  EXPECT_EQ(switcher->GetDirPathLabel()->text(), QStringLiteral("/home/user/projects/demo/include/"));
  EXPECT_EQ(switcher->GetFileNameLabel()->text(), QStringLiteral("board.h"));
}

TEST_F(SwitcherTest, ShownCentredOnTheEditorArea) {
  // The panel is 546 x 349 and halves are truncated, which puts its corner at (126, 125) in the
  // editor.
  switcher->show();
  // ((0 + 799) / 2 - 546 / 2, (0 + 599) / 2 - 349 / 2)
  EXPECT_EQ(switcher->pos(), view.editor.mapToGlobal(QPoint(399 - 273, 299 - 174)));
}

TEST(SwitcherBadInput, ReferenceWidgetOfSizeZero) {
  QWidget window;
  window.resize(300, 200);
  auto* area = new QWidget(&window);
  // QRect::right() is x + width - 1, so a width of 0 gives -1, and -1 / 2 is 0 in integer
  // division. The panel is thus centred on the area's own corner.
  area->setGeometry(50, 40, 0, 0);
  window.show();
  CDocTabWidget switcher(area);
  switcher.SetupAsPanel();
  switcher.OnDocumentOpened(QStringLiteral("/a/b.c"));
  switcher.show();
  // ((0 - 1) / 2 - 273, (0 - 1) / 2 - 174), truncated toward zero.
  EXPECT_EQ(switcher.pos(), area->mapToGlobal(QPoint(-273, -174)));
  switcher.MoveTo(area->mapToGlobal(QPoint(10, 10)));
  EXPECT_EQ(switcher.pos(), area->mapToGlobal(QPoint(10, 10)));
}

TEST(SwitcherBadInput, WithoutReferenceWidgetShowingLeavesThePanelWhereItIs) {
  CDocTabWidget switcher(nullptr);
  switcher.SetupAsPanel();
  switcher.move(123, 45);
  switcher.show();
  EXPECT_EQ(switcher.pos(), QPoint(123, 45));
  EXPECT_EQ(switcher.GetReferenceWidget(), nullptr);
  QWidget anchor;
  switcher.SetAnchorWidget(&anchor);
  EXPECT_EQ(switcher.GetReferenceWidget(), &anchor);
}

// ---- dragging --------------------------------------------------------------------------------------------

// A panel with one child of every kind a press may land on.
class DragPanel : public CDockablePopup {
 public:
  explicit DragPanel(QWidget* parent) : CDockablePopup(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(300, 200);
    // Children are 80 x 40 in columns 100 apart and rows 50 apart, so none overlaps another and a
    // press at a child's centre hits just that child.
    auto place = [this](QWidget* w, const char* name, int x, int y) {
      w->setObjectName(QLatin1String(name));
      w->setGeometry(x, y, 80, 40);
      children.insert(QLatin1String(name), w);
    };
    place(new QLabel(QStringLiteral("label"), this), "label", 0, 0);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    place(frame, "frame", 100, 0);
    auto* list = new QListWidget(this);
    list->addItems({QStringLiteral("one"), QStringLiteral("two")});
    place(list, "list", 200, 0);
    place(new QPushButton(QStringLiteral("b"), this), "button", 0, 50);
    auto* combo = new QComboBox(this);
    combo->addItem(QStringLiteral("c"));
    place(combo, "combo", 100, 50);
    place(new QCheckBox(QStringLiteral("c"), this), "check", 200, 50);
    place(new QSlider(Qt::Horizontal, this), "slider", 0, 100);
    place(new QScrollBar(Qt::Horizontal, this), "scrollbar", 100, 100);
    place(new QLineEdit(this), "lineedit", 200, 100);
    // A press on a list row arrives at the viewport, not at the list widget, so the viewport gets
    // a key of its own.
    children.insert(QStringLiteral("list items"), list->viewport());
  }
  QMap<QString, QWidget*> children;
};

void Press(QWidget* target, QPoint global) {
  // The local position is derived from the global one so that both name the same point, wherever
  // the target is at the moment.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(target->mapFromGlobal(global)), QPointF(global),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

void Move(QWidget* target, QPoint global, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, QPointF(target->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                   buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
}

class DragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor.resize(1000, 800);
    editor.move(20, 20);
    editor.show();
    panel = std::make_unique<DragPanel>(&editor);
    panel->show();
    panel->move(editor.mapToGlobal(QPoint(200, 300)));
  }
  QWidget editor;
  // Declared after editor so that it is destroyed first. The editor is its parent and would
  // otherwise delete the panel before the unique_ptr does so again.
  std::unique_ptr<DragPanel> panel;
};

TEST_F(DragTest, PressOnInputControlsDoesNotDrag) {
  struct Case {
    const char* child;
    bool drags;
  };
  const Case cases[] = {{"label", true},   {"frame", true},      {"list items", true},
                        {"button", false}, {"combo", false},     {"check", false},
                        {"slider", false}, {"scrollbar", false}, {"lineedit", false}};
  for (const Case& c : cases) {
    const QPoint start = editor.mapToGlobal(QPoint(200, 300));
    panel->move(start);
    QWidget* child = panel->children.value(QLatin1String(c.child));
    ASSERT_NE(child, nullptr) << c.child;
    const QPoint at = child->mapToGlobal(child->rect().center());
    // No release is sent between cases, so a press on a button must also end the drag left over
    // from the label, frame and list cases before it.
    Press(child, at);
    Move(child, at + QPoint(30, 20), Qt::LeftButton);
    // The offset counts from the press, so the panel ends at +50, +40 and not at the sum of both
    // moves, +80, +60.
    Move(child, at + QPoint(50, 40), Qt::LeftButton);
    EXPECT_EQ(panel->pos(), c.drags ? start + QPoint(50, 40) : start) << c.child;
  }
}

TEST_F(DragTest, OnlyTheLeftButtonOfAPressOnThePanelDrags) {
  QWidget* label = panel->children.value(QStringLiteral("label"));
  const QPoint start = panel->pos();
  const QPoint at = label->mapToGlobal(QPoint(5, 5));
  Press(label, at);
  // A move with only the right button held leaves the panel still but does not end the press: the
  // next move with the left one drags it.
  Move(label, at + QPoint(30, 0), Qt::RightButton);
  EXPECT_EQ(panel->pos(), start);
  Move(label, at + QPoint(30, 0), Qt::LeftButton);
  EXPECT_EQ(panel->pos(), start + QPoint(30, 0));
  // The button let go and then a drag in the editor behind: the panel stays where it was put.
  const QPoint dropped = panel->pos();
  const QPoint inEditor = editor.mapToGlobal(QPoint(900, 700));
  // The panel gets no release, so a press on another widget has to end its drag.
  Press(&editor, inEditor);
  Move(&editor, inEditor + QPoint(-40, -40), Qt::LeftButton);
  EXPECT_EQ(panel->pos(), dropped);
  // A hidden panel is not dragged by presses where it was.
  panel->hide();
  Press(label, at);
  Move(label, at + QPoint(60, 0), Qt::LeftButton);
  EXPECT_EQ(panel->pos(), dropped);
}

TEST_F(DragTest, SnapsIntoTheTopRightCornerWithinThirteenPixels) {
  const int w = panel->width();
  const int right = editor.rect().right();  // 999
  // With a width of 300 the corner is x = 999 - 300 - 4 = 695, leaving 4 pixels at the right and 2
  // at the top.
  const QPoint corner(right - w - 4, 2);
  // Both axes must be within 13 pixels: x = 712 gives 712 + 300 - 999 = 13 and snaps, x = 713
  // gives 14 and stays, and the same limits hold for y = 13 and y = 14.
  struct Case {
    QPoint local;
    bool snaps;
  };
  // The distance measured is local.x + width - right.
  const Case cases[] = {
      {{right - w + 13, 13}, true}, {{right - w - 13, -13}, true}, {{right - w, 0}, true},
      {{right - w + 14, 0}, false}, {{right - w - 14, 0}, false},  {{right - w, 14}, false},
      {{right - w, -14}, false},    {{100, 100}, false},
  };
  for (const Case& c : cases) {
    panel->MoveTo(editor.mapToGlobal(c.local));
    EXPECT_EQ(editor.mapFromGlobal(panel->pos()), c.snaps ? corner : c.local)
        << c.local.x() << ',' << c.local.y();
  }
  // A drag that ends near the corner snaps as well.
  panel->MoveTo(editor.mapToGlobal(QPoint(400, 200)));
  QWidget* label = panel->children.value(QStringLiteral("label"));
  const QPoint at = label->mapToGlobal(QPoint(5, 5));
  Press(label, at);
  // Starting at (400, 200), the drag of (309, -195) would end at (709, 5), with distances of 10
  // and 5, so the panel jumps to (695, 2).
  Move(label, at + QPoint(right - w + 10 - 400, 5 - 200), Qt::LeftButton);
  EXPECT_EQ(editor.mapFromGlobal(panel->pos()), corner);
}

}  // namespace
