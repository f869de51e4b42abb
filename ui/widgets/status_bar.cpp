/*
 * Keeps the bar's texts and progress as plain members and copies them into the labels and the
 * progress bar on a timer tick. Setters change a member and call Kick; OnTimerTimeout applies a
 * pending end of progress and then calls UpdateWidgets, which compares each widget with its
 * member. A start that is not deferred calls UpdateWidgets at once. The free functions,
 * CSliceProgress and the data-file callbacks all feed the one bar returned by GetInstance, the
 * callbacks after OnGuiThread has moved them to the GUI thread.
 */
#include "ui/widgets/status_bar.h"

#include <algorithm>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include "foundation/data_file.h"

namespace {

const int kRepaintMs = 50;

QFrame* SunkenPanel(const char* name, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(QFrame::Sunken);
  return frame;
}

QHBoxLayout* BoxLayout(const char* name, QWidget* parent, int spacing, int left, int top, int right,
                       int bottom) {
  auto* layout = new QHBoxLayout(parent);
  layout->setObjectName(QLatin1String(name));
  layout->setSpacing(spacing);
  layout->setContentsMargins(left, top, right, bottom);
  return layout;
}

// Leaves a label alone that already shows the text, so a tick without changes causes no new layout
// or painting of it.
template <typename T>
void SetIfDifferent(QLabel* label, const T& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

// The texts set here are what the first tick shows. BuildForm has to run before the font metrics
// are read from the container, and the timer must exist before anything can call Kick, which uses
// it unchecked.
CStatusBar::CStatusBar(QWidget* parent)
    : QStatusBar(parent),
      m_StatusText(QStringLiteral("Ready")),
      m_ConnectionText(QStringLiteral("Disconnected")),
      m_WindowStatusText(QStringLiteral("Ln 0  Ch 0")) {
  m_pContainer = new QWidget(this);
  BuildForm();
  setContentsMargins(0, 0, 0, 0);
  m_pContainer->setMinimumHeight(m_pContainer->fontMetrics().height() + 3);
  // Permanent, so that a temporary message never hides the panels; the message itself goes into the
  // status label (OnTempStatusMsgChanged).
  addPermanentWidget(m_pContainer, 1);

  m_pTimer = new QTimer(this);
  m_pTimer->setObjectName(QStringLiteral("repaintTimer"));
  m_pTimer->setInterval(kRepaintMs);
  m_pTimer->setSingleShot(true);
  connect(m_pTimer, &QTimer::timeout, this, &CStatusBar::OnTimerTimeout);
  connect(this, &QStatusBar::messageChanged, this, &CStatusBar::OnTempStatusMsgChanged);
  Kick();
}

// Builds three sunken panels side by side. Only the status panel has an expanding width, so it
// takes the spare room while the other two stay near the size of their text. The sample texts
// given to the labels last until the first UpdateWidgets.
void CStatusBar::BuildForm() {
  QWidget* root = m_pContainer;
  root->setObjectName(QStringLiteral("StatusBar"));
  root->resize(576, 28);
  root->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  root->setWindowTitle(QStringLiteral("StatusBar"));
  QHBoxLayout* outer = BoxLayout("horizontalLayout_5", root, 2, 0, 0, 0, 0);

  m_pFrameStatus = SunkenPanel("frameStatus", root);
  m_pFrameStatus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QHBoxLayout* statusLayout = BoxLayout("horizontalLayout", m_pFrameStatus, 6, 4, 0, 2, 0);
  m_pLabelStatus = new QLabel(QStringLiteral("Opening Data File..."), m_pFrameStatus);
  m_pLabelStatus->setObjectName(QStringLiteral("labelStatus"));
  statusLayout->addWidget(m_pLabelStatus);
  m_pFrameProgressBar = new QFrame(m_pFrameStatus);
  m_pFrameProgressBar->setObjectName(QStringLiteral("frameProgressBar"));
  m_pFrameProgressBar->setFrameShape(QFrame::NoFrame);
  QHBoxLayout* progressLayout = BoxLayout("horizontalLayout_2", m_pFrameProgressBar, 0, 0, 2, 0, 3);
  m_pProgressBar = new QProgressBar(m_pFrameProgressBar);
  m_pProgressBar->setObjectName(QStringLiteral("progressBar"));
  m_pProgressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  m_pProgressBar->setStyleSheet(QStringLiteral("border:0px;background-color:transparent"));
  m_pProgressBar->setValue(100);
  m_pProgressBar->setTextVisible(false);
  m_pProgressBar->setFormat(QStringLiteral("%p%"));
  progressLayout->addWidget(m_pProgressBar);
  statusLayout->addWidget(m_pFrameProgressBar);
  outer->addWidget(m_pFrameStatus);

  m_pFrameCursorInfo = SunkenPanel("frameCursorInfo", root);
  QHBoxLayout* cursorLayout = BoxLayout("horizontalLayout_4", m_pFrameCursorInfo, 0, 8, 0, 8, 0);
  m_pLabelWindowStatus = new QLabel(QStringLiteral("Ln 100  Ch 100"), m_pFrameCursorInfo);
  m_pLabelWindowStatus->setObjectName(QStringLiteral("labelWindowStatus"));
  cursorLayout->addWidget(m_pLabelWindowStatus);
  outer->addWidget(m_pFrameCursorInfo);

  m_pFrameConnectionInfo = SunkenPanel("frameConnectionInfo", root);
  QHBoxLayout* connectionLayout = BoxLayout("horizontalLayout_3", m_pFrameConnectionInfo, 0, 8, 0, 8, 0);
  m_pLabelConnectionInfo = new QLabel(QStringLiteral("Connected"), m_pFrameConnectionInfo);
  m_pLabelConnectionInfo->setObjectName(QStringLiteral("labelConnectionInfo"));
  connectionLayout->addWidget(m_pLabelConnectionInfo);
  outer->addWidget(m_pFrameConnectionInfo);
}

// The static pointer is never reset. A main window that installs the bar owns it from then on, so
// nothing may call this after that window has been destroyed.
CStatusBar* CStatusBar::GetInstance() {
  static CStatusBar* instance = new CStatusBar(nullptr);
  return instance;
}

void CStatusBar::Kick() {
  // A running timer is not restarted: restarting it would push the tick back with each call, and
  // setters called faster than the interval would keep the bar from ever updating.
  if (!m_pTimer->isActive()) m_pTimer->start();
}

void CStatusBar::UpdateWidgets() {
  // isVisibleTo asks for the bar's own show or hide flag relative to its frame. isVisible would
  // also be false while the main window is hidden, and the comparison would then fail on each
  // tick.
  if (m_pProgressBar->isVisibleTo(m_pFrameProgressBar) != m_bProgressVisible)
    m_pProgressBar->setVisible(m_bProgressVisible);
  // One label serves three texts: the progress message wins while the bar is shown, then a
  // temporary message, then the lasting status text. An empty text gives way to the next one.
  if (m_bProgressVisible && !m_ProgressText.isEmpty())
    SetIfDifferent(m_pLabelStatus, m_ProgressText);
  else if (!m_TempText.isEmpty())
    SetIfDifferent(m_pLabelStatus, m_TempText);
  else
    SetIfDifferent(m_pLabelStatus, m_StatusText);
  SetIfDifferent(m_pLabelConnectionInfo, m_ConnectionText);
  if (m_pLabelWindowStatus->text() != m_WindowStatusText) {
    m_pLabelWindowStatus->setText(m_WindowStatusText);
    m_pLabelWindowStatus->setMinimumWidth(20);
  }
  // The range goes first because QProgressBar ignores a value outside its current range: with 0 to
  // 100 still set, a value of 150 meant for 0 to 200 would be dropped.
  if (m_pProgressBar->minimum() != m_ProgressMin || m_pProgressBar->maximum() != m_ProgressMax)
    m_pProgressBar->setRange(m_ProgressMin, m_ProgressMax);
  if (m_pProgressBar->value() != m_ProgressValue) m_pProgressBar->setValue(m_ProgressValue);
}

void CStatusBar::SetProgressValue(int value) {
  m_ProgressValue = value;
  Kick();
}

int CStatusBar::GetProgressValue() { return m_pProgressBar->value(); }

// Can be negative on a narrow bar: a width of 250 with a connection panel of 100 gives -50.
int CStatusBar::GetWindowActionTextWidth() { return width() - m_pFrameConnectionInfo->width() - 200; }

void CStatusBar::StartProgress(int min, int max, bool deferred) {
  m_ProgressMax = max;
  m_ProgressMin = min;
  m_ProgressValue = min;
  m_bCanceled = false;
  m_bProgressVisible = true;
  // Drops an end that no tick has applied yet, so work that starts right after other work keeps
  // the bar up instead of having it hidden by the earlier end.
  m_bEndPending = false;
  if (deferred)
    Kick();
  else
    UpdateWidgets();
}

void CStatusBar::StartProgress(int min, int max) { StartProgress(min, max, true); }

// The bar stays visible until the next tick. The cancel flag is cleared at once, so a caller has
// to ask WasCanceled before it calls this.
void CStatusBar::EndProgress() {
  m_bCanceled = false;
  m_bEndPending = true;
  Kick();
}

bool CStatusBar::WasCanceled() { return m_bCanceled; }

void CStatusBar::SetStatusMessage(const QString& text) {
  if (text == m_StatusText) return;
  m_StatusText = text;
  Kick();
}

void CStatusBar::SetProgressMessage(const QString& text) {
  m_ProgressText = text;
  Kick();
}

void CStatusBar::SetConnectionInfo(const QString& text) {
  m_ConnectionText = text;
  Kick();
}

void CStatusBar::SetActiveWindowStatus(const QString& text) {
  m_WindowStatusText = text;
  Kick();
}

void CStatusBar::SetFont(const QFont& font) {
  setFont(font);
  // Qt passes a parent's font on only where a child has not set its own; setting it on each
  // descendant reaches those too.
  for (QWidget* child : findChildren<QWidget*>()) child->setFont(font);
}

void CStatusBar::OnTempStatusMsgChanged(const QString& text) {
  // Temporary messages and action status tips go into the status label. The bar keeps the message as its
  // own, so that setting an empty one (an action's status tip ending) still reaches this slot and clears it.
  m_TempText = text;
  Kick();
}

void CStatusBar::OnButtonCancelClicked() { m_bCanceled = true; }

void CStatusBar::OnTimerTimeout() {
  // Applied before UpdateWidgets so that the same tick hides the bar and puts the temporary or
  // status text back into the label.
  if (m_bEndPending) {
    m_bEndPending = false;
    m_bProgressVisible = false;
  }
  UpdateWidgets();
}

// ---- plain function entries
// ------------------------------------------------------------------------------------

void StatusBar_OnProgressStart(int min, int max, const QString& text) {
  CStatusBar* bar = CStatusBar::GetInstance();
  bar->SetProgressMessage(text);
  bar->StartProgress(min, max, true);
}

void CSliceProgress::Show(const QString& message, U64 done, U64 total) {
  CStatusBar* bar = CStatusBar::GetInstance();
  // Only the first slice starts the bar and sets the message; a different message in a later slice
  // has no effect until End has been called.
  if (!m_shown) {
    m_shown = true;
    bar->StartProgress(0, 100);
    bar->SetProgressMessage(message);
  }
  // Whole percent, rounded down and capped: 3 of 8 gives 37, 9 of 8 gives 100. A total of 0 counts
  // as 1, which avoids a division by zero.
  bar->SetProgressValue(static_cast<int>(std::min<U64>(100, done * 100 / std::max<U64>(1, total))));
}

void CSliceProgress::End() {
  // Does nothing when no slice was shown, so every way out of the work may call it without ending
  // progress that someone else started.
  if (!m_shown) return;
  m_shown = false;
  CStatusBar* bar = CStatusBar::GetInstance();
  bar->EndProgress();
  bar->SetProgressMessage(QString());
}

void StatusBar_OnProgressEnd() { CStatusBar::GetInstance()->EndProgress(); }

void StatusBar_OnProgressValue(int value) { CStatusBar::GetInstance()->SetProgressValue(value); }

namespace {

// The readers run on worker threads as well; the bar is a widget of the GUI thread. Programs without
// widgets (command-line tools, benchmarks) have no bar to show progress in.
template <typename F>
void OnGuiThread(F&& call) {
  QCoreApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  // On the GUI thread the call runs at once, so a start that is not deferred has changed the
  // widgets on return. From another thread it waits for the event loop, and the reader goes on
  // without waiting.
  if (QThread::currentThread() == app->thread())
    call();
  else
    QMetaObject::invokeMethod(app, std::forward<F>(call), Qt::QueuedConnection);
}

// The inner lambdas capture copies because a queued call may run after the reader's own variables
// are gone.
const DATA_FILE_PROGRESS kDataFileProgress = {
    [](const QString& text) { OnGuiThread([text] { CStatusBar::GetInstance()->SetProgressMessage(text); }); },
    [](I32 min, I32 max, bool deferred) {
      OnGuiThread([=] { CStatusBar::GetInstance()->StartProgress(min, max, deferred); });
    },
    [](I32 value) { OnGuiThread([=] { CStatusBar::GetInstance()->SetProgressValue(value); }); },
    [] { OnGuiThread([] { CStatusBar::GetInstance()->EndProgress(); }); },
};

}  // namespace

const DATA_FILE_PROGRESS* StatusBar_GetDataFileProgress() { return &kDataFileProgress; }
