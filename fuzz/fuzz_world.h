#pragma once

// What the fuzz targets that store lines share: the application object and
// a copy of the built lookup database in a temporary directory, opened
// through the program's own database layer with its tag dictionary.
#include "db/lookup_database.h"
#include "platform/message_sink.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace lintavo::fuzz {

struct QuietSink : MessageSink
{
    void showInformation(const QString &, const QString &) override {}
};

struct World
{
    World()
    {
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        QFile::copy(QStringLiteral(LINTAVO_DATA_DB), dir.filePath(QStringLiteral("data.db")));
        QFile::setPermissions(dir.filePath(QStringLiteral("data.db")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        db = std::make_unique<LookupDatabase>(sink);
        if (!db->openDatabase(dir.path() + QLatin1Char('/')))
            std::abort();
        db->loadTags();
    }
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    QuietSink sink;
    std::unique_ptr<LookupDatabase> db;
};

} // namespace lintavo::fuzz
