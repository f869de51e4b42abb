// Loading register description files into the model: the list of files, the SVD reader with its
// peripherals, peripheral groups and their arrangement, and the CPU register description reader.
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "ui/windows/registers/registers_data_model.h"
#include "ui/windows/registers/registers_xml.h"

namespace {

constexpr I32 kMsgUnsupportedRoot = 149;

// The length is compared first, so neither "dev" nor "devices" passes for "device"; a null node
// matches nothing.
bool IsExactName(const XML_DOC_NODE* node, const char* name) {
  return node && node->name_size() == qstrlen(name) && qstrncmp(node->name(), name, node->name_size()) == 0;
}

}  // namespace

// Files merge into shared CPU, device and group items, so one file's part cannot be taken out
// alone. With a and b loaded, the list a, b, c reads only c, while a, c frees everything and reads
// both again.
void CRegistersDataModel::LoadRegisterFiles(const QStringList& paths) {
  // The model indexes carry raw item pointers, so freeing, reading and relinking all stay inside
  // one reset.
  BeginResetModel();
  const QSet<QString> wanted(paths.begin(), paths.end());
  bool rebuild = false;
  for (const QString& old : std::as_const(m_files))
    if (!wanted.contains(old)) rebuild = true;
  QStringList toRead;
  if (rebuild) {
    FreeAllItems();
    toRead = paths;
  } else {
    const QSet<QString> loaded(m_files.begin(), m_files.end());
    for (const QString& path : paths)
      if (!loaded.contains(path)) toRead.append(path);
  }
  for (const QString& path : std::as_const(toRead)) ReadRegisterFile(path);

  // The readers append, prepend and regroup items without keeping rows consistent; the final rows
  // and parents are set here and in LinkSubtree. This must precede the indexing, which builds path
  // hashes and register keys from the Parent links.
  for (int i = 0; i < m_topLevel.size(); ++i) {
    m_topLevel[i]->Row = i;
    m_topLevel[i]->Parent = nullptr;
  }
  for (CRegisterItem* top : std::as_const(m_topLevel)) LinkSubtree(top);
  // The indexes are rebuilt from the tree, so nothing a reload moved out of it can still be found.
  m_nameIndex.clear();
  m_keyIndex.clear();
  for (CRegisterItem* top : std::as_const(m_topLevel)) IndexSubtree(top);
  // Set last, because FreeAllItems empties the list. A file that was refused or unreadable is
  // listed too, so the next call does not read it again unless the tree is rebuilt.
  m_files = paths;
  EndResetModel();
}

void CRegistersDataModel::ReadRegisterFile(const QString& path) {
  const qint64 size =
      ZFile::IsVirtualFile(path) ? ZFile::VirtualFileData(path).size() : QFileInfo(path).size();
  if (size > REG_MAX_FILE_BYTES) {
    Log_Warning(QStringLiteral("Register description file %1 is larger than %2 MB: not read")
                    .arg(path)
                    .arg(REG_MAX_FILE_BYTES >> 20));
    return;
  }
  // Both readers check the file, but it is parsed once for the two.
  CXmlDoc doc;
  // While this is set, OpenDescriptionFile answers for this path with nodes of this local
  // document, so no node may be kept beyond this method.
  m_openDoc = &doc;
  m_openPath = path;
  m_openParsed = false;
  // The item budget and its single warning start afresh for each file and are shared by both
  // readers.
  m_fileItems = 0;
  m_itemLimitWarned = false;
  ReadCpuRegisterFile(path);
  ReadSvdFile(path);
  // The document dies on return, so the member must not keep pointing at it.
  m_openDoc = nullptr;
  m_openPath.clear();
}

// A refused request uses up nothing: with 149990 items counted, a request for 20 fails, but a
// later one for 10 still fits. Callers ask before they create the items.
bool CRegistersDataModel::ReserveItems(U64 count) {
  if (m_fileItems + count <= REG_MAX_ITEMS_PER_FILE) {
    m_fileItems += count;
    return true;
  }
  if (!m_itemLimitWarned) {
    m_itemLimitWarned = true;
    Log_Warning(QStringLiteral("Register description file: more than %1 items, the rest is left out")
                    .arg(REG_MAX_ITEMS_PER_FILE));
  }
  return false;
}

