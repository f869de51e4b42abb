#include "ui/framework/dock_window.h"

#include <QCloseEvent>

#include "commands/command_execution.h"
#include "ui/framework/window.h"

namespace {

constexpr int kCmdWindowClose = 107;

const char kNormalStyle[] =
    "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon.png)}"
    "QDockWidget::close-button {background: transparent}"
    "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
    "QDockWidget::close-button {subcontrol-position:right}"
    "QDockWidget::float-button {padding: 0px; icon-size:0px}"
    "QDockWidget::float-button {subcontrol-position:right}"
    "QDockWidget::title {text-align: left}"
    "QDockWidget::title {padding-left: 3px}"
    "QDockWidget::title {padding-bottom: 1px}"
    "QDockWidget::title {padding-top: 1px}"
    "QDockWidget::title {border-top: 1px solid palette(midlight)}"
    "QDockWidget::title {border-bottom: 1px solid palette(dark)}";

const char kHighlightedStyle[] =
    "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon-white.png)}"
    "QDockWidget::close-button {background: transparent}"
    "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
    "QDockWidget::close-button {subcontrol-position:right}"
    "QDockWidget::float-button {padding:0px; icon-size:0px}"
    "QDockWidget::float-button {subcontrol-position:right}"
    "QDockWidget::title {text-align: left}"
    "QDockWidget::title {padding-left: 3px}"
    "QDockWidget::title {padding-bottom: 1px}"
    "QDockWidget::title {padding-top: 1px}"
    "QDockWidget::title {border-top: 1px solid transparent}"
    "QDockWidget::title {border-bottom: 1px solid transparent}"
    "QDockWidget::title {background: palette(highlight)}"
    "QDockWidget {font-weight:bold; color: palette(highlighted-text)}";

}  // namespace

CDockWindow::CDockWindow(QWidget* parent, Qt::WindowFlags flags) : QDockWidget(parent, flags) {
  setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(QLatin1String(kNormalStyle));
}

void CDockWindow::SetFocusHighlight(bool focused) {
  m_highlighted = focused;
  setStyleSheet(QLatin1String(focused ? kHighlightedStyle : kNormalStyle));
}

QSize CDockWindow::sizeHint() const { return QSize(300, 300); }

void CDockWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  auto* window = qobject_cast<CWindow*>(widget());
  CmdTable_ExecuteCommand(kCmdWindowClose, window ? window->GetName() : windowTitle());
}

void CDockWindow::showEvent(QShowEvent* event) {
  SetFocusHighlight(false);
  QDockWidget::showEvent(event);
}
