// C type descriptor: declaration parsing, sizes against the fixtures' DWARF, and the cache's lifetime.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <map>

#include "debuginfo/elfw.h"
#include "debuginfo/type_desc.h"
#include "elf_test_support.h"
#include "foundation/text_utils.h"

namespace {

// A 32-bit core: ILP32 with 8-byte double and long double.
I32 Ilp32Query(U32, U32 baseType, CORE_CTYPE_INFO* info) {
  // The row index is the base type code, so row 5 (int) is {4, 1} and row 10 (unsigned long long)
  // is {8, 0}. Rows must stay in code order. Code 0, no base type, gets size 0.
  static const struct {
    U32 size;
    U8 isSigned;
  } kTypes[] = {{0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {4, 1}, {4, 0}, {4, 1}, {4, 0},
                {8, 1}, {8, 0}, {4, 1}, {8, 1}, {8, 1}, {1, 0}, {4, 0}, {4, 1}};
  // Seventeen rows cover codes 0 to 16. A higher code returns -1 and leaves info untouched.
  if (baseType >= sizeof(kTypes) / sizeof(kTypes[0])) return -1;
  info->ByteSize = kTypes[baseType].size;
  info->IsSigned = kTypes[baseType].isSigned;
  // The attribute differs for each code, so a test can tell which row answered: int, code 5, gives
  // 105.
  info->Attribute = static_cast<I32>(100 + baseType);
  return 0;
}

// The same core with a 2-byte int, to tell a cached descriptor from a fresh one.
I32 ShortIntQuery(U32 context, U32 baseType, CORE_CTYPE_INFO* info) {
  // The full answer comes first, then the size of int is overwritten, so sign and attribute stay
  // those of the other query. The result code is passed on unchanged.
  const I32 rc = Ilp32Query(context, baseType, info);
  if (baseType == C_BASE_TYPE_INT) info->ByteSize = 2;
  return rc;
}

// The query is a static hook shared by the whole program. It is installed before each test and
// cleared afterwards, so a test that swaps it does not affect the next one.
class TypeDescTest : public ::testing::Test {
 protected:
  void SetUp() override { Core::CTypeInfoQuery = Ilp32Query; }
  void TearDown() override { Core::CTypeInfoQuery = nullptr; }
};

// Qt's message handler is a plain function pointer with no user data, so the captured texts need a
// variable at namespace scope. The test that reads it must clear it first.
QStringList Warnings;
void CaptureWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) Warnings << text;
}

// One declaration and the descriptor expected from it. typeText keeps storage class, qualifiers
// and declarators in normalised spelling, typeName drops them, and bareName also drops a struct,
// union, enum or class keyword.
struct ParseCase {
  const char* text;
  U32 baseType;
  // Size of the whole declared type: a pointer counts 4 whatever it points to, and int[3][4]
  // counts 48. A struct, union or class named without a body has 0.
  U64 byteSize;
  const char* typeText;
  const char* typeName;
  const char* bareName;
  const char* storage;
  QStringList qualifiers;
  // Declarators in written order. An array dimension appears as a bare "[", its extent being kept
  // in ArrayInfo instead.
  QStringList declarators;
  // Numeric DWARF tag of the outermost type, so "enum color*" expects 15 for the pointer and not 4
  // for the enumeration.
  U32 dwarfTag;
};

