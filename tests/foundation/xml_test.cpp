// The small memory-map reader and the rapidxml document: the accepted subset, rejections, large
// documents, and parse errors that are logged and never thrown.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml_print.hpp>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/xml_doc.h"
#include "foundation/xml_reader.h"

namespace {

// The source directory is compiled in, so the data is found whatever the working directory is. The
// macro must expand to a string literal, because it is joined with the rest at compile time.
const QString kDataDir = QStringLiteral(CORVANE_SOURCE_DIR "/tests/foundation/data");

// Releases a reader with its whole tree. The tree goes first because its root is read from the
// reader; after a failed parse that root is null.
struct ReaderDeleter {
  void operator()(XML_READER* r) const {
    if (r) {
      XmlReader_FreeTree(r->pRoot);
      Util_FreeMem(r);
    }
  }
};
using ReaderPtr = std::unique_ptr<XML_READER, ReaderDeleter>;

// Runs the element parser on text without a file. The result is a reader even when the text is
// refused, so callers look at pRoot and not at the pointer itself. The buffer is gone on return
// while the tests go on reading names and values, which works because the nodes hold their own
// text.
ReaderPtr ParseSmall(const std::string& text) {
  XML_READER* r = static_cast<XML_READER*>(Util_AllocOrWarn(sizeof(XML_READER)));
  r->pRoot = nullptr;
  r->NumLines = 0;
  std::vector<char> buf(text.begin(), text.end());
  // The parser is given no length, so the terminating zero marks the end of the text.
  buf.push_back(0);
  r->pRoot = XmlReader_ParseElements(r, buf.data());
  return ReaderPtr(r);
}

std::string Attr(const XML_NODE* n, const char* name) {
  for (const XML_ATTR* a = n->pFirstAttr; a; a = a->pNext) {
    if (strcmp(a->pName, name) == 0) {
      return a->pValue;
    }
  }
  return "<none>";
}

// Collects the direct children in document order by following the sibling chain. The pointers are
// borrowed from the tree and last as long as its ReaderPtr.
std::vector<const XML_NODE*> Children(const XML_NODE* n) {
  std::vector<const XML_NODE*> v;
  for (const XML_NODE* c = n->pFirstChild; c; c = c->pNextSibling) {
    v.push_back(c);
  }
  return v;
}

// Lines the log hands to the console window.
QStringList g_logLines;
// The sink is a plain function with no context argument, so the lines go to a global list; the
// second argument is ignored.
void CaptureSink(const QString& text, I32) { g_logLines << text; }

// Collects log lines for the lifetime of the object, starting from an empty list. The end of it
// removes the sink altogether instead of restoring an earlier one, so two captures must not
// overlap.
struct LogCapture {
  LogCapture() {
    g_logLines.clear();
    Log_SetConsoleSink(CaptureSink);
  }
  ~LogCapture() { Log_SetConsoleSink(nullptr); }
};

// Writes the file and returns its path. The QFile is closed when it goes out of scope, so the data
// is on disk before a caller opens the path. Using a name again replaces the old content, which
// the loops over bad documents rely on.
QString WriteTemp(const QTemporaryDir& dir, const char* name, const QByteArray& data) {
  QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  // An ASSERT would not compile here, as it returns without a value.
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  return path;
}

// A device description the size of a large vendor SVD file (several MB): peripherals, registers,
// fields, with the usual mix of hexadecimal and decimal numbers.
QByteArray MakeSvd(int peripherals, int registers, int fields) {
  QByteArray s;
  // A rough upper guess that saves repeated regrowth: 120 peripherals, 40 registers and 8 fields
  // reserve 4800 * 1740 + 1000 bytes, about 8.4 MB. A wrong guess costs time, not correctness.
  s.reserve(peripherals * registers * (fields * 180 + 300) + 1000);
  s += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  s += "<device schemaVersion=\"1.3\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  s += "  <vendor>Generic</vendor>\n  <name>BIGPART</name>\n  <width>32</width>\n  <size>0x20</size>\n";
  s += "  <!-- generated for tests -->\n  <peripherals>\n";
  for (int p = 0; p < peripherals; p++) {
    s += "    <peripheral>\n      <name>PERIPH" + QByteArray::number(p) + "</name>\n";
    // The entity is there for the check that the document translates it to a plain "&".
    s += "      <description>Peripheral &amp; friends " + QByteArray::number(p) + "</description>\n";
    // Base addresses are 0x400 apart, so peripheral 7 lies at 0x40001c00; the large test
    // recomputes the same formula.
    s += "      <baseAddress>0x" + QByteArray::number(0x40000000u + p * 0x400u, 16) + "</baseAddress>\n";
    s += "      <registers>\n";
    for (int r = 0; r < registers; r++) {
      s += "        <register>\n          <name>REG" + QByteArray::number(r) + "</name>\n";
      s += "          <addressOffset>0x" + QByteArray::number(r * 4, 16) + "</addressOffset>\n";
      s += "          <size>32</size>\n          <resetValue>0x00000000</resetValue>\n          <fields>\n";
      for (int f = 0; f < fields; f++) {
        // The CDATA section carries '<' and '>' unescaped, which must not be taken for tags.
        s += "            <field><name>F" + QByteArray::number(f) + "</name><description><![CDATA[Bit <" +
             QByteArray::number(f) + ">]]></description><bitOffset>" + QByteArray::number(f * 4) +
             "</bitOffset><bitWidth>4</bitWidth></field>\n";
      }
      s += "          </fields>\n        </register>\n";
    }
    s += "      </registers>\n    </peripheral>\n";
  }
  s += "  </peripherals>\n</device>\n";
  return s;
}

}  // namespace

