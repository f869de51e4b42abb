// The About box: its text follows the application font's size and family and shows the build moment of the
// program, not the moment the box opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "foundation/app.h"
#include "mainwindow_test_support.h"
#include "ui/dialogs/settings/about_dialog.h"

namespace {

// The point sizes of the text's characters and the families they are set in, as the text box holds them.
void SizesAndFamilies(const QString& html, QSet<int>* sizes, QSet<QString>* families) {
  QTextDocument doc;
  doc.setHtml(html);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      sizes->insert(qRound(format.fontPointSize()));
      families->insert(format.font().family());
    }
}

QStringList Paragraphs(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  QStringList lines;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) lines << block.text();
  return lines;
}

}  // namespace

TEST(AboutDialog, SizesFollowTheApplicationFontInOnePass) {
  const struct {
    int Font;
    QSet<int> Sizes;
  } cases[] = {{9, {9, 11}}, {10, {10, 12}}, {11, {11, 13}}, {14, {14, 16}}};
  const QDateTime built(QDate(2025, 3, 4), QTime(16, 30, 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Font);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(c.Font);
    const QString html = CAboutDialog::BuildText(font, QStringLiteral("V2.07"), built);
    QSet<int> sizes;
    QSet<QString> families;
    SizesAndFamilies(html, &sizes, &families);
    EXPECT_EQ(sizes, c.Sizes);
    EXPECT_FALSE(html.contains(QStringLiteral("MS Shell Dlg 2")));
    EXPECT_TRUE(families.contains(font.family()));
    // The placeholders give way to the values, each where its sample stood; the time stays alone.
    const QStringList lines = Paragraphs(html);
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0].trimmed(), QStringLiteral("Corvane"));
    EXPECT_EQ(lines[3], QStringLiteral("V2.07"));
    EXPECT_EQ(lines[7], QStringLiteral("2025-03-04"));
    EXPECT_EQ(lines[8], QStringLiteral("16:30:05"));
    EXPECT_TRUE(lines[14].contains(QStringLiteral("-2025"))) << lines[14].toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("V1.0")) || html.contains(QStringLiteral("04/03/12")) ||
                 html.contains(QStringLiteral("4:30 pm")));
  }
}

// Through Help.About as the user opens it: the version and the stamp the build made, not the file's dates
// or the clock's.
TEST(AboutDialog, ShowsTheVersionAndTheBuildStamp) {
  MainWindow();
  const char* made = AboutDialog_GetBuildStamp();
  ASSERT_NE(made, nullptr);
  const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(made), Qt::ISODate);
  ASSERT_TRUE(stamp.isValid()) << made;
  const QString oldStamp = QStringLiteral("2019-11-23T08:07:06");
  const QByteArray fixed = oldStamp.toLatin1();
  struct Seen {
    QString Text;
    bool Logo = false;
  };
  auto open = [](Seen* seen) {
    ModalAnswerer answer([seen](QWidget* w) {
      seen->Text = w->findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText();
      const auto* logo = w->findChild<QLabel*>(QStringLiteral("labelTARVEX"));
      seen->Logo = logo && !logo->pixmap().isNull();
      ModalAnswerer::Click(w, QStringLiteral("  OK  "));
    });
    EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Help.About()")), QString());
    EXPECT_EQ(answer.Seen(), QStringList{QStringLiteral("About Corvane")});
  };
  Seen now, old;
  open(&now);
  AboutDialog_SetBuildStamp(fixed.constData());
  open(&old);
  AboutDialog_SetBuildStamp(made);
  EXPECT_TRUE(now.Logo);
  EXPECT_TRUE(now.Text.contains(App_GetVersion()));
  EXPECT_TRUE(
      now.Text.contains(stamp.date().toString(Qt::ISODate) + u'\n' + stamp.time().toString(Qt::ISODate)))
      << now.Text.toStdString();
  EXPECT_TRUE(old.Text.contains(QStringLiteral("2019-11-23\n08:07:06"))) << old.Text.toStdString();
  EXPECT_TRUE(old.Text.contains(QStringLiteral("-2019"))) << old.Text.toStdString();
}
