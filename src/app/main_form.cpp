#include "app/main_form.h"

#include "about/about_form.h"
#include "about/picture_file.h"
#include "about/plain_text.h"
#include "app/lines_model.h"
#include "app/media_loader.h"
#include "app/message_boxes.h"
#include "app/picture_input.h"
#include "app/product_picture_window.h"
#include "app/tray_icon.h"
#include "app/window_layout.h"
#include "core/app_core.h"
#include "platform/ini_file.h"
#include "platform/wayland_session.h"
#include "platform/window_frame.h"
#include "settings/option_dialog.h"
#include "sources/off_answer.h"
#include "sources/open_food_facts.h"
#include "webservice/news_worker.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// The pictures are compiled into this static library.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace lintavo {

namespace {

constexpr int kDesignWidth = 620;
constexpr int kDesignHeight = 473;
constexpr int kMinimumOuterWidth = 628;
constexpr int kMinimumOuterHeight = 437;
// How long a window manager may take to minimise a window.
constexpr int kMinimiseGraceMs = 500;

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
               QWidget *parent)
    : QWidget(parent), m_core(core), m_about(adopt(std::move(about), this)),
      m_option(adopt(std::move(option), this))
{
    initAppResources();
    setWindowIcon(QIcon(readPicture(QStringLiteral(":/app/lintavo.png"), "PNG")));
    setObjectName(QStringLiteral("mForm"));
    setWindowTitle(kAppTitle);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    resize(kDesignWidth, kDesignHeight);
    updateMinimumSize();

    m_newsPanel = new QFrame(this);
    m_newsPanel->setObjectName(QStringLiteral("Panel1"));
    m_newsPanel->setFrameStyle(QFrame::Panel | QFrame::Plain);
    m_newsPanel->setCursor(Qt::PointingHandCursor);
    m_newsTitle = new QLabel(QStringLiteral("Заголовок"), m_newsPanel);
    m_newsTitle->setObjectName(QStringLiteral("Label2"));
    m_newsTitle->setGeometry(8, 4, 62, 13);
    // The news come from the network: shown as text, never as markup.
    m_newsTitle->setTextFormat(Qt::PlainText);
    QFont bold = m_newsTitle->font();
    bold.setBold(true);
    m_newsTitle->setFont(bold);
    m_newsTitle->adjustSize();
    m_newsText = new QLabel(QStringLiteral("Текст"), m_newsPanel);
    m_newsText->setObjectName(QStringLiteral("Label3"));
    m_newsText->setGeometry(75, 20, 533, 13);
    m_newsText->setTextFormat(Qt::PlainText);
    for (QWidget *w : std::initializer_list<QWidget *>{m_newsPanel, m_newsTitle, m_newsText})
        w->installEventFilter(this);

    m_gridPanel = new QFrame(this);
    m_gridPanel->setObjectName(QStringLiteral("BDPanel"));
    m_gridPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_splitter = new QSplitter(Qt::Vertical, m_gridPanel);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    m_splitter->setHandleWidth(8);
    m_splitter->setChildrenCollapsible(false);
    m_dataGrid = new QTableView(m_splitter);
    m_dataGrid->setObjectName(QStringLiteral("data_RxDBGrid"));
    m_itemGrid = new QTableView(m_splitter);
    m_itemGrid->setObjectName(QStringLiteral("item_RxDBGrid"));
    // The saved height of the lower grid may be as small as one pixel.
    m_dataGrid->setMinimumHeight(1);
    m_itemGrid->setMinimumHeight(1);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    auto *panelLayout = new QVBoxLayout(m_gridPanel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(m_splitter);

    m_dataModel =
        new LinesModel(QStringLiteral("Значение"), QStringLiteral("Описание предприятия"), this);
    m_itemModel =
        new LinesModel(QStringLiteral("Значение"), QStringLiteral("Описание товара"), this);
    setupGrid(m_dataGrid, m_dataModel);
    setupGrid(m_itemGrid, m_itemModel);

    m_codeLabel = new QLabel(QStringLiteral("Штрих-код:"), this);
    m_codeLabel->setObjectName(QStringLiteral("Label1"));
    m_codeField = new QComboBox(this);
    m_codeField->setObjectName(QStringLiteral("GTIN_ComboBox"));
    m_codeField->setEditable(true);
    m_codeField->setInsertPolicy(QComboBox::NoInsert);
    m_codeField->lineEdit()->setMaxLength(16);
    m_codeField->setEditText(QStringLiteral("0"));
    m_codeField->installEventFilter(this);
    m_findButton = makeButton(this, "GTIN_BitBtn", QStringLiteral("Найти"), "button_find");
    m_optionButton = makeButton(this, "btnOption", QStringLiteral("Настройки"), "button_options");
    m_aboutButton = makeButton(this, "btnAbout", QStringLiteral("О программе"), "button_about");

    m_digitHint = new QLabel(QStringLiteral("info"), this);
    m_digitHint->setObjectName(QStringLiteral("pHint"));
    m_digitHint->setAlignment(Qt::AlignCenter);
    m_digitHint->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_digitHint->setBackgroundRole(QPalette::ToolTipBase);
    m_digitHint->setForegroundRole(QPalette::ToolTipText);
    m_digitHint->setAutoFillBackground(true);
    m_digitHint->setGeometry(39, 373, 67, 25);
    m_digitHint->hide();

    setTabOrder(m_dataGrid, m_itemGrid);
    setTabOrder(m_itemGrid, m_codeField);
    setTabOrder(m_codeField, m_findButton);
    setTabOrder(m_findButton, m_optionButton);
    setTabOrder(m_optionButton, m_aboutButton);

    connect(m_findButton, &QPushButton::clicked, this, &TmForm::GTIN_BitBtnClick);
    connect(m_optionButton, &QPushButton::clicked, this, &TmForm::btnOptionClick);
    connect(m_aboutButton, &QPushButton::clicked, this, &TmForm::btnAboutClick);
    connect(m_codeField, &QComboBox::activated, this, &TmForm::GTIN_ComboBoxSelect);
    connect(m_codeField, &QComboBox::highlighted, this, [this](int index) {
        if (m_listStepByKey)
            GTIN_ComboBoxSelect(index);
    });
    m_codeField->view()->installEventFilter(this);
    m_codeField->view()->viewport()->installEventFilter(this);
    m_dataGrid->installEventFilter(this);
    m_itemGrid->installEventFilter(this);
    connect(m_dataGrid, &QTableView::activated, this,
            [this](const QModelIndex &index) { gridRowActivated(LineTable::Data, index); });
    connect(m_itemGrid, &QTableView::activated, this,
            [this](const QModelIndex &index) { gridRowActivated(LineTable::Item, index); });

    // Codes from pictures and GS1 texts: pasted into the field or dropped
    // onto the window.
    m_pictureInput = new PictureInput(this, m_codeField->lineEdit());
    connect(m_pictureInput, &PictureInput::message, this, &TmForm::showInformation);
    connect(m_pictureInput, &PictureInput::codeRead, this,
            [this](const QString &code, bool lookUp) {
                m_codeField->setEditText(code);
                UpdateDigitHint();
                if (lookUp)
                    GTIN_BitBtnClick();
            });

    m_tray = new TrayIcon(this);
    connect(m_tray, &TrayIcon::restoreRequested, this, &TmForm::RestoreFromTray);
    connect(m_tray, &TrayIcon::toggleRequested, this, &TmForm::ToggleTray);
    connect(m_tray, &TrayIcon::aboutRequested, this, &TmForm::btnAboutClick);
    connect(m_tray, &TrayIcon::exitRequested, this, [this] { close(); });
    connect(m_tray, &TrayIcon::scanRequested, this, &TmForm::scanWithCamera);
    connect(m_pictureInput, &PictureInput::scanRequested, this, &TmForm::scanWithCamera);
    connect(&m_about, &TAboutForm::closed, this, [this] { m_aboutClosed = true; });
    connect(&m_core.settings(), &SettingsModel::changed, this, &TmForm::applyTraySettings);

    // A scan that ends without Enter is turned into its code once the keys
    // stop coming.
    m_scanEnd = new QTimer(this);
    m_scanEnd->setSingleShot(true);
    m_scanEnd->setInterval(300);
    connect(m_scanEnd, &QTimer::timeout, this, [this] {
        if (m_scanning)
            finishScan();
    });

    m_newsTimer = new QTimer(this);
    m_newsTimer->setObjectName(QStringLiteral("Timer1"));
    m_newsTimer->setInterval(3600);
    connect(m_newsTimer, &QTimer::timeout, this,
            [this] { message_boxes::guarded(this, [this] { Timer1Timer(); }); });
    m_newsTimer->start();

    layoutControls();
    m_splitter->setSizes({m_splitter->height() - 134 - 8, 134});
    FormCreate();
}

TmForm::~TmForm()
{
    // Closing the window below moves the focus out of the code field, which
    // would report a choice to this window while it is half gone.
    m_codeField->blockSignals(true);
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

void TmForm::setupGrid(QTableView *grid, LinesModel *model)
{
    grid->setModel(model);
    grid->setColumnHidden(0, true);
    grid->setColumnWidth(1, 160);
    grid->setColumnWidth(2, 400);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void TmForm::FormCreate()
{
    m_aboutClosed = false;
    // The program opens the database before its first window.
    m_databaseOpen = m_core.database().isOpen() || m_core.openDatabase();
    if (!m_databaseOpen)
        return;
    m_codeField->setUpdatesEnabled(false);
    m_codeField->addItems(m_core.loadHistory());
    m_codeField->setUpdatesEnabled(true);
    // Without a readable tag dictionary the program runs on, but the rest of
    // the start-up sequence (the newest code's display) is skipped.
    if (!m_core.loadTags())
        return;
    if (m_codeField->count() > 0) {
        m_codeField->setCurrentIndex(0);
        ShowResult(m_codeField->itemText(0));
    }
}

void TmForm::layoutControls()
{
    const int dx = width() - kDesignWidth;
    const int dy = height() - kDesignHeight;
    m_newsPanel->setGeometry(0, 0, width(), 41);
    m_gridPanel->setGeometry(8, 47, 604 + dx, 387 + dy);
    m_codeLabel->adjustSize();
    m_codeLabel->move(8, 447 + dy);
    m_codeField->setGeometry(75, 444 + dy, 161, 21);
    m_findButton->setGeometry(246, 440 + dy, 120, 29);
    m_optionButton->setGeometry(396 + dx, 440 + dy, 105, 29);
    m_aboutButton->setGeometry(507 + dx, 440 + dy, 105, 29);
    if (m_digitHint->isVisible())
        UpdateDigitHint();
}

void TmForm::updateMinimumSize()
{
    // The minimum is the outer window's, frame included; the frame is known
    // once the window manager has framed the window (none in a bare session).
    const QMargins frame = windowFrameMargins(windowHandle());
    const QSize minimum(qMax(1, kMinimumOuterWidth - frame.left() - frame.right()),
                        qMax(1, kMinimumOuterHeight - frame.top() - frame.bottom()));
    if (minimumSize() != minimum)
        setMinimumSize(minimum);
    // A window centred before its frame was known is centred again, frame
    // and all, once the window manager has framed it.
    if (m_centrePending && !frame.isNull() && isVisible()) {
        m_centrePending = false;
        centreOnScreen();
    }
}

void TmForm::centreOnScreen()
{
    if (const QScreen *screen = this->screen()) {
        // The frame (the window and what the window manager put around it)
        // is centred; the window's own area is what is placed.
        const QMargins margins = windowFrameMargins(windowHandle());
        m_centrePending = margins.isNull();
        QRect frame(QPoint(), size().grownBy(margins));
        frame.moveCenter(screen->availableGeometry().center());
        setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), size()));
    }
}

