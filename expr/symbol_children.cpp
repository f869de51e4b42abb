// Children of a value node, built on demand and cached, and the names and C expressions of nodes.
#include <QMutexLocker>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/member_lookup.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/symbol.h"
#include "foundation/text_utils.h"

namespace {

const QString kInheritedMembers = QStringLiteral("<inherited members>");
constexpr int kMaxSerialDepth = 1000;
constexpr U32 kMaxMemberPath = 10;

ELF_SYM_LOC RelativePiece(U32 kind, I64 offset) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = kind;
  loc.pieces[0].offset = offset;
  return loc;
}

// Byte offset of element i (a signed index for pointer targets) in 64-bit arithmetic that wraps.
I64 ElementOffset(U64 size, I64 index) { return static_cast<I64>(size * static_cast<U64>(index)); }

// The type text without a storage class in front: "static" belongs to the variable, not to its
// elements or its target.
QString WithoutStorageClass(const CTypeDesc& type) {
  QString t = type.TypeText.trimmed();
  if (!type.StorageClass.isEmpty() && t.startsWith(type.StorageClass + QLatin1Char(' ')))
    t = t.mid(type.StorageClass.size() + 1).trimmed();
  return t;
}

// The type text of an array without its last count dimensions: this store writes array types as
// "T[d0][d1]..." with the dimensions at the end (T itself may end in "*": an array of pointers).
QString WithoutDimensions(const CTypeDesc& type, U64 count) {
  QString t = WithoutStorageClass(type);
  for (U64 k = 0; k < count && t.endsWith(u']'); ++k) {
    const qsizetype open = t.lastIndexOf(u'[');
    if (open < 0) break;
    t.truncate(open);
    t = t.trimmed();
  }
  return t;
}

// The element type of an array, all dimensions removed: the element a flat index counts.
CTypeDesc ElementType(const CTypeDesc& type) {
  const QString text = WithoutDimensions(type, type.ArrayInfo.dimensionCount);
  return text.isEmpty() ? CTypeDesc() : CTypeDesc(type.TypeContext, text);
}

// The target type of a pointer or reference. The store writes them "T*" and "T&", the declarator at
// the end (T itself may be an array: "T*[3]&"), so the last character is the one to remove.
CTypeDesc TargetType(const CTypeDesc& type, I32 typeKind) {
  const QString text = WithoutStorageClass(type);
  const QChar declarator = typeKind == CSYMBOL_KIND_REFERENCE ? u'&' : u'*';
  if (text.endsWith(declarator)) return CTypeDesc(type.TypeContext, text.chopped(1).trimmed());
  CTypeDesc target;
  type.GetTargetType(&target);
  return target;
}

// The type one dimension in. The shape comes from the array's own dimensions: a size computed from
// the type text alone is wrong for an element type the text parser does not know (a typedef).
CTypeDesc SubArrayType(const CTypeDesc& type) {
  const ELF_ARRAY_INFO& outer = type.ArrayInfo;
  QString text = WithoutDimensions(type, outer.dimensionCount);
  for (U64 k = 1; k < outer.dimensionCount && k < 10; ++k)
    text += QStringLiteral("[%1]").arg(outer.dimensions[k]);
  CTypeDesc inner(type.TypeContext, text);
  if (outer.dimensionCount < 2 || outer.dimensions[0] == 0) return inner;
  ELF_ARRAY_INFO info = {};
  info.dimensionCount = outer.dimensionCount - 1;
  for (U64 k = 0; k < info.dimensionCount && k < 9; ++k) info.dimensions[k] = outer.dimensions[k + 1];
  info.elementSize = outer.elementSize;
  info.elementCount = outer.elementCount / outer.dimensions[0];
  info.totalSize = outer.totalSize / outer.dimensions[0];
  inner.ArrayInfo = info;
  inner.ByteSize = info.totalSize;
  return inner;
}

}  // namespace

const CSymbol* CSymbol::GetCachedChild(U32 index) const {
  auto it = m_Children.find(index);
  return it == m_Children.end() ? nullptr : it->second.get();
}

