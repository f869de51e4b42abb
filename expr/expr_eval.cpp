// Evaluation of an expression tree against the target, and the resolution of its names.
#include "expr/expr_eval.h"

#include <QHash>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

#include "core/call_stack.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/type_desc.h"
#include "expr/expr_hooks.h"
#include "expr/expr_operand.h"
#include "expr/expr_token.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/ctype_info.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "target/device.h"

namespace {

constexpr I32 kLastSysVarId = 121;
constexpr int kNoUnitTable = -1;
const I32 kScopeTags[] = {11, 46, 2, 19, 57, 17};
constexpr int kScopeTagCount = 6;
constexpr U16 kTagCompileUnit = 17;
// Macros expand into further macros at most this deep; a longer chain is a loop the name stack missed.
constexpr int kMaxMacroDepth = 64;

U32 CurrentFileClass() {
  const ELF_FILE* file = ELF_GetCurrentFile();
  const U8 c = file ? ELF_GetFileClass(file) : 0;
  return c == 0 ? 1 : c;
}

ELF_SYM_LOC ConstLocation(const QByteArray& bytes) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_CONST;
  std::memcpy(loc.pieces[0].value, bytes.constData(),
              static_cast<size_t>(std::min<qsizetype>(bytes.size(), 8)));
  return loc;
}

// A constant of a base type with its value bytes in the location and as the value.
void SetConstant(CSymbol& value, const QString& name, int baseType, const QByteArray& bytes) {
  const ELF_SYM_LOC loc = ConstLocation(bytes);
  value.SetFromType(name, CTypeDesc(CurrentFileClass(), baseType), loc);
  value.SetLocation(loc);
  value.UpdateValue(bytes.left(8));
}

void SetU64Constant(CSymbol& value, const QString& name, U64 v) {
  SetConstant(value, name, C_BASE_TYPE_ULONGLONG, QByteArray(reinterpret_cast<const char*>(&v), 8));
}

int CountScopes(const QString& name) { return static_cast<int>(name.count(QStringLiteral("::"))); }

// The program counter the probe thread last reported; all ones while it is not valid.
U64 LastKnownPC() { return CDevice::GetInstance()->GetLastKnownPC(); }

// The scope a name is looked up in without a context: the innermost scope at the selected frame's PC.
// The function a frame shows: at an inlined call's entry that may be its caller, not the call at its PC.
ELF_SYM_HANDLE FrameFunction(const CCallFrame& frame) {
  if (frame.Function != 0 && !ELF_IsElfSymbolHandle(frame.Function)) return frame.Function;
  return ELFW_GetFunctionAt(frame.PC, false);
}

ELF_SYM_HANDLE SelectedFrameScope() {
  const CCallFrame& frame = CCallStack::GetInstance()->GetSelectedFrame();
  if (frame.PCStatus != FRAME_STATUS_VALID || frame.PC == ~0ull) return 0;
  return FrameFunction(frame);
}

// Locals are those of the function the selected frame (or the halted core) executes. Returns the address
// whose blocks decide between locals of one name: a caller frame's return address may already lie past the
// block of its call, so its call instruction's byte before it decides.
U64 UpdateLocalScope() {
  CCallStack* stack = CCallStack::GetInstance();
  const CCallFrame& frame = stack->GetSelectedFrame();
  U64 pc = frame.PCStatus == FRAME_STATUS_VALID ? frame.PC : ~0ull;
  const bool caller = pc != ~0ull && stack->GetSelectedIndex() > 0;
  if (frame.PCStatus == FRAME_STATUS_VALID && pc != ~0ull) {
    ELFW_SetScopeFunction(FrameFunction(frame));
    return caller && pc > 0 ? pc - 1 : pc;
  }
  if (pc == ~0ull) pc = LastKnownPC();
  if (pc == ~0ull) return pc;
  ELFW_SetScopePC(pc);
  return caller && pc > 0 ? pc - 1 : pc;
}

