// Script text, heap, identifiers and declarations: everything that loading a script needs.
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "foundation/format.h"
#include "script/interp.h"
#include "script/script_host.h"

namespace {

// Messages stay valid until the next error of their kind.
char MessageBuffer[199];
char IdentMessageBuffer[2048];

const U64 kAlign = 8;  // records hold pointers: keep them aligned

// Records of other kinds end here: touching Body, Api, BodyLine or UntypedArgs of one would reach
// into whatever the heap holds next.
const size_t kShortRecord = offsetof(SCRIPT_IDENT, Body);  // every kind but functions

// Value is a size in bytes for a base type and a code for a qualifier or attribute; Interp_Create
// picks the field by Kind.
struct KEYWORD {
  const char* Word;
  U32 Kind;
  U32 Value;
};

// "const" must stand before "__const_char", because Interp_Create links the const record to the
// latter as it goes through the table. Code 0 of "__api__" is what Interp_IsApiFunction looks for.
// Signed and unsigned names of one width, such as I32 and U32, get records that differ in name
// alone.
const KEYWORD BaseTypes[] = {
    {"volatile", IK_QUALIFIER, 1},     {"static", IK_QUALIFIER, 5},   {"const", IK_QUALIFIER, 2},
    {"signed", IK_QUALIFIER, 3},       {"unsigned", IK_QUALIFIER, 4}, {"__api__", IK_ATTRIBUTE, 0},
    {"char", IK_BASE_TYPE, 1},         {"int", IK_BASE_TYPE, 4},      {"__int64", IK_BASE_TYPE, 8},
    {"__int32", IK_BASE_TYPE, 4},      {"__int16", IK_BASE_TYPE, 2},  {"__int8", IK_BASE_TYPE, 1},
    {"I64", IK_BASE_TYPE, 8},          {"I32", IK_BASE_TYPE, 4},      {"I16", IK_BASE_TYPE, 2},
    {"I8", IK_BASE_TYPE, 1},           {"U64", IK_BASE_TYPE, 8},      {"U32", IK_BASE_TYPE, 4},
    {"U16", IK_BASE_TYPE, 2},          {"U8", IK_BASE_TYPE, 1},       {"void", IK_BASE_TYPE, 0},
    {"__const_char", IK_BASE_TYPE, 1},
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Failed(const SCRIPT_CONTEXT* ctx) { return ctx->Error || ctx->Stop; }

// Keeps declaration order, and Interp_Lookup takes the first match, so of two records with one
// name in a list the earlier one wins. A record has one Next and can therefore stand in one list
// at a time.
void Append(SCRIPT_IDENT** first, SCRIPT_IDENT** last, SCRIPT_IDENT* rec) {
  rec->Next = nullptr;
  if (*last)
    (*last)->Next = rec;
  else
    *first = rec;
  *last = rec;
}

// Clearing covers just the n bytes allocated, since a short record has no function fields. It is
// needed because transient memory can hold bytes of earlier use. The empty Name keeps readers of
// unnamed records from meeting null.
SCRIPT_IDENT* NewRecord(SCRIPT_CONTEXT* ctx, bool local, U32 kind, bool function = false) {
  size_t n = function ? sizeof(SCRIPT_IDENT) : kShortRecord;
  auto* rec =
      static_cast<SCRIPT_IDENT*>(local ? Interp_AllocTransient(ctx, n) : Interp_AllocPermanent(ctx, n));
  if (!rec) {
    Interp_SetError(ctx, "out of memory");
    return nullptr;
  }
  memset(rec, 0, n);
  rec->Name = "";
  rec->Kind = kind;
  return rec;
}

// Links a qualifier or attribute at the end of a record's list.
I32 AddLink(SCRIPT_CONTEXT* ctx, SCRIPT_LINK** links, SCRIPT_IDENT* target, bool local) {
  auto* link = static_cast<SCRIPT_LINK*>(local ? Interp_AllocTransient(ctx, sizeof(SCRIPT_LINK))
                                               : Interp_AllocPermanent(ctx, sizeof(SCRIPT_LINK)));
  if (!link) {
    Interp_SetError(ctx, "Out of memory.");
    return -1;
  }
  link->Next = nullptr;
  link->Target = target;
  while (*links) links = &(*links)->Next;
  *links = link;
  return 0;
}

char* CopyText(SCRIPT_CONTEXT* ctx, const char* text, U32 n, bool local) {
  auto* copy = static_cast<char*>(local ? Interp_AllocTransient(ctx, U64(n) + 1)
                                        : Interp_AllocPermanent(ctx, U64(n) + 1));
  if (!copy) {
    Interp_SetError(ctx, "out of memory");
    return nullptr;
  }
  memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

// The declared word at the position, without passing it; null when there is none or it is undeclared.
SCRIPT_IDENT* PeekIdent(SCRIPT_CONTEXT* ctx, U32* length) {
  // Blanks are passed although the word is not, so ctx->Pos stands on the word and the caller adds
  // *length to get behind it.
  Interp_SkipBlank(ctx);
  *length = Interp_IdentLength(ctx->Pos);
  return *length ? Interp_Lookup(ctx, ctx->Pos, *length) : nullptr;
}

bool IsTypeWord(const SCRIPT_IDENT* rec) {
  return rec && (rec->Kind == IK_BASE_TYPE || rec->Kind == IK_QUALIFIER);
}

// "unexpected identifier" at the word in front of the position when a type is required.
SCRIPT_IDENT* ExpectTypeWord(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* word, const char* wordStart) {
  if (word->Kind == IK_BASE_TYPE) return word;
  ctx->Pos = wordStart;
  Interp_RaiseIdentError(ctx, "unexpected identifier \"%s\"", wordStart, Interp_IdentLength(wordStart));
  return nullptr;
}

// __constant [qualifiers] base-type name '=' expression ';'
I32 ParseConstant(SCRIPT_CONTEXT* ctx) {
  // Length of "__constant", which Interp_ParseScript has matched at the position.
  ctx->Pos += 10;
  U32 len = 0;
  SCRIPT_IDENT* word = PeekIdent(ctx, &len);
  if (!IsTypeWord(word)) {
    Interp_SetError(ctx, "Syntax error. Expected base type");
    return -1;
  }
  ctx->Pos += len;
  while (word->Kind == IK_QUALIFIER) {
    word = PeekIdent(ctx, &len);
    if (!word) {
      Interp_SetError(ctx, "Syntax error. Expected identifier");
      return -1;
    }
    ctx->Pos += len;
  }
  Interp_SkipBlank(ctx);
  len = Interp_IdentLength(ctx->Pos);
  if (!len) {
    Interp_SetError(ctx, "Syntax error. Expected identifier");
    return -1;
  }
  // The lookup covers the built-in words as well, so a constant cannot be named "int".
  if (Interp_Lookup(ctx, ctx->Pos, len)) {
    Interp_SetError(ctx, "Duplicate declaration of identifier");
    return -1;
  }
  char* name = Interp_CopyName(ctx, len);
  if (!name) return -1;
  ctx->Pos += len;
  if (Interp_ExpectChar(ctx, '=')) return -1;
  SCRIPT_VALUE v = {};
  I32 status = Interp_EvalExpr(ctx, 0, IK_ANY, &v);
  if (ctx->Stop) return -1;
  if (status < 0 || ctx->Dropped) {
    ctx->Dropped = 0;
    Interp_SetError(ctx, "Syntax error when parsing value of variable/constant definition");
    return -1;
  }
  if (Interp_ExpectChar(ctx, ';')) return -1;
  SCRIPT_IDENT* rec = NewRecord(ctx, false, IK_CONSTANT);
  if (!rec) return -1;
  rec->Name = name;
  rec->Value = v.Value;
  // Entered last: the constant's own expression cannot refer to it, and a failed declaration
  // leaves no name behind.
  Append(&ctx->GlobalFirst, &ctx->GlobalLast, rec);
  return 0;
}

// [attributes] [qualifiers] type: the words up to and including the base type. Attributes and
// qualifiers are linked into links when given.
SCRIPT_IDENT* ParseTypeWords(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* word, SCRIPT_LINK** links, bool attributes,
                             bool local) {
  const char* wordStart = nullptr;
  if (!word) {
    Interp_SkipBlank(ctx);
    wordStart = ctx->Pos;
    word = Interp_ExpectIdent(ctx);
    if (!word) return nullptr;
  }
  while (word->Kind == IK_QUALIFIER || (attributes && word->Kind == IK_ATTRIBUTE)) {
    if (links && AddLink(ctx, links, word, local)) return nullptr;
    Interp_SkipBlank(ctx);
    wordStart = ctx->Pos;
    word = Interp_ExpectIdent(ctx);
    if (!word) return nullptr;
  }
  // The caller's word was already the base type and the position stands right behind it: with "int
  // x" it is at offset 3, and 3 characters back is the start. This needs ctx->Pos untouched since
  // the word was read.
  if (!wordStart) wordStart = ctx->Pos - strlen(word->Name);
  return ExpectTypeWord(ctx, word, wordStart);
}

}  // namespace

bool Interp_IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '.'; }

// Permanent memory grows up from Bottom and transient memory down from Top, sharing the gap
// between them. Sizes are rounded up to 8, so 13 bytes take 16, and null means that the gap is too
// small. No error is raised here; that is left to the callers.
void* Interp_AllocPermanent(SCRIPT_CONTEXT* ctx, U64 n) {
  n = (n + kAlign - 1) & ~(kAlign - 1);
  if (n > U64(ctx->Top - ctx->Bottom)) return nullptr;
  void* p = ctx->Bottom;
  ctx->Bottom += n;
  return p;
}

// Top starts 1,000,000 bytes into the heap, a multiple of 8, and moves in such steps, so blocks
// are as well aligned as the heap itself. The contents are not cleared.
void* Interp_AllocTransient(SCRIPT_CONTEXT* ctx, U64 n) {
  n = (n + kAlign - 1) & ~(kAlign - 1);
  if (n > U64(ctx->Top - ctx->Bottom)) return nullptr;
  ctx->Top -= n;
  return ctx->Top;
}

bool Interp_IsApiFunction(const SCRIPT_IDENT* function) {
  for (const SCRIPT_LINK* l = function->Links; l; l = l->Next)
    if (l->Target->Kind == IK_ATTRIBUTE && l->Target->Code == 0) return true;
  return false;
}

// Starts over: wiping the heap drops the records of an earlier script. The text is not copied, and
// the position and function bodies point into it, so it must outlive the context.
// Interp_ParseScript works on Script_Context, which is not set here.
SCRIPT_CONTEXT* Interp_Create(const char* text) {
  if (!Script_Heap || !text) return nullptr;
  memset(Script_Heap, 0, SCRIPT_HEAP_SIZE);
  auto* ctx = reinterpret_cast<SCRIPT_CONTEXT*>(Script_Heap);
  ctx->Bottom = Script_Heap + ((sizeof(SCRIPT_CONTEXT) + kAlign - 1) & ~(kAlign - 1));
  ctx->Top = Script_Heap + SCRIPT_HEAP_SIZE;
  ctx->Text = text;
  ctx->Pos = text;
  ctx->Line = 1;
  ctx->OnError = Script_OnParseError;
  for (const KEYWORD& k : BaseTypes) {
    SCRIPT_IDENT* rec = NewRecord(ctx, false, k.Kind);
    rec->Name = k.Word;
    if (k.Kind == IK_BASE_TYPE)
      rec->Size = k.Value;
    else
      rec->Code = k.Value;
    Append(&ctx->GlobalFirst, &ctx->GlobalLast, rec);
    if (!strcmp(k.Word, "const")) ctx->ConstQualifier = rec;
    if (!strcmp(k.Word, "__const_char")) {
      ctx->ConstChar = rec;
      AddLink(ctx, &rec->Links, ctx->ConstQualifier, false);
    }
  }
  return ctx;
}

// The name is copied into the heap: callers hand in texts that do not live as long as the script.
I32 Interp_AddConstant(SCRIPT_CONTEXT* ctx, const char* name, I64 value) {
  if (!ctx || !name) return -1;
  size_t n = strlen(name);
  char* copy = static_cast<char*>(Interp_AllocPermanent(ctx, n + 1));
  if (!copy) return -1;
  memcpy(copy, name, n + 1);
  auto* rec = static_cast<SCRIPT_IDENT*>(Interp_AllocPermanent(ctx, kShortRecord));
  if (!rec) {
    // Gives the name's bytes back, which works because nothing was allocated after them.
    ctx->Bottom = reinterpret_cast<U8*>(copy);
    return -1;
  }
  memset(rec, 0, kShortRecord);
  rec->Name = copy;
  rec->Kind = IK_CONSTANT;
  rec->Value = value;
  Append(&ctx->GlobalFirst, &ctx->GlobalLast, rec);
  return 0;
}

// Locals come first and so hide globals of the same name. The name need not end after length
// characters: for "int x" and length 3 the record "int" matches, while one named "int32" fails the
// terminator test. That test runs after length characters have matched, so it stays inside the
// record's name.
SCRIPT_IDENT* Interp_Lookup(SCRIPT_CONTEXT* ctx, const char* name, U32 length) {
  if (!ctx || !name) return nullptr;
  for (SCRIPT_IDENT* list : {ctx->LocalFirst, ctx->GlobalFirst})
    for (SCRIPT_IDENT* rec = list; rec; rec = rec->Next)
      if (rec->Name[0] == name[0] && !strncmp(rec->Name, name, length) && rec->Name[length] == 0) return rec;
  return nullptr;
}

I32 Interp_SkipBlank(SCRIPT_CONTEXT* ctx) {
  const char* p = ctx->Pos;
  const char* const from = p;
  const char* const fromLineStart = ctx->LineStart;
  const U32 fromLine = ctx->Line;
  for (;;) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++p;
    } else if (c == '\n') {
      ctx->LineStart = p;
      ++ctx->Line;
      ++p;
    } else if (c == '/' && p[1] == '/') {
      p += 2;
      while (*p && *p != '\r' && *p != '\n') ++p;
    } else if (c == '/' && p[1] == '*') {
      const char* open = p;
      const char* lineStart = ctx->LineStart;
      U32 line = ctx->Line;
      p += 2;
      while (*p && !(p[0] == '*' && p[1] == '/')) {
        if (*p == '\n') {
          ctx->LineStart = p;
          ++ctx->Line;
        }
        ++p;
      }
      if (!*p) {
        // Reported where the comment opens: the end of the text tells the reader nothing.
        ctx->Pos = open;
        ctx->LineStart = lineStart;
        ctx->Line = line;
        Interp_SetError(ctx, "C-comment has not been closed properly");
        return ctx->Error;
      }
      p += 2;
    } else {
      break;
    }
  }
  // A call that passes nothing keeps the earlier run, so Interp_ExpectChar can still use it after
  // several calls at one position.
  if (p != from) {
    ctx->BlankFrom = from;
    ctx->BlankFromLineStart = fromLineStart;
    ctx->BlankFromLine = fromLine;
    ctx->BlankTo = p;
  }
  ctx->Pos = p;
  return ctx->Error;
}

