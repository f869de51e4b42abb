// The data breakpoint and tracepoint records on the cm4_o0 program: their user-file lines (written, read back
// byte for byte, and split alike by an independent reader in Python), the values a line may hold, the
// descriptions and location texts, and the command argument lists with their error positions.
#include <QFile>
#include <QProcess>

#include "breakpoints_fixture.h"
#include "debuginfo/line_table.h"
#include "foundation/conversions.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/watchpoint.h"

namespace {

using Pairs = QList<QPair<QString, QString>>;

// The pairs of each line as split_pairs.py reads them.
QList<Pairs> PythonSplit(const QStringList& lines) {
  // One process reads all the lines, and row i of its output belongs to line i, so a line without
  // pairs still needs its empty row.
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_breakpoints/split_pairs.py")});
  EXPECT_TRUE(python.waitForStarted());
  for (const QString& l : lines) python.write((l + u'\n').toUtf8());
  // Closing the input marks its end; a script that reads until then would otherwise keep waiting,
  // and waitForFinished would run into its timeout.
  python.closeWriteChannel();
  EXPECT_TRUE(python.waitForFinished());
  QList<Pairs> out;
  const QStringList rows = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n');
  // Splitting at the final newline gives one row too many, which the first bound drops. Missing
  // rows make the result shorter, and the caller notices that by its size.
  for (qsizetype i = 0; i < lines.size() && i < rows.size(); ++i) {
    Pairs pairs;
    // Splitting an empty text gives one empty element, which would turn a line without pairs into
    // a pair with an empty name. In other rows 0x1E separates the pairs and 0x1F the name from its
    // value.
    if (!rows[i].isEmpty())
      for (const QString& p : rows[i].split(QChar(0x1E)))
        pairs.append({p.section(QChar(0x1F), 0, 0), p.section(QChar(0x1F), 1)});
    out.append(pairs);
  }
  return out;
}

// The defaults describe a record without conditions: no address bit ignored, match value 0 and all
// value bits masked out. A user-file line leaves these fields out.
CWatchpoint Wp(U64 addr, I32 type, I32 size, I32 state, U64 addrMask = 0, U64 match = 0,
               U64 valueMask = ~0ull) {
  CWatchpoint wp;
  wp.Addr = addr;
  wp.AddrMask = addrMask;
  wp.MatchValue = match;
  wp.ValueMask = valueMask;
  wp.AccessType = type;
  wp.AccessSize = size;
  wp.State = state;
  wp.Valid = 1;
  return wp;
}

// First code address of a line by the cross objdump's decoded line table.
U64 DecodedLineAddr(const QString& file, U32 line) {
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_o0.decodedline.txt"));
  if (!f.open(QIODevice::ReadOnly)) return ~0ull;
  // A line can have several rows in the table, and the lowest address wins. All ones is both the
  // start value for that minimum and the answer for a line that has no row.
  U64 best = ~0ull;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    // The columns are padded with runs of blanks; without dropping the empty parts the line number
    // and address would not sit at fixed positions.
    const QStringList fields = QString::fromLatin1(raw).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() >= 3 && fields[0] == file && fields[1] == QString::number(line)) {
      bool ok = false;
      const U64 a = fields[2].toULongLong(&ok, 16);
      // A third column that is no hexadecimal number, as in a heading, is passed over instead of
      // counting as address 0.
      if (ok && a < best) best = a;
    }
  }
  return best;
}

class BreakpointRecords : public BreakpointsSession {
 protected:
  // The slash in front of the name makes it match a whole file name and not the tail of a longer
  // one. An unknown name gives an empty path, which callers have to check for.
  QString FilePath(const char* name) {
    for (const QString& p : ELFW_GetSrcFilePaths())
      if (p.endsWith(u'/' + QLatin1String(name))) return p;
    return QString();
  }
};

