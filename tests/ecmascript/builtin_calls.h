// Calling the engine's built-in functions directly from C++, and the token form in which the
// tests exchange argument and result values with node (node/builtin_calls.js).
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"
#include "node_runner.h"

namespace builtin_calls {

inline ESValue text(const QString& s) { return ESValue::atom(ESAtom::intern(s)); }
inline ESValue text(const char* s) { return text(QString::fromUtf8(s)); }
inline ESValue num(double x) { return ESValue::number(x); }

inline ESValue member(ESContext& cx, ESObject* o, const QString& name) {
  ESValue v;
  o->objectClass->get(v, &cx, o, ESAtom::intern(name));
  return v;
}

inline ESObject* globalFunction(ESContext& cx, const QString& name) {
  return member(cx, cx.globalObject, name).asObject();
}

// receiver.method(args) as a script call makes it: a primitive receiver is wrapped first.
inline ESValue callMethod(ESContext& cx, ESValue receiver, const QString& method,
                          std::initializer_list<ESValue> args) {
  cx.toObject(receiver);
  ESObject* self = receiver.asObject();
  ESObject* f = member(cx, self, method).asObject();
  if (!f) throw ESFatalError(QStringLiteral("no method ") + method);
  std::vector<ESValue> argv(args);
  ESValue out;
  cx.invoke(f, self, static_cast<I32>(argv.size()), argv.data(), out);
  return out;
}

inline ESValue callFunction(ESContext& cx, ESObject* f, ESObject* self, std::initializer_list<ESValue> args) {
  std::vector<ESValue> argv(args);
  ESValue out;
  cx.invoke(f, self, static_cast<I32>(argv.size()), argv.data(), out);
  return out;
}

inline ESObject* constructWith(ESContext& cx, ESObject* f, std::initializer_list<ESValue> args) {
  std::vector<ESValue> argv(args);
  return cx.construct(f, static_cast<I32>(argv.size()), argv.data());
}

// "Name: message" of a thrown error object, or the text of any other thrown value.
inline QString thrownText(ESContext& cx, const ESException& e) {
  ESObject* o = e.value.asObject();
  if (!o) return cx.toString(e.value);
  return cx.toString(member(cx, o, QStringLiteral("name"))) + QStringLiteral(": ") +
         cx.toString(member(cx, o, QStringLiteral("message")));
}

inline QString numberToken(double x) {
  if (std::isnan(x)) return QStringLiteral("n:NaN");
  if (std::isinf(x)) return x > 0 ? QStringLiteral("n:Infinity") : QStringLiteral("n:-Infinity");
  if (x == 0) return std::signbit(x) ? QStringLiteral("n:-0") : QStringLiteral("n:0");
  return QStringLiteral("n:") + QString::number(x, 'g', 17);
}

inline ESValue decode(const QString& t) {
  if (t == QLatin1String("u")) return ESValue();
  const QString rest = t.mid(2);
  if (t.startsWith(QLatin1String("s:"))) return text(rest);
  if (t.startsWith(QLatin1String("b:"))) return ESValue::boolean(rest == QLatin1String("true"));
  if (t.startsWith(QLatin1String("n:"))) {
    if (rest == QLatin1String("NaN")) return num(NAN);
    if (rest == QLatin1String("Infinity")) return num(INFINITY);
    if (rest == QLatin1String("-Infinity")) return num(-INFINITY);
    return num(rest.toDouble());
  }
  return ESValue::internal();
}

// The token of an engine value; an Array-class object gives the array of its elements' tokens.
inline QJsonValue encode(ESContext& cx, const ESValue& v) {
  switch (v.type) {
    case ES_UNDEFINED:
      return QStringLiteral("u");
    case ES_BOOLEAN:
      return v.asBoolean() ? QStringLiteral("b:true") : QStringLiteral("b:false");
    case ES_NUMBER:
      return numberToken(v.asNumber());
    case ES_STRING:
    case ES_ATOM:
      return QStringLiteral("s:") + v.text();
    case ES_OBJECT:
      if (v.asObject()->objectClass == cx.arrayClass) {
        QJsonArray a;
        ESValue length = member(cx, v.asObject(), QStringLiteral("length"));
        for (U32 i = 0; i < cx.toUint32(length); ++i) {
          ESValue e;
          cx.getIndex(e, v.asObject(), i);
          a.append(encode(cx, e));
        }
        return a;
      }
      return QStringLiteral("o:") + cx.toString(v);
    default:
      return QStringLiteral("?");
  }
}

// A node token brought to the form encode gives (numbers re-read, arrays element by element).
inline QJsonValue canonical(const QJsonValue& t) {
  if (t.isArray()) {
    QJsonArray a;
    for (const QJsonValue& e : t.toArray()) a.append(canonical(e));
    return a;
  }
  const QString s = t.toString();
  if (s.startsWith(QLatin1String("n:"))) return numberToken(decode(s).asNumber());
  return s;
}

inline QString show(const QJsonValue& v) {
  if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
  return v.toString();
}

// One call for node: receiver token, method, argument tokens.
struct Case {
  QString receiver;
  QString method;
  QStringList args;
};

// Node's results for the cases, canonical; empty with *error set when node cannot run.
inline std::vector<QJsonValue> nodeResults(const std::vector<Case>& cases, QString* error) {
  QByteArray input;
  for (const Case& c : cases) {
    QJsonArray line{c.receiver, c.method};
    for (const QString& a : c.args) line.append(a);
    input += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
  }
  const QString out = runNodeScript(QStringLiteral("builtin_calls.js"), input, error);
  std::vector<QJsonValue> results;
  if (out.isNull()) return results;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Wrapped so that a bare JSON string parses as a document.
    const QJsonDocument d = QJsonDocument::fromJson(("[" + line + "]").toUtf8());
    results.push_back(canonical(d.array().at(0)));
  }
  if (results.size() != cases.size()) {
    *error = QStringLiteral("node gave %1 results for %2 cases").arg(results.size()).arg(cases.size());
    results.clear();
  }
  return results;
}

