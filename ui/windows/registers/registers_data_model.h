// The register model: one tree of every register the system knows (CPU, system and memory-mapped
// registers with their fields), the tables that find items fast (per kind by name, CPU registers by
// register key, every item by its names), the values of the registers from the value caches, a caller
// frame or an RTOS task, their lazy reads and their writes through the device data cache, the texts of
// the Value and Address columns and the tooltips, and the Qt item-model face the register views use.
// GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "foundation/types.h"
#include "foundation/xml_doc.h"
#include "target/device_event.h"
#include "ui/framework/table_model.h"
#include "ui/windows/registers/register_item.h"

enum REGISTER_COLUMNS : int {
  REG_COLUMN_NAME = 0,
  REG_COLUMN_AUTO = 1,
  REG_COLUMN_VALUE = 2,
  REG_COLUMN_ADDRESS = 3,
  REG_COLUMN_DESCRIPTION = 4,
  REG_COLUMN_COUNT = 5,
};

// Extra roles of the register model beside the framework's.
enum REGISTER_ROLES : int {
  ROLE_REG_ITEM_KIND = 44,
  ROLE_REG_ADDRESS = 53,
};

// Limits of one description file, so that any file is read within about a second and 256 MB: a dim beyond
// the first is cut with a warning; a file that would make more items than the second stops growing (with a
// warning), however its arrays multiply them; a file larger than the third is not read (with a warning).
// Vendors' files of a few thousand registers make some ten thousand items from a few MB.
constexpr U64 REG_MAX_DIM = 65536;
constexpr U64 REG_MAX_ITEMS_PER_FILE = 150000;
constexpr qint64 REG_MAX_FILE_BYTES = 16 << 20;

// Where a list of registers is read: the offset of the enclosing clusters and the instance number of a
// cluster array (-1 for none).
struct REG_CLUSTER_CONTEXT {
  U64 Offset = 0;
  I32 Instance = -1;
};

// Register numbers of one group read collected here; the device data cache reads them when it records the
// request.
constexpr int REG_INDEX_BUFFER_SIZE = 1000;

struct REG_NAME_HASH;

class CRegistersDataModel : public CTableModel, public CDeviceEventListener {
 public:
  explicit CRegistersDataModel(QObject* view);
  // Shares the other model's items (never deletes them): a copy must not outlive its source's tree.
  CRegistersDataModel(QObject* view, const CRegistersDataModel& other);
  ~CRegistersDataModel() override;

  // The process-wide model: the first register window's, else one of its own while no window exists.
  static CRegistersDataModel* GetInstance();
  // The first register window hands its model over (null takes the stand-in again).
  static void SetInstance(CRegistersDataModel* model);

  // ---- Qt item-model operations
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // ---- table model operations
  void Clear() override;
  void ResetRowRequestState(const QModelIndex& index) override;
  void RequestRowData(const QModelIndex& index) override;

  // ---- listener operations: completions of this model's own requests
  void OnDeviceReadMemDone(U64 address, U32 length, const char* zone, U8* data, U8* statuses) override;
  void OnDeviceReadSysRegDone(const char* name, U64 value) override;
  void OnDeviceReadSysRegFailed(const char* name) override;
  void OnDeviceReadRegsDone(U32 count, U32* indices, U64* values, U8* statuses) override;
  void RefreshMemoryMappedRows(U64 address, U32 length, const U8* data);
  void RefreshRegisterRows(U32 count, const U32* indices);

