#pragma once

#include "media/media_functions.h"

#include <QString>

namespace lintavo::media {

// The picture and camera module's functions, loaded on first use from the
// program's directory (portable, build tree) or ../lib/lintavo/ beside it
// (installed); nullptr, with the reason in error, when it cannot be loaded.
MediaFunctions *functions(QString *error = nullptr);

// Tests: a directory searched first (their executables live elsewhere).
void setSearchDirectory(const QString &dir);

} // namespace lintavo::media