TEST(XmlReader, ReadsMemoryMapFile) {
  QByteArray path = (kDataDir + "/memory_map.xml").toUtf8();
  ReaderPtr r(XmlReader_LoadFile(path.constData()));
  ASSERT_TRUE(r);
  // A reader without a root means the file was read but refused, so both pointers need a check.
  ASSERT_NE(r->pRoot, nullptr);
  const XML_NODE* root = r->pRoot;
  EXPECT_STREQ(root->pName, "MemoryMap");
  EXPECT_EQ(Attr(root, "Device"), "MK66FN2M0XXX18");
  EXPECT_EQ(root->pNextSibling, nullptr);
  auto segs = Children(root);
  ASSERT_EQ(segs.size(), 4u);
  const char* names[] = {"Flash", "CCM", "SRAM", "Peripherals"};
  for (size_t i = 0; i < segs.size(); i++) {
    EXPECT_STREQ(segs[i]->pName, "MemorySegment");
    EXPECT_EQ(segs[i]->NameLen, 13);
    EXPECT_EQ(Attr(segs[i], "Name"), names[i]);
    EXPECT_EQ(segs[i]->pParent, root);
    // The backward link must mirror the forward chain, with null at the first child.
    EXPECT_EQ(segs[i]->pPrevSibling, i ? segs[i - 1] : nullptr);
    EXPECT_EQ(segs[i]->pFirstChild, nullptr);
  }
  EXPECT_EQ(Attr(segs[2], "Start"), "0x20000000");
  EXPECT_EQ(Attr(segs[3], "Size"), "0x20000000");
  // Attribute list in document order, linked both ways.
  const XML_ATTR* a = segs[0]->pFirstAttr;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->pName, "Name");
  EXPECT_EQ(a->pPrev, nullptr);
  EXPECT_STREQ(a->pNext->pName, "Start");
  EXPECT_EQ(a->pNext->pPrev, a);
  EXPECT_EQ(r->NumLines, 10);  // every line end up to the last '>'
}

