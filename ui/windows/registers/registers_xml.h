// Element look-ups of the register description readers: names compared ignoring the case of ASCII
// letters, without building strings.
#pragma once

#include <QString>

#include "foundation/xml_doc.h"

inline bool RegXml_NameIs(const rapidxml::xml_base<char>* node, const char* name) {
  if (!node) return false;
  const char* n = node->name();
  const size_t size = node->name_size();
  size_t i = 0;
  for (; i < size; ++i) {
    const char a = n[i], b = name[i];
    if (!b) return false;
    const char la = (a >= 'A' && a <= 'Z') ? static_cast<char>(a + 32) : a;
    const char lb = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : b;
    if (la != lb) return false;
  }
  return name[i] == '\0';
}

// The first child element of the name; null for a null node.
inline XML_DOC_NODE* RegXml_Child(XML_DOC_NODE* node, const char* name) {
  if (!node) return nullptr;
  for (XML_DOC_NODE* c = node->first_node(); c; c = c->next_sibling())
    if (c->type() == rapidxml::node_element && RegXml_NameIs(c, name)) return c;
  return nullptr;
}

// The next sibling element of the name.
inline XML_DOC_NODE* RegXml_Next(XML_DOC_NODE* node, const char* name) {
  for (XML_DOC_NODE* c = node->next_sibling(); c; c = c->next_sibling())
    if (c->type() == rapidxml::node_element && RegXml_NameIs(c, name)) return c;
  return nullptr;
}

inline QString RegXml_Text(const XML_DOC_NODE* node) {
  return node ? QString::fromUtf8(node->value(), static_cast<qsizetype>(node->value_size())) : QString();
}

// The attribute of the name, compared ignoring case; null when the element has none.
inline rapidxml::xml_attribute<char>* RegXml_Attribute(XML_DOC_NODE* node, const char* name) {
  for (rapidxml::xml_attribute<char>* a = node->first_attribute(); a; a = a->next_attribute())
    if (RegXml_NameIs(a, name)) return a;
  return nullptr;
}
