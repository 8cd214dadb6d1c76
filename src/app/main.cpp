#include "about/about_form.h"
#include "app/main_form.h"
#include "app/message_boxes.h"
#include "core/app_core.h"
#include "platform/executable_dir.h"
#include "platform/single_instance.h"
#include "settings/option_dialog.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

using namespace lintavo;

namespace {

// The program's run, from the single-instance check to the main window's
// close; every object of the run is gone when it returns.
int run(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("lintavo"));
    // The program lives on while its window is hidden in the tray; it ends
    // when the main window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString windowClass = QStringLiteral("TmForm");
    SingleInstance instance;
    if (!instance.tryAcquire()) {
        // Another copy runs in this session: bring it back and end quietly.
        InstanceChannel::send(windowClass, kAppTitle, InstanceChannel::kRestoreMessage);
        return 0;
    }

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // The core first; the main window takes over the About window and the
    // options dialog made for it (neither shows anything until asked).
    MessageBoxSink boxes;
    AppCore core(executableDirectory(), boxes);
    auto aboutForm = std::make_unique<TAboutForm>(core.config());
    auto option = std::make_unique<TOption>(core.settings());
    auto mForm = std::make_unique<TmForm>(core, std::move(aboutForm), std::move(option));
    boxes.setParent(mForm.get());

    if (!mForm->databaseOpen())
        return 0;

    InstanceChannel channel(windowClass, kAppTitle);
    QObject::connect(&channel, &InstanceChannel::messageReceived, mForm.get(), [&](int message) {
        if (message == InstanceChannel::kRestoreMessage)
            mForm->RestoreFromTray();
    });
    channel.listen();

    QObject::connect(mForm.get(), &TmForm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mForm->show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int code = run(app);
    // Everything of the program is written and closed. Destroying the
    // application object would wait for Qt's host-name look-ups still under
    // way (an unreachable proxy or service), which cannot be broken off: a
    // closed program must end now, whatever the network does.
    std::fflush(nullptr);
    std::_Exit(code);
}
