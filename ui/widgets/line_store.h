// The lines behind a text viewer: each line a text with coloured character ranges and a small map of
// attributes, and the store that owns them and hands them out by index. The console, terminal and find
// results windows append lines; the viewer only reads them. GUI thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <memory>

#include "foundation/types.h"

class CFormattedTextLine {
 public:
  // One coloured range; a later range paints over an earlier one.
  struct TextFormat_t {
    I32 start;
    I32 length;
    QColor color;
  };

  // Attribute keys with a fixed meaning.
  enum : I32 {
    ATTR_PREFIX = 0,        // text shown before the line when the store's prefix flag is set
    ATTR_CONSOLE_TIME = 1,  // console lines: microseconds since start at which the line was added
  };

  CFormattedTextLine(const QString& text, const QList<TextFormat_t>& formats);
  CFormattedTextLine(QString&& text, QList<TextFormat_t>&& formats);
  // One range of one colour over the whole text, as the console and the terminal add their lines; the tag
  // keeps the two-argument forms' braced lists unambiguous.
  enum WholeLine_t { WholeLine };
  CFormattedTextLine(QString&& text, const QColor& color, WholeLine_t);
  virtual ~CFormattedTextLine();
  CFormattedTextLine(const CFormattedTextLine&) = delete;
  CFormattedTextLine& operator=(const CFormattedTextLine&) = delete;

  // Copies the text and the format list into whichever pointer is not null.
  virtual void GetText(QString* text, QList<TextFormat_t>* formats) const;

  virtual QVariant GetAttribute(I32 key) const;  // invalid when absent
  virtual void SetAttribute(I32 key, const QVariant& value);

 protected:
  QString m_Text;

 private:
  // A flood adds a line every few microseconds, and each of a million lines is memory touched for the first
  // time: the ranges, or one colour over the whole text, share their place, and the rare attributes live in a
  // map made on first use (findings keep their prefix themselves).
  union {
    QList<TextFormat_t> m_Formats;
    QColor m_WholeColor;
  };
  std::unique_ptr<QMap<I32, QVariant>> m_Attributes;
  // Last, so that a derived class's small members fill the padding after it.
  bool m_Whole = false;
};

// A console line with the console's message category and its time stamp: the stamp is kept as its number
// and the prefix text made from it when asked for, so that a flood's lines cost no text of their own.
class CFormattedTextLineConsole : public CFormattedTextLine {
 public:
  using CFormattedTextLine::CFormattedTextLine;
  CFormattedTextLineConsole(QString&& text, const QColor& color, I64 stampUs, I32 msgKind);
  // Made and deleted through a pool of their own (GUI thread only, as the store): a flood's lines then cost
  // no heap call and no page fault each.
  static void* operator new(std::size_t size);
  static void operator delete(void* line, std::size_t size) noexcept;
  // ATTR_CONSOLE_TIME is the stamp in microseconds, ATTR_PREFIX its text as the console shows it.
  QVariant GetAttribute(I32 key) const override;
  void SetAttribute(I32 key, const QVariant& value) override;

 private:
  // The stamp answers for both keys until a caller sets one of them. Before the kind: the two fill the
  // padding after the base's members.
  bool m_HasStamp = false;

 public:
  I32 m_MsgKind = 0;

 private:
  I64 m_StampUs = 0;
};

// A find result: the match length and where the match lies in the source.
class CFinding : public CFormattedTextLine {
 public:
  CFinding(const QString& text, const QList<TextFormat_t>& formats, I32 matchLength, U32 fileNo, U32 line,
           U32 column);
  // Every finding has a prefix: it is kept here, without a map of its own.
  QVariant GetAttribute(I32 key) const override;
  void SetAttribute(I32 key, const QVariant& value) override;
  I32 m_MatchLength;
  U32 m_FileNo;
  U32 m_Line;
  U32 m_Column;

 private:
  QVariant m_Prefix;
};

// A find result in a source file, with the match's start column.
class CFindingSrc : public CFinding {
 public:
  using CFinding::CFinding;
  I64 m_StartColumn = 0;
};

class CTextViewerStore {
 public:
  CTextViewerStore();
  virtual ~CTextViewerStore();
  CTextViewerStore(const CTextViewerStore&) = delete;
  CTextViewerStore& operator=(const CTextViewerStore&) = delete;

  // The line as displayed: with the prefix flag set, the key-0 attribute's text and a blank go in front and
  // every range moves right by that length. An index outside the list leaves both outputs untouched.
  virtual void GetLine(I32 index, QString* text, QList<CFormattedTextLine::TextFormat_t>* formats) const;
  // Every line's own text (no prefix) followed by "\n".
  QString GetAllText() const;
  void Clear();

  I32 GetLineCount() const { return I32(m_Lines.size()); }
  // Takes ownership; a null line is refused.
  void Append(CFormattedTextLine* line);
  // The line object at index, null outside the list; still owned by the store.
  CFormattedTextLine* GetLineObject(I32 index) const;
  // Removes the last line and hands it to the caller (the terminal merges a partial line with what follows);
  // null for an empty store.
  CFormattedTextLine* TakeLast();

  U8 m_PrefixFlag = 0;

 private:
  QList<CFormattedTextLine*> m_Lines;
};
