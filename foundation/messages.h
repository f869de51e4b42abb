// The numbered message catalogue: prepared once at start-up, then formatted by id.
#pragma once

#include "foundation/elf_error_info.h"
#include "foundation/types.h"

enum : I32 { MSG_COUNT = 278 };

struct MSG_ENTRY {
  I32 Id;              // equal to the entry's position in the catalogue
  U32 Flags;           // default MSG_FLAGS: level and outputs
  I32 NumArgs;         // number of '%' in sTitle; set by Msg_InitCatalogue
  char acLine[256];    // the prepared format used by Msg_Format; empty before preparation
  const char* sTitle;  // printf format of the message text, never null
  const char* sDescription;
  const char* sCause;
  const char* sRemedy;
};

// The catalogue, ids 0 to MSG_COUNT - 1 in order. Read-only after Msg_InitCatalogue.
extern MSG_ENTRY Msg_Catalogue[MSG_COUNT];

// Process-wide fallback buffer of Msg_Format. GUI thread only.
extern char Msg_SharedBuffer[256];

I32 Msg_InitCatalogue();

// Formats entry id's prepared line; a null buffer or size 0 formats into Msg_SharedBuffer.
// Unknown ids give a constant empty string.
const char* Msg_Format(I32 id, char* buffer, I32 size, ...);

// Formats entry id's bare title (no kind, id or final '.').
const char* Msg_FormatTitle(I32 id, char* buffer, I32 size, ...);

// The entry with that id, or null.
const MSG_ENTRY* Msg_GetEntry(I32 id);

// Catalogue id of an ELF error code, or -1 when the code has no message.
I32 Msg_IdFromElfError(I32 code);

I32 Msg_FromElfError(const ELF_ERROR_INFO* info, MSG_ENTRY* out);
const char* Msg_ElfErrorArg(const ELF_ERROR_INFO* info, U32 index);
