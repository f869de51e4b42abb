// Colour and font roles, their caches and the icon resources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QPalette>
#include <QTemporaryDir>

#include "foundation/text_utils.h"
#include "ui/theme/theme.h"

namespace {

// The palette, fonts and colour roles belong to the whole process, so tests on this fixture start
// from reset roles and hand the palette and application font back afterwards.
struct ThemeTest : ::testing::Test {
  void SetUp() override {
    // Copied before the resets, so TearDown restores exactly what the test found.
    m_palette = QGuiApplication::palette();
    Util_ResetFontOverrides();
    for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);
  }
  void TearDown() override {
    QApplication::setPalette(m_palette);
    Util_ResetFontOverrides();
    // Setting the application role also sets QApplication::font(), so a test that changed it needs
    // this step to get the default back.
    Util_SetFont(FONT_APP, Util_GetDefaultAppFont(), false);
  }
  QPalette m_palette;
};

// Sets each colour for all colour groups, since no group is passed. QColor::fromRgb() ignores the
// alpha byte, so values such as 0xF0F0F0 become opaque.
QPalette MakePalette(QRgb base, QRgb text, QRgb highlight, QRgb highlightedText) {
  QPalette p;
  p.setColor(QPalette::Base, QColor::fromRgb(base));
  p.setColor(QPalette::Text, QColor::fromRgb(text));
  p.setColor(QPalette::Highlight, QColor::fromRgb(highlight));
  p.setColor(QPalette::HighlightedText, QColor::fromRgb(highlightedText));
  return p;
}

}  // namespace

// Lightness is the mean of the largest and smallest channel. Above 128 the delta is subtracted
// from each channel, otherwise it is added: (255, 255, 20) has lightness 137, so 40 comes off and
// blue would be -20, which is clamped to 0.
TEST(ThemeShiftColor, LightensDarkAndDarkensLightColoursWithClamping) {
  struct Case {
    QColor in;
    int delta;
    QColor out;
  } cases[] = {
      {QColor(200, 200, 200), 40, QColor(160, 160, 160)},     // light: darkened
      {QColor(10, 20, 30), 40, QColor(50, 60, 70)},           // dark: lightened
      {QColor(128, 128, 128), 40, QColor(168, 168, 168)},     // lightness 128 still counts as dark
      {QColor(129, 129, 129), 40, QColor(89, 89, 89)},        // 129 is light
      {QColor(0, 0, 240), 40, QColor(40, 40, 255)},           // lightness 120: blue clamps at 255
      {QColor(255, 255, 20), 40, QColor(215, 215, 0)},        // lightness 137: blue clamps at 0
      {QColor(255, 255, 255), 120, QColor(135, 135, 135)},    // the dimmed text of a dark palette
      {QColor(30, 30, 30, 100), 5, QColor(35, 35, 35, 255)},  // the result is opaque
  };
  for (const Case& c : cases) {
    const QColor got = Util_ShiftColor(c.in, c.delta);
    // rgba() includes alpha, so the row with input alpha 100 passes only when the result has alpha
    // 255.
    EXPECT_EQ(got.rgba(), c.out.rgba())
        << c.in.name(QColor::HexArgb).toStdString() << " -> " << got.name(QColor::HexArgb).toStdString();
  }
}

