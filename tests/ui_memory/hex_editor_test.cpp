// The hex editor hosted by a fake host (a byte array with a status per byte, a request log and a settings
// map): geometry set-up, page reads through the host, the six settings through the host and through the
// platform store, the address box history and the title.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QToolBar>
#include <memory>

#include "fake_host.h"
#include "ui/windows/memory/hex_editor.h"

namespace {

// Builds an editor over a fake host and reads the outcome back through the editor's getters, its
// named form actions and the host's own records. A test sets up the host's bytes, statuses or
// settings first, makes the editor, drives it with setters, then looks at the logged reads, the
// page cache or the settings map. Each host is declared before the editors that use it, so it is
// destroyed after them. The address size is shared by all editors of the process, so the fixture
// puts it back before each test.
std::unique_ptr<CHexEditor> Make(FakeHost& host, bool withSettings = true,
                                 const QString& name = QStringLiteral("Memory 1")) {
  return std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), name, host.Api(withSettings));
}

class HexEditorTest : public ::testing::Test {
 protected:
  // The address size is the process's: every test starts from 4 bytes.
  void SetUp() override {
    // The size and the highest address can be read without an instance, so a value such as the 2
    // bytes of the paging test would outlive its editor and change the limits in the next test.
    CHexEditor* e = nullptr;
    FakeHost h;
    e = new CHexEditor(nullptr, Qt::WindowFlags(), QStringLiteral("reset"), h.Api());
    e->SetAddressSize(4);
    delete e;
  }
};

TEST_F(HexEditorTest, SizesAreNormalisedAndTheActionsFollowTheAddressSize) {
  FakeHost host;
  auto e = Make(host);
  // No item is 3 bytes wide: the item size falls back to 1 and the access width to 0, the value
  // that checks the Auto action.
  e->SetItemSize(3);
  EXPECT_EQ(e->GetItemSize(), 1u);
  e->SetAccessWidth(3);
  EXPECT_EQ(e->GetAccessWidth(), 0u);
  EXPECT_TRUE(e->FindFormAction(QStringLiteral("pActionMemoryAccessWidthAuto"))->isChecked());
  e->SetItemSize(8);
  // 8-byte items are grouped by two, giving 16 bytes; 2-byte items stay at 8 bytes, four to a
  // group.
  EXPECT_EQ(e->GetLayout().GroupSize(), 16u);
  EXPECT_TRUE(e->FindFormAction(QStringLiteral("pActionMemoryView8ByteItems"))->isChecked());
  EXPECT_FALSE(e->FindFormAction(QStringLiteral("pActionMemoryView1ByteItems"))->isChecked());
  e->SetItemSize(2);
  EXPECT_EQ(e->GetLayout().GroupSize(), 8u);

  struct ROW {
    U8 size;
    U64 max;
    bool visible[4];  // 1-, 2-, 4- and 8-byte View and Access actions
  };
  // The highest address is 2^(8 * size) - 1, and an action is visible when its item is no wider
  // than an address. The invalid 3 follows 8 on purpose: the result of 4 then cannot be confused
  // with the previous size being kept.
  const ROW rows[] = {{1, 0xFF, {true, false, false, false}},
                      {2, 0xFFFF, {true, true, false, false}},
                      {4, 0xFFFFFFFF, {true, true, true, false}},
                      {8, ~0ull, {true, true, true, true}},
                      {3, 0xFFFFFFFF, {true, true, true, false}}};
  const char* const sizes[] = {"1", "2", "4", "8"};
  for (const ROW& r : rows) {
    e->SetAddressSize(r.size);
    EXPECT_EQ(CHexEditor::GetMaxAddr(), r.max) << int(r.size);
    EXPECT_EQ(CHexEditor::GetAddressSize(), r.size == 3 ? 4u : r.size);
    for (int i = 0; i < 4; ++i) {
      const QString n = QString::fromLatin1(sizes[i]);
      EXPECT_EQ(e->FindFormAction(QStringLiteral("pActionMemoryView%1ByteItems").arg(n))->isVisible(),
                r.visible[i])
          << int(r.size) << " " << i;
      EXPECT_EQ(e->FindFormAction(QStringLiteral("pActionMemoryAccess%1ByteItems").arg(n))->isVisible(),
                r.visible[i])
          << int(r.size) << " " << i;
    }
    EXPECT_TRUE(e->FindFormAction(QStringLiteral("pActionMemoryAccessWidthAuto"))->isVisible());
  }
}

