// Painting helpers checked pixel by pixel, the grouped number painter through a recording paint device,
// and the small text, colour and preference helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QTextItem>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/menu_separator.h"

namespace {

// Opaque ARGB values in the form QImage::pixel returns them, alpha byte first, so a match also
// proves full opacity. The first three belong to the tree expander, kOutline to the square and
// triangle pixmaps.
const QRgb kBorder = 0xFF999999, kFill = 0xFFFFFFFF, kBar = 0xFF222222, kOutline = 0xFF777777;

// The background differs from all four constants above, so a pixel that a helper left alone can be
// told from one it painted. ARGB32 stores colours unpremultiplied, which lets them read back
// unchanged.
QImage Canvas(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(0xFF102030);
  return image;
}

// Records every text drawn, with the left edge of its rectangle.
class RecordingEngine : public QPaintEngine {
 public:
  struct Text {
    QString text;
    qreal x;
    bool bold;
  };
  // Filled in drawing order and not cleared by begin(), so a second painter on the same device
  // would append to the first one's texts.
  QList<Text> texts;
  // Must return true: otherwise QPainter stays inactive and no text reaches drawTextItem().
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  // State changes can be ignored because each text item carries its own font.
  void updateState(const QPaintEngineState&) override {}
  // Pure virtual in QPaintEngine, so it needs a body even though pixmaps are not recorded.
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  // QPainter has already applied the alignment here, so p.x() is the final left edge. The bold
  // flag is taken at this moment, because the painter's font may be changed back afterwards.
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    texts.append({item.text(), p.x(), item.font().bold()});
  }
  Type type() const override { return User; }
};

class RecordingDevice : public QPaintDevice {
 public:
  RecordingEngine engine;
  // The base class declares this const yet wants a mutable engine, hence the cast. As a member,
  // the engine outlives the painter, and its texts can be read once painting has ended.
  QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&engine); }

 protected:
  // Fixed metrics make text layout independent of the real screen: 96 dpi settles how point sizes
  // turn into pixels, and 800 x 100 holds the rectangles used below.
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return 800;
      case PdmHeight:
        return 100;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        // The ratio 1 in fixed-point form. Qt divides by the same scale, so the 0 of the default
        // branch would read as a device pixel ratio of 0.
        return int(devicePixelRatioFScale());
      default:
        return 0;
    }
  }
};

}  // namespace

TEST(UtilPainting, TreeExpanderDrawsPlusAndMinusAtTheirRows) {
  struct Case {
    // Both 0 and 1 are needed, because the expected bar row gets an extra pixel as soon as the top
    // is above 0.
    int top;
    bool expanded;
  } cases[] = {{0, false}, {0, true}, {1, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.top << (c.expanded ? " expanded" : " collapsed"));
    QImage image = Canvas(20, 20);
    const QRect rect(3, c.top, 9, 9);  // left 3, right 11, bottom top + 8
    {
      // The inner scope ends the painter before the image is read, so all drawing has reached the
      // pixels.
      QPainter painter(&image);
      Util_DrawTreeExpander(rect, &painter, c.expanded);
    }
    // Top 0 gives (0 + 8) / 2 = 4; top 1 gives (1 + 9) / 2 + 1 = 6. The column has no such case:
    // (3 + 11) / 2 + 1 = 8 for every row of the table.
    const int barY = (rect.top() + rect.bottom()) / 2 + (c.top > 0 ? 1 : 0);
    const int barX = (rect.left() + rect.right()) / 2 + 1;
    // Pins the computed row to plain numbers, so a slip in the formula above cannot pass
    // unnoticed.
    EXPECT_EQ(barY, c.top == 0 ? 4 : 6);
    // The frame.
    EXPECT_EQ(image.pixel(rect.left(), rect.top()), kBorder);
    EXPECT_EQ(image.pixel(rect.left(), rect.top() + 4), kBorder);
    EXPECT_EQ(image.pixel(rect.left() + 4, rect.top()), kBorder);
    EXPECT_EQ(image.pixel(rect.left() + 1, rect.top() + 1), kFill);
    // One pixel left of the frame still shows the canvas, so nothing spills out of the rectangle
    // on that side.
    EXPECT_EQ(image.pixel(rect.left() - 1, rect.top() + 4), 0xFF102030u);
    // The horizontal bar from left + 2 to right - 1, white on either side.
    for (int x = rect.left() + 2; x <= rect.right() - 1; ++x) EXPECT_EQ(image.pixel(x, barY), kBar) << x;
    EXPECT_EQ(image.pixel(rect.left() + 1, barY), kFill);
    // Column 5 lies clear of the vertical bar in column 8, so this pixel is white in both states
    // and shows that the horizontal bar does not extend upwards.
    EXPECT_EQ(image.pixel(rect.left() + 2, barY - 1), kFill);
    // The vertical bar only when collapsed.
    for (int y = rect.top() + 2; y <= rect.bottom() - 1; ++y)
      EXPECT_EQ(image.pixel(barX, y), c.expanded && y != barY ? kFill : kBar) << y;
    // The vertical bar starts at top + 2, which leaves this row white even when collapsed.
    EXPECT_EQ(image.pixel(barX, rect.top() + 1), kFill);
  }
}

