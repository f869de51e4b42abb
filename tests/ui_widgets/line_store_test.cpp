#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "ui/widgets/line_store.h"

namespace {

using Format = CFormattedTextLine::TextFormat_t;

// Counts destructions, to see that the store deletes every kind of line through the base type.
int g_destroyed = 0;
class CountedLine : public CFindingSrc {
 public:
  CountedLine() : CFindingSrc(QStringLiteral("hit"), {}, 3, 7, 12, 4) {}
  ~CountedLine() override { ++g_destroyed; }
};

TEST(LineStore, PrefixIsShownBeforeEveryLineAndShiftsItsRanges) {
  CTextViewerStore store;
  auto* stamped = new CFormattedTextLine(QStringLiteral("value"), {{1, 2, Qt::red}});
  stamped->SetAttribute(CFormattedTextLine::ATTR_PREFIX, QStringLiteral("12:00"));
  store.Append(stamped);
  store.Append(new CFormattedTextLine(QStringLiteral("bare"), {{0, 4, Qt::blue}, {2, 1, Qt::green}}));

  struct Case {
    U8 flag;
    int index;
    const char* text;
    QList<int> starts;
  };
  const Case cases[] = {
      {0, 0, "value", {1}},
      {0, 1, "bare", {0, 2}},
      {1, 0, "12:00 value", {7}},
      {1, 1, " bare", {1, 3}},  // no attribute: still one blank in front
  };
  for (const Case& c : cases) {
    store.m_PrefixFlag = c.flag;
    QString text;
    QList<Format> formats;
    store.GetLine(c.index, &text, &formats);
    EXPECT_EQ(text, QLatin1String(c.text)) << int(c.flag) << " " << c.index;
    QList<int> starts;
    for (const Format& f : formats) starts << f.start;
    EXPECT_EQ(starts, c.starts) << int(c.flag) << " " << c.index;
  }
  // Only one of the outputs asked for.
  QString text;
  store.GetLine(0, &text, nullptr);
  EXPECT_EQ(text, QStringLiteral("12:00 value"));
  QList<Format> formats;
  store.GetLine(0, nullptr, &formats);
  ASSERT_EQ(formats.size(), 1);
  EXPECT_EQ(formats[0].start, 7);
  // The store's own text is unchanged by the prefix.
  EXPECT_EQ(store.GetAllText(), QStringLiteral("value\nbare\n"));
}

TEST(LineStore, IndexOutsideTheListLeavesOutputsUntouched) {
  CTextViewerStore store;
  store.Append(new CFormattedTextLine(QStringLiteral("only"), {}));
  for (int index : {-1, 1, 1000}) {
    QString text = QStringLiteral("untouched");
    QList<Format> formats{{5, 5, Qt::red}};
    store.GetLine(index, &text, &formats);
    EXPECT_EQ(text, QStringLiteral("untouched")) << index;
    EXPECT_EQ(formats.size(), 1) << index;
  }
  EXPECT_EQ(store.GetLineObject(1), nullptr);
  EXPECT_EQ(CTextViewerStore().GetAllText(), QString());
}

TEST(LineStore, OwnsItsLinesOfEveryKind) {
  g_destroyed = 0;
  {
    CTextViewerStore store;
    store.Append(new CountedLine);
    store.Append(new CountedLine);
    store.Append(nullptr);  // refused
    EXPECT_EQ(store.GetLineCount(), 2);
    store.Clear();
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(store.GetLineCount(), 0);
    store.Append(new CountedLine);
    // The terminal takes its partial last line back to merge it with what follows.
    CFormattedTextLine* last = store.TakeLast();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(store.TakeLast(), nullptr);
    auto* finding = dynamic_cast<CFindingSrc*>(last);
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ(finding->m_MatchLength, 3);
    EXPECT_EQ(finding->m_Line, 12u);
    store.Append(last);
    store.Append(new CountedLine);
  }
  EXPECT_EQ(g_destroyed, 4);  // the destructor deletes what is left
}

TEST(LineStore, AttributesAreReplacedAndAbsentOnesInvalid) {
  CFormattedTextLineConsole line(QStringLiteral("text"), {});
  EXPECT_FALSE(line.GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).isValid());
  line.SetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME, qint64(5));
  line.SetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME, qint64(1) << 40);
  EXPECT_EQ(line.GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).toLongLong(), qint64(1) << 40);
}

