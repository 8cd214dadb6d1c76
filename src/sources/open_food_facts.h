#pragma once

#include "platform/system_config.h"
#include "sources/off_answer.h"
#include "sources/product_source.h"
#include "sources/source.h"

#include <QByteArray>
#include <QUrl>
#include <atomic>
#include <chrono>

namespace lintavo {

class RateLimiter;
class SettingsModel;
struct ProxySettings;

// The [OpenFoodFacts] section of lintavo.ini. Contact is the address the
// user agent names; empty means the About window's mail address.
struct OpenFoodFactsConfig
{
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

    // A page of the service for people (http or https, on the service's
    // host or a sibling database's), as an attribution line names it.
    bool isServicePage(const QUrl &page) const;

    // The User-Agent its rules ask for: the program and a contact address.
    QByteArray userAgent() const;

    // The section of the system configuration's file, every key with its
    // default.
    static OpenFoodFactsConfig read(const SystemConfig &config);
};

// Open Food Facts over its read API (v3): one product read per code, within
// the request budget the service allows, with the user agent its rules ask
// for. Answers from the sibling databases (beauty, pet food, other products)
// are followed there.
class OpenFoodFacts : public Source
{
public:
    // settings give the proxy of a lookup through ask().
    // config gives the network's bounds, own the service's settings.
    OpenFoodFacts(SystemConfig config, OpenFoodFactsConfig own, RateLimiter &limiter,
                  const SettingsModel *settings = nullptr);

    bool enabled() const override { return m_own.enabled; }
    QString name() const override { return openFoodFactsSourceName(); }
    QString title() const override { return QStringLiteral("Open Food Facts"); }
    SourceAnswer ask(const QString &code, Wanted wanted, LookupProgress &progress) override;

    // The product read itself. code is digits only (anything else raises
    // Error before any request); raises ServiceBusy when the service asks
    // for a pause (or the request budget is spent for longer than
    // setMaxQueueWait), Error when it cannot be asked or its answer read.
    ProductAnswer lookup(const QString &code, const ProxySettings &proxy);

    // How long a lookup waits for a free place in the request budget before
    // it gives up as busy (default 10 s; a batch may wait longer).
    void setMaxQueueWait(std::chrono::milliseconds wait) { m_maxQueueWait = wait; }
    // A batch: while the service's pause runs, every lookup is busy at once
    // instead of waiting the pause out (the budget itself is still waited
    // for).
    void setBusyDuringPause(bool on) { m_busyDuringPause = on; }
    // A run's count of codes asked about, shared by its sessions: beyond
    // limit the service is not asked (the code is not found here), and
    // limited is set.
    void setRunLimit(std::atomic<int> *asked, int limit, std::atomic<bool> *limited)
    {
        m_asked = asked;
        m_runLimit = limit;
        m_limited = limited;
    }

    // "Lintavo/2.0 (contact)".
    QByteArray userAgent() const;
    // The product read's address.
    QUrl productUrl(const QString &code) const;
    // Whether a redirect from the product read to target is followed: the
    // same scheme, port and path, on the same host or the same host of a sibling
    // database.
    static bool isSiblingAddress(const QUrl &asked, const QUrl &target);
    // The same host, or the same host of a sibling database.
    static bool isSiblingHost(const QString &from, const QString &to);

private:
    SystemConfig m_config;
    OpenFoodFactsConfig m_own;
    RateLimiter &m_limiter;
    const SettingsModel *m_settings;
    std::chrono::milliseconds m_maxQueueWait{std::chrono::seconds(10)};
    bool m_busyDuringPause = false;
    std::atomic<int> *m_asked = nullptr;
    int m_runLimit = 0;
    std::atomic<bool> *m_limited = nullptr;
};

} // namespace lintavo