TEST_F(BreakpointRecords, UserFileLinesReadBackByteForByteAndSplitAlikeInPython) {
  const U64 filterState = Sym("filter_state");
  struct CASE {
    CWatchpoint wp;
    QString line;
  };
  // FromSymbolExpr resolves the address at once but keeps the expression, and it is the expression
  // that the line below carries.
  CWatchpoint symbol = CWatchpoint::FromSymbolExpr(QStringLiteral("filter_state"), BP_STATE_ON, AT_WRITE_ONLY,
                                                   AW_WORD, 0, ~0ull);
  ASSERT_EQ(symbol.Addr, filterState);
  // "=" and "," would cut an unquoted value; such expressions are written quoted.
  CWatchpoint equals = CWatchpoint::FromSymbolExpr(QStringLiteral("sensors[2==2]"), BP_STATE_ON, AT_READ_ONLY,
                                                   AW_ANY, 0, ~0ull);
  // "2==2" evaluates to 1, so the expression means sensors[1]. Three sensors take 0x84 = 132
  // bytes, one takes 44, and the second therefore starts at offset 0x2C.
  ASSERT_EQ(equals.Addr, Sym("sensors") + 0x84 / 3) << "the second of three sensors";
  // A pair is written only where the field differs from an empty record: write access, automatic
  // size, an address mask of 0 and a value mask of all ones leave no trace. The address mask is
  // written as eight digits without prefix, the values with "0x" and no padding.
  const std::vector<CASE> cases = {
      {Wp(0x20000100, AT_READ_WRITE, AW_ANY, BP_STATE_ON),
       QStringLiteral("DataBreakpoint=0x20000100, AccessType=Read/Write, State=On")},
      {CWatchpoint(), QString()},
      // "0x00000000" is also the empty record's text.
      {Wp(0, AT_WRITE_ONLY, AW_ANY, BP_STATE_ON), QStringLiteral("State=On")},
      {Wp(0x20000100, AT_READ_ONLY, AW_WORD, BP_STATE_DISABLED, 0xFF, 0x1234, 0xFF),
       QStringLiteral("DataBreakpoint=0x20000100, AddrMask=000000FF, AccessType=Read, AccessSize=4 Bytes, "
                      "MatchValue=0x1234, ValueMask=0xFF, State=Disabled")},
      {symbol, QStringLiteral("DataBreakpoint=filter_state, AccessSize=4 Bytes, State=On")},
      {equals, QStringLiteral("DataBreakpoint=\"sensors[2==2]\", AccessType=Read, State=On")},
  };
  // The lines are collected as they are written, so that the Python reader later splits exactly
  // what the window would store.
  QStringList lines;
  for (const CASE& c : cases) {
    const QString line = c.wp.ToUserFileLine();
    EXPECT_EQ(line, c.line);
    const CWatchpoint back = CWatchpoint::FromUserFileLine(line);
    // Writing the record read back must give the same text again, which catches a field that is
    // read but lost, or written in another form.
    EXPECT_EQ(back.ToUserFileLine(), line);
    if (!line.isEmpty()) {
      EXPECT_TRUE(back.SameIdentity(c.wp)) << line.toStdString();
    }
    // The name is compared on its own, because a record could find the right address and still
    // lose the expression it came from.
    EXPECT_EQ(back.GetSymbolName(), c.wp.GetSymbolName());
    lines << line;
  }

  // The stop tracepoint on a line of a source file, on; a start tracepoint off on an address; the empty one.
  const QString compute = FilePath("compute.c");
  ASSERT_FALSE(compute.isEmpty());
  // A location text gives the address and the operation but no state; a new tracepoint is off
  // until State is set.
  TP stop = TP_FromLocationText(TP_OP_STOP_TRACE, compute + QStringLiteral(":24"));
  stop.State = BP_STATE_ON;
  EXPECT_EQ(stop.Address, DecodedLineAddr(QStringLiteral("compute.c"), 24));
  TP start = TP_FromLocationText(TP_OP_START_TRACE, QStringLiteral("0x20000100"));
  // Start and Off are the defaults of a tracepoint and are left out, so the second line consists
  // of the address alone.
  const std::vector<std::pair<TP, QString>> tps = {
      {stop, QStringLiteral("Tracepoint=") + compute + QStringLiteral(":24, Type=Stop, State=On")},
      {start, QStringLiteral("Tracepoint=0x20000100")},
      {TP_Empty(), QString()},
  };
  for (const auto& [tp, expected] : tps) {
    const QString line = TP_ToUserFileLine(tp);
    EXPECT_EQ(line, expected);
    const TP back = TP_FromUserFileLine(line);
    EXPECT_EQ(TP_ToUserFileLine(back), line);
    // For the path form the address is not in the line: reading it back resolves file and line
    // again and has to arrive at the same place.
    EXPECT_EQ(back.Address, tp.Address);
    EXPECT_EQ(back.SrcLine, tp.SrcLine);
    lines << line;
  }
  // Values in quotes and at a second "=" (older lines), with blanks around.
  lines << QStringLiteral("DataBreakpoint = \"a, b\\\"c\\\\\" ,State=On")
        << QStringLiteral("Tracepoint=x=y, Type") << QStringLiteral(" , AccessType=Read/Write,,");
  // The three lines added by hand cover what the writer does not produce here: escaped quotes and
  // a comma inside quotes, blanks around "=", a second "=", a name without a value, and empty
  // pairs between commas.
  const QList<Pairs> python = PythonSplit(lines);
  ASSERT_EQ(python.size(), lines.size());
  for (qsizetype i = 0; i < lines.size(); ++i)
    EXPECT_EQ(Breakpoints_SplitUserFileLine(lines[i]), python[i]) << lines[i].toStdString();
}