TEST(UtilPainting, ColourSquareTriangleAndSwatch) {
  const QColor fill(0x20, 0x80, 0xF0);
  // A pixmap's own image format depends on the platform and may be premultiplied; converting gives
  // values that compare directly with QColor::rgba().
  const QImage square = Util_CreateColorSquarePixmap(fill).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(square.size(), QSize(16, 16));
  EXPECT_EQ(square.pixel(7, 7), fill.rgba());
  EXPECT_EQ(square.pixel(7, 2), kOutline);   // top edge
  EXPECT_EQ(square.pixel(2, 7), kOutline);   // left edge
  EXPECT_EQ(square.pixel(12, 7), kOutline);  // right edge
  EXPECT_EQ(square.pixel(7, 12), kOutline);  // bottom edge
  // With the outline in column 12, a transparent column 13 shows that the square ends there and is
  // not centred in the 16 pixels.
  EXPECT_EQ(qAlpha(square.pixel(13, 7)), 0);
  EXPECT_EQ(qAlpha(square.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(square.pixel(14, 14)), 0);

  const QImage triangle =
      Util_CreateColorTrianglePixmap(fill).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(triangle.size(), QSize(16, 16));
  EXPECT_EQ(triangle.pixel(5, 8), fill.rgba());
  EXPECT_EQ(triangle.pixel(2, 8), kOutline);   // the vertical side
  EXPECT_EQ(triangle.pixel(14, 8), kOutline);  // the tip
  // Above and below the sloping sides the pixmap stays transparent, at the same column on both
  // sides of the tip's row.
  EXPECT_EQ(qAlpha(triangle.pixel(12, 3)), 0);
  EXPECT_EQ(qAlpha(triangle.pixel(12, 13)), 0);

  const QImage swatch = Util_CreateColorSwatchPixmap(Qt::red, Qt::blue, 20, 10)
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(swatch.size(), QSize(20, 10));
  EXPECT_EQ(swatch.pixel(1, 1), 0xFFFF0000u);
  // Column 10 is red here and blue at row 8, so the colour changes down the height and not merely
  // from left to right.
  EXPECT_EQ(swatch.pixel(10, 2), 0xFFFF0000u);
  EXPECT_EQ(swatch.pixel(18, 8), 0xFF0000FFu);
  EXPECT_EQ(swatch.pixel(10, 8), 0xFF0000FFu);
  // A zero width yields a null pixmap, not an empty one of some default size.
  EXPECT_TRUE(Util_CreateColorSwatchPixmap(Qt::red, Qt::blue, 0, 10).isNull());
}

TEST(UtilPainting, PadImageLeftAddsTenColumns) {
  QImage image(3, 2, QImage::Format_ARGB32);
  // Half transparent on purpose: blending onto the opaque fill would change this value, copying
  // keeps it.
  image.fill(0x80112233);
  image.setPixel(2, 1, 0xFFABCDEF);
  // Works in place: the image grows and old column x becomes x + 10, so the marked pixel moves
  // from (2, 1) to (12, 1).
  Util_PadImageLeft(image, QColor(0x01, 0x02, 0x03));
  ASSERT_EQ(image.size(), QSize(13, 2));
  EXPECT_EQ(image.format(), QImage::Format_ARGB32);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(image.pixel(x, 0), 0xFF010203u) << x;
  EXPECT_EQ(image.pixel(10, 0), 0x80112233u);  // copied, not blended onto the fill
  EXPECT_EQ(image.pixel(12, 1), 0xFFABCDEFu);
  // A null image has no columns to pad and must stay null.
  QImage empty;
  Util_PadImageLeft(empty, Qt::red);
  EXPECT_TRUE(empty.isNull());
}

TEST(UtilPainting, GroupedNumberDrawsEveryGroupRightToLeft) {
  struct Case {
    U64 value;
    // Every group but the highest keeps its leading zeros, as "073" in the largest 64-bit value,
    // which needs seven groups.
    QStringList groups;  // lowest first
  } cases[] = {
      {0, {"0"}},
      {999, {"999"}},
      {1000, {"000", "1"}},
      {1234567, {"567", "234", "1"}},
      {1000000000000000ull, {"000", "000", "000", "000", "000", "1"}},
      {10000000000000000ull, {"000", "000", "000", "000", "000", "10"}},
      {18446744073709551615ull, {"615", "551", "709", "073", "744", "446", "18"}},
  };
  const int digit = 7;
  const QRect rect(100, 0, 200, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A new device for each case, since the recorded texts accumulate.
    RecordingDevice device;
    {
      QPainter painter(&device);
      Util_DrawGroupedNumber(c.value, &painter, rect, digit, false);
    }
    // Fatal, because the loop below indexes the recorded texts by the expected count.
    ASSERT_EQ(device.engine.texts.size(), c.groups.size());
    // Right-aligned at the rectangle's right edge, half a digit between groups.
    qreal right = rect.left() + rect.width();
    for (int i = 0; i < c.groups.size(); ++i) {
      const auto& t = device.engine.texts[i];
      EXPECT_EQ(t.text, c.groups[i]);
      // For 1000 the right edge is 100 + 200 = 300, one more than QRect::right(). "000" starts at
      // 300 - 21 = 279, the gap moves the edge to 276, and "1" starts at 269.
      const qreal left = right - digit * c.groups[i].size();
      EXPECT_NEAR(t.x, left, 0.01) << i;
      // Integer division: half of 7 is 3, and the gap is expected to be that whole number.
      right = left - digit / 2;
    }
  }
}

TEST(UtilPainting, GroupedNumberSwitchesBoldOnlyForTheDrawing) {
  RecordingDevice device;
  QPainter painter(&device);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  Util_DrawGroupedNumber(1234, &painter, QRect(0, 0, 50, 20), 6, true);
  // The painter is still open here, so this sees the font the helper left behind; the bold flags
  // below come from the recorded items.
  EXPECT_FALSE(painter.font().bold());
  // "234" and "1": both groups have to be bold, not just the first one drawn.
  ASSERT_EQ(device.engine.texts.size(), 2);
  EXPECT_TRUE(device.engine.texts[0].bold);
  EXPECT_TRUE(device.engine.texts[1].bold);
}

// ---- texts, colours and preferences ----

TEST(UtilText, KeyTextReadsCtrlShiftAltKey) {
  EXPECT_EQ(Util_GetKeyText(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier),
            QStringLiteral("Ctrl+Shift+A"));
  // The modifiers are passed in another order than they are printed, though as flags they carry no
  // order: the text has its own fixed sequence.
  EXPECT_EQ(Util_GetKeyText(Qt::Key_F5, Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier),
            QStringLiteral("Ctrl+Shift+Alt+F5"));
  EXPECT_EQ(Util_GetKeyText(Qt::Key_Delete, Qt::NoModifier), QStringLiteral("Del"));
  EXPECT_EQ(Util_GetKeyText(Qt::Key_Return, Qt::AltModifier), QStringLiteral("Alt+Return"));
}

TEST(UtilText, FileTypeIconsByExtensionIgnoringCase) {
  // Extensions come without the dot. Known text types share one icon, while an unknown or empty
  // extension gets the empty document.
  const struct {
    const char* extension;
    const char* icon;
  } cases[] = {
      {"CPP", "document-attribute-c.png"}, {"c", "document-attribute-c.png"},
      {"H", "document-attribute-h.png"},   {"hpp", "document-attribute-h.png"},
      {"S", "document-attribute-s.png"},   {"asm", "document-attribute-s.png"},
      {"svd", "document-text.png"},        {"XML", "document-text.png"},
      {"quorix", "document-text.png"},     {"js", "document-text.png"},
      {"cvproj", "document-text.png"},     {"cvproj.user", "document-text.png"},
      {"elf", "document-empty.png"},       {"", "document-empty.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(Util_GetFileTypeIconName(QString::fromLatin1(c.extension)), QString::fromLatin1(c.icon));
  }
  const QIcon cpp = Util_GetFileTypeIcon(QStringLiteral("CPP"));
  ASSERT_FALSE(cpp.isNull());
  // Equal cache keys mean both calls return the same icon data, not two icons loaded from one
  // file.
  EXPECT_EQ(cpp.cacheKey(), Util_GetIcon(QStringLiteral("document-attribute-c.png")).cacheKey());
}

TEST(UtilText, RectAndScreenReport) {
  // The numbers are left, top, right and bottom. A width would read 106 here, as both edge columns
  // count.
  EXPECT_EQ(Util_RectToText(QRect(QPoint(-5, 2), QPoint(100, 40))), QStringLiteral("-5,2,100,40"));
  const QString report = Util_GetScreenInfoText();
  const QStringList lines = report.split(QLatin1Char('\n'));
  // Guards the indexing below. The closing line feed makes split() add an empty last entry, which
  // counts towards the eight.
  ASSERT_GE(lines.size(), 8);
  EXPECT_EQ(lines[0], QStringLiteral("Desktop Screen Info:"));
  EXPECT_EQ(lines[1], QStringLiteral("PrimaryScreen:\t\t0"));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("VirtualDesktop:\t\t")));
  EXPECT_EQ(lines[3], QStringLiteral("AvailableGeometry:\t") +
                          Util_RectToText(QGuiApplication::primaryScreen()->availableGeometry()));
  EXPECT_EQ(lines[5], QStringLiteral("Screens:"));
  EXPECT_TRUE(report.endsWith(QLatin1Char('\n')));
}

