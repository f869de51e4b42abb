#include "tests/debuginfo/core_services.h"

namespace {

// The store sees the core's description through its services, as in the wired program.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new coretest::CoreServicesEnvironment);

}  // namespace
