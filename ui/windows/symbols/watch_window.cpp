#include "ui/windows/symbols/watch_window.h"

CWatchWindow::CWatchWindow(QWidget* parent, int number) : CWindow(parent, MakeWindowName(number)) {}

QString CWatchWindow::MakeWindowName(int number) { return QStringLiteral("Watched Data %1").arg(number); }
