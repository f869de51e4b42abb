// The code profile window's dialogs as the window runs them: Show Filters with the command history and the
// two lists of excluded items, the include and exclude dialogs and the commands they lead to, and the
// export dialog's selection tree, options and OK button.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include "code_profile_test_support.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/profile/code_profile_export_dialog.h"
#include "ui/windows/profile/code_profile_filter_dialog.h"
#include "ui/windows/profile/code_profile_item_delegate.h"
#include "ui/windows/profile/code_profile_window.h"

namespace {

using namespace code_profile_test;

// Runs the action while a poll acts on the modal dialog it opens; false when none opened.
template <typename Dialog>
bool WithModal(const std::function<void()>& open, const std::function<void(Dialog*)>& act) {
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog || seen) return;
    seen = true;
    act(dialog);
  });
  poll.start(5);
  open();
  poll.stop();
  return seen;
}

QStringList TopRows(QTreeView* view) {
  QStringList rows;
  for (int r = 0; r < view->model()->rowCount(); ++r) rows << view->model()->index(r, 0).data().toString();
  return rows;
}

class CodeProfileDialogsTest : public CodeProfileModelTest {
 protected:
  void OpenWindow(const char* elf) {
    Open(elf);
    if (!opened) return;
    model.reset();
    window = CCodeProfileWindow::GetInstance();
    window->Init();
    window->EnsureInitialized();
    m = window->GetDataModel();
    CCodeProfileWindow::RemoveAllFilters();
    window->UpdateActions();
  }
  void TearDown() override {
    if (window) {
      CCodeProfileWindow::RemoveAllFilters();
      delete window;
    }
    CodeProfileModelTest::TearDown();
  }
  static void Run(const char* command, const QString& arg) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(command));
    CmdTable_SetActionArgVariants(id, arg);
    CmdTable_TriggerCommand(id);
  }
  CCodeProfileWindow* window = nullptr;
  CCodeProfileDataModel* m = nullptr;
};

TEST_F(CodeProfileDialogsTest, ShowFilters) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  // A fresh window: nothing run, nothing excluded.
  const auto show = [this](const std::function<void(CCodeProfileFilterDialog*)>& check) {
    EXPECT_TRUE(
        WithModal<CCodeProfileFilterDialog>([this] { window->OnActionShowFiltersTriggered(); },
                                            [&](CCodeProfileFilterDialog* d) {
                                              check(d);
                                              d->GetButtonBox()->button(QDialogButtonBox::Close)->click();
                                            }));
  };
  show([](CCodeProfileFilterDialog* d) {
    d->grab().save(QStringLiteral("code_profile_filters_fresh.png"));
    EXPECT_EQ(d->windowTitle(), "Code Profile Filters");
    EXPECT_EQ(d->GetStack()->currentIndex(), 0);
    EXPECT_EQ(d->GetHistoryEdit()->toPlainText(), "No filter commands executed");
    for (QTreeView* list : {d->GetCoverageList(), d->GetLoadList()}) {
      EXPECT_EQ(TopRows(list), QStringList{"No filters set"});
      EXPECT_EQ(list->indentation(), 0);
      EXPECT_EQ(list->model()->rowCount(list->model()->index(0, 0)), 0);
    }
  });

  // One whole source file excluded from coverage: it alone, with its functions 15 pixels in.
  window->GetAction("actionCPGroupBySrcFile")->trigger();
  m->Rebuild(false, true);
  CCodeProfileNode* file = nullptr;
  for (int i = 0; i < m->GetRoot().ChildCount() && !file; ++i)
    if (m->GetRoot().Child(i).Kind == CPN_SRC_FILE && m->GetRoot().Child(i).ChildCount() > 1)
      file = &m->GetRoot().Child(i);
  ASSERT_TRUE(file);
  const QString fileName = file->GetDisplayName();
  const int functions = file->ChildCount();
  Run("Coverage.Exclude", file->GetFilterText());
  show([&](CCodeProfileFilterDialog* d) {
    d->GetCoverageList()->expandAll();
    d->grab().save(QStringLiteral("code_profile_filters_one_file.png"));
    EXPECT_EQ(d->GetHistoryEdit()->toPlainText(), CCodeProfileWindow::GetFilterHistory().join('\n'));
    EXPECT_TRUE(d->GetHistoryEdit()->toPlainText().startsWith("Coverage.Exclude ("));
    EXPECT_EQ(TopRows(d->GetCoverageList()), QStringList{fileName});
    QAbstractItemModel* cov = d->GetCoverageList()->model();
    EXPECT_EQ(cov->rowCount(cov->index(0, 0)), functions);
    EXPECT_EQ(d->GetCoverageList()->indentation(), 15);
    EXPECT_EQ(TopRows(d->GetLoadList()), QStringList{"No filters set"});
  });
  window->GetAction("actionCPGroupBySrcFile")->trigger();
}

