// Value nodes beyond what gdb's tree shows: sub-arrays, pointer arithmetic children, root flags and
// context parents, copies, look-ups by member name and serial, enumerations, ELF-only symbols and
// typedefs, and the node cache's lifetime and laziness.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "debuginfo/dwarf_die.h"
#include "expr/expr_hash.h"
#include "expr/symbol.h"
#include "expr_test_support.h"

namespace {

using exprtest::StoreTest;

// Adds to the store fixture a way to get the node of a global by name, and readers for the first
// piece of a node's location. Tests that look at a program's variables call Open first, since Node
// searches what is open.
class ValueNodeTest : public StoreTest {
 protected:
  // A failed look-up is reported with EXPECT, because gtest's ASSERT macros can't be used in a
  // function that returns a value. The test then goes on with the node that handle 0 gives, which
  // is an empty one.
  CSymbol Node(const char* name) {
    CSymbol n;
    const ELF_SYM_HANDLE h = Global(QString::fromLatin1(name));
    EXPECT_NE(h, 0u) << name;
    n.SetFromSymbolHandle(h, ~0ull, 0, nullptr);
    return n;
  }
  // Gives -1 for a node without location pieces. Offsets can be negative themselves, as for the
  // element before a pointer's target, so check PieceKind as well where the difference matters.
  static I64 Offset(const CSymbol& n) {
    return n.GetLocation().count ? n.GetLocation().pieces[0].offset : -1;
  }
  // The kind tells what the offset is counted from: the parent's own location or the value the
  // parent holds.
  static U32 PieceKind(const CSymbol& n) {
    return n.GetLocation().count ? n.GetLocation().pieces[0].kind : 0;
  }
};

// The second argument of GetChild picks the view: true counts single elements across all
// dimensions, false steps through the first dimension only and gives sub-arrays.
TEST_F(ValueNodeTest, MultiDimensionalArraysGiveFlatElementsOrSubArrays) {
  Open("cm4_o0");
  CSymbol matrix = Node("matrix");  // uint16_t matrix[3][4]
  ASSERT_EQ(matrix.GetMemberCount(), 12u);

  // Flat index 5 is 1 * 4 + 1, hence [1][1], and 5 elements of 2 bytes put it at byte 10.
  CSymbol& flat = matrix.GetChild(5, true);
  EXPECT_EQ(flat.GetName(), "[1][1]");
  EXPECT_EQ(Offset(flat), 10);
  EXPECT_EQ(flat.GetExpression(), "matrix[1][1]");

  CSymbol rows = Node("matrix");
  // One row is 4 elements of 2 bytes, so row 1 has size 8 and starts 8 bytes into the matrix.
  CSymbol& row = rows.GetChild(1, false);
  EXPECT_EQ(row.GetName(), "[1]");
  EXPECT_EQ(row.GetTypeKind(), CSYMBOL_KIND_ARRAY);
  EXPECT_EQ(row.GetMemberCount(), 4u);
  EXPECT_EQ(row.GetSize(), 8u);
  EXPECT_EQ(PieceKind(row), ELF_LOC_PARENT_LOC_OFFSET);
  EXPECT_EQ(Offset(row), 8);
  // The offset is relative to the row: 2 * 2 = 4, although the cell lies 8 + 4 = 12 bytes into the
  // matrix. The expression, in contrast, is put together from all the parents.
  CSymbol& cell = row.GetChild(2, false);
  EXPECT_EQ(cell.GetName(), "[2]");
  EXPECT_EQ(Offset(cell), 4);
  EXPECT_EQ(cell.GetExpression(), "matrix[1][2]");
  // The next row is shaped after the first one built, and placed by its own index.
  CSymbol& last = rows.GetChild(2, false);
  EXPECT_EQ(last.GetMemberCount(), 4u);
  EXPECT_EQ(Offset(last), 16);
  // With three rows, index 3 is past the end and yields an invalid node, which can still be
  // called.
  EXPECT_TRUE(rows.GetChild(3, false).IsValid() == false);
}

// The child count of 1 is what a tree shows, not a limit on the index: a pointer can be stepped by
// any amount. The index is unsigned but read as a signed 32-bit step, so 0xFFFFFFFF is -1 and
// gives -1 * 44 = -44, while 2 gives 88.
TEST_F(ValueNodeTest, PointerChildrenFollowTheValueAtAnyIndex) {
  Open("cm4_o0");
  CSymbol p = Node("active_sensor");  // sensor_t*, sizeof(sensor_t) == 44
  ASSERT_EQ(p.GetChildCount(), 1u);
  const struct {
    U32 index;
    const char* name;
    I64 offset;
  } cases[] = {{0, "[0]", 0}, {2, "[2]", 88}, {0xFFFFFFFFu, "[-1]", -44}};
  for (const auto& c : cases) {
    CSymbol& t = p.GetChild(c.index, true);
    EXPECT_EQ(t.GetName(), c.name);
    // This kind adds the offset to the pointer's value. With ELF_LOC_PARENT_LOC_OFFSET the child
    // would be placed beside the pointer variable instead of at its target.
    EXPECT_EQ(PieceKind(t), ELF_LOC_PARENT_VALUE_OFFSET) << c.name;
    EXPECT_EQ(Offset(t), c.offset) << c.name;
    EXPECT_EQ(t.GetSize(), 44u);
  }
  EXPECT_EQ(p.GetChild(2, true).GetMember("next").GetExpression(), "(active_sensor)->next");
  // Past the count only pointers have children.
  CSymbol array = Node("history");
  // An array doesn't read the index as a signed step, so 0xFFFFFFFF is simply out of range here.
  EXPECT_FALSE(array.GetChild(16, true).IsValid());
  EXPECT_FALSE(array.GetChild(0xFFFFFFFFu, true).IsValid());
}

// Base classes and unnamed members are nodes of their own in the tree, so a found member's parent
// is such a node, but they must not appear in its C expression.
TEST_F(ValueNodeTest, MembersAreFoundThroughBaseClassesAndUnnamedMembers) {
  Open("cm4_cpp");
  CSymbol square = Node("g_square");
  CSymbol& name = square.GetMember("name_");  // two base classes up
  ASSERT_TRUE(name.IsValid());
  EXPECT_EQ(name.GetExpression(), "(g_square).name_");
  EXPECT_EQ(name.GetParent(false)->GetName(), "<inherited members>");
  // GetMember returns a node inside the tree of square, not a detached copy, so the root is the
  // very same object.
  EXPECT_EQ(name.GetRoot(), &square);
  EXPECT_FALSE(name.IsBehindPointer());
  // Only direct bases are counted: name_ comes from two levels up, yet the count is 1.
  EXPECT_EQ(square.GetBaseCount(), 1u);
  EXPECT_EQ(square.GetBaseClassesText().contains("Rect"), true);

  CSymbol variants = Node("g_variants");
  CSymbol& f = variants.GetChild(1, true).GetMember("f");
  ASSERT_TRUE(f.IsValid());
  // The unnamed union between g_variants[1] and f leaves no trace in the expression.
  EXPECT_EQ(f.GetExpression(), "(g_variants[1]).f");
  const CSymbol* unnamed = f.GetParent(false);
  EXPECT_EQ(unnamed->GetName(), "<<anonymous>_0>");
  EXPECT_EQ(unnamed->GetTypeKind(), CSYMBOL_KIND_UNION);

  EXPECT_FALSE(square.GetMember("no_such_member").IsValid());
  EXPECT_FALSE(square.GetMember(QString()).IsValid());
}

// Child 1 of the array is a pointer and child 0 of that is its target. The expression folds the
// target's [0] and the member access into "->".
TEST_F(ValueNodeTest, ShapesBehindPointersKnowIt) {
  Open("cm4_cpp");
  CSymbol shapes = Node("g_shapes");
  CSymbol& id = shapes.GetChild(1, true).GetChild(0, true).GetMember("id_");
  ASSERT_TRUE(id.IsValid());
  EXPECT_EQ(id.GetExpression(), "(g_shapes[1])->id_");
  EXPECT_TRUE(id.IsBehindPointer());
  EXPECT_EQ(id.GetRoot(), &shapes);
}

// A node's parent link can be cut off or replaced without touching the node it was copied from.
// GetParent(false) respects the root flag, GetParent(true) looks past it.
TEST_F(ValueNodeTest, RootFlagAndContextParentReplaceTheParentLink) {
  Open("cm4_o0");
  CSymbol sensors = Node("sensors");
  CSymbol& gain = sensors.GetChild(1, true).GetMember("gain");
  ASSERT_TRUE(gain.IsValid());
  CSymbol copy = gain;
  // A plain copy keeps its parent link, so its expression is still the full path until the flag is
  // set.
  EXPECT_EQ(copy.GetExpression(), "(sensors[1]).gain");
  copy.SetRootFlag();
  EXPECT_EQ(copy.GetParent(false), nullptr);
  EXPECT_NE(copy.GetParent(true), nullptr);
  EXPECT_EQ(copy.GetExpression(), "gain");
  EXPECT_EQ(copy.GetRoot(), &copy);

  // Gives a member a parent that it doesn't belong to by type; the expression follows the new
  // parent.
  CSymbol other = Node("status_flags");
  CSymbol member = gain;
  member.SetParent(other);
  ASSERT_NE(member.GetParent(false), nullptr);
  // Compared by serial rather than by address, as copies of a node share its serial.
  EXPECT_EQ(member.GetParent(false)->GetSerial(), other.GetSerial());
  EXPECT_EQ(member.GetExpression(), "(status_flags).gain");
  // The empty symbol as parent means no parent.
  member.SetParent(*CSymbol::GetEmptySymbol());
  EXPECT_EQ(member.GetParent(false), nullptr);
}

// A copy takes along the children built so far, under the same serials but as objects of its own.
// Their parent links must point to the copy, or they would dangle once the source is gone.
TEST_F(ValueNodeTest, CopiesCarryTheirChildrenReparented) {
  Open("cm4_o0");
  CSymbol history = Node("history");
  CSymbol& fifth = history.GetChild(5, true);
  const U32 serial = fifth.GetSerial();
  ASSERT_EQ(history.GetCachedChildCount(), 1);

  CSymbol copy(history);
  EXPECT_EQ(copy.GetSerial(), history.GetSerial());
  ASSERT_EQ(copy.GetCachedChildCount(), 1);
  const CSymbol* child = copy.GetCachedChild(5);
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child, &fifth);
  EXPECT_EQ(child->GetSerial(), serial);
  EXPECT_EQ(child->GetParent(false), &copy);
  EXPECT_EQ(&copy.FindBySerial(serial), child);
  EXPECT_FALSE(copy.FindBySerial(serial + 100000).IsValid());