TEST(XmlReader, NestingAndEndTags) {
  // End tags are matched without regard to case: </GROUP> closes <Group> and </root> closes
  // <Root>.
  ReaderPtr r = ParseSmall(
      "<Root><Group id=\"1\"><Seg a=\"1\"/><Seg a=\"2\"/></GROUP>\n"
      "<Group id=\"2\"><Inner><Seg a=\"3\"/></Inner></Group></root>");
  ASSERT_NE(r->pRoot, nullptr);
  auto groups = Children(r->pRoot);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(Attr(groups[0], "id"), "1");
  EXPECT_EQ(Children(groups[0]).size(), 2u);
  EXPECT_EQ(Attr(Children(groups[0])[1], "a"), "2");
  const XML_NODE* inner = groups[1]->pFirstChild;
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(inner->pName, "Inner");
  EXPECT_EQ(Attr(inner->pFirstChild, "a"), "3");
  EXPECT_EQ(inner->pFirstChild->pParent, inner);
  // The single newline between the two groups is counted, although the second group is nested
  // differently from the first.
  EXPECT_EQ(r->NumLines, 1);
}

TEST(XmlReader, RejectsWhatTheSubsetLeavesOut) {
  // What the subset does not know is refused as a whole and not skipped, so one such construct
  // anywhere leaves no tree.
  const char* bad[] = {
      "<a><?pi x?><b/></a>",           // processing instruction
      "<a/><?xml version=\"1.0\"?>",   // a declaration after the root
      "<?xml version=\"1.0\"<a/>",     // an unterminated declaration
      "<a>text<b/></a>",               // text content
      "<a b='x'/>",                    // single quotes
      "<a b=x/>",                      // unquoted value
      "<a b/>",                        // no value
      "<a b=\"open/>",                 // unterminated value
      "<a></a>",                       // an element without children must be self-closing
      "<a><b/></c>",                   // end tag of another element
      "<!DOCTYPE a>\n<!-- c --><a/>",  // a comment right after the DOCTYPE
      "<a/>junk",
      "<>",
      "</a>",
      "<a/",
      "<a x=\"1\" ",
      "<a-b/>",
  };
  for (const char* text : bad) {
    ReaderPtr r = ParseSmall(text);
    EXPECT_EQ(r->pRoot, nullptr) << text;
  }
  // Blanks are accepted around the parts of a tag, even between '/' and '>', and comments may
  // stand before and after the root. A byte-order mark, a declaration and a DOCTYPE may precede it
  // in that order.
  const char* good[] = {
      "<a/>",
      "<!-- c --><a/>",
      "<!DOCTYPE a>\n<a/>",
      "  <A><b/></a >  ",
      "<a x=\"\"/>",
      "< a x = \"1\" / >",
      "<!-- one --> <!-- two --><a/><!-- after -->",
      "<?xml version=\"1.0\"?><a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a>\n<a><b/></a>",
  };
  for (const char* text : good) {
    ReaderPtr r = ParseSmall(text);
    EXPECT_NE(r->pRoot, nullptr) << text;
  }
}

TEST(XmlReader, LongTextsAreCutValuesKeptAsWritten) {
  std::string longValue(200, 'v');
  std::string longName(150, 'N');
  // Both texts exceed the 127 characters a node keeps. The excess must still be consumed,
  // otherwise the parser would not find the second attribute after the long value.
  ReaderPtr r = ParseSmall("<" + longName + " x=\"" + longValue + "\" amp=\"a&amp;b\"/>");
  ASSERT_NE(r->pRoot, nullptr);
  EXPECT_EQ(r->pRoot->NameLen, 127);
  EXPECT_EQ(std::string(r->pRoot->pName), longName.substr(0, 127));
  const XML_ATTR* x = r->pRoot->pFirstAttr;
  EXPECT_EQ(x->ValueLen, 127);
  EXPECT_EQ(std::string(x->pValue), longValue.substr(0, 127));
  // Entities stay as written in this reader, unlike in the rapidxml document, which translates
  // them.
  EXPECT_STREQ(x->pNext->pValue, "a&amp;b");
}