// How many lexical blocks enclose a local at addr, or -1 when one of them does not hold addr (the local
// is out of scope there). A block whose ranges cannot be read counts as holding it.
int BlockDepthAt(ELF_SYM_HANDLE local, U64 addr) {
  constexpr U16 kLexicalBlock = 0x0B;
  QMutexLocker lock(&ELFW_Lock);
  int depth = 0;
  for (ELF_SYM_HANDLE p = ELF_GetParent(local); p != 0; p = ELF_GetParent(p)) {
    if (ELFW_GetSymbolTag(p) != kLexicalBlock) break;
    U64 ranges[32];
    const U32 n = std::min<U32>(ELF_GetSymbolAddrRanges(p, 16, ranges), 16);
    bool holds = n == 0;
    for (U32 i = 0; i < n && !holds; ++i) holds = addr >= ranges[2 * i] && addr < ranges[2 * i + 1];
    if (!holds) return -1;
    ++depth;
  }
  return depth;
}

// Locals of one name in several blocks of a function (a loop counter declared in each loop): the one
// whose blocks hold addr, innermost first, as the language's scoping has it; the others after them.
QList<ELF_SYM_HANDLE> OrderByBlocks(const QList<ELF_SYM_HANDLE>& candidates, U64 addr) {
  if (candidates.size() < 2 || addr == ~0ull) return candidates;
  QList<QPair<int, ELF_SYM_HANDLE>> keyed;
  for (ELF_SYM_HANDLE c : candidates) keyed.append({BlockDepthAt(c, addr), c});
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  QList<ELF_SYM_HANDLE> out;
  for (const auto& k : keyed) out.append(k.second);
  return out;
}

// Ids and indexes per text, misses included. Process-wide, GUI thread only.
QHash<U32, QPair<QString, int>>& SysVarIdCache() {
  static QHash<U32, QPair<QString, int>> cache;
  return cache;
}
QHash<U32, QPair<QString, int>>& ScriptConstCache() {
  static QHash<U32, QPair<QString, int>> cache;
  return cache;
}

// The cached answer for a text; the text is compared too, so that two texts of one hash do not mix.
template <typename F>
int CachedLookup(QHash<U32, QPair<QString, int>>& cache, const QString& text, F lookup) {
  const U32 key = Util_HashString(text);
  auto it = cache.constFind(key);
  if (it != cache.constEnd() && it->first == text) return it->second;
  const int id = lookup(text);
  cache.insert(key, {text, id});
  return id;
}

QStringList& MacroStack() {
  static QStringList stack;
  return stack;
}

}  // namespace

// ---- resolvers ----

int Expr_ResolveNumber(CExprOperand& node, bool, const CSrcLoc&) {
  if (node.Value.IsValid()) return 0;
  const QString& text = node.Text;
  if (text.isEmpty()) return -1;
  const QChar c = text.front();
  const bool starts = c.isDigit() || c == u'X' || c == u'x' || (c >= u'A' && c <= u'F') ||
                      (c >= u'a' && c <= u'f') || c == u'.' || c == u',';
  if (!starts) return -1;
  QString copy = text;
  Util_NormalizeNumberText(copy, kNoUnitTable, true);
  int baseType = 0;
  if (Util_IsIntegerText(copy, false))
    baseType = copy.startsWith(u'-') ? C_BASE_TYPE_LONGLONG : C_BASE_TYPE_ULONGLONG;
  else if (Util_IsFloatText(copy))
    baseType = C_BASE_TYPE_FLOAT;
  else
    return -1;
  const QByteArray bytes = Util_TextToValue(copy, CurrentFileClass(), baseType, 0);
  if (bytes.isEmpty()) return -1;
  SetConstant(node.Value, text, baseType, bytes);
  return 0;
}

