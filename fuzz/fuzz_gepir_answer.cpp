// A registry answer, as bytes, through parsing, both walks into lines and the
// store into a lookup database. Nothing may crash, hang or leak; a failure is
// an Error.
#include "fuzz_world.h"
#include "gepir/answer_mapping.h"
#include "gepir/gepir_call.h"
#include "platform/error.h"
#include "webservice/report_form.h"

#include <cstdint>

using namespace lintavo;
using fuzz::World;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static World world;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString code = QStringLiteral("4601234567893");
    ReportForm form;
    QDomDocument doc;
    try {
        loadAnswer(doc, bytes);
    } catch (const Error &) {
        return 0;
    }
    // What a registry step does with an answer.
    auto store = [&](const RegistryAnswer &answer, LineTable table) {
        for (const auto &[name, value] : answer.reportFields)
            form.add(name, value);
        if (answer.lines)
            world.db->replaceLines(table, code, *answer.lines);
    };
    try {
        store(parsePartyAnswer(doc, world.db->tags()), LineTable::Data);
    } catch (const Error &) {
    }
    try {
        store(parseItemAnswer(doc), LineTable::Item);
    } catch (const Error &) {
    }
    (void)form.body();
    return 0;
}
