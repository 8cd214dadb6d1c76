/*
 * Builds the options dialog at fixed pixel positions and moves values between its controls and the
 * SettingsModel. Values come in when the model reports a load and again each time the program
 * shows the dialog; they go back only when it finishes as accepted. The check boxes carry rules
 * that enable, disable or fill other controls. A click runs a rule through its signal, while code
 * has to go through setCheck to get the same effect. The model is held by reference and must
 * outlive the dialog.
 */
#include "settings/option_dialog.h"

#include "platform/shortcut_code.h"
#include "platform/system_proxy.h"
#include "platform/wayland_session.h"
#include "settings/hot_key_edit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lintavo {

namespace {

// A negative width means the widget's natural size, and height is then ignored. The widget is
// returned so that creating, placing and storing it fit in one expression.
template <class W> W *place(W *widget, int left, int top, int width = -1, int height = -1)
{
    if (width < 0) {
        widget->adjustSize();
        widget->move(left, top);
    } else {
        widget->setGeometry(left, top, width, height);
    }
    return widget;
}

// A check box that starts in the third state, so that the first state
// LoadSettings gives it always counts as a change. A click never leads back
// to the third state: it checks an unchecked or third-state box and unchecks
// a checked one.
class StartGrayedCheckBox : public QCheckBox
{
public:
    StartGrayedCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
    {
        setTristate(true);
        setCheckState(Qt::PartiallyChecked);
    }

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new StartGrayedCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

TOption::TOption(SettingsModel &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("Option"));
    setWindowTitle(QStringLiteral("Настройки программы"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(385, 245);
    // The size is in pixels, like the positions below, so the text does not grow with the screen's
    // DPI while the controls stay put.
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    setModal(true);

    m_searchCheck = place(
        makeCheck(this, "chkSearch", QStringLiteral("Использовать интернет для поиска информации")),
        24, 16, 348, 17);
    m_trayCheck = place(
        makeCheck(this, "chkMIn", QStringLiteral("Сворачивать в системный трей (рядом с часами)")),
        24, 48, 351, 17);
    // The label takes its natural width, which depends on the font. If it is 140 wide, its right
    // edge is 112 + 140 - 1 = 251, past 240, so it moves to 100 and ends at 239, clear of the
    // field at 244.
    m_hotKeyLabel = place(new QLabel(QStringLiteral("Клавиша вызова из трея"), this), 112, 75);
    // A wider font than the design's must not run the label under the field.
    if (m_hotKeyLabel->geometry().right() > 240)
        m_hotKeyLabel->move(240 - m_hotKeyLabel->width(), 75);
    m_hotKeyLabel->setObjectName(QStringLiteral("lbl"));
    m_hotKeyEdit = place(new HotKeyEdit(this), 244, 71, 121, 19);
    m_hotKeyEdit->setObjectName(QStringLiteral("HotKey"));
    // A starting value only: loading or showing replaces it with the stored key.
    m_hotKeyEdit->setShortcutCode(shortcut::make(0x41, false, false, true)); // Alt+A
    if (isWaylandSession()) {
        // Said where the field is; it stays in its place, greyed.
        const QString why = QStringLiteral("В сеансе Wayland программа не может назначить "
                                           "клавишу, которая действует во всех окнах.");
        m_hotKeyEdit->setToolTip(why);
        m_hotKeyLabel->setToolTip(why);
        m_hotKeyEdit->setEnabled(false);
        m_hotKeyLabel->setEnabled(false);
    }

    // Controls whose parent is this group are placed from its corner, not the dialog's: the
    // address field at (73, 47) lies at (81, 143) in the dialog.
    m_proxyGroup = place(new QGroupBox(QStringLiteral("Прокси-сервер"), this), 8, 96, 367, 102);
    m_proxyGroup->setObjectName(QStringLiteral("gbx"));
    m_proxyCheck = place(makeCheck(m_proxyGroup, "chkProxi",
                                   QStringLiteral("использовать прокси-сервер для подключений")),
                         16, 24, 348, 17);
    m_addressLabel = place(new QLabel(QStringLiteral("Адрес:"), m_proxyGroup), 32, 50);
    m_addressLabel->setObjectName(QStringLiteral("lbAdress"));
    m_addressEdit =
        place(new QLineEdit(QStringLiteral("192.168.0.1"), m_proxyGroup), 73, 47, 96, 21);
    m_addressEdit->setObjectName(QStringLiteral("edtAdress"));
    m_portLabel = place(new QLabel(QStringLiteral("Порт:"), m_proxyGroup), 201, 50);
    m_portLabel->setObjectName(QStringLiteral("lbPort"));
    m_portEdit = place(new QLineEdit(QStringLiteral("8081"), m_proxyGroup), 236, 47, 50, 21);
    m_portEdit->setObjectName(QStringLiteral("edtPort"));
    m_desktopProxyCheck =
        place(makeCheck(m_proxyGroup, "chkIE",
                        QStringLiteral("Использавать стандартные настройки из IExplorer")),
              32, 74, 332, 17);

    m_okButton = place(new QPushButton(QStringLiteral("ОК"), this), 219, 210, 75, 25);
    m_okButton->setObjectName(QStringLiteral("btnOK"));
    m_cancelButton = place(new QPushButton(QStringLiteral("Отмена"), this), 300, 210, 75, 25);
    m_cancelButton->setObjectName(QStringLiteral("btnCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and one of them would then
    // act as the default button.
    for (QPushButton *button : {m_okButton, m_cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // The chain starts at OK, which is also where FormActivate puts the focus; change the two
    // together.
    setTabOrder(m_okButton, m_cancelButton);
    setTabOrder(m_cancelButton, m_proxyCheck);
    setTabOrder(m_proxyCheck, m_addressEdit);
    setTabOrder(m_addressEdit, m_portEdit);
    setTabOrder(m_portEdit, m_desktopProxyCheck);
    setTabOrder(m_desktopProxyCheck, m_searchCheck);
    setTabOrder(m_searchCheck, m_hotKeyEdit);
    setTabOrder(m_hotKeyEdit, m_trayCheck);

    // clicked comes from the user's clicks and not from setCheckState, which is why setCheck calls
    // these rules itself.
    connect(m_proxyCheck, &QCheckBox::clicked, this, &TOption::chkProxiClick);
    connect(m_desktopProxyCheck, &QCheckBox::clicked, this, &TOption::chkIEClick);
    connect(m_trayCheck, &QCheckBox::clicked, this, &TOption::chkMInClick);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // finished follows both accept and reject, so FormClose looks at the result to tell them
    // apart. Closing the window from its title bar counts as a reject.
    connect(this, &QDialog::finished, this, &TOption::FormClose);
    connect(&m_settings, &SettingsModel::loaded, this, &TOption::settingsLoaded);
}

TOption::~TOption() = default;

// A box already in the wanted state runs no rule. The boxes start in the third state, so the first
// call for each one always gets past this test and brings the dependent controls into line.
void TOption::setCheck(QCheckBox *box, bool checked)
{
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    if (box->checkState() == state)
        return;
    box->setCheckState(state);
    if (box == m_proxyCheck)
        chkProxiClick();
    else if (box == m_desktopProxyCheck)
        chkIEClick();
    else if (box == m_trayCheck)
        chkMInClick();
}

void TOption::chkProxiClick()
{
    // Switching the proxy on frees only the desktop proxy box; chkIEClick then decides whether the
    // address and port can be edited. Any other state greys all five controls.
    if (m_proxyCheck->checkState() == Qt::Checked) {
        m_desktopProxyCheck->setEnabled(true);
        chkIEClick();
    } else {
        for (QWidget *w : std::initializer_list<QWidget *>{
                 m_addressEdit, m_addressLabel, m_portEdit, m_portLabel, m_desktopProxyCheck})
            w->setEnabled(false);
    }
}

void TOption::chkIEClick()
{
    const std::initializer_list<QWidget *> fields{m_addressEdit, m_addressLabel, m_portEdit,
                                                  m_portLabel};
    // A checked box overwrites the address and port with the desktop's values and locks them,
    // whatever the proxy box says. Once it is unchecked, the fields open only if the proxy is on,
    // and the text read earlier stays in them.
    if (m_desktopProxyCheck->checkState() == Qt::Checked) {
        ReadIEProxy();
        for (QWidget *w : fields)
            w->setEnabled(false);
    } else if (m_proxyCheck->checkState() == Qt::Checked) {
        for (QWidget *w : fields)
            w->setEnabled(true);
    }
}

void TOption::chkMInClick()
{
    // The session is tested again here, since otherwise checking the tray box would enable the key
    // field that the constructor greyed under Wayland.
    const bool on = m_trayCheck->checkState() == Qt::Checked && !isWaylandSession();
    m_hotKeyLabel->setEnabled(on);
    m_hotKeyEdit->setEnabled(on);
}

void TOption::ReadIEProxy()
{
    // The value is split at its first colon: "proxy:3128" gives "proxy" and "3128". Without a
    // colon all of it becomes the address and the port is emptied.
    const QString value = currentUserProxy();
    m_addressEdit->setText(TextBefore(value, QLatin1Char(':')));
    m_portEdit->setText(TextAfter(value, QLatin1Char(':')));
}

void TOption::settingsLoaded(const Settings &s)
{
    m_searchCheck->setCheckState(s.UseLan ? Qt::Checked : Qt::Unchecked); // runs no rule
    m_addressEdit->setText(s.ProxyAddr);
    m_portEdit->setText(s.ProxyPort);
    setCheck(m_proxyCheck, s.UseProxy);
    // The stored IE choice reaches the box when the dialog is shown, so the
    // first showing reads the desktop proxy afresh.
    setCheck(m_desktopProxyCheck, false);
    setCheck(m_trayCheck, s.TrayMin);
    // Only the modifier bits are passed on, without the key. With Alt+A stored, typing a plain B
    // into the field records Alt+B.
    m_hotKeyEdit->setFallbackModifiers(s.TrayHotKey &
                                       (shortcut::kShift | shortcut::kCtrl | shortcut::kAlt));
    m_hotKeyEdit->setShortcutCode(s.TrayHotKey);
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored. Refilling the controls then would throw away what the user has typed.
void TOption::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

// Refills the controls from the model on each showing, so edits left over from a cancelled one do
// not come back.
void TOption::FormActivate()
{
    const Settings &s = m_settings.get();
    m_searchCheck->setCheckState(s.UseLan ? Qt::Checked : Qt::Unchecked);
    // The stored address and port go in before the boxes: if the desktop proxy box now becomes
    // checked, its rule writes the desktop's values over them, and the reverse order would undo
    // that.
    m_addressEdit->setText(s.ProxyAddr);
    m_portEdit->setText(s.ProxyPort);
    setCheck(m_desktopProxyCheck, s.UseIEProperty);
    // Set after the desktop proxy box, because chkProxiClick goes by that box's state when it
    // settles which fields are open.
    setCheck(m_proxyCheck, s.UseProxy);
    setCheck(m_trayCheck, s.TrayMin);
    m_hotKeyEdit->setShortcutCode(s.TrayHotKey);
    // The dialog opens with the focus on its first control in tab order.
    m_okButton->setFocus(Qt::OtherFocusReason);
}

void TOption::FormClose()
{
    if (result() != QDialog::Accepted)
        return;
    // Starts from a copy of the current settings, so a value not assigned below, such as the hot
    // key under Wayland, keeps what it had.
    Settings s = m_settings.get();
    // Only the checked state counts as true; a box still in the third state is stored as false.
    s.UseProxy = m_proxyCheck->checkState() == Qt::Checked;
    s.UseLan = m_searchCheck->checkState() == Qt::Checked;
    s.UseIEProperty = m_desktopProxyCheck->checkState() == Qt::Checked;
    s.ProxyAddr = m_addressEdit->text();
    s.ProxyPort = m_portEdit->text();
    s.TrayMin = m_trayCheck->checkState() == Qt::Checked;
    if (!isWaylandSession()) // a field that cannot be used keeps the stored key
        s.TrayHotKey = m_hotKeyEdit->shortcutCode();
    // This changes the settings in memory and announces them, even when nothing differs; writing
    // option.ini is left to SaveSettings.
    m_settings.set(s); // the tray and hot key follow
}

void TOption::keyPressEvent(QKeyEvent *event)
{
    // Neither button is the default or the cancel button: Enter and Escape do
    // nothing here.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // QDialog would close on Escape and press a default button on Enter. Accepting the event
        // also keeps it from going on to a parent widget.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace lintavo