TEST(UtilColors, TokenColoursFollowTheirRoles) {
  const struct {
    int kind;
    int role;
  } cases[] = {{1, COLOR_SYNTAX_COMMENT},   {2, COLOR_SYNTAX_STRING},   {3, COLOR_SYNTAX_KEYWORD},
               {4, COLOR_SYNTAX_DIRECTIVE}, {6, COLOR_SYNTAX_MNEMONIC}, {7, COLOR_SYNTAX_LABEL},
               {8, COLOR_SYNTAX_IMMEDIATE}, {9, COLOR_SYNTAX_REGISTER}};
  for (const auto& c : cases) {
    // Each kind gets its own colour, (20, 235, 1) for kind 1 and (180, 75, 9) for kind 9, so two
    // swapped roles would show up.
    Util_SetThemeColor(c.role, QColor(c.kind * 20, 255 - c.kind * 20, c.kind), false);
    EXPECT_EQ(Util_GetTextTokenColor(c.kind), QColor(c.kind * 20, 255 - c.kind * 20, c.kind)) << c.kind;
    // Theme colours outlive the test, so each one is put back before the next case.
    Util_ResetThemeColor(c.role);
  }
  // Kind 5 is a gap inside the valid range, the others lie at or beyond its ends; all fall back to
  // the palette's text colour.
  for (int kind : {5, 0, 10, -1})
    EXPECT_EQ(Util_GetTextTokenColor(kind), QGuiApplication::palette().color(QPalette::Text)) << kind;
}