// Sends a context-menu event for the middle of target to receiver. Returns the entries of the menu that
// opened (none: no menu), after triggering the entry pick.
QStringList ContextMenu(QWidget* target, QWidget* receiver, const QString& pick) {
  QStringList entries;
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || seen) return;
    seen = true;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) entries << a->text();
    for (QAction* a : menu->actions())
      if (a->text() == pick) a->trigger();
    menu->close();
  });
  poll.start(5);
  const QPoint global = target->mapToGlobal(target->rect().center());
  QContextMenuEvent event(QContextMenuEvent::Mouse, receiver->mapFromGlobal(global), global);
  QApplication::sendEvent(receiver, &event);
  poll.stop();
  return entries;
}

// Show Filters opens at 65 digit widths by 40 lines of the application font with Close focused; each list's
// context menu expands and collapses that list alone, and outside both lists none opens. The asking modes
// open at their layout's least size.
TEST_F(CodeProfileDialogsTest, FilterDialogSizeFocusAndContextMenus) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  window->GetAction("actionCPGroupBySrcFile")->trigger();
  m->Rebuild(false, true);
  QStringList files;
  for (int i = 0; i < m->GetRoot().ChildCount(); ++i)
    if (m->GetRoot().Child(i).Kind == CPN_SRC_FILE && m->GetRoot().Child(i).ChildCount() > 1)
      files << m->GetRoot().Child(i).GetFilterText();
  ASSERT_GE(files.size(), 2);
  Run("Profile.Exclude", files[0]);
  Run("Coverage.Exclude", files[1]);
  EXPECT_TRUE(WithModal<CCodeProfileFilterDialog>(
      [this] { window->OnActionShowFiltersTriggered(); },
      [&](CCodeProfileFilterDialog* d) {
        EXPECT_EQ(d->size(), QSize(65 * Util_GetTextWidth(FONT_APP, QStringLiteral("0")),
                                   40 * Util_GetFontLineHeight(FONT_APP)));
        QPushButton* close = d->GetButtonBox()->button(QDialogButtonBox::Close);
        EXPECT_EQ(d->focusWidget(), close);
        QTreeView* load = d->GetLoadList();
        QTreeView* coverage = d->GetCoverageList();
        const QModelIndex loadTop = load->model()->index(0, 0), covTop = coverage->model()->index(0, 0);
        ASSERT_GT(load->model()->rowCount(loadTop), 0);
        ASSERT_GT(coverage->model()->rowCount(covTop), 0);
        EXPECT_EQ(ContextMenu(load, d, QStringLiteral("E&xpand All")),
                  (QStringList{"E&xpand All", "C&ollapse All"}));
        EXPECT_TRUE(load->isExpanded(loadTop));
        EXPECT_FALSE(coverage->isExpanded(covTop));
        ContextMenu(coverage, d, QStringLiteral("E&xpand All"));
        EXPECT_TRUE(coverage->isExpanded(covTop));
        ContextMenu(load, d, QStringLiteral("C&ollapse All"));
        EXPECT_FALSE(load->isExpanded(loadTop));
        EXPECT_TRUE(coverage->isExpanded(covTop));
        EXPECT_TRUE(ContextMenu(d->GetHistoryEdit(), d, QString()).isEmpty()) << "outside both lists";
        // Called by anything but an action, the menu's slots do nothing.
        d->ExpandAll();
        EXPECT_FALSE(load->isExpanded(loadTop));
        close->click();
      }));
  for (const char* command : {"Profile.Exclude", "Profile.Include"}) {
    EXPECT_TRUE(WithModal<CCodeProfileFilterDialog>(
        [command] { Run(command, QString()); },
        [](CCodeProfileFilterDialog* d) {
          // Shrunk to the layout's least height; the width the platform allows, within the size hint.
          EXPECT_EQ(d->height(), d->minimumSizeHint().height());
          EXPECT_LE(d->width(), d->sizeHint().width());
          EXPECT_EQ(d->GetPatternEdit()->selectedText(), d->GetPatternEdit()->text());
          d->GetButtonBox()->button(QDialogButtonBox::Cancel)->click();
        }))
        << command;
  }
  CCodeProfileWindow::RemoveAllFilters();
  window->GetAction("actionCPGroupBySrcFile")->trigger();
}

