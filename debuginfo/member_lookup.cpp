// Member lookup by name below a structured type: direct members first, then base classes, then the
// members of unnamed aggregate members, to a nesting depth of ten.
#include "debuginfo/member_lookup.h"

#include <cstring>

namespace {

constexpr U32 kMaxDepth = 10;
constexpr U32 kMaxTypeChain = 64;

bool IsTypeEntry(U32 tag) {
  switch (tag) {
    case 0x01:
    case 0x02:
    case 0x04:
    case 0x0F:
    case 0x10:
    case 0x13:
    case 0x15:
    case 0x17:
    case 0x1F:
    case 0x24:
    case 0x2E:
    case 0x3B:
      return true;
    default:
      return false;
  }
}

// The type an entry names, with typedefs and qualifiers passed through and a declaration replaced by
// its definition (also one found through the name index, when byName).
ELF_SYM_HANDLE TypeOf(ELF_SYM_HANDLE handle, bool byName) {
  ELF_FILE* file;
  Dwarf_Die die;
  if (ELF_IsElfSymbolHandle(handle) || !ELF_GetHandleDie(handle, &file, &die)) return 0;
  Dwarf_Die type = ELF_GetAttrDie(die, DW_AT_type);
  for (U32 steps = 0; type && !IsTypeEntry(ELF_GetDieTag(type)) && steps < kMaxTypeChain; ++steps)
    type = ELF_GetAttrDie(type, DW_AT_type);
  if (!type || !IsTypeEntry(ELF_GetDieTag(type))) return 0;
  if (Dwarf_Die definition = ELF_GetDefinitionDie(type)) type = definition;
  if (byName && ELF_IsDeclaration(type))
    if (Dwarf_Die definition = ELF_FindDefinitionByName(file, type)) type = definition;
  return ELF_MakeDieHandle(file, type);
}

}  // namespace

ELF_SYM_HANDLE ELF_FindMemberByName(ELF_SYM_HANDLE typeHandle, const char* name, U32 pathCapacity, U32* path,
                                    U32 depth) {
  if (depth >= kMaxDepth || !name) return 0;
  auto record = [&](U64 index) {
    if (path && depth < pathCapacity) path[depth] = static_cast<U32>(index);
  };
  const U64 members = ELF_GetTypeMemberCount(typeHandle);
  for (U64 i = 0; i < members; ++i) {
    ELF_SYM_HANDLE member = ELF_GetTypeMember(typeHandle, i);
    if (!member) continue;
    const char* memberName = ELF_GetSymbolDemangledName(member);
    if (!memberName || std::strcmp(memberName, name) != 0) continue;
    record(i);
    return member;
  }
  const U64 bases = ELF_GetBaseClassCount(typeHandle);
  for (U64 j = 0; j < bases; ++j) {
    ELF_SYM_HANDLE base = TypeOf(ELF_GetBaseClass(typeHandle, j), false);
    ELF_SYM_HANDLE found = ELF_FindMemberByName(base, name, pathCapacity, path, depth + 1);
    if (found) {
      record(members + j);
      return found;
    }
  }
  for (U64 j = 0; j < members; ++j) {
    ELF_SYM_HANDLE member = ELF_GetTypeMember(typeHandle, j);
    if (!member) continue;
    const char* memberName = ELF_GetSymbolRawName(member);
    if (memberName && *memberName) continue;
    ELF_SYM_HANDLE type = TypeOf(member, true);
    U16 tag = ELF_GetSymbolTag(type);
    if (tag != DW_TAG_class_type && tag != DW_TAG_enumeration_type && tag != DW_TAG_structure_type &&
        tag != DW_TAG_union_type)
      continue;
    ELF_SYM_HANDLE found = ELF_FindMemberByName(type, name, pathCapacity, path, depth + 1);
    if (found) {
      record(j);
      return found;
    }
  }
  return 0;
}
