/*
 * Tells kinds of files apart by the text after the last dot of a path, using pattern strings that
 * also go into file-dialog filter texts. A test lower-cases that text and looks it up in the
 * pattern list of its kind. For ELF, S-record and hex files a path without an extension gets a
 * second chance: its first bytes are read through ZFile and compared with a signature. The tables
 * are constant and nothing is cached, so calls may come in any order, but an answer for an
 * extension-less path costs a file read and depends on the file's present content.
 */
#include "foundation/file_types.h"

#include <QByteArray>
#include <QStringList>

#include <cstring>

#include "foundation/file.h"

// The "*.bin " entry must keep a blank behind it, so it cannot stand last: Util_FilterProgramFiles
// removes it together with that blank.
const char* const UTIL_PROGRAM_FILE_PATTERNS = "*.bin *.mot *.srec *.hex *.elf *.out *.axf *.abs";
const char* const UTIL_ELF_FILE_PATTERNS = "*.elf *.out *.axf *.abs";
const char* const UTIL_MOT_FILE_PATTERNS = "*.mot *.srec";
const char* const UTIL_HEX_FILE_PATTERNS = "*.hex";
const char* const UTIL_SVD_FILE_PATTERNS = "*.svd *.xml";
const char* const UTIL_HEADER_FILE_PATTERNS = "*.h *.hpp *.hh *.H *.hxx";
const char* const UTIL_PROJECT_FILE_PATTERNS = "*.cvproj";
const char* const UTIL_DOCUMENT_FILE_PATTERNS = "*.txt *.pdf *.html";
const char* const UTIL_NATIVE_LIBRARY_PATTERNS = "*.dll *.so *.dylib";
const char* const UTIL_SCRIPT_FILE_PATTERNS = "*.js";

namespace {

// Identification bytes of a 32-bit little-endian ELF file of version 1 and OS ABI 0.
const unsigned char kElfSignature[12] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0};

// The form "CSV Files (*.csv)" is what Qt's file dialogs parse: the patterns are taken from inside
// the parentheses.
QString Filter(const char* label, const QString& patterns) {
  return QLatin1String(label) + QLatin1String(" (") + patterns + QLatin1Char(')');
}

bool Matches(const QString& path, const char* patterns) {
  return Util_MatchesFilter(path, QLatin1String(patterns));
}

// Content is read only for extension-less paths; a short or missing file fails.
bool StartsWith(const QString& path, const void* bytes, int count) {
  if (path.isEmpty() || !Util_PathExtension(path).isEmpty()) return false;
  const QByteArray head = ZFile::ReadData(path, count);
  // The size is tested first, so memcmp never reads past the bytes that were delivered.
  return head.size() >= count && std::memcmp(head.constData(), bytes, count) == 0;
}

struct TypeDescription {
  const char* extension;
  const char* text;
};

// Extensions here must be lower case, as the lookup lower-cases its argument and then compares
// exactly. The entry "cvproj.user" is found only when a caller passes that whole text, because
// Util_PathExtension yields just "user" for such a path.
const TypeDescription kDescriptions[] = {
    {"elf", "Executable and Linkable Format File"},
    {"out", "Executable and Linkable Format File"},
    {"axf", "Executable and Linkable Format File"},
    {"bin", "Binary Data File"},
    {"mot", "Motorola S-Record File"},
    {"hex", "Intel Hexadecimal File"},
    {"srec", "S-Record File"},
    {"h", "C Header File"},
    {"c", "C Source File"},
    {"s", "Assembly Script"},
    {"asm", "Assembly Code File"},
    {"hpp", "C++ Header File"},
    {"cpp", "C++ Source File"},
    {"svd", "System View Descr. File"},
    {"xml", "Xml File"},
    {"quorix", "Quorix Script File"},
    {"js", "Java Script File"},
    {"cvproj", "Corvane - The Quorix Debugger project file"},
    {"cvproj.user", "Corvane user preference file"},
};

}  // namespace

QString Util_PathExtension(const QString& Path) {
  const qsizetype dot = Path.lastIndexOf(u'.');
  if (dot < 0) return QString();
  return Path.mid(dot + 1);
}

