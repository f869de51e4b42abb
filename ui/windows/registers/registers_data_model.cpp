#include "ui/windows/registers/registers_data_model.h"

#include <QSet>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include "core/core.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "target/device_data_manager.h"

namespace {

// A register of a peripheral is also known as "peripheral.register", the way users write it.
QString QualifiedName(const CRegisterItem* item) {
  if (!item || !item->IsRegister() || !item->Parent || item->Parent->Kind != REG_KIND_PERIPHERAL)
    return QString();
  return CRegistersDataModel::GetDisplayName(item->Parent) + QLatin1Char('.') +
         CRegistersDataModel::GetDisplayName(item);
}

// The first register window's model, which GetInstance answers while it exists.
CRegistersDataModel* g_windowModel = nullptr;

}  // namespace

// Util_HashString of a text and of its lower case, taken piece by piece: a path's hashes continue its
// parent path's, so indexing a large tree builds no path texts. Like Util_HashString, a zero byte ends a
// hash.
struct REG_NAME_HASH {
  U32 Exact = 5381;
  U32 Lower = 5381;
  bool ExactEnded = false;
  bool LowerEnded = false;
  bool Empty = true;
};

namespace {

void HashByte(U32* hash, bool* ended, char byte) {
  if (*ended) return;
  if (byte == 0)
    *ended = true;
  else
    *hash = *hash * 33 + static_cast<U32>(static_cast<I32>(static_cast<I8>(byte)));
}

void HashAppend(REG_NAME_HASH* h, QStringView text) {
  if (text.isEmpty()) return;
  h->Empty = false;
  bool ascii = true;
  for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) {
    for (const QChar c : text) {
      const char b = static_cast<char>(c.unicode());
      HashByte(&h->Exact, &h->ExactEnded, b);
      HashByte(&h->Lower, &h->LowerEnded, b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
    }
    return;
  }
  for (const char b : text.toUtf8()) HashByte(&h->Exact, &h->ExactEnded, b);
  for (const char b : text.toString().toLower().toUtf8()) HashByte(&h->Lower, &h->LowerEnded, b);
}

REG_NAME_HASH HashOf(QStringView text) {
  REG_NAME_HASH h;
  HashAppend(&h, text);
  return h;
}

// The hashes of an item's path (GetItemPath) from those of its parent's path.
REG_NAME_HASH PathHash(const REG_NAME_HASH& parent, const CRegisterItem* item) {
  const QString name = CRegistersDataModel::GetDisplayName(item);
  if (parent.Empty) return HashOf(name);
  REG_NAME_HASH h = parent;
  HashAppend(&h, u".");
  HashAppend(&h, name);
  return h;
}

REG_NAME_HASH PathHashOf(const CRegisterItem* item) {
  return item ? PathHash(PathHashOf(item->Parent), item) : REG_NAME_HASH();
}

bool ByHash(const std::pair<U32, CRegisterItem*>& a, const std::pair<U32, CRegisterItem*>& b) {
  return a.first < b.first;
}

}  // namespace

CRegistersDataModel::CRegistersDataModel(QObject* view) : CTableModel(view) {}

CRegistersDataModel::CRegistersDataModel(QObject* view, const CRegistersDataModel& other)
    : CTableModel(view),
      m_topLevel(other.m_topLevel),
      m_kindTable(other.m_kindTable),
      m_keyIndex(other.m_keyIndex),
      m_nameIndex(other.m_nameIndex),
      m_nameIndexSorted(other.m_nameIndexSorted),
      m_files(other.m_files),
      m_selectionMode(other.m_selectionMode),
      m_bitFieldFormat(other.m_bitFieldFormat),
      m_ownsItems(false) {}

CRegistersDataModel::~CRegistersDataModel() {
  if (g_windowModel == this) g_windowModel = nullptr;
  // Requests still queued for this listener must not be answered into a deleted model.
  CDeviceDataManager::GetInstance()->DropRequestsOf(this);
  FreeAllItems();
}

CRegistersDataModel* CRegistersDataModel::GetInstance() {
  if (g_windowModel) return g_windowModel;
  static CRegistersDataModel* model = new CRegistersDataModel(nullptr);
  return model;
}

