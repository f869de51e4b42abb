#include "foundation/xml_reader.h"

#include <QString>
#include <algorithm>
#include <cstring>

#include "foundation/file.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!';
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool StartsWith(const char* p, const char* prefix) { return strncmp(p, prefix, strlen(prefix)) == 0; }

void SkipSpace(XML_READER* r, char** pp) {
  char* p = *pp;
  while (IsSpace(*p)) {
    r->NumLines += *p == '\n';
    p++;
  }
  *pp = p;
}

// Moves past the next occurrence of end, or to the end of the text.
void SkipPast(XML_READER* r, char** pp, const char* end) {
  char* p = *pp;
  size_t n = strlen(end);
  while (*p && strncmp(p, end, n) != 0) {
    r->NumLines += *p == '\n';
    p++;
  }
  *pp = *p ? p + n : p;
}

// A name of letters, digits and '!'; stored cut to XML_READER_MAX_TEXT characters.
I32 ReadName(char** pp, char* out) {
  char* p = *pp;
  I32 len = 0;
  while (IsNameChar(*p)) {
    if (len < XML_READER_MAX_TEXT) {
      out[len++] = *p;
    }
    p++;
  }
  out[len] = 0;
  *pp = p;
  return len;
}

char* CopyText(const char* text, I32 len) {
  char* s = static_cast<char*>(Util_AllocOrWarn((U32)len + 1));
  if (s) {
    memcpy(s, text, (size_t)len);
    s[len] = 0;
  }
  return s;
}

void FreeNode(XML_NODE* node) {
  XmlReader_FreeAttributes(node->pFirstAttr);
  Util_FreeMem(node->pName);
  Util_FreeMem(node);
}

XML_NODE* NewNode(const char* name, I32 len) {
  XML_NODE* node = static_cast<XML_NODE*>(Util_AllocOrWarn(sizeof(XML_NODE)));
  if (!node) {
    return nullptr;
  }
  memset(node, 0, sizeof(*node));
  node->pName = CopyText(name, len);
  node->NameLen = len;
  if (!node->pName) {
    Util_FreeMem(node);
    return nullptr;
  }
  return node;
}

// The attribute list parser; *ok tells a syntax error or failed allocation from an empty list.
XML_ATTR* ParseAttributes(XML_READER* r, char** pCursor, bool* ok) {
  XML_ATTR* first = nullptr;
  XML_ATTR* last = nullptr;
  char* p = *pCursor;
  *ok = false;
  for (;;) {
    SkipSpace(r, &p);
    if (*p == '/' || *p == '>') {
      break;
    }
    char* attrStart = p;
    char name[XML_READER_MAX_TEXT + 1];
    I32 nameLen = ReadName(&p, name);
    SkipSpace(r, &p);
    if (*p != '=') {
      XmlReader_FreeAttributes(first);
      *pCursor = p;
      return nullptr;
    }
    p++;
    SkipSpace(r, &p);
    const char* value = p;
    I32 valueLen = 0;
    if (*p == '"') {
      value = ++p;
      while (*p && *p != '"') {
        r->NumLines += *p == '\n';
        p++;
      }
      if (!*p) {  // no closing quote
        XmlReader_FreeAttributes(first);
        *pCursor = p;
        return nullptr;
      }
      valueLen = (I32)std::min<ptrdiff_t>(p - value, XML_READER_MAX_TEXT);
      p++;
    }
    // Any other character: an empty value, and the next round fails on that character.
    XML_ATTR* attr = static_cast<XML_ATTR*>(Util_AllocOrWarn(sizeof(XML_ATTR)));
    if (attr) {
      memset(attr, 0, sizeof(*attr));
      attr->pName = CopyText(name, nameLen);
      attr->pValue = CopyText(value, valueLen);
      attr->NameLen = nameLen;
      attr->ValueLen = valueLen;
    }
    if (!attr || !attr->pName || !attr->pValue) {
      XmlReader_FreeAttributes(attr);
      XmlReader_FreeAttributes(first);
      *pCursor = attrStart;
      return nullptr;
    }
    attr->pPrev = last;
    if (last) {
      last->pNext = attr;
    } else {
      first = attr;
    }
    last = attr;
  }
  *pCursor = p;
  *ok = true;
  return first;
}

}  // namespace

XML_ATTR* XmlReader_ParseAttributes(XML_READER* pReader, char** pCursor) {
  if (!pReader || !pCursor || !*pCursor) {
    return nullptr;
  }
  bool ok;
  return ParseAttributes(pReader, pCursor, &ok);
}

