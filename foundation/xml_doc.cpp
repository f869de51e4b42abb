#include "foundation/xml_doc.h"

#include <cstring>
#include <new>

#include "foundation/file.h"
#include "foundation/log.h"

namespace {

// Just past the next occurrence of what in [p, end), or null.
const char* FindText(const char* p, const char* end, const char* what) {
  const size_t n = strlen(what);
  for (; p + n <= end; p++) {
    if (*p == what[0] && memcmp(p, what, n) == 0) {
      return p + n;
    }
  }
  return nullptr;
}

const char* FindChar(const char* p, const char* end, char c) {
  return p < end ? static_cast<const char*>(memchr(p, c, (size_t)(end - p))) : nullptr;
}

// How deep the parser will recurse: start tags that are not self-closing minus end tags, with
// comments, CDATA, processing instructions and declarations skipped as the parser skips them.
// Where the two could differ this counts deeper, never shallower. False (and the offset) when the
// nesting passes the limit.
bool NestingWithinLimit(const char* text, const char* end, U32* position) {
  const char* p = text;
  int depth = 0;
  while (p && (p = FindChar(p, end, '<')) != nullptr) {
    const size_t left = (size_t)(end - p);
    if (left >= 4 && memcmp(p, "<!--", 4) == 0) {
      p = FindText(p + 4, end, "-->");
    } else if (left >= 9 && memcmp(p, "<![CDATA[", 9) == 0) {
      p = FindText(p + 9, end, "]]>");
    } else if (left >= 2 && p[1] == '?') {
      p = FindText(p + 2, end, "?>");
    } else if (left >= 2 && (p[1] == '!' || p[1] == '/')) {
      depth -= p[1] == '/';
      p = FindChar(p, end, '>');
    } else {
      const char* tag = p++;
      while (p < end && *p != '>') {
        if (*p == '"' || *p == '\'') {
          p = FindChar(p + 1, end, *p);
          if (!p) {
            return true;  // unterminated: the parser fails on it
          }
        }
        p++;
      }
      if (p >= end) {
        return true;
      }
      if (p[-1] != '/' && ++depth > XML_DOC_MAX_DEPTH) {
        *position = (U32)(tag - text);
        return false;
      }
    }
  }
  return true;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return 99;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool CXmlDoc::ParseText(QByteArray* what, U32* position) {
  clear();  // nodes and the pool of the previous text
  if (m_Text.isEmpty()) {
    return true;
  }
  char* text = m_Text.data();  // zero-terminated, and detached: parsed in place
  try {
    if (!NestingWithinLimit(text, text + strlen(text), position)) {
      *what = "elements nested too deeply";
    } else {
      parse<0>(text);
      return true;
    }
  } catch (const rapidxml::parse_error& e) {
    *what = e.what();
    const char* where = e.where<char>();
    *position = (where >= text && where <= text + m_Text.size()) ? (U32)(where - text) : 0;
  } catch (...) {
    what->clear();
    *position = 0;
  }
  clear();
  m_Text.clear();
  return false;
}

I32 CXmlDoc::LoadFile(const QString& Path) {
  m_Text = ZFile::ReadData(Path);
  QByteArray what;
  U32 position = 0;
  if (!ParseText(&what, &position)) {
    ReportParseError(Path, what.constData(), position);
    return -1;
  }
  return 0;
}

I32 CXmlDoc::Parse(const char* Text, int Size) {
  m_Text = (Text && Size > 0) ? QByteArray(Text, Size) : QByteArray();
  QByteArray what;
  U32 position = 0;
  return ParseText(&what, &position) ? 0 : -1;
}

void CXmlDoc::ReportParseError(const QString& Path, const char* What, U32 Position) {
  Log_Error(QStringLiteral("Error parsing xml document ") + Path + QStringLiteral(": ") +
            QString::fromUtf8(What ? What : "") + QStringLiteral(" at position ") +
            QString::number(Position));
}

XML_DOC_NODE* Xml_FindNode(XML_DOC_NODE* const& Start, const char* Name) {
  if (!Start || !Name) {
    return nullptr;
  }
  const size_t len = strlen(Name);
  for (XML_DOC_NODE* c = Start->first_node(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element && c->name_size() == len && memcmp(c->name(), Name, len) == 0) {
      return c;
    }
  }
  for (XML_DOC_NODE* c = Start->first_node(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element) {
      if (XML_DOC_NODE* hit = Xml_FindNode(c, Name)) {
        return hit;
      }
    }
  }
  return nullptr;
}

U64 Xml_NodeToU64(XML_DOC_NODE* const& Node, U64 Default) {
  if (!Node) {
    return Default;
  }
  const char* p = Node->value();
  const char* end = p + Node->value_size();
  while (p < end && IsBlank(*p)) {
    p++;
  }
  while (end > p && IsBlank(end[-1])) {
    end--;
  }
  U32 base = 10;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (end - p > 1 && p[0] == '0') {
    base = 8;
    p++;
  }
  if (p == end) {
    return Default;
  }
  U64 value = 0;
  for (; p < end; p++) {
    U32 digit = (U32)DigitValue(*p);
    if (digit >= base || value > (~0ULL - digit) / base) {
      return Default;  // not a digit of the base, or too large
    }
    value = value * base + digit;
  }
  return value;
}

XML_DOC_NODE* Xml_NewElement(rapidxml::xml_document<char>& Doc, const char* Name, const char* Value) {
  if (!Name) {
    return nullptr;
  }
  try {
    char* name = Doc.allocate_string(Name);
    char* value = Value ? Doc.allocate_string(Value) : nullptr;
    return Doc.allocate_node(rapidxml::node_element, name, value);
  } catch (...) {
    return nullptr;
  }
}
