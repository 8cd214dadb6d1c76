#include "about/about_form.h"
#include "app/main_form.h"
#include "app/message_boxes.h"
#include "core/app_core.h"
#include "platform/executable_dir.h"
#include "platform/single_instance.h"
#include "settings/option_dialog.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

using namespace lintavo;

namespace {

// Runs then on the event loop's turn after the window's first exposure (its
// content is on the screen by then), or after a short while for a window
// that is never exposed.
void whenExposed(QWindow *window, const std::function<void()> &then)
{
    class Watcher : public QObject
    {
    public:
        Watcher(QWindow *window, std::function<void()> then)
            : QObject(QCoreApplication::instance()), m_window(window), m_then(std::move(then))
        {
            window->installEventFilter(this);
            QTimer::singleShot(500, this, [this] { fire(); });
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
                QTimer::singleShot(0, this, [this] { fire(); });
            return false;
        }

    private:
        void fire()
        {
            if (std::exchange(m_fired, true))
                return;
            if (m_window)
                m_window->removeEventFilter(this);
            // The work runs event loops of its own, in which this object may
            // go: nothing of it is touched after.
            const std::function<void()> then = std::move(m_then);
            deleteLater();
            then();
        }
        QPointer<QWindow> m_window;
        std::function<void()> m_then;
        bool m_fired = false;
    };
    new Watcher(window, then); // owned by the application, gone once fired
}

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

    // The database before any window: one that cannot be opened shows its
    // box and nothing else.
    MessageBoxSink boxes;
    AppCore core(executableDirectory(), boxes);
    if (!core.openDatabase())
        return 0;

    // The About window comes first and alone. It is modal to the main window
    // once that exists; until then there is nothing for it to block.
    auto about = std::make_unique<TAboutForm>(core.config());
    about->setWindowModality(Qt::NonModal);
    bool aboutGone = false;
    QObject::connect(about.get(), &TAboutForm::closed, about.get(), [&] { aboutGone = true; });

    // Everything the About window does not need is made once it is on the
    // screen: the main window (history, tags, the newest code's lines, the
    // tray), the options dialog and the channel of later starts.
    std::unique_ptr<TmForm> mForm;
    std::unique_ptr<InstanceChannel> channel;
    auto makeTheRest = [&] {
        if (mForm)
            return;
        auto option = std::make_unique<TOption>(core.settings());
        mForm = std::make_unique<TmForm>(core, std::move(about), std::move(option));
        boxes.setParent(mForm.get());
        if (aboutGone)
            mForm->setAboutAlreadyClosed();
        channel = std::make_unique<InstanceChannel>(windowClass, kAppTitle);
        QObject::connect(channel.get(), &InstanceChannel::messageReceived, mForm.get(),
                         [&](int message) {
                             if (message == InstanceChannel::kRestoreMessage)
                                 mForm->RestoreFromTray();
                         });
        channel->listen();
        QObject::connect(mForm.get(), &TmForm::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // Returns once the About window is closed and the main window shown.
        mForm->show();
    };
    about->show();
    whenExposed(about->windowHandle(), makeTheRest);
    const int code = app.exec();
    // The main window goes before the core it works on.
    channel.reset();
    mForm.reset();
    return code;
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
