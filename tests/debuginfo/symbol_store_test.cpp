// Symbol store open, build and close: the builder sequence and its progress lines, the ELF symbol list
// against nm, the DWARF lists, macros, repeated open/close and queries from a second thread.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "debuginfo/dwarf_load.h"
#include "debuginfo/symbol_store.h"
#include "dwarf_views.h"
#include "elf_test_support.h"
#include "foundation/text_utils.h"
#include "foundation/wait.h"

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

// Qt is not built with ThreadSanitizer, so the store lock's ordering is invisible to it. Interpose the
// recursive mutex's two out-of-line entries and tell the sanitizer about each lock and unlock.
bool QRecursiveMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT {
  using Real = bool (*)(QRecursiveMutex*, int);
  // RTLD_NEXT finds the next definition after this one, which is Qt's own; a plain call would
  // recurse into this function. The lookup by mangled name runs once, and the member function is
  // called with the object as its ordinary first argument.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN15QRecursiveMutex7tryLockEi"));
  __tsan_mutex_pre_lock(this, 0);
  bool locked = real(this, timeout);
  // A failed attempt has to be reported as such, or the sanitizer would believe this thread owns
  // the mutex and derive an ordering that does not exist.
  __tsan_mutex_post_lock(this, locked ? 0 : __tsan_mutex_try_lock_failed, 0);
  return locked;
}

