#pragma once

#include <QString>
#include <QTextDocument>

namespace lintavo {

// A tool tip that shows text from outside (the news, lintavo.ini) as the
// characters it holds: what would read as markup is escaped.
inline QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace lintavo