// The engine's result for a case, as a token; a thrown error gives "e:<name>".
inline QJsonValue engineResult(ESContext& cx, const Case& c) {
  try {
    std::vector<ESValue> argv;
    for (const QString& a : c.args) argv.push_back(decode(a));
    ESObject* self = nullptr;
    if (c.receiver == QLatin1String("M")) {
      self = member(cx, cx.globalObject, QStringLiteral("Math")).asObject();
    } else if (c.receiver == QLatin1String("S")) {
      self = member(cx, cx.globalObject, QStringLiteral("String")).asObject();
    } else {
      ESValue r = decode(c.receiver);
      cx.toObject(r);
      self = r.asObject();
    }
    ESObject* f = member(cx, self, c.method).asObject();
    ESValue out;
    cx.invoke(f, self, static_cast<I32>(argv.size()), argv.data(), out);
    return encode(cx, out);
  } catch (const ESException& e) {
    ESObject* o = e.value.asObject();
    return QStringLiteral("e:") +
           (o ? cx.toString(member(cx, o, QStringLiteral("name"))) : QStringLiteral("?"));
  }
}

}  // namespace builtin_calls

namespace builtin_calls {

// The token of a completion: the value, "e:<name>" for a thrown error object, "t:<token>" for
// any other thrown value. Null and objects other than arrays follow builtin_scripts.js.
inline QJsonValue scriptToken(ESContext& cx, const ESCompletion& c) {
  if (c.kind == ES_THROW) {
    ESObject* o = c.result.asObject();
    if (o && o->objectClass == static_cast<ESClass*>(cx.errorClass))
      return QStringLiteral("e:") + cx.toString(member(cx, o, QStringLiteral("name")));
    return QStringLiteral("t:") +
           QString::fromUtf8(QJsonDocument(QJsonArray{encode(cx, c.result)}).toJson(QJsonDocument::Compact))
               .mid(1)
               .chopped(1);
  }
  if (c.result.isNull()) return QStringLiteral("null");
  if (ESObject* o = c.result.asObject()) {
    if (o->objectClass != cx.arrayClass) {
      const char* cls = o->objectClass == cx.globalClass ? "global" : o->objectClass->name;
      return QStringLiteral("o:[object %1]").arg(QString::fromLatin1(cls));
    }
  }
  return encode(cx, c.result);
}

inline QJsonValue runScript(ESContext& cx, const QString& source) {
  return scriptToken(cx, cx.evaluate(QString(), source));
}

// Node's tokens for script texts run one after another in one global context.
inline std::vector<QJsonValue> nodeScriptResults(const QStringList& sources, QString* error) {
  QByteArray input;
  for (const QString& s : sources)
    input += QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + '\n';
  const QString out = runNodeScript(QStringLiteral("builtin_scripts.js"), input, error);
  std::vector<QJsonValue> results;
  if (out.isNull()) return results;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QJsonValue v = QJsonDocument::fromJson(("[" + line + "]").toUtf8()).array().at(0);
    const QString t = v.toString();
    results.push_back(t.startsWith(QLatin1String("t:")) ? QJsonValue(t) : canonical(v));
  }
  if (results.size() != static_cast<size_t>(sources.size())) {
    *error = QStringLiteral("node gave %1 results for %2 scripts").arg(results.size()).arg(sources.size());
    results.clear();
  }
  return results;
}

// Runs the scripts in the engine and in node, one context each, and reports every disagreement.
inline void expectScriptsAgreeWithNode(const QStringList& sources) {
  QString error;
  const std::vector<QJsonValue> node = nodeScriptResults(sources, &error);
  if (node.empty()) GTEST_SKIP() << error.toStdString();
  ESContext cx;
  for (qsizetype i = 0; i < sources.size(); ++i) {
    const QJsonValue mine = runScript(cx, sources[i]);
    EXPECT_EQ(show(mine).toStdString(), show(node[static_cast<size_t>(i)]).toStdString())
        << sources[i].toStdString();
  }
}

}  // namespace builtin_calls