  // ---- building the tree (the description readers)
  // Appends a top-level item the model then owns, links its subtree and indexes its names.
  void AppendTopLevelItem(CRegisterItem* item);
  // Enters an item in the kind-and-name table; a later entry of the same kind and name replaces it.
  void AddTableEntry(CRegisterItem* item);
  CRegisterItem* GetTableEntry(I32 kind, const QString& name) const;
  // Sets parents and rows below the item; the register count of its subtree.
  int LinkSubtree(CRegisterItem* item);
  // Enters the names of the item and of everything below it in the name index.
  void IndexSubtree(CRegisterItem* item);
  QStringList GetItemNames(const CRegisterItem* item) const;
  // Empties every table and deletes the items (a copy only forgets them).
  void DeleteAllItems();
  // ---- register description files (SVD and CPU register description files)
  // Makes the tree reflect the list: reads only the added files unless one of the loaded ones is gone, in
  // which case the whole tree is rebuilt; relinks and reindexes the tree in either case.
  void LoadRegisterFiles(const QStringList& paths);
  void ReadSvdFile(const QString& path);
  void ReadCpuRegisterFile(const QString& path);
  void ParseGroup(CRegisterItem* parent, XML_DOC_NODE* node);
  void ParsePeripherals(XML_DOC_NODE* node, CRegisterItem* group, const CRegisterItem* defaults);
  bool ParsePeripheral(CRegisterItem* item, XML_DOC_NODE* node);
  void AddPeripheralToGroup(CRegisterItem* peripheral, CRegisterItem* parent);
  void ArrangePeripheralGroups(CRegisterItem* group);
  void SortItemsByName(QList<CRegisterItem*>* items);
  // Registers and clusters
  bool ParseItemProperties(CRegisterItem* item, XML_DOC_NODE* node);
  void ParseRegisters(CRegisterItem* item, XML_DOC_NODE* node);
  void ParseRegisterList(CRegisterItem* parent, const REG_CLUSTER_CONTEXT& context, XML_DOC_NODE* node);
  bool ParseRegister(CRegisterItem* reg, XML_DOC_NODE* node);
  bool AddRegister(CRegisterItem* reg, CRegisterItem* parent);
  void ParseClusters(CRegisterItem* parent, const REG_CLUSTER_CONTEXT& context, XML_DOC_NODE* node);
  void ParseCluster(CRegisterItem* parent, const REG_CLUSTER_CONTEXT& context, XML_DOC_NODE* node);
  bool ExpandClusterDim(const REG_CLUSTER_CONTEXT& context, XML_DOC_NODE* node,
                        QList<REG_CLUSTER_CONTEXT>* instances);
  // Fields, arrays and values
  void ParseItemTexts(CRegisterItem* item, XML_DOC_NODE* node);
  void ParseFields(CRegisterItem* reg, XML_DOC_NODE* node);
  bool ParseBitRange(CRegisterItem* field, XML_DOC_NODE* node);
  void ParseEnumeratedValues(CRegisterItem* field, XML_DOC_NODE* node);
  bool ParseWriteConstraint(XML_DOC_NODE* node, U64 bitSize, REG_WRITE_CONSTRAINT* constraint);
  static void ParseAccess(XML_DOC_NODE* node, I32* access);
  static void ParseReadAction(XML_DOC_NODE* node, I32* action);
  static void ParseModifiedWriteValues(XML_DOC_NODE* node, I32* values);
  // The instances of an array item, the item itself the first of them; false when the item is no array.
  bool ExpandDim(CRegisterItem* item, XML_DOC_NODE* node, QList<CRegisterItem*>* instances);
  // The item and everything below it: what a copy of it costs.
  static U64 CountItems(const CRegisterItem* item);
  static bool ParseDimIndex(const QString& text, QStringList* names);
  static bool ReadElementText(XML_DOC_NODE* node, const char* name, QString* text);
  static bool ReadElementNumber(XML_DOC_NODE* node, const char* name, U64* value);
  static bool ReadElementBool(XML_DOC_NODE* node, const char* name, U8* flag);
  static bool ReadElementU32(XML_DOC_NODE* node, const char* name, U32* value);
  // A number in the files' syntax ("+" ignored, k/m/g/t multipliers, "#" binary, C prefixes).
  static bool ParseNumberText(QString text, U64* value);

  // Replaces the tree with the CPU group of the loaded core: one group "Core Registers" of the core's
  // registers, named "R" and the debugger register number. It stands in for the CPU register description
  // file until the description readers fill the model.
  void BuildCoreRegisterGroup();

  const QList<CRegisterItem*>& GetTopLevelItems() const { return m_topLevel; }
  const QStringList& GetFileList() const { return m_files; }
  void SetSelectionMode(bool on) { m_selectionMode = on; }
  bool IsSelectionMode() const { return m_selectionMode; }
  void SetReadOnly(bool on) { m_readOnly = on; }
  bool IsReadOnly() const { return m_readOnly; }
  void SetBitFieldDisplayFormat(U8 format) { m_bitFieldFormat = format; }
  U8 GetBitFieldDisplayFormat() const { return m_bitFieldFormat; }

  // ---- look-ups
  static CRegisterItem* ItemOf(const QModelIndex& index);
  QModelIndex IndexOf(const CRegisterItem* item, int column = 0) const;
  U32 GetRegisterKey(const CRegisterItem* item) const;
  CRegisterItem* FindRegister(const QString& text, Qt::CaseSensitivity cs) const;
  CRegisterItem* FindItem(const QString& text, Qt::CaseSensitivity cs) const;
  // A CPU register by its register key; null when none.
  CRegisterItem* FindRegisterByKey(U32 key) const;
  static QString GetDisplayName(const CRegisterItem* item);
  static QString GetItemPath(const CRegisterItem* item);
  static QList<CRegisterItem*> GetRegisters(const CRegisterItem* item, bool allLevels);
  static bool IsMemoryMappedRegister(const CRegisterItem* item);
  static bool IsCpuRegister(const CRegisterItem* item);
  static bool IsSystemRegister(const CRegisterItem* item);