// Stores the pointer, not the text, so messages must be literals or the static buffers above. The
// column is taken from ctx->Pos, so callers move the position first; it is 0 while no line feed
// has been passed. OnError runs before this returns.
void Interp_SetError(SCRIPT_CONTEXT* ctx, const char* text) {
  ctx->Error = 1;
  ctx->Message = text;
  ctx->Column = ctx->LineStart ? U32(ctx->Pos - ctx->LineStart) : 0;
  if (ctx->OnError) ctx->OnError(ctx);
}

void Interp_ReportError(SCRIPT_CONTEXT* ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FORMAT_OUTPUT out = {0, I32(sizeof(MessageBuffer)), MessageBuffer};
  Util_VFormat(&out, format, args);
  va_end(args);
  MessageBuffer[sizeof(MessageBuffer) - 1] = 0;
  Interp_SetError(ctx, MessageBuffer);
}

void Interp_RaiseIdentError(SCRIPT_CONTEXT* ctx, const char* format, const char* name, U32 length) {
  char word[256];
  U32 n = length < 255 ? length : 255;
  memcpy(word, name, n);
  word[n] = 0;
  Util_SNPrintf(IdentMessageBuffer, I32(sizeof(IdentMessageBuffer)), format, word);
  Interp_SetError(ctx, IdentMessageBuffer);
}

