#include "ui/windows/memory/memory_window.h"

CMemoryWindow::CMemoryWindow(QWidget* parent, int number) : CWindow(parent, MakeWindowName(number)) {}

QString CMemoryWindow::MakeWindowName(int number) { return QStringLiteral("Memory %1").arg(number); }
