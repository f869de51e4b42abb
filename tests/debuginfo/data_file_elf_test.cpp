// The ELF half of the data-file readers beside the symbol store: the store's open program file is read in
// place under the store's lock, another file is opened beside it and closed again.
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

#include "debuginfo/data_file_elf.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"

namespace {

QString Fixture(const char* name) {
  return QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(name);
}

DATA_SEGMENT_LIST Load(const QString& path) {
  return ZFile::CFileWorker::Instance()->LoadSegments(path, ~0ULL);
}

struct DataFileElfTest : ::testing::Test {
  void SetUp() override { DataFile_SetElfReader(&DataFile_ElfReader); }
  void TearDown() override {
    ELFW_Close();
    DataFile_SetElfReader(nullptr);
  }
};

}  // namespace

TEST_F(DataFileElfTest, WithoutTheReaderElfFilesGiveNoSegments) {
  DataFile_SetElfReader(nullptr);
  EXPECT_TRUE(Load(Fixture("cm4_o0.elf")).isEmpty());
}

TEST_F(DataFileElfTest, StoreProgramFileIsReadInPlaceUnderTheStoreLock) {
  const QString storePath = Fixture("cm4_o0.elf");
  ASSERT_EQ(ELFW_Open(storePath), 0);
  ELF_FILE* storeFile = ELFW_GetCurrentFile();
  ASSERT_NE(storeFile, nullptr);
  U32 storeSegments = 0;
  ASSERT_NE(ELF_GetSegmentTable(&storeSegments), nullptr);
  EXPECT_EQ(storeSegments, 3u);

  DATA_SEGMENT_LIST own = Load(storePath);
  EXPECT_EQ(own.size(), 3);
  EXPECT_EQ(ELF_GetFileInSlot(1), nullptr);  // no second open of the store's file
  EXPECT_EQ(ELF_GetCurrentFile(), storeFile);
  ZFile::CFileWorker::FreeSegments(own);

  // Another file opens in the second slot and the store's file is current again afterwards.
  DATA_SEGMENT_LIST other = Load(Fixture("rv32imac.elf"));
  EXPECT_EQ(other.size(), 2);
  ZFile::CFileWorker::FreeSegments(other);
  EXPECT_EQ(ELF_GetCurrentFile(), storeFile);
  EXPECT_EQ(ELF_GetFileInSlot(1), nullptr);
  EXPECT_TRUE(ELF_IsFileReady(storeFile));
  // Closing the second file leaves the program file's tables alone.
  U32 after = 0;
  EXPECT_NE(ELF_GetSegmentTable(&after), nullptr);
  EXPECT_EQ(after, storeSegments);

  // While another thread holds the store's lock the reader does not get past it.
  ELFW_Lock.lock();
  std::atomic<bool> done{false};
  QThread* reader = QThread::create([&] {
    DATA_SEGMENT_LIST l = ZFile::CFileWorker::Instance()->ReadElfSegments(Fixture("cm4_o2.elf"));
    ZFile::CFileWorker::FreeSegments(l);
    done = true;
  });
  reader->start();
  QThread::msleep(20);
  EXPECT_FALSE(done.load());
  ELFW_Lock.unlock();
  reader->wait();
  delete reader;
  EXPECT_TRUE(done.load());
}
