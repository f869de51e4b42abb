// The preferences dialog as Tools.Preferences opens it from the console: its tree and pages against a
// fixture transcribed from the page tables, edits that go out as Edit.Preference, the remembered page as
// another program reads the settings file, the one-time reset of the remembered message-box answers and the
// closing on a new application font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include "commands/command_console.h"
#include "foundation/app_data.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "ui/dialogs/settings/preferences_dialog.h"
#include "ui/dialogs/settings/sys_vars_editor.h"
#include "ui/theme/theme.h"
#include "ui/widgets/color_box.h"
#include "ui/widgets/font_box.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/small_views.h"

namespace {

// The two elements are nested groups. In the settings file the first becomes the section
// [AppData], and the second becomes a prefix of the key, as the Python check further down reads
// it: PreferencesDialog\RecentPageID.
const QStringList kDialogGroup{QStringLiteral("AppData"), QStringLiteral("PreferencesDialog")};
// Each remembered answer is one key below this group, so the reset test counts child keys to tell
// whether the answers were kept or removed.
const QStringList kTimeouts{QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")};

// A function with a return value can't use ASSERT, so a file that does not open only records a
// failure. The text is then empty, the parse gives an empty object, and the page count assertion
// in the caller ends that test.
QJsonObject Fixture() {
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/expected/preference_pages.json"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object();
}

// A value that is missing or no array gives an empty list, so a fixture page may leave out "fonts"
// or "colors" when its record has none.
QStringList Strings(const QJsonValue& value) {
  QStringList list;
  for (const QJsonValue& v : value.toArray()) list << v.toString();
  return list;
}

// Joins at most two levels, for example "Appearance/Source Viewer", while a top-level item gives
// its own text alone. A third level would lose the name of its topmost group.
QString PathOf(const QTreeWidgetItem* item) {
  return item->parent() ? item->parent()->text(0) + u'/' + item->text(0) : item->text(0);
}

// itemBelow follows the tree as it is displayed, so an item in a collapsed group is not found. The
// result is then null, as it is for an unknown path or an empty tree.
QTreeWidgetItem* ItemOf(QTreeWidget* tree, const QString& path) {
  for (QTreeWidgetItem* item = tree->topLevelItem(0); item; item = tree->itemBelow(item))
    if (PathOf(item) == path) return item;
  return nullptr;
}

// Rows are matched by the address of the variable's info record, not by name or id. Callers get -1
// when the table doesn't list the variable and should check that before using the row.
int RowOf(const CSysVarsEditor* table, int id) {
  for (int row = 0; row < table->rowCount(); ++row)
    if (table->VariableOfRow(row) == SysVar_GetInfo(id)) return row;
  return -1;
}

// Puts the three labels into one string to compare, such as "Appearance|->|Source Viewer", or
// "Appearance||" when the separator is hidden and the second title is empty. isHidden is asked
// instead of isVisible because it doesn't depend on whether the parent widgets are shown.
QString Header(const CPreferencesDialog* dialog) {
  const auto* separator = dialog->findChild<QLabel*>(QStringLiteral("labelSeparator"));
  return dialog->findChild<QLabel*>(QStringLiteral("labelTitle1"))->text() + u'|' +
         (separator->isHidden() ? QString() : separator->text()) + u'|' +
         dialog->findChild<QLabel*>(QStringLiteral("labelTitle2"))->text();
}

// Opens the dialog through the console and hands it to check, which closes it; the console's error.
QString Open(const std::function<void(CPreferencesDialog*)>& check) {
  // Set up before the command is sent, because check has to run while Tools.Preferences() is still
  // waiting in the modal dialog. An ASSERT that fails inside check leaves only check, so the Close
  // click below still follows.
  ModalAnswerer answer([&](QWidget* w) {
    auto* dialog = qobject_cast<CPreferencesDialog*>(w);
    ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
    check(dialog);
    // A check may have closed the dialog already, as the font test does, and then there is nothing
    // left to click.
    if (dialog->isVisible()) dialog->GetButtonBox()->button(QDialogButtonBox::Close)->click();
  });
  const QString error = ConsoleErrorOf(QStringLiteral("Tools.Preferences()"));
  // Exactly one modal window may have appeared. No dialog at all, or a second box on top of it,
  // makes the list differ.
  EXPECT_EQ(answer.Seen(), QStringList{QStringLiteral("Preferences")});
  return error;
}

class PreferencesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainWindow();
    // The settings outlive a single test. Without this removal a test would open on the page where
    // the previous one left the dialog, and the check of the first page shown would depend on the
    // test order.
    AppData_Remove(kDialogGroup, QStringLiteral("RecentPageID"));
  }
  // The console's command echoes since the last look.
  QStringList TakeEchoes() {
    QStringList lines;
    // Argument 0 of the signal is the text and argument 1 its class. Lines of other classes are
    // dropped here and also lost to later calls, since the whole spy is emptied below.
    for (const QList<QVariant>& line : m_lines)
      if (line.at(1).toInt() == CONSOLE_CLASS_COMMAND) lines << line.at(0).toString();
    m_lines.clear();
    return lines;
  }
  // Being a member, the spy records from before SetUp runs. A test that wants only the echoes of
  // its own edits has to call TakeEchoes once first.
  QSignalSpy m_lines{CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted};
};

}  // namespace

