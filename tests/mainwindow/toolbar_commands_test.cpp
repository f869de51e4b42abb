// The main window's tool bars as the console and project scripts operate them: their finishing at
// construction, showing and hiding by name, the custom tool bar's buttons and their calls, and pressing a
// button by number.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "app/mainwindow/custom_button.h"
#include "debuginfo/elfw.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "ui/widgets/tool_bar.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/watchpoint.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

int Id(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

QString RunToolbar(const char* name, const QStringList& args) {
  return CommandErrorOf(QString::fromLatin1(name), args);
}

QToolBar* Custom() { return MainWindow()->GetForm().toolBarCustom; }

void RemoveAllButtons() {
  while (!MainWindow()->GetCustomButtons().isEmpty())
    RunToolbar("Toolbar.RemoveCustomButton", {QStringLiteral("1")});
}

class ToolbarCommands : public ::testing::Test {
 protected:
  void SetUp() override { RemoveAllButtons(); }
  void TearDown() override { RemoveAllButtons(); }
};

}  // namespace

TEST(CustomButtonParse, CallTextsToCallLists) {
  const QString huge = QStringLiteral("F(") + QString(9997, QLatin1Char('a')) + QLatin1Char(')');
  const struct {
    QString Text;
    QStringList Call;
  } cases[] = {
      {QStringLiteral("InitTarget()"), {QStringLiteral("InitTarget"), QString()}},
      {QStringLiteral("Set(a b, c)"), {QStringLiteral("Set"), QStringLiteral("ab"), QStringLiteral("c")}},
      {QStringLiteral("F(g(1), 2)"), {QStringLiteral("F"), QStringLiteral("g(1)"), QStringLiteral("2")}},
      {QStringLiteral("F(a,,b)"), {QStringLiteral("F"), QStringLiteral("a"), QString(), QStringLiteral("b")}},
      // The name is taken as it stands, blanks included.
      {QStringLiteral(" F (1)"), {QStringLiteral(" F "), QStringLiteral("1")}},
      {QStringLiteral("F() "), {}},
      {QStringLiteral("F"), {}},
      {QStringLiteral(")"), {}},
      {QStringLiteral("F)"), {}},
      {QString(), {}},
      {QStringLiteral("F((a)"), {}},
      {QStringLiteral("F(a))"), {}},
      {QStringLiteral("F(a)b)"), {}},
      {QStringLiteral("F(a") + QChar(0) + QStringLiteral("b)"), {}},
      {huge, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CCustomButton::ParseCall(c.Text), c.Call) << c.Text.left(40).toStdString();
}

TEST_F(ToolbarCommands, FinishedAtConstruction) {
  CMainWindow* main = MainWindow();
  const auto& ui = main->GetForm();
  for (QToolBar* bar : main->findChildren<QToolBar*>())
    EXPECT_EQ(bar->height(), 26) << bar->objectName().toStdString();
  EXPECT_TRUE(Custom()->isHidden());
  EXPECT_FALSE(ui.actionToolbarShowCustom->isChecked());
  QStringList names;
  for (QAction* a : ui.toolBarBreakpoints->actions()) names << a->objectName();
  EXPECT_EQ(names, QStringList({"actionBPSetDialog", "actionBPClearAllBP", "actionBPSetDialogWP",
                                "actionBPClearAllWP", "actionBPSetDialogTP", "actionBPClearAllTP"}));
  EXPECT_EQ(main->FindToolBar(QStringLiteral("\"Breakpoints\"")), ui.toolBarBreakpoints);
  EXPECT_EQ(main->FindToolBar(QStringLiteral("breakpoints")), nullptr);
}

// Each row: a command, its arguments, and the start of the error text it leaves (empty: success).
TEST_F(ToolbarCommands, RefusalsAndResults) {
  const QString unknown = QStringLiteral("Unknown toolbar");
  const QString invalid = QStringLiteral("Invalid parameter");
  const QString longName(10000, QLatin1Char('n'));
  const struct {
    const char* Command;
    QStringList Args;
    QString Error;
  } cases[] = {
      {"Toolbar.Show", {QStringLiteral("file")}, unknown},
      {"Toolbar.Close", {QStringLiteral("Nope")}, unknown},
      {"Toolbar.Show", {QStringLiteral("File")}, QString()},
      {"Toolbar.Show", {}, QStringLiteral("Wrong parameter count")},
      // Custom without buttons is shown hidden, without error.
      {"Toolbar.Show", {QStringLiteral("Custom")}, QString()},
      {"Toolbar.AddCustomButton", {QString(), QStringLiteral("F()")}, invalid},
      {"Toolbar.AddCustomButton", {QStringLiteral("B"), QStringLiteral("F() ")}, invalid},
      {"Toolbar.AddCustomButton", {QStringLiteral("B"), QStringLiteral("F((1)")}, invalid},
      {"Toolbar.AddCustomButton",
       {QStringLiteral("B"), QStringLiteral("F(") + QChar(0) + QStringLiteral(")")},
       invalid},
      {"Toolbar.AddCustomButton", {longName, QStringLiteral("F()")}, invalid},
      {"Toolbar.RemoveCustomButton", {QStringLiteral("0")}, invalid},
      {"Toolbar.RemoveCustomButton", {QStringLiteral("1")}, invalid},
      {"Toolbar.EnableCustomButton", {QStringLiteral("1")}, invalid},
      {"Toolbar.PressButton", {QStringLiteral("Nope"), QStringLiteral("1")}, invalid},
      {"Toolbar.PressButton", {QStringLiteral("File"), QStringLiteral("99")}, invalid},
  };
  for (const auto& c : cases) {
    const QString error = RunToolbar(c.Command, c.Args);
    EXPECT_TRUE(c.Error.isEmpty() ? error.isEmpty() : error.startsWith(c.Error))
        << c.Command << " " << c.Args.join(u',').left(40).toStdString() << " -> " << error.toStdString();
  }
  EXPECT_TRUE(Custom()->isHidden());
  EXPECT_TRUE(MainWindow()->GetCustomButtons().isEmpty());
}

TEST_F(ToolbarCommands, CustomButtonsAddRemoveEnable) {
  const auto& ui = MainWindow()->GetForm();
  ASSERT_EQ(RunToolbar("Toolbar.AddCustomButton", {QStringLiteral("Init"), QStringLiteral("InitTarget()")}),
            "");
  ASSERT_EQ(RunToolbar("Toolbar.AddCustomButton", {QStringLiteral("Two"), QStringLiteral("Set(a b, c)")}),
            "");
  ASSERT_EQ(RunToolbar("Toolbar.AddCustomButton", {QStringLiteral("Three"), QStringLiteral("G()")}), "");
  const QList<CCustomButton*> buttons = MainWindow()->GetCustomButtons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(buttons[0]->GetCall(), QStringList({"InitTarget", ""}));
  EXPECT_EQ(buttons[1]->GetCall(), QStringList({"Set", "ab", "c"}));
  EXPECT_FALSE(buttons[0]->autoDefault());
  EXPECT_FALSE(Custom()->isHidden());
  EXPECT_TRUE(ui.actionToolbarShowCustom->isChecked());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Custom()->widgetForAction(Custom()->actions()[i]), buttons[i]);

  // Disabled, a pressed button is clicked programmatically, which a disabled button ignores.
  ASSERT_EQ(RunToolbar("Toolbar.DisableCustomButton", {QStringLiteral("2")}), "");
  EXPECT_FALSE(buttons[1]->isEnabled());
  QSignalSpy clicked(buttons[1], &QAbstractButton::clicked);
  EXPECT_EQ(RunToolbar("Toolbar.PressButton", {QStringLiteral("Custom"), QStringLiteral("2")}), "");
  EXPECT_EQ(clicked.count(), 0);
  ASSERT_EQ(RunToolbar("Toolbar.EnableCustomButton", {QStringLiteral("2")}), "");
  EXPECT_TRUE(buttons[1]->isEnabled());

  // Numbers are positions: after removing 1 the former 2 is 1.
  ASSERT_EQ(RunToolbar("Toolbar.RemoveCustomButton", {QStringLiteral("1")}), "");
  ASSERT_EQ(MainWindow()->GetCustomButtons().size(), 2);
  EXPECT_EQ(MainWindow()->GetCustomButtons()[0]->text(), QStringLiteral("Two"));
  EXPECT_EQ(Custom()->actions().size(), 2);
  EXPECT_FALSE(RunToolbar("Toolbar.RemoveCustomButton", {QStringLiteral("3")}).isEmpty());
  ASSERT_EQ(RunToolbar("Toolbar.RemoveCustomButton", {QStringLiteral("2")}), "");
  ASSERT_EQ(RunToolbar("Toolbar.RemoveCustomButton", {QStringLiteral("1")}), "");
  EXPECT_TRUE(Custom()->isHidden());
  EXPECT_TRUE(Custom()->actions().isEmpty());
  EXPECT_FALSE(ui.actionToolbarShowCustom->isChecked());
}

