// The open program's segments as the symbol store hands them to the program image, for the tests of the
// layers above that load the image from a fixture.
#pragma once

#include <vector>

#include "debuginfo/elf.h"
#include "foundation/data_file.h"

namespace elftest {

inline std::vector<LOAD_SEGMENT> ProgramImageSegments(U32 mode) {
  U32 count = 0;
  const ELF_SEGMENT* table = ELF_GetSegmentTable(&count);
  std::vector<LOAD_SEGMENT> segments(count);
  for (U32 i = 0; i < count; ++i)
    segments[i] = LOAD_SEGMENT{table[i].p_paddr,
                               table[i].p_vaddr,
                               table[i].p_filesz,
                               table[i].p_memsz,
                               0,
                               mode,
                               1,
                               ELF_GetSegmentBytes(&table[i])};
  return segments;
}

}  // namespace elftest
