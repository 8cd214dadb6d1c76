// Arbitrary names and values in the report form: the body parses back into
// the same fields wherever the code page can hold them.
#include "webservice/report_form.h"

#include <cstdint>
#include <cstdlib>

using namespace lintavo;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(QChar(0));
    ReportForm form(QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30, 456)));
    QList<QPair<QByteArray, QByteArray>> expected;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        form.add(parts[i], parts[i + 1]);
        expected.append(
            {ReportForm::toWindows1251(parts[i]), ReportForm::toWindows1251(parts[i + 1])});
    }
    const QByteArray body = form.body();
    const QByteArray delimiter = "--" + form.boundary();
    check(body.startsWith(delimiter));
    check(body.endsWith(QByteArray(delimiter + "--\r\n")));

    // Parse the parts back where the names and values cannot be mistaken for
    // the markup: no quote or line break in a name, no delimiter in a value.
    for (const auto &[name, value] : expected) {
        if (name.contains('"') || name.contains('\r') || name.contains('\n') ||
            value.contains(delimiter) || name.contains(delimiter))
            return 0;
    }
    QList<QPair<QByteArray, QByteArray>> parsed;
    qsizetype at = 0;
    while (true) {
        check(body.mid(at, delimiter.size()) == delimiter);
        at += delimiter.size();
        if (body.mid(at, 4) == "--\r\n")
            break;
        check(body.mid(at, 2) == "\r\n");
        at += 2;
        const QByteArray header = "Content-Disposition: form-data; name=\"";
        check(body.mid(at, header.size()) == header);
        at += header.size();
        const qsizetype nameEnd = body.indexOf("\"\r\n\r\n", at);
        check(nameEnd >= 0);
        const QByteArray name = body.mid(at, nameEnd - at);
        at = nameEnd + 5;
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), at);
        check(next >= 0);
        parsed.append({name, body.mid(at, next - at)});
        at = next + 2;
    }
    check(parsed == expected);
    // Every character the code page lacks is one '?'.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        check(ReportForm::toWindows1251(parts[i + 1]).size() ==
              qsizetype(parts[i + 1].toUcs4().size()));
    return 0;
}
