// Any bytes as the news file and as the version body.
#include "webservice/news.h"

#include <cstdint>
#include <cstdlib>

using namespace lintavo;

// Each parser gets the same raw bytes; the process aborts when an item count or a picked index
// breaks its bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = news::splitLines(bytes);
    const QList<nMessage> items = news::parseNews(lines);
    // Two lines are enough for an item, the third may be missing: 4 lines give 1 item, 5 give 2.
    if (items.size() != (lines.size() + 1) / 3)
        std::abort();
    for (const nMessage &item : items)
        (void)news::isWebLink(item.Link);
    NewsPicker picker;
    if (!items.isEmpty() && picker.pick(int(items.size())) >= items.size())
        std::abort();
    (void)news::parseVersion(bytes);
    (void)news::updateQuestion(bytes);
    return 0;
}
