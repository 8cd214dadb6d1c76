#include "lookup/lookup_workflow.h"

#include "db/lookup_database.h"
#include "lookup/lookup_view.h"
#include "lookup/prefix.h"
#include "settings/settings.h"
#include "webservice/report_form.h"

#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcLookup, "lintavo.lookup", QtWarningMsg)

namespace lintavo {

QString cleanCode(const QString &text)
{
    QString code = text;
    for (QChar &c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            c = QLatin1Char('0');
    }
    return code;
}

LookupWorkflow::LookupWorkflow(LookupDatabase &db, const SettingsModel &settings,
                               RegistrySteps &registry)
    : m_db(db), m_settings(settings), m_registry(registry)
{
}

void ShowNotFound(LookupView &view, int r, const QString &code)
{
    const QString title = QStringLiteral("Поиск..");
    if (r == 1) {
        view.showInformation(title, QStringLiteral("Неверные или пропущенные символы кода"));
        return;
    }
    const QString country = CountryByPrefix(prefixOfCode(code));
    view.showInformation(title, QStringLiteral("Детальная информация по товару не найдена.\r\n"
                                               "Страна происхождения - ") +
                                    country);
}

LookupOutcome LookupWorkflow::run(LookupView &view)
{
    // One lookup at a time. While a lookup runs, pending events are let
    // through without user input (the view queues it), so a second request
    // can only come from a timer or a message of the program; it is refused
    // here and nothing happens.
    if (m_running)
        return LookupOutcome::Busy;
    const QString text = view.entryText();
    if (text.isEmpty())
        return LookupOutcome::Empty;
    const QString code = cleanCode(text);

    m_running = true;
    ReportForm form;
    auto cleanUp = qScopeGuard([this, &view] {
        view.setFindCaption(QStringLiteral("Найти"));
        view.setFindEnabled(true);
        view.setBusyCursor(false);
        view.focusEntry();
        m_running = false;
    });

    const int count = m_db.CountLines(code); // raises after the SQL error box
    view.setFindEnabled(false);
    view.setFindCaption(QStringLiteral("Поиск"));
    // The registry's outcome: -1 when it was not asked or failed.
    int r = -1;
    LookupOutcome outcome = LookupOutcome::Stored;

    if (count < 1) {
        if (!m_settings.get().UseLan) {
            ShowNotFound(view, -1, code);
            return LookupOutcome::NotSearched; // the previous lines stay on screen
        }
        form.add(QStringLiteral("id_gtin"), code);
        view.setBusyCursor(true);
        try {
            r = m_registry.LookupParty(code, form, view);
            if (r != 0) {
                outcome = LookupOutcome::NotFound;
                ShowNotFound(view, r, code);
            } else {
                outcome = LookupOutcome::Found;
                view.setFindCaption(QStringLiteral("Поиск.."));
                m_registry.LookupItem(code, form, view);
            }
        } catch (const std::exception &e) {
            qCInfo(lcLookup) << "registry lookup of" << code << "failed:" << e.what();
            // "Ошибка" is the title a message box without one gets on Windows.
            view.showInformation(QStringLiteral("Ошибка"),
                                 QStringLiteral("Не удаётся установить соединение с сервером."));
            r = -1;
            outcome = LookupOutcome::Failed;
        }
    }

    view.processPendingEvents();
    view.showResult(code);

    if (r == 0) {
        view.setFindCaption(QStringLiteral("Поиск...."));
        m_registry.SendLookupReport(form);
    }
    return outcome;
}

} // namespace lintavo
