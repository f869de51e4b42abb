/*
 * Turns an instruction decoded by Capstone into text spelled the GNU way. The mnemonic is taken
 * apart into width, data-type suffix, condition and flag-setting "s", respelled and put together
 * again; then the operands are rewritten, and register names are replaced last. For PC-relative
 * loads, one function gives the number of literal bytes to read and another puts the value read
 * into the finished text. The instruction's detail record is dereferenced unchecked, so Capstone
 * must have been run with details enabled. Nothing is kept between calls.
 */
#include "platform/coreplugins/arm/arm_text.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/coreplugins/arm/arm_decode.h"

namespace ArmPlugin {

namespace {

// Same order as Capstone's condition codes, with an empty name at both ends; only "cs" and "cc"
// differ from the Capstone spellings "hs" and "lo".
const char* const kCondNames[] = {"",   "eq", "ne", "cs", "cc", "mi", "pl", "vs",
                                  "vc", "hi", "ls", "ge", "lt", "gt", "le", ""};

// Mnemonics whose 32-bit encodings the GNU disassembler writes with ".w".
bool TakesWideSuffix(const std::string& base, bool flagSetting) {
  static const char* const kPlain[] = {"nop",   "yield", "wfe",  "wfi",   "sev",   "sxth",  "uxth",
                                       "sxtb",  "uxtb",  "rev",  "rev16", "revsh", "str",   "strb",
                                       "strh",  "ldr",   "ldrb", "ldrh",  "ldrsb", "ldrsh", "ldmia",
                                       "stmia", "tst",   "cmn",  "cmp",   "b"};
  static const char* const kFlags[] = {"mul", "lsl", "lsr", "asr", "ror", "mov", "mvn", "and",
                                       "bic", "orr", "eor", "add", "adc", "sbc", "sub"};
  // These take ".w" with or without the flag-setting "s", so "adds" (base "add") matches here.
  for (const char* m : kFlags)
    if (base == m) return true;
  // The second table holds only for forms without a trailing "s". Compares still reach it: "cmp"
  // sets flags but has no "s" in its name, so the caller passes false.
  if (flagSetting) return false;
  for (const char* m : kPlain)
    if (base == m) return true;
  return false;
}

// ASCII letters, digits and '_', as the C and UTF-8 locales answer: the same on every locale, and no library
// call per byte.
bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces whole-word register names in place; a text without them stays as it is, uncopied.
void RenameRegs(std::string& ops, bool numeric) {
  static const char* const kStd[][2] = {{"sb", "r9"}};
  static const char* const kNum[][2] = {{"sb", "r9"},  {"sl", "r10"}, {"fp", "r11"}, {"ip", "r12"},
                                        {"sp", "r13"}, {"lr", "r14"}, {"pc", "r15"}};
  std::string out;
  size_t copied = 0;  // ops[0, copied) is in out
  const size_t n = ops.size();
  size_t i = 0;
  while (i < n) {
    if (!IsIdentChar(ops[i])) {
      ++i;
      continue;
    }
    // Takes the whole identifier, so "sp" inside a longer word such as "spsr" is left alone.
    size_t j = i;
    while (j < n && IsIdentChar(ops[j])) ++j;
    // Every name replaced is two letters long.
    const auto find = [&](const auto& table) -> const char* {
      for (const auto& r : table)
        if (ops[i] == r[0][0] && ops[i + 1] == r[0][1]) return r[1];
      return nullptr;
    };
    // The length test comes first because the lookup reads ops[i + 1] without a bounds check.
    if (const char* name = j - i == 2 ? (numeric ? find(kNum) : find(kStd)) : nullptr) {
      out.append(ops, copied, i - copied);
      out += name;
      copied = j;
    }
    i = j;
  }
  // A replacement sets copied to at least 2, so zero means nothing was replaced.
  if (copied == 0) return;
  out.append(ops, copied, std::string::npos);
  ops.swap(out);
}

// The value of the digits [from, to) in a base, as strtoull reads them (the largest value on overflow).
uint64_t DigitsValue(const std::string& text, size_t from, size_t to, int base) {
  // from_chars leaves v untouched when it fails: an empty digit range gives 0, and overflow must
  // be turned into the largest value explicitly.
  uint64_t v = 0;
  const auto r = std::from_chars(text.data() + from, text.data() + to, v, base);
  return r.ec == std::errc::result_out_of_range ? ~0ull : v;
}

// "#0x1c" -> "#28"; a negative immediate outside an address operand is shown as its 32-bit pattern.
std::string DecimalImmediates(const std::string& ops) {
  if (ops.find('#') == std::string::npos) return ops;
  std::string out;
  out.reserve(ops.size() + 8);
  // Depth above zero means the scan is inside an address operand, where a minus sign is an offset
  // direction and is kept.
  int depth = 0;
  for (size_t i = 0; i < ops.size();) {
    const char c = ops[i];
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c != '#') {
      out += c;
      ++i;
      continue;
    }
    size_t j = i + 1;
    const bool neg = j < ops.size() && ops[j] == '-';
    if (neg) ++j;
    size_t k = j;
    uint64_t v = 0;
    if (k + 1 < ops.size() && ops[k] == '0' && ops[k + 1] == 'x') {
      k += 2;
      while (k < ops.size() && std::isxdigit(static_cast<unsigned char>(ops[k]))) ++k;
      v = DigitsValue(ops, j + 2, k, 16);
    } else if (k < ops.size() && std::isdigit(static_cast<unsigned char>(ops[k]))) {
      while (k < ops.size() && std::isdigit(static_cast<unsigned char>(ops[k]))) ++k;
      // Only the '#' is emitted; the digits then pass through the plain copy above. Converting
      // "#1.5" here would cut it at the dot.
      if (k < ops.size() && (ops[k] == '.' || ops[k] == 'e')) {  // floating point: leave as it is
        out += c;
        ++i;
        continue;
      }
      v = DigitsValue(ops, j, k, 10);
    } else {
      // A '#' with no number after it is copied as ordinary text.
      out += c;
      ++i;
      continue;
    }
    // After "], " comes a post-index offset, which keeps its sign.
    const bool postIndex = out.size() >= 3 && out.compare(out.size() - 3, 3, "], ") == 0;
    const bool signedForm = neg && (depth > 0 || postIndex);
    out += signedForm ? "#-" : "#";
    char digits[24];
    // "#-0x10" outside brackets becomes 2^32 - 16, shown as "#4294967280", while "[r0, #-0x10]"
    // becomes "[r0, #-16]".
    const uint64_t shown = neg && !signedForm ? (0 - v) & 0xFFFFFFFFull : v;
    out.append(digits, std::to_chars(digits, digits + sizeof digits, shown).ptr);
    i = k;
  }
  return out;
}

std::string Hex(uint64_t v) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, 16).ptr);
}

