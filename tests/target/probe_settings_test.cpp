// The probe settings record: its XML text, the reader, every setter id and the capability flags.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstring>
#include <functional>
#include <string>

#include "fake_probe_device.h"
#include "platform/mcu/device_table.h"
#include "target/quorix_settings.h"

namespace {

// Converting the buffer to a string copies it, so the result outlives the local array. The status
// is checked with EXPECT because ASSERT macros return without a value and cannot stand in a
// function that returns one. After a failed write the caller still compares whatever text is in
// the buffer.
std::string Written(const QUORIX_SETTINGS& record) {
  char text[QUORIX_SETTINGS_TEXT_SIZE];
  EXPECT_EQ(WriteQuorixSettings(&record, text), 0);
  return text;
}

// Element names and texts in document order, read by Qt's own XML parser.
std::vector<std::pair<std::string, std::string>> Elements(const std::string& xml) {
  std::vector<std::pair<std::string, std::string>> out;
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    const std::string name = reader.name().toString().toStdString();
    out.push_back({name, ""});
  }
  // The loop also ends when the parser meets malformed XML, since atEnd() is true after an error.
  // Without this check a cut-off document would pass as a shorter list of names.
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  return out;
}

// Returns the decoded text of the first element with this name, at whatever depth it stands.
// Entities are already resolved here, so a test that cares about the raw characters has to search
// the XML itself.
std::string ElementText(const std::string& xml, const char* name) {
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String(name))
      return reader.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
  }
  // Differs from the empty string that an empty element such as <DeviceName/> gives, so an absent
  // element cannot pass for an empty one.
  return "<missing>";
}

int DeviceIndexOf(const char* name) { return McuDevice_FindByName(name); }

}  // namespace

// Pins the written text byte for byte, including tabs, line ends and the self-closing form of the
// empty device name. Numbers are written in hexadecimal with a 0x prefix, except the speed, which
// is decimal kHz: the default 4000000 Hz becomes 4000.
TEST(QuorixSettingsText, DefaultRecordWritesTheExactLayout) {
  const std::string expected =
      "<QuorixSettings>\n"
      "\t<HostInterface>\n"
      "\t\t<ConnectMode>0x1</ConnectMode>\n"
      "\t\t<USBSerialNo>0x0</USBSerialNo>\n"
      "\t\t<HostName>192.168.10.20</HostName>\n"
      "\t\t<UseSerialNo>0x0</UseSerialNo>\n"
      "\t</HostInterface>\n"
      "\t<TargetDevice>\n"
      "\t\t<CoreIndex>0x0</CoreIndex>\n"
      "\t\t<Endian>0x0</Endian>\n"
      "\t\t<DeviceName/>\n"
      "\t</TargetDevice>\n"
      "\t<TargetInterface>\n"
      "\t\t<TargetIF>0x0</TargetIF>\n"
      "\t\t<DRPre>0x0</DRPre>\n"
      "\t\t<IRPre>0x0</IRPre>\n"
      "\t\t<MultipleTargets>0x0</MultipleTargets>\n"
      "\t\t<Speed>4000</Speed>\n"
      "\t\t<UseAdaptive>0x0</UseAdaptive>\n"
      "\t\t<UseMaxSpeed>0x0</UseMaxSpeed>\n"
      "\t</TargetInterface>\n"
      "</QuorixSettings>\n"
      "\n";  // rapidxml ends a printed document with an empty line
  EXPECT_EQ(Written(QuorixSettingsDefault), expected);

  // The order is checked a second time through Qt's parser, which also shows that the expected
  // text is well-formed XML and not merely equal to what the writer prints.
  const std::vector<std::string> order = {
      "QuorixSettings", "HostInterface", "ConnectMode",     "USBSerialNo", "HostName",        "UseSerialNo",
      "TargetDevice",   "CoreIndex",     "Endian",          "DeviceName",  "TargetInterface", "TargetIF",
      "DRPre",          "IRPre",         "MultipleTargets", "Speed",       "UseAdaptive",     "UseMaxSpeed"};
  std::vector<std::string> names;
  for (const auto& e : Elements(expected)) names.push_back(e.first);
  EXPECT_EQ(names, order);
}

TEST(QuorixSettingsText, DefaultValues) {
  const QUORIX_SETTINGS& d = QuorixSettingsDefault;
  // -1 stands for no selected device. Selecting an empty or unknown device name gives the same
  // value.
  EXPECT_EQ(d.DeviceIndex, -1);
  EXPECT_EQ(d.CoreIndex, 0);
  EXPECT_EQ(d.ConnectMode, 1);
  EXPECT_EQ(d.TargetIF, 0);
  EXPECT_EQ(d.Speed, 4000000);
  EXPECT_EQ(d.Reserved13, 6);
  // All 64 bits set is the same pattern as I64(-1), the value a caller passes to the numeric
  // setter to get back to this state.
  EXPECT_EQ(d.KVXCtrlBlockAddr, ~0ull);
  EXPECT_EQ(d.SemihostBPAddr, ~0ull);
  EXPECT_EQ(d.NumKVXSearchRanges, 0);
  EXPECT_STREQ(d.DeviceName, "");
  EXPECT_STREQ(d.FlashLoader, "");
}