void TmForm::requestActivation()
{
    // As a Windows main window becomes active when shown: without a window
    // manager, or with one that does not focus new windows, nothing else
    // would make it the active window (and the settings are read then).
    // Asked of the window itself: a hidden window of ours that still holds
    // the focus (the About window just closed) would make the widget call
    // take the request as done.
    raise();
    if (QWindow *window = windowHandle())
        window->requestActivate();
    else
        activateWindow();
}

void TmForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (windowState() == Qt::WindowNoState && isVisible())
        m_normalRect = QRect(pos(), size());
    layoutControls();
}

// --- the lifecycle -------------------------------------------------------

void TmForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateMinimumSize();
    message_boxes::guarded(this, [this] { FormShow(); });
}

void TmForm::FormShow()
{
    if (!m_aboutClosed) {
        ReadLayout();
        RestoreWindowPlacement();
        // The program shows the About window before it makes this one.
        if (m_aboutGoneEarly)
            m_aboutClosed = true;
        else
            m_about.exec();
    } else if (!m_savedPosition) {
        // Without a saved position the window comes up centred every time.
        centreOnScreen();
    }
    if (m_about.isVisible())
        m_about.reject();
    setTrayIconVisible(false);
    m_codeField->setFocus();
    // The window manager tells the frame's size some time after the window
    // is framed, without an event of the window's own.
    for (const int ms : {250, 1000, 3000})
        QTimer::singleShot(ms, this, &TmForm::updateMinimumSize);
    // The activation is asked for once the window is on the screen (it is
    // about to be shown here).
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        if (!m_startedMinimised) {
            requestActivation();
            return;
        }
        // Restored minimised: the window asks for the focus when the user
        // brings it back (changeEvent). A session without a window manager
        // cannot minimise it; there it stays on the screen and asks now.
        m_startedMinimised = false;
        QTimer::singleShot(kMinimiseGraceMs, this, [this] {
            const QWindow *window = windowHandle();
            if (!m_activated && window && window->isExposed())
                requestActivation();
        });
    });
}

