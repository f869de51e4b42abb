// Register description files read into the register model: the value syntax, bit ranges, write rules and
// arrays of the element readers, registers and clusters, the loading of file lists with their messages,
// the tree of the shipped CPU register files and system SVD against an independent Python reading
// (files/dump_register_files.py), and the values of the shipped Cortex-M4 file on the simulated board
// against gdb on qemu.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "../app/widget_test_app.h"
#include "../core/unwind_session.h"
#include "core/core.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "fuzz/register_files_input.h"
#include "gdb_registers.h"
#include "project/project.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

const QString kFiles = QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_registers/files/");
const QString kShipped = QStringLiteral(CORVANE_SOURCE_DIR "/platform/coreplugins/regfiles/");

QString Hex(U64 v) { return QStringLiteral("0x") + QString::number(v, 16).toUpper(); }

// One line per item, as dump_register_files.py writes it.
void DumpItem(const CRegisterItem* item, QStringList* out) {
  QString address = QStringLiteral("-"), span = address, reset = address, action = address, extra = address;
  if (item->IsRegister()) {
    const U64 base =
        item->Parent && item->Parent->Kind == REG_KIND_PERIPHERAL ? item->Parent->BaseAddress : 0;
    address = Hex(base + item->AddressOffset);
    span = QStringLiteral("%1/%2").arg(item->SpanLsb).arg(item->SpanWidth);
    reset = Hex(item->ResetValue);
    action = QString::number(item->ReadAction);
    QStringList indexes;
    for (int i = 0; i < item->IndexCount; ++i) indexes << QString::number(item->Index[i]);
    extra = item->IdText.isEmpty() ? indexes.join(QLatin1Char(',')) : item->IdText;
  } else if (item->IsField()) {
    span = QStringLiteral("%1/%2").arg(item->Lsb).arg(item->Width);
    action = QString::number(item->ReadAction);
  } else if (item->Kind == REG_KIND_PERIPHERAL) {
    address = Hex(item->BaseAddress);
    reset = Hex(item->ResetValue);
  }
  out->append(QStringList{CRegistersDataModel::GetItemPath(item), QString::number(item->Kind), address, span,
                          QString::number(item->Access), reset, action, extra}
                  .join(QLatin1Char('|')));
  for (const CRegisterItem* child : item->Children) DumpItem(child, out);
}

QStringList Dump(const CRegistersDataModel& model) {
  QStringList out;
  for (const CRegisterItem* top : model.GetTopLevelItems()) DumpItem(top, &out);
  return out;
}

QStringList ReadLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("cannot read ") + path};
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QStringList g_console;

// A session on the simulated Cortex-M4 board: the readers take the core's register width from it.
class RegisterFiles : public UnwindSession {
 protected:
  void SetUp() override {
    WidgetTestApp("test_ui_registers");
    OpenBoard();
    g_console.clear();
    Log_SetConsoleSink([](const QString& text, I32) { g_console.append(text); });
    model = new CRegistersDataModel(nullptr);
  }
  virtual void OpenBoard() { Open("cm4_o0"); }
  void TearDown() override {
    delete model;
    Log_SetConsoleSink(nullptr);
    UnwindSession::TearDown();
  }

  // A document over the text; its first element.
  XML_DOC_NODE* Parse(const char* text) {
    doc = std::make_unique<CXmlDoc>();
    EXPECT_EQ(doc->Parse(text, static_cast<int>(qstrlen(text))), 0) << text;
    return doc->first_node();
  }
  // A register read as the register list reads it, below a plain group.
  CRegisterItem* ReadRegister(const char* text) {
    XML_DOC_NODE* node = Parse(text);
    parent.reset(CRegisterItem::MakeGroup(REG_KIND_GROUP, QStringLiteral("G")));
    CRegisterItem* reg = CRegisterItem::MakeRegister(*parent);
    EXPECT_TRUE(model->ParseRegister(reg, node));
    parent->AppendChild(reg);
    return reg;
  }
  CRegisterItem* ReadField(const char* text) {
    CRegisterItem* reg = ReadRegister(
        (QByteArray("<register><size>32</size><fields>") + text + "</fields></register>").constData());
    return reg->Children.isEmpty() ? nullptr : reg->Children.first();
  }
  QString WriteFile(const QString& name, const QByteArray& data) {
    const QString path = dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
  }
  QStringList TopNames() const {
    QStringList names;
    for (const CRegisterItem* top : model->GetTopLevelItems()) names << top->Name;
    return names;
  }
  QStringList ChildNames(const CRegisterItem* item) const {
    QStringList names;
    for (const CRegisterItem* c : item->Children) names << c->Name;
    return names;
  }

  CRegistersDataModel* model = nullptr;
  std::unique_ptr<CXmlDoc> doc;
  std::unique_ptr<CRegisterItem> parent;
  QTemporaryDir dir;
};

}  // namespace

