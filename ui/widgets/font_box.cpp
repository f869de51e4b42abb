#include "ui/widgets/font_box.h"

#include <QComboBox>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/text_utils.h"
#include "ui/framework/theme.h"
#include "ui/framework/ui_util.h"

namespace {

bool IsFontRole(int role) { return role >= 0 && role < FONT_ROLE_COUNT; }

QString RoleText(int role, const char* FONT_ROLE::*field) {
  return IsFontRole(role) ? QString::fromUtf8(FONT_ROLES[role].*field) : QString();
}

bool IsFontModified(int role) { return IsFontRole(role) && Util_IsFontChanged(role); }

}  // namespace

CFontBox::CFontBox(QWidget* parent) : QGroupBox(parent) {
  SetupUi();
  CmdTable_RegisterActions(this);
  Util_SetBackgroundFromPalette(m_pEditBoxFont, QPalette::Window);
  connect(m_pButtonSelectFont, &QToolButton::clicked, this, &CFontBox::OnButtonSelectFontClicked);
  connect(m_pButtonResetFont, &QToolButton::clicked, this, &CFontBox::OnButtonResetFontClicked);
  connect(m_pComboBoxFont, &QComboBox::currentIndexChanged, this, &CFontBox::OnCurrentFontChanged);
}

void CFontBox::SetupUi() {
  setObjectName(QStringLiteral("FontBox"));
  resize(496, 68);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  setAutoFillBackground(true);
  setFlat(true);
  setWindowTitle(QStringLiteral("Font Box"));
  setTitle(QStringLiteral("Fonts"));
  m_pVerticalLayout = new QVBoxLayout(this);
  m_pVerticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  m_pVerticalLayout->setSpacing(7);
  m_pVerticalLayout->setContentsMargins(11, 11, 11, 11);
  m_pFrameOuter = new QFrame(this);
  m_pFrameOuter->setObjectName(QStringLiteral("frameOuter"));
  m_pFrameOuter->setFrameShape(QFrame::NoFrame);
  m_pFrameOuter->setFrameShadow(QFrame::Raised);
  auto* horizontal = new QHBoxLayout(m_pFrameOuter);
  horizontal->setObjectName(QStringLiteral("horizontalLayout"));
  horizontal->setSpacing(7);
  horizontal->setContentsMargins(0, 0, 0, 0);

  m_pComboBoxFont = new QComboBox(m_pFrameOuter);
  m_pComboBoxFont->setObjectName(QStringLiteral("comboBoxFont"));
  QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  comboPolicy.setHorizontalStretch(25);
  m_pComboBoxFont->setSizePolicy(comboPolicy);
  m_pComboBoxFont->addItem(QStringLiteral("Text"));
  horizontal->addWidget(m_pComboBoxFont);

  m_pFrameFontChooser = new QFrame(m_pFrameOuter);
  m_pFrameFontChooser->setObjectName(QStringLiteral("frameFontChooser"));
  QSizePolicy chooserPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  chooserPolicy.setHorizontalStretch(75);
  m_pFrameFontChooser->setSizePolicy(chooserPolicy);
  m_pFrameFontChooser->setFrameShape(QFrame::StyledPanel);
  m_pFrameFontChooser->setFrameShadow(QFrame::Sunken);
  m_pFrameFontChooser->setLineWidth(1);
  m_pFrameFontChooser->setMidLineWidth(0);
  auto* chooserLayout = new QHBoxLayout(m_pFrameFontChooser);
  chooserLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
  chooserLayout->setSpacing(0);
  chooserLayout->setContentsMargins(0, 0, 0, 0);
  m_pEditBoxFont = new QLineEdit(m_pFrameFontChooser);
  m_pEditBoxFont->setObjectName(QStringLiteral("editBoxFont"));
  m_pEditBoxFont->setFocusPolicy(Qt::NoFocus);
  m_pEditBoxFont->setFrame(false);
  m_pEditBoxFont->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_pEditBoxFont->setReadOnly(true);
  m_pEditBoxFont->setText(QStringLiteral(" Courier New,  9pt,   Bold"));
  chooserLayout->addWidget(m_pEditBoxFont);
  m_pButtonSelectFont = new QToolButton(m_pFrameFontChooser);
  m_pButtonSelectFont->setObjectName(QStringLiteral("buttonSelectFont"));
  m_pButtonSelectFont->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
  m_pButtonSelectFont->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_pButtonSelectFont->setText(QStringLiteral("..."));
  m_pButtonSelectFont->setToolTip(QStringLiteral("Choose via Dialog"));
  chooserLayout->addWidget(m_pButtonSelectFont);
  m_pButtonResetFont = new QToolButton(m_pFrameFontChooser);
  m_pButtonResetFont->setObjectName(QStringLiteral("buttonResetFont"));
  m_pButtonResetFont->setIcon(QIcon(QStringLiteral(":/Resources/Icons/reset-11.png")));
  m_pButtonResetFont->setIconSize(QSize(14, 14));
  m_pButtonResetFont->setText(QStringLiteral("Reset"));
  chooserLayout->addWidget(m_pButtonResetFont);
  horizontal->addWidget(m_pFrameFontChooser);
  m_pVerticalLayout->addWidget(m_pFrameOuter);
}