  // ---- values and target access
  bool ReadRegisterValue(const CRegisterItem* item, U64* value);
  U64 GetContextRegisterValue(const CRegisterItem* item, bool* valid) const;
  bool GetOfflineRegisterValue(const CRegisterItem* item, U64* value) const;
  U64 GetCachedRegisterValue(const CRegisterItem* item, bool* valid) const;
  bool ReadCpuRegisterParts(const CRegisterItem* item, bool fromCache, U64* value) const;
  static U64 GetItemAddress(const CRegisterItem* item, bool* valid);
  QVariant GetItemAddressVariant(const QModelIndex& index) const;
  void SetRowRoleValue(const QModelIndex& index, int role, U32 value, bool recursive, bool apply);
  void RequestItemValue(const CRegisterItem* item);
  void ReadItemValue(const CRegisterItem* item);
  void RequestGroupRegisters(const CRegisterItem* group);
  void ReadGroupRegisters(const CRegisterItem* group);
  static I32 CollectRegisterIndexes(const QList<CRegisterItem*>& list);
  bool WriteRegisterValue(const CRegisterItem* item, U64 value);
  bool WriteFieldValue(const QModelIndex& registerIndex, const CRegisterItem* constraintItem, U64 value,
                       U64 mask, U8 lsb, U64 current);
  bool CheckWriteConstraint(const CRegisterItem* item, U64 newValue, U64 oldValue) const;
  bool WriteCpuRegister(const CRegisterItem* item, U64 value);
  bool WriteSystemRegister(const CRegisterItem* item, U64 value);
  bool WriteMemoryMappedRegister(const CRegisterItem* item, U64 value);
  // A caller frame is selected or an RTOS task is the debugging context.
  static bool IsFrameContextActive();

  // ---- texts and tooltips
  QString GetValueText(const QModelIndex& index, bool displayForm) const;
  QString GetAddressText(const QModelIndex& index, bool displayForm) const;
  QString GetFlagLetters(const CRegisterItem* reg) const;
  bool ParseValueText(const QModelIndex& index, const QString& text, U64* value) const;
  QVariant FillRegisterToolTip(const CRegisterItem* item);
  QVariant FillFieldToolTip(const CRegisterItem* field);
  QVariant FillPeripheralToolTip(const CRegisterItem* item);

  // ---- view interface behind the roles
  QVariant GetCheckState(const QModelIndex& index) const;
  bool SetCheckedRecursive(const QModelIndex& index, bool checked);
  bool IsCheckable(const QModelIndex& index) const;
  QVariant IsRowDisabled(const QModelIndex& index) const;
  bool IsValueUnavailable(const QModelIndex& index) const;
  QVariant GetItemIcon(const QModelIndex& index) const;

  // The display format of the row (role 43) or its kind's default, and the digit count that goes with it.
  void GetRowFormat(const QModelIndex& index, const CRegisterItem* item, int* format, int* digits) const;

 private:
  QList<QModelIndex> ShownRows(int column) const;
  CRegisterItem* FindByName(const QString& text, Qt::CaseSensitivity cs, bool registersOnly) const;
  void IndexNames(CRegisterItem* item, const REG_NAME_HASH& parentPath);
  bool CanReact() const;
  // Counts the items one file adds; false (after one warning) once the file exceeds its share.
  bool ReserveItems(U64 count);
  // Reads one file through both readers, which share its item budget; a file above the size limit is
  // reported and not read.
  void ReadRegisterFile(const QString& path);
  // The parsed document of a description file and its first element (null when it has none); sizeOk false
  // after the size check's log line.
  XML_DOC_NODE* OpenDescriptionFile(const QString& path, CXmlDoc* doc, bool* sizeOk);
  // Empties every table and deletes every item the model owns, in the tree or not, each once.
  void FreeAllItems();
  void ReportUnsupportedRoot(const QString& path);
  // Items removed from every list (the arrangement's deleted groups aside) stay owned here.
  void KeepOrphan(CRegisterItem* item);

  QList<CRegisterItem*> m_topLevel;
  QHash<I32, QHash<QString, CRegisterItem*>> m_kindTable;
  QMultiHash<U32, CRegisterItem*> m_keyIndex;
  // Every name of every item under its hash and its lower case's, in the order entered; sorted by hash on
  // the first look-up after a change, stably, so that of the candidates of a name the first entered is
  // tried first. A flat list: a tree of many items costs a few words per name, not a list per name.
  mutable std::vector<std::pair<U32, CRegisterItem*>> m_nameIndex;
  mutable bool m_nameIndexSorted = true;
  QStringList m_files;
  QList<CRegisterItem*> m_orphans;
  // The document of the file being read, which the second reader takes parsed from the first.
  CXmlDoc* m_openDoc = nullptr;
  QString m_openPath;
  bool m_openParsed = false;
  U64 m_fileItems = 0;
  bool m_itemLimitWarned = false;
  bool m_selectionMode = false;
  bool m_readOnly = false;
  U8 m_bitFieldFormat = 2;
  bool m_ownsItems = true;
};
