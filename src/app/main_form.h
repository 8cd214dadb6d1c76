#pragma once

#include "app/window_keeper.h"
#include "platform/message_sink.h"
#include "sources/source.h"
#include "webservice/news.h"

#include <QWidget>
#include <memory>

class QPushButton;
class QTimer;

namespace lintavo {

class AppCore;
class CodeEntry;
class NewsBanner;
class ProductPictureWindow;
class ResultView;
class ScannerInput;
class TAboutForm;
class TOption;
class TrayIcon;
class TGetThread;

// The main window "Lintavo 2.0": its handlers and the wiring between its
// parts — the code entry, the news banner, the result view and the
// window's place (tray, minimise, position). Each part owns its controls
// and state; the lookup, the database and the settings live in the core.
class TmForm : public QWidget, public MessageSink, public LookupProgress
{
    Q_OBJECT
public:
    // The window works on the core; it takes over the About window and the
    // options dialog (they live as long as it does). The core's database may
    // be open already. Scans come from scanner, or from a watch of the
    // window's own when it is null.
    TmForm(AppCore &core, std::unique_ptr<TAboutForm> about, std::unique_ptr<TOption> option,
           ScannerInput *scanner = nullptr, QWidget *parent = nullptr);
    ~TmForm() override;

    // The About window of the start was shown and closed before this window
    // was made: the first show does not open it again.
    void setAboutAlreadyClosed() { m_aboutGoneEarly = true; }

    bool databaseOpen() const { return m_databaseOpen; }
    bool aboutClosed() const { return m_aboutClosed; }
    bool activated() const { return m_activated; }
    int itemGridHeight() const;
    void setItemGridHeight(int height);

    // Handlers.
    void GTIN_BitBtnClick();
    // "Сканировать камерой…": a code read by the camera is looked up.
    void scanWithCamera();
    void btnAboutClick();
    void btnOptionClick();
    void ShowResult(const QString &code);
    void UpdateDigitHint();
    void GTIN_ComboBoxSelect(int index);
    // The news banner.
    void LoadNews(const QStringList &lines);
    void Timer1Timer();
    void Panel1Click();
    const QList<nMessage> &news() const;
    TGetThread *backgroundThread() const { return m_backgroundThread.get(); }
    // Waits a bounded time for the worker after the window has closed; false
    // when it is still running.
    bool finishBackgroundThread(int timeoutMs);

    // The tray: hide there, come back (also when a second copy starts).
    void HideToTray() { m_keeper->hideToTray(); }
    void RestoreFromTray() { m_keeper->restoreFromTray(); }
    void ToggleTray() { m_keeper->toggleTray(); }
    bool inTray() const { return m_keeper->inTray(); }
    TrayIcon *trayIcon() const { return m_keeper->trayIcon(); }
    // The window of the product's picture, once a picture was asked for.
    ProductPictureWindow *pictureWindow() const;

    void showInformation(const QString &title, const QString &text) override;

    // What the lookup tells the window while it runs.
    void started() override;
    void searching() override;
    void stepStarted(const QString &caption) override;
    void requestReturned(const QString &caption) override;
    void codeFound(const QString &code) override;
    bool stopped() override;

    // The tray settings: minimise to the tray, and the hot key (0: none).
    void setMinimizeToTray(bool on) { m_keeper->setMinimizeToTray(on); }
    void setShortCut(quint16 code) { m_keeper->setShortCut(code); }
    bool minimizeToTray() const { return m_keeper->minimizeToTray(); }
    quint16 shortCut() const { return m_keeper->shortCut(); }

signals:
    // The window has closed: the program ends.
    void closed();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The buttons, the parts, the tray, the core's settings and the scanner
    // watch, wired to the handlers.
    void connectParts();
    void FormCreate();
    void FormShow();
    void FormActivate();
    // The settings, the worker and the news, once per run: at the first
    // activation, or when the window has waited for it in vain.
    void firstActivation();
    void FormHide();
    void FormClose();
    // Layout hooks of the window's lifecycle.
    void ReadLayout();
    void WriteLayout();
    void layoutControls();
    // One lookup of the field's text: the lookup's box, then the lines,
    // then the report of a find.
    void lookUp();
    // The newest scan, once nothing else has the window: put in the field
    // and looked up when it ended with Enter.
    void takeScan();
    void takeScanSoon();
    void setFindCaption(const QString &caption);
    void setFindEnabled(bool enabled);
    void setBusyCursor(bool busy);
    // Lets queued paint and timer events run; user input stays queued.
    void processPendingEvents();
    void onNewsArrived(const QStringList &lines, quint64 ticket);
    void onUpdateOffered(const QByteArray &versionBody, quint64 ticket);

    AppCore &m_core;
    TAboutForm &m_about;
    TOption &m_option;
    NewsBanner *m_banner;
    ResultView *m_results;
    CodeEntry *m_entry;
    WindowKeeper *m_keeper;
    ScannerInput *m_scanner;
    QPushButton *m_findButton;
    QPushButton *m_optionButton;
    QPushButton *m_aboutButton;
    QTimer *m_scanRetry;
    bool m_databaseOpen = false;
    bool m_aboutClosed = false;
    bool m_aboutGoneEarly = false;
    bool m_activated = false;
    bool m_closing = false;
    bool m_lookingUp = false;
    std::unique_ptr<TGetThread> m_backgroundThread;
};

} // namespace lintavo
