// The program's start-up after the application object exists: the hooks of every layer (one wiring), the
// message catalogue, the command line, the output files, the application font, the device data manager,
// the device-event worker, the settings and the main window, in that order. Tests that start the program
// headless call the same function.
#pragma once

class CMainWindow;

// Needs a QApplication; returns the main window, not yet shown.
CMainWindow* App_StartUp();
// After the event loop: the main window's settings kept and the window deleted, all settings written to
// the platform store, the log file flushed and closed.
void App_ShutDown(CMainWindow* mainWindow);
