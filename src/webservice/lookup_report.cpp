#include "webservice/lookup_report.h"

#include "gepir/http_client.h"
#include "gepir/report_form.h"
#include "platform/system_config.h"

namespace lintavo {

void SendLookupReport(HttpClient &client, const ReportForm &form, const SystemConfig &config)
{
    client.addHeader(QByteArrayLiteral("Content-Type"), form.contentType());
    client.post(QUrl(config.serviceUrl + QStringLiteral("/ean/script.php")), form.body());
}

} // namespace lintavo