TEST_F(ToolbarCommands, PressButtonRefusesWhatIsNoButton) {
  // The Debug tool bar's separators and split-button panels belong to no command and are no button.
  QToolBar* debug = MainWindow()->GetForm().toolBarDebug;
  const QList<QAction*> actions = debug->actions();
  int tried = 0;
  for (int i = 0; i < actions.size(); ++i) {
    if (CmdTable_GetIdByAction(actions[i]) >= 0) continue;
    if (qobject_cast<QAbstractButton*>(debug->widgetForAction(actions[i])) && !actions[i]->isSeparator())
      continue;
    ++tried;
    const QString error =
        RunToolbar("Toolbar.PressButton", {QStringLiteral("Debug"), QString::number(i + 1)});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid parameter"))) << i << " " << error.toStdString();
  }
  EXPECT_GT(tried, 0);
}

TEST_F(ToolbarCommands, ViewMenuEntryEchoesTheCommand) {
  const auto& ui = MainWindow()->GetForm();
  RunToolbar("Toolbar.Show", {QStringLiteral("Debug")});
  ui.actionToolbarShowDebug->setChecked(true);
  QStringList lines;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { lines << text; });
  ui.actionToolbarShowDebug->trigger();
  QObject::disconnect(c);
  EXPECT_FALSE(ui.actionToolbarShowDebug->isChecked());
  EXPECT_TRUE(ui.toolBarDebug->isHidden());
  EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Toolbar.Close (\"Debug\")")) ||
              lines.join(u'\n').contains(QStringLiteral("Toolbar.Close (Debug)")))
      << lines.join(u'\n').toStdString();
  ui.actionToolbarShowDebug->trigger();
  EXPECT_FALSE(ui.toolBarDebug->isHidden());
}