// A template cast holds a comma: written quoted, the whole expression comes back to the reader. (The
// expression engine gives such casts no address yet, so the record carries the text as the probe's table
// does.)
TEST_F(BreakpointRecords, TemplateCastWithCommaSurvivesTheUserFile) {
  const QString cast = QStringLiteral("*(corvane::util::RingBuffer<unsigned short, 8>*)&corvane::g_ring");
  CWatchpoint wp = Wp(0x200000C0, AT_WRITE_ONLY, AW_ANY, BP_STATE_ON);
  // SetSymbolName stores the text without resolving it, so the address given above stays. The line
  // still carries the text and not 0x200000C0.
  wp.SetSymbolName(cast);
  const QString line = wp.ToUserFileLine();
  EXPECT_EQ(line, QStringLiteral("DataBreakpoint=\"") + cast + QStringLiteral("\", State=On"));
  const Pairs pairs = Breakpoints_SplitUserFileLine(line);
  // If the comma inside the cast were taken as a separator there would be three pairs instead of
  // two.
  ASSERT_EQ(pairs.size(), 2);
  EXPECT_EQ(pairs[0], qMakePair(QStringLiteral("DataBreakpoint"), cast));
  EXPECT_EQ(pairs[1], qMakePair(QStringLiteral("State"), QStringLiteral("On")));
  // value(0) gives an empty list when the script returned nothing, so the test fails with a
  // comparison instead of an index out of range.
  EXPECT_EQ(PythonSplit({line}).value(0), pairs);
}

