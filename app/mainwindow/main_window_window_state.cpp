// The main window's dock layout per window mode (normal, maximised, full screen) with the normal geometry:
// saved as the layout changes, applied when the mode changes, carried to the settings by the perspective;
// Window.ShowFullScreen; and the check that keeps the window on the screens. GUI thread only.
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_execution.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "ui/widgets/tool_bar.h"

using MainWindowSession::Cmd;

namespace {

constexpr int kStateNormal = 0;
constexpr int kStateMinimized = 1;
constexpr int kStateMaximized = 2;
constexpr int kStateFullScreen = 4;
// A maximised window that the window system reports as normal keeps the maximised layout.
constexpr int kStateGreenMax = 32;

QString SignedHex(int value) {
  return value < 0 ? QStringLiteral("-%1").arg(-static_cast<qint64>(value), 0, 16)
                   : QStringLiteral("%1").arg(value, 0, 16);
}

}  // namespace

QRect MainWindow_AvailableAreaFor(const QRect& frame) {
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(frame);
    const qint64 area = static_cast<qint64>(common.width()) * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  if (!best) best = QGuiApplication::primaryScreen();
  return best ? best->availableGeometry() : QRect();
}

QRect MainWindow_FitIntoArea(const QRect& frame, const QRect& area) {
  if (area.isEmpty() || area.intersected(frame).size() == frame.size()) return frame;
  QRect fitted = frame;
  fitted.setWidth(qMin(frame.width(), area.width()));
  fitted.setHeight(qMin(frame.height(), area.height()));
  fitted.moveLeft(qMin(area.left() + area.width() - fitted.width(), qMax(frame.left(), area.left())));
  fitted.moveTop(qMin(area.top() + area.height() - fitted.height(), qMax(frame.top(), area.top())));
  return fitted;
}

QByteArray CMainWindow::GetSavedLayout(int code) const {
  switch (code) {
    case kStateNormal:
      return m_WindowState;
    case kStateMaximized:
      return m_WindowStateMaximized;
    case kStateFullScreen:
      return m_WindowStateFullScreen;
    case -1:
      return m_WindowGeometry;
    default:
      return QByteArray();
  }
}

void CMainWindow::SaveWindowState() {
  int code = kStateNormal;
  if (isFullScreen()) {
    code = kStateFullScreen;
  } else if (isMaximized()) {
    code = kStateMaximized;
  } else if (isMinimized()) {
    code = kStateMinimized;
  } else if (m_LastWindowState == kStateGreenMax) {
    m_WindowStateMaximized = saveState();
    return;
  }
  if (code != m_LastWindowState) {
    if ((m_LastWindowState == kStateMaximized && code == kStateNormal) ||
        (m_LastWindowState == kStateGreenMax && code == kStateMaximized)) {
      m_LastWindowState = code == kStateNormal ? kStateGreenMax : kStateMaximized;
      RestoreWindowState(false, true, false);
      m_WindowStateMaximized = saveState();
      return;
    }
    Log_InfoToFile(
        QStringLiteral("CMainWindow::SaveWindowState(): Unhandled GreenMax state: m_LastWindowState=0x") +
        SignedHex(m_LastWindowState) + QStringLiteral(", WindowState=0x") + SignedHex(code));
    m_LastWindowState = code;
  }
  switch (code) {
    case kStateFullScreen:
      m_WindowStateFullScreen = saveState();
      break;
    case kStateMaximized:
      m_WindowStateMaximized = saveState();
      break;
    case kStateNormal:
      m_WindowState = saveState();
      m_WindowGeometry = saveGeometry();
      break;
    default:
      break;
  }
}

void CMainWindow::RestoreWindowState(bool fullScreen, bool maximized, bool withGeometry) {
  // Applying a layout re-polishes every dock; one that is in place already is left alone. A hidden window
  // waits for its first show, which applies the layout of its mode: the toolkit's layout items of a layout
  // restored while hidden could outlive a second restore and be used after they were freed.
  auto apply = [this](const QByteArray& layout) {
    if (!layout.isEmpty() && isVisible() && saveState() != layout) restoreState(layout);
  };
  m_RestoringWindowState = true;
  m_IgnoreWindowStateChange = true;
  const Qt::WindowStates current = windowState();
  const Qt::WindowStates plain = current & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
  if (fullScreen) {
    if ((plain | Qt::WindowFullScreen) != current) setWindowState(plain | Qt::WindowFullScreen);
    m_LastWindowState = kStateFullScreen;
    if (isVisible()) apply(m_WindowStateFullScreen);
  } else if (maximized) {
    if ((plain | Qt::WindowMaximized) != current && m_LastWindowState != kStateGreenMax)
      setWindowState(plain | Qt::WindowMaximized);
    if (m_LastWindowState != kStateGreenMax) m_LastWindowState = kStateMaximized;
    apply(m_WindowStateMaximized);
  } else {
    if (plain != current) setWindowState(plain);
    m_LastWindowState = kStateNormal;
    if (!m_WindowGeometry.isEmpty() && withGeometry) restoreGeometry(m_WindowGeometry);
    apply(m_WindowState);
  }
  if (ui.toolBarCustom && ui.toolBarCustom->actions().isEmpty()) ui.toolBarCustom->hide();
  m_RestoringWindowState = false;
  m_IgnoreWindowStateChange = false;
}

void CMainWindow::OnWindowStateRestoreTimeout() {
  const Qt::WindowStates state = windowState();
  RestoreWindowState(state.testFlag(Qt::WindowFullScreen), state.testFlag(Qt::WindowMaximized), false);
}

void CMainWindow::OnWindowStateSaveTimeout() { SaveWindowState(); }

void CMainWindow::OnActionWindowShowFullScreenTriggered() {
  const int id = Cmd("Window.ShowFullScreen");
  CmdTable_SetCommandError(id, QString(), QString());
  const QString arg = CmdTable_GetSingleActionArg(id);
  if (!CmdTable_GetCommandError(id).isEmpty()) return;
  bool on = !isFullScreen();
  if (!arg.isEmpty()) {
    bool ok = false;
    on = Util_ParseBool(arg, &ok);
    if (!ok) {
      char buffer[256];
      CmdTable_SetCommandError(id, QString::fromUtf8(Msg_Format(35, buffer, sizeof buffer)), QString());
      UpdateActions();
      return;
    }
  }
  SaveWindowState();
  RestoreWindowState(on, false, true);
  CmdTable_SetActionArgs(id, {on ? QStringLiteral("1") : QStringLiteral("0")});
  UpdateActionTextWindowShowFullScreen();
  UpdateActions();
}

void CMainWindow::EnsureFullyVisible() {
  if (isFullScreen() || isMaximized() || isMinimized()) return;
  // The screen that shows most of the window, with its panels left out: a window on a second screen
  // stays there.
  const QRect frame = frameGeometry();
  const QRect fitted = MainWindow_FitIntoArea(frame, MainWindow_AvailableAreaFor(frame));
  if (fitted == frame) return;
  if (fitted.size() != frame.size()) resize(size() - (frame.size() - fitted.size()));
  move(fitted.topLeft());
}