bool TmForm::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The settings are read once per run, when the window first becomes the
    // program's active window; later activations change nothing.
    if (event->type() == QEvent::WindowActivate)
        updateMinimumSize();
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        message_boxes::guarded(this, [this] { FormActivate(); });
    }
    return handled;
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
    m_centrePending = false;
    if (!m_closing)
        setTrayIconVisible(true);
}

void TmForm::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    FormClose();
    setTrayIconVisible(false);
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
        SaveWindowPlacement();
        WriteLayout();
        if (m_activated)
            m_core.saveSettings();
    } catch (...) {
    }
}

void TmForm::ReadLayout()
{
    const IniFile ini(m_core.optionIniPath());
    layout::ReadGridLayout(m_dataGrid, ini, QStringLiteral("DataGrid"));
    layout::ReadGridLayout(m_itemGrid, ini, QStringLiteral("ItemGrid"));
    setItemGridHeight(layout::readSplitter(ini));
}

void TmForm::WriteLayout()
{
    IniFile ini(m_core.optionIniPath());
    layout::WriteGridLayout(m_dataGrid, ini, QStringLiteral("DataGrid"));
    layout::WriteGridLayout(m_itemGrid, ini, QStringLiteral("ItemGrid"));
    layout::writeSplitter(ini, itemGridHeight());
}

