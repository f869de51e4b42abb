// The hex editor's clipboard and file commands on the fake host, read back through the system clipboard,
// the host's memory and the files: the copy formats of a selection, paste, fill, load and save with their
// echo lines, and the refusals (empty or oversized ranges, unknown bytes, refused writes, short files).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

#include "fake_host.h"
#include "tests/foundation/save_failure.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/mem_dialog.h"

namespace {

constexpr U64 kBase = 0x20000000;

class HexEditorClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 0x100; ++i) host.memory[i] = static_cast<char>(i);
    editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), host.Api());
    editor->SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    editor->SetAddressSize(4);
    // 100 columns: 16 bytes per line with 1- and with 4-byte items.
    editor->resize(100 * editor->GetCharWidth() + 40, 300);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    for (int extra = 40; editor->GetBytesPerLine() != 16 && extra < 400; extra += 8) {
      editor->resize(100 * editor->GetCharWidth() + extra, 300);
      QApplication::processEvents();
    }
    ASSERT_EQ(editor->GetBytesPerLine(), 16u);
    editor->GotoAddress(kBase, true, false);
    host.logs.clear();
    host.writes.clear();
  }
  void TearDown() override { editor.reset(); }

  QString ClipboardText() const { return QApplication::clipboard()->text(); }
  bool Logged(const QString& text, int level) const {
    for (const auto& [t, l] : host.logs)
      if (t == text && l == level) return true;
    return false;
  }

  FakeHost host;
  std::unique_ptr<CHexEditor> editor;
};

TEST_F(HexEditorClipboard, HexAndCharacterTextsFollowTheViewAndTheSelection) {
  editor->SetSelection(kBase + 4, 16);
  EXPECT_EQ(editor->GetSelectionHexText(),
            QStringLiteral("04 05 06 07  08 09 0A 0B 0C 0D 0E 0F\n10 11 12 13"));
  editor->FindFormAction(QStringLiteral("pActionMemoryCopyHex"))->trigger();
  EXPECT_EQ(ClipboardText(), QStringLiteral("04 05 06 07  08 09 0A 0B 0C 0D 0E 0F\n10 11 12 13"));
  EXPECT_TRUE(Logged(QStringLiteral("Memory selection copied to the clipboard (format=hex)"), 1));

  struct ROW {
    U64 start, length;
    const char* hex;
  } rows[] = {
      // Ends on the second-to-last byte of a line: that line's last byte is left out.
      {kBase + 0x10, 15, "10 11 12 13 14 15 16 17  18 19 1A 1B 1C 1D 1E"},
      // Starts on the last byte of a line.
      {kBase + 0x0F, 2, "0F\n10"},
      // Within one line, trimmed at both ends.
      {kBase + 0x09, 3, "09 0A 0B"},
  };
  for (const ROW& r : rows) {
    editor->SetSelection(r.start, r.length);
    EXPECT_EQ(editor->GetSelectionHexText(), QString::fromLatin1(r.hex)) << std::hex << r.start;
  }

  // 4-byte items, little-endian: the selected items' leftmost and rightmost digits bound the text, and
  // the group blank after the first eight bytes stays.
  editor->SetItemSize(4);
  editor->SetSelection(kBase + 4, 8);
  EXPECT_EQ(editor->GetSelectionHexText(), QStringLiteral("07060504  0B0A0908"));
  editor->SetItemSize(1);

  // Character text: "He\nllo" over a line boundary copies without any line feed, the \n as a dot.
  const char hello[] = {'H', 'e', '\n', 'l', 'l', 'o'};
  for (int i = 0; i < 6; ++i) host.memory[0x0E + i] = hello[i];
  editor->SetSelection(kBase + 0x0E, 6);
  editor->FindFormAction(QStringLiteral("pActionMemoryCopyText"))->trigger();
  EXPECT_EQ(ClipboardText(), QStringLiteral("He.llo"));
  EXPECT_TRUE(Logged(QStringLiteral("Memory selection copied to the clipboard (format=text)"), 1));
}