// The unlock is announced before the real call, because another thread can take the mutex as soon
// as that call releases it.
void QRecursiveMutex::unlock() noexcept {
  using Real = void (*)(QRecursiveMutex*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN15QRecursiveMutex6unlockEv"));
  __tsan_mutex_pre_unlock(this, 0);
  real(this);
  __tsan_mutex_post_unlock(this, 0);
}
#endif

namespace {

// One list shared by all captures, since a Qt message handler is a plain function pointer and
// cannot carry an object of its own. It has no lock, so use it only where a single thread writes
// messages.
QStringList& Captured() {
  static QStringList lines;
  return lines;
}

void Capture(QtMsgType, const QMessageLogContext&, const QString& text) { Captured().append(text); }

// Collects the store's debug and warning lines while it lives.
struct LineCapture {
  // Handler to put back in the destructor. Captures must therefore end in the reverse order of
  // their creation, which scoping gives for free.
  QtMessageHandler previous;
  LineCapture() {
    Captured().clear();
    previous = qInstallMessageHandler(&Capture);
  }
  ~LineCapture() { qInstallMessageHandler(previous); }
};

// The store, its hooks and the error callback are global, so each test has to hand them back
// unset. TearDown also runs when a fatal assertion has left the test body early, so tests need no
// cleanup of their own.
struct StoreTest : ::testing::Test {
  void TearDown() override {
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    ELF_ErrorCallback = nullptr;
  }
};

// Prefixes in the order the builders must report. The line mapping entry stops at the parenthesis
// because the item count follows there.
const char* const kProgressTexts[] = {
    "Initialized program data segments: ",
    "Initialized source file paths found in DWARF line number table: ",
    "Initialized source file paths found in DWARF debug information: ",
    "Initialized ELF debug symbol list: ",
    "Initialized DWARF debug symbol lists: ",
    "Initialized source line mapping information (",
    "Initialized function inline expansions: ",
    "Initialized functions list: ",
    "Initialized function interval tree: ",
    "Initialized file function mapping: ",
    "Initialized file address ranges: ",
    "Initialized call frame information: ",
};

// The cross nm for a fixture, or empty when none can read it.
std::string NmFor(const std::string& path) {
  for (const char* tool : {"nm", "arm-none-eabi-nm", "riscv64-unknown-elf-nm"}) {
    std::string out;
    // A tool counts only if it exists, exits with success and prints something. Error output is
    // discarded so that a complaint about an unknown format cannot pass for a symbol list.
    if (elftest::HaveTool(tool) &&
        elftest::RunCommand(std::string(tool) + " -S -n " + path + " 2>/dev/null", &out) && !out.empty())
      return tool;
  }
  return {};
}

}  // namespace

TEST(SymbolStoreTiming, ElapsedText) {
  // The input is in nanoseconds and is cut off, not rounded: 1234567 ns are 1 ms and 234 whole
  // microseconds, and the last 567 ns are dropped. For the same reason 999 ns show as zero.
  EXPECT_EQ(ELFW_FormatElapsed(1234567), "1.234 ms");
  EXPECT_EQ(ELFW_FormatElapsed(999), "0.000 ms");
  EXPECT_EQ(ELFW_FormatElapsed(0), "0.000 ms");
  EXPECT_EQ(ELFW_FormatElapsed(2000001000), "2000.001 ms");
}

TEST_F(StoreTest, OpenRunsTheTwelveBuildersInOrderOnEveryFixture) {
  QRegularExpression timing(QStringLiteral("\\d+\\.\\d{3} ms$"));
  for (const std::string& name : elftest::FixtureNames()) {
    SCOPED_TRACE(name);
    // Declared inside the loop so that each fixture starts with an empty list.
    LineCapture capture;
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
    EXPECT_TRUE(ELFW_FileLoaded);
    QStringList lines = Captured();
    // The close of the previous state comes first, then the builders in their fixed order.
    int at = 0;
    // The position only moves forward, which is what tests the order. If a builder reported too
    // early, its line would already lie behind at, the search would run to the end of the list and
    // the assert would name the text.
    for (const char* text : kProgressTexts) {
      while (at < lines.size() && !lines[at].startsWith(QLatin1String(text))) ++at;
      ASSERT_LT(at, lines.size()) << text;
      EXPECT_TRUE(timing.match(lines[at]).hasMatch()) << lines[at].toStdString();
      ++at;
    }
    // Two more lines are read below, at indexes at and at + 1, so both must exist.
    ASSERT_LT(at + 1, lines.size());
    EXPECT_TRUE(lines[at].startsWith("ELF-API wrapper initialized in ")) << lines[at].toStdString();
    EXPECT_EQ(lines[at + 1],
              "Global variable count:  " + QString::number(ELFW_State().GlobalVariableList.size()));
    EXPECT_TRUE(lines.first().startsWith("ELF_Close() after ms: "));
    // The functions list is counted when the first question builds it.
    EXPECT_TRUE(lines.filter(QStringLiteral("Function count:")).isEmpty());
    // Forces the tables that opening leaves for later. The check after it reads Captured() again
    // because lines is a copy taken before this call and cannot hold the new message.
    ELFW_ExpandAll();
    EXPECT_TRUE(Captured().contains("Function count:  " + QString::number(ELFW_State().FunctionList.size())));
  }
}

TEST_F(StoreTest, ReopeningClosesTheFirstFileBeforeAnyBuilder) {
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o0"))), 0);
  // Created after the first open, so the list holds just what the second open writes, starting
  // with the close of the first file.
  LineCapture capture;
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("rv32imac"))), 0);
  QStringList lines = Captured();
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("ELF_Close() after ms: "));
  EXPECT_TRUE(lines[1].startsWith("ELF-API Wrapper deinitialized after ms: "));
  EXPECT_TRUE(lines[2].startsWith("Initialized program data segments: "));
  // 243 is the ELF machine number of RISC-V; the first fixture is an ARM file, so an old file left
  // in place would show here.
  EXPECT_EQ(ELF_GetMachine(), 243);  // the second file is the module's file now
}

TEST_F(StoreTest, FailedOpenLeavesTheStoreClosed) {
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o0"))), 0);
  // A failed open does not fall back to the file that was open before: that one is closed, and the
  // checks below expect its lists and path to be gone.
  EXPECT_EQ(ELFW_Open(QStringLiteral("/nonexistent/none.elf")), -1);
  EXPECT_FALSE(ELFW_FileLoaded);
  EXPECT_EQ(ELFW_GetCurrentFile(), nullptr);
  EXPECT_TRUE(ELFW_GetProgramFilePath().isEmpty());
  EXPECT_TRUE(ELFW_State().ElfSymbolList.isEmpty());
  EXPECT_TRUE(ELFW_GetSrcFilePaths().isEmpty());
  EXPECT_EQ(ELFW_Open(QString()), -1);
}

