// The expression services of other subsystems on the simulated board at the clamp stop: locations and
// addresses of ranges, numbers, expressions, registers and source lines, the pointer test, qualified names
// and the texts of sampled values.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "clamp_session.h"
#include "debuginfo/line_table.h"
#include "expr/expr_services.h"
#include "expr/symbol.h"

namespace {

class ExprServices : public ClampSession {
 protected:
  // The wired register resolver asks the register model, whose rows are measured in the GUI's font.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_expr";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
  }
};

// A register window that knows one register name, r0.
bool ResolveR0(const QString& name, ELF_SYM_LOC* location) {
  if (name.compare(QStringLiteral("r0"), Qt::CaseInsensitive) != 0) return false;
  *location = {};
  location->count = 1;
  location->pieces[0].kind = ELF_LOC_REG;
  location->pieces[0].reg = 0;
  location->pieces[0].size = 4;
  return true;
}

TEST_F(ExprServices, LocationsAndAddressesOfTexts) {
  OpenAtClamp();
  const U64 history = symbols["history"];
  ASSERT_NE(history, 0u);
  const struct {
    const char* text;
    bool found;
    U64 address;  // of a memory location
    U64 size;
  } rows[] = {
      {"1000,0x100", true, 0x1000, 0x100},
      {"a-b", true, 0xA, 1},  // both parts read as hexadecimal numbers
      {"2000", true, 0x2000, 0},
      {"history", true, history, 64},
      {"history[2]", true, history + 8, 4},
      {"&history[2]", false, 0, 0},  // a constant: no memory of its own
      {"", false, 0, 0},
      {"no_such_thing", false, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    ELF_SYM_LOC loc;
    U64 size = 0;
    const bool found = Expr_GetLocation(QString::fromLatin1(r.text), &loc, &size);
    EXPECT_EQ(found && ELF_IsSymLocInMemory(loc), r.found);
    if (!r.found) continue;
    EXPECT_EQ(loc.pieces[0].address, r.address);
    EXPECT_EQ(size, r.size);
  }

  // A source line with code: its first code address, as large as an address.
  const CSrcLoc line = ELFW_GetSrcLocAt(symbols["clamp"]);
  ASSERT_TRUE(line.IsValid());
  ELF_SYM_LOC loc;
  U64 size = 0;
  ASSERT_TRUE(Expr_GetLocation(line.ToPathString(), &loc, &size));
  EXPECT_EQ(loc.pieces[0].address, ELFW_GetSrcLocAddr(line));
  EXPECT_EQ(size, 4u);

  // The address of an expression, of a number and of a constant pointer.
  U64 address = 0;
  EXPECT_TRUE(Expr_EvaluateAddress(QStringLiteral("history[3]"), &address, &size));
  EXPECT_EQ(address, history + 12);
  EXPECT_TRUE(Expr_EvaluateAddress(QStringLiteral("0x20000010"), &address, &size));
  EXPECT_EQ(address, 0x20000010u);
  EXPECT_TRUE(Expr_EvaluateAddress(QStringLiteral("&history[1]"), &address, &size));
  EXPECT_EQ(address, history + 4);

  // A register name that no symbol matches goes to the register window (the wired one knows the CPU
  // registers), and its value is read; without a register window it is nothing.
  const EXPR_REGISTER_RESOLVER wired = Expr_GetRegisterResolver();
  ASSERT_NE(wired, nullptr);
  ASSERT_TRUE(Expr_GetLocation(QStringLiteral("r0"), &loc, &size));
  EXPECT_EQ(loc.pieces[0].kind, static_cast<U32>(ELF_LOC_REG));
  Expr_SetRegisterResolver(nullptr);
  EXPECT_FALSE(Expr_GetLocation(QStringLiteral("r0"), &loc, &size));
  Expr_SetRegisterResolver(&ResolveR0);
  ASSERT_TRUE(Expr_GetLocation(QStringLiteral("r0"), &loc, &size));
  EXPECT_EQ(loc.pieces[0].kind, static_cast<U32>(ELF_LOC_REG));
  EXPECT_EQ(size, 4u);
  U64 r0 = 0;
  {
    ProbePause pause;
    ASSERT_EQ(dev->ReadReg(0, &r0), 0);
  }
  EXPECT_TRUE(Expr_EvaluateAddress(QStringLiteral("r0"), &address, &size));
  EXPECT_EQ(address & 0xFFFFFFFFu, r0 & 0xFFFFFFFFu);
  Expr_SetRegisterResolver(wired);
}

TEST_F(ExprServices, PointersNamesAndSampleTexts) {
  OpenAtClamp();
  const struct {
    const char* text;
    bool pointer;
  } rows[] = {
      {"active_sensor", true},
      {"sensors[0].next", true},
      {"value", false},
      {"history", false},
      {"0x20000000", true},  // a number is a plain address
      {"", false},
      {"no_such_thing", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(Expr_IsPointerOrUntyped(QString::fromLatin1(r.text)), r.pointer) << r.text;

  EXPECT_EQ(Expr_QualifySymbolName(QStringLiteral("history"), CSrcLoc()), QStringLiteral("history"));

  const struct {
    U32 baseType, size;
    bool isSigned;
    int format;
    double value;
    const char* text;
  } samples[] = {
      {C_BASE_TYPE_FLOAT, 4, true, 0, 1.5, "1.5"},
      {C_BASE_TYPE_DOUBLE, 8, true, 0, 0.125, "0.125"},
      {C_BASE_TYPE_ULONGLONG, 8, false, 10, 1e19, "10000000000000000000"},
      {0, 2, true, 10, -3.0, "-3"},
      {0, 1, false, 10, 255.0, "255"},
      {0, 4, false, 16, 4096.0, "1000"},
      {C_BASE_TYPE_INT, 4, true, 10, -7.9, "-7"},
  };
  for (const auto& s : samples)
    EXPECT_EQ(Expr_FormatSampleValue(s.baseType, s.size, s.isSigned, 1, s.format, 0, s.value),
              QString::fromLatin1(s.text))
        << s.baseType << " " << s.value;
}

}  // namespace