int Expr_ResolveLocal(CExprOperand& node, bool cpp, const CSrcLoc& context) {
  const U64 scopeAddr = UpdateLocalScope();
  QList<ELF_SYM_HANDLE> candidates = ELFW_FindSymbolsByName(node.Text, false, true, false, false, true);
  candidates = Expr_ChooseByScope(candidates, context);
  if (!context.IsValid()) candidates = OrderByBlocks(candidates, scopeAddr);
  bool found = false;
  if (!candidates.isEmpty()) {
    node.Value.SetFromSymbolHandle(candidates.first(), LastKnownPC(), 0, nullptr);
    found = true;
  } else if (cpp && node.Text != u"this") {
    CExpression member(QStringLiteral("this->") + node.Text);
    member.SetCpp(false);
    if (member.GetStatus() == 0 && member.Evaluate(CSrcLoc()) >= 0 && member.GetResultSymbol().IsValid()) {
      node.Value = member.GetResultSymbol();
      // An operand, as every resolver hands it on: unread, so that this expression reads it as its own
      // (an array that arrives read would not be read again).
      node.Value.UpdateValue(QByteArray());
      found = true;
    }
  }
  if (!found) return -1;
  // A constant (an inlined call's argument the compiler folded in) is this local's value here.
  if (node.Value.EvaluateLocation().count > 0 || node.Value.IsConstant()) return 0;
  // A local without a location here yields to a global of the same name; not to a member of a class,
  // which its plain name does not reach from here (a local `corner` optimised out is no Rect::corner).
  for (ELF_SYM_HANDLE global : ELFW_FindSymbolsByName(node.Text, true, false, false, true, false))
    if (ELFW_GetEnclosingAggregate(global) == 0) return -1;
  return 0;
}

int Expr_ResolveGlobal(CExprOperand& node, bool, const CSrcLoc& context) {
  QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsByName(node.Text, true, false, false, true, true);
  // A member of a class (a constructor named like its class, a method) is reached by its plain name
  // only from inside the class, which the local resolver does through this.
  found.removeIf([](ELF_SYM_HANDLE h) { return ELFW_GetEnclosingAggregate(h) != 0; });
  const QList<ELF_SYM_HANDLE> candidates = Expr_ChooseByScope(found, context);
  if (candidates.isEmpty()) return -1;
  node.Value.SetFromSymbolHandle(candidates.first(), ~0ull, 0, nullptr);
  return 0;
}

int Expr_ResolveTypeName(CExprOperand& node, bool, const CSrcLoc& context) {
  const CTypeDesc type(CurrentFileClass(), node.Text);
  // "struct x", "union x", "enum x": the type of that tag and kind, as the program declares it (an
  // enumeration's size is its own, often one byte, not the core's default). Without a tag any type.
  QString name = node.Text.trimmed();
  QList<I32> tags;
  const struct {
    const char* keyword;
    QList<I32> tags;
  } kTagged[] = {{"struct", {19, 2}}, {"class", {2, 19}}, {"union", {23}}, {"enum", {4}}};
  for (const auto& k : kTagged) {
    const QString keyword = QLatin1String(k.keyword);
    if (name.startsWith(keyword) && name.size() > keyword.size() && name[keyword.size()].isSpace()) {
      name = name.mid(keyword.size()).trimmed();
      tags = k.tags;
      break;
    }
  }
  const bool taggedName = !tags.isEmpty() && type.Declarators.isEmpty();
  if (!taggedName && (!type.Declarators.isEmpty() || type.BaseType != 0)) {
    if (type.TypeText.isEmpty()) return -1;
    node.Value.SetFromType(type.TypeText, type, ELF_SYM_LOC{});
    return 0;
  }
  QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsByName(name, false, false, true, false, true);
  if (taggedName) found = ELFW_FilterSymbolsByTag(found, static_cast<int>(tags.size()), tags.constData());
  const QList<ELF_SYM_HANDLE> candidates = Expr_ChooseByScope(found, context);
  if (candidates.isEmpty()) return -1;
  node.Value.SetFromSymbolHandle(candidates.first(), ~0ull, 0, nullptr);
  return 0;
}

