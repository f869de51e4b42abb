// Type texts: the C text of a symbol's declared type, composed from its DW_AT_type chain in the
// module's own grammar (qualifiers in front, typedefs replaced by what they name) and cached per DIE.
#include "debuginfo/type_text.h"

#include <cstdio>
#include <cstring>

#include "debuginfo/sym_loc.h"

namespace {

// Ends the walk when damaged debug data makes a DW_AT_type chain loop; the text composed so far is
// kept.
constexpr U32 kMaxChain = 25;
// Parameter lists compose their parameters' texts; a type that names itself through a parameter
// must not recurse without end.
constexpr U32 kMaxNesting = 8;
// One counter per thread, so composing on one thread does not use up the depth of another.
thread_local U32 g_nesting = 0;
// Leaves one character for the terminating zero.
constexpr size_t kMax = ELF_TYPE_TEXT_SIZE - 1;

// A fixed text of at most 511 characters; every operation cuts there.
struct Text {
  char s[ELF_TYPE_TEXT_SIZE];
  // Length of s without its terminator: n stays at or below kMax, and s[n] is 0 after every
  // operation.
  size_t n = 0;
  Text() { s[0] = 0; }
  bool Empty() const { return n == 0; }
  void Set(const char* t) {
    n = 0;
    s[0] = 0;
    Append(t);
  }
  // A null text adds nothing. With 510 characters stored, appending "int" keeps just the "i".
  void Append(const char* t) {
    if (!t) return;
    size_t len = std::strlen(t);
    if (len > kMax - n) len = kMax - n;
    std::memcpy(s + n, t, len);
    n += len;
    s[n] = 0;
  }
  // When the limit is reached, the end of the old text is lost and the new front is kept. t must
  // not point into s, because Set empties s before it reads t.
  void Prepend(const char* t) {
    if (!t) return;
    char copy[ELF_TYPE_TEXT_SIZE];
    std::memcpy(copy, s, n + 1);
    Set(t);
    Append(copy);
  }
};

bool HasDebug(Dwarf_Die die) {
  ELF_FILE* file = die ? ELF_GetDieFile(die) : nullptr;
  return file && file->dwarf.debug;
}

// The name of a DIE copied out of the shared name buffer; false when it has none.
bool NameOf(Dwarf_Die die, Text* out) {
  const char* name = ELF_GetDieName(die, 0);
  if (!name) return false;
  out->Set(name);
  return true;
}

void AppendCount(Text* p, U32 count) {
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%u", count);
  p->Append(digits);
}

}  // namespace

// Returns string literals, so the result needs no copy and must not be freed. Typedefs, base
// types, arrays and functions have no keyword and give null.
const char* ELF_GetTypeKeyword(Dwarf_Die die) {
  if (!HasDebug(die)) return nullptr;
  switch (ELF_GetDieTag(die)) {
    case DW_TAG_class_type:
      return "class";
    case DW_TAG_enumeration_type:
      return "enum";
    case DW_TAG_pointer_type:
      return "*";
    case DW_TAG_reference_type:
      return "&";
    case DW_TAG_structure_type:
      return "struct";
    case DW_TAG_union_type:
      return "union";
    case DW_TAG_const_type:
      return "const";
    case DW_TAG_volatile_type:
      return "volatile";
    case DW_TAG_restrict_type:
      return "restrict";
    case DW_TAG_atomic_type:
      return "_Atomic";
    default:
      return nullptr;
  }
}

