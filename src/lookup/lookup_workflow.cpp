#include "lookup/lookup_workflow.h"

#include "db/lookup_database.h"
#include "lookup/gtin.h"
#include "lookup/lookup_view.h"
#include "lookup/prefix.h"
#include "settings/settings.h"
#include "sources/product_source.h"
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
                               RegistrySteps &registry, ProductSource *products)
    : m_db(db), m_settings(settings), m_registry(registry), m_products(products)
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

namespace {

void showConnectionFailure(LookupView &view)
{
    // "Ошибка" is the title a message box without one gets on Windows.
    view.showInformation(QStringLiteral("Ошибка"),
                         QStringLiteral("Не удаётся установить соединение с сервером."));
}

// The product source in place of the registry, which did not find the
// company (registryResult is its return code, or -1 when it failed): what
// the source finds is stored for both grids, with its attribution among the
// company lines (they make the code a stored one and put it in the history).
LookupOutcome askProductSource(ProductSource &source, LookupDatabase &db,
                               const ProxySettings &proxy, const QString &code, int registryResult,
                               LookupView &view)
{
    try {
        const ProductAnswer answer = source.lookup(code, proxy);
        if (!answer.found) {
            ShowNotFound(view, registryResult > 0 ? registryResult : -1, code);
            return LookupOutcome::NotFound;
        }
        if (db.ReplaceCode(code, answer.company + QList{answer.attribution}, answer.item) == 0) {
            qCWarning(lcLookup) << "the lines of" << code << "from" << source.name()
                                << "were not stored";
            return LookupOutcome::Failed;
        }
        view.codeFound(code);
        return LookupOutcome::FoundByProductSource;
    } catch (const ServiceBusy &e) {
        view.showInformation(QStringLiteral("Поиск.."), e.message());
        return LookupOutcome::ServiceBusy;
    } catch (const std::exception &e) {
        qCInfo(lcLookup) << source.name() << "lookup of" << code << "failed:" << e.what();
        showConnectionFailure(view);
        return LookupOutcome::Failed;
    }
}

// The product lines the registry did not have, from the product source. The
// registry's find stands whatever happens here, so a failure is only logged.
void addProductLines(ProductSource &source, LookupDatabase &db, const ProxySettings &proxy,
                     const QString &code)
{
    try {
        const ProductAnswer answer = source.lookup(code, proxy);
        if (answer.found)
            db.ReplaceLines(LineTable::Item, code, answer.item + QList{answer.attribution});
    } catch (const std::exception &e) {
        qCInfo(lcLookup) << source.name() << "product lookup of" << code << "failed:" << e.what();
    }
}

} // namespace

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
    QString code = cleanCode(text);

    m_running = true;
    ReportForm form;
    auto cleanUp = qScopeGuard([this, &view] {
        view.setFindCaption(QStringLiteral("Найти"));
        view.setFindEnabled(true);
        view.setBusyCursor(false);
        view.focusEntry();
        m_running = false;
    });

    int count = m_db.CountLines(code); // raises after the SQL error box
    if (count < 1) {
        // Typed as printed under the bars (a UPC-A's 12 digits), stored as a
        // reader gave it: the product's one form.
        const QString canonical = canonicalCode(code);
        if (canonical != code) {
            if (const int stored = m_db.CountLines(canonical); stored > 0) {
                code = canonical;
                count = stored;
            }
        }
    }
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
        ProductSource *products = m_products && m_products->enabled() ? m_products : nullptr;
        bool registryFailed = false;
        try {
            r = m_registry.LookupParty(code, form, view);
        } catch (const std::exception &e) {
            qCInfo(lcLookup) << "registry lookup of" << code << "failed:" << e.what();
            registryFailed = true;
            r = -1;
        }
        if (!registryFailed && r == 0) {
            outcome = LookupOutcome::Found;
            view.setFindCaption(QStringLiteral("Поиск.."));
            try {
                const bool productLines = m_registry.LookupItem(code, form, view);
                if (!productLines && products)
                    addProductLines(*products, m_db, m_settings.get().proxy(), code);
            } catch (const std::exception &e) {
                qCInfo(lcLookup) << "registry item lookup of" << code << "failed:" << e.what();
                showConnectionFailure(view);
                r = -1;
                outcome = LookupOutcome::Failed;
            }
        } else if (products) {
            outcome = askProductSource(*products, m_db, m_settings.get().proxy(), code, r, view);
        } else if (registryFailed) {
            showConnectionFailure(view);
            outcome = LookupOutcome::Failed;
        } else {
            outcome = LookupOutcome::NotFound;
            ShowNotFound(view, r, code);
        }
    }

    view.processPendingEvents();
    view.showResult(code);

    if (r == 0 && m_sendsReports) {
        view.setFindCaption(QStringLiteral("Поиск...."));
        m_registry.SendLookupReport(form);
    }
    return outcome;
}

} // namespace lintavo
