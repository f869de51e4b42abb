// The row loading behind CModelViewWindow::LoadData, for the window's own translation units.
#pragma once

class CModelViewWindow;

// Reads the data of every displayed row of the window, also while it is not open: an export writes what the
// open window would show.
void ModelView_LoadDisplayedRows(CModelViewWindow* window);