TEST_F(HexEditorTest, PagesAreReadThroughTheHostUpToTheHighestAddress) {
  FakeHost host;
  // Each byte is the low byte of its address, so the page read at 0x1000 must hold 0x04 at offset
  // 4; the status set for 0x1005 must turn up at offset 5.
  for (int i = 0; i < host.memory.size(); ++i) host.memory[i] = static_cast<char>(i);
  host.statuses[0x1005] = HEX_BYTE_UNREADABLE;
  auto e = Make(host);
  e->SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
  e->resize(800, 300);
  e->show();
  e->SetAddressSize(2);
  e->SetZoneName(QString(100, QLatin1Char('z')));
  // Earlier calls may have read pages too; the log is emptied so that what follows comes from the
  // new view start alone.
  host.reads.clear();
  e->SetViewStart(0x1000);
  ASSERT_FALSE(host.reads.empty());
  // A reference into the log: it has to be used up before the log is cleared or grows again.
  const HEX_MEM_REQUEST& r = host.reads.back();
  const U32 page = e->GetBytesPerPage();
  ASSERT_GT(page, 0u);
  EXPECT_EQ(r.Address, 0x1000u);
  EXPECT_EQ(r.Length, page);
  EXPECT_EQ(r.BytesPerLine, e->GetBytesPerLine());
  EXPECT_EQ(std::strlen(r.acZone), 63u) << "a long zone name is cut to 63 characters";
  EXPECT_EQ(e->GetPageCache().GetData()[4], 0x04);
  EXPECT_EQ(e->GetPageCache().GetStatus()[5], HEX_BYTE_UNREADABLE);

  // The read that a new access width starts says so.
  host.reads.clear();
  e->SetAccessWidth(2);
  ASSERT_EQ(host.reads.size(), 1u);
  EXPECT_EQ(host.reads[0].AccessWidth, 2);
  EXPECT_EQ(host.reads[0].AccessWidthChanged, 1);

  // Within a page of M the read stops at M; at M + 1 nothing is read.
  host.reads.clear();
  // With 2-byte addresses M is 0xFFFF, so the view starts at 0xFFF6 and 10 bytes are left up to
  // and including M.
  e->SetViewStart(0xFFFF - 9);
  ASSERT_EQ(host.reads.size(), 1u);
  EXPECT_EQ(host.reads[0].Length, 10u);
  host.reads.clear();
  // M + 1 is still accepted as a view start, and the scroll bar then stands at 100.
  e->SetViewStart(0x10000);
  EXPECT_TRUE(host.reads.empty());
  EXPECT_EQ(e->GetScrollBar()->value(), 100);

  // Hidden: no page, nothing read.
  e->hide();
  host.reads.clear();
  e->SetViewStart(0x1000);
  EXPECT_TRUE(host.reads.empty());
  EXPECT_EQ(e->GetBytesPerPage(), 0u);
}

// Holds for an editor that finds nothing usable saved under its name. The toolbar state is a
// parameter because its default differs: off through the host, on through the platform store.
void ExpectDefaults(CHexEditor& e, bool toolbar, const QString& lastInput) {
  EXPECT_EQ(e.GetViewStart(), 0u);
  EXPECT_EQ(e.GetItemSize(), 1u);
  EXPECT_EQ(e.GetAccessWidth(), 0u);
  EXPECT_EQ(e.FindFormAction(QStringLiteral("pActionMemoryShowToolbar"))->isChecked(), toolbar);
  EXPECT_TRUE(e.GetAddressBoxItems().isEmpty());
  EXPECT_EQ(e.GetLastInputText(), lastInput);
}

TEST_F(HexEditorTest, SixSettingsRoundTripThroughTheHostAndThePlatformStore) {
  for (const bool throughHost : {true, false}) {
    SCOPED_TRACE(throughHost ? "host" : "platform store");
    FakeHost host;
    const QString name = throughHost ? QStringLiteral("Memory 2") : QStringLiteral("Memory 3");
    {
      // The inner scope destroys this editor before the second one is made, so the second can get
      // the values only from the store.
      auto e = Make(host, throughHost, name);
      // A store without a last input text leaves the first one, "0".
      ExpectDefaults(*e, !throughHost, QStringLiteral("0"));
      e->SetViewStart(0x20000000);
      e->SetItemSize(4);
      e->SetAccessWidth(2);
      // The trigger flips the default, so the toolbar ends up on in the host pass and off in the
      // platform pass. That is why the reloaded state is compared with throughHost.
      e->FindFormAction(QStringLiteral("pActionMemoryShowToolbar"))->trigger();
      e->AddAddressBoxItem(QStringLiteral("main"));
      e->AddAddressBoxItem(QStringLiteral("2000abcd"));
    }
    // An empty map in the second pass shows that the settings did not go through the host.
    EXPECT_EQ(host.settings.isEmpty(), !throughHost);
    auto e = Make(host, throughHost, name);
    EXPECT_EQ(e->GetViewStart(), 0x20000000u);
    EXPECT_EQ(e->GetItemSize(), 4u);
    EXPECT_EQ(e->GetAccessWidth(), 2u);
    EXPECT_EQ(e->FindFormAction(QStringLiteral("pActionMemoryShowToolbar"))->isChecked(), throughHost);
    // The newest entry comes first. "2000abcd" was upper-cased as a hex text, while "main" kept
    // its case.
    EXPECT_EQ(e->GetAddressBoxItems(), (QStringList{QStringLiteral("2000ABCD"), QStringLiteral("main")}));
    // Adding history entries does not touch the last input text.
    EXPECT_EQ(e->GetLastInputText(), QStringLiteral("0"));
  }
  // A host that yields invalid values.
  FakeHost host;
  host.invalidSettings = true;
  ExpectDefaults(*Make(host), false, QStringLiteral("0"));
  // A saved view start above M comes back as M + 1.
  FakeHost high;
  // The key is the editor's name, a slash and the setting. 0x123456789 exceeds the 4-byte M of
  // 0xFFFFFFFF, so 0x100000000 is expected.
  high.settings.insert(QStringLiteral("Memory 1/Base Address"), qulonglong(0x123456789ull));
  EXPECT_EQ(Make(high)->GetViewStart(), 0x100000000ull);
}

