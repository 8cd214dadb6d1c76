#pragma once

#include "platform/error.h"

namespace lintavo {

// A statement the database refused: its message, and the statement as the
// SQL error box shows it under the message (its values spliced in where
// they are known). Raised by the database layer; the window shows it in the
// "Ошибка sql запроса.." box, the command line prints the message.
class DatabaseError : public Error
{
public:
    DatabaseError(const QString &message, const QString &statement)
        : Error(message), m_statement(statement)
    {
    }
    const QString &statement() const noexcept { return m_statement; }

private:
    QString m_statement;
};

} // namespace lintavo
