#include "lookup/lookup_workflow.h"

#include "db/lookup_database.h"
#include "gepir/report_form.h"
#include "lookup/lookup_view.h"
#include "lookup/prefix.h"
#include "settings/settings.h"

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

LookupWorkflow::LookupWorkflow(LookupDatabase &db, LookupView &view, const SettingsStore &settings,
                               RegistrySteps *registry)
    : m_db(db), m_view(view), m_settings(settings), m_registry(registry)
{
}

void LookupWorkflow::ShowNotFound(int r, const QString &code)
{
    const QString title = QStringLiteral("Поиск..");
    if (r == 1) {
        m_view.showInformation(title, QStringLiteral("Неверные или пропущенные символы кода"));
        return;
    }
    const QString country = CountryByPrefix(prefixOfCode(code));
    m_view.showInformation(title, QStringLiteral("Детальная информация по товару не найдена.\r\n"
                                                 "Страна происхождения - ") +
                                      country);
}

void LookupWorkflow::GTIN_BitBtnClick()
{
    // One lookup at a time. While a lookup runs, pending events are let
    // through without user input (the view queues it), so a second request
    // can only come from a timer or a message of the program; it is refused
    // here and nothing happens.
    if (m_running)
        return;
    const QString text = m_view.entryText();
    if (text.isEmpty())
        return;
    const QString code = cleanCode(text);

    m_running = true;
    ReportForm form;
    auto cleanUp = qScopeGuard([this] {
        m_view.setFindCaption(QStringLiteral("Найти"));
        m_view.setFindEnabled(true);
        m_view.setBusyCursor(false);
        m_view.focusEntry();
        m_running = false;
    });

    const int count = m_db.CountLines(code); // raises after the SQL error box
    m_view.setFindEnabled(false);
    m_view.setFindCaption(QStringLiteral("Поиск"));
    int r = -1;

    if (count < 1) {
        if (!m_settings.get().UseLan || !m_registry) {
            ShowNotFound(-1, code);
            return; // the previous lines stay on screen
        }
        form.add(QStringLiteral("id_gtin"), code);
        m_view.setBusyCursor(true);
        try {
            r = m_registry->LookupParty(code, form, m_view);
            if (r != 0) {
                ShowNotFound(r, code);
            } else {
                m_view.setFindCaption(QStringLiteral("Поиск.."));
                m_registry->LookupItem(code, form, m_view);
            }
        } catch (const std::exception &e) {
            qCInfo(lcLookup) << "registry lookup of" << code << "failed:" << e.what();
            // "Ошибка" is the title a message box without one gets on Windows.
            m_view.showInformation(QStringLiteral("Ошибка"),
                                   QStringLiteral("Не удаётся установить соединение с сервером."));
            r = -1;
        }
    }

    m_view.processPendingEvents();
    m_view.showResult(code);

    if (r == 0) {
        m_view.setFindCaption(QStringLiteral("Поиск...."));
        m_registry->SendLookupReport(form);
    }
}

} // namespace lintavo
