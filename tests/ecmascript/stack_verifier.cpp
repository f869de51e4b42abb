/*
 * Checks a compiled block of bytecode without running it and returns the first problem found as
 * text, or an empty string when there is none. A first pass decodes the block from offset 0,
 * records where instructions start and checks that operands index something that exists. The
 * second pass relies on that: it follows the possible paths from offset 0 with a worklist,
 * carrying the stack depth and the number of open with scopes. Where paths meet, both numbers must
 * agree, so the depth at a reachable instruction does not depend on how control got there.
 */
#include "stack_verifier.h"

#include <map>
#include <set>
#include <vector>

#include "ecmascript/atom.h"
#include "ecmascript/code.h"
#include "ecmascript/context.h"
#include "ecmascript/object.h"
#include "ecmascript/opcodes.h"

namespace {

// What the verifier knows about a path on arrival at an instruction. Only counts are tracked, not
// the kinds of the values, so two paths are equal as soon as both counts match.
struct State {
  int depth;   // values on the operand stack above the block's entry
  int scopes;  // with scopes opened and not yet closed
  bool operator!=(const State& o) const { return depth != o.depth || scopes != o.scopes; }
};

// Values an instruction pops and pushes when it falls through; n is its count operand.
struct Effect {
  int pops;
  int pushes;
};

// Fills in the effect for the fall-through path only; the caller works out the jump path itself.
// The count n matters just for the calls and MKARRAY: CALLF with n = 2 pops 3 values and pushes 1,
// while CALLG with n = 2 pops 2 and pushes 1. When the result is false, *e is left as it was.
bool effectOf(U8 opcode, U32 n, Effect* e) {
  const int count = static_cast<int>(n);
  switch (opcode) {
    case ES_OP_NUM:
    case ES_OP_NUM_0:
    case ES_OP_NUM_1:
    case ES_OP_NUM_2:
    case ES_OP_NUM_3:
    case ES_OP_NUM_4:
    case ES_OP_NUM_M1:
    case ES_OP_NULL:
    case ES_OP_TRUE:
    case ES_OP_FALSE:
    case ES_OP_UNDEFINED:
    case ES_OP_THIS:
    case ES_OP_STR:
    case ES_OP_CLOSURE:
    case ES_OP_NEWOBJ:
    case ES_OP_GETW:
    case ES_OP_GETG:
    case ES_OP_GETA:
    case ES_OP_GETL:
    case ES_OP_GETAM:
    case ES_OP_GETLM:
    case ES_OP_DELETEW:
      *e = {0, 1};
      return true;
    case ES_OP_NEW:
    case ES_OP_VOID:
    case ES_OP_TYPEOF:
    case ES_OP_ENUM:
    case ES_OP_GETF:
    case ES_OP_LOGNOT:
    case ES_OP_BITNOT:
    case ES_OP_POS:
    case ES_OP_NEG:
    case ES_OP_PREINCX:
    case ES_OP_POSTINCX:
    case ES_OP_PREDECX:
    case ES_OP_POSTDECX:
      *e = {1, 1};
      return true;
    case ES_OP_NEWA:
    case ES_OP_CALLF:
    case ES_OP_CALLV:
      *e = {count + 1, 1};
      return true;
    case ES_OP_CALLX:
      *e = {count + 2, 1};
      return true;
    case ES_OP_CALLW:
    case ES_OP_CALLG:
    case ES_OP_CALLA:
    case ES_OP_CALLAM:
    case ES_OP_CALLL:
    case ES_OP_CALLLM:
    case ES_OP_MKARRAY:
      *e = {count, 1};
      return true;
    case ES_OP_DROP:
    case ES_OP_WITH:
    case ES_OP_PUTW:
    case ES_OP_PUTG:
    case ES_OP_PUTA:
    case ES_OP_PUTL:
    case ES_OP_PUTAM:
    case ES_OP_PUTLM:
    case ES_OP_JT:
    case ES_OP_JF:
      *e = {1, 0};
      return true;
    // Written as one pop and two pushes, not as a bare push, so that the underflow check also
    // rejects DUP on an empty stack.
    case ES_OP_DUP:
      *e = {1, 2};
      return true;
    case ES_OP_INITF:
    case ES_OP_GETX:
    case ES_OP_DELETEX:
    case ES_OP_ADD:
    case ES_OP_SUB:
    case ES_OP_MUL:
    case ES_OP_DIV:
    case ES_OP_MOD:
    case ES_OP_BITAND:
    case ES_OP_BITOR:
    case ES_OP_BITXOR:
    case ES_OP_SHL:
    case ES_OP_SHR:
    case ES_OP_USHR:
    case ES_OP_LT:
    case ES_OP_LE:
    case ES_OP_EQ:
    case ES_OP_NE:
    case ES_OP_IDENTITY:
    case ES_OP_PREINCE:
    case ES_OP_POSTINCE:
    case ES_OP_PREDECE:
    case ES_OP_POSTDECE:
      *e = {2, 1};
      return true;
    case ES_OP_PUTF:
    case ES_OP_JLT:
      *e = {2, 0};
      return true;
    case ES_OP_PUTX:
      *e = {3, 0};
      return true;
    case ES_OP_ADDX:
    case ES_OP_SUBX:
    case ES_OP_MULX:
    case ES_OP_DIVX:
    case ES_OP_MODX:
    case ES_OP_BITANDX:
    case ES_OP_BITORX:
    case ES_OP_BITXORX:
    case ES_OP_SHLX:
    case ES_OP_SHRX:
    case ES_OP_USHRX:
      *e = {3, 1};
      return true;
    case ES_OP_ENDWITH:
    case ES_OP_INCG:
    case ES_OP_INCA:
    case ES_OP_INCL:
    case ES_OP_INCM:
    case ES_OP_INCLM:
    case ES_OP_DECG:
    case ES_OP_DECA:
    case ES_OP_DECL:
    case ES_OP_DECAM:
    case ES_OP_DECLM:
    case ES_OP_J:
      *e = {0, 0};
      return true;
    case ES_OP_NEXT:    // fall-through path: the spent enumerator is dropped
    case ES_OP_LOGAND:  // fall-through path: the left value is dropped
    case ES_OP_LOGOR:
      *e = {1, 0};
      return true;
    case ES_OP_JT_DROP:  // fall-through path: the test is dropped, the switch value stays
      *e = {2, 1};
      return true;
    default:
      return false;  // RET and RETU end a path; anything else is never generated
  }
}

QString at(I32 offset) { return QString::asprintf("%04x: ", static_cast<unsigned>(offset)); }

}  // namespace

