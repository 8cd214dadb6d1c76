#include "gepir/gepir_call.h"

#include "gepir/http_client.h"
#include "platform/error.h"
#include "platform/system_config.h"
#include "settings/settings.h"

#include <QXmlStreamReader>

namespace lintavo {

namespace {

constexpr int kMaxDepth = 64;

const QByteArray kXsi = QByteArrayLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QByteArray kXsd = QByteArrayLiteral("http://www.w3.org/2001/XMLSchema");
const QByteArray kSoap = QByteArrayLiteral("http://schemas.xmlsoap.org/soap/envelope/");

} // namespace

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

QUrl routerFor(const QString &code, const SystemConfig &config)
{
    bool ok = false;
    const int p = code.left(3).toInt(&ok, 10);
    return QUrl(ok && p >= 460 && p <= 469 ? config.routerRussia : config.routerOther);
}

void loadAnswer(QDomDocument &doc, const QByteArray &bytes)
{
    // The tree is built only for answers of a sane depth: a deep document
    // would be built and freed recursively.
    QXmlStreamReader probe(bytes);
    int depth = 0;
    while (!probe.atEnd()) {
        switch (probe.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth)
                throw Error(QStringLiteral("Ответ сервера вложен слишком глубоко"));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (probe.hasError())
        throw Error(QStringLiteral("Ответ сервера не является XML: %1 (строка %2)")
                        .arg(probe.errorString())
                        .arg(probe.lineNumber()));
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(bytes, false, &message, &line, &column)) {
        doc.clear();
        throw Error(
            QStringLiteral("Ответ сервера не является XML: %1 (строка %2)").arg(message).arg(line));
    }
}

int CallGepir(const QString &operation, QDomDocument &doc, const QString &code,
              const SystemConfig &config, const SettingsStore &settings)
{
    HttpClient client(config);
    PrepareHttpClient(client, settings.proxy());
    client.clearHeaders();
    client.addHeader(QByteArrayLiteral("SOAPAction"),
                     '"' + (config.gepirNamespace + operation).toUtf8() + '"');
    client.addHeader(QByteArrayLiteral("Content-Type"),
                     QByteArrayLiteral("text/xml; charset=utf-8"));
    client.addHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    const HttpResponse response =
        client.post(routerFor(code, config), gepirEnvelope(operation, code, config.gepirNamespace));
    doc.clear();
    if (response.status == 200)
        loadAnswer(doc, response.body);
    return response.status;
}

} // namespace lintavo
