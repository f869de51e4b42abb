// libdwarf reads the program file through these callbacks, straight out of the file image, and
// reports its errors through ELF_OnDwarfError.
#include "debuginfo/elf_dwarf_access.h"

#include <cstdlib>

#include "debuginfo/dwarf_load.h"
#include "debuginfo/dwarf_section_check.h"
#include "debuginfo/elf_internal.h"
#include "foundation/format.h"

namespace {

// libdwarf's error number for a section it cannot have.
constexpr int kDwarfErrorSectionIndex = 2;

// Every callback gets its file back through this function, because libdwarf only passes on the
// untyped pointer stored in access.object. A file that is in no slot comes out as null, which the
// callers turn into an error, a count of 0 or a default.
ELF_FILE* InSlot(void* object) {
  ELF_FILE* file = static_cast<ELF_FILE*>(object);
  return ELF_IsFileInSlot(file) ? file : nullptr;
}

// Builds the report for both error paths, with libdwarf's number added to ELF_DWARF_ERROR_BASE.
// The text still belongs to the error record, so a caller may release the record only after this
// returns.
void Deliver(Dwarf_Error error, void* userArg, const char* function) {
  if (!ELF_ErrorCallback) return;
  ELF_ERROR_INFO info = {};
  info.code = ELF_DWARF_ERROR_BASE + static_cast<I32>(dwarf_errno(error));
  info.flags = MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_ERROR;
  // Arguments are taken over only for the module's own context. Counting stops at the first empty
  // one, so the arguments a, b, empty, d give a count of 2.
  if (userArg == &ELF_ERROR_CONTEXT) {
    for (U32 i = 0; i < 4; ++i) info.args[i] = ELF_ERROR_CONTEXT.args[i];
    while (info.argCount < 4 && info.args[info.argCount]) ++info.argCount;
  }
  info.text = dwarf_errmsg(error);
  info.function = function;
  ELF_ErrorCallback(&info, userArg);
}

// The size of a section that libdwarf may read: checked once per section, with a warning when units
// had to be cut off.
U64 CheckedSectionSize(ELF_FILE* file, U32 index, U64 size) {
  ELF_DWARF_STATE& dw = file->dwarf;
  U32 count = static_cast<U32>(ELF_DwarfGetSectionCount(file));
  // The table is made on the first request, with one zeroed entry for each section that libdwarf
  // can number.
  if (!dw.sectionLimits && count != 0) {
    dw.sectionLimits = static_cast<U64*>(std::calloc(count, sizeof(U64)));
    dw.sectionLimitCount = dw.sectionLimits ? count : 0;
  }
  if (index >= dw.sectionLimitCount) return size;
  // Limits are stored plus one, so that the zero from calloc means "not checked yet". A usable
  // size of 0 is kept as 1, and 0x40 as 0x41.
  if (dw.sectionLimits[index] != 0) return dw.sectionLimits[index] - 1;
  const char* name = ELF_GetSectionName(file, index);
  // libdwarf asks for every section's size: only the checked ones are read for it, the others when
  // libdwarf reads them, if ever.
  const U8* data = ELF_IsCheckedDwarfSection(name) ? ELF_GetSectionData(file, index) : nullptr;
  U64 usable = ELF_CheckDwarfSection(name, data, size, ELF_GetByteOrder(file) == 1);
  if (usable < size) {
    char offsetText[32];
    Util_SNPrintf(offsetText, sizeof(offsetText), "0x%llX", static_cast<unsigned long long>(usable));
    ELF_ReportWithArgs(ELF_ERR_DAMAGED_SECTION, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING, name, offsetText);
  }
  dw.sectionLimits[index] = usable + 1;
  return usable;
}

// Pointer and count are reset together, so a later size request builds a new table and checks the
// sections again.
void FreeSectionLimits(ELF_DWARF_STATE& dw) {
  std::free(dw.sectionLimits);
  dw.sectionLimits = nullptr;
  dw.sectionLimitCount = 0;
}

}  // namespace

int ELF_DwarfGetSectionInfo(void* object, Dwarf_Half index, Dwarf_Obj_Access_Section* info, int* errorOut) {
  ELF_FILE* file = InSlot(object);
  if (!file || index >= ELF_DwarfGetSectionCount(file) || !info) {
    if (errorOut) *errorOut = kDwarfErrorSectionIndex;
    return DW_DLV_ERROR;
  }
  U64 addr = ELF_GetSectionAddr(file, index);
  // Section addresses go through the same relocation table as symbol addresses, so both agree for
  // a program that runs elsewhere than it was linked for.
  if (ELF_GetRelocRangeCount() != 0) addr = ELF_RelocateAddr(addr, 1, 0);
  *info = {};
  info->addr = addr;
  // An address of all ones means that the section has none. It is given size 0, without being
  // checked.
  info->size = addr == ~0ull ? 0 : CheckedSectionSize(file, index, ELF_GetSectionSize(file, index));
  const char* name = ELF_GetSectionName(file, index);
  info->name = name ? name : "";
  return DW_DLV_OK;
}

