#include "ui/widgets/color_box.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMap>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "ui/framework/theme.h"
#include "ui/framework/ui_util.h"

namespace {

bool IsColorRole(int role) { return role >= 0 && role < COLOR_ROLE_COUNT; }

// Roles above the table stand for an empty record whose colour is black.
QColor RoleColor(int role) { return IsColorRole(role) ? Util_GetThemeColor(role) : QColor(Qt::black); }

bool IsColorModified(int role) {
  return IsColorRole(role) && Util_GetThemeColor(role).rgba() != Util_GetDefaultThemeColor(role).rgba();
}

QString RoleText(int role, const char* THEME_COLOR_ROLE::*field) {
  return IsColorRole(role) ? QString::fromUtf8(THEME_COLOR_ROLES[role].*field) : QString();
}

}  // namespace

CColorBox::CColorBox(QWidget* parent) : QGroupBox(parent) {
  SetupUi();
  CmdTable_RegisterActions(this);
  m_pFrameOuter->setFixedHeight(
      std::max(m_pComboBoxColor->sizeHint().height() + 2, Util_GetFontLineHeight(FONT_APP) + 10));
  connect(m_pButtonSelectColor, &QToolButton::clicked, this, &CColorBox::OnButtonSelectColorClicked);
  connect(m_pButtonResetColor, &QToolButton::clicked, this, &CColorBox::OnButtonResetColorClicked);
  connect(m_pComboBoxColor, &QComboBox::currentIndexChanged, this, &CColorBox::OnCurrentColorChanged);
}

void CColorBox::SetupUi() {
  setObjectName(QStringLiteral("ColorBox"));
  resize(391, 68);
  setFlat(true);
  setWindowTitle(QStringLiteral("Color Box"));
  setTitle(QStringLiteral("Colors"));
  m_pVerticalLayout = new QVBoxLayout(this);
  m_pVerticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  m_pVerticalLayout->setSpacing(7);
  m_pVerticalLayout->setContentsMargins(11, 11, 11, 11);
  m_pFrameOuter = new QFrame(this);
  m_pFrameOuter->setObjectName(QStringLiteral("frameOuter"));
  m_pFrameOuter->setFrameShape(QFrame::NoFrame);
  m_pFrameOuter->setFrameShadow(QFrame::Raised);
  m_pFrameOuter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* horizontal = new QHBoxLayout(m_pFrameOuter);
  horizontal->setObjectName(QStringLiteral("horizontalLayout"));
  horizontal->setSpacing(7);
  horizontal->setContentsMargins(0, 0, 0, 0);

  m_pComboBoxColor = new QComboBox(m_pFrameOuter);
  m_pComboBoxColor->setObjectName(QStringLiteral("comboBoxColor"));
  QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  comboPolicy.setHorizontalStretch(65);
  m_pComboBoxColor->setSizePolicy(comboPolicy);
  m_pComboBoxColor->addItems({QStringLiteral("Change Level 1"), QStringLiteral("Change Level 2"),
                              QStringLiteral("Change Level 3"), QStringLiteral("PC Line Background")});
  horizontal->addWidget(m_pComboBoxColor);

  m_pFrameColorChooser = new QFrame(m_pFrameOuter);
  m_pFrameColorChooser->setObjectName(QStringLiteral("frameColorChooser"));
  QSizePolicy chooserPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  chooserPolicy.setHorizontalStretch(35);
  m_pFrameColorChooser->setSizePolicy(chooserPolicy);
  m_pFrameColorChooser->setAutoFillBackground(true);
  m_pFrameColorChooser->setFrameShape(QFrame::StyledPanel);
  m_pFrameColorChooser->setFrameShadow(QFrame::Sunken);
  m_pFrameColorChooser->setLineWidth(1);
  m_pFrameColorChooser->setMidLineWidth(0);
  auto* chooserLayout = new QHBoxLayout(m_pFrameColorChooser);
  chooserLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
  chooserLayout->setSpacing(0);
  chooserLayout->setContentsMargins(0, 0, 0, 0);
  m_pEditBoxColor = new QLineEdit(m_pFrameColorChooser);
  m_pEditBoxColor->setObjectName(QStringLiteral("editBoxColor"));
  m_pEditBoxColor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_pEditBoxColor->setFocusPolicy(Qt::NoFocus);
  m_pEditBoxColor->setAutoFillBackground(true);
  m_pEditBoxColor->setFrame(false);
  m_pEditBoxColor->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_pEditBoxColor->setReadOnly(true);
  chooserLayout->addWidget(m_pEditBoxColor);
  m_pButtonSelectColor = new QToolButton(m_pFrameColorChooser);
  m_pButtonSelectColor->setObjectName(QStringLiteral("buttonSelectColor"));
  m_pButtonSelectColor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  m_pButtonSelectColor->setIcon(QIcon(QStringLiteral(":/Resources/Icons/paint-tube-13.png")));
  m_pButtonSelectColor->setIconSize(QSize(16, 16));
  m_pButtonSelectColor->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_pButtonSelectColor->setText(QStringLiteral("..."));
  m_pButtonSelectColor->setToolTip(QStringLiteral("Choose via Dialog"));
  chooserLayout->addWidget(m_pButtonSelectColor);
  m_pButtonResetColor = new QToolButton(m_pFrameColorChooser);
  m_pButtonResetColor->setObjectName(QStringLiteral("buttonResetColor"));
  m_pButtonResetColor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  m_pButtonResetColor->setIcon(QIcon(QStringLiteral(":/Resources/Icons/reset-11.png")));
  m_pButtonResetColor->setIconSize(QSize(14, 14));
  m_pButtonResetColor->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_pButtonResetColor->setText(QStringLiteral("..."));
  chooserLayout->addWidget(m_pButtonResetColor);
  horizontal->addWidget(m_pFrameColorChooser);
  m_pVerticalLayout->addWidget(m_pFrameOuter);
}

