// Symbol names: plain, display, qualified and scope names, with per-handle caches, plus the ordering of
// name matches, the producer check and the byte order of the open program.

#include <QHash>
#include <QMutexLocker>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "debuginfo/type_text.h"
#include "foundation/app.h"

namespace {

// A symbol handle carries this value in its top 12 bits, so code here tests h >> 52 before
// treating a number as a handle.
constexpr U64 kHandleMarker = 0xB23;
// These are DWARF tag numbers in decimal, for example 57 for 0x39, DW_TAG_namespace.
constexpr U16 kTagEnumerator = 40;
constexpr U16 kTagClass = 2, kTagFormalParam = 5, kTagCompileUnit = 17, kTagStruct = 19, kTagInlined = 29,
              kTagNamespace = 57;

struct NAME_CACHES {
  // The program the caches were filled for; a different (or no) program empties them, so that a
  // handle of a closed file can never answer with a stale name.
  const ELF_FILE* File = nullptr;
  QString Path;
  QHash<U64, QString> Names, ParamTexts, ScopeNames;
  // Display names hold for the two name preferences they were made under (bit 0 class prefix, bit 1
  // signature); other preferences empty them.
  QHash<U64, QString> FunctionDisplayNames, SymbolDisplayNames;
  // -1 lies outside the possible settings 0 to 3, so the first DisplayNameTable call records the
  // real ones.
  int DisplayPrefs = -1;
};

// Hands out the one shared instance, emptied first if the program changed. The path is compared as
// well as the pointer because a new file object can be allocated at the address of a freed one.
// Callers must hold ELFW_Lock for as long as they use the reference.
NAME_CACHES& Caches() {
  static NAME_CACHES c;
  const ELFW_STATE& s = ELFW_State();
  if (c.File != s.CurrentFile || c.Path != s.ProgramFilePath) {
    c.Names.clear();
    c.ParamTexts.clear();
    c.ScopeNames.clear();
    c.FunctionDisplayNames.clear();
    c.SymbolDisplayNames.clear();
    c.File = s.CurrentFile;
    c.Path = s.ProgramFilePath;
  }
  return c;
}

// Bit 51, just below the marker, separates the two kinds of handle: 0xB238000000000000 is an ELF
// symbol handle, 0xB230000000000000 is not.
bool IsElfHandle(ELF_SYM_HANDLE h) { return (h >> 52) == kHandleMarker && ((h >> 51) & 1) != 0; }

bool IsPrefOn(I32 id) { return App_GetSysVarValue(id, 1) != 0; }

QString TypeText(ELF_SYM_HANDLE h) {
  const char* text = h ? ELF_GetTypeName(h) : nullptr;
  return text ? QString::fromLatin1(text) : QString();
}

}  // namespace

// Empties the tables even if file and path are unchanged, which Caches() alone would not do.
// DisplayPrefs can stay, since empty tables hold nothing made under other preferences.
void ELFW_ClearSymbolNameCaches() {
  QMutexLocker lock(&ELFW_Lock);
  NAME_CACHES& c = Caches();
  c.Names.clear();
  c.ParamTexts.clear();
  c.ScopeNames.clear();
  c.FunctionDisplayNames.clear();
  c.SymbolDisplayNames.clear();
}

QString ELFW_BuildSymbolName(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  const char* name = ELF_GetSymbolDemangledName(Handle);
  if (!name) return QString();
  // A compile unit with a pseudo file name is named by the source file the line table gives for
  // the start of its address range. Without such a file (~0u) the stored name is kept.
  if (ELFW_GetSymbolTag(Handle) == kTagCompileUnit && ELF_IsPseudoFileName(name)) {
    ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(Handle);
    U32 fileNo = ELFW_GetSrcFileNoAt(range.first);
    if (fileNo != ~0u) return ELFW_GetSrcFilePath(fileNo);
  }
  return QString::fromLatin1(name);
}

QString ELFW_GetSymbolName(ELF_SYM_HANDLE Handle) {
  // Callers such as ELFW_GetQualifiedSymbolName already hold this lock, so ELFW_Lock has to be
  // recursive.
  QMutexLocker lock(&ELFW_Lock);
  if (Handle == 0) return QString();
  NAME_CACHES& c = Caches();
  auto it = c.Names.constFind(Handle);
  // A hit is decided by the key being present, not by the text, so an empty name is also
  // remembered and not built again.
  if (it != c.Names.constEnd()) return *it;
  QString name = ELFW_BuildSymbolName(Handle);
  c.Names.insert(Handle, name);
  return name;
}