I32 Interp_ExpectChar(SCRIPT_CONTEXT* ctx, char c) {
  if (Interp_SkipBlank(ctx)) return -1;
  if (*ctx->Pos != c) {
    // A ';' is missing where its line ends, not where the next line begins.
    if (c == ';' && ctx->BlankTo == ctx->Pos && ctx->BlankFrom && ctx->BlankFromLine != ctx->Line) {
      // With "int a" on one line and "int b;" on the next, the error lands behind "a". Position,
      // line start and line go back together, or the column would be counted from the wrong line.
      ctx->Pos = ctx->BlankFrom;
      ctx->LineStart = ctx->BlankFromLineStart;
      ctx->Line = ctx->BlankFromLine;
    }
    Interp_ReportError(ctx, "Expected a '%c'", c);
    return -1;
  }
  ++ctx->Pos;
  return 0;
}

U32 Interp_IdentLength(const char* text) {
  if (!text || !(IsLetter(*text) || *text == '_')) return 0;
  U32 n = 1;
  while (Interp_IsIdentChar(text[n])) ++n;
  return n;
}

SCRIPT_IDENT* Interp_ExpectIdent(SCRIPT_CONTEXT* ctx) {
  if (Interp_SkipBlank(ctx)) return nullptr;
  U32 len = Interp_IdentLength(ctx->Pos);
  if (!len) {
    Interp_SetError(ctx, "expected an identifier");
    return nullptr;
  }
  SCRIPT_IDENT* rec = Interp_Lookup(ctx, ctx->Pos, len);
  if (!rec) {
    Interp_RaiseIdentError(ctx, "unknown identifier \"%s\"", ctx->Pos, len);
    return nullptr;
  }
  ctx->Pos += len;
  return rec;
}