  // Assigning a node's own child to it keeps a valid copy of the child.
  CSymbol node = Node("sensors");
  // Builds nodes below child 0 first, so that the assignment has a subtree to carry. Source and
  // destination overlap here: an assignment that dropped the old children before copying would
  // read a destroyed node.
  node.GetChild(0, true).GetMember("flags").GetMember("tail");
  node = node.GetChild(0, true);
  EXPECT_EQ(node.GetName(), "[0]");
  EXPECT_EQ(node.GetMember("flags").GetChild(4, true).GetName(), "tail");
}

TEST_F(ValueNodeTest, EnumerationsCarryTheirEnumeratorsAsGdbListsThem) {
  Open("cm4_o0");
  // gdb's "ptype fw_mode_t" of the same file.
  QFile file(QString::fromStdString(std::string(CORVANE_FIXTURE_DIR) + "/expected/cm4_o0.gdb.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("enum fw_mode \\{([^}]*)\\}")).match(text);
  ASSERT_TRUE(m.hasMatch());
  QMap<I64, QString> expected;
  // An item without " = " has the value after the previous one, so "A, B = 3, C" reads as 0, 3, 4.
  I64 next = 0;
  for (const QString& item : m.captured(1).split(QStringLiteral(", "))) {
    const QStringList parts = item.split(QStringLiteral(" = "));
    if (parts.size() == 2) next = parts[1].toLongLong();
    expected.insert(next++, parts[0]);
  }
  CSymbol mode = Node("current_mode");
  EXPECT_EQ(mode.GetTypeKind(), CSYMBOL_KIND_ENUM);
  EXPECT_EQ(mode.GetEnumNames(), expected);
  EXPECT_EQ(mode.GetValueType(), static_cast<int>(C_BASE_TYPE_ENUM));

  // An enumerator: the enumeration's type and size, its value as constant bytes.
  ELF_SYM_HANDLE enumeration = 0;
  // A name can match entries of several kinds, so the tag picks out the enumeration.
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(QStringLiteral("fw_mode"), false, false, true, false, true))
    if (ELFW_GetSymbolTag(h) == CSYMBOL_KIND_ENUM) enumeration = h;
  ASSERT_NE(enumeration, 0u);
  CSymbol calibrate;
  // Index 2 is the position in the enumeration, not the value, which is 3.
  calibrate.SetFromSymbolHandle(ELF_GetTypeMember(enumeration, 2), ~0ull, 0, nullptr);
  EXPECT_EQ(calibrate.GetName(), "MODE_CALIBRATE");
  EXPECT_EQ(calibrate.GetKind(), CSYMBOL_KIND_ENUMERATOR);
  EXPECT_EQ(calibrate.GetTypeKind(), CSYMBOL_KIND_ENUM);
  EXPECT_EQ(calibrate.GetTypeText(), "enum fw_mode");
  EXPECT_EQ(calibrate.GetSize(), mode.GetSize());
  EXPECT_TRUE(calibrate.IsConstant());
  // The constant is held in 8 bytes whatever the enumeration's size, low byte first.
  ASSERT_EQ(calibrate.GetConstValue().size(), 8);
  EXPECT_EQ(calibrate.GetConstValue()[0], 3);
}

