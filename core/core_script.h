// What the project script asks of the core support plug-in: default bodies of project event handlers for
// new project files.
#pragma once

// The plug-in's parameter block for generating project-script functions. Its content is the plug-in's
// own; the program only hands it on.
struct CORE_SCRIPT_FUNC_PARAS;

namespace Core {

// 0 when the plug-in wrote the NUL-terminated body of the handler of the event into the buffer; any other
// value when it has none, offers no such service, or no plug-in is loaded.
int GetDefaultHandlerBody(int eventId, CORE_SCRIPT_FUNC_PARAS* params, char* buffer, int size);

}  // namespace Core