TEST(RegisterFileValues, NumbersTextsAndIndexNames) {
  const struct {
    const char* text;
    bool ok;
    U64 value;
  } numbers[] = {
      {"32", true, 32},    {"0x20", true, 32},    {"+32", true, 32},           {"#100000", true, 32},
      {"4k", true, 4000},  {"1M", true, 1000000}, {"#1010", true, 10},         {"#1x10", false, 0},
      {" 040 ", true, 32}, {"0X1F", true, 31},    {"2G", true, 2000000000ull}, {"1t", true, 1000000000000ull},
      {"word", false, 0},  {"-1", false, 0},
  };
  for (const auto& c : numbers) {
    U64 value = 77;
    EXPECT_EQ(CRegistersDataModel::ParseNumberText(QString::fromLatin1(c.text), &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }

  const struct {
    const char* text;
    QStringList names;
  } indexes[] = {
      {"A,B,C", {"A", "B", "C"}}, {"0-3", {"0", "1", "2", "3"}}, {"1-4", {"1", "2", "3", "4"}}, {"A-D", {}},
      {"x, y", {"x", " y"}},      {"0x2-0x3", {"2", "3"}},
  };
  for (const auto& c : indexes) {
    QStringList names;
    EXPECT_EQ(CRegistersDataModel::ParseDimIndex(QString::fromLatin1(c.text), &names), !c.names.isEmpty());
    EXPECT_EQ(names, c.names) << c.text;
  }
  // A range as large as an int must not exhaust memory.
  QStringList names;
  EXPECT_TRUE(CRegistersDataModel::ParseDimIndex(QStringLiteral("0-2147483647"), &names));
  EXPECT_EQ(static_cast<U64>(names.size()), REG_MAX_DIM);
}

TEST_F(RegisterFiles, ElementValues) {
  XML_DOC_NODE* node = Parse(
      "<r><n>  a  b  </n><empty></empty><plus>+</plus><big>0x100000000</big><u>0xFFFFFFFF</u>"
      "<t>true</t><f>false</f><one>1</one><w>yes</w></r>");
  QString text = QStringLiteral("kept");
  EXPECT_FALSE(CRegistersDataModel::ReadElementText(node, "missing", &text));
  EXPECT_EQ(text, QStringLiteral("kept"));
  EXPECT_TRUE(CRegistersDataModel::ReadElementText(node, "N", &text));
  EXPECT_EQ(text, QStringLiteral(" a b "));
  U64 number = 5;
  EXPECT_FALSE(CRegistersDataModel::ReadElementNumber(node, "empty", &number));
  EXPECT_FALSE(CRegistersDataModel::ReadElementNumber(node, "plus", &number));
  EXPECT_EQ(number, 5u);
  U32 u32 = 5;
  EXPECT_FALSE(CRegistersDataModel::ReadElementU32(node, "big", &u32));
  EXPECT_EQ(u32, 0u);
  EXPECT_TRUE(CRegistersDataModel::ReadElementU32(node, "u", &u32));
  EXPECT_EQ(u32, 0xFFFFFFFFu);
  for (const auto& [name, value] : {std::pair{"t", 1}, {"f", 0}, {"one", 1}, {"w", 0}, {"missing", 0}}) {
    U8 flag = 7;
    CRegistersDataModel::ReadElementBool(node, name, &flag);
    EXPECT_EQ(flag, value) << name;
  }
}

// A display name a file wrapped over lines is one piece of the register path, as one written on one line.
TEST_F(RegisterFiles, DisplayNameWrappedOverLinesIsOnePieceOfThePath) {
  const struct {
    const char* text;
    const char* path;
  } cases[] = {
      {"<displayName>OTG_HS_DIEPCTL0\n        </displayName>", "OTG_HS_DIEPCTL0"},
      {"<displayName>\r\n   Control\r\n   Register </displayName>", "Control Register"},
      {"<displayName>Plain</displayName>", "Plain"},
  };
  for (const auto& c : cases) {
    const CRegisterItem* reg = ReadRegister(
        (QByteArray("<register><name>R</name>") + c.text + "<addressOffset>0</addressOffset></register>")
            .constData());
    EXPECT_EQ(CRegistersDataModel::GetItemPath(reg), QString::fromLatin1(c.path)) << c.text;
  }
}

// The three spellings of a bit range agree; bitOffset/bitWidth win; invalid ranges give no bits.
TEST_F(RegisterFiles, BitRanges) {
  const struct {
    const char* field;
    bool ok;
    U8 lsb, width;
    U64 mask;
  } cases[] = {
      {"<bitRange>[7:4]</bitRange>", true, 4, 4, 0xF0},
      {"<lsb>4</lsb><msb>7</msb>", true, 4, 4, 0xF0},
      {"<bitOffset>4</bitOffset><bitWidth>4</bitWidth>", true, 4, 4, 0xF0},
      {"<bitOffset>4</bitOffset><bitWidth>4</bitWidth><lsb>0</lsb><msb>15</msb>", true, 4, 4, 0xF0},
      {"<bitRange>[3]</bitRange>", true, 3, 1, 0x8},
      {"<bitRange>[63:0]</bitRange>", true, 0, 64, ~0ull},
      {"<lsb>5</lsb><msb>3</msb>", false, 0, 0, 0},
      {"<bitOffset>0</bitOffset><bitWidth>65</bitWidth>", false, 0, 0, 0},
      // Width 0 and bits past 63 are no range (not "every bit from the lsb up").
      {"<bitOffset>4</bitOffset><bitWidth>0</bitWidth>", false, 0, 0, 0},
      {"<bitOffset>64</bitOffset><bitWidth>1</bitWidth>", false, 0, 0, 0},
      {"<bitOffset>60</bitOffset><bitWidth>8</bitWidth>", false, 0, 0, 0},
      {"<bitRange></bitRange>", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    XML_DOC_NODE* node = Parse((QByteArray("<field>") + c.field + "</field>").constData());
    const std::unique_ptr<CRegisterItem> reg(CRegisterItem::MakeGroup(REG_KIND_GROUP, {}));
    const std::unique_ptr<CRegisterItem> field(CRegisterItem::MakeField(*reg, {}, 0, 0));
    EXPECT_EQ(model->ParseBitRange(field.get(), node), c.ok);
    EXPECT_EQ(field->Lsb, c.lsb);
    EXPECT_EQ(field->Width, c.width);
    EXPECT_EQ(field->Mask, c.mask);
  }
}

TEST_F(RegisterFiles, AccessReadActionsAndWriteRules) {
  CRegisterItem* reg = ReadRegister(
      "<register><access>RW</access><modifiedWriteValues>oneToClear</modifiedWriteValues><fields>"
      "<field><name>A</name><bitRange>[0:0]</bitRange><access>writeOnce</access><readAction>Clear</"
      "readAction>"
      "<modifiedWriteValues>bogus</modifiedWriteValues></field>"
      "<field><name>B</name><bitRange>[7:4]</bitRange><access>ro</access><readAction>whatever</readAction>"
      "<modifiedWriteValues>zeroToSet</modifiedWriteValues></field>"
      "</fields></register>");
  EXPECT_EQ(reg->Access, REG_ACCESS_READ_WRITE);
  ASSERT_EQ(reg->Children.size(), 2);
  const CRegisterItem* a = reg->Children[0];
  const CRegisterItem* b = reg->Children[1];
  EXPECT_EQ(a->Access, REG_ACCESS_READ_WRITE);  // writeOnce is no access text: the register's stays
  EXPECT_EQ(a->ReadAction, RA_CLEAR);
  EXPECT_EQ(a->ModifiedWriteValues, MWV_ONE_TO_CLEAR);  // unknown: the register's stays
  EXPECT_EQ(b->Access, REG_ACCESS_READ_ONLY);
  EXPECT_EQ(b->ReadAction, RA_NONE);
  EXPECT_EQ(b->ModifiedWriteValues, MWV_ZERO_TO_SET);
  // Without a constraint: the 4-bit field allows every value.
  EXPECT_EQ(b->Constraint.maximum, ~0ull);

  const struct {
    const char* text;
    U8 writeAsRead, useEnum;
    U64 minimum, maximum;
  } constraints[] = {
      {"<register><size>16</size></register>", 0, 0, 0, 0xFFFF},
      {"<register><writeConstraint><range><minimum>0</minimum><maximum>3</maximum></range></writeConstraint>"
       "</register>",
       0, 0, 0, 3},
      {"<register><writeConstraint><writeAsRead>1</writeAsRead></writeConstraint></register>", 1, 0, 0,
       0xFFFFFFFF},
      // SVD writes its flags as true and false.
      {"<register><writeConstraint><writeAsRead>true</writeAsRead><useEnumeratedValues>TRUE"
       "</useEnumeratedValues></writeConstraint></register>",
       1, 1, 0, 0xFFFFFFFF},
      {"<register><writeConstraint><range><maximum>3</maximum></range></writeConstraint></register>", 0, 0, 0,
       0xFFFFFFFF},
  };
  for (const auto& c : constraints) {
    SCOPED_TRACE(c.text);
    const CRegisterItem* r = ReadRegister(c.text);
    EXPECT_EQ(r->Constraint.writeAsRead, c.writeAsRead);
    EXPECT_EQ(r->Constraint.useEnumeratedValues, c.useEnum);
    EXPECT_EQ(r->Constraint.minimum, c.minimum);
    EXPECT_EQ(r->Constraint.maximum, c.maximum);
  }
}

TEST_F(RegisterFiles, EnumeratedValuesAndDescriptions) {
  const CRegisterItem* f = ReadField(
      "<field><name>MODE  X</name><description>\n   first line\n\t  second   line\n  </description>"
      "<bitRange>[1:0]</bitRange><enumeratedValues>"
      "<enumeratedValue><name>OFF</name><description>Off</description><value>0</value></enumeratedValue>"
      "<enumeratedValue><name>ON</name><value>1</value></enumeratedValue>"
      "<enumeratedValue><name>OFF2</name><description>Really "
      "off</description><value>0</value></enumeratedValue>"
      "</enumeratedValues><enumeratedValues><enumeratedValue><name>LATE</name><value>3</value>"
      "</enumeratedValue></enumeratedValues></field>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name, QStringLiteral("MODE X"));
  EXPECT_EQ(f->Description, QStringLiteral("first line second line"));
  ASSERT_EQ(f->Values.size(), 2);
  EXPECT_EQ(f->Values.value(0).name, QStringLiteral("OFF2"));
  EXPECT_EQ(f->Values.value(0).description, QStringLiteral("Really off"));
  EXPECT_EQ(f->ValueTexts, (QVariantList{QStringLiteral("0 (Off)"), QStringLiteral("1 "),
                                         QStringLiteral("0 (Really off)")}));
}

// A field array keeps the field's width at each step, so writing one instance leaves its neighbours alone.
TEST_F(RegisterFiles, FieldArraysKeepTheirWidth) {
  const CRegisterItem* reg = ReadRegister(
      "<register><fields><field><name>EN%s</name><dim>4</dim><dimIncrement>2</dimIncrement>"
      "<bitOffset>0</bitOffset><bitWidth>1</bitWidth></field>"
      "<field><name>LAST%s</name><dim>3</dim><dimIncrement>30</dimIncrement><bitOffset>4</bitOffset>"
      "<bitWidth>4</bitWidth></field></fields></register>");
  ASSERT_EQ(reg->Children.size(), 7);
  for (int i = 0; i < 4; ++i) {
    const CRegisterItem* f = reg->Children[i];
    EXPECT_EQ(f->Name, QStringLiteral("EN%1").arg(i));
    EXPECT_EQ(f->Lsb, 2 * i);
    EXPECT_EQ(f->Width, 1);
    EXPECT_EQ(f->Mask, 1ull << (2 * i));
  }
  // The third instance would reach past bit 63: it has no bits.
  EXPECT_EQ(reg->Children[5]->Lsb, 34);
  EXPECT_EQ(reg->Children[6]->Width, 0);
  EXPECT_EQ(reg->Children[6]->Mask, 0u);
}

TEST_F(RegisterFiles, RegisterIndexesIdsAndSpan) {
  const struct {
    const char* elements;
    int count;
    std::vector<I32> numbers;
  } indexes[] = {
      {"<index>5</index><index2>6</index2>", 2, {5, 6}},
      // index and index1 both name slot 0: one number, not two.
      {"<index>5</index><index1>6</index1>", 1, {6}},
      {"<index>0x1FFFFFFFF</index>", 0, {0}},
      // A gap leaves the count before it, so no "none" slot goes to the probe.
      {"<index2>6</index2>", 0, {-1, 6}},
      {"<index>0xFFFFFFFF</index>", 0, {-1}},
  };
  for (const auto& c : indexes) {
    SCOPED_TRACE(c.elements);
    const CRegisterItem* r =
        ReadRegister((QByteArray("<register>") + c.elements + "</register>").constData());
    EXPECT_EQ(r->IndexCount, c.count);
    for (size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(r->Index[i], c.numbers[i]) << i;
  }
  EXPECT_EQ(ReadRegister("<register><id>mcycle</id><csrno>0xB00</csrno></register>")->IdText,
            QStringLiteral("mcycle"));
  EXPECT_EQ(ReadRegister("<register><csrno>0xB00</csrno></register>")->IdText, QStringLiteral("0xB00"));

  const CRegisterItem* span = ReadRegister(
      "<register><fields><field><name>A</name><bitRange>[3:0]</bitRange></field>"
      "<field><name>B</name><bitRange>[11:8]</bitRange></field></fields></register>");
  EXPECT_EQ(span->SpanLsb, 0);
  EXPECT_EQ(span->SpanWidth, 12);
  EXPECT_EQ(span->SpanMask, 0xFFFu);
  const CRegisterItem* plain = ReadRegister("<register><size>32</size></register>");
  EXPECT_EQ(plain->SpanWidth, 32);
  EXPECT_EQ(plain->SpanMask, 0xFFFFFFFFu);
}

// Register groups take only groups: a register of the group's name does not become a parent.
TEST_F(RegisterFiles, GroupNamesPlaceRegistersInGroups) {
  const QString path =
      WriteFile(QStringLiteral("cpu.xml"),
                "<cpu><groups><group><name>Core</name><registers>"
                "<register><name>STATUS</name><index>1</index></register>"
                "<register><name>SUB</name><groupName>Status</groupName><index>2</index></register>"
                "<register><name>SUB2</name><groupName>status</groupName><index>3</index></register>"
                "</registers></group></groups></cpu>");
  model->LoadRegisterFiles({path});
  const CRegisterItem* core = model->GetTableEntry(REG_KIND_GROUP, QStringLiteral("Core"));
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(ChildNames(core), (QStringList{"STATUS", "Status"}));
  EXPECT_TRUE(core->Children[0]->Children.isEmpty());
  EXPECT_EQ(ChildNames(core->Children[1]), (QStringList{"SUB", "SUB2"}));
  EXPECT_EQ(core->Children[1]->Kind, REG_KIND_NAMED_GROUP);
  const CRegisterItem* sub = model->FindRegister(QStringLiteral("SUB"), Qt::CaseSensitive);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(model->FindRegisterByKey(model->GetRegisterKey(sub)), sub);
}

// The tree of each file equals the Python reading of it.
TEST_F(RegisterFiles, TreesEqualTheIndependentReading) {
  const QStringList files = {
      kShipped + "cpu_cortex_m4f.xml", kShipped + "cpu_cortex_m0plus.xml", kShipped + "cpu_cortex_m33.xml",
      kShipped + "cpu_rv32.xml",       kShipped + "cortex_m_system.svd",   kFiles + "derived_order.svd",
      kFiles + "folders_sort.svd",     kFiles + "dim_clusters.svd",        kFiles + "cpu_groups.xml",
  };
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    CRegistersDataModel fresh(nullptr);
    fresh.LoadRegisterFiles({file});
    const QStringList expected = ReadLines(kFiles + "expected/" + QFileInfo(file).fileName() + ".dump");
    const QStringList ours = Dump(fresh);
    EXPECT_EQ(ours.join('\n').toStdString(), expected.join('\n').toStdString());
  }
  EXPECT_TRUE(g_console.isEmpty()) << g_console.join('\n').toStdString();
}

TEST_F(RegisterFiles, LoadingReadsOnlyWhatChanged) {
  const QString a = WriteFile(QStringLiteral("a.svd"),
                              "<device><size>16</size><resetValue>7</resetValue><peripherals><peripheral>"
                              "<name>PA</name><registers><register><name>RA</name></register></registers>"
                              "</peripheral></peripherals></device>");
  const QString b = WriteFile(QStringLiteral("b.svd"),
                              "<device><size>8</size><peripherals><peripheral><name>PB</name><registers>"
                              "<register><name>RB</name></register></registers></peripheral></peripherals>"
                              "</device>");
  int resets = 0;
  QObject::connect(model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
  model->LoadRegisterFiles({a});
  const CRegisterItem* pa = model->GetTableEntry(REG_KIND_PERIPHERAL, QStringLiteral("PA"));
  ASSERT_NE(pa, nullptr);
  model->LoadRegisterFiles({a, b});
  // A's items stay as they were; B's device element is not read: its sizes default from A's.
  EXPECT_EQ(model->GetTableEntry(REG_KIND_PERIPHERAL, QStringLiteral("PA")), pa);
  const CRegisterItem* rb = model->FindRegister(QStringLiteral("RB"), Qt::CaseSensitive);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->BitSize, 16u);
  EXPECT_EQ(rb->ResetValue, 7u);
  ASSERT_EQ(TopNames(), QStringList{"Peripherals"});
  EXPECT_EQ(ChildNames(model->GetTopLevelItems()[0]), (QStringList{"PA", "PB"}));

  // The same list again reads nothing, yet resets, relinks and reindexes.
  model->LoadRegisterFiles({a, b});
  EXPECT_EQ(model->GetTableEntry(REG_KIND_PERIPHERAL, QStringLiteral("PA")), pa);
  EXPECT_EQ(model->FindRegister(QStringLiteral("RB"), Qt::CaseSensitive), rb);
  EXPECT_EQ(resets, 3);

  // A file gone from the list rebuilds from the rest.
  model->LoadRegisterFiles({b});
  EXPECT_EQ(model->GetTableEntry(REG_KIND_PERIPHERAL, QStringLiteral("PA")), nullptr);
  EXPECT_EQ(ChildNames(model->GetTopLevelItems()[0]), QStringList{"PB"});
  EXPECT_EQ(model->FindRegister(QStringLiteral("RB"), Qt::CaseSensitive)->BitSize, 8u);
  EXPECT_EQ(model->GetFileList(), QStringList{b});
  EXPECT_TRUE(g_console.isEmpty()) << g_console.join('\n').toStdString();
}

TEST_F(RegisterFiles, RootsAndBadFiles) {
  QString logged;
  {
    const QString logPath = dir.path() + "/app.log";
    const QString oldLogFile = CmdLineParams.LogFile;
    CmdLineParams.LogFile = logPath;
    App_ResetPathCaches();
    ASSERT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath()), 1);
    model->LoadRegisterFiles({WriteFile(QStringLiteral("small.svd"), "<device/>")});  // 9 bytes
    Log_FlushAndCloseFile();
    CmdLineParams.LogFile = oldLogFile;
    App_ResetPathCaches();
    Log_ResetState();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    logged = QString::fromUtf8(log.readAll());
  }
  EXPECT_EQ(logged.count(QStringLiteral("not an SVD file: file size too small"), Qt::CaseInsensitive), 2)
      << logged.toStdString();
  EXPECT_TRUE(g_console.isEmpty());
  EXPECT_TRUE(model->GetTopLevelItems().isEmpty());

  const QString device = WriteFile(QStringLiteral("Device.svd"), "<Device><peripherals/></Device>");
  model->LoadRegisterFiles({device});
  ASSERT_EQ(g_console.size(), 2);
  for (const QString& line : g_console) EXPECT_TRUE(line.contains(device)) << line.toStdString();
  g_console.clear();
  const QString broken = WriteFile(QStringLiteral("broken.svd"), "<device><peripherals></device>");
  model->LoadRegisterFiles({broken});
  EXPECT_GE(g_console.filter(QStringLiteral("Unsupported root node tag")).size(), 2);
  EXPECT_TRUE(model->GetTopLevelItems().isEmpty());
  g_console.clear();

  for (const char* root : {"cpu", "CPU", "Cpu"}) {
    SCOPED_TRACE(root);
    CRegistersDataModel fresh(nullptr);
    const QString path = WriteFile(QStringLiteral("root.xml"),
                                   QByteArray("<") + root +
                                       "><groups><group><name>Core</name><registers>"
                                       "<register><name>R0</name><index>0</index></register></registers>"
                                       "</group></groups></" +
                                       root + ">");
    fresh.LoadRegisterFiles({path});
    EXPECT_NE(fresh.FindRegister(QStringLiteral("R0"), Qt::CaseSensitive), nullptr);
  }
  EXPECT_TRUE(g_console.isEmpty()) << g_console.join('\n').toStdString();

  // A device element holding a cpu element passes both readers: CPU first, then the peripherals.
  const QString both = WriteFile(QStringLiteral("both.svd"),
                                 "<device><cpu><groups/></cpu><peripherals><peripheral><name>P</name>"
                                 "</peripheral></peripherals></device>");
  model->LoadRegisterFiles({both});
  EXPECT_EQ(TopNames(), (QStringList{"CPU", "Peripherals"}));
  EXPECT_TRUE(model->GetTopLevelItems()[0]->Children.isEmpty());
}

// Arrays beyond the cap are cut with a warning instead of exhausting memory.
TEST_F(RegisterFiles, HostileDimIsCapped) {
  const QString path = WriteFile(
      QStringLiteral("huge.svd"),
      "<device><peripherals><peripheral><name>P</name><registers>"
      "<register><name>R%s</name><dim>4294967296</dim><dimIncrement>4</dimIncrement><dimIndex>0-2147483647"
      "</dimIndex></register>"
      "<cluster><dim>65536</dim><dimIncrement>4</dimIncrement><cluster><dim>65536</dim><dimIncrement>4"
      "</dimIncrement></cluster></cluster>"
      "</registers></peripheral></peripherals></device>");
  model->LoadRegisterFiles({path});
  const CRegisterItem* p = model->GetTableEntry(REG_KIND_PERIPHERAL, QStringLiteral("P"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<U64>(p->Children.size()), REG_MAX_DIM);
  EXPECT_EQ(p->Children[65535]->Name, QStringLiteral("R65535"));
  EXPECT_FALSE(g_console.filter(QStringLiteral("dim")).isEmpty());
  EXPECT_FALSE(g_console.filter(QStringLiteral("items")).isEmpty());
}

// Every item at or below the item.
void CollectItems(const CRegisterItem* item, QSet<const CRegisterItem*>* items) {
  items->insert(item);
  for (const CRegisterItem* child : item->Children) CollectItems(child, items);
}

// An array register that holds registers of its own, an array and a cluster array among them: what the
// tables and the look-ups find is in the tree under its own name, and reloading and freeing the model
// touch every item once.
TEST_F(RegisterFiles, ArrayRegisterHoldingArraysKeepsTheTablesOnTheTree) {
  const QString path = WriteFile(
      QStringLiteral("nested.svd"),
      "<device><peripherals><peripheral><name>P</name><registers>\n"
      "<register><name>A%s</name><dim>2</dim><dimIncrement>4</dimIncrement><registers>\n"
      "<register><name>B%s</name><dim>2</dim><dimIncrement>4</dimIncrement></register>\n"
      "<cluster><dim>2</dim><dimIncrement>4</dimIncrement><register><name>C</name></register></cluster>\n"
      "</registers></register>\n"
      "</registers></peripheral></peripherals></device>\n");
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    model->LoadRegisterFiles({path});
    QSet<const CRegisterItem*> tree;
    for (const CRegisterItem* top : model->GetTopLevelItems()) CollectItems(top, &tree);
    for (const char* name : {"A0", "A1", "B0", "B1", "C_0", "C_1"}) {
      const CRegisterItem* entry = model->GetTableEntry(REG_KIND_REGISTER, QLatin1String(name));
      // Only an item of the tree may be looked at: anything else is freed memory.
      ASSERT_TRUE(tree.contains(entry)) << name;
      EXPECT_EQ(entry->Name, QLatin1String(name));
      // A name that two instances share finds neither; one that is found is in the tree.
      const CRegisterItem* found = model->FindRegister(QLatin1String(name), Qt::CaseSensitive);
      if (!found) continue;
      ASSERT_TRUE(tree.contains(found)) << name;
      EXPECT_EQ(found->Name, QLatin1String(name));
    }
    EXPECT_TRUE(tree.contains(model->FindRegister(QStringLiteral("A0"), Qt::CaseSensitive)));
    // Each instance of A holds its own copies of the inner registers.
    const CRegisterItem* a1 = model->FindRegister(QStringLiteral("A1"), Qt::CaseSensitive);
    ASSERT_TRUE(tree.contains(a1));
    EXPECT_EQ(ChildNames(a1), (QStringList{"B0", "B1", "C_0", "C_1"}));
    EXPECT_EQ(a1->AddressOffset, 4u);
    // A file gone from the list frees everything it made.
    model->LoadRegisterFiles({});
    EXPECT_TRUE(model->GetTopLevelItems().isEmpty());
  }
}

// The per-file item budget counts every item a copy makes, grandchildren of an array included: a small
// file of nested arrays stops at the budget instead of growing without bound; a large file is not read.
TEST_F(RegisterFiles, FilesStayWithinTheirBudget) {
  const QString path = WriteFile(
      QStringLiteral("nested_dim.svd"),
      "<device><peripherals><peripheral><name>P</name><registers>"
      "<register><name>R%s</name><dim>65536</dim><dimIncrement>4</dimIncrement><registers>"
      "<register><name>S%s</name><dim>64</dim><dimIncrement>4</dimIncrement><fields><field><name>F</name>"
      "<bitRange>[0:0]</bitRange></field></fields></register>"
      "</registers></register>"
      "</registers></peripheral></peripherals></device>");
  model->LoadRegisterFiles({path});
  const CRegisterItem* p = model->GetTableEntry(REG_KIND_PERIPHERAL, QStringLiteral("P"));
  ASSERT_NE(p, nullptr);
  EXPECT_LE(CRegistersDataModel::CountItems(p), REG_MAX_ITEMS_PER_FILE);
  EXPECT_GT(CRegistersDataModel::CountItems(p), REG_MAX_ITEMS_PER_FILE / 2);
  EXPECT_FALSE(g_console.filter(QStringLiteral("items")).isEmpty());

  // A file above the size limit is not read at all; one at the limit is.
  g_console.clear();
  QByteArray text = "<device><peripherals><peripheral><name>Q</name></peripheral></peripherals></device>";
  text += QByteArray(static_cast<qsizetype>(REG_MAX_FILE_BYTES) - text.size(), ' ');
  CRegistersDataModel atLimit(nullptr);
  atLimit.LoadRegisterFiles({WriteFile(QStringLiteral("at_limit.svd"), text)});
  EXPECT_NE(atLimit.GetTableEntry(REG_KIND_PERIPHERAL, QStringLiteral("Q")), nullptr);
  const QString large = WriteFile(QStringLiteral("large.svd"), text + ' ');
  CRegistersDataModel aboveLimit(nullptr);
  aboveLimit.LoadRegisterFiles({large});
  EXPECT_TRUE(aboveLimit.GetTopLevelItems().isEmpty());
  EXPECT_EQ(g_console.filter(QStringLiteral("is larger than 16 MB: not read")).size(), 1)
      << g_console.join('\n').toStdString();
}

// The fuzz target's corpus and seeds, each run as the fuzz target runs an input: the inputs worth keeping
// (the hostile arrays and groups among them) stay checked in every build, with the sanitizers in theirs.
TEST_F(RegisterFiles, FuzzCorpusReplays) {
  int replayed = 0;
  for (const QString& folder :
       {QStringLiteral(CORVANE_SOURCE_DIR "/fuzz/corpus/register_files"), kShipped, kFiles}) {
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
      SCOPED_TRACE(file.filePath().toStdString());
      QFile f(file.filePath());
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      RegisterFiles_RunInput(f.readAll());
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 15);
}

// The Arm plug-in names the shipped file beside itself; read through it, the core registers have gdb's
// values at the first hit of clamp, and the CPU-mode group shows the plug-in's register group text.
TEST_F(RegisterFiles, CortexM4FileOnTheSimulatorEqualsGdb) {
  const QString path = CRegisterWindow::GetCpuRegisterFilePath(0x0E000001);  // the session's Cortex-M4
  ASSERT_TRUE(path.endsWith(QStringLiteral("/cpu_cortex_m4f.xml"))) << path.toStdString();
  ASSERT_TRUE(QFile::exists(path));
  QDir pluginDir = QFileInfo(path).dir();
  EXPECT_TRUE(pluginDir.exists(QStringLiteral("CorePluginARM.so")));

  const auto gdb = GdbRegisters();
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  model->LoadRegisterFiles({path});
  std::map<std::string, std::string> names = {{"sp", "SP"}, {"lr", "LR"}, {"pc", "PC"}, {"xpsr", "xPSR"}};
  for (int i = 0; i <= 12; ++i) names["r" + std::to_string(i)] = "R" + std::to_string(i);
  for (int i = 0; i < 4; ++i) names["s" + std::to_string(i)] = "S" + std::to_string(i);
  names["d0"] = "D0";
  for (const auto& [gdbName, ours] : names) {
    SCOPED_TRACE(ours);
    const CRegisterItem* reg = model->FindRegister(QString::fromStdString(ours), Qt::CaseSensitive);
    ASSERT_NE(reg, nullptr);
    // Keyed through the core's debugger register numbers.
    ASSERT_EQ(model->FindRegisterByKey(model->GetRegisterKey(reg)), reg);
    U64 value = 0;
    ASSERT_TRUE(model->ReadRegisterValue(reg, &value));
    EXPECT_EQ(value, gdb.at({0, gdbName}));
  }
  const CRegisterItem* core = model->GetTableEntry(REG_KIND_GROUP, QStringLiteral("Core"));
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->CpuMode);
  char groupName[64] = {};
  ASSERT_EQ(Core::GetPluginAPI().pfGetRegGroupName(0, groupName, sizeof groupName), 0);
  EXPECT_EQ(model->GetValueText(model->IndexOf(core, REG_COLUMN_VALUE), true), QString::fromUtf8(groupName));

  // The project's register files feed the shared model that expressions resolve register names with.
  CProject::Instance()->ClearSvdFiles();
  EXPECT_EQ(CRegisterWindow::ResolveRegisterSymbol(QStringLiteral("faultmask")).count, 0u);
  CProject::Instance()->AddSvdFile(path);
  CProject::Instance()->AddSvdFile(kFiles + "missing.svd");
  const ELF_SYM_LOC loc = CRegisterWindow::ResolveRegisterSymbol(QStringLiteral("faultmask"));
  CProject::Instance()->ClearSvdFiles();
  EXPECT_EQ(CRegistersDataModel::GetInstance()->GetFileList(), QStringList{path});
  ASSERT_EQ(loc.count, 1u);
  EXPECT_EQ(loc.pieces[0].reg, Core::GetDebuggerRegIndex(21));
  CRegisterWindow::UpdateRegisterModel();
  EXPECT_TRUE(CRegistersDataModel::GetInstance()->GetFileList().isEmpty());
}

namespace {

class RegisterFilesRv32 : public RegisterFiles {
 protected:
  static constexpr U32 kCoreId = 0x13000001;
  void OpenBoard() override { Open("rv32imac", "CVSIM-RV32", kCoreId); }
};

}  // namespace

// The RISC-V plug-in's file on the simulated RV32 board: x1 to x31 and pc equal gdb's on qemu (virt, the
// image as first flash bank) at the first hit of clamp; ABI names find the same registers.
TEST_F(RegisterFilesRv32, FileOnTheSimulatorEqualsGdb) {
  const QString path = CRegisterWindow::GetCpuRegisterFilePath(kCoreId);
  ASSERT_TRUE(path.endsWith(QStringLiteral("/cpu_rv32.xml"))) << path.toStdString();
  EXPECT_TRUE(QFileInfo(path).dir().exists(QStringLiteral("CorePluginRISCV.so")));
  const QStringList expected =
      ReadLines(QStringLiteral(CORVANE_SOURCE_DIR) + "/tests/ui_registers/expected/rv32_clamp_registers.txt")
          .filter(QRegularExpression(QStringLiteral("^[^#]")));
  ASSERT_EQ(expected.size(), 32);
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  model->LoadRegisterFiles({path});
  for (const QString& line : expected) {
    SCOPED_TRACE(line.toStdString());
    const QStringList parts = line.split(QLatin1Char(' '));
    const CRegisterItem* reg = model->FindRegister(parts[0], Qt::CaseSensitive);
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(model->FindRegisterByKey(model->GetRegisterKey(reg)), reg);
    U64 value = 0;
    ASSERT_TRUE(model->ReadRegisterValue(reg, &value));
    EXPECT_EQ(value, parts[1].toULongLong(nullptr, 16));
  }
  EXPECT_EQ(model->FindRegister(QStringLiteral("ra"), Qt::CaseSensitive),
            model->FindRegister(QStringLiteral("x1"), Qt::CaseSensitive));
  // The symbol store names registers through the shared model: name, then alias.
  CProject::Instance()->ClearSvdFiles();
  CProject::Instance()->AddSvdFile(path);
  const U32 x1 = model->GetRegisterKey(model->FindRegister(QStringLiteral("x1"), Qt::CaseSensitive));
  EXPECT_EQ(CRegisterWindow::GetRegisterNames(x1), (QStringList{QStringLiteral("x1"), QStringLiteral("ra")}));
  EXPECT_EQ(CRegisterWindow::GetRegisterNames(0xFFFFFFF0u), QStringList());
  CProject::Instance()->ClearSvdFiles();
  const CRegisterItem* mcycle = model->FindRegister(QStringLiteral("mcycle"), Qt::CaseSensitive);
  ASSERT_NE(mcycle, nullptr);
  EXPECT_TRUE(CRegistersDataModel::IsSystemRegister(mcycle));
}