TEST_F(HexEditorClipboard, ABackwardSelectionCopiesLikeAForwardOne) {
  editor->SetSelection(kBase + 4, 16);
  const QString hex = editor->GetSelectionHexText(), chars = editor->GetSelectionCharText();
  const QByteArray bytes = editor->GetSelectionBytes();
  // Anchor at the upper end, as a drag from 0x13 back to 0x04 leaves it.
  QPoint anchor, end;
  const HEX_EDITOR_LAYOUT x = editor->GetLayout();
  // Cells are (line, column).
  anchor = QPoint(x.GetLineOfAddress(kBase + 0x13), x.GetColumnOfByte(kBase + 0x13, 0));
  end = QPoint(x.GetLineOfAddress(kBase + 0x04), x.GetColumnOfByte(kBase + 0x04, 0));
  editor->SetSelectionEnds(&anchor, &end);
  ASSERT_EQ(editor->GetSelectionAnchor(), kBase + 0x13);
  ASSERT_EQ(editor->GetSelectionEnd(), kBase + 0x04);
  EXPECT_EQ(editor->GetSelectionHexText(), hex);
  EXPECT_EQ(editor->GetSelectionCharText(), chars);
  editor->FindFormAction(QStringLiteral("pActionMemoryCopyBinary"))->trigger();
  const QMimeData* m = QApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  QByteArray expected;
  for (int i = 4; i <= 0x13; ++i) expected += static_cast<char>(i);
  EXPECT_EQ(m->data(QStringLiteral("application/octet-stream")), expected);
  EXPECT_EQ(bytes, expected);
  EXPECT_TRUE(Logged(QStringLiteral("Memory selection copied to the clipboard (format=binary)"), 1));
}

TEST_F(HexEditorClipboard, CInitializerBreaksAfterEachViewLineAndDropsAPartialItem) {
  editor->SetItemSize(4);
  struct ROW {
    U64 length;
    const char* text;
  } rows[] = {
      {24, "0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C,\n0x13121110, 0x17161514"},
      {32,
       "0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C,\n0x13121110, 0x17161514, 0x1B1A1918, "
       "0x1F1E1D1C,\n"},
      {6, "0x03020100"},
  };
  for (const ROW& r : rows) {
    editor->SetSelection(kBase, r.length);
    editor->FindFormAction(QStringLiteral("pActionMemoryCopyIntList"))->trigger();
    EXPECT_EQ(ClipboardText(), QString::fromLatin1(r.text)) << r.length;
  }
  EXPECT_TRUE(
      Logged(QStringLiteral("Memory selection copied to the clipboard (format=hex as C initializer)"), 1));
}

TEST_F(HexEditorClipboard, WithoutSelectionTheByteFormatsRefuseAndTheTextsAreEmpty) {
  editor->ClearSelection();
  QApplication::clipboard()->setText(QStringLiteral("keep"));
  for (const char* name : {"pActionMemoryCopyBinary", "pActionMemoryCopyIntList"}) {
    host.logs.clear();
    editor->FindFormAction(QString::fromLatin1(name))->trigger();
    EXPECT_TRUE(Logged(QStringLiteral("Copy action could not be performed: no data to copy"), 2)) << name;
    EXPECT_EQ(ClipboardText(), QStringLiteral("keep")) << name;
  }
  for (const char* name : {"pActionMemoryCopyHex", "pActionMemoryCopyText"}) {
    QApplication::clipboard()->setText(QStringLiteral("keep"));
    editor->FindFormAction(QString::fromLatin1(name))->trigger();
    EXPECT_EQ(ClipboardText(), QString()) << name;
  }
  // A selection beyond the range cap is refused by every format without reading it.
  editor->SetSelection(0, CHexEditor::kMaxRangeBytes + 1);
  host.reads.clear();
  for (const char* name : {"pActionMemoryCopyBinary", "pActionMemoryCopyIntList", "pActionMemoryCopyHex",
                           "pActionMemoryCopyText"}) {
    host.logs.clear();
    editor->FindFormAction(QString::fromLatin1(name))->trigger();
    EXPECT_TRUE(
        Logged(QStringLiteral("Copy action could not be performed: the selection is larger than 256 MiB"), 2))
        << name;
  }
  EXPECT_TRUE(host.reads.empty());
}

