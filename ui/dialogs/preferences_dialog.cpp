/*
 * Shows a tree of preference pages beside a stack of page widgets, both generated from the table
 * kPages. BuildPages fills the tree and Init the stack; a tree item and its page widget are
 * matched by page id, not by position. The id of the page last shown is stored in the application
 * data, from where RestoreRecentPage selects it again, so the tree has to be built before that
 * call.
 */
#include "ui/dialogs/preferences_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/app_data.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"

namespace {

constexpr int kUnknownPage = 255;
constexpr int kGeneralPage = 1;

// A page is identified by its title together with its parent, since titles repeat: "Source" is
// page 3 under General and page 16 under Appearance.
struct PREFERENCES_PAGE {
  const char* Parent;  // null for a top-level item
  const char* Title;
  int Id;
};

// Tree order; each group's pages follow it.
const PREFERENCES_PAGE kPages[] = {
    {nullptr, "General", 1},
    {"General", "Application", 2},
    {"General", "Source", 3},
    {"General", "Disassembly", 4},
    {"General", "Instruction Trace", 5},
    {"General", "Code Profile", 6},
    {"General", "Timeline", 7},
    {nullptr, "Appearance", 14},
    {"Appearance", "Application", 15},
    {"Appearance", "Source", 16},
    {"Appearance", "Disassembly", 17},
    {"Appearance", "Instruction Trace", 18},
    {"Appearance", "Code Profile", 19},
    {"Appearance", "Timeline", 20},
};

// The dialog's object name is part of the settings path, so renaming the object loses the
// remembered page.
QStringList SettingsGroup(const QObject* dialog) { return {QStringLiteral("AppData"), dialog->objectName()}; }

}  // namespace

CPreferencesDialog::CPreferencesDialog(QWidget* parent) : CDialog(parent) {
  setObjectName(QStringLiteral("PreferencesDialog"));
  setWindowTitle(QStringLiteral("Preferences"));
  m_tree = new QTreeWidget(this);
  m_tree->setObjectName(QStringLiteral("treeWidget"));
  m_tree->setHeaderHidden(true);
  m_pages = new QStackedWidget(this);
  m_pages->setObjectName(QStringLiteral("stackedWidget"));
  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
}

void CPreferencesDialog::BuildPages() {
  m_tree->clear();
  QTreeWidgetItem* group = nullptr;
  for (const PREFERENCES_PAGE& page : kPages) {
    if (!page.Parent) {
      // The item becomes the parent of the entries that follow, which is why a group has to
      // precede its pages in kPages.
      group = new QTreeWidgetItem(m_tree, {QString::fromLatin1(page.Title)});
      continue;
    }
    new QTreeWidgetItem(group, {QString::fromLatin1(page.Title)});
  }
}

void CPreferencesDialog::Init() {
  // One page widget per page id, in tree order.
  for (const PREFERENCES_PAGE& page : kPages) {
    auto* widget = new QWidget(m_pages);
    // Ids and stack positions differ: Appearance has id 14 but is the eighth widget, at index 7.
    // The property carries the id for OnCurrentTreeItemChanged.
    widget->setProperty("pageId", page.Id);
    auto* layout = new QVBoxLayout(widget);
    auto* title = new QLabel(QString::fromLatin1(page.Title), widget);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    if (page.Id == 2) {
      m_resetDnsa = new QCheckBox(QStringLiteral("Reset all dialog options \"do not show again\""), widget);
      m_resetDnsa->setObjectName(QStringLiteral("checkBoxResetDialogDnsa"));
      const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_RESET_DIALOG_DNSA);
      // Set before the signal is connected, so that showing the stored value does not write it
      // back.
      m_resetDnsa->setChecked(info && SysVar_GetValue(info) != 0);
      connect(m_resetDnsa, &QCheckBox::toggled, this, [](bool on) {
        if (const SYS_VAR_INFO* var = SysVar_GetInfo(PREF_RESET_DIALOG_DNSA))
          SysVar_SetValue(var, on ? 1 : 0);
      });
      layout->addWidget(m_resetDnsa);
    }
    layout->addStretch(1);
    m_pages->addWidget(widget);
  }
  auto* row = new QHBoxLayout;
  row->addWidget(m_tree, 1);
  row->addWidget(m_pages, 3);
  auto* column = new QVBoxLayout(this);
  column->addLayout(row, 1);
  column->addWidget(m_buttonBox);
  resize(640, 420);
}

int CPreferencesDialog::RestoreRecentPage() {
  bool ok = false;
  int id = AppData_GetValue(SettingsGroup(this), QStringLiteral("RecentPageID"), kGeneralPage).toInt(&ok);
  if (!ok) id = kGeneralPage;
  // itemBelow steps through the visible rows, so a group has to be expanded for its pages to be
  // found. The id is returned whether or not an item matched.
  for (QTreeWidgetItem* item = m_tree->topLevelItemCount() ? m_tree->topLevelItem(0) : nullptr; item;
       item = m_tree->itemBelow(item)) {
    if (GetPageId(item) == id) {
      m_tree->setCurrentItem(item);
      break;
    }
  }
  return id;
}

int CPreferencesDialog::GetPageId(const QTreeWidgetItem* item) {
  if (!item) return kUnknownPage;
  const QString title = item->text(0);
  const QString parent = item->parent() ? item->parent()->text(0) : QString();
  for (const PREFERENCES_PAGE& page : kPages) {
    const QString pageParent = page.Parent ? QString::fromLatin1(page.Parent) : QString();
    if (title == QLatin1String(page.Title) && parent == pageParent) return page.Id;
  }
  return kUnknownPage;
}

void CPreferencesDialog::OnButtonCloseClicked() { accept(); }

void CPreferencesDialog::OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  (void)previous;
  const int id = GetPageId(current);
  // Reached with a null item too, for instance when the tree is cleared, because GetPageId gives
  // 255 for it.
  if (id == kUnknownPage) return;
  for (int i = 0; i < m_pages->count(); ++i) {
    if (m_pages->widget(i)->property("pageId").toInt() != id) continue;
    m_pages->setCurrentIndex(i);
    // Stored once a page with this id has been found, so an id without a page is not remembered.
    AppData_SetValue(SettingsGroup(this), QStringLiteral("RecentPageID"), id);
    return;
  }
}
