/*
 * Turns a type text such as "const char*" into a filled descriptor and answers questions about it.
 * The constructors ask LookupCache first; on a miss the text is brought to a canonical spelling,
 * and ParseDeclaration splits it into tokens, picks out qualifiers, storage word and declarators,
 * and reduces the rest to a name and a base type code. Sizes of base types come from
 * Core::GetCTypeInfo, asked with the descriptor's context. The Is queries, GetDwarfTag and
 * GetTargetType then work from the stored declarators, base type and names.
 */
#include "debuginfo/type_desc.h"

#include <QHash>
#include <QRegularExpression>
#include <QtDebug>

#include "debuginfo/elfw.h"
#include "foundation/text_utils.h"

namespace {

struct NAME_ALTERNATIVE {
  const char* alternative;
  const char* canonical;
};

// Longer spellings come before the shorter ones they contain; the first row that matches is applied.
const NAME_ALTERNATIVE kAlternatives[] = {
    {"unsigned long long int", "unsigned long long"},
    {"long long unsigned int", "unsigned long long"},
    {"long ulong", "unsigned long long"},
    {"ullong", "unsigned long long"},
    {"unsigned long int", "unsigned long"},
    {"long unsigned int", "unsigned long"},
    {"long uint", "unsigned long"},
    {"ulong", "unsigned long"},
    {"uint", "unsigned int"},
    {"unsigned short int", "unsigned short"},
    {"short unsigned int", "unsigned short"},
    {"ushort", "unsigned short"},
    {"uchar", "unsigned char"},
    {"signed long long int", "long long"},
    {"long long int", "long long"},
    {"signed long long", "long long"},
    {"long long signed int", "long long"},
    {"signed llong", "long long"},
    {"llong", "long long"},
    {"long int", "long"},
    {"signed long int", "long"},
    {"signed long", "long"},
    {"long signed int", "long"},
    {"signed int", "int"},
    {"signed short", "short"},
    {"short int", "short"},
    {"short signed int", "short"},
    {"signed short int", "short"},
    {"signed char", "char"},
};

// The position is the base type code, and ParseBaseType returns the same numbers: "int" is 5,
// "bool" is 14. Reordering one table without the other would give a descriptor built from a code a
// different meaning from one built from text.
const char* const kCanonicalNames[] = {
    "void",         "char",        "unsigned char", "short",     "unsigned short",     "int",
    "unsigned int", "long",        "unsigned long", "long long", "unsigned long long", "float",
    "double",       "long double", "bool"};

const char* const kQualifierWords[] = {"const", "volatile", "restrict", "_Atomic"};
const char* const kStorageWords[] = {"static", "register", "auto", "extern", "mutable"};

// Stands for "no ready program file". The cache starts with it, so lookups made before a file is
// loaded do not clear anything.
constexpr I64 kNoFileClock = 0x10000;

// Both maps hold answers for one load of one program, the one stamped in loadClock.
struct TYPE_DESC_CACHE {
  I64 loadClock = kNoFileClock;
  QHash<QString, CTypeDesc> byText;  // keyed by the whole text: equal hashes alone do not make equal types
  QHash<U64, CTypeDesc> byCode;
};

// A function-local static is built on first use, so a descriptor constructed during another file's
// static initialization still finds a working cache.
TYPE_DESC_CACHE& Cache() {
  static TYPE_DESC_CACHE cache;
  return cache;
}

CTypeDesc::TOKENIZER g_tokenizer = nullptr;

// Blanks, digits and angle brackets continue a run but cannot start one. "unsigned int *p"
// therefore gives the tokens "unsigned int", "*" and "p", and "list<int>" stays in one piece.
bool IsRunStart(QChar c) { return c.isLetter() || c == u'_' || c == u'~'; }
bool IsRunChar(QChar c) {
  return c.isLetterOrNumber() || c == u'_' || c == u'<' || c == u'>' || c == u'~' || c == u' ' || c == u'\t';
}

QStringList DefaultTokenize(const QString& text) {
  // The first entry that matches wins, so a longer operator must stand before its own prefixes:
  // "<<=" before "<<" before "<".
  static const char* const kOperators[] = {"<<=", ">>=", "->", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
                                           "++",  "--",  "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "::",
                                           "+",   "-",   "*",  "/",  "%",  "!",  "^",  "|",  "&",  "=",  "?",
                                           ":",   ",",   ".",  "(",  ")",  "[",  "]",  "`",  "<",  ">"};
  QStringList tokens;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const QChar c = text[i];
    if (c == u' ' || c == u'\t') {
      ++i;
      continue;
    }
    if (IsRunStart(c)) {
      qsizetype j = i;
      while (j < n && IsRunChar(text[j])) ++j;
      tokens << text.mid(i, j - i).trimmed();
      i = j;
      continue;
    }
    // Letters and dots belong to a number, so "0x10" and "1.5f" are one token each.
    if (c.isDigit()) {
      qsizetype j = i;
      while (j < n && (text[j].isLetterOrNumber() || text[j] == u'.')) ++j;
      tokens << text.mid(i, j - i);
      i = j;
      continue;
    }
    bool matched = false;
    for (const char* op : kOperators) {
      const QLatin1StringView view(op);
      if (QStringView(text).mid(i).startsWith(view)) {
        tokens << QString(view);
        i += view.size();
        matched = true;
        break;
      }
    }
    if (!matched) break;  // the evaluator stops at the first character it has no token for
  }
  return tokens;
}

