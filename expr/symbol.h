// The value node behind every watch, local, global, tooltip and script value: one C object of the
// debugged program with what the debug information says of it (symbol, name, tags, type, size, bit
// field, location), its place in a tree of nodes (parent link, children built on demand) and the value
// bytes last read. Nodes are plain values, copied freely; construction goes through a process-wide node
// cache that is emptied whenever a program file is loaded. GUI thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>

#include "debuginfo/elf.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/type_desc.h"
#include "foundation/types.h"

class CCallFrame;
struct ExprValueExtra;

enum : U32 {
  CSYMBOL_FLAG_ROOT = 0x400,
  CSYMBOL_FLAGS_RESOLVED_BY_HANDLE = 1,  // the whole word: set by the scope operator
  // A computed constant whose value came from the target: an index made of it is no fixed index.
  CSYMBOL_FLAG_FROM_TARGET = 0x800,
};

// Debug-information tags a node keeps as kind and type kind; 10 marks an ELF symbol-table entry.
enum : I32 {
  CSYMBOL_KIND_ARRAY = 1,
  CSYMBOL_KIND_CLASS = 2,
  CSYMBOL_KIND_ENUM = 4,
  CSYMBOL_KIND_PARAMETER = 5,
  CSYMBOL_KIND_ELF_SYMBOL = 10,
  CSYMBOL_KIND_MEMBER = 13,
  CSYMBOL_KIND_POINTER = 15,
  CSYMBOL_KIND_REFERENCE = 16,
  CSYMBOL_KIND_STRUCT = 19,
  CSYMBOL_KIND_SUBROUTINE_TYPE = 21,
  CSYMBOL_KIND_TYPEDEF = 22,
  CSYMBOL_KIND_UNION = 23,
  CSYMBOL_KIND_INHERITANCE = 28,
  CSYMBOL_KIND_BASE_TYPE = 36,
  CSYMBOL_KIND_CONSTANT = 39,
  CSYMBOL_KIND_ENUMERATOR = 40,
  CSYMBOL_KIND_FUNCTION = 46,
  CSYMBOL_KIND_VARIABLE = 52,
};

class CSymbol : public QObject {
  Q_OBJECT

 public:
  CSymbol();
  // Copies every field; the child cache is refilled with deep copies whose parent is the copy.
  CSymbol(const CSymbol& other);
  CSymbol& operator=(const CSymbol& other);
  ~CSymbol() override;

  // ---- construction ----
  // A node for a symbol of the program: pc selects the code position of the location (all ones: the
  // current frame's), parent may be null.
  void SetFromSymbolHandle(ELF_SYM_HANDLE handle, U64 pc, int childIndex, CSymbol* parent);
  // A node for a value that has a type but no symbol.
  void SetFromType(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location);

  // ---- the node cache ----
  // The cached node stored under a key, or null.
  static const CSymbol* LookupCache(U64 key);
  static U64 MakeHandleKey(ELF_SYM_HANDLE handle, U64 pc, int childIndex, const CSymbol* parent);
  static U64 MakeTypeKey(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location);
  // Entries currently held; the cache empties itself at a program load and when it grows too large.
  static U64 GetCacheSize();
  // Symbol-store look-ups made to build nodes since the process started (cache misses).
  static U64 GetBuildCount();

  // ---- state and small accessors ----
  bool IsValid() const;
  // One process-wide empty node, returned by every failed look-up.
  static CSymbol* GetEmptySymbol();
  int GetValueType() const;
  bool IsConstant() const;
  QByteArray GetConstBytes(ELF_SYM_HANDLE handle) const;
  void SetName(const QString& name);
  void SetLocation(const ELF_SYM_LOC& location);
  // A new constant location whose bytes replace any constant bytes the node held before.
  void SetConstantLocation(const ELF_SYM_LOC& location);
  // Puts a copy of node into the child cache at index, with this node as its parent.
  void SetCachedChild(U32 index, const CSymbol& node);
  // Makes an owned copy of node the context parent (replacing the parent link).
  void SetParent(const CSymbol& node);
  void SetRootFlag();
  int SetTypeDetails(ELF_SYM_HANDLE resolved, I32 typeKind);
  void SetClassDetails(ELF_SYM_HANDLE resolved);
  void SetEnumDetails(ELF_SYM_HANDLE resolved);

