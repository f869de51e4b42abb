// The ELF half of the data-file readers: the loadable program segments of an ELF file, read through the
// ELF module. The foundation's readers reach it through DATA_FILE_ELF_READER.
#pragma once

#include <QString>

#include "foundation/data_file.h"

// Segments of the file; the symbol store's open program file is read in place, any other file is opened
// and closed again. Empty when the file cannot be read.
DATA_SEGMENT_LIST DataFile_ReadElfSegments(const QString& Path);
// Segments of an open ELF file.
DATA_SEGMENT_LIST DataFile_SegmentsOfElf(ELF_FILE* File);

// The table to install with DataFile_SetElfReader.
extern const DATA_FILE_ELF_READER DataFile_ElfReader;