// The words of the tokens: an identifier run such as "const unsigned int" holds several.
QStringList Words(const QStringList& tokens) {
  QStringList words;
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  for (const QString& t : tokens) words << t.split(blanks, Qt::SkipEmptyParts);
  return words;
}

// Removes a keyword only where it stands as a whole word, so "constraint" or "automobile" keep their text.
QString RemoveWord(QString text, const char* word) {
  const QRegularExpression re(
      QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(QLatin1String(word))));
  // simplified() closes the gap left behind: "unsigned const int" becomes "unsigned int" with one
  // blank, which the suffix comparison in ParseBaseType needs.
  text.remove(re);
  return text.simplified();
}

bool ContainsWord(const QString& text, const char* word) {
  const QRegularExpression re(
      QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(QLatin1String(word))));
  return re.match(text).hasMatch();
}

// Accepts "struct node" but not "structure": the character after the word must not continue an
// identifier. The size test comes first because there is no such character when the text ends with
// the word.
bool StartsWithWord(const QString& text, const char* word) {
  const QLatin1StringView w(word);
  if (!text.startsWith(w)) return false;
  return text.size() == w.size() || !(text[w.size()].isLetterOrNumber() || text[w.size()] == u'_');
}

bool QueryCore(U32 context, U32 code, CORE_CTYPE_INFO* info) {
  *info = CORE_CTYPE_INFO{};
  return Core::GetCTypeInfo(context, code, info) == 0;
}

}  // namespace

CTypeDesc::CTypeDesc() = default;

CTypeDesc::CTypeDesc(ELF_SYM_HANDLE context, const QString& text) {
  const U64 key = Util_HashString(text);
  // The pointer leads into the hash table and may dangle after the next insert or clear, so the
  // descriptor is copied out at once.
  if (const CTypeDesc* cached = LookupCache(key, &text)) {
    *this = *cached;
    return;
  }
  // ParseDeclaration asks for sizes in this context, and ComputeSize gives 0 while TypeText is
  // empty; both must be set before the call.
  TypeContext = static_cast<U32>(context);
  TypeText = NormalizeBaseTypeSpelling(text);
  ParseDeclaration(this, TypeText);
  // Stored under the text as it came in, not the normalized one, so the next lookup of the same
  // spelling hits. "ulong" and "unsigned long" get separate entries.
  Cache().byText.insert(text, *this);
}

CTypeDesc::CTypeDesc(ELF_SYM_HANDLE context, int baseType) {
  // Going through U32 keeps a negative code from being sign-extended: -1 becomes key 0xFFFFFFFF.
  // The insert below must build its key the same way.
  if (const CTypeDesc* cached = LookupCache(static_cast<U64>(static_cast<U32>(baseType)))) {
    *this = *cached;
    return;
  }
  // A code outside the name table leaves the text empty; the size query and the caching still take
  // place.
  if (baseType >= 0 && baseType <= static_cast<int>(C_BASE_TYPE_BOOL))
    TypeText = QLatin1String(kCanonicalNames[baseType]);
  TypeName = TypeText;
  BaseType = static_cast<U32>(baseType);
  TypeContext = static_cast<U32>(context);
  CORE_CTYPE_INFO info;
  if (QueryCore(TypeContext, BaseType, &info)) {
    ByteSize = info.ByteSize;
    TypeAttribute = info.Attribute;
    IsSigned = info.IsSigned;
  }
  Cache().byCode.insert(static_cast<U64>(static_cast<U32>(baseType)), *this);
}

