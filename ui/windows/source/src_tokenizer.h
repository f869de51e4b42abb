// The C/C++ source tokenizer of the source view: what the project layer needs of it so far.
#pragma once

#include <QString>

// The text with every character of every comment ("//" to the end of the line, "/*" to "*/") replaced by
// a blank, line breaks kept, so that positions and line numbers stay. String and character literals are
// recognised, so comment marks inside them stay; a line ended by "\" continues a "//" comment as the
// preprocessor does.
QString SrcTokenizer_BlankComments(const QString& text);
