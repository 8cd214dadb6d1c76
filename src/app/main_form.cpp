#include "app/main_form.h"

#include "about/about_form.h"
#include "about/picture_file.h"
#include "app/code_entry.h"
#include "app/media_loader.h"
#include "app/message_boxes.h"
#include "app/news_banner.h"
#include "app/result_view.h"
#include "app/scanner_input.h"
#include "app/tray_icon.h"
#include "app/window_keeper.h"
#include "core/app_core.h"
#include "db/database_error.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/key_state.h"
#include "settings/option_dialog.h"
#include "webservice/news_worker.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTimer>

// The pictures are compiled into this static library.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace lintavo {

namespace {

constexpr int kDesignWidth = 620;
constexpr int kDesignHeight = 473;

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const char *picture)
{
    auto *button = new QPushButton(
        QIcon(readPicture(QStringLiteral(":/app/%1.png").arg(QString::fromLatin1(picture)), "PNG")),
        text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Takes over a window made before its owner: it becomes the owner's child
// (and stays a window of its own).
template <class Window> Window &adopt(std::unique_ptr<Window> window, QWidget *owner)
{
    window->setParent(owner, window->windowFlags());
    return *window.release();
}

} // namespace

TmForm::TmForm(AppCore &core, std::unique_ptr<TAboutForm> about, std::unique_ptr<TOption> option,
               ScannerInput *scanner, QWidget *parent)
    : QWidget(parent), m_core(core), m_about(adopt(std::move(about), this)),
      m_option(adopt(std::move(option), this)),
      m_scanner(scanner ? scanner : new ScannerInput(this))
{
    initAppResources();
    setWindowIcon(QIcon(readPicture(QStringLiteral(":/app/lintavo.png"), "PNG")));
    setObjectName(QStringLiteral("mForm"));
    setWindowTitle(kAppTitle);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    resize(kDesignWidth, kDesignHeight);

    m_banner = new NewsBanner(this);
    m_results = new ResultView(this, core);
    m_entry = new CodeEntry(this);
    m_findButton = makeButton(this, "GTIN_BitBtn", QStringLiteral("Найти"), "button_find");
    m_optionButton = makeButton(this, "btnOption", QStringLiteral("Настройки"), "button_options");
    m_aboutButton = makeButton(this, "btnAbout", QStringLiteral("О программе"), "button_about");
    m_keeper = new WindowKeeper(this, [this] { return m_activated; });

    setTabOrder(m_results->dataGrid(), m_results->itemGrid());
    setTabOrder(m_results->itemGrid(), m_entry->field());
    setTabOrder(m_entry->field(), m_findButton);
    setTabOrder(m_findButton, m_optionButton);
    setTabOrder(m_optionButton, m_aboutButton);

    connectParts();

    layoutControls();
    m_results->placeSplitter();
    FormCreate();
}

void TmForm::connectParts()
{
    connect(m_findButton, &QPushButton::clicked, this, &TmForm::GTIN_BitBtnClick);
    connect(m_optionButton, &QPushButton::clicked, this, &TmForm::btnOptionClick);
    connect(m_aboutButton, &QPushButton::clicked, this, &TmForm::btnAboutClick);
    connect(m_entry, &CodeEntry::lookUpRequested, this, &TmForm::GTIN_BitBtnClick);
    connect(m_entry, &CodeEntry::entryChosen, this, &TmForm::GTIN_ComboBoxSelect);
    connect(m_entry, &CodeEntry::message, this, &TmForm::showInformation);
    connect(m_entry, &CodeEntry::cameraRequested, this, &TmForm::scanWithCamera);
    connect(m_banner, &NewsBanner::tick, this,
            [this] { message_boxes::guarded(this, [this] { Timer1Timer(); }); });
    connect(m_banner, &NewsBanner::clicked, this,
            [this] { message_boxes::guarded(this, [this] { Panel1Click(); }); });

    TrayIcon *tray = m_keeper->trayIcon();
    connect(tray, &TrayIcon::restoreRequested, this, &TmForm::RestoreFromTray);
    connect(tray, &TrayIcon::toggleRequested, this, &TmForm::ToggleTray);
    connect(tray, &TrayIcon::aboutRequested, this, &TmForm::btnAboutClick);
    connect(tray, &TrayIcon::exitRequested, this, [this] { close(); });
    connect(tray, &TrayIcon::scanRequested, this, &TmForm::scanWithCamera);
    connect(&m_about, &TAboutForm::closed, this, [this] {
        m_aboutClosed = true;
        takeScanSoon();
    });
    // Where nothing gives the window the focus, the run's settings, news
    // and update check come all the same.
    connect(m_keeper, &WindowKeeper::activationOverdue, this, &TmForm::firstActivation);
    connect(&m_core.settings(), &SettingsModel::changed, m_keeper,
            &WindowKeeper::applyTraySettings);

    m_scanner->setCodeField(m_entry->field());
    connect(m_scanner, &ScannerInput::scanReady, this, &TmForm::takeScan);
    // A scan kept waiting by a window of the program (a box, the camera)
    // is looked at again until that window has gone.
    m_scanRetry = new QTimer(this);
    m_scanRetry->setInterval(200);
    connect(m_scanRetry, &QTimer::timeout, this, &TmForm::takeScan);
}

TmForm::~TmForm()
{
    // Closing the window below moves the focus out of the code field, which
    // would report a choice to this window while it is half gone.
    m_entry->field()->blockSignals(true);
    m_scanner->setCodeField(nullptr);
    if (m_backgroundThread && !finishBackgroundThread(2000)) {
        // A worker that does not end in time is left to the process's exit
        // rather than blocking it.
        (void)m_backgroundThread.release();
    }
}

bool TmForm::finishBackgroundThread(int timeoutMs)
{
    if (!m_backgroundThread)
        return true;
    m_backgroundThread->stop();
    return m_backgroundThread->wait(timeoutMs);
}

void TmForm::FormCreate()
{
    m_aboutClosed = false;
    // The program opens the database before its first window.
    m_databaseOpen = m_core.database().isOpen() || m_core.openDatabase();
    if (!m_databaseOpen)
        return;
    m_entry->addHistory(m_core.loadHistory());
    // Without a readable tag dictionary the program runs on, but the rest of
    // the start-up sequence (the newest code's display) is skipped.
    if (!m_core.loadTags())
        return;
    if (m_entry->count() > 0) {
        m_entry->selectFirst();
        ShowResult(m_entry->itemText(0));
    }
}

void TmForm::layoutControls()
{
    const int dx = width() - kDesignWidth;
    const int dy = height() - kDesignHeight;
    m_banner->place(width());
    m_results->place(QRect(8, 47, 604 + dx, 387 + dy));
    m_entry->place(dy);
    m_findButton->setGeometry(246, 440 + dy, 120, 29);
    m_optionButton->setGeometry(396 + dx, 440 + dy, 105, 29);
    m_aboutButton->setGeometry(507 + dx, 440 + dy, 105, 29);
}

void TmForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// --- the lifecycle -------------------------------------------------------

void TmForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_keeper->updateMinimumSize();
    message_boxes::guarded(this, [this] { FormShow(); });
}