TEST(XmlReader, ParseAttributesLeavesCursorOnTheEnd) {
  // No file and no tree are needed here; the reader merely supplies the line counter.
  XML_READER reader{nullptr, 0};
  char text[] = " a=\"1\"\n b=\"2\" />";
  char* cursor = text;
  // The cursor is passed by address and moved along, so that the caller can go on with the end of
  // the tag.
  XML_ATTR* list = XmlReader_ParseAttributes(&reader, &cursor);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(*cursor, '/');
  EXPECT_STREQ(list->pNext->pValue, "2");
  EXPECT_EQ(reader.NumLines, 1);
  // This list was never attached to a node, so no tree frees it and the test has to.
  XmlReader_FreeAttributes(list);
  char bad[] = " a=\"1\" b >";
  cursor = bad;
  // One malformed attribute fails the whole list: "a" was well formed, yet nothing is handed back
  // for the caller to free.
  EXPECT_EQ(XmlReader_ParseAttributes(&reader, &cursor), nullptr);
  EXPECT_EQ(*cursor, '>');  // stopped where '=' was expected; the caller fails there
}

TEST(XmlReader, LoadFileFailures) {
  QTemporaryDir dir;
  // A file that is missing or empty, or a null path, gives no reader at all. That differs from a
  // syntax error below, where the reader is returned without a root so that its line count can be
  // reported.
  EXPECT_EQ(XmlReader_LoadFile(dir.filePath("missing.xml").toUtf8().constData()), nullptr);
  EXPECT_EQ(XmlReader_LoadFile(WriteTemp(dir, "empty.xml", "").toUtf8().constData()), nullptr);
  EXPECT_EQ(XmlReader_LoadFile(nullptr), nullptr);
  // The line count stops at the offending character: the unquoted value of line 4.
  ReaderPtr r(
      XmlReader_LoadFile(WriteTemp(dir, "bad.xml",
                                   "<?xml version=\"1.0\"?>\n<MemoryMap>\n  <MemorySegment a=\"1\"/>\n"
                                   "  <MemorySegment size=0x10/>\n</MemoryMap>\n")
                             .toUtf8()
                             .constData()));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pRoot, nullptr);
  // Three line ends lie before the bad value, so the line number for a message is this count plus
  // one.
  EXPECT_EQ(r->NumLines, 3);
}

// A memory map the size of a large device description; deep nesting and long sibling chains are
// parsed and freed without recursion.
TEST(XmlReader, LargeAndDeepDocuments) {
  QByteArray big = "<!DOCTYPE MemoryMap>\n<MemoryMap>\n";
  const int groups = 500, segs = 200;
  for (int g = 0; g < groups; g++) {
    big += "  <Group Name=\"G" + QByteArray::number(g) + "\">\n";
    for (int s = 0; s < segs; s++) {
      big += "    <MemorySegment Name=\"S" + QByteArray::number(s) + "\" Start=\"0x" +
             QByteArray::number(0x20000000u + s * 0x100u, 16) + "\" Size=\"0x100\" Access=\"RW\"/>\n";
    }
    big += "  </Group>\n";
  }
  big += "</MemoryMap>\n";
  // Makes sure the generator really produced a document of the intended size.
  ASSERT_GT(big.size(), 7 * 1000 * 1000);
  QTemporaryDir dir;
  ReaderPtr r(XmlReader_LoadFile(WriteTemp(dir, "big.xml", big).toUtf8().constData()));
  ASSERT_TRUE(r);
  ASSERT_NE(r->pRoot, nullptr);
  auto gs = Children(r->pRoot);
  ASSERT_EQ(gs.size(), (size_t)groups);
  EXPECT_EQ(Children(gs[groups - 1]).size(), (size_t)segs);
  // Segment 123 starts at 0x20000000 + 123 * 0x100, and 123 * 256 = 31488 is 0x7b00.
  EXPECT_EQ(Attr(Children(gs[321])[123], "Start"), "0x20007b00");
  // Each group takes 200 segment lines plus its own two tags; the DOCTYPE and the two root tags
  // add 3, which makes 101003.
  EXPECT_EQ(r->NumLines, groups * (segs + 2) + 3);

  const int depth = 200000;
  std::string deep;
  for (int i = 0; i < depth; i++) {
    deep += "<a>";
  }
  // The innermost element must be self-closing, as this reader refuses a start tag directly
  // followed by its end tag.
  deep += "<leaf/>";
  for (int i = 0; i < depth; i++) {
    deep += "</a>";
  }
  ReaderPtr d = ParseSmall(deep);
  ASSERT_NE(d->pRoot, nullptr);
  const XML_NODE* n = d->pRoot;
  int levels = 0;
  // The root is level 0, so reaching the leaf below 200000 nested elements takes exactly that many
  // steps.
  while (n->pFirstChild) {
    n = n->pFirstChild;
    levels++;
  }
  EXPECT_EQ(levels, depth);
  EXPECT_STREQ(n->pName, "leaf");
}

