// Path texts, existence tests, file-dialog filters and file-type recognition.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/file.h"
#include "foundation/file_types.h"
#include "foundation/path.h"

// Readable failure messages for Qt strings.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Qt treats an empty and a null string as equal, so S("") and QString() are interchangeable as
// expected values.
QString S(const char* s) { return QString::fromUtf8(s); }

// CORVANE_FIXTURE_DIR must be a string literal from the build, since it is joined to "/bin/" at
// compile time.
QString Fixture(const char* name) {
  return QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(name);
}

// Replaces what the file held. The destructor closes it, so the bytes are on disk when the caller
// goes on. A failed ASSERT leaves only this function, which has to return void for it; the calling
// test continues.
void Put(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(data), data.size());
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// GoogleTest builds a new object for each test, so every test starts with an empty folder that is
// deleted along with the object.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  // Only builds the name; the file need not exist, which the tests for missing files rely on.
  QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
  QTemporaryDir m_dir;
};

}  // namespace

// Normalizing settles only the separators and keeps a trailing slash and any dots, while cleaning
// also resolves "." and ".." and drops the trailing slash.
TEST(Path, NormalizeAndClean) {
  const std::pair<const char*, const char*> normalize[] = {
      {"C:\\dir\\\\sub\\file.c", "C:/dir/sub/file.c"},
      {"\\\\server\\share\\f.c", "//server/share/f.c"},  // a network path keeps its two leading slashes
      {"http://host//a///b", "http://host/a/b"},         // the scheme's two slashes stay
      {"a///b", "a/b"},
      {"///a", "//a"},
      {"a/b/", "a/b/"},
      {"", ""},
  };
  for (auto [in, want] : normalize) EXPECT_EQ(Util_NormalizePath(S(in)), S(want)) << in;

  // The backslashes become slashes first, then "." goes and ".." takes "b" with it: a/./b/../c
  // ends as a/c.
  EXPECT_EQ(Util_CleanPath(S("a\\.\\b\\..\\c")), S("a/c"));
  EXPECT_EQ(Util_CleanPath(S("/x//y/./z/")), S("/x/y/z"));
  EXPECT_EQ(Util_CleanPath(S("")), S(""));
}

// A letter before the colon makes a path absolute even without a slash after it, as in "C:foo"; a
// digit does not, so "1:foo" is relative.
TEST(Path, RelativeValidAndBare) {
  const std::pair<const char*, bool> relative[] = {
      {"C:foo", false},  {"c:/x", false}, {"https://example.com/a", false},
      {"foo/bar", true}, {"1:foo", true}, {"/abs/x", false},
      {"bar", true},
  };
  for (auto [in, want] : relative) EXPECT_EQ(Util_IsRelativePath(S(in)), want) << in;

  EXPECT_FALSE(Util_IsValidFilePath(QString()));
  EXPECT_TRUE(Util_IsValidFilePath(S("src/x.c")));
  EXPECT_TRUE(Util_IsValidFilePath(S("/tmp/x.c")));
  // The expansion decides: an expansion to nothing is no valid path.
  Util_SetPathExpander([](const QString& p) { return p.startsWith(u'$') ? QString() : p; });
  // The expander turns anything that starts with '$' into an empty string, so this path fails
  // although its text is not empty.
  EXPECT_FALSE(Util_IsValidFilePath(S("$(Unknown)/x.c")));
  EXPECT_TRUE(Util_IsValidFilePath(S("x.c")));
  // The expander is set for the whole process, so leaving it in place would change the results of
  // later tests. The checks above are EXPECTs, so this line is reached even when one fails.
  Util_SetPathExpander(nullptr);

  EXPECT_TRUE(Util_IsBareFileName(S("c.txt")));
  // Bare means without a folder part, which also holds for an empty name.
  EXPECT_TRUE(Util_IsBareFileName(QString()));
  EXPECT_FALSE(Util_IsBareFileName(S("a/c.txt")));
  EXPECT_FALSE(Util_IsBareFileName(S("/c.txt")));
}

