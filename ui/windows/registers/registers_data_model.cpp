#include "ui/windows/registers/registers_data_model.h"

#include "core/core.h"
#include "target/device_data_manager.h"

CRegistersDataModel* CRegistersDataModel::GetInstance() {
  static CRegistersDataModel model;
  return &model;
}

void CRegistersDataModel::Rebuild() {
  m_nodes.clear();
  m_cpuByIndex.clear();
  const U32 count = Core::GetStaticInfo().RegCount;
  for (U32 i = 0; i < count; ++i) {
    REGISTER_NODE node;
    node.Name = QStringLiteral("R%1").arg(i);
    node.Index = Core::GetProbeRegIndex(i);
    if (node.Index == 0xFFFFFFFFu) continue;
    node.Size = 8;
    m_cpuByIndex.insert(node.Index, static_cast<int>(m_nodes.size()));
    m_nodes.append(node);
  }
}

const REGISTER_NODE* CRegistersDataModel::FindCpuRegister(U32 index) const {
  const auto it = m_cpuByIndex.constFind(index);
  return it == m_cpuByIndex.constEnd() ? nullptr : &m_nodes[*it];
}

const REGISTER_NODE* CRegistersDataModel::FindByName(const QString& name) const {
  for (const REGISTER_NODE& n : m_nodes)
    if (n.Name.compare(name, Qt::CaseInsensitive) == 0) return &n;
  return nullptr;
}

bool CRegistersDataModel::ReadRegisterValue(const REGISTER_NODE* node, U8* buffer) {
  if (!node || !buffer) return false;
  U64 value = 0;
  if (node->Cpu) {
    U8 status = 0;
    if (CDeviceDataManager::GetInstance()->ReadRegs(1, &node->Index, &value, &status) != 0) return false;
  } else {
    if (node->Size > 8 || CDeviceDataManager::GetInstance()->ReadMemValue(
                              node->Address, static_cast<U32>(node->Size), 0, &value) <= 0)
      return false;
  }
  for (int i = 0; i < 8; ++i) buffer[i] = static_cast<U8>(value >> (8 * i));
  return true;
}
