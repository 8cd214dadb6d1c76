/*
 * Sends one lookup to a GEPIR router over SOAP and turns the reply into an XML document. CallGepir
 * posts the envelope to the router chosen by the code's prefix, then hands the body of a 200 reply
 * to loadAnswer, which measures its nesting before building a tree. The result is the HTTP status;
 * the registry's own return code stays in the document for the walks of answer_mapping.
 */
#include "gepir/gepir_call.h"

#include "gepir/gepir_config.h"

#include "net/http_client.h"
#include "platform/error.h"
#include "platform/system_config.h"

#include <QByteArrayView>

#include <cstring>

namespace lintavo {

namespace {

constexpr int kMaxDepth = 64;

const QByteArray kXsi = QByteArrayLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QByteArray kXsd = QByteArrayLiteral("http://www.w3.org/2001/XMLSchema");
const QByteArray kSoap = QByteArrayLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// The deepest nesting of elements in a document, found by a scan of its
// bytes (comments, CDATA sections, declarations and processing instructions
// are skipped). Malformed markup is left to the parser.
int markupDepth(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    int depth = 0;
    int deepest = 0;
    // Gives the position just past the terminator, or end when it is missing, which also finishes
    // the scan.
    auto skipPast = [&](const char *from, const char *terminator, size_t length) {
        const QByteArrayView rest(from, end - from);
        const qsizetype at = rest.indexOf(QByteArrayView(terminator, qsizetype(length)));
        return at < 0 ? end : from + at + qsizetype(length);
    };
    while (p < end) {
        p = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        const QByteArrayView rest(p, end - p);
        // Comments and CDATA are tested before the general "<!", which would match them too and
        // stop at the first '>' inside their text.
        if (rest.startsWith("<!--")) {
            p = skipPast(p + 4, "-->", 3);
        } else if (rest.startsWith("<![CDATA[")) {
            p = skipPast(p + 9, "]]>", 3);
        } else if (rest.startsWith("<?") || rest.startsWith("<!")) {
            p = skipPast(p + 2, ">", 1);
        } else if (rest.startsWith("</")) {
            --depth;
            p = skipPast(p + 2, ">", 1);
        } else {
            const char *close = skipPast(p + 1, ">", 1);
            // close stands just past '>', so for "<a/>" close[-2] is the slash. The length test
            // keeps a lone '<' at the end of the bytes from reading before the tag. Empty elements
            // add no level: "<a><b/></a>" has depth 1.
            const bool empty = close - p >= 2 && close[-2] == '/';
            if (!empty && ++depth > deepest)
                deepest = depth;
            p = close;
        }
    }
    return deepest;
}

} // namespace

// The namespace here and the one in CallGepir's SOAPAction header both come from
// registry.nameSpace.
QByteArray gepirEnvelope(const QString &operation, const QString &code, const QString &ns)
{
    const QByteArray op = operation.toUtf8();
    const QByteArray uri = ns.toUtf8();
    QByteArray e;
    e += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    e += "<soap:Envelope xmlns:xsi=\"" + kXsi + "\" xmlns:xsd=\"" + kXsd + "\" xmlns:soap=\"" +
         kSoap + "\">\r\n";
    e += "<soap:Header><gepirRequestHeader xmlns=\"" + uri +
         "\"></gepirRequestHeader></soap:Header>\r\n";
    e += "<soap:Body><" + op + " xmlns=\"" + uri + "\">\r\n";
    e += "<requestedGtin>" + code.toUtf8() + "</requestedGtin>\r\n";
    e += "<requestedLanguages><language>RU</language></requestedLanguages>\r\n";
    e += "</" + op + "></soap:Body></soap:Envelope>";
    return e;
}

// Prefixes 460 to 469 go to the Russian router: "4601234" gives 460. A code whose first three
// characters are not a number, or an empty one, goes to the other router.
QUrl routerFor(const QString &code, const GepirConfig &registry)
{
    bool ok = false;
    const int p = code.left(3).toInt(&ok, 10);
    return QUrl(ok && p >= 460 && p <= 469 ? registry.routerRussia : registry.routerOther);
}

// On return doc holds the whole answer; on every Error raised here it has been cleared first, so
// no partial tree remains.
void loadAnswer(QDomDocument &doc, const QByteArray &bytes)
{
    // The tree is built only for answers of a sane depth: a deep document
    // would be built and freed recursively.
    if (markupDepth(bytes) > kMaxDepth) {
        doc.clear();
        throw Error(QStringLiteral("Ответ сервера вложен слишком глубоко"));
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(bytes, false, &message, &line, &column)) {
        doc.clear();
        throw Error(
            QStringLiteral("Ответ сервера не является XML: %1 (строка %2)").arg(message).arg(line));
    }
    // A SOAP message carries no document type declaration; one that does is
    // not an answer of the registry.
    if (!doc.doctype().name().isEmpty()) {
        doc.clear();
        throw Error(QStringLiteral("Ответ сервера содержит объявление типа документа"));
    }
}

int CallGepir(const QString &operation, QDomDocument &doc, const QString &code,
              const SystemConfig &config, const GepirConfig &registry, const ProxySettings &proxy,
              std::function<bool()> stopped)
{
    HttpClient client(config);
    PrepareHttpClient(client, proxy);
    if (stopped)
        client.setCancelCheck(std::move(stopped));
    client.clearHeaders();
    // Namespace and operation are joined with nothing between them, so a separator has to be part
    // of the configured namespace.
    client.addHeader(QByteArrayLiteral("SOAPAction"),
                     '"' + (registry.nameSpace + operation).toUtf8() + '"');
    client.addHeader(QByteArrayLiteral("Content-Type"),
                     QByteArrayLiteral("text/xml; charset=utf-8"));
    client.addHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    const HttpResponse response =
        client.post(routerFor(code, registry), gepirEnvelope(operation, code, registry.nameSpace));
    // Cleared for every status, so a reply other than 200 leaves an empty document rather than an
    // earlier answer. Callers should check the status before parsing, since the answer walks raise
    // Error on an empty document.
    doc.clear();
    if (response.status == 200)
        loadAnswer(doc, response.body);
    return response.status;
}

} // namespace lintavo
