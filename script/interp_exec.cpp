// Script evaluation: expressions, statements and calls, parsed from the text with an execute flag.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/interp.h"
#include "script/script_host.h"

namespace {

// Evaluates script code straight from its text, with no tree in between: a recursive descent whose
// execute flag decides whether parsed code also takes effect. Statements call expressions,
// expressions read one operand and then a run of binary operators, and a call may enter another
// script body or a host function. The context carries what all of them share: the text position,
// the error and stop flags, the nesting depth, the local list and the transient room. A dropped
// call switches the rest of its statement to parsing only. Each function leaves the position after
// what it read, so the next step depends on the one before.
enum BINARY_OP : I32 {
  OP_GE,
  OP_LE,
  OP_LAND,
  OP_LOR,
  OP_EQ,
  OP_NE,
  OP_SHL,
  OP_SHR,
  OP_MUL,
  OP_DIV,
  OP_ADD,
  OP_SUB,
  OP_GT,
  OP_LT,
  OP_AND,
  OP_OR,
  OP_XOR,
  OP_NONE,
};

enum UNARY_OP : I32 { UOP_INC, UOP_DEC, UOP_NOT, UOP_CPL, UOP_NEG, UOP_PLUS, UOP_NONE };

// Length drives both the comparison and the advance of the text position, so it has to equal the
// length of Text.
struct OPERATOR {
  const char* Text;
  U32 Length;
  I32 Op;
};

// Matching order settles the longer operators first.
const OPERATOR UnaryOps[] = {
    {"++", 2, UOP_INC}, {"--", 2, UOP_DEC}, {"!", 1, UOP_NOT},
    {"~", 1, UOP_CPL},  {"-", 1, UOP_NEG},  {"+", 1, UOP_PLUS},
};

// The order serves matching only and gives no precedence. ">=" and ">>" must stand before ">", or
// "a >= b" would match ">" and leave "=" where an operand is expected.
const OPERATOR BinaryOps[] = {
    {">=", 2, OP_GE}, {"<=", 2, OP_LE},  {"&&", 2, OP_LAND}, {"||", 2, OP_LOR}, {"==", 2, OP_EQ},
    {"!=", 2, OP_NE}, {"<<", 2, OP_SHL}, {">>", 2, OP_SHR},  {"*", 1, OP_MUL},  {"/", 1, OP_DIV},
    {"+", 1, OP_ADD}, {"-", 1, OP_SUB},  {">", 1, OP_GT},    {"<", 1, OP_LT},   {"&", 1, OP_AND},
    {"|", 1, OP_OR},  {"^", 1, OP_XOR},
};

// Op names the arithmetic to apply before storing; OP_NONE marks the plain "=", which stores the
// right side as it is.
const OPERATOR AssignOps[] = {
    {"+=", 2, OP_ADD}, {"-=", 2, OP_SUB}, {"*=", 2, OP_MUL},  {"/=", 2, OP_DIV},  {"&=", 2, OP_AND},
    {"|=", 2, OP_OR},  {"^=", 2, OP_XOR}, {"<<=", 3, OP_SHL}, {">>=", 3, OP_SHR}, {"=", 1, OP_NONE},
};

// Size of a record cut off before Body. Temporary records get this much room only, so Body and
// whatever follows it must not be touched in them, and fields used on them must be declared ahead
// of Body.
const size_t kShortRecord = offsetof(SCRIPT_IDENT, Body);

// Identified by address: this error must end the whole call, also inside an argument.
const char kNestingMessage[] = "script nesting too deep";

template <size_t N>
const OPERATOR* MatchOp(const char* p, const OPERATOR (&table)[N]) {
  // The first hit wins. strncmp stops at the terminating zero, so comparing near the end of the
  // text does not read past it.
  for (const OPERATOR& op : table)
    if (!strncmp(p, op.Text, op.Length)) return &op;
  return nullptr;
}

// Error can be cleared again when a call is dropped, while nothing here clears Stop; that is why
// recovery code tests the two separately.
bool Failed(const SCRIPT_CONTEXT* ctx) { return ctx->Error || ctx->Stop; }

// Executing unless an argument of a call in this statement failed.
I32 Live(const SCRIPT_CONTEXT* ctx, I32 exec) { return exec && !ctx->Dropped; }

// Counts one level of recursion; the error is raised once, when the budget is exceeded.
class NestGuard {
 public:
  explicit NestGuard(SCRIPT_CONTEXT* ctx) : ctx_(ctx) {
    // The level is counted even when it exceeds the budget, because the destructor takes one off
    // in either case. An error already set is kept, so the deepest level's message survives while
    // the recursion unwinds.
    if (++ctx_->Nesting > SCRIPT_MAX_NESTING) {
      ok_ = false;
      if (!ctx_->Error) Interp_SetError(ctx_, kNestingMessage);
    }
  }
  ~NestGuard() { --ctx_->Nesting; }
  bool Ok() const { return ok_; }