// Each case changes one field of a default record, writes it, and checks both the element's text
// and what the settings reader makes of it. The two checks are separate because some texts lose
// information: 12345678 Hz is written as 12345 and reads back as 12345 kHz, not as the original
// value.
TEST(QuorixSettingsText, FieldTextsAndRoundTrip) {
  struct Case {
    const char* what;
    std::function<void(QUORIX_SETTINGS&)> set;
    const char* element;
    const char* text;  // as Qt's parser reads it
    std::function<bool(const QUORIX_SETTINGS_TEXT&)> readBack;
  };
  // The words for special speeds go by the kHz value: 0xFFFF * 1000 Hz gives "Adaptive", while
  // plain 0xFFFF is taken as 65535 Hz and gives 65. Both "Automatic" and "Adaptive" read back as 0
  // kHz, so the speed element alone cannot tell them apart. A serial number of -1 is sign-extended
  // to 64 bits before printing, hence sixteen F digits, and casting the value read to I32 restores
  // it.
  const Case cases[] = {
      {"speed in kHz", [](QUORIX_SETTINGS& s) { s.Speed = 4000000; }, "Speed", "4000",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.SpeedKHz * 1000 == 4000000; }},
      {"speed truncated to kHz", [](QUORIX_SETTINGS& s) { s.Speed = 12345678; }, "Speed", "12345",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.SpeedKHz == 12345; }},
      {"automatic speed", [](QUORIX_SETTINGS& s) { s.Speed = 0; }, "Speed", "Automatic",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.SpeedKHz == 0; }},
      {"adaptive stored in Hz", [](QUORIX_SETTINGS& s) { s.Speed = 0xFFFF; }, "Speed", "65",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.SpeedKHz == 65; }},
      {"adaptive in kHz", [](QUORIX_SETTINGS& s) { s.Speed = 0xFFFF * 1000; }, "Speed", "Adaptive",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.SpeedKHz == 0; }},
      {"negative speed", [](QUORIX_SETTINGS& s) { s.Speed = -5000; }, "Speed", "0",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.SpeedKHz == 0; }},
      {"serial -1", [](QUORIX_SETTINGS& s) { s.USBSerialNo = -1; }, "USBSerialNo", "0xFFFFFFFFFFFFFFFF",
       [](const QUORIX_SETTINGS_TEXT& t) { return static_cast<I32>(t.USBSerialNo) == -1; }},
      {"serial upper case hex", [](QUORIX_SETTINGS& s) { s.USBSerialNo = 600100200; }, "USBSerialNo",
       "0x23C4CD68", [](const QUORIX_SETTINGS_TEXT& t) { return t.USBSerialNo == 600100200; }},
      {"connect mode", [](QUORIX_SETTINGS& s) { s.ConnectMode = 2; }, "ConnectMode", "0x2",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.ConnectMode == 2; }},
      {"use serial", [](QUORIX_SETTINGS& s) { s.UseSerialNo = 1; }, "UseSerialNo", "0x1",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.UseSerialNo == 1; }},
      {"core index", [](QUORIX_SETTINGS& s) { s.CoreIndex = 3; }, "CoreIndex", "0x3",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.CoreIndex == 3; }},
      {"endian", [](QUORIX_SETTINGS& s) { s.Endian = 1; }, "Endian", "0x1",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.Endian == 1; }},
      {"target interface", [](QUORIX_SETTINGS& s) { s.TargetIF = 1; }, "TargetIF", "0x1",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.TargetIF == 1; }},
      {"DR pre", [](QUORIX_SETTINGS& s) { s.DRPre = 31; }, "DRPre", "0x1F",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.DRPre == 31; }},
      {"IR pre", [](QUORIX_SETTINGS& s) { s.IRPre = 4; }, "IRPre", "0x4",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.IRPre == 4; }},
      {"multiple targets", [](QUORIX_SETTINGS& s) { s.MultipleTargets = 1; }, "MultipleTargets", "0x1",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.MultipleTargets == 1; }},
      {"use adaptive", [](QUORIX_SETTINGS& s) { s.UseAdaptive = 1; }, "UseAdaptive", "0x1",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.UseAdaptive == 1; }},
      {"use max speed", [](QUORIX_SETTINGS& s) { s.UseMaxSpeed = 1; }, "UseMaxSpeed", "0x1",
       [](const QUORIX_SETTINGS_TEXT& t) { return t.UseMaxSpeed == 1; }},
      {"host name", [](QUORIX_SETTINGS& s) { strcpy(s.HostName, "probe.lab"); }, "HostName", "probe.lab",
       [](const QUORIX_SETTINGS_TEXT& t) {
         // Presence is reported apart from the text, because Configure leaves the old host name
         // alone when the element is missing.
         return t.HostNamePresent && std::string(t.HostName) == "probe.lab";
       }},
      {"device name", [](QUORIX_SETTINGS& s) { strcpy(s.DeviceName, "CVSIM-M4F"); }, "DeviceName",
       "CVSIM-M4F", [](const QUORIX_SETTINGS_TEXT& t) { return std::string(t.DeviceName) == "CVSIM-M4F"; }},
      {"device name with a blank", [](QUORIX_SETTINGS& s) { strcpy(s.DeviceName, "Two Words"); },
       "DeviceName", "\"Two Words\"",
       [](const QUORIX_SETTINGS_TEXT& t) { return std::string(t.DeviceName) == "Two Words"; }},
      {"already quoted", [](QUORIX_SETTINGS& s) { strcpy(s.DeviceName, "\"Two Words\""); }, "DeviceName",
       "\"Two Words\"",
       [](const QUORIX_SETTINGS_TEXT& t) { return std::string(t.DeviceName) == "Two Words"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one case's change from showing up in the next one's text.
    QUORIX_SETTINGS record = QuorixSettingsDefault;
    c.set(record);
    const std::string xml = Written(record);
    EXPECT_EQ(ElementText(xml, c.element), c.text);
    QUORIX_SETTINGS_TEXT t;
    EXPECT_EQ(ReadQuorixSettingsText(xml.c_str(), &t), 0);
    EXPECT_TRUE(c.readBack(t));
  }
}

