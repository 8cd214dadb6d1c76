/*
 * Looks for the picture module as a shared library in a short list of places and hands out the
 * function table that its entry point returns. The outcome of the first call, good or bad, is kept
 * for the rest of the run, so a search directory has to be set before the functions are first
 * asked for.
 */
#include "app/media_loader.h"

#include "platform/executable_dir.h"

#include <QLibrary>
#include <QLoggingCategory>
#include <memory>

Q_LOGGING_CATEGORY(lcMedia, "lintavo.media", QtWarningMsg)

namespace lintavo::media {

namespace {

QString &searchDirectory()
{
    static QString dir;
    return dir;
}

} // namespace

void setSearchDirectory(const QString &dir)
{
    searchDirectory() = dir;
}

MediaFunctions *functions(QString *error)
{
    static std::unique_ptr<QLibrary> library;
    static MediaFunctions *loaded = nullptr;
    static QString failure;
    // library stays set after a failed search, so later calls return nullptr with the stored
    // reason and do not search again.
    if (loaded || library) {
        if (error)
            *error = failure;
        return loaded;
    }
    QStringList places;
    if (!searchDirectory().isEmpty())
        places << fileInDirectory(searchDirectory(), QStringLiteral("lintavo-media"));
    places << fileInDirectory(executableDirectory(), QStringLiteral("lintavo-media"))
           << fileInDirectory(executableDirectory(),
                              QStringLiteral("../lib/lintavo/lintavo-media"));
    for (const QString &place : places) {
        library = std::make_unique<QLibrary>(place);
        if (!library->load()) {
            failure = library->errorString();
            continue;
        }
        auto entry =
            reinterpret_cast<LintavoMediaEntry>(library->resolve("lintavo_media_functions"));
        // A library that loads but yields no table is unloaded, and the next place is tried.
        if (entry && (loaded = entry())) {
            failure.clear();
            break;
        }
        failure = library->errorString();
        library->unload();
    }
    if (!loaded)
        qCWarning(lcMedia) << "no picture module:" << failure;
    if (error)
        *error = failure;
    return loaded;
}

} // namespace lintavo::media