QString ELFW_GetFunctionParamText(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  NAME_CACHES& c = Caches();
  auto it = c.ParamTexts.constFind(Handle);
  if (it != c.ParamTexts.constEnd()) return *it;
  QString out;
  if (Handle != 0 && !IsElfHandle(Handle)) {
    U64 count = ELF_GetChildCount(Handle);
    for (U64 i = 0; i < count; ++i) {
      ELF_SYM_HANDLE child = ELF_GetChild(Handle, i);
      if (child == 0 || ELFW_GetSymbolTag(child) != kTagFormalParam) continue;
      QString text = TypeText(child);
      // Skipping before the separator is added avoids stray commas: types int, none, char give
      // "int, char".
      if (text.isEmpty()) continue;
      if (!out.isEmpty()) out += QLatin1String(", ");
      out += text;
    }
  }
  c.ParamTexts.insert(Handle, out);
  return out;
}

namespace {

// With prefs 3, a member read of Temp taking an int becomes "Temp::read(int)"; with prefs 2 and no
// parameters it is "read()". ELF symbols keep their plain name under every setting.
QString BuildFunctionDisplayName(ELF_SYM_HANDLE Handle, int prefs) {
  QString name = ELFW_GetSymbolName(Handle);
  if (Handle == 0 || IsElfHandle(Handle)) return name;
  if (prefs & 1) {
    ELF_SYM_HANDLE aggregate = ELFW_GetEnclosingAggregate(Handle);
    QString prefix = aggregate ? ELFW_GetSymbolName(aggregate) : QString();
    if (!prefix.isEmpty()) name = prefix + QLatin1String("::") + name;
  }
  if (prefs & 2) name += QLatin1Char('(') + ELFW_GetFunctionParamText(Handle) + QLatin1Char(')');
  return name;
}

// Function display names are asked for every function at once (outlines, exports, name lists): each is
// built once per program and preference setting. The function form (ELFW_GetFunctionDisplayName) and the
// form by the symbol's kind (ELFW_GetSymbolDisplayName) are kept apart.
QHash<U64, QString>& DisplayNameTable(bool function, int* prefsOut) {
  NAME_CACHES& c = Caches();
  const int prefs =
      (IsPrefOn(PREF_PREFIX_FUNC_CLASS_NAMES) ? 1 : 0) | (IsPrefOn(PREF_SHOW_FUNC_TYPE_SIGNATURES) ? 2 : 0);
  // The preferences are read again on each call, so a change takes effect at the next request.
  // Both tables go together because the symbol table stores copies of function display names.
  if (prefs != c.DisplayPrefs) {
    c.FunctionDisplayNames.clear();
    c.SymbolDisplayNames.clear();
    c.DisplayPrefs = prefs;
  }
  if (prefsOut) *prefsOut = prefs;
  return function ? c.FunctionDisplayNames : c.SymbolDisplayNames;
}

}  // namespace

QString ELFW_GetFunctionDisplayName(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  if (Handle == 0) return QString();
  int prefs = 0;
  QHash<U64, QString>& names = DisplayNameTable(true, &prefs);
  auto it = names.constFind(Handle);
  if (it != names.constEnd()) return *it;
  QString name = BuildFunctionDisplayName(Handle, prefs);
  names.insert(Handle, name);
  return name;
}

QString ELFW_GetSymbolDisplayName(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  if (Handle == 0) return QString();
  QHash<U64, QString>& names = DisplayNameTable(false, nullptr);
  auto it = names.constFind(Handle);
  if (it != names.constEnd()) return *it;
  // The nested call may empty this table if a preference changed meanwhile. The reference stays
  // valid, but the iterator must not be used after this point.
  QString name = ELFW_IsFunction(Handle) ? ELFW_GetFunctionDisplayName(Handle) : ELFW_GetSymbolName(Handle);
  names.insert(Handle, name);
  return name;
}

QString ELFW_GetBaseClassText(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  QString out;
  if (Handle == 0 || IsElfHandle(Handle)) return out;
  U64 count = ELF_GetBaseClassCount(Handle);
  for (U64 i = 0; i < count; ++i) {
    QString text = TypeText(ELF_GetBaseClass(Handle, i));
    if (text.isEmpty()) continue;
    if (!out.isEmpty()) out += QLatin1String(", ");
    out += text;
  }
  return out;
}

namespace {

bool IsScopedEnumeration(ELF_SYM_HANDLE type) {
  Dwarf_Die die = nullptr;
  // The presence of DW_AT_enum_class decides; its value is not read.
  return ELF_GetHandleDie(type, nullptr, &die) && ELF_HasOwnAttr(die, DW_AT_enum_class);
}

}  // namespace