// Compares three things page by page: the fixture, the dialog's page records and the widgets
// really on the stack. All of it runs inside the callback, while the dialog is open. A page's
// position in the fixture array is its id.
TEST_F(PreferencesDialogTest, TreePagesAndTheirWidgetsFollowThePageTables) {
  const QJsonObject fixture = Fixture();
  const QJsonArray pages = fixture.value(QStringLiteral("pages")).toArray();
  ASSERT_EQ(pages.size(), CPreferencesDialog::PAGE_COUNT);
  EXPECT_EQ(
      Open([&](CPreferencesDialog* dialog) {
        QTreeWidget* tree = dialog->GetPageTree();
        QStringList order;
        for (QTreeWidgetItem* item = tree->topLevelItem(0); item; item = tree->itemBelow(item))
          order << PathOf(item);
        EXPECT_EQ(order, Strings(fixture.value(QStringLiteral("tree"))));
        // Every tree item maps to the page of its path, and the stack holds the pages in id order.
        QStackedWidget* stack = dialog->GetStackedWidget();
        // Both counts are asserted because the loop uses one id as an index into the fixture, the
        // stack and the records.
        ASSERT_EQ(stack->count(), pages.size());
        ASSERT_EQ(dialog->GetPages().size(), pages.size());
        for (int id = 0; id < pages.size(); ++id) {
          const QJsonObject want = pages[id].toObject();
          SCOPED_TRACE(want.value(QStringLiteral("page")).toString().toStdString());
          const QString group = want.value(QStringLiteral("group")).toString();
          const QString title = want.value(QStringLiteral("title")).toString();
          // A group's own page has the group name as its title and sits at the top level, so its
          // path is "General" and not "General/General".
          const QString path = group == title ? group : group + u'/' + title;
          EXPECT_EQ(CPreferencesDialog::GetPageId(ItemOf(tree, path)), id);
          QWidget* page = stack->widget(id);
          EXPECT_EQ(page->objectName(), want.value(QStringLiteral("page")).toString());
          const PREFERENCE_PAGE& record = dialog->GetPages()[id];
          EXPECT_EQ(record.Title, title);
          QStringList prefs, fonts, colors;
          // Ids and role numbers are turned into their names or keys before the comparison, so the
          // fixture doesn't depend on their numeric values.
          for (int v : record.PrefIds) prefs << SysVar_GetName(v);
          for (int r : record.FontRoles) fonts << QLatin1String(FONT_ROLES[r].Key);
          for (int r : record.ColorRoles) colors << QLatin1String(THEME_COLOR_ROLES[r].Key);
          EXPECT_EQ(prefs, Strings(want.value(QStringLiteral("prefs"))));
          EXPECT_EQ(fonts, Strings(want.value(QStringLiteral("fonts"))));
          EXPECT_EQ(colors, Strings(want.value(QStringLiteral("colors"))));
          // The widgets on the page are named as the form names them and edit the record's lists.
          const auto tables = page->findChildren<CSysVarsEditor*>();
          const auto fontBoxes = page->findChildren<CFontBox*>();
          const auto colorBoxes = page->findChildren<CColorBox*>();
          // The presence of the key in the fixture decides the count: one editor when "table" is
          // there, none otherwise. The same goes for the font box and the colour box.
          EXPECT_EQ(tables.size(), want.contains(QStringLiteral("table")) ? 1 : 0);
          EXPECT_EQ(fontBoxes.size(), want.contains(QStringLiteral("fontBox")) ? 1 : 0);
          EXPECT_EQ(colorBoxes.size(), want.contains(QStringLiteral("colorBox")) ? 1 : 0);
          if (!tables.isEmpty()) {
            const CSysVarsEditor* table = tables.first();
            EXPECT_EQ(table->objectName(), want.value(QStringLiteral("table")).toString());
            EXPECT_EQ(table->GetVariables(), record.PrefIds);
            EXPECT_EQ(table->rowCount(), record.PrefIds.size());
            EXPECT_FALSE(table->isColumnHidden(CSysVarsEditor::COL_DESCRIPTION));
            EXPECT_TRUE(table->isColumnHidden(CSysVarsEditor::COL_DISPLAY_NAME));
            EXPECT_TRUE(table->isColumnHidden(CSysVarsEditor::COL_NAME));
          }
          if (!fontBoxes.isEmpty()) {
            EXPECT_EQ(fontBoxes.first()->objectName(), want.value(QStringLiteral("fontBox")).toString());
            EXPECT_EQ(fontBoxes.first()->GetComboBox()->count(), record.FontRoles.size());
          }
          if (!colorBoxes.isEmpty()) {
            EXPECT_EQ(colorBoxes.first()->objectName(), want.value(QStringLiteral("colorBox")).toString());
            EXPECT_EQ(colorBoxes.first()->GetComboBox()->count(), record.ColorRoles.size());
          }
        }
        // The colour box lists by label, whatever the list order.
        const QComboBox* colors =
            dialog->findChild<CColorBox*>(QStringLiteral("colorBoxApplication"))->GetComboBox();
        EXPECT_LT(colors->findText(QStringLiteral("Console Text (Error)")),
                  colors->findText(QStringLiteral("Selection Background")));
        // findText gives -1 for a missing entry, which would satisfy the less-than check above, so
        // the presence of the smaller index is checked on its own.
        EXPECT_GE(colors->findText(QStringLiteral("Console Text (Error)")), 0);
      }),
      QString());
}

