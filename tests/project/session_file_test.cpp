// The compressed session file: stream header and contents against xz, staging and refills as seen on
// disk, the open-file table, tag peeks, read past the end, the sticky error code, and writes that the
// file system cuts short or refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "project/session_file.h"
#include "project_test_support.h"

namespace {

using projecttest::Bytes;
using projecttest::FileBytes;
using projecttest::FileSize;
using projecttest::XzDecode;

const U32 kWrite = SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE;

class SessionFile : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }

  // Writes the bytes in pieces of the given sizes (repeated), closes, and returns the path.
  std::string WriteFile(const char* name, const Bytes& bytes, std::vector<U32> pieces = {0xFFFFFFFFu}) {
    const std::string path = Path(name);
    const I32 h = SessionFile_Open(path.c_str(), kWrite);
    EXPECT_NE(h, 0);
    size_t done = 0;
    for (size_t i = 0; done < bytes.size(); ++i) {
      const U32 n = static_cast<U32>(std::min<size_t>(pieces[i % pieces.size()], bytes.size() - done));
      EXPECT_EQ(SessionFile_Write(h, bytes.data() + done, n), 0);
      done += n;
    }
    EXPECT_EQ(SessionFile_ByteCount(h), bytes.size());
    EXPECT_EQ(SessionFile_Close(h), 0);
    return path;
  }

  // Reads the whole stream back: one byte, which reads the header, then pieces of the given sizes
  // (repeated, the last one cut to what is left).
  static Bytes ReadFile(const std::string& path, std::vector<I32> pieces) {
    const I32 h = SessionFile_Open(path.c_str(), SESSION_FILE_READ);
    EXPECT_NE(h, 0);
    EXPECT_EQ(SessionFile_ByteCount(h), 0u);  // nothing decoded yet
    Bytes out(1);
    if (SessionFile_Read(h, out.data(), 1) != 0) out.clear();
    for (size_t i = 0; !out.empty() && out.size() < SessionFile_ByteCount(h); ++i) {
      const size_t want = std::min<size_t>(pieces[i % pieces.size()], SessionFile_ByteCount(h) - out.size());
      const size_t at = out.size();
      out.resize(at + want);
      if (SessionFile_Read(h, out.data() + at, static_cast<I32>(want)) != 0) {
        ADD_FAILURE() << path << " at " << at;
        break;
      }
    }
    EXPECT_EQ(SessionFile_Close(h), 0);
    return out;
  }

  QTemporaryDir dir;
};