TEST_F(TypeDescTest, ParsesDeclarationsIntoTheirFields) {
  // Several rows guard word boundaries: "struct constraint" must not yield a const qualifier,
  // "struct static_data*" must not yield a static storage class, and "struct point" must not be
  // taken for an int. The spellings of unsigned long long must all end at code 10 with one common
  // text.
  const ParseCase cases[] = {
      {"unsigned long long int",
       10,
       8,
       "unsigned long long",
       "unsigned long long",
       "unsigned long long",
       "",
       {},
       {},
       36},
      {"long long unsigned int",
       10,
       8,
       "unsigned long long",
       "unsigned long long",
       "unsigned long long",
       "",
       {},
       {},
       36},
      {"unsigned int", 6, 4, "unsigned int", "unsigned int", "unsigned int", "", {}, {}, 36},
      {"long ulong", 10, 8, "unsigned long long", "unsigned long long", "unsigned long long", "", {}, {}, 36},
      {"short unsigned int", 4, 2, "unsigned short", "unsigned short", "unsigned short", "", {}, {}, 36},
      {"signed char", 1, 1, "char", "char", "char", "", {}, {}, 36},
      {"long double", 13, 8, "long double", "long double", "long double", "", {}, {}, 36},
      {"double", 12, 8, "double", "double", "double", "", {}, {}, 36},
      {"_Bool", 14, 1, "_Bool", "_Bool", "_Bool", "", {}, {}, 36},
      {"const volatile int", 5, 4, "const volatile int", "int", "int", "", {"const", "volatile"}, {}, 36},
      {"volatile unsigned long int",
       8,
       4,
       "volatile unsigned long",
       "unsigned long",
       "unsigned long",
       "",
       {"volatile"},
       {},
       36},
      {"static const char*", 1, 4, "static const char*", "char", "char", "static", {"const"}, {"*"}, 15},
      {"extern unsigned short",
       4,
       2,
       "extern unsigned short",
       "unsigned short",
       "unsigned short",
       "extern",
       {},
       {},
       36},
      {"register long", 7, 4, "register long", "long", "long", "register", {}, {}, 36},
      {"unsigned char * const",
       2,
       4,
       "unsigned char * const",
       "unsigned char",
       "unsigned char",
       "",
       {"const"},
       {"*"},
       15},
      {"char**", 1, 4, "char**", "char", "char", "", {}, {"*", "*"}, 15},
      {"int&", 5, 0, "int&", "int", "int", "", {}, {"&"}, 16},
      {"int[3][4]", 5, 48, "int[3][4]", "int", "int", "", {}, {"[", "["}, 1},
      {"struct point", 0, 0, "struct point", "struct point", "point", "", {}, {}, 19},
      {"struct constraint", 0, 0, "struct constraint", "struct constraint", "constraint", "", {}, {}, 19},
      {"struct static_data*",
       0,
       4,
       "struct static_data*",
       "struct static_data",
       "static_data",
       "",
       {},
       {"*"},
       15},
      {"union u_t", 0, 0, "union u_t", "union u_t", "u_t", "", {}, {}, 23},
      {"enum color", 16, 4, "enum color", "enum color", "color", "", {}, {}, 4},
      {"enum color*", 16, 4, "enum color*", "enum color", "color", "", {}, {"*"}, 15},
      {"class Widget", 0, 0, "class Widget", "class Widget", "Widget", "", {}, {}, 2},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The context has bits set above the low 32, and TypeContext is expected to hold just the low
    // half, 0x77.
    const CTypeDesc d(0x1234500000077ull, QString::fromLatin1(c.text));
    EXPECT_EQ(d.BaseType, c.baseType);
    EXPECT_EQ(d.ByteSize, c.byteSize);
    EXPECT_EQ(d.TypeText, QLatin1String(c.typeText));
    EXPECT_EQ(d.TypeName, QLatin1String(c.typeName));
    EXPECT_EQ(d.BareTypeName, QLatin1String(c.bareName));
    EXPECT_EQ(d.StorageClass, QLatin1String(c.storage));
    EXPECT_EQ(d.Qualifiers, c.qualifiers);
    EXPECT_EQ(d.Declarators, c.declarators);
    EXPECT_EQ(d.GetDwarfTag(), c.dwarfTag);
    EXPECT_EQ(d.TypeContext, 0x77u);
  }
}

// A descriptor can be built from a declaration text or from a base type code. This compares what
// the two forms fill in from the query's answer.
TEST_F(TypeDescTest, BaseTypeAnswerCarriesSignAndAttribute) {
  const CTypeDesc i(0, QStringLiteral("signed int"));
  EXPECT_EQ(i.IsSigned, 1);
  EXPECT_EQ(i.TypeAttribute, 105);
  const CTypeDesc p(0, QStringLiteral("int*"));
  EXPECT_EQ(p.IsSigned, 0);  // a pointer's size comes without sign or attribute
  EXPECT_EQ(p.TypeAttribute, 0);

  // The int form parses no declaration. The names come from the code itself and BareTypeName stays
  // empty.
  const CTypeDesc code(7, static_cast<int>(C_BASE_TYPE_USHORT));
  EXPECT_EQ(code.TypeText, "unsigned short");
  EXPECT_EQ(code.TypeName, "unsigned short");
  EXPECT_EQ(code.ByteSize, 2u);
  EXPECT_EQ(code.IsSigned, 0);
  EXPECT_TRUE(code.BareTypeName.isEmpty());
  // The pointer code has no C spelling, so the text is empty while the size still comes from the
  // query.
  const CTypeDesc pointer(7, static_cast<int>(C_BASE_TYPE_POINTER));
  EXPECT_TRUE(pointer.TypeText.isEmpty());
  EXPECT_EQ(pointer.ByteSize, 4u);
}

