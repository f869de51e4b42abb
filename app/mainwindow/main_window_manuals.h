// The file names of the documents of our own that the Help menu opens; the file finder looks for them in
// the search paths and the installation's Doc folder.
#pragma once

#include <QString>

inline QString Manuals_UserGuideFileName() { return QStringLiteral("Corvane_UserGuide.pdf"); }
inline QString Manuals_ReleaseNotesFileName() { return QStringLiteral("Corvane_ReleaseNotes.html"); }
