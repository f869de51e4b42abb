#include "ecmascript/atom.h"

#include <QHashFunctions>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

I32 arrayIndexOf(const QString& text) {
  if (text.isEmpty() || text.size() > 10 || (text.size() > 1 && text[0] == QLatin1Char('0'))) {
    return -1;
  }
  I64 value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      return -1;
    }
    value = value * 10 + (c.unicode() - '0');
  }
  return value <= 2147483646 ? static_cast<I32>(value) : -1;
}

// Lookups by a view of the text, so that a key made on the stack needs no QString.
struct TextHash {
  using is_transparent = void;
  size_t operator()(QStringView text) const noexcept { return qHash(text); }
  size_t operator()(const QString& text) const noexcept { return qHash(QStringView(text)); }
};

struct TextEqual {
  using is_transparent = void;
  bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};

// What one atom costs beyond its text: the record, the text's header and the map's node.
const qint64 kAtomCost = 160;
// Sweeps happen once this many bytes of atoms (or as many as are alive, when more) were made.
const qint64 kMinimumSweep = 1 << 20;

// The decimal text of i without allocating.
QStringView decimalView(U32 i, char16_t (&buffer)[10]) {
  int start = 10;
  do {
    buffer[--start] = static_cast<char16_t>(u'0' + i % 10);
    i /= 10;
  } while (i != 0);
  return QStringView(buffer + start, 10 - start);
}

}  // namespace

ESAtom::ESAtom(I32 index, U64 serial, const QString& text)
    : m_index(index), m_arrayIndex(arrayIndexOf(text)), m_serial(serial), m_text(text) {}

ESAtom* ES_lengthAtom = nullptr;
ESAtom* ES_prototypeAtom = nullptr;
ESAtom* ES_evalAtom = nullptr;
ESAtom* ES_argumentsAtom = nullptr;
ESAtom* ES_constructorAtom = nullptr;
ESAtom* ES_indexAtom = nullptr;

// Process-wide and unsynchronised: the engine runs on the GUI thread only. Built on first use so
// that the decimal atoms 0 to 1023 come before any other and carry their own value as index.
class ESAtomTable {
 public:
  ESAtomTable() {
    m_atoms.reserve(4096);
    ++m_permanentScopes;
    for (U32 i = 0; i < ES_PREBUILT_INDEX_ATOMS; ++i) {
      m_prebuilt[i] = intern(QString::number(i));
    }
    --m_permanentScopes;
  }
  ~ESAtomTable() {
    for (ESAtom* a : m_atoms) {
      delete a;
    }
  }

  ESAtom* find(QStringView text) const {
    const auto it = m_map.find(text);
    return it == m_map.end() ? nullptr : it->second;
  }

  ESAtom* intern(const QString& text) {
    const auto it = m_map.find(QStringView(text));
    if (it != m_map.end()) {
      if (m_permanentScopes > 0) {
        it->second->m_permanent = true;
      }
      return it->second;
    }
    // Whatever may fail for want of memory comes before the table changes: a table left half
    // changed would lose positions, or hold an atom that no lookup finds.
    std::unique_ptr<ESAtom> made(new ESAtom(-1, m_serial, text));
    if (m_freeIndices.empty() && m_atoms.size() == m_atoms.capacity()) {
      m_atoms.reserve(std::max<size_t>(16, m_atoms.size() * 2));
    }
    m_map.emplace(made->m_text, made.get());
    ESAtom* a = made.release();
    if (!m_freeIndices.empty()) {
      a->m_index = m_freeIndices.back();
      m_freeIndices.pop_back();
    } else {
      a->m_index = static_cast<I32>(m_atoms.size());
      m_atoms.push_back(nullptr);
    }
    ++m_serial;
    a->m_permanent = m_permanentScopes > 0;
    m_atoms[static_cast<size_t>(a->m_index)] = a;
    const qint64 cost = kAtomCost + 2 * text.size();
    m_bytesSinceSweep += cost;
    if (m_chargeCounter) {
      *m_chargeCounter += cost;
    }
    return a;
  }