void CRegistersDataModel::SetInstance(CRegistersDataModel* model) { g_windowModel = model; }

// ---- building the tree

void CRegistersDataModel::AppendTopLevelItem(CRegisterItem* item) {
  if (!item) return;
  BeginResetModel();
  item->Parent = nullptr;
  item->Row = static_cast<I32>(m_topLevel.size());
  m_topLevel.append(item);
  LinkSubtree(item);
  IndexSubtree(item);
  EndResetModel();
}

void CRegistersDataModel::AddTableEntry(CRegisterItem* item) {
  if (item) m_kindTable[item->Kind].insert(item->Name, item);
}

CRegisterItem* CRegistersDataModel::GetTableEntry(I32 kind, const QString& name) const {
  return m_kindTable.value(kind).value(name, nullptr);
}

int CRegistersDataModel::LinkSubtree(CRegisterItem* item) {
  if (!item) return 0;
  int count = 0;
  for (int i = 0; i < item->Children.size(); ++i) {
    CRegisterItem* child = item->Children[i];
    child->Parent = item;
    child->Row = i;
    count += LinkSubtree(child);
  }
  item->RegisterCount = item->IsRegister() ? 1 : count;
  return item->RegisterCount;
}

void CRegistersDataModel::IndexSubtree(CRegisterItem* item) {
  if (item) IndexNames(item, PathHashOf(item->Parent));
}

void CRegistersDataModel::IndexNames(CRegisterItem* item, const REG_NAME_HASH& parentPath) {
  const REG_NAME_HASH path = PathHash(parentPath, item);
  for (CRegisterItem* child : item->Children) IndexNames(child, path);
  // The names of GetItemNames, each under the hash of its lower case and of itself. An item is indexed
  // once per build of the index, so only its own keys can repeat (a name that is its own lower case, a path
  // equal to the name); the list of a name many items share is never searched.
  REG_NAME_HASH names[6];
  int count = 0;
  names[count++] = HashOf(item->Name);
  names[count++] = path;
  if (item->IsRegister()) {
    names[count++] = HashOf(item->DisplayName);
    names[count++] = HashOf(item->AliasName);
    names[count++] = HashOf(item->IdText);
    if (item->Parent && item->Parent->Kind == REG_KIND_PERIPHERAL) {
      REG_NAME_HASH qualified = HashOf(GetDisplayName(item->Parent));
      HashAppend(&qualified, u".");
      HashAppend(&qualified, GetDisplayName(item));
      names[count++] = qualified;
    }
  }
  U32 done[2 * std::size(names)];
  int entered = 0;
  for (int i = 0; i < count; ++i) {
    if (names[i].Empty) continue;
    for (const U32 hash : {names[i].Lower, names[i].Exact}) {
      if (std::find(done, done + entered, hash) != done + entered) continue;
      done[entered++] = hash;
      m_nameIndex.emplace_back(hash, item);
    }
  }
  m_nameIndexSorted = false;
  // CPU registers of register groups are found by their key (snapshots, register services).
  if (IsCpuRegister(item) && item->Parent &&
      (item->Parent->Kind == REG_KIND_GROUP || item->Parent->Kind == REG_KIND_NAMED_GROUP)) {
    const U32 key = GetRegisterKey(item);
    if (key != 0xFFFFFFFFu && !m_keyIndex.contains(key, item)) m_keyIndex.insert(key, item);
  }
}

QStringList CRegistersDataModel::GetItemNames(const CRegisterItem* item) const {
  QStringList names;
  if (!item) return names;
  for (const QString& n : {item->Name, GetItemPath(item)})
    if (!n.isEmpty()) names << n;
  if (item->IsRegister())
    for (const QString& n : {item->DisplayName, item->AliasName, item->IdText, QualifiedName(item)})
      if (!n.isEmpty()) names << n;
  return names;
}

void CRegistersDataModel::DeleteAllItems() {
  BeginResetModel();
  FreeAllItems();
  EndResetModel();
}