// A mismatch gives -1 without raising an error and leaves the position behind the blanks. The
// character after the word is tested so that "void" does not match "voids".
I32 Interp_MatchKeyword(SCRIPT_CONTEXT* ctx, const char* word) {
  if (Interp_SkipBlank(ctx)) return -1;
  size_t n = strlen(word);
  if (strncmp(ctx->Pos, word, n) || Interp_IsIdentChar(ctx->Pos[n])) return -1;
  ctx->Pos += n;
  return 0;
}

// Arithmetic is unsigned and wraps modulo 2^64, so 0xFFFFFFFFFFFFFFFF reads as -1 and "-0x10" as
// -16. The result -1 also stands for failure, so with quiet set it does not tell the two apart.
I64 Interp_ReadInteger(SCRIPT_CONTEXT* ctx, I32 quiet) {
  Interp_SkipBlank(ctx);
  const char* p = ctx->Pos;
  bool negative = *p == '-';
  if (negative) ++p;
  U64 v = 0;
  if (p[0] == '0' && p[1] == 'x' && HexDigit(p[2]) >= 0) {
    p += 2;
    for (int d; (d = HexDigit(*p)) >= 0; ++p) v = v * 16 + U64(d);
  } else if (IsDigit(*p)) {
    for (; IsDigit(*p); ++p) v = v * 10 + U64(*p - '0');
  } else {
    if (!quiet) Interp_SetError(ctx, "expected an integer value");
    return -1;
  }
  ctx->Pos = p;
  return I64(negative ? 0 - v : v);
}