QString ELFW_ComputeScopeName(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  if (IsElfHandle(Handle)) return ELFW_GetSymbolFileName(Handle);
  if ((Handle >> 52) != kHandleMarker) return QString();
  bool cpp = ELFW_State().SourceLanguage == 2;
  auto isScopeKind = [cpp](U16 tag) {
    return tag == kTagCompileUnit || (cpp && (tag == kTagClass || tag == kTagStruct || tag == kTagNamespace));
  };
  const U16 own = ELFW_GetSymbolTag(Handle);
  // A symbol that is itself a scope kind starts with stop set, so a class at file level gets an
  // empty scope instead of the file's name.
  bool stop = isScopeKind(own);
  QString out;
  // Names are prepended, so ancestors must come innermost first: Temp, io, dev build
  // "dev::io::Temp", and the unit is then left out. A C function directly in /src/a.c gets "a.c".
  for (ELF_SYM_HANDLE ancestor : ELFW_GetScopeAncestors(Handle)) {
    U16 tag = ELFW_GetSymbolTag(ancestor);
    QString name = ELFW_GetSymbolName(ancestor);
    if (tag == kTagCompileUnit) {
      if (stop) continue;
      name = ELFW_GetFileNameOfPath(name);
    }
    // This comes before stop is set, so a symbol whose only namespace is unnamed still gets the
    // file name. An unnamed class or struct does set stop, though it adds no text.
    if (tag == kTagNamespace && name.isEmpty()) continue;
    if (isScopeKind(tag)) stop = true;
    if (name.isEmpty()) continue;
    out = out.isEmpty() ? name : name + QLatin1String("::") + out;
  }
  // An enumerator of a plain enumeration belongs to the enumeration's scope (lib::SHADE_DARK); one of a
  // scoped enumeration is named through it (dev::io::Level::High).
  if (own == kTagEnumerator) {
    const ELF_SYM_HANDLE type = ELF_GetParent(Handle);
    const QString name = type && IsScopedEnumeration(type) ? ELFW_GetSymbolName(type) : QString();
    if (!name.isEmpty()) out = out.isEmpty() ? name : out + QLatin1String("::") + name;
  }
  return out;
}

QString ELFW_GetScopeName(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  if (Handle == 0) return QString();
  NAME_CACHES& c = Caches();
  auto it = c.ScopeNames.constFind(Handle);
  if (it != c.ScopeNames.constEnd()) return *it;
  QString name = ELFW_ComputeScopeName(Handle);
  c.ScopeNames.insert(Handle, name);
  return name;
}

QString ELFW_GetQualifiedSymbolName(ELF_SYM_HANDLE Handle, bool Force) {
  QMutexLocker lock(&ELFW_Lock);
  QString name = ELFW_GetSymbolName(Handle);
  if (name.isEmpty()) return name;
  // Unless forced, a name is qualified only when at least two global or local symbols match it;
  // types and ELF symbols are not counted.
  if (!Force && ELFW_FindSymbolsByName(name, true, true, false, false, false).size() < 2) return name;
  QString scope = ELFW_GetScopeName(Handle);
  return scope.isEmpty() ? name : scope + QLatin1String("::") + name;
}

// Moves ELF symbols to the end in their order and inlined instances to the front in reverse order:
// function A, inlined I1, ELF symbol E, inlined I2 become I2, I1, A, E.
void ELFW_OrderSymbolMatches(QList<ELF_SYM_HANDLE>& List) {
  if (List.size() < 2) return;
  QMutexLocker lock(&ELFW_Lock);
  QList<ELF_SYM_HANDLE> head, tail;
  for (ELF_SYM_HANDLE h : List) {
    if (IsElfHandle(h))
      tail.append(h);
    else if (h != 0 && (h >> 52) == kHandleMarker && ELFW_GetSymbolTag(h) == kTagInlined)
      head.prepend(h);
    else
      head.append(h);
  }
  List = head + tail;
}

// Returns 0 when some producer has GHS as a whole space-separated word, otherwise 1. Matches are
// appended to Out, quoted and comma-separated, after whatever it already holds.
int ELFW_CheckGhsProducer(QString* Out) {
  QStringList producers;
  {
    // The list is copied under the lock so that the loop can run without it.
    QMutexLocker lock(&ELFW_Lock);
    producers = ELFW_State().ProducerList;
  }
  bool any = false;
  for (const QString& producer : producers) {
    if (!producer.split(QLatin1Char(' ')).contains(QLatin1String("GHS"))) continue;
    if (Out) {
      if (any) *Out += QLatin1String(", ");
      *Out += QLatin1Char('\'') + producer + QLatin1Char('\'');
    }
    any = true;
  }
  return any ? 0 : 1;
}

// Returns 0 or 1 as the file reports it, and 2 when no file is open, the file is not in a slot, or
// the reported value is above 1.
int ELFW_GetByteOrder() {
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = ELFW_State().CurrentFile;
  if (!file || !ELF_IsFileInSlot(file)) return 2;
  U8 order = ELF_GetByteOrder(file);
  return order <= 1 ? order : 2;
}
