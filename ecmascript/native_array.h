// The class of Array objects and of the Array constructor and its methods. Elements live in the
// object's element vector, indexed by position with holes marked; an element too far beyond its
// end is kept as a property keyed by the decimal text of its index. The class keeps "length" one
// past the highest index stored.
#pragma once

#include <QString>
#include <vector>

#include "ecmascript/class.h"

class ESNativeArray : public ESClass {
 public:
  ESNativeArray() : ESClass("Array", ES_CLASS_DEFAULT_GET | ES_CLASS_ROOTED_NATIVES) {}

  void put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value) override;
  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  // Makes the Array constructor in the global object and the methods on Array.prototype.
  void initClass(ESContext* context);

  // Stores element index of an array as put does (the store hook with its length rule).
  void putElement(ESContext* context, ESObject* array, U32 index, const ESValue& value);

  // The elements' texts joined by the separator (null gives an empty text, undefined its name).
  QString joinElements(ESContext* context, ESObject* object, const QString& separator);

 private:
  void sort(ESContext* context, ESObject* self, ESObject* compare);

  // Arrays whose elements are being turned into text: one met again inside its own elements
  // gives an empty text instead of recursing without end.
  std::vector<ESObject*> m_joining;
};
