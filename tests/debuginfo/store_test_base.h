// Base of the tests that open the symbol store: the core of a Thumb target (instructions on two-byte
// boundaries) and the store's parts installed, both put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "elf_test_support.h"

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

inline std::string Hex(U64 v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

// Copies of a fixture with six bits flipped in its second half, where the debug sections of the fixtures
// lie, one a round, each handed to Check(path, what).
template <typename F>
void ForEachBitFlippedCopy(std::mt19937& Rng, const char* Name, int Rounds, F&& Check) {
  const std::vector<U8> good = ReadFile(FixturePath(Name));
  for (int round = 0; round < Rounds; ++round) {
    std::vector<U8> bytes = good;
    for (int e = 0; e < 6; ++e)
      bytes[bytes.size() / 2 + Rng() % (bytes.size() / 2)] ^= static_cast<U8>(1u << (Rng() % 8));
    TempFile temp(bytes);
    Check(temp.path(), std::string(Name) + " round " + std::to_string(round));
  }
}

// Every firmware fixture and the benchmarks' generated programs, where a benchmark run has built them.
inline std::vector<std::string> FixturesAndBenchPrograms() {
  std::vector<std::string> paths;
  const QDir bin(QString::fromStdString(std::string(CORVANE_FIXTURE_DIR) + "/bin"));
  for (const QString& name : bin.entryList({"*.elf"}, QDir::Files, QDir::Name))
    paths.push_back(bin.filePath(name).toStdString());
  const char* tmp = std::getenv("TMPDIR");
  const std::string generated = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-bench-open/";
  for (const char* name : {"c300x120", "cpp_inl", "self"})
    if (QFile::exists(QString::fromStdString(generated + name + ".elf")))
      paths.push_back(generated + name + ".elf");
  return paths;
}

}  // namespace elftest
