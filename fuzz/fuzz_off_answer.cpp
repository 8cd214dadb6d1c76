// An Open Food Facts answer, as bytes, through the mapping into lines and the
// store into a lookup database. The first byte picks the HTTP status (even:
// 200, odd: 404). Nothing may crash, hang or leak; a bad answer is an Error,
// and every line that comes out is one a grid can show.
#include "db/tag_dictionary.h"
#include "fuzz_world.h"
#include "platform/error.h"
#include "sources/off_answer.h"

#include <cstdint>
#include <cstdlib>

using namespace lintavo;
using fuzz::World;

namespace {

// A line a grid shows: a known tag and one line of text.
void checkLines(const QList<TaggedLine> &lines, const LookupDatabase &db)
{
    for (const TaggedLine &line : lines) {
        if (db.findTagId(line.tag) == -1 || line.value.isEmpty() ||
            line.value != line.value.simplified())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static World world;
    if (size == 0)
        return 0;
    const int status = (data[0] & 1) ? 404 : 200;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString code = QStringLiteral("3154230805984");
    ProductAnswer answer;
    try {
        answer = mapOpenFoodFactsAnswer(status, body, QStringLiteral("https://off/product/1"));
    } catch (const Error &) {
        return 0;
    }
    if (!answer.found) {
        if (status != 404 || !answer.company.isEmpty() || !answer.item.isEmpty())
            std::abort();
        return 0;
    }
    checkLines(answer.company, *world.db);
    checkLines(answer.item, *world.db);
    checkLines({answer.attribution}, *world.db);
    world.db->replaceCode(code, answer.company + QList{answer.attribution}, answer.item);
    return 0;
}
