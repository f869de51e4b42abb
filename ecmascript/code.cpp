/*
 * Builds compiled code blocks byte by byte, lists them as text and turns them into the records the
 * interpreter runs. Bytes and source lines grow in step, and operands are written, patched and
 * read in one big-endian layout. Every edit to the bytes drops the decoded records, which decode
 * makes again on demand by reading instructions, resolving jumps and then fusing frequent
 * sequences. The closure and atom lists are kept once worked out, so the block must be complete
 * before either is asked for.
 */
#include "ecmascript/code.h"

#include <algorithm>
#include <cstdio>

#include "ecmascript/atom.h"
#include "ecmascript/exception.h"

void ESCode::emitByte(U8 byte, I32 line) {
  // Gives up only this block's share of the records; a copy that holds them too keeps its own.
  m_decoded.reset();
  if (length() == m_capacity) {
    // Tested before the doubling, so the capacity stays below ES_OPERAND_MAX and each byte offset
    // fits an operand. An empty block gets room for 200 bytes, then 400, then 800.
    if (m_capacity >= static_cast<I32>(ES_OPERAND_MAX / 2)) {
      ES_compilerError(QStringLiteral("code block too large"));
    }
    m_capacity = (m_capacity == 0 ? 100 : m_capacity) * 2;
    m_bytes.reserve(static_cast<size_t>(m_capacity));
    m_lines.reserve(static_cast<size_t>(m_capacity));
  }
  m_bytes.push_back(byte);
  m_lines.push_back(line);
}

void ESCode::emitOperand(U32 value, I32 line) {
  if (value > ES_OPERAND_MAX && value != ES_NO_JUMP) {
    ES_compilerError(QStringLiteral("operand too large"));
  }
  // 0x0102 goes out as 00 00 01 02. Each of the four bytes carries the line, which keeps m_lines
  // as long as m_bytes.
  for (int shift = 24; shift >= 0; shift -= 8) {
    emitByte(static_cast<U8>(value >> shift), line);
  }
}

void ESCode::patchOperand(I32 offset, U32 value) {
  m_decoded.reset();
  if (!hasOperandAt(offset)) {
    ES_compilerError(QStringLiteral("patch outside the code block"));
  }
  if (value > ES_OPERAND_MAX && value != ES_NO_JUMP) {
    ES_compilerError(QStringLiteral("operand too large"));
  }
  for (U32 i = 0; i < ES_OPERAND_BYTES; ++i) {
    m_bytes[static_cast<size_t>(offset) + i] = static_cast<U8>(value >> (24 - 8 * i));
  }
}

U32 ESCode::operandAt(I32 offset) const {
  const U8* p = m_bytes.data() + offset;
  // Each byte is widened to U32 before its shift: as an int, a byte of 0x80 or more moved up by 24
  // would run into the sign bit.
  return (U32(p[0]) << 24) | (U32(p[1]) << 16) | (U32(p[2]) << 8) | U32(p[3]);
}

// The number table stays, so a second pass finds the numbers of the first at the same indices. A
// length outside the block cuts nothing.
void ESCode::truncate(I32 newLength) {
  m_decoded.reset();
  if (newLength >= 0 && newLength < length()) {
    m_bytes.resize(static_cast<size_t>(newLength));
    m_lines.resize(static_cast<size_t>(newLength));
  }
}

I32 ESCode::addNumber(double value) {
  const size_t n = numbers.size();
  for (size_t i = 0; i < n; ++i) {
    // NaN is equal to nothing, itself included, so each NaN added gets an entry of its own.
    if (numbers[i] == value) {
      return static_cast<I32>(i);
    }
  }
  if (n >= ES_OPERAND_MAX) {
    ES_compilerError(QStringLiteral("too many numbers"));
  }
  numbers.push_back(value);
  return static_cast<I32>(n);
}

