#pragma once

#include <QString>
#include <stdexcept>

namespace lintavo {

// The one exception type of the program's logic. The message is what the user
// sees in the error box, so it is kept as a QString rather than bytes.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The message of any exception, as text for the user.
inline QString errorMessage(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Error *>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace lintavo