TEST_F(ValueNodeTest, ElfSymbolsAndTypedefs) {
  Open("cm4_o0");
  // The same name gives two handles, the debugging entry and then the linker's symbol, which the
  // test relies on being last.
  const QList<ELF_SYM_HANDLE> both = ELFW_FindSymbolsByName("sensors", true, false, false, true, true);
  ASSERT_EQ(both.size(), 2);
  ASSERT_TRUE(ELF_IsElfSymbolHandle(both.last()));
  CSymbol elf;
  elf.SetFromSymbolHandle(both.last(), ~0ull, 0, nullptr);
  EXPECT_EQ(elf.GetKind(), CSYMBOL_KIND_ELF_SYMBOL);
  EXPECT_EQ(elf.GetTypeKind(), CSYMBOL_KIND_BASE_TYPE);
  // The linker's symbol carries no C type, so the node has a stand-by base type while its size is
  // still the symbol's: 3 sensors of 44 bytes are 132.
  EXPECT_EQ(elf.GetTypeText(), "unsigned int");
  EXPECT_EQ(elf.GetAddressClass(), 1u);
  EXPECT_EQ(elf.GetSize(), 132u);  // nm -S
  EXPECT_EQ(PieceKind(elf), ELF_LOC_ADDR);
  EXPECT_EQ(elf.GetLocation().pieces[0].address, 0x20000000u);

  ELF_SYM_HANDLE typedefHandle = 0;
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName("sensor_t", false, false, true, false, true))
    if (ELFW_GetSymbolTag(h) == CSYMBOL_KIND_TYPEDEF) typedefHandle = h;
  ASSERT_NE(typedefHandle, 0u);
  CSymbol type;
  type.SetFromSymbolHandle(typedefHandle, ~0ull, 0, nullptr);
  // The typedef is resolved on the way in: the node holds the structure's handle and tag name, not
  // those of the typedef.
  EXPECT_NE(type.GetHandle(), typedefHandle);
  EXPECT_EQ(type.GetKind(), CSYMBOL_KIND_STRUCT);
  EXPECT_EQ(type.GetName(), "sensor");
  EXPECT_EQ(type.GetMemberCount(), 8u);
}