Dwarf_Endianness ELF_DwarfGetByteOrder(void* object) {
  ELF_FILE* file = InSlot(object);
  return file && ELF_GetByteOrder(file) == 1 ? DW_OBJECT_MSB : DW_OBJECT_LSB;
}

// Only file class 2 gives 8 bytes; all else, a missing file included, gives 4. The method table
// uses this function twice, for the length size and for the pointer size.
Dwarf_Small ELF_DwarfGetPointerSize(void* object) {
  ELF_FILE* file = InSlot(object);
  return file && ELF_GetFileClass(file) == 2 ? 8 : 4;
}

// libdwarf numbers sections with 16 bits: sections beyond that cannot be handed to it.
Dwarf_Unsigned ELF_DwarfGetSectionCount(void* object) {
  ELF_FILE* file = InSlot(object);
  U32 count = file ? ELF_GetSectionCount(file) : 0;
  return count > 0xFFFF ? 0xFFFF : count;
}

// No copy is made here: libdwarf gets the pointer from ELF_GetSectionData, so those bytes must
// stay in place until the session is finished. The const_cast only meets libdwarf's signature.
int ELF_DwarfLoadSection(void* object, Dwarf_Half index, Dwarf_Small** dataOut, int* errorOut) {
  ELF_FILE* file = InSlot(object);
  const U8* data = file && index < ELF_DwarfGetSectionCount(file) ? ELF_GetSectionData(file, index) : nullptr;
  if (!data || !dataOut) {
    if (errorOut) *errorOut = kDwarfErrorSectionIndex;
    return DW_DLV_ERROR;
  }
  *dataOut = const_cast<Dwarf_Small*>(data);
  return DW_DLV_OK;
}

// The null at the end means that libdwarf gets no callback for applying relocations to a section.
const Dwarf_Obj_Access_Methods ELF_DwarfAccessMethods = {
    ELF_DwarfGetSectionInfo,
    ELF_DwarfGetByteOrder,
    ELF_DwarfGetPointerSize,
    ELF_DwarfGetPointerSize,
    ELF_DwarfGetSectionCount,
    ELF_DwarfLoadSection,
    nullptr,
};

bool ELF_DwarfListFits(ELF_FILE* file, const char* section, U64 offset) {
  if (!ELF_IsFileInSlot(file)) return false;
  I32 index = ELF_FindSectionByName(file, section);
  if (index < 0 || static_cast<U32>(index) >= ELF_DwarfGetSectionCount(file)) return false;
  // The list is judged against the same cut-down size that libdwarf was told, so a list in the
  // cut-off tail does not fit.
  U64 size =
      CheckedSectionSize(file, static_cast<U32>(index), ELF_GetSectionSize(file, static_cast<U32>(index)));
  return ELF_CheckDwarfList(section, ELF_GetSectionData(file, static_cast<U32>(index)), size, offset,
                            ELF_GetByteOrder(file) == 1, ELF_DwarfGetPointerSize(file));
}

bool ELF_DwarfListAttrFits(ELF_FILE* file, const char* section, Dwarf_Half form, U64 value, bool haveBase,
                           U64 base, U32 offsetSize) {
  if (form == DW_FORM_sec_offset) return ELF_DwarfListFits(file, section, value);
  if (form != DW_FORM_rnglistx && form != DW_FORM_loclistx) return false;
  if (!haveBase || (offsetSize != 4 && offsetSize != 8) || !ELF_IsFileInSlot(file)) return false;
  const I32 index = ELF_FindSectionByName(file, section);
  if (index < 0) return false;
  const U64 size = ELF_GetSectionSize(file, static_cast<U32>(index));
  const U8* data = ELF_GetSectionData(file, static_cast<U32>(index));
  // The entry is read here rather than by libdwarf, which takes whatever offset it holds.
  if (!data || base > size || value > (size - base) / offsetSize ||
      size - base - value * offsetSize < offsetSize)
    return false;
  // The bounds were tested by subtraction and division so that nothing can wrap. With size 100,
  // base 12 and 4-byte entries the highest index is 21: its entry starts at 12 + 21 * 4 = 96 and
  // takes the last 4 bytes.
  const U8* at = data + base + value * offsetSize;
  const bool big = ELF_GetByteOrder(file) == 1;
  U64 entry = 0;
  for (U32 i = 0; i < offsetSize; ++i)
    entry = big ? (entry << 8) | at[i] : entry | static_cast<U64>(at[i]) << (8 * i);
  // An entry counts from the list base, not from the start of the section: base 0x0C and entry
  // 0x10 mean a list at 0x1C. After this test the sum cannot pass the section size.
  if (entry > size - base) return false;
  return ELF_DwarfListFits(file, section, base + entry);
}

