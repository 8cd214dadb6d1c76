#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace lintavo {

class HttpClient;

// A delta file of the export: its name and the span of changes it holds.
struct DeltaFile
{
    QString name;
    qint64 firstChange = 0; // Unix seconds
    qint64 lastChange = 0;
};

// The delta files the service's index (delta/index.txt) names, in name
// order. Any line that is not a delta file's name of the exact shape
// openfoodfacts_products_<first change>_<last change>.json.gz is left out: a
// name of the index becomes a file name here only when it has that shape.
std::vector<DeltaFile> parseDeltaIndex(const QByteArray &index);

// The SHA-256 (64 hexadecimal digits, lower case) that a sha256sum file
// gives for the file name: a line "<digits>  name" (or " *name"), or a line of
// the digits alone when the file is that one file's. Empty when it has none.
QByteArray sha256For(const QByteArray &sumFile, const QString &name);

// What an update does after the last full import and delta imported.
struct UpdatePlan
{
    std::vector<DeltaFile> deltas; // to import, in name order
    // The deltas available do not reach back to what was imported last:
    // changes in between would be missing, a full import is needed first.
    bool fullNeeded = false;
};

// lastDelta: the name of the newest delta imported ("" none); fullImport:
// the newest document of the last full export imported (0 none; a time after
// now, which no export can have made, counts as none). A delta is imported
// when it is newer than the last one imported and holds changes after the
// full export.
UpdatePlan planUpdate(std::vector<DeltaFile> available, const QString &lastDelta, qint64 fullImport,
                      qint64 now);

// Downloads files of the export into a directory of its own: each streams to
// NAME.part and becomes NAME when whole. A download cut short (a stall, a
// signal, a lost connection) resumes at the next run where it stopped, asking
// with Range and If-Range on the validator the server gave (its ETag or
// Last-Modified): the export is made again every night, and a range of
// tonight's file must not be spliced onto yesterday's. A file without a
// validator is downloaded again from its start.
class ExportDownloader
{
public:
    // received bytes of total (-1 unknown), counting what an earlier run got.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    // reserveBytes: the free space a download always leaves on the disk.
    static constexpr qint64 kDefaultReserveBytes = 64 * 1024 * 1024;
    ExportDownloader(HttpClient &client, QString dir, int stallTimeoutMs,
                     qint64 reserveBytes = kDefaultReserveBytes);

    // Redirects of a download are followed only to these hosts (the
    // export's own and its mirrors), never from HTTPS down to HTTP.
    void allowRedirectsTo(const QStringList &hosts);

    // Downloads url as dir/name and returns its path. The free space is
    // checked against the size the server announces before anything is
    // written, and as it is written: the download stops, its part removed,
    // while the reserve is still free. A checksum given (sha256For's form) is
    // checked at the end — a file that does not match is removed. Raises
    // Error; what came before another failure stays for the next run.
    QString fetch(const QUrl &url, const QString &name, const QByteArray &sha256 = {},
                  const Progress &progress = {});

    // The checksum published for url, from url.sha256sum or else from the
    // sha256sum file of its directory; empty when the server has neither.
    QByteArray publishedSha256(const QUrl &url, const QString &name);

    // Removes dir/name and what was kept with it.
    void remove(const QString &name) const;

    QString pathOf(const QString &name) const { return m_dir + name; }

private:
    HttpClient &m_client;
    QString m_dir; // ends in a separator
    int m_stallTimeoutMs;
    qint64 m_reserveBytes;
};

} // namespace lintavo
