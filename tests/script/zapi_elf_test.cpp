// The Elf family's queries from a project script on real program files: class, byte order, entry point,
// base address and symbol addresses as readelf and nm give them (golden/elf_queries.json, written by
// golden/elf_queries.py), with the whole 64 bits where the entry point hands them back. Stand-ins of the
// main window's query slots answer from the symbol store, as the real slots do.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "script/zapi.h"
#include "script_fixture.h"
#include "zapi_test_util.h"

namespace {

enum : int {
  CMD_ELF_GET_BASE_ADDR = 256,
  CMD_ELF_GET_FILE_CLASS = 257,
  CMD_ELF_GET_ENTRY_POINT_PC = 258,
  CMD_ELF_GET_EXPR_VALUE = 260,
  CMD_ELF_GET_ENDIANESS = 261,
};

class ElfQuerySlots {
 public:
  ElfQuerySlots()
      : m_recorder({CMD_ELF_GET_BASE_ADDR, CMD_ELF_GET_FILE_CLASS, CMD_ELF_GET_ENTRY_POINT_PC,
                    CMD_ELF_GET_EXPR_VALUE, CMD_ELF_GET_ENDIANESS}) {
    // The lowest physical address of a loadable segment with file bytes; the program's segment table here
    // stands in for the program image, which this test does not load.
    m_recorder.On(CMD_ELF_GET_BASE_ADDR, [](int id, const QStringList&) {
      const ELF_FILE* file = ELFW_GetCurrentFile();
      U64 lowest = ~0ull;
      for (U32 i = 0; file && i < ELF_GetProgramHeaderCount(file); ++i) {
        const ELF_PROGRAM_HEADER* ph = ELF_GetProgramHeader(file, i);
        if (ph && ph->p_type == 1 && ph->p_filesz > 0) lowest = std::min(lowest, ph->p_paddr);
      }
      CmdTable_SetCommandResult(id, I64(lowest));
    });
    m_recorder.On(CMD_ELF_GET_FILE_CLASS, [](int id, const QStringList&) {
      CmdTable_SetCommandResult(id, ELFW_FileLoaded ? ELF_GetFileClass(ELFW_GetCurrentFile()) : 0);
    });
    m_recorder.On(CMD_ELF_GET_ENTRY_POINT_PC, [](int id, const QStringList&) {
      CmdTable_SetCommandResult(id, I64(ELFW_GetEntryPoint()));
    });
    m_recorder.On(CMD_ELF_GET_ENDIANESS, [](int id, const QStringList&) {
      CmdTable_SetCommandResult(id, ELFW_GetByteOrder() == 1);
    });
    // A symbol's name evaluates to its value in the symbol table; a name the program does not have fails.
    m_recorder.On(CMD_ELF_GET_EXPR_VALUE, [](int id, const QStringList& args) {
      const I32 index = ELF_FindElfSymbolByName(args.value(0).toLatin1().constData());
      const ELF_SYMBOL* symbol = index >= 0 ? ELF_GetElfSymbol(ELFW_GetCurrentFile(), U32(index)) : nullptr;
      if (!symbol) return CmdTable_SetCommandError(id, "Symbol not found.", args.value(0));
      CmdTable_SetCommandResult(id, I64(symbol->st_value));
    });
  }

 private:
  CommandRecorder m_recorder;
};

QJsonObject Expected() {
  QFile file(QString(SCRIPT_TEST_DIR) + "/golden/elf_queries.json");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(file.readAll()).object();
}

QString ProgramPath(const QString& name) {
  return name == "rv64_high" ? QString(SCRIPT_TEST_DIR) + "/fixtures/rv64_high.elf"
                             : QString(CORVANE_FIXTURE_DIR) + "/bin/" + name + ".elf";
}

class ZapiElf : public ScriptTest {
 protected:
  void SetUp() override {
    ZapiTestApp();
    ScriptTest::SetUp();
  }
  void TearDown() override {
    ELFW_Close();
    ScriptTest::TearDown();
  }
};

}  // namespace

TEST_F(ZapiElf, QueriesEqualReadelfAndNm) {
  ElfQuerySlots querySlots;
  const QJsonObject table = Expected();
  ASSERT_EQ(table.size(), 4);
  for (auto it = table.begin(); it != table.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    ASSERT_EQ(ELFW_Open(ProgramPath(it.key())), 0);
    const QJsonObject program = it.value().toObject();
    const QJsonObject symbols = program["symbols"].toObject();
    std::string script =
        "int f() {\n"
        "  Test.Num(Elf.GetFileClass());\n"
        "  Test.Num(Elf.GetEndianess());\n"
        "  Test.Num(Elf.GetEntryPointPC());\n"
        "  Test.Num(Elf.GetBaseAddr());\n";
    std::vector<I64> expected = {program["class"].toInteger(), program["big"].toInteger(),
                                 program["entry"].toInteger(), program["base"].toInteger()};
    for (auto s = symbols.begin(); s != symbols.end(); ++s) {
      script += "  Test.Num(Elf.GetExprValue(\"" + s.key().toStdString() + "\"));\n";
      // The value of an expression reaches the script as an int: its low 32 bits.
      expected.push_back(I64(U32(s.value().toInteger())));
    }
    script += "  Test.Num(Elf.GetExprValue(\"no_such_symbol\"));\n  return 0;\n}\n";
    expected.push_back(4294967295);
    TestApi.Numbers.clear();
    EXPECT_EQ(Run(script), 0);
    EXPECT_EQ(TestApi.Numbers, expected);
  }
}

TEST_F(ZapiElf, WithoutAProgramTheQueriesSayNothingIsOpen) {
  ElfQuerySlots querySlots;
  ELFW_Close();
  EXPECT_EQ(Run("int f() { return Elf.GetFileClass(); }"), 0);
  EXPECT_EQ(Run("int f() { return Elf.GetEndianess(); }"), 0);
  EXPECT_EQ(Run("int f() { return Elf.GetExprValue(\"main\"); }"), 4294967295);
}
