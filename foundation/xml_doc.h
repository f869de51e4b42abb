// XML document over rapidxml: owns the text that rapidxml parses in place, keeps parse errors
// (rapidxml's exceptions) inside, and offers the few node helpers the readers of settings and
// register description files use.
#pragma once

#include <rapidxml/rapidxml.hpp>

#include <QByteArray>
#include <QString>

#include "foundation/types.h"

typedef rapidxml::xml_node<char> XML_DOC_NODE;

// Deeper element nesting is refused as a parse error: the parser recurses once per level.
#define XML_DOC_MAX_DEPTH 1024

class CXmlDoc : public rapidxml::xml_document<char> {
 public:
  CXmlDoc() = default;
  CXmlDoc(const CXmlDoc&) = delete;
  CXmlDoc& operator=(const CXmlDoc&) = delete;

  // Reads and parses a whole file; a parse error is logged and leaves the document empty. A missing
  // or unreadable file gives an empty document. 0 when the text parsed, -1 otherwise.
  I32 LoadFile(const QString& Path);
  // Copies Size bytes and parses them; a failure leaves the document empty, silently. 0 or -1.
  I32 Parse(const char* Text, int Size);
  // Logs "Error parsing xml document <path>: <what> at position <offset>".
  void ReportParseError(const QString& Path, const char* What, U32 Position);

 private:
  // Parses m_Text in place; on failure fills what and position and empties the document.
  bool ParseText(QByteArray* what, U32* position);

  QByteArray m_Text;
};

// The first element named Name below Start: direct children first, then below each child in
// document order. Null when there is none or Start is null.
XML_DOC_NODE* Xml_FindNode(XML_DOC_NODE* const& Start, const char* Name);

// The element's text as an unsigned number ("0x" hexadecimal, leading 0 octal, else decimal; blanks
// around it allowed); Default for a null node or a text that is not such a number.
U64 Xml_NodeToU64(XML_DOC_NODE* const& Node, U64 Default);

// A new element with copies of Name and Value (may be null) in the document's pool, not yet
// attached anywhere. Null when memory runs out.
XML_DOC_NODE* Xml_NewElement(rapidxml::xml_document<char>& Doc, const char* Name, const char* Value);
