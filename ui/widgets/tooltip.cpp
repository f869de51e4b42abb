#include "ui/widgets/tooltip.h"

CToolTip* CToolTip::GetInstance() {
  static CToolTip* instance = new CToolTip;
  return instance;
}

CToolTip::CToolTip() : QWidget(nullptr, Qt::ToolTip) {
  m_showTimer.setSingleShot(true);
  m_showTimer.setInterval(0);
  connect(&m_showTimer, &QTimer::timeout, this, &CToolTip::OnShowTimerTimeout);
}

void CToolTip::Clear() {
  m_requestPos = QPoint();
  m_pending = true;
  m_show = false;
}

bool CToolTip::IsInHiddenState() const { return isHidden() && !m_pending; }

void CToolTip::Dismiss() {
  if (IsInHiddenState()) return;
  Clear();
  m_showTimer.start(0);
}

void CToolTip::OnShowTimerTimeout() {
  const bool show = m_pending && m_show;
  const bool hide = m_pending && !m_show;
  m_pending = false;
  m_show = false;
  if (show) {
    move(m_requestPos);
    QWidget::show();
  } else if (hide) {
    QWidget::hide();
  }
  m_requestPos = QPoint();
}
