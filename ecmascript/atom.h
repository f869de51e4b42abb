// Interned texts: every property key and identifier is an atom, compared by pointer.
//
// Atoms are process-wide and shared by every context. An atom that nothing holds any more (no
// object, value, code block or context) is released by the contexts' collector, so a script
// that makes new names without end does not grow the process; its table position may then be
// given to a later atom. C++ code that keeps an atom in a variable of its own beyond the current
// evaluation must hold a permanent one (internPermanent).
#pragma once

#include <QString>
#include <QStringView>

#include "foundation/types.h"

class ESAtom {
 public:
  // The unique atom of the text, made when absent.
  static ESAtom* intern(const QString& text);
  // The same atom, made permanent: it is never released before program exit.
  static ESAtom* internPermanent(const QString& text);
  // The prebuilt atom of the decimal text of i for i up to 1023, else the interned decimal text.
  static ESAtom* forIndex(U32 i);
  // The atom of the decimal text of i when there is one, else null; makes none. No object can
  // hold a key that has no atom, so a null answer means that no property has that name.
  static ESAtom* findIndex(U32 i);
  // The atom of the text when there is one, else null; makes none.
  static ESAtom* find(QStringView text);
  // The atom with this table index, or null when no atom has it.
  static ESAtom* atIndex(I32 index);
  // Number of atoms in the table.
  static I32 count();
  // One past the highest table index in use: atIndex answers null from here on.
  static I32 tableSize();

  // Atoms interned while a scope of this kind lives are permanent (the built-in names of a
  // context: a context made after the last one was destroyed finds them again).
  class PermanentScope {
   public:
    PermanentScope();
    ~PermanentScope();
    PermanentScope(const PermanentScope&) = delete;
    PermanentScope& operator=(const PermanentScope&) = delete;
  };

  // --- the collector's side ---
  // Marks the atom as held for the sweep in progress.
  void mark() { m_marked = true; }
  // Releases every atom that is neither permanent nor marked since the last sweep and clears
  // the marks. Only the collector calls it, after every context has marked what it holds.
  static void sweep();
  // Enough atoms were made since the last sweep to make one worth its cost.
  static bool sweepDue();
  // The counter that the estimated size of each new atom is added to, so that a context's
  // collection schedule counts the atoms its scripts make; null for none. Answers the previous one.
  static qint64* setChargeCounter(qint64* counter);

  I32 index() const { return m_index; }
  // The order in which atoms were made; keys are listed in this order (for-in).
  U64 serial() const { return m_serial; }
  // The array index the text stands for (its decimal value from 0 to 2147483646, written
  // without sign or leading zero), or -1 when it is none.
  I32 arrayIndex() const { return m_arrayIndex; }
  QString text() const { return m_text; }
  const QString& textRef() const { return m_text; }
  bool isPermanent() const { return m_permanent; }

  ESAtom(const ESAtom&) = delete;
  ESAtom& operator=(const ESAtom&) = delete;

 private:
  friend class ESAtomTable;
  ESAtom(I32 index, U64 serial, const QString& text);

  I32 m_index;  // position in the atom table
  I32 m_arrayIndex;
  U64 m_serial;
  QString m_text;
  bool m_marked = false;
  bool m_permanent = false;
};

enum : U32 { ES_PREBUILT_INDEX_ATOMS = 1024 };

// Well-known atoms, interned (permanent) by the first context's constructor and used throughout
// the engine.
extern ESAtom* ES_lengthAtom;
extern ESAtom* ES_prototypeAtom;
extern ESAtom* ES_evalAtom;
extern ESAtom* ES_argumentsAtom;
extern ESAtom* ES_constructorAtom;
extern ESAtom* ES_indexAtom;
