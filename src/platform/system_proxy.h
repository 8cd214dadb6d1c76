#pragma once

#include <QString>

namespace lintavo {

// The proxy an HTTP client of the program uses: the three settings taken
// together.
struct ProxySettings
{
    bool UseProxy = false;
    QString ProxyAddr;
    QString ProxyPort;
};

// The desktop's HTTP proxy of the current user as "host:port" (or "host" when
// no port is given); empty when there is none. Credentials in the proxy URL are
// never returned.
QString currentUserProxy();

// The parsing part on its own: a proxy URL or "host:port" as the desktop keeps it.
QString proxyHostPort(const QString &proxyUrl);

} // namespace lintavo