TEST_F(ValueNodeTest, NodesFromTypesHaveChildrenOnlyWhereTheTypeGivesThem) {
  struct Case {
    const char* type;
    I32 kind;
    U32 children;
  };
  const Case cases[] = {{"int*", CSYMBOL_KIND_POINTER, 1},
                        {"int[10]", CSYMBOL_KIND_ARRAY, 10},
                        {"struct sensor", CSYMBOL_KIND_STRUCT, 0},
                        {"unsigned int", CSYMBOL_KIND_BASE_TYPE, 0}};
  for (const Case& c : cases) {
    CSymbol n;
    // Built from a type text with an empty location and without opening a program, so kind and
    // child count can come from the text alone. "struct sensor" therefore has its kind but no
    // members.
    n.SetFromType(QStringLiteral("v"), CTypeDesc(1, QString::fromLatin1(c.type)), ELF_SYM_LOC{});
    EXPECT_EQ(n.GetKind(), c.kind) << c.type;
    EXPECT_EQ(n.GetChildCount(), c.children) << c.type;
    EXPECT_EQ(n.GetCachedExpression(), "v") << c.type;
  }
}

TEST_F(ValueNodeTest, LargeArraysBuildOnlyTheChildrenAskedFor) {
  CSymbol big;
  big.SetFromType(QStringLiteral("big"), CTypeDesc(1, QStringLiteral("int[100000]")), ELF_SYM_LOC{});
  ASSERT_EQ(big.GetChildCount(), 100000u);
  // Read after the array node itself exists, so that the difference counts only what its children
  // cost.
  const U64 builds = CSymbol::GetBuildCount();
  // The three references are used after later children were built, so adding a child must not move
  // those already there. Elements are 4 bytes: 99999 * 4 = 399996.
  CSymbol& last = big.GetChild(99999, true);
  CSymbol& first = big.GetChild(0, true);
  CSymbol& middle = big.GetChild(50000, true);
  EXPECT_EQ(big.GetCachedChildCount(), 3);
  EXPECT_EQ(last.GetName(), "[99999]");
  EXPECT_EQ(Offset(last), 399996);
  EXPECT_EQ(Offset(middle), 200000);
  EXPECT_EQ(first.GetExpression(), "big[0]");
  // Only the first element comes from the type; its siblings are copies of it.
  EXPECT_LE(CSymbol::GetBuildCount() - builds, 1u);
}