 private:
  SCRIPT_CONTEXT* ctx_;
  bool ok_ = true;
};

// A place in the text. The three fields must move together, since jumping back with the position
// alone would leave errors reported against the wrong line.
struct TEXT_STATE {
  const char* Pos;
  const char* LineStart;
  U32 Line;
};

TEXT_STATE SaveText(const SCRIPT_CONTEXT* ctx) { return {ctx->Pos, ctx->LineStart, ctx->Line}; }
void RestoreText(SCRIPT_CONTEXT* ctx, const TEXT_STATE& s) {
  ctx->Pos = s.Pos;
  ctx->LineStart = s.LineStart;
  ctx->Line = s.Line;
}

// All arithmetic wraps at 64 bits; comparisons are signed.
I32 ApplyBinary(SCRIPT_CONTEXT* ctx, I32 op, I64 a, I64 b, I32 live, I64* out) {
  // Add, subtract, multiply and left shift go through unsigned copies because signed overflow is
  // undefined in C++.
  U64 ua = U64(a), ub = U64(b);
  switch (op) {
    case OP_GE:
      *out = a >= b;
      break;
    case OP_LE:
      *out = a <= b;
      break;
    // Both operands have been evaluated by now, so "&&" and "||" do not short-circuit: a call on
    // the right is made even when the left side already settles the result.
    case OP_LAND:
      *out = a && b;
      break;
    case OP_LOR:
      *out = a || b;
      break;
    case OP_EQ:
      *out = a == b;
      break;
    case OP_NE:
      *out = a != b;
      break;
    // The mask keeps the shift count within 0 to 63: a count of 65 shifts by 1, and a count of -1
    // shifts by 63.
    case OP_SHL:
      *out = I64(ua << (ub & 63));
      break;
    // Shifts the signed value, so the sign is kept: -8 >> 1 gives -4.
    case OP_SHR:
      *out = a >> (ub & 63);
      break;
    case OP_MUL:
      *out = I64(ua * ub);
      break;
    case OP_DIV:
      if (b == 0) {
        *out = 0;
        // Text that is only parsed can easily show a zero divisor, for example a skipped call,
        // which yields 0. Raising the error there would fail a branch that is not taken.
        if (live) {
          Interp_SetError(ctx, "division by zero");
          return -1;
        }
      } else if (b == -1) {
        *out = I64(0 - ua);  // also the most negative value divided by -1
      } else {
        *out = a / b;
      }
      break;
    case OP_ADD:
      *out = I64(ua + ub);
      break;
    case OP_SUB:
      *out = I64(ua - ub);
      break;
    case OP_GT:
      *out = a > b;
      break;
    case OP_LT:
      *out = a < b;
      break;
    case OP_AND:
      *out = a & b;
      break;
    case OP_OR:
      *out = a | b;
      break;
    case OP_XOR:
      *out = a ^ b;
      break;
    default:
      *out = 0;
      break;
  }
  return 0;
}

// Works on a value, not on a variable: "++x" yields x + 1 and leaves x unchanged. The unary plus
// falls through to the default.
I64 ApplyUnary(I32 op, I64 v) {
  U64 u = U64(v);
  switch (op) {
    case UOP_INC:
      return I64(u + 1);
    case UOP_DEC:
      return I64(u - 1);
    case UOP_NOT:
      return v == 0;
    case UOP_CPL:
      return I64(~u);
    case UOP_NEG:
      return I64(0 - u);
    default:
      return v;
  }
}

// Zero-extends: one byte FF reads as 255, not -1, and the bytes 34 12 with size 2 give 0x1234. The
// size must not exceed 8, or the shift would leave the 64-bit range.
U64 ReadLE(const U8* p, U32 size) {
  U64 v = 0;
  for (U32 i = 0; i < size; ++i) v |= U64(p[i]) << (8 * i);
  return v;
}

// The transient room a statement's temporaries take (string literals), given back at its end. A local
// declared meanwhile lives in that room until the function returns, so the room then stays taken.
class TEMPORARIES {
 public:
  explicit TEMPORARIES(SCRIPT_CONTEXT* ctx) : ctx_(ctx), top_(ctx->Top), localLast_(ctx->LocalLast) {}
  // Room is taken by moving Top downwards, so a lower Top means something was allocated since the
  // mark. The mark itself stays, which lets a loop release once per pass. There is no destructor
  // doing this; the owner has to call it.
  void Release() {
    if (ctx_->LocalLast == localLast_ && ctx_->Top < top_) ctx_->Top = top_;
  }

