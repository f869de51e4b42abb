// Helpers of the expression tests: a program file opened in the symbol store with a 32-bit core's C
// type sizes, and the fixture paths.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expr_hooks.h"

namespace exprtest {

// The C type sizes of the Arm fixtures' core (ILP32, 8-byte double), as the core support plug-in
// answers them.
inline I32 Ilp32Query(U32, U32 baseType, CORE_CTYPE_INFO* info) {
  static const struct {
    U32 size;
    U8 isSigned;
  } kTypes[] = {{0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {4, 1}, {4, 0}, {4, 1}, {4, 0},
                {8, 1}, {8, 0}, {4, 1}, {8, 1}, {8, 1}, {1, 0}, {4, 0}, {4, 1}};
  if (baseType >= sizeof(kTypes) / sizeof(kTypes[0])) return -1;
  info->ByteSize = kTypes[baseType].size;
  info->IsSigned = kTypes[baseType].isSigned;
  return 0;
}

inline std::string FixturePath(const std::string& name) {
  return std::string(CORVANE_FIXTURE_DIR) + "/bin/" + name + ".elf";
}

inline std::string ExpectedPath(const std::string& file) {
  return std::string(CORVANE_SOURCE_DIR) + "/tests/expr/expected/" + file;
}

// A symbol store with the library's modules and the expression layer's hooks, and a 32-bit core.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 2;
    Core::GetStaticInfo().PointerSize = 4;
    Core::InstallCoreCallbacks();
    Core::CTypeInfoQuery = Ilp32Query;
    ELFW_InstallStoreParts();
    Expr_InstallHooks();
  }
  void TearDown() override {
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    Core::CTypeInfoQuery = nullptr;
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::InstallCoreCallbacks();
  }
  void Open(const std::string& fixture) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(FixturePath(fixture))), 0);
  }
  // The first global or ELF symbol of the name, debug information first.
  static ELF_SYM_HANDLE Global(const QString& name) {
    const QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsByName(name, true, false, false, true, true);
    return found.isEmpty() ? 0 : found.first();
  }
};

}  // namespace exprtest