std::string TargetText(uint64_t target) {
  std::string s = Hex(target);
  const std::string sym = SymbolSuffix(target);
  if (!sym.empty()) s += " " + sym;
  return s;
}

// Replaces the last operand (an immediate branch target) by "addr <symbol+off>".
std::string WithTarget(const std::string& ops, uint64_t target) {
  // Searching from the end keeps the operands before the target: "r3, #0x8000124" becomes "r3,
  // 8000124" plus any symbol. Without a '#' the target replaces the whole text.
  const size_t hash = ops.rfind('#');
  std::string head = hash == std::string::npos ? std::string() : ops.substr(0, hash);
  return head + TargetText(target);
}

}  // namespace

std::string FormatInst(const cs_insn* insn, uint64_t addr, bool numericRegs) {
  const cs_arm& d = insn->detail->arm;
  const bool wide = insn->size == 4;
  const unsigned id = insn->id;
  std::string mnem = insn->mnemonic;
  std::string ops = insn->op_str;
  // Thumb code is a sequence of little-endian halfwords; some aliases and immediates below are
  // recognized from these raw bits rather than from the text.
  const uint16_t hw1 = static_cast<uint16_t>(insn->bytes[0] | (insn->bytes[1] << 8));
  const uint16_t hw2 = wide ? static_cast<uint16_t>(insn->bytes[2] | (insn->bytes[3] << 8)) : 0;

  // Mnemonic: base, flag-setting 's', condition, width, in the GNU order and spelling.
  std::string suffix;  // a data-type suffix such as ".f32"
  // Capstone's own width mark is dropped, since the width is decided again further down from the
  // instruction size.
  if (mnem.size() > 2 &&
      (mnem.compare(mnem.size() - 2, 2, ".w") == 0 || mnem.compare(mnem.size() - 2, 2, ".n") == 0))
    mnem.erase(mnem.size() - 2);
  // Cutting at the first dot keeps a double suffix such as ".f32.s32" in one piece.
  const size_t dot = mnem.find('.');
  if (dot != std::string::npos) {
    suffix = mnem.substr(dot);
    mnem.erase(dot);
  }
  std::string cond;
  const unsigned cc = d.cc;
  // An IT instruction carries its condition as an operand, so its mnemonic must not be trimmed.
  if (cc != ARM_CC_AL && cc != ARM_CC_INVALID && id != ARM_INS_IT) {
    static const char* const kCapstone[] = {"",   "eq", "ne", "hs", "lo", "mi", "pl", "vs",
                                            "vc", "hi", "ls", "ge", "lt", "gt", "le", ""};
    const std::string capCond = kCapstone[cc - ARM_CC_EQ + 1];
    // The condition is removed only where the mnemonic really ends in it: "addhs" becomes "add"
    // with cond "cs". If it doesn't, cond stays empty and nothing is appended later.
    if (mnem.size() > capCond.size() &&
        mnem.compare(mnem.size() - capCond.size(), capCond.size(), capCond) == 0) {
      mnem.erase(mnem.size() - capCond.size());
      cond = kCondNames[cc - ARM_CC_EQ + 1];
    }
  }
  std::string base = mnem;
  // Has to run after the condition is gone, because the "s" stands before it: "addseq" is "adds"
  // plus "eq". The update_flags test protects names that merely end in "s", such as "mls".
  const bool flagSetting = d.update_flags && base.size() > 1 && base.back() == 's';
  if (flagSetting) base.pop_back();

  // Aliases the GNU disassembler spells differently.
  if (id == ARM_INS_PUSH && wide) {
    // base stays "push", which is in neither suffix table, so this form gets no ".w". The matching
    // pop sets base to "ldmia" and does get it.
    mnem = "stmdb";
    ops = "sp!, " + ops;
  } else if (id == ARM_INS_POP && wide) {
    mnem = base = "ldmia";
    ops = "sp!, " + ops;
  } else if (id == ARM_INS_LDM) {
    mnem = base = "ldmia";
  } else if (id == ARM_INS_STM) {
    mnem = base = "stmia";
  } else if (id == ARM_INS_MOV && !wide && hw1 == 0x46C0) {
    // 0x46C0 encodes "mov r8, r8". With the operands cleared, the result is the bare mnemonic.
    mnem = base = "nop";
    ops.clear();
  } else if (id == ARM_INS_RSB && !wide && ops.size() > 4 && ops.compare(ops.size() - 4, 4, ", #0") == 0) {
    // A reverse subtract from zero is a negation: "rsbs r0, r1, #0" becomes "negs r0, r1".
    mnem = flagSetting ? "negs" : "neg";
    ops.erase(ops.size() - 4);
  } else if (id == ARM_INS_MUL && !wide && d.op_count == 3) {
    // The 16-bit multiply has one register as both destination and second factor, so the repeated
    // last operand is dropped.
    const size_t comma = ops.rfind(", ");
    if (comma != std::string::npos) ops.erase(comma);
  } else if ((id == ARM_INS_LSL || id == ARM_INS_LSR || id == ARM_INS_ASR || id == ARM_INS_ROR) && wide &&
             d.op_count == 3 && d.operands[2].type == ARM_OP_IMM) {
    // Shifts by an immediate are moves with a shifted register in the GNU spelling.
    const size_t comma = ops.rfind(", ");
    // "lsl r0, r1, #2" becomes "mov.w r0, r1, lsl #2". base supplies the shift name here, so it
    // may be set to "mov" only afterwards.
    if (comma != std::string::npos) ops = ops.substr(0, comma) + ", " + base + " " + ops.substr(comma + 2);
    mnem = flagSetting ? "movs" : "mov";
    base = "mov";
  } else if (id == ARM_INS_RRX && wide) {
    ops += ", rrx";
    mnem = flagSetting ? "movs" : "mov";
    base = "mov";
  } else if (id == ARM_INS_IT) {
    if (ops == "hs")
      ops = "cs";
    else if (ops == "lo")
      ops = "cc";
  } else if (id == ARM_INS_ADR && !wide && d.op_count == 2) {
    // "adr r0, #16" is written as "add r0, pc, #16", with the offset taken from the decoded
    // operand and printed in decimal.
    mnem = base = "add";
    char buf[32];
    std::snprintf(buf, sizeof(buf), ", pc, #%lld", static_cast<long long>(d.operands[1].imm));
    ops = ops.substr(0, ops.find(',')) + buf;
  }

  if (id == ARM_INS_B) {
    // Branches show their width in both sizes, after the condition: "beq.n" or "beq.w".
    mnem = "b" + cond + (wide ? ".w" : ".n");
    cond.clear();
  } else {
    mnem += cond;
    // Instructions with a data-type suffix never get ".w"; the suffix itself goes after the
    // condition, as in "vaddeq.f32".
    if (wide && suffix.empty() && TakesWideSuffix(base, flagSetting)) mnem += ".w";
  }
  mnem += suffix;

  // Operands.
  switch (id) {
    case ARM_INS_B:
    case ARM_INS_BL:
      // The cast to 32 bits keeps targets from 0x80000000 upwards from being sign-extended to 64
      // bits.
      if (d.op_count > 0 && d.operands[0].type == ARM_OP_IMM)
        ops = TargetText(static_cast<uint32_t>(d.operands[0].imm));
      break;
    case ARM_INS_BLX:
      // The register form has no immediate and keeps its operand text.
      if (d.op_count > 0 && d.operands[0].type == ARM_OP_IMM)
        ops = TargetText(static_cast<uint32_t>(d.operands[0].imm));
      break;
    case ARM_INS_CBZ:
    case ARM_INS_CBNZ:
      if (d.op_count > 1) ops = WithTarget(ops, static_cast<uint32_t>(d.operands[1].imm));
      break;
    case ARM_INS_BKPT: {
      char buf[16];
      // The immediate is the low byte of the halfword, printed with four hex digits: 0xBEAB gives
      // "0x00ab".
      std::snprintf(buf, sizeof(buf), "0x%04x", hw1 & 0xFF);
      ops = buf;
      break;
    }
    case ARM_INS_SVC: {
      char buf[16];
      std::snprintf(buf, sizeof(buf), "%u", hw1 & 0xFF);
      ops = buf;
      break;
    }
    case ARM_INS_VMOV:
      for (int i = 0; i < d.op_count; ++i) {
        // Only floating-point immediates are re-encoded. For 1.0 the halfwords hold the nibbles 7
        // and 0, giving 0x70, shown as "#112".
        if (d.operands[i].type != ARM_OP_FP) continue;
        // The GNU form shows the encoded 8-bit immediate.
        const unsigned imm8 = ((hw1 & 0xF) << 4) | (hw2 & 0xF);
        const size_t hash = ops.rfind('#');
        char buf[16];
        std::snprintf(buf, sizeof(buf), "#%u", imm8);
        ops = ops.substr(0, hash) + buf;
      }
      ops = DecimalImmediates(ops);
      break;
    case ARM_INS_VCMP:
    case ARM_INS_VCMPE:
      ops = DecimalImmediates(ops);
      // A comparison with zero is written "#0.0"; text that already has the fraction does not
      // match.
      if (ops.size() > 4 && ops.compare(ops.size() - 4, 4, ", #0") == 0) ops += ".0";
      break;
    case ARM_INS_VMRS:
      if (ops.rfind("apsr_nzcv", 0) == 0) ops.replace(0, 4, "APSR");
      break;
    default:
      ops = DecimalImmediates(ops);
      break;
  }

  // 16-bit immediate-offset loads and stores always show the offset.
  if (!wide && d.op_count == 2 && d.operands[1].type == ARM_OP_MEM &&
      d.operands[1].mem.index == ARM_REG_INVALID && d.operands[1].mem.disp == 0 && ops.size() > 1 &&
      ops.back() == ']' && ops.find(", #") == std::string::npos) {
    switch (id) {
      case ARM_INS_LDR:
      case ARM_INS_LDRB:
      case ARM_INS_LDRH:
      case ARM_INS_STR:
      case ARM_INS_STRB:
      case ARM_INS_STRH:
        // Inserted before the closing bracket: "[r0]" becomes "[r0, #0]".
        ops.insert(ops.size() - 1, ", #0");
        break;
      default:
        break;
    }
  }

  // Runs last because the steps above match on Capstone's names, and so that a "pc" inserted above
  // is renamed too.
  RenameRegs(ops, numericRegs);
  if (ops.empty()) return mnem;
  return mnem + "\t" + ops;
}

