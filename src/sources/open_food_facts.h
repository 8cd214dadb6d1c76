#pragma once

#include "platform/system_config.h"
#include "sources/catalogue.h"
#include "sources/off_answer.h"
#include "sources/product_source.h"
#include "sources/source.h"

#include <QByteArray>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace lintavo {

class RateLimiter;
class SettingsModel;
struct ProxySettings;

// A catalogue of the Open Food Facts family over its read API (v3): one
// product read per code, within the request budget the service allows, with
// the user agent its rules ask for. Asked for any kind of product, the
// service sends a code another catalogue holds there (a redirect): it is
// followed only to a sibling named in the settings and switched on, and
// counts against that sibling's budget.
class OpenFoodFacts : public Source
{
public:
    // settings give the proxy of a lookup through ask().
    // config gives the network's bounds, own the catalogue's settings.
    OpenFoodFacts(SystemConfig config, CatalogueConfig own, RateLimiter &limiter,
                  const SettingsModel *settings = nullptr);

    bool enabled() const override { return m_enabled; }
    QString name() const override { return m_own.catalogue->name; }
    QString title() const override { return m_own.catalogue->title; }
    // Off although switched on: a sibling is asked itself only while the
    // catalogue that answers for it is off.
    void setEnabled(bool on) { m_enabled = on; }

    // The catalogues a redirect may go to, each with its budget.
    struct Sibling
    {
        CatalogueConfig config;
        RateLimiter *limiter = nullptr;
    };
    void setSiblings(std::vector<Sibling> siblings) { m_siblings = std::move(siblings); }
    SourceAnswer ask(const QString &code, Wanted wanted, LookupProgress &progress) override;

    // The product read itself. code is digits only (anything else raises
    // Error before any request); raises ServiceBusy when the service asks
    // for a pause (or the request budget is spent for longer than
    // setMaxQueueWait), Error when it cannot be asked or its answer read.
    ProductAnswer lookup(const QString &code, const ProxySettings &proxy,
                         std::function<bool()> stopped = {});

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

private:
    // Waits for a send time in budget, as long as a lookup may; false when
    // it may not wait that long, or the service's pause runs in a batch.
    bool takeTurn(RateLimiter &budget, const std::function<bool()> &stopped) const;
    // The sibling whose server target is on, the same path asked; nullptr
    // for none.
    const Sibling *siblingAt(const QUrl &asked, const QUrl &target) const;

    SystemConfig m_config;
    CatalogueConfig m_own;
    bool m_enabled;
    std::vector<Sibling> m_siblings;
    RateLimiter &m_limiter;
    const SettingsModel *m_settings;
    std::chrono::milliseconds m_maxQueueWait{std::chrono::seconds(10)};
    bool m_busyDuringPause = false;
    std::atomic<int> *m_asked = nullptr;
    int m_runLimit = 0;
    std::atomic<bool> *m_limited = nullptr;
};

} // namespace lintavo