void CRegistersDataModel::FreeAllItems() {
  // Owned are the top-level items, the items moved out of the tree and the table's entries outside it (the
  // device defaults); each is deleted once, and only when no other owned item holds it below itself.
  QList<CRegisterItem*> candidates = m_topLevel + m_orphans;
  for (const auto& byName : std::as_const(m_kindTable))
    for (CRegisterItem* item : byName) candidates.append(item);
  QSet<CRegisterItem*> below;
  QSet<CRegisterItem*> seen;
  std::function<void(const CRegisterItem*)> collect = [&](const CRegisterItem* item) {
    for (CRegisterItem* child : item->Children) {
      if (below.contains(child)) continue;
      below.insert(child);
      collect(child);
    }
  };
  for (CRegisterItem* item : std::as_const(candidates))
    if (item && !seen.contains(item)) {
      seen.insert(item);
      collect(item);
    }
  QList<CRegisterItem*> roots;
  for (CRegisterItem* item : std::as_const(seen))
    if (!below.contains(item)) roots.append(item);
  m_topLevel.clear();
  m_orphans.clear();
  m_kindTable.clear();
  m_keyIndex.clear();
  m_nameIndex.clear();
  m_files.clear();
  if (m_ownsItems) qDeleteAll(roots);
  m_ownsItems = true;
}

void CRegistersDataModel::Clear() {
  DeleteAllItems();
  CTableModel::Clear();
}

void CRegistersDataModel::BuildCoreRegisterGroup() {
  DeleteAllItems();
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  if (info.RegCount == 0) return;
  CRegisterItem* cpu = CRegisterItem::MakeGroup(REG_KIND_CPU, QStringLiteral("CPU"));
  cpu->Description = QStringLiteral("CPU Registers");
  CRegisterItem* group = CRegisterItem::MakeGroup(REG_KIND_GROUP, QStringLiteral("Core Registers"));
  cpu->AppendChild(group);
  for (U32 i = 0; i < info.RegCount; ++i) {
    const U32 probe = Core::GetProbeRegIndex(i);
    if (probe == 0xFFFFFFFFu) continue;
    CRegisterItem* reg = CRegisterItem::MakeRegister(*group);
    reg->Name = QStringLiteral("R%1").arg(i);
    // The core's stack pointer, link register and program counter answer to their role names too.
    if (i == info.SPRegIndex)
      reg->AliasName = QStringLiteral("SP");
    else if (i == info.LRRegIndex)
      reg->AliasName = QStringLiteral("LR");
    else if (i == info.PCRegIndex)
      reg->AliasName = QStringLiteral("PC");
    reg->Description.clear();
    reg->IndexCount = 1;
    reg->Index[0] = static_cast<I32>(probe);
    group->AppendChild(reg);
  }
  AddTableEntry(cpu);
  AddTableEntry(group);
  AppendTopLevelItem(cpu);
}

// ---- look-ups

CRegisterItem* CRegistersDataModel::ItemOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<CRegisterItem*>(index.internalPointer()) : nullptr;
}

QModelIndex CRegistersDataModel::IndexOf(const CRegisterItem* item, int column) const {
  if (!item) return QModelIndex();
  return createIndex(item->Row, column, const_cast<CRegisterItem*>(item));
}

U32 CRegistersDataModel::GetRegisterKey(const CRegisterItem* item) const {
  if (!item || !item->IsRegister()) return 0xFFFFFFFFu;
  U32 key = 0xFFFFFFFFu;
  if (item->Parent && item->Parent->Kind == REG_KIND_PERIPHERAL) {
    key = static_cast<U32>(item->Parent->BaseAddress + item->AddressOffset);
  } else if (!item->IdText.isEmpty()) {
    // A stored key must mean the same register in the next process: a seeded hash would not.
    key = Util_HashString(item->IdText);
  } else if (item->IndexCount == 1 && item->Index[0] >= 0) {
    key = Core::GetDebuggerRegIndex(static_cast<U32>(item->Index[0]));
  }
  if (key != 0xFFFFFFFFu) return key;
  const int n = std::clamp(item->IndexCount, 0, REG_MAX_INDEXES);
  if (n == 0) return 0xFFFFFFFFu;
  U32 sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<U32>(item->Index[i]) + static_cast<U32>(i + 1) * 100000u;
  return sum;
}