  void sweep() {
    // Room for every free position first: a sweep that failed half-way would leave atoms behind.
    size_t released = 0;
    for (const ESAtom* a : m_atoms) {
      released += a && !a->m_permanent && !a->m_marked ? 1 : 0;
    }
    m_freeIndices.reserve(m_freeIndices.size() + released);
    qint64 live = 0;
    for (size_t i = 0; i < m_atoms.size(); ++i) {
      ESAtom* a = m_atoms[i];
      if (!a) {
        continue;
      }
      if (a->m_permanent || a->m_marked) {
        a->m_marked = false;
        live += kAtomCost + 2 * a->m_text.size();
        continue;
      }
      m_map.erase(a->m_text);
      m_atoms[i] = nullptr;
      m_freeIndices.push_back(static_cast<I32>(i));
      delete a;
    }
    // The lowest free positions are given out first, so that the table stays short.
    std::sort(m_freeIndices.begin(), m_freeIndices.end(), std::greater<I32>());
    size_t trailing = 0;
    while (trailing < m_atoms.size() && !m_atoms[m_atoms.size() - 1 - trailing]) {
      ++trailing;
    }
    // The free positions at the end are the highest ones, first in the list.
    m_atoms.resize(m_atoms.size() - trailing);
    m_freeIndices.erase(m_freeIndices.begin(), m_freeIndices.begin() + static_cast<std::ptrdiff_t>(trailing));
    m_liveBytes = live;
    m_bytesSinceSweep = 0;
  }

  static ESAtomTable& instance() {
    static ESAtomTable table;
    return table;
  }

  std::unordered_map<QString, ESAtom*, TextHash, TextEqual> m_map;
  std::vector<ESAtom*> m_atoms;    // by index; null at a free position
  std::vector<I32> m_freeIndices;  // free positions below the end, highest first
  ESAtom* m_prebuilt[ES_PREBUILT_INDEX_ATOMS];
  U64 m_serial = 0;
  int m_permanentScopes = 0;
  qint64 m_bytesSinceSweep = 0;
  qint64 m_liveBytes = 0;
  qint64* m_chargeCounter = nullptr;
};

ESAtom* ESAtom::intern(const QString& text) { return ESAtomTable::instance().intern(text); }

ESAtom* ESAtom::internPermanent(const QString& text) {
  ESAtom* a = ESAtomTable::instance().intern(text);
  a->m_permanent = true;
  return a;
}

ESAtom* ESAtom::forIndex(U32 i) {
  ESAtomTable& t = ESAtomTable::instance();
  if (i < ES_PREBUILT_INDEX_ATOMS) {
    return t.m_prebuilt[i];
  }
  char16_t buffer[10];
  if (ESAtom* a = t.find(decimalView(i, buffer))) {
    return a;
  }
  return t.intern(QString::number(i));
}

ESAtom* ESAtom::findIndex(U32 i) {
  ESAtomTable& t = ESAtomTable::instance();
  if (i < ES_PREBUILT_INDEX_ATOMS) {
    return t.m_prebuilt[i];
  }
  char16_t buffer[10];
  return t.find(decimalView(i, buffer));
}

ESAtom* ESAtom::find(QStringView text) { return ESAtomTable::instance().find(text); }

ESAtom* ESAtom::atIndex(I32 index) {
  ESAtomTable& t = ESAtomTable::instance();
  if (index < 0 || static_cast<size_t>(index) >= t.m_atoms.size()) {
    return nullptr;
  }
  return t.m_atoms[static_cast<size_t>(index)];
}

I32 ESAtom::count() {
  const ESAtomTable& t = ESAtomTable::instance();
  return static_cast<I32>(t.m_atoms.size() - t.m_freeIndices.size());
}

I32 ESAtom::tableSize() { return static_cast<I32>(ESAtomTable::instance().m_atoms.size()); }

ESAtom::PermanentScope::PermanentScope() { ++ESAtomTable::instance().m_permanentScopes; }

ESAtom::PermanentScope::~PermanentScope() { --ESAtomTable::instance().m_permanentScopes; }

void ESAtom::sweep() { ESAtomTable::instance().sweep(); }

bool ESAtom::sweepDue() {
  const ESAtomTable& t = ESAtomTable::instance();
  return t.m_bytesSinceSweep >= std::max(kMinimumSweep, t.m_liveBytes);
}

qint64* ESAtom::setChargeCounter(qint64* counter) {
  ESAtomTable& t = ESAtomTable::instance();
  qint64* previous = t.m_chargeCounter;
  t.m_chargeCounter = counter;
  return previous;
}
