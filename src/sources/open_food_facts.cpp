#include "sources/open_food_facts.h"

#include "codes/digits.h"
#include "net/http_client.h"
#include "net/rate_limiter.h"
#include "platform/ini_file.h"
#include "settings/settings.h"
#include "sources/off_answer.h"

#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcOff, "lintavo.openfoodfacts", QtWarningMsg)

namespace lintavo {

namespace {

constexpr int kMaxRedirects = 3;
constexpr auto kBusyPause = std::chrono::minutes(1);

QString busyMessage()
{
    return QStringLiteral("Сервис Open Food Facts сейчас занят.\r\n"
                          "Повторите поиск через минуту.");
}

} // namespace

OpenFoodFactsConfig OpenFoodFactsConfig::read(const SystemConfig &config)
{
    OpenFoodFactsConfig c;
    const IniFile ini(config.file);
    const QString section = QStringLiteral("OpenFoodFacts");
    c.enabled = ini.readInteger(section, QStringLiteral("Enabled"), 1) != 0;
    c.url = ini.readString(section, QStringLiteral("Url"), c.url);
    while (c.url.endsWith(QLatin1Char('/')))
        c.url.chop(1);
    c.contact = ini.readString(section, QStringLiteral("Contact"), config.aboutMail).trimmed();
    if (c.contact.isEmpty())
        c.contact = config.aboutMail;
    const int perMinute =
        ini.readInteger(section, QStringLiteral("RequestsPerMinute"), c.requestsPerMinute);
    if (perMinute > 0)
        c.requestsPerMinute = perMinute;
    c.batchLimit =
        std::max(0, ini.readInteger(section, QStringLiteral("BatchLimit"), c.batchLimit));
    c.imageUrl = ini.readString(section, QStringLiteral("ImageUrl"), c.imageUrl).trimmed();
    c.exportUrl = ini.readString(section, QStringLiteral("ExportUrl"), c.exportUrl).trimmed();
    if (const int reserve = ini.readInteger(section, QStringLiteral("DiskReserveMB"), -1);
        reserve >= 0)
        c.diskReserveMb = reserve;
    for (const QString &host : ini.readString(section, QStringLiteral("ExportMirrors"), QString())
                                   .split(u',', Qt::SkipEmptyParts)) {
        if (!host.trimmed().isEmpty())
            c.exportMirrors << host.trimmed().toLower();
    }
    while (c.exportUrl.endsWith(QLatin1Char('/')))
        c.exportUrl.chop(1);
    return c;
}

OpenFoodFacts::OpenFoodFacts(SystemConfig config, OpenFoodFactsConfig own, RateLimiter &limiter,
                             const SettingsModel *settings)
    : m_config(std::move(config)), m_own(std::move(own)), m_limiter(limiter), m_settings(settings)
{
}

SourceAnswer OpenFoodFacts::ask(const QString &code, Wanted wanted, LookupProgress &progress)
{
    SourceAnswer answer;
    if (m_asked && m_asked->fetch_add(1) >= m_runLimit) {
        m_limited->store(true);
        return answer;
    }
    try {
        const ProductAnswer found =
            lookup(code, m_settings ? m_settings->get().proxy() : ProxySettings());
        if (!found.found)
            return answer;
        answer.status = SourceAnswer::Status::Found;
        if (wanted == Wanted::Everything) {
            answer.knowsCode = true;
            progress.codeFound(code);
            answer.company = found.company;
        }
        answer.item = found.item;
        answer.attribution = found.attribution;
        answer.documentTime = found.modified;
    } catch (const ServiceBusy &e) {
        answer.status = SourceAnswer::Status::Busy;
        answer.message = e.message();
    } catch (const std::exception &e) {
        qCInfo(lcOff) << "lookup of" << code << "failed:" << e.what();
        answer.status = SourceAnswer::Status::Failed;
        answer.message = connectionFailureMessage();
    }
    return answer;
}

QByteArray OpenFoodFacts::userAgent() const
{
    return m_own.userAgent();
}

bool OpenFoodFactsConfig::isServicePage(const QUrl &page) const
{
    const QUrl service(url);
    return page.isValid() && (page.scheme() == u"https" || page.scheme() == u"http") &&
           page.userInfo().isEmpty() && OpenFoodFacts::isSiblingHost(service.host(), page.host());
}

QByteArray OpenFoodFactsConfig::userAgent() const
{
    // A header value: printable ASCII only, and no parentheses inside the
    // comment that holds the address.
    QByteArray contact;
    for (QChar c : this->contact) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('(') &&
            c != QLatin1Char(')'))
            contact += char(c.unicode());
    }
    return "Lintavo/2.0 (" + contact.trimmed() + ')';
}