TEST_F(BreakpointRecords, UserFileValuesAndWarnings) {
  struct CASE {
    const char* line;
    I32 type, size, state;
    const char* warning;  // nullptr: none
  };
  // Fields a line does not name keep the defaults Write, automatic and Unknown. A bad value does
  // not always fall back to these: "Sideways" gives Read/Write, and state 7 gives Off and not
  // Unknown. Unknown names and malformed hexadecimal numbers are passed over without a warning.
  // 258 is 0x102, whose low byte 2 is Read/Write.
  const CASE cases[] = {
      {"AccessType=Read/Write", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, nullptr},
      {"AccessType=AT_READ_WRITE", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, nullptr},
      {"AccessType=read/write", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, nullptr},
      {"AccessType=2", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, nullptr},
      {"AccessType=258", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, nullptr},  // only the low 8 bits count
      {"AccessType=Sideways", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN,
       "configuration error. not a valid access type Sideways"},
      {"AccessSize=3", AT_WRITE_ONLY, 3, BP_STATE_UNKNOWN, nullptr},
      {"AccessSize=5", AT_WRITE_ONLY, AW_ANY, BP_STATE_UNKNOWN,
       "configuration error. not a valid access size 5"},
      {"State=6", AT_WRITE_ONLY, AW_ANY, 6, nullptr},
      {"State=7", AT_WRITE_ONLY, AW_ANY, BP_STATE_OFF, "configuration error. not a valid breakpoint state 7"},
      {"State=Off, State=Disabled", AT_WRITE_ONLY, AW_ANY, BP_STATE_DISABLED,
       nullptr},  // the later pair wins
      {"Unknown=1, AddrMask=zz, MatchValue=0xG", AT_WRITE_ONLY, AW_ANY, BP_STATE_UNKNOWN, nullptr},
  };
  for (const CASE& c : cases) {
    // The warnings of the case before would otherwise satisfy a case that expects one, or fail a
    // case that expects none.
    ClearWarnings();
    const CWatchpoint wp = CWatchpoint::FromUserFileLine(QString::fromLatin1(c.line));
    EXPECT_EQ(wp.AccessType, c.type) << c.line;
    EXPECT_EQ(wp.AccessSize, c.size) << c.line;
    EXPECT_EQ(wp.State, c.state) << c.line;
    // No line in the table sets a valid mask or match value, so both stay 0, also where "zz" and
    // "0xG" could not be read.
    EXPECT_EQ(wp.AddrMask, 0u) << c.line;
    EXPECT_EQ(wp.MatchValue, 0u) << c.line;
    if (c.warning)
      EXPECT_TRUE(Logged(QString::fromLatin1(c.warning))) << c.line;
    else
      EXPECT_TRUE(Warnings().isEmpty()) << c.line << ": " << Warnings().join(u'|').toStdString();
  }
  // A width that names nothing: its description part is empty and the pair is not written.
  const CWatchpoint odd =
      CWatchpoint::FromUserFileLine(QStringLiteral("DataBreakpoint=0x20000100, AccessSize=3"));
  // The separator is written even though the size has no name, which leaves the comma and the
  // blank at the end.
  EXPECT_EQ(odd.GetDescription(), QStringLiteral("Write, "));
  EXPECT_EQ(odd.ToUserFileLine(), QStringLiteral("DataBreakpoint=0x20000100"));
  // Unresolvable locations leave the address all ones.
  EXPECT_EQ(CWatchpoint::FromUserFileLine(QStringLiteral("DataBreakpoint=no_such_thing")).Addr, ~0ull);

  // An omitted state means Off for a tracepoint, while a data breakpoint keeps Unknown. An
  // operation or state out of range is reported and replaced by the default, and the address of
  // the line is still used.
  const struct {
    const char* line;
    U8 operation, state;
    const char* warning;
  } tps[] = {
      {"Tracepoint=20000100, Type=Stop", TP_OP_STOP_TRACE, BP_STATE_OFF, nullptr},
      {"Tracepoint=0x20000100, Type=stop", TP_OP_STOP_TRACE, BP_STATE_OFF, nullptr},
      {"Tracepoint=0x20000100, Type=TP_OP_STOP_TRACE", TP_OP_STOP_TRACE, BP_STATE_OFF, nullptr},
      {"Tracepoint=0x20000100, Type=1, State=6", TP_OP_STOP_TRACE, 6, nullptr},
      {"Tracepoint=0x20000100, Type=2", TP_OP_START_TRACE, BP_STATE_OFF,
       "configuration error. not a valid tracepoint operation 2"},
      {"Tracepoint=0x20000100, State=7", TP_OP_START_TRACE, BP_STATE_OFF,
       "configuration error. not a valid breakpoint state 7"},
  };
  for (const auto& c : tps) {
    ClearWarnings();
    const TP tp = TP_FromUserFileLine(QString::fromLatin1(c.line));
    EXPECT_EQ(tp.Address, 0x20000100u) << c.line;
    // A location given as a plain address leaves the record without a source file, even where the
    // operation or the state was rejected.
    EXPECT_EQ(tp.SrcFile, 0u) << c.line;
    EXPECT_EQ(tp.Operation, c.operation) << c.line;
    EXPECT_EQ(tp.State, c.state) << c.line;
    if (c.warning) {
      EXPECT_TRUE(Logged(QString::fromLatin1(c.warning))) << c.line;
    }
  }
  // A column in the path form is dropped; an address wider than 32 bits is no number for a tracepoint.
  const QString compute = FilePath("compute.c");
  // The column 7 is read past and not stored, so the record is the same as for ":24".
  const TP column = TP_FromUserFileLine(QStringLiteral("Tracepoint=") + compute + QStringLiteral(":24:7"));
  EXPECT_EQ(column.SrcLine, 24u);
  EXPECT_EQ(column.SrcColumn, 0u);
  EXPECT_EQ(column.Address, DecodedLineAddr(QStringLiteral("compute.c"), 24));
  // This number needs 33 bits, so it is not taken as an address; the check leaves open what the
  // text resolves to instead.
  EXPECT_NE(TP_FromLocationText(TP_OP_START_TRACE, QStringLiteral("0x100000096")).Address, 0x100000096u);
  EXPECT_EQ(TP_FromLocationText(TP_OP_START_TRACE, QStringLiteral("cafe")).Address, 0xCAFEu);
}