// A project's custom button runs its project-script function; the breakpoint tool bar's second button
// clears all breakpoints.
TEST_F(ToolbarCommands, ButtonsRunTheirCommandsInAProject) {
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  const QString path =
      WriteSimProject(dir, QStringLiteral("toolbar.cvproj"), elf,
                      QStringLiteral("  Toolbar.AddCustomButton (\"Hello\", \"SayHello(7)\");\n"),
                      QStringLiteral("void SayHello (int n) {\n  Util.Log (\"Custom button ran\");\n}\n"));
  ASSERT_FALSE(path.isEmpty());
  ASSERT_TRUE(OpenProjectFile(path, elf));
  ASSERT_EQ(MainWindow()->GetCustomButtons().size(), 1);

  MainWindow()->GetCustomButtons()[0]->click();
  const auto consoleText = [] { return CConsoleWindow::GetInstance()->GetText(); };
  EXPECT_TRUE(WaitFor([&] { return consoleText().contains(QStringLiteral("Custom button ran")); }, 120000))
      << consoleText().right(600).toStdString();

  const U64 mainAddr = FixtureNmAddress("cm4_o0", "main");
  CBreakpointWindow* bp = CBreakpointWindow::GetInstance();
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Break.Set(main)")), "");
  ASSERT_TRUE(WaitFor([&] { return bp->GetAddressBreakpoint(mainAddr).State == BP_STATE_ON; }, 120000));
  EXPECT_EQ(RunToolbar("Toolbar.PressButton", {QStringLiteral("Breakpoints"), QStringLiteral("2")}), "");
  EXPECT_TRUE(WaitFor([&] { return bp->GetAddressBreakpoint(mainAddr).State != BP_STATE_ON; }, 120000));

  // Closing the project takes its buttons.
  ModalAnswerer answerer;
  CmdTable_ExecuteCommand(Id("File.NewProject"));
  EXPECT_TRUE(WaitFor([] { return MainWindow()->GetCustomButtons().isEmpty(); }, 120000));
  EXPECT_TRUE(Custom()->isHidden());
}

