#include "offimport/export_download.h"

#include "net/http_client.h"
#include "platform/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lintavo {

namespace {

// How often, in bytes written, the free space is looked at.
constexpr qint64 kSpaceCheckBytes = 4 * 1024 * 1024;

// Why files may not be written into a directory another user could plant
// links in: it is not ours, or others may write in it. Empty when it is
// safe.
QString unsafeDirectoryReason(const QString &dir)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("это не папка");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("папка принадлежит другому пользователю");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("в папку могут писать другие пользователи");
    return {};
}

// Opens a file of the download for writing, never through a link planted
// in its place: appended to when it is there and append is asked, else made
// anew (what stood there removed first).
void openOwnFile(QFile &file, const QString &path, bool append)
{
    const QByteArray name = QFile::encodeName(path);
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
    if (append) {
        flags |= O_APPEND;
    } else {
        ::unlink(name.constData());
        flags |= O_CREAT | O_EXCL;
    }
    const int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const QString why =
            fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
        if (fd >= 0)
            ::close(fd);
        throw Error(QStringLiteral("Не удаётся записать «%1»: %2").arg(path, why));
    }
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 0);
}

bool isHexDigest(QByteArrayView text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Не удаётся прочитать «%1»: %2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw Error(QStringLiteral("Не удаётся прочитать «%1»: %2").arg(path, file.errorString()));
    return hash.result().toHex();
}

// "bytes 100-199/1000" → 100 and 1000 (-1 when the total is "*").
bool parseContentRange(const QByteArray &value, qint64 &start, qint64 &total)
{
    static const QRegularExpression shape(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch())
        return false;
    bool ok = false;
    start = match.captured(1).toLongLong(&ok);
    if (!ok)
        return false;
    total = match.captured(3) == u"*" ? -1 : match.captured(3).toLongLong(&ok);
    return ok;
}

// What If-Range may carry: a strong ETag, or else the Last-Modified date.
QByteArray validatorOf(const HttpHead &head)
{
    const QByteArray etag = head.header("etag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return head.header("last-modified").trimmed();
}

QByteArray readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

} // namespace

std::vector<DeltaFile> parseDeltaIndex(const QByteArray &index)
{
    static const QRegularExpression shape(
        QStringLiteral("^openfoodfacts_products_(\\d{1,15})_(\\d{1,15})\\.json\\.gz$"));
    std::vector<DeltaFile> out;
    for (const QByteArray &line : index.split('\n')) {
        const QString name = QString::fromLatin1(line.trimmed());
        const QRegularExpressionMatch match = shape.match(name);
        if (!match.hasMatch())
            continue;
        DeltaFile file{name, match.captured(1).toLongLong(), match.captured(2).toLongLong()};
        if (std::none_of(out.begin(), out.end(),
                         [&](const DeltaFile &known) { return known.name == name; }))
            out.push_back(std::move(file));
    }
    std::sort(out.begin(), out.end(),
              [](const DeltaFile &a, const DeltaFile &b) { return a.name < b.name; });
    return out;
}

QByteArray sha256For(const QByteArray &sumFile, const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    for (const QByteArray &line : sumFile.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype space = trimmed.indexOf(' ');
        const QByteArray digest = space < 0 ? trimmed : trimmed.left(space);
        if (!isHexDigest(digest))
            continue;
        QByteArray file = space < 0 ? QByteArray() : trimmed.mid(space + 1).trimmed();
        if (file.startsWith('*'))
            file.remove(0, 1);
        // "./name" or "some/dir/name" name the same file.
        if (file.isEmpty() || file == wanted || file.endsWith(QByteArray('/' + wanted)))
            return digest.toLower();
    }
    return {};
}

