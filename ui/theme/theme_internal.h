// What the theme's source files share between themselves.
#pragma once

#include <QString>

// Drops the pixmap cached for a name and variant, so that the next request builds it with the current tint.
void Theme_DropPixmap(const QString& name, int variant);

// How many default fonts and font metrics were built since start.
int Theme_DefaultFontBuilds();
int Theme_MetricsBuilds();
bool Theme_HasSavedFontOverride(int role);