// Headers and pages are collected while the dialog is open and compared afterwards as whole lists,
// which also fixes the order in which they were shown.
TEST_F(PreferencesDialogTest, HeaderNamesThePageAndTheGroupAloneHasNoSeparator) {
  QStringList headers, shown;
  EXPECT_EQ(Open([&](CPreferencesDialog* dialog) {
              // With nothing remembered the dialog shows General / Application.
              shown << PathOf(dialog->GetPageTree()->currentItem());
              headers << Header(dialog);
              EXPECT_EQ(dialog->GetStackedWidget()->currentIndex(),
                        CPreferencesDialog::PAGE_GENERAL_APPLICATION);
              // Selecting these three items gives stack indexes 14, 0 and 17. The two bare groups
              // give a header without separator and the last one a header with it.
              for (const char* path : {"Appearance", "General", "Appearance/Source Viewer"}) {
                dialog->GetPageTree()->setCurrentItem(ItemOf(dialog->GetPageTree(), QLatin1String(path)));
                headers << Header(dialog);
                shown << QString::number(dialog->GetStackedWidget()->currentIndex());
              }
              // A group's own page holds no widget.
              dialog->GetPageTree()->setCurrentItem(ItemOf(dialog->GetPageTree(), QStringLiteral("General")));
              EXPECT_TRUE(dialog->GetStackedWidget()->currentWidget()->findChildren<QWidget*>().isEmpty());
              // An item of no page changes neither the page nor the header.
              QTreeWidgetItem stray(QStringList{QStringLiteral("Elsewhere")});
              // The slot is called directly, because an item that was never added to the tree
              // can't become its current item. The null call stands for a tree with no current
              // item. Both must leave page 0, selected just before, in place.
              dialog->OnCurrentTreeItemChanged(&stray, nullptr);
              dialog->OnCurrentTreeItemChanged(nullptr, nullptr);
              EXPECT_EQ(dialog->GetStackedWidget()->currentIndex(), 0);
              EXPECT_EQ(Header(dialog), QStringLiteral("General||"));
              // Leaves the dialog on page 17 for the check of the stored id after closing. Page 0
              // would prove nothing there, since a missing value also converts to 0.
              dialog->GetPageTree()->setCurrentItem(
                  ItemOf(dialog->GetPageTree(), QStringLiteral("Appearance/Source Viewer")));
            }),
            QString());
  EXPECT_EQ(shown, (QStringList{QStringLiteral("General/Application"), QStringLiteral("14"),
                                QStringLiteral("0"), QStringLiteral("17")}));
  EXPECT_EQ(headers,
            (QStringList{QStringLiteral("General|->|Application"), QStringLiteral("Appearance||"),
                         QStringLiteral("General||"), QStringLiteral("Appearance|->|Source Viewer")}));
  EXPECT_EQ(AppData_GetValue(kDialogGroup, QStringLiteral("RecentPageID")).toUInt(), 17u);
}

