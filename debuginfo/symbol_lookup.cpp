// Symbol lookup by name, by address and by text, and the tag and scope-name filters.

#include "debuginfo/symbol_lookup.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#include "debuginfo/addr_walks.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_store.h"
#include "foundation/text_utils.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

void EnsureNameIndex(const QList<U64>& list, QMultiHash<U64, U64>& index) {
  if (index.isEmpty() && !list.isEmpty()) ELFW_BuildNameIndex(list, index);
}

// Matches of one index under the hash of a name, in list order.
QList<ELF_SYM_HANDLE> Lookup(const QMultiHash<U64, U64>& index, U32 hash) {
  QList<ELF_SYM_HANDLE> out;
  for (auto it = index.constFind(hash); it != index.constEnd() && it.key() == hash; ++it)
    out.append(it.value());
  return out;
}

// Inlined instances first, other DWARF symbols next, ELF symbols last; stable inside each group.
void OrderMatches(QList<ELF_SYM_HANDLE>& list) {
  auto rank = [](ELF_SYM_HANDLE h) {
    if (ELF_IsElfSymbolHandle(h)) return 2;
    return ELFW_GetSymbolTag(h) == 29 ? 0 : 1;
  };
  std::stable_sort(list.begin(), list.end(),
                   [&](ELF_SYM_HANDLE a, ELF_SYM_HANDLE b) { return rank(a) < rank(b); });
}

bool ElfTypeMatches(U16 elfType, I32 tag) {
  if (elfType == 2 || elfType == 13) return tag == 46 || tag == 29;
  if (elfType == 1) return tag == 5 || tag == 13 || tag == 39 || tag == 52;
  return false;
}

// "file:line" or "file:line:column" with a known file and a line that has code.
bool ParseSrcLocText(const QString& text, CSrcLoc& out) {
  static const QRegularExpression re(QStringLiteral("^(.+?):(\\d+)(?::(\\d+))?$"));
  QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) return false;
  bool ok = false;
  U32 line = m.captured(2).toUInt(&ok);
  if (!ok || line == 0) return false;
  U32 file = ELFW_GetSrcFileNo(m.captured(1));
  if (!ELFW_IsKnownSrcFileNo(file)) return false;
  out = CSrcLoc();
  out.FileNo = file;
  out.Line = line;
  if (!m.captured(3).isEmpty()) out.Column = m.captured(3).toUInt();
  return out.IsValid();
}

// The name the linker knows a symbol by: an ELF symbol's own name, or the linkage name a debugging entry
// carries or inherits from its declaration or abstract origin; empty when it has none.
QByteArray LinkageName(ELF_SYM_HANDLE h) {
  if (ELF_IsElfSymbolHandle(h)) {
    const char* raw = ELF_GetSymbolRawName(h);
    return raw ? QByteArray(raw) : QByteArray();
  }
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  if (!ELF_GetHandleDie(h, &file, &die) || !ELF_IsFileReady(file)) return {};
  for (U16 code : {U16(DW_AT_linkage_name), U16(DW_AT_MIPS_linkage_name)}) {
    Dwarf_Attribute attr = ELF_FindAttr(die, code, nullptr, 0);
    if (!attr) continue;
    char* text = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_formstring(attr, &text, &error);
    if (res == DW_DLV_ERROR) dwarf_dealloc_error(file->dwarf.debug, error);
    ELF_ReleaseAttr(attr);
    if (res == DW_DLV_OK && text) return QByteArray(text);
  }
  return {};
}

// Where the last "::" of a name ends, outside template arguments and parameter lists; -1 without one.
qsizetype AfterLastScope(const QString& name) {
  qsizetype cut = -1;
  for (qsizetype i = 0, depth = 0; i + 1 < name.size(); ++i) {
    const QChar c = name[i];
    if (c == QLatin1Char('<') || c == QLatin1Char('(')) ++depth;
    if ((c == QLatin1Char('>') || c == QLatin1Char(')')) && depth > 0) --depth;
    if (depth == 0 && c == QLatin1Char(':') && name[i + 1] == QLatin1Char(':')) cut = i + 2;
  }
  return cut;
}