char* Interp_CopyName(SCRIPT_CONTEXT* ctx, U32 n) { return CopyText(ctx, ctx->Pos, n, false); }

// local decides for the name, type records, storage and list alike: transient and local, or
// permanent and global. The pieces must share one lifetime, as the variable record points to them.
I32 Interp_ParseVariable(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* firstWord, I32 local) {
  if (Failed(ctx)) return -1;
  if (!firstWord) {
    firstWord = Interp_ExpectIdent(ctx);
    if (!firstWord) return -1;
  }
  if (!IsTypeWord(firstWord)) return -1;
  SCRIPT_LINK* links = nullptr;
  SCRIPT_IDENT* base = ParseTypeWords(ctx, firstWord, &links, false, local);
  if (!base) return -1;
  SCRIPT_IDENT* type = base;
  U64 size = base->Size;
  if (Interp_SkipBlank(ctx)) return -1;
  if (*ctx->Pos == '*') {
    ++ctx->Pos;
    type = NewRecord(ctx, local, IK_POINTER_TYPE);
    if (!type) return -1;
    type->Type = base;
    size = 8;  // room for the address a pointer stands for
  }
  if (Interp_SkipBlank(ctx)) return -1;
  U32 len = Interp_IdentLength(ctx->Pos);
  if (!len) {
    Interp_SetError(ctx, "expected an identifier");
    return -1;
  }
  char* name = CopyText(ctx, ctx->Pos, len, local);
  if (!name) return -1;
  ctx->Pos += len;
  if (Interp_SkipBlank(ctx)) return -1;
  U64 count = 1;
  if (*ctx->Pos == '[') {
    ++ctx->Pos;
    const char* at = ctx->Pos;
    I64 n = Interp_ReadInteger(ctx, 1);
    // An unmoved position means that no number was read; the result alone could be a real -1.
    if (ctx->Pos == at) {
      Interp_SetError(ctx, "expected an integer value");
      return -1;
    }
    if (n < 0) {
      ctx->Pos = at;
      Interp_SetError(ctx, "invalid array size");
      return -1;
    }
    if (Interp_ExpectChar(ctx, ']')) return -1;
    SCRIPT_IDENT* array = NewRecord(ctx, local, IK_ARRAY_TYPE);
    if (!array) return -1;
    array->Type = type;
    // Counts beyond the heap cannot be stored anyway; keep the record's 32-bit count meaningful.
    if (U64(n) > SCRIPT_HEAP_SIZE) {
      Interp_SetError(ctx, "out of memory");
      return -1;
    }
    array->Count = I32(n);
    count = U64(n);
    type = array;
  }
  if (Interp_ExpectChar(ctx, ';')) return -1;
  SCRIPT_IDENT* rec = NewRecord(ctx, local, IK_VARIABLE);
  if (!rec) return -1;
  // Cannot wrap: a count of at most 1,000,000 times a size of at most 8 is 8,000,000. "I32 a[3]"
  // needs 4 * 3 = 12 bytes, which the allocation rounds up to 16.
  U64 bytes = size * count;
  rec->Storage =
      static_cast<U8*>(local ? Interp_AllocTransient(ctx, bytes) : Interp_AllocPermanent(ctx, bytes));
  if (!rec->Storage && bytes) {
    Interp_SetError(ctx, "out of memory");
    return -1;
  }
  // Nothing can ever be stored in a pointer variable: let it read 0 rather than stale heap bytes.
  if (local && size == 8 && type->Kind != IK_BASE_TYPE) memset(rec->Storage, 0, bytes);
  rec->Name = name;
  rec->Links = links;
  rec->Type = type;
  if (local)
    Append(&ctx->LocalFirst, &ctx->LocalLast, rec);
  else
    Append(&ctx->GlobalFirst, &ctx->GlobalLast, rec);
  return 0;
}