QUrl OpenFoodFacts::productUrl(const QString &code) const
{
    QUrl url(m_own.url + QStringLiteral("/api/v3/product/") + code);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), openFoodFactsFields());
    query.addQueryItem(QStringLiteral("product_type"), QStringLiteral("all"));
    url.setQuery(query);
    return url;
}

bool OpenFoodFacts::isSiblingAddress(const QUrl &asked, const QUrl &target)
{
    if (!target.isValid() || target.scheme() != asked.scheme() || target.path() != asked.path() ||
        !target.userInfo().isEmpty() || target.port() != asked.port())
        return false;
    return isSiblingHost(asked.host(), target.host());
}

bool OpenFoodFacts::isSiblingHost(const QString &fromHost, const QString &toHost)
{
    const QString from = fromHost.toLower();
    const QString to = toHost.toLower();
    if (from.isEmpty() || to.isEmpty())
        return false;
    if (to == from)
        return true;
    static const QString kFamily[] = {
        QStringLiteral("openfoodfacts"), QStringLiteral("openbeautyfacts"),
        QStringLiteral("openpetfoodfacts"), QStringLiteral("openproductsfacts")};
    for (const QString &own : kFamily) {
        if (!from.contains(own))
            continue;
        for (const QString &sibling : kFamily) {
            if (QString(from).replace(own, sibling) == to)
                return true;
        }
    }
    return false;
}

ProductAnswer OpenFoodFacts::lookup(const QString &code, const ProxySettings &proxy)
{
    if (!isAllDigits(code))
        throw Error(QStringLiteral("Код '%1' содержит не только цифры").arg(code));
    const QUrl url = productUrl(code);

    HttpClient client(m_config);
    PrepareHttpClient(client, proxy);
    client.setUserAgent(userAgent());
    client.addHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    QUrl answeredBy = url;
    client.setRedirectCheck(
        [&](const QUrl &target) {
            if (!isSiblingAddress(url, target)) {
                qCInfo(lcOff) << "redirect refused:" << target;
                return false;
            }
            answeredBy = target;
            return true;
        },
        kMaxRedirects);

    if ((m_busyDuringPause && m_limiter.heldOff()) || !m_limiter.acquire(m_maxQueueWait))
        throw ServiceBusy(busyMessage());
    int status = 0;
    QByteArray body;
    try {
        HttpResponse response = client.get(url);
        status = response.status;
        body = std::move(response.body);
    } catch (const HttpStatusError &e) {
        if (e.status() == 429 || e.status() == 503) {
            qCInfo(lcOff) << "service busy:" << e.status();
            m_limiter.holdOff(kBusyPause);
            throw ServiceBusy(busyMessage());
        }
        if (e.status() != 404)
            throw;
        status = e.status();
        body = e.body();
    }

    // The product's page on the database that answered.
    QString page = m_own.url;
    if (answeredBy != url)
        page = answeredBy.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                   .toString();
    return mapOpenFoodFactsAnswer(status, body, page + QStringLiteral("/product/") + code);
}

} // namespace lintavo
