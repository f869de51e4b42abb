// The breakpoint record: its user-file line read back unchanged for every kind of breakpoint, also with
// commas, quotes, "=" and backslashes in its texts; lines of older versions; the decision whether a hit
// counts (skip count, task filter, condition); the coloured description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wiring.h"
#include "device_test_util.h"
#include "foundation/log.h"
#include "target/breakpoint.h"

namespace {

// The log sink is a lambda without captures, so the lines it collects must be reachable through a
// static. SetUp empties them, so a test sees only its own lines.
std::vector<std::string>& Console() {
  static std::vector<std::string> lines;
  return lines;
}

class BreakpointRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    Wiring_InstallAll();
    Console().clear();
    Log_SetConsoleSink([](const QString& text, I32) { Console().push_back(text.toStdString()); });
  }
  // The sink goes first, so nothing logged while the wiring is removed lands in Console().
  void TearDown() override {
    Log_SetConsoleSink(nullptr);
    Wiring_RemoveAll();
  }
  // The log upper-cases a line's first letter.
  static bool Logged(const char* part) {
    for (const std::string& l : Console())
      if (QString::fromStdString(l).contains(QString::fromLatin1(part), Qt::CaseInsensitive)) return true;
    return false;
  }
  // Compares the fields a user-file line is expected to carry. HitCount, ActualType and SourceText
  // are left out, so a difference in those passes unnoticed.
  static void ExpectSame(const CBreakpoint& a, const CBreakpoint& b) {
    EXPECT_EQ(a.Address, b.Address);
    EXPECT_EQ(a.SrcLoc, b.SrcLoc);
    EXPECT_EQ(a.PermittedType, b.PermittedType);
    EXPECT_EQ(a.State, b.State);
    EXPECT_EQ(a.Condition, b.Condition);
    EXPECT_EQ(a.TaskName, b.TaskName);
    EXPECT_EQ(a.TriggerOnChange, b.TriggerOnChange);
    EXPECT_EQ(a.ReloadSkip, b.ReloadSkip);
    EXPECT_EQ(a.SkipCount, b.SkipCount);
    EXPECT_EQ(a.ConsoleMsg, b.ConsoleMsg);
    EXPECT_EQ(a.PopupMsg, b.PopupMsg);
    EXPECT_EQ(a.ScriptCallback, b.ScriptCallback);
  }
};

// Collects 39 records (a default one, one plain address, 24 pairs of state and type, 12 awkward
// texts and one with all options set), then writes each, reads it back and writes it again. The
// second writing must give the same line, so saving a project repeatedly cannot alter it.
TEST_F(BreakpointRecord, EveryKindReadsBackUnchanged) {
  std::vector<CBreakpoint> records;
  records.emplace_back();  // the default: an empty line
  records.emplace_back(0x80AC, BP_STATE_ON, BP_TYPE_ANY);
  for (BP_STATES s : {BP_STATE_DISABLED, BP_STATE_ON_HIDDEN, BP_STATE_MIXED, BP_STATE_UNKNOWN})
    for (BP_TYPES t :
         {BP_TYPE_HARD, BP_TYPE_SOFT, BP_TYPE_FLASH, BP_TYPE_RAM, BP_TYPE_Pending, BP_TYPE_MIXED})
      records.emplace_back(0x1000 + s * 16 + t, s, t);
  // Each text holds something the line format itself uses or could lose: commas part the fields,
  // "=" parts key from value, quotes enclose a value, a final backslash could escape the closing
  // quote, and outer or double blanks could be trimmed.
  const char* texts[] = {
      "x > 1",
      "a, b",
      "s == \"a,b\"",
      "flags == 3, mode = 2",
      "name=\"quoted\"",
      "\"already quoted\"",
      "ends with backslash \\",
      "back\\slash \\\" and quote",
      "tab\tand  blanks ",
      ",,,",
      "=",
      "\"",
  };
  for (const char* text : texts) {
    CBreakpoint bp(0x2000, BP_STATE_ON, BP_TYPE_SOFT);
    const QString t = QString::fromLatin1(text);
    // The same text goes into five fields at once, so a value that ends too early or too late also
    // spoils its neighbours.
    bp.Condition = bp.TaskName = bp.ConsoleMsg = bp.PopupMsg = bp.ScriptCallback = t;
    records.push_back(bp);
  }
  CBreakpoint all(0x08000124, BP_STATE_ON, BP_TYPE_FLASH);
  all.Condition = QStringLiteral("count == 7");
  all.TriggerOnChange = 1;
  all.TaskName = QStringLiteral("Idle");
  all.SkipCount = 4;
  all.ReloadSkip = 1;
  all.ConsoleMsg = QStringLiteral("hit");
  all.PopupMsg = QStringLiteral("stop here");
  all.ScriptCallback = QStringLiteral("OnHit");
  records.push_back(all);

  for (const CBreakpoint& bp : records) {
    const QString line = bp.ToUserFileLine();
    SCOPED_TRACE(line.toStdString());
    const CBreakpoint back = CBreakpoint::FromUserFileLine(line);
    ExpectSame(back, bp);
    EXPECT_EQ(back.ToUserFileLine(), line);
  }
  // Covers all the records read above: a valid line must not log a warning. The message is
  // evaluated only on failure, when there is a first line to show.
  EXPECT_TRUE(Console().empty()) << Console().front();
  EXPECT_EQ(CBreakpoint().ToUserFileLine(), QString());
  // Fields at their default are not written, so BP_TYPE_ANY leaves no entry, and the address is
  // padded to eight digits.
  EXPECT_EQ(records[1].ToUserFileLine(), QStringLiteral("Breakpoint=0x000080AC, State=BP_STATE_ON"));
  // Fixes the order of the keys and when quotes appear: the two values with blanks are quoted,
  // while Idle, hit and OnHit stand bare.
  EXPECT_EQ(all.ToUserFileLine(),
            QStringLiteral("Breakpoint=0x08000124, Permitted Impl.=BP_TYPE_FLASH, State=BP_STATE_ON, "
                           "Condition=\"count == 7\", TriggerOnChange=1, TaskName=Idle, SkipCount=4, "
                           "ReloadSkip=1, ConsoleMsg=hit, PopupMsg=\"stop here\", ScriptCallback=OnHit"));
}

