// The operator rules of the interpreter. Each fixes the order in which operands are converted,
// since converting an object may run script methods whose effects a script can see.
#pragma once

#include "ecmascript/value.h"
#include "foundation/types.h"

class ESAtom;
class ESContext;

// a + b. leftFirst converts a before b (the member forms); otherwise b is converted first.
ESValue ES_add(ESContext* cx, ESValue a, ESValue b, bool leftFirst);
// a op b for SUB, MUL, DIV, MOD, BITAND, BITOR, BITXOR, SHL, SHR, USHR (plain opcodes).
ESValue ES_arithmetic(ESContext* cx, U8 opcode, ESValue a, ESValue b, bool leftFirst);
// a < b (orEqual: a <= b), converting b first.
bool ES_less(ESContext* cx, ESValue a, ESValue b, bool orEqual);
// a == b.
bool ES_looseEquals(ESContext* cx, ESValue a, ESValue b);
// The atom of typeof v.
ESAtom* ES_typeName(const ESValue& v);