// A new project has no file and its close announces nothing: the buttons added to it still go when another
// new project is made or a project is opened, which then shows only the buttons it adds itself.
TEST_F(ToolbarCommands, ButtonsOfANewProjectGoWithIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("next.cvproj"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
  file.write(
      "void OnProjectLoad (void) {\n  Toolbar.AddCustomButton (\"Own\", \"Own()\");\n}\n"
      "void Own (void) {\n}\n");
  file.close();
  ModalAnswerer answerer;
  const auto addToNewProject = [] {
    ASSERT_EQ(CmdTable_ExecuteCommand(Id("File.NewProject")), 0);
    ASSERT_TRUE(CProject::Instance()->GetFilePath().isEmpty());
    ASSERT_EQ(RunToolbar("Toolbar.AddCustomButton", {QStringLiteral("Stale"), QStringLiteral("Gone()")}), "");
    ASSERT_EQ(MainWindow()->GetCustomButtons().size(), 1);
  };
  addToNewProject();
  ASSERT_EQ(CmdTable_ExecuteCommand(Id("File.NewProject")), 0);
  EXPECT_TRUE(MainWindow()->GetCustomButtons().isEmpty());
  EXPECT_TRUE(Custom()->isHidden());

  addToNewProject();
  QSignalSpy opened(CProject::Instance(), &CProject::Opened);
  ASSERT_EQ(CmdTable_ExecuteCommand(Id("File.Open"), path), 0);
  ASSERT_TRUE(WaitFor([&] { return opened.count() > 0; }, 120000));
  QStringList names;
  for (CCustomButton* button : MainWindow()->GetCustomButtons()) names << button->text();
  EXPECT_EQ(names, QStringList{QStringLiteral("Own")});
  ASSERT_EQ(CmdTable_ExecuteCommand(Id("File.NewProject")), 0);
}

// Timeline.Reset asks first: Yes resets the timeline's data, No keeps it, and a second call while the box
// is open asks nothing and changes nothing.
TEST(TimelineReset, AsksBeforeResetting) {
  MainWindow();
  CTimelineWindow* timeline = CTimelineWindow::GetInstance();
  ASSERT_NE(timeline, nullptr);
  const int id = CmdTable_FindCommandId(QStringLiteral("Timeline.Reset"));
  const int before = timeline->GetResetCount();
  int nestedResets = -1;
  ModalAnswerer answerer([&](QWidget* box) {
    CmdTable_TriggerCommand(id);
    nestedResets = timeline->GetResetCount();
    ModalAnswerer::Click(box, QStringLiteral("&No"));
  });
  EXPECT_EQ(RunToolbar("Timeline.Reset", {}), "");
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Reset Data")});
  EXPECT_EQ(nestedResets, before);
  EXPECT_EQ(timeline->GetResetCount(), before);

  answerer.SetAnswer([](QWidget* box) { ModalAnswerer::Click(box, QStringLiteral("&Yes")); });
  EXPECT_EQ(RunToolbar("Timeline.Reset", {}), "");
  EXPECT_EQ(answerer.Seen().size(), 2);
  EXPECT_EQ(timeline->GetResetCount(), before + 1);
}

namespace {

// Under Xvfb with a window manager (xvfb_custom_button.sh sets CORVANE_XDOTOOL) the pointer is moved and
// clicked by xdotool and pictures come from the X server, as a user's clicks and eyes would; elsewhere by
// Qt's test events and the widget's own rendering.
bool ByXdotool() { return qEnvironmentVariableIsSet("CORVANE_XDOTOOL"); }

bool RunXdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void ClickButton(QWidget* button) {
  if (!ByXdotool()) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    return;
  }
  const QPoint at = button->mapToGlobal(button->rect().center());
  EXPECT_TRUE(RunXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                          QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}));
}