TEST_F(PreferencesDialogTest, RememberedPageIsReadByAnotherProgramAndOpensNextTime) {
  EXPECT_EQ(Open([](CPreferencesDialog* dialog) {
              dialog->GetPageTree()->setCurrentItem(
                  ItemOf(dialog->GetPageTree(), QStringLiteral("Appearance/Source Viewer")));
            }),
            QString());
  // The Python process reads the file from disk, so the value has to be written out before it
  // starts.
  ASSERT_TRUE(AppData_Save());
  // This temporary object serves only to find the path of the settings file, and no value is read
  // through it.
  const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TARVEX"),
                                 QStringLiteral("Corvane"))
                           .fileName();
  ASSERT_TRUE(file.endsWith(QStringLiteral("Corvane.conf"))) << file.toStdString();
  QProcess python;
  // optionxform=str keeps the upper case letters of the keys, which configparser would otherwise
  // lower. Without interpolation a percent sign in a value stays plain text, and strict=False
  // accepts repeated entries. The four backslashes are two in the Python source and one in the
  // key.
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import configparser,sys\n"
                               "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                               "c.optionxform=str\n"
                               "c.read(sys.argv[1])\n"
                               "print(c['AppData']['PreferencesDialog\\\\RecentPageID'])\n"),
                file});
  ASSERT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("17"))
      << python.readAllStandardError().toStdString();

  QString current;
  EXPECT_EQ(Open([&](CPreferencesDialog* dialog) { current = PathOf(dialog->GetPageTree()->currentItem()); }),
            QString());
  EXPECT_EQ(current, QStringLiteral("Appearance/Source Viewer"));

  // A remembered value that is no number opens the empty "General" page; one of no page leaves the page the
  // opening chose, "Appearance" / "Application".
  const struct {
    // A QVariant can hold both the text and the number. "seventeen" fails to convert to a number,
    // which gives 0, the id of the "General" page, while 99 is beyond the last page.
    QVariant Stored;
    const char* Shown;
  } cases[] = {{QStringLiteral("seventeen"), "General"}, {99, "Appearance/Application"}};
  for (const auto& c : cases) {
    AppData_SetValue(kDialogGroup, QStringLiteral("RecentPageID"), c.Stored);
    EXPECT_EQ(
        Open([&](CPreferencesDialog* dialog) { current = PathOf(dialog->GetPageTree()->currentItem()); }),
        QString());
    EXPECT_EQ(current, QLatin1String(c.Shown));
  }
}

