// Debug snapshots through a test session: the round trip of every content, the sections of every save
// flag as an independent walker (Python, over xz's output) sees them, the sample FIFOs, the info text,
// progress, the failure texts, and the reader's limits applied by the writer.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "snapshot_support.h"
#include "tests/foundation/save_failure.h"

namespace {

using namespace projecttest;

const std::string kWalker = std::string(CORVANE_SOURCE_DIR) + "/tests/project/snapshot_walker.py";
// Python's local time in the form of the info text's "Created" value.
const std::string kPythonClock = std::string(CORVANE_PYTHON) +
                                 " -c \"import time; t=time.localtime(); print('%d. %s %d %02d:%02d' % "
                                 "(t.tm_mday, time.strftime('%b', t), t.tm_year, t.tm_hour, t.tm_min))\"";

// The snapshot's uncompressed bytes as the program's own reader gives them.
Bytes ReaderBytes(const std::string& path) {
  const I32 h = SessionFile_Open(path.c_str(), SESSION_FILE_READ);
  Bytes out(1);
  if (SessionFile_Read(h, out.data(), 1) != 0) out.clear();
  if (!out.empty()) {
    out.resize(SessionFile_ByteCount(h));
    EXPECT_EQ(SessionFile_Read(h, out.data() + 1, static_cast<I32>(out.size() - 1)), 0);
  }
  SessionFile_Close(h);
  return out;
}

// Runs the walker; its exit status and its report.
int Walk(const std::string& path, U32 flags, std::string* report) {
  const std::string command =
      std::string(CORVANE_PYTHON) + " '" + kWalker + "' '" + path + "' " + std::to_string(flags) + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) report->append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

U64 GetLE(const Bytes& b, size_t at, int width) {
  U64 v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

// Offset of the first section with the tag (searched from the given offset); npos when absent.
size_t FindTag(const Bytes& b, U64 tag, size_t from = 0) {
  for (size_t i = from; i + 8 <= b.size(); ++i)
    if (GetLE(b, i, 8) == tag) return i;
  return std::string::npos;
}

QStringList InfoLines(const char* text) { return QString::fromUtf8(text).split(QLatin1Char('\n')); }

// Empties what a load restores, so that the load has to bring it back.
void ForgetSession() {
  CFifoBuffer::PowerSamples().SetRecordSize(0, 0, 0);
  CFifoBuffer::PowerSamples().Resize(0);
  CFifoBuffer::DataSamples().SetRecordSize(5, 0, 4);  // a record size the file does not hold
  CFifoBuffer::DataSamples().Resize(0);
  ITrace_FreeBlockLayout();
  CounterTable_Clear(CodeProfileSnapshotFetchCounts);
  CounterTable_Clear(CodeProfileSnapshotAltExecCounts);
  CounterTable_SetTotal(CodeProfileSnapshotFetchCounts, 0);
  CounterTable_SetTotal(CodeProfileSnapshotAltExecCounts, 0);
}

struct FifoState {
  U64 Size, Total, Held, Read, Write, Record;
  U32 KeyOffset, KeySize;
  Bytes Data;
  bool operator==(const FifoState&) const = default;
};

FifoState StateOf(const CFifoBuffer& f) {
  FifoState s{f.GetSize(),       f.GetTotalWritten(), f.GetHeldBytes(),
              f.GetReadOffset(), f.GetWriteOffset(),  f.GetRecordSize(),
              f.GetKeyOffset(),  f.GetKeySize(),      {}};
  s.Data.resize(f.GetHeldBytes());
  f.CopyHeld(s.Data.data());
  return s;
}

class SnapshotFile : public SnapshotTest {};

TEST_F(SnapshotFile, LoadedEqualsSaved) {
  FillSession();
  const std::vector<TargetItem> items = Session().Items;
  const FifoState power = StateOf(CFifoBuffer::PowerSamples());
  const FifoState data = StateOf(CFifoBuffer::DataSamples());
  const std::vector<U64> trace = TraceEntries();
  const std::string path = Path("full.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.c_str(), 0), 0) << LastErrorText();
  EXPECT_EQ(Session().SaveStarts, std::vector<U32>{0});
  EXPECT_EQ(Session().SaveDone, std::vector<I32>{0});

  ForgetSession();
  ASSERT_EQ(SessionFile_Load(path.c_str()), 0) << LastErrorText();
  EXPECT_EQ(Session().LoadStarts, 1);
  EXPECT_EQ(Session().LoadDone, std::vector<I32>{0});
  EXPECT_EQ(SessionFile_IsLoading(), 0);
  EXPECT_EQ(Session().ConsoleSet, std::vector<std::string>{Session().Console});
  EXPECT_EQ(Session().TerminalSet, std::vector<std::string>{Session().Terminal});
  EXPECT_EQ(Session().SetupSet, std::vector<std::string>{Session().Setup});
  EXPECT_EQ(Session().Written, items);
  EXPECT_EQ(StateOf(CFifoBuffer::PowerSamples()), power);
  EXPECT_EQ(StateOf(CFifoBuffer::DataSamples()), data);
  // Every loaded sample is new to the timeline that takes them.
  EXPECT_EQ(CFifoBuffer::PowerSamples().GetUnreadBytes(), CFifoBuffer::PowerSamples().GetHeldBytes());
  EXPECT_EQ(TraceEntries(), trace);
  // Live and loaded counts were saved together and come back as loaded counts.
  EXPECT_EQ(CounterTable_Get(CodeProfileSnapshotFetchCounts, 0x08000000), 7u);
  EXPECT_EQ(CounterTable_Get(CodeProfileSnapshotFetchCounts, 0x0801007E), 9u);
  EXPECT_EQ(CounterTable_GetTotal(CodeProfileSnapshotFetchCounts), 16u);
  EXPECT_EQ(CounterTable_Get(CodeProfileSnapshotAltExecCounts, 0x08000010), 4u);
  EXPECT_EQ(CounterTable_GetTotal(CodeProfileSnapshotAltExecCounts), 4u);
  EXPECT_EQ(CounterTable_GetRegistryCount(), 4u);  // the temporary sum table is gone
}

TEST_F(SnapshotFile, EverySaveFlagGivesItsSectionsInOrderAndXzReadsTheSameBytes) {
  FillSession();
  for (U32 flags : {0u, 127u, 1u, 2u, 4u, 8u, 16u, 32u, 64u, 96u}) {
    const std::string path = Path(("flags" + std::to_string(flags) + ".cvsnap").c_str());
    Session().SaveStarts.clear();
    ASSERT_EQ(SessionFile_Save(path.c_str(), flags), 0) << flags << ": " << LastErrorText();
    std::string report;
    EXPECT_EQ(Walk(path, flags, &report), 0) << "flags " << flags << "\n" << report;
    if (flags == DISABLE_SAVE_TERMINAL) {  // the walker misses the terminal's section
      std::string wrong;
      EXPECT_EQ(Walk(path, 0, &wrong), 1) << wrong;
    }
    EXPECT_EQ(XzDecode(path), ReaderBytes(path)) << flags;

    // Each file loads; the logs land where they came from.
    Session().ConsoleSet.clear();
    Session().TerminalSet.clear();
    Session().Written.clear();
    ASSERT_EQ(SessionFile_Load(path.c_str()), 0) << flags << ": " << LastErrorText();
    EXPECT_EQ(Session().ConsoleSet.size(), flags & DISABLE_SAVE_CONSOLE ? 0u : 1u) << flags;
    const std::vector<std::string> terminal = flags & DISABLE_SAVE_TERMINAL
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{Session().Terminal};
    EXPECT_EQ(Session().TerminalSet, terminal) << flags;
    EXPECT_EQ(Session().Written.size(), OfferedItems().size()) << flags;
  }
}

TEST_F(SnapshotFile, FifoSectionsHoldWhatWasWrittenAndLoadWithTheStoredRecordSize) {
  // 2,500 bytes through a ring of 1,000: 1,000 bytes saved, offsets 500 after the load.
  CFifoBuffer& power = CFifoBuffer::PowerSamples();
  power.SetRecordSize(8, 0, 8);
  ASSERT_EQ(power.Resize(1000), 0);
  const Bytes written = Pattern(2500, 11);
  ASSERT_EQ(power.Append(written.data(), written.size()), 0);
  // Nothing written into the other: its section is the header alone.
  CFifoBuffer& data = CFifoBuffer::DataSamples();
  data.SetRecordSize(24, 0, 8);
  ASSERT_EQ(data.Resize(480), 0);

  const std::string path = Path("fifo.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.c_str(), DISABLE_SAVE_TRACE), 0) << LastErrorText();
  const Bytes bytes = XzDecode(path);
  const size_t first = FindTag(bytes, SNAPSHOT_TAG_FIFO);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(GetLE(bytes, first + 8, 8), 1032u);
  EXPECT_EQ(
      Bytes(bytes.begin() + static_cast<long>(first) + 48, bytes.begin() + static_cast<long>(first) + 1048),
      Bytes(power.GetData(), power.GetData() + 1000));  // storage order, not from the read offset
  const size_t second = FindTag(bytes, SNAPSHOT_TAG_FIFO, first + 1048);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(GetLE(bytes, second + 8, 8), 32u);
  EXPECT_EQ(GetLE(bytes, second + 16, 8), 480u);
  EXPECT_EQ(GetLE(bytes, second + 24, 8), 0u);

  ForgetSession();
  ASSERT_EQ(SessionFile_Load(path.c_str()), 0) << LastErrorText();
  EXPECT_EQ(power.GetSize(), 1000u);
  EXPECT_EQ(power.GetHeldBytes(), 1000u);
  EXPECT_EQ(power.GetReadOffset(), 500u);
  EXPECT_EQ(power.GetWriteOffset(), 500u);
  Bytes held(1000);
  power.CopyHeld(held.data());
  EXPECT_EQ(held, Bytes(written.end() - 1000, written.end()));  // the newest 1,000, oldest first
  EXPECT_EQ(data.GetSize(), 480u);
  EXPECT_EQ(data.GetHeldBytes(), 0u);
  EXPECT_EQ(data.GetRecordSize(), 24u);
  EXPECT_EQ(data.GetCapacity(), 20u);
}

TEST_F(SnapshotFile, InfoText) {
  SessionFile_SetProgramVersion(12000);
  SessionFile_EstimateSizes(127);                                   // nothing to save: the least data size
  Session().Info[0] = std::string(126, 'a') + "\xC3\xA9" + "tail";  // é straddles byte 127
  char info[SNAPSHOT_DIALOG_INFO_BUFFER];
  const Bytes before = RunCommand(kPythonClock);
  ASSERT_EQ(SessionFile_FormatInfo(sizeof info, info), 0);
  const Bytes after = RunCommand(kPythonClock);
  const QStringList lines = InfoLines(info);
  ASSERT_EQ(lines.size(), 9) << info;
  EXPECT_EQ(lines[0], QStringLiteral("Producer:       \tCorvane V1.20 "));
  const QString created = lines[1].mid(lines[1].indexOf(QLatin1Char('\t')) + 1);
  EXPECT_TRUE(created == QString::fromUtf8(before).trimmed() || created == QString::fromUtf8(after).trimmed())
      << created.toStdString();
  EXPECT_EQ(lines[2], QStringLiteral("Target device:  \t") + QString(126, QLatin1Char('a')));
  EXPECT_EQ(lines[3], QStringLiteral("CPU model:      \tCortex-M4"));
  EXPECT_EQ(lines[8], QStringLiteral("Data size:      \t1 KB"));

  SessionFile_SetProgramVersion(12003);
  Session().Info[0] = "STM32F407VG";
  FillSession();
  const std::string path = Path("info.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.c_str(), 0), 0) << LastErrorText();
  const U64 expected = SessionFile_GetExpectedSizes().Total;
  ASSERT_EQ(SessionFile_ReadInfo(path.c_str(), info), 0) << LastErrorText();
  const QStringList ten = InfoLines(info);
  ASSERT_EQ(ten.size(), 10) << info;
  EXPECT_EQ(ten[0], QStringLiteral("Producer:       \tCorvane V1.20c"));
  EXPECT_EQ(ten[2], QStringLiteral("Target device:  \tSTM32F407VG"));
  EXPECT_EQ(ten[8], QStringLiteral("Data size:      \t%1 KB").arg(expected / 1000));
  EXPECT_EQ(ten[9], QStringLiteral("File size: \t%1 KB").arg(std::max<U64>(FileSize(path) / 1000, 1)));

  // The whole text is cut on a character boundary too: room for one byte of the 3-byte ✓ is left empty.
  Session().Info[0] = "\xE2\x9C\x93";
  ASSERT_EQ(SessionFile_FormatInfo(sizeof info, info), 0);
  const size_t at = std::string(info).find("\xE2\x9C\x93");
  ASSERT_NE(at, std::string::npos);
  for (size_t room : {at + 1, at + 2, at + 3}) {
    std::vector<char> cut(room + 1);
    ASSERT_EQ(SessionFile_FormatInfo(static_cast<U32>(cut.size()), cut.data()), 0);
    EXPECT_EQ(std::string(cut.data()), std::string(info, room == at + 3 ? room : at)) << room;
  }

  // A file that cannot be read gives the current session's text and -1.
  ASSERT_EQ(SessionFile_ReadInfo(Path("missing.cvsnap").c_str(), info), -1);
  EXPECT_EQ(LastErrorText(), "failed to open session file");
  EXPECT_EQ(InfoLines(info).size(), 9);
}

TEST_F(SnapshotFile, ProgressGrowsInStepsAboveOnePercentAndEndsAtOneHundred) {
  FillSession();
  Session().Items.push_back({{SNAPSHOT_ITEM_MEMORY, 0x20010000, 200000}, Pattern(200000, 9)});
  Session().ProgressChunk = 100;
  ASSERT_EQ(SessionFile_Save(Path("progress.cvsnap").c_str(), 0), 0) << LastErrorText();
  const std::vector<U32> saved = Session().Progress;
  ASSERT_GE(saved.size(), 20u);
  EXPECT_LE(saved.size(), 101u);
  EXPECT_EQ(saved.back(), 100u);
  for (size_t i = 1; i < saved.size(); ++i) EXPECT_GT(saved[i], saved[i - 1]) << i;

  Session().Progress.clear();
  ASSERT_EQ(SessionFile_Load(Path("progress.cvsnap").c_str()), 0) << LastErrorText();
  const std::vector<U32> loaded = Session().Progress;
  ASSERT_GE(loaded.size(), 10u);
  EXPECT_EQ(loaded.back(), 100u);
  for (size_t i = 1; i < loaded.size(); ++i) EXPECT_GT(loaded[i], loaded[i - 1]) << i;

  // Nothing expected: no share is computed, the end is still announced.
  Session().Items.clear();
  Session().Progress.clear();
  ASSERT_EQ(SessionFile_Save(Path("nothing.cvsnap").c_str(), 127), 0) << LastErrorText();
  EXPECT_EQ(SessionFile_GetExpectedSizes().Total, 0u);
  EXPECT_EQ(Session().Progress, std::vector<U32>{100});
}

TEST_F(SnapshotFile, FailureTexts) {
  // A folder that does not exist: the start and end entries run all the same.
  ASSERT_EQ(SessionFile_Save(Path("no/such/folder/x.cvsnap").c_str(), 0), -1);
  EXPECT_EQ(LastErrorText(), "could not open session file: could not open file");
  EXPECT_EQ(Session().SaveStarts.size(), 1u);
  EXPECT_EQ(Session().SaveDone, std::vector<I32>{-1});
  ASSERT_EQ(SessionFile_GetLastError(), 0);
  EXPECT_STREQ(Msg_SharedBuffer, "could not open session file: could not open file");

  const std::string empty = Path("empty.cvsnap");
  WriteBytes(empty, {});
  EXPECT_EQ(SessionFile_Load(empty.c_str()), -1);
  EXPECT_EQ(LastErrorText().rfind("empty session file", 0), 0u) << LastErrorText();
  EXPECT_EQ(Session().LoadDone, std::vector<I32>{-1});
  EXPECT_EQ(SessionFile_IsLoading(), 0);
  char info[SNAPSHOT_DIALOG_INFO_BUFFER];
  EXPECT_EQ(SessionFile_ReadInfo(empty.c_str(), info), -1);
  EXPECT_EQ(LastErrorText(), "empty session file");

  // A stream of nothing: its header announces 0 bytes.
  const std::string nothing = Path("nothing.cvsnap");
  const I32 h = SessionFile_Open(nothing.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE);
  ASSERT_EQ(SessionFile_Close(h), 0);
  EXPECT_EQ(SessionFile_Load(nothing.c_str()), -1);
  EXPECT_EQ(LastErrorText(), "empty session file: read past end of file");

  // The first tag is not the header's.
  const std::string wrong = Path("wrong.cvsnap");
  const I32 w = SessionFile_Open(wrong.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE);
  const U8 tag[12] = {0xAD, 0x62, 0xBC, 0xCA, 0x54, 0x12, 0xBD, 0xCF, 0, 0, 0, 0};
  ASSERT_EQ(SessionFile_Write(w, tag, sizeof tag), 0);
  ASSERT_EQ(SessionFile_Close(w), 0);
  EXPECT_EQ(SessionFile_Load(wrong.c_str()), -1);
  EXPECT_EQ(LastErrorText().rfind("failed to load debug snapshot", 0), 0u) << LastErrorText();

  EXPECT_EQ(SessionFile_Load(Path("missing.cvsnap").c_str()), -1);
  EXPECT_EQ(LastErrorText(), "failed to open session file: could not open file");
}

TEST_F(SnapshotFile, WhatTheReaderRefusesIsNotWritten) {
  // Items of size 0 hold nothing to restore and are left out.
  Session().Items = {{{SNAPSHOT_ITEM_MEMORY, 0x1000, 0}, {}},
                     {{SNAPSHOT_ITEM_MEMORY, 0x2000, 4}, Pattern(4, 1)}};
  const std::string path = Path("limits.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.c_str(), DISABLE_SAVE_TRACE), 0) << LastErrorText();
  ASSERT_EQ(SessionFile_Load(path.c_str()), 0) << LastErrorText();
  ASSERT_EQ(Session().Written.size(), 1u);
  EXPECT_EQ(Session().Written[0].Item.Address, 0x2000u);

  struct Case {
    const char* what;
    std::vector<TargetItem> items;
    const char* text;
  } cases[] = {
      {"too many items", std::vector<TargetItem>(100001, {{SNAPSHOT_ITEM_MEMORY, 0x2000, 1}, {1}}),
       "failed to store target data to session file invalidate number of items"},
      {"item too large",
       {{{SNAPSHOT_ITEM_MEMORY, 0x2000, 1000000001}, {}}},
       "failed to store target data to session file invalid item size"},
  };
  for (const Case& c : cases) {
    Session().Items = c.items;
    Session().SaveDone.clear();
    EXPECT_EQ(SessionFile_Save(path.c_str(), DISABLE_SAVE_TRACE), -1) << c.what;
    EXPECT_EQ(LastErrorText().rfind(c.text, 0), 0u) << LastErrorText();
    EXPECT_EQ(Session().SaveDone, std::vector<I32>{-1}) << c.what;
  }

  // A log over the limit keeps its newest 10,000,000 bytes, starting at a whole character.
  Session().Items.clear();
  std::string log = "\xE2\x9C\x93";  // the cut falls inside this character
  log += std::string(SNAPSHOT_MAX_LOG - 2, 'x');
  Session().Console = log;
  ASSERT_EQ(SessionFile_Save(path.c_str(), DISABLE_SAVE_TRACE), 0) << LastErrorText();
  Session().ConsoleSet.clear();
  ASSERT_EQ(SessionFile_Load(path.c_str()), 0) << LastErrorText();
  ASSERT_EQ(Session().ConsoleSet.size(), 1u);
  EXPECT_EQ(Session().ConsoleSet[0].size(), SNAPSHOT_MAX_LOG - 2);
  EXPECT_TRUE(Session().ConsoleSet[0] == log.substr(3));
}

// A ring that was given its record layout but never a size (the data sampling window without expressions)
// is saved and loaded as such.
TEST_F(SnapshotFile, AnEmptyRingWithItsRecordLayoutLoadsBack) {
  CFifoBuffer::DataSamples().SetRecordSize(8, 0, 8);
  CFifoBuffer::PowerSamples().SetRecordSize(16, 0, 8);
  const std::string path = Path("empty-rings.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.c_str(), DISABLE_SAVE_TRACE), 0) << LastErrorText();
  ASSERT_EQ(SessionFile_Load(path.c_str()), 0) << LastErrorText();
  EXPECT_EQ(CFifoBuffer::DataSamples().GetSize(), 0u);
  EXPECT_EQ(CFifoBuffer::DataSamples().GetRecordSize(), 8u);
  EXPECT_EQ(CFifoBuffer::PowerSamples().GetRecordSize(), 16u);
}

// A snapshot and a bare session file on a full disk and killed in the middle of a write: the old file
// stays byte for byte, the failure is reported, and nothing is left beside it.
TEST_F(SnapshotFile, AFailedSaveKeepsTheOldFile) {
  FillSession();
  const std::string path = Path("kept.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.c_str(), DISABLE_SAVE_CONSOLE), 0) << LastErrorText();
  const QString target = QString::fromStdString(path);
  const Bytes content = Pattern(5000, 21);
  struct {
    const char* what;
    std::function<bool()> save;
  } writers[] = {
      {"snapshot",
       [&] {
         const bool saved = SessionFile_Save(path.c_str(), 0) == 0;
         // The failure is told with the session file's own code (a child's exit code 2 otherwise).
         const std::string text = LastErrorText();
         const std::string told = ": could not write to file";
         if (!saved &&
             (text.size() < told.size() || text.compare(text.size() - told.size(), told.size(), told)))
           _exit(2);
         return saved;
       }},
      {"session file",
       [&] {
         const I32 h =
             SessionFile_Open(path.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
         if (!h) return false;
         if (SessionFile_Write(h, content.data(), static_cast<U32>(content.size())) != 0) {
           SessionFile_Discard(h);
           return false;
         }
         return SessionFile_Close(h) == 0;
       }},
  };
  for (const auto& w : writers) {
    savefailure::ExpectOldFileKept(w.what, target, w.save, 256);
    ASSERT_TRUE(w.save()) << w.what;
  }
  EXPECT_EQ(XzDecode(path), content);
}

TEST_F(SnapshotFile, ALoadMakesTheCounterTablesItNeeds) {
  FillSession();
  const std::string path = Path("counters.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.c_str(), 0), 0) << LastErrorText();
  CodeProfile_DestroyTables();
  ASSERT_EQ(CounterTable_GetRegistryCount(), 0u);
  ASSERT_EQ(SessionFile_Load(path.c_str()), 0) << LastErrorText();
  EXPECT_EQ(CounterTable_GetRegistryCount(), 4u);
  EXPECT_EQ(CounterTable_Get(CodeProfileSnapshotFetchCounts, 0x08000000), 7u);
  EXPECT_EQ(CounterTable_Get(CodeProfileSnapshotAltExecCounts, 0x08000010), 4u);
}

}  // namespace