TEST_F(ThemeTest, PaletteDefaultsResolveAgainstTheApplicationPaletteOfTheReset) {
  struct Case {
    const char* what;
    QPalette palette;
    // Base shifted by 40 (0x28) per channel: 0xF0 is light and drops to 0xC8, while 0x20, 0x24 and
    // 0x28 are dark and rise to 0x48, 0x4C and 0x50.
    QRgb gridLines;
  } cases[] = {
      {"light", MakePalette(0xF0F0F0, 0x101010, 0x3060C0, 0xFFFFFF), 0xFFC8C8C8},
      {"dark", MakePalette(0x202428, 0xE0E0E0, 0x6040A0, 0x000000), 0xFF484C50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The palette has to be in place before the loop, because the reset is what takes the defaults
    // from it.
    QApplication::setPalette(c.palette);
    for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);
    const struct {
      int role;
      QColor expected;
    } sentinels[] = {
        {COLOR_CHANGE_LEVEL_1_BG, c.palette.color(QPalette::Base)},
        {COLOR_PROGRESS_BAR_REMAINING, c.palette.color(QPalette::Base)},
        {COLOR_LOGGING_INFO, c.palette.color(QPalette::Text)},
        {COLOR_SELECTION_HIGHLIGHT, c.palette.color(QPalette::Highlight)},
        {COLOR_SELECTION_HIGHLIGHT_TEXT, c.palette.color(QPalette::HighlightedText)},
        {COLOR_TABLE_GRID_LINES, QColor::fromRgba(c.gridLines)},
    };
    for (const auto& s : sentinels) {
      EXPECT_EQ(Util_GetThemeColor(s.role).rgba(), s.expected.rgba()) << THEME_COLOR_ROLES[s.role].Key;
      EXPECT_EQ(Util_GetSavedThemeColor(s.role).rgba(), s.expected.rgba()) << THEME_COLOR_ROLES[s.role].Key;
      // The role table itself holds the resolved default, so code that reads it directly sees the
      // palette of the latest reset.
      EXPECT_EQ(THEME_COLOR_ROLES[s.role].Color, s.expected.rgba()) << THEME_COLOR_ROLES[s.role].Key;
    }
    // A fixed default is not touched by the palette.
    EXPECT_EQ(Util_GetThemeColor(COLOR_PC_ACTIVE).rgba(), 0xFF77FF6Du);
  }
}

TEST_F(ThemeTest, SettersIgnoreUnknownRolesAndStoreOpaqueColours) {
  // The last argument decides whether the saved colour changes along with the current one, so the
  // saved one is read back after each kind of call. Alpha 10 is replaced by 255.
  Util_SetThemeColor(COLOR_ASM_BACKG, QColor(1, 2, 3, 10), false);
  EXPECT_EQ(Util_GetThemeColor(COLOR_ASM_BACKG).rgba(), 0xFF010203u);
  EXPECT_EQ(Util_GetSavedThemeColor(COLOR_ASM_BACKG).rgba(), 0xFFF8FFFFu);  // not also saved
  Util_SetThemeColor(COLOR_ASM_BACKG, QColor(4, 5, 6), true);
  EXPECT_EQ(Util_GetSavedThemeColor(COLOR_ASM_BACKG).rgba(), 0xFF040506u);
  // COLOR_ROLE_COUNT is one past the last role and -1 is one before the first, which covers both
  // ends of the range.
  Util_SetThemeColor(COLOR_ROLE_COUNT, Qt::red, true);
  Util_SetThemeColor(-1, Qt::red, true);
  Util_ResetThemeColor(99);
  // An unknown role yields an invalid QColor, which a caller can tell apart from a stored colour.
  EXPECT_FALSE(Util_GetThemeColor(COLOR_ROLE_COUNT).isValid());
  EXPECT_FALSE(Util_GetThemeColor(-1).isValid());
  // An invalid colour changes nothing.
  Util_SetThemeColor(COLOR_ASM_BACKG, QColor(), true);
  // Still the colour of the last valid call; an accepted QColor() would read back as opaque black.
  EXPECT_EQ(Util_GetThemeColor(COLOR_ASM_BACKG).rgba(), 0xFF040506u);
}

TEST_F(ThemeTest, SelectionRolesChangeTheApplicationPalette) {
  Util_SetThemeColor(COLOR_SELECTION_HIGHLIGHT, QColor(0x12, 0x34, 0x56), false);
  Util_SetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT, QColor(0xAB, 0xCD, 0xEF), false);
  // A copy taken after both changes; it also serves as the baseline for the Text colour below.
  const QPalette p = QGuiApplication::palette();
  EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(p.color(QPalette::Active, QPalette::HighlightedText), QColor(0xAB, 0xCD, 0xEF));
  // Other roles leave the palette alone.
  Util_SetThemeColor(COLOR_SYNTAX_TEXT, QColor(0x12, 0x34, 0x56), false);
  EXPECT_EQ(QGuiApplication::palette().color(QPalette::Active, QPalette::Text), p.color(QPalette::Text));
}

// ---- fonts ----