QString verifyStackBalance(const ESCode& code, const ESContext& cx) {
  const I32 length = code.length();
  if (length == 0) {
    return QStringLiteral("empty code block");
  }
  // Instruction starts, found by decoding the block from its start.
  std::set<I32> starts;
  // Instructions have different lengths, so their starts can only be found by stepping from one to
  // the next. A byte is accepted as an opcode before its length is used, which lets the second
  // pass read the opcode table without testing for null again.
  for (I32 pc = 0; pc < length;) {
    starts.insert(pc);
    const U8 opcode = code.byteAt(pc);
    const ESOpcodeInfo* info = ES_opcodeInfo(opcode);
    // INC and DEC are refused even if the opcode table describes them.
    if (!info || !info->mnemonic || opcode == ES_OP_INC || opcode == ES_OP_DEC) {
      return at(pc) + QStringLiteral("opcode %1 is never generated").arg(opcode);
    }
    const I32 next = pc + static_cast<I32>(ES_instructionLength(opcode));
    // Must come before the operand loop, which would otherwise read past the end of the block.
    if (next > length) {
      return at(pc) + QStringLiteral("operands cut off by the end of the block");
    }
    for (U8 i = 0; i < info->operandCount; ++i) {
      // Operands lie one after another behind the opcode byte: operand 0 starts at pc + 1, operand
      // 1 at pc + 1 + ES_OPERAND_BYTES.
      const U32 v = code.operandAt(pc + 1 + i * static_cast<I32>(ES_OPERAND_BYTES));
      bool ok = true;
      switch (info->operands[i]) {
        case ES_OPERAND_NUMBER:
          ok = v < code.numbers.size();
          break;
        case ES_OPERAND_ATOM:
          // The range test comes first because the value is then cast to a signed index.
          ok = v <= ES_OPERAND_MAX && ESAtom::atIndex(static_cast<I32>(v));
          break;
        case ES_OPERAND_GLOBAL:
          ok = v < cx.globalObject->properties.size();
          break;
        case ES_OPERAND_ARGUMENT:
          ok = v < static_cast<U32>(code.parameterCount);
          break;
        case ES_OPERAND_LOCAL:
          // Locals follow the parameters in variables. With 2 parameters, local 0 is entry 2, so
          // variables needs at least 3 entries besides local 0 being below localCount.
          ok = v < static_cast<U32>(code.localCount) &&
               static_cast<size_t>(code.parameterCount) + v < code.variables.size();
          break;
        case ES_OPERAND_FUNCTION:
          ok = v < cx.functionCodes.size();
          break;
        // Only the range can be tested here: a forward jump may lead to an instruction whose start
        // is not recorded yet. reach tests the exact target in the second pass.
        case ES_OPERAND_JUMP:
          ok = v < static_cast<U32>(length);
          break;  // boundaries checked below
        case ES_OPERAND_COUNT:
          ok = v <= ES_OPERAND_MAX;
          break;  // a count too high underflows below
        case ES_OPERAND_NONE:
          break;
      }
      if (!ok) {
        return at(pc) + QStringLiteral("operand %1 of %2 indexes nothing").arg(v).arg(info->mnemonic);
      }
    }
    pc = next;
  }

  // seen keeps the state of the first arrival at an offset and work holds the offsets still to be
  // followed. An offset is queued only on its first arrival, so the walk ends even when the
  // bytecode loops.
  std::map<I32, State> seen;
  std::vector<std::pair<I32, State>> work{{0, State{0, 0}}};
  // Records that control can get from one instruction to target with state s. An empty result
  // means success. A later arrival is only compared with the first: a loop body that leaves one
  // extra value comes back to its head with depth 1 instead of 0 and is reported there.
  auto reach = [&](I32 target, State s, I32 from) -> QString {
    if (!starts.count(target)) {
      return at(from) +
             QStringLiteral("jump into the middle of an instruction or past the end (%1)").arg(target);
    }
    auto it = seen.find(target);
    if (it == seen.end()) {
      seen.emplace(target, s);
      work.emplace_back(target, s);
    } else if (it->second != s) {
      return at(target) + QStringLiteral("paths meet with stack depths %1 and %2, scopes %3 and %4")
                              .arg(it->second.depth)
                              .arg(s.depth)
                              .arg(it->second.scopes)
                              .arg(s.scopes);
    }
    return QString();
  };
  // The entry counts as reached with nothing on the stack, so a jump back to offset 0 is compared
  // with that state and not queued again.
  seen.emplace(0, State{0, 0});
  while (!work.empty()) {
    auto [pc, s] = work.back();
    work.pop_back();
    const U8 opcode = code.byteAt(pc);
    const I32 next = pc + static_cast<I32>(ES_instructionLength(opcode));
    // operand is the first operand and serves as the jump target; last is the final one and serves
    // as the count. With operands 7 and 2 they are 7 and 2, with a single operand they are the
    // same, and without operands both are 0.
    const U32 operand = ES_opcodeInfo(opcode)->operandCount ? code.operandAt(pc + 1) : 0;
    const U32 last =
        ES_opcodeInfo(opcode)->operandCount == 2 ? code.operandAt(pc + 1 + ES_OPERAND_BYTES) : operand;

    // A return ends the path, so nothing is queued after it. RET needs exactly its result on the
    // stack and RETU needs an empty stack; a leftover value is an error as much as a missing one.
    if (opcode == ES_OP_RET || opcode == ES_OP_RETU) {
      const int wanted = opcode == ES_OP_RET ? 1 : 0;
      if (s.depth != wanted) {
        return at(pc) + QStringLiteral("%1 with %2 values on the stack")
                            .arg(ES_opcodeInfo(opcode)->mnemonic)
                            .arg(s.depth);
      }
      continue;
    }
    Effect e{0, 0};
    if (!effectOf(opcode, last, &e)) {
      return at(pc) + QStringLiteral("no stack rule for opcode %1").arg(opcode);
    }
    // This test covers the jump path as well, since no jump below takes off more values than the
    // instruction's fall-through pops.
    if (s.depth < e.pops) {
      return at(pc) + QStringLiteral("%1 pops %2 of %3 values")
                          .arg(ES_opcodeInfo(opcode)->mnemonic)
                          .arg(e.pops)
                          .arg(s.depth);
    }
    // Jumps first: their path may differ from the fall-through one.
    State jump = s;
    bool jumps = true;
    switch (opcode) {
      case ES_OP_J:
        break;
      case ES_OP_JT:
      case ES_OP_JF:
        jump.depth -= 1;
        break;
      case ES_OP_JLT:
        jump.depth -= 2;
        break;
      case ES_OP_LOGAND:
      case ES_OP_LOGOR:
        break;  // the tested value stays
      case ES_OP_NEXT:
        break;  // the enumerator is replaced by the name
      // From depth 3 the jump arrives with depth 1, while the fall-through path goes on with depth
      // 2 because the switch value is still needed.
      case ES_OP_JT_DROP:
        jump.depth -= 2;
        break;  // test and switch value both go
      default:
        jumps = false;
        break;
    }
    if (jumps) {
      const QString problem = reach(static_cast<I32>(operand), jump, pc);
      if (!problem.isEmpty()) return problem;
      // J has no fall-through path, so the code behind it is followed only if something else
      // reaches it.
      if (opcode == ES_OP_J) continue;
    }
    // Built from s, not from jump, because the two paths may differ: LOGAND at depth 1 jumps with
    // depth 1 but falls through with depth 0.
    State fall{s.depth - e.pops + e.pushes, s.scopes};
    if (opcode == ES_OP_WITH) fall.scopes += 1;
    if (opcode == ES_OP_ENDWITH) {
      if (s.scopes == 0) return at(pc) + QStringLiteral("ENDWITH without an open with scope");
      fall.scopes -= 1;
    }
    // Only an instruction that can fall through gets here, so a block may end in RET, RETU or J
    // but not in a conditional jump.
    if (next >= length) {
      return at(pc) + QStringLiteral("the path runs past the end of the block");
    }
    const QString problem = reach(next, fall, pc);
    if (!problem.isEmpty()) return problem;
  }
  // Instructions that no path reaches have passed the decoding and operand checks only; their
  // stack effect was not looked at.
  return QString();
}