void CFontBox::UpdateOuterHeight() {
  m_pFrameOuter->setFixedHeight(
      std::max(m_pComboBoxFont->sizeHint().height() + 2, Util_GetFontLineHeight(FONT_APP) + 10));
}

void CFontBox::SetFontRoles(const QList<int>& roles) {
  const QSignalBlocker blocker(m_pComboBoxFont);
  m_pComboBoxFont->clear();
  for (int role : roles) m_pComboBoxFont->addItem(QLatin1Char(' ') + RoleText(role, &FONT_ROLE::Label), role);
  UpdateOuterHeight();
  OnCurrentFontChanged();
}

int CFontBox::GetCurrentRole() const {
  if (m_pComboBoxFont->count() == 0) return -1;
  bool ok = false;
  const int role = m_pComboBoxFont->currentData(Qt::UserRole).toInt(&ok);
  return ok ? role : -1;
}

void CFontBox::OnCurrentFontChanged() {
  const bool any = m_pComboBoxFont->count() > 0;
  m_pComboBoxFont->setEnabled(any);
  m_pFrameFontChooser->setEnabled(any);
  for (int i = 0; i < m_pComboBoxFont->count(); ++i) {
    QFont font = m_pComboBoxFont->font();
    font.setWeight(IsFontModified(m_pComboBoxFont->itemData(i, Qt::UserRole).toInt()) ? QFont::Bold
                                                                                      : QFont::Normal);
    m_pComboBoxFont->setItemData(i, font, Qt::FontRole);
  }
  const int role = GetCurrentRole();
  if (role < 0) return;
  m_pEditBoxFont->setText(QLatin1Char(' ') + Util_GetFontDescription(role));
  m_pButtonResetFont->setEnabled(IsFontModified(role));
  m_pComboBoxFont->setToolTip(RoleText(role, &FONT_ROLE::Description));
}

void CFontBox::OnButtonSelectFontClicked() {
  const int role = GetCurrentRole();
  if (role < 0) return;
  auto* dialog = new QFontDialog(Util_GetCurrentFont(role), this);
  dialog->resize(dialog->width(), dialog->height() * 3 / 2);
  if (dialog->exec() == QDialog::Accepted) SetRoleFont(role, dialog->selectedFont());
  delete dialog;
}

void CFontBox::OnButtonResetFontClicked() {
  const int role = GetCurrentRole();
  if (role < 0) return;
  // Setting a role to its default drops its override and the caches derived from it.
  if (IsFontRole(role)) Util_SetFont(role, Util_GetFont(role), true);
  SetRoleFont(role, Util_GetCurrentFont(role));
}

void CFontBox::SetRoleFont(int role, const QFont& font) {
  Util_SetFont(role, font, true);
  OnCurrentFontChanged();
  CmdTable_ExecuteCommand(EDIT_FONT_COMMAND, RoleText(role, &FONT_ROLE::Key),
                          Util_QuoteString(Util_GetFontDescription(role).simplified()));
}