TEST(XmlDoc, ReadsMemoryMapFile) {
  CXmlDoc doc;
  ASSERT_EQ(doc.LoadFile(kDataDir + "/memory_map.xml"), 0);
  XML_DOC_NODE* root = doc.first_node("MemoryMap");
  ASSERT_NE(root, nullptr);
  std::vector<std::string> names;
  // Passing the name to next_sibling skips siblings of other names.
  for (XML_DOC_NODE* s = root->first_node("MemorySegment"); s; s = s->next_sibling("MemorySegment")) {
    names.push_back(s->first_attribute("Name")->value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Flash", "CCM", "SRAM", "Peripherals"}));
  EXPECT_STREQ(root->first_node("MemorySegment")->first_attribute("Start")->value(), "0x08000000");
}

TEST(XmlDoc, ReadsSvdSizedDocument) {
  const int peripherals = 120, registers = 40, fields = 8;
  QByteArray svd = MakeSvd(peripherals, registers, fields);
  ASSERT_GT(svd.size(), 5 * 1000 * 1000);
  QTemporaryDir dir;
  LogCapture log;
  CXmlDoc doc;
  ASSERT_EQ(doc.LoadFile(WriteTemp(dir, "big.svd", svd)), 0);
  // A successful load must not log anything.
  EXPECT_TRUE(g_logLines.isEmpty());
  XML_DOC_NODE* device = doc.first_node();
  ASSERT_NE(device, nullptr);  // the byte-order mark and the declaration are skipped
  EXPECT_STREQ(device->name(), "device");
  // The file says 0x20 here and plain 32 in the registers; the conversion handles both notations.
  EXPECT_EQ(Xml_NodeToU64(Xml_FindNode(device, "size"), 0), 32u);
  XML_DOC_NODE* periphs = Xml_FindNode(device, "peripherals");
  ASSERT_NE(periphs, nullptr);
  int count = 0, regCount = 0;
  for (XML_DOC_NODE* p = periphs->first_node("peripheral"); p; p = p->next_sibling("peripheral"), count++) {
    // The running count doubles as the peripheral's index, so this checks the order as well as the
    // value.
    EXPECT_EQ(Xml_NodeToU64(Xml_FindNode(p, "baseAddress"), 0), 0x40000000u + count * 0x400u);
    // The loop takes every child whatever its name, so the total of 4800 holds only if the
    // whitespace between registers makes no nodes.
    for (XML_DOC_NODE* r = Xml_FindNode(p, "registers")->first_node(); r; r = r->next_sibling()) {
      regCount++;
    }
  }
  EXPECT_EQ(count, peripherals);
  EXPECT_EQ(regCount, peripherals * registers);
  // Seven steps from the first peripheral lead to index 7.
  XML_DOC_NODE* p7 = periphs->first_node("peripheral")
                         ->next_sibling()
                         ->next_sibling()
                         ->next_sibling()
                         ->next_sibling()
                         ->next_sibling()
                         ->next_sibling()
                         ->next_sibling();
  EXPECT_STREQ(Xml_FindNode(p7, "description")->value(), "Peripheral & friends 7");  // entity translated
  // There is no direct child of this name, so the search goes down through registers, register and
  // fields, and finds field F0 of REG0.
  XML_DOC_NODE* field = Xml_FindNode(p7, "field");
  // CDATA is a child node of its own, so its text is read from that node and not from the element.
  XML_DOC_NODE* cdata = Xml_FindNode(field, "description")->first_node();
  ASSERT_NE(cdata, nullptr);
  EXPECT_EQ(cdata->type(), rapidxml::node_cdata);
  EXPECT_STREQ(cdata->value(), "Bit <0>");
  EXPECT_EQ(Xml_NodeToU64(Xml_FindNode(field, "bitWidth"), 0), 4u);
  // The direct child "name" of the peripheral, not the registers' and fields' names before it in depth.
  EXPECT_STREQ(Xml_FindNode(p7, "name")->value(), "PERIPH7");
}

TEST(XmlDoc, ParseErrorsAreLoggedWithPositionAndNeverThrown) {
  QTemporaryDir dir;
  // The position is a zero-based byte offset. In the first row "<root>" and the newline take 7
  // bytes, two blanks follow, and <item x="1" fills 9 to 19, so the unexpected "<" is at 20.
  struct Case {
    const char* text;
    const char* what;  // rapidxml's own text
    U32 position;
  } cases[] = {
      {"<root>\n  <item x=\"1\"</item>\n</root>\n", "expected >", 20},  // the "<" after the value
      {"<root><item>", "unexpected end of data", 12},
      {"text before", "expected <", 0},
      {"<root a=1/>", "expected ' or \"", 8},
  };
  for (const Case& c : cases) {
    QString path = WriteTemp(dir, "bad.xml", c.text);
    LogCapture log;
    CXmlDoc doc;
    EXPECT_EQ(doc.LoadFile(path), -1) << c.text;
    // Exactly one line per failure; the ASSERT also protects the access to element 0 that follows.
    ASSERT_EQ(g_logLines.size(), 1) << c.text;
    EXPECT_EQ(g_logLines[0].toStdString(), ("Error parsing xml document " + path + ": " + c.what +
                                            " at position " + QString::number(c.position))
                                               .toStdString());
    // A failed load leaves an empty document and not the part read before the error.
    EXPECT_EQ(doc.first_node(), nullptr);
    EXPECT_EQ(Xml_FindNode(&doc, "item"), nullptr);
    // The same text through Parse fails silently.
    g_logLines.clear();
    // The document that just failed is used again, so a failure must not spoil the next parse.
    EXPECT_EQ(doc.Parse(c.text, (int)strlen(c.text)), -1);
    EXPECT_TRUE(g_logLines.isEmpty());
    EXPECT_EQ(doc.first_node(), nullptr);
  }
  // A missing file is an empty document, not an error.
  LogCapture log;
  CXmlDoc doc;
  // The caller cannot tell a missing file from an empty document by the return value; both give 0
  // and no first node.
  EXPECT_EQ(doc.LoadFile(dir.filePath("missing.xml")), 0);
  EXPECT_EQ(doc.first_node(), nullptr);
  EXPECT_TRUE(g_logLines.isEmpty());
}

TEST(XmlDoc, DeepNestingIsAnErrorNotACrash) {
  // Builds a document of the given depth from start tags of exactly 10 bytes, on which the
  // expected error position below depends.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; i++) {
      s += "<a x=\"/>\">";  // a '/' before '>' inside a value does not close the element
    }
    for (int i = 0; i < depth; i++) {
      s += "</a>";
    }
    return s;
  };
  CXmlDoc doc;
  // The limit itself is still accepted; the first element beyond it is the error.
  std::string ok = nested(XML_DOC_MAX_DEPTH);
  EXPECT_EQ(doc.Parse(ok.data(), (int)ok.size()), 0);
  EXPECT_NE(Xml_FindNode(&doc, "a"), nullptr);
  QTemporaryDir dir;
  // rapidxml descends by recursion, one level per nested element, so a million levels must be
  // refused before they use up the stack.
  std::string deep = nested(1000000);
  QString path = WriteTemp(dir, "deep.xml", QByteArray::fromStdString(deep));
  LogCapture log;
  EXPECT_EQ(doc.LoadFile(path), -1);
  ASSERT_EQ(g_logLines.size(), 1);
  // The message has the form used for rapidxml's own errors. With 10 bytes per start tag,
  // XML_DOC_MAX_DEPTH * 10 is the offset of the first tag too many.
  EXPECT_EQ(g_logLines[0], "Error parsing xml document " + path +
                               ": elements nested too deeply at position " +
                               QString::number(XML_DOC_MAX_DEPTH * 10));
  EXPECT_EQ(doc.first_node(), nullptr);
}