UpdatePlan planUpdate(std::vector<DeltaFile> available, const QString &lastDelta, qint64 fullImport,
                      qint64 now)
{
    if (fullImport > now)
        fullImport = 0;
    UpdatePlan plan;
    if (available.empty())
        return plan;
    // The deltas follow on from what was imported when the last delta
    // imported is still listed (or newer than the oldest listed: the index
    // keeps two weeks), or else when the full export is newer than the
    // oldest delta's first change.
    const DeltaFile &oldest = available.front();
    const bool fromDeltas = !lastDelta.isEmpty() && lastDelta >= oldest.name;
    const bool fromFull = fullImport > 0 && fullImport >= oldest.firstChange;
    if (!fromDeltas && !fromFull) {
        plan.fullNeeded = true;
        return plan;
    }
    for (DeltaFile &file : available) {
        if ((lastDelta.isEmpty() || file.name > lastDelta) && file.lastChange > fullImport)
            plan.deltas.push_back(std::move(file));
    }
    return plan;
}

ExportDownloader::ExportDownloader(HttpClient &client, QString dir, int stallTimeoutMs,
                                   qint64 reserveBytes)
    : m_client(client), m_dir(std::move(dir)), m_stallTimeoutMs(stallTimeoutMs),
      m_reserveBytes(reserveBytes)
{
    if (!m_dir.endsWith(u'/'))
        m_dir += u'/';
}

void ExportDownloader::allowRedirectsTo(const QStringList &hosts)
{
    m_client.setFollowRedirects(true);
    m_client.setRedirectCheck(
        [hosts](const QUrl &target) { return hosts.contains(target.host(), Qt::CaseInsensitive); },
        5);
}

void ExportDownloader::remove(const QString &name) const
{
    const QString path = m_dir + name;
    for (const QString &file : {path, QString(path + u".part"), QString(path + u".validator")})
        QFile::remove(file);
}

