#include "about/about_form.h"
#include "app/main_form.h"
#include "app/message_boxes.h"
#include "app/scanner_input.h"
#include "core/app_core.h"
#include "platform/executable_dir.h"
#include "platform/font_configuration.h"
#include "platform/single_instance.h"
#include "platform/wayland_session.h"
#include "settings/option_dialog.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

using namespace lintavo;

namespace {

// The program's run, from the single-instance check to the main window's
// close; every object of the run is gone when it returns.
int run(QApplication &app, std::future<TAboutForm::Pictures> &pictures, std::future<void> &fonts)
{
    QApplication::setApplicationName(QStringLiteral("lintavo"));
    // The program lives on while its window is hidden in the tray; it ends
    // when the main window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString windowClass = QStringLiteral("TmForm");
    SingleInstance instance;
    if (!instance.tryAcquire()) {
        // Another copy runs in this session: bring it back and end quietly.
        InstanceChannel::sendRestore(windowClass, kAppTitle, launchActivationToken());
        return 0;
    }

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // The database before any window: one that cannot be opened shows its
    // box and nothing else.
    MessageBoxSink boxes;
    AppCore core(executableDirectory(), boxes);
    if (!core.openDatabase())
        return 0;

    // A scanner's keys are watched from the first window on: a scan made
    // while the About window is up closes it and is looked up once the main
    // window has read the settings.
    ScannerInput scanner;

    // The About window comes first and alone.
    fonts.get();
    auto about = std::make_unique<TAboutForm>(core.config(), pictures.get());

    // Everything the About window does not need is made once it closes: the
    // main window (history, tags, the newest code's lines, the tray) and the
    // options dialog.
    std::unique_ptr<TmForm> mForm;
    QPointer<TAboutForm> aboutWindow = about.get();
    auto makeTheRest = [&] {
        auto option = std::make_unique<TOption>(core.settings());
        mForm = std::make_unique<TmForm>(core, std::move(about), std::move(option), &scanner);
        boxes.setParent(mForm.get());
        mForm->setAboutAlreadyClosed();
        QObject::connect(mForm.get(), &TmForm::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        mForm->show();
    };
    QObject::connect(about.get(), &TAboutForm::closed, &app, makeTheRest,
                     Qt::ConnectionType(Qt::SingleShotConnection | Qt::QueuedConnection));
    about->show();

    // Later starts are heard from the next turn of the event loop on: they
    // bring the main window back, or the About window while it is the only
    // one.
    InstanceChannel channel(windowClass, kAppTitle);
    QObject::connect(&channel, &InstanceChannel::messageReceived, &app,
                     [&](int message, const QString &activationToken) {
                         if (message != InstanceChannel::kRestoreMessage)
                             return;
                         useActivationToken(activationToken);
                         if (mForm) {
                             mForm->RestoreFromTray();
                         } else if (aboutWindow) {
                             aboutWindow->raise();
                             aboutWindow->activateWindow();
                         }
                     });
    QTimer::singleShot(0, &channel, [&channel] { channel.listen(); });
    const int code = app.exec();
    // The main window goes before the core it works on.
    mForm.reset();
    return code;
}

const char kHelp[] =
    "Использование: lintavo [--help | --version]\n"
    "\n"
    "Lintavo 2.0 — расшифровка штрих-кодов товаров (EAN-13 и другие GTIN):\n"
    "предприятие-владелец кода, товар и страна происхождения по префиксу GS1.\n"
    "Код вводится в поле «Штрих-код:» или сканируется сканером штрих-кодов.\n"
    "\n"
    "  --help     показать эту справку и выйти\n"
    "  --version  показать версию и выйти\n"
    "\n"
    "Работает одна копия программы на сеанс: повторный запуск возвращает на экран\n"
    "уже запущенную. Параметры Qt (-platform, -display и другие) действуют как обычно.\n"
    "Поиск кодов из командной строки и импорт каталога: lintavo-cli --help.\n";

// --help and --version are answered before anything else: no display, no
// lock, no running copy is touched. Every other argument is Qt's or ignored.
bool answeredOption(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const bool help = std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
        const bool version = std::strcmp(arg, "--version") == 0;
        if (help || version) {
            std::fputs(help ? kHelp : "Lintavo 2.0\n", stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (answeredOption(argc, argv))
        return 0;
    // The first text's greatest cost, the fonts, is paid on other threads:
    // the system's font configuration is read while the toolkit connects to
    // the display, then the toolkit's font database filled (and the About
    // window's pictures decoded) while the program checks for another copy
    // and opens its database.
    std::future<void> fontConfiguration = std::async(std::launch::async, &loadFontConfiguration);
    QApplication app(argc, argv);
    std::future<void> fonts = std::async(std::launch::async, [&fontConfiguration] {
        fontConfiguration.wait();
        loadFontDatabase();
    });
    std::future<TAboutForm::Pictures> pictures =
        std::async(std::launch::async, &TAboutForm::pictures);
    const int code = run(app, pictures, fonts);
    // Everything of the program is written and closed. Destroying the
    // application object would wait for Qt's host-name look-ups still under
    // way (an unreachable proxy or service), which cannot be broken off: a
    // closed program must end now, whatever the network does.
    std::fflush(nullptr);
    std::_Exit(code);
}