TEST(XmlDoc, FindNodePrefersDirectChildren) {
  // Three nodes named x at different depths show which one the search prefers from each starting
  // point.
  const char text[] = "<top><r><a><x>deep</x></a><x>direct</x></r><s><x>later</x></s></top>";
  CXmlDoc doc;
  ASSERT_EQ(doc.Parse(text, sizeof(text) - 1), 0);
  XML_DOC_NODE* top = doc.first_node();
  XML_DOC_NODE* r = top->first_node();
  EXPECT_STREQ(Xml_FindNode(r, "x")->value(), "direct");
  // Below top, r's subtree is searched (direct children first) before s's.
  EXPECT_STREQ(Xml_FindNode(top, "x")->value(), "direct");
  // The search is confined to the subtree of the given node, so from here the deep x is the one
  // found.
  EXPECT_STREQ(Xml_FindNode(r->first_node("a"), "x")->value(), "deep");
  EXPECT_EQ(Xml_FindNode(r, "X"), nullptr);  // case-sensitive
  XML_DOC_NODE* none = nullptr;
  // A null node gives null, and the number conversion turns that into its default, so the two
  // calls can be nested without a check between them.
  EXPECT_EQ(Xml_FindNode(none, "x"), nullptr);
}

TEST(XmlDoc, NodeToU64) {
  // The default 7 stands for refused text; no row has 7 as its real value. A leading zero means
  // octal, so "017" is 15 and "08" is refused for its digit. Surrounding blanks are ignored, but
  // otherwise the whole text must be a number. The largest 64-bit value is accepted, and one more
  // is refused instead of wrapping to 0.
  struct Case {
    const char* text;
    U64 expected;
  } cases[] = {
      {"0x20", 32},
      {"017", 15},
      {"abc", 7},
      {"42", 42},
      {" \n 42\t", 42},
      {"0", 0},
      {"0X1F", 31},
      {"", 7},
      {"0x", 7},
      {"08", 7},
      {"-1", 7},
      {"12abc", 7},
      {"18446744073709551615", ~0ULL},
      {"18446744073709551616", 7},
      {"0xFFFFFFFFFFFFFFFF", ~0ULL},
      {"0x10000000000000000", 7},
  };
  for (const Case& c : cases) {
    std::string text = std::string("<v>") + c.text + "</v>";
    CXmlDoc doc;
    ASSERT_EQ(doc.Parse(text.data(), (int)text.size()), 0) << c.text;
    EXPECT_EQ(Xml_NodeToU64(doc.first_node(), 7), c.expected) << c.text;
  }
  XML_DOC_NODE* none = nullptr;
  // A missing node gives the default, too.
  EXPECT_EQ(Xml_NodeToU64(none, 99), 99u);
}

