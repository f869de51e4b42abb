// The object-access callbacks through which libdwarf reads a program file, and libdwarf's error path.
#pragma once

#include <libdwarf.h>

#include "debuginfo/elf.h"

int ELF_DwarfGetSectionInfo(void* file, Dwarf_Half index, Dwarf_Obj_Access_Section* info, int* errorOut);
Dwarf_Endianness ELF_DwarfGetByteOrder(void* file);
Dwarf_Small ELF_DwarfGetPointerSize(void* file);
Dwarf_Unsigned ELF_DwarfGetSectionCount(void* file);
int ELF_DwarfLoadSection(void* file, Dwarf_Half index, Dwarf_Small** dataOut, int* errorOut);

// True when the range or location list at an offset of section (".debug_rnglists" or
// ".debug_loclists") fits its unit; libdwarf reads past the section on a list that does not.
bool ELF_DwarfListFits(ELF_FILE* file, const char* section, U64 offset);
// The same for a list attribute of a DWARF 5 unit by its form and value: a section offset, or (rnglistx,
// loclistx) an index into the offset table at the unit's list base (haveBase false: the unit names none),
// whose entry is read here and checked against the section first. False for any other form.
bool ELF_DwarfListAttrFits(ELF_FILE* file, const char* section, Dwarf_Half form, U64 value, bool haveBase,
                           U64 base, U32 offsetSize);

// The object-access method table, in libdwarf's order.
extern const Dwarf_Obj_Access_Methods ELF_DwarfAccessMethods;

// The error handler installed into libdwarf; userArg is normally &ELF_ERROR_CONTEXT.
void ELF_OnDwarfError(Dwarf_Error error, Dwarf_Ptr userArg);
// Reports an error that a libdwarf call returned through its error pointer the same way, naming the
// call, then releases the error record.
void ELF_ReportDwarfError(Dwarf_Debug debug, Dwarf_Error error, const char* function);

// Opens the file's libdwarf session in reader mode on the object-access callbacks, with
// ELF_OnDwarfError and the error context as handler. 0, or -1 after reporting error 74 (and
// libdwarf's own error, when it gave one).
I32 ELF_DwarfInit(ELF_FILE* file);
// A further session over the same file image for a loader thread: the same access callbacks (and so
// the same section checks), its own handler. 0, or -1 without a report.
I32 ELF_DwarfInitExtra(ELF_FILE* file, Dwarf_Obj_Access_Interface* access, Dwarf_Handler handler,
                       void* handlerArg, Dwarf_Debug* debugOut);
// Reports an error a loader thread recorded (libdwarf's number and text) as ELF_ReportDwarfError
// would have reported it then.
void ELF_DeliverDwarfError(I32 dwarfErrno, const char* text, const char* function);
// Closes the file's libdwarf session, if any.
void ELF_DwarfFinish(ELF_FILE* file);