// A device name with a blank is wrapped in quotes, and the reader strips them again. This test
// covers the raw form of those quotes and the length at which wrapping stops.
TEST(QuorixSettingsText, DeviceNameQuotesAreLiteralAndLongNamesStayUnquoted) {
  QUORIX_SETTINGS record = QuorixSettingsDefault;
  strcpy(record.DeviceName, "Two Words");
  // Searches the raw XML, since a parser would turn &quot; into the same character and hide the
  // difference.
  EXPECT_NE(Written(record).find("<DeviceName>\"Two Words\"</DeviceName>"), std::string::npos);

  // Quoting would reach 256 characters.
  std::string longName(253, 'x');
  // The blank is what asks for quoting. With 253 characters the two quotes make 255, which still
  // fits; one more character makes 254 + 2 = 256, and the name is then written as it is, uncut.
  longName[10] = ' ';
  strcpy(record.DeviceName, longName.c_str());
  EXPECT_EQ(ElementText(Written(record), "DeviceName"), "\"" + longName + "\"");
  longName += 'y';
  strcpy(record.DeviceName, longName.c_str());
  EXPECT_EQ(ElementText(Written(record), "DeviceName"), longName);
}

// The reader's fallback values are its own and differ from the default record: TargetIF is 1 here
// but 0 in QuorixSettingsDefault, and the speed is 0 instead of 4000 kHz. The return value is left
// unchecked because the inputs range from null to well-formed XML with an unusable number.
TEST(QuorixSettingsText, ReaderDefaultsForMissingOrBrokenText) {
  // The cast gives the null entry the same type as the string literals; a bare nullptr in the
  // braces would keep the loop's list type from being deduced.
  for (const char* text : {static_cast<const char*>(nullptr), "", "<QuorixSettings><HostInterface>",
                           "not xml at all", "<Other><Speed>x</Speed></Other>"}) {
    SCOPED_TRACE(text ? text : "(null)");
    QUORIX_SETTINGS_TEXT t;
    ReadQuorixSettingsText(text, &t);
    EXPECT_EQ(t.ConnectMode, 1u);
    EXPECT_EQ(t.TargetIF, 1u);
    EXPECT_EQ(t.SpeedKHz, 0u);
    EXPECT_EQ(t.USBSerialNo, 0u);
    EXPECT_FALSE(t.HostNamePresent);
    EXPECT_STREQ(t.DeviceName, "");
  }
  // Elements are found anywhere below the root; numbers in octal and decimal too.
  QUORIX_SETTINGS_TEXT t;
  // The root is named A, so the reader does not insist on its own root name. Number prefixes
  // follow C: 010 is octal and gives 8, and 12 is decimal.
  EXPECT_EQ(ReadQuorixSettingsText("<A><B><C><IRPre>010</IRPre></C></B><DRPre>12</DRPre></A>", &t), 0);
  EXPECT_EQ(t.IRPre, 8u);
  EXPECT_EQ(t.DRPre, 12u);
}

// ---- setters ----

class ProbeSettingsTest : public ProbeTest {
 protected:
  // Must be declared before s, because members are initialized in declaration order and s is bound
  // to this device's record.
  CFakeProbeDevice device;
  // Refers to the device's live record. Writing through it bypasses the setters, so it raises no
  // change event and leaves the device's settings text as it was.
  QUORIX_SETTINGS& s = *device.GetQuorixSettings();
};

