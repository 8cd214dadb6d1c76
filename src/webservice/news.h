#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lintavo {

// One news item of the banner.
struct nMessage
{
    QString Title;
    QString Text;
    QString Link;
    bool operator==(const nMessage &) const = default;
};

namespace news {

// The lines of a text in the ANSI code page: CR LF, LF and CR end a line; a
// final line break makes no empty last line.
QStringList splitLines(const QByteArray &bytes);

// Three lines an item: title, text, link; (n + 1) div 3 items, a last pair
// gets an empty link, a last single line is ignored.
QList<nMessage> parseNews(const QStringList &lines);

// The cache file: read raises Error when the file exists but cannot be read;
// a missing file has no lines. write puts every line with CR LF and raises
// Error on failure.
QStringList readNewsFile(const QString &path);
void writeNewsFile(const QString &path, const QStringList &lines);

// The newest version's number: optional spaces, an optional sign, digits with
// an optional '.' fraction and exponent, optional spaces, nothing else.
std::optional<double> parseVersion(const QByteArray &body);

// The question of the update offer, with the body as received.
QString updateQuestion(const QByteArray &body);

// Links of the news come over plain HTTP from outside; only web pages are
// opened, never local files or programs.
bool isWebLink(const QString &link);

} // namespace news

// The banner's pick: a linear congruential generator seeded with 0, so that
// every run shows the same sequence and the first pick is item 0.
class NewsPicker
{
public:
    int pick(int count);

private:
    quint32 m_seed = 0;
};

} // namespace lintavo