TEST_F(HexEditorClipboard, PasteWritesTheClipboardBytesAsTheyAre) {
  // Text is not parsed: "1A" is the two characters.
  editor->SetItemSize(4);
  editor->SetCursor(kBase + 6, 0);
  QApplication::clipboard()->setText(QStringLiteral("1A"));
  editor->FindFormAction(QStringLiteral("pActionMemoryPaste"))->trigger();
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].Address, kBase + 4);  // the start of the item under the cursor
  EXPECT_EQ(host.writes[0].Bytes, QByteArray("\x31\x41"));

  // Both formats offered: the text wins. Raw bytes alone go as they are.
  auto* both = new QMimeData;
  both->setText(QStringLiteral("xy"));
  both->setData(QStringLiteral("application/octet-stream"), QByteArray("\x01\x02\x03", 3));
  QApplication::clipboard()->setMimeData(both);
  editor->PasteClipboard();
  ASSERT_EQ(host.writes.size(), 2u);
  EXPECT_EQ(host.writes[1].Bytes, QByteArray("xy"));
  auto* raw = new QMimeData;
  raw->setData(QStringLiteral("application/octet-stream"), QByteArray("\x00\xFF", 2));
  QApplication::clipboard()->setMimeData(raw);
  editor->PasteClipboard();
  ASSERT_EQ(host.writes.size(), 3u);
  EXPECT_EQ(host.writes[2].Bytes, QByteArray("\x00\xFF", 2));
}

// ---- fill, load, save ----------------------------------------------------------------------------------

// Answers the dialog: start, size, value and (for Fill) width, then presses OK.
struct DialogAnswer {
  U64 start = kBase;
  QString size;
  QString value;
  QString width;
  int operator()(CMemDialog* d) const {
    d->SetStartAddress(start);
    if (!size.isEmpty()) {
      d->GetForm().pEditBoxSize->setText(size);
      d->OnEditboxNumBytesTextChanged(size);
    }
    if (!width.isEmpty()) d->GetForm().pComboBoxWidth->setEditText(width);
    d->GetForm().pEditBoxGenVal->setText(value);
    d->OnEditboxGenericValTextChanged(value);
    d->OnButtonAcceptClicked();
    return d->result();
  }
};

TEST_F(HexEditorClipboard, FillRepeatsTheValueOverTheWidthAndEchoesTheCommand) {
  QStringList warnings;
  CMemDialog::ShowWarning = [&](const QString& t) { warnings << t; };
  editor->RunMemDialog =
      DialogAnswer{kBase, QStringLiteral("7"), QStringLiteral("123456"), QStringLiteral("3")};
  editor->FindFormAction(QStringLiteral("pActionMemoryFill"))->trigger();
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].Bytes, QByteArray("\x56\x34\x12\x56\x34\x12\x56"));
  EXPECT_TRUE(Logged(QStringLiteral("Target.FillMemoryEx (0x20000000, 0x7, 3, 0x123456);"), 1));

  editor->RunMemDialog = DialogAnswer{kBase, QStringLiteral("10"), QStringLiteral("FF"), QStringLiteral("1")};
  editor->FindFormAction(QStringLiteral("pActionMemoryFill"))->trigger();
  ASSERT_EQ(host.writes.size(), 2u);
  EXPECT_EQ(host.writes[1].Bytes, QByteArray(16, '\xFF'));
  EXPECT_TRUE(Logged(QStringLiteral("Target.FillMemory (0x20000000, 0x10, 0xff);"), 1));

  // A write the host refuses is no fill: warned, not echoed.
  host.refuseWrites = true;
  host.logs.clear();
  editor->RunMemDialog = DialogAnswer{kBase, QStringLiteral("4"), QStringLiteral("AA"), QStringLiteral("1")};
  editor->FindFormAction(QStringLiteral("pActionMemoryFill"))->trigger();
  EXPECT_TRUE(Logged(QStringLiteral("failed to write target memory"), 2));
  for (const auto& [text, level] : host.logs)
    EXPECT_FALSE(text.startsWith(QLatin1String("Target.Fill"))) << text.toStdString();
  host.refuseWrites = false;

  // A value that is not hexadecimal, and an empty range, write nothing.
  host.writes.clear();
  editor->RunMemDialog = DialogAnswer{kBase, QStringLiteral("4"), QStringLiteral("zz"), QStringLiteral("1")};
  editor->FindFormAction(QStringLiteral("pActionMemoryFill"))->trigger();
  EXPECT_EQ(warnings.size(), 1);
  EXPECT_FALSE(editor->FillMemory(kBase, 0, 1, 0xAA));
  EXPECT_FALSE(editor->FillMemory(kBase, CHexEditor::kMaxRangeBytes + 1, 1, 0xAA));
  EXPECT_TRUE(host.writes.empty());
  CMemDialog::ShowWarning = [](const QString&) {};
}

