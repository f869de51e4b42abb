// Broken snapshots: contents built in Python and compressed by xz (tests/project/fixtures), a valid
// snapshot cut short or with flipped bits, and a loop of random mutations of its contents. Every load
// fails cleanly with its text, or succeeds; none may crash or read outside its buffers (the sanitizer
// build runs the same loop).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "snapshot_support.h"

namespace {

using namespace projecttest;

const std::string kCorruptDir = std::string(CORVANE_SOURCE_DIR) + "/tests/project/fixtures/corrupt/";

class CorruptSnapshot : public SnapshotTest {
 protected:
  // Saves the full test session; the file's bytes and its uncompressed contents.
  void SaveValid() {
    FillSession();
    valid = Path("valid.cvsnap");
    ASSERT_EQ(SessionFile_Save(valid.c_str(), 0), 0) << LastErrorText();
    file = FileBytes(valid);
    contents = XzDecode(valid);
    ASSERT_GT(contents.size(), 1000u);
  }

  // Loads bytes written as a file: the result, with the error text checked for a failure.
  I32 LoadFile(const Bytes& bytes) {
    const std::string path = Path("broken.cvsnap");
    WriteBytes(path, bytes);
    Session().LoadDone.clear();
    const I32 result = SessionFile_Load(path.c_str());
    EXPECT_EQ(Session().LoadDone, std::vector<I32>{result});
    if (result != 0) {
      EXPECT_FALSE(LastErrorText().empty());
    }
    EXPECT_EQ(SessionFile_IsLoading(), 0);
    return result;
  }

  // Compresses contents with the program's writer and loads them.
  I32 LoadContents(const Bytes& bytes) {
    const std::string path = Path("contents.cvsnap");
    const I32 h =
        SessionFile_Open(path.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
    EXPECT_NE(h, 0);
    if (!bytes.empty()) {
      EXPECT_EQ(SessionFile_Write(h, bytes.data(), static_cast<U32>(bytes.size())), 0);
    }
    EXPECT_EQ(SessionFile_Close(h), 0);
    return LoadFile(FileBytes(path));
  }

  std::string valid;
  Bytes file, contents;
};

TEST_F(CorruptSnapshot, ContentsBuiltByPythonAndCompressedByXzFailWithTheirTexts) {
  std::ifstream table(kCorruptDir + "expected.txt");
  ASSERT_TRUE(table.good());
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string name = line.substr(0, tab), text = line.substr(tab + 1);
    const Bytes bytes = FileBytes(kCorruptDir + name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(LoadFile(bytes), -1) << name;
    EXPECT_EQ(LastErrorText().rfind(text, 0), 0u) << name << ": " << LastErrorText();
    ++cases;
  }
  EXPECT_GE(cases, 35);
}

// A failure's text is its own: neither an earlier failure's code nor its text is carried into it.
TEST_F(CorruptSnapshot, EachFailureHasItsOwnText) {
  SaveValid();
  const std::string notAStream = Path("not-a-stream.cvsnap"), empty = Path("empty.cvsnap");
  WriteBytes(notAStream, Bytes(64, 0xFF));
  WriteBytes(empty, {});
  const Bytes hostile = FileBytes(kCorruptDir + "target_total_huge.cvsnap");
  struct {
    const char* what;
    std::string path;
    I32 result;
    std::string text;
  } steps[] = {
      {"bad stream", notAStream, -1, "failed to load debug snapshot: invalid compressor parameter(s)"},
      {"good", valid, 0, ""},
      {"empty file", empty, -1, "empty session file"},
      {"bad length", "", -1, "failed to load target data from session file: invalid total size"},
      {"empty file again", empty, -1, "empty session file"},
  };
  for (const auto& step : steps) {
    const I32 result = step.path.empty() ? LoadFile(hostile) : SessionFile_Load(step.path.c_str());
    EXPECT_EQ(result, step.result) << step.what;
    EXPECT_EQ(LastErrorText(), step.text) << step.what;
  }
}

TEST_F(CorruptSnapshot, TruncatedAndBitFlippedStreamsFailCleanly) {
  SaveValid();
  ASSERT_EQ(LoadFile(file), 0);
  // Cut anywhere before the last bytes of the range coder: the stream is incomplete.
  for (size_t keep = 0; keep + 16 < file.size(); keep += std::max<size_t>(1, file.size() / 97))
    EXPECT_EQ(LoadFile(Bytes(file.begin(), file.begin() + static_cast<long>(keep))), -1) << keep;
  // Flipped bits in the header and data: refused, or read as other (checked) contents.
  std::mt19937 rng(120);
  int failed = 0;
  for (int i = 0; i < 200; ++i) {
    Bytes broken = file;
    const size_t at = i < 13 ? static_cast<size_t>(i) : rng() % broken.size();
    broken[at] ^= static_cast<U8>(1u << (rng() % 8));
    failed += LoadFile(broken) != 0;
  }
  EXPECT_GT(failed, 100);
}

TEST_F(CorruptSnapshot, RandomMutationsOfTheContentsNeverCrash) {
  SaveValid();
  ASSERT_EQ(LoadContents(contents), 0);
  std::mt19937 rng(8120);
  for (int i = 0; i < 300; ++i) {
    Bytes m = contents;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !m.empty(); ++e) {
      const size_t at = rng() % m.size();
      switch (rng() % 5) {
        case 0:
          m[at] ^= static_cast<U8>(1u << (rng() % 8));
          break;
        case 1:  // a length or count field made large
          for (size_t k = at; k < std::min(m.size(), at + 4); ++k) m[k] = 0xFF;
          break;
        case 2:
          m.resize(at);
          break;
        case 3:
          m.insert(m.begin() + static_cast<long>(at), static_cast<size_t>(1 + rng() % 16),
                   static_cast<U8>(rng()));
          break;
        default:
          m.erase(m.begin() + static_cast<long>(at),
                  m.begin() + static_cast<long>(std::min(m.size(), at + 1 + rng() % 64)));
          break;
      }
    }
    LoadContents(m);
  }
}

}  // namespace