TEST(UtilColors, PaletteDerivedColours) {
  const QColor base = Util_GetBaseColor(), window = Util_GetWindowColor();
  const QColor mix = Util_GetBaseWindowMixColor();
  // Each channel is averaged separately with integer division, so an odd sum rounds down.
  EXPECT_EQ(mix.red(), (base.red() + window.red()) / 2);
  EXPECT_EQ(mix.blue(), (base.blue() + window.blue()) / 2);
  EXPECT_EQ(Util_GetAlternateBaseColor(0), Util_ShiftColor(base, 20));
  EXPECT_EQ(Util_GetAlternateBaseColor(1), Util_ShiftColor(base, 30));
  const QColor other = Util_GetAlternateBaseColor(7);
  // The variant for 7 is checked by hue and saturation instead of as a shift of the base colour.
  // The tolerance absorbs rounding in QColor's conversions.
  EXPECT_NEAR(other.hsvHueF(), 0.14, 0.01);
  EXPECT_NEAR(other.hsvSaturationF(), 0.05, 0.01);
  EXPECT_EQ(Util_GetTextColor(false), Util_ShiftColor(Util_GetTextColor(true), 120));
  Util_SetThemeColor(COLOR_SELECTION_HIGHLIGHT, QColor(1, 2, 3), false);
  // The active selection follows the theme colour just set, the inactive one the palette, so the
  // override must not leak into the second check.
  EXPECT_EQ(Util_GetSelectionColor(true), QColor(1, 2, 3));
  EXPECT_EQ(Util_GetSelectionColor(false),
            QGuiApplication::palette().color(QPalette::Inactive, QPalette::Highlight));
  Util_ResetThemeColor(COLOR_SELECTION_HIGHLIGHT);
}

