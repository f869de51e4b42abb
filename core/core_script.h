// What the project script asks of the core support plug-in: default bodies of project event handlers for
// new project files.
#pragma once

// The initial-register record (CORE_SCRIPT_FUNC_PARAS) is the plug-in interface's CORE_DEFAULTS.
#include "core/core_plugin_api.h"

namespace Core {

// 0 when the plug-in wrote the NUL-terminated body of the handler of the event into the buffer; any other
// value when it has none, offers no such service, or no plug-in is loaded.
int GetDefaultHandlerBody(int eventId, CORE_SCRIPT_FUNC_PARAS* params, char* buffer, int size);

}  // namespace Core