// Checks for each numeric id that the value lands in its field, that linked fields follow, and
// that exactly one change event is raised.
TEST_F(ProbeSettingsTest, NumericSettersStoreAndNotify) {
  struct Case {
    DEV_CONFIG_PARAMS id;
    I64 value;
    std::function<bool(const QUORIX_SETTINGS&)> check;
  };
  // Values are converted before they are stored. 0x1FFFFFFFF keeps its low 32 bits and becomes
  // serial -1, and the range count is held within 0 to 50, so 60 becomes 50 and -3 becomes 0.
  // Speed and its two flags move together: speed 0 turns on UseMaxSpeed, 0xFFFF turns on
  // UseAdaptive, another speed clears both, and setting either flag to 1 puts the matching special
  // value into Speed.
  const Case cases[] = {
      {DCP_CORE_INDEX, 2, [](const QUORIX_SETTINGS& r) { return r.CoreIndex == 2; }},
      {DCP_USB_SERIAL_NO, 600100200, [](const QUORIX_SETTINGS& r) { return r.USBSerialNo == 600100200; }},
      {DCP_USB_SERIAL_NO, 0x1FFFFFFFFll, [](const QUORIX_SETTINGS& r) { return r.USBSerialNo == -1; }},
      {DCP_USE_SERIAL_NO, 1, [](const QUORIX_SETTINGS& r) { return r.UseSerialNo == 1; }},
      {DCP_CONNECT_MODE, 2, [](const QUORIX_SETTINGS& r) { return r.ConnectMode == 2; }},
      {DCP_TARGET_IF, 1, [](const QUORIX_SETTINGS& r) { return r.TargetIF == 1; }},
      {DCP_SPEED, 12000000,
       [](const QUORIX_SETTINGS& r) { return r.Speed == 12000000 && !r.UseMaxSpeed && !r.UseAdaptive; }},
      {DCP_SPEED, 0,
       [](const QUORIX_SETTINGS& r) { return r.Speed == 0 && r.UseMaxSpeed == 1 && !r.UseAdaptive; }},
      {DCP_SPEED, 0xFFFF,
       [](const QUORIX_SETTINGS& r) { return r.Speed == 0xFFFF && !r.UseMaxSpeed && r.UseAdaptive == 1; }},
      {DCP_USE_MAX_SPEED, 1, [](const QUORIX_SETTINGS& r) { return r.UseMaxSpeed == 1 && r.Speed == 0; }},
      {DCP_USE_MAX_SPEED, 0,
       [](const QUORIX_SETTINGS& r) { return r.UseMaxSpeed == 0 && r.Speed == 4000000; }},
      {DCP_USE_ADAPTIVE, 1, [](const QUORIX_SETTINGS& r) { return r.UseAdaptive == 1 && r.Speed == 0xFFFF; }},
      {DCP_USE_ADAPTIVE, 0,
       [](const QUORIX_SETTINGS& r) { return r.UseAdaptive == 0 && r.Speed == 4000000; }},
      {DCP_ENDIAN, 1, [](const QUORIX_SETTINGS& r) { return r.Endian == 1; }},
      {DCP_DR_PRE, 5, [](const QUORIX_SETTINGS& r) { return r.DRPre == 5; }},
      {DCP_IR_PRE, 7, [](const QUORIX_SETTINGS& r) { return r.IRPre == 7; }},
      {DCP_MULTIPLE_TARGETS, 1, [](const QUORIX_SETTINGS& r) { return r.MultipleTargets == 1; }},
      {DCP_RESERVED_13, 9, [](const QUORIX_SETTINGS& r) { return r.Reserved13 == 9; }},
      {DCP_KVX_CB_ADDR, 0x123456789ll,
       [](const QUORIX_SETTINGS& r) { return r.KVXCtrlBlockAddr == 0x123456789ull; }},
      {DCP_NUM_KVX_SEARCH_RANGES, 3, [](const QUORIX_SETTINGS& r) { return r.NumKVXSearchRanges == 3; }},
      {DCP_NUM_KVX_SEARCH_RANGES, 60, [](const QUORIX_SETTINGS& r) { return r.NumKVXSearchRanges == 50; }},
      {DCP_NUM_KVX_SEARCH_RANGES, -3, [](const QUORIX_SETTINGS& r) { return r.NumKVXSearchRanges == 0; }},
      {DCP_SUPPRESS_LOG, 1, [](const QUORIX_SETTINGS& r) { return r.SuppressLog == 1; }},
      {DCP_SEMIHOST_BP_ADDR, 0x100000000ll,
       [](const QUORIX_SETTINGS& r) { return r.SemihostBPAddr == 0x100000000ull; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
    // Assigning through the reference overwrites the device's own record, so no case depends on
    // the one before it.
    s = QuorixSettingsDefault;
    TakeEvents();
    EXPECT_EQ(device.SetConfigParam(c.id, c.value), 0);
    EXPECT_TRUE(c.check(s));
    const auto changes = EventsOfKind(TakeEvents(), DEVICE_EVENT_CONFIG_PARAM_CHANGED);
    // Stops here on a wrong count, because the next lines index the first event.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(static_cast<int>(changes[0].value1), static_cast<int>(c.id));
    // The event carries the value that was asked for, not the one stored: for a range count of 60
    // it reports 60 while the record holds 50. Both sides are cut to int, so for 64-bit addresses
    // only the low half is compared.
    EXPECT_EQ(static_cast<int>(changes[0].value2), static_cast<int>(c.value));
    // The settings text follows every numeric change.
    char expected[QUORIX_SETTINGS_TEXT_SIZE];
    WriteQuorixSettings(&s, expected);
    EXPECT_STREQ(device.GetQuorixSettingsText(), expected);
  }
}

// The numeric and the string overload must both refuse an id they do not know, returning -1 and
// leaving the record and its text untouched.
TEST_F(ProbeSettingsTest, UnknownIdsAreRefusedWithoutChange) {
  const std::string before = device.GetQuorixSettingsText();
  for (int id : {22, 24, -1, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(device.SetConfigParam(DEV_CONFIG_PARAMS(id), I64(5)), -1);
    EXPECT_EQ(device.SetConfigParam(DEV_CONFIG_PARAMS(id), "text"), -1);
    const auto events = TakeEvents();
    EXPECT_TRUE(EventsOfKind(events, DEVICE_EVENT_CONFIG_PARAM_CHANGED).empty());
    EXPECT_TRUE(
        HasLogLine(events, DEVICE_LOG_WARN, "Unknown configuration parameter with ID " + std::to_string(id)));
  }
  // Comparing the whole record also covers fields that no other check in this test looks at.
  EXPECT_EQ(memcmp(&s, &QuorixSettingsDefault, sizeof s), 0);
  EXPECT_EQ(device.GetQuorixSettingsText(), before);
}

TEST_F(ProbeSettingsTest, StringSettersCopyWithinTheirLimits) {
  struct Case {
    DEV_CONFIG_PARAMS id;
    const char* field;
    size_t limit;
  };
  // The field pointers lead into the live record, so they show each setter's result without
  // another lookup. The limit is the number of characters kept: a host name of 255 + 40 = 295
  // characters is stored as its first 255.
  const Case cases[] = {
      {DCP_HOST_NAME, s.HostName, 255},
      {DCP_SCRIPT_FILE, s.ScriptFile, 2047},
      {DCP_LOG_FILE, s.LogFile, 2047},
      {DCP_FLASH_LOADER, s.FlashLoader, 1023},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The log file setter has the library create the file at once, so it needs a path that can be
    // written. The other settings accept arbitrary text here, and the overlong case is left out
    // for the log file for the same reason.
    const std::string shortText = c.id == DCP_LOG_FILE ? dir.filePath("qrx.log").toStdString() : "value-1";
    EXPECT_EQ(device.SetConfigParam(c.id, shortText.c_str()), 0);
    EXPECT_EQ(std::string(c.field), shortText);
    // Taken after the short value is set, to be compared once the long value has been stored as
    // well.
    const std::string textBefore = device.GetQuorixSettingsText();
    auto changes = EventsOfKind(TakeEvents(), DEVICE_EVENT_CONFIG_PARAM_CHANGED);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(static_cast<int>(changes[0].value1), static_cast<int>(c.id));
    // A string change reports only its id. A listener has to fetch the new text from the record.
    EXPECT_EQ(changes[0].value2, 0u);
    if (c.id == DCP_LOG_FILE) {
      EXPECT_TRUE(QFile::exists(QString::fromStdString(shortText)));  // handed to the library at once
    }

    const std::string longText(c.limit + 40, 'a');
    if (c.id != DCP_LOG_FILE) {
      EXPECT_EQ(device.SetConfigParam(c.id, longText.c_str()), 0);
      EXPECT_EQ(std::string(c.field), longText.substr(0, c.limit));
      EXPECT_EQ(device.GetQuorixSettingsText(), textBefore);  // not rewritten for strings
    }
    TakeEvents();
  }
  // Runs while the temporary directory still exists; its destructor removes the folder holding
  // qrx.log when the test ends.
  QUORIXARM_SetLogFile(nullptr);

  EXPECT_EQ(device.SetConfigParam(DCP_HOST_NAME, static_cast<const char*>(nullptr)), -1);
  const auto events = TakeEvents();
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_WARN, "Invalid configuration parameter string value"));
  EXPECT_TRUE(EventsOfKind(events, DEVICE_EVENT_CONFIG_PARAM_CHANGED).empty());
}

// The lookup ignores case, and the record receives the name as the device table spells it. Setting
// a name also sets the device index, which is why one call raises two change events, first id 0
// and then id 19.
TEST_F(ProbeSettingsTest, DeviceNameSelectsTheDeviceIndex) {
  EXPECT_EQ(device.SetConfigParam(DCP_DEVICE_NAME, "cvsim-m33"), 0);
  EXPECT_EQ(s.DeviceIndex, DeviceIndexOf("CVSIM-M33"));
  EXPECT_STREQ(s.DeviceName, "CVSIM-M33");  // the database's spelling
  auto changes = EventsOfKind(TakeEvents(), DEVICE_EVENT_CONFIG_PARAM_CHANGED);
  ASSERT_EQ(changes.size(), 2u);  // the index, then the name
  EXPECT_EQ(changes[0].value1, 0u);
  EXPECT_EQ(static_cast<int>(changes[0].value2), DeviceIndexOf("CVSIM-M33"));
  EXPECT_EQ(changes[1].value1, 19u);

  EXPECT_EQ(device.SetConfigParam(DCP_DEVICE_NAME, ""), 0);
  EXPECT_EQ(s.DeviceIndex, -1);
  TakeEvents();

  // An unknown name still returns 0 and leaves no device selected. The caller learns of the
  // failure through the error line in the log, not through the result.
  EXPECT_EQ(device.SetConfigParam(DCP_DEVICE_NAME, "NoSuchChip"), 0);
  EXPECT_EQ(s.DeviceIndex, -1);
  char expected[256];
  // Builds the expected line from the message table, as entry 89 with the name filled in. The last
  // check then pins its wording, so a changed table entry cannot slip through by changing both
  // sides alike.
  Msg_Format(89, expected, sizeof expected, "NoSuchChip");
  EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_ERROR, expected)) << expected;
  EXPECT_STREQ(expected, "Target device NoSuchChip is unknown.");
}

