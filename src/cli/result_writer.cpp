/*
 * Turns lookup results and picture readings into UTF-8 bytes as readable text, CSV rows or JSON
 * lines. makeResultWriter picks the writer for a format; its header() bytes belong before the
 * first result, and each format() call then returns a complete piece that can be appended to the
 * output. The writers keep no state between calls except the content kind given at construction,
 * which decides whether a result carries its picture. Text output passes through visibleOnTerminal
 * as a finished block, CSV applies that to picture names alone, and JSON leaves the strings to
 * Qt's own escaping.
 */
#include "cli/result_writer.h"

#include "platform/outside_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lintavo {

namespace {

// The stored check comes before the outcome, so a result taken from the database is described that
// way whatever its outcome says.
QString sourceText(const CodeResult &r)
{
    if (r.source == u"stored")
        return QStringLiteral("из базы данных");
    switch (r.outcome) {
    case CodeOutcome::Found:
        return QStringLiteral("найден в ") + r.sourceTitle;
    case CodeOutcome::Unreachable:
        return QStringLiteral("не удалось спросить");
    case CodeOutcome::Database:
        return QStringLiteral("ошибка базы данных");
    // These two share the final return. With no default label, a compiler that checks enum
    // switches can point out an outcome added later.
    case CodeOutcome::NotFound:
    case CodeOutcome::Invalid:
        break;
    }
    return QStringLiteral("не найден");
}

class TextWriter : public ResultWriter
{
public:
    using ResultWriter::ResultWriter;
    QByteArray format(const PictureSymbols &p) const override
    {
        QString text = p.image + QStringLiteral(":\n");
        if (!p.error.isEmpty())
            text += QStringLiteral("  ") + p.error + u'\n';
        // All three strings go into one arg call, which fills the markers in a single pass. A
        // symbol whose text itself holds "%3" is therefore printed unchanged, whereas chained
        // calls would substitute into it.
        for (const ReadSymbol &s : p.symbols)
            text += QStringLiteral("  %1: %2%3\n")
                        .arg(s.format, s.text,
                             s.code.isEmpty() ? QString() : QStringLiteral(" → ") + s.code);
        // Converting the finished block covers the picture name, the error and the symbols at
        // once. The extra line break leaves a blank line between results.
        return visibleOnTerminal(text + u'\n', true).toUtf8();
    }
    QByteArray format(const CodeResult &r) const override
    {
        QString out;
        if (!r.image.isEmpty())
            out = r.image + QStringLiteral(": ");
        // With no code there is nothing to describe, so the error alone follows the picture name,
        // ended by the same blank line as a full result.
        if (r.code.isEmpty())
            return visibleOnTerminal(out + r.error + QStringLiteral("\n\n"), true).toUtf8();
        out += r.code;
        // An invalid code stops at its error: no country, source or stored lines are printed for
        // it.
        if (!r.valid) {
            out += QStringLiteral(" — неверный код: ") + r.error + u'\n';
        } else {
            out += QStringLiteral(" — ") +
                   (r.country.isEmpty() ? QStringLiteral("страна не определена") : r.country) +
                   QStringLiteral(" — ") + sourceText(r);
            // A valid code can carry an error too; it then follows the source on the same line,
            // for instance as the reason a source could not be asked.
            if (!r.error.isEmpty())
                out += QStringLiteral(": ") + r.error;
            out += u'\n';
            section(out, QStringLiteral("Предприятие"), r.company);
            section(out, QStringLiteral("Товар"), r.item);
        }
        return visibleOnTerminal(out + u'\n', true).toUtf8();
    }

private:
    // Appends a titled, indented list to out, or nothing at all when there are no lines, so a
    // title never stands alone.
    static void section(QString &out, const QString &title, const std::vector<StoredLine> &lines)
    {
        if (lines.empty())
            return;
        out += QStringLiteral("  ") + title + QStringLiteral(":\n");
        for (const StoredLine &line : lines)
            out += QStringLiteral("    ") + line.description + QStringLiteral(": ") + line.value +
                   u'\n';
    }
};

// A picture's file name as the given argument it is: what a terminal would
// obey in it shown as text, as the text output shows it.
QString shownName(const QString &image)
{
    return visibleOnTerminal(image);
}

class CsvWriter : public ResultWriter
{
public:
    using ResultWriter::ResultWriter;
    // The column order here must match the order in which the two format methods join their
    // fields; nothing checks it at run time.
    QByteArray header() const override
    {
        if (content() == ResultContent::Symbols)
            return "image,format,text,code\r\n";
        return QByteArray(withImage() ? "image," : "") +
               "code,valid,country,source,table,tag,description,value,outcome\r\n";
    }
    QByteArray format(const PictureSymbols &p) const override
    {
        QByteArray out;
        for (const ReadSymbol &s : p.symbols)
            out += (csvField(shownName(p.image)) + u',' + csvField(s.format) + u',' +
                    csvField(s.text) + u',' + s.code + QStringLiteral("\r\n"))
                       .toUtf8();
        // A picture without symbols still gets a row: its name and three commas make the four
        // columns of the header, the last three empty.
        if (p.symbols.empty())
            out += (csvField(shownName(p.image)) + QStringLiteral(",,,\r\n")).toUtf8();
        return out;
    }
    QByteArray format(const CodeResult &r) const override
    {
        // The columns shared by all rows of one code. It ends in a comma, so the table name can
        // follow directly.
        const QString lead = (withImage() ? csvField(shownName(r.image)) + u',' : QString()) +
                             csvField(r.code) + u',' +
                             (r.valid ? QStringLiteral("true") : QStringLiteral("false")) + u',' +
                             csvField(r.country) + u',' + r.source + u',';
        // If this is still empty after both tables, the code has no stored lines. As lead ends in
        // a comma, three more commas give the empty table, tag, description and value, and end
        // adds the outcome.
        QString out;
        // The outcome last: the columns before it keep their places.
        const QString end = u',' + outcomeName(r.outcome) + QStringLiteral("\r\n");
        // Repeats lead and end around each stored line: three company lines and two item lines
        // make five rows that differ only in the four columns between.
        auto rows = [&](const QString &table, const std::vector<StoredLine> &lines) {
            for (const StoredLine &line : lines)
                out += lead + table + u',' + csvField(line.tag) + u',' +
                       csvField(line.description) + u',' + csvField(line.value) + end;
        };
        rows(QStringLiteral("company"), r.company);
        rows(QStringLiteral("item"), r.item);
        // A code without lines still has its row.
        if (out.isEmpty())
            out = lead + QStringLiteral(",,,") + end;
        return out.toUtf8();
    }
};

class JsonWriter : public ResultWriter
{
public:
    using ResultWriter::ResultWriter;
    QByteArray format(const PictureSymbols &p) const override
    {
        QJsonArray list;
        for (const ReadSymbol &s : p.symbols)
            list.append(QJsonObject{
                {QStringLiteral("format"), s.format},
                {QStringLiteral("text"), s.text},
                {QStringLiteral("code"), s.code.isEmpty() ? QJsonValue() : QJsonValue(s.code)}});
        QJsonObject o{{QStringLiteral("image"), p.image}, {QStringLiteral("symbols"), list}};
        // The key is present even without an error, as null, so a reader can tell "no error" from
        // an object of another shape.
        o.insert(u"error", p.error.isEmpty() ? QJsonValue() : QJsonValue(p.error));
        // Compact output has no line breaks of its own, and those inside strings are escaped, so
        // the appended one ends exactly one object per line.
        return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    QByteArray format(const CodeResult &r) const override
    {
        QJsonObject o;
        if (withImage())
            o.insert(u"image", r.image);
        o.insert(u"code", r.code);
        // Left out when empty, unlike country and error, which stay in the object as null.
        if (!r.input.isEmpty())
            o.insert(u"input", r.input);
        o.insert(u"valid", r.valid);
        o.insert(u"country", r.country.isEmpty() ? QJsonValue() : QJsonValue(r.country));
        o.insert(u"source", r.source);
        // A code without stored lines gives an empty array here, not null.
        o.insert(u"company", lines(r.company));
        o.insert(u"item", lines(r.item));
        o.insert(u"error", r.error.isEmpty() ? QJsonValue() : QJsonValue(r.error));
        o.insert(u"outcome", outcomeName(r.outcome));
        return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }

private:
    static QJsonArray lines(const std::vector<StoredLine> &lines)
    {
        QJsonArray out;
        for (const StoredLine &line : lines)
            out.append(QJsonObject{{QStringLiteral("tag"), line.tag},
                                   {QStringLiteral("description"), line.description},
                                   {QStringLiteral("value"), line.value}});
        return out;
    }
};

} // namespace

QString csvField(const QString &field)
{
    // A spreadsheet runs a field that starts as a formula does: a leading
    // apostrophe makes it text.
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // The apostrophe is added before the quoting test, so both can apply: =1,2 becomes '=1,2 and
    // is then returned as "'=1,2". A negative number is changed too: -5 becomes '-5.
    const QString value =
        !field.isEmpty() && kFormulaStarts.contains(field[0]) ? u'\'' + field : field;
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') &&
        !value.contains(u'\r'))
        return value;
    QString quoted = value;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer pair
    // would be doubled as well. For example, 5" becomes "5""".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

std::unique_ptr<ResultWriter> makeResultWriter(OutputFormat format, ResultContent content)
{
    switch (format) {
    case OutputFormat::Csv:
        return std::make_unique<CsvWriter>(content);
    case OutputFormat::Json:
        return std::make_unique<JsonWriter>(content);
    // Text leaves the switch for the return below, which also serves any value outside the
    // enumerators.
    case OutputFormat::Text:
        break;
    }
    return std::make_unique<TextWriter>(content);
}

} // namespace lintavo
