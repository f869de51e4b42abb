// The C/C++ source tokenizer of the source view: what the project layer needs of it so far.
#pragma once

#include <QList>
#include <QString>

// The text with every character of every comment ("//" to the end of the line, "/*" to "*/") replaced by
// a blank, line breaks kept, so that positions and line numbers stay. String and character literals are
// recognised, so comment marks inside them stay; a line ended by "\" continues a "//" comment as the
// preprocessor does.
QString SrcTokenizer_BlankComments(const QString& text);

// Token kinds of the syntax tokenizer, the numbering the theme's token colours follow.
enum SRC_TOKEN_KINDS : int {
  SRC_TOKEN_PLAIN = 0,
  SRC_TOKEN_COMMENT = 1,
  SRC_TOKEN_STRING = 2,
  SRC_TOKEN_KEYWORD = 3,
  SRC_TOKEN_DIRECTIVE = 4,
};

// A run of characters of one token kind.
struct SRC_SPAN {
  int Start;
  int Length;
};

// Splits one line of C (mode 1) or C++ (any other non-zero mode) into comment, literal, keyword and directive
// spans, in text order; the gaps between them are plain text. *state carries an open block comment from one
// line to the next (0: none, 1: inside "/*"); null means a line on its own. Mode 0 yields no spans.
void SrcTokenizer_TokenizeLine(int mode, int flags, const QString& text, QList<SRC_SPAN>* spans,
                               QList<int>* kinds, int* state);
// Inserts plain spans so that the spans cover the text's first length characters without gaps.
void SrcTokenizer_FillGaps(QList<SRC_SPAN>* spans, QList<int>* kinds, int length);