// A mangled name ("_Z6crunchi") finds what its demangled name finds, narrowed to the symbols the linker
// knows by exactly that name: one overload, one class's member.
QList<ELF_SYM_HANDLE> FindMangled(const QString& Name, bool Globals, bool Elf) {
  if (!Name.startsWith(QLatin1String("_Z"))) return {};
  const QByteArray mangled = Name.toUtf8();
  const char* plain = ELF_DemangleName(mangled.constData());
  if (!plain || mangled == plain) return {};
  const QString qualified = QString::fromUtf8(plain);
  // Debugging entries are named without their scope ("read" of dev::io::Temp::read).
  const qsizetype cut = AfterLastScope(qualified);
  QList<ELF_SYM_HANDLE> candidates = ELFW_FindSymbolsByName(qualified, Globals, false, false, Elf, false);
  if (cut > 0) candidates += ELFW_FindSymbolsByName(qualified.mid(cut), Globals, false, false, false, false);
  QList<ELF_SYM_HANDLE> out;
  for (ELF_SYM_HANDLE h : candidates)
    if (!out.contains(h) && LinkageName(h) == mangled) out.append(h);
  return out;
}

// A parameter list as the demangler spells it ("(int, int)"), whatever blanks a user typed: blanks
// only between two word characters, "unsigned  int" and "int,int" read as they are meant.
QString NormalParameters(const QString& text) {
  QString out;
  const QString simple = text.simplified();
  for (qsizetype i = 0; i < simple.size(); ++i) {
    const QChar c = simple[i];
    if (c == QLatin1Char(' ')) {
      const bool word = i > 0 && i + 1 < simple.size() &&
                        (simple[i - 1].isLetterOrNumber() || simple[i - 1] == QLatin1Char('_')) &&
                        (simple[i + 1].isLetterOrNumber() || simple[i + 1] == QLatin1Char('_'));
      if (word) out += c;
      continue;
    }
    out += c;
  }
  return out == QLatin1String("(void)") ? QStringLiteral("()") : out;
}

