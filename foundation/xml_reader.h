// Small XML reader for memory-map description files: elements with double-quoted attributes,
// comments, DOCTYPE lines and an XML declaration (with a byte-order mark) before the root; no text
// content, no other processing instructions, no entities.
//
// C-style: trees are allocated with Util_AllocOrWarn and released with XmlReader_FreeTree; the
// reader record itself with Util_FreeMem.
#pragma once

#include "foundation/types.h"

// Names and values keep at most this many characters; longer ones are cut.
#define XML_READER_MAX_TEXT 127

struct XML_ATTR {
  char* pName;
  char* pValue;
  I32 NameLen;
  I32 ValueLen;
  XML_ATTR* pPrev;
  XML_ATTR* pNext;
};

struct XML_NODE {
  char* pName;
  I32 NameLen;
  XML_ATTR* pFirstAttr;
  XML_NODE* pParent;
  XML_NODE* pPrevSibling;
  XML_NODE* pNextSibling;
  XML_NODE* pFirstChild;
};

struct XML_READER {
  XML_NODE* pRoot;  // null when the text did not parse
  I32 NumLines;     // line ends passed by the parser
};

// Reads and parses a file. Null when the file cannot be read, is empty, or memory runs out; a reader
// with a null root when the text does not parse.
XML_READER* XmlReader_LoadFile(const char* Path);

// Parses a zero-terminated text; the root of the tree, or null on any syntax error (nothing is kept).
XML_NODE* XmlReader_ParseElements(XML_READER* pReader, char* Text);

// The attributes of one start tag; leaves the cursor on the '/' or '>' after them. On a syntax error
// the list is released, null returned and the cursor left on the offending character.
XML_ATTR* XmlReader_ParseAttributes(XML_READER* pReader, char** pCursor);

// Frees a node with its attributes, its descendants and its following siblings.
void XmlReader_FreeTree(XML_NODE* pNode);

void XmlReader_FreeAttributes(XML_ATTR* pAttr);
