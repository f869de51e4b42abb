// The class of the global object and of the global functions.
#pragma once

#include <QString>
#include <QStringList>

#include "ecmascript/class.h"

struct ESCompletion;

class ESNativeGlobal : public ESClass {
 public:
  ESNativeGlobal()
      : ESClass("global", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}

  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  // The global object has no constructor; the Math class refuses construction the same way.
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  // Stores NaN, Infinity and undefined and defines the global functions.
  void initClass(ESContext* context);

  // Reads the file (Latin-1) and evaluates it in the context with its name as file name; false
  // when no file of that name, as written or in one of the load folders, can be opened.
  bool loadFile(ESContext* context, const QString& name, ESCompletion& completion);

  QStringList loadFolders;  // tried in order after the name as written
};