void TmForm::FormShow()
{
    const bool firstShow = !m_aboutClosed;
    if (firstShow) {
        ReadLayout();
        m_keeper->restorePlacement(m_core.optionIniPath());
        // The program shows the About window before it makes this one.
        if (m_aboutGoneEarly)
            m_aboutClosed = true;
        else
            m_about.exec();
    }
    if (m_about.isVisible())
        m_about.reject();
    m_keeper->shown(firstShow);
    m_entry->field()->setFocus();
}

bool TmForm::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The settings are read once per run, when the window first becomes the
    // program's active window; later activations change nothing.
    if (event->type() == QEvent::WindowActivate)
        firstActivation();
    return handled;
}

void TmForm::firstActivation()
{
    if (m_activated)
        return;
    m_activated = true;
    message_boxes::guarded(this, [this] { FormActivate(); });
    takeScanSoon();
}

void TmForm::FormActivate()
{
    m_core.loadSettings(); // the tray settings follow through the change signal
    m_backgroundThread = m_core.createBackgroundThread();
    connect(m_backgroundThread.get(), &TGetThread::newsArrived, this, &TmForm::onNewsArrived,
            Qt::QueuedConnection);
    connect(m_backgroundThread.get(), &TGetThread::updateOffered, this, &TmForm::onUpdateOffered,
            Qt::QueuedConnection);
    m_backgroundThread->start();
    LoadNews({});
    Timer1Timer();
}

void TmForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TmForm::FormHide()
{
    m_keeper->hidden(m_closing);
}

void TmForm::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    FormClose();
    m_keeper->setTrayIconVisible(false);
    QWidget::closeEvent(event);
    emit closed();
}