XML_NODE* XmlReader_ParseElements(XML_READER* pReader, char* Text) {
  if (!pReader || !Text) {
    return nullptr;
  }
  XML_READER* r = pReader;
  XML_NODE* root = nullptr;
  XML_NODE* cur = nullptr;
  bool curOpen = false;  // the last tag was a start tag that is still open
  char* p = Text;
  char name[XML_READER_MAX_TEXT + 1];
  // Files written by other tools start with a byte-order mark and an XML declaration: both say nothing the
  // subset needs.
  if (StartsWith(p, "\xEF\xBB\xBF")) p += 3;
  for (;;) {
    SkipSpace(r, &p);
    if (StartsWith(p, "<!--")) {
      p += 4;
      SkipPast(r, &p, "-->");
      continue;
    }
    if (!root && StartsWith(p, "<?xml")) {
      SkipPast(r, &p, "?>");
      continue;
    }
    while (StartsWith(p, "<!DOC")) {
      SkipPast(r, &p, ">");
      SkipSpace(r, &p);
    }
    if (!*p) {
      return root;
    }
    if (*p != '<') {
      break;  // text content is not accepted
    }
    p++;
    SkipSpace(r, &p);
    if (*p == '/') {
      p++;
      SkipSpace(r, &p);
      I32 len = ReadName(&p, name);
      // Closes the parent of the current element: an element with no child must be self-closing.
      if (len == 0 || !cur || !cur->pParent || cur->pParent->NameLen != len) {
        break;
      }
      bool same = true;
      for (I32 i = 0; i < len; i++) {
        same = same && LowerAscii(name[i]) == LowerAscii(cur->pParent->pName[i]);
      }
      SkipSpace(r, &p);
      if (!same || *p != '>') {
        break;
      }
      p++;
      cur = cur->pParent;
      curOpen = false;
    } else {
      I32 len = ReadName(&p, name);
      if (len == 0) {
        break;  // also "<?xml" and processing instructions
      }
      XML_NODE* node = NewNode(name, len);
      if (!node) {
        break;
      }
      if (!root) {
        root = node;
      } else if (curOpen) {
        cur->pFirstChild = node;
        node->pParent = cur;
      } else {
        cur->pNextSibling = node;
        node->pPrevSibling = cur;
        node->pParent = cur->pParent;
      }
      cur = node;
      bool ok;
      node->pFirstAttr = ParseAttributes(r, &p, &ok);
      if (!ok) {
        break;
      }
      SkipSpace(r, &p);
      curOpen = true;
      if (*p == '/') {
        curOpen = false;
        p++;
        SkipSpace(r, &p);
      }
      if (*p != '>') {
        break;
      }
      p++;
    }
    if (!*p) {
      return root;
    }
  }
  XmlReader_FreeTree(root);  // the caller never sees a partial tree
  return nullptr;
}

void XmlReader_FreeTree(XML_NODE* pNode) {
  // Seen as a binary tree (first child left, next sibling right): rotating left children up frees
  // every node without recursion or extra memory, whatever the depth or sibling count.
  XML_NODE* n = pNode;
  while (n) {
    XML_NODE* child = n->pFirstChild;
    if (child) {
      n->pFirstChild = child->pNextSibling;
      child->pNextSibling = n;
      n = child;
    } else {
      XML_NODE* next = n->pNextSibling;
      FreeNode(n);
      n = next;
    }
  }
}

void XmlReader_FreeAttributes(XML_ATTR* pAttr) {
  while (pAttr) {
    XML_ATTR* next = pAttr->pNext;
    Util_FreeMem(pAttr->pName);
    Util_FreeMem(pAttr->pValue);
    Util_FreeMem(pAttr);
    pAttr = next;
  }
}

XML_READER* XmlReader_LoadFile(const char* Path) {
  if (!Path || !*Path) {
    return nullptr;
  }
  QByteArray data = ZFile::ReadData(QString::fromUtf8(Path));
  if (data.isEmpty() || (U64)data.size() >= 0xFFFFFFFFull) {
    return nullptr;
  }
  char* text = static_cast<char*>(Util_AllocOrWarn((U32)data.size() + 1));
  if (!text) {
    return nullptr;
  }
  memcpy(text, data.constData(), (size_t)data.size());
  text[data.size()] = 0;
  XML_READER* r = static_cast<XML_READER*>(Util_AllocOrWarn(sizeof(XML_READER)));
  if (r) {
    r->pRoot = nullptr;
    r->NumLines = 0;
    r->pRoot = XmlReader_ParseElements(r, text);
  }
  Util_FreeMem(text);
  return r;
}
