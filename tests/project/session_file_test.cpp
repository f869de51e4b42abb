#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "project/session_file.h"

namespace {
const U32 kWrite = SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE;
}

TEST(SessionFile, WrittenBytesReadBackInOrder) {
  I32 h = SessionFile_Open("mem:roundtrip", kWrite);
  ASSERT_NE(h, 0);
  EXPECT_EQ(SessionFile_Write(h, "abc", 3), 0);
  EXPECT_EQ(SessionFile_Write(h, nullptr, 0), 0);
  EXPECT_EQ(SessionFile_Write(h, "defgh", 5), 0);
  EXPECT_EQ(SessionFile_ByteCount(h), 8u);
  char buf[8];
  EXPECT_EQ(SessionFile_Read(h, buf, 1), -1);  // not open for reading
  ASSERT_EQ(SessionFile_Close(h), 0);
  EXPECT_EQ(SessionFile_Close(h), -1);  // released

  h = SessionFile_Open("mem:roundtrip", SESSION_FILE_READ);
  ASSERT_NE(h, 0);
  EXPECT_EQ(SessionFile_ByteCount(h), 8u);
  EXPECT_EQ(SessionFile_Read(h, buf, 0), 0);
  ASSERT_EQ(SessionFile_Read(h, buf, 5), 0);
  EXPECT_EQ(std::string(buf, 5), "abcde");
  EXPECT_EQ(SessionFile_Read(h, buf, -1), -1);
  EXPECT_EQ(SessionFile_Write(h, "x", 1), -1);  // not open for writing
  ASSERT_EQ(SessionFile_Read(h, buf, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "fgh");
  EXPECT_EQ(SessionFile_Read(h, buf, 1), -1);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_PAST_END);
  EXPECT_EQ(SessionFile_Close(h), 0);
}

TEST(SessionFile, ExpectTagPeeksEightLittleEndianBytes) {
  I32 h = SessionFile_Open("mem:tags", kWrite);
  const U8 bytes[] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xAA, 0xBB};
  ASSERT_EQ(SessionFile_Write(h, bytes, sizeof bytes), 0);
  ASSERT_EQ(SessionFile_Close(h), 0);

  h = SessionFile_Open("mem:tags", SESSION_FILE_READ);
  EXPECT_EQ(SessionFile_ExpectTag(h, 0x1122334455667789ull), -2);  // nothing consumed
  EXPECT_EQ(SessionFile_ExpectTag(h, 0x1122334455667788ull), 0);
  EXPECT_EQ(SessionFile_ExpectTag(h, 0xBBAAull), -1);  // only two bytes left
  U8 rest[2];
  ASSERT_EQ(SessionFile_Read(h, rest, 2), 0);
  EXPECT_EQ(rest[0], 0xAA);
  EXPECT_EQ(SessionFile_Close(h), 0);
}

TEST(SessionFile, HandlesAndOpenLimits) {
  EXPECT_EQ(SessionFile_Write(12345, "x", 1), -1);
  EXPECT_EQ(SessionFile_Read(0, nullptr, 0), -1);
  EXPECT_EQ(SessionFile_ExpectTag(-3, 0), -1);

  EXPECT_EQ(SessionFile_Open("mem:never-written", SESSION_FILE_READ), 0);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_OPEN);
  EXPECT_EQ(SessionFile_Open(nullptr, kWrite), 0);

  std::vector<I32> open;
  for (int i = 0; i < SESSION_FILE_MAX_OPEN; ++i) {
    I32 h = SessionFile_Open(("mem:slot" + std::to_string(i)).c_str(), kWrite);
    ASSERT_NE(h, 0) << i;
    open.push_back(h);
  }
  EXPECT_EQ(SessionFile_Open("mem:one-too-many", kWrite), 0);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_TOO_MANY_OPEN);
  // An open path gives its handle again, whatever the mode.
  EXPECT_EQ(SessionFile_Open("mem:slot3", SESSION_FILE_READ), open[3]);
  for (I32 h : open) EXPECT_EQ(SessionFile_Close(h), 0);

  // A later success does not clear the last error.
  I32 h = SessionFile_Open("mem:after", kWrite);
  EXPECT_NE(h, 0);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_TOO_MANY_OPEN);
  SessionFile_Close(h);
}

TEST(SessionFile, ErrorTexts) {
  char buf[256];
  struct {
    I32 code;
    const char* text;
  } known[] = {{-101, "compressor API usage violation"},
               {-104, "could not open file"},
               {-105, "maximum amount of files already open"},
               {-107, "read past end of file"},
               {-111, "could not setup encoder"},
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

TEST(SessionFile, ProgressSumsReportedBytes) {
  SessionFile_ResetProgress();
  SessionFile_ReportProgress(8);
  SessionFile_ReportProgress(24);
  EXPECT_EQ(SessionFile_ProgressBytes(), 32u);
  SessionFile_ResetProgress();
  EXPECT_EQ(SessionFile_ProgressBytes(), 0u);
}
