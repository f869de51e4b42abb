// The chooser of theme fonts on the preferences pages: a list of font roles (modified ones in bold), a
// field describing the selected role's font, a button opening the font dialog and a reset button. A change
// is applied and saved at once and issued as the command Edit.Font. GUI thread only.
#pragma once

#include <QFont>
#include <QGroupBox>
#include <QList>

class QComboBox;
class QFrame;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class CFontBox : public QGroupBox {
  Q_OBJECT

 public:
  static constexpr int EDIT_FONT_COMMAND = 24;  // Edit.Font

  explicit CFontBox(QWidget* parent = nullptr);

  // Lists the roles in the given order, repeats included.
  void SetFontRoles(const QList<int>& roles);
  int GetCurrentRole() const;
  void SetRoleFont(int role, const QFont& font);

  QComboBox* GetComboBox() const { return m_pComboBoxFont; }
  QLineEdit* GetEditBox() const { return m_pEditBoxFont; }
  QFrame* GetChooserFrame() const { return m_pFrameFontChooser; }
  QToolButton* GetSelectButton() const { return m_pButtonSelectFont; }
  QToolButton* GetResetButton() const { return m_pButtonResetFont; }

 public slots:
  void OnButtonSelectFontClicked();
  void OnButtonResetFontClicked();
  void OnCurrentFontChanged();

 private:
  void SetupUi();
  void UpdateOuterHeight();

  QVBoxLayout* m_pVerticalLayout = nullptr;
  QFrame* m_pFrameOuter = nullptr;
  QComboBox* m_pComboBoxFont = nullptr;
  QFrame* m_pFrameFontChooser = nullptr;
  QLineEdit* m_pEditBoxFont = nullptr;
  QToolButton* m_pButtonSelectFont = nullptr;
  QToolButton* m_pButtonResetFont = nullptr;
};