int TmForm::itemGridHeight() const
{
    return m_splitter->sizes().value(1);
}

void TmForm::setItemGridHeight(int height)
{
    const int total = m_splitter->height() - m_splitter->handleWidth();
    m_splitter->setSizes({qMax(1, total - height), height});
}

QSize TmForm::screenSize() const
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().size() : QSize(1024, 768);
}

int TmForm::pixelsPerInch() const
{
    const QScreen *s = screen();
    return s ? qRound(s->logicalDotsPerInch()) : 96;
}

void TmForm::SaveWindowPlacement()
{
    WindowPlacement p;
    if (m_inTray || isMinimized())
        p.showCmd = show_cmd::kMinimised;
    else if (isMaximized())
        p.showCmd = show_cmd::kMaximised;
    p.pixelsPerInch = pixelsPerInch();
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    p.maxPosition = QPoint(-(client.left() - frame.left()), -(client.top() - frame.top()));
    p.normalRect = m_normalRect.isValid() ? m_normalRect : QRect(pos(), size());
    // Wayland tells a window nothing of its position: the one it was placed
    // at stays stored.
    if (isWaylandSession())
        p.normalRect.moveTopLeft(m_placedAt);
    IniFile ini(m_core.optionIniPath());
    layout::writePlacement(ini, p, screenSize());
}

void TmForm::RestoreWindowPlacement()
{
    const IniFile ini(m_core.optionIniPath());
    const PlacementRequest request =
        layout::readPlacement(ini, screenSize(), pixelsPerInch(), QRect(pos(), size()));
    m_savedPosition = request.normalRect.has_value();
    if (request.normalRect) {
        move(request.normalRect->topLeft());
        resize(request.normalRect->size());
    } else {
        centreOnScreen();
    }
    m_normalRect = QRect(pos(), size());
    m_placedAt = pos();
    switch (request.state) {
    case PlacementRequest::State::Minimised:
        // The window comes up minimised.
        setWindowState(windowState() | Qt::WindowMinimized);
        m_startedMinimised = true;
        break;
    case PlacementRequest::State::Maximised:
        setWindowState(windowState() | Qt::WindowMaximized);
        break;
    case PlacementRequest::State::Normal:
        break;
    }
}

void TmForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (windowState() == Qt::WindowNoState && isVisible())
        m_normalRect = QRect(pos(), size());
}

void TmForm::setTrayIconVisible(bool visible)
{
    m_tray->setVisible(visible);
}

void TmForm::applyTraySettings(const Settings &settings)
{
    const TraySettings tray = traySettings(settings);
    setMinimizeToTray(tray.minimizeToTray);
    setShortCut(tray.shortCut);
}

void TmForm::setMinimizeToTray(bool on)
{
    m_minimizeToTray = on;
}

void TmForm::setShortCut(quint16 code)
{
    m_shortCut = code;
    m_tray->setShortCut(code);
}

void TmForm::HideToTray()
{
    m_inTray = true;
    hide(); // FormHide shows the icon; the taskbar entry goes with the window
}

void TmForm::RestoreFromTray()
{
    m_inTray = false;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show(); // FormShow removes the icon, closes an open About window, focuses the field
    raise();
    // The window manager may refuse to give the focus; nothing waits for it.
    activateWindow();
}

void TmForm::ToggleTray()
{
    if (isVisible())
        HideToTray();
    else
        RestoreFromTray();
}

void TmForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized() &&
        (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized) &&
        !m_activated) {
        // Restored after a minimised start that never got the focus: the
        // window asks for it now, and the settings are read when it gets it.
        QTimer::singleShot(0, this, [this] { requestActivation(); });
    }
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_minimizeToTray &&
        !m_inTray && TrayIcon::available()) {
        // Hidden once the minimise itself is done.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && !m_inTray)
                HideToTray();
        });
    }
}

// --- the news banner --------------------------------------------------------

void TmForm::LoadNews(const QStringList &lines)
{
    const QStringList source = lines.isEmpty() ? news::readNewsFile(m_core.newsPath()) : lines;
    m_news = news::parseNews(source);
}

void TmForm::Timer1Timer()
{
    if (m_news.isEmpty())
        return;
    const nMessage &item = m_news.at(m_picker.pick(int(m_news.size())));
    m_newsTitle->setText(item.Title);
    m_newsTitle->adjustSize();
    m_newsText->setText(
        m_newsText->fontMetrics().elidedText(item.Text, Qt::ElideRight, m_newsText->width()));
    m_newsLink = item.Link;
    m_newsPanel->setToolTip(plainToolTip(item.Link));
}

void TmForm::Panel1Click()
{
    // The news come over plain HTTP: only web pages are opened from them.
    if (news::isWebLink(m_newsLink))
        QDesktopServices::openUrl(QUrl(m_newsLink));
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
}

// --- buttons ---------------------------------------------------------------

void TmForm::btnAboutClick()
{
    message_boxes::guarded(this, [this] {
        m_about.exec();
        if (isVisible())
            m_codeField->setFocus();
    });
}

void TmForm::btnOptionClick()
{
    message_boxes::guarded(this, [this] {
        m_option.exec();
        m_codeField->setFocus();
    });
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
    const QString text = entryText();
    if (session.isRunning() || text.isEmpty())
        return;
    auto cleanUp = qScopeGuard([this] {
        setFindCaption(QStringLiteral("Найти"));
        setFindEnabled(true);
        setBusyCursor(false);
        focusEntry();
    });
    const LookupResult result = session.run(text, *this);
    if (!result.message.isEmpty())
        showInformation(result.title, result.message);
    if (!result.show)
        return;
    processPendingEvents();
    ShowResult(result.code);
    if (result.report) {
        setFindCaption(QStringLiteral("Поиск...."));
        session.sendReport(*result.report);
    }
}

// --- the code entry field --------------------------------------------------