// Some settings act beyond the record: the endian setting switches both data and instruction
// order, and the semihosting address can place a breakpoint.
TEST_F(ProbeSettingsTest, EndianAndSemihostingAddressSideEffects) {
  EXPECT_EQ(device.SetConfigParam(DCP_ENDIAN, I64(1)), 0);
  EXPECT_EQ(device.GetDataEndianess(), ENDIAN_BIG);
  EXPECT_EQ(device.GetInstEndianess(), ENDIAN_BIG);
  auto order = EventsOfKind(TakeEvents(), DEVICE_EVENT_ENDIANESS_CHANGED);
  ASSERT_EQ(order.size(), 1u);
  // The event holds the orders from before the change, so both values are 0 although the device is
  // big endian by now.
  EXPECT_EQ(order[0].value1, 0u);  // previous orders
  EXPECT_EQ(order[0].value2, 0u);

  // The fake's run state decides what happens. While the target runs, setting the address adds a
  // hidden breakpoint there at once.
  device.halted = false;
  EXPECT_EQ(device.SetConfigParam(DCP_SEMIHOST_BP_ADDR, I64(0x20001000)), 0);
  ASSERT_EQ(device.breakpoints.size(), 1u);
  EXPECT_EQ(device.breakpoints[0].address, 0x20001000u);
  EXPECT_EQ(device.breakpoints[0].state, BP_STATE_ON_HIDDEN);
  EXPECT_EQ(device.SetConfigParam(DCP_SEMIHOST_BP_ADDR, I64(-1)), 0);
  // With the target halted the new address is stored, yet the breakpoint list still has one entry
  // at the end.
  device.halted = true;
  EXPECT_EQ(device.SetConfigParam(DCP_SEMIHOST_BP_ADDR, I64(0x20002000)), 0);
  EXPECT_EQ(device.breakpoints.size(), 1u);
  EXPECT_EQ(s.SemihostBPAddr, 0x20002000u);
}

