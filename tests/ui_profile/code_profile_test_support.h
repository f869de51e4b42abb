// The code profile tests' fixture: the Arm plug-in, a fixture program opened in the symbol store with its
// instructions analysed, the counter tables and one data model; and the helpers that walk its tree.
#pragma once

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>

#include "app/wiring.h"
#include "core/code_profile.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/dasm_cache.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "ui/windows/profile/code_profile_data_model.h"

namespace code_profile_test {

constexpr U64 kFactorial = 0xF0;     // push {r7, lr}
constexpr U64 kConditional = 0x106;  // bhi.n in factorial

inline int InitPlugin(const char* path) {
  CORE_PLUGIN_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.CoreId = 0x0E000001;
  std::strncpy(config.acPluginPath, path, sizeof config.acPluginPath - 1);
  return CorePlugin_Init(&config);
}

inline QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

inline void Walk(CCodeProfileNode& node, const std::function<void(CCodeProfileNode&)>& fn) {
  fn(node);
  for (int i = 0; i < node.ChildCount(); ++i) Walk(node.Child(i), fn);
}

inline QSet<U32> SubtreeIds(CCodeProfileNode& node) {
  QSet<U32> ids;
  Walk(node, [&](CCodeProfileNode& n) { ids.insert(n.GetId()); });
  return ids;
}

// The excluded ids of the nodes in the tree. Ids of nodes that are gone (the placeholders that lazy
// children replaced) stay in a set by design and are left out here.
inline QSet<U32> Excluded(CCodeProfileDataModel& m, int set) {
  QSet<U32> ids;
  Walk(m.GetRoot(), [&](CCodeProfileNode& n) {
    if (m.GetFilterSet(set).ExcludedIds.contains(n.GetId())) ids.insert(n.GetId());
  });
  return ids;
}

// By filter text: a function's display name carries its parameters.
inline CCodeProfileNode* FindChild(CCodeProfileNode& parent, const QString& name) {
  for (int i = 0; i < parent.ChildCount(); ++i)
    if (parent.Child(i).GetFilterText() == name) return &parent.Child(i);
  return nullptr;
}

inline CCodeProfileNode* FindInst(CCodeProfileNode& root, U64 address) {
  CCodeProfileNode* found = nullptr;
  Walk(root, [&](CCodeProfileNode& n) {
    if (n.Kind == CPN_INST && n.Start == address) found = &n;
  });
  return found;
}

class CodeProfileModelTest : public ::testing::Test {
 protected:
  // The instructions of [codeStart, codeEnd) are analysed, as the program's open does for its code.
  void Open(const char* elf, U64 codeStart = 0, U64 codeEnd = 0x2000) {
    OpenPath(QString::fromUtf8(CORVANE_FIXTURE_DIR "/bin/") + QString::fromUtf8(elf), codeStart, codeEnd);
  }
  void OpenPath(const QString& elfPath, U64 codeStart = 0, U64 codeEnd = 0x2000) {
#ifndef CORE_ARM_PLUGIN
    GTEST_SKIP() << "Arm plug-in not built";
#else
    if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    ASSERT_EQ(InitPlugin(CORE_ARM_PLUGIN), 0);
    path = elfPath;
    ASSERT_EQ(ELFW_Open(path), 0);
    // As the program's open does: texts of an earlier test's program must not answer for this one.
    Core::ClearDisasmCache();
    InstCache_UpdateFromSections();
    ASSERT_GT(Core::AnalyzeAdd(codeStart, codeEnd), 0u);
    // The fixtures' relative source paths are found below their folder.
    CFileFinder::Instance()->AddRootPath(QStringLiteral(CORVANE_FIXTURE_DIR));
    ASSERT_EQ(CodeProfile_CreateTables(Core::GetStaticInfo().AddrSize), 0);
    model = std::make_unique<CCodeProfileDataModel>(nullptr);
    opened = true;
#endif
  }
  void TearDown() override {
    model.reset();
    if (!opened) return;
    CodeProfile_DestroyTables();
    CFileFinder::Instance()->Reset();
    InstCache_Clear();
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
  }
  // Counts for an address and the fetch table's total; the store's range caches follow.
  static void Set(U64 address, U64 fetched, U64 notExecuted) {
    CounterTable_Set(CodeProfileFetchCounts, address, fetched);
    CounterTable_Set(CodeProfileAltExecCounts, address, notExecuted);
    CodeProfile_InvalidateAt(address);
  }
  static void SetTotal(U64 total) { CounterTable_SetTotal(CodeProfileFetchCounts, total); }

  QString path;
  bool opened = false;
  std::unique_ptr<CCodeProfileDataModel> model;
};

}  // namespace code_profile_test