TEST_F(CodeProfileDialogsTest, IncludeAndExcludeDialogsRunTheCommandsAsked) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  enum { OK, CANCEL, ESCAPE };
  const struct {
    int mode;
    int close;
    bool load, coverage;
    QStringList commands;
  } cases[] = {
      {CCodeProfileFilterDialog::MODE_EXCLUDE, CANCEL, true, true, {}},
      {CCodeProfileFilterDialog::MODE_EXCLUDE, ESCAPE, true, true, {}},
      {CCodeProfileFilterDialog::MODE_EXCLUDE, OK, false, false, {}},
      {CCodeProfileFilterDialog::MODE_EXCLUDE, OK, false, true, {"Coverage.Exclude (\"main\");"}},
      {CCodeProfileFilterDialog::MODE_EXCLUDE,
       OK,
       true,
       true,
       {"Profile.Exclude (\"main\");", "Coverage.Exclude (\"main\");"}},
      {CCodeProfileFilterDialog::MODE_INCLUDE, OK, true, false, {"Profile.Include (\"main\");"}},
  };
  for (const auto& c : cases) {
    const QStringList before = CCodeProfileWindow::GetFilterHistory();
    const bool include = c.mode == CCodeProfileFilterDialog::MODE_INCLUDE;
    // The empty command opens the dialog, as the tool bar's Exclude... does.
    const auto open = [include] { Run(include ? "Profile.Include" : "Profile.Exclude", QString()); };
    EXPECT_TRUE(WithModal<CCodeProfileFilterDialog>(
        open,
        [&](CCodeProfileFilterDialog* d) {
          EXPECT_EQ(d->windowTitle(), include ? "Include Items" : "Exclude Items");
          EXPECT_TRUE(d->GetLoadBox()->isChecked() && d->GetCoverageBox()->isChecked())
              << "both start checked";
          d->GetPatternEdit()->setText(QStringLiteral("main"));
          // The screenshots of the two asking modes, left beside the test.
          d->grab().save(include ? QStringLiteral("code_profile_filters_include.png")
                                 : QStringLiteral("code_profile_filters_exclude.png"));
          d->GetLoadBox()->setChecked(c.load);
          d->GetCoverageBox()->setChecked(c.coverage);
          if (c.close == OK)
            d->GetButtonBox()->button(QDialogButtonBox::Ok)->click();
          else if (c.close == CANCEL)
            d->GetButtonBox()->button(QDialogButtonBox::Cancel)->click();
          else
            QTest::keyClick(d, Qt::Key_Escape);
        }))
        << c.mode << c.close;
    EXPECT_EQ(CCodeProfileWindow::GetFilterHistory().mid(before.size()), c.commands)
        << c.mode << " " << c.close;
  }
}

