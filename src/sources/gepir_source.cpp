/*
 * Asks the GS1 registry about a code in two separate requests, each parsed from an XML document
 * into lines. The party request comes first and, where the registry knows the code, sets
 * productFollows, which makes the caller come back for the product only. An exception from either
 * request or its parsing becomes a Failed answer with a reason. The proxy is taken from the
 * settings at each request, while the registry's own configuration is read once, at construction.
 */
#include "sources/gepir_source.h"

#include "gepir/answer_mapping.h"
#include "gepir/gepir_call.h"
#include "settings/settings.h"

#include <QDomDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGepir, "lintavo.gepir", QtWarningMsg)

namespace lintavo {

// config, settings and tags are held by reference, so all three must outlive this source.
GepirSource::GepirSource(const SystemConfig &config, const SettingsModel &settings,
                         const TagDictionary &tags)
    : m_config(config), m_registry(GepirConfig::read(config)), m_settings(settings), m_tags(tags)
{
}

SourceAnswer GepirSource::ask(const QString &code, Wanted wanted, LookupProgress &progress)
{
    return wanted == Wanted::Everything ? askParty(code, progress) : askItem(code, progress);
}

SourceAnswer GepirSource::askParty(const QString &code, LookupProgress &progress)
{
    SourceAnswer answer;
    try {
        QDomDocument document;
        CallGepir(QStringLiteral("GetPartyByGTIN"), document, code, m_config, m_registry,
                  m_settings.get().proxy(), [&progress] { return progress.stopped(); });
        progress.requestReturned(QStringLiteral("Поиск."));
        // A return code "0" read: the code joins the history even when the
        // rest of the answer cannot be read.
        const RegistryAnswer party =
            parsePartyAnswer(document, m_tags, [&] { progress.codeFound(code); });
        // Copied before the return code is tested: an answer with a non-zero code still carries
        // these lines and report fields, while its status stays NotFound.
        answer.reportFields = party.reportFields;
        answer.company = party.lines;
        if (party.returnCode != 0) {
            if (party.returnCode == 1)
                answer.message = QStringLiteral("Неверные или пропущенные символы кода");
            return answer;
        }
        // Known: its company lines are stored before the item request.
        answer.status = SourceAnswer::Status::Found;
        answer.knowsCode = true;
        answer.productFollows = true;
        answer.reported = true;
    } catch (const std::exception &e) {
        qCInfo(lcGepir) << "party lookup of" << code << "failed:" << e.what();
        // Drops whatever was filled in before the exception, so knowsCode and productFollows are
        // false again and no item step follows, even if codeFound() has already been called.
        answer = SourceAnswer();
        answer.status = SourceAnswer::Status::Failed;
        answer.message = connectionFailureMessage();
        answer.unreachable = unreachableReason(e);
        return answer;
    }
    progress.stepStarted(QStringLiteral("Поиск.."));
    return answer;
}

SourceAnswer GepirSource::askItem(const QString &code, LookupProgress &progress)
{
    SourceAnswer answer;
    try {
        QDomDocument document;
        CallGepir(QStringLiteral("GetItemByGTIN"), document, code, m_config, m_registry,
                  m_settings.get().proxy(), [&progress] { return progress.stopped(); });
        progress.requestReturned(QStringLiteral("Поиск..."));
        const RegistryAnswer item = parseItemAnswer(document);
        answer.reportFields = item.reportFields;
        answer.item = item.lines;
        answer.status = SourceAnswer::Status::Found;
    } catch (const std::exception &e) {
        qCInfo(lcGepir) << "item lookup of" << code << "failed:" << e.what();
        answer.status = SourceAnswer::Status::Failed;
        answer.message = connectionFailureMessage();
        answer.unreachable = unreachableReason(e);
    }
    return answer;
}

} // namespace lintavo