// Walks from the symbol towards its innermost type and puts each part in front of the text so far.
// For a pointer to const char, r becomes "*", q "const ", then r "char*", and the end joins them
// to "const char*". It also returns -1, with an empty text, when parameter lists are nested too
// deeply.
I32 ELF_ComposeTypeText(Dwarf_Die die, char* out) {
  if (!die || !out) return -1;
  out[0] = 0;
  if (g_nesting >= kMaxNesting) return -1;
  // The destructor takes the level back on each way out of the function.
  struct Nest {
    Nest() { ++g_nesting; }
    ~Nest() { --g_nesting; }
  } nest;
  // r is the text so far, p a list of dimensions or parameters, n the last typedef name passed, q
  // the leading qualifier, and s a trailing "restrict".
  Text r, p, n, q, s;
  Dwarf_Die x = die;
  for (U32 visited = 0; x && visited < kMaxChain; ++visited) {
    if (!HasDebug(x)) break;
    const U32 tag = ELF_GetDieTag(x);
    bool end = false;
    switch (tag) {
      case DW_TAG_array_type: {
        p.Set("");
        bool first = true;
        bool isInfo = ELF_IsInfoDie(x);
        for (Dwarf_Die child = ELF_GetFirstChildDie(x); child; child = ELF_GetNextSiblingDie(child, isInfo)) {
          U32 childTag = ELF_GetDieTag(child);
          U32 repeat = 0;
          if (childTag == DW_TAG_subrange_type) {
            repeat = 1;
          } else if (childTag == DW_TAG_generic_subrange) {
            bool found = false;
            U64 rank = ELF_GetAttrInt(child, DW_AT_rank, &found);
            // A generic subrange stands for as many dimensions as its rank, so its count is
            // written that often. The rank is limited before it is narrowed to 32 bits; a larger
            // one could not fit in the text anyway.
            repeat = found ? static_cast<U32>(rank < kMax ? rank : kMax) : 0;
          }
          U32 count = repeat ? ELF_GetSubrangeCount(child) : 0;
          // Its count is a frame's: the text says so, as gdb's does.
          const bool variable = childTag == DW_TAG_subrange_type && ELF_IsVariableSubrange(child);
          for (U32 k = 0; k < repeat && p.n < kMax; ++k) {
            // p collects just the inner part: counts 3 and 4 give "3][4", and the outer brackets
            // added below make "[3][4]".
            if (!first) p.Append("][");
            first = false;
            if (variable)
              p.Append("variable length");
            else
              AppendCount(&p, count);
          }
        }
        r.Prepend("]");
        r.Prepend(p.s);
        r.Prepend("[");
        break;
      }
      case DW_TAG_class_type:
      case DW_TAG_enumeration_type:
      case DW_TAG_structure_type:
      case DW_TAG_union_type: {
        // An unnamed type takes the name of the last typedef passed on the way, so a typedef
        // "node" of an unnamed structure reads "struct node".
        Text name;
        if (NameOf(x, &name))
          r.Prepend(name.s);
        else if (!n.Empty())
          r.Prepend(n.s);
        const char* keyword = ELF_GetTypeKeyword(x);
        if (r.Empty()) {
          r.Set(keyword);
        } else {
          r.Prepend(" ");
          r.Prepend(keyword);
        }
        // An enumeration's DW_AT_type names its underlying integer type; following it would put
        // that name in front of "enum".
        end = tag == DW_TAG_enumeration_type;
        break;
      }
      case DW_TAG_pointer_type:
        r.Prepend("*");
        break;
      case DW_TAG_reference_type:
        r.Prepend("&");
        break;
      case DW_TAG_subroutine_type:
      case DW_TAG_inlined_subroutine:
      case DW_TAG_subprogram: {
        p.Set("");
        bool isInfo = ELF_IsInfoDie(x);
        for (Dwarf_Die child = ELF_GetFirstChildDie(x); child; child = ELF_GetNextSiblingDie(child, isInfo)) {
          if (ELF_GetDieTag(child) != DW_TAG_formal_parameter) continue;
          // Parameters the compiler added, such as "this", are left out.
          if (ELF_GetAttrInt(child, DW_AT_artificial, nullptr) != 0) continue;
          char parameter[ELF_TYPE_TEXT_SIZE];
          Dwarf_Die registered = ELF_LoadDie(ELF_GetDieFile(child), ELF_GetDieOffset(child), isInfo);
          // A parameter that cannot be composed is skipped, and the list goes on without it.
          if (ELF_ComposeTypeText(registered ? registered : child, parameter) != 0) continue;
          if (!p.Empty()) p.Append(", ");
          p.Append(parameter);
        }
        r.Prepend(")");
        r.Prepend(p.s);
        r.Prepend("(");
        // Looks merely whether a return type exists. If so, the walk goes on and puts it in front;
        // otherwise "void" stands there. A pointer to a function taking char and returning int
        // becomes "int(char)*".
        Dwarf_Attribute type = ELF_FindAttr(x, DW_AT_type, nullptr, 0);
        if (type)
          ELF_ReleaseAttr(type);
        else
          r.Prepend("void");
        break;
      }
      case DW_TAG_typedef:
        // A typedef adds no text itself. Without a name it clears the remembered one, so an
        // earlier typedef's name is not used for a later unnamed type.
        if (!NameOf(x, &n)) n.Set("");
        break;
      case DW_TAG_base_type:
      case DW_TAG_unspecified_type: {
        Text name;
        if (NameOf(x, &name)) r.Prepend(name.s);
        break;
      }
      case DW_TAG_const_type:
      case DW_TAG_volatile_type:
        // Held back until the end, because putting it in front now would place it between the
        // type's name and the stars.
        q.Set(ELF_GetTypeKeyword(x));
        q.Append(" ");
        break;
      case DW_TAG_restrict_type:
        s.Set("restrict");
        break;
      // Variables, parameters and members add no text; the walk moves on to their type.
      default:
        break;
    }
    if (end) break;
    x = ELF_GetAttrDie(x, DW_AT_type);
  }
  // A text still starting with a star met no named type, which is how DWARF describes void. Added
  // to q, it follows the qualifier: "const " and "*" become "const void*".
  if (r.n > 0 && r.s[0] == '*') q.Append("void");
  if (!q.Empty()) r.Prepend(q.s);
  // These prefixes belong to the symbol, so they are asked of the DIE passed in and not of the
  // last one reached.
  if (ELF_IsStaticSymbol(die)) r.Prepend("static ");
  bool found = false;
  U64 virtuality = ELF_GetAttrInt(die, DW_AT_virtuality, &found);
  if (found && (virtuality == 1 || virtuality == 2)) r.Prepend("virtual ");
  if (!s.Empty()) {
    r.Append(" ");
    r.Append(s.s);
  }
  std::memcpy(out, r.s, r.n + 1);
  return 0;
}