QString ESCode::operandText(const ESObject* global, ESOperandKind kind, U32 operand) const {
  switch (kind) {
    case ES_OPERAND_NUMBER:
      if (operand < numbers.size()) {
        return QString::asprintf("%g", numbers[operand]);
      }
      break;
    case ES_OPERAND_ATOM:
      if (operand <= ES_OPERAND_MAX) {
        if (ESAtom* a = ESAtom::atIndex(static_cast<I32>(operand))) {
          return a->text();
        }
      }
      break;
    case ES_OPERAND_GLOBAL: {
      QString name = QStringLiteral("(null)");
      if (global && operand < global->properties.size() && global->properties[operand].key) {
        name = global->properties[operand].key->text();
      } else if (global && operand >= global->properties.size()) {
        name = QStringLiteral("(bad slot)");
      }
      return name + QString::asprintf(" [idx=%u]", operand);
    }
    case ES_OPERAND_ARGUMENT:
    case ES_OPERAND_LOCAL: {
      // Locals follow the parameters in the table: with 2 parameters, local 0 is variables[2]. The
      // sum is made in 64 bits so that a huge operand cannot wrap round to a valid position.
      U64 position = operand;
      if (kind == ES_OPERAND_LOCAL) {
        position += static_cast<U64>(parameterCount < 0 ? 0 : parameterCount);
      }
      if (position < variables.size() && variables[position].key) {
        return variables[position].key->text();
      }
      break;
    }
    case ES_OPERAND_FUNCTION:
    case ES_OPERAND_COUNT:
      return QString::asprintf("#%u", operand);
    case ES_OPERAND_JUMP:
      return QString::asprintf("%04x", operand);
    case ES_OPERAND_NONE:
      break;
  }
  return QString::asprintf("<bad operand %u>", operand);
}

// On each path *next ends up beyond offset, which is what lets listing reach its end: one byte on
// for an unknown opcode, the block's length for a truncated instruction, else the byte after the
// last operand.
QString ESCode::formatInstruction(const ESObject* global, I32 offset, I32* next) const {
  QString text = QString::asprintf("%04x:  ", static_cast<unsigned>(offset));
  if (offset < 0 || offset >= length()) {
    *next = offset + 1;
    return text;
  }
  const ESOpcodeInfo* info = ES_opcodeInfo(byteAt(offset));
  if (!info || !info->mnemonic) {
    *next = offset + 1;
    return text;
  }
  text += QLatin1String(info->mnemonic);
  I32 pos = offset + 1;
  for (U8 i = 0; i < info->operandCount; ++i) {
    text += i == 0 ? QStringLiteral("\t") : QStringLiteral(", ");
    if (!hasOperandAt(pos)) {
      text += QStringLiteral("<truncated>");
      *next = length();
      return text;
    }
    text += operandText(global, info->operands[i], operandAt(pos));
    pos += static_cast<I32>(ES_OPERAND_BYTES);
  }
  *next = pos;
  return text;
}

I32 ESCode::printInstruction(const ESObject* global, const ESCode* code, I32 offset) {
  I32 next = offset + 1;
  const QByteArray line = code->formatInstruction(global, offset, &next).toUtf8();
  // Written by length and not as a format, so a percent sign or a null character in an atom's text
  // goes out unchanged.
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  return next;
}

QString ESCode::listing(const ESObject* global) const {
  QString out;
  for (I32 offset = 0; offset < length();) {
    I32 next = offset + 1;
    out += formatInstruction(global, offset, &next);
    out += QLatin1Char('\n');
    offset = next;
  }
  return out;
}

const std::vector<U32>& ESCode::closureIndices() const {
  if (!m_closuresKnown) {
    m_closures.clear();
    for (I32 offset = 0; offset < length();) {
      const U8 op = byteAt(offset);
      if (op == ES_OP_CLOSURE && hasOperandAt(offset + 1)) {
        m_closures.push_back(operandAt(offset + 1));
      }
      // Stepping by whole instructions keeps an operand byte that happens to equal ES_OP_CLOSURE
      // from being taken for an opcode.
      offset += static_cast<I32>(ES_instructionLength(op));
    }
    m_closuresKnown = true;
  }
  return m_closures;
}

const std::vector<ESAtom*>& ESCode::atoms() const {
  if (!m_atomsKnown) {
    m_atoms.clear();
    for (I32 offset = 0; offset < length();) {
      const U8 op = byteAt(offset);
      const ESOpcodeInfo* info = ES_opcodeInfo(op);
      if (info && info->operandCount > 0 && info->operands[0] == ES_OPERAND_ATOM &&
          hasOperandAt(offset + 1)) {
        const U32 operand = operandAt(offset + 1);
        ESAtom* a = operand <= ES_OPERAND_MAX ? ESAtom::atIndex(static_cast<I32>(operand)) : nullptr;
        if (a) {
          m_atoms.push_back(a);
        }
      }
      offset += static_cast<I32>(ES_instructionLength(op));
    }
    // std::unique drops only neighbouring duplicates, hence the sort. The order is that of the
    // pointers and says nothing about the code.
    std::sort(m_atoms.begin(), m_atoms.end());
    m_atoms.erase(std::unique(m_atoms.begin(), m_atoms.end()), m_atoms.end());
    m_atomsKnown = true;
  }
  return m_atoms;
}

