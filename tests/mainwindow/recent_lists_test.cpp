// The recent project and program lists: the cases of expected/recent_lists.json (made by
// recent_lists_expected.py from the rules written there), their File submenus and the settings they load.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSettings>

#include "foundation/app_data.h"
#include "mainwindow_test_support.h"
#include "project/project.h"

namespace {

// The first bytes of a 32-bit little-endian ELF file: enough for the content test of a file without
// extension.
const char kElfHead[] =
    "\x7f"
    "ELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00";

// Creates missing parent folders, then the file. Only "elf" and "text" put bytes in it; any other
// kind, such as "project", leaves it empty. A failed ASSERT returns from this helper alone, so the
// calling test is marked failed but runs on.
void WriteFile(const QString& path, const QString& kind) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  // The size less one drops the terminating zero that the string literal adds, so 16 bytes are
  // written.
  if (kind == QLatin1String("elf"))
    f.write(kElfHead, sizeof kElfHead - 1);
  else if (kind == QLatin1String("text"))
    f.write("hello\n");
}

// Takes the temporary folder off each path, since its name differs from run to run: with dir
// /tmp/x, "/tmp/x/a/b.elf" becomes "a/b.elf", the form the expected table uses.
QStringList Relative(const QStringList& paths, const QDir& dir) {
  QStringList out;
  for (const QString& p : paths) out << dir.relativeFilePath(p);
  return out;
}

// The opposite of Relative. A key absent from the JSON yields an empty array here, so a case
// without "start" begins with an empty list.
QStringList Absolute(const QJsonValue& list, const QDir& dir) {
  QStringList out;
  for (const QJsonValue& v : list.toArray()) out << dir.filePath(v.toString());
  return out;
}

// Texts and data are collected in the same pass, so equal indexes in the two lists belong to the
// same action.
QStringList MenuEntries(QMenu* menu, QStringList* data = nullptr) {
  QStringList texts;
  for (const QAction* a : menu->actions()) {
    texts << a->text();
    if (data) *data << a->data().toString();
  }
  return texts;
}

// The tests change the lists of the main window itself, so the fixture keeps both and puts them
// back. TearDown also runs after a failed ASSERT in a test body. In saved, index 0 holds the
// projects and index 1 the programs.
class RecentLists : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    saved[0] = main->GetRecentProjects();
    saved[1] = main->GetRecentPrograms();
  }
  void TearDown() override {
    main->SetRecentProjects(saved[0]);
    main->SetRecentPrograms(saved[1]);
  }
  CMainWindow* main = nullptr;
  QStringList saved[2];
};

}  // namespace

TEST_F(RecentLists, FollowTheRulesOfTheExpectedTable) {
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/expected/recent_lists.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonArray cases = QJsonDocument::fromJson(f.readAll()).array();
  // JSON that fails to parse gives an empty array, and the loop below would then pass without
  // checking anything.
  ASSERT_GE(cases.size(), 10);
  for (const QJsonValue& value : cases) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    // Each case gets a folder of its own, removed at the end of the iteration, so no file of one
    // case can count in the next.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    const QJsonObject files = c.value("files").toObject();
    for (auto it = files.begin(); it != files.end(); ++it) WriteFile(dir.filePath(it.key()), it->toString());
    const bool projects = c.value("list").toString() == QLatin1String("projects");
    auto set = [&](const QStringList& l) {
      projects ? main->SetRecentProjects(l) : main->SetRecentPrograms(l);
    };
    // An empty old path stands for a plain open; a save passes the path before and the path after.
    auto update = [&](const QString& o, const QString& n) {
      projects ? main->UpdateRecentProjects(o, n) : main->UpdateRecentPrograms(o, n);
    };
    set(Absolute(c.value("start"), dir));
    for (const QJsonValue& s : c.value("steps").toArray()) {
      const QJsonArray step = s.toArray();
      const QString op = step.at(0).toString();
      if (op == QLatin1String("open")) {
        update(QString(), dir.filePath(step.at(1).toString()));
      } else if (op == QLatin1String("save")) {
        const QString to = dir.filePath(step.at(2).toString());
        // The target must be on disk before the update, as it would be after a real save.
        WriteFile(to, QStringLiteral("project"));
        update(dir.filePath(step.at(1).toString()), to);
      } else if (op == QLatin1String("delete")) {
        // Only the file goes; the list is not told about it here.
        ASSERT_TRUE(QFile::remove(dir.filePath(step.at(1).toString())));
      } else if (op == QLatin1String("set")) {
        set(Absolute(step.at(1), dir));
      }
    }
    QStringList expected;
    for (const QJsonValue& e : c.value("expected").toArray()) expected << e.toString();
    const QStringList list = projects ? main->GetRecentProjects() : main->GetRecentPrograms();
    // Compares order as well as content.
    EXPECT_EQ(Relative(list, dir), expected);
    // The submenu shows the list as it stands, each entry's path as its text and its data.
    QMenu* menu = projects ? main->GetForm().menuFileRecentProjects : main->GetForm().menuFileRecentPrograms;
    QStringList data;
    EXPECT_EQ(MenuEntries(menu, &data), list);
    EXPECT_EQ(data, list);
  }
}

