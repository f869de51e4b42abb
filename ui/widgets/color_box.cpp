/*
 * Lets the user pick a theme role and edit or reset its colour, with the theme itself holding the
 * values. Both buttons end in SetRoleColor, which stores the colour, refreshes the box through
 * OnCurrentColorChanged and then issues the edit command. The refresh reads the theme again, so
 * the store has to come first. A negative current role means that nothing is selected, and the
 * slots then leave the theme alone.
 */
#include "ui/widgets/color_box.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMap>
#include <QPalette>
#include <QToolButton>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

bool IsColorRole(int role) { return role >= 0 && role < COLOR_ROLE_COUNT; }

// Roles above the table stand for an empty record whose colour is black.
QColor RoleColor(int role) { return IsColorRole(role) ? Util_GetThemeColor(role) : QColor(Qt::black); }

// Compares the 8-bit channels including alpha; a role outside the table never counts as modified.
bool IsColorModified(int role) {
  return IsColorRole(role) && Util_GetThemeColor(role).rgba() != Util_GetDefaultThemeColor(role).rgba();
}

// The member pointer selects which text of the table entry is returned, such as its label, key or
// description; a role outside the table gives an empty text.
QString RoleText(int role, const char* THEME_COLOR_ROLE::*field) {
  return IsColorRole(role) ? QString::fromUtf8(THEME_COLOR_ROLES[role].*field) : QString();
}

}  // namespace

// The signals are connected after SetupUi, so that filling the combo box there does not already
// run OnCurrentColorChanged.
CColorBox::CColorBox(QWidget* parent) : CRoleBox(parent, QStringLiteral("Color"), QStringLiteral("Colors")) {
  SetupUi();
  CmdTable_RegisterActions(this);
  FitOuterHeight();
  connect(m_pButtonSelect, &QToolButton::clicked, this, &CColorBox::OnButtonSelectColorClicked);
  connect(m_pButtonReset, &QToolButton::clicked, this, &CColorBox::OnButtonResetColorClicked);
  connect(m_pComboBox, &QComboBox::currentIndexChanged, this, &CColorBox::OnCurrentColorChanged);
}

void CColorBox::SetupUi() {
  resize(391, 68);
  m_pFrameOuter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  comboPolicy.setHorizontalStretch(65);
  m_pComboBox->setSizePolicy(comboPolicy);
  // These entries carry no role data; SetColorRoles clears them before adding the real ones.
  m_pComboBox->addItems({QStringLiteral("Change Level 1"), QStringLiteral("Change Level 2"),
                         QStringLiteral("Change Level 3"), QStringLiteral("PC Line Background")});
  QSizePolicy chooserPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  chooserPolicy.setHorizontalStretch(35);
  m_pFrameChooser->setSizePolicy(chooserPolicy);
  m_pFrameChooser->setAutoFillBackground(true);
  m_pEditBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_pEditBox->setAutoFillBackground(true);
  m_pButtonSelect->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  m_pButtonSelect->setIcon(QIcon(QStringLiteral(":/Resources/Icons/paint-tube-13.png")));
  m_pButtonSelect->setIconSize(QSize(16, 16));
  m_pButtonReset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  m_pButtonReset->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_pButtonReset->setText(QStringLiteral("..."));
}

void CColorBox::SetColorRoles(const QList<int>& roles) {
  // Clearing and filling would emit a change of index for half-built lists. The signals are
  // blocked meanwhile, which is why the refresh is called by hand at the end.
  const QSignalBlocker blocker(m_pComboBox);
  m_pComboBox->clear();
  // The map also sorts the entries by label, whatever order the roles were given in.
  QMap<QString, int> byLabel;
  for (int role : roles) byLabel.insert(RoleText(role, &THEME_COLOR_ROLE::Label), role);
  for (auto it = byLabel.cbegin(); it != byLabel.cend(); ++it) m_pComboBox->addItem(it.key(), it.value());
  OnCurrentColorChanged();
}

void CColorBox::OnCurrentColorChanged() {
  if (m_pComboBox->count() == 0) Util_SetBackgroundFromPalette(m_pEditBox, QPalette::Window);
  ShowModifiedRoles(&IsColorModified);
  const int role = GetCurrentRole();
  if (role < 0) return;
  m_pButtonReset->setEnabled(IsColorModified(role));
  m_pComboBox->setToolTip(RoleText(role, &THEME_COLOR_ROLE::Description));
  Util_SetBackgroundColor(m_pEditBox, RoleColor(role));
}

void CColorBox::OnButtonSelectColorClicked() {
  // The role is taken before the dialog runs, so the chosen colour goes to the role it was opened
  // for.
  const int role = GetCurrentRole();
  if (role < 0) return;
  auto* dialog = new QColorDialog(RoleColor(role), this);
  dialog->setWindowIcon(Util_GetIcon(QStringLiteral("paint-can-medium.png")));
  if (dialog->exec() == QDialog::Accepted) SetRoleColor(role, dialog->selectedColor());
  delete dialog;
}

void CColorBox::OnButtonResetColorClicked() {
  const int role = GetCurrentRole();
  if (role < 0) return;
  Util_ResetThemeColor(role);
  // RoleColor is read after the reset, so the colour stored again and sent with the command is the
  // one the reset left in the theme.
  SetRoleColor(role, RoleColor(role));
}

void CColorBox::SetRoleColor(int role, const QColor& color) {
  Util_SetThemeColor(role, color, true);
  OnCurrentColorChanged();
  // The colour is read back from the theme and sent as #rrggbb, without alpha.
  CmdTable_ExecuteCommand(EDIT_COLOR_COMMAND, RoleText(role, &THEME_COLOR_ROLE::Key), RoleColor(role).name());
}
