/*
 * Shows the font of the selected role and lets the user change or reset it. SetFontRoles fills the
 * combo box with role numbers as item data, and OnCurrentFontChanged derives the rest of the
 * display from the selected one. Choosing and resetting both end in SetRoleFont, which applies the
 * font, refreshes the display and then issues the command.
 */
#include "ui/widgets/font_box.h"

#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QPalette>
#include <QToolButton>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/text_utils.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

bool IsFontRole(int role) { return role >= 0 && role < FONT_ROLE_COUNT; }

// The member pointer selects which text of the role to return, such as Label or Key. A number
// outside the table yields an empty string instead of reading past its end.
QString RoleText(int role, const char* FONT_ROLE::*field) {
  return IsFontRole(role) ? QString::fromUtf8(FONT_ROLES[role].*field) : QString();
}

bool IsFontModified(int role) { return IsFontRole(role) && Util_IsFontChanged(role); }

}  // namespace

CFontBox::CFontBox(QWidget* parent) : CRoleBox(parent, QStringLiteral("Font"), QStringLiteral("Fonts")) {
  SetupUi();
  CmdTable_RegisterActions(this);
  Util_SetBackgroundFromPalette(m_pEditBox, QPalette::Window);
  connect(m_pButtonSelect, &QToolButton::clicked, this, &CFontBox::OnButtonSelectFontClicked);
  connect(m_pButtonReset, &QToolButton::clicked, this, &CFontBox::OnButtonResetFontClicked);
  connect(m_pComboBox, &QComboBox::currentIndexChanged, this, &CFontBox::OnCurrentFontChanged);
}

void CFontBox::SetupUi() {
  resize(496, 68);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  setAutoFillBackground(true);
  QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Against the 75 of the chooser frame, this gives the list a quarter of the width they share.
  comboPolicy.setHorizontalStretch(25);
  m_pComboBox->setSizePolicy(comboPolicy);
  m_pComboBox->addItem(QStringLiteral("Text"));
  QSizePolicy chooserPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  chooserPolicy.setHorizontalStretch(75);
  m_pFrameChooser->setSizePolicy(chooserPolicy);
  m_pEditBox->setText(QStringLiteral(" Courier New,  9pt,   Bold"));
  m_pButtonSelect->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
  m_pButtonReset->setText(QStringLiteral("Reset"));
}

void CFontBox::SetFontRoles(const QList<int>& roles) {
  // Clearing and filling would emit an index change along the way; blocked here, they are replaced
  // by the single refresh at the end.
  const QSignalBlocker blocker(m_pComboBox);
  m_pComboBox->clear();
  for (int role : roles) m_pComboBox->addItem(QLatin1Char(' ') + RoleText(role, &FONT_ROLE::Label), role);
  FitOuterHeight();
  OnCurrentFontChanged();
}

void CFontBox::OnCurrentFontChanged() {
  // Runs before the role test, so the marks in the list are updated even when no role is selected.
  ShowModifiedRoles(&IsFontModified);
  const int role = GetCurrentRole();
  if (role < 0) return;
  m_pEditBox->setText(QLatin1Char(' ') + Util_GetFontDescription(role));
  m_pButtonReset->setEnabled(IsFontModified(role));
  m_pComboBox->setToolTip(RoleText(role, &FONT_ROLE::Description));
}

void CFontBox::OnButtonSelectFontClicked() {
  const int role = GetCurrentRole();
  if (role < 0) return;
  auto* dialog = new QFontDialog(Util_GetCurrentFont(role), this);
  // Half as high again: 400 pixels become 600.
  dialog->resize(dialog->width(), dialog->height() * 3 / 2);
  if (dialog->exec() == QDialog::Accepted) SetRoleFont(role, dialog->selectedFont());
  // The dialog is a child of this box, so without the delete one more would pile up with each
  // click until the box is destroyed.
  delete dialog;
}

void CFontBox::OnButtonResetFontClicked() {
  const int role = GetCurrentRole();
  if (role < 0) return;
  // Setting a role to its default drops its override and the caches derived from it.
  if (IsFontRole(role)) Util_SetFont(role, Util_GetFont(role), true);
  // Reads the font back after the reset above, so the refresh and the command carry the default.
  SetRoleFont(role, Util_GetCurrentFont(role));
}

void CFontBox::SetRoleFont(int role, const QFont& font) {
  Util_SetFont(role, font, true);
  OnCurrentFontChanged();
  // simplified() trims the ends and collapses runs of spaces: " Courier New,  9pt,   Bold" becomes
  // "Courier New, 9pt, Bold".
  CmdTable_ExecuteCommand(EDIT_FONT_COMMAND, RoleText(role, &FONT_ROLE::Key),
                          Util_QuoteString(Util_GetFontDescription(role).simplified()));
}