// Follows each edit from the table's cell to the variable's value, the command echoed on the
// console and the main window's signal. Values are checked while the dialog is open, echoes and
// signals after it has closed.
TEST_F(PreferencesDialogTest, EditsGoOutAsEditPreferenceAndResetRestoresTheDefault) {
  const SYS_VAR_INFO* wheel = SysVar_GetInfo(PREF_TIMELINE_WHEEL_MODE);
  const SYS_VAR_INFO* depth = SysVar_GetInfo(PREF_MAX_STRUCT_DEPTH);
  QStringList names;
  QSignalSpy edited(MainWindow(), &CMainWindow::UserPreferenceEdited);
  // Discards the lines printed so far, so the echoes examined at the end come from this dialog.
  TakeEchoes();
  EXPECT_EQ(Open([&](CPreferencesDialog* dialog) {
              auto* timeline = dialog->findChild<CSysVarsEditor*>(QStringLiteral("variableBoxTimeline"));
              ASSERT_NE(timeline, nullptr);
              const int row = RowOf(timeline, PREF_TIMELINE_WHEEL_MODE);
              ASSERT_GE(row, 0);
              // The drop-down offers the names in the order of the value list, not of the numbers.
              timeline->OnItemActivated(row, CSysVarsEditor::COL_VALUE);
              CComboBox* drop = timeline->GetDropDown();
              ASSERT_NE(drop, nullptr);
              for (int i = 0; i < drop->count(); ++i) names << drop->itemText(i).trimmed();
              drop->hidePopup();
              // "Zoom Y-Axis" is the fourth name, at index 3, yet its value is 4. An editor that
              // stored the index of the drop-down instead of the value belonging to the name would
              // fail the next check.
              timeline->OnComboBoxItemSelected(QStringLiteral("Zoom Y-Axis"));
              EXPECT_EQ(SysVar_GetValue(wheel), 4);
              // The reset button follows the value: enabled at 4, which is not the default, and
              // disabled again once the reset has brought back 0.
              EXPECT_TRUE(timeline->GetResetButton(row)->isEnabled());
              emit timeline->GetResetButton(row)->pressed();
              EXPECT_EQ(SysVar_GetValue(wheel), 0);
              EXPECT_FALSE(timeline->GetResetButton(row)->isEnabled());

              // A number outside its range is refused and leaves the value.
              auto* tables = dialog->findChild<CSysVarsEditor*>(QStringLiteral("variableBoxTableWindows"));
              const int depthRow = RowOf(tables, PREF_MAX_STRUCT_DEPTH);
              // The typed values are 0, 101, 100 and 1. The last one is in range and differs from
              // the default of 3, so the reset that follows has a change to show.
              for (const char* typed : {"0", "101", "100", "1"})
                tables->item(depthRow, CSysVarsEditor::COL_VALUE)->setText(QLatin1String(typed));
              EXPECT_EQ(SysVar_GetValue(depth), 1);
              tables->OnActionResetTriggered(depthRow);
              EXPECT_EQ(SysVar_GetValue(depth), 3);
            }),
            QString());
  EXPECT_EQ(names, (QStringList{QStringLiteral("Scroll Time-Axis"), QStringLiteral("Scroll Y-Axis"),
                                QStringLiteral("Zoom Time-Axis"), QStringLiteral("Zoom Y-Axis"),
                                QStringLiteral("None")}));
  const QStringList echoes = TakeEchoes();
  // The echo carries the name of the chosen value and not its number. A reset goes out as the same
  // command, with the name of the default, as the next check shows.
  EXPECT_TRUE(echoes.contains(QStringLiteral("Edit.Preference (PREF_TIMELINE_WHEEL_MODE, Zoom Y-Axis);")))
      << echoes.join(u'\n').toStdString();
  EXPECT_TRUE(
      echoes.contains(QStringLiteral("Edit.Preference (PREF_TIMELINE_WHEEL_MODE, Scroll Time-Axis);")))
      << echoes.join(u'\n').toStdString();
  // The choice and its reset give at least two signals, and the edits of the depth may add more.
  // The first one must be the choice, with value 4.
  ASSERT_GE(edited.count(), 2);
  EXPECT_EQ(edited.first().at(0).toInt(), PREF_TIMELINE_WHEEL_MODE);
  EXPECT_EQ(edited.first().at(1).toLongLong(), 4);
}

