/*
 * Converts the downloaded news and version bytes into values the program can use, and keeps the
 * news in a cache file. Text is Windows-1251 on both sides, so lines read from the service can be
 * written back and read again the same way. The functions keep no state; only NewsPicker carries
 * its seed from one pick to the next.
 */
#include "webservice/news.h"

#include "platform/cp1251.h"
#include "platform/error.h"
#include "platform/line_split.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace lintavo {

QStringList news::splitLines(const QByteArray &bytes)
{
    QStringList lines;
    forEachLine(bytes, [&lines](QByteArrayView text, QByteArrayView) {
        lines << cp1251::decode(text.toByteArray());
    });
    return lines;
}

QList<nMessage> news::parseNews(const QStringList &lines)
{
    QList<nMessage> items;
    const qsizetype n = lines.size();
    // Five lines give two items: k = 1 passes 3 < 4, and value(5) past the end yields an empty
    // link. Four lines give one, as 3 < 3 fails.
    for (qsizetype k = 0; 3 * k < n - 1; ++k)
        items.append({lines.at(3 * k), lines.at(3 * k + 1), lines.value(3 * k + 2)});
    return items;
}

QStringList news::readNewsFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Не удаётся открыть файл \"%1\": %2").arg(path, file.errorString()));
    return splitLines(file.readAll());
}

void news::writeNewsFile(const QString &path, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += cp1251::encode(line) + "\r\n";
    QSaveFile file(path);
    // Where no temporary file can be made beside the target, the file is written in place, without
    // the all-or-nothing replacement.
    file.setDirectWriteFallback(true);
    // Without commit() QSaveFile discards what was written and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(
            QStringLiteral("Не удаётся записать файл \"%1\": %2").arg(path, file.errorString()));
}

std::optional<double> news::parseVersion(const QByteArray &body)
{
    static const QRegularExpression number(QRegularExpression::anchoredPattern(
        QStringLiteral(" *[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)? *")));
    const QString text = QString::fromLatin1(body);
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok); // C locale: '.' separator
    // A well-formed number can still overflow, such as 1e999; ok is false then.
    return ok ? std::optional<double>(value) : std::nullopt;
}

QString news::updateQuestion(const QByteArray &body)
{
    return QStringLiteral("Доступно обновление программы до версии - ") + cp1251::decode(body) +
           QStringLiteral("  \r\n\t    Скачать новую версию?");
}

bool news::isWebLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"http" || url.scheme() == u"https");
}

int NewsPicker::pick(int count)
{
    m_seed = m_seed * 134775813u + 1u;
    // Scales the 32-bit seed to 0..count-1 by taking the high half of a 64-bit product. With count
    // 100 the first seeds, 1 and 134775814, give 0 and 3. A count of 0 also gives 0, so check for
    // an empty list before indexing.
    return int((quint64(quint32(count)) * m_seed) >> 32);
}

} // namespace lintavo
