/*
 * Creates, fills or checks the configured database from the command line. The parser turns the
 * words after "db" into a verb and, for a copy, a file name; the factory wraps these in a command
 * object, whose run opens the database and hands the verb to one DatabaseAdmin. Reports go to
 * standard output and failures to standard error. The status starts at 0, is raised by the verb's
 * report, and is returned only if the output could be written in full.
 */
#include "cli/db_command.h"

#include "cli/batch_lookup.h"
#include "cli/command.h"
#include "cli/command_output.h"
#include "cli/usage.h"
#include "core/app_core.h"
#include "db/database_admin.h"
#include "platform/outside_text.h"

#include <QCommandLineParser>

#include <utility>

namespace lintavo {

namespace {

class DatabaseCommand : public Command
{
public:
    DatabaseCommand(DbOptions options, QString dir)
        : m_options(std::move(options)), m_dir(std::move(dir))
    {
    }

    // The folders are prepared and the database opened before an Output exists, so a failure there
    // ends with 2 and leaves standard output empty. From then on the verb's outcome is gathered in
    // status, and an Error raised by the admin object goes to the one handler below.
    int run(CommandStreams &io) override
    {
        StreamSink sink(io.err);
        AppCore core(m_dir, sink);
        LookupDatabase &db = core.database();
        // Only init asks for Create. Copy and check open with Existing, since a check of a
        // database made on the spot would say nothing about the one the user meant.
        const auto mode = m_options.verb == DbOptions::Verb::Init
                              ? LookupDatabase::OpenMode::Create
                              : LookupDatabase::OpenMode::Existing;
        if (const QString problem = core.locations().prepare(); !problem.isEmpty()) {
            writeError(io.err, problem);
            return 2;
        }
        if (!db.open(core.databaseTarget(), mode))
            return 2;
        Output out(io.out);
        int status = 0;
        try {
            DatabaseAdmin admin(db);
            switch (m_options.verb) {
            case DbOptions::Verb::Init:
                out.write(initText(admin.init(), db));
                break;
            case DbOptions::Verb::Copy: {
                // The callback is silent for a code that was copied, so a long copy prints just
                // its exceptions and then the totals. Each exception is the code, a tab and the
                // reason; oneLine keeps a reason with line breaks from spreading over several
                // lines.
                const DatabaseAdmin::CopyReport report = admin.copyFrom(
                    m_options.copyFile,
                    [&](const QString &code, DatabaseAdmin::CopyStep step, const QString &why) {
                        // The file's text shown, never obeyed; each a line
                        // of its own.
                        if (step == DatabaseAdmin::CopyStep::Skipped)
                            out.write((visibleOnTerminal(code) +
                                       QStringLiteral("\tуже есть в базе — пропущен\n"))
                                          .toUtf8());
                        else if (step != DatabaseAdmin::CopyStep::Copied) // refused, or unreadable
                            out.write((visibleOnTerminal(code) +
                                       QStringLiteral("\tне скопирован: ") +
                                       visibleOnTerminal(oneLine(why)) + u'\n')
                                          .toUtf8());
                    });
                out.write(
                    QStringLiteral("Скопировано кодов: %1, пропущено (уже были в базе): %2.\n")
                        .arg(report.copied)
                        .arg(report.skipped)
                        .toUtf8());
                // Refused codes do not raise an Error: the totals are still printed and the run
                // ends with 1, unless the source file also broke off.
                if (report.failed > 0) {
                    out.write(QStringLiteral("Не скопировано (база данных отказала): %1.\n")
                                  .arg(report.failed)
                                  .toUtf8());
                    status = 1;
                }
                // A file that could not be read to its end outranks refused codes, so 2 replaces a
                // 1 set above. A negative notReached means the number of codes left is not known.
                // With 3 unreadable and 40 not reached the message says 43; with notReached at -1
                // it says 3 "and the rest".
                if (!report.unread.isEmpty()) {
                    writeError(io.err,
                               QStringLiteral("файл прочитан не до конца (%1); %2")
                                   .arg(visibleOnTerminal(oneLine(report.unread)),
                                        report.notReached >= 0
                                            ? QStringLiteral("не прочитано кодов: %1")
                                                  .arg(report.unreadable + report.notReached)
                                            : QStringLiteral("не прочитано кодов: %1 и "
                                                             "остальные")
                                                  .arg(report.unreadable)));
                    status = 2;
                }
                break;
            }
            case DbOptions::Verb::Check: {
                const DatabaseAdmin::CheckReport report = admin.check();
                out.write(checkText(report, db));
                // Just the listed problems decide between 0 and 1. Whether the integrity was
                // checked at all does not enter into it; checkText tells that in words.
                status = report.problems.isEmpty() ? 0 : 1;
                break;
            }
            }
        } catch (const Error &e) {
            // What was already reported, such as the skipped codes of a copy, is flushed before
            // the error line. The result of this call is not needed, since the status is 2 either
            // way.
            out.finish();
            writeError(io.err, e.message());
            return 2;
        }
        // A report that could not be written in full turns even a successful verb into 2, so a
        // script does not take a cut-off output for a complete one.
        return out.finish(io.err) ? status : 2;
    }

private:
    DbOptions m_options;
    QString m_dir;

