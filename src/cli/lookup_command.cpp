/*
 * Parses the arguments of the lookup command and runs the lookup over codes from three sources.
 * parseLookupOptions fills a LookupOptions, and LookupCommand::run checks that the requested
 * inputs can be read, then gives lookUpEntries a callback that fetches codes batch by batch. State
 * shared by the callback's calls lives in locals of run, so the inputs are consumed gradually and
 * in a fixed order.
 */
#include "cli/lookup_command.h"

#include "cli/code_input.h"
#include "cli/command_output.h"
#include "cli/usage.h"
#include "sources/source_list.h"

#include <QCommandLineParser>
#include <QFile>

#include <utility>

namespace lintavo {

namespace {

class LookupCommand : public Command
{
public:
    LookupCommand(LookupOptions options, QString dir)
        : m_options(std::move(options)), m_dir(std::move(dir))
    {
    }

    int run(CommandStreams &io) override
    {
        // The codes named on the command line, then standard input's, then
        // the file's, read as the lookup goes.
        if (m_options.readStdin && !io.in) {
            // Checked before any lookup starts, so a missing input stream ends the run with code 2
            // and no partial results.
            writeError(io.err, QStringLiteral("не удаётся прочитать стандартный ввод"));
            return 2;
        }
        // With no --input the QFile gets an empty name and is never opened, so isOpen() below is
        // false and the file counts as already exhausted.
        QFile file(m_options.inputFile);
        if (!m_options.inputFile.isEmpty() && !file.open(QIODevice::ReadOnly)) {
            writeError(io.err, QStringLiteral("не удаётся прочитать файл «%1»: %2")
                                   .arg(m_options.inputFile, file.errorString()));
            return 2;
        }
        QStringList named = m_options.codes;
        bool stdinLeft = m_options.readStdin;
        bool fileLeft = file.isOpen();
        // Captures the locals of run by reference, so it may be called only while run is active.
        // Each call hands over the next batch and updates what is left.
        const EntrySupply supply = [&](std::vector<CodeResult> &entries) {
            QStringList codes;
            // The exchange empties named, so these codes go out once. All of them enter the first
            // batch, even if they exceed kCodesAtATime; standard input and the file then wait for
            // a later call.
            if (!named.isEmpty())
                codes = std::exchange(named, {});
            try {
                // Only the room left is requested: if the limit were 100 and 30 codes were named,
                // up to 70 would be read here.
                if (stdinLeft && codes.size() < kCodesAtATime)
                    stdinLeft = readCodes(*io.in, codes, kCodesAtATime - codes.size());
            } catch (const Error &e) {
                throw Error(
                    QStringLiteral("не удаётся прочитать стандартный ввод") +
                    (e.message().isEmpty() ? QString() : QStringLiteral(": ") + e.message()));
            }
            try {
                // The file's turn comes only once standard input is exhausted, which keeps the
                // input order. Both may contribute to one batch, since stdinLeft can turn false
                // just above.
                if (!stdinLeft && fileLeft && codes.size() < kCodesAtATime)
                    fileLeft = readCodes(file, codes, kCodesAtATime - codes.size());
            } catch (const Error &e) {
                throw Error(QStringLiteral("не удаётся прочитать файл «%1»: %2")
                                .arg(m_options.inputFile, e.message()));
            }
            for (const QString &code : codes) {
                CodeResult entry;
                entry.code = code;
                entries.push_back(std::move(entry));
            }
            // True asks for another call. With named codes alone it is false after the first
            // batch.
            return stdinLeft || fileLeft;
        };
        return lookUpEntries(m_options.search, m_dir, supply, false, io);
    }

private:
    LookupOptions m_options;
    QString m_dir;
};

} // namespace

// Declares the options, parses, then copies the values out. When parseOrHelp returns true, the
// options go back at their defaults, before the check for missing codes, so asking for help needs
// no codes.
LookupOptions parseLookupOptions(const QString &program, const QStringList &rest, QString &help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Ищет коды в базе данных data.db и, если кода там нет, в интернете — "
                       "по порядку в %1, — как окно программы, и сохраняет найденное в базе. "
                       "Выводит результат в порядке ввода.\n\nКоды: "
                       "только цифры, 8, 12, 13 или 14 штук, с верной контрольной цифрой; "
                       "неверный код никуда не отправляется.\n\nПоле outcome (JSON, последний "
                       "столбец CSV): found, not found, invalid, unreachable (ни одну службу не "
                       "удалось спросить) или database (база данных не прочитала или не "
                       "записала код).\n\nКод возврата: 0 — найдены все коды, 1 — не найден "
                       "или неверен хотя бы один, 3 — хотя бы один код не удалось спросить, 2 — "
                       "ошибка в командной строке или базы данных, не читается файл; из "
                       "нескольких — худший в порядке 2, 3, 1, 0.")
            .arg(sourceTitles().join(QStringLiteral(", "))));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const SearchOptionParser search(parser);
    const QCommandLineOption input(QStringLiteral("input"),
                                   QStringLiteral("Прочитать коды из файла, по одному в строке."),
                                   QStringLiteral("файл"));
    parser.addOption(input);
    parser.addPositionalArgument(QStringLiteral("lookup"), QStringLiteral("Команда поиска."));
    parser.addPositionalArgument(
        QStringLiteral("код"),
        QStringLiteral("Коды для поиска; «-» — читать коды со стандартного ввода, по одному в "
                       "строке (пустые строки и строки с «#» в начале пропускаются)."),
        QStringLiteral("[код...]"));
    LookupOptions options;
    if (parseOrHelp(parser, helpOption, program, rest, help))
        return options;
    options.search = search.read();
    options.inputFile = parser.value(input);
    // mid(1) skips the command word itself. The position of "-" is not kept: "A - B" yields codes
    // A and B plus readStdin, and standard input is read after both.
    for (const QString &code : parser.positionalArguments().mid(1)) {
        if (code == u"-")
            options.readStdin = true;
        else
            options.codes << code.trimmed();
    }
    if (options.codes.isEmpty() && !options.readStdin && options.inputFile.isEmpty())
        throw UsageError(
            QStringLiteral("не указаны коды: дайте их аргументами, «-» или --input ФАЙЛ"));
    return options;
}

std::unique_ptr<Command> makeLookupCommand(LookupOptions options, QString dir)
{
    return std::make_unique<LookupCommand>(std::move(options), std::move(dir));
}

} // namespace lintavo