int Expr_ResolveMacro(CExprOperand& node, bool, const CSrcLoc&) {
  const QString replacement = ELFW_GetMacroDefinition(node.Text);
  if (replacement.trimmed().isEmpty()) return -1;
  QStringList& stack = MacroStack();
  if (stack.contains(node.Text) || stack.size() >= kMaxMacroDepth) {
    // A macro that names itself on the way: an empty value, which fails as an unknown operand.
    node.Value.SetFromType(node.Text, CTypeDesc(), ELF_SYM_LOC{});
    return 0;
  }
  stack.append(node.Text);
  CExpression nested(replacement);
  const int rc = nested.GetStatus() == 0 ? nested.Evaluate(CSrcLoc()) : nested.GetStatus();
  stack.removeLast();
  if (rc < 0) return -1;
  node.Value = nested.GetResultSymbol();
  node.Value.SetName(node.Text);
  return 0;
}

int Expr_ResolveSysVar(CExprOperand& node, bool, const CSrcLoc&) {
  if (node.Value.IsValid()) return 0;
  const int id = CachedLookup(SysVarIdCache(), node.Text, [](const QString& text) {
    const APP_HOOKS& hooks = App_GetHooks();
    if (!hooks.GetSysVarName) return -1;
    for (I32 i = 0; i <= kLastSysVarId; ++i)
      if (hooks.GetSysVarName(i) == text) return static_cast<int>(i);
    return -1;
  });
  if (id < 0 || id > kLastSysVarId) return -1;
  const APP_HOOKS& hooks = App_GetHooks();
  I64 value = 0;
  if (!hooks.GetSysVarValue || !hooks.GetSysVarValue(id, &value)) return -1;
  SetU64Constant(node.Value, node.Text, static_cast<U64>(value));
  return 0;
}

int Expr_ResolveScriptConst(CExprOperand& node, bool, const CSrcLoc&) {
  if (node.Value.IsValid()) return 0;
  const EXPR_SERVICE_HOOKS& hooks = Expr_GetServiceHooks();
  if (!hooks.ScriptConstIndexOf || !hooks.GetScriptConstValue) return -1;
  const int index = CachedLookup(ScriptConstCache(), node.Text, hooks.ScriptConstIndexOf);
  I64 value = 0;
  if (index < 0 || !hooks.GetScriptConstValue(index, &value)) return -1;
  SetU64Constant(node.Value, node.Text, static_cast<U64>(value));
  return 0;
}

const EXPR_RESOLVER* Expr_GetResolvers() {
  static const EXPR_RESOLVER kResolvers[EXPR_RESOLVER_COUNT] = {
      Expr_ResolveNumber, Expr_ResolveLocal,  Expr_ResolveGlobal,      Expr_ResolveTypeName,
      Expr_ResolveMacro,  Expr_ResolveSysVar, Expr_ResolveScriptConst,
  };
  return kResolvers;
}

// ---- scopes ----

QString Expr_GetScopeFunctionName(ELF_SYM_HANDLE scope) {
  if (scope == 0) return QString();
  if (ELFW_GetSymbolTag(scope) == kTagCompileUnit) return ELFW_GetFileNameOfPath(ELFW_GetSymbolName(scope));
  // Always qualified: candidates are ranked by how much of this name their own scope covers, and a
  // function with a unique name would otherwise rank its own namespace's variable after all others.
  return ELFW_GetQualifiedSymbolName(scope, true);
}

ELF_SYM_HANDLE Expr_GetScopeAtSrcLoc(const CSrcLoc& loc) {
  QList<ELF_SYM_HANDLE> scopes =
      ELFW_FilterSymbolsByTag(ELFW_GetFunctionsAtSrcLoc(loc), kScopeTagCount, kScopeTags);
  {
    QMutexLocker lock(&ELFW_Lock);
    ELFW_OrderSymbolMatches(scopes);
  }
  return scopes.isEmpty() ? 0 : scopes.first();
}