TEST_F(SessionFile, FiveBytesGiveTheDocumentedHeaderAndXzDecodesTheStream) {
  const std::string path = WriteFile("five", Bytes{'h', 'e', 'l', 'l', 'o'});
  const Bytes file = FileBytes(path);
  ASSERT_GE(file.size(), 13u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 13),
            (Bytes{0x00, 0x00, 0x04, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(XzDecode(path), (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(SessionFile, ContentsComeBackByteExactThroughXzAndThroughTheReader) {
  std::mt19937 rng(49);
  auto random = [&](size_t n) {
    Bytes b(n);
    for (U8& x : b) x = static_cast<U8>(rng());
    return b;
  };
  Bytes text;
  while (text.size() < 300000) {
    static const char* words[] = {"halt ", "step ", "0x20000000 ", "breakpoint\n", "register "};
    const char* w = words[rng() % 5];
    text.insert(text.end(), w, w + strlen(w));
  }
  Bytes mixed = random(40000);
  mixed.insert(mixed.end(), 70000, 0);
  mixed.insert(mixed.end(), text.begin(), text.begin() + 50000);
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<U32> writes;
    std::vector<I32> reads;
  } cases[] = {
      {"empty", {}, {1}, {1}},
      {"one byte", {0x5A}, {1}, {1}},
      {"staging edge", random(10001), {10000, 1}, {10000, 1}},
      {"random in odd pieces", random(123457), {1, 7, 9999, 10001, 25000}, {3, 4096, 17}},
      {"text", text, {8, 12, 100000}, {8, 8, 8, 65536}},
      {"mixed, one write", mixed, {0xFFFFFFFFu}, {1000001}},
  };
  for (const Case& c : cases) {
    const std::string path = WriteFile(c.name, c.bytes, c.writes);
    EXPECT_EQ(XzDecode(path), c.bytes) << c.name;
    EXPECT_EQ(ReadFile(path, c.reads), c.bytes) << c.name;
  }
}

// The size of the unnamed file that a save in folder writes into, -1 when there is none: the file
// descriptor that names it as "<folder>/#<number> (deleted)".
long long UnnamedFileSize(const std::string& folder) {
  const std::string prefix = folder + "/#";
  for (int fd = 0; fd < 1024; ++fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<size_t>(n)).rfind(prefix, 0) != 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0) return st.st_size;
  }
  return -1;
}

TEST_F(SessionFile, WritesAreStagedInTenThousandByteRunsBeforeTheyReachTheFile) {
  // The bytes go to a file beside the target, which appears only when the stream is complete.
  const std::string folder = dir.path().toStdString();
  const std::string path = Path("staging");
  const I32 h = SessionFile_Open(path.c_str(), kWrite);
  ASSERT_NE(h, 0);
  const Bytes block(10000, 0x11);
  ASSERT_EQ(SessionFile_Write(h, block.data(), 10000), 0);
  EXPECT_EQ(UnnamedFileSize(folder), 0);  // all staged
  ASSERT_EQ(SessionFile_Write(h, block.data(), 1), 0);
  EXPECT_GT(UnnamedFileSize(folder), 13);  // the first run went through the encoder
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
  ASSERT_EQ(SessionFile_Close(h), 0);
  EXPECT_EQ(UnnamedFileSize(folder), -1);

  // 25,000 bytes into an empty slot: two runs flushed, 5,000 bytes staged until the close.
  const std::string big = Path("big");
  const I32 h2 = SessionFile_Open(big.c_str(), kWrite);
  Bytes bytes(25000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<U8>(i * 7 + i / 300);
  ASSERT_EQ(SessionFile_Write(h2, bytes.data(), 25000), 0);
  EXPECT_EQ(SessionFile_ByteCount(h2), 25000u);
  const long long afterWrite = UnnamedFileSize(folder);
  EXPECT_GT(afterWrite, 13);
  ASSERT_EQ(SessionFile_Close(h2), 0);
  EXPECT_GT(static_cast<long long>(FileSize(big)), afterWrite);
  EXPECT_EQ(XzDecode(big), bytes);

  // Discarded, nothing of it reaches the disk: the file that was there stays.
  const Bytes before = FileBytes(big);
  const I32 h3 = SessionFile_Open(big.c_str(), kWrite);
  ASSERT_EQ(SessionFile_Write(h3, bytes.data(), 25000), 0);
  EXPECT_EQ(SessionFile_Discard(h3), 0);
  EXPECT_EQ(SessionFile_Discard(h3), -1);
  EXPECT_EQ(FileBytes(big), before);
  EXPECT_EQ(UnnamedFileSize(folder), -1);
}

TEST_F(SessionFile, OpenFileTable) {
  std::vector<std::string> paths;
  for (int i = 0; i <= SESSION_FILE_MAX_OPEN; ++i)
    paths.push_back(WriteFile(("f" + std::to_string(i)).c_str(), Bytes(10, static_cast<U8>(i))));
  const std::string data = paths[0], eleventh = paths.back();
  const I32 h = SessionFile_Open(data.c_str(), SESSION_FILE_READ);
  ASSERT_NE(h, 0);
  EXPECT_EQ(SessionFile_Open(data.c_str(), kWrite), h);  // the same path is the same file, whatever the mode
  std::vector<I32> open = {h};
  for (int i = 1; i < SESSION_FILE_MAX_OPEN; ++i) {
    open.push_back(SessionFile_Open(paths[static_cast<size_t>(i)].c_str(), SESSION_FILE_READ));
    ASSERT_NE(open.back(), 0);
  }
  EXPECT_EQ(SessionFile_Open(eleventh.c_str(), SESSION_FILE_READ), 0);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_TOO_MANY_OPEN);
  EXPECT_EQ(SessionFile_Close(open[4]), 0);
  const I32 again = SessionFile_Open(eleventh.c_str(), SESSION_FILE_READ);
  EXPECT_NE(again, 0);
  EXPECT_EQ(SessionFile_Close(open[4]), -1);  // released: the handle is not reused
  open[4] = again;
  for (I32 handle : open) EXPECT_EQ(SessionFile_Close(handle), 0);

  // An empty path never names a file, and leaves the code as it was.
  EXPECT_EQ(SessionFile_Open("", SESSION_FILE_READ), 0);
  EXPECT_EQ(SessionFile_Open(nullptr, kWrite), 0);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_TOO_MANY_OPEN);
  // Unknown handles, wrong directions and a missing file.
  EXPECT_EQ(SessionFile_Write(12345, "x", 1), -1);
  EXPECT_EQ(SessionFile_Read(0, nullptr, 0), -1);
  EXPECT_EQ(SessionFile_ExpectTag(-3, 0), -1);
  EXPECT_EQ(SessionFile_Open(Path("missing/folder/file").c_str(), kWrite), 0);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_OPEN);
  EXPECT_EQ(SessionFile_Open(Path("never-written").c_str(), SESSION_FILE_READ), 0);
  EXPECT_EQ(SessionFile_Open(data.c_str(), SESSION_FILE_READ | SESSION_FILE_WRITE), 0);
  const I32 w = SessionFile_Open(Path("w").c_str(), kWrite);
  char byte;
  EXPECT_EQ(SessionFile_Read(w, &byte, 1), -1);
  EXPECT_EQ(SessionFile_ExpectTag(w, 0), -1);
  EXPECT_EQ(SessionFile_Close(w), 0);
  const I32 r = SessionFile_Open(data.c_str(), SESSION_FILE_READ);
  EXPECT_EQ(SessionFile_Write(r, "x", 1), -1);
  EXPECT_EQ(SessionFile_Read(r, &byte, -1), -1);
  EXPECT_EQ(SessionFile_Close(r), 0);
}

