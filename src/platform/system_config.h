#pragma once

#include <QString>
#include <QStringList>

namespace lintavo {

// The system's own configuration: lintavo.ini beside the executable, optional,
// every key with a built-in default. It names the maker's service and bounds
// every network exchange; the sources read their own sections.
struct SystemConfig
{
    static constexpr auto kFileName = "lintavo.ini";

    QString serviceUrl = QStringLiteral("http://lintavo.invalid");
    int connectTimeoutSec = 10;
    int transferTimeoutSec = 30;
    // All the sources of one lookup in the window within this.
    int lookupTimeoutSec = 20;
    qint64 maxBodyBytes = 8 * 1024 * 1024;

    // The file the configuration was read from (it may not exist): the
    // sources read their own sections of it (sources/).
    QString file;

    // The lookup database: "sqlite" (data.db, the default) or "postgresql"
    // (a server named by a libpq connection string, shared by several
    // workstations; its password lives in libpq's password file).
    struct Database
    {
        QString driver = QStringLiteral("sqlite");
        QString connection;
    } database;

    // The About window: the maker's site, the developers' mail and the four
    // product badges (page and description each). The first badge is this
    // program's own page.
    struct Badge
    {
        QString url;
        QString text;
    };
    QString aboutSite = QStringLiteral("https://lintavo.example/");
    QString aboutMail = QStringLiteral("support@lintavo.example");
    QString aboutNotice = QStringLiteral("Бесплатная программа\n© Movelin, 2026");
    Badge badges[4] = {
        {QStringLiteral("https://lintavo.example/ean"),
         QStringLiteral("Lintavo 2.0 — расшифровка штрих-кодов EAN-13 и других GTIN")},
        {QStringLiteral("https://lintavo.example/gs1"),
         QStringLiteral("Справочник префиксов GS1 по странам")},
        {QStringLiteral("https://lintavo.example/upc"),
         QStringLiteral("Печать этикеток со штрих-кодами\nEAN-13, UPC-A и Code 128")},
        {QStringLiteral("https://lintavo.example/isbn"), QStringLiteral("Учёт книг по кодам ISBN")},
    };

    // The configuration of lintavo.ini in dir (ending in a separator).
    static SystemConfig load(const QString &dir);
    // The configuration of the first of the files that exists (defaults
    // when none does).
    static SystemConfig loadFirst(const QStringList &files);
};

} // namespace lintavo