TEST(XmlDoc, NewElementsAreOwnedByTheDocument) {
  CXmlDoc doc;
  const char text[] = "<QuorixSettings><TargetInterface>SWD</TargetInterface></QuorixSettings>";
  ASSERT_EQ(doc.Parse(text, sizeof(text) - 1), 0);
  std::string name = "Speed", value = "4000";
  XML_DOC_NODE* speed = Xml_NewElement(doc, name.c_str(), value.c_str());
  ASSERT_NE(speed, nullptr);
  // The element takes its memory from the document but is not part of the tree until append_node
  // links it.
  EXPECT_EQ(speed->parent(), nullptr);
  name.assign("xxxxx");  // the document holds its own copies
  value.assign("yyyy");
  doc.first_node()->append_node(speed);
  // A null value makes an element without content, printed as <Empty/>.
  doc.first_node()->append_node(Xml_NewElement(doc, "Empty", nullptr));
  std::string printed;
  // Without indentation the output is one line that can be compared as a whole.
  rapidxml::print(std::back_inserter(printed), doc, rapidxml::print_no_indenting);
  EXPECT_EQ(
      printed,
      "<QuorixSettings><TargetInterface>SWD</TargetInterface><Speed>4000</Speed><Empty/></QuorixSettings>");
  EXPECT_EQ(Xml_NodeToU64(Xml_FindNode(&doc, "Speed"), 0), 4000u);
  // A new parse drops every node, including the created ones.
  const char other[] = "<Other/>";
  // From here on the pointer "speed" refers to released memory and must not be used.
  ASSERT_EQ(doc.Parse(other, sizeof(other) - 1), 0);
  EXPECT_EQ(Xml_FindNode(&doc, "Speed"), nullptr);
}