// Counts builds to tell a cached node from a new one: two requests with equal arguments cost one
// build, but each node still gets its own serial.
TEST_F(ValueNodeTest, TheNodeCacheServesRepeatsAndEmptiesOnReload) {
  Open("cm4_o0");
  const ELF_SYM_HANDLE h = Global("status_flags");
  CSymbol a, b;
  const U64 before = CSymbol::GetBuildCount();
  a.SetFromSymbolHandle(h, ~0ull, 0, nullptr);
  b.SetFromSymbolHandle(h, ~0ull, 0, nullptr);
  EXPECT_EQ(CSymbol::GetBuildCount() - before, 1u);
  EXPECT_NE(a.GetSerial(), b.GetSerial());
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetTypeText(), b.GetTypeText());
  EXPECT_EQ(a.GetMemberCount(), b.GetMemberCount());
  // The key has to be made from the same four arguments that were given to SetFromSymbolHandle.
  EXPECT_NE(CSymbol::LookupCache(CSymbol::MakeHandleKey(h, ~0ull, 0, nullptr)), nullptr);
  EXPECT_GT(CSymbol::GetCacheSize(), 0u);

  ELFW_Close();
  Open("cm4_o0");
  // Checked before a node is requested from the reopened program, as the first request would fill
  // the cache again.
  EXPECT_EQ(CSymbol::GetCacheSize(), 0u);
  // The handle is looked up afresh, since one from before the close need not name anything now.
  const ELF_SYM_HANDLE again = Global("status_flags");
  CSymbol c;
  const U64 reloaded = CSymbol::GetBuildCount();
  c.SetFromSymbolHandle(again, ~0ull, 0, nullptr);
  EXPECT_EQ(CSymbol::GetBuildCount() - reloaded, 1u);
  EXPECT_EQ(c.GetMemberCount(), 5u);
}

