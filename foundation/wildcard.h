// Unix-style wildcards for text searches (find in files, the quick-find popup).
#pragma once

#include <QString>

// A wildcard as a regular expression (not anchored): "*" any run of characters, "/" included, "?" one
// character, "[...]" a set ("[!...]" or "[^...]" the complement), "\" quotes the next character; a "["
// without its "]" stands for itself.
QString Util_WildcardUnixToRegExp(const QString& Wildcard);