TEST_F(BreakpointRecords, DescriptionsAndLocationTexts) {
  const QString sep = QString(QChar(Util_HexGroupSeparator));
  // Address digits that the mask covers completely become X: 0xFF turns 0100 into 01XX, and 0xF0
  // gives 01X0. The mask 0x3 covers only part of a digit, which X cannot express, so the location
  // shows the plain address and the description spells out the comparison with 0xFFFFFFFC.
  const struct {
    CWatchpoint wp;
    // The value follows the same rule: 0x1234 with mask 0xFF reads 0x12XX, whereas mask 0x1 splits
    // a digit and is written as "& 0xFFFE".
    const char* description;
    QString display;  // the window's location text
  } cases[] = {
      {Wp(0x20000100, AT_WRITE_ONLY, AW_WORD, BP_STATE_ON), "Write, 4 Bytes", "2000" + sep + "0100"},
      {Wp(0x20000100, AT_WRITE_ONLY, AW_WORD, BP_STATE_ON, 0, 0x1234, 0xFF), "Write, 4 Bytes, Value = 0x12XX",
       "2000" + sep + "0100"},
      {Wp(0x20000100, AT_WRITE_ONLY, AW_WORD, BP_STATE_ON, 0, 0x1234, 0x1),
       "Write, 4 Bytes, Value & 0xFFFE = 0x1234", "2000" + sep + "0100"},
      {Wp(0x20000100, AT_READ_WRITE, AW_ANY, BP_STATE_ON, 0xFF), "Read/Write, Automatic",
       "2000" + sep + "01XX"},
      {Wp(0x20000100, AT_WRITE_ONLY, AW_WORD, BP_STATE_ON, 0xF0), "Write, 4 Bytes", "2000" + sep + "01X0"},
      {Wp(0x20000100, AT_WRITE_ONLY, AW_WORD, BP_STATE_ON, 0x3),
       "Write, 4 Bytes, Addr & 0xFFFFFFFC = 0x20000100", "2000" + sep + "0100"},
      {Wp(0x100, AT_NO_ACCESS, AW_BYTE, BP_STATE_ON, 0xFF), "No Access, 1 Byte", "1XX"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.wp.GetDescription(), QLatin1String(c.description));
    EXPECT_EQ(CWatchpoint::FormatLocation(QString(), c.wp.Addr, c.wp.AddrMask, true), c.display)
        << c.description;
    // The record's own location text knows nothing of the mask or the digit grouping; it is the
    // plain hexadecimal address.
    EXPECT_EQ(c.wp.GetLocationText(), Util_FormatHex(c.wp.Addr, 8, true, false, false));
  }
  // A symbol name takes precedence: neither the address nor the mask shows in the text.
  EXPECT_EQ(CWatchpoint::FormatLocation(QStringLiteral("filter_state"), 0x20000100, 0xFF, true),
            QStringLiteral("filter_state"));

  // Tracepoints: the function's name on its first line, the file and line on a later one, else the address.
  const U64 factorial = Sym("factorial");
  ASSERT_EQ(DecodedLineAddr(QStringLiteral("compute.c"), 40), factorial);
  const TP first = TP_FromLocationText(TP_OP_START_TRACE, QStringLiteral("compute.c:40"));
  EXPECT_EQ(first.Address, factorial);
  EXPECT_TRUE(TP_GetLocationText(first).startsWith(QStringLiteral("factorial(")))
      << TP_GetLocationText(first).toStdString();
  const TP later = TP_FromLocationText(TP_OP_START_TRACE, QStringLiteral("compute.c:41"));
  EXPECT_TRUE(TP_GetLocationText(later).contains(QStringLiteral("compute.c")))
      << TP_GetLocationText(later).toStdString();
  EXPECT_TRUE(TP_GetLocationText(later).contains(QStringLiteral("41")));
  EXPECT_EQ(TP_GetLocationText(TP_FromLocationText(TP_OP_STOP_TRACE, QStringLiteral("20000100"))),
            "2000" + sep + "0100");
  EXPECT_FALSE(TP_HasLocation(TP_Empty()));
  EXPECT_EQ(TP_OperationName(first.Operation), QStringLiteral("TP_OP_START_TRACE"));
  // 2 is outside the two operations and gives an empty name.
  EXPECT_EQ(TP_OperationName(2), QString());
}