// Feeds hand-written lines to the reader and checks the record and the console for each. A bad
// value costs only its own field, which stays at its default, and is reported; the address before
// it is still taken.
TEST_F(BreakpointRecord, LinesOfOlderVersionsAndBadValues) {
  struct Row {
    const char* line;
    U64 address;
    int state;
    int type;
    const char* condition;
    const char* task;
    const char* warning;  // a logged line, or null for none
  };
  // Addresses are hexadecimal even without a prefix, so 8000 gives 0x8000. A state may be a full
  // name, a short name in lower case or a number, of which 6 is accepted and 7 refused. In the
  // Source row the comma inside the instruction ends the value, which leaves " [r1]" as a part
  // without "=". The quote within a"b is an ordinary character, so the comma after it still ends
  // the task name.
  const Row rows[] = {
      {"Breakpoint=0x000080AC, State=BP_STATE_ON", 0x80AC, BP_STATE_ON, BP_TYPE_ANY, "", "", nullptr},
      {"Breakpoint=8000", 0x8000, BP_STATE_OFF, BP_TYPE_ANY, "", "", nullptr},
      {"Breakpoint=1000, State=BP_STATE_DISABLED", 0x1000, BP_STATE_DISABLED, BP_TYPE_ANY, "", "", nullptr},
      {"Breakpoint=1000, State=disabled", 0x1000, BP_STATE_DISABLED, BP_TYPE_ANY, "", "", nullptr},
      {"Breakpoint=1000, State=2", 0x1000, BP_STATE_DISABLED, BP_TYPE_ANY, "", "", nullptr},
      {"Breakpoint=1000, State=6", 0x1000, 6, BP_TYPE_ANY, "", "", nullptr},
      {"Breakpoint=1000, State=7", 0x1000, BP_STATE_OFF, BP_TYPE_ANY, "", "",
       "configuration error. not a valid breakpoint state 7"},
      {"Breakpoint=1000, State=xyz", 0x1000, BP_STATE_OFF, BP_TYPE_ANY, "", "",
       "configuration error. not a valid breakpoint state xyz"},
      {"Breakpoint=1000, Actual Impl.=BP_TYPE_FLASH", 0x1000, BP_STATE_OFF, BP_TYPE_FLASH, "", "", nullptr},
      {"Breakpoint=1000, Permitted Impl.=Pending", 0x1000, BP_STATE_OFF, BP_TYPE_Pending, "", "", nullptr},
      {"Breakpoint=1000, Permitted Impl.=BP_TYPE_Pending", 0x1000, BP_STATE_OFF, BP_TYPE_Pending, "", "",
       nullptr},
      {"Breakpoint=1000, Permitted Impl.=bogus", 0x1000, BP_STATE_OFF, BP_TYPE_ANY, "", "",
       "configuration error. not a valid breakpoint type bogus"},
      // Older writers quoted a condition without escaping and a task name only when it held a blank.
      {"Breakpoint=1000, Condition=\"x > 1\", TaskName=\"my task\"", 0x1000, BP_STATE_OFF, BP_TYPE_ANY,
       "x > 1", "my task", nullptr},
      {"Breakpoint=1000, TaskName=a\"b, Condition=\"c == '\\n'\"", 0x1000, BP_STATE_OFF, BP_TYPE_ANY,
       "c == '\\n'", "a\"b", nullptr},
      // Unknown keys and "Source" are passed over; a part without "=" is reported.
      {"Breakpoint=1000, Colour=red, Source=ldr r0, [r1]", 0x1000, BP_STATE_OFF, BP_TYPE_ANY, "", "",
       "Syntax error in user preference file (.cvproj.user):  [r1]"},
      {"", ~0ull, BP_STATE_OFF, BP_TYPE_ANY, "", "", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    // The rows share one console, so a warning from the row before would otherwise be taken for
    // this one's.
    Console().clear();
    const CBreakpoint bp = CBreakpoint::FromUserFileLine(QString::fromLatin1(r.line));
    EXPECT_EQ(bp.Address, r.address);
    EXPECT_FALSE(bp.SrcLoc.IsValid());
    EXPECT_EQ(bp.State, r.state);
    EXPECT_EQ(bp.PermittedType, r.type);
    // Holds for the "Actual Impl." row too: that key sets the permitted type and leaves the actual
    // one at its default.
    EXPECT_EQ(bp.ActualType, BP_TYPE_HARD);
    EXPECT_EQ(bp.Condition, QString::fromLatin1(r.condition));
    EXPECT_EQ(bp.TaskName, QString::fromLatin1(r.task));
    // A row without a warning demands a silent console, so a new message for an accepted line
    // fails here.
    if (r.warning)
      EXPECT_TRUE(Logged(r.warning)) << (Console().empty() ? std::string("nothing logged")
                                                           : Console().front());
    else
      EXPECT_TRUE(Console().empty()) << Console().front();
  }
}

// The stored record keeps its address, condition and hit count, and gains the state, type, skip
// count and task name it lacked. BP_STATE_OFF and BP_TYPE_ANY count as unset, so a stored "off"
// gives way to the given "on".
TEST_F(BreakpointRecord, MergeTakesOnlyFieldsStillAtTheirDefault) {
  CBreakpoint stored(0x1000, BP_STATE_OFF, BP_TYPE_ANY);
  stored.Condition = QStringLiteral("x");
  stored.HitCount = 5;
  CBreakpoint given(0x2000, BP_STATE_ON, BP_TYPE_RAM);
  given.Condition = QStringLiteral("y");
  given.SkipCount = 3;
  given.TaskName = QStringLiteral("t");
  given.HitCount = 9;
  given.SourceText = QStringLiteral("nop");
  stored.MergeUnsetFields(given);
  EXPECT_EQ(stored.Address, 0x1000u);
  EXPECT_EQ(stored.State, BP_STATE_ON);
  EXPECT_EQ(stored.PermittedType, BP_TYPE_RAM);
  EXPECT_EQ(stored.Condition, QStringLiteral("x"));
  EXPECT_EQ(stored.SkipCount, 3u);
  EXPECT_EQ(stored.TaskName, QStringLiteral("t"));
  EXPECT_EQ(stored.HitCount, 5u);
  // SourceText is not merged even though the stored one is empty.
  EXPECT_EQ(stored.SourceText, QString());
}

// With SkipCount 3 the first three hits are passed over. Without reload every later hit counts,
// from 4 on; with reload the skipping starts anew after each counted hit, so one in four counts:
// 4, 8 and 12.
TEST_F(BreakpointRecord, SkipCountDecidesWhichHitsCount) {
  for (const bool reload : {false, true}) {
    CBreakpoint bp(0x1000, BP_STATE_ON, BP_TYPE_ANY);
    bp.SkipCount = 3;
    bp.ReloadSkip = reload ? 1 : 0;
    std::vector<U64> counted;
    for (U64 hit = 1; hit <= 12; ++hit) {
      // The decision rests on the count stored in the record, so the test sets it before each
      // question, starting at 1 for the first hit.
      bp.HitCount = hit;
      if (bp.PassesSkipAndTaskFilter()) counted.push_back(hit);
    }
    const std::vector<U64> expected =
        reload ? std::vector<U64>{4, 8, 12} : std::vector<U64>{4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(counted, expected) << "reload " << reload;
  }
}

// Stands in for the task list of an RTOS window. The members are static because the hook is a
// plain function, and the running task is held by reference so that each row of the test can set
// it.
struct Tasks {
  static U32& Running() {
    static U32 id = 0;
    return id;
  }
  static bool Get(U32* running, QList<QPair<QString, U32>>* rows) {
    *running = Running();
    *rows = {{QStringLiteral("main"), 0x20001000}, {QStringLiteral("Idle"), 0x20002000}};
    return true;
  }
};

TEST_F(BreakpointRecord, TaskFilterComparesTheRunningTask) {
  // Starts from a copy of the wired hooks, so only the task list is replaced.
  BP_RECORD_HOOKS hooks = Breakpoint_GetHooks();
  hooks.GetTasks = &Tasks::Get;
  Breakpoint_SetHooks(&hooks);
  // A filter may be a task's name or its id, in hexadecimal or decimal: 536879104 is 0x20002000,
  // the id of Idle.
  const struct {
    const char* task;
    U32 running;
    bool counts;
  } rows[] = {
      {"Idle", 0x20002000, true},
      {"Idle", 0x20001000, false},
      {"0x20001000", 0x20001000, true},
      {"536879104", 0x20002000, true},
      // A name that is neither a number nor a row compares with row 0.
      {"nobody", 0x20001000, true},
      {"nobody", 0x20002000, false},
  };
  for (const auto& r : rows) {
    CBreakpoint bp(0x1000, BP_STATE_ON, BP_TYPE_ANY);
    bp.TaskName = QString::fromLatin1(r.task);
    Tasks::Running() = r.running;
    EXPECT_EQ(bp.PassesSkipAndTaskFilter(), r.counts) << r.task << " " << r.running;
  }
  // Without an RTOS window the filter lets every hit count.
  Breakpoint_SetHooks(nullptr);
  CBreakpoint bp(0x1000, BP_STATE_ON, BP_TYPE_ANY);
  bp.TaskName = QStringLiteral("Idle");
  EXPECT_TRUE(bp.PassesSkipAndTaskFilter());
}

TEST_F(BreakpointRecord, DescriptionSegmentsAndColours) {
  // Only the colour hook is filled in. The three colours differ from each other, so a range shows
  // which of them it was given.
  static const BP_RECORD_HOOKS colours = {
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      [](U32* value, U32* text, U32* keyword) {
        *value = 0x0000AA;
        *text = 0x111111;
        *keyword = 0x777777;
      },
  };
  const BP_RECORD_HOOKS saved = Breakpoint_GetHooks();
  Breakpoint_SetHooks(&colours);
  // The record must be built between the two SetHooks calls: the hooks are put back before
  // GetDescription runs, yet the keyword colour from above is expected, so it has to be taken on
  // construction.
  CBreakpoint bp(0x1000, BP_STATE_ON, BP_TYPE_SOFT);
  Breakpoint_SetHooks(&saved);
  QList<BP_FORMAT_RANGE*> ranges;
  CBreakpoint skip;
  skip.SkipCount = 4;
  EXPECT_EQ(skip.GetDescription(&ranges), QStringLiteral("Skip 4"));
  // The caller owns the ranges. qDeleteAll frees them but leaves the pointers in the list, so it
  // is cleared before it is used again.
  qDeleteAll(ranges);
  ranges.clear();

  bp.Condition = QStringLiteral("x == 1");
  bp.TriggerOnChange = 1;
  bp.TaskName = QStringLiteral("Idle");
  bp.SkipCount = 2;
  bp.ReloadSkip = 1;
  bp.ScriptCallback = QStringLiteral("OnHit");
  bp.PopupMsg = QStringLiteral("m");
  const QString text = bp.GetDescription(&ranges);
  // Not connected: the permitted implementation is shown.
  EXPECT_EQ(text, QStringLiteral(
                      "When x == 1 changes in task Idle and 2 skipped (reload), call OnHit, show message, "
                      "Type=Software"));
  // Must stop the test here, since first() needs an entry. The first range covers the four letters
  // of "When".
  ASSERT_FALSE(ranges.isEmpty());
  EXPECT_EQ(ranges.first()->Start, 0u);
  EXPECT_EQ(ranges.first()->Length, 4u);
  EXPECT_EQ(ranges.first()->Color, 0x777777u);
  for (const BP_FORMAT_RANGE* r : ranges) {
    // Start and Length count characters of the returned text, so no range may reach past its end.
    EXPECT_LE(r->Start + r->Length, static_cast<U32>(text.size()));
    EXPECT_NE(text.mid(r->Start, r->Length), QStringLiteral(", ")) << "separators keep the text colour";
  }
  qDeleteAll(ranges);
}

}  // namespace
