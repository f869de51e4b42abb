// The C/C++ source tokenizer: splits one line of program text into coloured spans (source lines of C, C++
// and assembler files, and disassembly lines), and the operations the source view needs around it: the
// scanner state at every line start of a document, comment spans and blanking, the word and the C expression
// under a position, and whether a word of a disassembly line names a CPU register.
//
// Plain functions without objects; results go to lists the caller owns. The text is scanned in an 8-bit
// form, one byte per UTF-16 code unit: characters outside Latin-1 become '?', which starts and continues
// no token, so positions are always character positions of the text passed in.
//
// GUI thread only: every SrcTokenizer_TokenizeLine call stores its mnemonic column in one process-wide value
// that the disassembly rules and SrcTokenizer_IsRegisterName read.
#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

struct ELF_SYM_LOC;

// Token kinds; the number is what the theme maps to a colour (Util_GetTextTokenColor).
enum SYNTAX_TOKEN_KINDS : int {
  STK_TEXT = 0,        // plain text (gaps filled by SrcTokenizer_FillGaps)
  STK_COMMENT = 1,     // block, line or assembler comment
  STK_STRING = 2,      // string or character literal, angle-bracket name after a directive
  STK_KEYWORD = 3,     // C/C++ keyword
  STK_DIRECTIVE = 4,   // preprocessor directive
  STK_IDENTIFIER = 5,  // identifier that is no keyword
  STK_MNEMONIC = 6,    // instruction mnemonic (disassembly line)
  STK_LABEL = 7,       // label, symbol or other word (disassembly line)
  STK_IMMEDIATE = 8,   // immediate value after "#" (disassembly line)
  STK_REGISTER = 9,    // CPU register name (disassembly line)
};

// Tokenizer modes, chosen by the caller (Util_GetSyntaxMode gives the mode of a file suffix).
enum SYNTAX_MODES : int {
  SM_PLAIN = 0,        // comments, strings, characters and directives only
  SM_C = 1,            // and keywords
  SM_CPP = 2,          // the same keyword list as SM_C
  SM_ASM_SOURCE = 3,   // and ";" comments to the line's end
  SM_DISASSEMBLY = 4,  // the disassembly-line rules instead of the C rules
};

// A run of characters: start and length in characters of the text passed in.
struct SRC_SPAN {
  int Start;
  int Length;
};

// Tokenizes one line (or a whole text: line feeds end line comments). The lists are cleared and filled in
// text order; *state carries the open token into and out of the call (an open block comment, string or
// character literal goes on on the next line); a null state stands for 0 and a line on its own.
void SrcTokenizer_TokenizeLine(int mode, int mnemonicColumn, const QString& text, QList<SRC_SPAN>* spans,
                               QList<int>* kinds, int* state);
// The disassembly-line rules alone, with the mnemonic column of the last SrcTokenizer_TokenizeLine call.
void SrcTokenizer_TokenizeAsmLine(const QString& text, QList<SRC_SPAN>* spans, QList<int>* kinds, int* state);
// Inserts plain spans so that the spans cover the text's first length characters without gaps. Spans that
// reach beyond length or overlap earlier ones are cut, so that no character is painted twice.
void SrcTokenizer_FillGaps(QList<SRC_SPAN>* spans, QList<int>* kinds, int length);
// The scanner state at the start of every line of a document (lines separated by line feeds): 1 inside a
// block comment, 5 inside a string, 6 inside a character literal, else 0. Empty for an empty text.
void SrcTokenizer_GetLineStartStates(const QString& document, QList<int>* states);
// The spans of all comments of a text.
void SrcTokenizer_FindCommentSpans(const QString& text, QList<SRC_SPAN>* spans);
// Replaces every comment character except line feeds and carriage returns by fill: lines and positions
// stay where they were. A line comment ends at its line feed even after a backslash.
void SrcTokenizer_BlankComments(QString* text, QChar fill);
// A copy of the text with its comments blanked with blanks (the project's hook).
QString SrcTokenizer_BlankComments(const QString& text);
// The word (letters, digits, "_"; ".", ":" also before the position) around a position; length 0 at or
// beyond the text's end.
void SrcTokenizer_FindWordAt(const QString& text, int position, int* start, int* length);
// The C expression (names, member steps, subscripts) that holds a position, ending with the step or
// subscript that holds it; start 0 and length 0 when there is none.
void SrcTokenizer_FindExpressionAt(const QString& text, int position, int* start, int* length);
// Whether the position lies inside the brackets of a subscript.
bool SrcTokenizer_IsInsideSubscript(const QString& text, int position);
// Whether a word of a disassembly line that starts at column start names a CPU register: only words in the
// operand field (past the mnemonic field) are looked up.
bool SrcTokenizer_IsRegisterName(int start, const QString& word);

// The register windows' look-up of a register name into its location (the windows sit above this layer);
// installed by the program's wiring. False when the name is no register; without it no word is a register.
typedef bool (*SRC_TOKENIZER_REGISTER_RESOLVER)(const QString& name, ELF_SYM_LOC* location);
void SrcTokenizer_SetRegisterResolver(SRC_TOKENIZER_REGISTER_RESOLVER resolver);  // null removes it
SRC_TOKENIZER_REGISTER_RESOLVER SrcTokenizer_GetRegisterResolver();