// GetTargetType peels off one declarator, the outermost. For an array that is the first dimension:
// int[3][4] has 3 * 4 = 12 elements of 4 bytes, and its target int[4] has 16 bytes.
TEST_F(TypeDescTest, ArraysAndTargetTypes) {
  const CTypeDesc a(0, QStringLiteral("int[3][4]"));
  EXPECT_EQ(a.ArrayInfo.dimensionCount, 2u);
  EXPECT_EQ(a.ArrayInfo.dimensions[0], 3u);
  EXPECT_EQ(a.ArrayInfo.dimensions[1], 4u);
  EXPECT_EQ(a.ArrayInfo.elementCount, 12u);
  EXPECT_EQ(a.ArrayInfo.elementSize, 4u);
  EXPECT_EQ(a.ArrayInfo.totalSize, 48u);
  EXPECT_TRUE(a.IsArray());
  CTypeDesc row;
  a.GetTargetType(&row);
  EXPECT_EQ(row.TypeText, "int[4]");
  EXPECT_EQ(row.ArrayInfo.dimensionCount, 1u);
  EXPECT_EQ(row.ByteSize, 16u);

  const CTypeDesc pp(0, QStringLiteral("char**"));
  // The chain runs from char** to char* to char and then stops. A type without declarators has no
  // target, which shows as an empty text and size 0.
  CTypeDesc p, c, none;
  pp.GetTargetType(&p);
  EXPECT_EQ(p.Declarators, QStringList{"*"});
  EXPECT_TRUE(p.IsSinglePointer());
  EXPECT_FALSE(pp.IsSinglePointer());
  p.GetTargetType(&c);
  EXPECT_EQ(c.TypeText, "char");
  EXPECT_EQ(c.BaseType, 1u);
  c.GetTargetType(&none);
  EXPECT_TRUE(none.TypeText.isEmpty());
  EXPECT_EQ(none.ByteSize, 0u);

  const CTypeDesc r(0, QStringLiteral("long&"));
  CTypeDesc target;
  r.GetTargetType(&target);
  EXPECT_EQ(target.TypeText, "long");
  EXPECT_TRUE(r.IsReference());

  // Ten dimensions are the most an array may have.
  const CTypeDesc ten(0, QStringLiteral("char[1][2][1][2][1][2][1][2][1][3]"));
  // The extents multiply to 2 * 2 * 2 * 2 * 3 = 48 one-byte elements, the extents of 1 adding
  // nothing.
  EXPECT_EQ(ten.ArrayInfo.dimensionCount, 10u);
  EXPECT_EQ(ten.ByteSize, 48u);
}

// ParseArrayInfo reports a refusal through its return value and zeroed counts. The constructor has
// no return value, so there the refusal shows in the descriptor's fields.
TEST_F(TypeDescTest, ElevenDimensionsAreRefusedWithAWarning) {
  Warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CaptureWarnings);
  const QString text = QStringLiteral("int[1][2][3][4][5][6][7][8][9][10][11]");
  ELF_ARRAY_INFO info;
  EXPECT_EQ(CTypeDesc::ParseArrayInfo(text, 0, C_BASE_TYPE_INT, &info), -1);
  EXPECT_EQ(info.dimensionCount, 0u);
  // An element count past 64 bits is refused the same way.
  EXPECT_EQ(CTypeDesc::ParseArrayInfo("char[4294967295][4294967295][4294967295]", 0, C_BASE_TYPE_CHAR, &info),
            -1);
  EXPECT_EQ(info.elementCount, 0u);
  // Two such extents still fit: (2^32 - 1)^2 is 18446744065119617025, just below 2^64. The refused
  // case before it has a third factor, which takes the product to nearly 2^96.
  EXPECT_EQ(CTypeDesc::ParseArrayInfo("char[4294967295][4294967295]", 0, C_BASE_TYPE_CHAR, &info), 0);
  EXPECT_EQ(info.elementCount, 4294967295ull * 4294967295ull);
  const CTypeDesc d(0, text);
  // The old handler goes back before the remaining checks, because a failing ASSERT below returns
  // at once and would otherwise leave the capturing handler installed for later tests.
  qInstallMessageHandler(previous);
  EXPECT_EQ(d.ArrayInfo.dimensionCount, 0u);
  EXPECT_EQ(d.ArrayInfo.totalSize, 0u);
  EXPECT_EQ(d.ByteSize, 4u);  // a refused array takes the pointer size
  // Three refusals took place while messages were captured, yet exactly one warning may appear.
  // The ASSERT also keeps Warnings[0] from being read on an empty list.
  ASSERT_EQ(Warnings.size(), 1);
  EXPECT_TRUE(Warnings[0].contains("Error parsing array info: ")) << Warnings[0].toStdString();
  EXPECT_TRUE(Warnings[0].contains(text));
}