TEST_F(BreakpointRecords, ArgumentListsAndTheirErrorPositions) {
  const QString addr = QStringLiteral("0x20000100");
  const struct {
    QStringList args;
    // A negative result is the position of the first bad argument, counted from 1. Otherwise it
    // tells how the location was read: 0 as an address, 1 as a symbol, 2 as a source line. A
    // symbol takes no address mask, so its access type is argument 2 and a bad one gives -2, where
    // the address form gives -3.
    int result;
  } codes[] = {
      {{QStringLiteral("no_such_symbol_here")}, -1},
      {{addr, QStringLiteral("zz")}, -2},
      {{addr, QStringLiteral("0"), QStringLiteral("Sideways")}, -3},
      {{addr, QStringLiteral("0"), QStringLiteral("AT_READ_ONLY"), QStringLiteral("Huge")}, -4},
      {{addr, QStringLiteral("0"), QStringLiteral("AT_READ_ONLY"), QStringLiteral("AW_WORD"),
        QStringLiteral("zz")},
       -5},
      {{addr, QStringLiteral("0"), QStringLiteral("AT_READ_ONLY"), QStringLiteral("AW_WORD"),
        QStringLiteral("12"), QStringLiteral("zz")},
       -6},
      {{QStringLiteral("filter_state"), QStringLiteral("Sideways")}, -2},
      {{QStringLiteral("filter_state"), QStringLiteral("Read"), QStringLiteral("-1")}, -3},
      {{QStringLiteral("cafe")}, 0},  // hexadecimal first, whatever symbols exist
      {{QStringLiteral("filter_state")}, 1},
      {{QStringLiteral("compute.c:105")}, 2},
  };
  for (const auto& c : codes) {
    CWatchpoint wp;
    EXPECT_EQ(CWatchpoint::FromArgList(c.args, &wp), c.result) << c.args.join(u' ').toStdString();
  }

  CWatchpoint wp;
  // The order is address, address mask, access type, access size, match value, value mask. The
  // numbers are hexadecimal with or without prefix, and the size "4" stands for AW_WORD.
  ASSERT_EQ(CWatchpoint::FromArgList({addr, QStringLiteral("FF"), QStringLiteral("Read/Write"),
                                      QStringLiteral("4"), QStringLiteral("1234"), QStringLiteral("FF")},
                                     &wp),
            0);
  EXPECT_EQ(wp.Addr, 0x20000100u);
  EXPECT_EQ(wp.AddrMask, 0xFFu);
  EXPECT_EQ(wp.AccessType, AT_READ_WRITE);
  EXPECT_EQ(wp.AccessSize, AW_WORD);
  EXPECT_EQ(wp.MatchValue, 0x1234u);
  EXPECT_EQ(wp.ValueMask, 0xFFu);
  // The argument list has no place for a state, so the caller has to set one before the record can
  // be used to enable or disable anything.
  EXPECT_EQ(wp.State, BP_STATE_UNKNOWN);
  EXPECT_EQ(wp.Valid, 1);
  // The list is written in one fixed form, with prefixes and constant names, however the arguments
  // were spelled on the way in.
  EXPECT_EQ(wp.ToArgList(), QStringList({QStringLiteral("0x20000100"), QStringLiteral("0xFF"),
                                         QStringLiteral("AT_READ_WRITE"), QStringLiteral("AW_WORD"),
                                         QStringLiteral("0x1234"), QStringLiteral("0xFF")}));
  EXPECT_TRUE(wp.MatchesArgList(wp.ToArgList()));
  EXPECT_TRUE(wp.MatchesArgList({addr}));  // fields left off match anything
  // The mask agrees but Read is not Read/Write; a single differing field is enough to reject the
  // record.
  EXPECT_FALSE(wp.MatchesArgList({addr, QStringLiteral("FF"), QStringLiteral("Read")}));
  EXPECT_FALSE(wp.MatchesArgList({QStringLiteral("0x20000104")}));

  ASSERT_EQ(CWatchpoint::FromArgList({QStringLiteral("cafe")}, &wp), 0);
  EXPECT_EQ(wp.Addr, 0xCAFEu);
  ASSERT_EQ(CWatchpoint::FromArgList({QStringLiteral("compute.c:105")}, &wp), 2);
  EXPECT_EQ(wp.Addr, DecodedLineAddr(QStringLiteral("compute.c"), 105));
  ASSERT_EQ(CWatchpoint::FromArgList({QStringLiteral("filter_state"), QStringLiteral("AT_READ_ONLY")}, &wp),
            1);
  EXPECT_EQ(wp.Addr, Sym("filter_state"));
  EXPECT_EQ(wp.GetSymbolName(), QStringLiteral("filter_state"));
  EXPECT_EQ(wp.ToArgList().first(), QStringLiteral("filter_state"));
  EXPECT_TRUE(wp.MatchesArgList({QStringLiteral("filter_state")}));
  // The list a check box sends back names the record again, value mask of all ones included.
  EXPECT_EQ(wp.ValueMask, ~0ull);
  EXPECT_TRUE(wp.MatchesArgList(wp.ToArgList())) << wp.ToArgList().join(u' ').toStdString();
  // A function is no data breakpoint, whatever the other arguments.
  ASSERT_EQ(CWatchpoint::FromArgList({QStringLiteral("factorial"), QStringLiteral("Read")}, &wp), 1);
  // The result 1 only says that the text was read as a symbol; a caller also has to test for an
  // empty record before using it.
  EXPECT_TRUE(wp.IsEmpty());

  // Addresses are as wide as the core's: 32 bits here, all 64 on an 8-byte core.
  ASSERT_EQ(CWatchpoint::FromArgList({QStringLiteral("0x120000100"), QStringLiteral("0x1000000FF")}, &wp), 0);
  // On the 32-bit core 0x120000100 loses its bit 32 and becomes 0x20000100, and the mask
  // 0x1000000FF becomes 0xFF in the same way.
  EXPECT_EQ(wp.Addr, 0x20000100u);
  EXPECT_EQ(wp.AddrMask, 0xFFu);
  const U32 addrSize = Core::GetStaticInfo().AddrSize;
  Core::GetStaticInfo().AddrSize = 8;
  ASSERT_EQ(CWatchpoint::FromArgList({QStringLiteral("0x120000100"), QStringLiteral("0x1000000FF")}, &wp), 0);
  // The address size belongs to the core description that other code reads too, so the old value
  // goes back before the results are examined.
  Core::GetStaticInfo().AddrSize = addrSize;
  EXPECT_EQ(wp.Addr, 0x120000100u);
  EXPECT_EQ(wp.AddrMask, 0x1000000FFu);
}