TEST_F(ValueNodeTest, HandlesThatNameNothingGiveEmptyNodes) {
  Open("cm4_o0");
  const ELF_SYM_HANDLE valid = Global("sensors");
  // The last case below keeps the upper 32 bits of a real linker symbol's handle and replaces the
  // lower ones, so it looks like a valid handle but names no symbol.
  const ELF_SYM_HANDLE elf = ELFW_FindSymbolsByName("sensors", false, false, false, true, false).value(0);
  const ELF_SYM_HANDLE nothing[] = {0, ~0ull, ELF_HANDLE_MARKER | 0xFFFFFFFull,
                                    (elf & ~0xFFFFFFFFull) | 0xFFFFFFu};
  for (ELF_SYM_HANDLE h : nothing) {
    CSymbol n;
    n.SetFromSymbolHandle(h, ~0ull, 0, nullptr);
    EXPECT_FALSE(n.IsValid()) << std::hex << h;
    EXPECT_EQ(n.GetChildCount(), 0u);
  }
  ELFW_Close();
  // A handle that was good while the program was open must give an empty node after the close.
  CSymbol closed;
  closed.SetFromSymbolHandle(valid, ~0ull, 0, nullptr);
  EXPECT_FALSE(closed.IsValid());
}

// Keys must depend on each input and its place. Under a sum such as 31 * handle + second argument,
// (1, 31) and (2, 0) would both give 62 and share one cache entry.
TEST(ValueNodeKeys, AreFixedFunctionsOfTheirInputs) {
  // Texts hash with 64-bit FNV-1a (the published test vectors).
  EXPECT_EQ(Expr_HashText64(QString()), 0xcbf29ce484222325ull);
  EXPECT_EQ(Expr_HashText64(QStringLiteral("a")), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Expr_HashText64(QStringLiteral("foobar")), 0x85944171f73967e8ull);
  // The same key in every run (no per-process seed): these values must never change.
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_ADDR;
  loc.pieces[0].address = 0x20000000;
  CTypeDesc type;
  type.TypeText = QStringLiteral("int");
  EXPECT_EQ(CSymbol::MakeHandleKey(0xB230000000001234ull, ~0ull, 3, nullptr), 12492066156301115353ull);
  EXPECT_EQ(CSymbol::MakeTypeKey(QStringLiteral("x"), type, loc), 12694797716005928011ull);
  // Inputs that a linear combination would confuse give different keys.
  EXPECT_NE(CSymbol::MakeHandleKey(1, 31, 0, nullptr), CSymbol::MakeHandleKey(2, 0, 0, nullptr));
  // Differs from loc only in the address, so equal keys would let one variable's node be served
  // for another of the same name and type.
  ELF_SYM_LOC moved = loc;
  moved.pieces[0].address += 4;
  EXPECT_NE(CSymbol::MakeTypeKey(QStringLiteral("x"), type, loc),
            CSymbol::MakeTypeKey(QStringLiteral("x"), type, moved));
}

// The empty symbol is one shared object, and asking it for a child gives an invalid node again, so
// chained look-ups need no check at each step.
TEST(ValueNodeBasics, EmptyNodeAndSubscriptTexts) {
  CSymbol* empty = CSymbol::GetEmptySymbol();
  EXPECT_EQ(empty, CSymbol::GetEmptySymbol());
  EXPECT_FALSE(empty->IsValid());
  EXPECT_FALSE(empty->GetChild(0, true).IsValid());

  // Describes a [2][3] array. The last subscript runs fastest: index 4 is 1 * 3 + 1, hence [1][1],
  // and 5 is [1][2].
  CTypeDesc t;
  t.ArrayInfo.dimensionCount = 2;
  t.ArrayInfo.dimensions[0] = 2;
  t.ArrayInfo.dimensions[1] = 3;
  t.ArrayInfo.elementCount = 6;
  const struct {
    U64 index;
    const char* text;
  } cases[] = {{0, "[0][0]"}, {4, "[1][1]"}, {5, "[1][2]"}};
  for (const auto& c : cases) EXPECT_EQ(CSymbol::GetSubscriptText(t, c.index), c.text);
  // Without dimensions there is no subscript to write, whatever the index.
  EXPECT_EQ(CSymbol::GetSubscriptText(CTypeDesc(), 3), "");
}

}  // namespace