QString ExportDownloader::fetch(const QUrl &url, const QString &name, const QByteArray &sha256,
                                const Progress &progress)
{
    if (!QDir().mkpath(m_dir))
        throw Error(QStringLiteral("Не удаётся создать папку «%1».").arg(m_dir));
    if (const QString reason = unsafeDirectoryReason(m_dir); !reason.isEmpty())
        throw Error(QStringLiteral("Загрузка в папку «%1» небезопасна: %2.").arg(m_dir, reason));
    const QString finalPath = m_dir + name;
    const QString partPath = finalPath + u".part";
    const QString validatorPath = finalPath + u".validator";

    // A link where a file of the download belongs is not ours to follow.
    for (const QString &path : {finalPath, partPath, validatorPath}) {
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
    }
    // A whole file kept from an earlier run is asked about like a part: the
    // server says whether it is still the same file.
    QByteArray validator = readSmall(validatorPath);
    if (QFileInfo::exists(finalPath)) {
        QFile::remove(partPath);
        if (validator.isEmpty() || !QFile::rename(finalPath, partPath))
            QFile::remove(finalPath);
    }
    qint64 have = QFileInfo(partPath).size();
    if (validator.isEmpty() || !QFileInfo::exists(partPath)) {
        QFile::remove(partPath);
        QFile::remove(validatorPath);
        validator.clear();
        have = 0;
    }

    m_client.clearHeaders();
    if (have > 0) {
        m_client.addHeader(QByteArrayLiteral("Range"),
                           QByteArrayLiteral("bytes=") + QByteArray::number(have) + '-');
        m_client.addHeader(QByteArrayLiteral("If-Range"), validator);
    }
    QFile part(partPath);
    qint64 received = have;
    qint64 unchecked = 0; // written since the free space was looked at
    qint64 total = -1;
    bool complete = false;
    try {
        m_client.stream(url, m_stallTimeoutMs, [&](const HttpHead &head, QByteArrayView piece) {
            if (!part.isOpen()) {
                qint64 start = 0;
                if (head.status == 206) {
                    if (!parseContentRange(head.header("content-range"), start, total) ||
                        start != have)
                        throw Error(QStringLiteral("Сервер прислал не ту часть файла %1.")
                                        .arg(url.toString()));
                } else {
                    // The whole file: the part was of another one, or the
                    // server does not resume.
                    have = 0;
                    received = 0;
                    bool ok = false;
                    total = head.header("content-length").toLongLong(&ok);
                    if (!ok)
                        total = -1;
                }
                if (total >= 0) {
                    const QStorageInfo disk(m_dir);
                    const qint64 needed = total - have;
                    if (disk.isValid() && disk.bytesAvailable() < needed + m_reserveBytes)
                        throw Error(QStringLiteral("Недостаточно места в «%1»: для %2 нужно "
                                                   "%3 МБ, свободно %4 МБ.")
                                        .arg(m_dir, name, megabytes(needed + m_reserveBytes),
                                             megabytes(disk.bytesAvailable())));
                }
                openOwnFile(part, partPath, have > 0);
                // Kept before the first byte: a cut download resumes only
                // against the same file.
                const QByteArray kept = validatorOf(head);
                QFile::remove(validatorPath);
                if (!kept.isEmpty()) {
                    QFile file;
                    openOwnFile(file, validatorPath, false);
                    if (file.write(kept) != kept.size())
                        throw Error(QStringLiteral("Не удаётся записать «%1»: %2")
                                        .arg(validatorPath, file.errorString()));
                }
            }
            if (piece.isEmpty())
                return;
            if (unchecked >= kSpaceCheckBytes || received == have) {
                unchecked = 0;
                QStorageInfo disk(m_dir);
                if (disk.isValid() && disk.bytesAvailable() < m_reserveBytes) {
                    // Stopped while the reserve is still free; the part
                    // goes, or every later run would fill the disk again.
                    part.close();
                    QFile::remove(partPath);
                    QFile::remove(validatorPath);
                    throw Error(QStringLiteral("Диск заполнен: в «%1» свободно %2 МБ, а "
                                               "загрузка оставляет %3 МБ; %4 не загружен, "
                                               "его часть удалена.")
                                    .arg(m_dir, megabytes(disk.bytesAvailable()),
                                         megabytes(m_reserveBytes), name));
                }
            }
            if (part.write(piece.data(), piece.size()) != piece.size())
                throw Error(QStringLiteral("Не удаётся записать «%1»: %2")
                                .arg(partPath, part.errorString()));
            received += piece.size();
            unchecked += piece.size();
            if (progress)
                progress(received, total);
        });
        if (!part.isOpen()) // a success with no body at all
            openOwnFile(part, partPath, false);
        complete = true;
    } catch (const HttpStatusError &e) {
        // The range asked for starts at the end: the part is the whole file,
        // and still the same one (If-Range held).
        if (e.status() != 416 || have == 0)
            throw;
        complete = true;
    }
    m_client.clearHeaders();
    if (part.isOpen() && !part.flush())
        throw Error(
            QStringLiteral("Не удаётся записать «%1»: %2").arg(partPath, part.errorString()));
    part.close();
    const qint64 size = QFileInfo(partPath).size();
    if (!complete || (total >= 0 && size != total))
        throw Error(QStringLiteral("Файл %1 загружен не целиком (%2 байт из %3).")
                        .arg(url.toString())
                        .arg(size)
                        .arg(total));
    if (!sha256.isEmpty() && fileSha256(partPath) != sha256.toLower()) {
        remove(name);
        throw Error(QStringLiteral("Контрольная сумма файла %1 не совпала с опубликованной; "
                                   "файл удалён.")
                        .arg(url.toString()));
    }
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath))
        throw Error(QStringLiteral("Не удаётся переименовать «%1».").arg(partPath));
    return finalPath;
}

QByteArray ExportDownloader::publishedSha256(const QUrl &url, const QString &name)
{
    m_client.clearHeaders();
    QUrl own = url;
    own.setPath(url.path() + QStringLiteral(".sha256sum"));
    const QUrl shared = url.resolved(QUrl(QStringLiteral("sha256sum")));
    for (const QUrl &sums : {own, shared}) {
        try {
            const QByteArray digest = sha256For(m_client.get(sums).body, name);
            if (!digest.isEmpty())
                return digest;
        } catch (const HttpStatusError &e) {
            if (e.status() != 404 && e.status() != 403)
                throw;
        }
    }
    return {};
}

} // namespace lintavo
