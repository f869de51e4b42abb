// Live reads as the probe thread reports them: the window's model follows the store, cursor numbers stay
// while the selection shrinks to the cursor, and the "logtimestamps" file holds the reads' records as
// Python's struct reads them back, also after the file was cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "trace_test_support.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

class TraceIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStore();
    window = std::make_unique<CInstTraceWindow>();
    window->Model().SetFuncLookup(kFakeLookup);
    window->resize(600, 400);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    CmdLineParams.LogTimestampsFile.clear();
    App_ResetPathCaches();
    ResetStore();
  }
  // One completed read: the count asked for, the entries and their timestamp records.
  void Read(U32 requested, std::vector<U64> pcs, std::vector<QUORIX_STRACE_TIMESTAMP_INFO> stamps,
            bool newBlock, I32 kind = HR_BREAKPOINT) {
    window->OnDeviceReadInstTraceDone(requested, static_cast<I64>(pcs.size()), static_cast<U64>(kind),
                                      newBlock ? 1 : 0, pcs.data(), stamps.data(),
                                      static_cast<I64>(stamps.size()));
    ExpectInvariants(window->Model());
  }
  ScopedTraceSource source;
  std::unique_ptr<CInstTraceWindow> window;
};

TEST_F(TraceIntake, ReadsFollowTheStoreAndKeepCursorNumbers) {
  if (!window->IsVisible()) GTEST_SKIP() << "the window is not shown on this platform";
  Read(10, {In(2), In(2, 1), In(3)}, {}, true);
  EXPECT_EQ(window->Model().GetInstCount(), 4);  // the current-PC row and three entries
  EXPECT_EQ(window->GetStatusText(), QStringLiteral("Instruction trace: 4 instructions"));
  Read(10, {In(3, 1), In(3, 2)}, {}, false);
  EXPECT_EQ(window->Model().GetInstCount(), 6);
  window->Model().m_cursor = {1, 1, 4};
  window->Model().m_anchor = {2, 0, 2};
  Read(10, {In(5), In(5, 1)}, {}, true, HR_HALT);
  EXPECT_EQ(window->Model().m_cursor, (TRIPLE{1, 1, 4}));
  EXPECT_EQ(window->Model().m_anchor, window->Model().m_cursor);
  EXPECT_EQ(window->Model().GetBlockCount(), 2);
  // An empty read adds nothing.
  Read(10, {}, {}, false);
  EXPECT_EQ(window->Model().GetInstCount(), static_cast<I64>(ITrace_GetLength()) + 1);
}

TEST_F(TraceIntake, TimestampFileReadsBackWithPythonStruct) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("stamps.bin"));
  // Over the size limit: 1,333,334 records of 12 bytes.
  {
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QByteArray record(12, '\0');
    for (int i = 0; i < 4; ++i) record[i] = static_cast<char>((7 >> (8 * i)) & 0xFF);
    record[4] = 0x2A;
    QByteArray chunk;
    for (int i = 0; i < 1000; ++i) chunk += record;
    for (int i = 0; i < 1334; ++i) big.write(chunk);
    ASSERT_GT(big.size(), 16000000);
  }
  CmdLineParams.LogTimestampsFile = path;
  App_ResetPathCaches();
  const std::vector<QUORIX_STRACE_TIMESTAMP_INFO> first = {{123456789012ll, 0, 0}, {-5, 3, 0}};
  const std::vector<QUORIX_STRACE_TIMESTAMP_INFO> second = {{4294967296ll + 17, 0xFFFFFFFFu, 0}};
  Read(10, {In(2), In(2, 1), In(2, 2), In(2, 3)}, first, true);
  Read(10, {In(2, 4)}, second, false);

  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import struct,sys\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "assert len(d)%12==0, len(d)\n"
                               "for o in range(0,len(d),12): print(*struct.unpack_from('<Iq',d,o))\n"),
                path});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QStringList lines =
      QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The cut keeps whole records: 1,333 old ones, then the reads' records in order.
  ASSERT_EQ(lines.size(), 1333 + 3);
  EXPECT_EQ(lines[0], QStringLiteral("7 42"));
  EXPECT_EQ(lines[1332], QStringLiteral("7 42"));
  EXPECT_EQ(lines[1333], QStringLiteral("0 123456789012"));
  EXPECT_EQ(lines[1334], QStringLiteral("3 -5"));
  EXPECT_EQ(lines[1335], QStringLiteral("4294967295 4294967313"));
}

}  // namespace