  // ---- children and names ----
  // Child by index: members then base classes, array elements (flat) or sub-arrays, pointer targets.
  // The node returned lives in this node's child cache; the empty node when there is no such child.
  CSymbol& GetChild(U32 index, bool flat);
  CSymbol& GetMember(const QString& name);
  CSymbol& FindBySerial(U32 serial, int depth = 0);
  CSymbol* GetParent(bool force) const;
  // The first node of the child cache or, when it is empty, the sibling built after this node; null for
  // a root node unless forced, and when there is neither.
  const CSymbol* FirstChildOrNext(bool force) const;
  const CSymbol* GetRoot() const;
  bool IsBehindPointer() const;
  // Whether the location found here holds no value: a variable the program keeps somewhere, but not at this
  // point (an entry value no call site records).
  static bool IsOptimizedOut(const ELF_SYM_LOC& location);
  bool IsOptimizedOut() const { return IsOptimizedOut(m_Location); }
  U32 GetAnonymousIndex() const;
  QString GetName() const;
  QString GetExpression() const;
  QString GetCachedExpression();
  static QString GetSubscriptText(const CTypeDesc& type, U64 index);
  static ELF_SYM_HANDLE FindTypeByName(const QString& name);
  // The scope a node names on the left of "::": its own symbol once resolved by the scope operator,
  // else the scope symbol of its name.
  ELF_SYM_HANDLE GetScopeHandle() const;
  // Children built so far (flat elements, members and targets; sub-arrays apart).
  int GetCachedChildCount() const { return static_cast<int>(m_Children.size()); }
  int GetCachedSubArrayCount() const { return static_cast<int>(m_SubArrays.size()); }
  const CSymbol* GetCachedChild(U32 index) const;

  // ---- location and reading ----
  // The location placed in the frame of the node's own function (locals), else in the innermost frame.
  ELF_SYM_LOC EvaluateLocation() const;
  ELF_SYM_LOC EvaluateLocationInFrame(const CCallFrame& frame) const;
  // The root is "this" or lies inside a function.
  bool IsLocal() const;
  // Address of the data, all ones when there is none.
  U64 GetAddress() const;
  // The address a memory view or a text write uses: a pointer's value, an array's or a one-byte object's
  // address; all ones otherwise.
  U64 GetMemoryAddress() const;
  U64 GetUIntValue(bool* ok, bool extractBits) const;
  I64 GetIntValue(bool* ok, bool extractBits) const;
  double GetFloatValue(bool* ok) const;
  // Stores the bytes as the value; true when they differ from the previous value.
  bool UpdateValue(const QByteArray& bytes);
  // Empties value and text preview here and in every cached descendant.
  void ClearValues();
  void SetStringPreview(const QByteArray& raw);
  // The value bytes now; empty when they cannot be had.
  QByteArray ReadValue() const;
  // The value bytes at an address, from the memory image when it holds ranges, else from the target.
  QByteArray ReadTargetValue(U64 address, U64 length, const ExprValueExtra& image) const;
  // The raw bytes a text preview is made from: a buffer of the string display limit.
  QByteArray ReadStringBytes() const;

  // ---- texts and writing ----
  bool HasDisplayableValue() const;
  bool IsTextDisplayEnabled() const;
  // Display formats: 0 default, 2 binary, 8 character, 10 decimal, 16 hexadecimal.
  QString FormatValue(int format, bool prefix, bool withText, bool fullWidth, bool symbolic) const;
  QString GetEditText(int format) const;
  QString GetLocationText(bool grouping, bool prefix) const;
  // One-line text of arrays and structures; children are read from the target one at a time.
  static QString GetAggregateText(CSymbol& node, int format, int maxItems);
  // Fills the process-wide tooltip with the value's rows; the result holds an empty text.
  QVariant GetToolTipText(bool showScope);
  // The rows the tooltip shows, (label, value) in display order, each present only when not empty.
  QList<QPair<QString, QString>> GetToolTipRows(bool showScope, QString* title);
  // The bytes to write for a text; empty when the text is not acceptable. isText: write the bytes as a
  // character string at GetMemoryAddress instead of as the value.
  QByteArray TextToValueBytes(const QString& text, int format, bool* isText) const;
  QByteArray TextToFunctionPointer(const QString& text) const;

