/*
 * Registers the core-services environment with GoogleTest during static initialisation, before
 * main runs.
 */
#include "tests/debuginfo/core_services.h"

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new coretest::CoreServicesEnvironment);

}  // namespace