// Fills a record, writes it as text and configures a second device from it, checking the fields,
// the order in which the settings are applied, and the text that results.
TEST_F(ProbeSettingsTest, ConfigureAppliesInOrderAndRoundTrips) {
  s.ConnectMode = 2;
  s.USBSerialNo = 600100200;
  s.UseSerialNo = 1;
  s.CoreIndex = 1;
  s.TargetIF = 1;
  s.DRPre = 3;
  s.IRPre = 4;
  s.MultipleTargets = 1;
  s.Speed = 12000000;
  strcpy(s.HostName, "10.0.0.7");
  strcpy(s.DeviceName, "CVSIM-M0P");
  char text[QUORIX_SETTINGS_TEXT_SIZE];
  // The fields above were set directly, which does not refresh the device's own settings text, so
  // the text is written from the record here.
  ASSERT_EQ(WriteQuorixSettings(&s, text), 0);

  CFakeProbeDevice other;
  // Drops events raised so far, including any from creating the second device, so that the ids
  // collected below come from Configure.
  TakeEvents();
  EXPECT_EQ(other.Configure(text), 0);
  const QUORIX_SETTINGS& r = *other.GetQuorixSettings();
  EXPECT_EQ(r.ConnectMode, 2);
  EXPECT_EQ(r.USBSerialNo, 600100200);
  EXPECT_EQ(r.UseSerialNo, 1);
  EXPECT_EQ(r.CoreIndex, 1);
  EXPECT_EQ(r.TargetIF, 1);
  EXPECT_EQ(r.DRPre, 3);
  EXPECT_EQ(r.IRPre, 4);
  EXPECT_EQ(r.MultipleTargets, 1);
  EXPECT_EQ(r.Speed, 12000000);
  EXPECT_STREQ(r.HostName, "10.0.0.7");
  EXPECT_STREQ(r.DeviceName, "CVSIM-M0P");
  // The index is not part of the text. It is found again from the device name.
  EXPECT_EQ(r.DeviceIndex, DeviceIndexOf("CVSIM-M0P"));

  std::vector<int> ids;
  for (const TestEvent& e : EventsOfKind(TakeEvents(), DEVICE_EVENT_CONFIG_PARAM_CHANGED))
    ids.push_back(static_cast<int>(e.value1));
  // Ids in the order Configure applies them. Id 0 appears twice: once for itself and once just
  // before 19, because setting the device name reports the index first. The speed, id 6, comes
  // before the ids 8 and 7, and the 12000000 Hz checked above must survive those later steps.
  const std::vector<int> expected = {4, 5, 2, 3, 0, 1, 9, 10, 11, 12, 6, 8, 7, 18, 0, 19};
  EXPECT_EQ(ids, expected);
  EXPECT_STREQ(other.GetQuorixSettingsText(), text);
}

