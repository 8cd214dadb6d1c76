#pragma once

#include <QString>

namespace lintavo {

// The system's own configuration: lintavo.ini beside the executable, optional,
// every key with a built-in default. It names the registry routers and the
// maker's service and bounds every network exchange.
struct SystemConfig
{
    static constexpr auto kFileName = "lintavo.ini";

    QString gepirNamespace = QStringLiteral("http://www.gepir.org/");
    // No public document names the two v3 routers; the defaults are reserved
    // names that never resolve, so an unconfigured program fails cleanly.
    QString routerRussia = QStringLiteral("http://gepir-ru.invalid/GepirV3/router.asmx");
    QString routerOther = QStringLiteral("http://gepir.invalid/gepirv3s/router.asmx");
    QString serviceUrl = QStringLiteral("http://lintavo.invalid");
    int connectTimeoutSec = 10;
    int transferTimeoutSec = 30;
    qint64 maxBodyBytes = 8 * 1024 * 1024;

    // The configuration of lintavo.ini in dir (ending in a separator).
    static SystemConfig load(const QString &dir);
};

} // namespace lintavo
