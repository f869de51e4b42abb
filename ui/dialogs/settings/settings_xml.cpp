/*
 * Prints settings elements into text of limited size and parses such text back; a failure shows as
 * an empty string or a null node.
 */
#include "ui/dialogs/settings/settings_xml.h"

#include <rapidxml/rapidxml_print.hpp>

#include <cstring>
#include <iterator>
#include <string>

#include "foundation/format.h"

QByteArray SettingsXml_Hex(U64 value) {
  // Only the digits are upper-cased: 255 gives "0xFF" and 0 gives "0x0".
  return "0x" + QByteArray::number(static_cast<qulonglong>(value), 16).toUpper();
}

void SettingsXml_AddChild(CXmlDoc& doc, XML_DOC_NODE* parent, const char* name, const QByteArray& text) {
  XML_DOC_NODE* node = Xml_NewElement(doc, name, text.constData());
  if (node && parent) parent->append_node(node);
}

QString SettingsXml_Print(const XML_DOC_NODE* element) {
  if (!element) return QString();
  std::string text;
  rapidxml::print(std::back_inserter(text), *element, 0);
  // One byte is kept for the terminator, so 1023 bytes pass and 1024 do not. The size counts
  // before the quotes are shortened.
  if (text.size() >= static_cast<size_t>(SETTINGS_XML_ELEMENT_SIZE)) return QString();
  char buffer[SETTINGS_XML_ELEMENT_SIZE];
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  // Double quotes are meant literally; a replacement that would not fit leaves nothing rather than a cut
  // text.
  if (Util_StrReplaceAll(SETTINGS_XML_ELEMENT_SIZE, buffer, "&quot;", "\"") < 0) return QString();
  return QString::fromUtf8(buffer);
}

XML_DOC_NODE* SettingsXml_Parse(CXmlDoc& doc, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (utf8.isEmpty() || doc.Parse(utf8.constData(), static_cast<int>(utf8.size())) != 0) return nullptr;
  return doc.first_node();
}