void CColorBox::SetColorRoles(const QList<int>& roles) {
  const QSignalBlocker blocker(m_pComboBoxColor);
  m_pComboBoxColor->clear();
  QMap<QString, int> byLabel;
  for (int role : roles) byLabel.insert(RoleText(role, &THEME_COLOR_ROLE::Label), role);
  for (auto it = byLabel.cbegin(); it != byLabel.cend(); ++it)
    m_pComboBoxColor->addItem(it.key(), it.value());
  OnCurrentColorChanged();
}

int CColorBox::GetCurrentRole() const {
  if (m_pComboBoxColor->count() == 0) return -1;
  bool ok = false;
  const int role = m_pComboBoxColor->currentData(Qt::UserRole).toInt(&ok);
  return ok ? role : -1;
}

void CColorBox::OnCurrentColorChanged() {
  const bool any = m_pComboBoxColor->count() > 0;
  m_pComboBoxColor->setEnabled(any);
  m_pFrameColorChooser->setEnabled(any);
  if (!any) Util_SetBackgroundFromPalette(m_pEditBoxColor, QPalette::Window);
  for (int i = 0; i < m_pComboBoxColor->count(); ++i) {
    QFont font = m_pComboBoxColor->font();
    font.setBold(IsColorModified(m_pComboBoxColor->itemData(i, Qt::UserRole).toInt()));
    m_pComboBoxColor->setItemData(i, font, Qt::FontRole);
  }
  const int role = GetCurrentRole();
  if (role < 0) return;
  m_pButtonResetColor->setEnabled(IsColorModified(role));
  m_pComboBoxColor->setToolTip(RoleText(role, &THEME_COLOR_ROLE::Description));
  Util_SetBackgroundColor(m_pEditBoxColor, RoleColor(role));
}

void CColorBox::OnButtonSelectColorClicked() {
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
  SetRoleColor(role, RoleColor(role));
}

void CColorBox::SetRoleColor(int role, const QColor& color) {
  Util_SetThemeColor(role, color, true);
  OnCurrentColorChanged();
  CmdTable_ExecuteCommand(EDIT_COLOR_COMMAND, RoleText(role, &THEME_COLOR_ROLE::Key), RoleColor(role).name());
}