// A parameter list as the demangler writes it: normalised, and a parameter's leading const or volatile
// after the type it qualifies ("(const Vec&)" is "(Vec const&)").
QString CanonicalParameters(const QString& text) {
  const QString normal = NormalParameters(text);
  if (normal.size() < 2) return normal;
  QStringList parameters;
  QString current;
  for (qsizetype i = 1, depth = 0; i + 1 < normal.size(); ++i) {
    const QChar c = normal[i];
    if (c == QLatin1Char('<') || c == QLatin1Char('(')) ++depth;
    if ((c == QLatin1Char('>') || c == QLatin1Char(')')) && depth > 0) --depth;
    if (c == QLatin1Char(',') && depth == 0) {
      parameters.append(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (!normal.mid(1, normal.size() - 2).isEmpty()) parameters.append(current);
  for (QString& p : parameters) {
    QStringList moved;
    for (bool again = true; again;) {
      again = false;
      for (const char* word : {"const ", "volatile "}) {
        if (p.startsWith(QLatin1String(word))) {
          moved.append(QString::fromLatin1(word).trimmed());
          p = p.mid(static_cast<qsizetype>(std::strlen(word)));
          again = true;
        }
      }
    }
    if (moved.isEmpty()) continue;
    qsizetype at = p.indexOf(QRegularExpression(QStringLiteral("[*&]")));
    if (at < 0) at = p.size();
    p = p.left(at) + QLatin1Char(' ') + moved.join(QLatin1Char(' ')) + p.mid(at);
  }
  return NormalParameters(QLatin1Char('(') + parameters.join(QLatin1Char(',')) + QLatin1Char(')'));
}

// The parameter list of a symbol's linkage name ("(int)" of _Z6crunchi), normalised; empty without one.
QString LinkageParameters(ELF_SYM_HANDLE h) {
  const QByteArray mangled = LinkageName(h);
  if (!mangled.startsWith("_Z")) return {};
  const char* full = ELF_DemangleWithParameters(mangled.constData());
  if (!full) return {};
  const QString text = QString::fromUtf8(full);
  // The list that closes the name, after the last "::" (a member of a class template has others).
  const qsizetype from = std::max<qsizetype>(AfterLastScope(text), 0);
  const qsizetype open = text.indexOf(QLatin1Char('('), from);
  return open < 0 ? QString() : NormalParameters(text.mid(open));
}

// "lib::mix", "dev::io::Temp::read": the debugging entries of the last part whose scopes are the others
// (debugging entries carry their own name only). A last part with a parameter list is FindWithParameters'.
QList<ELF_SYM_HANDLE> FindQualified(const QString& Name, bool Globals, bool Locals, bool Types) {
  const qsizetype cut = AfterLastScope(Name);
  if (cut <= 2 || cut >= Name.size() || Name.endsWith(QLatin1Char(')'))) return {};
  if (Name.indexOf(QLatin1Char('('), cut) >= 0 && !Name.mid(cut).startsWith(QLatin1String("operator")))
    return {};
  QList<ELF_SYM_HANDLE> out;
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(Name.mid(cut), Globals, Locals, Types, false, false))
    if (!out.contains(h) && ELFW_GetScopeName(h) == Name.left(cut - 2)) out.append(h);
  return out;
}

// "crunch(int)", "lib::mix(int, int)", "ns::S::get() const": the functions of that name whose parameters
// (and qualifiers of a member) are those listed, a parameter's "const T" read as the demangler writes it,
// "T const". A function without a linkage name (C) has one definition of its name and takes any list. A list
// without qualifiers also finds a const member of that list when no function has the list as it is.
QList<ELF_SYM_HANDLE> FindWithParameters(const QString& Name, bool Globals, bool Locals, bool Elf) {
  static const QRegularExpression qualified(QStringLiteral("^(.*\\))\\s*((?:const|volatile|&|\\s)*)$"));
  const QRegularExpressionMatch q = qualified.match(Name.trimmed());
  if (!q.hasMatch()) return {};
  const QString list = q.captured(1);
  qsizetype open = -1;
  for (qsizetype i = list.size() - 1, depth = 0; i >= 0 && open < 0; --i) {
    if (list[i] == QLatin1Char(')')) ++depth;
    if (list[i] == QLatin1Char('(') && --depth == 0) open = i;
  }
  const QString base = open > 0 ? list.left(open).trimmed() : QString();
  if (base.isEmpty() || base.endsWith(QLatin1String("operator"))) return {};
  const QString qualifiers = NormalParameters(q.captured(2));
  const QString wanted = CanonicalParameters(list.mid(open)) + qualifiers;
  // The debugging entries and the symbol table apart: a match in the one would keep the other from being
  // asked.
  QList<ELF_SYM_HANDLE> candidates = ELFW_FindSymbolsByName(base, Globals, Locals, false, false, false);
  if (Elf) candidates += ELFW_FindSymbolsByName(base, false, false, false, true, false);
  QList<ELF_SYM_HANDLE> out;
  for (int pass = 0; pass < 2 && out.isEmpty(); ++pass) {
    if (pass == 1 && !qualifiers.isEmpty()) break;
    for (ELF_SYM_HANDLE h : candidates) {
      if (out.contains(h) || !ELFW_IsFunction(h)) continue;
      QString parameters = LinkageParameters(h);
      if (pass == 1) parameters = parameters.left(parameters.lastIndexOf(QLatin1Char(')')) + 1);
      if (parameters.isEmpty() ? LinkageName(h).isEmpty() : parameters == wanted) out.append(h);
    }
  }
  return out;
}

// "main::{lambda(int)#1}::operator()(int) const": a function named as the demangler writes its linkage name
// in full. A lambda's class has no name in the debugging entries, so its scope cannot be matched part by
// part: the functions of the last part's name whose linkage name demangles to the name given.
QList<ELF_SYM_HANDLE> FindDemangled(const QString& Name, bool Globals, bool Elf) {
  const QString text = Name.trimmed();
  const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
  if (close < 0) return {};
  qsizetype open = -1;
  for (qsizetype i = close, depth = 0; i >= 0 && open < 0; --i) {
    if (text[i] == QLatin1Char(')')) ++depth;
    if (text[i] == QLatin1Char('(') && --depth == 0) open = i;
  }
  const QString base = open > 0 ? text.left(open) : QString();
  const qsizetype cut = AfterLastScope(base);
  if (cut <= 2 || cut >= base.size()) return {};
  const QString wanted = NormalParameters(text);
  QList<ELF_SYM_HANDLE> out;
  if (Elf) {
    // The symbol table's names are indexed demangled without parameters, which drops those of an enclosing
    // function ("step(int)::{lambda(int)#1}" reads "step::{lambda(int)#1}"): the full names are indexed
    // apart.
    ELFW_LOOKUP_STATE& l = ELFW_Lookup();
    if (!l.ElfFullNamesKnown) {
      l.ElfFullNamesKnown = true;
      for (U64 h : ELFW_State().ElfSymbolList) {
        const char* raw = ELF_GetSymbolRawName(h);
        const char* full = raw && raw[0] == '_' && raw[1] == 'Z' ? ELF_DemangleWithParameters(raw) : nullptr;
        if (full) l.ElfFullNames.insert(Util_HashString(NormalParameters(QString::fromUtf8(full))), h);
      }
    }
    for (ELF_SYM_HANDLE h : l.ElfFullNames.values(Util_HashString(wanted))) {
      const char* full = ELF_DemangleWithParameters(ELF_GetSymbolRawName(h));
      if (full && NormalParameters(QString::fromUtf8(full)) == wanted && !out.contains(h)) out.append(h);
    }
  }
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(base.mid(cut), Globals, false, false, false, false)) {
    if (out.contains(h) || !ELFW_IsFunction(h)) continue;
    const QByteArray mangled = LinkageName(h);
    const char* full = mangled.startsWith("_Z") ? ELF_DemangleWithParameters(mangled.constData()) : nullptr;
    if (full && NormalParameters(QString::fromUtf8(full)) == wanted) out.append(h);
  }
  return out;
}

}  // namespace

