/*
 * Reads and edits an ini file as a list of lines, each kept with its own line break, so that an
 * edit leaves the text of the other lines as it was. Readers and writers first call load, which
 * reads the file once; findSection and findKey then search the lines, parsing each when it is
 * first looked at. Writers hand a changed list to save, which replaces m_lines only after the file
 * is written. Where a section or key occurs twice, the first one counts.
 */
#include "platform/ini_file.h"

#include "platform/cp1251.h"

#include "platform/error.h"
#include "platform/line_split.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lintavo {

namespace {

constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v';
}

QByteArray trimBlanks(const QByteArray &bytes)
{
    qsizetype from = 0;
    qsizetype to = bytes.size();
    while (from < to && isBlank(bytes.at(from)))
        ++from;
    while (to > from && isBlank(bytes.at(to - 1)))
        --to;
    return bytes.mid(from, to - from);
}

QByteArray stripQuotes(const QByteArray &value)
{
    // The size test keeps a lone quote from serving as both ends. Just one pair is removed, and
    // only if both quotes are the same character.
    if (value.size() >= 2) {
        const char first = value.front();
        if ((first == '"' || first == '\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Only spaces are ignored around the names a caller passes.
QString trimSpaces(const QString &name)
{
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && name.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && name.at(to - 1) == QLatin1Char(' '))
        --to;
    return name.mid(from, to - from);
}

bool sameName(const QString &a, const QString &b)
{
    // Both names are decoded text by now, so Cyrillic letters match without regard to case too,
    // which comparing bytes would not give.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString writeError(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удаётся записать файл \"%1\": %2").arg(path, reason);
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

void IniFile::load() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_lines.clear();
    QFile file(m_path);
    const QFileInfo info(m_path);
    // Kept apart from the lines because eraseSection must tell a missing file from one that merely
    // lacks the section.
    m_exists = info.exists();
    if (!info.isFile() || info.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // The text is in the ANSI code page, as the Windows profile functions read
    // it, unless the file starts with a UTF-8 byte order mark. The choice never
    // depends on the other bytes, so a write cannot change how the rest reads.
    m_utf8 = bytes.startsWith(kUtf8Bom);
    if (m_utf8)
        bytes.remove(0, kUtf8Bom.size());
    forEachLine(bytes, [this](QByteArrayView text, QByteArrayView lineBreak) {
        m_lines.push_back(Line{text.toByteArray(), lineBreak.toByteArray()});
    });
}

QString IniFile::decode(const QByteArray &bytes) const
{
    if (m_utf8)
        return QString::fromUtf8(bytes);
    return cp1251::decode(bytes);
}

QByteArray IniFile::encode(const QString &text) const
{
    if (m_utf8)
        return text.toUtf8();
    return cp1251::encode(text);
}

const IniFile::Parsed &IniFile::parse(const Line &line) const
{
    // The result is cached in the line itself, so the reference returned is good only as long as
    // that line stays in place.
    if (!line.parsed)
        line.parsed = parseText(line.text);
    return *line.parsed;
}

IniFile::Parsed IniFile::parseText(const QByteArray &line) const
{
    Parsed result;
    const QByteArray text = trimBlanks(line);
    if (text.isEmpty())
        return result;
    if (text.front() == ';') {
        result.kind = Kind::Comment;
        return result;
    }
    if (text.front() == '[') {
        // A header without its ']' runs to the end of the line, so "[Main" names Main; anything
        // after a ']' is ignored.
        qsizetype close = text.indexOf(']');
        if (close < 0)
            close = text.size();
        result.kind = Kind::Header;
        result.name = decode(trimBlanks(text.mid(1, close - 1)));
        return result;
    }
    // The first '=' splits the line: a=b=c has the name a and the value b=c. A line without one
    // keeps the default kind and is neither header nor entry.
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return result;
    result.kind = Kind::Entry;
    result.name = decode(trimBlanks(text.left(eq)));
    // Blanks are trimmed before the quotes are taken off, so blanks inside the quotes survive and
    // those outside do not.
    result.value = decode(stripQuotes(trimBlanks(text.mid(eq + 1))));
    return result;
}

int IniFile::findSection(const QString &section) const
{
    const QString wanted = trimSpaces(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Parsed &p = parse(m_lines[i]);
        if (p.kind == Kind::Header && sameName(p.name, wanted))
            return int(i);
    }
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    // The result is one past the section's last line: the next header, or the number of lines when
    // no header follows.
    size_t i = size_t(header) + 1;
    while (i < m_lines.size() && parse(m_lines[i]).kind != Kind::Header)
        ++i;
    return int(i);
}

int IniFile::findKey(int header, const QString &key) const
{
    const QString wanted = trimSpaces(key);
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Parsed &p = parse(m_lines[size_t(i)]);
        if (p.kind == Kind::Entry && sameName(p.name, wanted))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    load();
    const int header = findSection(section);
    if (header < 0)
        return std::nullopt;
    const int line = findKey(header, key);
    if (line < 0)
        return std::nullopt;
    // A line "key=" gives an empty string, not nullopt, so readString returns it instead of the
    // default.
    return parse(m_lines[size_t(line)]).value;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

std::optional<int> IniFile::parseInteger(const QString &text)
{
    bool ok = false;
    if (text.size() >= 3 && text.at(0) == QLatin1Char('0') &&
        (text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X'))) {
        const QStringView digits = QStringView(text).mid(2);
        // Checked by hand because toULongLong would also take a sign or spaces. A bare "0x" is too
        // short for this branch and fails at its 'x' in the decimal one.
        for (QChar c : digits) {
            if (!c.isDigit() &&
                !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                return std::nullopt;
        }
        const qulonglong v = digits.toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFULL)
            return std::nullopt;
        // The 32 bits are taken as a signed number: 0xFFFFFFFF gives -1.
        return int(quint32(v));
    }
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    if (i == text.size())
        return std::nullopt;
    // toLongLong would skip white space around the number; here just one leading sign and the
    // digits 0 to 9 pass.
    for (; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return int(v);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const std::optional<QString> text = value(section, key);
    if (!text)
        return defaultValue;
    // Text that is no number, or one out of range, counts like a missing key: "12abc" gives the
    // default.
    return parseInteger(*text).value_or(defaultValue);
}

QStringList IniFile::keys(const QString &section) const
{
    load();
    QStringList result;
    const int header = findSection(section);
    if (header < 0)
        return result;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Parsed &p = parse(m_lines[size_t(i)]);
        // A key that occurs twice is listed twice, spelled as in the file.
        if (p.kind == Kind::Entry)
            result << p.name;
    }
    return result;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    load();
    // A copy, so that m_lines is untouched if save throws. Until a line is inserted the two share
    // their indices, and positions found in m_lines hold for both.
    std::vector<Line> lines = m_lines;
    const QByteArray crlf = QByteArrayLiteral("\r\n");
    const QByteArray valueBytes = encode(value);
    const int header = findSection(section);
    if (header < 0) {
        // The last line of a file may have no line break; without one the new header would be
        // joined to it.
        if (!lines.empty() && lines.back().eol.isEmpty())
            lines.back().eol = crlf;
        lines.push_back({'[' + encode(trimSpaces(section)) + ']', crlf});
        lines.push_back({encode(trimSpaces(key)) + '=' + valueBytes, crlf});
    } else if (const int existing = findKey(header, key); existing >= 0) {
        const QByteArray text = trimBlanks(lines[size_t(existing)].text);
        // The name keeps its bytes from the file, not the caller's spelling. Blanks around the '='
        // and quotes around the old value are not carried over.
        const QByteArray name = trimBlanks(text.left(text.indexOf('=')));
        lines[size_t(existing)] = {name + '=' + valueBytes, crlf};
    } else {
        // A new key goes right after the section's last entry, ahead of trailing blank lines and
        // comments, or after the header if there is no entry. With the header at 3, entries at 4
        // and 6 and the next header at 9, after becomes 6 and the line is inserted at 7.
        int after = header;
        const int end = sectionEnd(header);
        for (int i = header + 1; i < end; ++i) {
            if (parse(m_lines[size_t(i)]).kind == Kind::Entry)
                after = i;
        }
        if (lines[size_t(after)].eol.isEmpty())
            lines[size_t(after)].eol = crlf;
        lines.insert(lines.begin() + after + 1,
                     Line{encode(trimSpaces(key)) + '=' + valueBytes, crlf});
    }
    save(lines);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::eraseSection(const QString &section)
{
    load();
    std::vector<Line> lines;
    const int header = findSection(section);
    if (header < 0) {
        if (m_exists)
            return;
        save(lines); // as Windows does: the file is created, empty
        return;
    }
    const int end = sectionEnd(header);
    for (int i = 0; i < int(m_lines.size()); ++i) {
        // Comments stay and from then on belong to whatever section precedes them; the header, the
        // entries and the blank lines go.
        if (i >= header && i < end && parse(m_lines[size_t(i)]).kind != Kind::Comment)
            continue;
        lines.push_back(m_lines[size_t(i)]);
    }
    save(lines);
}

void IniFile::save(const std::vector<Line> &lines)
{
    const QFileInfo info(m_path);
    if (info.exists()) {
        if (!info.isFile())
            throw Error(writeError(m_path, QStringLiteral("это не файл")));
        // The read-only attribute is honoured even for a user the system lets
        // write anyway (root), as it is on Windows.
        if (!(info.permissions() &
              (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)))
            throw Error(writeError(m_path, QStringLiteral("файл только для чтения")));
    }
    // The mark load took off is put back, so the next load chooses the same encoding.
    QByteArray bytes = m_utf8 ? kUtf8Bom : QByteArray();
    for (const Line &line : lines)
        bytes += line.text + line.eol;
    QSaveFile file(m_path);
    // QSaveFile normally writes a temporary file and renames it on commit, leaving the old file
    // whole if something fails. The fallback writes in place where the directory admits no new
    // file, without that protection.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(writeError(m_path, file.errorString()));
    m_lines = lines;
    m_exists = true;
}

} // namespace lintavo