namespace {

const CRegisterItem* TopLevelOf(const CRegisterItem* item) {
  while (item && item->Parent) item = item->Parent;
  return item;
}

}  // namespace

CRegisterItem* CRegistersDataModel::FindByName(const QString& text, Qt::CaseSensitivity cs,
                                               bool registersOnly) const {
  const U32 hash = Util_HashString(cs == Qt::CaseSensitive ? text : text.toLower());
  if (!m_nameIndexSorted) {
    // Stable: of the items of one hash, the first entered is tried first.
    std::stable_sort(m_nameIndex.begin(), m_nameIndex.end(), ByHash);
    m_nameIndexSorted = true;
  }
  const auto [first, last] = std::equal_range(m_nameIndex.begin(), m_nameIndex.end(),
                                              std::pair<U32, CRegisterItem*>(hash, nullptr), ByHash);
  // A single entry is taken without comparing names: "r0" finds R0 even with case compared.
  if (last - first == 1) return !registersOnly || first->second->IsRegister() ? first->second : nullptr;
  for (auto it = first; it != last; ++it) {
    CRegisterItem* c = it->second;
    if (registersOnly && !c->IsRegister()) continue;
    const CRegisterItem* top = TopLevelOf(c);
    if (top && top->Kind == REG_KIND_PERIPHERALS) {
      if (GetItemPath(c).compare(text, cs) == 0 || QualifiedName(c).compare(text, cs) == 0) return c;
      continue;
    }
    for (const QString& name : GetItemNames(c))
      if (name.compare(text, cs) == 0) return c;
  }
  return nullptr;
}

CRegisterItem* CRegistersDataModel::FindItem(const QString& text, Qt::CaseSensitivity cs) const {
  return FindByName(text, cs, false);
}

CRegisterItem* CRegistersDataModel::FindRegister(const QString& text, Qt::CaseSensitivity cs) const {
  return FindByName(text, cs, true);
}

CRegisterItem* CRegistersDataModel::FindRegisterByKey(U32 key) const {
  const QList<CRegisterItem*> items = m_keyIndex.values(key);
  return items.isEmpty() ? nullptr : items.last();  // the first entered
}

QString CRegistersDataModel::GetDisplayName(const CRegisterItem* item) {
  if (!item) return QString();
  if (item->IsRegister() && !item->DisplayName.isEmpty()) return item->DisplayName;
  return item->Name;
}

QString CRegistersDataModel::GetItemPath(const CRegisterItem* item) {
  if (!item) return QString();
  const QString up = GetItemPath(item->Parent);
  return up.isEmpty() ? GetDisplayName(item) : up + QLatin1Char('.') + GetDisplayName(item);
}

namespace {

void CollectRegisters(const CRegisterItem* item, bool allLevels, QList<CRegisterItem*>* out) {
  for (CRegisterItem* child : item->Children) {
    if (child->IsRegister())
      out->append(child);
    else if (child->Kind == REG_KIND_NESTED_GROUP || allLevels)
      CollectRegisters(child, allLevels, out);
  }
}

}  // namespace

QList<CRegisterItem*> CRegistersDataModel::GetRegisters(const CRegisterItem* item, bool allLevels) {
  QList<CRegisterItem*> out;
  if (!item) return out;
  if (item->IsRegister()) {
    out.append(const_cast<CRegisterItem*>(item));
    return out;
  }
  const bool group = item->Kind == REG_KIND_GROUP || item->Kind == REG_KIND_NAMED_GROUP ||
                     item->Kind == REG_KIND_NESTED_GROUP;
  if (group || allLevels) CollectRegisters(item, allLevels, &out);
  return out;
}

bool CRegistersDataModel::IsMemoryMappedRegister(const CRegisterItem* item) {
  return item && item->IsRegister() && item->Parent && item->Parent->Kind == REG_KIND_PERIPHERAL;
}

bool CRegistersDataModel::IsCpuRegister(const CRegisterItem* item) {
  return item && item->IsRegister() && !IsMemoryMappedRegister(item) && item->IdText.isEmpty();
}

bool CRegistersDataModel::IsSystemRegister(const CRegisterItem* item) {
  return item && item->IsRegister() && !IsMemoryMappedRegister(item) && !item->IdText.isEmpty();
}