TEST_F(HexEditorTest, AddressBoxHistoryAndHexTexts) {
  FakeHost host;
  auto e = Make(host);
  // Adding "10" again moves it to the front instead of listing it twice.
  for (const char* t : {"10", "20", "10"}) e->AddAddressBoxItem(QString::fromLatin1(t));
  EXPECT_EQ(e->GetAddressBoxItems(), (QStringList{QStringLiteral("10"), QStringLiteral("20")}));
  // The history keeps ten entries: after a0 to a10 the oldest three, "20", "10" and "A0", are
  // gone.
  for (int i = 0; i < 11; ++i) e->AddAddressBoxItem(QStringLiteral("a%1").arg(i));
  QStringList lastTen;
  for (int i = 10; i > 0; --i) lastTen << QStringLiteral("A%1").arg(i);
  EXPECT_EQ(e->GetAddressBoxItems(), lastTen);

  struct ROW {
    const char* in;
    const char* out;
  };
  // Only the digits are upper-cased, the x of a prefix keeps its case, and a text that is not all
  // hex stays whole, even the "a" in "main".
  const ROW rows[] = {{"2000abcd", "2000ABCD"},
                      {"0x1a2b", "0x1A2B"},
                      {"0X1a", "0X1A"},
                      {"main", "main"},
                      {"0x20000000", "0x20000000"}};
  for (const ROW& r : rows)
    EXPECT_EQ(CHexEditor::NormalizeHexText(QString::fromLatin1(r.in)), QString::fromLatin1(r.out)) << r.in;
}

TEST_F(HexEditorTest, FormIconsResolveUnderBothResourcePaths) {
  FakeHost host;
  auto e = Make(host);
  for (const char* name : {"pActionMemoryView1ByteItems", "pActionMemoryAccessWidthAuto", "pActionMemoryGoto",
                           "pActionMemoryGoBack", "pActionMemoryShowSrc", "pActionMemoryLoad"}) {
    EXPECT_FALSE(e->FindFormAction(QString::fromLatin1(name))->icon().isNull()) << name;
  }
  // The same files must be found under both prefixes, so a missing alias shows here even if the
  // actions above have their icons.
  for (const char* file : {"go-to.png", "notification-counter-08-blue.png", "drive-upload.png"}) {
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Icons/") + QString::fromLatin1(file))) << file;
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Resources/Icons/") + QString::fromLatin1(file))) << file;
  }
}

TEST_F(HexEditorTest, Title) {
  FakeHost host;
  QWidget dock;
  // The dock owns this widget and, through it, the editor, so neither is deleted by hand. The dock
  // sits two levels above the editor and must carry the same title.
  auto* window = new QWidget(&dock);
  auto* e = new CHexEditor(window, Qt::WindowFlags(), QStringLiteral("Memory 1"), host.Api());
  e->SetViewStart(0x20000000);
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Memory 1 @ 20000000"));
  // The refresh runs while the target runs.
  e->SetRunning(true);
  e->SetRefreshRateText(QStringLiteral(" 500 ms"));
  e->SetZoneName(QStringLiteral("Secure"));
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Memory 1 @ 20000000, 500 ms refresh, Zone: Secure"));
  EXPECT_EQ(dock.windowTitle(), e->windowTitle());
  // " off" drops the whole refresh part, and the zone moves up behind the address.
  e->SetRefreshRateText(QStringLiteral(" off"));
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Memory 1 @ 20000000, Zone: Secure"));
}

}  // namespace