// Reads up to and including the ')' and leaves what follows to the caller. Qualifiers and
// attributes in front of the return type end up in fn->Links, where Interp_IsApiFunction finds
// them.
SCRIPT_IDENT* Interp_ParseFunctionHead(SCRIPT_CONTEXT* ctx) {
  if (!ctx || Failed(ctx)) return nullptr;
  SCRIPT_IDENT* fn = NewRecord(ctx, false, IK_FUNCTION, true);
  SCRIPT_IDENT* ret = fn ? NewRecord(ctx, false, IK_RETURN_TYPE) : nullptr;
  if (!ret) return nullptr;
  fn->Type = ret;
  SCRIPT_IDENT* base = ParseTypeWords(ctx, nullptr, &fn->Links, true, false);
  if (!base) return nullptr;
  ret->Type = base;
  if (Interp_SkipBlank(ctx)) return nullptr;
  U32 len = Interp_IdentLength(ctx->Pos);
  if (!len) {
    Interp_SetError(ctx, "expected an identifier");
    return nullptr;
  }
  fn->Name = Interp_CopyName(ctx, len);
  if (!fn->Name) return nullptr;
  ctx->Pos += len;
  Append(&ctx->GlobalFirst, &ctx->GlobalLast, fn);
  if (Interp_ExpectChar(ctx, '(')) return nullptr;

  // Saved because "void" may be the whole list or the start of a parameter such as "void* p".
  // Without a ')' behind it, the position returns to just after the '(' and the word is read again
  // as a type; line and line start go back too, since the blanks may have held line feeds.
  const char* afterOpen = ctx->Pos;
  U32 lineAfterOpen = ctx->Line;
  const char* lineStartAfterOpen = ctx->LineStart;
  if (!Interp_MatchKeyword(ctx, "void")) {
    if (Interp_SkipBlank(ctx)) return nullptr;
    if (*ctx->Pos == ')') {
      ++ctx->Pos;
      return fn;
    }
    ctx->Pos = afterOpen;
    ctx->Line = lineAfterOpen;
    ctx->LineStart = lineStartAfterOpen;
  }
  SCRIPT_IDENT* paramLast = nullptr;
  U32 count = 0;
  for (;;) {
    if (Interp_SkipBlank(ctx)) return nullptr;
    if (*ctx->Pos == ')') {
      ++ctx->Pos;
      return fn;
    }
    if (count == SCRIPT_MAX_ARGS) {
      // An argument block has 32 slots; a 33rd parameter could never be bound.
      Interp_SetError(ctx, "too many parameters");
      return nullptr;
    }
    SCRIPT_LINK* links = nullptr;
    SCRIPT_IDENT* pbase = ParseTypeWords(ctx, nullptr, &links, false, false);
    if (!pbase) return nullptr;
    SCRIPT_IDENT* ptype = pbase;
    if (Interp_SkipBlank(ctx)) return nullptr;
    if (*ctx->Pos == '*') {
      ++ctx->Pos;
      ptype = NewRecord(ctx, false, IK_POINTER_TYPE);
      if (!ptype) return nullptr;
      ptype->Type = pbase;
    }
    if (Interp_SkipBlank(ctx)) return nullptr;
    U32 plen = Interp_IdentLength(ctx->Pos);
    if (!plen) {
      Interp_SetError(ctx, "expected an identifier");
      return nullptr;
    }
    SCRIPT_IDENT* param = NewRecord(ctx, false, IK_VARIABLE);
    if (!param) return nullptr;
    param->Name = Interp_CopyName(ctx, plen);
    if (!param->Name) return nullptr;
    ctx->Pos += plen;
    param->Links = links;
    param->Type = ptype;
    // Parameters hang on the function and not on the global list, so Interp_Lookup does not find
    // them here. Their Storage is still null.
    Append(&fn->Params, &paramLast, param);
    ++count;
    if (Interp_SkipBlank(ctx)) return nullptr;
    if (*ctx->Pos == ',') ++ctx->Pos;
  }
}