const CTypeDesc* CTypeDesc::LookupCache(U64 key, const QString* text) {
  TYPE_DESC_CACHE& cache = Cache();
  const ELF_FILE* file = ELF_GetCurrentFile();
  const I64 clock = (file && ELF_IsFileReady(file)) ? static_cast<I64>(file->loadClock) : kNoFileClock;
  // Sizes and contexts depend on the loaded program, so a changed clock empties both maps. The
  // constructors look up before they insert, which puts new entries under the current clock.
  if (clock != cache.loadClock) {
    cache.loadClock = clock;
    cache.byText.clear();
    cache.byCode.clear();
  }
  if (text) {
    auto it = cache.byText.constFind(*text);
    return it == cache.byText.constEnd() ? nullptr : &it.value();
  }
  auto it = cache.byCode.constFind(key);
  return it == cache.byCode.constEnd() ? nullptr : &it.value();
}

// Replaces every whole-word occurrence of the first matching row and stops there, so a result is
// not run through the table again. "ulong*" becomes "unsigned long*"; a text without a match comes
// back unchanged.
QString CTypeDesc::NormalizeBaseTypeSpelling(const QString& text) {
  for (const NAME_ALTERNATIVE& row : kAlternatives) {
    const QLatin1String alternative(row.alternative);
    // The plain substring test saves building a regular expression for rows that cannot match.
    if (!text.contains(alternative)) continue;
    const QRegularExpression re(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(alternative)),
                                QRegularExpression::CaseInsensitiveOption);
    // The word boundaries matter here: "unsigned char" contains the text "signed char" and
    // "uint8_t" contains "uint", yet neither may be rewritten.
    if (!re.match(text).hasMatch()) continue;
    QString result = text;
    result.replace(re, QLatin1String(row.canonical));
    return result;
  }
  return text;
}

// Keeps what stands before the earliest of the four characters, whatever order they are tried in:
// "int *[4]" becomes "int".
QString CTypeDesc::StripDeclarators(const QString& text) {
  QString t = text;
  for (QChar c : {QChar(u'*'), QChar(u'&'), QChar(u'['), QChar(u']')}) {
    const qsizetype i = t.indexOf(c);
    if (i >= 0) t.truncate(i);
  }
  return t.trimmed();
}

// Reads the bracketed decimal numbers from left to right. With a 4-byte int, "int[3][4]" gives
// dimensions 3 and 4, an element count of 12 and a total size of 48.
int CTypeDesc::ParseArrayInfo(const QString& text, U32 context, U32 baseType, ELF_ARRAY_INFO* info) {
  *info = ELF_ARRAY_INFO{};
  U64 elementSize = 0;
  if (baseType != 0) {
    CORE_CTYPE_INFO ci;
    if (QueryCore(context, baseType, &ci)) elementSize = ci.ByteSize;
  } else {
    // ParseBaseType gives 0 for names it does not know, "void" among them; the element then counts
    // as one address.
    elementSize = ELFW_GetCoreAddrSize();
  }
  qsizetype p = 0;
  for (;;) {
    const qsizetype a = text.indexOf(u'[', p);
    if (a < 0) break;
    const qsizetype b = text.indexOf(u']', a);
    if (b <= a) break;
    bool ok = false;
    const uint number = text.mid(a + 1, b - a - 1).toUInt(&ok, 10);
    // An empty or non-numeric dimension ends the scan without an error, and the dimensions read
    // before it are kept.
    if (!ok) break;
    if (info->dimensionCount >= 10) {
      *info = ELF_ARRAY_INFO{};
      return -1;
    }
    // The element count starts at 0, so the first number is taken as it is; multiplying it in
    // would leave the product at 0.
    U64 count = number;
    // Dimensions come from typed text: a product past 64 bits is refused like too many dimensions.
    if (info->elementCount != 0 &&
        __builtin_mul_overflow(info->elementCount, static_cast<U64>(number), &count)) {
      *info = ELF_ARRAY_INFO{};
      return -1;
    }
    info->elementCount = count;
    info->dimensions[info->dimensionCount++] = number;
    p = b;
  }
  U64 total = 0;
  // Checked apart from the element count, because a count that fits 64 bits can still overflow
  // once multiplied by the element size.
  if (__builtin_mul_overflow(elementSize, info->elementCount, &total)) {
    *info = ELF_ARRAY_INFO{};
    return -1;
  }
  info->elementSize = elementSize;
  info->totalSize = total;
  return 0;
}

