/*
 * Reads the product codes out of pictures and either looks them up or lists what was read. All
 * pictures are decoded first, into two parallel forms: entries, one per code, for the lookup, and
 * symbols with errors, one per picture, for the listing. A picture that fails does not end the
 * run; its error travels with it to the output. The lookup path leaves the database, writing and
 * exit status to lookUpEntries.
 */
#include "cli/decode_command.h"

#include "cli/command_output.h"
#include "cli/usage.h"
#include "scan/image_decoder.h"

#include <QCommandLineParser>

#include <utility>

namespace lintavo {

namespace {

// Decoding happens in run, so the parser accepts names of pictures that do not exist and the
// failure shows up as that picture's result.
class DecodeCommand : public Command
{
public:
    DecodeCommand(DecodeOptions options, QString dir)
        : m_options(std::move(options)), m_dir(std::move(dir))
    {
    }

    int run(CommandStreams &io) override
    {
        std::vector<std::vector<ReadSymbol>> symbols;
        QStringList errors;
        std::vector<CodeResult> entries;
        // Used by the listing alone; the lookup derives its status from the results.
        bool allCoded = true;
        for (const QString &image : m_options.images) {
            std::vector<ReadSymbol> read;
            QString error;
            try {
                // If loading or reading throws, read stays empty and the picture goes on below as
                // one without codes, carrying the exception's message.
                read = readSymbols(loadPicture(image));
                if (productCodes(read).isEmpty())
                    error = QStringLiteral("на картинке нет кода товара");
            } catch (const Error &e) {
                error = e.message();
            }
            const QStringList codes = productCodes(read);
            allCoded = allCoded && !codes.isEmpty();
            // A picture with two codes gives two entries with the same image, and one without
            // codes gives a single entry with the error. Two such pictures make three entries, so
            // no picture is missing from the results.
            for (const QString &code : codes) {
                CodeResult entry;
                entry.code = code;
                entry.image = image;
                entries.push_back(entry);
            }
            if (codes.isEmpty()) {
                CodeResult entry;
                entry.image = image;
                entry.error = error;
                entries.push_back(entry);
            }
            // One element is added to both lists for each picture, even a failed one, so index i
            // means the same picture in images, symbols and errors.
            symbols.push_back(std::move(read));
            errors << error;
        }
        if (!m_options.noLookup) {
            // Hands over everything in one piece and returns false, so it is not called again
            // after entries has been moved from.
            const EntrySupply all = [&](std::vector<CodeResult> &piece) {
                piece = std::move(entries);
                return false;
            };
            return lookUpEntries(m_options.search, m_dir, all, true, io);
        }
        // What each picture holds, without looking anything up.
        const auto writer = makeResultWriter(m_options.search.format, ResultContent::Symbols);
        Output out(io.out);
        out.write(writer->header());
        for (qsizetype i = 0; i < m_options.images.size(); ++i)
            out.write(writer->format(
                PictureSymbols{m_options.images[i], std::move(symbols[size_t(i)]), errors[i]}));
        if (!out.finish(io.err))
            return 2;
        // Judges product codes only: a picture whose symbols were read but hold no product code
        // also gives 1.
        return allCoded ? 0 : 1;
    }

private:
    DecodeOptions m_options;
    QString m_dir;
};

} // namespace

DecodeOptions parseDecodeOptions(const QString &program, const QStringList &rest, QString &help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Читает штрих-коды на картинках (EAN-13, EAN-8, UPC, GS1 DataMatrix, QR с "
                       "GS1 Digital Link) и ищет найденные коды товаров, как команда lookup. "
                       "В каждом результате — имя файла картинки.\n\nКод возврата: 0 — на "
                       "всех картинках найдены коды и все коды найдены, 1 — нет, 3 — хотя бы "
                       "один код не удалось спросить, 2 — ошибка в командной строке или базы "
                       "данных; из нескольких — худший в порядке 2, 3, 1, 0."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    // Adds the shared options in its constructor, so it has to stand before parseOrHelp; its
    // read() is called after it.
    const SearchOptionParser search(parser);
    const QCommandLineOption noLookup(
        QStringLiteral("no-lookup"),
        QStringLiteral("Только вывести прочитанное (вид символа, текст, код товара), ничего не "
                       "искать."));
    parser.addOption(noLookup);
    parser.addPositionalArgument(QStringLiteral("decode"),
                                 QStringLiteral("Команда чтения картинок."));
    parser.addPositionalArgument(QStringLiteral("картинка"),
                                 QStringLiteral("Файлы картинок (PNG, JPEG, BMP, GIF...)."),
                                 QStringLiteral("картинка..."));
    DecodeOptions options;
    if (parseOrHelp(parser, helpOption, program, rest, help))
        return options;
    options.search = search.read();
    options.noLookup = parser.isSet(noLookup);
    // Removes the command word "decode" from the front; what remains are the pictures in the order
    // given.
    options.images = parser.positionalArguments().mid(1);
    if (options.images.isEmpty())
        throw UsageError(QStringLiteral("не указаны картинки"));
    return options;
}

std::unique_ptr<Command> makeDecodeCommand(DecodeOptions options, QString dir)
{
    return std::make_unique<DecodeCommand>(std::move(options), std::move(dir));
}

} // namespace lintavo
