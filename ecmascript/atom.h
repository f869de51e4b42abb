// Interned texts: every property key and identifier is an atom, compared by pointer.
#pragma once

#include <QString>

#include "foundation/types.h"

class ESAtom {
 public:
  // The unique atom of the text, made when absent. Atoms are never released before program exit.
  static ESAtom* intern(const QString& text);
  // The prebuilt atom of the decimal text of i for i up to 1023, else the interned decimal text.
  static ESAtom* forIndex(U32 i);
  // The atom with this table index, or null when no atom has it.
  static ESAtom* atIndex(I32 index);
  // Number of atoms made so far.
  static I32 count();

  I32 index() const { return m_index; }
  // The array index the text stands for (its decimal value from 0 to 2147483646, written
  // without sign or leading zero), or -1 when it is none.
  I32 arrayIndex() const { return m_arrayIndex; }
  QString text() const { return m_text; }
  const QString& textRef() const { return m_text; }

  ESAtom(const ESAtom&) = delete;
  ESAtom& operator=(const ESAtom&) = delete;

 private:
  friend class ESAtomTable;
  ESAtom(I32 index, const QString& text);

  I32 m_index;  // position in the atom table = number of atoms that existed when it was made
  I32 m_arrayIndex;
  QString m_text;
};

enum : U32 { ES_PREBUILT_INDEX_ATOMS = 1024 };

// Well-known atoms, interned by the first context's constructor and used throughout the engine.
extern ESAtom* ES_lengthAtom;
extern ESAtom* ES_prototypeAtom;
extern ESAtom* ES_evalAtom;
extern ESAtom* ES_argumentsAtom;
extern ESAtom* ES_constructorAtom;
extern ESAtom* ES_indexAtom;
