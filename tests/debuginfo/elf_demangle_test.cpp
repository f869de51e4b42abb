// Demangled names asked from many threads at once, and how long a demangled name lives.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "elf_test_support.h"

using namespace elftest;

namespace {

constexpr int kDemangleThreads = 8;

// Mangled names of differing lengths, so that a text torn between two threads shows.
std::vector<std::string> GeneratedMangledNames() {
  static const char* const kParameters[] = {"Ev", "Eic", "EPKcj"};
  std::vector<std::string> out;
  for (int k = 0; k < 600; ++k) {
    const std::string space = "space" + std::string(k % 37, 'q');
    const std::string function = "f" + std::to_string(k);
    out.push_back("_ZN" + std::to_string(space.size()) + space + std::to_string(function.size()) + function +
                  kParameters[k % 3]);
  }
  out.push_back("main");  // refused: the raw text comes back
  return out;
}

struct DemangleAnswers {
  std::vector<std::string> bySymbol;   // per symbol table index, by file and index
  std::vector<std::string> byHandle;   // per symbol table index, by ELF symbol handle
  std::vector<std::string> generated;  // per generated name, by ELF_DemangleName
};

std::string TextOf(const char* name) { return name ? std::string(name) : std::string("<null>"); }

DemangleAnswers AskAll(const ELF_FILE* file, const std::vector<std::string>& mangled, U32 rotate) {
  DemangleAnswers a;
  const U32 count = ELF_GetElfSymbolCount(file);
  a.bySymbol.resize(count);
  a.byHandle.resize(count);
  for (U32 k = 0; k < count; ++k) {
    const U32 i = (k + rotate) % count;
    a.bySymbol[i] = TextOf(ELF_GetElfSymbolDemangledName(file, i));
    a.byHandle[i] = TextOf(ELF_GetSymbolDemangledName(ELF_GetElfSymbolHandle(file, i)));
  }
  a.generated.resize(mangled.size());
  for (size_t k = 0; k < mangled.size(); ++k) {
    const size_t i = (k + rotate) % mangled.size();
    a.generated[i] = TextOf(ELF_DemangleName(mangled[i].c_str()));
  }
  return a;
}

// Each round opens the file afresh, so that the threads race to fill an empty table of names.
TEST(ElfDemangleThreads, ManyThreadsEqualASerialRun) {
  const std::vector<std::string> mangled = GeneratedMangledNames();
  ELF_FILE* file = ELF_Open(FixturePath("cm4_cpp").c_str(), 1);
  ASSERT_NE(file, nullptr);
  const DemangleAnswers serial = AskAll(file, mangled, 0);
  ELF_Close(file);
  ASSERT_GT(serial.bySymbol.size(), 50u);
  EXPECT_EQ(serial.byHandle, serial.bySymbol);
  EXPECT_EQ(serial.generated[1], "spaceq::f1");
  EXPECT_EQ(serial.generated.back(), "main");

  for (int round = 0; round < 20; ++round) {
    file = ELF_Open(FixturePath("cm4_cpp").c_str(), 1);
    ASSERT_NE(file, nullptr);
    std::vector<DemangleAnswers> answers(kDemangleThreads);
    std::vector<std::vector<const char*>> pointers(kDemangleThreads);
    std::latch start(kDemangleThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kDemangleThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int pass = 0; pass < 3; ++pass) {
          DemangleAnswers a = AskAll(file, mangled, static_cast<U32>(t * 7 + pass));
          if (pass == 0)
            answers[t] = std::move(a);
          else if (a.bySymbol != answers[t].bySymbol || a.generated != answers[t].generated)
            answers[t].generated.clear();  // shows as a mismatch below
        }
        for (U32 i = 0; i < ELF_GetElfSymbolCount(file); ++i)
          pointers[t].push_back(ELF_GetElfSymbolDemangledName(file, i));
      });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kDemangleThreads; ++t) {
      ASSERT_EQ(answers[t].bySymbol, serial.bySymbol) << "round " << round << " thread " << t;
      ASSERT_EQ(answers[t].byHandle, serial.bySymbol) << "round " << round << " thread " << t;
      ASSERT_EQ(answers[t].generated, serial.generated) << "round " << round << " thread " << t;
      // One text per symbol, whichever thread demangled it first.
      ASSERT_EQ(pointers[t], pointers[0]) << "round " << round << " thread " << t;
    }
    ELF_Close(file);
  }
}

TEST(ElfDemangleLifetime, SymbolNamesLiveUntilTheirFileCloses) {
  ELF_FILE* file = ELF_Open(FixturePath("cm4_cpp").c_str(), 1);
  ASSERT_NE(file, nullptr);
  const U32 count = ELF_GetElfSymbolCount(file);
  std::vector<const char*> held(count);
  std::vector<std::string> copies(count);
  U32 mangled = 0;
  for (U32 i = 0; i < count; ++i) {
    held[i] = ELF_GetElfSymbolDemangledName(file, i);
    copies[i] = TextOf(held[i]);
    const char* raw = ELF_GetElfSymbolName(file, i);
    mangled += raw && copies[i] != raw;
  }
  ASSERT_GT(mangled, 10u) << "the fixture should hold mangled names";
  // Other questions, by any form, leave the held texts as they were.
  for (const std::string& name : GeneratedMangledNames()) ELF_DemangleName(name.c_str());
  for (U32 i = 0; i < count; ++i) ELF_GetSymbolDemangledName(ELF_GetElfSymbolHandle(file, i));
  for (U32 i = 0; i < count; ++i) {
    EXPECT_EQ(TextOf(held[i]), copies[i]) << i;
    EXPECT_EQ(ELF_GetElfSymbolDemangledName(file, i), held[i]) << i;
  }
  // Questions outside the table, or on no file, have no answer.
  EXPECT_EQ(ELF_GetElfSymbolDemangledName(file, count), nullptr);
  EXPECT_EQ(ELF_GetElfSymbolDemangledName(nullptr, 0), nullptr);
  EXPECT_EQ(ELF_DemangleName(nullptr), nullptr);
  const ELF_SYM_HANDLE handle = ELF_GetElfSymbolHandle(file, count - 1);
  ELF_Close(file);
  EXPECT_EQ(ELF_GetSymbolDemangledName(handle), nullptr) << "a closed file's handle";

  // Reopened, the file answers the same names from a new table.
  file = ELF_Open(FixturePath("cm4_cpp").c_str(), 1);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(ELF_GetElfSymbolCount(file), count);
  for (U32 i = 0; i < count; ++i) EXPECT_EQ(TextOf(ELF_GetElfSymbolDemangledName(file, i)), copies[i]) << i;
  EXPECT_EQ(TextOf(ELF_GetSymbolDemangledName(handle)), copies[count - 1]);
  ELF_Close(file);
}

}  // namespace