void TmForm::FormClose()
{
    // Nothing may stop the program from closing: the first failing step ends
    // the sequence silently and what was not written stays as it was.
    try {
        if (m_backgroundThread && m_backgroundThread->isRunning() &&
            !m_backgroundThread->stopRequested()) {
            // The worker's pending hand-overs are dropped, not run; its
            // request under way is broken off. Nobody waits for it here.
            m_backgroundThread->stop();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        m_keeper->savePlacement(m_core.optionIniPath());
        WriteLayout();
        if (m_activated)
            m_core.saveSettings();
    } catch (...) {
    }
}

void TmForm::ReadLayout()
{
    m_results->readLayout(IniFile(m_core.optionIniPath()));
}

void TmForm::WriteLayout()
{
    IniFile ini(m_core.optionIniPath());
    m_results->writeLayout(ini);
}

int TmForm::itemGridHeight() const
{
    return m_results->itemGridHeight();
}

void TmForm::setItemGridHeight(int height)
{
    m_results->setItemGridHeight(height);
}

// --- the news banner --------------------------------------------------------

void TmForm::LoadNews(const QStringList &lines)
{
    m_banner->load(lines, m_core.newsPath());
}

void TmForm::Timer1Timer()
{
    m_banner->rotate();
}

void TmForm::Panel1Click()
{
    m_banner->openLink();
}

const QList<nMessage> &TmForm::news() const
{
    return m_banner->news();
}

void TmForm::onNewsArrived(const QStringList &lines, quint64 ticket)
{
    if (!m_backgroundThread || m_backgroundThread->stopRequested())
        return; // dropped: the window is closing
    bool ok = true;
    try {
        LoadNews(lines);
    } catch (const std::exception &) {
        ok = false;
    }
    m_backgroundThread->complete(ticket, ok);
}

void TmForm::onUpdateOffered(const QByteArray &versionBody, quint64 ticket)
{
    if (!m_backgroundThread || m_backgroundThread->stopRequested())
        return;
    const bool yes =
        message_boxes::ask(this, QStringLiteral("Новая версия"), news::updateQuestion(versionBody));
    if (yes)
        QDesktopServices::openUrl(QUrl(m_core.config().serviceUrl + QStringLiteral("/ean")));
    if (m_backgroundThread)
        m_backgroundThread->complete(ticket, true);
    takeScanSoon();
}

// --- buttons ---------------------------------------------------------------

void TmForm::btnAboutClick()
{
    message_boxes::guarded(this, [this] {
        m_about.exec();
        if (isVisible())
            m_entry->field()->setFocus();
    });
    takeScanSoon();
}

void TmForm::btnOptionClick()
{
    message_boxes::guarded(this, [this] {
        m_option.exec();
        m_entry->field()->setFocus();
    });
    takeScanSoon();
}

void TmForm::GTIN_BitBtnClick()
{
    message_boxes::guarded(this, [this] { lookUp(); });
}

void TmForm::lookUp()
{
    LookupSession &session = m_core.session();
    // A lookup that starts while one runs (from a message let through
    // during a request) is refused, and so is an empty field.
    const QString text = m_entry->text();
    if (m_lookingUp || session.isRunning() || text.isEmpty())
        return;
    m_lookingUp = true;
    auto cleanUp = qScopeGuard([this] {
        m_lookingUp = false;
        setFindCaption(QStringLiteral("Найти"));
        setFindEnabled(true);
        setBusyCursor(false);
        m_entry->focus();
        // A scan that came while this lookup ran is looked up next.
        takeScanSoon();
    });
    const LookupResult result = session.run(text, *this, Entry::Field);
    // Typed in another form (a UPC-A as printed): the field shows the one
    // that was looked up.
    if (!result.code.isEmpty() && result.code != text)
        m_entry->setText(result.code);
    if (result.outcome == LookupOutcome::Unreadable) {
        // The count failed: its statement's box, then the failure itself.
        message_boxes::showError(this, *result.error);
        throw Error(result.error->message());
    }
    if (result.error)
        message_boxes::showError(this, *result.error);
    // A code without lines of its own leaves nothing of another on screen.
    if (result.clear)
        m_results->clear();
    if (!result.message.isEmpty()) {
        // Keys that came during the lookup are read now: once its box is up
        // they would go to a window the box blocks, and be lost. A scan
        // among them waits for this lookup, and closes its box.
        QCoreApplication::processEvents();
        if (m_closing)
            return;
        showInformation(result.title, result.message);
    }
    if (!result.show)
        return;
    processPendingEvents();
    if (result.lines)
        m_results->show(result.code, AppCore::displayed(result.code, *result.lines));
    else
        m_results->clear(); // the lines could not be read: their box was shown
    if (result.viewedError)
        message_boxes::showError(this, *result.viewedError);
    if (result.report) {
        setFindCaption(QStringLiteral("Поиск...."));
        session.sendReport(*result.report);
    }
}

void TmForm::takeScanSoon()
{
    if (m_scanner->hasScan())
        QTimer::singleShot(0, this, &TmForm::takeScan);
}

void TmForm::takeScan()
{
    // The scan waits for the lookup under way, a modal window of the
    // program, and the first activation (which reads the settings).
    if (!m_scanner->hasScan()) {
        m_scanRetry->stop();
        return;
    }
    if (m_lookingUp || m_closing || QApplication::activeModalWidget() || !m_activated) {
        // A box up over the window is the scan's to close (the options
        // dialog and the camera's window are not).
        if (QWidget *modal = QApplication::activeModalWidget())
            closeForScan(modal);
        if (!m_closing)
            m_scanRetry->start();
        return;
    }
    m_scanRetry->stop();
    if (!isVisible() || inTray())
        RestoreFromTray();
    const std::optional<ScannerInput::Scan> scan = m_scanner->takeScan();
    m_entry->setText(scan->code);
    m_entry->focus();
    if (scan->enter)
        GTIN_BitBtnClick();
}

// --- the code entry field --------------------------------------------------

void TmForm::scanWithCamera()
{
    message_boxes::guarded(this, [this] {
        if (inTray())
            RestoreFromTray();
        QString error;
        MediaFunctions *functions = media::functions(&error);
        bool cameraFound = false;
        const QString code = functions ? functions->scanWithCamera(this, cameraFound) : QString();
        if (!cameraFound) {
            showInformation(QStringLiteral("Поиск.."), QStringLiteral("Камера не найдена."));
            return;
        }
        if (code.isEmpty())
            return;
        m_entry->setText(code);
        GTIN_BitBtnClick();
    });
}

void TmForm::UpdateDigitHint()
{
    m_entry->updateDigitHint();
}

void TmForm::GTIN_ComboBoxSelect(int index)
{
    message_boxes::guarded(this, [this, index] {
        ShowResult(m_entry->itemText(index));
        UpdateDigitHint();
    });
}

// --- the result display ----------------------------------------------------

ProductPictureWindow *TmForm::pictureWindow() const
{
    return m_results->pictureWindow();
}

void TmForm::ShowResult(const QString &code)
{
    std::optional<DatabaseError> viewedError;
    try {
        m_results->show(code, m_core.displayCode(code, viewedError));
    } catch (const DatabaseError &e) {
        // Nothing of another code stays under this one.
        m_results->clear();
        message_boxes::showError(this, e);
        return;
    }
    // A date that cannot be stamped leaves the lines on screen: its box.
    if (viewedError)
        message_boxes::showError(this, *viewedError);
}

// --- what the lookup shows while it runs ------------------------------------

void TmForm::setFindCaption(const QString &caption)
{
    m_findButton->setText(caption);
}

void TmForm::setFindEnabled(bool enabled)
{
    m_findButton->setEnabled(enabled);
}

void TmForm::setBusyCursor(bool busy)
{
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TmForm::processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TmForm::showInformation(const QString &title, const QString &text)
{
    message_boxes::show(this, message_boxes::Icon::Information, title, text);
}

void TmForm::started()
{
    setFindEnabled(false);
    setFindCaption(QStringLiteral("Поиск"));
}

void TmForm::searching()
{
    setBusyCursor(true);
    // While the services are asked nothing of another code stays on screen
    // under this one.
    m_results->clear();
}

void TmForm::stepStarted(const QString &caption)
{
    setFindCaption(caption);
}

void TmForm::requestReturned(const QString &caption)
{
    setFindCaption(caption);
    processPendingEvents();
}

bool TmForm::stopped()
{
    // Escape stops a lookup that waits for a service (the keys themselves
    // wait for it to end): only while this window is the active one.
    return isActiveWindow() && escapeKeyDown();
}

void TmForm::codeFound(const QString &code)
{
    m_entry->addCode(code);
}

} // namespace lintavo
