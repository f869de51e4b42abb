// The crash-dump handler of the process, set up by the program entry: the platform's handler writes its
// dumps into the per-user data folder, and the next start tells the user where.
#pragma once

#include <QString>

class QWidget;

// Creates the per-user data folder and installs the crash-dump handler with it as dump folder.
void App_InstallCrashHandler();
void App_UninstallCrashHandler();

// The text of the "Exception" box about a dump, whose OK button copies the path to the clipboard.
QString App_CrashNotice(const QString& dumpPath);

enum APP_CRASH_REPORT : int {
  APP_CRASH_REPORT_NONE = 0,  // no crash pending, or none that this start can report
  APP_CRASH_REPORT_BOX = 1,   // shown in the box over window, and logged
  APP_CRASH_REPORT_LOG = 2,   // written to the log file only
};
// Reports the crash of an earlier run once. Where a person can see a box (a platform with a screen), the
// non-modal "Exception" box over window; without one, a line in the log file only. With neither, the
// report stays for a later start. The box is never replaced by its text on a terminal: nobody could press
// its button there.
APP_CRASH_REPORT App_OnCrash(QWidget* window);
// Calls App_OnCrash once the event loop runs, so that the box comes after the shown main window.
void App_ReportCrashWhenShown(QWidget* window);
