/*
 * Turns an exception from a request into a short Russian phrase for the user, going by its type
 * and, for network errors, by its kind.
 */
#include "sources/source.h"

#include "net/http_client.h"

namespace lintavo {

QString unreachableReason(const std::exception &failure)
{
    if (const auto *status = dynamic_cast<const HttpStatusError *>(&failure))
        return QStringLiteral("ошибка сервера (HTTP %1)").arg(status->status());
    const auto *network = dynamic_cast<const NetworkError *>(&failure);
    // Neither an HTTP status nor a network error: the failure is put down to the reply's content.
    if (!network)
        return QStringLiteral("ответ не прочитан");
    switch (network->kind()) {
    case NetworkError::Kind::TimedOut:
        return QStringLiteral("нет ответа");
    case NetworkError::Kind::Refused:
        return QStringLiteral("соединение отклонено");
    case NetworkError::Kind::HostNotFound:
        return QStringLiteral("сервер не найден");
    case NetworkError::Kind::Stopped:
        return QStringLiteral("поиск остановлен");
    case NetworkError::Kind::Other:
        // Has no phrase of its own and falls to the general one below.
        break;
    }
    return QStringLiteral("ошибка соединения");
}

} // namespace lintavo
