// A core support plug-in that only supplies the bodies of project event handlers.
#include <cstring>

#include "body_plugin.h"
#include "core/core_plugin_api.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int Init(const CORE_CONFIG*) { return 0; }

// Bodies come from the TEST_BODY_PARAMS behind context; an id of 20 or more, or one without a
// body, gives -1 and leaves text untouched.
int GetEventHandlerBody(uint32_t eventId, void* context, char* text, uint32_t size) {
  const auto* params = static_cast<const TEST_BODY_PARAMS*>(context);
  if (!params || eventId >= 20 || !params->Bodies[eventId] || !text || size == 0) return -1;
  if (params->Unterminated[eventId]) {
    // Fills all size bytes yet reports success, so the caller gets text without a terminating
    // zero.
    std::memset(text, 'x', size);
    return 0;
  }
  std::strncpy(text, params->Bodies[eventId], size - 1);
  // strncpy adds no zero when the body has size - 1 or more characters; with size 4, "abcdef"
  // becomes "abc".
  text[size - 1] = 0;
  return 0;
}

}  // namespace

TEST_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, uint32_t size, uint32_t) {
  // A table of another size is refused before any field is written.
  if (!api || size != sizeof(CORE_PLUGIN_API)) return 1;
  api->pfInit = Init;
  api->pfGetEventHandlerBody = GetEventHandlerBody;
  return 0;
}

TEST_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API*, uint32_t) { return 0; }
TEST_EXPORT uint32_t CORE_PLUGIN_GetVersion() { return 10000; }
TEST_EXPORT const char* CORE_PLUGIN_GetName() { return "Handler body test plug-in"; }