// For items that drop out of the tree but may still be referred to by the kind table; FreeAllItems
// deletes them later, each once.
void CRegistersDataModel::KeepOrphan(CRegisterItem* item) {
  if (item) m_orphans.append(item);
}

XML_DOC_NODE* CRegistersDataModel::OpenDescriptionFile(const QString& path, CXmlDoc* doc, bool* sizeOk) {
  const qint64 size =
      ZFile::IsVirtualFile(path) ? ZFile::VirtualFileData(path).size() : QFileInfo(path).size();
  *sizeOk = size >= 10;
  // A missing file has size 0 and ends here too.
  if (!*sizeOk) {
    Log_InfoToFile(QStringLiteral("not an SVD file: file size too small"));
    return nullptr;
  }
  // The caller's own document stays empty in this case; the nodes returned belong to the shared
  // one.
  if (m_openDoc && m_openPath == path) {
    doc = m_openDoc;
    if (!m_openParsed) doc->LoadFile(path);
    // Set whatever the load gave, so the second reader does not try again.
    m_openParsed = true;
  } else {
    doc->LoadFile(path);
  }
  // Skips the declaration and comments that may stand before the root element.
  for (XML_DOC_NODE* n = doc->first_node(); n; n = n->next_sibling())
    if (n->type() == rapidxml::node_element) return n;
  return nullptr;
}

void CRegistersDataModel::ReportUnsupportedRoot(const QString& path) {
  char buffer[256];
  Log_Warning(QString::fromUtf8(Msg_Format(kMsgUnsupportedRoot, buffer, sizeof buffer, Util_ToUtf8(path))));
}

// ---- SVD files

void CRegistersDataModel::ReadSvdFile(const QString& path) {
  CXmlDoc doc;
  bool sizeOk = false;
  XML_DOC_NODE* root = OpenDescriptionFile(path, &doc, &sizeOk);
  if (!sizeOk) return;
  if (!IsExactName(root, "device")) {
    // A "cpu" root is no error here, since ReadCpuRegisterFile takes it.
    if (!RegXml_NameIs(root, "cpu")) ReportUnsupportedRoot(path);
    return;
  }
  // The device item lives in the kind table only, never in the tree; it is the template each
  // peripheral is copied from.
  CRegisterItem* device = GetTableEntry(REG_KIND_DEVICE, QStringLiteral("device"));
  if (!device) {
    device = CRegisterItem::MakeGroup(REG_KIND_DEVICE, QStringLiteral("device"));
    // Entered before it is read: the model owns it even if reading stops half-way.
    m_kindTable[REG_KIND_DEVICE].insert(QStringLiteral("device"), device);
    ParseItemProperties(device, root);
  }
  XML_DOC_NODE* peripherals = RegXml_Child(root, "peripherals");
  if (!peripherals) return;
  CRegisterItem* group = GetTableEntry(REG_KIND_PERIPHERALS, QStringLiteral("Peripherals"));
  if (!group) {
    group = CRegisterItem::MakeGroup(REG_KIND_PERIPHERALS, QStringLiteral("Peripherals"));
    group->Description = QStringLiteral("Memory-Mapped Registers");
    group->Row = static_cast<I32>(m_topLevel.size());
    AddTableEntry(group);
    m_topLevel.append(group);
  }
  ParsePeripherals(peripherals, group, device);
}