QString ELFW_PlainSymbolName(ELF_SYM_HANDLE Handle) {
  const char* raw = ELF_GetSymbolRawName(Handle);
  if (!raw) return QString();
  const char* name = ELF_DemangleName(raw);
  return QString::fromUtf8(name ? name : raw);
}

QList<ELF_SYM_HANDLE> ELFW_FindLocalsByName(const QString& Name) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_LOOKUP_STATE& l = ELFW_Lookup();
  if (Name == QLatin1String("this")) {
    ELF_SYM_HANDLE p = ELFW_GetObjectPointer(l.ScopeFunction);
    // An instance of an abstract function (inlined or not) names the abstract object pointer; its own
    // parameter made from that one is the one with a location here.
    if (p != 0)
      for (U64 local : ELFW_State().LocalsList)
        if (local != p && ELFW_GetInlinedOrigin(local) == p) return {local};
    if (p != 0) return {p};
  }
  EnsureNameIndex(ELFW_State().LocalsList, l.LocalNames);
  return Lookup(l.LocalNames, Util_HashString(Name));
}

QList<ELF_SYM_HANDLE> ELFW_FindSymbolsByName(const QString& Name, bool Globals, bool Locals, bool Types,
                                             bool Elf, bool Order) {
  QMutexLocker lock(&ELFW_Lock);
  if (Name.isEmpty()) return {};
  ELFW_STATE& s = ELFW_State();
  ELFW_LOOKUP_STATE& l = ELFW_Lookup();
  U32 hash = Util_HashString(Name);
  QList<ELF_SYM_HANDLE> out;
  if (Locals) out += ELFW_FindLocalsByName(Name);
  if (Globals) {
    ELFW_EnsureTables(ELFW_TABLE_FUNCTIONS);
    EnsureNameIndex(s.GlobalSymbolList, l.GlobalNames);
    out += Lookup(l.GlobalNames, hash);
  }
  if (Types) {
    EnsureNameIndex(s.TypeList, l.TypeNames);
    out += Lookup(l.TypeNames, hash);
  }
  if (Elf) {
    EnsureNameIndex(s.ElfSymbolList, l.ElfNames);
    out += Lookup(l.ElfNames, hash);
  }
  // The indexes hold demangled names only, and the debugging entries their last part without parameters.
  if (out.isEmpty() && (Globals || Elf)) out = FindMangled(Name, Globals, Elf);
  if (out.isEmpty() && (Globals || Locals || Types)) out = FindQualified(Name, Globals, Locals, Types);
  if (out.isEmpty() && (Globals || Locals || Elf)) {
    out = FindWithParameters(Name, Globals, Locals, Elf);
    if (out.isEmpty() && (Globals || Elf)) out = FindDemangled(Name, Globals, Elf);
  } else if (Globals && Elf && Name.contains(QLatin1Char('('))) {
    // The symbol table knows a C++ function by its demangled name with the parameter list: the debugging
    // entries of that overload answer too.
    for (ELF_SYM_HANDLE h : FindWithParameters(Name, Globals, Locals, false))
      if (!out.contains(h)) out.append(h);
  }
  if (Order) OrderMatches(out);
  return out;
}

