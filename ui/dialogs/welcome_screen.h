// The welcome screen: asks at start-up how to begin (an empty project, the new-project wizard, a project
// chosen in a file dialog or a recent project). It only records the choice; the start-up acts on it.
#pragma once

#include <QString>
#include <QStringList>

#include "ui/widgets/dialog_base.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

enum WELCOME_CHOICES : int {
  // Closed without a choice (Escape or the close button); the start-up treats it as Start Empty.
  WELCOME_CHOICE_NONE = -1,
  WELCOME_CHOICE_START_EMPTY = 0,
  WELCOME_CHOICE_CREATE_NEW = 1,
  WELCOME_CHOICE_LOAD_EXISTING = 2,
  WELCOME_CHOICE_LOAD_RECENT = 3,
};

class CWelcomeScreen : public CDialog {
  Q_OBJECT
 public:
  // recentProjects: the main window's recent-project list, most recent first.
  CWelcomeScreen(QWidget* parent, const QStringList& recentProjects);

  int GetChoice() const { return m_choice; }
  QString GetPath() const { return m_path; }
  QMenu* GetRecentMenu() const { return m_recentMenu; }
  void ApplyFont(const QFont& font);

 public slots:
  void OnButtonLoadRecentDropDownIndicatorClicked();
  void OnMenuItemRecentProjectClicked(QAction* action);
  void OnButtonStartEmptyClicked();
  void OnButtonCreateNewClicked();
  void OnButtonLoadExistingClicked();
  void OnButtonLoadRecentClicked();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetupForm();
  void Init();
  void Choose(int choice);

  QLabel* labelTitle = nullptr;
  QLabel* labelSubTitle = nullptr;
  QFrame* frameButtons = nullptr;
  QPushButton* buttonStartEmpty = nullptr;
  QPushButton* buttonCreateNew = nullptr;
  QPushButton* buttonLoadExisting = nullptr;
  QPushButton* buttonLoadRecent = nullptr;
  QToolButton* buttonDropDown = nullptr;

  QMenu* m_recentMenu = nullptr;
  int m_choice = WELCOME_CHOICE_NONE;
  QString m_path;
};
