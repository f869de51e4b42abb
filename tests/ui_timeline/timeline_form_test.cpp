// The timeline window's form against its design text (timeline_window_form.json): the 31 shared actions with
// their texts, tool tips, shortcuts, shortcut contexts, icons and check states, the zoom keys, the eight
// combo box lists the window and the menus show, and the initial check states of the pane buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>

#include "test_app.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/timeline_window_form.h"

namespace {

// Builds the form into a plain main window and compares its actions, zoom buttons and combo boxes,
// found by object name, with a JSON description. The three tests that need the description call
// Design, which reads the file again each time; the last test holds its expected values itself. A
// change to the form therefore has to be made in the JSON or in that test too. Design returns a
// value and so cannot use ASSERT: an unreadable file is reported, and the tests go on with an
// empty object.
QJsonObject Design() {
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_timeline/timeline_window_form.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(file.readAll()).object();
}

// Gives the spelling used in the JSON. The default branch stands for Qt::WidgetShortcut, the one
// context without a case of its own.
QString ContextName(Qt::ShortcutContext context) {
  switch (context) {
    case Qt::WidgetWithChildrenShortcut:
      return QStringLiteral("WidgetWithChildren");
    case Qt::WindowShortcut:
      return QStringLiteral("Window");
    case Qt::ApplicationShortcut:
      return QStringLiteral("Application");
    default:
      return QStringLiteral("Widget");
  }
}

// Rebuilds the tool tip Qt derives from an action's text: "&Open..." becomes "Open". The text is
// taken by value because remove() changes it in place.
QString Stripped(QString text) { return text.remove(QLatin1Char('&')).remove(QStringLiteral("...")); }

// A new window and form for each test, so a check state or click in one cannot reach the next. The
// pointers in ui are good only as long as window lives.
struct TimelineFormTest : ::testing::Test {
  QMainWindow window;
  TimelineWindowForm ui;
  void SetUp() override { ui.SetupUi(&window); }
};

TEST_F(TimelineFormTest, ActionsEqualTheDesign) {
  const QJsonArray expected = Design().value(QStringLiteral("actions")).toArray();
  QList<QAction*> actions;
  // Direct children come in the order they were created, which the comparison by index below
  // relies on.
  for (QAction* a : window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
    if (a->objectName().startsWith(QStringLiteral("actionGraphWindow"))) actions << a;
  // Has to stop the test: the loop runs to the size of the design and would index past a shorter
  // action list.
  ASSERT_EQ(actions.size(), expected.size());
  for (int i = 0; i < expected.size(); ++i) {
    const QJsonObject e = expected[i].toObject();
    QAction* a = actions[i];
    SCOPED_TRACE(e.value("name").toString().toStdString());
    EXPECT_EQ(a->objectName(), e.value("name").toString()) << "creation order";
    EXPECT_EQ(a->text(), e.value("text").toString());
    // No tool tip of its own: Qt's default from the text.
    const QString tip = e.value("toolTip").toString();
    EXPECT_EQ(a->toolTip(), tip.isEmpty() ? Stripped(a->text()) : tip);
    // An action without a key has an empty string here, which gives an empty key sequence.
    EXPECT_EQ(a->shortcut(), QKeySequence(e.value("shortcut").toString()));
    EXPECT_EQ(ContextName(a->shortcutContext()), e.value("shortcutContext").toString());
    EXPECT_EQ(a->property("iconName").toString(), e.value("icon").toString());
    EXPECT_EQ(a->icon().isNull(), e.value("icon").toString().isEmpty());
    EXPECT_EQ(a->isIconVisibleInMenu(), e.value("iconVisibleInMenu").toBool());
    EXPECT_EQ(a->isCheckable(), e.value("checkable").toBool());
    EXPECT_EQ(a->isChecked(), e.value("checked").toBool());
  }
}

TEST_F(TimelineFormTest, ZoomKeysStayInsideTheWindow) {
  const QJsonObject zoom = Design().value(QStringLiteral("zoomButtons")).toObject();
  const struct {
    QToolButton* button;
    QShortcut* shortcut;
  } cases[] = {{ui.buttonZoomOut, ui.shortcutZoomOut}, {ui.buttonZoomIn, ui.shortcutZoomIn}};
  for (const auto& c : cases) {
    const QJsonObject e = zoom.value(c.button->objectName()).toObject();
    SCOPED_TRACE(c.button->objectName().toStdString());
    EXPECT_EQ(c.shortcut->key(), QKeySequence(e.value("shortcut").toString()));
    EXPECT_EQ(c.shortcut->context(), Qt::WidgetWithChildrenShortcut);
    EXPECT_TRUE(c.button->shortcut().isEmpty()) << "a button's own key would reach the whole main window";
    EXPECT_EQ(c.button->property("iconName").toString(), e.value("icon").toString());
    EXPECT_TRUE(c.button->autoRepeat());
    int clicks = 0;
    QObject::connect(c.button, &QToolButton::clicked, [&] { ++clicks; });
    // Emitting the signal stands in for the key press, so the window needs neither focus nor to be
    // shown.
    emit c.shortcut->activated();
    // The key's click is animated: it lands once the event loop has run.
    for (QDeadlineTimer deadline(120000); clicks == 0 && !deadline.hasExpired();)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Zero means the 120 seconds ran out; otherwise the wait ends with the first click.
    EXPECT_EQ(clicks, 1);
  }
}

TEST_F(TimelineFormTest, ComboListsEqualTheDesign) {
  const QJsonObject combos = Design().value(QStringLiteral("combos")).toObject();
  // Without this count an empty design would skip the loop and pass.
  ASSERT_EQ(combos.size(), 8);
  for (auto it = combos.begin(); it != combos.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QJsonObject e = it.value().toObject();
    QStringList expected;
    for (const QJsonValue& v : e.value("entries").toArray()) expected << v.toString();
    // Checks the design against itself: its stated count must match its entries.
    EXPECT_EQ(expected.size(), e.value("count").toInt());
    EXPECT_EQ(TimelineForm_ComboEntries(it.key().toLatin1().constData()), expected);
    EXPECT_NE(window.findChild<QComboBox*>(it.key()), nullptr) << "the form holds the combo box";
  }
  EXPECT_TRUE(TimelineForm_ComboEntries("comboBoxNone").isEmpty());
}

TEST_F(TimelineFormTest, InitialStatesAndPanes) {
  for (QToolButton* b : {ui.buttonShowData, ui.buttonShowPower, ui.buttonShowCode}) {
    EXPECT_TRUE(b->isCheckable());
    EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
  }
  QStringList checked;
  // Searches at every depth, and the comparison below covers the whole list, so one more checked
  // action fails the test.
  for (QAction* a : window.findChildren<QAction*>())
    if (a->isChecked()) checked << a->objectName();
  EXPECT_EQ(checked, QStringList({"actionGraphWindowShowLegend", "actionGraphWindowShowToolbar",
                                  "actionGraphWindowAutoFitHeight"}));
  EXPECT_EQ(window.objectName(), QStringLiteral("GraphWindow"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("GraphWindow"));
  EXPECT_EQ(window.findChild<CTimelinePainter*>(QStringLiteral("timelinePainter")), ui.timelinePainter);
  EXPECT_EQ(ui.splitter->count(), 3);
  EXPECT_EQ(ui.splitter->widget(2), ui.widgetCode);
  EXPECT_EQ(ui.labelFunctionInfo->text(), QStringLiteral("100 Insts"));
  // The window is never shown, so isVisible() would be false for any label; isVisibleTo() tells
  // whether this one is hidden itself.
  EXPECT_FALSE(ui.labelSetOffset->isVisibleTo(&window));
  // Every pane's legend parts under the names the window and its legend builders look for.
  for (const char* pane : {"Data", "Power", "Code"})
    for (const char* pattern :
         {"widget%1", "widget%1Legend", "frame%1Title", "label%1Title", "frame%1Contents", "scrollBar%1Y"}) {
      // "frame%1Title" with "Power" gives "framePowerTitle"; three panes and six patterns make 18
      // names.
      const QString name = QString::fromLatin1(pattern).arg(QLatin1String(pane));
      EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name.toStdString();
    }
  // Layouts are no widgets, so the search above cannot cover them.
  for (const char* name : {"layoutDataGraphNames", "layoutDataGraphSelection", "layoutPowerGraphNames",
                           "layoutPowerGraphSelection"})
    EXPECT_NE(window.findChild<QGridLayout*>(QLatin1String(name)), nullptr) << name;
}

}  // namespace
