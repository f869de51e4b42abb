// Base of the tests that open the symbol store: the core of a Thumb target (instructions on two-byte
// boundaries) and the store's parts installed, both put back after each test.
#pragma once

#include <gtest/gtest.h>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"

namespace elftest {

struct StoreTestBase : ::testing::Test {
  void SetUp() override {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 2;
    Core::InstallCoreCallbacks();
    ELFW_InstallStoreParts();
  }
  void TearDown() override {
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::InstallCoreCallbacks();
  }
};

}  // namespace elftest