TEST(UtilPreferences, SessionSaveFlagsTable) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS);
  ASSERT_NE(info, nullptr);
  // A mask of 0 is no plain AND: it gives true for a value with all 32 bits set and false for 0.
  // Otherwise a shared bit decides: 6 & 1 is 0, 6 & 2 is 2.
  const struct {
    I64 value;
    U32 mask;
    bool expected;
  } cases[] = {
      {0xFFFFFFFFLL, 0, true}, {0xFFFFFFFFLL, 1, true}, {0, 1, false}, {0, 0xFFFFFFFF, false},
      {0, 0, false},           {6, 1, false},           {6, 2, true},  {1, 1, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(SysVar_SetValue(info, c.value), 0);
    EXPECT_EQ(Util_TestSessionSaveFlags(c.mask), c.expected) << c.value << " & " << c.mask;
  }
  // Preferences are shared by the whole process, so later tests need the defaults back.
  SysVar_ResetToDefaults();
}

// ---- widget set-up ----

TEST(UtilWidgets, DialogStyleToolBarAndCentring) {
  QDialog dialog;
  // Created before the style is applied, to show that the application font reaches existing
  // children.
  QWidget* child = new QWidget(&dialog);
  Util_ApplyDialogStyle(&dialog);
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_FALSE(Util_FontsDiffer(child->font(), Util_GetCurrentFont(FONT_APP)));
  EXPECT_EQ(dialog.styleSheet(), QStringLiteral("gridline-color:") +
                                     Util_GetThemeColor(COLOR_TABLE_GRID_LINES).darker(120).name());
  EXPECT_EQ(Util_GetParentDialog(child), &dialog);
  // A null dialog has to be accepted without effect.
  Util_ApplyDialogStyle(nullptr);
  Util_SetBackgroundColor(child, QColor(0x11, 0x22, 0x33));
  EXPECT_EQ(child->styleSheet(), QStringLiteral("QWidget {background:#112233}"));

  QToolBar bar;
  QMenu menu;
  QAction* withMenu = bar.addAction(QStringLiteral("Menu"));
  withMenu->setMenu(&menu);
  QAction* plain = bar.addAction(QStringLiteral("Plain"));
  // Called once both actions are in the bar, so their buttons exist and the one with a menu can be
  // given its popup mode.
  Util_SetupToolBar(&bar);
  EXPECT_EQ(bar.height(), 26);
  EXPECT_EQ(qobject_cast<QToolButton*>(bar.widgetForAction(withMenu))->popupMode(),
            QToolButton::InstantPopup);
  EXPECT_NE(qobject_cast<QToolButton*>(bar.widgetForAction(plain))->popupMode(), QToolButton::InstantPopup);

  QWidget parent;
  parent.setGeometry(100, 100, 400, 300);
  // Declared after its parent, so it is destroyed first and detaches itself; in the other order
  // the parent would delete an object on the stack.
  QWidget inner(&parent);
  inner.resize(100, 50);
  Util_CenterOnWidget(&inner, &parent);
  // Without frame margins the parent's centre is (299, 249), which puts the 100 x 50 widget at
  // (250, 225).
  EXPECT_EQ(inner.frameGeometry().center(), parent.frameGeometry().center());
  // The main window is found by its object name alone: the same widget, never shown, is returned
  // once it is renamed.
  EXPECT_EQ(Util_GetMainWindowWidget(), nullptr);
  parent.setObjectName(QStringLiteral("MainWindow"));
  EXPECT_EQ(Util_GetMainWindowWidget(), &parent);
}

TEST(UtilWidgets, MenuSeparatorsPlainAndTitled) {
  QMenu menu;
  menu.addAction(QStringLiteral("First"));
  // An empty title gives an ordinary separator, a non-empty one a widget action that carries the
  // label.
  Util_AddMenuSeparator(&menu, QString());
  Util_AddMenuSeparator(&menu, QStringLiteral("Display Format"));
  Util_AddMenuSeparator(nullptr, QStringLiteral("ignored"));
  const QList<QAction*> actions = menu.actions();
  // "First" and the two separators: the call with a null menu added nothing.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_TRUE(actions[1]->isSeparator());
  auto* titled = qobject_cast<QWidgetAction*>(actions[2]);
  ASSERT_NE(titled, nullptr);
  auto* separator = qobject_cast<CMenuSeparator*>(titled->defaultWidget());
  ASSERT_NE(separator, nullptr);
  EXPECT_EQ(separator->GetText(), QStringLiteral("Display Format"));
  // Compared with the first word only, which gives a lower bound that holds whatever font is
  // installed.
  EXPECT_GT(separator->sizeHint().width(),
            separator->fontMetrics().horizontalAdvance(QStringLiteral("Display")));
}
