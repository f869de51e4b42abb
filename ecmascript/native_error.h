// Error objects: the Error constructor and its five kinds. Every error object has the plain
// Error class whatever its kind; the kind shows only in its prototype.
#pragma once

#include "ecmascript/class.h"

class ESNativeError : public ESClass {
 public:
  ESNativeError() : ESClass("Error", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}
  ~ESNativeError() override;

  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;
  // Called at the end of Error's setup; does nothing in every error class.
  virtual void afterInstall(ESContext* context);

  // Makes Error.prototype and the Error constructor in the context's global object.
  void initClass(ESContext* context);

  ESObject* constructorObject() const { return m_constructor; }
  ESObject* prototypeObject() const { return m_prototype; }

 protected:
  // Makes the prototype of kind `kindName` (inheriting Error.prototype) and its constructor.
  void initKind(ESContext* context, const char* kindName);
  ESObject* makeError(ESContext* context, ESObject* function, I32 argc, ESValue* argv);

  ESObject* m_prototype = nullptr;
  ESObject* m_constructor = nullptr;
};

class ESNativeEvalError : public ESNativeError {
 public:
  void initClass(ESContext* context) { initKind(context, "EvalError"); }
};

class ESNativeRangeError : public ESNativeError {
 public:
  void initClass(ESContext* context) { initKind(context, "RangeError"); }
};

class ESNativeReferenceError : public ESNativeError {
 public:
  void initClass(ESContext* context) { initKind(context, "ReferenceError"); }
};

class ESNativeSyntaxError : public ESNativeError {
 public:
  void initClass(ESContext* context) { initKind(context, "SyntaxError"); }
};

class ESNativeTypeError : public ESNativeError {
 public:
  void initClass(ESContext* context) { initKind(context, "TypeError"); }
};
