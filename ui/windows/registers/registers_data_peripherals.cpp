// The memory-mapped registers of a device description file: peripherals with their base addresses and
// their registers' address offsets, enough to find a register and its address by name.
#include <QFile>
#include <QXmlStreamReader>
#include <memory>

#include "ui/windows/registers/registers_data_model.h"

namespace {

// An SVD scaled non-negative integer: "0x" or "#" prefixed hexadecimal, else decimal.
bool ParseSvdNumber(QString text, U64* value) {
  text = text.trimmed();
  bool ok = false;
  if (text.startsWith(u'#'))
    *value = text.mid(1).toULongLong(&ok, 16);
  else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    *value = text.mid(2).toULongLong(&ok, 16);
  else
    *value = text.toULongLong(&ok, 10);
  return ok;
}

// Reads the element's children, handing each to the visitor with its name; returns at the end element.
template <typename Visitor>
void ReadChildren(QXmlStreamReader& xml, Visitor visit) {
  while (xml.readNextStartElement()) visit(xml.name().toString());
}

}  // namespace

int CRegistersDataModel::AddPeripheralFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  QXmlStreamReader xml(&file);
  auto group = std::make_unique<CRegisterItem>();
  group->Kind = REG_KIND_PERIPHERALS;
  group->Name = QStringLiteral("Peripherals");
  int count = 0;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("device")) return -1;
  ReadChildren(xml, [&](const QString& name) {
    if (name != QLatin1String("peripherals")) return xml.skipCurrentElement();
    ReadChildren(xml, [&](const QString& name) {
      if (name != QLatin1String("peripheral")) return xml.skipCurrentElement();
      auto* peripheral = CRegisterItem::MakeGroup(REG_KIND_PERIPHERAL, QString());
      group->AppendChild(peripheral);
      ReadChildren(xml, [&](const QString& name) {
        if (name == QLatin1String("name")) {
          peripheral->Name = xml.readElementText().trimmed();
        } else if (name == QLatin1String("baseAddress")) {
          U64 base = 0;
          if (!ParseSvdNumber(xml.readElementText(), &base))
            xml.raiseError(QStringLiteral("bad baseAddress"));
          peripheral->BaseAddress = base;
        } else if (name == QLatin1String("registers")) {
          ReadChildren(xml, [&](const QString& name) {
            if (name != QLatin1String("register")) return xml.skipCurrentElement();
            CRegisterItem* reg = CRegisterItem::MakeRegister(*peripheral);
            peripheral->AppendChild(reg);
            ++count;
            ReadChildren(xml, [&](const QString& name) {
              U64 offset = 0;
              if (name == QLatin1String("name"))
                reg->Name = xml.readElementText().trimmed();
              else if (name == QLatin1String("description"))
                reg->Description = xml.readElementText().simplified();
              else if (name != QLatin1String("addressOffset"))
                xml.skipCurrentElement();
              else if (ParseSvdNumber(xml.readElementText(), &offset))
                reg->AddressOffset = offset;
              else
                xml.raiseError(QStringLiteral("bad addressOffset"));
            });
          });
        } else {
          xml.skipCurrentElement();
        }
      });
    });
  });
  if (xml.hasError()) return -1;
  // The CPU group stays the first: an empty model would not build it once peripherals are there.
  if (m_topLevel.isEmpty()) BuildCoreRegisterGroup();
  AddTableEntry(group.get());
  AppendTopLevelItem(group.release());
  m_files.append(path);
  return count;
}