TEST_F(HexEditorClipboard, SaveWritesTheRangeIntoNewFoldersAndRefusesUnknownBytes) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/out/new/data.bin");
  int asked = 0;
  CHexEditorHostApi api = host.Api();
  editor.reset();
  api.ConfirmOverwrite = [&](const QString&) { return ++asked, 1; };
  editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), api);
  editor->RunMemDialog = DialogAnswer{kBase, QStringLiteral("100"), path, QString()};
  editor->FindFormAction(QStringLiteral("pActionMemorySave"))->trigger();
  EXPECT_EQ(asked, 1);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), host.memory.left(0x100));
  EXPECT_TRUE(Logged(QStringLiteral("Target.SaveMemory (\"%1\", 0x20000000, 0x100);").arg(path), 1));

  // A declined overwrite saves nothing.
  file.close();
  QFile::remove(path);
  api.ConfirmOverwrite = [](const QString&) { return 0; };
  editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), api);
  editor->RunMemDialog = DialogAnswer{kBase, QStringLiteral("100"), path, QString()};
  editor->FindFormAction(QStringLiteral("pActionMemorySave"))->trigger();
  EXPECT_FALSE(QFile::exists(path));

  // Bytes the host could not deliver (not read, unreadable) would be saved as invented zeros.
  for (char status : {char(HEX_BYTE_NO_DATA), char(HEX_BYTE_UNREADABLE)}) {
    host.logs.clear();
    host.statuses[0x80] = status;
    EXPECT_FALSE(editor->SaveMemoryToFile(kBase, 0x100, path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(Logged(
        QStringLiteral("failed to save memory data: not all bytes were sucessfully read from the target"),
        2));
  }
  host.statuses[0x80] = 0;
  EXPECT_FALSE(editor->SaveMemoryToFile(kBase, 0, path));
  EXPECT_FALSE(QFile::exists(path));
}

// A save that cannot complete (a full disk, the program killed in the write) leaves the old file as it was:
// 12,000 bytes, of which only the first 4,096 fit, are no success.
TEST_F(HexEditorClipboard, AFailedSaveKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/data.bin");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the file saved before");
  }
  savefailure::ExpectOldFileKept(
      "memory save", path, [&] { return editor->SaveMemoryToFile(kBase, 12000, path); }, 4096);
}

TEST_F(HexEditorClipboard, LoadWritesTheFileAndNeverReadsPastItsEnd) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/in.bin");
  QByteArray content;
  for (int i = 0; i < 256; ++i) content += static_cast<char>(255 - i);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  // The dialog takes the size from the file.
  editor->RunMemDialog = [&](CMemDialog* d) {
    d->SetGenericValue(path);
    EXPECT_EQ(d->GetSize(), 0x100u);
    d->OnButtonAcceptClicked();
    return d->result();
  };
  editor->SetCursor(kBase + 0x10, 0);
  editor->FindFormAction(QStringLiteral("pActionMemoryLoad"))->trigger();
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].Address, kBase + 0x10);
  EXPECT_EQ(host.writes[0].Bytes, content);
  EXPECT_TRUE(Logged(QStringLiteral("Target.LoadMemory (\"%1\", 0x20000010);").arg(path), 1));

  // A size beyond the file's end: only the file's bytes, with a warning.
  host.logs.clear();
  EXPECT_TRUE(editor->LoadMemoryFromFile(kBase, 0x400, path));
  ASSERT_EQ(host.writes.size(), 2u);
  EXPECT_EQ(host.writes[1].Bytes.size(), 256);
  bool warned = false;
  for (const auto& [text, level] : host.logs)
    warned |= level == 2 && text.contains(QLatin1String("0x100 of 0x400"));
  EXPECT_TRUE(warned);

  host.logs.clear();
  EXPECT_FALSE(editor->LoadMemoryFromFile(kBase, 0x10, dir.path() + QStringLiteral("/missing.bin")));
  EXPECT_TRUE(Logged(QStringLiteral("could not open file for reading"), 2));
  EXPECT_EQ(host.writes.size(), 2u);
}

