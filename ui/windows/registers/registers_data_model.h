// The register model: so far the CPU registers of the loaded core, found by their probe index, and their
// reads through the device data manager.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "foundation/types.h"

struct REGISTER_NODE {
  QString Name;
  U32 Index = 0xFFFFFFFFu;  // the probe's register index of a CPU register
  U64 Address = 0;          // a memory-mapped register's range
  U64 Size = 0;
  bool Cpu = true;
};

class CRegistersDataModel {
 public:
  static CRegistersDataModel* GetInstance();
  // Rebuilds the CPU register group from the loaded core: "R0" and so on for the core's registers.
  void Rebuild();
  const QList<REGISTER_NODE>& GetNodes() const { return m_nodes; }
  const REGISTER_NODE* FindCpuRegister(U32 index) const;
  const REGISTER_NODE* FindByName(const QString& name) const;
  // The register's value into 8 bytes, little-endian; true on success.
  bool ReadRegisterValue(const REGISTER_NODE* node, U8* buffer);

 private:
  QList<REGISTER_NODE> m_nodes;
  QHash<U32, int> m_cpuByIndex;
};
