// Data and program file readers: a binary image, the loadable program segments of an ELF file, a
// Motorola S-record file or an Intel HEX file become a list of memory segments, which travel on to the
// program image and the symbol store as LOAD_SEGMENT records.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "foundation/types.h"

struct ELF_FILE;

// One memory segment; lists hold them by pointer and their owner deletes them.
class CDataSegment {
 public:
  virtual ~CDataSegment() = default;
  U64 PhysAddr = 0;  // load address of the first byte
  U64 FileSize = 0;  // bytes the file supplies
  U64 VirtAddr = 0;  // run address of the first byte
  U64 MemSize = 0;   // size in target memory; may exceed FileSize for ELF segments
  QByteArray Data;   // empty when the file supplies none
};

// One parsed S-record or Intel HEX line.
class CDataRecord : public CDataSegment {
 public:
  I32 Type = 0;  // S-record digit 0 to 9, or Intel HEX record type 0 to 5
};

typedef QList<CDataSegment*> DATA_SEGMENT_LIST;

// How a segment list is handed to the program image and the symbol store. Callers allocate arrays of
// these zero-filled.
struct LOAD_SEGMENT {
  U64 PhysAddr;
  U64 VirtAddr;
  U64 FileSize;
  U64 MemSize;
  U64 LoadSize;     // bytes to take from pData; 0 means FileSize
  U32 Machine;      // ELF e_machine, filled by the symbol store, else 0
  U32 ElfClass;     // ELF EI_CLASS (1 32-bit, 2 64-bit), filled by the symbol store, else 0
  const U8* pData;  // null when the segment has no bytes
};
static_assert(sizeof(LOAD_SEGMENT) == 56, "LOAD_SEGMENT is the 56-byte record of the program image");

// Progress of a running read, shown by the status bar. The widget kit installs it; any entry may be
// null. The entries are called on the reader's thread, which for the symbol store is not always the
// GUI thread.
struct DATA_FILE_PROGRESS {
  void (*SetProgressMessage)(const QString& Text);
  void (*StartProgress)(I32 Minimum, I32 Maximum, bool Deferred);
  void (*SetProgressValue)(I32 Value);
  void (*EndProgress)();
};
void DataFile_SetProgressSink(const DATA_FILE_PROGRESS* Sink);  // null removes it

const DATA_FILE_PROGRESS* DataFile_GetProgressSink();

// The ELF half of the readers works through the ELF module and lives beside it (debuginfo/
// data_file_elf.h); it is installed at start-up. Without it an ELF file gives no segments.
struct DATA_FILE_ELF_READER {
  DATA_SEGMENT_LIST (*ReadElfSegments)(const QString& Path);
  DATA_SEGMENT_LIST (*SegmentsOfElf)(ELF_FILE* File);
};
void DataFile_SetElfReader(const DATA_FILE_ELF_READER* Reader);  // null removes it
const DATA_FILE_ELF_READER* DataFile_GetElfReader();

namespace ZFile {

// The readers keep no state between calls.
class CFileWorker : public QObject {
 public:
  // Created on first use, never deleted.
  static CFileWorker* Instance();

  // Segments of the file, moved so that the lowest physical address becomes Base (all ones: unmoved);
  // empty when the file does not exist or cannot be read.
  DATA_SEGMENT_LIST LoadSegments(const QString& Path, U64 Base);
  // Segments by file type; empty (and an error logged) for an unknown type or a corrupt record file.
  DATA_SEGMENT_LIST ReadSegments(const QString& Path);
  // One segment at address 0 with all the file's bytes.
  DATA_SEGMENT_LIST ReadBinary(const QString& Path);
  // S-record or Intel HEX records, merged into segments. ErrorRecord receives the zero-based count of
  // records before the first failing one, or -1; with a failing record the list is empty.
  DATA_SEGMENT_LIST ReadTextRecords(const QString& Path, I32* ErrorRecord);
  // Loadable program segments of an ELF file.
  DATA_SEGMENT_LIST ReadElfSegments(const QString& Path);
  // Sorts by physical address and joins overlapping or touching segments; later bytes win.
  void MergeSegments(DATA_SEGMENT_LIST& Segments);
  // One record per segment (addresses, sizes, data pointer; other fields untouched); -1 and nothing
  // written when the array is null or smaller than the list. The pointers live as long as the list.
  I32 CopySegmentsOut(const DATA_SEGMENT_LIST& Segments, I32 Capacity, LOAD_SEGMENT* Records);
  // Segments referring to the records' bytes without a copy; the records must outlive the list.
  DATA_SEGMENT_LIST SegmentsFromRecords(U32 Count, const LOAD_SEGMENT* Records);

  // Deletes the segments and empties the list.
  static void FreeSegments(DATA_SEGMENT_LIST& Segments);

 private:
  CFileWorker() = default;
};

}  // namespace ZFile

// One S-record line without its line end.
CDataRecord ParseMotFileRecord(const char* Line, U32 Length, bool* Ok);
// One Intel HEX line without its line end; ExtAddr carries the extended address between records.
CDataRecord ParseHexFileRecord(const char* Line, U32 Length, U32* ExtAddr, bool* Ok);
