#include "ecmascript/string_cell.h"

#include <vector>

qint64* ESString::s_charge = nullptr;

qint64* ESString::setChargeCounter(qint64* counter) {
  qint64* previous = s_charge;
  s_charge = counter;
  return previous;
}

void ESString::flatten() {
  // Iterative: a text built by appending one piece at a time is a chain as long as the number
  // of pieces, far deeper than the native stack allows to recurse.
  QString out(m_length, Qt::Uninitialized);
  QChar* dst = out.data();
  std::vector<ESString*> pending;
  pending.push_back(this);
  while (!pending.empty()) {
    ESString* s = pending.back();
    pending.pop_back();
    if (s->m_left) {
      pending.push_back(s->m_right);
      pending.push_back(s->m_left);
      continue;
    }
    const qsizetype n = s->m_flat.size();
    if (n > 0) {
      std::copy(s->m_flat.constData(), s->m_flat.constData() + n, dst);
      dst += n;
    }
  }
  m_flat = out;
  m_left = nullptr;
  m_right = nullptr;
  if (s_charge) {
    *s_charge += 2 * m_length;
  }
}