// A finding keeps its prefix itself and other keys as any line does; the store shows the prefix.
TEST(LineStore, FindingsKeepTheirPrefixBesideOtherAttributes) {
  CTextViewerStore store;
  store.m_PrefixFlag = 1;
  auto* finding = new CountedLine;
  EXPECT_FALSE(finding->GetAttribute(CFormattedTextLine::ATTR_PREFIX).isValid());
  finding->SetAttribute(CFormattedTextLine::ATTR_PREFIX, QStringLiteral("main.c(12):"));
  finding->SetAttribute(7, 42);
  finding->SetAttribute(CFormattedTextLine::ATTR_PREFIX, QStringLiteral("main.c(13):"));
  EXPECT_EQ(finding->GetAttribute(7).toInt(), 42);
  EXPECT_FALSE(finding->GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).isValid());
  store.Append(finding);
  QString text;
  QList<Format> formats;
  store.GetLine(0, &text, &formats);
  EXPECT_EQ(text, QStringLiteral("main.c(13): hit"));
  EXPECT_TRUE(formats.isEmpty());
}

// A stamped console line answers both keys from its stamp; setting one of them keeps the other's answer.
TEST(LineStore, ConsoleStampGivesTimeAndPrefixUntilOneIsSet) {
  CFormattedTextLineConsole line(QStringLiteral("text"), QColor(Qt::red), 5123456, 13);
  EXPECT_EQ(line.m_MsgKind, 13);
  EXPECT_EQ(line.GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).toLongLong(), 5123456);
  EXPECT_EQ(line.GetAttribute(CFormattedTextLine::ATTR_PREFIX).toString(), QStringLiteral("5.123 456"));
  line.SetAttribute(CFormattedTextLine::ATTR_PREFIX, QStringLiteral("[own]"));
  EXPECT_EQ(line.GetAttribute(CFormattedTextLine::ATTR_PREFIX).toString(), QStringLiteral("[own]"));
  EXPECT_EQ(line.GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).toLongLong(), 5123456);
  CFormattedTextLineConsole timed(QStringLiteral("text"), QColor(Qt::red), 7, 0);
  timed.SetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME, qint64(9));
  EXPECT_EQ(timed.GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).toLongLong(), 9);
  EXPECT_EQ(timed.GetAttribute(CFormattedTextLine::ATTR_PREFIX).toString(), QStringLiteral("0.000 007"));
  // The store shows the stamp's text in front of the line.
  CTextViewerStore store;
  store.m_PrefixFlag = 1;
  store.Append(new CFormattedTextLineConsole(QStringLiteral("x"), QColor(Qt::red), 1000001, 0));
  QString text;
  store.GetLine(0, &text, nullptr);
  EXPECT_EQ(text, QStringLiteral("1.000 001 x"));
}

// Console lines come from a pool: a line handed back and deleted leaves its place to the next line, and after
// a clear the next flood's lines are made where the first flood's were, in the same order (more lines than
// one 2 MiB block holds; the blocks after the first go back to the system and may come back elsewhere).
TEST(LineStore, ConsoleLinesTakeThePlacesOfLinesDeleted) {
  CTextViewerStore store;
  std::set<std::uintptr_t> places;
  std::vector<std::uintptr_t> order;
  const auto make = [](int i) {
    return new CFormattedTextLineConsole(QStringLiteral("line %1").arg(i), QColor(Qt::red), i, i % 3);
  };
  for (int i = 0; i < 60000; ++i) {
    CFormattedTextLineConsole* line = make(i);
    places.insert(reinterpret_cast<std::uintptr_t>(line));
    order.push_back(reinterpret_cast<std::uintptr_t>(line));
    store.Append(line);
  }
  EXPECT_EQ(places.size(), 60000u);
  CFormattedTextLine* last = store.TakeLast();
  const auto lastPlace = reinterpret_cast<std::uintptr_t>(last);
  delete last;
  CFormattedTextLineConsole* next = make(-1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next), lastPlace);
  store.Append(next);

  store.Clear();
  std::set<std::uintptr_t> again;
  int reused = 0;
  for (int i = 0; i < 40000; ++i) {
    CFormattedTextLineConsole* line = make(i + 100000);
    again.insert(reinterpret_cast<std::uintptr_t>(line));
    if (i < 20000) reused += int(reinterpret_cast<std::uintptr_t>(line) == order[size_t(i)]);
    store.Append(line);
  }
  EXPECT_EQ(again.size(), 40000u);
  EXPECT_EQ(reused, 20000);
  // Each line is its own: text, stamp and kind (across the end of a block too).
  for (int i = 0; i < 40000; ++i) {
    QString text;
    store.GetLine(i, &text, nullptr);
    const auto* line = static_cast<CFormattedTextLineConsole*>(store.GetLineObject(i));
    ASSERT_EQ(text, QStringLiteral("line %1").arg(i + 100000));
    ASSERT_EQ(line->GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).toLongLong(), i + 100000);
    ASSERT_EQ(line->m_MsgKind, (i + 100000) % 3);
  }
}

}  // namespace