TEST(Path, Parts) {
  // Both separators count in the same path, and the last one of either kind decides.
  EXPECT_EQ(Util_FileNameOfPath(S("a/b\\c.txt")), S("c.txt"));
  EXPECT_EQ(Util_FileNameOfPath(S("a\\b/c.txt")), S("c.txt"));
  EXPECT_EQ(Util_FileNameOfPath(S("c.txt")), S("c.txt"));
  // Nothing follows the last slash, so the name is empty and not "a".
  EXPECT_EQ(Util_FileNameOfPath(S("a/")), S(""));
  EXPECT_EQ(Util_FileNameOfPath(QString()), QString());

  // The base name ends at the first dot, not the last, so both extensions go.
  EXPECT_EQ(Util_BaseNameOfPath(S("a/b/c.tar.gz")), S("c"));
  EXPECT_EQ(Util_BaseNameOfPath(S("noext")), S("noext"));

  EXPECT_EQ(Util_DirOfPath(S("a/b/c.txt")), S("a/b"));
  // A name without a folder lies in the current one, "."; an empty path stays empty and does not
  // become ".".
  EXPECT_EQ(Util_DirOfPath(S("c.txt")), S("."));
  EXPECT_EQ(Util_DirOfPath(S("/c.txt")), S("/"));
  EXPECT_EQ(Util_DirOfPath(QString()), QString());
}

TEST_F(PathTest, PathBelowDir) {
  EXPECT_EQ(Util_PathBelowDir(S("C:/proj/src/main.c"), S("C:/proj")), S("src/main.c"));
  // A file outside the folder comes back unchanged, so the result may still be an absolute path.
  EXPECT_EQ(Util_PathBelowDir(S("C:/proj/src/main.c"), S("D:/other")), S("C:/proj/src/main.c"));
  // A trailing slash on the folder makes no difference and leaves no slash at the start of the
  // result.
  EXPECT_EQ(Util_PathBelowDir(S("C:/proj/src/main.c"), S("C:/proj/")), S("src/main.c"));

  // Existing folders compare by their canonical paths; the longest matching folder wins.
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(S("p/q")));
  const QString file = Path("p/q/f.c");
  // The file has to be on disk, because a canonical path can be found only for something that
  // exists.
  Put(file, "x");
  EXPECT_EQ(Util_PathBelowDir(file, Path("p")), S("q/f.c"));
  EXPECT_EQ(Util_PathBelowDir(file, Path("p/q")), S("f.c"));
  EXPECT_EQ(Util_PathBelowDir(file, Path("p/q/../q")), S("f.c"));
  ASSERT_TRUE(QFile::link(Path("p"), Path("link")));
  // The file was named through "p" and the folder through the link. As text they share no such
  // prefix; they match once the link is resolved.
  EXPECT_EQ(Util_PathBelowDir(file, Path("link")), S("q/f.c"));
  EXPECT_EQ(Util_PathBelowDir(S("p/q/f.c"), S("p/q")), S("f.c"));
}

TEST_F(PathTest, ExistenceAndSizeCountVirtualFiles) {
  const QString virt = S("PathTestFile0.txt");
  // If a real file had this name in the working folder, the checks after it would prove nothing
  // about virtual files.
  ASSERT_FALSE(QFile::exists(virt));
  EXPECT_FALSE(Util_FileExists(virt));
  // Assigning through the returned reference is what creates the virtual file. Nothing here
  // removes it again, so the name should stay unique to this test.
  ZFile::VirtualFileData(virt) = QByteArray("seven b");
  EXPECT_TRUE(Util_FileExists(virt));
  EXPECT_TRUE(Util_PathExists(virt));
  // "seven b" is seven bytes long.
  EXPECT_EQ(Util_FileSize(virt), 7);

  EXPECT_FALSE(Util_FileExists(m_dir.path()));  // a folder is no file
  EXPECT_TRUE(Util_PathExists(m_dir.path()));
  EXPECT_FALSE(Util_PathExists(Path("missing")));
  // A missing file has size 0 like an empty one, so the size alone does not tell whether a file
  // exists.
  EXPECT_EQ(Util_FileSize(Path("missing")), 0);
  EXPECT_FALSE(Util_FileExists(QString()));

  Put(Path("f.bin"), QByteArray(1234, 'a'));
  EXPECT_TRUE(Util_FileExists(Path("f.bin")));
  EXPECT_EQ(Util_FileSize(Path("f.bin")), 1234);
}