CSymbol& CSymbol::GetChild(U32 index, bool flat) {
  CSymbol* empty = GetEmptySymbol();
  const bool subArray = m_TypeKind == CSYMBOL_KIND_ARRAY && !flat && m_Type.ArrayInfo.dimensionCount > 1;
  // Sub-arrays are counted by the first dimension, not by the elements.
  if (subArray ? index >= m_Type.ArrayInfo.dimensions[0]
               : index >= m_MemberCount + m_BaseCount && m_TypeKind != CSYMBOL_KIND_POINTER)
    return *empty;
  CHILD_MAP& cache = subArray ? m_SubArrays : m_Children;
  auto it = cache.find(index);
  if (it != cache.end()) return *it->second;

  CSymbol child;
  switch (m_TypeKind) {
    case CSYMBOL_KIND_ARRAY:
      child = subArray ? MakeSubArrayChild(index) : MakeElementChild(index, false);
      break;
    case CSYMBOL_KIND_STRUCT:
    case CSYMBOL_KIND_CLASS:
    case CSYMBOL_KIND_UNION:
      if (index < m_MemberCount) {
        ELF_SYM_HANDLE member = 0;
        {
          QMutexLocker lock(&ELFW_Lock);
          member = ELF_GetTypeMember(ELF_GetResolvedType(m_Handle, true), index);
        }
        if (member) child.SetFromSymbolHandle(member, ~0ull, static_cast<int>(index), this);
        if (m_TypeKind == CSYMBOL_KIND_UNION) child.SetLocation(RelativePiece(ELF_LOC_PARENT_LOC_OFFSET, 0));
      } else {
        child = MakeBaseClassChild(index - m_MemberCount);
      }
      break;
    case CSYMBOL_KIND_POINTER:
    case CSYMBOL_KIND_REFERENCE:
      child = MakeElementChild(index, true);
      break;
    default:
      break;
  }
  if (!child.IsValid()) return *empty;
  auto stored = std::make_unique<CSymbol>(child);
  stored->m_Parent = this;
  CSymbol& result = *stored;
  cache[index] = std::move(stored);
  return result;
}

CSymbol CSymbol::MakeBaseClassChild(U32 i) {
  CSymbol child;
  ELF_SYM_HANDLE base = 0;
  {
    QMutexLocker lock(&ELFW_Lock);
    const ELF_SYM_HANDLE type =
        ELF_GetHandleDie(m_Handle, nullptr, nullptr) ? ELF_GetResolvedType(m_Handle, true) : 0;
    base = type ? ELF_GetBaseClass(type, i) : 0;
  }
  if (!base) return child;
  child.SetFromSymbolHandle(base, ~0ull, static_cast<int>(i + m_MemberCount), this);
  child.SetName(kInheritedMembers);
  return child;
}

