/*
 * Passes a request for a default event handler body to the plug-in's service, or answers -1 when
 * it cannot ask.
 */
#include "core/core_script.h"

#include "core/core.h"

namespace Core {

int GetDefaultHandlerBody(int eventId, CORE_SCRIPT_FUNC_PARAS* params, char* buffer, int size) {
  const auto service = GetPluginAPI().pfGetEventHandlerBody;
  if (!service || !buffer || size <= 0 || eventId < 0) return -1;
  return service(static_cast<uint32_t>(eventId), params, buffer, static_cast<uint32_t>(size));
}

}  // namespace Core
