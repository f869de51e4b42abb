// The element texts the probe settings sub-dialogs hand back: an element printed by the XML library in its
// indented form, with double quotes left plain, within the record's 1024-character room.
#pragma once

#include <QString>

#include "foundation/types.h"
#include "foundation/xml_doc.h"

constexpr int SETTINGS_XML_ELEMENT_SIZE = 1024;

// "0x" and upper-case hexadecimal digits without leading zeros.
QByteArray SettingsXml_Hex(U64 value);
// Appends a child element with a copy of the text to parent.
void SettingsXml_AddChild(CXmlDoc& doc, XML_DOC_NODE* parent, const char* name, const QByteArray& text);
// The printed element; empty when it does not fit the room.
QString SettingsXml_Print(const XML_DOC_NODE* element);
// The record's document element (first element of the parsed text), null when the text does not parse.
XML_DOC_NODE* SettingsXml_Parse(CXmlDoc& doc, const QString& text);
