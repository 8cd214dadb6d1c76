#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <vector>

namespace lintavo {

struct ProxySettings;
struct SystemConfig;

// A picture server of a source, with the line naming a picture's licence
// under it.
struct PictureServer
{
    QUrl base;
    QString licence; // "Фото: Open Food Facts, CC BY-SA"
};

// A product's front picture from a catalogue's picture server, as the
// window shows it on request: only HTTPS addresses under a configured
// picture server (ImageUrl of the catalogue's section), raster pictures
// only, at most 2 MB, downloaded once
// and kept in a cache directory of bounded size (the least recently shown
// go first).
class ProductPictures
{
public:
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    static constexpr qint64 kCacheBytes = 50 * 1024 * 1024;

    // cacheDir: where pictures are kept (made when first needed);
    // servers: the picture servers.
    ProductPictures(QString cacheDir, std::vector<PictureServer> servers,
                    qint64 cacheLimit = kCacheBytes);
    // One server, Open Food Facts' licence under its pictures.
    ProductPictures(QString cacheDir, QUrl imageBase, qint64 cacheLimit = kCacheBytes);

    // HTTPS, a picture server's host and port, under its path, no user.
    bool isAllowed(const QUrl &url) const;
    // The licence line of the server a picture is on; empty for none.
    QString licenceOf(const QUrl &url) const;

    // The picture's bytes: from the cache, or else downloaded when the
    // internet may be used (and then kept). Raises Error with a short reason.
    QByteArray fetch(const QUrl &url, const SystemConfig &config, const ProxySettings &proxy,
                     bool useInternet, const std::function<bool()> &cancelled = {});

    QString cacheFile(const QUrl &url) const;

    // Whether the bytes are a JPEG, PNG, GIF or WebP picture (by content):
    // nothing else is shown or kept.
    static bool isRasterPicture(const QByteArray &bytes);

private:
    void keep(const QUrl &url, const QByteArray &bytes);

    const PictureServer *serverOf(const QUrl &url) const;

    QString m_dir; // ends in a separator
    std::vector<PictureServer> m_servers;
    qint64 m_limit;
};

} // namespace lintavo