// For 0xFFFF the text holds a speed of only 65, since 65535 Hz is cut to whole kHz. The exact
// value returns through the UseAdaptive element, whose setter puts 0xFFFF back into Speed, so that
// flag has to be applied after the speed.
TEST_F(ProbeSettingsTest, ConfigureRestoresAutomaticAndAdaptiveSpeed) {
  for (I64 speed : {I64(0), I64(0xFFFF)}) {
    SCOPED_TRACE(speed);
    CFakeProbeDevice writer;
    writer.SetConfigParam(DCP_SPEED, speed);
    CFakeProbeDevice reader;
    reader.Configure(writer.GetQuorixSettingsText());
    EXPECT_EQ(reader.GetQuorixSettings()->Speed, speed);
    EXPECT_EQ(reader.GetQuorixSettings()->UseAdaptive, speed == 0xFFFF);
  }
}

// Unreadable text is not an error: Configure returns 0 and applies the reader's fallback values,
// which overwrite what was set before. They are not those of the default record, as TargetIF 1 and
// speed 0 show.
TEST_F(ProbeSettingsTest, ConfigureOnEmptyOrBrokenTextAppliesDefaults) {
  for (const char* text : {"", "<QuorixSettings><Host", "garbage"}) {
    SCOPED_TRACE(text);
    // Values that differ from the fallbacks, so that a Configure that did nothing would fail the
    // checks below.
    s.TargetIF = 0;
    s.ConnectMode = 2;
    s.Speed = 5000000;
    strcpy(s.HostName, "keep.me");
    strcpy(s.DeviceName, "CVSIM-M4F");
    TakeEvents();
    EXPECT_EQ(device.Configure(text), 0);
    EXPECT_EQ(s.ConnectMode, 1);
    EXPECT_EQ(s.TargetIF, 1);
    EXPECT_EQ(s.DeviceIndex, -1);
    EXPECT_EQ(s.Speed, 0);
    EXPECT_STREQ(s.DeviceName, "");
    EXPECT_STREQ(s.HostName, "keep.me");  // a missing host name changes nothing
    // The same warning that a null string draws from the string setter.
    EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_WARN, "Invalid configuration parameter string value"));
  }
}

TEST_F(ProbeSettingsTest, KVXSearchRangesHoldFifty) {
  // Fills the list to its limit of 50. The ranges lie 0x1000 apart, so the last one, index 49,
  // starts at 0x20000000 + 0x31000 = 0x20031000. One more is refused with -1 and leaves the count
  // at 50.
  for (U64 i = 0; i < QUORIX_MAX_KVX_SEARCH_RANGES; ++i)
    ASSERT_EQ(device.AddKVXSearchRange(0x20000000 + i * 0x1000, 0x1000), 0);
  EXPECT_EQ(s.NumKVXSearchRanges, 50);
  EXPECT_EQ(s.KVXSearchRanges[49].start, 0x20000000u + 49 * 0x1000);
  TakeEvents();
  EXPECT_EQ(device.AddKVXSearchRange(0x30000000, 16), -1);
  EXPECT_EQ(s.NumKVXSearchRanges, 50);
  EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_WARN, "Could not add KVX search range. Buffer full."));
  device.ResetQuorixSettings();
  EXPECT_EQ(s.NumKVXSearchRanges, 0);
}

// The asynchronous setters put a job in the fake's list, where the test can inspect it. Empty and
// null strings are refused before a job is made, unlike the direct setter, which takes an empty
// device name as a way to deselect the device.
TEST_F(ProbeSettingsTest, AsyncSettersFillJobs) {
  EXPECT_EQ(device.SetConfigParamAsync(DCP_SPEED, I64(8000000)), 0);
  EXPECT_EQ(device.SetConfigParamStrAsync(DCP_DEVICE_NAME, "CVSIM-M4F"), 0);
  EXPECT_EQ(device.SetConfigParamStrAsync(DCP_DEVICE_NAME, ""), -1);
  EXPECT_EQ(device.SetConfigParamStrAsync(DCP_DEVICE_NAME, nullptr), -1);
  ASSERT_EQ(device.jobs.size(), 2u);
  EXPECT_EQ(device.jobs[0].type, JT_SET_CONFIG_PARAM);
  EXPECT_EQ(device.jobs[0].input1, 6u);
  EXPECT_EQ(device.jobs[0].input2, 8000000u);
  // A number travels in input2, so this job has no parameter buffer.
  EXPECT_EQ(device.jobs[0].param[0], nullptr);
  EXPECT_EQ(device.jobs[1].input1, 19u);
  ASSERT_NE(device.jobs[1].param[0], nullptr);
  // Nine characters and the terminator: the job carries the end of the string with it.
  EXPECT_EQ(device.jobs[1].paramSize[0], 10u);
  EXPECT_STREQ(reinterpret_cast<const char*>(device.jobs[1].param[0]), "CVSIM-M4F");
  EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_WARN, "Invalid configuration parameter string value"));
}

