// A breakpoint on a function by its name, as Break.SetOnSrc and the "Set/Clear Breakpoint" dialog read it
// (its declaration line), against gdb-multiarch's "break NAME" for every function with source of the -O0
// and -O2 fixtures (tests/firmware/function_breaks.py, expected/<program>.gdb-breaks.txt): behind an
// out-of-line copy's prologue and at each inlined copy's entry.
#include <QFile>

#include "breakpoints_fixture.h"

namespace {

class FunctionBreaks : public BreakpointWindowSession, public ::testing::WithParamInterface<const char*> {
 protected:
  const char* Fixture() const override { return GetParam(); }
};

TEST_P(FunctionBreaks, ADeclarationLineStopsWhereGdbBreaksOnTheFunction) {
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + QLatin1String(GetParam()) +
          QStringLiteral(".gdb-breaks.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  int compared = 0;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QStringList fields = QString::fromLatin1(raw).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 2) continue;
    SCOPED_TRACE(fields[0].toStdString());
    QList<U64> gdb;
    for (const QString& a : fields.mid(1)) gdb << a.toULongLong(nullptr, 16);
    QString error;
    const CSrcLoc loc = CBreakpointWindow::ResolveSrcLocInput(fields[0], error);
    ASSERT_TRUE(loc.IsValid()) << error.toStdString();
    QStringList ours;
    for (U64 a : CBreakpointWindow::GetSrcLocBreakableAddrs(loc))
      ours << QStringLiteral("0x%1").arg(a, 0, 16);
    EXPECT_EQ(ours.join(u' ').toStdString(), fields.mid(1).join(u' ').toStdString());
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

INSTANTIATE_TEST_SUITE_P(Programs, FunctionBreaks, ::testing::Values("cm4_o0", "cm4_o2"));

}  // namespace