ELF_SYM_HANDLE ELFW_GetObjectPointer(ELF_SYM_HANDLE Function) {
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  if (Function == 0 || !ELF_GetHandleDie(Function, &file, &die) || !ELF_IsFileReady(file)) return 0;
  Dwarf_Die p = ELF_GetAttrDie(die, 100);
  return p ? ELF_MakeDieHandle(file, p) : 0;
}

QList<ELF_SYM_HANDLE> ELFW_FindSymbolsAtAddr(U64 Addr, bool Globals, bool Locals, bool Elf) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  ELFW_LOOKUP_STATE& l = ELFW_Lookup();
  QList<ELF_SYM_HANDLE> out;
  if (Locals) {
    if (l.LocalAddrs.isEmpty() && !s.LocalsList.isEmpty()) ELFW_BuildAddrIndex(s.LocalsList, l.LocalAddrs);
    U64 h = l.LocalAddrs.value(Addr, 0);
    if (h != 0) out.append(h);
  }
  if (Globals) {
    ELFW_EnsureTables(ELFW_TABLE_FUNCTIONS);
    if (l.GlobalAddrs.isEmpty() && !s.GlobalSymbolList.isEmpty())
      ELFW_BuildAddrIndex(s.GlobalSymbolList, l.GlobalAddrs);
    auto it = l.GlobalAddrs.constFind(Addr);
    if (it != l.GlobalAddrs.constEnd()) out.append(it.value());
  }
  if (Elf) {
    if (s.ElfSymbolsByAddr.isEmpty() && !s.ElfSymbolList.isEmpty()) {
      QHash<U64, U64> byAddr;
      ELFW_BuildAddrIndex(s.ElfSymbolList, byAddr);
      for (auto it = byAddr.constBegin(); it != byAddr.constEnd(); ++it)
        s.ElfSymbolsByAddr.insert(it.key(), it.value());
    }
    out += s.ElfSymbolsByAddr.values(Addr);
  }
  OrderMatches(out);
  return out;
}

ELF_SYM_HANDLE ELFW_GetElfSymbolAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  const QMultiHash<U64, U64>& m = ELFW_State().ElfSymbolsByAddr;
  auto it = m.constFind(Addr);
  return it == m.constEnd() ? 0 : it.value();
}

