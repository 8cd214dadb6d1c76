#pragma once

#include "sources/catalogue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <utility>

namespace lintavo {

class ImportStore;

class LookupDatabase;
struct OffProduct;

// Which products of an export a shop keeps.
struct ImportFilter
{
    QStringList countries;               // countries_tags values (en:russia); empty: all
    QList<std::pair<int, int>> prefixes; // GS1 prefix ranges of the code; empty: all

    bool accepts(const OffProduct &product, const QString &code) const;
    // "460-469,481" → the ranges; raises Error for anything else.
    static QList<std::pair<int, int>> parsePrefixes(const QString &text);
};

struct ImportSummary
{
    qint64 read = 0;        // documents (non-blank lines)
    qint64 stored = 0;      // codes with no lines before
    qint64 replaced = 0;    // older lines of the same source replaced
    qint64 unchanged = 0;   // what was stored is as new or newer
    qint64 notGtin = 0;     // no GTIN: other lengths, a wrong check digit,
                            // restricted circulation
    qint64 filtered = 0;    // left out by the countries or prefixes asked for
    qint64 otherSource = 0; // the code has lines of another source
    qint64 malformed = 0;   // not a JSON object
    QList<std::pair<qint64, QString>> firstMalformed; // line number, file: the first ten
    qint64 newest = 0; // the newest document's last change (Unix seconds)
};

struct ImportProgress
{
    qint64 bytesRead = 0;   // of the file (packed, when it is)
    qint64 bytesTotal = -1; // -1: unknown
    qint64 products = 0;    // documents read so far, every file
};

// Imports files of Open Food Facts' export (the full one or its deltas) into
// the lookup database through the same mapping as the program's live source.
// Reading, unpacking and reading each document run on a thread of their own
// while this thread stores, in transactions of at most a quarter of a second
// (the window's short lookups get their turn between them); memory
// stays bounded whatever the file's size.
class OffImport
{
public:
    struct Options
    {
        ImportFilter filter;
        // The catalogue the export is of, as the settings name it: its
        // lines are kept as its, with its product pages and pictures, and
        // what the import remembers goes under its name.
        CatalogueConfig catalogue;
        // Set (by a signal) to stop after the transaction in progress.
        const std::atomic<int> *stop = nullptr;
        int productsPerTransaction = 20000;
    };

    // On PostgreSQL it waits for an import of another workstation to end,
    // and holds the server's import lock until it is destroyed.
    OffImport(LookupDatabase &db, Options options);
    ~OffImport();
    OffImport(const OffImport &) = delete;
    OffImport &operator=(const OffImport &) = delete;

    using ProgressSink = std::function<void(const ImportProgress &)>;
    // Imports one file ("-": standard input); the summary adds up over the
    // files. Raises Error when the file cannot be read to its end or the
    // database refuses a transaction — everything whole before that is
    // stored. A stop ends it between two transactions.
    void importFile(const QString &path, const ProgressSink &progress = {});

    // What imports remember between runs (<catalogue>.last_delta: the
    // newest delta file imported; <catalogue>.full_import: the newest
    // document of the last full export, Unix seconds); empty when nothing.
    QString remembered(const QString &name);

    const ImportSummary &summary() const { return m_summary; }
    bool stopped() const { return m_options.stop && m_options.stop->load() != 0; }

private:
    // What the import of the file named name leaves for the next update.
    void remember(ImportStore &store, const QString &name, bool delta);

    LookupDatabase &m_db;
    Options m_options;
    ImportSummary m_summary;
};

} // namespace lintavo