TEST_F(StoreTest, CloseOnAnEmptyStoreWritesItsTwoLines) {
  // Empties the store before the capture starts, so that the second close is the one measured and
  // has nothing to release.
  ELFW_Close();
  LineCapture capture;
  ELFW_Close();
  ASSERT_EQ(Captured().size(), 2);
  EXPECT_EQ(Captured()[0], "ELF_Close() after ms: 0");
  EXPECT_TRUE(Captured()[1].startsWith("ELF-API Wrapper deinitialized after ms: "));
  EXPECT_FALSE(ELFW_FileLoaded);
}

TEST_F(StoreTest, PartBuildersRunInOrderAndReportTheLineCount) {
  // The hooks are lambdas without captures, and a static variable is what they can still reach.
  // The vector is never deleted, so it remains valid for a hook that runs after the test body.
  static std::vector<int>* calls = new std::vector<int>;
  // The vector outlives the test, so a repeated run in the same process would otherwise start with
  // old entries.
  calls->clear();
  ELFW_PART_HOOKS hooks = {};
  hooks.BuildLineMapping = [] { calls->push_back(6); };
  hooks.GetLineAddrCount = []() -> U64 { return 4321; };
  hooks.BuildInlineExpansions = [] { calls->push_back(7); };
  hooks.BuildFunctionList = [] {
    calls->push_back(8);
    // Two made-up handles stand in for real functions. They give the count of 2 and the
    // recognisable slice checked at the end of the test.
    ELFW_State().FunctionList = {11, 12};
  };
  hooks.BuildFunctionIntervalTree = [] { calls->push_back(9); };
  hooks.BuildFileFunctionMap = [] { calls->push_back(10); };
  hooks.BuildFileAddrRanges = [] { calls->push_back(11); };
  // Opening closes the previous state first, so 0 leads the recorded sequence even though no file
  // was open.
  hooks.OnClose = [] { calls->push_back(0); };
  ELFW_SetPartHooks(&hooks);
  LineCapture capture;
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o0"))), 0);
  // The functions list, the function tree and the file tables wait for their first question, and come in
  // their order.
  EXPECT_EQ(*calls, (std::vector<int>{0, 6}));
  // The combined list includes the functions, so it too has to stay empty until they are built.
  EXPECT_TRUE(ELFW_State().GlobalSymbolList.isEmpty());
  // Asking for one table also builds those before it in the order: 7, 8 and 9 run ahead of 10,
  // while 11 stays unbuilt because nothing has asked for it.
  ELFW_EnsureTables(ELFW_TABLE_FILE_FUNCTIONS);
  EXPECT_EQ(*calls, (std::vector<int>{0, 6, 7, 8, 9, 10}));
  // The first call adds just the missing step 11; the second must add nothing, as each builder
  // runs once per open file.
  ELFW_ExpandAll();
  ELFW_ExpandAll();
  EXPECT_EQ(*calls, (std::vector<int>{0, 6, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(Captured().filter("Initialized source line mapping information ( 4321  items): ").size() == 1)
      << Captured().join('\n').toStdString();
  EXPECT_TRUE(Captured().contains("Function count:  2"));
  const ELFW_STATE& s = ELFW_State();
  // Globals, then functions, namespaces and units.
  ASSERT_EQ(s.GlobalSymbolList.size(),
            s.GlobalVariableList.size() + 2 + s.NamespaceList.size() + s.CompileUnitList.size());
  // The function handles start right after the globals, so a slice of two at that offset must be
  // the pair set by the hook.
  EXPECT_EQ(s.GlobalSymbolList.mid(s.GlobalVariableList.size(), 2), (QList<U64>{11, 12}));
}

TEST_F(StoreTest, ElfSymbolListAgreesWithNm) {
  for (const std::string& name : elftest::FixtureNames()) {
    SCOPED_TRACE(name);
    std::string path = elftest::FixturePath(name);
    std::string nm = NmFor(path);
    // Not every machine has the cross tools; a fixture no nm can read is left out instead of
    // failing the test.
    if (nm.empty()) continue;
    std::string out;
    ASSERT_TRUE(elftest::RunCommand(nm + " -S -n " + path, &out));
    ASSERT_EQ(ELFW_Open(QString::fromStdString(path)), 0);
    const ELFW_STATE& s = ELFW_State();
    // name -> (address, size) of every symbol nm lists as defined; type letter kept.
    std::multimap<std::string, std::pair<U64, U64>> expected;
    std::set<U64> expectedFunctionAddrs;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      // nm prints "address size type name", or three words when a symbol has no size. Undefined
      // symbols have no address and give two words, so they are dropped here.
      if (w.size() < 3 || w[0].size() < 8) continue;
      U64 addr = std::stoull(w[0], nullptr, 16);
      U64 size = w.size() == 4 ? std::stoull(w[1], nullptr, 16) : 0;
      // A multimap, because static symbols in different units may share a name; the address then
      // tells them apart.
      expected.emplace(w.back(), std::make_pair(addr, size));
    }
    ASSERT_FALSE(expected.empty());
    size_t matched = 0;
    std::set<U64> seenAddrs;
    for (U64 h : s.ElfSymbolList) {
      const char* raw = ELF_GetSymbolRawName(h);
      // nm leaves out section and file symbols unless asked for debugger-only symbols.
      if (!raw || !*raw || ELF_GetSymbolTag(h) == 3 || ELF_GetSymbolTag(h) == 4) continue;
      U64 a = ELF_GetElfSymbolValue(h);
      seenAddrs.insert(a);
      auto range = expected.equal_range(raw);
      bool found = false;
      // Looks among the entries of this name for the one at the same address and stops there.
      // Sizes are compared only if nm gave one, since 0 also stands for a line without a size
      // column.
      for (auto it = range.first; it != range.second && !found; ++it) {
        if (it->second.first != a) continue;
        found = true;
        if (it->second.second != 0) {
          EXPECT_EQ(ELFW_GetSymbolSize(h), it->second.second) << raw;
        }
      }
      EXPECT_TRUE(found) << raw << " at " << std::hex << a;
      matched += found;
    }
    // Each store symbol must appear in nm's list, but not the other way round. This minimum keeps
    // a nearly empty store list from passing.
    EXPECT_GT(matched, 10u);
    // The distinct addresses, ascending.
    EXPECT_TRUE(std::is_sorted(s.ElfSymbolAddrList.begin(), s.ElfSymbolAddrList.end()));
    // Putting the addresses into a set removes repeats, so equal sizes prove that the list had
    // none.
    EXPECT_EQ(std::set<U64>(s.ElfSymbolAddrList.begin(), s.ElfSymbolAddrList.end()).size(),
              static_cast<size_t>(s.ElfSymbolAddrList.size()));
    // Where a function symbol lies, it is found first.
    for (U64 f : s.ElfFunctionSymbolList) {
      U64 a = ELF_GetElfSymbolValue(f);
      // QMultiHash returns the value inserted last as the first one, so which symbol leads depends
      // on the order of insertion. Type 2 is an ELF function, and 13 belongs to the range that ELF
      // leaves to the processor.
      U16 t = ELF_GetSymbolTag(s.ElfSymbolsByAddr.values(a).first());
      EXPECT_TRUE(t == 2 || t == 13) << std::hex << a;
    }
    if (!s.ElfFunctionSymbolList.isEmpty()) {
      EXPECT_LE(s.LowestFunctionSymbolAddr, s.HighestFunctionSymbolAddr);
    } else {
      // With no function symbol the lower bound is all ones, so no address can lie above it by
      // mistake.
      EXPECT_EQ(s.LowestFunctionSymbolAddr, ~0ull);
    }
  }
}

TEST_F(StoreTest, DataObjectAndFunctionAtOneAddressGiveTheFunctionFirst) {
  // A data object, then a function, then another object at one address: the lookup starts with the
  // function, whatever the table order.
  elftest::ElfBuilder b;
  // Type 1 is a section with contents in the file; flags 6 mean allocated and executable, flags 3
  // writable and allocated.
  b.sections.push_back({".text", 1, 6, 0x1000, std::vector<U8>(64, 0)});
  b.sections.push_back({".data", 1, 3, 0x2000, std::vector<U8>(16, 0)});
  // The one segment covers 0x1000 to 0x103F. It sets the lower end of the program image, which
  // low_func at 0x10 falls below.
  b.segments.push_back({1, 5, 1, 0x1000, 0x1000, 64, 64});
  // The fields are name, value, size, type, binding and section index. Type 1 is an object and 2 a
  // function; func sits between two objects so that neither first nor last place in the table
  // could explain its lead.
  b.symbols.push_back({"obj_a", 0x1000, 4, 1, 1, 1});
  b.symbols.push_back({"func", 0x1000, 8, 2, 1, 1});
  b.symbols.push_back({"obj_b", 0x1000, 4, 1, 1, 1});
  // Section index 0 makes a symbol undefined, and 0xFFF1 is ELF's index for absolute symbols. The
  // first must be left out and the second kept, although it belongs to no section.
  b.symbols.push_back({"undef", 0, 0, 1, 1, 0});
  b.symbols.push_back({"absolute", 0x1234, 0, 0, 1, 0xFFF1});
  b.symbols.push_back({"low_func", 0x10, 4, 2, 1, 1});
  elftest::TempFile file(b.Build());
  ASSERT_EQ(ELFW_Open(QString::fromStdString(file.path())), 0);
  const ELFW_STATE& s = ELFW_State();
  QStringList names;
  for (U64 h : s.ElfSymbolList) names << ELF_GetSymbolRawName(h);
  EXPECT_TRUE(names.contains("absolute"));
  EXPECT_FALSE(names.contains("undef"));
  EXPECT_FALSE(names.contains("low_func"));  // below the program image
  QList<U64> at = s.ElfSymbolsByAddr.values(0x1000);
  ASSERT_FALSE(at.isEmpty());
  EXPECT_STREQ(ELF_GetSymbolRawName(at.first()), "func");
  // func is the only function left, so both bounds meet at its address. Had low_func been counted,
  // the lower bound would be 0x10.
  EXPECT_EQ(s.LowestFunctionSymbolAddr, 0x1000u);
  EXPECT_EQ(s.HighestFunctionSymbolAddr, 0x1000u);
}

TEST_F(StoreTest, DwarfListsProducersLanguageAndMacros) {
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o0"))), 0);
  const ELFW_STATE& s = ELFW_State();
  ELF_FILE* f = s.CurrentFile;
  // Each list is compared with the count the ELF layer reports for the same file, so an entry lost
  // or added while filling the list shows up.
  EXPECT_EQ(static_cast<U64>(s.CompileUnitList.size()), ELF_GetCompileUnitCount(f));
  EXPECT_EQ(static_cast<U64>(s.GlobalVariableList.size()), ELF_GetGlobalVariableCount(f));
  EXPECT_EQ(static_cast<U64>(s.TypeList.size()), ELF_GetTypeCount(f));
  EXPECT_EQ(static_cast<U64>(s.DwarfFunctionList.size()), ELF_GetFunctionCount(f));
  EXPECT_EQ(s.SourceLanguage, ELF_LANG_C);
  ASSERT_FALSE(s.ProducerList.isEmpty());
  EXPECT_TRUE(s.ProducerList.first().startsWith("GNU C"));
  EXPECT_EQ(s.ProducerList.size(),
            QSet<QString>(s.ProducerList.begin(), s.ProducerList.end()).size());  // duplicates removed
  // -g3: function-like macros keep their parameter list in the name.
  EXPECT_EQ(ELFW_GetMacroDefinition("FW_SENSOR_COUNT"), "3");
  EXPECT_EQ(ELFW_GetMacroDefinition("FW_SCALE(x)"), "((x) * 2 + 1)");
  EXPECT_EQ(ELFW_GetMacroDefinition("FW_BOARD_H"), "");
  EXPECT_EQ(ELFW_GetMacroDefinition("NO_SUCH_MACRO"), "");
}

TEST_F(StoreTest, NameAndAddressIndexesKeepListOrder) {
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o0"))), 0);
  const ELFW_STATE& s = ELFW_State();
  QMultiHash<U64, U64> names;
  ELFW_BuildNameIndex(s.CompileUnitList, names);
  // Units are found by path and by file name.
  QList<U64> byPath = names.values(Util_HashString("src/common/main.c"));
  QList<U64> byName = names.values(Util_HashString("main.c"));
  // The full path must name exactly one unit, while the bare file name may be shared by several,
  // which is why the next check only asks for membership.
  ASSERT_EQ(byPath.size(), 1);
  EXPECT_TRUE(byName.contains(byPath.first()));
  // Several handles of one name come back in list order.
  QList<U64> list = {s.CompileUnitList[1], s.CompileUnitList[0], s.CompileUnitList[1]};
  QMultiHash<U64, U64> dup;
  ELFW_BuildNameIndex(list, dup);
  QString unitName = QString::fromUtf8(ELF_GetSymbolRawName(s.CompileUnitList[1]));
  EXPECT_EQ(dup.values(Util_HashString(unitName)), (QList<U64>{s.CompileUnitList[1], s.CompileUnitList[1]}));

  QHash<U64, U64> addrs;
  ELFW_BuildAddrIndex(s.GlobalVariableList, addrs);
  ASSERT_FALSE(addrs.isEmpty());
  for (auto it = addrs.constBegin(); it != addrs.constEnd(); ++it) {
    // Each address keeps the first list entry there.
    qsizetype first = -1;
    // Plain search through the list as a reference for the index; the test on first ends it at the
    // first hit. If entries 2 and 5 had the same address, the index would have to hold entry 2.
    for (qsizetype i = 0; i < s.GlobalVariableList.size() && first < 0; ++i)
      if (ELFW_GetSymbolAddr(s.GlobalVariableList[i]) == it.key()) first = i;
    ASSERT_GE(first, 0);
    EXPECT_EQ(it.value(), s.GlobalVariableList[first]);
  }
}

TEST_F(StoreTest, ManyOpenCloseCyclesReleaseEverything) {
  const std::vector<std::string>& names = elftest::FixtureNames();
  for (int i = 0; i < 100; ++i) {
    const std::string& name = names[static_cast<size_t>(i) % names.size()];
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0) << name;
    ASSERT_FALSE(ELFW_State().ElfSymbolList.isEmpty());
    // Queries between opening and closing, with the macro one in every third cycle, give the final
    // checks more than the state left by opening alone.
    ELFW_GetSrcFileNo(QStringLiteral("main.c"));
    if (i % 3 == 0) ELFW_GetMacroDefinition(QStringLiteral("FW_SENSOR_COUNT"));
    // Only even cycles close the store. After an odd one the next open finds a file still loaded
    // and has to release it itself, so both ways are covered.
    if (i % 2 == 0) ELFW_Close();
  }
  ELFW_Close();
  const ELFW_STATE& s = ELFW_State();
  EXPECT_TRUE(s.ElfSymbolList.isEmpty());
  EXPECT_TRUE(s.PathTable.isEmpty());
  EXPECT_TRUE(s.PathMemo.isEmpty());
  EXPECT_TRUE(s.TagCache.isEmpty());
  EXPECT_TRUE(s.MacroDefinitions.isEmpty());
  EXPECT_EQ(s.CurrentFile, nullptr);
  // The ELF layer keeps its own table of open files; its first slot must be free as well, not just
  // the store's pointer.
  EXPECT_EQ(ELF_GetFileInSlot(0), nullptr);
}

TEST_F(StoreTest, SecondThreadQueriesDuringOpenAndClose) {
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread prober([&] {
    while (!stop.load()) {
      // Held for the whole round: the loaded flag, the list and the handle taken from it belong
      // together only as long as no open or close can run in between.
      QMutexLocker lock(&ELFW_Lock);
      const ELFW_STATE& s = ELFW_State();
      // The store is either closed or completely built.
      if (ELFW_FileLoaded) {
        EXPECT_FALSE(s.ElfSymbolList.isEmpty());
        U64 h = s.ElfSymbolList[s.ElfSymbolList.size() / 2];
        ELFW_GetSymbolTag(h);
        ELFW_GetSymbolAddrRange(h);
        ELFW_GetSrcFileAddrRange(ELFW_GetSrcFileNo(QStringLiteral("compute.c")));
        ++answered;
      } else {
        EXPECT_TRUE(s.ElfSymbolList.isEmpty());
      }
    }
  });
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(i % 2 ? "cm4_o2" : "rv32imac"))), 0);
    std::this_thread::yield();
    ELFW_Close();
  }
  // Leaves a file open so that the thread can get an answer even if it never met a loaded store
  // during the twenty short cycles.
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o0"))), 0);
  // The lock is not held while waiting, as the other thread needs it to make progress.
  Wait_Until([&] { return answered.load() > 0 ? 1 : 0; }, 60000, false);
  // Must come before join, which would otherwise wait forever on the thread's loop. The join in
  // turn keeps the thread from using stop and answered after they are gone.
  stop = true;
  prober.join();
  EXPECT_GT(answered.load(), 0);
}
