#pragma once

#include "about/about_form.h"
#include "app/main_form.h"
#include "app/message_boxes.h"
#include "core/app_core.h"
#include "fake_http_server.h"
#include "settings/option_dialog.h"
#include "test_support.h"

#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace lintavo::test {

// Records the program's message boxes as "icon|title|text".
struct Boxes
{
    Boxes()
    {
        message_boxes::setPresenter(
            [this](message_boxes::Icon icon, const QString &title, const QString &text) {
                shown << QStringLiteral("%1|%2|%3")
                             .arg(icon == message_boxes::Icon::Error ? QStringLiteral("error")
                                                                     : QStringLiteral("info"),
                                  title, text);
            });
    }
    ~Boxes() { message_boxes::setPresenter({}); }
    QStringList shown;
};

// Records the program's boxes by their texts; the first one is shown as a
// real, modal box when realFirst is set, for a scan to land in.
struct FirstBoxReal
{
    explicit FirstBoxReal(bool realFirst)
    {
        message_boxes::setPresenter(
            [this, realFirst](message_boxes::Icon, const QString &title, const QString &text) {
                shown << text;
                if (realFirst && shown.size() == 1) {
                    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
                    box.exec();
                }
            });
    }
    ~FirstBoxReal() { message_boxes::setPresenter({}); }
    QStringList shown;
};

// The grid's cells of one column, row by row.
inline QStringList column(QTableView *grid, int col)
{
    QStringList out;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        out << grid->model()->index(row, col).data().toString();
    return out;
}

// The program's windows over a fixture directory, put together as main()
// does: the core, the main window, its About window and options dialog.
struct Window
{
    explicit Window(const ExeDir &dir)
        : core(dir.path(), sink), form(core, std::make_unique<TAboutForm>(core.config()),
                                       std::make_unique<TOption>(core.settings())),
          about(form.findChild<TAboutForm *>()), option(form.findChild<TOption *>())
    {
        sink.setParent(&form);
    }
    // Shows the window; the About window of the first show is closed at once.
    void show()
    {
        if (!form.aboutClosed())
            QTimer::singleShot(0, about, [this] { about->reject(); });
        form.show();
        // The window asks for the focus itself; the settings come with it.
        QTRY_VERIFY_WITH_TIMEOUT(form.isActiveWindow(), 5000);
    }
    const Settings &settings() { return core.settings().get(); }

    MessageBoxSink sink;
    AppCore core;
    TmForm form;
    TAboutForm *about;
    TOption *option;
};

// lintavo.ini pointing the routers and the maker's service at a fake server;
// Open Food Facts too when openFoodFacts is set, else it is off.
inline void writeSystemConfig(const ExeDir &dir, const FakeHttpServer &server, int timeoutSec,
                              bool openFoodFacts = false)
{
    const QString off =
        openFoodFacts
            ? QStringLiteral("[OpenFoodFacts]\r\nEnabled=1\r\nUrl=%1\r\n"
                             "Contact=tests@lintavo.example\r\n")
                  .arg(server.url(QString()).toString())
            : QStringLiteral(
                  "[OpenFoodFacts]\r\nEnabled=0\r\n[OpenBeautyFacts]\r\nEnabled=0\r\n["
                  "OpenPetFoodFacts]\r\nEnabled=0\r\n[OpenProductsFacts]\r\nEnabled=0\r\n");
    writeFile(
        dir.file(QStringLiteral("lintavo.ini")),
        (QStringLiteral("[Gepir]\r\nRouterRussia=%1\r\nRouterOther=%2\r\n[Service]\r\nUrl=%3\r\n"
                        "[Network]\r\nConnectTimeout=%4\r\nTransferTimeout=%4\r\n")
             .arg(server.url(QStringLiteral("/GepirV3/router.asmx")).toString(),
                  server.url(QStringLiteral("/gepirv3s/router.asmx")).toString(),
                  server.url(QString()).toString())
             .arg(timeoutSec) +
         off)
            .toUtf8());
}

} // namespace lintavo::test