// Mutated documents through both readers: any outcome but a crash, an exception or a bad access.
TEST(XmlDoc, MutatedTextsAreHandled) {
  // A small document keeps the 4000 rounds quick while still holding entities, CDATA and a
  // declaration.
  QByteArray svd = MakeSvd(2, 3, 2);
  QFile mm(kDataDir + "/memory_map.xml");
  ASSERT_TRUE(mm.open(QIODevice::ReadOnly));
  QByteArray map = mm.readAll();
  // Mostly characters that mean something to an XML parser, so that replacements tend to hit the
  // syntax.
  const char alphabet[] = "<>/!?\"'=&;-[] \nax0";
  // The fixed seed gives the same edits in every run, so a failing round can be repeated.
  std::mt19937 rng(99);
  int parsed = 0;
  for (int iter = 0; iter < 4000; iter++) {
    QByteArray t = (iter % 2) ? svd : map;
    int edits = 1 + rng() % 6;
    for (int e = 0; e < edits; e++) {
      // Taken from the current size, because earlier edits may have shortened the text.
      int at = (int)(rng() % t.size());
      switch (rng() % 3) {
        case 0:
          // The array size includes the terminating zero, which the - 1 keeps out of the choice.
          t[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
          break;
        case 1:
          t.remove(at, 1 + rng() % 8);
          break;
        default:
          t.truncate(at);
          break;
      }
      // Truncating at 0 leaves nothing, and another edit would then compute a remainder by zero.
      if (t.isEmpty()) {
        break;
      }
    }
    CXmlDoc doc;
    parsed += doc.Parse(t.constData(), (int)t.size()) == 0;
    std::string copy = t.toStdString();
    ReaderPtr r = ParseSmall(copy);
    (void)r;
  }
  // Some mutated texts must still parse; otherwise the rounds would have exercised nothing but
  // early rejection.
  EXPECT_GT(parsed, 0);
}