TEST_F(BreakpointRecords, SymbolNameIsCutAtACharacterBoundary) {
  CWatchpoint wp;
  // 254 bytes, then a two-byte character that would straddle the 255-byte limit.
  const QString text = QString(254, u'a') + QStringLiteral("\u00e9tail");
  // The two-byte character would bring the text to 256 bytes in UTF-8. It is dropped whole
  // together with the tail, leaving 254 bytes instead of half a character.
  wp.SetSymbolName(text);
  EXPECT_EQ(wp.GetSymbolName(), QString(254, u'a'));
  EXPECT_EQ(wp.SymbolName[255], 0);
  wp.SetSymbolName(QString(300, u'b'));
  // With one-byte characters the cut falls exactly at the limit: 255 of the 300 are kept, and
  // index 255 still holds the terminating zero.
  EXPECT_EQ(wp.GetSymbolName(), QString(255, u'b'));
  EXPECT_EQ(wp.SymbolName[255], 0);
  // The record keeps the probe thread's layout: byte copies both ways.
  const CWatchpoint back = CWatchpoint::FromWP(wp.ToWP());
  // The comparison covers the whole object, padding included, so copying field by field would not
  // be enough to satisfy it.
  EXPECT_EQ(memcmp(&back, &wp, sizeof wp), 0);
  // The lookups by name below find the two types only after they have been registered.
  Watchpoint_RegisterMetaTypes();
  EXPECT_TRUE(QMetaType::fromName("CWatchpoint").isValid());
  EXPECT_TRUE(QMetaType::fromName("QWatchpoints").isValid());
}

}  // namespace
