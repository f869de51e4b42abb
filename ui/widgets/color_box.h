// The chooser of theme colours on the preferences pages: a list of colour roles (those differing from
// their default in bold), a field showing the selected role's colour, a button opening the colour dialog
// and a reset button. A change is applied and saved at once and issued as the command Edit.Color, so that
// it is echoed like a typed command. GUI thread only.
#pragma once

#include <QColor>
#include <QGroupBox>
#include <QList>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class CColorBox : public QGroupBox {
  Q_OBJECT

 public:
  static constexpr int EDIT_COLOR_COMMAND = 23;  // Edit.Color

  explicit CColorBox(QWidget* parent = nullptr);

  // Lists the roles by label; of roles with one label the last given is kept.
  void SetColorRoles(const QList<int>& roles);
  // The selected role; -1 when the list is empty.
  int GetCurrentRole() const;
  void SetRoleColor(int role, const QColor& color);

  QComboBox* GetComboBox() const { return m_pComboBoxColor; }
  QLineEdit* GetEditBox() const { return m_pEditBoxColor; }
  QFrame* GetChooserFrame() const { return m_pFrameColorChooser; }
  QToolButton* GetSelectButton() const { return m_pButtonSelectColor; }
  QToolButton* GetResetButton() const { return m_pButtonResetColor; }

 public slots:
  void OnButtonSelectColorClicked();
  void OnButtonResetColorClicked();
  void OnCurrentColorChanged();

 private:
  void SetupUi();

  QVBoxLayout* m_pVerticalLayout = nullptr;
  QFrame* m_pFrameOuter = nullptr;
  QComboBox* m_pComboBoxColor = nullptr;
  QFrame* m_pFrameColorChooser = nullptr;
  QLineEdit* m_pEditBoxColor = nullptr;
  QToolButton* m_pButtonSelectColor = nullptr;
  QToolButton* m_pButtonResetColor = nullptr;
};
