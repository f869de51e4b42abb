// The chooser of theme colours on the preferences pages: a list of colour roles (those differing from
// their default in bold), a field showing the selected role's colour, a button opening the colour dialog
// and a reset button. A change is applied and saved at once and issued as the command Edit.Color, so that
// it is echoed like a typed command. GUI thread only.
#pragma once

#include <QColor>
#include <QList>

#include "ui/widgets/role_box.h"

class CColorBox : public CRoleBox {
  Q_OBJECT

 public:
  static constexpr int EDIT_COLOR_COMMAND = 23;  // Edit.Color

  explicit CColorBox(QWidget* parent = nullptr);

  // Lists the roles by label; of roles with one label the last given is kept.
  void SetColorRoles(const QList<int>& roles);
  void SetRoleColor(int role, const QColor& color);

 public slots:
  void OnButtonSelectColorClicked();
  void OnButtonResetColorClicked();
  void OnCurrentColorChanged();

 private:
  void SetupUi();
};