  U32 GetSerial() const { return m_Serial; }
  ELF_SYM_HANDLE GetHandle() const { return m_Handle; }
  const QString& GetRawName() const { return m_Name; }
  I32 GetKind() const { return m_Kind; }
  I32 GetTypeKind() const { return m_TypeKind; }
  const CTypeDesc& GetType() const { return m_Type; }
  // The type text; a bit field adds its bit range "[high:low]".
  QString GetTypeText() const;
  U32 GetAddressClass() const { return m_AddressClass; }
  U64 GetSize() const { return m_Size; }
  U64 GetBitSize() const { return m_BitSize; }
  U64 GetBitOffset() const { return m_BitOffset; }
  I32 GetChildIndex() const { return m_ChildIndex; }
  U32 GetMemberCount() const { return m_MemberCount; }
  U32 GetBaseCount() const { return m_BaseCount; }
  U32 GetChildCount() const { return m_MemberCount + m_BaseCount; }
  const QString& GetBaseClassesText() const { return m_BaseClassesText; }
  const QByteArray& GetValue() const { return m_Value; }
  const QByteArray& GetConstValue() const { return m_ConstBytes; }
  const QByteArray& GetStringPreview() const { return m_StringPreview; }
  const QMap<I64, QString>& GetEnumNames() const { return m_EnumNames; }
  U32 GetFlags() const { return m_Flags; }
  void SetFlags(U32 flags) { m_Flags = flags; }
  const ELF_SYM_LOC& GetLocation() const { return m_Location; }
  bool IsLocationFixed() const { return m_LocationFixed != 0; }
  void SetLocationFixed(bool fixed) { m_LocationFixed = fixed ? 1 : 0; }
  bool IsNullTargetAllowed() const { return m_AllowNullTarget != 0; }
  void SetAllowNullTarget(bool allow) { m_AllowNullTarget = allow ? 1 : 0; }

 private:
  void Reset();
  void BuildFromHandle(ELF_SYM_HANDLE handle, U64 pc, int childIndex, CSymbol* parent);
  void BuildFromType(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location);
  void CopyChildrenFrom(const CSymbol& other);
  void AdoptChildren();
  // Empties value bytes, text preview and cached expression here and below: a copied sibling keeps
  // its shape, never its values.
  void ForgetValues();
  CSymbol MakeBaseClassChild(U32 i);
  CSymbol MakeSubArrayChild(U32 i);
  CSymbol MakeElementChild(U32 i, bool target);
  // An array whose counts the program sets at run time (a variable-length array): its counts, size and
  // elements as the frame of its function has them now; counts not known stay 0.
  void ReadVariableBounds();

  // A base-class part or an unnamed aggregate member: members below it are written as members of
  // the node above.
  bool IsSelectedThrough() const;
  bool HasRootFlag() const { return (m_Flags & CSYMBOL_FLAG_ROOT) != 0; }
  static U32 NextSerial();

  U32 m_Serial = 0;
  ELF_SYM_HANDLE m_Handle = 0;
  QString m_Name;
  QString m_ExpressionText;
  U8 m_LocationFixed = 0;
  U8 m_AllowNullTarget = 0;
  I32 m_Kind = 0;
  I32 m_TypeKind = 0;
  CTypeDesc m_Type;
  U32 m_AddressClass = 0;
  U64 m_Size = 0;
  U64 m_BitSize = 0;
  U64 m_BitOffset = 0;
  I32 m_ChildIndex = 0;
  U32 m_MemberCount = 0;
  U32 m_BaseCount = 0;
  QString m_BaseClassesText;
  typedef std::map<U32, std::unique_ptr<CSymbol>> CHILD_MAP;
  CHILD_MAP m_Children;
  // Rows of a multi-dimensional array asked for as sub-arrays: apart from the flat elements, which
  // share their indexes.
  CHILD_MAP m_SubArrays;
  std::shared_ptr<CSymbol> m_ContextParent;  // shared between copies: it is never written through
  CSymbol* m_Parent = nullptr;
  QByteArray m_Value;
  QByteArray m_ConstBytes;
  QByteArray m_StringPreview;
  QMap<I64, QString> m_EnumNames;
  U32 m_Flags = 0;
  ELF_SYM_LOC m_Location = {};
};