bool TmForm::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_dataGrid || watched == m_itemGrid) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        // The whole value of the cell, also where the grid shows it cut.
        const auto *grid = static_cast<QTableView *>(watched);
        QGuiApplication::clipboard()->setText(grid->currentIndex().data(Qt::EditRole).toString());
        return true;
    }
    if (watched == m_newsPanel || watched == m_newsTitle || watched == m_newsText) {
        if (!m_bannerClicks.isClick(watched, event))
            return QWidget::eventFilter(watched, event);
        message_boxes::guarded(this, [this] { Panel1Click(); });
        return true;
    }
    if (watched == m_codeField->view() || watched == m_codeField->view()->viewport()) {
        // Stepping through the open list with the keys shows each code
        // passed; the pointer moving over the list does not.
        if (event->type() == QEvent::KeyPress)
            m_listStepByKey = true;
        else if (event->type() == QEvent::MouseMove)
            m_listStepByKey = false;
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_codeField)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (m_scanning)
                finishScan();
            GTIN_BitBtnClick();
            return true; // the Enter character never reaches the field
        }
        if (scannerKey(*key))
            return true;
        // A picture or a GS1 text on the clipboard is read; any other paste
        // goes on as before.
        if (key->matches(QKeySequence::Paste) && m_pictureInput->paste())
            return true;
        return !isDigitFieldKey(*key);
    }
    case QEvent::KeyRelease:
        UpdateDigitHint();
        return false;
    case QEvent::FocusIn:
        // As a Windows combo box does: the whole text is selected whenever
        // the field gets the focus, so a new code replaces the old one.
        m_codeField->lineEdit()->selectAll();
        UpdateDigitHint();
        return false;
    case QEvent::FocusOut: {
        // A dialog or message box opening over the window keeps the counter.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_digitHint->hide();
        return false;
    }
    default:
        return false;
    }
}

void TmForm::scanWithCamera()
{
    message_boxes::guarded(this, [this] {
        if (m_inTray)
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
        m_codeField->setEditText(code);
        UpdateDigitHint();
        GTIN_BitBtnClick();
    });
}

// A scanner in keyboard mode types a whole code, marking codes with their
// letters and separators, in one quick run of keys: such a run goes into the
// field as it is typed (up to 200 characters) and is turned into its code on
// Enter, or once the keys stop coming. A person's keys keep the digits-only
// rules of the field.
bool TmForm::scannerKey(const QKeyEvent &key)
{
    // Shift, Ctrl and the like come between a scanner's characters too.
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_Mode_switch:
        return false;
    default:
        break;
    }
    QChar c;
    if (key.key() == Qt::Key_BracketRight && (key.modifiers() & Qt::ControlModifier))
        c = QChar(0x1d); // GS, as most scanners send it
    else if (!key.text().isEmpty() && !isEditingKey(key) &&
             (key.text().front() == QChar(0x1d) || key.text().front().isPrint()))
        c = key.text().front();
    // A key without a time (sent by the program itself) is never a scanner's.
    const qint64 ms = qint64(key.timestamp());
    if (c.isNull() || ms == 0) {
        if (m_scanning)
            finishScan();
        m_scanKeys.reset();
        return false;
    }
    if (m_scanning && !m_scanKeys.within(ms))
        finishScan(); // the run is over; this key is a person's
    QLineEdit *edit = m_codeField->lineEdit();
    if (m_scanKeys.key(ms, c)) {
        // The field as it was before the run: its first keys went through
        // the person's rules before the run could be told from typing.
        m_scanBefore = edit->text();
        m_scanAt = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        m_scanReplaced = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    }
    if (!m_scanning && !m_scanKeys.isScanner())
        return false;
    if (!m_scanning) {
        m_scanning = true;
        edit->setMaxLength(ScannerKeys::kMaxLength);
        const QString text = m_scanBefore.left(m_scanAt) + m_scanKeys.text() +
                             m_scanBefore.mid(m_scanAt + m_scanReplaced);
        m_codeField->setEditText(text.left(ScannerKeys::kMaxLength));
        edit->setCursorPosition(int(m_scanAt + m_scanKeys.text().size()));
    } else if (edit->text().size() < ScannerKeys::kMaxLength) {
        edit->insert(QString(c));
    }
    m_scanEnd->start();
    return true;
}

void TmForm::finishScan()
{
    m_scanning = false;
    m_scanEnd->stop();
    m_scanKeys.reset();
    QLineEdit *edit = m_codeField->lineEdit();
    const QString text = codeFieldTextAfterScan(edit->text());
    edit->setMaxLength(16);
    m_codeField->setEditText(text);
    edit->selectAll();
    UpdateDigitHint();
}