void CRegistersDataModel::ParsePeripherals(XML_DOC_NODE* node, CRegisterItem* group,
                                           const CRegisterItem* defaults) {
  // The first pass makes the peripherals that stand alone, the second the derived ones, so a
  // derived peripheral may come before its base in the file.
  for (XML_DOC_NODE* p = node ? RegXml_Child(node, "peripheral") : nullptr; p;
       p = RegXml_Next(p, "peripheral")) {
    if (RegXml_Attribute(p, "derivedFrom")) continue;
    if (!ReserveItems(defaults ? CountItems(defaults) : 1)) break;
    CRegisterItem* item = nullptr;
    if (defaults) {
      item = defaults->Copy();
      // The copy must stop being a device before AddTableEntry, which files it by kind; the second
      // pass looks up bases among the peripherals.
      item->Kind = REG_KIND_PERIPHERAL;
      item->ResetValue = defaults->ResetValue;
      // A device width of 0 counts as not given and becomes the core's register width.
      item->BitSize = defaults->BitSize ? defaults->BitSize : RegItem_CoreRegisterBits();
      item->CpuMode = defaults->CpuMode;
    } else {
      item = CRegisterItem::MakeGroup(REG_KIND_PERIPHERAL, QString());
      item->BitSize = 0;
    }
    // Cleared before parsing, so that neither starts out with a value from the device.
    item->GroupName.clear();
    item->BaseAddress = 0;
    ParsePeripheral(item, p);
    AddTableEntry(item);
    AddPeripheralToGroup(item, group);
  }
  for (XML_DOC_NODE* p = node ? RegXml_Child(node, "peripheral") : nullptr; p;
       p = RegXml_Next(p, "peripheral")) {
    rapidxml::xml_attribute<char>* from = RegXml_Attribute(p, "derivedFrom");
    if (!from) continue;
    const QString baseName = QString::fromUtf8(from->value(), static_cast<qsizetype>(from->value_size()));
    const CRegisterItem* base = GetTableEntry(REG_KIND_PERIPHERAL, baseName);
    // A base that is itself derived is found only if it was made earlier in this pass; without a
    // base the peripheral is left out.
    if (!base) continue;
    if (!ReserveItems(CountItems(base))) break;
    CRegisterItem* item = base->Copy();
    ParsePeripheral(item, p);
    AddTableEntry(item);
    AddPeripheralToGroup(item, group);
  }
  // Runs even when the item limit ended a pass, so the peripherals already made are still
  // arranged.
  ArrangePeripheralGroups(group);
}

bool CRegistersDataModel::ParsePeripheral(CRegisterItem* item, XML_DOC_NODE* node) {
  if (!RegXml_NameIs(node, "peripheral")) return false;
  ParseItemProperties(item, node);
  ReadElementText(node, "groupName", &item->GroupName);
  ReadElementNumber(node, "baseAddress", &item->BaseAddress);
  return true;
}

// Peripherals without a group name gather in one nameless folder, which ArrangePeripheralGroups
// dissolves afterwards.
void CRegistersDataModel::AddPeripheralToGroup(CRegisterItem* peripheral, CRegisterItem* parent) {
  if (CRegisterItem* group = GetTableEntry(REG_KIND_PERIPHERAL_GROUP, peripheral->GroupName)) {
    group->AppendChild(peripheral);
    return;
  }
  CRegisterItem* group = CRegisterItem::MakeGroup(REG_KIND_PERIPHERAL_GROUP, peripheral->GroupName);
  AddTableEntry(group);
  group->AppendChild(peripheral);
  parent->AppendChild(group);
}

// Rebuilds the children as sorted folders followed by sorted single peripherals. A folder of three
// peripherals stays; one holding a single peripheral is deleted and its child moves up.
void CRegistersDataModel::ArrangePeripheralGroups(CRegisterItem* group) {
  QList<CRegisterItem*> named, peripherals;
  const QList<CRegisterItem*> children = group->Children;
  group->Children.clear();
  auto dissolve = [this, &peripherals](CRegisterItem* folder) {
    QHash<QString, CRegisterItem*>& table = m_kindTable[REG_KIND_PERIPHERAL_GROUP];
    // Only the folder's own entry goes, as another folder may have taken the name. A left-over
    // entry would hand a deleted folder to AddPeripheralToGroup and FreeAllItems.
    if (table.value(folder->Name) == folder) table.remove(folder->Name);
    // The children leave the folder before it goes: its destructor deletes what it still holds.
    peripherals.append(folder->Children);
    folder->Children.clear();
    delete folder;
  };
  for (CRegisterItem* child : children) {
    if (child->Kind == REG_KIND_PERIPHERAL) {
      peripherals.append(child);
    } else if (child->Kind == REG_KIND_PERIPHERAL_GROUP) {
      if (child->Children.size() == 1 || child->Name.isEmpty())
        dissolve(child);
      else
        named.append(child);
    } else {
      KeepOrphan(child);
    }
  }
  SortItemsByName(&named);
  SortItemsByName(&peripherals);
  group->Children = named + peripherals;
}

