// The application object the plot tests share.
#pragma once

#include <QFont>

// A fixed monospace font, so that the pane geometry is the same on every machine.
QFont TestPlotFont();
