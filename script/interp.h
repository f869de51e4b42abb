// The project-script interpreter: a C-like language of 64-bit integers that is parsed straight from the
// text. Loading declares constants and globals and records where each function body starts; every call
// parses its body again. All records live in the one script heap, which the host owns. GUI thread only.
#pragma once

#include "foundation/types.h"

// Size of the script heap block; the context lies at its start.
constexpr U32 SCRIPT_HEAP_SIZE = 1000000;
// Slots of an argument block; a function head may declare no more parameters than this.
constexpr U32 SCRIPT_MAX_ARGS = 32;
// Arguments an __api__ host callback can take.
constexpr U32 SCRIPT_MAX_API_ARGS = 8;
// Recursion budget of one parse (statements, expressions and script calls together), so that a deeply
// nested or endlessly recursive script ends with an error instead of exhausting the machine stack.
constexpr U32 SCRIPT_MAX_NESTING = 1500;

enum SCRIPT_IDENT_KINDS : U32 {
  IK_ANY = 0,  // expected kind only: a number or a string
  IK_BASE_TYPE,
  IK_QUALIFIER,
  IK_ATTRIBUTE,
  IK_CONSTANT,
  IK_VARIABLE,
  IK_FUNCTION,
  IK_RETURN_TYPE,
  IK_POINTER_TYPE,
  IK_ARRAY_TYPE,
};

struct SCRIPT_IDENT;
struct SCRIPT_CONTEXT;

struct SCRIPT_LINK {
  SCRIPT_LINK* Next;
  SCRIPT_IDENT* Target;  // a qualifier or attribute record
};

// Host callback of an __api__ function, stored generically: it is called as a function taking as many I64
// arguments as the prototype has (0 to 8) and returning I64.
typedef void (*SCRIPT_API_FUNC)(void);

struct SCRIPT_IDENT {
  SCRIPT_IDENT* Next;
  SCRIPT_LINK* Links;
  const char* Name;  // "" for unnamed records
  U32 Kind;          // SCRIPT_IDENT_KINDS
  union {
    U32 Size;            // IK_BASE_TYPE
    I64 Value;           // IK_CONSTANT
    U32 Code;            // IK_QUALIFIER, IK_ATTRIBUTE
    SCRIPT_IDENT* Type;  // variables, parameters, pointer/array/return types; a function's return type
  };
  union {
    U8* Storage;           // IK_VARIABLE
    I32 Count;             // IK_ARRAY_TYPE
    SCRIPT_IDENT* Params;  // IK_FUNCTION
  };
  // The fields below exist only in function records.
  union {
    const char* Body;     // script function: text position behind the ')' of its head
    SCRIPT_API_FUNC Api;  // __api__ function
  };
  const char* BodyLineStart;
  U32 BodyLine;
  U8 UntypedArgs;
};

typedef void (*SCRIPT_ERROR_CALLBACK)(SCRIPT_CONTEXT* ctx);

struct SCRIPT_CONTEXT {
  U8* Bottom;  // first free byte of the permanent part
  U8* Top;     // first byte of the transient part
  const char* Text;
  const char* Pos;
  const char* LineStart;  // the last line feed passed, or null
  U32 Line;
  U32 Column;
  I32 Error;
  I32 Stop;
  const char* Message;
  SCRIPT_ERROR_CALLBACK OnError;
  SCRIPT_IDENT* GlobalFirst;
  SCRIPT_IDENT* GlobalLast;
  SCRIPT_IDENT* LocalFirst;
  SCRIPT_IDENT* LocalLast;
  SCRIPT_IDENT* ConstChar;
  SCRIPT_IDENT* ConstQualifier;
  // Set when an argument of a call failed: the rest of the statement is then parsed without executing.
  I32 Dropped;
  U32 Nesting;
  // The last run of blanks and comments passed: where it began (the end of the token before it, with its
  // line) and where it ended. A missing ';' is named at the token's end.
  const char* BlankFrom;
  const char* BlankFromLineStart;
  U32 BlankFromLine;
  const char* BlankTo;
};

struct SCRIPT_ARGS {
  U32 Count;
  I64 Slot[SCRIPT_MAX_ARGS];
};

// Result of an expression: the value and, for a string literal, its temporary variable. IsString marks
// string literals and pointer variables.
struct SCRIPT_VALUE {
  I64 Value;
  SCRIPT_IDENT* String;
  I32 IsString;
};

// Process-wide script heap and interpreter context (defined by the host).
extern U8* Script_Heap;
extern SCRIPT_CONTEXT* Script_Context;

// Loading and declarations.
SCRIPT_CONTEXT* Interp_Create(const char* text);
I32 Interp_AddConstant(SCRIPT_CONTEXT* ctx, const char* name, I64 value);
SCRIPT_IDENT* Interp_ParseFunctionHead(SCRIPT_CONTEXT* ctx);
I32 Interp_ParseScript();
SCRIPT_IDENT* Interp_Lookup(SCRIPT_CONTEXT* ctx, const char* name, U32 length);
I32 Interp_SkipBlank(SCRIPT_CONTEXT* ctx);
void Interp_ReportError(SCRIPT_CONTEXT* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Interp_SetError(SCRIPT_CONTEXT* ctx, const char* text);
SCRIPT_IDENT* Interp_ExpectIdent(SCRIPT_CONTEXT* ctx);
U32 Interp_IdentLength(const char* text);
I32 Interp_MatchKeyword(SCRIPT_CONTEXT* ctx, const char* word);
I64 Interp_ReadInteger(SCRIPT_CONTEXT* ctx, I32 quiet);
I32 Interp_ParseVariable(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* firstWord, I32 local);
char* Interp_CopyName(SCRIPT_CONTEXT* ctx, U32 n);
I32 Interp_SkipBody(SCRIPT_CONTEXT* ctx);

// Expressions, statements and calls.
I32 Interp_EvalExpr(SCRIPT_CONTEXT* ctx, I32 execute, U32 expectedKind, SCRIPT_VALUE* result);
I32 Interp_ExecStatement(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* function, I64* result, I32 execute);
I32 Interp_RunBody(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* function, I64* result);
I32 Interp_CallScriptFunction(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* function, SCRIPT_ARGS* args, I64* result);
I32 Interp_CallApiFunction(SCRIPT_IDENT* function, SCRIPT_ARGS* args, I64* result);
// kinds[i]: 0 integer (values[i] as is), 1 string (values[i] is a const char* of the caller).
I32 Interp_CallFunctionByName(const char* name, I32 count, const I32* kinds, const I64* values, I64* result);
I32 Interp_ReadOperand(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* variable, I64 index, I64* value);
I32 Interp_StoreElement(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* variable, I64 index, I64 value);

// Called at every turn of a loop, the text standing at the loop's start: the host's chance to keep the
// program alive while a script runs long, and to stop it (ctx->Stop). Defined by the host.
void Interp_Poll(SCRIPT_CONTEXT* ctx);

// Internal helpers shared by the two halves of the interpreter.
bool Interp_IsIdentChar(char c);
void* Interp_AllocPermanent(SCRIPT_CONTEXT* ctx, U64 n);
void* Interp_AllocTransient(SCRIPT_CONTEXT* ctx, U64 n);
bool Interp_IsApiFunction(const SCRIPT_IDENT* function);
I32 Interp_ExpectChar(SCRIPT_CONTEXT* ctx, char c);
void Interp_RaiseIdentError(SCRIPT_CONTEXT* ctx, const char* format, const char* name, U32 length);
