/*
 * Reads one product of a catalogue over HTTP and turns the reply into a source answer. ask()
 * counts the code against the run's limit and calls lookup(), which checks the code, waits for a
 * turn in the request budget and sends the request. A redirect is judged while that request runs:
 * one to a sibling must first get a turn from the sibling's budget, and from then on a busy reply
 * and the attribution are the sibling's. lookup() reports trouble by throwing, which ask() turns
 * into Busy or Failed.
 */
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

QString busyMessage(const QString &title)
{
    return QStringLiteral("Сервис %1 сейчас занят.\r\nПовторите поиск через минуту.").arg(title);
}

} // namespace

OpenFoodFacts::OpenFoodFacts(SystemConfig config, CatalogueConfig own, RateLimiter &limiter,
                             const SettingsModel *settings)
    : m_config(std::move(config)), m_own(std::move(own)), m_enabled(m_own.enabled),
      m_limiter(limiter), m_settings(settings)
{
}

SourceAnswer OpenFoodFacts::ask(const QString &code, Wanted wanted, LookupProgress &progress)
{
    SourceAnswer answer;
    // fetch_add returns the count before this code, so sessions sharing the counter cannot both
    // take the last place. With a limit of 100, the calls that see 0 to 99 go on; the next sees
    // 100, sets the flag and answers NotFound. No counter means no limit, and a counter needs
    // m_limited set with it.
    if (m_asked && m_asked->fetch_add(1) >= m_runLimit) {
        m_limited->store(true);
        return answer;
    }
    try {
        const ProductAnswer found =
            lookup(code, m_settings ? m_settings->get().proxy() : ProxySettings(),
                   [&progress] { return progress.stopped(); });
        if (!found.found)
            return answer;
        answer.status = SourceAnswer::Status::Found;
        // For ProductOnly another source has already given the company, so this one's company
        // lines are left out and the code is not announced again.
        if (wanted == Wanted::Everything) {
            answer.knowsCode = true;
            progress.codeFound(code);
            answer.company = found.company;
        }
        answer.item = found.item;
        answer.attribution = found.attribution;
        answer.documentTime = found.modified;
        answer.answeredBy = found.answeredBy;
        answer.answeredByTitle = found.answeredByTitle;
    } catch (const ServiceBusy &e) {
        answer.status = SourceAnswer::Status::Busy;
        answer.message = e.message();
    } catch (const std::exception &e) {
        qCInfo(lcOff) << "lookup of" << code << "failed:" << e.what();
        answer.status = SourceAnswer::Status::Failed;
        answer.message = connectionFailureMessage();
        answer.unreachable = unreachableReason(e);
    }
    return answer;
}

QByteArray OpenFoodFacts::userAgent() const
{
    return m_own.userAgent();
}

QUrl OpenFoodFacts::productUrl(const QString &code) const
{
    // The code goes into the path unescaped; lookup() has made sure that it is digits only.
    QUrl url(m_own.url + QStringLiteral("/api/v3/product/") + code);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), openFoodFactsFields());
    query.addQueryItem(QStringLiteral("product_type"), QStringLiteral("all"));
    url.setQuery(query);
    return url;
}

bool OpenFoodFacts::takeTurn(RateLimiter &budget, const std::function<bool()> &stopped) const
{
    if (m_busyDuringPause && budget.heldOff())
        return false;
    if (budget.acquire(m_maxQueueWait, stopped))
        return true;
    // The wait was stopped (Ctrl+C, Escape): no request, and no "busy".
    if (stopped && stopped())
        throw NetworkError(QStringLiteral("Запрос прерван"), NetworkError::Kind::Stopped);
    return false;
}

const OpenFoodFacts::Sibling *OpenFoodFacts::siblingAt(const QUrl &asked, const QUrl &target) const
{
    // Only the path is compared, not the query: a redirect to any other page is refused even on a
    // sibling's server.
    if (target.path() != asked.path())
        return nullptr;
    for (const Sibling &sibling : m_siblings) {
        if (sibling.config.enabled && sibling.config.isOnServer(target))
            return &sibling;
    }
    return nullptr;
}

ProductAnswer OpenFoodFacts::lookup(const QString &code, const ProxySettings &proxy,
                                    std::function<bool()> stopped)
{
    // Tested before a turn is taken, so a malformed code costs nothing from the budget.
    if (!isAllDigits(code))
        throw Error(QStringLiteral("Код '%1' содержит не только цифры").arg(code));
    const QUrl url = productUrl(code);

    HttpClient client(m_config);
    PrepareHttpClient(client, proxy);
    if (stopped)
        client.setCancelCheck(stopped);
    client.setUserAgent(userAgent());
    client.addHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // Followed: the same server asking again, or a sibling, whose budget
    // the read then counts against.
    const Sibling *answering = nullptr;
    const Sibling *busySibling = nullptr;
    client.setRedirectCheck(
        [&](const QUrl &target) {
            // A redirect within the catalogue's own server takes no further turn, and answering
            // stays unset.
            if (target.path() == url.path() && m_own.isOnServer(target))
                return true;
            const Sibling *sibling = siblingAt(url, target);
            if (!sibling) {
                qCInfo(lcOff) << "redirect refused:" << target;
                return false;
            }
            if (!takeTurn(*sibling->limiter, stopped)) {
                // Remembered because refusing the redirect makes the request fail with a general
                // error; the handler below uses this to report the sibling as busy instead.
                busySibling = sibling;
                return false;
            }
            answering = sibling;
            return true;
        },
        kMaxRedirects);

    if (!takeTurn(m_limiter, stopped))
        throw ServiceBusy(busyMessage(title()));
    int status = 0;
    QByteArray body;
    try {
        HttpResponse response = client.get(url);
        status = response.status;
        body = std::move(response.body);
    } catch (const HttpStatusError &e) {
        if (e.status() == 429 || e.status() == 503) {
            qCInfo(lcOff) << "service busy:" << e.status();
            (answering ? *answering->limiter : m_limiter).holdOff(kBusyPause);
            throw ServiceBusy(
                busyMessage(answering ? answering->config.catalogue->title : title()));
        }
        if (e.status() != 404)
            throw;
        // A 404 may carry the service's not-found answer, so its body goes on to the mapping
        // instead of ending as a failure.
        status = e.status();
        body = e.body();
    } catch (const Error &) {
        // The sibling the code was sent to has no room in its budget.
        if (busySibling)
            throw ServiceBusy(busyMessage(busySibling->config.catalogue->title));
        throw;
    }

    // The product's page on the database that answered, named in its
    // attribution.
    const CatalogueConfig &by = answering ? answering->config : m_own;
    ProductAnswer answer = mapOpenFoodFactsAnswer(
        status, body, by.url + QStringLiteral("/product/") + code, by.catalogue->title);
    if (answering) {
        answer.answeredBy = by.catalogue->name;
        answer.answeredByTitle = by.catalogue->title;
    }
    return answer;
}

} // namespace lintavo