void ELF_OnDwarfError(Dwarf_Error error, Dwarf_Ptr userArg) {
  Deliver(error, userArg, nullptr);
  // The context describes one operation only; left in place, its arguments would show up in the
  // next error's report.
  ELF_ERROR_CONTEXT = {};
}

void ELF_ReportDwarfError(Dwarf_Debug debug, Dwarf_Error error, const char* function) {
  if (!error) return;
  Deliver(error, &ELF_ERROR_CONTEXT, function);
  ELF_ERROR_CONTEXT = {};
  // The release comes last because the callback was given text that lives in this record.
  dwarf_dealloc_error(debug, error);
}

I32 ELF_DwarfInit(ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file)) return -1;
  ELF_DWARF_STATE& dw = file->dwarf;
  // libdwarf keeps the address of this interface for the whole session, so it is held in the
  // file's own state and not on the stack.
  dw.access.object = file;
  dw.access.methods = &ELF_DwarfAccessMethods;
  Dwarf_Debug debug = nullptr;
  Dwarf_Error error = nullptr;
  // libdwarf's own record tracking stays on although it costs about a seventh of the open: on damaged
  // input libdwarf drops records of its own error paths (location lists, attribute sizes) that only
  // that tracking frees when the file is closed.
  int res = dwarf_object_init_b(&dw.access, ELF_OnDwarfError, &ELF_ERROR_CONTEXT, DW_GROUPNUMBER_ANY, &debug,
                                &error);
  if (res != DW_DLV_OK) {
    // Only DW_DLV_ERROR comes with an error record. DW_DLV_NO_ENTRY has none, so just the general
    // error is reported for it.
    if (res == DW_DLV_ERROR) ELF_ReportDwarfError(nullptr, error, "dwarf_elf_init");
    ELF_ReportError(ELF_ERR_DWARF_INIT);
    // libdwarf may already have asked for section sizes during the failed attempt and so filled
    // the table.
    FreeSectionLimits(dw);
    return -1;
  }
  dw.debug = debug;
  return 0;
}

I32 ELF_DwarfInitExtra(ELF_FILE* file, Dwarf_Obj_Access_Interface* access, Dwarf_Handler handler,
                       void* handlerArg, Dwarf_Debug* debugOut) {
  if (!ELF_IsFileInSlot(file) || !access || !debugOut) return -1;
  // The caller provides the interface and must keep it alive as long as the session. The new
  // session is not stored in the file, so ELF_DwarfFinish does not close it.
  access->object = file;
  access->methods = &ELF_DwarfAccessMethods;
  *debugOut = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_object_init_b(access, handler, handlerArg, DW_GROUPNUMBER_ANY, debugOut, &error);
  if (res == DW_DLV_ERROR && error) dwarf_dealloc_error(nullptr, error);
  return res == DW_DLV_OK ? 0 : -1;
}

void ELF_DeliverDwarfError(I32 dwarfErrno, const char* text, const char* function) {
  if (ELF_ErrorCallback) {
    ELF_ERROR_INFO info = {};
    info.code = ELF_DWARF_ERROR_BASE + dwarfErrno;
    info.flags = MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_ERROR;
    for (U32 i = 0; i < 4; ++i) info.args[i] = ELF_ERROR_CONTEXT.args[i];
    while (info.argCount < 4 && info.args[info.argCount]) ++info.argCount;
    info.text = text;
    info.function = function;
    ELF_ErrorCallback(&info, &ELF_ERROR_CONTEXT);
  }
  // The context is cleared even when no callback is installed, as on the other error paths.
  ELF_ERROR_CONTEXT = {};
}

void ELF_DwarfFinish(ELF_FILE* file) {
  if (!file) return;
  // The limits are freed before the session is tested, since ELF_DwarfListFits can fill the table
  // without one.
  FreeSectionLimits(file->dwarf);
  if (!file->dwarf.debug) return;
  Dwarf_Error error = nullptr;
  if (dwarf_object_finish(file->dwarf.debug, &error) == DW_DLV_ERROR) dwarf_dealloc_error(nullptr, error);
  file->dwarf.debug = nullptr;
}
