// What the user allowed a project file: answers kept in the user's own settings store under the project
// file's canonical path (written at once, so a fresh start reads them back), and the test of whether a path
// lies in the project's folder, which follows links, dangling ones too, and "..".
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/app_data.h"
#include "project/project.h"
#include "project/project_trust.h"
#include "script/script_host.h"

namespace {

bool Link(const QString& target, const QString& name) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0;
}

bool Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly);
}

class ProjectTrustStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = QFileInfo(dir.path()).canonicalFilePath();
  }
  void TearDown() override { Script_SetScriptPath(QString()); }
  QTemporaryDir dir;
  QString root;
};

TEST_F(ProjectTrustStore, AnswersLiveInTheSettingsUnderTheProjectsOwnPath) {
  const QString project = root + QStringLiteral("/a/p.cvproj");
  ASSERT_TRUE(Touch(project));
  ASSERT_TRUE(Touch(root + QStringLiteral("/b/q.cvproj")));
  ASSERT_TRUE(Link(project, root + QStringLiteral("/alias.cvproj")));
  Script_SetScriptPath(project);
  EXPECT_EQ(ProjectTrust_GetAnswer(PROJECT_TRUST_WRITE_FILE, QStringLiteral("/home/u/.bashrc")), -1);
  ASSERT_TRUE(ProjectTrust_SetAnswer(PROJECT_TRUST_WRITE_FILE, QStringLiteral("/home/u/.bashrc"), true));
  ASSERT_TRUE(ProjectTrust_SetAnswer(PROJECT_TRUST_NATIVE_PLUGIN, QStringLiteral("/home/u/x.so"), false));
  ASSERT_TRUE(ProjectTrust_SetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, QString(), true));
  // The kind and the path make an answer: the same path asked for another kind is not answered.
  EXPECT_EQ(ProjectTrust_GetAnswer(PROJECT_TRUST_READ_FILE, QStringLiteral("/home/u/.bashrc")), -1);

  // In the store at once: a fresh start reads them back, also through another spelling of the project's
  // path; another project finds none of them.
  AppData.clear();
  AppData_Load();
  for (const char* spelling : {"/a/p.cvproj", "/alias.cvproj", "/a/../a/p.cvproj"}) {
    SCOPED_TRACE(spelling);
    Script_SetScriptPath(root + QLatin1String(spelling));
    EXPECT_EQ(ProjectTrust_GetAnswer(PROJECT_TRUST_WRITE_FILE, QStringLiteral("/home/u/.bashrc")), 1);
    EXPECT_EQ(ProjectTrust_GetAnswer(PROJECT_TRUST_NATIVE_PLUGIN, QStringLiteral("/home/u/x.so")), 0);
    EXPECT_EQ(ProjectTrust_GetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, QString()), 1);
  }
  Script_SetScriptPath(root + QStringLiteral("/b/q.cvproj"));
  EXPECT_EQ(ProjectTrust_GetAnswer(PROJECT_TRUST_WRITE_FILE, QStringLiteral("/home/u/.bashrc")), -1);
  EXPECT_EQ(ProjectTrust_GetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, QString()), -1);

  // Without a project file nothing is kept.
  Script_SetScriptPath(QString());
  EXPECT_FALSE(ProjectTrust_SetAnswer(PROJECT_TRUST_WRITE_FILE, QStringLiteral("/home/u/.bashrc"), true));
  EXPECT_EQ(ProjectTrust_GetAnswer(PROJECT_TRUST_WRITE_FILE, QStringLiteral("/home/u/.bashrc")), -1);
}

TEST_F(ProjectTrustStore, FolderTestFollowsLinksAndDots) {
  const QString folder = root + QStringLiteral("/project");
  ASSERT_TRUE(Touch(folder + QStringLiteral("/sub/kept.txt")));
  ASSERT_TRUE(Touch(root + QStringLiteral("/secret.txt")));
  ASSERT_TRUE(Touch(root + QStringLiteral("/projectile/file")));
  ASSERT_TRUE(Link(root, folder + QStringLiteral("/up")));
  ASSERT_TRUE(Link(root + QStringLiteral("/secret.txt"), folder + QStringLiteral("/key.bin")));
  ASSERT_TRUE(Link(root + QStringLiteral("/.profile"), folder + QStringLiteral("/dangling")));
  ASSERT_TRUE(Link(folder + QStringLiteral("/sub"), folder + QStringLiteral("/inner")));
  ASSERT_TRUE(Link(QStringLiteral("../.profile"), folder + QStringLiteral("/relative")));
  ASSERT_TRUE(Link(folder + QStringLiteral("/loop"), folder + QStringLiteral("/loop")));
  const struct {
    const char* path;  // below the root
    bool inside;
  } cases[] = {
      {"/project/log.txt", true},
      {"/project/sub/new/deeper/file", true},
      {"/project", true},
      {"/project/inner/kept.txt", true},
      {"/project/../secret.txt", false},
      {"/project/sub/../../secret.txt", false},
      {"/project/up/secret.txt", false},
      {"/project/key.bin", false},
      {"/project/dangling", false},
      {"/project/relative", false},
      {"/projectile/file", false},
      {"/project/loop", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProjectTrust_IsInFolder(root + QLatin1String(c.path), folder), c.inside) << c.path;
  // A relative path is one of the current folder.
  const QString current = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder));
  EXPECT_TRUE(ProjectTrust_IsInFolder(QStringLiteral("log.txt"), folder));
  EXPECT_FALSE(ProjectTrust_IsInFolder(QStringLiteral("up/secret.txt"), folder));
  QDir::setCurrent(current);
}

}  // namespace