// The probe names up to 16 zones of up to 127 characters: every one is offered whole.
TEST(HexEditorZones, SixteenLongZoneNamesAreOfferedWhole) {
  FakeHost host;
  CHexEditorHostApi api = host.Api();
  QStringList names;
  for (int i = 0; i < 16; ++i)
    names << QStringLiteral("Zone%1_").arg(i, 2, 10, QLatin1Char('0')).leftJustified(127, 'x');
  api.GetZones = [&](char* buffer, int size) {
    const QByteArray joined = names.join(QLatin1Char(',')).toLatin1();
    if (joined.size() >= size) return 0;
    std::memcpy(buffer, joined.constData(), static_cast<size_t>(joined.size()) + 1);
    return 16;
  };
  CHexEditor editor(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), api);
  std::unique_ptr<QMenu> menu(editor.CreateContextMenu());
  auto* zones = menu->findChild<QMenu*>(QStringLiteral("pMemZoneMenu"));
  ASSERT_NE(zones, nullptr);
  QStringList offered;
  for (QAction* a : zones->actions()) offered << a->text().mid(1);
  EXPECT_EQ(offered, names);
}

// ---- the dialog ----------------------------------------------------------------------------------------

TEST(MemDialog, RangeFieldsWidthsSettingsAndTheLoadButton) {
  FakeHost host;
  CHexEditor reset(nullptr, Qt::WindowFlags(), QStringLiteral("reset"), host.Api());
  reset.SetAddressSize(4);
  QWidget parent;
  parent.setObjectName(QStringLiteral("Memory 1"));
  QStringList warnings;
  CMemDialog::ShowWarning = [&](const QString& t) { warnings << t; };
  const auto make = [&] { return std::make_unique<CMemDialog>(&parent, Qt::WindowFlags(), host.Api()); };
  const auto typeInto = [](CMemDialog* d, QLineEdit* edit, const QString& text) {
    edit->setText(text);
    if (edit == d->GetForm().pEditBoxAddr) d->OnEditboxStartAddrTextChanged(text);
    if (edit == d->GetForm().pEditBoxSize) d->OnEditboxNumBytesTextChanged(text);
    if (edit == d->GetForm().editBoxEndAddr) d->OnEditboxEndAddrTextChanged(text);
  };

  // Range rules, one row per typed field: start, size, end as they read afterwards.
  struct RANGE_ROW {
    const char* start;
    const char* size;      // typed after the start; null: set by the program
    const char* end;       // typed last; null: not typed
    const char* wantSize;  // the size field afterwards
    const char* wantEnd;   // the end field afterwards
  } ranges[] = {
      {"FFFFFF00", "100", nullptr, "100", ""},          // the range reaches M: no end
      {"FFFFFE00", "100", nullptr, "100", "FFFFFEFF"},  // below M
      {"20000000", "0", nullptr, "0", "20000000"},      // size 0: the end is the start
      {"20000000", "zz", nullptr, "zz", "20000000"},    // not a number: the same
      {"20000000", "10", "1FFFFFFF", "", "1FFFFFFF"},   // an end below the start empties the size
      {"20000000", "10", "20000000", "00000001", "20000000"},
      {"00000000", "10", "FFFFFFFF", "00000000", "FFFFFFFF"},
      {"00000000", "10", "1A0", "000001A1", "1A0"},
  };
  for (const RANGE_ROW& r : ranges) {
    auto d = make();
    d->SetMode(MDM_SAVE);
    typeInto(d.get(), d->GetForm().pEditBoxAddr, QString::fromLatin1(r.start));
    typeInto(d.get(), d->GetForm().pEditBoxSize, QString::fromLatin1(r.size));
    if (r.end) typeInto(d.get(), d->GetForm().editBoxEndAddr, QString::fromLatin1(r.end));
    EXPECT_EQ(d->GetForm().pEditBoxSize->text(), QString::fromLatin1(r.wantSize)) << r.start << " " << r.size;
    EXPECT_EQ(d->GetForm().editBoxEndAddr->text(), QString::fromLatin1(r.wantEnd))
        << r.start << " " << r.size;
  }
  {
    // A size the program sets reads in lower case; one computed from the end in address digits.
    auto d = make();
    d->SetMode(MDM_SAVE);
    d->SetStartAddress(0);
    d->SetSize(0x1a0);
    EXPECT_EQ(d->GetForm().pEditBoxSize->text(), QStringLiteral("1a0"));
    typeInto(d.get(), d->GetForm().editBoxEndAddr, QStringLiteral("19F"));
    EXPECT_EQ(d->GetForm().pEditBoxSize->text(), QStringLiteral("000001A0"));
  }

  // Fill values against widths.
  struct FILL_ROW {
    const char* width;
    const char* value;
    bool accepted;
  } fills[] = {
      {"3", "FFFFFF", true},
      {"3", "1000000", false},
      {"4", "FFFFFFFF", true},
      {"4", "100000000", false},
      {"8", "FFFFFFFFFFFFFFFF", true},
      {"1", "zz", false},
      {"5", "1", false},
      {"", "1", false},
  };
  for (const FILL_ROW& r : fills) {
    auto d = make();
    d->SetMode(MDM_FILL);
    d->GetForm().pComboBoxWidth->setEditText(QString::fromLatin1(r.width));
    d->SetGenericValue(QString::fromLatin1(r.value));
    warnings.clear();
    d->OnButtonAcceptClicked();
    EXPECT_EQ(d->result() == QDialog::Accepted, r.accepted) << r.width << " " << r.value;
    EXPECT_EQ(warnings.size(), r.accepted ? 0 : 1) << r.width << " " << r.value;
  }

  // Cancel still stores the range; the next dialog of the same editor starts with it.
  {
    auto d = make();
    d->SetMode(MDM_FILL);
    d->SetStartAddress(0x20000100);
    d->SetSize(0x40);
    d->OnButtonCancelClicked();
    EXPECT_EQ(d->result(), 0);
  }
  {
    auto d = make();
    EXPECT_EQ(d->GetStartAddress(), 0x20000100u);
    EXPECT_EQ(d->GetSize(), 0x40u);
    EXPECT_EQ(d->GetForm().editBoxEndAddr->text(), QStringLiteral("2000013F"));
  }

  // The Load button follows the file's existence; typing a path does not change the size.
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/a.bin");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(0x30, 'x'));
  }
  {
    auto d = make();
    d->SetMode(MDM_LOAD);
    QPushButton* load = d->GetForm().buttonBox->button(QDialogButtonBox::Ok);
    d->SetGenericValue(file);
    EXPECT_EQ(load->text(), QStringLiteral("Load"));
    EXPECT_TRUE(load->isEnabled());
    EXPECT_EQ(d->GetSize(), 0x30u);
    d->OnEditboxGenericValTextChanged(file + QStringLiteral(".missing"));
    EXPECT_FALSE(load->isEnabled());
    EXPECT_EQ(d->GetSize(), 0x30u);
    d->OnButtonAcceptClicked();
    EXPECT_EQ(d->result(), 0);
    d->OnEditboxGenericValTextChanged(file);
    d->OnButtonAcceptClicked();
    EXPECT_EQ(d->result(), QDialog::Accepted);
  }
  // The accepted file is remembered and preset with its size.
  {
    auto d = make();
    d->SetMode(MDM_LOAD);
    EXPECT_EQ(d->GetGenericValue(), file);
    EXPECT_EQ(d->GetSize(), 0x30u);
  }
  CMemDialog::ShowWarning = [](const QString&) {};
}

}  // namespace
