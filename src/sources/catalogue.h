#pragma once

#include "platform/system_config.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <span>

namespace lintavo {

// A product database of the Open Food Facts family: the same read API, the
// same export format and the same licence (the data ODbL, the pictures CC
// BY-SA), each for its own shelves.
struct Catalogue
{
    QString name;    // the source's name, the import's argument, the origin kept
    QString title;   // as people read it
    QString section; // its section of lintavo.ini
    QString domain;  // world.<domain>, images.<domain>, static.<domain>/data
    QString goods;   // what it holds, as the help says it
    bool deltas;     // publishes daily delta files (delta/index.txt)
};

// In the order the sources ask them: a code two of them hold keeps the lines
// of the earlier one, whichever import ran last.
std::span<const Catalogue> catalogues();
// nullptr for a name of none.
const Catalogue *findCatalogue(const QString &name);
// The first, Open Food Facts: the one the others answer through.
const Catalogue &foodCatalogue();

// A catalogue's section of lintavo.ini. Contact is the address the user agent
// names; empty means the About window's mail address.
struct CatalogueConfig
{
    const Catalogue *catalogue = &foodCatalogue();
    bool enabled = true;
    QString url = QStringLiteral("https://world.openfoodfacts.org");
    QString contact;
    int requestsPerMinute = 15;
    // The most codes a run of the command line asks the service about (its
    // rule: one request per real scan; many codes are for its export).
    int batchLimit = 100;
    // Where the service publishes its export and the deltas (delta/).
    QString exportUrl = QStringLiteral("https://static.openfoodfacts.org/data");
    // Other hosts the export's download may be redirected to (ExportMirrors,
    // separated by commas); none by default.
    QStringList exportMirrors;
    // The free space a download of the export always leaves on the disk
    // (DiskReserveMB).
    int diskReserveMb = 64;
    // The picture server the window shows product pictures from.
    QString imageUrl = QStringLiteral("https://images.openfoodfacts.org");

    // Whether an address is on the service's server: its scheme, host and
    // port.
    bool isOnServer(const QUrl &address) const;
    // A page of the service for people (http or https, on its host), as an
    // attribution line names it.
    bool isServicePage(const QUrl &page) const;

    // The User-Agent its rules ask for: the program and a contact address.
    QByteArray userAgent() const;

    // The full export's file name.
    QString exportFileName() const;
    // What an import of it remembers under this name.
    QString stateKey(const char *what) const;

    // The catalogue's section of the system configuration's file, every key
    // with its default.
    static CatalogueConfig read(const SystemConfig &config,
                                const Catalogue &catalogue = foodCatalogue());
};

// The attribution line the licence asks for: the database, the licence, the
// date the product's data last changed (modified in Unix seconds; 0 leaves
// it unsaid) and the product's page.
QString catalogueAttribution(const QString &title, const QString &productPage, qint64 modified = 0);

} // namespace lintavo
