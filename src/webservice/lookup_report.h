#pragma once

namespace lintavo {

class HttpClient;
class ReportForm;
struct SystemConfig;

// Posts the report of a registry lookup to the maker's service. The answer is
// not read; a failure (no connection, a status outside 2xx) raises Error.
void SendLookupReport(HttpClient &client, const ReportForm &form, const SystemConfig &config);

} // namespace lintavo