I32 Interp_SkipBody(SCRIPT_CONTEXT* ctx) {
  if (Interp_SkipBlank(ctx)) return -1;
  if (*ctx->Pos != '{') {
    Interp_SetError(ctx, "expected '{'");
    return -1;
  }
  U32 depth = 0;
  do {
    // Interp_SkipBlank keeps braces inside comments out of the count and the line number current.
    // "{ a { b } }" takes depth through 1, 2, 1 and 0, and the position ends behind the last '}'.
    if (Interp_SkipBlank(ctx)) return -1;
    char c = *ctx->Pos;
    if (!c) {
      Interp_SetError(ctx, "unexpected end of file looking for '}'");
      return -1;
    }
    if (c == '{') ++depth;
    if (c == '}') --depth;
    ++ctx->Pos;
  } while (depth);
  return 0;
}

I32 Interp_ParseScript() {
  SCRIPT_CONTEXT* ctx = Script_Context;
  if (!ctx || !ctx->Pos || Failed(ctx)) return -1;
  while (!Failed(ctx)) {
    if (Interp_SkipBlank(ctx)) break;
    if (!*ctx->Pos) break;
    U32 len = Interp_IdentLength(ctx->Pos);
    if (len == 10 && !strncmp(ctx->Pos, "__constant", 10)) {
      // The result can be ignored: a failure sets Error or Stop, and the loop condition tests
      // both.
      ParseConstant(ctx);
      continue;
    }
    // Whichever comes first decides: "int a;" is a variable and "int f(int x)" a function. With
    // neither in the rest of the text it is treated as a function head, which then reports what is
    // missing.
    const char* stop = strpbrk(ctx->Pos, "(;");
    if (stop && *stop == ';') {
      const char* wordStart = ctx->Pos;
      SCRIPT_IDENT* word = Interp_ExpectIdent(ctx);
      if (!word) break;
      if (!IsTypeWord(word)) {
        // A declaration must start with a type: say so at the word rather than fail further on.
        ctx->Pos = wordStart;
        Interp_RaiseIdentError(ctx, "unexpected identifier \"%s\"", wordStart, len);
        break;
      }
      Interp_ParseVariable(ctx, word, 0);
      continue;
    }
    const char* head = ctx->Pos;
    // Checks the first word before records are made for the function. Setting back the position
    // alone is enough, as the blanks before the word were already passed.
    if (!Interp_ExpectIdent(ctx)) break;
    ctx->Pos = head;
    SCRIPT_IDENT* fn = Interp_ParseFunctionHead(ctx);
    if (!fn) break;
    if (Interp_IsApiFunction(fn)) {
      // Calls of __api__ functions go to a host callback; a body in the text could never run.
      ctx->Pos = head;
      Interp_SetError(ctx, "__api__ functions cannot be defined in a script");
      break;
    }
    // Calls start parsing here again, so the line data is kept along with the position. At load
    // the body is merely skipped by its braces; its statements are not checked.
    fn->Body = ctx->Pos;
    fn->BodyLine = ctx->Line;
    fn->BodyLineStart = ctx->LineStart;
    Interp_SkipBody(ctx);
  }
  return ctx->Error ? -1 : 0;
}