    static QByteArray initText(const DatabaseAdmin::InitReport &report, const LookupDatabase &db)
    {
        // Both conditions are needed: tables may all be there while tags were still missing from
        // the dictionary. In that case the second message is used, with "нет" in place of the
        // table names.
        if (report.tablesCreated.isEmpty() && report.tagsAdded == 0)
            return QStringLiteral("База данных %1 уже готова: ничего не изменено.\n")
                .arg(db.target().displayName())
                .toUtf8();
        return QStringLiteral("База данных %1: созданы таблицы: %2; добавлено тегов: %3.\n")
            .arg(db.target().displayName(), report.tablesCreated.isEmpty()
                                                ? QStringLiteral("нет")
                                                : report.tablesCreated.join(QStringLiteral(", ")))
            .arg(report.tagsAdded)
            .toUtf8();
    }
    static QByteArray checkText(const DatabaseAdmin::CheckReport &report, const LookupDatabase &db)
    {
        // The counts come first, then one line for each source and each remembered import value.
        // Source names, import names and values are read from the database, so they pass through
        // visibleOnTerminal before they are shown.
        QString text = QStringLiteral("База данных: %1 %2 (%3)\nКодов: %4\nСтрок: %5\n")
                           .arg(report.kind, report.version, db.target().displayName())
                           .arg(report.codes)
                           .arg(report.lines);
        for (const auto &[source, codes] : report.codesBySource)
            text += QStringLiteral("Кодов из источника %1: %2\n")
                        .arg(visibleOnTerminal(source))
                        .arg(codes);
        for (const auto &[name, value] : report.importState)
            text += QStringLiteral("Загрузка, %1: %2\n")
                        .arg(visibleOnTerminal(name), visibleOnTerminal(value));
        // Three outcomes are kept apart: not checked (the note says why), checked without
        // problems, and checked with problems. Testing integrityChecked first matters, because an
        // empty problem list alone would read as a database in order.
        if (!report.integrityChecked)
            text += QStringLiteral("Целостность: %1\n").arg(report.note);
        else if (report.problems.isEmpty())
            text += QStringLiteral("Целостность: в порядке\n");
        else
            text += QStringLiteral("Целостность: найдены ошибки:\n  ") +
                    visibleOnTerminal(report.problems.join(QStringLiteral("\n  ")), true) + u'\n';
        return text.toUtf8();
    }
};

} // namespace

DbOptions parseDbOptions(const QString &program, const QStringList &rest, QString &help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Обслуживание базы данных, которую называет lintavo.ini ([Database]): файла data.db или "
        "базы PostgreSQL.\n\nПодкоманды:\n  init        создать таблицы, индексы и словарь "
        "тегов (повторный запуск ничего не меняет)\n  copy ФАЙЛ   перенести все коды из "
        "файла data.db; коды, которые уже есть, пропускаются\n  check       вид и версия базы, "
        "число кодов и строк, проверка целостности\n\nКод возврата: 0 — выполнено, 1 — "
        "проверка нашла ошибки, 2 — ошибка."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("db"), QStringLiteral("Команда базы данных."));
    parser.addPositionalArgument(QStringLiteral("подкоманда"),
                                 QStringLiteral("init, copy ФАЙЛ или check."),
                                 QStringLiteral("init | copy ФАЙЛ | check"));
    DbOptions options;
    // When help was asked for, the options returned are just the defaults, with Check as the verb.
    // The caller has to look at help before it runs anything with them.
    if (parseOrHelp(parser, helpOption, program, rest, help))
        return options;
    const QStringList words = parser.positionalArguments().mid(1);
    // value() gives an empty string for a word that is not there, so a bare "db" reaches the "no
    // subcommand" message instead of reading past the end of the list.
    const QString verb = words.value(0);
    // The number of words is part of each match. "init x" falls through to the last branch, which
    // repeats the words, while "copy" with no file or with two gets its own message asking for
    // exactly one.
    if (verb == u"init" && words.size() == 1)
        options.verb = DbOptions::Verb::Init;
    else if (verb == u"check" && words.size() == 1)
        options.verb = DbOptions::Verb::Check;
    else if (verb == u"copy" && words.size() == 2)
        options.verb = DbOptions::Verb::Copy;
    else if (verb == u"copy")
        throw UsageError(QStringLiteral("db copy: укажите один файл data.db"));
    else if (verb.isEmpty())
        throw UsageError(QStringLiteral("db: не указана подкоманда (init, copy или check)"));
    else
        throw UsageError(QStringLiteral("db: неизвестная подкоманда или лишние аргументы: %1")
                             .arg(words.join(u' ')));
    // For init and check there is no second word by now, so copyFile stays empty.
    options.copyFile = words.value(1);
    return options;
}

std::unique_ptr<Command> makeDbCommand(DbOptions options, QString dir)
{
    return std::make_unique<DatabaseCommand>(std::move(options), std::move(dir));
}

} // namespace lintavo
