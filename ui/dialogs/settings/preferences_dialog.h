// The preferences dialog: a page tree in two groups, "General" (the preference tables, one page per window
// kind) and "Appearance" (theme fonts and colours), beside a header and the stacked pages. Every edit takes
// effect at once through the page widgets; the only button is Close. The page last shown is remembered in
// the settings store. GUI thread only.
#pragma once

#include <QList>
#include <QString>

#include "ui/widgets/dialog_base.h"

class QDialogButtonBox;
class QFrame;
class QLabel;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// One page of the dialog; its position in the page list is its page id and its index in the stack.
struct PREFERENCE_PAGE {
  QString Title;
  QList<int> PrefIds;     // SYS_VAR_INFO ids
  QList<int> ColorRoles;  // THEME_COLOR_ROLES ids
  QList<int> FontRoles;   // FONT_ROLES ids
};

class CPreferencesDialog : public CDialog {
  Q_OBJECT
 public:
  static constexpr int PAGE_COUNT = 19;
  static constexpr int PAGE_GENERAL_APPLICATION = 1;
  static constexpr int PAGE_APPEARANCE_APPLICATION = 15;

  explicit CPreferencesDialog(QWidget* parent = nullptr);
  ~CPreferencesDialog() override;

  // The 19 page records in page-id order, from the page table.
  void BuildPages();
  // Table look, the tree frame's colour, the page widgets from the page list, the focus proxy.
  void Init();
  // Reads the remembered page id (a missing key counts as page 1, a value that is no number as 0).
  void RestoreRecentPage();
  // Stores the stacked widget's current page; run by the destructor.
  void SaveRecentPage();
  // Page id 0 to 18 of a tree item by its title and its parent's title; -1 for a null or unknown item.
  static int GetPageId(const QTreeWidgetItem* item);
  // The widest stacked-page title, followed by twelve digits, in the application font.
  int GetPageTitleWidth() const;
  void UpdatePageHeader(const QTreeWidgetItem* item);

  const QList<PREFERENCE_PAGE>& GetPages() const { return m_pages; }
  int GetRecentPageId() const { return static_cast<int>(m_recentPageId); }
  QTreeWidget* GetPageTree() const { return m_tree; }
  QStackedWidget* GetStackedWidget() const { return m_stack; }
  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }

 public slots:
  void OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void OnButtonCloseClicked();
  void OnApplicationFontChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetupUi();

  QList<PREFERENCE_PAGE> m_pages;
  quint32 m_recentPageId = PAGE_GENERAL_APPLICATION;
  QSplitter* m_splitter = nullptr;
  QFrame* m_frameTree = nullptr;
  QTreeWidget* m_tree = nullptr;
  QLabel* m_labelPixmap = nullptr;
  QLabel* m_labelTitle1 = nullptr;
  QLabel* m_labelSeparator = nullptr;
  QLabel* m_labelTitle2 = nullptr;
  QStackedWidget* m_stack = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
};