// A pointer is scalar whatever it points to, so float* counts as integer or pointer although float
// does not. An array is neither scalar nor integer, even with char elements, and a struct matches
// none of the predicates.
TEST_F(TypeDescTest, PredicatesFollowTheOutermostDeclarator) {
  struct {
    const char* text;
    bool scalar, pointer, array, isEnum, integerOrPointer;
  } cases[] = {
      {"int", true, false, false, false, true},
      {"float", true, false, false, false, false},
      {"double", true, false, false, false, false},
      {"long double", true, false, false, false, true},
      {"float*", true, true, false, false, true},
      // The first declarator written is the outermost one.
      {"int*[4]", true, true, false, false, true},
      {"enum mode", true, false, false, true, true},
      {"struct s", false, false, false, false, false},
      {"char[8]", false, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CTypeDesc d(0, QString::fromLatin1(c.text));
    EXPECT_EQ(d.IsScalar(), c.scalar);
    EXPECT_EQ(d.IsPointer(), c.pointer);
    EXPECT_EQ(d.IsArray(), c.array);
    EXPECT_EQ(d.IsEnum(), c.isEnum);
    EXPECT_EQ(d.IsIntegerOrPointer(), c.integerOrPointer);
  }
}

TEST_F(TypeDescTest, WithoutThePluginOnlyNamesRemain) {
  // SetUp has already installed the query, so the test has to remove it. What comes from the text
  // survives, code 4 and five elements, while sizes and sign stay 0 because nothing supplies an
  // element size.
  Core::CTypeInfoQuery = nullptr;
  const CTypeDesc d(0, QStringLiteral("unsigned short[5]  "));
  EXPECT_EQ(d.BaseType, 4u);
  EXPECT_EQ(d.ArrayInfo.elementCount, 5u);
  EXPECT_EQ(d.ArrayInfo.totalSize, 0u);
  EXPECT_EQ(d.ByteSize, 0u);
  EXPECT_EQ(d.IsSigned, 0);
}

// A short name is replaced only where it stands as a whole word, so "const uint*" changes and
// "printuint" does not. The underscore counts as part of a word, hence "my_double" is no base type
// and gives 0.
TEST_F(TypeDescTest, NormalisationAppliesOneRowOnWordBoundaries) {
  EXPECT_EQ(CTypeDesc::NormalizeBaseTypeSpelling("unsigned int"), "unsigned int");
  EXPECT_EQ(CTypeDesc::NormalizeBaseTypeSpelling("const uint*"), "const unsigned int*");
  EXPECT_EQ(CTypeDesc::NormalizeBaseTypeSpelling("printuint"), "printuint");
  EXPECT_EQ(CTypeDesc::NormalizeBaseTypeSpelling("struct point"), "struct point");
  EXPECT_EQ(CTypeDesc::StripDeclarators(" char [4] * "), "char");
  EXPECT_EQ(CTypeDesc::ParseBaseType("struct point"), 0u);
  EXPECT_EQ(CTypeDesc::ParseBaseType("  long long int "), 9u);
  EXPECT_EQ(CTypeDesc::ParseBaseType("my_double"), 0u);
}

// "Ab" and "BA" have the same djb2 hash; each text keeps its own descriptor.
TEST_F(TypeDescTest, EqualHashesDoNotShareADescriptor) {
  // After the common prefix the two differ by 65 * 33 + 98 and 66 * 33 + 65, both 2243. Without
  // equal hashes the rest of the test would prove nothing, so this is an ASSERT.
  ASSERT_EQ(Util_HashString("struct Ab"), Util_HashString("struct BA"));
  const CTypeDesc a(0, QStringLiteral("struct Ab"));
  const CTypeDesc b(0, QStringLiteral("struct BA"));
  EXPECT_EQ(a.BareTypeName, "Ab");
  EXPECT_EQ(b.BareTypeName, "BA");
  // Asking for the first text again, after the second has used the same hash, shows that neither
  // descriptor is returned in place of the other.
  const CTypeDesc again(0, QStringLiteral("struct Ab"));
  EXPECT_EQ(again.BareTypeName, "Ab");
}

// The order matters: fill the cache under the 4-byte int, swap the query, then change files. A
// size of 4 after the swap means a cached answer, and 2 means a fresh one.
TEST_F(TypeDescTest, CacheLivesAsLongAsOneProgramFile) {
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o0"))), 0);
  EXPECT_EQ(CTypeDesc(0, QStringLiteral("int")).ByteSize, 4u);
  EXPECT_EQ(CTypeDesc(0, static_cast<int>(C_BASE_TYPE_INT)).ByteSize, 4u);
  Core::CTypeInfoQuery = ShortIntQuery;
  EXPECT_EQ(CTypeDesc(0, QStringLiteral("int")).ByteSize, 4u);  // cached
  EXPECT_NE(CTypeDesc::LookupCache(C_BASE_TYPE_INT), nullptr);

  ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o2"))), 0);
  // Checked before any descriptor is built for the new file, since building one would fill the
  // cache again.
  EXPECT_EQ(CTypeDesc::LookupCache(C_BASE_TYPE_INT), nullptr);
  EXPECT_EQ(CTypeDesc(0, QStringLiteral("int")).ByteSize, 2u);
  EXPECT_EQ(CTypeDesc(0, static_cast<int>(C_BASE_TYPE_INT)).ByteSize, 2u);

  ELFW_Close();
  EXPECT_EQ(CTypeDesc::LookupCache(C_BASE_TYPE_INT), nullptr);
  const QString text = QStringLiteral("int");
  // A text entry is looked up by hash and by the text itself, a base type entry by its code alone.
  // Closing must have dropped both kinds.
  EXPECT_EQ(CTypeDesc::LookupCache(Util_HashString(text), &text), nullptr);
}

// ---- sizes against the DWARF of the fixtures --------------------------------------------------------

struct DIE_ENTRY {
  QString tag;
  // Attribute name to the text between its parentheses. String values keep their quotes.
  std::map<QString, QString> attrs;
  // Number of spaces before the tag in the dump. It is meaningful only in comparison with other
  // entries.
  int depth = 0;
};

// Flattens the dump into a list in which parents come before their children. A failed command
// gives an empty list, which the caller treats as a test failure.
std::vector<DIE_ENTRY> DumpDies(const std::string& file) {
  std::string out;
  std::vector<DIE_ENTRY> dies;
  if (!elftest::RunCommand("llvm-dwarfdump --debug-info '" + file + "' 2>/dev/null", &out)) return dies;
  static const QRegularExpression tagLine(QStringLiteral("^0x[0-9a-f]+:( *)(DW_TAG_\\w+)"));
  // The greedy match runs to the last parenthesis on the line, so a value that contains
  // parentheses stays whole.
  static const QRegularExpression attrLine(QStringLiteral("^\\s+(DW_AT_\\w+)\\s+\\((.*)\\)$"));
  for (const QString& line : QString::fromStdString(out).split(u'\n')) {
    const auto t = tagLine.match(line);
    if (t.hasMatch()) {
      dies.push_back({t.captured(2), {}, static_cast<int>(t.capturedLength(1))});
      continue;
    }
    const auto a = attrLine.match(line);
    // An attribute belongs to the entry pushed last. Attribute lines before the first entry are
    // dropped.
    if (a.hasMatch() && !dies.empty()) dies.back().attrs[a.captured(1)] = a.captured(2);
  }
  return dies;
}

// Base 0 accepts both 0x10 and 16. Text that is not a number gives 0.
U64 Number(const QString& text) { return text.toULongLong(nullptr, 0); }

QString TypeNameOf(const QString& typeAttr) {  // 0x00000081 "const char" -> const char
  const qsizetype q = typeAttr.indexOf(u'"');
  // The length leaves out the part before the name and both quotes: in the example q is 11 and the
  // size 23, so 10 characters remain. The closing quote must be the last character.
  return q < 0 ? QString() : typeAttr.mid(q + 1, typeAttr.size() - q - 2);
}

TEST_F(TypeDescTest, SizesAgreeWithTheFixturesDwarf) {
  if (!elftest::HaveTool("llvm-dwarfdump")) GTEST_SKIP() << "llvm-dwarfdump not installed";
  // The Arm fixtures, whose C ABI the query above answers for.
  for (const char* fixture : {"cm4_o0", "cm0p_dwarf4", "cr5_be", "cm4_cpp"}) {
    SCOPED_TRACE(fixture);
    const std::vector<DIE_ENTRY> dies = DumpDies(elftest::FixturePath(fixture));
    ASSERT_FALSE(dies.empty());
    // Filled as the walk goes on, so an array is checked only if its element's base type came
    // earlier in the dump.
    std::map<QString, U64> baseSizes;
    int bases = 0, pointers = 0, arrays = 0;
    for (size_t i = 0; i < dies.size(); ++i) {
      const DIE_ENTRY& die = dies[i];
      if (die.tag == u"DW_TAG_base_type" && die.attrs.count("DW_AT_name") &&
          die.attrs.count("DW_AT_byte_size")) {
        const QString name = TypeNameOf(QStringLiteral("x ") + die.attrs.at("DW_AT_name"));
        const U64 size = Number(die.attrs.at("DW_AT_byte_size"));
        baseSizes[name] = size;
        if (name.contains(QLatin1String("complex"))) continue;  // no C base type of the descriptor
        SCOPED_TRACE(name.toStdString());
        const CTypeDesc d(0, name);
        EXPECT_NE(d.BaseType, 0u);
        EXPECT_EQ(d.ByteSize, size);
        ++bases;
      } else if (die.tag == u"DW_TAG_pointer_type" && die.attrs.count("DW_AT_type") &&
                 die.attrs.count("DW_AT_byte_size")) {
        // The C text is rebuilt by putting a star after the pointee's name. Pointers without
        // DW_AT_type, such as void*, never get here.
        const QString text = TypeNameOf(die.attrs.at("DW_AT_type")) + QStringLiteral("*");
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(CTypeDesc(0, text).ByteSize, Number(die.attrs.at("DW_AT_byte_size")));
        ++pointers;
      } else if (die.tag == u"DW_TAG_array_type" && die.attrs.count("DW_AT_type")) {
        const QString element = TypeNameOf(die.attrs.at("DW_AT_type"));
        // Elements that are structs, typedefs or pointers are passed over, since the map has sizes
        // for base types only.
        if (!baseSizes.count(element)) continue;
        QString text = element;
        U64 count = 1;
        bool known = true;
        // Entries that follow with a greater depth are descendants of the array. The first one at
        // the same depth or less ends its subtree.
        for (size_t j = i + 1; j < dies.size() && dies[j].depth > die.depth; ++j) {
          if (dies[j].tag != u"DW_TAG_subrange_type") continue;
          U64 n;
          // DW_AT_count is the extent itself, while DW_AT_upper_bound is the last index: a bound
          // of 15 means 16 elements. With neither, the extent is unknown and the array is left out
          // below.
          if (dies[j].attrs.count("DW_AT_count"))
            n = Number(dies[j].attrs.at("DW_AT_count"));
          else if (dies[j].attrs.count("DW_AT_upper_bound"))
            n = Number(dies[j].attrs.at("DW_AT_upper_bound")) + 1;
          else
            known = false, n = 0;
          text += QStringLiteral("[%1]").arg(n);
          count *= n;
        }
        if (!known || count == 0) continue;
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(CTypeDesc(0, text).ByteSize, count * baseSizes[element]);
        ++arrays;
      }
    }
    // These minimums keep the test from passing when the filters above let nothing through.
    EXPECT_GT(bases, 5);
    EXPECT_GT(pointers, 0);
    EXPECT_GT(arrays, 0);
  }
}

}  // namespace
