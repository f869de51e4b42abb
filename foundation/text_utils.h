// Small text operations shared by the whole program: quoting, CSV fields, UTF-8 C strings for C-level
// interfaces, decoding file bytes, line ends, byte escaping, the source editor's word, include-name and
// tab-column helpers, line-start tables, sorting, tooltip wrapping and string-list edits.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "foundation/types.h"

// Quoting.
QString Util_QuoteString(const QString& Text);
QString Util_QuotePathIfSpaced(const QString& Path);
QString Util_UnquoteString(const QString& Text);
QString Util_QuoteCsvField(const QString& Text);
QString Util_Parenthesize(const QString& Text);

// UTF-8 C string of Text in a per-thread ring of 16 buffers: valid until 16 further conversions on the
// same thread. A null or empty text gives null with NullIfEmpty, else a static empty string. Use the
// pointer at once; never keep it.
const char* Util_ToUtf8(const QString& Text, bool NullIfEmpty = false);

// djb2 over the UTF-8 bytes of text, each byte taken as a signed 8-bit value; 5381 for the empty text.
// Stored hashes depend on the exact rule, so it must never change. It keys the program's name tables.
U32 Util_HashString(const QString& text);
// The same hash over a zero-terminated C string (null hashes as empty).
U32 Util_HashCString(const char* text);

// Decodes file bytes with the locale's codec, or, when that reports invalid input, with the codec named by
// the byte-order mark (Latin-1 without one). CodecName receives the name of the codec used.
QString Util_DecodeText(const QByteArray& Bytes, QString* CodecName = nullptr);

// Only 0x20..0x7E, '\n', '\t' and '\r' of the text taken as 8-bit characters.
QString Util_KeepPrintable(const QString& Text);
// Printable bytes and tab/LF/CR as they are, every other byte as a backslash and three octal digits;
// the first zero byte ends the text.
QString Util_EscapeBytes(const QByteArray& Bytes);

// Mode 0: every line end (CR LF, LF or CR) becomes CR LF. Modes 1 and 2: every line end becomes LF.
// Other modes: unchanged.
QString Util_ConvertNewlines(const QString& Text, int Mode);

// Source-editor helpers.
QString Util_FirstWord(const QString& Text);
// The run of word characters (A-Z a-z 0-9 _ #) around Pos.
void Util_WordBounds(const QString& Text, int Pos, int* Start, int* Length);
// The name between the quotes or angle brackets of the include line holding Pos; Start -1 when none.
void Util_IncludeNameSpan(const QString& Text, int Pos, int* Start, int* Length);
QString Util_ExpandTabs(const QString& Line, int TabWidth, int StartColumn = 0);
// Display column of position Pos.
int Util_TabColumn(QStringView Line, int Pos, int TabWidth);
// -1 followed by the index of every '\n'; line k starts one after entry k. Empty for an empty text.
QList<int> Util_LineStarts(const QString& Text);

// Lines of at most 46 characters; a longer word stands alone.
QStringList Util_WrapText(const QString& Text);
// YYMMDD.
QString Util_FormatDateYYMMDD(const QDate& Date);
// Removes the lines whose trimmed text matches any pattern (case-sensitive substring, or regular
// expression searched anywhere when RegExp is set; an invalid expression matches nothing).
void Util_RemoveLinesContaining(QStringList& Lines, const QStringList& Patterns, bool RegExp);
// List becomes Front followed by the old list.
void Util_PrependStrings(QStringList& List, const QStringList& Front);

// Letter frequencies of English text in percent, 'a' to 'z'.
const QMap<QChar, float>& Util_LetterFrequencies();