// Appends in text order and keeps repeats, so "const char * const" yields "const" twice. The list
// is not cleared here; the caller does that.
int CTypeDesc::ParseQualifiers(const QStringList& tokens, QStringList* qualifiers) {
  for (const QString& w : Words(tokens))
    for (const char* q : kQualifierWords)
      if (w == QLatin1String(q)) *qualifiers << w;
  return 0;
}

// The first storage word in the text wins, and the result is empty when there is none.
int CTypeDesc::ParseStorageClass(const QStringList& tokens, QString* storageClass) {
  storageClass->clear();
  for (const QString& w : Words(tokens))
    for (const char* s : kStorageWords)
      if (w == QLatin1String(s)) {
        *storageClass = w;
        return 0;
      }
  return 0;
}

// Fills the descriptor in a fixed order: the name needs the text, the base type needs the bare
// name, the array size needs the base type, and ComputeSize needs all of them. The caller sets
// TypeContext and TypeText beforehand.
void CTypeDesc::ParseDeclaration(CTypeDesc* d, const QString& text) {
  QString marked = text;
  // A star followed by "=" would be split off as the single operator "*=". A backquote is a token
  // of its own, so stars travel as backquotes and are turned back afterwards.
  marked.replace(u'*', u'`');
  QStringList tokens = Tokenize(marked);
  for (QString& t : tokens) t.replace(u'`', u'*');

  d->Qualifiers.clear();
  ParseQualifiers(tokens, &d->Qualifiers);
  ParseStorageClass(tokens, &d->StorageClass);
  d->Declarators.clear();
  for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
    const QString& t = tokens[i];
    if (t == u"[" || t == u"*" || t == u"&") d->Declarators << t;
  }

  // Reduces the text step by step: "static const struct node *" loses "static", is cut at the
  // star, and loses "const", which leaves "struct node" as TypeName and "node" as BareTypeName.
  QString name = text;
  for (const char* s : kStorageWords) name = RemoveWord(name, s);
  name = StripDeclarators(name.trimmed());
  for (const char* q : kQualifierWords) name = RemoveWord(name, q);
  d->TypeName = name.trimmed();

  QString bare = d->TypeName;
  for (const char* k : {"enum", "struct", "union", "class", "typedef"}) bare = RemoveWord(bare, k);
  d->BareTypeName = bare.trimmed();

  d->BaseType = ParseBaseType(d->BareTypeName);
  // The bare name of "enum color" is just "color", which has no base type code, so the keyword in
  // TypeName decides.
  if (ContainsWord(d->TypeName, "enum")) d->BaseType = C_BASE_TYPE_ENUM;

  if (text.contains(u'[')) {
    // On failure ArrayInfo is left zeroed, and ComputeSize then falls back to the size of a
    // pointer for an array.
    if (ParseArrayInfo(text, d->TypeContext, d->BaseType, &d->ArrayInfo) == -1)
      qWarning() << "Error parsing array info: " << text;
  }

  CORE_CTYPE_INFO info;
  // Attribute and sign describe a plain base type. With a declarator on top they are set to 0 and
  // the size is worked out from the declarators.
  if (d->BaseType != 0 && d->Declarators.isEmpty() && QueryCore(d->TypeContext, d->BaseType, &info)) {
    d->ByteSize = info.ByteSize;
    d->TypeAttribute = info.Attribute;
    d->IsSigned = info.IsSigned;
  } else {
    d->ByteSize = d->ComputeSize();
    d->TypeAttribute = 0;
    d->IsSigned = 0;
  }
}

// Matches the end of the name, so more specific spellings must come first: "unsigned char" before
// "char", "long double" before "double". "long unsigned int" is normalized to "unsigned long" and
// gives 8; an unknown name gives 0.
U32 CTypeDesc::ParseBaseType(const QString& name) {
  static const struct {
    const char* name;
    U32 code;
  } kSuffixes[] = {{"bool", 14},
                   {"_Bool", 14},
                   {"unsigned char", 2},
                   {"char", 1},
                   {"unsigned short", 4},
                   {"short", 3},
                   {"unsigned long long", 10},
                   {"long long", 9},
                   {"unsigned int", 6},
                   {"unsigned long", 8},
                   {"int", 5},
                   {"long", 7},
                   {"float", 11},
                   {"long double", 13},
                   {"double", 12}};
  const QString n = NormalizeBaseTypeSpelling(name.trimmed());
  for (const auto& s : kSuffixes) {
    const QLatin1StringView w(s.name);
    // Whole words only: a structure named "point" is no int.
    if (n.endsWith(w) && (n.size() == w.size() || n[n.size() - w.size() - 1] == u' ')) return s.code;
  }
  return 0;
}

