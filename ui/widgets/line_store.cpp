#include "ui/widgets/line_store.h"

#include "foundation/format.h"

#include <iterator>
#include <utility>

CFormattedTextLine::CFormattedTextLine(const QString& text, const QList<TextFormat_t>& formats)
    : m_Text(text), m_Formats(formats) {}

CFormattedTextLine::CFormattedTextLine(QString&& text, QList<TextFormat_t>&& formats)
    : m_Text(std::move(text)), m_Formats(std::move(formats)) {}

CFormattedTextLine::CFormattedTextLine(QString&& text, const QColor& color, WholeLine_t)
    : m_Text(std::move(text)), m_WholeColor(color), m_Whole(true) {}

CFormattedTextLine::~CFormattedTextLine() = default;

void CFormattedTextLine::GetText(QString* text, QList<TextFormat_t>* formats) const {
  if (text) *text = m_Text;
  if (!formats) return;
  if (m_Whole)
    *formats = {{0, I32(m_Text.size()), m_WholeColor}};
  else
    *formats = m_Formats;
}

QVariant CFormattedTextLine::GetAttribute(I32 key) const {
  if (key >= 0 && key < I32(std::size(m_FixedAttributes))) return m_FixedAttributes[key];
  return m_OtherAttributes ? m_OtherAttributes->value(key) : QVariant();
}

void CFormattedTextLine::SetAttribute(I32 key, const QVariant& value) {
  if (key >= 0 && key < I32(std::size(m_FixedAttributes))) {
    m_FixedAttributes[key] = value;
    return;
  }
  if (!m_OtherAttributes) m_OtherAttributes = std::make_unique<QMap<I32, QVariant>>();
  m_OtherAttributes->insert(key, value);
}

CFormattedTextLineConsole::CFormattedTextLineConsole(QString&& text, const QColor& color, I64 stampUs,
                                                     I32 msgKind)
    : CFormattedTextLine(std::move(text), color, WholeLine),
      m_MsgKind(msgKind),
      m_StampUs(stampUs),
      m_HasStamp(true) {}

QVariant CFormattedTextLineConsole::GetAttribute(I32 key) const {
  if (m_HasStamp && key == ATTR_CONSOLE_TIME) return QVariant::fromValue<qint64>(m_StampUs);
  if (m_HasStamp && key == ATTR_PREFIX)
    return QString::fromLatin1(Util_FormatTime(static_cast<U64>(m_StampUs), false, false, true));
  return CFormattedTextLine::GetAttribute(key);
}

void CFormattedTextLineConsole::SetAttribute(I32 key, const QVariant& value) {
  if (m_HasStamp && (key == ATTR_CONSOLE_TIME || key == ATTR_PREFIX)) {
    // The other key keeps what the stamp gave it.
    m_HasStamp = false;
    CFormattedTextLine::SetAttribute(ATTR_CONSOLE_TIME, QVariant::fromValue<qint64>(m_StampUs));
    CFormattedTextLine::SetAttribute(
        ATTR_PREFIX, QString::fromLatin1(Util_FormatTime(static_cast<U64>(m_StampUs), false, false, true)));
  }
  CFormattedTextLine::SetAttribute(key, value);
}

CFinding::CFinding(const QString& text, const QList<TextFormat_t>& formats, I32 matchLength, U32 fileNo,
                   U32 line, U32 column)
    : CFormattedTextLine(text, formats),
      m_MatchLength(matchLength),
      m_FileNo(fileNo),
      m_Line(line),
      m_Column(column) {}

CTextViewerStore::CTextViewerStore() = default;

CTextViewerStore::~CTextViewerStore() { Clear(); }

void CTextViewerStore::GetLine(I32 index, QString* text,
                               QList<CFormattedTextLine::TextFormat_t>* formats) const {
  if (index < 0 || index >= m_Lines.size()) return;
  const CFormattedTextLine* line = m_Lines[index];
  line->GetText(text, formats);
  if (m_PrefixFlag != 1) return;
  const QString prefix = line->GetAttribute(CFormattedTextLine::ATTR_PREFIX).toString() + QLatin1Char(' ');
  if (formats) {
    for (CFormattedTextLine::TextFormat_t& f : *formats) f.start += I32(prefix.size());
  }
  if (text) text->prepend(prefix);
}

QString CTextViewerStore::GetAllText() const {
  QString all;
  QString text;
  for (const CFormattedTextLine* line : m_Lines) {
    line->GetText(&text, nullptr);
    all += text;
    all += QLatin1Char('\n');
  }
  return all;
}

void CTextViewerStore::Clear() {
  qDeleteAll(m_Lines);
  m_Lines.clear();
}

void CTextViewerStore::Append(CFormattedTextLine* line) {
  if (line) m_Lines.append(line);
}

CFormattedTextLine* CTextViewerStore::GetLineObject(I32 index) const {
  return index >= 0 && index < m_Lines.size() ? m_Lines[index] : nullptr;
}

CFormattedTextLine* CTextViewerStore::TakeLast() { return m_Lines.isEmpty() ? nullptr : m_Lines.takeLast(); }

void CTextViewerStore::Reserve(I32 count) {
  if (count > 0) m_Lines.reserve(count);
}