CSymbol CSymbol::MakeSubArrayChild(U32 i) {
  CSymbol child;
  if (!m_SubArrays.empty()) {
    child = *m_SubArrays.begin()->second;
    child.m_Serial = NextSerial();
  } else {
    child = *this;
    child.m_Children.clear();
    child.m_SubArrays.clear();
    child.m_Serial = NextSerial();
    child.m_Type = SubArrayType(m_Type);
    child.m_MemberCount = static_cast<U32>(child.m_Type.ArrayInfo.elementCount);
    child.m_Size = child.m_Type.ArrayInfo.totalSize;
    // The copy must not take over this node's place in the tree.
    child.m_ContextParent.reset();
    child.m_Flags &= ~CSYMBOL_FLAG_ROOT;
  }
  child.ForgetValues();
  child.m_ChildIndex = static_cast<I32>(i);
  child.SetLocation(
      RelativePiece(ELF_LOC_PARENT_LOC_OFFSET, ElementOffset(child.m_Size, static_cast<I32>(i))));
  child.SetName(QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
  return child;
}

CSymbol CSymbol::MakeElementChild(U32 i, bool target) {
  CSymbol child;
  const I64 index = target ? static_cast<I64>(static_cast<I32>(i)) : static_cast<I64>(i);
  if (!m_Children.empty()) {
    const CSymbol* first = m_Children.begin()->second.get();
    // Siblings share their shape; their locations are relative, so a copied subtree stays right.
    child = *first;
    child.m_Serial = NextSerial();
    child.ForgetValues();
  } else {
    ELF_SYM_HANDLE elem = 0;
    {
      QMutexLocker lock(&ELFW_Lock);
      const ELF_SYM_HANDLE resolved = ELF_GetResolvedType(m_Handle, true);
      elem = resolved ? ELF_GetResolvedType(resolved, false) : 0;
    }
    if (!elem) elem = FindTypeByName(m_Type.BareTypeName);
    const CTypeDesc elementType = target ? TargetType(m_Type, m_TypeKind) : ElementType(m_Type);
    if (!elem) {
      child.SetFromType(QString(), elementType, ELF_SYM_LOC{});
    } else {
      child.SetFromSymbolHandle(elem, ~0ull, static_cast<int>(i), this);
      // The entry resolved to is the type behind any typedef; the declared text keeps its name.
      if (!elementType.TypeText.isEmpty()) child.m_Type = elementType;
    }
  }
  child.m_ChildIndex = static_cast<I32>(i);
  child.SetLocation(RelativePiece(target ? ELF_LOC_PARENT_VALUE_OFFSET : ELF_LOC_PARENT_LOC_OFFSET,
                                  ElementOffset(child.m_Size, index)));
  if (target)
    child.SetName(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
  else
    child.SetName(GetSubscriptText(m_Type, i));
  return child;
}

void CSymbol::ForgetValues() {
  m_Value.clear();
  m_StringPreview.clear();
  m_ExpressionText.clear();
  for (auto& [index, child] : m_Children) child->ForgetValues();
  for (auto& [index, child] : m_SubArrays) child->ForgetValues();
}

QString CSymbol::GetSubscriptText(const CTypeDesc& type, U64 index) {
  const U64 n = type.ArrayInfo.dimensionCount;
  if (n == 0) return QString();
  QString text;
  for (U64 k = 0; k < n && k < 10; ++k) {
    I32 product = 1;
    for (U64 j = k + 1; j < n && j < 10; ++j)
      if (type.ArrayInfo.dimensions[j] != 0)
        product =
            static_cast<I32>(static_cast<U32>(product) * static_cast<U32>(type.ArrayInfo.dimensions[j]));
    const U64 dk = type.ArrayInfo.dimensions[k];
    if (product == 0 || dk == 0) return QString();
    const I64 quotient = static_cast<I32>(index) / product;
    text += QLatin1Char('[') + QString::number(static_cast<U64>(quotient) % dk) + QLatin1Char(']');
  }
  return text;
}

ELF_SYM_HANDLE CSymbol::FindTypeByName(const QString& name) {
  if (name.isEmpty()) return 0;
  const QList<ELF_SYM_HANDLE> types = ELFW_FindSymbolsByName(name, false, false, true, false, true);
  return types.isEmpty() ? 0 : types.first();
}

CSymbol& CSymbol::GetMember(const QString& name) {
  CSymbol* empty = GetEmptySymbol();
  if (name.isEmpty()) return *empty;
  // A reference's members are its referent's (its one child), as the language names them.
  if (m_TypeKind == CSYMBOL_KIND_REFERENCE) {
    CSymbol& referent = GetChild(0, true);
    if (!referent.IsValid() || referent.m_TypeKind == CSYMBOL_KIND_REFERENCE) return *empty;
    return referent.GetMember(name);
  }
  U32 path[kMaxMemberPath];
  for (U32& p : path) p = ~0u;
  {
    QMutexLocker lock(&ELFW_Lock);
    const ELF_SYM_HANDLE type = ELF_GetResolvedType(m_Handle, true);
    const QByteArray utf8 = name.toUtf8();
    if (!type || !ELF_FindMemberByName(type, utf8.constData(), kMaxMemberPath, path, 0)) return *empty;
  }
  CSymbol* node = this;
  for (U32 k = 0; k < kMaxMemberPath && path[k] != ~0u; ++k) {
    node = &node->GetChild(path[k], true);
    if (!node->IsValid()) return *empty;
  }
  return node == this ? *empty : *node;
}

CSymbol& CSymbol::FindBySerial(U32 serial, int depth) {
  CSymbol* empty = GetEmptySymbol();
  if (depth > kMaxSerialDepth) return *empty;
  for (CHILD_MAP* cache : {&m_Children, &m_SubArrays})
    for (auto& [index, child] : *cache)
      if (child->m_Serial == serial) return *child;
  for (CHILD_MAP* cache : {&m_Children, &m_SubArrays})
    for (auto& [index, child] : *cache) {
      CSymbol& found = child->FindBySerial(serial, depth + 1);
      if (found.IsValid()) return found;
    }
  return *empty;
}

CSymbol* CSymbol::GetParent(bool force) const {
  if (!force && HasRootFlag()) return nullptr;
  if (m_ContextParent) return m_ContextParent.get() == this ? nullptr : m_ContextParent.get();
  return m_Parent;
}

const CSymbol* CSymbol::FirstChildOrNext(bool force) const {
  if (!force && HasRootFlag()) return nullptr;
  if (!m_Children.empty()) return m_Children.begin()->second.get();
  if (!m_SubArrays.empty()) return m_SubArrays.begin()->second.get();
  if (!m_Parent) return nullptr;
  for (const CHILD_MAP* cache : {&m_Parent->m_Children, &m_Parent->m_SubArrays}) {
    auto it = cache->find(static_cast<U32>(m_ChildIndex));
    if (it == cache->end() || it->second.get() != this) continue;
    ++it;
    return it == cache->end() ? nullptr : it->second.get();
  }
  return nullptr;
}

const CSymbol* CSymbol::GetRoot() const {
  const CSymbol* node = this;
  for (int guard = 0; guard < kMaxSerialDepth; ++guard) {
    if (node->HasRootFlag()) break;
    const CSymbol* parent = node->GetParent(false);
    if (!parent) break;
    node = parent;
  }
  return node;
}

bool CSymbol::IsBehindPointer() const {
  if (HasRootFlag()) return false;
  const CSymbol* node = GetParent(false);
  for (int guard = 0; node && guard < kMaxSerialDepth; ++guard) {
    if (node->m_TypeKind == CSYMBOL_KIND_POINTER) return true;
    if (node->HasRootFlag()) return false;
    node = node->GetParent(false);
  }
  return false;
}

U32 CSymbol::GetAnonymousIndex() const {
  CSymbol* parent = GetParent(false);
  if (HasRootFlag() || !parent) return 0;
  U32 count = 0;
  for (I32 i = 0; i < m_ChildIndex; ++i) {
    // Siblings not built yet are built: a name must not depend on what a window expanded before.
    const CSymbol* sibling = parent->GetCachedChild(static_cast<U32>(i));
    if (!sibling) sibling = &parent->GetChild(static_cast<U32>(i), true);
    if (!sibling->IsValid() || sibling->m_Name.isEmpty()) ++count;
  }
  return count;
}

bool CSymbol::IsSelectedThrough() const {
  if (m_Name == kInheritedMembers) return true;
  return m_Name.isEmpty() && m_Kind == CSYMBOL_KIND_MEMBER &&
         (m_TypeKind == CSYMBOL_KIND_STRUCT || m_TypeKind == CSYMBOL_KIND_UNION ||
          m_TypeKind == CSYMBOL_KIND_CLASS) &&
         GetParent(false) != nullptr;
}

QString CSymbol::GetName() const {
  if (!m_Name.isEmpty()) return m_Name;
  return QStringLiteral("<<anonymous>_") + QString::number(GetAnonymousIndex()) + QLatin1Char('>');
}

QString CSymbol::GetExpression() const {
  const QString own = GetName();
  // Base-class parts and unnamed members have no C expression of their own: their members are
  // selected from the nearest node above them that has one, however many such levels lie between.
  const CSymbol* base = GetParent(false);
  for (int guard = 0; base && base->IsSelectedThrough() && guard < kMaxSerialDepth; ++guard)
    base = base->GetParent(false);
  if (!base) {
    if (ELFW_FindSymbolsByName(own, true, true, false, false, false).size() > 1) {
      QString scope;
      {
        QMutexLocker lock(&ELFW_Lock);
        scope = ELFW_GetScopeName(m_Handle);
      }
      if (!scope.isEmpty()) return scope + QLatin1String("::") + own;
    }
    return own;
  }
  // Subscripts follow their array, pointer or referenced object without parentheses.
  const I32 k = base->m_TypeKind;
  if ((k == CSYMBOL_KIND_POINTER || k == CSYMBOL_KIND_REFERENCE || k == CSYMBOL_KIND_ARRAY) &&
      own.contains(u'[')) {
    // A reference names its object: the referenced object is written as the reference itself.
    if (k == CSYMBOL_KIND_REFERENCE) return base->GetExpression();
    return base->GetExpression() + own;
  }
  const CSymbol* g = base->GetParent(false);
  if (g && g->m_TypeKind == CSYMBOL_KIND_POINTER)
    return Util_Parenthesize(g->GetExpression()) + QLatin1String("->") + own;
  if (g && g->m_TypeKind == CSYMBOL_KIND_REFERENCE)
    return Util_Parenthesize(g->GetExpression()) + QLatin1Char('.') + own;
  if (k != CSYMBOL_KIND_POINTER) return Util_Parenthesize(base->GetExpression()) + QLatin1Char('.') + own;
  return Util_Parenthesize(base->GetExpression()) + QLatin1String("->") + own;
}

QString CSymbol::GetCachedExpression() {
  if (m_ExpressionText.isEmpty()) m_ExpressionText = GetExpression();
  return m_ExpressionText;
}