TEST_F(SessionFile, TagPeekReadPastTheEndAndTheStickyCode) {
  const Bytes bytes = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xAA, 0xBB, 0xCC};
  const std::string path = WriteFile("tags", bytes);
  I32 h = SessionFile_Open(path.c_str(), SESSION_FILE_READ);
  EXPECT_EQ(SessionFile_ExpectTag(h, 0x1122334455667789ull), -2);  // nothing consumed
  EXPECT_EQ(SessionFile_ByteCount(h), bytes.size());               // the header has been read
  U8 peeked[8];
  ASSERT_EQ(SessionFile_Read(h, peeked, 8), 0);
  EXPECT_EQ(Bytes(peeked, peeked + 8), Bytes(bytes.begin(), bytes.begin() + 8));
  EXPECT_EQ(SessionFile_ExpectTag(h, 0xBBAAull), -1);  // three bytes left
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_PAST_END);
  U8 rest[4];
  EXPECT_EQ(SessionFile_Read(h, rest, 4), -1);  // one more than the stream holds
  EXPECT_EQ(SessionFile_Close(h), 0);

  h = SessionFile_Open(path.c_str(), SESSION_FILE_READ);
  EXPECT_EQ(SessionFile_ExpectTag(h, 0x1122334455667788ull), 0);
  ASSERT_EQ(SessionFile_Read(h, rest, 3), 0);
  EXPECT_EQ(Bytes(rest, rest + 3), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(SessionFile_Close(h), 0);

  // Later successes leave the code of the last failure.
  WriteFile("after", Bytes(5, 5));
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_PAST_END);
}

