// The semihosting service's host callbacks: the target's text reaches the text sink in order and cut to
// its record's capacity, and target memory is read through the device data manager on the simulated board.
#include "core/semihost_host.h"
#include "data_manager_fixture.h"

namespace {

using namespace dmtest;

std::vector<std::string>& Printed() {
  static std::vector<std::string> lines;
  return lines;
}

class SemihostHost : public DataManager {
 protected:
  void SetUp() override {
    DataManager::SetUp();
    Printed().clear();
    SemihostHost_SetTextSink([](const char* text) { Printed().push_back(text); });
  }
  void TearDown() override {
    SemihostHost_SetTextSink(nullptr);
    DataManager::TearDown();
  }
};

TEST_F(SemihostHost, TextIsCutToItsCapacityAndArrivesInOrder) {
  struct Case {
    const char* what;
    const char* text;
    I32 capacity, length;
    int result;
    const char* printed;  // null: nothing
  };
  const Case cases[] = {
      {"length within capacity", "hello", 16, 5, 0, "hello"},
      {"length 10, capacity 4", "0123456789", 4, 10, 0, "0123"},
      {"length 0", "ignored", 8, 0, 0, nullptr},
      {"negative length", "ignored", 8, -3, 0, nullptr},
      {"not terminated", "abcdef", 6, 3, 0, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printed().clear();
    const SEMIHOST_OUTPUT out = {c.text, c.capacity, c.length};
    EXPECT_EQ(SemihostHost_WriteText(&out), c.result);
    EXPECT_EQ(Printed(), c.printed ? std::vector<std::string>{c.printed} : std::vector<std::string>{});
  }
  EXPECT_EQ(SemihostHost_WriteText(nullptr), -1);
}

// The target program's text as the service handles it: read from target memory piece by piece, printed
// piece by piece; the sink sees the pieces in the program's order.
TEST_F(SemihostHost, TargetTextReadThroughTheDataManagerReachesTheSinkInOrder) {
  const std::string message = "line one\nline two\nline three\n";
  const U64 address = RamBase + 0x5000;
  {
    ProbePause pause;
    ASSERT_EQ(QUORIX_WriteMemEx_64(address, static_cast<U32>(message.size()), message.data(), 0),
              static_cast<int>(message.size()));
  }
  std::string joined;
  for (U32 offset = 0; offset < message.size(); offset += 9) {
    char piece[9] = {};
    const U32 n = std::min<U32>(9, static_cast<U32>(message.size()) - offset);
    EXPECT_EQ(SemihostHost_ReadMem(address + offset, reinterpret_cast<U8*>(piece), n), static_cast<I32>(n));
    const SEMIHOST_OUTPUT out = {piece, 9, static_cast<I32>(n)};
    SemihostHost_WriteText(&out);
  }
  for (const std::string& p : Printed()) joined += p;
  EXPECT_EQ(joined, message);
  EXPECT_EQ(Printed().size(), 4u);
}

TEST_F(SemihostHost, MemoryReadsAnswerTheBytesThatCame) {
  Fill(RamBase + 0x6000, 600, 0x33);
  std::vector<U8> bytes(600);
  // 600 bytes take a status buffer of their own.
  EXPECT_EQ(SemihostHost_ReadMem(RamBase + 0x6000, bytes.data(), 600), 600);
  EXPECT_EQ(bytes, Raw(RamBase + 0x6000, 600));
  EXPECT_EQ(SemihostHost_ReadMem(RamBase, bytes.data(), 0), 0);
  EXPECT_EQ(SemihostHost_ReadMem(RamBase, nullptr, 4), 0);
  // A failed read answers -1, so that nobody prints the data manager's zeros as target data.
  std::vector<U8> unmapped(16, 0xEE);
  EXPECT_EQ(SemihostHost_ReadMem(Unmapped, unmapped.data(), 16), -1);
  EXPECT_EQ(unmapped, std::vector<U8>(16, 0));
  // A read running off the end of RAM answers the bytes before it.
  Fill(RamEnd - 8, 8, 0x44);
  EXPECT_EQ(SemihostHost_ReadMem(RamEnd - 8, bytes.data(), 16), 8);
}

}  // namespace
