// File types: the file-dialog filter texts, recognition of program, data, project and other files by
// extension (and, for extension-less program files, by their first bytes), and file-type descriptions.
#pragma once

#include <QString>

// Pattern lists: patterns "*.<ext>" separated by single blanks.
extern const char* const UTIL_PROGRAM_FILE_PATTERNS;  // "*.bin *.mot *.srec *.hex *.elf *.out *.axf *.abs"
extern const char* const UTIL_ELF_FILE_PATTERNS;
extern const char* const UTIL_MOT_FILE_PATTERNS;
extern const char* const UTIL_HEX_FILE_PATTERNS;
extern const char* const UTIL_SVD_FILE_PATTERNS;
extern const char* const UTIL_HEADER_FILE_PATTERNS;
extern const char* const UTIL_PROJECT_FILE_PATTERNS;
extern const char* const UTIL_DOCUMENT_FILE_PATTERNS;
extern const char* const UTIL_NATIVE_LIBRARY_PATTERNS;
extern const char* const UTIL_SCRIPT_FILE_PATTERNS;

// The text after the last '.' of the whole path; empty when there is none or the text ends with it.
QString Util_PathExtension(const QString& Path);

// "<label> (<patterns>)".
QString Util_FilterProgramFiles(bool IncludeBinary);
QString Util_FilterAllFiles();
QString Util_FilterSvdFiles();
QString Util_FilterCsvFiles();
QString Util_FilterProjectFiles();

// The lower-cased extension equals one of the patterns with "*." removed (compared exactly).
bool Util_MatchesFilter(const QString& Path, const QString& FilterList);
bool Util_IsBinFile(const QString& Path);
bool Util_IsSvdFile(const QString& Path);
// By extension; an extension-less file by its first 12 bytes (32-bit little-endian ELF identification).
bool Util_IsElfFile(const QString& Path);
// By extension; an extension-less file by its first byte ('S').
bool Util_IsMotFile(const QString& Path);
// By extension; an extension-less file by its first byte (':').
bool Util_IsHexFile(const QString& Path);
bool Util_IsProgramFile(const QString& Path);
bool Util_IsHeaderFile(const QString& Path);
bool Util_IsProjectFile(const QString& Path);
bool Util_IsDocumentFile(const QString& Path);
bool Util_IsNativeLibraryFile(const QString& Path);
bool Util_IsScriptFile(const QString& Path);

// The source tokenizer's mode of a file suffix (without the dot): 1 C ("c", "h"), 2 C++ ("cpp", "hpp"),
// 3 assembler ("asm", "s"), else 0; case ignored.
int Util_GetSyntaxMode(const QString& Extension);
// Words for a file type; empty for an unknown extension.
QString Util_FileTypeDescription(const QString& Extension);
