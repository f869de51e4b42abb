#include <gtest/gtest.h>

#include "ecmascript/activation.h"
#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"
#include "eval_helper.h"

namespace {

ESAtom* atom(const char* s) { return ESAtom::intern(QString::fromUtf8(s)); }

ESValue getProperty(ESContext& cx, ESObject* o, const char* key) {
  ESValue v;
  o->objectClass->get(v, &cx, o, atom(key));
  return v;
}

TEST(Atoms, PrebuiltIndexAtomsAndInterning) {
  // The decimal atoms come first, so the atom of "7" made by anyone is the prebuilt one.
  EXPECT_EQ(ESAtom::intern(QStringLiteral("7")), ESAtom::forIndex(7));
  EXPECT_EQ(ESAtom::forIndex(7)->index(), 7);
  EXPECT_EQ(ESAtom::forIndex(1023)->index(), 1023);
  EXPECT_EQ(ESAtom::forIndex(0)->text(), "0");
  EXPECT_EQ(ESAtom::forIndex(4000000000u)->text(), "4000000000");
  EXPECT_EQ(ESAtom::forIndex(1024), ESAtom::intern(QStringLiteral("1024")));

  const I32 before = ESAtom::count();
  ESAtom* a = atom("a fresh text for the atom test");
  // A new atom takes a position that a released one left, or the next one at the end.
  EXPECT_GE(a->index(), static_cast<I32>(ES_PREBUILT_INDEX_ATOMS));
  EXPECT_LT(a->index(), ESAtom::tableSize());
  EXPECT_EQ(ESAtom::count(), before + 1);
  EXPECT_EQ(atom("a fresh text for the atom test"), a);
  EXPECT_EQ(ESAtom::find(QStringLiteral("a fresh text for the atom test")), a);
  EXPECT_EQ(ESAtom::find(QStringLiteral("a text no one interned")), nullptr);
  EXPECT_EQ(ESAtom::atIndex(a->index()), a);
  EXPECT_EQ(ESAtom::atIndex(-1), nullptr);
  EXPECT_EQ(ESAtom::atIndex(ESAtom::tableSize()), nullptr);
  // Atoms are listed in the order they were made.
  EXPECT_LT(ESAtom::forIndex(1023)->serial(), a->serial());
  EXPECT_LT(a->serial(), atom("made after the fresh text")->serial());
  EXPECT_EQ(ESAtom::findIndex(5), ESAtom::forIndex(5));
  EXPECT_EQ(ESAtom::findIndex(987654321), nullptr);  // asking makes none
  // Texts that differ only beyond Latin-1, or in case, are different atoms.
  EXPECT_NE(atom("K"), atom("k"));
  EXPECT_NE(ESAtom::intern(QString(QChar(0x4E00))), ESAtom::intern(QString(QChar(0x4E01))));
}

TEST(Values, LayoutAndAccessors) {
  ESValue v;
  EXPECT_EQ(v.type, ES_UNDEFINED);
  EXPECT_EQ(v.payload.raw, 0u);
  EXPECT_EQ(v.asObject(), nullptr);
  EXPECT_EQ(ESValue::number(3).asObject(), nullptr);
  EXPECT_EQ(ESValue::boolean(true).asNumber(), 1.0);
  EXPECT_EQ(ESValue::boolean(false).asNumber(), 0.0);
  ESValue h = ESValue::heapString(QStringLiteral("heap"));
  EXPECT_EQ(h.type, ES_STRING);
  EXPECT_EQ(h.text(), "heap");
  EXPECT_TRUE(h.isText());
  EXPECT_TRUE(ESValue::atom(atom("x")).isText());
}

class Objects : public ::testing::Test {
 protected:
  ESObject* plain(ESObject* prototype = nullptr) {
    ESObject* o = cx.allocObject();
    o->prototype = prototype ? prototype : cx.objectPrototype;
    o->objectClass = cx.objectClass;
    return o;
  }
  ESContext cx;
};

TEST_F(Objects, GetWalksPrototypesPutWritesOwnSlot) {
  ESObject* proto = plain();
  ESObject* o = plain(proto);
  ESObject::put(&cx, proto, atom("p"), ESValue::number(1));
  EXPECT_EQ(getProperty(cx, o, "p").asNumber(), 1);
  EXPECT_FALSE(ESObject::hasOwnProperty(o, atom("p")));
  ESObject::put(&cx, o, atom("p"), ESValue::number(2));
  EXPECT_EQ(getProperty(cx, o, "p").asNumber(), 2);
  EXPECT_EQ(getProperty(cx, proto, "p").asNumber(), 1);
  EXPECT_TRUE(getProperty(cx, o, "absent").isUndefined());

  // A read-only slot of a prototype does not stop an own property; an own one ignores writes.
  proto->appendProperty(atom("ro"), ES_READ_ONLY, ESValue::number(5));
  ESObject::put(&cx, o, atom("ro"), ESValue::number(6));
  EXPECT_EQ(getProperty(cx, o, "ro").asNumber(), 6);
  ESObject::put(&cx, proto, atom("ro"), ESValue::number(7));
  EXPECT_EQ(getProperty(cx, proto, "ro").asNumber(), 5);
  // A new slot made by put has no attributes.
  EXPECT_EQ(o->ownProperty(atom("p"))->attributes, 0u);
}

TEST_F(Objects, DeleteRemovesThePropertyAndRefusesDontDelete) {
  ESObject* o = plain();
  ESObject::put(&cx, o, atom("a"), ESValue::number(1));
  ESObject::put(&cx, o, atom("b"), ESValue::number(2));
  EXPECT_TRUE(ESObject::deleteProperty(o, atom("a")));
  ASSERT_EQ(o->properties.size(), 1u);
  EXPECT_TRUE(getProperty(cx, o, "a").isUndefined());
  ESObject::put(&cx, o, atom("a"), ESValue::number(3));
  ASSERT_EQ(o->properties.size(), 2u);
  EXPECT_EQ(o->properties[1].key, atom("a"));  // put again at the end
  EXPECT_TRUE(ESObject::deleteProperty(o, atom("never there")));

  o->appendProperty(atom("fixed"), ES_DONT_DELETE, ESValue::number(9));
  EXPECT_FALSE(ESObject::deleteProperty(o, atom("fixed")));
  EXPECT_EQ(getProperty(cx, o, "fixed").asNumber(), 9);

  cx.putIndex(o, 2000, ESValue::number(4));
  ESValue v;
  cx.getIndex(v, o, 2000);
  EXPECT_EQ(v.asNumber(), 4);
  EXPECT_TRUE(cx.deleteIndex(o, 2000));
  cx.getIndex(v, o, 2000);
  EXPECT_TRUE(v.isUndefined());
}

// Compiled code reaches the global object's slots by position: a deleted variable keeps its
// slot and its name, no lookup finds it, and a store by name or by position revives that slot.
TEST_F(Objects, DeletedGlobalKeepsItsSlot) {
  ESObject* g = cx.globalObject;
  ESObject::put(&cx, g, atom("dg1"), ESValue::number(1));
  const int slot = g->findOwn(atom("dg1"));
  ASSERT_GE(slot, 0);
  const size_t size = g->properties.size();
  EXPECT_TRUE(ESObject::deleteProperty(g, atom("dg1")));
  EXPECT_EQ(g->properties.size(), size);
  EXPECT_EQ(g->findOwn(atom("dg1")), -1);
  EXPECT_FALSE(ESObject::hasOwnProperty(g, atom("dg1")));
  EXPECT_TRUE(g->properties[static_cast<size_t>(slot)].value.isUndefined());
  ESObject::put(&cx, g, atom("dg1"), ESValue::number(2));
  EXPECT_EQ(g->properties.size(), size);
  EXPECT_EQ(g->findOwn(atom("dg1")), slot);
  EXPECT_EQ(getProperty(cx, g, "dg1").asNumber(), 2);
}

TEST_F(Objects, PoolAllocatesBatchesOf64) {
  ESContext fresh;
  const I32 pooled = fresh.pooledObjectCount();
  ASSERT_EQ(pooled % 64, 0);
  // Use up the current batch, then the next object opens a new one.
  I32 taken = 0;
  while (fresh.freeObjects) {
    fresh.allocObject();
    ++taken;
  }
  EXPECT_EQ(fresh.pooledObjectCount(), pooled);
  ESObject* o = fresh.allocObject();
  EXPECT_EQ(fresh.pooledObjectCount(), pooled + 64);
  EXPECT_EQ(o->methodId, -1);
  EXPECT_EQ(o->objectClass, nullptr);
  EXPECT_TRUE(o->value.isUndefined());
  EXPECT_TRUE(o->properties.empty());
  EXPECT_GT(taken, 0);
}

TEST_F(Objects, ClassDefaultsAndInstall) {
  ESClass cls("Widget");
  ESObject* o = plain();
  EXPECT_FALSE(cls.canPut());
  EXPECT_FALSE(cls.hasProperty());
  ESObject::put(&cx, o, atom("k"), ESValue::number(1));
  EXPECT_FALSE(cls.deleteProperty(&cx, o, atom("k")));
  EXPECT_TRUE(ESObject::hasOwnProperty(o, atom("k")));
  ESValue out = ESValue::number(1);
  cls.defaultValue(&cx, o, ES_NUMBER, out);
  EXPECT_TRUE(out.isUndefined());
  EXPECT_EQ(cls.construct(&cx, o, 0, nullptr), nullptr);

  ESObject* installed = cls.install(&cx);
  EXPECT_EQ(installed->prototype, cx.objectPrototype);
  EXPECT_EQ(installed->objectClass, cx.objectClass);
  EXPECT_EQ(getProperty(cx, cx.globalObject, "Widget").asObject(), installed);
}

TEST_F(Objects, ContextGraphAndNativeMethods) {
  EXPECT_EQ(cx.globalObject->prototype, cx.objectPrototype);
  EXPECT_EQ(cx.objectPrototype->prototype, nullptr);
  for (ESObject* p : {cx.functionPrototype, cx.arrayPrototype, cx.stringPrototype, cx.numberPrototype,
                      cx.booleanPrototype, cx.datePrototype}) {
    EXPECT_EQ(p->prototype, cx.objectPrototype);
  }
  EXPECT_EQ(cx.thisObject, cx.globalObject);
  EXPECT_STREQ(cx.activationClass->name, "activation");
  EXPECT_STREQ(cx.globalClass->name, "global");
  EXPECT_EQ(cx.toString(cx.functionPrototype->value), "Function.prototype");
  EXPECT_EQ(getProperty(cx, cx.functionPrototype, "length").asNumber(), 0);

  ESObject* target = plain();
  ESNativeMethodDesc d;
  d.name = atom("frob");
  d.qualifiedName = atom("Thing.frob");
  d.length = 2;
  d.methodId = 3;
  d.help = "frobs";
  ESObject* f = cx.defineNativeMethod(target, d, cx.functionPrototype, cx.objectClass);
  EXPECT_EQ(getProperty(cx, target, "frob").asObject(), f);
  EXPECT_EQ(getProperty(cx, f, "length").asNumber(), 2);
  EXPECT_EQ(getProperty(cx, f, "help").text(), "frobs");
  EXPECT_EQ(f->functionData->argCount, 2);
  EXPECT_EQ(f->constructData, nullptr);
  EXPECT_EQ(f->methodId, 3);
  EXPECT_EQ(f->value.asAtom(), atom("Thing.frob"));
  EXPECT_EQ(target->ownProperty(atom("frob"))->attributes, 0u);

  // Calling Function.prototype answers undefined; calling a non-function is a TypeError.
  cx.accumulator = ESValue::number(42);
  ESValue out = ESValue::number(1);
  cx.invoke(cx.functionPrototype, cx.globalObject, 0, nullptr, out);
  EXPECT_TRUE(out.isUndefined());
  EXPECT_EQ(cx.accumulator.asNumber(), 42);
  EXPECT_EQ(cx.stackTop, 0);
  EXPECT_THROW(cx.invoke(target, cx.globalObject, 0, nullptr, out), ESException);

  // A native constructor that makes nothing (a class that keeps the default construct).
  ESObject* g = cx.defineNativeMethod(target, d, cx.functionPrototype, cx.activationClass);
  try {
    cx.construct(g, 0, nullptr);
    ADD_FAILURE();
  } catch (const ESException& e) {
    EXPECT_EQ(cx.toString(getProperty(cx, e.value.asObject(), "message")),
              "Thing.frob failed to generate an object");
  }
}

TEST_F(Objects, ObjectConstructWrapsOrPassesThrough) {
  ESObject* o = cx.objectConstruct(0, nullptr);
  EXPECT_EQ(o->prototype, cx.objectPrototype);
  ESValue args[] = {ESValue::heapString(QStringLiteral("s"))};
  ESObject* w = cx.objectConstruct(1, args);
  EXPECT_EQ(w->objectClass, cx.stringClass);
  EXPECT_EQ(w->value.type, ES_STRING);  // kept as given
  args[0] = ESValue::object(o);
  EXPECT_EQ(cx.objectConstruct(1, args), o);
  args[0] = ESValue::internal();
  EXPECT_THROW(cx.objectConstruct(1, args), ESException);
}

TEST_F(Objects, LookupNameFallsBackToGlobal) {
  ESValue out = ESValue::number(1);
  EXPECT_EQ(cx.lookupName(atom("nowhere at all"), out), cx.globalObject);
  EXPECT_TRUE(out.isUndefined());
  ESObject* with = plain();
  ESObject::put(&cx, cx.objectPrototype, atom("inherited"), ESValue::number(8));
  ESObject* node = cx.allocObject();
  node->value = ESValue::object(with);
  cx.scopeChain = node;
  EXPECT_EQ(cx.lookupName(atom("inherited"), out), with);
  EXPECT_EQ(out.asNumber(), 8);
  cx.scopeChain = nullptr;
}

class Errors : public ::testing::Test {
 protected:
  ESObject* thrown(ESObject* ctor, const QString& message) {
    try {
      cx.throwError(ctor, message);
    } catch (const ESException& e) {
      return e.value.asObject();
    }
    return nullptr;
  }
  ESContext cx;
};

TEST_F(Errors, ThrowErrorAddsLocation) {
  cx.sourceText = QStringLiteral("a = 1;\n\nb = c;\n");
  cx.fileName = QStringLiteral("plugin.js");
  cx.currentLine = 3;
  ESObject* e = thrown(cx.typeErrorClass->constructorObject(), QStringLiteral("not a function object"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->objectClass, cx.errorClass);
  EXPECT_EQ(e->prototype, cx.typeErrorClass->prototypeObject());
  EXPECT_EQ(getProperty(cx, e, "message").text(), "not a function object");
  EXPECT_EQ(getProperty(cx, e, "name").text(), "TypeError");
  EXPECT_EQ(getProperty(cx, e, "fileName").text(), "plugin.js");
  EXPECT_EQ(getProperty(cx, e, "lineNumber").asNumber(), 3);
  EXPECT_EQ(getProperty(cx, e, "sourceLine").text(), "b = c;");

  // A line beyond the text (a callback of an earlier evaluation): no line, still the file.
  cx.currentLine = 9;
  e = thrown(cx.errorClass->constructorObject(), QStringLiteral("x"));
  EXPECT_TRUE(getProperty(cx, e, "lineNumber").isUndefined());
  EXPECT_TRUE(getProperty(cx, e, "sourceLine").isUndefined());
  EXPECT_EQ(getProperty(cx, e, "fileName").text(), "plugin.js");

  // No file name and line 0: neither.
  cx.fileName.clear();
  cx.currentLine = 0;
  e = thrown(cx.rangeErrorClass->constructorObject(), QStringLiteral("r"));
  EXPECT_FALSE(ESObject::hasOwnProperty(e, atom("fileName")));
  EXPECT_FALSE(ESObject::hasOwnProperty(e, atom("lineNumber")));
  EXPECT_EQ(getProperty(cx, e, "name").text(), "RangeError");
}

TEST_F(Errors, ErrorKindsAndTheirPrototypes) {
  ESObject* errorProto = cx.errorClass->prototypeObject();
  EXPECT_EQ(errorProto->prototype, cx.objectPrototype);
  EXPECT_EQ(getProperty(cx, errorProto, "message").text(), "");
  for (ESNativeError* k : {cx.evalErrorClass, cx.rangeErrorClass, cx.referenceErrorClass, cx.syntaxErrorClass,
                           cx.typeErrorClass}) {
    ESObject* p = k->prototypeObject();
    EXPECT_EQ(p->prototype, errorProto);
    EXPECT_FALSE(ESObject::hasOwnProperty(p, atom("message")));
    ESObject* ctor = k->constructorObject();
    EXPECT_EQ(getProperty(cx, ctor, "prototype").asObject(), p);
    EXPECT_EQ(getProperty(cx, p, "constructor").asObject(), ctor);
    EXPECT_EQ(cx.toString(ctor->value), "Error");
    EXPECT_EQ(
        getProperty(cx, cx.globalObject, getProperty(cx, p, "name").text().toUtf8().constData()).asObject(),
        ctor);
  }
  // A number message stays a number; an absent one is inherited.
  ESValue five = ESValue::number(5);
  ESObject* e = cx.construct(cx.errorClass->constructorObject(), 1, &five);
  EXPECT_TRUE(getProperty(cx, e, "message").isNumber());
  e = cx.construct(cx.errorClass->constructorObject(), 0, nullptr);
  EXPECT_FALSE(ESObject::hasOwnProperty(e, atom("message")));
  // Called without new: the same object shape, padded to one argument.
  ESValue out;
  ESValue msg = ESValue::atom(atom("x"));
  cx.invoke(cx.syntaxErrorClass->constructorObject(), nullptr, 1, &msg, out);
  ASSERT_TRUE(out.isObject());
  EXPECT_EQ(out.asObject()->prototype, cx.syntaxErrorClass->prototypeObject());
  EXPECT_EQ(getProperty(cx, out.asObject(), "message").text(), "x");
}

TEST_F(Errors, StackBoundsAreEngineFaults) {
  cx.stackTop = cx.stackCapacity;
  ESValue out;
  try {
    cx.invoke(cx.functionPrototype, nullptr, 0, nullptr, out);
    ADD_FAILURE();
  } catch (const ESFatalError& e) {
    EXPECT_EQ(e.message, "virtual machine stack too small");
  }
  cx.stackTop = 0;
}

}  // namespace

// Objects used as maps: many keys, deleted and stored again, found through the index of slots
// (and the slots compacted once more than half are deleted).
TEST(LargeObjects, KeysStayFoundThroughDeletesAndStores) {
  static const EvalCase cases[] = {
      {"var m = {}; for (var i = 0; i < 5000; i++) m['k' + i] = i;"
       " for (var j = 0; j < 5000; j += 2) delete m['k' + j];"
       " var s = 0; var n = 0; for (var k in m) if (m.hasOwnProperty(k)) { s += m[k]; n++; } n + ':' + s",
       "2500:6250000"},
      // Stored again after the delete: found, and listed once.
      {"for (var a = 0; a < 100; a += 2) m['k' + a] = -1; var c = 0; var t = 0;"
       " for (var k2 in m) if (m.hasOwnProperty(k2)) { c++; t += m[k2]; } c + ':' + t + ':' + m.k0 + m.k1",
       "2550:6249950:-11"},
      // Past half deleted: the slots are compacted and every key is still where it was.
      {"for (var d = 1; d < 5000; d += 2) delete m['k' + d]; var left = 0;"
       " for (var k3 in m) if (m.hasOwnProperty(k3)) left++; left + ':' + m.k98 + ':' + (typeof m.k99 == "
       "'undefined')",
       "50:-1:true"},
      {"m.fresh = 'f'; m.k4999 = 'back'; m.fresh + m.k4999 + m.hasOwnProperty('k4997')", "fbackfalse"},
      // An array with many far indices: deleted ones read undefined, stored again they count.
      {"var a = []; for (var i = 0; i < 300; i++) a[i * 1000] = i; for (var j = 0; j < 300; j += 3) delete "
       "a[j * 1000];"
       " a[3000] = 'again'; var n = 0; for (var k in a) if (a.hasOwnProperty(k) && k != 'length') n++;"
       " n + ':' + a[3000] + ':' + a[6000] + ':' + a.length",
       "201:again:undefined:299001"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

// The first few properties live inside the object, the rest in a buffer of their own: objects of
// every size around that boundary, made by a literal or by stores, keep their keys and values through
// deletes from the start, the middle and the end, a key stored again, reads through the instructions'
// caches and collections at every safe point.
TEST(ObjectSlots, KeysAndValuesHoldAcrossTheInlineSlots) {
  for (int n = 1; n <= 20; ++n) {
    for (const int gone : {0, n / 2, n - 1}) {
      ESContext cx;
      cx.setCollectAtEverySafePoint(n % 3 == 0);
      QString literal;
      for (int i = 0; i < n; ++i) {
        literal += QStringLiteral("%1p%2: %2").arg(i ? QStringLiteral(", ") : QString()).arg(i);
      }
      const QString script =
          QStringLiteral(
              "function keys(o) { var k = []; for (var p in o) if (p.charAt(0) == 'p' && p.length < 4) "
              "k.push(p + '=' + o[p]); return k.join(','); }\n"
              "var a = {%1}; var b = {};\n"
              "for (var i = 0; i < %2; i++) b['p' + i] = i;\n"
              "var sum = 0; for (var r = 0; r < 3; r++) sum += a.p0 + b.p0 + a.p%3 + b.p%3;\n"
              "delete a.p%4; delete b.p%4; var mid = keys(a) + '|' + keys(b);\n"
              "a.p%4 = 'x'; b.p%4 = 'y';\n"
              "mid + '|' + keys(a) + '|' + keys(b) + '|' + sum")
              .arg(literal)
              .arg(n)
              .arg(n - 1)
              .arg(gone);
      // for-in lists keys in the order their atoms were made: p0 first, whatever the slots' order.
      QStringList kept;
      QStringList readdedA;
      QStringList readdedB;
      for (int i = 0; i < n; ++i) {
        if (i != gone) {
          kept << QStringLiteral("p%1=%1").arg(i);
        }
        readdedA << (i == gone ? QStringLiteral("p%1=x").arg(i) : QStringLiteral("p%1=%1").arg(i));
        readdedB << (i == gone ? QStringLiteral("p%1=y").arg(i) : QStringLiteral("p%1=%1").arg(i));
      }
      const QString k = kept.join(QLatin1Char(','));
      const QString expected = QStringList{k, k, readdedA.join(QLatin1Char(',')),
                                           readdedB.join(QLatin1Char(',')), QString::number(6 * (n - 1))}
                                   .join(QLatin1Char('|'));
      EXPECT_EQ(evalText(cx, script).toStdString(), expected.toStdString())
          << "n=" << n << " deleted p" << gone;
    }
  }
}