TEST_F(CodeProfileDialogsTest, ExportDialogSelection) {
  OpenWindow("cm4_cpp.elf");
  if (!opened) return;
  CCodeProfileExportDialog dialog;
  dialog.findChild<QRadioButton*>(QStringLiteral("radioButtonSelectedFuncs"))->setChecked(true);
  dialog.show();
  CCodeProfileExportDataModel* em = dialog.GetModel();
  ASSERT_GT(em->rowCount(), 0);
  // A file with several functions.
  QModelIndex file;
  for (int r = 0; r < em->rowCount() && !file.isValid(); ++r)
    if (em->rowCount(em->index(r, 0)) > 2) file = em->index(r, 0);
  ASSERT_TRUE(file.isValid());
  const QString fileName = em->NodeOf(file).GetFilterText();
  const int count = em->rowCount(file);
  const auto state = [&](const QModelIndex& i) { return em->data(i, Qt::CheckStateRole).toInt(); };

  // OK with an empty path, but not while nothing is selected.
  dialog.GetFileEdit()->clear();
  dialog.ValidateInput();
  EXPECT_FALSE(dialog.GetButtonBox()->button(QDialogButtonBox::Ok)->isEnabled());
  // One function checked: the file is partially checked; a click on it checks it and all its functions,
  // another unchecks them all.
  em->setData(em->index(0, 0, file), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(state(file), Qt::PartiallyChecked);
  dialog.ValidateInput();
  EXPECT_TRUE(dialog.GetButtonBox()->button(QDialogButtonBox::Ok)->isEnabled());
  em->setData(file, Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(state(file), Qt::Checked);
  for (int r = 0; r < count; ++r) EXPECT_EQ(state(em->index(r, 0, file)), Qt::Checked);
  em->setData(file, Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(state(file), Qt::Unchecked);
  for (int r = 0; r < count; ++r) EXPECT_EQ(state(em->index(r, 0, file)), Qt::Unchecked);

  // Every function checked one by one: the file's name is selected, not the functions'.
  dialog.UnselectAll();
  for (int r = 0; r < count; ++r) em->setData(em->index(r, 0, file), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(state(file), Qt::Checked);
  EXPECT_EQ(dialog.GetSelectedItemNames(), QStringList{fileName});
  dialog.SelectAll();
  EXPECT_EQ(dialog.GetSelectedItemNames(), QStringList{QString()}) << "the whole application";
  // The tree's context menu: selection entries, and in this mode the expansion entries too.
  QWidget* frame = dialog.findChild<QWidget*>(QStringLiteral("frameTreeView"));
  EXPECT_EQ(ContextMenu(frame, &dialog, QStringLiteral("&Unselect All")),
            (QStringList{"&Select All", "&Unselect All", "E&xpand All", "C&ollapse All"}));
  EXPECT_EQ(state(file), Qt::Unchecked);
  ContextMenu(frame, &dialog, QStringLiteral("E&xpand All"));
  EXPECT_TRUE(dialog.GetTreeView()->isExpanded(dialog.GetTreeView()->model()->index(0, 0)));
  ContextMenu(frame, &dialog, QStringLiteral("&Select All"));
  EXPECT_EQ(dialog.GetSelectedItemNames(), QStringList{QString()});

  // The format switch keeps a folder with a "." in its name.
  dialog.GetFileEdit()->setText(QStringLiteral("/tmp/out.d/profile"));
  dialog.findChild<QRadioButton*>(QStringLiteral("radioButtonFormatCSV"))->setChecked(true);
  EXPECT_EQ(dialog.GetFileEdit()->text(), "/tmp/out.d/profile.csv");
  dialog.findChild<QRadioButton*>(QStringLiteral("radioButtonFormatText"))->setChecked(true);
  EXPECT_EQ(dialog.GetFileEdit()->text(), "/tmp/out.d/profile.txt");
  dialog.findChild<QRadioButton*>(QStringLiteral("radioButtonCSVInsts"))->setChecked(true);
  EXPECT_EQ(dialog.GetOptions(), U32(EXPORT_SELECTED_FUNCS | EXPORT_CSV_INSTS));
  dialog.hide();
}

// An existing file: Yes to the overwrite question closes the dialog for the export, No keeps it open.
TEST_F(CodeProfileDialogsTest, ExportDialogOverwritesAnExistingFileOnYes) {
  OpenWindow("cm4_cpp.elf");
  if (!opened) return;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("profile.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  for (const bool yes : {false, true}) {
    CCodeProfileExportDialog dialog;
    dialog.show();
    dialog.GetFileEdit()->setText(path);
    const bool asked = WithModal<CMessageBox>(
        [&] { dialog.accept(); },
        [&](CMessageBox* box) {
          box->GetButtonBox()->button(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No)->click();
        });
    EXPECT_TRUE(asked) << yes;
    EXPECT_EQ(dialog.result(), yes ? QDialog::Accepted : QDialog::Rejected) << yes;
    EXPECT_EQ(dialog.isVisible(), !yes) << yes;
    dialog.hide();
  }
}

TEST(CodeProfileItemDelegate, BarValuesAndAreas) {
  float main = 0, secondary = 0;
  CCodeProfileItemDelegate::SplitBarValue((U64(10000) << 32) | 0, &main, &secondary);
  EXPECT_FLOAT_EQ(main, 1.0f);
  EXPECT_FLOAT_EQ(secondary, 0.0f);
  CCodeProfileItemDelegate::SplitBarValue((U64(0) << 32) | 2500, &main, &secondary);
  EXPECT_FLOAT_EQ(main, 0.0f);
  EXPECT_FLOAT_EQ(secondary, 0.25f);
  // One pixel right of the cell; past the check box when the text starts right of the cell's edge.
  EXPECT_EQ(CCodeProfileItemDelegate::BarArea(QRect(10, 0, 100, 20), QRect(14, 0, 96, 20), 13),
            QRect(24, 0, 100 - 13, 20));
  EXPECT_EQ(CCodeProfileItemDelegate::BarArea(QRect(10, 0, 100, 20), QRect(10, 0, 100, 20), 13),
            QRect(11, 0, 100, 20));
  const QColor full = CCodeProfileItemDelegate::MainBarColor(1.0f);
  const QColor part = CCodeProfileItemDelegate::MainBarColor(0.5f);
  EXPECT_EQ(full.hue(), part.hue());
  EXPECT_GE(full.saturation(), part.saturation());
  EXPECT_EQ(full.alpha(), 255);
}

// The bars of one cell painted into an image: the area starts one pixel right of the cell; the main bar,
// then the secondary bar, then the base colour.
TEST(CodeProfileItemDelegate, BarsOfACell) {
  QStandardItemModel cells(1, 1);
  QTreeView view;
  view.setModel(&cells);
  CCodeProfileItemDelegate delegate(&view);
  const QRgb secondaryColor = Util_GetThemeColor(COLOR_EXEC_PROFILE_BAD_INSTR).lighter(170).rgb();
  const QRgb base = Util_GetBaseColor().rgb();
  const struct {
    U64 main, secondary;
    int mainEnd, secondaryEnd;  // last pixels of each bar; 0 for none
  } cases[] = {{0, 2500, 0, 25}, {5000, 2500, 50, 75}, {10000, 0, 100, 0}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    cells.setData(cells.index(0, 0), QVariant::fromValue<qulonglong>((c.main << 32) | c.secondary), 61);
    QImage image(120, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 10);
    delegate.DrawBars(&painter, option, option.rect, cells.index(0, 0));
    painter.end();
    EXPECT_EQ(image.pixel(0, 5), qRgb(0, 0, 0)) << "the cell's left edge stays";
    const QRgb mainColor = CCodeProfileItemDelegate::MainBarColor(float(c.main) / 10000).rgb();
    for (int x = 1; x <= 100; ++x) {
      const QRgb expected = x <= c.mainEnd ? mainColor : x <= c.secondaryEnd ? secondaryColor : base;
      ASSERT_EQ(image.pixel(x, 5), expected)
          << "x " << x << " main " << c.main << " secondary " << c.secondary;
    }
  }
}

// "12:" of a source line is drawn dimmed, unless the row is selected or line numbers are off.
TEST(CodeProfileItemDelegate, LineNumberPrefixIsDimmed) {
  Wiring_InstallAll();  // the preferences
  QStandardItemModel cells(1, 1);
  QTreeView view;
  view.setModel(&cells);
  CCodeProfileItemDelegate delegate(&view);
  const SYS_VAR_INFO* lineNumbers = SysVar_GetInfo(PREF_CP_SHOW_LINE_NUMBERS);
  ASSERT_TRUE(lineNumbers);
  const I64 saved = App_GetSysVarValue(PREF_CP_SHOW_LINE_NUMBERS, 0);
  const QString text = QStringLiteral("12:  total = total + 1;");
  // The darkest grey of the prefix's pixels and of the rest's.
  const auto draw = [&](bool selected, bool shown) {
    SysVar_SetValue(lineNumbers, shown ? 1 : 0);
    QImage image(300, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 20);
    option.font = view.font();
    option.palette.setColor(QPalette::Text, Qt::black);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    delegate.DrawSourceLineText(&painter, option, option.rect, text, selected);
    painter.end();
    const int w = QFontMetrics(option.font).horizontalAdvance(QStringLiteral("12:"));
    int prefix = 255, rest = 255;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 300; ++x) {
        const int grey = qGray(image.pixel(x, y));
        if (x >= 5 && x < 4 + w - 1)
          prefix = std::min(prefix, grey);
        else if (x > 4 + w + 2)
          rest = std::min(rest, grey);
      }
    return std::make_pair(prefix, rest);
  };
  const auto dimmed = draw(false, true);
  EXPECT_GT(dimmed.first, dimmed.second + 40) << dimmed.first << " " << dimmed.second;
  const auto selected = draw(true, true);
  EXPECT_LT(selected.first, selected.second + 40) << selected.first << " " << selected.second;
  const auto hidden = draw(false, false);
  EXPECT_LT(hidden.first, hidden.second + 40) << hidden.first << " " << hidden.second;
  SysVar_SetValue(lineNumbers, saved);
  Wiring_RemoveAll();
}

// The window's tree view drawn: the node with the largest load has a full, more saturated bar; the
// current row has none; the bars start right of the check boxes.
TEST_F(CodeProfileDialogsTest, DelegateDrawsTheBars) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  CCodeProfileNode* mainNode = FindChild(m->GetRoot(), QStringLiteral("main"));
  ASSERT_TRUE(mainNode);
  // Every instruction of main fetched and executed, nothing else.
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->NodeOf(m->index(r, 0)).GetFilterText() == QLatin1String("main"))
      m->LoadAllChildren(m->index(r, 0));
  mainNode = FindChild(m->GetRoot(), QStringLiteral("main"));
  U64 total = 0;
  Walk(*mainNode, [&total](CCodeProfileNode& n) {
    if (n.Kind != CPN_INST) return;
    Set(n.Start, 10, 0);
    total += 10;
  });
  ASSERT_GT(total, 0u);
  SetTotal(total);
  m->RecomputeStats();
  window->resize(1000, 500);
  window->show();
  CTreeView* view = window->GetTreeView();
  for (int c = 0; c < 6; ++c) view->setColumnWidth(c, 150);
  QModelIndex mainRow, other;
  for (int r = 0; r < m->rowCount(); ++r) {
    const QModelIndex i = m->index(r, 0);
    if (m->NodeOf(i).GetFilterText() == QLatin1String("main"))
      mainRow = i;
    else if (!other.isValid())
      other = i;
  }
  ASSERT_TRUE(mainRow.isValid() && other.isValid());
  view->setCurrentIndex(window->MapFromSourceIndex(other));
  view->scrollTo(window->MapFromSourceIndex(mainRow));
  QCoreApplication::processEvents();
  const QImage shot = view->viewport()->grab().toImage();
  const QRgb full = CCodeProfileItemDelegate::MainBarColor(1.0f).rgb();
  const int indicator = view->style()->pixelMetric(QStyle::PM_IndicatorWidth);
  const auto cell = [&](const QModelIndex& source, int column) {
    return view->visualRect(window->MapFromSourceIndex(source.siblingAtColumn(column)));
  };
  const QRect load = cell(mainRow, 5);
  ASSERT_TRUE(shot.rect().contains(load.center()));
  EXPECT_EQ((shot.pixel(load.right() - 2, load.top() + 1)), full) << "a full load bar";
  EXPECT_NE((shot.pixel(load.left() + 1 + indicator / 2, load.top() + 1)), full) << "the check box first";
  EXPECT_EQ((shot.pixel(load.left() + 2 + indicator, load.top() + 1)), full);
  const QRect src = cell(mainRow, 1);
  EXPECT_EQ((shot.pixel(src.left() + 1, src.top() + 1)), full) << "one pixel right of the cell";
  const QRect current = cell(other, 5);
  EXPECT_NE((shot.pixel(current.right() - 2, current.top() + 1)), full) << "the current row has no bar";
  window->hide();
}

}  // namespace
