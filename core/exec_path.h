// Execution path tree: the instructions of one function, reached breadth-first from its first instruction by
// following fall-through, branch and table-branch successors. Each instruction has one node, under the
// instruction from which it was reached first, so that instruction analysis can replay the path from the
// function's entry to any instruction. Built for one PC, walked once, logged and released.
#pragma once

#include <QList>
#include <QString>

#include "core/core_plugin_api.h"
#include "foundation/types.h"

// One instruction of the tree.
struct EXEC_PATH_INST {
  U8 Valid;  // 1 when instruction information was obtained
  U64 Address;
  CORE_INST_INFO Info;
};

class CExecPathNode {
 public:
  explicit CExecPathNode(const EXEC_PATH_INST& inst) : Inst(inst) {}
  EXEC_PATH_INST Inst;
  QList<CExecPathNode*> Parents;  // at most one; none for the root
  QList<CExecPathNode*> Children;
};

class CExecPathTree {
 public:
  explicit CExecPathTree(U64 address = ~0ull) : Address(address) {}
  ~CExecPathTree();
  CExecPathTree(const CExecPathTree&) = delete;
  CExecPathTree& operator=(const CExecPathTree&) = delete;

  void Build();
  // Listed successors and the conditional fall-through (all ones for none) of one instruction.
  static void GetSuccessors(const EXEC_PATH_INST& inst, QList<U64>* successors, U64* conditional);
  // Logs the subtree of a node to the log file.
  void Print(const QString& prefix, const QString& indent, const CExecPathNode* node, bool last) const;
  void Release();

  // The instruction record of an address: the instruction-information store's, else the plug-in's decoding.
  static EXEC_PATH_INST GetInst(U64 address);
  // The kind text of a node as the log shows it.
  static QString KindText(const EXEC_PATH_INST& inst);
  // Every node the last build created, root first; the tree owns them.
  const QList<CExecPathNode*>& Nodes() const { return m_nodes; }

  U64 Address;
  CExecPathNode* Root = nullptr;

 private:
  QList<CExecPathNode*> m_nodes;
};
