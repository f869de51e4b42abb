// What the main window does with the wizard's result and the welcome screen's choice.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>

#include "project/initial_registers.h"
#include "project/project.h"
#include "script/script_host.h"
#include "support.h"
#include "ui/dialogs/welcome_screen.h"

TEST(StartUp, TheWizardsLinesBecomeTheNewProjectAndOnlyStartEmptyReplacesIt) {
  TestApp();
  CMainWindow* window = CMainWindow::GetInstance();
  CORE_SCRIPT_FUNC_PARAS paras = InitialRegs_Make(2, QString(), 2, QString());
  window->OnProjectWizardFinished(&paras, {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");"),
                                           QStringLiteral("Project.SetTIFSpeed (\"4 MHz\");")});
  EXPECT_TRUE(Script_GetLoadedText().contains(QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")));
  EXPECT_TRUE(CProject::Instance()->IsModified());

  // Escape on the welcome screen leaves no choice: nothing is opened, the project stays as it was.
  window->ActOnWelcomeChoice(WELCOME_CHOICE_NONE, QString());
  EXPECT_TRUE(Script_GetLoadedText().contains(QStringLiteral("CVSIM-M4F")));

  // Start Empty begins with an empty project.
  window->ActOnWelcomeChoice(WELCOME_CHOICE_START_EMPTY, QString());
  EXPECT_FALSE(Script_GetLoadedText().contains(QStringLiteral("CVSIM-M4F")));
  EXPECT_FALSE(CProject::Instance()->IsModified());
}

TEST(StartUp, TheRecentProjectListKeepsTheMostRecentFirstOnce) {
  TestApp();
  CMainWindow* window = CMainWindow::GetInstance();
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.cvproj")), b = dir.filePath(QStringLiteral("b.cvproj"));
  for (const QString& path : {a, b}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  window->SetRecentProjects({a, b, a});
  EXPECT_EQ(window->GetRecentProjects(), QStringList({a, b}));
  window->AddRecentProject(b);
  EXPECT_EQ(window->GetRecentProjects(), QStringList({b, a}));
  window->SetRecentProjects({});
}
