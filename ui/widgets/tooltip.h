// The system's tooltip: one process-wide top-level widget that windows fill and ask to be shown. A
// single-shot show timer carries out the last request, so a stream of requests ends in one show or hide.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

class CToolTip : public QWidget {
  Q_OBJECT
 public:
  static CToolTip* GetInstance();

  // Empties the tooltip and turns the pending request into a hide; starts no timer.
  void Clear();
  // Hides the tooltip soon: unless it is already hidden with nothing pending, clears it and fires the show
  // timer at once.
  void Dismiss();
  // True while the tooltip is hidden and no request is pending.
  bool IsInHiddenState() const;

 protected slots:
  void OnShowTimerTimeout();

 private:
  CToolTip();

  QTimer m_showTimer;
  bool m_pending = false;
  bool m_show = false;
  QPoint m_requestPos;
};