uint32_t LiteralSize(const cs_insn* insn) {
  const cs_arm& d = insn->detail->arm;
  const cs_arm_op* mem = nullptr;
  for (int i = 0; i < d.op_count; ++i)
    if (d.operands[i].type == ARM_OP_MEM) mem = &d.operands[i];
  // An index register makes the address depend on run-time contents, so there is no fixed literal
  // to show.
  if (!mem || mem->mem.base != ARM_REG_PC || mem->mem.index != ARM_REG_INVALID) return 0;
  switch (insn->id) {
    case ARM_INS_LDR:
      return 4;
    case ARM_INS_LDRB:
    case ARM_INS_LDRSB:
      return 1;
    case ARM_INS_LDRH:
    case ARM_INS_LDRSH:
      return 2;
    case ARM_INS_LDRD:
      return 8;
    case ARM_INS_VLDR:
      // A single-precision destination takes one word, a double-precision one takes two.
      if (d.op_count > 0 && d.operands[0].type == ARM_OP_REG && d.operands[0].reg >= ARM_REG_S0 &&
          d.operands[0].reg <= ARM_REG_S31)
        return 4;
      return 8;
    default:
      return 0;
  }
}

std::string WithLiteralValue(const std::string& text, const cs_insn* insn, uint64_t literal,
                             const uint8_t* bytes, uint32_t size, bool pseudo) {
  // Size 0 returns the text unchanged, so a result of LiteralSize can be passed on without a
  // check.
  if (size == 0 || size > 8 || !bytes) return text;
  uint64_t value = 0;
  // Starts at the highest byte because the literal is little-endian: 00 04 00 20 gives 0x20000400.
  for (uint32_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  char valueText[24];
  // Two hex digits per byte keep the access width visible: a byte 5 prints as "0x05", a word as
  // "0x00000005".
  std::snprintf(valueText, sizeof(valueText), "0x%0*llx", static_cast<int>(2 * size),
                static_cast<unsigned long long>(value));
  const size_t open = text.find('[');
  const cs_arm& d = insn->detail->arm;
  // A load into the PC is a jump through the literal: it keeps its address form.
  const bool toPc = d.op_count > 0 && d.operands[0].type == ARM_OP_REG && d.operands[0].reg == ARM_REG_PC;
  // Everything from the bracket on is replaced, so "ldr\tr3, [pc, #28]" ends as "ldr\tr3,
  // =0x20000400".
  if (pseudo && insn->id == ARM_INS_LDR && size == 4 && !toPc && open != std::string::npos)
    return text.substr(0, open) + "=" + valueText;
  char comment[64];
  std::snprintf(comment, sizeof(comment), "\t; [0x%08X] = %s", static_cast<unsigned>(literal), valueText);
  return text + comment;
}

}  // namespace ArmPlugin
