// Member lookup by name in the C and C++ fixtures: direct members, members of base classes two levels
// up and members of an anonymous union, with the index paths counted from llvm-dwarfdump's children.
#include <gtest/gtest.h>

#include "core/core.h"
#include "debuginfo/member_lookup.h"
#include "dwarf_test_support.h"

using namespace elftest;
using namespace dwarftest;

namespace {

class MemberFile : public ::testing::Test {
 protected:
  void Open(const std::string& name) {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::InstallCoreCallbacks();
    path_ = FixturePath(name);
    file_ = ELF_Open(path_.c_str(), 1);
    ASSERT_NE(file_, nullptr);
    ELF_SetCurrentFile(file_);
    if (!LoadDump(path_, &dump_)) GTEST_SKIP() << "llvm-dwarfdump not installed";
  }
  void TearDown() override {
    if (file_) ELF_Close(file_);
  }
  // The defining DIE of a structured type.
  const DumpDie* Type(const std::string& tag, const std::string& name) {
    for (const DumpDie& d : dump_.dies) {
      auto it = d.attrs.find("DW_AT_name");
      if (d.tag == tag && it != d.attrs.end() && it->second == "\"" + name + "\"" &&
          d.attrs.count("DW_AT_byte_size"))
        return &d;
    }
    return nullptr;
  }
  ELF_SYM_HANDLE Handle(const DumpDie* d) {
    return d ? ELF_MakeDieHandle(file_, ELF_LoadDie(file_, d->offset, true)) : 0;
  }
  // The children that count as members (members, enumerators, member functions; of the artificial ones only
  // data, a class's virtual table pointer).
  std::vector<const DumpDie*> Members(const DumpDie* type) {
    std::vector<const DumpDie*> out;
    for (const DumpDie& d : dump_.dies)
      if (d.parent == type->offset && (!d.attrs.count("DW_AT_artificial") || d.tag == "DW_TAG_member") &&
          (d.tag == "DW_TAG_member" || d.tag == "DW_TAG_enumerator" || d.tag == "DW_TAG_subprogram"))
        out.push_back(&d);
    return out;
  }
  U32 IndexOf(const DumpDie* type, const std::string& name) {
    std::vector<const DumpDie*> m = Members(type);
    for (U32 i = 0; i < m.size(); ++i) {
      auto it = m[i]->attrs.find("DW_AT_name");
      if (it != m[i]->attrs.end() && it->second == "\"" + name + "\"") return i;
    }
    return ~0u;
  }
  U32 UnnamedIndex(const DumpDie* type) {
    std::vector<const DumpDie*> m = Members(type);
    for (U32 i = 0; i < m.size(); ++i)
      if (!m[i]->attrs.count("DW_AT_name")) return i;
    return ~0u;
  }
  std::string path_;
  ELF_FILE* file_ = nullptr;
  Dump dump_;
};

TEST_F(MemberFile, ThroughBaseClassesAndAnonymousUnions) {
  Open("cm4_cpp");
  if (IsSkipped()) return;
  const DumpDie* shape = Type("DW_TAG_class_type", "Shape");
  const DumpDie* rect = Type("DW_TAG_class_type", "Rect");
  const DumpDie* square = Type("DW_TAG_class_type", "Square");
  const DumpDie* variant = Type("DW_TAG_structure_type", "Variant");
  ASSERT_TRUE(shape && rect && square && variant);
  const U32 squareMembers = static_cast<U32>(Members(square).size());
  const U32 rectMembers = static_cast<U32>(Members(rect).size());
  ASSERT_EQ(ELF_GetTypeMemberCount(Handle(square)), squareMembers);

  struct Case {
    const DumpDie* type;
    const char* name;
    std::vector<U32> path;
  };
  const DumpDie* anon = nullptr;
  for (const DumpDie& d : dump_.dies)
    if (d.parent == variant->offset && d.tag == "DW_TAG_union_type") anon = &d;
  ASSERT_NE(anon, nullptr);
  const Case cases[] = {
      {square, "id_", {squareMembers, rectMembers, IndexOf(shape, "id_")}},
      {square, "width_", {squareMembers, IndexOf(rect, "width_")}},
      // Present in Rect and in its base Shape: the direct member wins.
      {rect, "area", {IndexOf(rect, "area")}},
      {variant, "f", {UnnamedIndex(variant), IndexOf(anon, "f")}},
      {variant, "kind", {IndexOf(variant, "kind")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    U32 path[10];
    std::fill(std::begin(path), std::end(path), 0xEEEEEEEEu);
    ELF_SYM_HANDLE found = ELF_FindMemberByName(Handle(c.type), c.name, 10, path, 0);
    ASSERT_NE(found, 0u);
    EXPECT_STREQ(ELF_GetSymbolRawName(found), c.name);
    for (size_t i = 0; i < c.path.size(); ++i) EXPECT_EQ(path[i], c.path[i]) << "level " << i;
    EXPECT_EQ(path[c.path.size()], 0xEEEEEEEEu);
  }
  // The direct member of Rect, not Shape's.
  ELF_SYM_HANDLE area = ELF_FindMemberByName(Handle(rect), "area", 0, nullptr, 0);
  EXPECT_EQ(ELF_GetParent(area), Handle(rect));

  // Only the levels below the capacity are written.
  U32 path[3] = {0xEEEEEEEEu, 0xEEEEEEEEu, 0xEEEEEEEEu};
  EXPECT_NE(ELF_FindMemberByName(Handle(square), "id_", 1, path, 0), 0u);
  EXPECT_EQ(path[0], squareMembers);
  EXPECT_EQ(path[1], 0xEEEEEEEEu);
}

// A class with virtual functions carries its table pointer as an artificial data member, named with a dot.
TEST_F(MemberFile, VirtualTablePointerIsAMember) {
  Open("cm4_opt_o2");
  if (IsSkipped()) return;
  const DumpDie* sensor = Type("DW_TAG_class_type", "Sensor");
  ASSERT_NE(sensor, nullptr);
  ASSERT_EQ(ELF_GetTypeMemberCount(Handle(sensor)), Members(sensor).size());
  U32 path[2] = {0xEEEEEEEEu, 0xEEEEEEEEu};
  const ELF_SYM_HANDLE vptr = ELF_FindMemberByName(Handle(sensor), "_vptr.Sensor", 2, path, 0);
  ASSERT_NE(vptr, 0u);
  EXPECT_EQ(path[0], IndexOf(sensor, "_vptr.Sensor"));
  EXPECT_NE(ELF_FindMemberByName(Handle(sensor), "id_", 2, path, 0), 0u);
}

TEST_F(MemberFile, MissesAndLimits) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  const DumpDie* sensor = Type("DW_TAG_structure_type", "sensor");
  ASSERT_NE(sensor, nullptr);
  U32 path[2] = {};
  EXPECT_NE(ELF_FindMemberByName(Handle(sensor), "scale", 2, path, 0), 0u);
  EXPECT_EQ(path[0], IndexOf(sensor, "scale"));
  EXPECT_EQ(ELF_FindMemberByName(Handle(sensor), "no_such_member", 2, path, 0), 0u);
  EXPECT_EQ(ELF_FindMemberByName(Handle(sensor), "scal", 2, path, 0), 0u);
  EXPECT_EQ(ELF_FindMemberByName(Handle(sensor), nullptr, 2, path, 0), 0u);
  EXPECT_EQ(ELF_FindMemberByName(0, "scale", 2, path, 0), 0u);
  // Nesting is cut at ten levels.
  EXPECT_NE(ELF_FindMemberByName(Handle(sensor), "scale", 0, nullptr, 9), 0u);
  EXPECT_EQ(ELF_FindMemberByName(Handle(sensor), "scale", 0, nullptr, 10), 0u);
}

}  // namespace
