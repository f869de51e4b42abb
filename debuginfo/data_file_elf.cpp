// Loadable program segments of ELF files, read through the ELF module: the ELF half of the data-file
// readers, installed into them at start-up.
#include "debuginfo/data_file_elf.h"

#include <QMutex>

#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/log.h"
#include "foundation/text_utils.h"

namespace {

const U32 kPtLoad = 1;

bool ModuleBusy() { return ELF_IsOpening() || ELF_IsClosing(); }

}  // namespace

const DATA_FILE_ELF_READER DataFile_ElfReader = {&DataFile_ReadElfSegments, &DataFile_SegmentsOfElf};

DATA_SEGMENT_LIST DataFile_ReadElfSegments(const QString& Path) {
  // The store's lock is held for the whole read, not only while the store's path is read: opening a
  // second file makes it the ELF module's current file until it is closed again, and store queries of
  // other threads must not see that.
  QMutexLocker lock(&ELFW_Lock);
  if (ELFW_GetProgramFilePath() == Path) {
    ELF_FILE* file = ELFW_GetCurrentFile();
    if (file) return DataFile_SegmentsOfElf(file);
  }
  ELF_FILE* previous = ELF_GetCurrentFile();
  if (ModuleBusy()) return {};
  ELF_FILE* file = ELF_Open(Util_ToUtf8(Path), 0);
  if (!file) return {};
  DATA_SEGMENT_LIST segments = DataFile_SegmentsOfElf(file);
  ELF_CloseIfReady(file);
  ELF_SetCurrentFile(previous);
  return segments;
}

DATA_SEGMENT_LIST DataFile_SegmentsOfElf(ELF_FILE* File) {
  DATA_SEGMENT_LIST segments;
  // The segment skip is a query on the module's current file.
  ELF_FILE* previous = ELF_GetCurrentFile();
  const bool switched = File && previous != File && ELF_IsFileInSlot(File);
  if (switched) ELF_SetCurrentFile(File);
  const U32 count = ELF_GetProgramHeaderCount(File);
  for (U32 i = 0; i < count; ++i) {
    if (ModuleBusy() || !ELF_IsFileInSlot(File)) continue;
    const ELF_PROGRAM_HEADER* header = ELF_GetProgramHeader(File, i);
    if (!header || header->p_type != kPtLoad) continue;
    // The bytes are copied from the file, not through the module's image: only the copy is kept.
    U64 offset = header->p_offset;
    const bool inFile =
        header->p_filesz != 0 && offset <= File->fileSize && header->p_filesz <= File->fileSize - offset;
    U64 paddr = header->p_paddr;
    U64 vaddr = header->p_vaddr;
    U64 filesz = header->p_filesz;
    U64 memsz = header->p_memsz;
    const U64 skip = ELF_GetSegmentSkip(i);
    if (paddr == ~0ULL || vaddr == ~0ULL) {
      Log_Warning(
          QStringLiteral("Skipping program segment with indeterminable address range at segment index ") +
          QString::number(i));
      continue;
    }
    if (vaddr != paddr)
      Log_InfoToFile(QStringLiteral("Virtual segment address differs from physical address"));
    if (skip <= filesz) {
      offset += skip;
      paddr += skip;
      vaddr += skip;
      filesz -= skip;
      memsz = memsz >= skip ? memsz - skip : 0;
    }
    if (memsz == 0) continue;
    CDataSegment* s = new CDataSegment;
    s->PhysAddr = paddr;
    s->FileSize = filesz;
    s->VirtAddr = vaddr;
    s->MemSize = memsz;
    // Only a segment whose p_filesz bytes all lie inside the file has bytes.
    if (inFile && filesz) {
      s->Data = QByteArray(static_cast<qsizetype>(filesz), Qt::Uninitialized);
      if (!ELF_CopyFileBytes(File, offset, filesz, reinterpret_cast<U8*>(s->Data.data()))) s->Data.clear();
    }
    segments.append(s);
  }
  if (switched) ELF_SetCurrentFile(previous);
  return segments;
}