// Three openings in a row share the stored answers: the first ends on "no" and keeps them, the
// second ends on "yes" and removes them, and the third types nothing and must not remove the new
// one.
TEST_F(PreferencesDialogTest, ResetOfDoNotShowAgainAnswersHappensOnceAndOnlyWhenLeftOnYes) {
  const SYS_VAR_INFO* reset = SysVar_GetInfo(PREF_RESET_DIALOG_DNSA);
  // Each opening: what the preference read, then the values typed into its row before closing.
  auto open = [&](const QStringList& typed) {
    QString seen;
    EXPECT_EQ(Open([&](CPreferencesDialog* dialog) {
                auto* table =
                    dialog->findChild<CSysVarsEditor*>(QStringLiteral("variableBoxGeneralCallstack"));
                const int row = RowOf(table, PREF_RESET_DIALOG_DNSA);
                // Read before anything is typed, so it is the value the dialog opened with and not
                // the outcome of this opening.
                seen = table->item(row, CSysVarsEditor::COL_VALUE)->text().trimmed();
                for (const QString& value : typed)
                  table->item(row, CSysVarsEditor::COL_VALUE)->setText(value);
              }),
              QString());
    return seen;
  };
  AppData_SetValue(kTimeouts, QStringLiteral("Box1"), 1);
  AppData_SetValue(kTimeouts, QStringLiteral("Box2"), 0);
  SysVar_SetValue(reset, 1);  // left on by an earlier session: the dialog still opens on "no"
  // "yes" followed by "no" must leave both keys in place, which shows that the answers are not
  // removed at the moment "yes" is typed.
  EXPECT_EQ(open({QStringLiteral("yes"), QStringLiteral("no")}), QStringLiteral("no"));
  EXPECT_EQ(AppData_ChildKeys(kTimeouts).size(), 2);
  // The dialog is left on "yes" this time, and both keys are gone after it closes. The returned
  // text is still "no", because it was read first.
  EXPECT_EQ(open({QStringLiteral("yes")}), QStringLiteral("no"));
  EXPECT_TRUE(AppData_ChildKeys(kTimeouts).isEmpty());
  // Answers given afterwards are kept by the next opening.
  AppData_SetValue(kTimeouts, QStringLiteral("Box3"), 1);
  EXPECT_EQ(open({}), QStringLiteral("no"));
  EXPECT_EQ(AppData_ChildKeys(kTimeouts).size(), 1);
  CMessageBox::ResetDoNotShowAgain();
}

