/*
 * Fetches product pictures from a fixed list of servers and keeps them in a folder on disk. An
 * address must first match a server's scheme, host, port and folder; the same test covers every
 * redirect and finds the licence text. fetch() then tries the stored file, goes to the network
 * only if that fails and the internet is allowed, and checks the content in both cases. The files'
 * modification times serve as the record of use by which keep() trims the folder.
 */
#include "sources/product_picture.h"

#include "net/http_client.h"
#include "platform/error.h"
#include "platform/system_config.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace lintavo {

ProductPictures::ProductPictures(QString cacheDir, std::vector<PictureServer> servers,
                                 qint64 cacheLimit)
    : m_dir(std::move(cacheDir)), m_servers(std::move(servers)), m_limit(cacheLimit)
{
    if (!m_dir.endsWith(u'/'))
        m_dir += u'/';
}

ProductPictures::ProductPictures(QString cacheDir, QUrl imageBase, qint64 cacheLimit)
    : ProductPictures(std::move(cacheDir),
                      {{std::move(imageBase), QStringLiteral("Фото: Open Food Facts, CC BY-SA")}},
                      cacheLimit)
{
}

const PictureServer *ProductPictures::serverOf(const QUrl &url) const
{
    if (!url.isValid() || url.scheme() != u"https" || !url.userInfo().isEmpty() ||
        url.host().isEmpty())
        return nullptr;
    const QString path = url.path();
    // Tested before the folders are compared: "/images/../other" begins with "/images/" and would
    // pass, though it leads out of it.
    if (path.contains(u"/../") || path.endsWith(u"/.."))
        return nullptr;
    for (const PictureServer &server : m_servers) {
        const QUrl &base = server.base;
        // port(443) fills in the default, so an address with ":443" and one without a port are
        // equal.
        if (base.scheme() != u"https" ||
            url.host().compare(base.host(), Qt::CaseInsensitive) != 0 ||
            url.port(443) != base.port(443))
            continue;
        // The closing slash makes the match end at a folder: base "/images" takes "/images/a.jpg"
        // but not "/images2/a.jpg".
        QString prefix = base.path();
        if (!prefix.endsWith(u'/'))
            prefix += u'/';
        if (path.startsWith(prefix))
            return &server;
    }
    return nullptr;
}

bool ProductPictures::isAllowed(const QUrl &url) const
{
    return serverOf(url) != nullptr;
}

QString ProductPictures::licenceOf(const QUrl &url) const
{
    const PictureServer *server = serverOf(url);
    return server ? server->licence : QString();
}

// The hash gives a file name of fixed length whatever characters the address holds. The query is
// part of it, so two addresses differing only there have separate files.
QString ProductPictures::cacheFile(const QUrl &url) const
{
    return m_dir +
           QString::fromLatin1(
               QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".picture");
}

// In WebP the four bytes after "RIFF" are a size, so the format's name is looked for at offset 8.
// Input too short for a signature simply does not match.
bool ProductPictures::isRasterPicture(const QByteArray &bytes)
{
    // Told by the first bytes, whatever the address or the server says: a
    // drawing (SVG) can name files for the renderer to load, a raster
    // picture cannot.
    return bytes.startsWith("\xff\xd8\xff") || bytes.startsWith("\x89PNG\r\n\x1a\n") ||
           bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a") ||
           (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
}

QByteArray ProductPictures::fetch(const QUrl &url, const SystemConfig &config,
                                  const ProxySettings &proxy, bool useInternet,
                                  const std::function<bool()> &cancelled)
{
    if (!isAllowed(url))
        throw Error(QStringLiteral("Адрес картинки не с сервера картинок Open Food Facts."));
    QFile cached(cacheFile(url));
    // Opened for writing only when it is there (to mark it as shown).
    if (cached.exists() && cached.open(QIODevice::ReadWrite) && cached.size() <= kMaxBytes) {
        QByteArray bytes = cached.readAll();
        if (isRasterPicture(bytes)) {
            // Shown again: the last to go when the cache is full.
            cached.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
            return bytes;
        }
    }
    // Also reached with a stored file that is too large or no picture; it is closed so that keep()
    // can replace it, which Windows may refuse for an open file.
    cached.close();
    if (!useInternet)
        throw Error(QStringLiteral("Картинка не загружена: поиск в интернете выключен."));

    SystemConfig limits = config;
    // Set on a copy, so the picture's size limit does not touch the caller's settings.
    limits.maxBodyBytes = kMaxBytes;
    HttpClient client(limits);
    PrepareHttpClient(client, proxy);
    client.setRedirectCheck([this](const QUrl &target) { return isAllowed(target); }, 5);
    if (cancelled)
        client.setCancelCheck(cancelled);
    QByteArray bytes;
    try {
        bytes = client.get(url).body;
    } catch (const HttpStatusError &e) {
        throw Error(QStringLiteral("Картинка не загружена: %1").arg(e.message()));
    }
    if (bytes.isEmpty())
        throw Error(QStringLiteral("Картинка не загружена: пустой ответ."));
    if (!isRasterPicture(bytes))
        throw Error(QStringLiteral("Картинка не загружена: это не JPEG, PNG, GIF или WebP."));
    // Stored under the address asked for, not the one redirected to, so the next call finds it
    // without the network.
    keep(url, bytes);
    return bytes;
}

void ProductPictures::keep(const QUrl &url, const QByteArray &bytes)
{
    // The cache is a convenience: a picture that cannot be kept is still
    // shown.
    if (!QDir().mkpath(m_dir))
        return;
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // earlier picture whole.
    QSaveFile file(cacheFile(url));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    QFileInfoList files = QDir(m_dir).entryInfoList({QStringLiteral("*.picture")}, QDir::Files);
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() > b.lastModified();
    });
    // Newest first, the sizes add up and whatever passes the limit goes. With a limit of 100 and
    // sizes 60, 30, 20 and 5 the sums are 60, 90, 110 and 115: the last two are removed, even the
    // 5, because a removed size stays in the sum. A picture larger than the limit is removed at
    // once, yet fetch() still returns its bytes.
    qint64 total = 0;
    for (const QFileInfo &info : files) {
        total += info.size();
        if (total > m_limit)
            QFile::remove(info.filePath());
    }
}

} // namespace lintavo
