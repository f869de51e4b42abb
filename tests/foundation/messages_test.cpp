/*
 * Tests the message catalogue by walking it and by fixed examples. The sweep reads the
 * placeholders out of each title, makes sample arguments to fit, and compares the library's
 * formatting with what snprintf makes of the same prepared line. Other tests pin flags, exact
 * texts and the mapping from ELF error codes to catalogue ids, so moving an entry to another id
 * shows up here. The tests read catalogue fields that preparation fills in, so the catalogue is
 * initialised before the first of them runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "foundation/messages.h"

namespace {

class Messages : public ::testing::Test {
 protected:
  // Once for the suite is enough, since the catalogue is global and PreparationIsRepeatable shows
  // that a second call changes nothing in the entry it compares.
  static void SetUpTestSuite() { Msg_InitCatalogue(); }
};

// The conversions of a printf format, read independently of the engine: one type letter each
// ('s' text, 'i' int, 'u' unsigned, 'I' long long, 'U' unsigned long long); '?' for anything else.
std::string Conversions(const char* fmt) {
  // Walks the format and stops after each '%' to skip flags, width and precision before reading
  // the type. "%-5s at %llu%%" gives "sU": the '-' and '5' are skipped, "ll" turns 'u' into 'U',
  // and "%%" adds nothing.
  std::string types;
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    // "%%" takes no argument. The loops that follow test *p first because strchr also finds the
    // terminating null, which would carry p past the end of the string.
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) ++p;
    while (*p && strchr("0123456789.", *p)) ++p;
    // Only "ll" is accepted as a length; a single 'l' or an 'h' stays in place and ends up as '?'.
    bool ll = strncmp(p, "ll", 2) == 0;
    if (ll) p += 2;
    switch (*p) {
      case 's':
        types += 's';
        break;
      case 'd':
      case 'i':
        types += ll ? 'I' : 'i';
        break;
      case 'u':
      case 'x':
      case 'X':
        types += ll ? 'U' : 'u';
        break;
      default:
        types += '?';
        break;
    }
    // A format that ends inside a conversion leaves p on the terminator, and the loop's own ++p
    // would step over it.
    if (!*p) break;
  }
  return types;
}

using Arg = std::variant<const char*, int, unsigned, long long, unsigned long long>;

// Calls f with the arguments' values in order (up to four).
template <class F, class... Done>
std::string Apply(F f, const std::vector<Arg>& args, size_t i, Done... done) {
  // The limit has to be known at compile time, because each visit instantiates Apply for all five
  // alternatives with one more argument and would otherwise never end. Every mix of up to four
  // types is compiled, so f must accept them all.
  if constexpr (sizeof...(Done) < 4) {
    if (i < args.size())
      return std::visit([&](auto v) { return Apply(f, args, i + 1, done..., v); }, args[i]);
  }
  // Reached when the arguments are used up or four have been gathered; further ones are not
  // passed.
  return f(done...);
}

// Picks values that expose a wrong type: negative for signed, above 32 bits for long long, and hex
// letters so that %x and %X differ. Texts, ints and unsigneds also vary with the position, so
// swapped arguments show. An 's' must be among the first four types, as there are four texts.
std::vector<Arg> SampleArgs(const std::string& types) {
  static const char* const texts[] = {"alpha", "beta", "gamma", "delta"};
  std::vector<Arg> args;
  for (size_t i = 0; i < types.size(); ++i) {
    switch (types[i]) {
      case 's':
        args.push_back(texts[i]);
        break;
      case 'i':
        args.push_back(-42 - static_cast<int>(i));
        break;
      case 'u':
        args.push_back(0xBEEFu + static_cast<unsigned>(i));
        break;
      case 'I':
        args.push_back(-1234567890123LL);
        break;
      case 'U':
        args.push_back(9876543210987ULL);
        break;
    }
  }
  return args;
}

TEST_F(Messages, EveryEntryIsPreparedAndFormats) {
  int withDetails = 0;
  for (I32 id = 0; id < MSG_COUNT; ++id) {
    const MSG_ENTRY* e = Msg_GetEntry(id);
    ASSERT_NE(e, nullptr) << id;
    ASSERT_NE(e->sTitle, nullptr) << id;
    // An empty string counts as no detail, the same as a null pointer.
    bool details =
        (e->sDescription && *e->sDescription) || (e->sCause && *e->sCause) || (e->sRemedy && *e->sRemedy);
    withDetails += details;
    // The prepared line: kind and id in front only for non-information entries with details.
    std::string expectLine = std::string(e->sTitle) + ".";
    // The information flag is asked first, and whatever is neither information nor warning is
    // called an error.
    if (details && !(e->Flags & MSG_FLAG_INFO))
      expectLine = std::string((e->Flags & MSG_FLAG_WARNING) ? "warning" : "error") + " (" +
                   std::to_string(id) + "): " + expectLine;
    EXPECT_EQ(e->acLine, expectLine) << id;  // also: nothing was cut at 255 characters

    // The argument count matches the placeholders, all of a kind callers can pass.
    std::string types = Conversions(e->sTitle);
    EXPECT_EQ(e->NumArgs, static_cast<I32>(types.size())) << id << " " << e->sTitle;
    EXPECT_EQ(types.find('?'), std::string::npos) << id << " " << e->sTitle;

    // Formatting with sample arguments gives what the C library makes of the same line.
    std::vector<Arg> args = SampleArgs(types);
    std::string ours = Apply(
        [&](auto... a) {
          char buf[256];
          // The fill keeps a buffer that happens to hold zeros from hiding a missing terminator.
          memset(buf, 'x', sizeof(buf));
          EXPECT_EQ(Msg_Format(id, buf, sizeof(buf), a...), buf);
          return std::string(buf);
        },
        args, 0);
    std::string ref = Apply(
        [&](auto... a) {
          char buf[256];
          // The prefix and the full stop add no placeholders, so the arguments derived from the
          // title fit the whole line.
          snprintf(buf, sizeof(buf), e->acLine, a...);
          return std::string(buf);
        },
        args, 0);
    EXPECT_EQ(ours, ref) << id;
    EXPECT_EQ(ours.find('%'), std::string::npos) << id;
    std::string title = Apply(
        [&](auto... a) {
          char buf[256];
          return std::string(Msg_FormatTitle(id, buf, sizeof(buf), a...));
        },
        args, 0);
    // The title comes without prefix and full stop, so it must be the tail of the line. For
    // "Ready" and "Ready." the start is 6 - 5 - 1 = 0.
    EXPECT_EQ(title + ".", ours.substr(ours.size() - title.size() - 1)) << id;
  }
  // An entry that gains its first detail text, or loses its last, changes this total.
  EXPECT_EQ(withDetails, 57);
}

// The ranges join without a gap from 0 to 277, and the flags are compared as a whole, so an extra
// bit fails too. Msg_Catalogue is indexed directly here, so no range may reach past its end.
TEST_F(Messages, FlagsByIdRange) {
  struct {
    I32 first, last;
    U32 flags;
  } ranges[] = {{0, 99, 0x44},    {100, 179, 0x42}, {180, 246, 0x41},
                {247, 257, 0x1A}, {258, 260, 0x42}, {261, 277, 0x1A}};
  for (const auto& r : ranges)
    for (I32 id = r.first; id <= r.last; ++id) EXPECT_EQ(Msg_Catalogue[id].Flags, r.flags) << id;
}

TEST_F(Messages, FormattingExamples) {
  char buf[256];
  EXPECT_STREQ(Msg_Format(0, buf, sizeof(buf)), "error (0): File not tagged with ELF magic number.");
  // Has the same flags as id 0 but no prefix: the missing details make the difference.
  EXPECT_STREQ(Msg_Format(23, buf, sizeof(buf)), "Connection failed.");
  EXPECT_STREQ(Msg_Format(202, buf, sizeof(buf)), "Ready.");
  EXPECT_STREQ(Msg_Format(93, buf, sizeof(buf), "C:/x"), "The directory does not exist: C:/x.");
  // The title has a full stop of its own and preparation adds another, hence the two at the end.
  EXPECT_STREQ(Msg_Format(102, buf, sizeof(buf), ".debug_str"),
               "warning (102): ELF data section .debug_str is empty..");
  EXPECT_STREQ(Msg_Format(229, buf, sizeof(buf), "SYS_WRITE", -3LL),
               "Semihosting operation SYS_WRITE completed with result code -3.");
  // Each argument must have the width of its placeholder; this cycle count does not fit in 32
  // bits.
  EXPECT_STREQ(Msg_Format(151, buf, sizeof(buf), 12345678901ULL, 7u),
               "Invalid trace timestamp detected at cycle 12345678901, buffer index 7.");
  EXPECT_STREQ(Msg_FormatTitle(246, buf, sizeof(buf), 123u), "Quorix/Zentrix serial number: 123");
  EXPECT_STREQ(Msg_FormatTitle(180, buf, sizeof(buf), "/tmp/t.log"),
               "Logging terminal content to /tmp/t.log");

  // Unknown ids: a constant empty string, the buffer untouched.
  strcpy(buf, "keep");
  EXPECT_STREQ(Msg_Format(278, buf, sizeof(buf)), "");
  EXPECT_STREQ(Msg_Format(-1, buf, sizeof(buf)), "");
  EXPECT_STREQ(Msg_FormatTitle(1000, buf, sizeof(buf)), "");
  EXPECT_STREQ(buf, "keep");

  // No buffer: the shared one.
  EXPECT_EQ(Msg_Format(5, nullptr, 0), Msg_SharedBuffer);
  EXPECT_STREQ(Msg_SharedBuffer, "error (5): Unsupported file version number.");
  // A size below zero counts as no buffer, even with a valid pointer.
  EXPECT_EQ(Msg_Format(202, buf, -5), Msg_SharedBuffer);
  // Titles have no shared buffer to fall back on and come back empty.
  EXPECT_STREQ(Msg_FormatTitle(202, nullptr, 0), "");

  // A small buffer holds the start of the text, terminated.
  char small[8];
  // Seven characters and the terminator fill the eight bytes.
  EXPECT_STREQ(Msg_Format(0, small, sizeof(small)), "error (");

  EXPECT_EQ(Msg_Catalogue[105].NumArgs, 3);
  EXPECT_EQ(Msg_Catalogue[229].NumArgs, 2);
  EXPECT_EQ(Msg_Catalogue[0].NumArgs, 0);
}

TEST_F(Messages, ElfErrorCodesMapToCatalogueIds) {
  // code range -> first id
  struct {
    I32 first, last, id;
  } table[] = {{1, 6, 100},   {7, 9, 107},   {10, 10, 106}, {11, 12, 110}, {13, 14, 113},
               {15, 15, 112}, {16, 26, 115}, {27, 50, 247}, {51, 52, 127}, {54, 54, 129},
               {55, 61, 271}, {62, 62, 126}, {63, 74, 0}};
  // Codes without a row, such as 53 or those from 75 up, keep -1. Within a row the ids run along
  // with the codes: code 8 gives 107 + (8 - 7) = 108.
  std::vector<I32> expected(200, -1);  // codes -50 .. 149
  for (const auto& row : table)
    for (I32 c = row.first; c <= row.last; ++c) expected[c + 50] = row.id + (c - row.first);
  for (I32 c = -50; c < 150; ++c) EXPECT_EQ(Msg_IdFromElfError(c), expected[c + 50]) << "code " << c;
  EXPECT_EQ(Msg_IdFromElfError(INT32_MIN), -1);
  EXPECT_EQ(Msg_IdFromElfError(INT32_MAX), -1);

  // Every mapped code turns into a filled copy of its entry.
  for (I32 c = 0; c < 150; ++c) {
    I32 id = expected[c + 50];
    ELF_ERROR_INFO info = {c, 66, 0, 3, {"one", "/src/two.c", "three", nullptr}, nullptr, nullptr};
    MSG_ENTRY out;
    // The pattern makes an untouched record recognisable, as four 0x5A bytes read as Id
    // 0x5A5A5A5A.
    memset(&out, 0x5A, sizeof(out));
    if (id < 0) {
      EXPECT_EQ(Msg_FromElfError(&info, &out), -1) << c;
      EXPECT_EQ(out.Id, 0x5A5A5A5A) << c;  // untouched
      continue;
    }
    ASSERT_EQ(Msg_FromElfError(&info, &out), 0) << c;
    EXPECT_EQ(out.Id, id);
    EXPECT_EQ(out.Flags, Msg_Catalogue[id].Flags);
    // The arguments are already in the text, so the caller has none left to pass.
    EXPECT_EQ(out.NumArgs, 0);
    // Compares pointers: the copy refers to the catalogue's own strings.
    EXPECT_EQ(out.sTitle, Msg_Catalogue[id].sTitle);
    EXPECT_EQ(out.sRemedy, Msg_Catalogue[id].sRemedy);
    EXPECT_EQ(strchr(out.acLine, '%'), nullptr) << c << " " << out.acLine;
  }
}

TEST_F(Messages, ElfErrorRecordsBecomeMessages) {
  MSG_ENTRY out;
  // The words come from the catalogue and not from the record, whose own text starts in lower
  // case.
  ELF_ERROR_INFO magic = {63, 68, 0, 0, {}, "file not tagged with ELF magic number", nullptr};
  ASSERT_EQ(Msg_FromElfError(&magic, &out), 0);
  EXPECT_EQ(out.Id, 0);
  EXPECT_STREQ(out.acLine, "error (0): File not tagged with ELF magic number.");
  EXPECT_EQ(out.NumArgs, 0);
  EXPECT_EQ(out.sDescription, Msg_Catalogue[0].sDescription);

  ELF_ERROR_INFO dwarf5 = {53, 66, 0, 0, {}, "compilation unit with DWARF5", nullptr};
  memset(&out, 0, sizeof(out));
  EXPECT_EQ(Msg_FromElfError(&dwarf5, &out), -1);
  EXPECT_EQ(out.sTitle, nullptr);
  EXPECT_EQ(Msg_FromElfError(nullptr, &out), -1);
  EXPECT_EQ(Msg_FromElfError(&magic, nullptr), -1);

  // Arguments: a path reaches the message as its base name, a missing one as "?".
  ELF_ERROR_INFO attr = {6,       68,          12, 2, {"DW_AT_type", "C:\\src\\main.c", nullptr, nullptr},
                         nullptr, "dwarf_attr"};
  ASSERT_EQ(Msg_FromElfError(&attr, &out), 0);
  // Code 6 gives id 100 + 5 = 105, which has three placeholders for the record's two arguments.
  // Backslashes count as separators on every host.
  EXPECT_STREQ(out.acLine, "warning (105): Attribute DW_AT_type of symbol main.c has unsupported format ?.");

  // The program counter of a missing call-frame entry travels as hexadecimal text.
  ELF_ERROR_INFO noCfi = {34, 68, 0, 1, {"8000ABC", nullptr, nullptr, nullptr}, nullptr, nullptr};
  ASSERT_EQ(Msg_FromElfError(&noCfi, &out), 0);
  // 247 + (34 - 27) = 254. The "0x" in the text belongs to the catalogue entry, as the argument
  // has none.
  EXPECT_EQ(out.Id, 254);
  EXPECT_STREQ(out.acLine, "No call frame information for PC 0x8000ABC.");

  ELF_ERROR_INFO die = {62, 68, 0, 2, {"0x1f3", ".debug_info", nullptr, nullptr}, nullptr, nullptr};
  ASSERT_EQ(Msg_FromElfError(&die, &out), 0);
  EXPECT_STREQ(
      out.acLine,
      "warning (126): The DWARF parser reports that a debugging information entry (DIE) at section offset "
      "0x1f3, section .debug_info, could not be parsed/generated.");

  EXPECT_STREQ(Msg_ElfErrorArg(&attr, 0), "DW_AT_type");
  EXPECT_STREQ(Msg_ElfErrorArg(&attr, 1), "main.c");
  EXPECT_STREQ(Msg_ElfErrorArg(&attr, 2), "?");
  // Past the four slots the result is empty, whereas an unfilled slot within them gives "?".
  EXPECT_STREQ(Msg_ElfErrorArg(&attr, 4), "");
  EXPECT_STREQ(Msg_ElfErrorArg(nullptr, 0), "");
}

TEST_F(Messages, PreparationIsRepeatable) {
  // Copied, because preparation writes to acLine in place. Entry 102 has both a prefix and a
  // placeholder, so preparing from the finished line instead of the title would show as a doubled
  // prefix.
  std::string before = Msg_Catalogue[102].acLine;
  EXPECT_EQ(Msg_InitCatalogue(), 0);
  EXPECT_EQ(before, Msg_Catalogue[102].acLine);
}

}  // namespace