// Sorts by plain string order, so TIM10 comes before TIM2. Names end up unique: of two items
// called TIM1 the later one stays, as in the kind table, and the earlier becomes an orphan, like
// items without a name.
void CRegistersDataModel::SortItemsByName(QList<CRegisterItem*>* items) {
  QMap<QString, CRegisterItem*> byName;
  for (CRegisterItem* item : std::as_const(*items)) {
    if (!item) continue;
    if (item->Name.isEmpty()) {
      KeepOrphan(item);
      continue;
    }
    auto it = byName.find(item->Name);
    if (it != byName.end()) {
      KeepOrphan(it.value());
      it.value() = item;
    } else {
      byName.insert(item->Name, item);
    }
  }
  *items = byName.values();
}

// ---- CPU register description files

void CRegistersDataModel::ReadCpuRegisterFile(const QString& path) {
  CXmlDoc doc;
  bool sizeOk = false;
  XML_DOC_NODE* root = OpenDescriptionFile(path, &doc, &sizeOk);
  if (!sizeOk) return;
  XML_DOC_NODE* cpu = nullptr;
  if (IsExactName(root, "device")) {
    cpu = RegXml_Child(root, "cpu");
    // A device file without a cpu element is a plain SVD file, so nothing is reported.
    if (!cpu) return;
  } else if (RegXml_NameIs(root, "cpu")) {
    cpu = root;
  } else {
    ReportUnsupportedRoot(path);
    return;
  }
  CRegisterItem* cpuGroup = GetTableEntry(REG_KIND_CPU, QStringLiteral("CPU"));
  if (!cpuGroup) {
    cpuGroup = CRegisterItem::MakeGroup(REG_KIND_CPU, QStringLiteral("CPU"));
    cpuGroup->Description = QStringLiteral("CPU Registers");
    cpuGroup->Row = static_cast<I32>(m_topLevel.size());
    AddTableEntry(cpuGroup);
    // Prepended so that the CPU comes before the peripherals; LoadRegisterFiles then numbers the
    // rows anew.
    m_topLevel.prepend(cpuGroup);
  }
  XML_DOC_NODE* groups = RegXml_Child(cpu, "groups");
  for (XML_DOC_NODE* g = RegXml_Child(groups, "group"); g; g = RegXml_Next(g, "group")) {
    // A group that carries a name attribute makes no item.
    if (RegXml_Attribute(g, "name")) continue;
    ParseGroup(cpuGroup, g);
  }
}

void CRegistersDataModel::ParseGroup(CRegisterItem* parent, XML_DOC_NODE* node) {
  if (!ReserveItems(1)) return;
  CRegisterItem* group = CRegisterItem::MakeGroup(REG_KIND_GROUP, QString());
  // Appended before it is read: the model owns it whatever its elements hold.
  parent->AppendChild(group);
  ParseItemProperties(group, node);
  // Entered only after parsing, because the table is keyed by the name.
  AddTableEntry(group);
  // There are no device defaults here, so these peripherals start as bare items with a bit size of
  // 0.
  if (group->Name.compare(QLatin1String("Peripherals"), Qt::CaseInsensitive) == 0)
    ParsePeripherals(RegXml_Child(node, "peripherals"), group, nullptr);
}