// A capability that has not been read counts as present, so features are not refused before a
// probe has been asked. An update without a connection must leave the flags that way.
TEST_F(ProbeSettingsTest, CapabilitiesCountAsAvailableUntilRead) {
  for (U32 f = 0; f < DEVICE_HW_CAP_COUNT; ++f) EXPECT_EQ(device.GetHWCapabilityFlag(f), 1) << f;
  EXPECT_TRUE(device.ReadSWOTraceCapability());
  EXPECT_TRUE(device.ReadStreamingTraceCapability());
  device.UpdateHWCapabilityFlags();  // not connected: nothing read
  for (U32 f = 0; f < DEVICE_HW_CAP_COUNT; ++f) EXPECT_EQ(device.GetHWCapabilityFlag(f), 1) << f;
}

TEST_F(ProbeSettingsTest, CapabilitiesReadFromTheProbe) {
  struct Case {
    const char* device;
    I32 serial;  // 0: the first USB probe
    I32 targetIF;
    U8 swo;
    U8 streaming;
    U8 power;
    const char* swoError;
  };
  // SWO needs three things at once: SWD as the target interface, a Cortex-M device and a probe
  // that supports it. Each of the last three rows breaks one of them and expects the matching
  // message. The final row picks another probe by serial number, which also lacks streaming and
  // power trace.
  const Case cases[] = {
      {"CVSIM-M4F", 0, QUORIXARM_TIF_SWD, 1, 1, 1, ""},
      {"CVSIM-M4F", 0, QUORIXARM_TIF_JTAG, 0, 1, 1, "SWO trace: target interface not set to SWD"},
      {"CVSIM-RV32", 0, QUORIXARM_TIF_JTAG, 0, 1, 1, "SWO trace: not a Cortex-M target device"},
      {"CVSIM-M0P", 600100200, QUORIXARM_TIF_SWD, 0, 0, 0, "Quorix emulator does not support SWO."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    CFakeProbeDevice d;
    // These settings must be in place before the connection, because the flags are read while
    // connecting.
    d.SetConfigParam(DCP_DEVICE_NAME, c.device);
    d.SetConfigParam(DCP_TARGET_IF, I64(c.targetIF));
    d.SetConfigParam(DCP_USE_SERIAL_NO, I64(c.serial != 0));
    d.SetConfigParam(DCP_USB_SERIAL_NO, I64(c.serial));
    TakeEvents();
    ASSERT_EQ(d.ConnectSimple(), 0);
    EXPECT_EQ(d.GetHWCapabilityFlag(DEVICE_HW_CAP_BMA), 1);  // the simulated probe reads memory natively
    EXPECT_EQ(d.GetHWCapabilityFlag(DEVICE_HW_CAP_SWO), c.swo);
    EXPECT_EQ(d.GetHWCapabilityFlag(DEVICE_HW_CAP_STREAMING_TRACE), c.streaming);
    EXPECT_EQ(d.GetHWCapabilityFlag(DEVICE_HW_CAP_POWER_TRACE), c.power);
    EXPECT_EQ(d.GetHWCapabilityFlag(DEVICE_HW_CAP_STRACE_ETM), 1);
    EXPECT_STREQ(d.GetErrorMsg(DEVICE_ERR_SWO), c.swoError);
    // An empty message means SWO is available, and then there is no log line to look for.
    if (*c.swoError) {
      EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_DEBUG, c.swoError));
    }
    // Selecting a device makes every capability available again until the next connection reads them.
    d.SetConfigParam(DCP_DEVICE_INDEX, I64(DeviceIndexOf(c.device)));
    EXPECT_EQ(d.GetHWCapabilityFlag(DEVICE_HW_CAP_SWO), 1);
    // Ends this row's connection before the next row creates a device and connects anew.
    d.Disconnect();
  }
}

// Each message kind has a slot that keeps its last text. Kinds outside the range, such as 3 and
// -1, are ignored when set, and reading kind 3 gives an empty string. Of an overlong message the
// first 2047 characters are kept.
TEST_F(ProbeSettingsTest, ErrorMessageSlots) {
  device.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "no trace");
  EXPECT_STREQ(device.GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), "no trace");
  device.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, nullptr);  // keeps the text
  EXPECT_STREQ(device.GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), "no trace");
  device.SetErrorMsg(DEVICE_ERR_MSGS(3), "ignored");
  device.SetErrorMsg(DEVICE_ERR_MSGS(-1), "ignored");
  EXPECT_STREQ(device.GetErrorMsg(DEVICE_ERR_MSGS(3)), "");
  const std::string longText(3000, 'e');
  device.SetErrorMsg(DEVICE_ERR_SWO, longText.c_str());
  EXPECT_EQ(std::string(device.GetErrorMsg(DEVICE_ERR_SWO)), longText.substr(0, 2047));
}
