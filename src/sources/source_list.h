#pragma once

#include "net/rate_limiter.h"
#include "platform/system_config.h"
#include "sources/open_food_facts.h"
#include "sources/source.h"

#include <atomic>
#include <memory>
#include <vector>

namespace lintavo {

class SettingsModel;
class TagDictionary;
struct TTag;

// What every lookup of a run shares, whatever thread it runs on: the
// request budgets of the services that set one.
class SharedSourceState
{
public:
    explicit SharedSourceState(const SystemConfig &config);
    // Open Food Facts' section of lintavo.ini, read once for the run.
    OpenFoodFactsConfig openFoodFactsConfig;
    // Every request of the process to Open Food Facts shares this budget.
    RateLimiter openFoodFacts;
    // A batch's codes asked about there, and whether its BatchLimit left
    // some unasked.
    std::atomic<int> openFoodFactsAsked{0};
    std::atomic<bool> openFoodFactsLimited{false};

    // The request budgets of the enabled services that keep one, by the
    // services' names as people read them.
    struct Budget
    {
        QString title;
        RateLimiter *limiter = nullptr;
    };
    std::vector<Budget> budgets();
    // How long the budgets need for requests more of each (the longest).
    std::chrono::milliseconds timeForRequests(qint64 requests);
};

// What the sources of one lookup session are made with.
struct SourceContext
{
    const SystemConfig &config;
    const SettingsModel &settings;
    // The tag dictionary of the session's database.
    const TagDictionary &tags;
    SharedSourceState &shared;
    // A batch of the command line: it waits its turn in a service's budget
    // however long that takes.
    bool batch = false;
};

// The sources of a lookup, in the order they are asked:
//   1. the GS1 registry (GEPIR): its party step, then its item step;
//   2. Open Food Facts: asked where the registry did not find the company,
//      and for the product only where it found the company without product
//      lines.
// A new source is one more entry here (and its tags, below and in
// data/tags.sql).
std::vector<std::unique_ptr<Source>> makeSources(const SourceContext &context);

// The tags of the lines the sources read beyond the registry's; an older
// database gains them when it is opened.
std::vector<TTag> sourceTags();

} // namespace lintavo
