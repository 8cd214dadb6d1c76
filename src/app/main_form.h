#pragma once

#include "about/click_tracker.h"
#include "app/scanner_keys.h"
#include "db/lookup_database.h"
#include "platform/message_sink.h"
#include "sources/source.h"
#include "webservice/news.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QKeyEvent;
class QFrame;
class QLabel;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;

namespace lintavo {

class AppCore;
class LinesModel;
enum class LineTable;
class ProductPictureWindow;
struct Settings;
class TAboutForm;
class TOption;
class TrayIcon;
class TGetThread;

// The main window "Lintavo 2.0". It coordinates the handlers of its controls;
// the lookup, the database and the settings live in their own classes.
class TmForm : public QWidget, public MessageSink, public LookupProgress
{
    Q_OBJECT
public:
    // The window works on the core; it takes over the About window and the
    // options dialog (they live as long as it does). The core's database may
    // be open already.
    TmForm(AppCore &core, std::unique_ptr<TAboutForm> about, std::unique_ptr<TOption> option,
           QWidget *parent = nullptr);
    ~TmForm() override;

    // The About window of the start was shown and closed before this window
    // was made: the first show does not open it again.
    void setAboutAlreadyClosed() { m_aboutGoneEarly = true; }

    bool databaseOpen() const { return m_databaseOpen; }
    bool aboutClosed() const { return m_aboutClosed; }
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
    const QList<nMessage> &news() const { return m_news; }
    TGetThread *backgroundThread() const { return m_backgroundThread.get(); }
    // Waits a bounded time for the worker after the window has closed; false
    // when it is still running.
    bool finishBackgroundThread(int timeoutMs);

    // The tray: hide there, come back (also on message 1041 of a second copy).
    void HideToTray();
    void RestoreFromTray();
    void ToggleTray();
    bool inTray() const { return m_inTray; }
    TrayIcon *trayIcon() const { return m_tray; }
    // The window of the product's picture, once a picture was asked for.
    ProductPictureWindow *pictureWindow() const { return m_pictureWindow; }

    void showInformation(const QString &title, const QString &text) override;

    // What the lookup tells the window while it runs.
    void started() override;
    void searching() override;
    void stepStarted(const QString &caption) override;
    void requestReturned(const QString &caption) override;
    void codeFound(const QString &code) override;

    // The tray settings: minimise to the tray, and the hot key (0: none).
    void setMinimizeToTray(bool on);
    void setShortCut(quint16 code);
    bool minimizeToTray() const { return m_minimizeToTray; }
    quint16 shortCut() const { return m_shortCut; }

signals:
    // The window has closed: the program ends.
    void closed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One lookup of the field's text: the lookup's box, then the lines,
    // then the report of a find.
    void lookUp();
    QString entryText() const;
    void setFindCaption(const QString &caption);
    void setFindEnabled(bool enabled);
    void setBusyCursor(bool busy);
    // Lets queued paint and timer events run; user input stays queued.
    void processPendingEvents();
    void focusEntry();

    class PictureInput *m_pictureInput = nullptr;
    // The controls; tests find them by their object names.
    QFrame *m_newsPanel;
    QLabel *m_newsTitle;
    QLabel *m_newsText;
    QFrame *m_gridPanel;
    QTableView *m_dataGrid;
    QSplitter *m_splitter;
    QTableView *m_itemGrid;
    QLabel *m_codeLabel;
    QComboBox *m_codeField;
    QPushButton *m_findButton;
    QPushButton *m_optionButton;
    QPushButton *m_aboutButton;
    QLabel *m_digitHint;
    QTimer *m_newsTimer;
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormHide();
    void FormClose();
    // Layout, tray and news hooks of the window's lifecycle.
    void ReadLayout();
    void RestoreWindowPlacement();
    void SaveWindowPlacement();
    void WriteLayout();
    void setTrayIconVisible(bool visible);
    // Re-points one grid at the stored lines of a code.
    void showGrid(LineTable table, std::optional<std::vector<DisplayRow>> rows);
    // A double-click or Enter on a row: the product's picture, or the
    // product's page from the attribution line; other rows do nothing.
    void gridRowActivated(LineTable table, const QModelIndex &index);
    void showProductPicture(const QString &address);
    void openProductPage(const QString &attribution);
    void setupGrid(QTableView *grid, LinesModel *model);
    void layoutControls();
    static bool isDigitFieldKey(const QKeyEvent &key);
    static bool isEditingKey(const QKeyEvent &key);
    bool scannerKey(const QKeyEvent &key);
    void finishScan();
    void updateMinimumSize();
    void centreOnScreen();
    void requestActivation();
    QSize screenSize() const;
    int pixelsPerInch() const;
    void applyTraySettings(const Settings &settings);
    void onNewsArrived(const QStringList &lines, quint64 ticket);
    void onUpdateOffered(const QByteArray &versionBody, quint64 ticket);

    AppCore &m_core;
    TAboutForm &m_about;
    TOption &m_option;
    LinesModel *m_dataModel;
    LinesModel *m_itemModel;
    bool m_databaseOpen = false;
    bool m_aboutClosed = false;
    bool m_aboutGoneEarly = false;
    bool m_activated = false;
    bool m_minimizeToTray = false;
    quint16 m_shortCut = 0;
    bool m_inTray = false;
    bool m_closing = false;
    TrayIcon *m_tray;
    QStringList m_companyTags; // the tag of each row of the grids
    QStringList m_itemTags;
    ProductPictureWindow *m_pictureWindow = nullptr;
    QRect m_normalRect;
    QPoint m_placedAt; // where RestoreWindowPlacement put the window
    QList<nMessage> m_news;
    NewsPicker m_picker;
    QString m_newsLink;
    ClickTracker m_bannerClicks;
    bool m_listStepByKey = false;
    bool m_savedPosition = false;
    bool m_centrePending = false;
    bool m_startedMinimised = false;
    std::unique_ptr<TGetThread> m_backgroundThread;
    // A scanner's run of keys in the code field.
    ScannerKeys m_scanKeys;
    bool m_scanning = false;
    QString m_scanBefore;
    qsizetype m_scanAt = 0;
    int m_scanReplaced = 0;
    QTimer *m_scanEnd;
};

} // namespace lintavo