TEST(ThemeFontDescription, ParsesTheThreePartsAndRefusesOtherShapes) {
  // A description has exactly three comma-separated parts: family, point size from 1 to 59, and
  // style. Extra spaces and quotes around the family are dropped. Several style words share a
  // weight: black and Dark both give Bold, and Medium gives DemiBold. Italic or Oblique sets the
  // slant.
  struct Case {
    const char* text;
    bool ok;
    const char* family;
    int size;
    int weight;
    bool italic;
  } cases[] = {
      {"Consolas, 10pt, Bold", true, "Consolas", 10, QFont::Bold, false},
      {"\"Consolas\",  10pt,  Bold", true, "Consolas", 10, QFont::Bold, false},
      {"DejaVu Sans Mono,  10pt,  Bold Italic", true, "DejaVu Sans Mono", 10, QFont::Bold, true},
      {"Arial, 9pt, black", true, "Arial", 9, QFont::Bold, false},
      {"Arial, 9pt, Dark Oblique", true, "Arial", 9, QFont::Bold, true},
      {"Arial, 12pt, Medium", true, "Arial", 12, QFont::DemiBold, false},
      {"Arial, 12pt, Light Italic", true, "Arial", 12, QFont::Light, true},
      {"Arial, 59pt, Normal", true, "Arial", 59, QFont::Normal, false},
      {"Arial, 1pt, Normal", true, "Arial", 1, QFont::Normal, false},
      {"Consolas, 60pt, Bold", false, nullptr, 0, 0, false},
      {"Consolas, 0pt, Bold", false, nullptr, 0, 0, false},
      {"Consolas, big, Bold", false, nullptr, 0, 0, false},
      {"Consolas, -3pt, Bold", false, nullptr, 0, 0, false},
      {"Consolas, 10pt", false, nullptr, 0, 0, false},
      {"Consolas, 10pt, Bold, Italic", false, nullptr, 0, 0, false},
      {"", false, nullptr, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as the opposite of the expected answer, so a parser that leaves the flag unwritten
    // fails.
    bool ok = !c.ok;
    const QFont font = Util_ParseFontDescription(QString::fromUtf8(c.text), &ok);
    EXPECT_EQ(ok, c.ok);
    // Refused rows carry no expected font, so only the flag counts for them.
    if (!c.ok) continue;
    EXPECT_EQ(font.family(), QString::fromUtf8(c.family));
    EXPECT_EQ(font.pointSize(), c.size);
    EXPECT_EQ(font.weight(), c.weight);
    EXPECT_EQ(font.italic(), c.italic);
  }
}

TEST_F(ThemeTest, DescriptionNamesFamilySizeAndResolvedStyle) {
  QFont font(QStringLiteral("DejaVu Sans Mono"), 10, QFont::Bold, true);
  Util_SetFont(FONT_SRC_CODE, font, false);
  EXPECT_EQ(Util_GetFontDescription(FONT_SRC_CODE), QStringLiteral("DejaVu Sans Mono,  10pt,  Bold Italic"));
  Util_SetFont(FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Normal, true), false);
  // A normal weight is not named when the font is italic, which leaves Italic alone as the style.
  EXPECT_EQ(Util_GetFontDescription(FONT_SRC_CODE), QStringLiteral("DejaVu Sans,  11pt,  Italic"));
  Util_SetFont(FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Sans"), 12, QFont::Bold), false);
  EXPECT_EQ(Util_GetFontDescription(FONT_SRC_CODE), QStringLiteral("DejaVu Sans,  12pt,  Bold"));
  // What is written reads back as the same font.
  bool ok = false;
  // Feeds the last description, DejaVu Sans at 12pt Bold, to the parser, which has to accept the
  // double spaces the writer puts after each comma.
  const QFont back = Util_ParseFontDescription(Util_GetFontDescription(FONT_SRC_CODE), &ok);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(Util_FontsDiffer(back, Util_GetCurrentFont(FONT_SRC_CODE)));
}

TEST_F(ThemeTest, FontEqualToItsDefaultDropsTheOverride) {
  // SetUp dropped the overrides, so this is the default of the role.
  const QFont original = Util_GetCurrentFont(FONT_CONSOLE);
  QFont bigger = original;
  bigger.setPointSize(original.pointSize() + 5);
  Util_SetFont(FONT_CONSOLE, bigger, true);
  EXPECT_TRUE(Util_IsFontChanged(FONT_CONSOLE));
  // The second argument asks for the saved font instead of the one used in this run.
  EXPECT_EQ(Util_GetCurrentFont(FONT_CONSOLE, true).pointSize(), bigger.pointSize());

  // The same family and size under another style name still resolves to the default.
  QFont same(original.family(), original.pointSize());
  // A newly built QFont with the default's family and size counts as the default. With the last
  // argument true, both the current and the saved override go.
  Util_SetFont(FONT_CONSOLE, same, true);
  EXPECT_FALSE(Util_IsFontChanged(FONT_CONSOLE));
  EXPECT_FALSE(Util_FontsDiffer(Util_GetCurrentFont(FONT_CONSOLE), Util_GetFont(FONT_CONSOLE)));
  EXPECT_FALSE(Util_FontsDiffer(Util_GetCurrentFont(FONT_CONSOLE, true), Util_GetFont(FONT_CONSOLE)));

  // Without the also-saved flag the saved override stays.
  Util_SetFont(FONT_CONSOLE, bigger, true);
  // Drops the current override only; the saved font stays five points larger than the default.
  Util_SetFont(FONT_CONSOLE, same, false);
  EXPECT_FALSE(Util_IsFontChanged(FONT_CONSOLE));
  EXPECT_EQ(Util_GetCurrentFont(FONT_CONSOLE, true).pointSize(), bigger.pointSize());
}

TEST_F(ThemeTest, AppFontReachesEveryDerivedRoleWithoutOverride) {
  QFont value(QStringLiteral("DejaVu Serif"), 13);
  // Set before the application font, to show that the later change does not overwrite an existing
  // override.
  Util_SetFont(FONT_ITEM_VALUE, value, false);  // an override of its own
  QFont app(QStringLiteral("DejaVu Sans"), 15, QFont::Bold);
  Util_SetFont(FONT_APP, app, false);
  EXPECT_EQ(QFontInfo(QApplication::font()).pointSize(), 15);

  // These roles take the application font unchanged, and following it does not count as a change
  // of their own.
  for (int role : {FONT_CONSOLE, FONT_ITEM_NAME, FONT_TABLE_HEADER}) {
    SCOPED_TRACE(FONT_ROLES[role].Key);
    EXPECT_FALSE(Util_FontsDiffer(Util_GetCurrentFont(role), app));
    EXPECT_FALSE(Util_IsFontChanged(role));
  }
  // The monospace roles follow the size and weight in the fixed-pitch family.
  for (int role : {FONT_APP_MONO, FONT_ASM_CODE, FONT_SRC_CODE, FONT_EXEC_CNT_ASM, FONT_EXEC_CNT_SRC,
                   FONT_LINE_NUMBERS}) {
    SCOPED_TRACE(FONT_ROLES[role].Key);
    // QFontInfo describes the font the platform really matched, whereas QFont would only repeat
    // what was asked for.
    const QFontInfo info(Util_GetCurrentFont(role));
    EXPECT_TRUE(info.fixedPitch());
    EXPECT_EQ(info.pointSize(), 15);
    EXPECT_EQ(info.weight(), QFont::Bold);
  }
  EXPECT_FALSE(Util_FontsDiffer(Util_GetCurrentFont(FONT_ITEM_VALUE), value));
  // Compared with a fresh QFontMetrics, so a width computed from metrics older than the new
  // application font would show up here.
  EXPECT_EQ(Util_GetTextWidth(FONT_ITEM_NAME, QStringLiteral("Wide text")),
            QFontMetrics(app).horizontalAdvance(QStringLiteral("Wide text")));
}

TEST(ThemeMonospace, KnownFixedFamiliesAreKeptAndOthersBecomeFixedPitch) {
  const QFont kept(QStringLiteral("DEJAVU SANS MONO"), 9);
  // The family is recognised regardless of case, and a kept font retains its own spelling, here
  // all capitals.
  EXPECT_EQ(Util_MakeMonospaceFont(kept).family(), kept.family());
  // Size and slant have to survive the change of family.
  const QFont sans(QStringLiteral("DejaVu Sans"), 11, QFont::Bold, true);
  const QFont mono = Util_MakeMonospaceFont(sans);
  const QFontInfo info(mono);
  EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
  EXPECT_EQ(info.pointSize(), 11);
  EXPECT_TRUE(info.italic());
  // The hint sits on the returned QFont, where it steers Qt towards a typewriter-like font if the
  // family is not installed.
  EXPECT_EQ(mono.styleHint(), QFont::TypeWriter);
}

TEST_F(ThemeTest, UnknownFontRolesGiveDefaultsAndZeroMetrics) {
  // Unknown roles give a default-constructed QFont, zero or a null pointer, so a caller of
  // Util_GetFontMetrics has to check the result when the role may be out of range.
  EXPECT_EQ(Util_GetCurrentFont(FONT_ROLE_COUNT), QFont());
  EXPECT_EQ(Util_GetFont(-1), QFont());
  EXPECT_EQ(Util_GetFontLineHeight(FONT_ROLE_COUNT), 0);
  EXPECT_EQ(Util_GetTextWidth(-1, QStringLiteral("x")), 0);
  EXPECT_FALSE(Util_IsFontChanged(FONT_ROLE_COUNT));
  EXPECT_EQ(Util_GetFontMetrics(FONT_ROLE_COUNT), nullptr);
  Util_SetFont(FONT_ROLE_COUNT, QFont(QStringLiteral("DejaVu Serif"), 20), true);  // ignored
  EXPECT_GT(Util_GetFontLineHeight(FONT_APP), 0);
}

TEST_F(ThemeTest, AverageCharWidthWeighsLettersByFrequency) {
  // In a fixed-pitch font every letter has the same width, so the mean is that width times 1.03.
  Util_SetFont(FONT_ITEM_NAME, QFont(QStringLiteral("DejaVu Sans Mono"), 20), false);
  const int advance = QFontMetrics(Util_GetCurrentFont(FONT_ITEM_NAME)).horizontalAdvance(QLatin1Char('a'));
  // The product is cut off, not rounded: an advance of 17 gives 17.51 and so 17.
  EXPECT_EQ(Util_GetAverageCharWidth(), int(advance * 1.03));
  // A proportional font: wider for a font with wide capitals than the small 'i'.
  Util_SetFont(FONT_ITEM_NAME, QFont(QStringLiteral("DejaVu Sans"), 20), false);
  // Built after the font was set and from the role the average is computed for, so both sides
  // measure the same font.
  const QFontMetrics fm(Util_GetCurrentFont(FONT_ITEM_NAME));
  EXPECT_GT(Util_GetAverageCharWidth(), fm.horizontalAdvance(QLatin1Char('i')));
  EXPECT_LT(Util_GetAverageCharWidth(), fm.horizontalAdvance(QLatin1Char('W')));
}

TEST(ThemeFontStroke, BoldStrokesAreWider) {
  // The large size makes strokes several pixels wide, so the difference between weights is not
  // lost in whole pixels.
  const int normal = Util_GetFontStrokeWidth(QFont(QStringLiteral("DejaVu Sans"), 40));
  const int bold = Util_GetFontStrokeWidth(QFont(QStringLiteral("DejaVu Sans"), 40, QFont::Black));
  EXPECT_GE(normal, 3);
  EXPECT_GT(bold, normal);
  // The result is one pixel, not zero, even for a tiny font.
  EXPECT_EQ(Util_GetFontStrokeWidth(QFont(QStringLiteral("DejaVu Sans"), 1)), 1);
}

// ---- caches ----

TEST_F(ThemeTest, MetricsAndDefaultsAreRebuiltOnlyAfterAFontIsSet) {
  // This and the next calls fill some cache entries before the counters are read, and the pointer
  // is kept to detect a rebuild.
  const QFontMetrics* metrics = Util_GetFontMetrics(FONT_SRC_CODE);
  ASSERT_NE(metrics, nullptr);
  Util_GetFont(FONT_TABLE_HEADER);
  Util_GetAverageCharWidth();
  const THEME_CACHE_STATS before = Util_GetThemeCacheStats();
  // If lookups rebuilt their data, 100 rounds would raise the counters far beyond one build per
  // role.
  for (int i = 0; i < 100; ++i) {
    for (int role = 0; role < FONT_ROLE_COUNT; ++role) {
      Util_GetFont(role);
      Util_GetFontLineHeight(role);
      Util_GetTextWidth(role, QStringLiteral("abc"));
    }
    Util_GetAverageCharWidth();
  }
  const THEME_CACHE_STATS warm = Util_GetThemeCacheStats();
  // The first pass may fill roles not asked for yet; the other 99 build nothing.
  EXPECT_LE(warm.DefaultFontBuilds - before.DefaultFontBuilds, FONT_ROLE_COUNT);
  EXPECT_LE(warm.MetricsBuilds - before.MetricsBuilds, FONT_ROLE_COUNT);
  // The same address means the cached object was reused. The pointer is not used after the next
  // Util_SetFont, since setting a font leads to new metrics.
  EXPECT_EQ(Util_GetFontMetrics(FONT_SRC_CODE), metrics);
  const THEME_CACHE_STATS again = Util_GetThemeCacheStats();
  // Every role is warm now, so the counters must stay exactly equal, not just within a bound. The
  // comma operator makes both calls for each role.
  for (int role = 0; role < FONT_ROLE_COUNT; ++role) Util_GetFont(role), Util_GetFontLineHeight(role);
  EXPECT_EQ(Util_GetThemeCacheStats().DefaultFontBuilds, again.DefaultFontBuilds);
  EXPECT_EQ(Util_GetThemeCacheStats().MetricsBuilds, again.MetricsBuilds);

  // The two roles read next are not the one set here: a new font for one role has to make the
  // caches build again, and both counters must rise.
  Util_SetFont(FONT_CONSOLE, QFont(QStringLiteral("DejaVu Serif"), 17), false);
  Util_GetFont(FONT_TABLE_HEADER);
  Util_GetFontLineHeight(FONT_SRC_CODE);
  const THEME_CACHE_STATS after = Util_GetThemeCacheStats();
  EXPECT_GT(after.DefaultFontBuilds, again.DefaultFontBuilds);
  EXPECT_GT(after.MetricsBuilds, again.MetricsBuilds);
}

TEST_F(ThemeTest, PixmapCacheHoldsOneEntryPerNameAndVariant) {
  // The cache outlives a single test, so only differences are checked. They come out exact because
  // no other test here asks for the no-such-icon names.
  const THEME_CACHE_STATS before = Util_GetThemeCacheStats();
  // Failed loads get an entry too, so asking again for 1000 missing names adds nothing.
  for (int i = 0; i < 1000; ++i) Util_GetPixmap(QStringLiteral("no-such-icon-%1.png").arg(i), 1);
  EXPECT_EQ(Util_GetThemeCacheStats().PixmapEntries - before.PixmapEntries, 1000);
  for (int i = 0; i < 1000; ++i) Util_GetPixmap(QStringLiteral("no-such-icon-%1.png").arg(i), 1);
  EXPECT_EQ(Util_GetThemeCacheStats().PixmapEntries - before.PixmapEntries, 1000);
  // The second argument is part of the key: the same name with 0 instead of 1 makes the extra
  // entry.
  Util_GetPixmap(QStringLiteral("no-such-icon-0.png"), 0);
  EXPECT_EQ(Util_GetThemeCacheStats().PixmapEntries - before.PixmapEntries, 1001);

  const QPixmap first = Util_GetPixmap(QStringLiteral("wand.png"));
  ASSERT_FALSE(first.isNull());
  // Equal cache keys mean that both QPixmap objects share the same data, so the second call did
  // not make a new pixmap.
  EXPECT_EQ(Util_GetPixmap(QStringLiteral("wand.png")).cacheKey(), first.cacheKey());
  const QIcon icon = Util_GetIcon(QStringLiteral("wand.png"));
  EXPECT_EQ(Util_GetIcon(QStringLiteral("wand.png")).cacheKey(), icon.cacheKey());
}

TEST_F(ThemeTest, NamesWithEqualHashesKeepTheirOwnPixmaps) {
  // "Aa" and "B@" leave the string hash in the same state, so these two paths hash alike.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The paths share folder and suffix and differ in two characters. In a hash that multiplies by
  // 33 and adds the next character, 65 * 33 + 97 and 66 * 33 + 64 both make 2242.
  const QString a = dir.filePath(QStringLiteral("Aa.png")), b = dir.filePath(QStringLiteral("B@.png"));
  // Keeps the test meaningful: if a changed hash function no longer makes these paths collide, it
  // stops here instead of passing without a collision.
  ASSERT_EQ(Util_HashString(a), Util_HashString(b));
  // The sizes tell the files apart: a cache keyed by the hash alone would return 4x4 for both.
  QImage small(4, 4, QImage::Format_ARGB32), large(9, 9, QImage::Format_ARGB32);
  small.fill(Qt::red);
  large.fill(Qt::blue);
  ASSERT_TRUE(small.save(a));
  ASSERT_TRUE(large.save(b));
  EXPECT_EQ(Util_GetPixmap(a).size(), QSize(4, 4));
  EXPECT_EQ(Util_GetPixmap(b).size(), QSize(9, 9));
  // value(0) gives an invalid size for an icon without pixmaps, so a failed load fails the
  // comparison instead of indexing an empty list.
  EXPECT_EQ(Util_GetIcon(a).availableSizes().value(0), QSize(4, 4));
  EXPECT_EQ(Util_GetIcon(b).availableSizes().value(0), QSize(9, 9));
}

TEST_F(ThemeTest, PixmapsComeFromTheIconsThenTheLogosFolderOrAPath) {
  EXPECT_TRUE(Util_GetPixmap(QString()).isNull());
  EXPECT_TRUE(Util_GetPixmap(QStringLiteral("missing.png")).isNull());
  EXPECT_TRUE(Util_GetPixmap(QStringLiteral("/no/such/file.png")).isNull());
  // A bare name finds a logo as well as an icon, while the full resource path on the next line is
  // taken as it stands.
  EXPECT_EQ(Util_GetPixmap(QStringLiteral("tarvex-logo-small.png")).size(), QSize(32, 32));
  EXPECT_EQ(Util_GetPixmap(QStringLiteral(":/Resources/Icons/wand.png")).size(), QSize(16, 16));
  EXPECT_TRUE(Util_GetIcon(QStringLiteral("missing.png")).isNull());
}

// Every name of the icon table is in the program at the size the table gives.
TEST(ThemeIconTable, EveryListedIconLoadsAtItsSize) {
  QFile table(QStringLiteral(CORVANE_SOURCE_DIR "/resources/icons.tsv"));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly | QIODevice::Text));
  // The loop below opens resource paths with QImage directly, so without this call the test would
  // depend on an earlier one having registered them.
  Util_GetPixmap(QStringLiteral("wand.png"));  // registers the resources
  int count = 0;
  while (!table.atEnd()) {
    const QString line = QString::fromUtf8(table.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList fields = line.split(QLatin1Char('\t'));
    // Stops the test before fields are indexed. The line was trimmed, so a row whose last field is
    // empty loses its final tab and is refused with three fields.
    ASSERT_EQ(fields.size(), 4) << line.toStdString();
    // Text that is not a number gives 0, which would match the 0x0 size of a missing image; the
    // visibility check below still fails such a row.
    const int size = fields[2].toInt();
    const QImage image(QStringLiteral(":/Resources/") + fields[0] + QLatin1Char('/') + fields[1]);
    EXPECT_EQ(image.size(), QSize(size, size)) << fields[1].toStdString();
    // Not blank: some pixel is visible.
    bool visible = false;
    // Both loops end at the first pixel with alpha above 0. A null image has no rows, so it stays
    // invisible.
    for (int y = 0; y < image.height() && !visible; ++y)
      for (int x = 0; x < image.width() && !visible; ++x) visible = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(visible) << fields[1].toStdString();
    ++count;
  }
  // Without a lower bound, an empty table or one holding only comments would pass with nothing
  // checked.
  EXPECT_GE(count, 16);
}