 private:
  SCRIPT_CONTEXT* ctx_;
  U8* top_;
  SCRIPT_IDENT* localLast_;
};

I32 EvalExprInternal(SCRIPT_CONTEXT* ctx, I32 exec, U32 expected, bool operandOnly, SCRIPT_VALUE* out);
I32 EvalBinaryTail(SCRIPT_CONTEXT* ctx, I32 exec, SCRIPT_VALUE* out);

// A string literal: from the quote to the next one, bytes taken as they stand. The copy, its array
// type and its variable are temporaries of the transient part, given back when the statement ends: a
// loop or a handler that runs a million times must not use up the heap.
I32 ParseStringLiteral(SCRIPT_CONTEXT* ctx, U32 expected, SCRIPT_VALUE* out) {
  const char* open = ctx->Pos;
  const char* p = open + 1;
  while (*p && *p != '"' && *p != '\n') ++p;
  // The scan also stops at a line end or at the end of the text, so a literal cannot span lines.
  // The position moves first so that the error points at the place where the quote is missing.
  if (*p != '"') {
    ctx->Pos = p;
    Interp_SetError(ctx, "illegal character in string");
    return -1;
  }
  // Excludes both quotes: for "ab" the length is 2, three bytes are copied including the
  // terminator, and the array type gets a Count of 3.
  U64 len = U64(p - open - 1);
  if (expected == IK_BASE_TYPE) {
    Interp_SetError(ctx, "wrong identifier type");
    ctx->Pos = p + 1;  // so that the rest of the call can still be parsed
    return -1;
  }
  char* copy = static_cast<char*>(Interp_AllocTransient(ctx, len + 1));
  // Each allocation is tried only if the one before succeeded, so the single test of the last
  // pointer covers all three.
  auto* array = static_cast<SCRIPT_IDENT*>(copy ? Interp_AllocTransient(ctx, kShortRecord) : nullptr);
  auto* var = static_cast<SCRIPT_IDENT*>(array ? Interp_AllocTransient(ctx, kShortRecord) : nullptr);
  if (!var) {
    Interp_SetError(ctx, "out of memory");
    ctx->Pos = p + 1;
    return -1;
  }
  memcpy(copy, open + 1, len);
  copy[len] = 0;
  memset(array, 0, kShortRecord);
  array->Name = "";
  array->Kind = IK_ARRAY_TYPE;
  array->Type = ctx->ConstChar;
  array->Count = I32(len + 1);
  memset(var, 0, kShortRecord);
  var->Name = "";
  var->Kind = IK_VARIABLE;
  var->Type = array;
  var->Storage = reinterpret_cast<U8*>(copy);
  ctx->Pos = p + 1;
  out->Value = I64(reinterpret_cast<intptr_t>(copy));
  // The value is the address of the copy, and String leads to a variable record over the same
  // bytes, which also gives the length through its array type.
  out->String = var;
  out->IsString = 1;
  // 1 tells a literal apart from a plain 0. The caller then skips the binary operators, so none
  // can follow a literal; a pointer variable sets IsString too but returns 0.
  return 1;
}

// Evaluates one argument; a failed one is reported already, its call dropped and the rest of the
// statement only parsed. -1 when the statement cannot go on.
I32 ParseArgument(SCRIPT_CONTEXT* ctx, I32 live, U32 kind, SCRIPT_VALUE* v) {
  if (EvalExprInternal(ctx, live, kind, false, v) >= 0) return 0;
  // A stop, a failure without an error, or exhausted nesting ends the whole statement. Anything
  // else costs only this call.
  if (ctx->Stop || !ctx->Error || ctx->Message == kNestingMessage) return -1;
  ctx->Error = 0;
  ctx->Dropped = 1;
  SCRIPT_VALUE rest = {};
  // Reads the remainder of the failed argument so that the caller finds the comma or parenthesis.
  // In f(1/0 + 2, 3) the division fails after the 0, and this consumes "+ 2".
  return EvalBinaryTail(ctx, 0, &rest) < 0 ? -1 : 0;
}

// A command's call: every argument written is parsed, those past the prototype's only parsed, and a call
// with another count than the prototype's is "Wrong parameter count.", raised at its '(' and not made;
// the script goes on as after a failed argument.
I32 ParseApiCall(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* fn, I32 exec, I64* value) {
  // Blanks go first so that the saved place is the parenthesis itself, where a wrong count is
  // reported.
  if (Interp_SkipBlank(ctx)) return -1;
  const TEXT_STATE open = SaveText(ctx);
  if (Interp_ExpectChar(ctx, '(')) return -1;
  SCRIPT_ARGS args;
  memset(&args, 0, sizeof(args));
  U32 params = 0;
  for (SCRIPT_IDENT* p = fn->Params; p; p = p->Next) ++params;
  U32 count = 0;
  SCRIPT_IDENT* p = fn->Params;
  if (Interp_SkipBlank(ctx)) return -1;
  if (*ctx->Pos != ')') {
    for (;;) {
      // Arguments beyond the prototype have no type to check against, so any kind is accepted
      // while they are parsed and counted.
      const U32 kind = fn->UntypedArgs || !p ? U32(IK_ANY) : p->Type->Kind;
      SCRIPT_VALUE v = {};
      if (ParseArgument(ctx, Live(ctx, exec) && p && count < SCRIPT_MAX_ARGS, kind, &v) < 0) return -1;
      if (p && count < SCRIPT_MAX_ARGS) args.Slot[count] = v.Value;
      ++count;
      if (p) p = p->Next;
      if (Interp_SkipBlank(ctx)) return -1;
      if (*ctx->Pos != ',') break;
      ++ctx->Pos;
    }
  }
  if (Interp_ExpectChar(ctx, ')')) return -1;
  // With two parameters, f(1) arrives here with count 1. The text is set back to '(' just for the
  // report and then forward past ')', so parsing continues behind the call. Clearing Error lets it
  // continue, while Dropped keeps the rest of the statement from executing; the call's value stays
  // 0.
  if (count != params) {
    const TEXT_STATE end = SaveText(ctx);
    RestoreText(ctx, open);
    Interp_SetError(ctx, "Wrong parameter count.");
    RestoreText(ctx, end);
    ctx->Error = 0;
    ctx->Dropped = 1;
    return 0;
  }
  args.Count = count;
  if (!Live(ctx, exec)) return 0;
  return Interp_CallApiFunction(fn, &args, value);
}

// '(' arguments ')' and, when executing, the call itself.
I32 ParseCall(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* fn, I32 exec, I64* value) {
  *value = 0;
  // Only commands have their written arguments counted; for script functions the parameter list
  // decides how much is read.
  if (Interp_IsApiFunction(fn)) return ParseApiCall(ctx, fn, exec, value);
  if (Interp_ExpectChar(ctx, '(')) return -1;
  SCRIPT_ARGS args;
  memset(&args, 0, sizeof(args));
  I32 live = Live(ctx, exec);
  U32 count = 0;
  // Reads one expression per parameter. A missing argument fails at ')' without passing it, so the
  // call is dropped and the parenthesis is still found; a surplus one is left standing and fails
  // the check for ')' below.
  for (SCRIPT_IDENT* p = fn->Params; p && count < SCRIPT_MAX_ARGS; p = p->Next, ++count) {
    U32 kind = fn->UntypedArgs ? U32(IK_ANY) : p->Type->Kind;
    SCRIPT_VALUE v = {};
    live = live && !ctx->Dropped;
    if (EvalExprInternal(ctx, live, kind, false, &v) < 0) {
      // Same recovery as for a command's argument. The remaining parameters are still read, but
      // without effect.
      if (ctx->Stop || !ctx->Error || ctx->Message == kNestingMessage) return -1;
      // Reported already; this call is dropped and the rest of the statement only parsed.
      ctx->Error = 0;
      ctx->Dropped = 1;
      live = 0;
      SCRIPT_VALUE rest = {};
      if (EvalBinaryTail(ctx, 0, &rest) < 0) return -1;
    }
    args.Slot[count] = v.Value;
    if (Interp_SkipBlank(ctx)) return -1;
    if (*ctx->Pos == ',') ++ctx->Pos;
  }
  args.Count = count;
  if (Interp_ExpectChar(ctx, ')')) return -1;
  if (!Live(ctx, exec)) return 0;
  if (Interp_IsApiFunction(fn)) return Interp_CallApiFunction(fn, &args, value);
  return Interp_CallScriptFunction(ctx, fn, &args, value);
}

// Steps 1 to 4 of an expression: one prefix operator and one primary.
I32 EvalOperand(SCRIPT_CONTEXT* ctx, I32 exec, U32 expected, SCRIPT_VALUE* out) {
  *out = {};
  if (Interp_SkipBlank(ctx)) return -1;
  // Takes at most one prefix, the longer match first: "--5" is a decrement and gives 4, not a
  // double negation.
  const OPERATOR* prefix = MatchOp(ctx->Pos, UnaryOps);
  if (prefix) ctx->Pos += prefix->Length;
  if (Interp_SkipBlank(ctx)) return -1;
  char c = *ctx->Pos;
  if (c == '(') {
    ++ctx->Pos;
    I32 r = EvalExprInternal(ctx, exec, expected, false, out);
    if (r < 0 || Interp_ExpectChar(ctx, ')')) return -1;
    // A literal in parentheses stays a literal, and a prefix in front of it is not applied.
    if (r == 1) return 1;
    if (prefix) out->Value = ApplyUnary(prefix->Op, out->Value);
    return 0;
  }
  if (c == '"') return ParseStringLiteral(ctx, expected, out);

  const char* at = ctx->Pos;
  I64 literal = Interp_ReadInteger(ctx, 1);
  // An unmoved position is the sign that no number was there; the value cannot tell, since 0 is a
  // valid literal.
  if (ctx->Pos != at) {
    out->Value = literal;
  } else {
    U32 len = Interp_IdentLength(at);
    if (!len) {
      Interp_SetError(ctx, "expected a value or an identifier");
      return -1;
    }
    // Names are looked up even in text that is only parsed, so an unknown identifier is an error
    // in a skipped branch too.
    SCRIPT_IDENT* rec = Interp_Lookup(ctx, at, len);
    if (!rec) {
      Interp_RaiseIdentError(ctx, "unknown identifier \"%s\"", at, len);
      return -1;
    }
    switch (rec->Kind) {
      case IK_CONSTANT:
        ctx->Pos += len;
        out->Value = rec->Value;
        break;
      case IK_VARIABLE: {
        ctx->Pos += len;
        SCRIPT_IDENT* type = rec->Type;
        if (type->Kind == IK_POINTER_TYPE) {
          // A pointer is loaded as a full 8-byte address and flagged as a string, which keeps it
          // out of binary arithmetic.
          out->Value = I64(ReadLE(rec->Storage, 8));
          out->IsString = 1;
        } else if (type->Kind == IK_ARRAY_TYPE) {
          if (Interp_ExpectChar(ctx, '[')) return -1;
          SCRIPT_VALUE index = {};
          I32 r = EvalExprInternal(ctx, Live(ctx, exec), IK_ANY, false, &index);
          if (r < 0) return -1;
          if (r == 1 || index.IsString) {
            Interp_SetError(ctx, "expected a value");
            return -1;
          }
          // With a Count of 4, indexes 0 to 3 pass. In skipped text the index may be meaningless,
          // so being out of range is no error there; the read is just left out and the value stays
          // 0.
          bool inRange = index.Value >= 0 && index.Value < type->Count;
          if (Live(ctx, exec) && !inRange) {
            Interp_SetError(ctx, "array index out of range");
            return -1;
          }
          if (Interp_ExpectChar(ctx, ']')) return -1;
          if (inRange && Interp_ReadOperand(ctx, rec, index.Value, &out->Value)) return -1;
        } else if (Interp_ReadOperand(ctx, rec, 0, &out->Value)) {
          return -1;
        }
        break;
      }
      case IK_FUNCTION:
        ctx->Pos += len;
        if (ParseCall(ctx, rec, exec, &out->Value)) return -1;
        break;
      default:
        Interp_RaiseIdentError(ctx, "unexpected identifier \"%s\"", at, len);
        return -1;
    }
  }
  // Checked before the prefix is applied and for this operand alone. Later operands need no such
  // check, because the operator loop refuses addresses on either side.
  if ((expected == IK_BASE_TYPE && out->IsString) || (expected == IK_POINTER_TYPE && !out->IsString)) {
    Interp_SetError(ctx, "wrong identifier type");
    return -1;
  }
  if (prefix) out->Value = ApplyUnary(prefix->Op, out->Value);
  return 0;
}

// Step 5: binary operators, one level, strictly left to right.
I32 EvalBinaryTail(SCRIPT_CONTEXT* ctx, I32 exec, SCRIPT_VALUE* out) {
  for (;;) {
    if (Interp_SkipBlank(ctx)) return -1;
    const OPERATOR* op = MatchOp(ctx->Pos, BinaryOps);
    // Not an error: the position stays on whatever follows, and the caller checks for the ')', ','
    // or ';' it needs.
    if (!op) return 0;
    if (out->IsString) {
      Interp_SetError(ctx, "expected a base type");
      return -1;
    }
    ctx->Pos += op->Length;
    SCRIPT_VALUE right = {};
    // Asks for a single operand, which keeps the loop strictly left to right: 2 + 3 * 4 becomes 5,
    // then 20. Live is worked out anew for every operand, because a call in an earlier one may
    // have been dropped.
    I32 r = EvalExprInternal(ctx, Live(ctx, exec), IK_ANY, true, &right);
    if (r < 0) return -1;
    if (r == 1 || right.IsString) {
      Interp_SetError(ctx, "expected a base type");
      return -1;
    }
    if (ApplyBinary(ctx, op->Op, out->Value, right.Value, Live(ctx, exec), &out->Value)) return -1;
  }
}

// Returns -1 on failure, 0 for a value and 1 for a string literal; callers that need a number must
// refuse both the 1 and a set IsString. Parentheses, indexes and arguments come back through here,
// so the nesting guard bounds them all.
I32 EvalExprInternal(SCRIPT_CONTEXT* ctx, I32 exec, U32 expected, bool operandOnly, SCRIPT_VALUE* out) {
  *out = {};
  if (Failed(ctx)) return -1;
  NestGuard guard(ctx);
  if (!guard.Ok()) return -1;
  I32 r = EvalOperand(ctx, exec, expected, out);
  if (r != 0 || operandOnly) return r;
  return EvalBinaryTail(ctx, exec, out);
}

// '(' condition ')'; the condition's value, or -1.
I32 ParseCondition(SCRIPT_CONTEXT* ctx, I32 exec, I64* value) {
  if (Interp_ExpectChar(ctx, '(')) return -1;
  SCRIPT_VALUE v = {};
  // Only a failure is refused, so a string literal is accepted as a condition and counts as true
  // through its non-zero address.
  if (EvalExprInternal(ctx, exec, IK_ANY, false, &v) < 0) return -1;
  if (Interp_ExpectChar(ctx, ')')) return -1;
  *value = v.Value;
  return 0;
}

// Evaluates the index, then the right side, and stores last. Each step checks Live again, since a
// dropped call in the index must also hold back the right side and the store.
I32 ExecAssignment(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* var, I32 exec) {
  I64 index = 0;
  SCRIPT_IDENT* array = var->Type->Kind == IK_ARRAY_TYPE ? var->Type : nullptr;
  if (array) {
    if (Interp_ExpectChar(ctx, '[')) return -1;
    SCRIPT_VALUE iv = {};
    I32 r = EvalExprInternal(ctx, Live(ctx, exec), IK_ANY, false, &iv);
    if (r < 0) return -1;
    if (r == 1 || iv.IsString) {
      Interp_SetError(ctx, "expected a value");
      return -1;
    }
    if (Live(ctx, exec) && (iv.Value < 0 || iv.Value >= array->Count)) {
      Interp_SetError(ctx, "array index out of range");
      return -1;
    }
    if (Interp_ExpectChar(ctx, ']')) return -1;
    index = iv.Value;
  }
  if (Interp_SkipBlank(ctx)) return -1;
  const OPERATOR* op = MatchOp(ctx->Pos, AssignOps);
  if (!op) return 0;  // a variable alone is a statement that does nothing
  ctx->Pos += op->Length;
  SCRIPT_VALUE rhs = {};
  I32 r = EvalExprInternal(ctx, Live(ctx, exec), IK_ANY, false, &rhs);
  if (r < 0) return -1;
  // Refuses literals for every operator. The value of a pointer variable returns 0 and gets past
  // this point, but compound operators reject it below.
  if (r == 1) {
    Interp_SetError(ctx, "expected a base type");
    return -1;
  }
  // The semicolon is checked before anything is stored, so a malformed assignment leaves the
  // variable as it was.
  if (Interp_ExpectChar(ctx, ';')) return -1;
  if (!Live(ctx, exec)) return 0;
  I64 value = rhs.Value;
  if (op->Op != OP_NONE) {
    I64 current = 0;
    // Compound operators work on plain base-type variables only, not on array elements, which is
    // why the read below can use index 0. The right side is complete by now: with x at 5, "x *= 2
    // + 1" gives 15.
    if (var->Type->Kind != IK_BASE_TYPE || rhs.IsString) {
      Interp_SetError(ctx, "expected a base type");
      return -1;
    }
    if (Interp_ReadOperand(ctx, var, 0, &current)) return -1;
    if (ApplyBinary(ctx, op->Op, current, rhs.Value, 1, &value)) return -1;
  }
  return Interp_StoreElement(ctx, var, index, value);
}

// Returns -1 on failure, 0 when the script goes on and 1 when a "return" was executed.
// Interp_MatchKeyword yields 0 on a match, hence the negated tests. Keywords are tried before
// identifiers.
I32 ExecStatementInner(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* fn, I64* result, I32 exec) {
  if (Interp_SkipBlank(ctx)) return -1;
  const char* at = ctx->Pos;
  if (*at == '{') {
    ++ctx->Pos;
    for (;;) {
      if (Interp_SkipBlank(ctx)) return -1;
      if (*ctx->Pos == '}') {
        ++ctx->Pos;
        return 0;
      }
      if (!*ctx->Pos) {
        Interp_SetError(ctx, "unexpected end of file looking for '}'");
        return -1;
      }
      I32 r = Interp_ExecStatement(ctx, fn, result, exec);
      // Passes on a 1 as well as a failure, so an executed "return" leaves all enclosing blocks at
      // once, with the text position still inside them.
      if (r) return r;
      if (ctx->Stop) return -1;
    }
  }
  if (!Interp_MatchKeyword(ctx, "return")) {
    SCRIPT_VALUE v = {};
    if (EvalExprInternal(ctx, exec, IK_ANY, false, &v) < 0) return -1;
    if (Interp_ExpectChar(ctx, ';')) return -1;
    if (!Live(ctx, exec)) return 0;
    *result = v.Value;
    return 1;
  }
  if (!Interp_MatchKeyword(ctx, "if")) {
    I64 cond = 0;
    if (ParseCondition(ctx, exec, &cond)) return -1;
    // Taken before the branches run, because each nested statement resets Dropped. Without this
    // copy, a condition whose call was dropped would read as 0 and run the "else" branch.
    I32 live = Live(ctx, exec);
    I32 r = Interp_ExecStatement(ctx, fn, result, live && cond != 0);
    if (r) return r;
    // The branch not chosen is still parsed, with execution off, to move the position past it.
    if (!Interp_MatchKeyword(ctx, "else")) return Interp_ExecStatement(ctx, fn, result, live && cond == 0);
    return ctx->Error ? -1 : 0;
  }
  if (!Interp_MatchKeyword(ctx, "else")) {
    // Goes back to the keyword so that the error points at it.
    ctx->Pos = at;
    Interp_SetError(ctx, "keyword \"else\" is not allowed without \"if\"");
    return -1;
  }
  if (!Interp_MatchKeyword(ctx, "for")) {
    ctx->Pos = at;
    Interp_SetError(ctx, "keyword \"for\" is not yet supported");
    return -1;
  }
  if (!Interp_MatchKeyword(ctx, "while")) {
    // The condition and body are parsed again from this place on every pass.
    TEXT_STATE loop = SaveText(ctx);
    TEMPORARIES temporaries(ctx);
    for (;;) {
      RestoreText(ctx, loop);
      temporaries.Release();  // the last pass's condition
      // Polled where the loop stands: a stop names the loop's line.
      Interp_Poll(ctx);
      if (ctx->Stop) return -1;
      ctx->Dropped = 0;
      I64 cond = 0;
      if (ParseCondition(ctx, exec, &cond)) return -1;
      I32 run = Live(ctx, exec) && cond != 0;
      I32 r = Interp_ExecStatement(ctx, fn, result, run);
      if (r) return r;
      // The last pass has parsed the body without executing it, which puts the position behind the
      // loop. A loop that runs three times is therefore parsed four times; one in skipped code is
      // parsed once.
      if (!run) return 0;
      if (ctx->Stop) return -1;
    }
  }
  if (!Interp_MatchKeyword(ctx, "do")) {
    TEXT_STATE loop = SaveText(ctx);
    TEMPORARIES temporaries(ctx);
    // In skipped code the first pass must not execute either, although the body comes before the
    // condition.
    I32 run = exec;
    for (;;) {
      RestoreText(ctx, loop);
      temporaries.Release();  // the last pass's condition
      Interp_Poll(ctx);
      if (ctx->Stop) return -1;
      I32 r = Interp_ExecStatement(ctx, fn, result, run);
      if (r) return r;
      if (Interp_MatchKeyword(ctx, "while")) {
        if (!ctx->Error) Interp_ReportError(ctx, "Missing \"while\" at line %d", I32(ctx->Line));
        return -1;
      }
      ctx->Dropped = 0;
      I64 cond = 0;
      if (ParseCondition(ctx, run, &cond) || Interp_ExpectChar(ctx, ';')) return -1;
      // The position is already behind the semicolon, so leaving needs no extra parsing pass. A
      // condition with a dropped call ends the loop, as does a zero.
      if (!Live(ctx, run) || !cond) return 0;
      if (ctx->Stop) return -1;
      run = 1;
    }
  }
  SCRIPT_IDENT* rec = Interp_ExpectIdent(ctx);
  if (!rec) return -1;
  switch (rec->Kind) {
    case IK_VARIABLE:
      return ExecAssignment(ctx, rec, exec);
    case IK_FUNCTION: {
      I64 ignored = 0;
      if (ParseCall(ctx, rec, exec, &ignored)) return -1;
      return Interp_ExpectChar(ctx, ';');
    }
    case IK_BASE_TYPE:
    case IK_QUALIFIER:
      // Declared whenever parsed, also while skipping: the variable joins the scope here.
      if (Interp_ParseVariable(ctx, rec, 1)) {
        // Keeps a more specific error if the declaration parser already set one.
        if (!ctx->Error) Interp_SetError(ctx, "expected an identifier");
        return -1;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Entry for evaluating an expression at the current text position; the result may be null when
// only the effect or the return code matters.
I32 Interp_EvalExpr(SCRIPT_CONTEXT* ctx, I32 execute, U32 expectedKind, SCRIPT_VALUE* result) {
  SCRIPT_VALUE local;
  if (!result) result = &local;
  if (!ctx) return -1;
  return EvalExprInternal(ctx, execute, expectedKind, false, result);
}

// Every nested statement passes through here, which gives each one its own nesting level, a
// cleared Dropped and its own mark for temporaries. Dropped is cleared again on the way out, so an
// enclosing statement must read it before running a nested one.
I32 Interp_ExecStatement(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* function, I64* result, I32 execute) {
  if (!ctx || Failed(ctx)) return -1;
  NestGuard guard(ctx);
  if (!guard.Ok()) return -1;
  I64 slot = -1;
  if (!result) result = &slot;
  ctx->Dropped = 0;
  TEMPORARIES temporaries(ctx);
  I32 r = ExecStatementInner(ctx, function, result, execute);
  ctx->Dropped = 0;
  temporaries.Release();
  // A pending error overrides the inner result. Stop is not turned into a failure here; blocks and
  // loops test it themselves.
  return ctx->Error ? -1 : r;
}

// Runs the body from its opening brace. The result is -1 unless a "return" sets it, and running
// off the closing brace is still a success. The text position is moved and not put back, so
// callers inside an evaluation must save it first.
I32 Interp_RunBody(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* function, I64* result) {
  I64 slot;
  if (!result) result = &slot;
  *result = -1;
  if (!ctx || !function || function->Kind != IK_FUNCTION || Interp_IsApiFunction(function) || !function->Body)
    return -1;
  if (Failed(ctx)) return -1;
  ctx->Pos = function->Body;
  ctx->Line = function->BodyLine;
  ctx->LineStart = function->BodyLineStart;
  if (Interp_ExpectChar(ctx, '{')) return -1;
  for (;;) {
    if (Interp_SkipBlank(ctx)) return -1;
    if (*ctx->Pos == '}') {
      ++ctx->Pos;
      return 0;
    }
    if (!*ctx->Pos) {
      Interp_SetError(ctx, "unexpected end of file looking for '}'");
      return -1;
    }
    I32 r = Interp_ExecStatement(ctx, function, result, 1);
    if (r < 0) return -1;
    // The 1 has done its work once it reaches the function's own level; to the caller, a "return"
    // and the closing brace look alike.
    if (r == 1) return 0;
  }
}

// Saves the caller's parse state and gives it back on every way out, exceptions from host callbacks
// included, so that an outer call goes on where it stood.
class CallStateGuard {
 public:
  explicit CallStateGuard(SCRIPT_CONTEXT* ctx)
      : ctx_(ctx),
        localFirst_(ctx->LocalFirst),
        localLast_(ctx->LocalLast),
        text_(SaveText(ctx)),
        top_(ctx->Top),
        dropped_(ctx->Dropped) {}
  ~CallStateGuard() {
    ctx_->LocalFirst = localFirst_;
    ctx_->LocalLast = localLast_;
    // Ends the caller's list at its own last local again, so no record from room being given back
    // stays linked behind it.
    if (localLast_) localLast_->Next = nullptr;
    ctx_->Top = top_;
    RestoreText(ctx_, text_);
    ctx_->Dropped = dropped_;
  }

 private:
  SCRIPT_CONTEXT* ctx_;
  SCRIPT_IDENT* localFirst_;
  SCRIPT_IDENT* localLast_;
  TEXT_STATE text_;
  U8* top_;
  I32 dropped_;
};

// Binds the arguments to fresh records and runs the body. The argument count is not consulted: a
// parameter without an argument reads whatever its slot holds, so callers clear the block first.
// The block must outlive the call, since parameters live in it.
I32 Interp_CallScriptFunction(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* function, SCRIPT_ARGS* args, I64* result) {
  if (!ctx || !function || !args) return -1;
  NestGuard guard(ctx);
  if (!guard.Ok()) return -1;
  CallStateGuard state(ctx);
  // The callee starts with an empty local list, so the caller's locals are not reachable by name.
  ctx->LocalFirst = ctx->LocalLast = nullptr;
  ctx->Dropped = 0;
  U32 i = 0;
  for (SCRIPT_IDENT* p = function->Params; p && i < SCRIPT_MAX_ARGS; p = p->Next, ++i) {
    auto* binding = static_cast<SCRIPT_IDENT*>(Interp_AllocTransient(ctx, kShortRecord));
    if (!binding) {
      // A parameter left unbound would silently resolve to a global of the same name.
      Interp_SetError(ctx, "out of memory");
      return -1;
    }
    // The prototype's records are shared by all calls, including recursive ones, so each call
    // needs its own copies with its own Storage and Next.
    memcpy(binding, p, kShortRecord);
    // The parameter is the slot itself, and assigning to it changes the block. A narrower type
    // uses the low bytes on a little-endian machine: 300 passed to a one-byte parameter reads as
    // 44.
    binding->Storage = reinterpret_cast<U8*>(&args->Slot[i]);
    binding->Next = nullptr;
    if (ctx->LocalLast)
      ctx->LocalLast->Next = binding;
    else
      ctx->LocalFirst = binding;
    ctx->LocalLast = binding;
  }
  return Interp_RunBody(ctx, function, result);
}

I32 Interp_CallApiFunction(SCRIPT_IDENT* function, SCRIPT_ARGS* args, I64* result) {
  if (!function || !args) return -1;
  I64 local = 0;
  if (!result) result = &local;
  *result = 0;
  // Too many arguments or no host function is not an error: the call is skipped and yields 0.
  if (args->Count > SCRIPT_MAX_API_ARGS || !function->Api) return 0;
  const I64* a = args->Slot;
  SCRIPT_API_FUNC f = function->Api;
  // The stored pointer is cast to a signature with exactly this many I64 parameters, so the host
  // function must really have that form; a mismatch is undefined behaviour.
  switch (args->Count) {
    case 0:
      *result = reinterpret_cast<I64 (*)()>(f)();
      break;
    case 1:
      *result = reinterpret_cast<I64 (*)(I64)>(f)(a[0]);
      break;
    case 2:
      *result = reinterpret_cast<I64 (*)(I64, I64)>(f)(a[0], a[1]);
      break;
    case 3:
      *result = reinterpret_cast<I64 (*)(I64, I64, I64)>(f)(a[0], a[1], a[2]);
      break;
    case 4:
      *result = reinterpret_cast<I64 (*)(I64, I64, I64, I64)>(f)(a[0], a[1], a[2], a[3]);
      break;
    case 5:
      *result = reinterpret_cast<I64 (*)(I64, I64, I64, I64, I64)>(f)(a[0], a[1], a[2], a[3], a[4]);
      break;
    case 6:
      *result =
          reinterpret_cast<I64 (*)(I64, I64, I64, I64, I64, I64)>(f)(a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
    case 7:
      *result = reinterpret_cast<I64 (*)(I64, I64, I64, I64, I64, I64, I64)>(f)(a[0], a[1], a[2], a[3], a[4],
                                                                                a[5], a[6]);
      break;
    // Serves eight arguments. Raising SCRIPT_MAX_API_ARGS beyond that needs further cases, or the
    // extra arguments would be lost.
    default:
      *result = reinterpret_cast<I64 (*)(I64, I64, I64, I64, I64, I64, I64, I64)>(f)(a[0], a[1], a[2], a[3],
                                                                                     a[4], a[5], a[6], a[7]);
      break;
  }
  return 0;
}

// Lets the host call a script function by name. Returns 0 on success, -2 when no script function
// with a body has that name, and -1 for bad arguments or a failed run; the result is written on
// success only.
I32 Interp_CallFunctionByName(const char* name, I32 count, const I32* kinds, const I64* values, I64* result) {
  SCRIPT_CONTEXT* ctx = Script_Context;
  if (!ctx || !name || count < 0 || (count > 0 && (!values || !kinds))) return -1;
  // The argument block has 32 slots; more arguments cannot be bound.
  if (U32(count) > SCRIPT_MAX_ARGS) return -1;
  SCRIPT_IDENT* fn = Interp_Lookup(ctx, name, U32(strlen(name)));
  if (!fn || fn->Kind != IK_FUNCTION || Interp_IsApiFunction(fn) || !fn->Body) return -2;
  if (Failed(ctx)) return -1;
  SCRIPT_ARGS args;
  memset(&args, 0, sizeof(args));
  args.Count = U32(count);
  struct TopGuard {
    SCRIPT_CONTEXT* Ctx;
    U8* Top;
    ~TopGuard() { Ctx->Top = Top; }
  } topGuard{ctx, ctx->Top};  // releases the string copies
  I32 r = 0;
  for (I32 i = 0; i < count && r == 0; ++i) {
    // Kind 1 marks a string whose value is its address; other kinds are passed through unchanged.
    // The script gets a copy in transient room, valid until this call returns, and a null address
    // becomes an empty string.
    if (kinds[i] != 1) {
      args.Slot[i] = values[i];
      continue;
    }
    const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(values[i]));
    size_t n = text ? strlen(text) : 0;
    char* copy = static_cast<char*>(Interp_AllocTransient(ctx, n + 1));
    if (!copy) {
      Interp_SetError(ctx, "out of memory");
      r = -1;
      break;
    }
    if (n) memcpy(copy, text, n);
    copy[n] = 0;
    args.Slot[i] = I64(reinterpret_cast<intptr_t>(copy));
  }
  I64 value = -1;
  if (r == 0) r = Interp_CallScriptFunction(ctx, fn, &args, &value);
  if (r < 0) {
    // Clears the error so that the next call from the host is not refused because of this one.
    // Stop stays set.
    ctx->Error = 0;
    return -1;
  }
  if (result) *result = value;
  return 0;
}

// Reads a plain variable or one array element. The index is not checked here, so callers must have
// tested it against Count and pass 0 for a plain variable. With Size 4, index 3 reads bytes 12 to
// 15.
I32 Interp_ReadOperand(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* variable, I64 index, I64* value) {
  SCRIPT_IDENT* type = variable->Type;
  if (type->Kind == IK_ARRAY_TYPE) type = type->Type;
  if (type->Kind != IK_BASE_TYPE) {
    Interp_SetError(ctx, "expected a base type");
    return -1;
  }
  if (type->Size < 1 || type->Size > 8) {
    Interp_SetError(ctx, "unsupported base type size");
    return -1;
  }
  *value = I64(ReadLE(variable->Storage + U64(type->Size) * U64(index), type->Size));
  return 0;
}

// Unlike the read, this tests the index itself, and for a plain variable it ignores the index
// given.
I32 Interp_StoreElement(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* variable, I64 index, I64 value) {
  SCRIPT_IDENT* type = variable->Type;
  if (type->Kind == IK_ARRAY_TYPE) {
    if (index < 0 || index >= type->Count) {
      Interp_SetError(ctx, "array index out of range");
      return -1;
    }
    type = type->Type;
  } else {
    index = 0;
  }
  if (type->Kind != IK_BASE_TYPE) {
    Interp_SetError(ctx, "assignments are allowed for base types only");
    return -1;
  }
  if (type->Size < 1) {
    Interp_SetError(ctx, "base type size must be at least 1 byte");
    return -1;
  }
  U8* p = variable->Storage + U64(type->Size) * U64(index);
  // Writes the low bytes first and drops what does not fit: 300 stored in one byte leaves 44. In a
  // type larger than 8 bytes, the bytes after the eighth keep their content.
  for (U32 i = 0; i < type->Size && i < 8; ++i) p[i] = U8(U64(value) >> (8 * i));
  return 0;
}