bool TmForm::isEditingKey(const QKeyEvent &key)
{
    // Editing and navigation keys are keys, not characters, whatever text
    // the window system attaches to them (X11 gives Delete "\x7f", Tab "\t").
    switch (key.key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Insert:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F4:
        return true;
    default:
        return false;
    }
}

bool TmForm::isDigitFieldKey(const QKeyEvent &key)
{
    if (isEditingKey(key))
        return true;
    const QString text = key.text();
    if (text.isEmpty())
        return true; // modifiers, function keys: not characters
    // Every other character but a digit is discarded, control characters of
    // chords (Ctrl+V gives 22) included.
    const QChar c = text.front();
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

void TmForm::UpdateDigitHint()
{
    const QString s = QString::number(m_codeField->currentText().size());
    const QFontMetrics metrics(font());
    const int h = metrics.height();
    m_digitHint->setText(s);
    m_digitHint->setGeometry(m_codeField->x(), m_codeField->y() - h - 4,
                             metrics.horizontalAdvance(s + QLatin1Char('0')), h + 3);
    m_digitHint->show();
    m_digitHint->raise();
}

void TmForm::GTIN_ComboBoxSelect(int index)
{
    message_boxes::guarded(this, [this, index] {
        ShowResult(m_codeField->itemText(index));
        UpdateDigitHint();
    });
}

// --- the result display ----------------------------------------------------

void TmForm::showGrid(LineTable table, std::optional<std::vector<DisplayRow>> rows)
{
    const bool data = table == LineTable::Data;
    QTableView *grid = data ? m_dataGrid : m_itemGrid;
    LinesModel *model = data ? m_dataModel : m_itemModel;
    grid->setUpdatesEnabled(false);
    // No rows after a failed statement; the columns stay.
    model->setRows(std::move(rows).value_or(std::vector<DisplayRow>{}));
    if (model->rowCount() > 0)
        grid->setCurrentIndex(model->index(0, 1));
    grid->setUpdatesEnabled(true);
    grid->viewport()->update();
}

void TmForm::gridRowActivated(LineTable table, const QModelIndex &index)
{
    const bool data = table == LineTable::Data;
    const QString tag = (data ? m_companyTags : m_itemTags).value(index.row());
    if (tag.isEmpty())
        return;
    // The whole value, also where the cell shows it cut.
    const QString value = index.siblingAtColumn(2).data(Qt::EditRole).toString();
    if (tag == openFoodFactsPictureTag())
        showProductPicture(value);
    else if (tag == openFoodFactsSourceTag())
        openProductPage(value);
}

void TmForm::showProductPicture(const QString &address)
{
    const OpenFoodFactsConfig service = OpenFoodFactsConfig::read(m_core.config());
    if (!m_pictureWindow)
        m_pictureWindow = new ProductPictureWindow(
            ProductPictures(m_core.locations().cacheDir + QStringLiteral("pictures"),
                            QUrl(service.imageUrl)),
            m_core.config(), this);
    const Settings &settings = m_core.settings().get();
    m_pictureWindow->showPicture(QUrl(address, QUrl::StrictMode), settings.proxy(),
                                 settings.UseLan);
}

void TmForm::openProductPage(const QString &attribution)
{
    const QUrl page(productPageOf(attribution), QUrl::StrictMode);
    if (OpenFoodFactsConfig::read(m_core.config()).isServicePage(page))
        QDesktopServices::openUrl(page);
}

void TmForm::ShowResult(const QString &code)
{
    AppCore::DisplayedCode shown = m_core.displayCode(code);
    m_companyTags = shown.company ? std::move(shown.companyTags) : QStringList();
    m_itemTags = shown.item ? std::move(shown.itemTags) : QStringList();
    showGrid(LineTable::Data, std::move(shown.company));
    showGrid(LineTable::Item, std::move(shown.item));
    m_core.stampViewed(code);
}

// --- what the lookup shows while it runs ------------------------------------

QString TmForm::entryText() const
{
    return m_codeField->currentText();
}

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

void TmForm::focusEntry()
{
    // The field keeps the focus or gets it back with its whole text
    // selected: the next code typed or scanned replaces this one.
    m_codeField->setFocus();
    m_codeField->lineEdit()->selectAll();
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

void TmForm::codeFound(const QString &code)
{
    if (m_codeField->findText(code, Qt::MatchExactly) < 0)
        m_codeField->addItem(code);
}

} // namespace lintavo
