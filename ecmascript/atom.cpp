#include "ecmascript/atom.h"

#include <map>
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

}  // namespace

ESAtom::ESAtom(I32 index, const QString& text)
    : m_index(index), m_arrayIndex(arrayIndexOf(text)), m_text(text) {}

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
    for (U32 i = 0; i < ES_PREBUILT_INDEX_ATOMS; ++i) {
      m_prebuilt[i] = intern(QString::number(i));
    }
  }
  ~ESAtomTable() {
    for (ESAtom* a : m_atoms) {
      delete a;
    }
  }

  ESAtom* intern(const QString& text) {
    auto it = m_map.find(text);
    if (it != m_map.end()) {
      return it->second;
    }
    ESAtom* a = new ESAtom(static_cast<I32>(m_atoms.size()), text);
    m_atoms.push_back(a);
    m_map.emplace(text, a);
    return a;
  }

  static ESAtomTable& instance() {
    static ESAtomTable table;
    return table;
  }

  std::map<QString, ESAtom*> m_map;  // ordered by QString's less-than (UTF-16 code units)
  std::vector<ESAtom*> m_atoms;
  ESAtom* m_prebuilt[ES_PREBUILT_INDEX_ATOMS];
};

ESAtom* ESAtom::intern(const QString& text) { return ESAtomTable::instance().intern(text); }

ESAtom* ESAtom::forIndex(U32 i) {
  ESAtomTable& t = ESAtomTable::instance();
  if (i < ES_PREBUILT_INDEX_ATOMS) {
    return t.m_prebuilt[i];
  }
  return t.intern(QString::number(i));
}

ESAtom* ESAtom::atIndex(I32 index) {
  ESAtomTable& t = ESAtomTable::instance();
  if (index < 0 || static_cast<size_t>(index) >= t.m_atoms.size()) {
    return nullptr;
  }
  return t.m_atoms[static_cast<size_t>(index)];
}

I32 ESAtom::count() { return static_cast<I32>(ESAtomTable::instance().m_atoms.size()); }