U64 CTypeDesc::ComputeSize() const {
  if (TypeText.isEmpty()) return 0;
  U32 code;
  const QString outer = Outermost();
  if (IsEnum()) {
    code = C_BASE_TYPE_ENUM;
  } else if (BaseType != 0 && Declarators.isEmpty()) {
    code = BaseType;
  } else if (outer == u"*") {
    code = C_BASE_TYPE_POINTER;
  } else if (outer == u"[") {
    // An array without a usable dimension, such as "int[]", is sized as a pointer.
    if (ArrayInfo.totalSize != 0) return ArrayInfo.totalSize;
    code = C_BASE_TYPE_POINTER;
  } else {
    return 0;
  }
  CORE_CTYPE_INFO info;
  return QueryCore(TypeContext, code, &info) ? info.ByteSize : 0;
}

// The result goes through the text constructor and so is cached too. out must not be this object,
// because it is reset before the declarators are read.
void CTypeDesc::GetTargetType(CTypeDesc* out) const {
  *out = CTypeDesc();
  const QString outer = Outermost();
  if (outer == u"*") {
    *out = CTypeDesc(TypeContext, TypeText.left(TypeText.lastIndexOf(u'*')));
  } else if (outer == u"[") {
    // Removes the leftmost dimension, the outer one in C: "int[3][4]" becomes "int[4]".
    const qsizetype i = TypeText.indexOf(u'['), j = TypeText.indexOf(u']');
    if (i >= 0 && i < j) *out = CTypeDesc(TypeContext, QString(TypeText).remove(i, j - i + 1));
  } else if (outer == u"&") {
    *out = CTypeDesc(TypeContext, TypeText.left(TypeText.lastIndexOf(u'&')));
  }
}

// Declarators are tested before names, so "struct node *" gives the pointer's 15 and not the
// structure's 19. A bare typedef name has neither and gives 0.
U32 CTypeDesc::GetDwarfTag() const {
  const QString outer = Outermost();
  if (outer == u"*") return 15;
  if (outer == u"&") return 16;
  if (outer == u"[") return 1;
  if (IsEnum()) return 4;
  const bool plain = Declarators.isEmpty();
  if (plain && StartsWithWord(TypeName, "struct")) return 19;
  if (plain && StartsWithWord(TypeName, "union")) return 23;
  if (plain && StartsWithWord(TypeName, "class")) return 2;
  if (plain && BaseType != 0) return 36;
  return 0;
}

// "int" and "int*" are scalars; "int&" and "int[4]" are not, although their base type is known.
bool CTypeDesc::IsScalar() const { return (BaseType != 0 && Declarators.isEmpty()) || IsPointer(); }
bool CTypeDesc::IsPointer() const { return Outermost() == u"*"; }
bool CTypeDesc::IsReference() const { return Outermost() == u"&"; }
bool CTypeDesc::IsArray() const { return Outermost() == u"["; }
bool CTypeDesc::IsSinglePointer() const { return Declarators.size() == 1 && Declarators[0] == u"*"; }
bool CTypeDesc::IsEnum() const {
  return BaseType == C_BASE_TYPE_ENUM || (StartsWithWord(TypeName, "enum") && Declarators.isEmpty());
}
bool CTypeDesc::IsIntegerOrPointer() const {
  if (IsPointer()) return true;
  return BaseType != 0 && Declarators.isEmpty() && BaseType != C_BASE_TYPE_FLOAT &&
         BaseType != C_BASE_TYPE_DOUBLE;
}

// Descriptors already cached are not parsed again when the tokenizer changes.
void CTypeDesc::SetTokenizer(TOKENIZER tokenizer) { g_tokenizer = tokenizer; }
CTypeDesc::TOKENIZER CTypeDesc::GetTokenizer() { return g_tokenizer; }

// ParseDeclaration compares whole tokens, so an installed tokenizer has to return a backquote, "["
// and "&" as tokens of their own.
QStringList CTypeDesc::Tokenize(const QString& text) {
  return g_tokenizer ? g_tokenizer(text) : DefaultTokenize(text);
}