TEST_F(PathTest, ListFilesGivesRegularVisibleMatches) {
  // Each name tests one rule: ".hidden.c" is left out as hidden, "c.C" is found despite its case,
  // and "b.h" needs the second filter.
  for (const char* name : {"a.c", "b.h", ".hidden.c", "c.C", "d.c"}) Put(Path(name), "x");
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(S("e.c")));  // a folder matching the filter
  // Qt's wildcard filters ignore case.
  QStringList got = Util_ListFiles(m_dir.path(), {S("*.c")});
  // Sorted so that the test does not depend on the order in which the files are listed.
  got.sort();
  const QDir dir(m_dir.path());
  EXPECT_EQ(got.join(u'|'), QStringList({dir.absoluteFilePath(S("a.c")), dir.absoluteFilePath(S("c.C")),
                                         dir.absoluteFilePath(S("d.c"))})
                                .join(u'|'));
  got = Util_ListFiles(m_dir.path(), {S("*.c"), S("*.h")});
  // a.c, b.h, c.C and d.c; the hidden file and the folder e.c are still left out.
  EXPECT_EQ(got.size(), 4);
  EXPECT_TRUE(Util_ListFiles(Path("nowhere"), {S("*")}).isEmpty());
}

TEST(FileTypes, FilterTexts) {
  // The flag only adds or drops "*.bin"; the other patterns and their order stay the same.
  EXPECT_EQ(Util_FilterProgramFiles(true),
            S("Program Files (*.bin *.mot *.srec *.hex *.elf *.out *.axf *.abs)"));
  EXPECT_EQ(Util_FilterProgramFiles(false), S("Program Files (*.mot *.srec *.hex *.elf *.out *.axf *.abs)"));
  EXPECT_EQ(Util_FilterAllFiles(), S("All Files (*)"));
  EXPECT_EQ(Util_FilterSvdFiles(), S("Svd Files (*.svd *.xml)"));
  EXPECT_EQ(Util_FilterCsvFiles(), S("CSV Files (*.csv)"));
  EXPECT_EQ(Util_FilterProjectFiles(), S("Project Files (*.cvproj)"));
}

