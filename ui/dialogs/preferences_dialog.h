// The preferences dialog: a page tree (General and Appearance, each with the application's page and one
// page per window kind) beside the pages. So far the general application page holds the option that forgets
// every remembered message-box answer; the other pages are empty. GUI thread only.
#pragma once

#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QDialogButtonBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

class CPreferencesDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CPreferencesDialog(QWidget* parent = nullptr);

  // The page tree's items, one page each.
  void BuildPages();
  // The form around the tree: the page stack, the pages' widgets and the button box.
  void Init();
  // The page last shown (1, General, when none is remembered) made current; its id.
  int RestoreRecentPage();
  // The page id of a tree item by its title and its parent's title; 255 for an unknown item.
  static int GetPageId(const QTreeWidgetItem* item);

  QTreeWidget* GetPageTree() const { return m_tree; }
  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }
  QCheckBox* GetResetDoNotShowAgainBox() const { return m_resetDnsa; }

 public slots:
  void OnButtonCloseClicked();
  void OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);

 private:
  QTreeWidget* m_tree = nullptr;
  QStackedWidget* m_pages = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
  QCheckBox* m_resetDnsa = nullptr;
};
