#pragma once

#include "net/rate_limiter.h"
#include "platform/system_config.h"
#include "sources/catalogue.h"
#include "sources/open_food_facts.h"
#include "sources/product_picture.h"
#include "sources/source.h"

#include <atomic>
#include <memory>
#include <vector>

namespace lintavo {

class SettingsModel;
class TagDictionary;
struct TTag;

// What every lookup of a run shares, whatever thread it runs on: the
// catalogues' settings and request budgets, and a batch's count of the codes
// each was asked about.
class SharedSourceState
{
public:
    explicit SharedSourceState(const SystemConfig &config);

    struct CatalogueState
    {
        explicit CatalogueState(CatalogueConfig c)
            : config(std::move(c)), limiter(config.requestsPerMinute)
        {
        }
        // Its section of lintavo.ini, read once for the run.
        CatalogueConfig config;
        // Every request of the process to it shares this budget.
        RateLimiter limiter;
        // A batch's codes asked about there, and whether its BatchLimit
        // left some unasked.
        std::atomic<int> asked{0};
        std::atomic<bool> limited{false};
    };
    // One per catalogue, in the sources' order.
    std::vector<std::unique_ptr<CatalogueState>> catalogues;

    // The request budgets of the enabled services that keep one, by the
    // services' names as people read them.
    struct Budget
    {
        QString title;
        RateLimiter *limiter = nullptr;
    };
    std::vector<Budget> budgets();
    // How long the budget spent per code (the first enabled catalogue's)
    // needs for requests more.
    std::chrono::milliseconds timeForRequests(qint64 requests);
    // The same for the codes a batch has still to look up, as many of them
    // asked there as of the codes done (the registry answers most codes
    // itself), and no more than its BatchLimit leaves.
    std::chrono::milliseconds timeForCodes(qint64 codesLeft, qint64 codesDone);

    // What the sources want said at the end of a command-line run: a batch
    // limit reached.
    QStringList notes() const;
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
//   2. the catalogues (catalogues()): asked where the registry did not find
//      the company, and for the product only where it found the company
//      without product lines. Open Food Facts answers for its siblings
//      (one request a code); a sibling is asked itself only while Open Food
//      Facts is off.
// A new source is one more entry here (and its tags, below and in
// data/tags.sql); a new catalogue one more entry of catalogues().
std::vector<std::unique_ptr<Source>> makeSources(const SourceContext &context);
// The sources' names as people read them, in the same order.
QStringList sourceTitles();

// The tags of the lines the sources read beyond the registry's; an older
// database gains them when it is opened.
std::vector<TTag> sourceTags();

// What a source's line is to the window.
enum class LineRole
{
    Text,
    Picture,    // a picture's address: shown on request
    Attribution // the source and its licence, naming a page for people
};
LineRole lineRole(const QString &tag);

// The picture servers of the catalogues, as the run's settings name them.
std::vector<PictureServer> pictureServers(const SharedSourceState &shared);

// The page for people an attribution line names, when it is on one of the
// sources' hosts; empty otherwise.
QUrl sourcePage(const SharedSourceState &shared, const QString &attribution);

} // namespace lintavo