TEST_F(PreferencesDialogTest, NewApplicationFontClosesTheDialogAndTheNextOpeningIsLarger) {
  QSize before, after;
  // Starts as true, so the expectation after the opening also fails when the callback stops early
  // and never reaches the wait.
  bool stillOpen = true;
  const QFont original = Util_GetCurrentFont(FONT_APP);
  EXPECT_EQ(Open([&](CPreferencesDialog* dialog) {
              before = dialog->size();
              // The user's way: the page of the application's fonts, then a font chosen there.
              dialog->GetPageTree()->setCurrentItem(
                  ItemOf(dialog->GetPageTree(), QStringLiteral("Appearance/Application")));
              QFont larger = original;
              larger.setPointSizeF(original.pointSizeF() * 2);
              auto* fonts = dialog->findChild<CFontBox*>(QStringLiteral("fontBoxApplication"));
              ASSERT_NE(fonts, nullptr);
              fonts->SetRoleFont(FONT_APP, larger);
              // The dialog need not close within the call that sets the font, so events are
              // processed until it is gone. Open then finds it invisible and clicks nothing.
              stillOpen = WaitFor([dialog] { return !dialog->isVisible(); }, 120000) ? false : true;
            }),
            QString());
  EXPECT_FALSE(stillOpen);
  // The page is remembered even though the dialog closed by itself and not through its Close
  // button.
  EXPECT_EQ(AppData_GetValue(kDialogGroup, QStringLiteral("RecentPageID")).toUInt(),
            static_cast<quint32>(CPreferencesDialog::PAGE_APPEARANCE_APPLICATION));
  EXPECT_EQ(Open([&](CPreferencesDialog* dialog) {
              // The size is taken before the font is reset below, while the doubled font is still
              // in use.
              after = dialog->size();
              auto* fonts = dialog->findChild<CFontBox*>(QStringLiteral("fontBoxApplication"));
              fonts->GetComboBox()->setCurrentIndex(0);
              // Back to the default: the dialog closes again.
              fonts->OnButtonResetFontClicked();
            }),
            QString());
  EXPECT_GT(after.width(), before.width());
  EXPECT_GT(after.height(), before.height());
  // The reset goes to the default font, so this holds only if the test began with the application
  // font at its default size.
  EXPECT_EQ(Util_GetCurrentFont(FONT_APP).pointSizeF(), original.pointSizeF());
}

// Under an X server: every page as Tools.Preferences shows it, grabbed from the screen and left in
// CORVANE_SCREENSHOT_DIR for a person to look at.
TEST_F(PreferencesDialogTest, EveryPageOnTheScreen) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  // Without the variable the name is empty and no picture is saved, but the colour and count
  // checks still run.
  const QString dir = QString::fromLocal8Bit(qgetenv("CORVANE_SCREENSHOT_DIR"));
  int pictures = 0;
  EXPECT_EQ(Open([&](CPreferencesDialog* dialog) {
              EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, 120000));
              QTreeWidget* tree = dialog->GetPageTree();
              for (QTreeWidgetItem* item = tree->topLevelItem(0); item; item = tree->itemBelow(item)) {
                tree->setCurrentItem(item);
                // Runs the event loop for a moment, so that the newly selected page can be laid
                // out and painted before it is grabbed.
                QTest::qWait(50);
                const QImage shot = dialog->grab().toImage();
                QSet<QRgb> colours;
                // Every third pixel in both directions is enough to count colours and costs about
                // a ninth of the work: a 900 by 600 picture gives 300 by 200 samples.
                for (int y = 0; y < shot.height(); y += 3)
                  for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
                EXPECT_GT(colours.size(), 8) << PathOf(item).toStdString();
                const int id = CPreferencesDialog::GetPageId(item);
                if (!dir.isEmpty()) {
                  // The id is padded to two digits, so files sorted by name follow the page order:
                  // page 0 becomes preferences_00_ and page 17 preferences_17_, each followed by
                  // the object name of the page.
                  EXPECT_TRUE(shot.save(QStringLiteral("%1/preferences_%2_%3.png")
                                            .arg(dir)
                                            .arg(id, 2, 10, QLatin1Char('0'))
                                            .arg(dialog->GetStackedWidget()->currentWidget()->objectName())));
                }
                ++pictures;
              }
            }),
            QString());
  // The walk visits only items in expanded groups, so this count also shows that no page was
  // passed over.
  EXPECT_EQ(pictures, CPreferencesDialog::PAGE_COUNT);
}
