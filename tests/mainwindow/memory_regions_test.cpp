// The memory region editor as a user opens it, from the Memory Usage window's "Edit Regions...": it lists
// the regions the window shows, "Load Default Regions" brings them back after they were removed, and each
// column is wide enough for its header and its texts.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "mainwindow_test_support.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/memory/memory_usage_window.h"

namespace {

struct Seen {
  QStringList Opened, Defaults;
  QStringList Narrow;  // columns narrower than a text of theirs
};

QStringList Rows(QTableWidget* table) {
  QStringList rows;
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
      cells << (table->item(r, c) ? table->item(r, c)->text() : "");
    rows << cells.join(u'|');
  }
  return rows;
}

QPushButton* Button(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (QString(b->text()).remove(u'&').trimmed() == text) return b;
  return nullptr;
}

}  // namespace

TEST(MemoryRegionEditor, LoadDefaultRegionsRefillsTheListAndColumnsFitTheirTexts) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("regions.cvproj"), elf), elf));
  ConsoleLines(QStringLiteral("Window.Show(\"Memory Usage\")"));
  auto* usage = qobject_cast<CMemoryUsageWindow*>(main->FindWindowByName(QStringLiteral("Memory Usage")));
  ASSERT_NE(usage, nullptr);
  ASSERT_FALSE(usage->IsEmpty());

  Seen seen;
  bool done = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CMemMapConfigDialog*>(QApplication::activeModalWidget());
    if (!dialog || done || !dialog->isVisible()) return;
    done = true;
    QTableWidget* table = dialog->findChild<QTableWidget*>();
    seen.Opened = Rows(table);
    Button(dialog, QStringLiteral("Remove All"))->click();
    Button(dialog, QStringLiteral("Load Default Regions"))->click();
    seen.Defaults = Rows(table);
    const QFontMetrics header(table->horizontalHeader()->font());
    for (int c = 0; c < table->columnCount(); ++c) {
      int needed = header.horizontalAdvance(table->horizontalHeaderItem(c)->text());
      for (int r = 0; r < table->rowCount(); ++r)
        if (QTableWidgetItem* item = table->item(r, c))
          needed = qMax(needed, QFontMetrics(item->font()).horizontalAdvance(item->text()));
      if (table->columnWidth(c) < needed)
        seen.Narrow << QStringLiteral("%1: %2 < %3")
                           .arg(table->horizontalHeaderItem(c)->text())
                           .arg(table->columnWidth(c))
                           .arg(needed);
    }
    dialog->reject();
  });
  driver.start(10);
  usage->Form().actionMemUsageEditSegments->trigger();
  ASSERT_TRUE(done);
  // Without regions of the user's the defaults are the device's flash and RAM and the program's regions.
  EXPECT_FALSE(seen.Opened.isEmpty());
  EXPECT_EQ(seen.Defaults, seen.Opened);
  EXPECT_FALSE(seen.Defaults.filter(QStringLiteral("FLASH0 (auto)|")).isEmpty())
      << seen.Defaults.join(u'\n').toStdString();
  EXPECT_FALSE(seen.Defaults.filter(QStringLiteral("RAM0 (auto)|")).isEmpty())
      << seen.Defaults.join(u'\n').toStdString();
  EXPECT_FALSE(seen.Defaults.filter(QStringLiteral("(ELF)|")).isEmpty())
      << seen.Defaults.join(u'\n').toStdString();
  EXPECT_TRUE(seen.Narrow.isEmpty()) << seen.Narrow.join(u'\n').toStdString();
}
