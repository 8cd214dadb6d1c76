/*
 * Takes the user's HTTP proxy from the environment and strips its URL down to host and port.
 */
#include "platform/system_proxy.h"

#include <QProcessEnvironment>

namespace lintavo {

QString proxyHostPort(const QString &proxyUrl)
{
    QString text = proxyUrl.trimmed();
    const qsizetype scheme = text.indexOf(u"://");
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        text.truncate(slash);
    // The last @ ends the credentials, so a password may contain one: u:p@q@host:3128 gives
    // host:3128.
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        text = text.mid(at + 1);
    return text;
}

QString currentUserProxy()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The lower-case name wins; a blank value counts as unset.
    for (const char *name : {"http_proxy", "HTTP_PROXY"}) {
        const QString value = env.value(QString::fromLatin1(name));
        if (!value.trimmed().isEmpty())
            return proxyHostPort(value);
    }
    return {};
}

} // namespace lintavo
