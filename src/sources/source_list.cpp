#include "sources/source_list.h"

#include "db/tag_dictionary.h"
#include "sources/gepir_source.h"
#include "sources/off_answer.h"
#include "sources/open_food_facts.h"

#include <chrono>

namespace lintavo {

SharedSourceState::SharedSourceState(const SystemConfig &config)
    : openFoodFactsConfig(OpenFoodFactsConfig::read(config)),
      openFoodFacts(openFoodFactsConfig.requestsPerMinute)
{
}

std::vector<SharedSourceState::Budget> SharedSourceState::budgets()
{
    std::vector<Budget> out;
    if (openFoodFactsConfig.enabled)
        out.push_back({QStringLiteral("Open Food Facts"), &openFoodFacts});
    return out;
}

std::chrono::milliseconds SharedSourceState::timeForRequests(qint64 requests)
{
    std::chrono::milliseconds longest{0};
    for (const Budget &budget : budgets())
        longest = std::max(longest, budget.limiter->timeFor(requests));
    return longest;
}

std::vector<std::unique_ptr<Source>> makeSources(const SourceContext &context)
{
    std::vector<std::unique_ptr<Source>> sources;
    sources.push_back(
        std::make_unique<GepirSource>(context.config, context.settings, context.tags));
    auto off = std::make_unique<OpenFoodFacts>(context.config, context.shared.openFoodFactsConfig,
                                               context.shared.openFoodFacts, &context.settings);
    if (context.batch) {
        off->setMaxQueueWait(std::chrono::hours(24 * 365));
        off->setBusyDuringPause(true);
        off->setRunLimit(&context.shared.openFoodFactsAsked,
                         context.shared.openFoodFactsConfig.batchLimit,
                         &context.shared.openFoodFactsLimited);
    }
    sources.push_back(std::move(off));
    return sources;
}

std::vector<TTag> sourceTags()
{
    return openFoodFactsTags();
}

} // namespace lintavo
