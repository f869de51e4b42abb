/*
 * Publishes the installed hook table through an atomic pointer, with an empty table as fallback;
 * the table is not copied, so it must outlive its use.
 */
#include "target/device_session.h"

#include <atomic>

#include "foundation/app.h"

namespace {

const DEVICE_SESSION_HOOKS NoHooks = {};
std::atomic<const DEVICE_SESSION_HOOKS*> SessionHooks{&NoHooks};

}  // namespace

void Device_SetSessionHooks(const DEVICE_SESSION_HOOKS* hooks) {
  SessionHooks.store(hooks ? hooks : &NoHooks, std::memory_order_release);
}

const DEVICE_SESSION_HOOKS& Device_GetSessionHooks() { return *SessionHooks.load(std::memory_order_acquire); }

I64 Device_GetSysVar(I32 id) { return App_GetSysVarValue(id, 0); }
