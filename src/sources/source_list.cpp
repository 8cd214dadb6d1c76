/*
 * Builds the sources of a lookup session and works out what their request budgets and batch limits
 * mean for a run. makeSources() wires the catalogue sources to the limiters held in
 * SharedSourceState and, in a batch, to its counters. timeForCodes() and notes() later read those
 * counters, so the shared state must outlive the sources. The remaining functions sort source
 * lines by tag and derive picture servers and page links from the catalogues' settings.
 */
#include "sources/source_list.h"

#include "platform/plural.h"

#include "db/tag_dictionary.h"
#include "sources/gepir_source.h"
#include "sources/off_answer.h"
#include "sources/open_food_facts.h"

#include <chrono>

namespace lintavo {

SharedSourceState::SharedSourceState(const SystemConfig &config)
{
    // The qualified name is needed: inside the class, plain catalogues is the member vector, which
    // hides the function.
    for (const Catalogue &catalogue : lintavo::catalogues())
        catalogues.push_back(
            std::make_unique<CatalogueState>(CatalogueConfig::read(config, catalogue)));
}

std::vector<SharedSourceState::Budget> SharedSourceState::budgets()
{
    // The entries point into the catalogue states, so they are valid only while this object lives.
    std::vector<Budget> out;
    for (const auto &c : catalogues) {
        if (c->config.enabled)
            out.push_back({c->config.catalogue->title, &c->limiter});
    }
    return out;
}

std::chrono::milliseconds SharedSourceState::timeForRequests(qint64 requests)
{
    // The first catalogue on asks for its siblings: its budget is the one
    // spent per code, a sibling's only where it answers.
    const std::vector<Budget> enabled = budgets();
    return enabled.empty() ? std::chrono::milliseconds(0)
                           : enabled.front().limiter->timeFor(requests);
}

// Scales the requests made so far to the codes left, rounding up: with 100 codes left, 40 done and
// 11 asked, (1100 + 39) / 40 gives 28. Before any code is done, one request per code is assumed.
std::chrono::milliseconds SharedSourceState::timeForCodes(qint64 codesLeft, qint64 codesDone)
{
    for (const auto &c : catalogues) {
        if (!c->config.enabled)
            continue;
        const qint64 asked = c->asked.load();
        qint64 requests =
            codesDone > 0 ? (codesLeft * asked + codesDone - 1) / codesDone : codesLeft;
        // asked also counts codes past the limit, so the difference can fall below zero and is
        // held at 0. With a limit of 30 and 11 asked, the 28 above become 19.
        requests = std::min(requests, std::max<qint64>(0, c->config.batchLimit - asked));
        return c->limiter.timeFor(requests);
    }
    return std::chrono::milliseconds(0);
}

QStringList SharedSourceState::notes() const
{
    QStringList out;
    for (const auto &c : catalogues) {
        if (!c->limited.load())
            continue;
        const int limit = c->config.batchLimit;
        // Every code that came to it counts, those past the limit too.
        const int unasked = std::max(0, c->asked.load() - limit);
        // The number follows a preposition, so the forms for 2 and for 5 are the same word.
        const auto codes = [](int n) {
            return pluralRu(n, QStringLiteral("коде"), QStringLiteral("кодах"),
                            QStringLiteral("кодах"));
        };
        // Each arg() fills the lowest markers still open, so the calls must keep the order of %1
        // to %7.
        out << QStringLiteral("%1 спрошен о %2 %3 — больше за один запуск не спрашивается "
                              "([%4] BatchLimit); о %5 %6 его не спрашивали: они искались "
                              "только в базе данных и в GEPIR. Чтобы расшифровывать много "
                              "кодов без интернета, загрузите выгрузку: lintavo-cli import %7")
                   .arg(c->config.catalogue->title)
                   .arg(limit)
                   .arg(codes(limit), c->config.catalogue->section)
                   .arg(unasked)
                   .arg(codes(unasked), c->config.catalogue->name);
    }
    return out;
}

std::vector<std::unique_ptr<Source>> makeSources(const SourceContext &context)
{
    std::vector<std::unique_ptr<Source>> sources;
    sources.push_back(
        std::make_unique<GepirSource>(context.config, context.settings, context.tags));
    const auto &all = context.shared.catalogues;
    // front() needs at least one catalogue in the list.
    const bool foodOn = all.front()->config.enabled;
    for (size_t i = 0; i < all.size(); ++i) {
        SharedSourceState::CatalogueState &state = *all[i];
        auto source = std::make_unique<OpenFoodFacts>(context.config, state.config, state.limiter,
                                                      &context.settings);
        if (i == 0) {
            // Disabled siblings are handed over too, each with its own settings.
            std::vector<OpenFoodFacts::Sibling> siblings;
            for (size_t k = 1; k < all.size(); ++k)
                siblings.push_back({all[k]->config, &all[k]->limiter});
            source->setSiblings(std::move(siblings));
        } else {
            // While the first catalogue is on it covers the siblings, so their own sources stay
            // off and spend no second request on a code.
            source->setEnabled(state.config.enabled && !foodOn);
        }
        if (context.batch) {
            // A year stands for no limit on the wait.
            source->setMaxQueueWait(std::chrono::hours(24 * 365));
            source->setBusyDuringPause(true);
            // The counters belong to the shared state, so sources made for several sessions count
            // towards one limit.
            source->setRunLimit(&state.asked, state.config.batchLimit, &state.limited);
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

QStringList sourceTitles()
{
    // Disabled catalogues are named as well; the order must match makeSources().
    QStringList titles{QStringLiteral("GEPIR")};
    for (const Catalogue &catalogue : catalogues())
        titles << catalogue.title;
    return titles;
}

std::vector<TTag> sourceTags()
{
    return openFoodFactsTags();
}

} // namespace lintavo

namespace lintavo {

LineRole lineRole(const QString &tag)
{
    if (tag == openFoodFactsPictureTag())
        return LineRole::Picture;
    if (tag == openFoodFactsSourceTag())
        return LineRole::Attribution;
    // A tag not known here is shown as plain text.
    return LineRole::Text;
}

std::vector<PictureServer> pictureServers(const SharedSourceState &shared)
{
    std::vector<PictureServer> out;
    for (const auto &c : shared.catalogues)
        out.push_back({QUrl(c->config.imageUrl),
                       QStringLiteral("Фото: %1, CC BY-SA").arg(c->config.catalogue->title)});
    return out;
}

QUrl sourcePage(const SharedSourceState &shared, const QString &attribution)
{
    // Strict parsing leaves a malformed address invalid instead of repairing it.
    const QUrl page(productPageOf(attribution), QUrl::StrictMode);
    for (const auto &c : shared.catalogues) {
        if (c->config.isServicePage(page))
            return page;
    }
    return {};
}

} // namespace lintavo