TEST_F(SessionFile, BrokenStreamsFailWithTheDecodersCodes) {
  std::mt19937 rng(3);
  Bytes content(20000);
  for (U8& b : content) b = static_cast<U8>(rng() % 16);
  const std::string good = WriteFile("good", content);
  const Bytes file = FileBytes(good);
  struct Case {
    const char* what;
    Bytes bytes;
    I32 code;
  } cases[] = {
      {"empty file", {}, SESSION_ERR_BITSTREAM},
      {"not a stream", Bytes(64, 0xFF), SESSION_ERR_PARAMS},
      {"dictionary too large",
       [&] {
         Bytes b = file;
         b[4] = 0x40;  // 1 GiB
         return b;
       }(),
       SESSION_ERR_PARAMS},
      {"cut inside the data", Bytes(file.begin(), file.begin() + static_cast<long>(file.size() / 2)),
       SESSION_ERR_BITSTREAM},
      {"size larger than the data",
       [&] {
         Bytes b = file;
         b[7] = 0x10;  // about a mebibyte more announced than encoded
         return b;
       }(),
       SESSION_ERR_BITSTREAM},
  };
  for (const Case& c : cases) {
    const std::string path = Path("broken");
    projecttest::WriteBytes(path, c.bytes);
    const I32 h = SessionFile_Open(path.c_str(), SESSION_FILE_READ);
    ASSERT_NE(h, 0) << c.what;
    Bytes out(1100000);
    EXPECT_EQ(SessionFile_Read(h, out.data(), static_cast<I32>(out.size())), -1) << c.what;
    EXPECT_EQ(SessionFile_LastErrorCode(), c.code) << c.what;
    EXPECT_EQ(SessionFile_Close(h), 0);
  }
}

TEST_F(SessionFile, AFullDiskFailsTheWriteInsteadOfLosingBytes) {
  // /dev/full takes no byte: the first flush of compressed bytes fails.
  const I32 h = SessionFile_Open("/dev/full", SESSION_FILE_WRITE);
  ASSERT_NE(h, 0);
  Bytes bytes(25000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<U8>(i * 131 + i / 7);
  EXPECT_EQ(SessionFile_Write(h, bytes.data(), 25000), -1);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_WRITE);
  EXPECT_EQ(SessionFile_Close(h), -1);
}

TEST_F(SessionFile, AShortWriteIsCompletedOrFails) {
  // 5,000 incompressible bytes wait in the staging buffer; a file-size limit then makes the platform take
  // only part of the close's one write of compressed bytes and refuse the rest. Taken for success, the
  // header would still be written and the close succeed on a cut file; instead the old file stays.
  const std::string path = Path("limited");
  projecttest::WriteBytes(path, Bytes(300, 0x0F));
  const I32 h = SessionFile_Open(path.c_str(), kWrite);
  std::mt19937 rng(7);
  Bytes bytes(5000);
  for (U8& b : bytes) b = static_cast<U8>(rng());
  ASSERT_EQ(SessionFile_Write(h, bytes.data(), static_cast<U32>(bytes.size())), 0);

  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit limited = old;
  limited.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const I32 closed = SessionFile_Close(h);
  const I32 code = SessionFile_LastErrorCode();
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(closed, -1);
  EXPECT_EQ(code, SESSION_ERR_WRITE);
  EXPECT_EQ(FileBytes(path), Bytes(300, 0x0F));
  EXPECT_EQ(UnnamedFileSize(dir.path().toStdString()), -1);
}

TEST(SessionFileErrors, Texts) {
  char buf[256];
  struct {
    I32 code;
    const char* text;
  } known[] = {{-101, "compressor API usage violation"},
               {-102, "invalid bitstream"},
               {-103, "invalid compressor parameter(s)"},
               {-104, "could not open file"},
               {-105, "maximum amount of files already open"},
               {-106, "could not read from file"},
               {-107, "read past end of file"},
               {-108, "could not write to file"},
               {-109, "could not seek to file position"},
               {-110, "could not write file header"},
               {-111, "could not setup encoder"},
               {-112, "could not decode file data"},
               {-113, "could not encode input data"},
               {-115, "could not flush encoder state"},
               {-116, "could not flush to file system"}};
  for (auto k : known) {
    ASSERT_EQ(SessionFile_ErrorText(k.code, buf), 0) << k.code;
    EXPECT_STREQ(buf, k.text);
    EXPECT_EQ(SessionFile_ErrorText(k.code, nullptr), 0);
  }
  strcpy(buf, "untouched");
  for (I32 code : {-114, -100, -117, 0, 5}) {
    EXPECT_EQ(SessionFile_ErrorText(code, buf), -1) << code;
    EXPECT_STREQ(buf, "untouched");
  }
}

}  // namespace