namespace {

bool isVariableRead(U8 op) { return op == ES_OP_GETA || op == ES_OP_GETL || op == ES_OP_GETG; }

// Relies on the opcode order: ES_OP_NUM to ES_OP_NUM_4 must be one run that holds nothing but
// number constants.
bool isNumberConstant(U8 op) { return (op >= ES_OP_NUM && op <= ES_OP_NUM_4) || op == ES_OP_NUM_M1; }

double constantOf(const ESInstruction& in) {
  switch (in.op) {
    case ES_OP_NUM:
      return in.k.number;
    case ES_OP_NUM_M1:
      return -1;
    default:
      // The distance from ES_OP_NUM_0 is the value itself, so these opcodes must stay consecutive:
      // ES_OP_NUM_3 gives 3.
      return in.op - ES_OP_NUM_0;
  }
}

U8 fusedVariable(U8 op) {
  return op == ES_OP_GETA ? ES_FUSED_ARGUMENT : op == ES_OP_GETL ? ES_FUSED_LOCAL : ES_FUSED_GLOBAL;
}

// Rewrites the first record of each frequent sequence whose other records no jump enters.
void fuse(std::vector<ESInstruction>& out) {
  const size_t n = out.size();
  std::vector<bool> target(n + 1, false);
  for (size_t i = 0; i < n; ++i) {
    const ESOpcodeInfo* info = out[i].op < ES_OP_COUNT ? ES_opcodeInfo(out[i].op) : nullptr;
    if (info && info->operandCount > 0 && info->operands[0] == ES_OPERAND_JUMP) {
      // Distances are signed though kept in a U32: a jump at record 5 with distance -3 marks
      // record 2. The index is in range because decode has already turned jumps without a valid
      // target into ES_XOP_BAD_OPERAND, which the test above passes over.
      target[static_cast<size_t>(static_cast<I64>(i) + static_cast<I32>(out[i].a))] = true;
    }
  }
  auto entered = [&](size_t first, size_t count) {
    // The first record is left out: a jump to it runs the whole sequence, which is right. For a
    // count of 3, only the two records after it are tested.
    for (size_t k = first + 1; k < first + count; ++k) {
      if (target[k]) {
        return true;
      }
    }
    return false;
  };
  // Fused sequences need not be skipped. Only their first record reads a variable, so the later
  // ones fail the test below and no two sequences overlap.
  for (size_t i = 0; i + 1 < n; ++i) {
    ESInstruction& in = out[i];
    if (!isVariableRead(in.op)) {
      continue;
    }
    const U8 second = out[i + 1].op;
    if ((second == ES_OP_GETF || second == ES_OP_PUTF) && !entered(i, 2)) {
      // The old opcode is saved, and the variable's place worked out from it, before op is
      // overwritten. The member's key stays in the second record.
      in.plain = in.op;
      in.variable = fusedVariable(in.op);
      in.op = second == ES_OP_GETF ? ES_XOP_GET_MEMBER : ES_XOP_PUT_MEMBER;
      continue;
    }
    if (!isNumberConstant(second) || i + 2 >= n) {
      continue;
    }
    const U8 third = out[i + 2].op;
    const double constant = constantOf(out[i + 1]);
    if ((third == ES_OP_ADD || third == ES_OP_SUB || third == ES_OP_MUL) && !entered(i, 3)) {
      in.plain = in.op;
      in.variable = fusedVariable(in.op);
      in.variant = third;
      // The variable's index stays in a, so this one record holds both inputs of the operation.
      in.k.number = constant;
      in.op = ES_XOP_ARITHMETIC;
    } else if (third == ES_OP_JLT && !entered(i, 3)) {
      in.plain = in.op;
      in.variable = fusedVariable(in.op);
      in.variant = ES_FUSED_ON_TRUE | ES_FUSED_THREE_RECORDS;
      in.k.number = constant;
      // A JLT with distance 5 sits two records on, so the distance from here is 7.
      in.b = static_cast<U32>(static_cast<I32>(out[i + 2].a) + 2);  // counted from the first record
      in.op = ES_XOP_COMPARE_JUMP;
    } else if ((third == ES_OP_LT || third == ES_OP_LE) && i + 3 < n &&
               (out[i + 3].op == ES_OP_JT || out[i + 3].op == ES_OP_JF) && !entered(i, 4)) {
      in.plain = in.op;
      in.variable = fusedVariable(in.op);
      in.variant = static_cast<U8>((third == ES_OP_LE ? ES_FUSED_OR_EQUAL : 0) |
                                   (out[i + 3].op == ES_OP_JT ? ES_FUSED_ON_TRUE : 0));
      in.k.number = constant;
      // The jump is the fourth record here, so a distance of -10 becomes -7.
      in.b = static_cast<U32>(static_cast<I32>(out[i + 3].a) + 3);
      in.op = ES_XOP_COMPARE_JUMP;
    }
  }
}

}  // namespace

