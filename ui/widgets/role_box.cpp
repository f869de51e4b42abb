/*
 * Builds the whole widget tree in the constructor, then derives the current role, the bold marks
 * and the frame height from what the combo box holds at the time of each call. The role numbers
 * live in the items' Qt::UserRole data, which both GetCurrentRole and ShowModifiedRoles read. The
 * list starts empty, so the items have to be added before ShowModifiedRoles, which touches
 * existing items only and disables the controls when there are none.
 */
#include "ui/widgets/role_box.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/theme/theme.h"

CRoleBox::CRoleBox(QWidget* parent, const QString& kind, const QString& title) : QGroupBox(parent) {
  setObjectName(kind + QStringLiteral("Box"));
  setFlat(true);
  setWindowTitle(kind + QStringLiteral(" Box"));
  setTitle(title);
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

  m_pComboBox = new QComboBox(m_pFrameOuter);
  m_pComboBox->setObjectName(QStringLiteral("comboBox") + kind);
  horizontal->addWidget(m_pComboBox);

  m_pFrameChooser = new QFrame(m_pFrameOuter);
  m_pFrameChooser->setObjectName(QStringLiteral("frame") + kind + QStringLiteral("Chooser"));
  m_pFrameChooser->setFrameShape(QFrame::StyledPanel);
  m_pFrameChooser->setFrameShadow(QFrame::Sunken);
  m_pFrameChooser->setLineWidth(1);
  m_pFrameChooser->setMidLineWidth(0);
  auto* chooserLayout = new QHBoxLayout(m_pFrameChooser);
  chooserLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
  chooserLayout->setSpacing(0);
  chooserLayout->setContentsMargins(0, 0, 0, 0);
  m_pEditBox = new QLineEdit(m_pFrameChooser);
  m_pEditBox->setObjectName(QStringLiteral("editBox") + kind);
  // The field only displays a value, so it takes no tab stop and no typing.
  m_pEditBox->setFocusPolicy(Qt::NoFocus);
  m_pEditBox->setFrame(false);
  m_pEditBox->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_pEditBox->setReadOnly(true);
  chooserLayout->addWidget(m_pEditBox);
  m_pButtonSelect = new QToolButton(m_pFrameChooser);
  m_pButtonSelect->setObjectName(QStringLiteral("buttonSelect") + kind);
  m_pButtonSelect->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_pButtonSelect->setText(QStringLiteral("..."));
  m_pButtonSelect->setToolTip(QStringLiteral("Choose via Dialog"));
  chooserLayout->addWidget(m_pButtonSelect);
  m_pButtonReset = new QToolButton(m_pFrameChooser);
  m_pButtonReset->setObjectName(QStringLiteral("buttonReset") + kind);
  m_pButtonReset->setIcon(QIcon(QStringLiteral(":/Resources/Icons/reset-11.png")));
  m_pButtonReset->setIconSize(QSize(14, 14));
  chooserLayout->addWidget(m_pButtonReset);
  horizontal->addWidget(m_pFrameChooser);
  m_pVerticalLayout->addWidget(m_pFrameOuter);
}

int CRoleBox::GetCurrentRole() const {
  if (m_pComboBox->count() == 0) return -1;
  bool ok = false;
  const int role = m_pComboBox->currentData(Qt::UserRole).toInt(&ok);
  // Missing or non-numeric role data, or no current item, also gives -1; toInt alone would return
  // 0, which could pass for a role.
  return ok ? role : -1;
}

void CRoleBox::ShowModifiedRoles(bool (*isModified)(int role)) {
  const bool any = m_pComboBox->count() > 0;
  m_pComboBox->setEnabled(any);
  // Disabling the frame disables the field and both buttons inside it as well.
  m_pFrameChooser->setEnabled(any);
  for (int i = 0; i < m_pComboBox->count(); ++i) {
    // Starting from the list's own font each time lets setBold(false) clear an earlier mark.
    QFont font = m_pComboBox->font();
    font.setBold(isModified(m_pComboBox->itemData(i, Qt::UserRole).toInt()));
    m_pComboBox->setItemData(i, font, Qt::FontRole);
  }
}

// With a list hint of 22 and a font line of 16 the candidates are 24 and 26, so the frame gets 26.
// The height is fixed at the time of the call and does not follow later font changes.
void CRoleBox::FitOuterHeight() {
  m_pFrameOuter->setFixedHeight(
      std::max(m_pComboBox->sizeHint().height() + 2, Util_GetFontLineHeight(FONT_APP) + 10));
}