// Only the last extension counts, in any case: "x.bin.gz" is tested as "gz" and "a.cvproj.user" as
// "user". Each row holds a pointer to the function it tests, so a new extension needs just a row.
TEST(FileTypes, ExtensionTestsTable) {
  struct Case {
    const char* path;
    bool (*test)(const QString&);
    bool want;
  };
  // None of these paths exists: a path with an extension is never read.
  const Case cases[] = {
      {"x.AXF", Util_IsElfFile, true},
      {"x.elf", Util_IsElfFile, true},
      {"x.abs", Util_IsElfFile, true},
      {"x.txt", Util_IsElfFile, false},
      {"", Util_IsElfFile, false},
      {"x.SREC", Util_IsMotFile, true},
      {"x.mot", Util_IsMotFile, true},
      {"x.s19", Util_IsMotFile, false},
      {"x.Hex", Util_IsHexFile, true},
      {"x.ihex", Util_IsHexFile, false},
      {"x.BIN", Util_IsBinFile, true},
      {"x.bin.gz", Util_IsBinFile, false},
      {"x.xml", Util_IsSvdFile, true},
      {"x.SVD", Util_IsSvdFile, true},
      {"x.hxx", Util_IsHeaderFile, true},
      {"x.H", Util_IsHeaderFile, true},
      {"x.c", Util_IsHeaderFile, false},
      {"a.cvproj", Util_IsProjectFile, true},
      {"a.cvproj.user", Util_IsProjectFile, false},
      {"r.PDF", Util_IsDocumentFile, true},
      {"l.so", Util_IsNativeLibraryFile, true},
      {"l.dylib", Util_IsNativeLibraryFile, true},
      {"s.js", Util_IsScriptFile, true},
      {"s.jsx", Util_IsScriptFile, false},
      {"p.out", Util_IsProgramFile, true},
      {"p.bin", Util_IsProgramFile, true},
      {"p.c", Util_IsProgramFile, false},
      {"x.", Util_IsElfFile, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.test(S(c.path)), c.want) << c.path;

  // Patterns are compared with the lower-cased extension, so an upper-case pattern never matches.
  EXPECT_FALSE(Util_MatchesFilter(S("x.H"), S("*.H")));
  EXPECT_TRUE(Util_MatchesFilter(S("x.H"), S("*.h")));
  EXPECT_TRUE(Util_MatchesFilter(S("x.b"), S("*.a  *.b")));
  // Differs from the next check only by the blank at the end of the pattern list, which there adds
  // an empty pattern.
  EXPECT_FALSE(Util_MatchesFilter(S("x"), S("*.a")));
  EXPECT_TRUE(Util_MatchesFilter(S("x"), S("*.a ")));  // an empty pattern matches the empty extension
}

TEST_F(PathTest, ContentTestsForExtensionLessFiles) {
  // Extension-less ELF files are common on Linux; only 32-bit little-endian ones match the signature.
  Put(Path("cm4"), Bytes(Fixture("cm4_o0.elf")));
  Put(Path("rv32"), Bytes(Fixture("rv32imac.elf")));
  Put(Path("rv64"), Bytes(Fixture("rv64.elf")));
  Put(Path("cr5be"), Bytes(Fixture("cr5_be.elf")));
  // The start of a file that is recognised when whole, so only the missing length can make it
  // fail.
  Put(Path("short"), Bytes(Fixture("cm4_o0.elf")).left(11));
  // The same bytes as "cm4", but the extension settles the answer before the content is looked at.
  Put(Path("elf.txt"), Bytes(Fixture("cm4_o0.elf")));
  EXPECT_TRUE(Util_IsElfFile(Path("cm4")));
  EXPECT_TRUE(Util_IsElfFile(Path("rv32")));
  EXPECT_FALSE(Util_IsElfFile(Path("rv64")));
  EXPECT_FALSE(Util_IsElfFile(Path("cr5be")));
  EXPECT_FALSE(Util_IsElfFile(Path("short")));
  EXPECT_FALSE(Util_IsElfFile(Path("elf.txt")));
  EXPECT_FALSE(Util_IsElfFile(Path("missing")));
  EXPECT_TRUE(Util_IsProgramFile(Path("cm4")));

  // S-record lines start with 'S' and Intel HEX lines with ':', so each file must pass its own
  // test and fail the other.
  Put(Path("srec"), "S00600004844521B\n");
  Put(Path("ihex"), ":00000001FF\n");
  EXPECT_TRUE(Util_IsMotFile(Path("srec")));
  EXPECT_FALSE(Util_IsHexFile(Path("srec")));
  EXPECT_TRUE(Util_IsHexFile(Path("ihex")));
  EXPECT_FALSE(Util_IsMotFile(Path("ihex")));
  EXPECT_TRUE(Util_IsProgramFile(Path("ihex")));
  Put(Path("empty"), "");
  EXPECT_FALSE(Util_IsHexFile(Path("empty")));

  // The extension is taken from the whole path: "hex/ihex" matches nothing and the file is not read.
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(S("fw.hex")));
  Put(Path("fw.hex/ihex"), ":00000001FF\n");
  // The same content passed as "ihex" above; only the dot in the folder's name makes the
  // difference.
  EXPECT_FALSE(Util_IsHexFile(Path("fw.hex/ihex")));
  EXPECT_FALSE(Util_IsProgramFile(Path("fw.hex/ihex")));

  // A virtual file is read like a file.
  ZFile::VirtualFileData(S("PathTestVirtualHex")) = QByteArray(":00000001FF\n");
  // The name has no extension, so the answer must come from the registered bytes.
  EXPECT_TRUE(Util_IsHexFile(S("PathTestVirtualHex")));
}

// These functions take a bare extension and not a path, which is why "cvproj.user" can be looked
// up as one piece.
TEST(FileTypes, DescriptionsAndLanguages) {
  EXPECT_EQ(Util_FileTypeDescription(S("AXF")), S("Executable and Linkable Format File"));
  EXPECT_EQ(Util_FileTypeDescription(S("out")), S("Executable and Linkable Format File"));
  // Has no description, although Util_IsElfFile accepts "x.abs".
  EXPECT_EQ(Util_FileTypeDescription(S("abs")), QString());
  EXPECT_EQ(Util_FileTypeDescription(S("srec")), S("S-Record File"));
  EXPECT_EQ(Util_FileTypeDescription(S("svd")), S("System View Descr. File"));
  EXPECT_EQ(Util_FileTypeDescription(S("cvproj")), S("Corvane - The Quorix Debugger project file"));
  EXPECT_EQ(Util_FileTypeDescription(S("cvproj.user")), S("Corvane user preference file"));
  EXPECT_EQ(Util_FileTypeDescription(S("zip")), QString());

  // "H" counts with "c" as 1 and "HPP" with "cpp" as 2, both in either case; unknown extensions
  // such as "cc" and the empty one give 0.
  const std::pair<const char*, int> languages[] = {{"c", 1},   {"H", 1}, {"cpp", 2}, {"HPP", 2},
                                                   {"asm", 3}, {"S", 3}, {"cc", 0},  {"", 0}};
  for (auto [ext, want] : languages) EXPECT_EQ(Util_GetSyntaxMode(S(ext)), want) << ext;
}