QString Util_FilterProgramFiles(bool IncludeBinary) {
  QString patterns = QLatin1String(UTIL_PROGRAM_FILE_PATTERNS);
  // Leaves "*.mot *.srec *.hex *.elf *.out *.axf *.abs", with no stray blank in front.
  if (!IncludeBinary) patterns.remove(QLatin1String("*.bin "));
  return Filter("Program Files", patterns);
}

QString Util_FilterAllFiles() { return Filter("All Files", QStringLiteral("*")); }
QString Util_FilterSvdFiles() { return Filter("Svd Files", QLatin1String(UTIL_SVD_FILE_PATTERNS)); }
QString Util_FilterCsvFiles() { return Filter("CSV Files", QStringLiteral("*.csv")); }
QString Util_FilterProjectFiles() {
  return Filter("Project Files", QLatin1String(UTIL_PROJECT_FILE_PATTERNS));
}

bool Util_MatchesFilter(const QString& Path, const QString& FilterList) {
  const QString extension = Util_PathExtension(Path).toLower();
  // Splitting keeps empty parts, so an empty list or a doubled blank would match a path without an
  // extension. Only the path's side is lower-cased: "FW.ELF" matches "*.elf", while a pattern in
  // capitals matches nothing.
  const QStringList parts = FilterList.split(u' ');
  for (QString part : parts) {
    part.remove(QLatin1String("*."));
    if (part == extension) return true;
  }
  return false;
}

bool Util_IsBinFile(const QString& Path) {
  return Util_PathExtension(Path).toLower() == QLatin1String("bin");
}
bool Util_IsSvdFile(const QString& Path) { return Matches(Path, UTIL_SVD_FILE_PATTERNS); }

bool Util_IsElfFile(const QString& Path) {
  if (Path.isEmpty()) return false;
  // The name is tested first, so a file with a matching extension is accepted unread, whatever it
  // holds.
  return Matches(Path, UTIL_ELF_FILE_PATTERNS) || StartsWith(Path, kElfSignature, sizeof(kElfSignature));
}

bool Util_IsMotFile(const QString& Path) {
  return Matches(Path, UTIL_MOT_FILE_PATTERNS) || StartsWith(Path, "S", 1);
}

bool Util_IsHexFile(const QString& Path) {
  return Matches(Path, UTIL_HEX_FILE_PATTERNS) || StartsWith(Path, ":", 1);
}

bool Util_IsProgramFile(const QString& Path) {
  // The program list already holds the ELF, S-record and hex extensions, so the three later calls
  // add only the content tests for extension-less paths. Raw binary data has no signature and is
  // known by its extension alone.
  return Matches(Path, UTIL_PROGRAM_FILE_PATTERNS) || Util_IsElfFile(Path) || Util_IsMotFile(Path) ||
         Util_IsHexFile(Path);
}

bool Util_IsHeaderFile(const QString& Path) { return Matches(Path, UTIL_HEADER_FILE_PATTERNS); }
bool Util_IsProjectFile(const QString& Path) { return Matches(Path, UTIL_PROJECT_FILE_PATTERNS); }
bool Util_IsDocumentFile(const QString& Path) { return Matches(Path, UTIL_DOCUMENT_FILE_PATTERNS); }
bool Util_IsNativeLibraryFile(const QString& Path) { return Matches(Path, UTIL_NATIVE_LIBRARY_PATTERNS); }
bool Util_IsScriptFile(const QString& Path) { return Matches(Path, UTIL_SCRIPT_FILE_PATTERNS); }

int Util_GetSyntaxMode(const QString& Extension) {
  const QString e = Extension.toLower();
  if (e == QLatin1String("c") || e == QLatin1String("h")) return 1;
  if (e == QLatin1String("cpp") || e == QLatin1String("hpp")) return 2;
  if (e == QLatin1String("asm") || e == QLatin1String("s")) return 3;
  return 0;
}

QString Util_FileTypeDescription(const QString& Extension) {
  const QString e = Extension.toLower();
  for (const TypeDescription& d : kDescriptions)
    if (e == QLatin1String(d.extension)) return QLatin1String(d.text);
  return QString();
}
