#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QUrl>

#include <functional>

namespace lintavo {

// One HTTP/1.1 request as it goes on the wire.
struct HttpRequest
{
    QByteArray verb;
    QUrl url; // http or https
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // NoProxy, an HTTP proxy (plain requests go to it whole, HTTPS through
    // a CONNECT tunnel), a SOCKS5 proxy, or DefaultProxy: whatever the
    // application's proxy settings give for the address.
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
};

// What bounds one exchange. A time of 0 (or a negative cap) is no limit.
struct HttpLimits
{
    int connectTimeoutMs = 0;  // until the request has gone out
    int transferTimeoutMs = 0; // the whole exchange
    int stallTimeoutMs = 0;    // the longest wait for the next bytes
    qint64 maxBodyBytes = -1;
    // The status line and headers within this, however slowly they come
    // (0: no bound of their own).
    int headTimeoutMs = 0;
    // An answer that is no success (not 2xx): its body within this time and
    // at most this long, whatever the limits above allow (0, -1: none).
    int failureTimeoutMs = 0;
    qint64 failureBodyBytes = -1;
    // Asked every 50 ms (it may be a flag another thread or a signal sets):
    // true ends the exchange at once (it raises).
    std::function<bool()> cancelled;
};

// A request that did not get its answer, and why: the reason the window
// names beside the service it could not ask.
class NetworkError : public Error
{
public:
    enum class Kind
    {
        TimedOut,     // no answer within a time-out
        Refused,      // nobody listens there
        HostNotFound, // the name does not resolve
        Stopped,      // ended by the caller (its cancel check)
        Other         // cut, unreadable, a TLS failure and the like
    };
    NetworkError(const QString &message, Kind kind) : Error(message), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The status line and headers of an answer.
struct HttpHead
{
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    // The value of a header (the last one of that name); empty when absent.
    QByteArray header(QByteArrayView name) const;
};

// Receives the answer: once with its head and no bytes when the head has
// been read, then with each piece of the body. It may raise Error to end the
// exchange (the error is raised again by runHttpExchange).
using HttpBodySink = std::function<void(const HttpHead &head, QByteArrayView piece)>;

// Runs one exchange on a connection of its own, read on the calling thread
// in a local event loop (the window repaints and timers run, user input stays
// queued). The socket is read only as fast as the body is taken, so a sender
// that never stops cannot push more than one read past the cap. A broken
// connection, a time-out, the cap, a cancel, a malformed answer and a body
// cut short raise Error; any status is returned for the caller to judge.
HttpHead runHttpExchange(const HttpRequest &request, const HttpLimits &limits,
                         const HttpBodySink &sink);

} // namespace lintavo
