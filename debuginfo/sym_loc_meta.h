// The location record and its list as meta types of the GUI toolkit, for queued signals and
// variants. Kept apart from sym_loc.h so that the C-style module headers stay free of Qt's keywords.
#pragma once

#include <QList>
#include <QMetaType>

#include "debuginfo/sym_loc.h"

typedef QList<ELF_SYM_LOC> ELF_SYM_LOCS;
Q_DECLARE_METATYPE(ELF_SYM_LOC)
Q_DECLARE_METATYPE(ELF_SYM_LOCS)
