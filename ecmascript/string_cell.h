// A text value that is not an atom: made at run time (concatenations, the results of the
// built-ins), owned by its context's heap and reclaimed by the collector when no value refers
// to it any more. A concatenation of long texts is kept as a pair of its two parts and joined
// into one flat text when it is first read, so that building a text piece by piece costs time
// in proportion to its length rather than to its square.
#pragma once

#include <QString>
#include <utility>

#include "foundation/types.h"

class ESString {
 public:
  ESString(QString text, bool permanent)
      : m_flat(std::move(text)), m_length(m_flat.size()), m_permanent(permanent) {}
  // A concatenation of two texts; neither may be null.
  ESString(ESString* left, ESString* right)
      : m_left(left), m_right(right), m_length(left->length() + right->length()) {}

  ESString(const ESString&) = delete;
  ESString& operator=(const ESString&) = delete;

  // The whole text; a concatenation is joined here, once, and keeps the joined text.
  const QString& text() {
    if (m_left) {
      flatten();
    }
    return m_flat;
  }
  qsizetype length() const { return m_length; }
  bool isConcatenation() const { return m_left != nullptr; }
  bool isPermanent() const { return m_permanent; }
  // The counter that the bytes of each joined concatenation are added to (a concatenation costs
  // only its cell until then), so that the collection schedule of the context running a script
  // counts them; null for none. Answers the previous one.
  static qint64* setChargeCounter(qint64* counter);

 private:
  friend class ESContext;
  void flatten();

  QString m_flat;
  ESString* m_left = nullptr;  // set while the text is an unjoined concatenation
  ESString* m_right = nullptr;
  qsizetype m_length = 0;
  ESString* m_next = nullptr;  // the context's list of its texts
  bool m_marked = false;
  bool m_permanent = false;  // outside every heap: never marked, never collected

  static qint64* s_charge;
};