QImage Picture(QWidget* button) {
  if (!ByXdotool()) return button->grab().toImage();
  const QPoint at = button->mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, at.x(), at.y(), button->width(), button->height())
      .toImage();
}

// The lightness of the darkest pixel inside the button's frame: its text's.
int DarkestInside(const QImage& image) {
  int darkest = 255;
  for (int y = 4; y < image.height() - 4; ++y)
    for (int x = 4; x < image.width() - 4; ++x) darkest = qMin(darkest, image.pixelColor(x, y).lightness());
  return darkest;
}

}  // namespace

// On the shown main window: a click on a project's custom button runs its project-script function, whose
// Util.Log line reaches the console; disabled, the button's text is drawn in the disabled text colour and
// no longer in the normal one, and a click runs nothing.
TEST_F(ToolbarCommands, ClickedButtonRunsItsFunctionAndDisabledIsGrey) {
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  const QString path =
      WriteSimProject(dir, QStringLiteral("click.cvproj"), elf,
                      QStringLiteral("  Toolbar.AddCustomButton (\"Wave\", \"Wave(3)\");\n"),
                      QStringLiteral("void Wave (int n) {\n  Util.Log (\"Wave button clicked\");\n}\n"));
  ASSERT_TRUE(OpenProjectFile(path, elf));
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  main->raise();
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main, 120000));
  ASSERT_EQ(main->GetCustomButtons().size(), 1);
  QWidget* button = main->GetCustomButtons()[0];
  ASSERT_TRUE(WaitFor([&] { return button->isVisible() && !button->visibleRegion().isEmpty(); }, 120000));

  const auto console = [] { return CConsoleWindow::GetInstance()->GetText(); };
  const qsizetype lines = console().count(QStringLiteral("Wave button clicked"));
  ClickButton(button);
  EXPECT_TRUE(
      WaitFor([&] { return console().count(QStringLiteral("Wave button clicked")) == lines + 1; }, 120000))
      << console().right(600).toStdString();

  // The pointer leaves, so that no hover colour stands in either picture.
  if (ByXdotool())
    RunXdotool(
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("0"), QStringLiteral("0")});
  QTest::qWait(0);
  const QImage enabled = Picture(button);
  ASSERT_EQ(RunToolbar("Toolbar.DisableCustomButton", {QStringLiteral("1")}), "");
  ASSERT_TRUE(WaitFor([&] { return !button->isEnabled(); }, 120000));
  button->repaint();
  const QImage disabled = Picture(button);
  const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    enabled.save(shots + QStringLiteral("/custom_button_enabled.png"));
    disabled.save(shots + QStringLiteral("/custom_button_disabled.png"));
  }
  // The text is drawn in the normal text colour, then in the disabled one (as light as it, give or take
  // the antialiasing).
  const int normalText = button->palette().color(QPalette::Active, QPalette::ButtonText).lightness();
  const int greyText = button->palette().color(QPalette::Disabled, QPalette::ButtonText).lightness();
  ASSERT_GT(greyText, normalText + 60);
  const int before = DarkestInside(enabled), after = DarkestInside(disabled);
  EXPECT_LT(qAbs(before - normalText), 40) << before << " vs " << normalText;
  EXPECT_LT(qAbs(after - greyText), 40) << after << " vs " << greyText;

  ClickButton(button);
  EXPECT_TRUE(WaitFor([&] { return console().count(QStringLiteral("Wave button clicked")) > lines; }));
  EXPECT_EQ(console().count(QStringLiteral("Wave button clicked")), lines + 1);
  main->hide();
}
