// The process-wide quitting flag: set once the main window has accepted its close, so that long loops
// (searches, script waits) stop at it. Any thread may ask.
#pragma once

void App_SetQuitting(bool quitting);
bool App_IsQuitting();
