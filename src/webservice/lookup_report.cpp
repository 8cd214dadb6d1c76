/*
 * Posts a finished form to a fixed script under the configured service address; header and body
 * must come from the same form, because they share its boundary.
 */
#include "webservice/lookup_report.h"

#include "net/http_client.h"
#include "platform/system_config.h"
#include "webservice/report_form.h"

namespace lintavo {

void SendLookupReport(HttpClient &client, const ReportForm &form, const SystemConfig &config)
{
    client.addHeader(QByteArrayLiteral("Content-Type"), form.contentType());
    client.post(QUrl(config.serviceUrl + QStringLiteral("/ean/script.php")), form.body());
}

} // namespace lintavo
