// The form the theme colour and font choosers share on the preferences pages: a list of theme roles beside
// a chooser frame that holds a read-only field showing the selected role's value, a button opening the
// role kind's dialog and a reset button. The list marks modified roles in bold. GUI thread only.
#pragma once

#include <QGroupBox>

class QComboBox;
class QFrame;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class CRoleBox : public QGroupBox {
  Q_OBJECT

 public:
  // The selected role; -1 when the list is empty.
  int GetCurrentRole() const;

  QComboBox* GetComboBox() const { return m_pComboBox; }
  QLineEdit* GetEditBox() const { return m_pEditBox; }
  QFrame* GetChooserFrame() const { return m_pFrameChooser; }
  QToolButton* GetSelectButton() const { return m_pButtonSelect; }
  QToolButton* GetResetButton() const { return m_pButtonReset; }

 protected:
  // The form with its objects named after the kind ("Color": "ColorBox", "comboBoxColor",
  // "frameColorChooser", "editBoxColor", "buttonSelectColor", "buttonResetColor"), titled title. The kind's
  // own sizes, policies, icons and texts are the subclass's to set.
  CRoleBox(QWidget* parent, const QString& kind, const QString& title);

  // The list and the chooser are enabled while the list holds roles; each listed role is bold exactly when
  // isModified says so.
  void ShowModifiedRoles(bool (*isModified)(int role));
  // The outer frame as high as the list or a line of the application font, whichever is taller.
  void FitOuterHeight();

  QVBoxLayout* m_pVerticalLayout = nullptr;
  QFrame* m_pFrameOuter = nullptr;
  QComboBox* m_pComboBox = nullptr;
  QFrame* m_pFrameChooser = nullptr;
  QLineEdit* m_pEditBox = nullptr;
  QToolButton* m_pButtonSelect = nullptr;
  QToolButton* m_pButtonReset = nullptr;
};