TEST_F(RecentLists, ChoosingAnEntryOpensItsPathThroughTheFileCommands) {
  QTemporaryDir tmp;
  const QDir dir(tmp.path());
  // A project whose script does not load and a program file that is no ELF file: the commands run and
  // fail without changing the session, and their echo names the path.
  const QString project = dir.filePath(QStringLiteral("r.cvproj"));
  const QString program = dir.filePath(QStringLiteral("r.hex"));
  WriteFile(project, QStringLiteral("project"));
  WriteFile(program, QStringLiteral("text"));
  main->SetRecentProjects({project});
  main->SetRecentPrograms({program});
  const struct {
    QMenu* Menu;
    QString Path;
  } cases[] = {{main->GetForm().menuFileRecentProjects, project},
               {main->GetForm().menuFileRecentPrograms, program}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    // With exactly one entry, first() below is sure to be the path under test.
    ASSERT_EQ(c.Menu->actions().size(), 1);
    QStringList printed;
    // The lambda holds a reference to printed, which ends with this iteration, so the connection
    // is cut right after the trigger.
    auto conn = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                                 [&](const QString& text, int) { printed << text; });
    ModalAnswerer decline;
    c.Menu->actions().first()->trigger();
    QObject::disconnect(conn);
    // Either echo will do: a line starting with File.Open that contains the path, or one starting
    // with File.OpenRecent, with or without it.
    bool echoed = false;
    for (const QString& line : printed)
      echoed = echoed || ((line.startsWith(QLatin1String("File.Open")) && line.contains(c.Path)) ||
                          line.startsWith(QLatin1String("File.OpenRecent")));
    EXPECT_TRUE(echoed) << printed.join(u'\n').toStdString();
  }
  CProject::Instance()->Close();
  main->OpenProgramFile(QString());
}

TEST_F(RecentLists, BadStoredListsLoadAndShowOnlyQualifyingFiles) {
  QTemporaryDir tmp;
  const QDir dir(tmp.path());
  const QString project = dir.filePath(QStringLiteral("ok.cvproj"));
  const QString program = dir.filePath(QStringLiteral("ok.elf"));
  WriteFile(project, QStringLiteral("project"));
  WriteFile(program, QStringLiteral("elf"));
  QVariantList junk;
  // None of these 10000 files is ever created.
  for (int i = 0; i < 10000; ++i) junk << dir.filePath(QStringLiteral("gone%1.cvproj").arg(i));
  // Seven more bad entries: an empty string, four values that are not strings, and two names of
  // over 5000 characters.
  junk << QString() << 42 << QVariantMap{{"k", 1}} << QVariantList{1, 2} << true
       << QString(5000, u'x') + QStringLiteral(".cvproj") << QStringLiteral("/") + QString(5000, u'y');
  const QStringList group{QStringLiteral("AppData")};
  // Taken before the first write below, so that the end of the test can restore the stored
  // settings.
  const QVariant before[2] = {AppData_GetValue(group, QStringLiteral("RecentProjects")),
                              AppData_GetValue(group, QStringLiteral("RecentPrograms"))};
  // The good path comes last, so it is found only if loading gets past all 10007 bad entries. The
  // copy keeps junk unchanged for the next line.
  AppData_SetValue(group, QStringLiteral("RecentProjects"), QVariantList(junk) << project);
  // The project file exists too, but must not show up among the programs.
  AppData_SetValue(group, QStringLiteral("RecentPrograms"), QVariantList(junk) << project << program);
  main->LoadSettings();
  EXPECT_EQ(main->GetRecentProjects(), QStringList{project});
  EXPECT_EQ(main->GetRecentPrograms(), QStringList{program});
  EXPECT_EQ(MenuEntries(main->GetForm().menuFileRecentProjects), QStringList{project});
  // A single value where a list belongs.
  AppData_SetValue(group, QStringLiteral("RecentProjects"), 7);
  // Unlike the number 7, a lone string that names a qualifying file is expected to load as a list
  // of one.
  AppData_SetValue(group, QStringLiteral("RecentPrograms"), program);
  main->LoadSettings();
  // The second load must replace the list of the first, not keep ok.cvproj.
  EXPECT_TRUE(main->GetRecentProjects().isEmpty());
  EXPECT_EQ(main->GetRecentPrograms(), QStringList{program});
  // The checks above are EXPECTs, which continue after a failure, so the stored values are put
  // back even then.
  AppData_SetValue(group, QStringLiteral("RecentProjects"), before[0]);
  AppData_SetValue(group, QStringLiteral("RecentPrograms"), before[1]);
}