// Composes on the first request and stores a copy in the file's pool, shared by later callers, who
// must not free it. A DIE without an info record gives an empty text, a failed allocation null. A
// failed composition is cached as an empty text.
const char* ELF_GetTypeText(Dwarf_Die die) {
  ELF_FILE* file = die ? ELF_GetDieFile(die) : nullptr;
  ELF_DIE_INFO* info = file ? ELF_GetDieInfo(file, ELF_GetDieKey(die)) : nullptr;
  if (!info) return "";
  if (info->typeText) return info->typeText;
  char text[ELF_TYPE_TEXT_SIZE];
  ELF_ComposeTypeText(die, text);
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(ELF_PoolAlloc(file, length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length + 1);
  info->typeText = copy;
  return copy;
}

const char* ELF_GetTypeName(ELF_SYM_HANDLE handle) {
  if (ELF_IsElfSymbolHandle(handle)) return nullptr;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, nullptr, &die) ? ELF_GetTypeText(die) : nullptr;
}

// True for a function itself and for anything inside one. The DIE's own parents are tried first,
// then those of its recorded declaration, then those of its abstract origin, because an instance
// may stand elsewhere than the code it was made from.
bool ELF_IsInFunction(Dwarf_Die die) {
  ELF_FILE* file = die ? ELF_GetDieFile(die) : nullptr;
  U64 offset = ELF_GetDieOffset(die);
  if (!file || !file->dwarf.debug || offset == 0) return false;
  bool isInfo = ELF_IsInfoDie(die);
  const ELF_DIE_KEY key = ELF_GetDieKey(die);
  const U32 tag = ELF_GetTagOfKey(file, key & ELF_DIE_KEY_OFFSET_MASK, isInfo);
  if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) return true;
  static const U32 kTags[2] = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
  const U32 parent = ELF_GetDieParent(file, key);
  if (parent && ELF_FindEnclosingWithTags(file, parent, isInfo, 1, 2, kTags)) return true;
  const ELF_DIE_INFO* info = ELF_FindDieInfo(file, key);
  if (info && info->declaration && info->declaration != offset &&
      ELF_FindEnclosingWithTags(file, info->declaration, isInfo, 1, 2, kTags))
    return true;
  Dwarf_Die origin = ELF_GetAttrDie(die, DW_AT_abstract_origin);
  return origin && ELF_FindEnclosingWithTags(file, ELF_GetDieOffset(origin), isInfo, 1, 2, kTags);
}

// Inside a function the kind of storage decides; elsewhere the tag does.
bool ELF_IsStaticSymbol(Dwarf_Die die) {
  if (!die) return false;
  if (ELF_IsInFunction(die)) return ELF_HasStaticStorage(die);
  switch (ELF_GetDieTag(die)) {
    // For these tags, DW_AT_external is taken as the mark of a static member.
    case DW_TAG_member:
    case DW_TAG_enumerator:
      return ELF_GetAttrInt(die, DW_AT_external, nullptr) != 0;
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine:
      return !ELF_HasOwnAttr(die, DW_AT_object_pointer);
    default:
      return false;
  }
}
