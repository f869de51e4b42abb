#include "ui/windows/plugins/smart_view_window.h"

CSmartViewWindow::CSmartViewWindow(QWidget* parent, int number) : CWindow(parent, MakeWindowName(number)) {}

QString CSmartViewWindow::MakeWindowName(int number) { return QStringLiteral("SmartView %1").arg(number); }
