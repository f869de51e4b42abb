// Disassembly lines coloured as the source editor colours its inline rows: the Arm plug-in's text of every
// instruction of compute.c in cm4_o0, behind its address as an inline row shows it, with registers resolved
// by the register window. The spans are checked against the columns of the text itself.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/dasm_cache.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/windows/registers/register_window.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

bool ResolveRegister(const QString& name, ELF_SYM_LOC* location) {
  *location = CRegisterWindow::ResolveRegisterSymbol(name);
  return location->count > 0;
}

TEST(DisassemblyColours, ArmPluginTextsOfAFixtureFile) {
#ifndef CORE_ARM_PLUGIN
  GTEST_SKIP() << "Arm plug-in not built";
#else
  if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
  CORE_PLUGIN_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.CoreId = 0x0E000001;  // Cortex-M4
  std::strncpy(config.acPluginPath, CORE_ARM_PLUGIN, sizeof config.acPluginPath - 1);
  ASSERT_EQ(CorePlugin_Init(&config), 0);
  static ELFW_SERVICE_HOOKS services = {};
  Core::FillStoreHooks(&services);  // the core support layer learns of the program file
  ELFW_SetServiceHooks(&services);
  ELFW_InstallStoreParts();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  SrcTokenizer_SetRegisterResolver(&ResolveRegister);

  // The register window's answers first: CPU registers by name, case ignored; other words are none.
  for (const char* name : {"r0", "R7", "sp", "lr", "pc"}) {
    ELF_SYM_LOC loc = CRegisterWindow::ResolveRegisterSymbol(QLatin1String(name));
    EXPECT_EQ(loc.count, 1u) << name;
    EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_REG) << name;
  }
  EXPECT_EQ(CRegisterWindow::ResolveRegisterSymbol(QStringLiteral("compute")).count, 0u);

  const ELFW_ADDR_RANGE range = ELFW_GetSrcFileAddrRange(ELFW_GetSrcFileNo(QStringLiteral("compute.c")));
  ASSERT_GT(range.second, 100u);
  ASSERT_NE(Core::GetProgramFile(), nullptr);
  Core::ClearDisasmCache();
  // The inline row's layout: the address, ":" and two blanks, then the instruction text.
  const int mnemonicColumn = 2 * static_cast<int>(Core::GetStaticInfo().AddrSize) + 3;
  ASSERT_EQ(mnemonicColumn, 11);
  const int width = static_cast<int>(Core::GetStaticInfo().MaxMnemonicLen);
  static const QRegularExpression registers(
      QStringLiteral("(?<=[ (,\\-.=\\[{])(r\\d{1,2}|sp|lr|pc)(?![.0-9:A-Za-z_])"));
  static const QRegularExpression immediates(QStringLiteral("#[-+,.0-9A-Fa-fXx]*"));
  static const QRegularExpression labels(QStringLiteral("<[^>]*>"));
  int instructions = 0, seenRegisters = 0, seenImmediates = 0, seenLabels = 0;
  for (U64 address = range.first; address < range.first + range.second;) {
    const U32 size = Core::DisassembleInst(address);
    const QString text = Core::GetCachedDisasmText(address);
    const QString line = QStringLiteral("%1:  ").arg(address, 8, 16, QLatin1Char('0')).toUpper() + text;
    address += size;
    if (text.startsWith(QLatin1Char('.'))) continue;  // data in the code
    SCOPED_TRACE(line.toStdString());
    QList<SRC_SPAN> spans;
    QList<int> kinds;
    int state = 0;
    SrcTokenizer_TokenizeLine(SM_DISASSEMBLY, mnemonicColumn, line, &spans, &kinds, &state);
    QMap<int, QString> found;  // start column: "kind:text"
    for (qsizetype i = 0; i < spans.size(); ++i)
      found.insert(spans[i].Start,
                   QString::number(kinds[i]) + QLatin1Char(':') + line.mid(spans[i].Start, spans[i].Length));
    // The mnemonic: the first word of the text, at the mnemonic column.
    const QString mnemonic = text.section(QLatin1Char(' '), 0, 0);
    ASSERT_FALSE(mnemonic.isEmpty());
    EXPECT_EQ(found.value(mnemonicColumn), QStringLiteral("6:") + mnemonic);
    // Operands: only past the mnemonic field.
    const int operands = mnemonicColumn + width;
    for (auto it = registers.globalMatch(line, operands); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      EXPECT_EQ(found.value(static_cast<int>(m.capturedStart())), QStringLiteral("9:") + m.captured());
      ++seenRegisters;
    }
    for (auto it = immediates.globalMatch(line, operands); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      EXPECT_EQ(found.value(static_cast<int>(m.capturedStart())), QStringLiteral("8:") + m.captured());
      ++seenImmediates;
    }
    for (auto it = labels.globalMatch(line, operands); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      EXPECT_EQ(found.value(static_cast<int>(m.capturedStart())), QStringLiteral("7:") + m.captured());
      ++seenLabels;
    }
    // Nothing is coloured in the address, and the filled spans cover the line.
    EXPECT_GE(found.firstKey(), mnemonicColumn);
    SrcTokenizer_FillGaps(&spans, &kinds, static_cast<int>(line.size()));
    int pos = 0;
    for (const SRC_SPAN& s : spans) {
      EXPECT_EQ(s.Start, pos);
      pos += s.Length;
    }
    EXPECT_EQ(pos, line.size());
    ++instructions;
  }
  EXPECT_GT(instructions, 100);
  EXPECT_GT(seenRegisters, 100);
  EXPECT_GT(seenImmediates, 20);
  EXPECT_GT(seenLabels, 3);

  SrcTokenizer_SetRegisterResolver(nullptr);
  Core::ClearDisasmCache();
  ELFW_Close();
  ELFW_SetPartHooks(nullptr);
  ELFW_SetServiceHooks(nullptr);
  CorePlugin_Deinit();
#endif
}

}  // namespace
