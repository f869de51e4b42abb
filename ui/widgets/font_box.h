// The chooser of theme fonts on the preferences pages: a list of font roles (modified ones in bold), a
// field describing the selected role's font, a button opening the font dialog and a reset button. A change
// is applied and saved at once and issued as the command Edit.Font. GUI thread only.
#pragma once

#include <QFont>
#include <QList>

#include "ui/widgets/role_box.h"

class CFontBox : public CRoleBox {
  Q_OBJECT

 public:
  static constexpr int EDIT_FONT_COMMAND = 24;  // Edit.Font

  explicit CFontBox(QWidget* parent = nullptr);

  // Lists the roles in the given order, repeats included.
  void SetFontRoles(const QList<int>& roles);
  void SetRoleFont(int role, const QFont& font);

 public slots:
  void OnButtonSelectFontClicked();
  void OnButtonResetFontClicked();
  void OnCurrentFontChanged();

 private:
  void SetupUi();
};
