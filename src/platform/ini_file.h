#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace lintavo {

// A profile file (INI) read and written the way the Windows profile functions
// do it, so that a file edited by hand or carried over from Windows reads the
// same and keeps its other lines byte for byte:
// - section and key names match case-insensitively; only spaces around the
//   caller's names are ignored;
// - blanks (space, tab, vertical tab) around names and values are trimmed and
//   one matching pair of single or double quotes around a value is removed;
// - the first of duplicate sections or keys wins; ';' lines are comments;
//   lines without '=' and lines before the first header are not keys;
// - LF, CR LF and CR all read; written lines end with CR LF;
// - text is in the ANSI code page (Windows-1251), or UTF-8 when the file
//   starts with a UTF-8 byte order mark;
// - a write edits the text in place: an existing key keeps its spelling, a new
//   key goes right after the last key of its section, a new section at the end.
//
// The file is read once, at the first access; every write goes to disk at once.
// A failed write raises Error naming the file and leaves the file as it was.
class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    // The value of a key, or nothing when the file, section or key is missing.
    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = {}) const;
    // "0x" followed by hex digits, or a signed decimal; anything else, and a
    // value out of the 32-bit range, gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // The keys of the first matching section, in file order.
    QStringList keys(const QString &section) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    // Removes the section's header and keys; its comment lines stay.
    void eraseSection(const QString &section);

    // The integer rule on its own, for values that come from elsewhere.
    static std::optional<int> parseInteger(const QString &text);

private:
    enum class Kind
    {
        Other,
        Header,
        Entry,
        Comment
    };
    struct Parsed
    {
        Kind kind = Kind::Other;
        QString name;  // section or key name, trimmed
        QString value; // entries only: trimmed, quotes removed
    };
    struct Line
    {
        Line(QByteArray lineText, QByteArray lineBreak)
            : text(std::move(lineText)), eol(std::move(lineBreak))
        {
        }
        QByteArray text; // without the line break
        QByteArray eol;  // "\r\n", "\n", "\r" or empty for the last line
        // What the text says, worked out at its first lookup: every lookup
        // walks the lines, and a line's text never changes once made.
        mutable std::optional<Parsed> parsed;
    };

    void load() const;
    void save(const std::vector<Line> &lines);
    const Parsed &parse(const Line &line) const;
    Parsed parseText(const QByteArray &line) const;
    QString decode(const QByteArray &bytes) const;
    QByteArray encode(const QString &text) const;
    // Index of the first header matching the section, or -1.
    int findSection(const QString &section) const;
    // Index of the first entry of the key inside the section starting at header, or -1.
    int findKey(int header, const QString &key) const;
    // One past the last line that belongs to the section starting at header.
    int sectionEnd(int header) const;

    QString m_path;
    mutable bool m_loaded = false;
    mutable bool m_exists = false;
    mutable bool m_utf8 = false; // the file starts with a UTF-8 byte order mark
    mutable std::vector<Line> m_lines;
};

} // namespace lintavo