U64 ELFW_GetNextElfSymbolAddr(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  const QList<U64>& addrs = ELFW_State().ElfSymbolAddrList;  // the addresses of ElfSymbolsByAddr, ascending
  const auto it = std::lower_bound(addrs.begin(), addrs.end(), Addr);
  return it == addrs.end() ? ~0ull : *it;
}

QList<ELF_SYM_HANDLE> ELFW_FilterSymbolsByTag(const QList<ELF_SYM_HANDLE>& List, int TagCount,
                                              const I32* Tags) {
  QMutexLocker lock(&ELFW_Lock);
  if (TagCount <= 0 || !Tags) return List;
  QList<ELF_SYM_HANDLE> out;
  for (int t = 0; t < TagCount; ++t) {
    for (ELF_SYM_HANDLE h : List) {
      if (h == 0) continue;
      U16 tag = ELF_GetSymbolTag(h);
      bool match = ELF_IsElfSymbolHandle(h) ? ElfTypeMatches(tag, Tags[t]) : tag == Tags[t];
      if (match) out.append(h);
    }
  }
  return out;
}

QList<ELF_SYM_HANDLE> ELFW_FilterSymbolsByScopeName(const QList<ELF_SYM_HANDLE>& List, ELF_SYM_HANDLE Scope) {
  QMutexLocker lock(&ELFW_Lock);
  if (Scope == 0) return List;
  QString scopeName = ELFW_PlainSymbolName(Scope);
  QList<ELF_SYM_HANDLE> out;
  for (ELF_SYM_HANDLE h : List) {
    for (ELF_SYM_HANDLE a : ELFW_GetAncestors(h)) {
      if (ELFW_PlainSymbolName(a) == scopeName) {
        out.append(h);
        break;
      }
    }
  }
  return out;
}

ELFW_ADDR_RANGE ELFW_ResolveAddrText(const QString& Text, int* Status) {
  QMutexLocker lock(&ELFW_Lock);
  if (Status) *Status = -1;
  bool isNumber = false;
  U64 number = Text.toULongLong(&isNumber, 16);
  QList<ELF_SYM_HANDLE> matches = ELFW_FindSymbolsByName(Text, true, true, false, true, true);
  // A name made only of hexadecimal digits (add, face) is a number only when no symbol has it.
  if (isNumber && matches.isEmpty()) {
    if (Status) *Status = 0;
    return ELFW_ADDR_RANGE(number, 0);
  }
  for (ELF_SYM_HANDLE h : matches) {
    U64 a = ELFW_GetSymbolAddr(h, false);
    if (a == kAllOnes) continue;
    U64 size = ELFW_GetSymbolSize(h);
    if (a + size < a) size = 0;
    if (Status) *Status = 2;
    return ELFW_ADDR_RANGE(a, size);
  }
  for (ELF_SYM_HANDLE h : matches) {
    CSrcLoc decl = ELFW_GetSymbolDeclLoc(h);
    if (!decl.IsValid() || !ELFW_SrcLocHasCode(decl)) continue;
    if (Status) *Status = 3;
    return ELFW_ADDR_RANGE(ELFW_GetSrcLocAddr(decl), 0);
  }
  if (isNumber) {
    // Symbols of that name exist but none has an address or code: the text is the number after all.
    if (Status) *Status = 0;
    return ELFW_ADDR_RANGE(number, 0);
  }
  CSrcLoc loc;
  if (!ParseSrcLocText(Text, loc) || !ELFW_SrcLocHasCode(loc)) return ELFW_ADDR_RANGE(0, 0);
  if (Status) *Status = 1;
  return ELFW_ADDR_RANGE(ELFW_GetSrcLocAddr(loc), 0);
}

U64 ELFW_ResolveAddr(const QString& Text) {
  QMutexLocker lock(&ELFW_Lock);
  int status = -1;
  ELFW_ADDR_RANGE r = ELFW_ResolveAddrText(Text, &status);
  return status < 0 ? kAllOnes : r.first;
}