// Works in three passes whose order matters. Jumps can be resolved only when every instruction has
// its record position, since they may point forwards, and fuse needs the resolved distances to
// know which records are entered. The result is stored last, so a failure on the way leaves no
// half-made records behind.
void ESCode::decode() const {
  auto decoded = std::make_shared<ESDecodedCode>();
  std::vector<ESInstruction>& out = decoded->instructions;
  std::vector<I32>& offsets = decoded->offsets;
  const I32 n = length();
  // Record position of every instruction start; -1 inside an instruction.
  std::vector<I32> position(static_cast<size_t>(n), -1);
  I32 lastLine = 0;
  for (I32 offset = 0; offset < n;) {
    const U8 op = byteAt(offset);
    const ESOpcodeInfo* info = ES_opcodeInfo(op);
    const I32 size = static_cast<I32>(ES_instructionLength(op));
    ESInstruction in{};
    in.op = op < ES_OP_COUNT ? op : static_cast<U8>(ES_XOP_UNKNOWN);
    in.line = lineAt(offset);
    lastLine = in.line;
    position[static_cast<size_t>(offset)] = static_cast<I32>(out.size());
    offsets.push_back(offset);
    if (offset + size > n) {
      in.op = ES_XOP_BAD_OPERAND;  // cut short by the end of the block
      out.push_back(in);
      break;
    }
    if (info && info->operandCount > 0) {
      in.a = operandAt(offset + 1);
      // With a single operand, b repeats a; fuse later overwrites it in compare-and-jump records.
      in.b = info->operandCount > 1 ? operandAt(offset + 1 + static_cast<I32>(ES_OPERAND_BYTES)) : in.a;
      switch (info->operands[0]) {
        case ES_OPERAND_NUMBER:
          if (in.a < numbers.size()) {
            in.k.number = numbers[in.a];
          } else {
            in.op = ES_XOP_BAD_OPERAND;
          }
          break;
        case ES_OPERAND_ATOM:
          in.k.atom = in.a <= ES_OPERAND_MAX ? ESAtom::atIndex(static_cast<I32>(in.a)) : nullptr;
          if (!in.k.atom) {
            in.op = ES_XOP_BAD_OPERAND;
          }
          break;
        default:
          break;
      }
    }
    out.push_back(in);
    offset += size;
  }
  // Jumps name byte offsets; they become distances in records from the jump. A target that is
  // no instruction start indexes nothing.
  for (size_t i = 0; i < out.size(); ++i) {
    ESInstruction& in = out[i];
    const ESOpcodeInfo* info = in.op < ES_OP_COUNT ? ES_opcodeInfo(in.op) : nullptr;
    if (info && info->operandCount > 0 && info->operands[0] == ES_OPERAND_JUMP) {
      // A jump in record 4 to the byte offset where record 2 starts gets the distance -2. A target
      // inside an instruction has position -1 and is refused, as is one equal to the block's
      // length, where no instruction starts.
      if (in.a < static_cast<U32>(n) && position[in.a] >= 0) {
        in.a = static_cast<U32>(position[in.a] - static_cast<I32>(i));
      } else {
        in.op = ES_XOP_BAD_OPERAND;
      }
    }
  }
  fuse(out);
  ESInstruction end{};
  end.op = ES_XOP_END;
  end.line = lastLine;
  out.push_back(end);
  // Gives the end record an offset too, so that both vectors have the same length and share their
  // indices.
  offsets.push_back(n);
  m_decoded = std::move(decoded);
}
