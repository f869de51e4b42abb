// The symbol store's services as the program installs them, for test programs that drive the core
// support layer's state directly and expect the store and the ELF module to see it.
#pragma once

#include <gtest/gtest.h>

#include "core/core.h"
#include "debuginfo/elfw.h"

namespace coretest {

inline void InstallCoreServices() {
  static const ELFW_SERVICE_HOOKS hooks = [] {
    ELFW_SERVICE_HOOKS h = {};
    Core::FillStoreHooks(&h);
    return h;
  }();
  ELFW_SetServiceHooks(&hooks);
}

// Installs them once for the whole test program.
class CoreServicesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InstallCoreServices(); }
};

}  // namespace coretest