QList<ELF_SYM_HANDLE> Expr_OrderByScope(const QList<ELF_SYM_HANDLE>& candidates, ELF_SYM_HANDLE scope) {
  if (candidates.size() < 2) return candidates;
  const QString scopeName = Expr_GetScopeFunctionName(scope);
  const int scopeDepth = CountScopes(scopeName);
  constexpr int kLast = 0x7FFFFFFF;
  QList<QPair<int, ELF_SYM_HANDLE>> keyed;
  for (ELF_SYM_HANDLE c : candidates) {
    int key = kLast;
    if (scope != 0) {
      QString own;
      {
        QMutexLocker lock(&ELFW_Lock);
        own = ELFW_GetScopeName(c);
      }
      const int ownDepth = CountScopes(own);
      if (!own.isEmpty() && scopeName.startsWith(own) && scopeDepth >= ownDepth) key = scopeDepth - ownDepth;
    }
    keyed.append({key, c});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<ELF_SYM_HANDLE> out;
  for (const auto& k : keyed) out.append(k.second);
  return out;
}

QList<ELF_SYM_HANDLE> Expr_ChooseByScope(const QList<ELF_SYM_HANDLE>& candidates, const CSrcLoc& context) {
  if (candidates.size() < 2) return candidates;
  const ELF_SYM_HANDLE scope = context.IsValid() ? Expr_GetScopeAtSrcLoc(context) : SelectedFrameScope();
  return Expr_OrderByScope(candidates, scope);
}

// ---- evaluation ----

QString CExpression::GetResultCodeText(int code) {
  switch (code) {
    case EXPR_ERR_SYNTAX:
      return QStringLiteral("syntax error");
    case EXPR_ERR_EVALUATION:
      return QStringLiteral("evaluation error");
    case EXPR_ERR_READOUT:
      return QStringLiteral("data readout error");
    case EXPR_ERR_BUFFER_SIZE:
      return QStringLiteral("invalid data buffer size");
    case EXPR_ERR_UNKNOWN_OPERAND:
      return QStringLiteral("unknown operand");
    default:
      return QStringLiteral("unspecified error");
  }
}

void CExpression::SetErrorText(int code) {
  m_Status = code;
  if (m_ErrorText.isEmpty()) m_ErrorText = GetResultCodeText(code);
}

CSymbol& CExpression::GetResultSymbol() {
  if (m_Tree) return m_Tree->Value;
  CSymbol* empty = CSymbol::GetEmptySymbol();
  *empty = CSymbol();
  return *empty;
}

int CExpression::Evaluate(const CSrcLoc& context) {
  const CExprMemZoneScope zone(m_MemZone);
  m_Context = context;
  if (!m_Tree && m_ErrorPos >= 0) {
    // A text that did not parse: its postfix list is not the text's.
    SetErrorText(EXPR_ERR_SYNTAX);
    return EXPR_ERR_SYNTAX;
  }
  const int built = EnsureResultTree();
  if (built != 0) {
    SetErrorText(built);
    return built;
  }
  // The text of an earlier evaluation's failure belongs to that evaluation.
  m_ErrorText.clear();
  m_ReadRanges.clear();
  m_RegisterLocal = 0;
  m_FixedLocation = 1;
  const int rc = EvaluateNode(m_Tree);
  if (rc != 0) {
    SetErrorText(rc);
    return rc;
  }
  CSymbol& value = m_Tree->Value;
  if (!value.IsValid()) {
    SetErrorText(EXPR_ERR_EVALUATION);
    return EXPR_ERR_EVALUATION;
  }
  const ELF_SYM_HANDLE handle = value.GetHandle();
  if (value.GetLocation().count == 0 && handle != 0 && ELFW_IsInFunctionScope(handle))
    value.SetLocation(value.EvaluateLocation());
  if (handle != 0 && ELFW_IsFunction(handle)) {
    const U64 address = value.GetAddress();
    value.UpdateValue(QByteArray(reinterpret_cast<const char*>(&address), 8));
  } else {
    // A parameter the optimiser made a constant (every call passes the same value) has a value, no place.
    if (value.GetLocation().count == 0 && !value.IsConstant()) {
      SetErrorText(EXPR_ERR_UNKNOWN_OPERAND);
      return EXPR_ERR_UNKNOWN_OPERAND;
    }
    // A local whose value the program no longer holds here (an entry value no call site records): nothing
    // is read, and no read failed.
    if (handle != 0 && ELFW_IsInFunctionScope(handle) && value.IsOptimizedOut()) {
      m_ErrorText = QStringLiteral("<optimized out>");
      return EXPR_ERR_READOUT;
    }
    const U64 size = value.GetSize();
    // A structure is read member by member, whatever its size: no value of its own is read here.
    const I32 kind = value.GetTypeKind();
    const bool aggregate = kind == CSYMBOL_KIND_STRUCT || kind == CSYMBOL_KIND_CLASS;
    if (size >= 1 && size <= 8 && !aggregate) {
      const ELF_SYM_LOC& loc = value.GetLocation();
      const U64 address = ELF_IsSymLocInMemory(loc) && ELF_IsSymLocFrameIndependent(loc)
                              ? loc.pieces[0].address
                              : value.GetAddress();
      if (address != ~0ull) m_ReadRanges.append({address, address + size < address ? 0 : size});
      const QByteArray bytes = value.ReadTargetValue(address, size, m_Extra);
      if (bytes.isEmpty()) {
        SetErrorText(EXPR_ERR_READOUT);
        return EXPR_ERR_READOUT;
      }
      value.UpdateValue(bytes);
    }
  }
  m_ErrorText.clear();
  return static_cast<int>(value.GetValue().isEmpty() ? value.GetConstValue().size()
                                                     : value.GetValue().size());
}

int CExpression::EvaluateNode(CExprOperand* node) {
  if (!node) return EXPR_ERR_UNSPECIFIED;
  // Depth-first, children before their node, without recursion: parse time bounds the depth, but a
  // deep tree must not cost stack either way.
  std::vector<std::pair<CExprOperand*, bool>> todo{{node, false}};
  while (!todo.empty()) {
    auto [n, childrenDone] = todo.back();
    todo.pop_back();
    if (!childrenDone) {
      todo.push_back({n, true});
      if (n->Right) todo.push_back({n->Right, false});
      if (n->Left) todo.push_back({n->Left, false});
      continue;
    }
    const int rc = (n->Left || n->Right) ? EvaluateOperator(n) : EvaluateLeaf(n);
    if (rc != 0) return rc;
  }
  return 0;
}

int CExpression::EvaluateLeaf(CExprOperand* node) {
  if (node->Text.isEmpty()) return EXPR_ERR_EVALUATION;
  CExprOperand scratch(node->Text);
  const EXPR_RESOLVER* resolvers = Expr_GetResolvers();
  bool resolved = false;
  for (int i = 0; i < EXPR_RESOLVER_COUNT && !resolved; ++i)
    resolved = resolvers[i](scratch, m_IsCpp != 0, m_Context) == 0;
  if (!resolved) {
    node->Value.SetFromType(node->Text, CTypeDesc(), ELF_SYM_LOC{});
    return 0;
  }
  node->Value = scratch.Value;
  const CSymbol* root = node->Value.GetRoot();
  const bool local = root && (root->GetRawName() == u"this" ||
                              (root->GetHandle() != 0 && ELFW_IsInFunctionScope(root->GetHandle())));
  const ELF_SYM_HANDLE handle = node->Value.GetHandle();
  if (local && !(handle != 0 && ELFW_IsFunction(handle)) && ELF_IsSymLocInRegister(node->Value.GetLocation()))
    m_RegisterLocal = 1;
  return 0;
}

int CExpression::EvaluateOperator(CExprOperand* node) {
  CExprToken token(node->Text);
  token.Extra = m_Extra;
  CSymbol left, right, result;
  if (node->Left) left = node->Left->Value;
  if (node->Right) right = node->Right->Value;
  const int rc = token.Evaluate(left, right, result);
  if (!token.FixedLocation) m_FixedLocation = 0;
  m_ReadRanges += token.ReadRanges;
  if (rc == 0) {
    node->Value = result;
    return 0;
  }
  node->Value = CSymbol();
  m_ErrorText = token.GetErrorText(rc, left, right);
  switch (rc) {
    case -2:
    case -3:
    case -4:
      return EXPR_ERR_EVALUATION;
    case -5:
      return EXPR_ERR_READOUT;
    default:
      return EXPR_ERR_UNSPECIFIED;
  }
}
